// Utility tasks against our own utility plug-in (base/peers/utilityplugin) on a running
// machine: a 1 MiB random file is put into the client's temporary directory and got back
// (cmp judges both copies), deleted, and the client list comes back; every task ends the
// utility plug-in it started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/memory.h"
#include "plgtest.h"
#include "plugin/plgutil.h"

namespace {

class PlgUtil : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs =
            "[Utility Plugin]\nunix=" + hvtest::BuiltProgram("hvutilityplugin") + "\nAgent Service=true\n\n";
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->Start());
    }
    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(PlgUtil, PutGetDeleteAndClientList) {
    const std::string notes = machine_->home.file("notes.log");
    const std::string local = machine_->home.file("random.bin");
    const std::string back = machine_->home.file("back.bin");
    ASSERT_EQ(hvtest::RunProgram("/bin/sh", {"-c", "head -c 1048576 /dev/urandom > '" + local + "'"}).status,
              0);
    int child = plgtest::Requester("Utility requester", [&] {
        hvtest::AppendLine(notes,
                           "put " + std::to_string(PlgUtilPutTempFile("testhost", local.c_str(), "r.bin")));
        hvtest::AppendLine(notes,
                           "get " + std::to_string(PlgUtilGetTempFile("testhost", "r.bin", back.c_str())));
        char* dir = nullptr;
        int32_t gotDir = PlgUtilGetRemoteTempDir(&dir, "testhost");
        hvtest::AppendLine(notes, "dir " + std::to_string(gotDir) + " " + (dir != nullptr ? dir : "-"));
        MemFree(&dir);
        ListO* clients = nullptr;
        int32_t gotList = PlgUtilGetClientList(&clients, "testhost");
        hvtest::AppendLine(notes, "clients " + std::to_string(gotList) + " " +
                                      std::to_string(clients != nullptr ? clients->count : -1));
        ObjRelease(&clients);
        hvtest::AppendLine(notes, "delete " + std::to_string(PlgUtilDeleteTempFile("r.bin", "testhost")));
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(child, std::chrono::seconds(120)), 0);
    const std::string remote = machine_->home.file("tmp/utility/r.bin");
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "put 1").size(), 1u);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "get 1").size(), 1u);
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {local, back}).status, 0);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "dir 1 " + machine_->home.file("tmp/utility")).size(), 1u);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "clients 1 1").size(), 1u);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "delete 1").size(), 1u);
    EXPECT_TRUE(hvtest::WaitFor([&] { return access(remote.c_str(), F_OK) != 0; }, std::chrono::seconds(20)));
    /* Five tasks, five utility plug-ins, each ended with status 0. */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            std::string text = machine_->TraceText();
            size_t count = 0;
            for (size_t at = text.find("exited with status 0"); at != std::string::npos;
                 at = text.find("exited with status 0", at + 1))
                ++count;
            return count >= 5;
        },
        std::chrono::seconds(30)));
}

} // namespace
