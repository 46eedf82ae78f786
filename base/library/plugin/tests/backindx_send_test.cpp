// Sending an index to another process: a compressed index goes out expanded, cmp-identical
// to the index it was made from, and the caller hears of the end with the peer and the byte
// count; an offline index is not sent and gives its open code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "backindxtest.h"
#include "core/msgsend.h"
#include "plgtest.h"
#include "plugin/backindxpack.h"
#include "plugin/plgfilexfer.h"

namespace {

// Runs a sender and a receiver as two requester processes that meet through a shared notes file.
// Both write their process ids there and read each other's; the receiver notes that it is ready
// once it has allowed the peer and the target path, and the sender then starts the transfer. The
// end callback turns completion into a message to the sender itself, and a finish message releases
// the receiver. The parent judges the run by exit codes, the noted lines and a byte comparison.
std::string gNotes;
std::string gDir;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// Polls the notes for up to 30 seconds until an id above 0 follows the name, so the two processes
// may start in either order. The caller releases the address; null means that the other side did
// not show up.
MsgAddressO* addressOf(const std::string& who) {
    int id = -1;
    if (!hvtest::WaitFor([&] { return (id = hvtest::NotedNumber(gNotes, who + " ")) > 0; },
                         std::chrono::seconds(30)))
        return nullptr;
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, "testhost", id);
    return address;
}

int receiver() {
    note("receiver " + std::to_string(ProcGetId()));
    MsgAddressO* sender = addressOf("sender");
    if (sender == nullptr)
        return 11;
    PlgFileXferAllowPeer(sender);
    PlgFileXferAllow((gDir + "/received.idx").c_str());
    // Noted after both allowances, because the sender takes this line as leave to start.
    note("receiver ready");
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* finish = nullptr;
    int got = MsgWaitMessageWithTimeout(&finish, sender, UTILITY_FINISH_MSG, limit);
    ObjRelease(&finish);
    ObjRelease(&limit);
    ObjRelease(&sender);
    return got ? 0 : 12;
}

void sent(MsgAddressO* peer, int32_t bytes, void* argument) {
    // A null peer is noted as -1 and an argument of another type as "?", so a wrong call shows up
    // in the compared line.
    note("sent to " + std::to_string(peer != nullptr ? peer->processId : -1) + " bytes " +
         std::to_string(bytes) + " argument " +
         (ObjCheckType(argument, OBJ_STRING_MAGIC) ? ObjGetString(argument) : "?"));
    MsgSendObjectToSelf(UTILITY_XFER_COMPLETE_MSG, nullptr);
}

int sender() {
    note("sender " + std::to_string(ProcGetId()));
    MsgAddressO* peer = addressOf("receiver");
    if (peer == nullptr ||
        !hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "receiver ready").empty(); },
                         std::chrono::seconds(30)))
        return 11;
    PlgFileXferAllowPeer(peer);
    ObjStringO* argument = ObjStringNew("cookie");
    // The absent index gives 4, and the single "sent to" line expected at the end means that the
    // callback is not called for it.
    note("offline " +
         std::to_string(BackupIndexFileSend(peer, (gDir + "/received.idx").c_str(),
                                            (gDir + "/absent.idx").c_str(), sent, argument, nullptr)));
    int32_t started = BackupIndexFileSend(peer, (gDir + "/received.idx").c_str(),
                                          (gDir + "/packed.idx").c_str(), sent, argument, nullptr);
    note("started " + std::to_string(started));
    // The transfer may still be running here, so the argument that the callback sees has to be
    // held by the send itself.
    ObjRelease(&argument);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgMessageO* done = nullptr;
    note("completed " +
         std::to_string(MsgWaitMessageWithTimeout(&done, nullptr, UTILITY_XFER_COMPLETE_MSG, limit)));
    ObjRelease(&done);
    ObjRelease(&limit);
    // Sent even when the wait timed out, so that the receiver does not sit out its 120 seconds.
    MsgSendObject(peer, UTILITY_FINISH_MSG, nullptr);
    ObjRelease(&peer);
    return 0;
}

TEST(BackupIndexSend, ACompressedIndexGoesOutExpandedToAnAllowedPeer) {
    auto machine = std::make_unique<hvtest::Machine>();
    gNotes = machine->home.file("notes.log");
    gDir = machine->home.file("files");
    ASSERT_EQ(hvtest::RunProgram("/bin/mkdir", {"-p", gDir, machine->home.file("tmp")}).status, 0);
    ASSERT_TRUE(machine->Start());
    int s = plgtest::Requester("Index sender", [] {
        // Made by the sender, so that the copy it expands is its own.
        std::vector<idxtest::Row> rows = {{0, ""}};
        for (int i = 0; i < 2000; i++)
            rows.push_back({1, "entry-" + std::to_string(i), 2, 1, i + 1});
        rows.push_back({0, ""});
        // The plain copy has to be taken before the compression, which replaces packed.idx; it is
        // the reference for both the bytes and the size.
        if (!idxtest::WriteIndex(gDir + "/packed.idx", rows) ||
            hvtest::RunProgram("/bin/cp", {gDir + "/packed.idx", gDir + "/plain.idx"}).status != 0 ||
            BackupIndexCompress((gDir + "/packed.idx").c_str()) != 1)
            return 20;
        return sender();
    });
    int r = plgtest::Requester("Index receiver", receiver);
    // The sender is waited for first, since the receiver ends after the sender's finish message.
    EXPECT_EQ(hvtest::WaitExit(s, std::chrono::seconds(120)), 0);
    EXPECT_EQ(hvtest::WaitExit(r, std::chrono::seconds(30)), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "offline "), std::vector<std::string>{"offline 4"});
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "started "), std::vector<std::string>{"started 1"});
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "completed "), std::vector<std::string>{"completed 1"});
    int receiverId = hvtest::NotedNumber(gNotes, "receiver ");
    std::string plain = hvtest::ReadFile(gDir + "/plain.idx");
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "sent to "),
              std::vector<std::string>{"sent to " + std::to_string(receiverId) + " bytes " +
                                       std::to_string(plain.size()) + " argument cookie"});
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {gDir + "/plain.idx", gDir + "/received.idx"}).status, 0);
}

} // namespace
