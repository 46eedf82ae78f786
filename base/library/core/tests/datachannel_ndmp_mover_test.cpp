// The NDMP data side against a mover that is not ours: socat listens on loopback and serves
// (restore) or stores (backup) raw data. One process (adopted by the process manager of a
// running machine) plays both ends of the channel through the communications manager: the mover side's
// listener (the device manager's part) answers the data side's request for addresses with a refusing address
// first and socat's second.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "messages/datachannel.h"
#include "core/datachannel.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

constexpr int32_t kBlockSize = 65536;

std::string gDir;
int gMoverPort = -1;
int gRefusingPort = -1;
DataChannelO* gDataSide = nullptr;
int64_t gRequestedStart = -1;

void note(const std::string& name, const std::string& text) {
    hvtest::WriteFile(gDir + "/" + name, text);
}

/* A mover address: any kind whose fields begin type, IPv4 address (host order), port. */
void addAddress(ListO* list, int port) {
    MsgIpcConnectO* item = nullptr;
    ObjCreate(&item, MsgIpcConnectO, MSG_IPC_CONNECT_MAGIC, MSG_IPC_CONNECT_FORMAT, MemGetDefaultPoolId());
    item->kind = DATA_NDMP_ADDRESS_TCP;
    item->processId = int32_t(0x7f000001);
    item->osId = port;
    ListPushLastItem(list, &item);
}

/* The device manager's part: the mover listens; tell the data side where. */
int32_t listener(MsgMessageO* message, void*) {
    auto* request = static_cast<DataNdmpConnectRequestO*>(message->body);
    if (ObjCheckType(request, DATA_CHANNEL_NDMP_CONNECT_REQUEST_MAGIC))
        gRequestedStart = request->startPosition;
    DataNdmpConnectReplyO* reply = nullptr;
    ObjCreate(&reply, DataNdmpConnectReplyO, DATA_CHANNEL_NDMP_CONNECT_REPLY_MAGIC,
              DATA_CHANNEL_NDMP_CONNECT_REPLY_FORMAT, MemGetDefaultPoolId());
    reply->addresses = ListNewFromPool(0, MemGetDefaultPoolId());
    addAddress(reply->addresses, gRefusingPort);
    addAddress(reply->addresses, gMoverPort);
    MsgSendReply(message, DATA_CHANNEL_NDMP_CONNECT_REPLY_MSG, reply);
    ObjRelease(&reply);
    return eMsgWaitResultHandled;
}

/* The plug-in's part: the connect message arrives while the mover side waits for the answer. */
int32_t onConnect(MsgMessageO* message, void*) {
    return DataChannelAcceptConnection(&gDataSide, message) == 1 ? eMsgWaitResultHandled
                                                                 : eMsgWaitResultNotHandled;
}

/* The mover side learns the end of a backup's data: amount and value. */
int64_t gEodAmount = -1;
int32_t gEodValue = -1;

int32_t onEndOfData(MsgMessageO* message, void*) {
    auto* eod = static_cast<DataNdmpTransferEodO*>(message->body);
    if (!ObjCheckType(eod, DATA_CHANNEL_NDMP_TRANSFER_EOD_MAGIC))
        return eMsgWaitResultNotHandled;
    gEodAmount = eod->amount;
    gEodValue = eod->value;
    return eMsgWaitResultHandled;
}

int32_t endOfDataSeen(int32_t*, void*) {
    return gEodValue != -1 ? 1 : 0;
}

/* Both ends in this process; the mover side sends when the data side restores. */
int openBoth(DataChannelO** mover, int32_t moverSends) {
    MsgAddressO* self = MsgLocalAddress();
    int result = 0;
    if (!DataChannelCreateTyped(mover, self, DATA_CHANNEL_NDMP, moverSends, 0, kBlockSize, nullptr, nullptr))
        result = 1;
    else if (!DataChannelSetListener(*mover, listener, nullptr))
        result = 2;
    MsgWaitAddHandler(DATA_CHANNEL_CONNECT_MSG, onConnect, nullptr);
    if (result == 0 && DataChannelConnect(*mover) != DC_OK)
        result = 3;
    else if (result == 0 && gDataSide == nullptr)
        result = 4;
    return result;
}

void closeBoth(DataChannelO** mover) {
    DataChannelRelease(&gDataSide);
    DataChannelRelease(mover);
}

int32_t retrying(int32_t (*call)(void**, DataChannelO*), void** block, DataChannelO* channel) {
    int32_t result = DC_RETRY;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (result == DC_RETRY && std::chrono::steady_clock::now() < end) {
        result = call(block, channel);
        if (result == DC_RETRY)
            MsgWaitPoll();
    }
    return result;
}

int restore() {
    if (!ProcInitializeTags(-2, 9, "NDMP restore", -1))
        return 10;
    DataChannelO* mover = nullptr;
    int result = openBoth(&mover, 1);
    if (result != 0)
        return 10 + result;
    std::string blocks;
    std::string restored;
    if (!DataChannelSetReadLength(gDataSide, 100000, 50000))
        result = 20;
    int64_t offset = 100000;
    int64_t length = 50000;
    DataChannelNdmpFixup(&offset, &length, gDataSide, 0);
    if (result == 0 && (offset != 65536 || length != 131072 || gRequestedStart != 100000))
        result = 21;
    if (result == 0 && !DataChannelMoverIsConnected(gDataSide))
        result = 22;
    for (int i = 0; result == 0 && i < 4; i++) {
        void* block = nullptr;
        if (retrying(DataChannelGetReceiveBuffer, &block, gDataSide) != DC_OK) {
            result = 23;
            break;
        }
        auto* h = static_cast<uint8_t*>(block);
        int32_t used = 0;
        int32_t at = 0;
        DataBlockGetBytesUsed(h, &used);
        DataBlockGetOffset(h, &at);
        blocks += std::to_string(at) + "+" + std::to_string(used) + "/" + std::to_string(h[17]) + " ";
        restored.append(reinterpret_cast<char*>(h) + 80 + at, size_t(used));
        if (h[17] == 3)
            break;
    }
    note("blocks", blocks);
    note("restored", restored);
    closeBoth(&mover);
    note("result", std::to_string(result)); /* which step failed, for the test's message */
    ProcCleanup(result);
    return 99;
}

int backup(const std::string& source) {
    if (!ProcInitializeTags(-2, 9, "NDMP backup", -1))
        return 10;
    DataChannelO* mover = nullptr;
    MsgWaitAddHandler(DATA_CHANNEL_NDMP_TRANSFER_EOD_MSG, onEndOfData, nullptr);
    int result = openBoth(&mover, 0);
    if (result != 0)
        return 10 + result;
    std::string data = hvtest::ReadFile(source);
    for (size_t at = 0; result == 0 && at < data.size(); at += kBlockSize) {
        void* block = nullptr;
        if (retrying(DataChannelGetSendBuffer, &block, gDataSide) != DC_OK) {
            result = 20;
            break;
        }
        size_t n = std::min(data.size() - at, size_t(kBlockSize));
        memcpy(static_cast<uint8_t*>(block) + 80, data.data() + at, n);
        DataBlockSetBytesUsed(block, int32_t(n));
        if (at + n == data.size() && DataChannelSetFlag(gDataSide, block, 1, 3) != 1)
            result = 21; /* the end of data goes to the mover side */
        if (retrying(DataChannelSendBuffer, &block, gDataSide) != DC_OK)
            result = 22;
    }
    if (result == 0 && DataChannelMoverIsConnected(gDataSide))
        result = 23; /* disconnected once the last block is through */
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 10, 0);
    if (gEodValue == -1)
        MsgWaitOnCallbackWithTimeout(endOfDataSeen, nullptr, limit);
    ObjRelease(&limit);
    if (result == 0 && (gEodValue != 3 || gEodAmount != int64_t(data.size() % kBlockSize)))
        result = 24; /* the last block's bytes used and the value */
    closeBoth(&mover);
    note("result", std::to_string(result)); /* which step failed, for the test's message */
    ProcCleanup(result);
    return 99;
}

/* Whether something listens on the loopback TCP port (without connecting to it). */
bool listening(int port) {
    char wanted[32];
    snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A", port);
    return hvtest::ReadFile("/proc/net/tcp").find(wanted) != std::string::npos;
}

class NdmpMover : public ::testing::Test {
protected:
    void SetUp() override {
        gDir = home_.path();
        ASSERT_TRUE(machine_.IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine_.Start()) << machine_.TraceText();
        gMoverPort = hvtest::FreeTcpPort();
        do
            gRefusingPort = hvtest::FreeTcpPort();
        while (gRefusingPort == gMoverPort);
    }
    void TearDown() override {
        for (int* pid : {&socat_})
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                hvtest::WaitExit(*pid, std::chrono::seconds(10));
            }
    }
    void startMover(const std::vector<std::string>& args) {
        socat_ = hvtest::StartProgram("socat", args, home_.file("socat.out"));
        ASSERT_TRUE(hvtest::WaitFor([] { return listening(gMoverPort); }));
    }
    /* A standard tool found on PATH, as the shell finds it; its exit status. */
    static int tool(const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\"", name};
        all.insert(all.end(), args.begin(), args.end());
        return hvtest::RunProgram("/bin/sh", all).status;
    }

    hvtest::Machine machine_;
    hvtest::TempHome& home_ = machine_.home;
    int socat_ = -1;
};

TEST_F(NdmpMover, AlignedRestoreReadGivesWhatDdTakes) {
    std::string image = home_.file("image");
    ASSERT_EQ(0, tool("dd", {"status=none", "if=/dev/urandom", "of=" + image, "bs=1000", "count=300"}));
    /* The mover is positioned as the widened read asks: from 65536, two blocks. */
    startMover({"-u", "OPEN:" + image + ",seek=65536,readbytes=131072",
                "TCP-LISTEN:" + std::to_string(gMoverPort) + ",bind=127.0.0.1,reuseaddr"});
    int child = hvtest::StartChild(restore);
    EXPECT_EQ(0, hvtest::WaitExit(child, std::chrono::seconds(60)))
        << "step " << hvtest::ReadFile(home_.file("result"))
        << "; socat: " << hvtest::ReadFile(home_.file("socat.out"));
    EXPECT_EQ("34464+31072/0 0+18928/3 ", hvtest::ReadFile(home_.file("blocks")));
    std::string expected = home_.file("expected");
    ASSERT_EQ(0, tool("dd", {"status=none", "if=" + image, "of=" + expected, "bs=1", "skip=100000",
                             "count=50000"}));
    EXPECT_EQ(0, tool("cmp", {expected, home_.file("restored")}));
}

TEST_F(NdmpMover, BackupWritesTheRawStreamToTheMover) {
    std::string source = home_.file("source");
    ASSERT_EQ(0, tool("dd", {"status=none", "if=/dev/urandom", "of=" + source, "bs=1000", "count=200"}));
    std::string stored = home_.file("stored");
    startMover(
        {"-u", "TCP-LISTEN:" + std::to_string(gMoverPort) + ",bind=127.0.0.1,reuseaddr", "CREATE:" + stored});
    int child = hvtest::StartChild([&] { return backup(source); });
    EXPECT_EQ(0, hvtest::WaitExit(child, std::chrono::seconds(60)));
    EXPECT_EQ(0, hvtest::WaitExit(socat_, std::chrono::seconds(10))) << "the mover saw the end of the stream";
    socat_ = -1;
    EXPECT_EQ(0, tool("cmp", {source, stored}));
}

} // namespace
