// System helpers: machine names, environment, unit strings, little-endian unpacking,
// file-size limits, status objects and disk space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/sys.h"
#include "hvtest.h"

namespace {

class Sys : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ContextInitialize(), 1); }
};

// Frees the allocated text after copying it. A missing text becomes "(null)", so a failed
// conversion shows up as a mismatch and does not crash the copy.
std::string unitString64(int64_t bytes) {
    char* text = nullptr;
    EXPECT_EQ(SysInt64ToUnitString(&text, bytes), 1);
    std::string result = text != nullptr ? text : "(null)";
    MemFree(&text);
    return result;
}

// The 32-bit counterpart, kept separate so that one table can hold both widths to the same texts.
std::string unitString32(int32_t bytes) {
    char* text = nullptr;
    EXPECT_EQ(SysIntegerToUnitString(&text, bytes), 1);
    std::string result = text != nullptr ? text : "(null)";
    MemFree(&text);
    return result;
}

// Goes through env so that python3 is found on the PATH. The result still ends with the line feed
// that print adds, and a comparison of the whole text must allow for it.
std::string python(const std::string& code) {
    auto run = hvtest::RunProgram("/usr/bin/env", {"python3", "-c", code});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

} // namespace

// The limit is 63 bytes, and bytes below 32 are refused, as is an empty or null name. Bytes above
// 127, such as the 0xe9 here, are allowed even in a single-byte locale.
TEST_F(Sys, MachineNameValidity) {
    struct Case {
        std::string name;
        int32_t valid;
    } cases[] = {
        {std::string(63, 'a'), 1},
        {std::string(64, 'a'), 0},
        {"host\tname", 0},
        {"", 0},
        {"backup-01.example", 1},
        {"\x1f", 0},
        {"caf\xe9", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SysValidMachineName(c.name.c_str()), c.valid) << c.name;
    EXPECT_EQ(SysValidMachineName(nullptr), 0);

    // In a double-byte locale a lead byte takes the next byte into its character, so a
    // byte below 32 after it is no control character there; in a single-byte locale it is.
    gtHvContext.locale.leadByteState = 1;
    EXPECT_EQ(SysValidMachineName("ab\xa4\x09"), 1);
    std::string wide;
    for (int i = 0; i < 31; ++i)
        wide += "\xa4\xa2"; // weighs 62
    // Double-byte characters count by their bytes. 31 pairs weigh 62, so one more "a" makes 63 and
    // passes, while one more pair makes 64 and fails.
    EXPECT_EQ(SysValidMachineName((wide + "a").c_str()), 1);
    EXPECT_EQ(SysValidMachineName((wide + "\xa4\xa2").c_str()), 0);
    // Needed for the check below, and also for later tests: the state is global and Sys has no
    // TearDown to reset it.
    gtHvContext.locale.leadByteState = 0;
    EXPECT_EQ(SysValidMachineName("ab\xa4\x09"), 0);
}

TEST_F(Sys, LocalMachineNameIsTheHostNameAndIsCached) {
    struct utsname system;
    ASSERT_EQ(uname(&system), 0);
    // Cut to the longest name that SysValidMachineName accepts, since the system's node name may
    // be longer.
    std::string host = std::string(system.nodename).substr(0, 63);
    const char* name = SysLocalMachineName();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), host);
    EXPECT_EQ(SysLocalMachineName(), name); // the cached string itself

    EXPECT_EQ(SysSetLocalMachineName(nullptr), 0);
    // Replaces the cached name for the rest of the process, so a later test that wants the real
    // host name has to empty the cache first.
    EXPECT_EQ(SysSetLocalMachineName("elsewhere"), 1);
    EXPECT_STREQ(SysLocalMachineName(), "elsewhere");
}

// A plain TEST, so that the temporary home exists before ContextInitialize runs. With the Sys
// fixture the context would be initialised first.
TEST(SysConfigured, MachineNameComesFromConfigureCfgWhenValid) {
    struct utsname system;
    ASSERT_EQ(uname(&system), 0);
    // Has to outlive the table below, which keeps pointers into this string.
    const std::string host = std::string(system.nodename).substr(0, 63);
    // The host name stands in only when [Machine] gives no Name, be it for want of the file or of
    // the section. A Name that is there but empty does not fall back: the result is null.
    struct Case {
        const char* file;     /* configure.cfg, or null for none */
        const char* expected; /* null: no name at all */
    } cases[] = {
        {nullptr, host.c_str()},
        {"[Machine]\nName=backupbox\n", "backupbox"},
        {"[Other]\nName=elsewhere\n", host.c_str()},
        {"[Machine]\nName=\n", nullptr}, /* invalid: not cached, no name */
    };
    hvtest::TempHome home;
    ASSERT_EQ(ContextInitialize(), 1);
    for (const auto& c : cases) {
        // Clears away the file of the previous round. Without this the outcome of a case without a
        // file would depend on what ran before it.
        unlink(home.file("config/configure.cfg").c_str());
        if (c.file)
            home.write("config/configure.cfg", c.file);
        ASSERT_EQ(SysSetLocalMachineName(""), 1); /* an empty name is not a cached one */
        const char* name = SysLocalMachineName();
        if (c.expected == nullptr)
            EXPECT_EQ(name, nullptr) << (c.file ? c.file : "(none)");
        else
            EXPECT_STREQ(name, c.expected) << (c.file ? c.file : "(none)");
    }
}

TEST_F(Sys, EnvironmentStringsAndBuffers) {
    EXPECT_EQ(SysSetEnvString(nullptr, "x"), 0);
    EXPECT_EQ(SysSetEnvString("HV_SYS_TEST", "first"), 1);
    EXPECT_EQ(SysSetEnvString("HV_SYS_TEST", "second value"), 1);
    char* value = nullptr;
    ASSERT_EQ(SysGetEnvString(&value, "HV_SYS_TEST"), 1);
    EXPECT_STREQ(value, "second value");
    MemFree(&value);
    EXPECT_EQ(SysGetEnvString(&value, "HV_SYS_TEST_UNSET"), 0);
    EXPECT_EQ(value, nullptr);

    // A program started afterwards sees the variable: it is in the real environment.
    auto child = hvtest::RunProgram("/usr/bin/env", {});
    EXPECT_NE(child.out.find("HV_SYS_TEST=second value\n"), std::string::npos);

    char buffer[8];
    // The result is the size the whole value needs with its terminator, 12 + 1, even when the
    // buffer is smaller. The 8 bytes here get the first seven characters and a terminator.
    EXPECT_EQ(SysGetEnvStringIntoBuffer("HV_SYS_TEST", buffer, sizeof buffer), 13);
    EXPECT_STREQ(buffer, "second ");
    // With no buffer the call only reports the size needed, so a caller can ask first and allocate
    // afterwards.
    EXPECT_EQ(SysGetEnvStringIntoBuffer("HV_SYS_TEST", nullptr, 0), 13);
    EXPECT_EQ(SysGetEnvStringIntoBuffer("", buffer, sizeof buffer), -1);
    EXPECT_EQ(SysGetEnvStringIntoBuffer("HV_SYS_TEST_UNSET", buffer, sizeof buffer), -1);
}

TEST_F(Sys, EnvironmentIntegersAndBooleans) {
    struct IntCase {
        const char* text;
        // Leading white space is accepted, but anything after the digits turns the whole value
        // into 0, as does a number too large for 32 bits. The call still returns 1, because the
        // variable exists.
        int32_t value;
    } ints[] = {{"12", 12}, {"-7", -7}, {" 42", 42}, {"12 ", 0}, {"12a", 0}, {"", 0}, {"99999999999", 0}};
    for (const auto& c : ints) {
        setenv("HV_SYS_INT", c.text, 1);
        // A value that no case expects, so that a 0 written by the call can be told from an output
        // left alone.
        int32_t out = 55;
        EXPECT_EQ(SysGetEnvInteger(&out, "HV_SYS_INT"), 1) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
    EXPECT_EQ(SysSetEnvInteger("HV_SYS_INT", -123456), 1);
    EXPECT_STREQ(getenv("HV_SYS_INT"), "-123456");
    int32_t out = 55;
    EXPECT_EQ(SysGetEnvInteger(&out, "HV_SYS_INT_UNSET"), 0);
    EXPECT_EQ(out, 55);

    struct BoolCase {
        const char* text;
        // Only the word TRUE counts, in any mix of case and with nothing after it. The return
        // value tells whether the variable is set, not what it says: "yes" returns 1 and stores 0.
        int32_t value;
    } bools[] = {{"TRUE", 1}, {"true", 1}, {"TrUe", 1}, {"yes", 0}, {"1", 0}, {"TRUE ", 0}};
    for (const auto& c : bools) {
        setenv("HV_SYS_BOOL", c.text, 1);
        int32_t flag = 7;
        EXPECT_EQ(SysGetEnvBoolean(&flag, "HV_SYS_BOOL"), 1) << c.text;
        EXPECT_EQ(flag, c.value) << c.text;
    }
    // Without an output the call serves as a plain test for whether the variable is set.
    EXPECT_EQ(SysGetEnvBoolean(nullptr, "HV_SYS_BOOL"), 1);
    EXPECT_EQ(SysGetEnvBoolean(nullptr, "HV_SYS_BOOL_UNSET"), 0);
}

// Each unit is used up to 10240 of it, and parts are rounded up: 10239 stays in bytes, 10240 is
// exactly 10 Kbytes and 10241 already 11. INT32_MAX is one byte short of 2048 Mbytes and is shown
// as 2048.
TEST_F(Sys, UnitStringsAtTheirBoundaries) {
    struct Case {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},          {-5, "-5 bytes"},        {10239, "10239 bytes"},
        {10240, "10 Kbytes"},    {10241, "11 Kbytes"},    {10485759, "10240 Kbytes"},
        {10485760, "10 Mbytes"}, {10485761, "11 Mbytes"}, {INT32_MAX, "2048 Mbytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unitString64(c.bytes), c.text) << c.bytes;
        // The cast loses nothing because the table stops at INT32_MAX. Larger values belong in a
        // separate 64-bit check, like the one below.
        EXPECT_EQ(unitString32(int32_t(c.bytes)), c.text) << c.bytes;
    }
    // Megabytes are the largest unit: 5 * 2^40 bytes are 5 * 2^20 of them.
    EXPECT_EQ(unitString64(int64_t(5) << 40), "5242880 Mbytes");
    EXPECT_EQ(SysInt64ToUnitString(nullptr, 1), 0);
}

TEST_F(Sys, MegabytesAndLittleEndianUnpacking) {
    EXPECT_EQ(SysConvertToMegs(0), 0);
    // Rounds down, unlike the unit strings: one byte short of a megabyte is 0.
    EXPECT_EQ(SysConvertToMegs(1048575), 0);
    EXPECT_EQ(SysConvertToMegs(1048576), 1);
    EXPECT_EQ(SysConvertToMegs(int64_t(3) << 40), 3 << 20);

    // The first byte is the lowest. The last one, 0x81, lands on top and sets the sign bit, so the
    // case also covers a negative result.
    const unsigned char bytes[8] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81};
    EXPECT_EQ(SysUnpackInt64(bytes), int64_t(0x8102030405060708ull));
    EXPECT_EQ(SysUnpackInt64(nullptr), 0);
}

TEST_F(Sys, MaxFileLimitLiftsTheSizeLimitAndClearsTheMask) {
    // Lowers only the soft limit. The hard limit stays unlimited, so the process may raise the
    // soft one again without privileges.
    struct rlimit low = {1 << 20, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    umask(077);
    EXPECT_EQ(SysMaxFileLimit(), 1);
    struct rlimit now;
    getrlimit(RLIMIT_FSIZE, &now);
    EXPECT_EQ(now.rlim_cur, RLIM_INFINITY);
    EXPECT_EQ(now.rlim_max, RLIM_INFINITY);
    // The mask can only be read by setting it, and umask returns the previous one. 0 therefore
    // means that the 077 from above was cleared.
    EXPECT_EQ(umask(0), 0u);

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    // Returns 0 here although the limit is lifted, so its result must not be read like the 1 of
    // SysMaxFileLimit.
    EXPECT_EQ(SysSetLimits(), 0);
    getrlimit(RLIMIT_FSIZE, &now);
    EXPECT_EQ(now.rlim_cur, RLIM_INFINITY);
}

TEST_F(Sys, StatObjectsAreSysStatKindAndMatchTheSystem) {
    hvtest::TempHome home;
    std::string path = home.file("data");
    hvtest::WriteFile(path, std::string(1000, 'x'));
    // Set explicitly, because the mode a new file gets depends on the umask, which another test
    // here changes.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    SysStatT* stat = nullptr;
    ASSERT_EQ(SysStat(path.c_str(), &stat, 1), 1);
    ASSERT_NE(stat, nullptr);
    EXPECT_EQ(ObjCheckTypeInternal(stat, SYS_STAT_MAGIC), 1);
    EXPECT_STREQ(ObjGetDescriptor(stat), "I;I;i;i;i;i;i;i;i;i;i;i;i;i;");
    EXPECT_EQ(stat->size, 1000);
    // The mask keeps the permission bits and leaves out the file type, which shares the field.
    EXPECT_EQ(stat->mode & 07777, 0640);
    EXPECT_EQ(stat->blockSize, 512);
    EXPECT_EQ(stat->attributes, 0);
    // python3's own stat of the file is the judge of the remaining fields.
    std::string expected = python("import os; s = os.stat('" + path +
                                  "'); print(s.st_ino & 0xffffffff, s.st_nlink, s.st_uid, s.st_gid, "
                                  "int(s.st_mtime), s.st_blocks)");
    // Only the low 32 bits of the inode number are compared, and the unsigned cast keeps a high
    // bit from printing as a minus sign. Fields and spacing must follow the print call above
    // exactly.
    std::string got = std::to_string(uint32_t(stat->inode)) + " " + std::to_string(stat->links) + " " +
                      std::to_string(stat->owner) + " " + std::to_string(stat->group) + " " +
                      std::to_string(stat->modifyTime) + " " + std::to_string(stat->blocks) + "\n";
    EXPECT_EQ(got, expected);
    ObjRelease(&stat);

    // A missing file gives nothing and no object is left alive.
    int32_t before = ObjGetInstanceCount(SYS_STAT_MAGIC);
    EXPECT_EQ(SysStat(home.file("missing").c_str(), &stat, 1), 0);
    EXPECT_EQ(stat, nullptr);
    EXPECT_EQ(ObjGetInstanceCount(SYS_STAT_MAGIC), before);
    // A null output is allowed and turns the call into a test for whether the file exists.
    EXPECT_EQ(SysStat(path.c_str(), nullptr, 1), 1);
    EXPECT_EQ(SysStat(home.file("missing").c_str(), nullptr, 1), 0);
}

TEST_F(Sys, StatFollowsLinksOnlyWhenAsked) {
    hvtest::TempHome home;
    std::string target = home.file("target");
    std::string link = home.file("link");
    hvtest::WriteFile(target, "abc");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    SysStatT* stat = nullptr;
    ASSERT_EQ(SysStat(link.c_str(), &stat, 1), 1);
    EXPECT_TRUE(S_ISREG(stat->mode));
    EXPECT_EQ(stat->size, 3);
    ObjRelease(&stat);
    // With 0 the link itself is examined. Its size is the length of the path stored in it, not the
    // 3 bytes of the target.
    ASSERT_EQ(SysStat(link.c_str(), &stat, 0), 1);
    EXPECT_TRUE(S_ISLNK(stat->mode));
    EXPECT_EQ(stat->size, int64_t(target.size()));
    ObjRelease(&stat);
}

TEST_F(Sys, StatHandleOfAnOpenDescriptor) {
    hvtest::TempHome home;
    std::string path = home.file("data");
    hvtest::WriteFile(path, "12345");
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    SysStatT* stat = nullptr;
    // Unlike SysStat, this call refuses a null output even when the descriptor is good.
    EXPECT_EQ(SysStatHandle(nullptr, fd), 0);
    ASSERT_EQ(SysStatHandle(&stat, fd), 1);
    EXPECT_EQ(stat->size, 5);
    ObjRelease(&stat);
    close(fd);
    // Nothing is opened between the close and this call, so the number still stands for a closed
    // descriptor.
    EXPECT_EQ(SysStatHandle(&stat, fd), 0);
    EXPECT_EQ(stat, nullptr);
}

TEST_F(Sys, DiskFreeSpaceAgreesWithTheSystem) {
    hvtest::TempHome home;
    // Counts all free blocks, including those reserved for the superuser. The percentage divides
    // by whole hundredths of the total: with 525 of 1050 blocks free it is 525 // 10 = 52, not 50.
    // The result is false if the two numbers cannot be read.
    auto system = [&](long long* freeSpace, int* percentFree) {
        std::string seen =
            python("import os; s = os.statvfs('" + home.path() +
                   "'); u = s.f_frsize or s.f_bsize; print(s.f_bfree * u, s.f_bfree // (s.f_blocks // 100))");
        return sscanf(seen.c_str(), "%lld %d", freeSpace, percentFree) == 2;
    };
    // Free space moves while other tests write: our answer must lie between what the system
    // says just before and just after it, give or take a few megabytes.
    long long before = 0, after = 0;
    int percentBefore = 0, percentAfter = 0;
    ASSERT_TRUE(system(&before, &percentBefore));
    int64_t freeBytes = -1;
    int32_t percent = -1;
    ASSERT_EQ(SysGetDiskFreeSpace(&freeBytes, &percent, home.path().c_str()), 1);
    ASSERT_TRUE(system(&after, &percentAfter));
    const double slack = 16.0 * 1048576;
    // Free space may rise or fall between the two readings, so the smaller one is the lower bound
    // whichever came first.
    EXPECT_GE(double(freeBytes), double(std::min(before, after)) - slack);
    EXPECT_LE(double(freeBytes), double(std::max(before, after)) + slack);
    EXPECT_GE(percent, std::min(percentBefore, percentAfter) - 1);
    EXPECT_LE(percent, std::max(percentBefore, percentAfter) + 1);
    EXPECT_EQ(SysGetDiskFreeSpace(nullptr, nullptr, home.path().c_str()), 1);

    freeBytes = 77;
    EXPECT_EQ(SysGetDiskFreeSpace(&freeBytes, &percent, home.file("no/such/dir").c_str()), 0);
    // A failed call leaves the output as it was, so the preset 77 must survive.
    EXPECT_EQ(freeBytes, 77);
}

TEST_F(Sys, LocaleAnswersAndSleep) {
    EXPECT_EQ(SysSetLocale(), 0);
    EXPECT_EQ(SysIsDefaultLocale(), 1);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_EQ(SysSleep(1), 1);
    clock_gettime(CLOCK_MONOTONIC, &end);
    // The difference in nanoseconds may be negative and still adds up: from 5.9 s to 7.1 s it is
    // 2000 - 800 = 1200 ms. The limit is a little under the full second, and there is no upper
    // one, as a busy machine may wake the process late.
    EXPECT_GE((end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1000000, 990);
}

TEST_F(Sys, ReleaseThreadFreesTheModuleString) {
    int32_t before = MemUsedCount();
    // Comes from the default pool because SysReleaseThread is to free it, and the memory count has
    // to fall back to where it was.
    gtHvContext.system.ownedString = static_cast<char*>(MemAllocateFromPool(16, MemGetDefaultPoolId()));
    ASSERT_EQ(MemUsedCount(), before + 1);
    SysReleaseThread(&gtHvContext);
    EXPECT_EQ(gtHvContext.system.ownedString, nullptr);
    EXPECT_EQ(MemUsedCount(), before);
    SysReleaseThread(&gtHvContext); // nothing left: harmless
}
