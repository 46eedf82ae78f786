/*
 * pluginside - the plug-in's end of a device manager's data channel, for tests that run a
 * device program as a process and play its plug-in from a child of the test
 *
 * Pattern(n, seed)              n bytes of a pseudo-random pattern of the seed.
 * UntilSettled(op)              runs op again while it answers DC_RETRY, letting the wait loop
 *                               move socket channels in between (30 s at most).
 * Assignment(segment, offset, length, block)  a DEVMGR_DATA_TRANSFER for this process.
 * Range(offset, length)         a DEVMGR_OFFSET_POSITION.
 * Connect(c, type, options)     sends a connection request (2510 or 2511, the body options or
 *                               none) and accepts the DATA_CHANNEL_CONNECT that answers it;
 *                               null when none came or it could not be accepted.
 * SendSegment(channel, bytes, block, flag)  the bytes in blocks of block bytes, the last one
 *                               (possibly short, possibly empty) carrying the end flag (2 end of
 *                               segment, 3 end of transfer; with 0 no empty block ends whole
 *                               blocks); false when the channel refused.
 * AwaitSegment(c, position, paused)  the segment's 2589 and 2591: "status offset written
 *                               @position", or "none"; the device segment number goes to
 *                               position, and whether the 2591 holds NDMP transfer results (the
 *                               mover paused at the end of the media) to paused, when given.
 * EndSegment(c, position)       DEVMGR_SEGMENT_END, then AwaitSegment.
 * Receive(channel, bytes)       blocks appended to bytes up to one that ends a request (flag 2,
 *                               3 or 9); false when the channel failed.
 * Completion(c)                 the transfer's 2556 as "status bytes hardware aborted".
 */
#ifndef HV_DEVMGR_TESTS_PLUGINSIDE_H
#define HV_DEVMGR_TESTS_PLUGINSIDE_H

#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/datachannel.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/timeout.h"
#include "datapathclient.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "plugin/backstream.h"

namespace pluginside {

inline std::string Pattern(size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    return bytes;
}

/* the assignment, range and retry helpers are the in-process data-path tests' own */
using datapath::Assignment;
using datapath::Range;
using datapath::UntilSettled;

inline DataChannelO* Connect(hvtest::DevMgrClient& c, int32_t type, void* options = nullptr) {
    c.Send(type, options);
    MsgMessageO* connect = c.Await(DATA_CHANNEL_CONNECT_MSG, std::chrono::seconds(30));
    DataChannelO* channel = nullptr;
    if (connect != nullptr && DataChannelAcceptConnection(&channel, connect) != 1)
        channel = nullptr;
    ObjRelease(&connect);
    return channel;
}

inline bool SendSegment(DataChannelO* channel, const std::string& bytes, int32_t block, int32_t flag) {
    size_t at = 0;
    for (;;) {
        const size_t used = std::min(bytes.size() - at, size_t(block));
        const bool last = at + used == bytes.size() && used < size_t(block);
        if (last && used == 0 && flag == 0) /* plain data end without an empty block */
            return true;
        void* header = nullptr;
        if (UntilSettled([&] { return DataChannelGetSendBuffer(&header, channel); }) != DC_OK)
            return false;
        std::copy_n(bytes.data() + at, used, static_cast<char*>(header) + DATA_BLOCK_HEADER_AREA);
        DataBlockSetBytesUsed(header, int32_t(used));
        DataChannelSetFlag(channel, header, DATA_BLOCK_FLAG_END, last ? flag : 0);
        if (UntilSettled([&] { return DataChannelSendBuffer(&header, channel); }) != DC_OK)
            return false;
        at += used;
        if (last)
            return true;
    }
}

inline std::string AwaitSegment(hvtest::DevMgrClient& c, int32_t* position = nullptr,
                                bool* paused = nullptr) {
    /* the 2591 of a paused mover holds a kind that this process may not have made yet, and a
     * message body is rebuilt only from a template the process knows */
    DevMgrNdmpTransferResultsO* known = nullptr;
    ObjCreate(&known, DevMgrNdmpTransferResultsO, DEVMGR_NDMP_TRANSFER_RESULTS_MAGIC,
              DEVMGR_NDMP_TRANSFER_RESULTS_FORMAT, MemGetDefaultPoolId());
    ObjRelease(&known);
    MsgMessageO* data = c.Await(DEVMGR_SEGMENT_DATA_MSG, std::chrono::seconds(30));
    auto* ret = data != nullptr ? static_cast<DevMgrReturnO*>(data->body) : nullptr;
    auto* seg = ret != nullptr && ObjCheckType(ret->result, DEVMGR_SEGMENT_MAGIC)
                    ? static_cast<DevMgrSegmentO*>(ret->result)
                    : nullptr;
    std::string line = seg != nullptr
                           ? std::to_string(ret->status) + " " + std::to_string(seg->offset) + " " +
                                 std::to_string(seg->dataWritten) + " @" + std::to_string(seg->position)
                           : "none";
    if (seg != nullptr && position != nullptr)
        *position = seg->position;
    ObjRelease(&data);
    MsgMessageO* ended = c.Await(DEVMGR_SEGMENT_ENDED_MSG, std::chrono::seconds(30));
    if (ended == nullptr)
        line += " no 2591";
    if (paused != nullptr)
        *paused = ended != nullptr && ObjCheckType(ended->body, DEVMGR_NDMP_TRANSFER_RESULTS_MAGIC);
    ObjRelease(&ended);
    return line;
}

inline std::string EndSegment(hvtest::DevMgrClient& c, int32_t* position = nullptr) {
    c.Send(DEVMGR_SEGMENT_END_MSG, nullptr);
    return AwaitSegment(c, position);
}

inline bool Receive(DataChannelO* channel, std::string& bytes) {
    for (;;) {
        void* block = nullptr;
        if (UntilSettled([&] { return DataChannelGetReceiveBuffer(&block, channel); }) != DC_OK)
            return false;
        int32_t used = 0, at = 0;
        DataBlockGetBytesUsed(block, &used);
        DataBlockGetOffset(block, &at);
        const int32_t flag = static_cast<const uint8_t*>(block)[DATA_BLOCK_FLAGS_AT + DATA_BLOCK_FLAG_END];
        bytes.append(static_cast<const char*>(block) + DATA_BLOCK_HEADER_AREA + at, size_t(used));
        DataChannelReleaseBuffer(block, channel);
        if (flag == 2 || flag == 3 || flag == 9)
            return true;
    }
}

inline std::string Completion(hvtest::DevMgrClient& c) {
    MsgMessageO* done = c.Await(DEVMGR_DATA_TRANSFER_COMPLETE_MSG, std::chrono::seconds(30));
    auto* ret = done != nullptr ? static_cast<DevMgrReturnO*>(done->body) : nullptr;
    auto* info = ret != nullptr && ObjCheckType(ret->result, DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC)
                     ? static_cast<DevMgrDataTransferCompleteO*>(ret->result)
                     : nullptr;
    std::string line = info != nullptr
                           ? std::to_string(ret->status) + " " + std::to_string(info->bytes) + " " +
                                 std::to_string(info->flag1) + " " + std::to_string(info->flag2)
                           : "none";
    ObjRelease(&done);
    return line;
}

} // namespace pluginside

#endif
