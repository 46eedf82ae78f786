/*
 * NAME
 *      fakedevmgr - a stand-in device manager for tests of the plug-in's data connection
 *
 * SYNOPSIS
 *      hvtest::FakeDevMgrScript script;             channel type, statistics, cue, notes
 *      int status = hvtest::RunFakeDevMgr(script);  the body of an adopted child
 *
 * DESCRIPTION
 *      Joins the running machine (adopted) and notes "devmgr ID". It answers a data
 *      connection request (2510 read, 2511 write; noted "connect read|write VALUE") by
 *      creating a data channel of the script's type (socket or shared memory; statistics
 *      kept when asked) towards the requester and connecting it, which sends the
 *      requester DATA_CHANNEL_CONNECT_MSG (55809). It notes "position P L zero|set" for
 *      2514 (whether the session id is all zero), "truncate" for 2450, and answers 2513
 *      with 2512 ("close"), then releases its channel and ends. An NDMP transfer start (2400,
 *      noted "ndmp OFFSET BYTES SERVER TYPES zero|set") is answered with 2401: success and a
 *      LIST of one OBJ_STRING "mover" when ndmpAccepts, failure otherwise. On cue it refuses the
 *      connect with DEVMGR_CONNECTION_REFUSED_MSG (2580) and ends, or ends without an
 *      answer (as if it died). It ends, too, when the time runs out; 0, or 10 and more for a
 *      failed step. Retired once the real device manager exists.
 */
#ifndef HV_TESTS_FAKEDEVMGR_H
#define HV_TESTS_FAKEDEVMGR_H

#include <stdint.h>

#include <string>

namespace hvtest {

enum class FakeDevMgrCue { None, Refuse, Die };

struct FakeDevMgrScript {
    std::string notes;
    int32_t channelType = 0; /* DATA_CHANNEL_TCP or DATA_CHANNEL_SHMEM */
    bool statistics = false;
    int32_t blockSize = 4096;
    bool ndmpAccepts = true;
    FakeDevMgrCue cue = FakeDevMgrCue::None;
    int seconds = 60;
};

int RunFakeDevMgr(const FakeDevMgrScript& script);

} // namespace hvtest

#endif
