// Starting programs, the process manager's pid file and the procmgr.cfg list editors,
// checked against the files they leave under a temporary home.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/procstart.h"
#include "hvtest.h"

namespace {

class ProcStartList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        home.write("config/procmgr.cfg", "");
        home.write("etc/.keep", "");
    }
    std::string cfg() const { return hvtest::ReadFile(home.file("config/procmgr.cfg")); }
    hvtest::TempHome home;
};

// Renumbering, replacement of a same-named entry, and the other category left alone.
TEST_F(ProcStartList, StartOfDayInsertRenumbersAndReplaces) {
    ASSERT_EQ(ProcAddSODProcessToEnd("Alpha", 1, 0, 1, 0), 1);
    std::string one = cfg();
    EXPECT_NE(one.find("[Start of Day:Alpha]"), std::string::npos) << one;
    EXPECT_NE(one.find("Run order=0"), std::string::npos) << one;

    ASSERT_EQ(ProcAddEODProcessToEnd("Omega", 1, 1, 0), 1);
    ASSERT_EQ(ProcAddSODProcessToEnd("Beta", 0, 1, 0, 1), 1);
    ASSERT_EQ(ProcAddSODProcessToBegining("Gamma", 1, 1, 0, 0), 1);
    // Moving Alpha to the end: the old stanza goes, the new one takes the place.
    ASSERT_EQ(ProcInsertSODProcess("alpha", 0, 0, 0, 0, 0, "Beta"), 1);

    std::string text = cfg();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(":Alpha]") + count(":alpha]"), 1u) << text;
    // Order in the start-of-day category: Gamma 1, Beta 2, alpha 3.
    auto orderOf = [&](const std::string& title) {
        size_t at = text.find(title + "]");
        if (at == std::string::npos)
            return std::string("missing");
        size_t key = text.find("Run order=", at);
        return text.substr(key + 10, text.find('\n', key) - key - 10);
    };
    EXPECT_EQ(orderOf("Start of Day:Gamma"), "1") << text;
    EXPECT_EQ(orderOf("Start of Day:Beta"), "2") << text;
    EXPECT_EQ(orderOf("Start of Day:alpha"), "3") << text;
    EXPECT_EQ(orderOf("End of Day:Omega"), "0") << text;
    // "Wait" is written only when not 0.
    EXPECT_EQ(text.find("Wait="), std::string::npos) << text;
    ASSERT_EQ(ProcAddEODProcessToBegining("Zeta", 0, 1, 5), 1);
    EXPECT_NE(cfg().find("Wait=5"), std::string::npos) << cfg();
}

TEST_F(ProcStartList, MissingReferenceAndNullNameLeaveFileAlone) {
    ASSERT_EQ(ProcAddSODProcessToEnd("Alpha", 1, 1, 1, 1), 1);
    std::string before = cfg();
    EXPECT_EQ(ProcInsertSODProcess("Beta", 1, 1, 0, 0, 1, "Nobody"), 0);
    EXPECT_EQ(ProcInsertEODProcess("Beta", 1, 1, 0, 1, "Nobody"), 0); // empty category, named reference
    EXPECT_EQ(ProcAddSODProcessToEnd(nullptr, 1, 1, 1, 1), 0);
    EXPECT_EQ(cfg(), before);
}

TEST(ProcStartSimple, IdFileName) {
    ASSERT_EQ(ContextInitialize(), 1);
    struct {
        int32_t id;
        const char* text;
    } cases[] = {{31, "hvid0000001f"}, {0, "hvid00000000"}, {0x7fffffff, "hvid7fffffff"}};
    for (auto& c : cases) {
        char* name = ProcIdFileName(c.id);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.text);
        MemFree(&name);
    }
}

// The child gets {last path component, instance}; a plain name is passed whole. The
// program is a link to the Python interpreter, whose sys.orig_argv shows the vector as
// given; with the instance 7 it runs the script file "7" of the working directory.
TEST_F(ProcStartList, StartProcessPassesArguments) {
    std::string interpreter;
    if (FILE* query = popen("python3 -c 'import sys; print(sys.executable, end=\"\")'", "r")) {
        char buffer[4096];
        size_t n = fread(buffer, 1, sizeof buffer, query);
        interpreter.assign(buffer, n);
        pclose(query);
    }
    ASSERT_FALSE(interpreter.empty());
    std::string bin = home.file("bin");
    home.write("bin/7", "import sys\nopen('args.txt', 'a').write(repr(sys.orig_argv) + '\\n')\n");
    ASSERT_EQ(symlink(interpreter.c_str(), (bin + "/show").c_str()), 0);
    ASSERT_EQ(chdir(bin.c_str()), 0);
    std::string oldPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    for (std::string path : {bin + "/show", std::string("show")}) {
        int32_t pid = -1;
        ASSERT_EQ(ProcStartProcess(&pid, path.c_str(), 7), 1) << path;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), 0) << path;
    }
    EXPECT_EQ(hvtest::ReadFile(bin + "/args.txt"), "['show', '7']\n['show', '7']\n");

    // No execute right: refused without a fork.
    int32_t pid = -1;
    home.write("bin/plain", "data\n");
    EXPECT_EQ(ProcStartProcess(&pid, home.file("bin/plain").c_str(), 1), 0);
    // A program the system cannot run shows only as the child's exit status 127.
    home.write("bin/broken", "#!/nonexistent/interpreter\n");
    ASSERT_EQ(chmod(home.file("bin/broken").c_str(), 0755), 0);
    ASSERT_EQ(ProcStartProcess(&pid, home.file("bin/broken").c_str(), 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 127);
    setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(ProcStartList, PidFileClaim) {
    std::string path = home.file("etc/hvpmgr.pid");
    hvtest::WriteFile(path, "keep me\n");
    EXPECT_EQ(ProcPmgrIsRunning(0), 0);
    EXPECT_EQ(hvtest::ReadFile(path), "keep me\n");

    // A child holding the lock makes us see a running manager.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0)
            _exit(1);
        if (write(ready[1], "x", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ProcPmgrIsRunning(1), 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    // Claimed: the pid as "%12ld\n", replacing the whole content.
    EXPECT_EQ(ProcPmgrIsRunning(1), 0);
    char expected[32];
    snprintf(expected, sizeof expected, "%12ld\n", long(getpid()));

    // Checking again must not drop the claim: another process still finds the file locked
    // by us. (The content is read last: closing any descriptor of the file in this process
    // would itself drop the lock.)
    EXPECT_EQ(ProcPmgrIsRunning(0), 0);
    pid_t self = getpid();
    int probe = hvtest::StartChild([&] {
        int fd = open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_GETLK, &lock) != 0)
            return 2;
        return lock.l_type == F_WRLCK && lock.l_pid == self ? 0 : 1;
    });
    EXPECT_EQ(hvtest::WaitExit(probe), 0);
    EXPECT_EQ(hvtest::ReadFile(path), expected);
}

TEST(ProcStartSimple, NullMachineIsNotRunning) {
    ASSERT_EQ(ContextInitialize(), 1);
    EXPECT_EQ(ProcIsProcessRunning(5, nullptr), 0);
}

} // namespace
