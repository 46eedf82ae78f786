// latemodule started by the real process manager's start-up when latent.cfg waits: deferred
// files put in place with the old ones in the replaced area, the /usr/lib links (an older
// link replaced, the system's own file left alone), a stanza without a numeric date skipped,
// latent.cfg gone and the machine running; and with a file that cannot be put in place,
// latent.cfg kept and no process manager, until the next start finishes the work; and an old
// file that cannot be kept in the replaced area left in place, not overwritten.
//
// Every test runs in a mount namespace of its own, with overlays over /usr/lib and /etc on a
// private tmpfs (/etc/.hv6_home naming the test's home), so the host's files never change.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "hvmachine.h"
#include "hvpacker.h"
#include "hvtest.h"

namespace {

/* The private mount namespace and its overlays, undone however the test ends. */
class PrivateSystemDirs {
public:
    PrivateSystemDirs() {
        char name[] = "/tmp/hvtest-latent-XXXXXX";
        if (mkdtemp(name) == nullptr)
            return;
        scratch_ = name;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("hvtest", scratch_.c_str(), "tmpfs", 0, "size=16m") != 0)
            return;
        mounted_ = true;
        ready_ = overlay("/usr/lib", "usrlib") && overlay("/etc", "etc");
    }
    ~PrivateSystemDirs() {
        for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
        if (mounted_)
            umount2(scratch_.c_str(), MNT_DETACH);
        if (!scratch_.empty())
            rmdir(scratch_.c_str());
    }
    bool ready() const { return ready_; }
    std::string scratch(const std::string& name) const { return scratch_ + "/" + name; }

private:
    bool overlay(const std::string& dir, const std::string& name) {
        std::string upper = scratch(name + ".upper"), work = scratch(name + ".work");
        if (mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0755) != 0)
            return false;
        std::string options = "lowerdir=" + dir + ",upperdir=" + upper + ",workdir=" + work;
        if (mount("overlay", dir.c_str(), "overlay", 0, options.c_str()) != 0)
            return false;
        overlays_.push_back(dir);
        return true;
    }
    std::string scratch_;
    bool mounted_ = false;
    bool ready_ = false;
    std::vector<std::string> overlays_;
};

std::string readLink(const std::string& path) {
    char text[4096];
    ssize_t n = readlink(path.c_str(), text, sizeof text - 1);
    return n < 0 ? "" : std::string(text, size_t(n));
}

/* The local date of a time in seconds as the replaced-file names carry it, from date(1). */
std::string replacedStamp(const std::string& seconds) {
    std::string day = hvtest::RunProgram("/bin/date", {"-d", "@" + seconds, "+%d%m%Y"}).out;
    return day.substr(0, day.find('\n'));
}

/* The value of a key in the stanza of a title, read from the file's text. */
std::string stanzaValue(const std::string& text, const std::string& title, const std::string& key) {
    size_t at = text.find("[" + title + "]");
    if (at == std::string::npos)
        return "";
    at = text.find("\n" + key + "=", at);
    if (at == std::string::npos)
        return "";
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

class LateModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dirs.ready()) << "no private mount namespace with overlays";
        machine = std::make_unique<hvtest::Machine>();
        home = machine->home.path();
        hvtest::WriteFile("/etc/.hv6_home", home + "\n");
        ASSERT_EQ(symlink(hvtest::BuiltProgram("latemodule").c_str(), file("bin/latemodule").c_str()), 0);
    }
    void TearDown() override { machine.reset(); }

    std::string file(const std::string& relative) const { return home + "/" + relative; }
    std::string text(const std::string& relative) const { return hvtest::ReadFile(file(relative)); }
    bool exists(const std::string& relative) const { return access(file(relative).c_str(), F_OK) == 0; }
    /* addmodule from a shell, as an operator runs it, before the restart */
    void install(const hvpack::Package& package) {
        std::string path = file("tmp/package.dist");
        machine->home.write("tmp/.keep", "");
        ASSERT_TRUE(hvpack::Write(package, path));
        auto result = hvtest::RunProgram("/bin/sh", {"-c", "LD_LIBRARY_PATH= exec \"$0\" \"$1\"",
                                                     hvtest::BuiltProgram("addmodule"), path});
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_NE(result.out.find("You will need to restart Halvoren"), std::string::npos) << result.out;
    }
    /* hvpmgr startup, and the wait for a process manager that has entered its main loop */
    bool startsRunning() {
        if (machine->Run({"startup"}).status != 0)
            return false;
        return hvtest::WaitFor([&] { return machine->PmgrRunning() && machine->Traced("Enter main loop"); },
                               std::chrono::seconds(60));
    }
    /* hvpmgr startup, and the wait until the hand-over and latemodule have both ended */
    bool startsAndStops() {
        if (machine->Run({"startup"}).status != 0)
            return false;
        return hvtest::WaitFor(
            [&] {
                /* one look at both: the process manager's child execs latemodule */
                return machine->Traced("Found latent data") &&
                       hvtest::DescendantPids({hvtest::BuiltProgram("latemodule"), hvtest::Machine::Hvpmgr()})
                           .empty();
            },
            std::chrono::seconds(60));
    }

    PrivateSystemDirs dirs; /* first made, last undone */
    std::unique_ptr<hvtest::Machine> machine;
    std::string home;
};

TEST_F(LateModule, StartUpFinishesDeferredFilesAndStartsTheMachine) {
    machine->home.write("bin/hvtool", "old tool\n");
    machine->home.write("lib/libhvt.so", "old library\n");
    hvpack::Package package;
    package.name = "HV Tool";
    package.identifier = "HVT";
    package.files = {{"bin/hvtool", "#!/bin/sh\necho new tool\n", false, true, true, true},
                     {"lib/libhvt.so", "new library\n", false, true, true},
                     {"lib/libreal.so", "packaged copy\n", false, true, true}};
    install(package);
    // An older link of the library, a file of the system's own, and a stanza without a date.
    ASSERT_EQ(symlink("/nonexistent/old-libhvt.so", "/usr/lib/libhvt.so"), 0);
    hvtest::WriteFile("/usr/lib/libreal.so", "the system's own library\n");
    hvtest::WriteFile(dirs.scratch("libreal.copy"), "the system's own library\n");
    machine->home.write("latent/skipped.bin", "not to be installed\n");
    hvtest::AppendLine(file("latent/latent.cfg"),
                       "\n[skipped.bin]\nTarget=doc/skipped\nPackage=HVT\nDate=x\n");
    std::string latent = text("latent/latent.cfg");
    std::string date = stanzaValue(latent, "hvtool", "Date");
    ASSERT_FALSE(date.empty()) << latent;

    ASSERT_TRUE(startsRunning()) << machine->TraceText();
    EXPECT_TRUE(machine->Traced("Found latent data. Started '" + file("bin/latemodule") + "'"));
    EXPECT_FALSE(exists("latent/latent.cfg"));
    EXPECT_EQ(machine->Run({"status"}).out, "Process manager is RUNNING\n");

    EXPECT_EQ(text("bin/hvtool"), "#!/bin/sh\necho new tool\n");
    EXPECT_EQ(text("lib/libhvt.so"), "new library\n");
    EXPECT_EQ(text("lib/libreal.so"), "packaged copy\n");
    std::string stamp = "HVT_" + replacedStamp(date) + "_0_";
    EXPECT_EQ(text("replaced/bin/" + stamp + "hvtool"), "old tool\n");
    EXPECT_EQ(text("replaced/lib/" + stamp + "libhvt.so"), "old library\n");
    EXPECT_TRUE(exists("replaced/bin/" + stamp + "hvtool.rfi"));
    EXPECT_FALSE(exists("latent/hvtool"));

    EXPECT_EQ(readLink("/usr/lib/libhvt.so"), home + "/lib/libhvt.so");
    auto same = hvtest::RunProgram("/usr/bin/cmp", {"/usr/lib/libreal.so", dirs.scratch("libreal.copy")});
    EXPECT_EQ(same.status, 0) << same.out;
    struct stat status;
    ASSERT_EQ(lstat("/usr/lib/libreal.so", &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));

    EXPECT_FALSE(exists("doc/skipped"));
    EXPECT_EQ(text("latent/skipped.bin"), "not to be installed\n");
}

TEST_F(LateModule, AFileThatCannotBeMovedKeepsLatentCfgUntilTheNextStart) {
    machine->home.write("bin/hvtool", "old tool\n");
    hvpack::Package package;
    package.name = "HV Tool";
    package.identifier = "HVT";
    package.files = {{"bin/hvtool", "new tool\n", false, true, true},
                     {"doc/sub/notes", "new notes\n", false, true, true}};
    install(package);
    // The target's directory is a plain file now: the new notes cannot be put there.
    ASSERT_EQ(rmdir(file("doc/sub").c_str()), 0);
    machine->home.write("doc/sub", "in the way\n");

    ASSERT_TRUE(startsAndStops()) << machine->TraceText();
    EXPECT_TRUE(exists("latent/latent.cfg"));
    EXPECT_EQ(text("latent/notes"), "new notes\n");
    EXPECT_EQ(text("bin/hvtool"), "new tool\n");
    EXPECT_EQ(machine->Run({"status"}).out, "Process manager is STOPPED\n");

    // Once the way is clear the next start finishes; the tool put in place the first time
    // stays in place and its old version has the one copy in the replaced area.
    ASSERT_EQ(unlink(file("doc/sub").c_str()), 0);
    ASSERT_EQ(mkdir(file("doc/sub").c_str(), 0755), 0);
    ASSERT_TRUE(startsRunning()) << machine->TraceText();
    EXPECT_FALSE(exists("latent/latent.cfg"));
    EXPECT_EQ(text("doc/sub/notes"), "new notes\n");
    EXPECT_EQ(text("bin/hvtool"), "new tool\n");
    auto count = hvtest::RunProgram("/bin/sh", {"-c", "ls \"$0\"/replaced/bin | grep -c '_hvtool$'", home});
    EXPECT_EQ(count.out, "1\n");
}

TEST_F(LateModule, AnOldFileWithNoRoomInTheReplacedAreaIsNotOverwritten) {
    machine->home.write("bin/hvtool", "old tool\n");
    hvpack::Package package;
    package.name = "HV Tool";
    package.identifier = "HVT";
    package.files = {{"bin/hvtool", "new tool\n", false, true, true}};
    install(package);
    // The replaced area's bin is a plain file: the old tool would have no copy there.
    machine->home.write("replaced/bin", "in the way\n");

    ASSERT_TRUE(startsAndStops()) << machine->TraceText();
    EXPECT_EQ(text("bin/hvtool"), "old tool\n");
    EXPECT_EQ(text("latent/hvtool"), "new tool\n");
    EXPECT_TRUE(exists("latent/latent.cfg"));
    EXPECT_EQ(machine->Run({"status"}).out, "Process manager is STOPPED\n");
}

} // namespace
