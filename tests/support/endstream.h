/*
 * endstream - a plug-in's end of an empty stream to a device manager: the write connection
 * asked for and accepted, one empty block flagged as the end of the transfer, the close and
 * the device manager's answer to it. Shared by the tests and benchmarks that free a drive
 * as a plug-in ends its stream (the media manager frees it on the device manager's 2556).
 * Test tooling, a scripted client that drives the real device manager.
 *
 *      bool sent = hvtest::EndOfStream(channel);   the end block, within 30 s unless told
 *      bool done = hvtest::EmptyStream(device);    the whole stream, by messages to the device
 *                                                  manager of an allocation, from a process
 *                                                  that joined the machine
 *
 * A socket channel moves only in the select of a message wait, so while the channel asks
 * for a retry the caller's process polls its messages for a millisecond at a time.
 */
#ifndef HV_TESTS_ENDSTREAM_H
#define HV_TESTS_ENDSTREAM_H

#include <stdint.h>

#include <chrono>

#include "core/datachannel.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace hvtest {

/* EndOfStream - the empty end-of-transfer block sent on the channel; false on a channel
 * error or when the deadline passed first */
inline bool EndOfStream(DataChannelO* channel, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    void* block = nullptr;
    bool got = false;
    for (auto until = std::chrono::steady_clock::now() + deadline;
         std::chrono::steady_clock::now() < until;) {
        int32_t r = got ? DataChannelSendBuffer(&block, channel) : DataChannelGetSendBuffer(&block, channel);
        if (r == DC_OK && !got) {
            got = true;
            DataBlockSetBytesUsed(block, 0);
            DataChannelSetFlag(channel, block, DATA_BLOCK_FLAG_END, 3);
        } else if (r == DC_OK) {
            return true;
        } else if (r != DC_RETRY) {
            return false;
        } else {
            TimeTimeoutO* step = nullptr;
            TimeCreateAndSetTimeout(&step, 0, 1);
            MsgWaitPollWithTimeout(step);
            ObjRelease(&step);
        }
    }
    return false;
}

/* EmptyStream - the write connection asked of the device, the end block, the close and the
 * device manager's answer to it; true when all went through */
inline bool EmptyStream(MsgAddressO* device) {
    if (MsgSendObject(device, DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, nullptr) != 1)
        return false;
    MsgMessageO* connect = AwaitMessage(DATA_CHANNEL_CONNECT_MSG, std::chrono::seconds(30));
    DataChannelO* channel = nullptr;
    bool ok = connect != nullptr && DataChannelAcceptConnection(&channel, connect) == 1;
    ObjRelease(&connect);
    ok = ok && EndOfStream(channel);
    ok = MsgSendObject(device, DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr) == 1 && ok;
    MsgMessageO* closed =
        ok ? AwaitMessage(DEVMGR_DATA_CONNECTION_CLOSED_MSG, std::chrono::seconds(30)) : nullptr;
    ok = closed != nullptr;
    ObjRelease(&closed);
    if (channel != nullptr)
        DataChannelRelease(&channel);
    return ok;
}

} // namespace hvtest

#endif
