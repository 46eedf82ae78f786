/*
 * NAME
 *      fakedevmgr - a stand-in device manager for tests of the plug-in's data connection and
 *      of the backup and restore streams
 *
 * SYNOPSIS
 *      hvtest::FakeDevMgrScript script;             channel type, media, notes, cue
 *      int status = hvtest::RunFakeDevMgr(script);  the body of an adopted child
 *
 * DESCRIPTION
 *      Joins the running machine (adopted) and notes "devmgr ID". It answers a data
 *      connection request (2510 read, 2511 write; noted "connect read|write VALUE") by
 *      creating a data channel of the script's type (socket or shared memory of `sections`
 *      blocks; statistics kept when asked) towards the requester and connecting it, which
 *      sends the requester DATA_CHANNEL_CONNECT_MSG (55809). It notes "position P L
 *      zero|set" for 2514 (whether the session id is all zero), "truncate" for 2450, and
 *      answers 2513 with 2512 ("close"). An NDMP transfer start (2400, noted "ndmp OFFSET
 *      BYTES SERVER TYPES zero|set") is answered with 2401: success and a LIST of one
 *      OBJ_STRING "mover" when ndmpAccepts, failure otherwise. On cue it refuses the connect
 *      with DEVMGR_CONNECTION_REFUSED_MSG (2580) and ends, or ends without an answer (as if
 *      it died). Without a media directory it ends after the first close.
 *
 *      With a media directory it is a file-backed drive that lives until the requester dies
 *      (or the time runs out) and serves one stream across any number of connections:
 *      - each write connection is a new piece of media of mediaSize data bytes; it is told
 *        the space left with 2515 ("I;I;I;": 0, the stream position, bytes left);
 *      - every segment goes to its own file, "segment-N" under the directory, holding the
 *        bytes used of each data block; a segment ends on 2590 (answered 2591 with the
 *        space left as OBJ_INT64) and gets a line "START LENGTH FILE MEDIA FILEPOS" in the
 *        directory's "catalog" file, which the stand-in job manager reads for restores;
 *      - a block with request flag 5 sets the stream position to its first eight data
 *        bytes (64-bit LE); flag 8 is dropped; flag 3 ends the data of the connection;
 *      - with earlyWarning above 0 the media takes data up to mediaSize - earlyWarning: the
 *        block that crosses that mark is cut there, warnHold further blocks are taken
 *        unwritten, then the shared-memory end-of-media mark is raised and 2444 sent with
 *        the position the media holds the stream up to ("warn POSITION"); later blocks are
 *        dropped until the segment end. 2445 is noted "eom reply". The last holdBack blocks
 *        are held before they are given back to the channel, so that read-back finds them and
 *        the writer waits for sections while the drive decides.
 *      - on a read connection, 2514 sends the range from the segment files in blocks, the
 *        first with flag 2 set to 1, the last with request flag 3 (or 2 when the range runs
 *        past its segment); 2450 stops it with an empty end-of-request block;
 *      - answers are counted in notes: "segment START LENGTH", "block FLAG USED" (with
 *        noteBlocks), "overrun" when a write runs past the media's end.
 *      A scripted reply list answers the NDMP requests (2402, 2409, 2414, 2417, ...) with a
 *      body maker, and cue messages can be sent after a given number of blocks.
 *      - with channelType DATA_CHANNEL_NDMP the channel is the mover side of an NDMP channel:
 *        the data side's request for the mover ("mover request START") is answered with a
 *        loopback listener that takes the raw data ("mover BYTES" when it closes); the end
 *        of data is noted "eod AMOUNT VALUE"; a continue (2409, "continue POSITION TYPE") of
 *        type 1 is followed by the new media's space left ("space POSITION BYTES"). It ends,
 *      too, when the time runs out; 0, or 10 and more for a failed step. Retired once the
 *      real device manager exists.
 */
#ifndef HV_TESTS_FAKEDEVMGR_H
#define HV_TESTS_FAKEDEVMGR_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace hvtest {

enum class FakeDevMgrCue { None, Refuse, Die };

struct FakeDevMgrReply {
    int32_t request;
    int32_t reply;
    std::function<void*()> body; /* a new object, or null for none */
};

/* A message the drive sends its peer once it has taken `afterBlocks` data blocks in all (0: right
 * after the space left of a write connection; -1: right after answering an NDMP transfer
 * start; -2: when the data side marks the start of an NDMP transfer on its channel). An
 * end-of-window reply (2416) is noted "window reply SERVES". */
struct FakeDevMgrSend {
    int64_t afterBlocks;
    int32_t type;
    std::function<void*()> body;
};

struct FakeDevMgrScript {
    std::string notes;
    int32_t channelType = 0; /* DATA_CHANNEL_TCP, DATA_CHANNEL_SHMEM or DATA_CHANNEL_NDMP */
    bool statistics = false;
    int32_t blockSize = 4096;
    bool ndmpAccepts = true;
    FakeDevMgrCue cue = FakeDevMgrCue::None;
    int seconds = 60;
    /* file-backed drive */
    std::string mediaDir;
    int64_t mediaSize = 0;
    int64_t earlyWarning = 0;
    int32_t warnHold = 0;
    int32_t sections = 8;
    int32_t holdBack = 2; /* blocks held back before they are given back */
    bool noteBlocks = false;
    bool discardData = false; /* a null device: nothing is written to files */
    std::vector<FakeDevMgrReply> replies;
    std::vector<FakeDevMgrSend> sends;
};

int RunFakeDevMgr(const FakeDevMgrScript& script);

/* One line of a drive's catalog. */
struct FakeSegment {
    int64_t start = 0;
    int64_t length = 0;
    std::string file;
    int32_t media = 0;
    int32_t filePosition = 0;
};

/* The catalog of a media directory, in the order the segments ended. */
std::vector<FakeSegment> ReadFakeCatalog(const std::string& mediaDir);

} // namespace hvtest

#endif
