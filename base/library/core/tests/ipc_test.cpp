// IPC keys: the key of every index agrees with the rule applied by python3 to stat of the
// configured program file (and with ftok), indexes outside 0 to 255 and a missing or unusable
// configuration are refused with their traces, and the path is kept once found.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/ipc.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

using hvtest::Traced;

/* ruleKey - as "0x%08x", the key python3 makes by the rule from stat of the file; the
 * script fails when the system library's ftok disagrees */
std::string ruleKey(const std::string& path, int index) {
    const char* script = "import ctypes, os, sys\n"
                         "path, index = sys.argv[1], int(sys.argv[2])\n"
                         "s = os.stat(path)\n"
                         "key = index << 24 | (s.st_dev & 0xff) << 16 | (s.st_ino & 0xffff)\n"
                         "assert key == ctypes.CDLL(None).ftok(path.encode(), index) & 0xffffffff\n"
                         "print('0x%08x' % key, end='')\n";
    hvtest::RunResult r =
        hvtest::RunProgram("/usr/bin/env", {"python3", "-c", script, path, std::to_string(index)});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string hex(int32_t key) {
    char text[16];
    snprintf(text, sizeof text, "0x%08x", unsigned(key));
    return text;
}

class IpcKey : public hvtest::CoreTest {
protected:
    IpcKey() { traceLevel_ = TRACE_LIBVERBOSE; }
    hvtest::TempHome home;
};

TEST_F(IpcKey, EveryIndexGivesTheKeyFtokGives) {
    home.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n");
    home.write("bin/hvpmgr", "program");
    for (int index : {0, 1, 0x7f, 0x80, 0xc3, 255}) {
        SCOPED_TRACE(index);
        int32_t key = 0;
        ASSERT_EQ(IpcGetKey(&key, index), 1);
        EXPECT_EQ(hex(key), ruleKey(home.file("bin/hvpmgr"), index));
        EXPECT_EQ(uint32_t(key) >> 24, uint32_t(index));
    }
}

// The temporary directory's device may have a low byte of 0; a program file on another file
// system (reached through a symbolic link, which the key follows) shows the device bits.
TEST_F(IpcKey, TheDeviceNumberOfTheFileCounts) {
    std::string target = "/dev/shm/hvipc-" + std::to_string(getpid());
    FILE* file = fopen(target.c_str(), "w");
    if (file == nullptr)
        GTEST_SKIP() << "no /dev/shm";
    fclose(file);
    home.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n");
    std::filesystem::create_directories(home.file("bin"));
    std::filesystem::create_symlink(target, home.file("bin/hvpmgr"));
    int32_t key = 0;
    EXPECT_EQ(IpcGetKey(&key, 9), 1);
    std::string expected = ruleKey(target, 9);
    unlink(target.c_str());
    EXPECT_EQ(hex(key), expected);
    EXPECT_NE(expected.substr(4, 2), "00") << "the device byte is not 0 here";
}

TEST_F(IpcKey, RefusesIndexesOutsideTheByteAndBadConfiguration) {
    int32_t key = 7;
    EXPECT_EQ(IpcGetKey(&key, 0), 0) << "no programs.cfg";
    EXPECT_TRUE(Traced("Invalid programs file?"));

    home.write("config/programs.cfg", "[Process Manager]\nunix=bin/missing\n");
    EXPECT_EQ(IpcGetKey(&key, 3), 0) << "the program file is missing";
    EXPECT_TRUE(Traced("Failed to get IPC key (3,0)"));

    home.write("bin/missing", "now here");
    EXPECT_EQ(IpcGetKey(&key, 256), 0);
    EXPECT_EQ(IpcGetKey(&key, -1), 0);
    EXPECT_EQ(IpcGetKey(nullptr, 0), 0);
    EXPECT_EQ(IpcGetKey(&key, 255), 1);
}

TEST_F(IpcKey, ThePathIsLookedUpOncePerProcess) {
    home.write("config/programs.cfg", "[Process Manager]\nunix=bin/first\n");
    home.write("bin/first", "1");
    home.write("bin/second", "2");
    int32_t before = 0;
    ASSERT_EQ(IpcGetKey(&before, 0), 1);
    home.write("config/programs.cfg", "[Process Manager]\nunix=bin/second\n");
    int32_t after = 0;
    ASSERT_EQ(IpcGetKey(&after, 0), 1);
    EXPECT_EQ(hex(after), ruleKey(home.file("bin/first"), 0));
    EXPECT_EQ(after, before);
}

} // namespace
