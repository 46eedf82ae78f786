/*
 * datapathclient - the plug-in side of a data transfer, for a protocol client that has the
 * drive assigned to itself
 *
 * Assignment(segment, offset, length, block)  a DEVMGR_DATA_TRANSFER naming this process
 * UntilSettled(operation)         calls a data-channel operation until it answers other than
 *                                 DC_RETRY, letting a socket channel move in between
 * AcceptChannel(c, type)          sends the connect request of that type and accepts the
 *                                 channel the device manager offers; null when it fails
 * SendBlock(channel, flag, used, bytes)  one block: the flag, the bytes used and, when
 *                                 given, the bytes put at the start of its data
 * Range(offset, length)           a DEVMGR_OFFSET_POSITION body
 * ReceiveRange(channel, line)     each buffer of one request appended as "[offset used flag
 *                                 first]" up to the buffer that ends it (flag 2, 3 or 9)
 * ReceiveBytes(channel, bytes)    the requested bytes of one request's buffers appended; the
 *                                 flag of its last buffer, or -1 when the channel failed
 * AwaitCompletion(c)              "2556 STATUS BYTES HARDWARE ABORTED" of the one completion
 *                                 report, then " second" when another follows within 2 s
 */
#ifndef HV_DEVMGR_TESTS_DATAPATHCLIENT_H
#define HV_DEVMGR_TESTS_DATAPATHCLIENT_H

#include <string.h>

#include <chrono>
#include <string>

#include "core/datachannel.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/timeout.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace datapath {

inline void* Assignment(int32_t segment, int64_t offset, int64_t length, int32_t block) {
    DevMgrDataTransferO* r = nullptr;
    ObjCreate(&r, DevMgrDataTransferO, DEVMGR_DATA_TRANSFER_MAGIC, DEVMGR_DATA_TRANSFER_FORMAT,
              MemGetDefaultPoolId());
    r->segmentLength = length;
    r->streamOffset = offset;
    r->blockSize = block;
    r->segmentNumber = segment;
    MsgCreateAddress(&r->plugin, MsgGetMachineName(MsgLocalAddress()), MsgLocalAddress()->processId);
    return r;
}

template <typename F> int32_t UntilSettled(F operation) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int32_t r = DC_RETRY;
    while (r == DC_RETRY && std::chrono::steady_clock::now() < end) {
        r = operation();
        if (r == DC_RETRY) { /* a socket channel moves in the select step of a message wait */
            TimeTimeoutO* step = nullptr;
            TimeCreateAndSetTimeout(&step, 0, 20);
            MsgWaitPollWithTimeout(step);
            ObjRelease(&step);
        }
    }
    return r;
}

/* the channel type the device manager offered goes to *offered when asked */
inline DataChannelO* AcceptChannel(hvtest::DevMgrClient& c, int32_t request, int32_t* offered = nullptr) {
    c.Send(request, nullptr);
    MsgMessageO* connect = c.Await(DATA_CHANNEL_CONNECT_MSG, std::chrono::seconds(30));
    auto* offer = connect != nullptr ? static_cast<DataChannelConnectO*>(connect->body) : nullptr;
    if (offered != nullptr)
        *offered = offer != nullptr ? offer->type : -1;
    DataChannelO* channel = nullptr;
    if (connect == nullptr || DataChannelAcceptConnection(&channel, connect) != 1)
        channel = nullptr;
    ObjRelease(&connect);
    return channel;
}

inline bool SendBlock(DataChannelO* channel, int32_t flag, int32_t used, const std::string& bytes = "") {
    void* block = nullptr;
    int32_t got = UntilSettled([&] { return DataChannelGetSendBuffer(&block, channel); });
    if (got != DC_OK && got != DC_EOM)
        return false;
    if (!bytes.empty())
        memcpy(static_cast<uint8_t*>(block) + DATA_BLOCK_HEADER_AREA, bytes.data(), bytes.size());
    DataBlockSetBytesUsed(block, used);
    DataChannelSetFlag(channel, block, DATA_BLOCK_FLAG_END, flag);
    int32_t sent = UntilSettled([&] { return DataChannelSendBuffer(&block, channel); });
    return sent == DC_OK || sent == DC_EOM;
}

inline void* Range(int64_t offset, int64_t length) {
    DevMgrOffsetPositionO* p = nullptr;
    ObjCreate(&p, DevMgrOffsetPositionO, DEVMGR_OFFSET_POSITION_MAGIC, DEVMGR_OFFSET_POSITION_FORMAT,
              MemGetDefaultPoolId());
    p->position = offset;
    p->length = length;
    return p;
}

inline bool EndsRequest(int32_t flag) {
    return flag == 2 || flag == 3 || flag == 9;
}

inline std::string ReceiveRange(DataChannelO* channel, std::string line) {
    for (int n = 0; n < 64; ++n) {
        void* block = nullptr;
        if (UntilSettled([&] { return DataChannelGetReceiveBuffer(&block, channel); }) != DC_OK) {
            line += " receive failed";
            break;
        }
        const uint8_t* h = static_cast<const uint8_t*>(block);
        int32_t used = 0, at = 0;
        DataBlockGetBytesUsed(block, &used);
        DataBlockGetOffset(block, &at);
        int32_t flag = h[DATA_BLOCK_FLAGS_AT + DATA_BLOCK_FLAG_END];
        line += " [" + std::to_string(at) + " " + std::to_string(used) + " " + std::to_string(flag) + " " +
                std::to_string(h[DATA_BLOCK_FLAGS_AT + 2]) + "]";
        DataChannelReleaseBuffer(block, channel);
        if (EndsRequest(flag))
            break;
    }
    return line;
}

inline int32_t ReceiveBytes(DataChannelO* channel, std::string& bytes) {
    for (;;) {
        void* block = nullptr;
        if (UntilSettled([&] { return DataChannelGetReceiveBuffer(&block, channel); }) != DC_OK)
            return -1;
        const uint8_t* h = static_cast<const uint8_t*>(block);
        int32_t used = 0, at = 0;
        DataBlockGetBytesUsed(block, &used);
        DataBlockGetOffset(block, &at);
        int32_t flag = h[DATA_BLOCK_FLAGS_AT + DATA_BLOCK_FLAG_END];
        bytes.append(reinterpret_cast<const char*>(h + DATA_BLOCK_HEADER_AREA + at), size_t(used));
        DataChannelReleaseBuffer(block, channel);
        if (EndsRequest(flag))
            return flag;
    }
}

inline std::string AwaitCompletion(hvtest::DevMgrClient& c) {
    MsgMessageO* done = c.Await(DEVMGR_DATA_TRANSFER_COMPLETE_MSG, std::chrono::seconds(60));
    auto* ret = done != nullptr ? static_cast<DevMgrReturnO*>(done->body) : nullptr;
    auto* info = ret != nullptr && ret->result != nullptr
                     ? static_cast<DevMgrDataTransferCompleteO*>(ret->result)
                     : nullptr;
    std::string line =
        "2556 " + (info != nullptr ? std::to_string(ret->status) + " " + std::to_string(info->bytes) + " " +
                                         std::to_string(info->flag1) + " " + std::to_string(info->flag2)
                                   : std::string("none"));
    ObjRelease(&done);
    MsgMessageO* again = c.Await(DEVMGR_DATA_TRANSFER_COMPLETE_MSG, std::chrono::seconds(2));
    if (again != nullptr)
        line += " second";
    ObjRelease(&again);
    return line;
}

} // namespace datapath

#endif
