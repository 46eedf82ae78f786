// File transfer between two real processes of one machine, adopted children of the test:
// the server allows files and its peer, the client gets and puts files of the sizes around
// the 32768-byte block and one of 50 MiB, and cmp judges every copy. A third process that
// was never allowed sends a request that must be dropped without spending the allowance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/msgsend.h"
#include "core/strbase.h"
#include "plgtest.h"
#include "plugin/plgfilexfer.h"

namespace {

const std::vector<long> kSizes = {0, 1, 32767, 32768, 32769, 50L * 1024 * 1024};

std::string gNotes;
std::string gDir;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

std::string at(const std::string& name) {
    return gDir + "/" + name;
}

/* The address of the process that noted "<who> ID", once it has. */
MsgAddressO* addressOf(const std::string& who) {
    int id = -1;
    if (!hvtest::WaitFor([&] { return (id = hvtest::NotedNumber(gNotes, who + " ")) > 0; },
                         std::chrono::seconds(30)))
        return nullptr;
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, "testhost", id);
    return address;
}

void completed(int32_t status, int32_t, void*) {
    ObjIntegerO* body = ObjIntegerNew(status);
    MsgSendObjectToSelf(UTILITY_XFER_COMPLETE_MSG, body);
    ObjRelease(&body);
}

/* One transfer, waited for: the final status, or -1 when it did not even start. */
int32_t transfer(MsgAddressO* peer, const char* operation, const std::string& remote,
                 const std::string& local, int seconds = 120) {
    int32_t sent = PlgFileXferRequest(peer, operation, remote.c_str(), local.c_str(), completed, nullptr);
    if (sent != 1)
        return -100 - sent;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgMessageO* done = nullptr;
    int32_t status = -1;
    if (MsgWaitMessageWithTimeout(&done, nullptr, UTILITY_XFER_COMPLETE_MSG, limit) && done != nullptr)
        status = ObjGetInteger(done->body);
    ObjRelease(&done);
    ObjRelease(&limit);
    return status;
}

int server() {
    note("server " + std::to_string(ProcGetId()));
    MsgAddressO* client = addressOf("client");
    if (client == nullptr)
        return 11;
    PlgFileXferAllowPeer(client);
    int allowed = 0;
    for (long size : kSizes) {
        allowed += PlgFileXferAllow(at("src_" + std::to_string(size)).c_str()) == 1;
        allowed += PlgFileXferAllow(at("dst_" + std::to_string(size)).c_str()) == 1;
    }
    allowed += PlgFileXferAllow(at("guarded").c_str()) == 1;
    for (int i = 0; allowed < 32 && i < 32; ++i)
        allowed += PlgFileXferAllow(("/nonexistent/filler" + std::to_string(i)).c_str()) == 1;
    note("allowed " + std::to_string(allowed));
    note("thirty-third " + std::to_string(PlgFileXferAllow(at("one too many").c_str())));
    note("server ready");
    /* Transfers are served inside this wait; the client's finish ends it. */
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 240, 0);
    MsgMessageO* finish = nullptr;
    int got = MsgWaitMessageWithTimeout(&finish, client, UTILITY_FINISH_MSG, limit);
    ObjRelease(&finish);
    ObjRelease(&limit);
    ObjRelease(&client);
    return got ? 0 : 12;
}

/* A process never allowed as a peer asks for the guarded file. */
int intruder() {
    MsgAddressO* server = addressOf("server");
    if (server == nullptr ||
        !hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "server ready").empty(); },
                         std::chrono::seconds(30)))
        return 11;
    PlgFileXferRequestO* request = nullptr;
    ObjCreate(&request, PlgFileXferRequestO, PLG_FILE_XFER_REQUEST_MAGIC, PLG_FILE_XFER_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->type = 1;
    request->name = StrDuplicateIntoPool(at("guarded").c_str(), MemGetDefaultPoolId());
    request->handle = 0;
    MsgSendObject(server, PLG_FILE_XFER_REQUEST_MSG, request);
    ObjRelease(&request);
    /* A ping sent after it is answered only once the request has been dealt with. */
    note("intruder ping " + std::to_string(plgtest::PingAnswered(server)));
    TimeTimeoutO* now = nullptr;
    TimeCreateAndSetTimeout(&now, 0, 200);
    MsgMessageO* response = nullptr;
    note("intruder answered " +
         std::to_string(MsgWaitMessageWithTimeout(&response, server, PLG_FILE_XFER_RESPONSE_MSG, now)));
    ObjRelease(&response);
    ObjRelease(&now);
    ObjRelease(&server);
    return 0;
}

int client() {
    note("client " + std::to_string(ProcGetId()));
    MsgAddressO* server = addressOf("server");
    if (server == nullptr ||
        !hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "server ready").empty(); },
                         std::chrono::seconds(30)))
        return 11;
    PlgFileXferAllowPeer(server);
    for (long size : kSizes) {
        std::string n = std::to_string(size);
        note("get " + n + " " + std::to_string(transfer(server, "GET", at("src_" + n), at("got_" + n))));
        note("put " + n + " " + std::to_string(transfer(server, "PUT", at("dst_" + n), at("put_" + n))));
    }
    note("never allowed " + std::to_string(transfer(server, "GET", at("secret"), at("secret_copy"))));
    note("bad operation " + std::to_string(PlgFileXferRequest(server, "MOVE", "a", "b", completed, nullptr)));
    if (!hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "intruder answered").empty(); },
                         std::chrono::seconds(60)))
        return 12;
    note("guarded " + std::to_string(transfer(server, "GET", at("guarded"), at("guarded_copy"))));
    MsgSendObject(server, UTILITY_FINISH_MSG, nullptr);
    ObjRelease(&server);
    return 0;
}

int adopted(const char* title, int (*body)()) {
    return plgtest::Requester(title, body);
}

class PlgFileXfer : public ::testing::Test {
protected:
    void SetUp() override {
        machine_ = std::make_unique<hvtest::Machine>();
        gNotes = machine_->home.file("notes.log");
        gDir = machine_->home.file("files");
        ASSERT_EQ(hvtest::RunProgram("/bin/mkdir", {"-p", gDir}).status, 0);
        for (long size : kSizes) {
            std::string n = std::to_string(size);
            for (const std::string& name : {at("src_" + n), at("put_" + n)})
                ASSERT_EQ(
                    hvtest::RunProgram("/bin/sh", {"-c", "head -c " + n + " /dev/urandom > '" + name + "'"})
                        .status,
                    0);
        }
        hvtest::WriteFile(at("guarded"), "guarded contents\n");
        ASSERT_TRUE(machine_->Start());
    }
    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(PlgFileXfer, GetAndPutBetweenTwoProcesses) {
    int s = adopted("File server", server);
    int c = adopted("File client", client);
    int i = adopted("Intruder", intruder);
    EXPECT_EQ(hvtest::WaitExit(c, std::chrono::seconds(280)), 0);
    EXPECT_EQ(hvtest::WaitExit(s, std::chrono::seconds(30)), 0);
    EXPECT_EQ(hvtest::WaitExit(i, std::chrono::seconds(30)), 0);
    for (long size : kSizes) {
        std::string n = std::to_string(size);
        SCOPED_TRACE(n);
        EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "get " + n + " 1").size(), 1u);
        EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "put " + n + " 1").size(), 1u);
        EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {at("src_" + n), at("got_" + n)}).status, 0);
        EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {at("put_" + n), at("dst_" + n)}).status, 0);
    }
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "allowed 32").size(), 1u);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "thirty-third 3").size(), 1u);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "never allowed 2").size(), 1u);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "bad operation 5").size(), 1u);
    /* The intruder got no answer, the server lived on and still served the allowance. */
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "intruder ping 1").size(), 1u);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "intruder answered 0").size(), 1u);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "guarded 1").size(), 1u);
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {at("guarded"), at("guarded_copy")}).status, 0);
    EXPECT_FALSE(access(at("secret_copy").c_str(), F_OK) == 0 &&
                 hvtest::RunProgram("/usr/bin/test", {"-s", at("secret_copy")}).status == 0);
}

} // namespace

namespace {

/* ---- A side that cannot read or write ---- */

/* The server of the failures: a directory (it opens, but reading it fails), /dev/full (it
 * opens, but writing it fails), a target for a PUT whose source fails, and a good file. */
int failingServer() {
    note("server " + std::to_string(ProcGetId()));
    MsgAddressO* client = addressOf("client");
    if (client == nullptr)
        return 11;
    PlgFileXferAllowPeer(client);
    /* One allowance serves one transfer: "small" is got twice. */
    for (const std::string& name :
         {at("dir"), std::string("/dev/full"), at("small"), at("target"), at("small")})
        PlgFileXferAllow(name.c_str());
    note("server ready");
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* finish = nullptr;
    int got = MsgWaitMessageWithTimeout(&finish, client, UTILITY_FINISH_MSG, limit);
    ObjRelease(&finish);
    ObjRelease(&limit);
    ObjRelease(&client);
    return got ? 0 : 12;
}

int failingClient() {
    note("client " + std::to_string(ProcGetId()));
    MsgAddressO* server = addressOf("server");
    if (server == nullptr ||
        !hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "server ready").empty(); },
                         std::chrono::seconds(30)))
        return 11;
    PlgFileXferAllowPeer(server);
    const int seconds = 20;
    note("get unreadable " + std::to_string(transfer(server, "GET", at("dir"), at("dir_copy"), seconds)));
    note("get unwritable " + std::to_string(transfer(server, "GET", at("small"), "/dev/full", seconds)));
    note("put unwritable " + std::to_string(transfer(server, "PUT", "/dev/full", at("small"), seconds)));
    note("put unreadable " + std::to_string(transfer(server, "PUT", at("target"), at("dir"), seconds)));
    note("get after " + std::to_string(transfer(server, "GET", at("small"), at("small_copy"), seconds)));
    MsgSendObject(server, UTILITY_FINISH_MSG, nullptr);
    ObjRelease(&server);
    return 0;
}

class PlgFileXferFailure : public ::testing::Test {
protected:
    void SetUp() override {
        machine_ = std::make_unique<hvtest::Machine>();
        gNotes = machine_->home.file("notes.log");
        gDir = machine_->home.file("files");
        ASSERT_EQ(hvtest::RunProgram("/bin/mkdir", {"-p", at("dir")}).status, 0);
        ASSERT_EQ(hvtest::RunProgram("/bin/sh", {"-c", "head -c 100000 /dev/urandom > '" + at("small") + "'"})
                      .status,
                  0);
        ASSERT_TRUE(machine_->Start());
    }
    std::unique_ptr<hvtest::Machine> machine_;
};

/* Each failure completes the requester with 0, whichever side failed, and the peer goes on
 * serving: neither side waits for a block that will never come, and a source that could
 * not be read is never delivered as a whole (empty) file. */
TEST_F(PlgFileXferFailure, AFailedReadOrWriteCompletesWithZeroOnBothSides) {
    int s = plgtest::Requester("File server", failingServer);
    int c = plgtest::Requester("File client", failingClient);
    EXPECT_EQ(hvtest::WaitExit(c, std::chrono::seconds(150)), 0);
    EXPECT_EQ(hvtest::WaitExit(s, std::chrono::seconds(30)), 0);
    for (const char* line :
         {"get unreadable 0", "get unwritable 0", "put unwritable 0", "put unreadable 0", "get after 1"})
        EXPECT_EQ(hvtest::LinesStartingWith(gNotes, line).size(), 1u) << line << "\n"
                                                                      << hvtest::ReadFile(gNotes);
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {at("small"), at("small_copy")}).status, 0);
}

} // namespace
