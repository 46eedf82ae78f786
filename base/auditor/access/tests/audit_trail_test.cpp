// The audit trail in its own process: appends read back by python3's struct module, the
// size purge at its threshold, the age purge under faketime, damaged files, and purges
// killed at random moments that leave either the whole old file or the whole new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "hvmachine.h"
#include "hvtest.h"

#include "auditor.h"

namespace {

/* Started as "HVTEST_AUDIT_ROLE=agepurge", this program runs one age purge and ends. */
struct AgePurgeRole {
    AgePurgeRole() {
        const char* role = getenv("HVTEST_AUDIT_ROLE");
        if (role == nullptr || std::string(role) != "agepurge")
            return;
        if (!ContextInitialize())
            _exit(20);
        _exit(AudAuditPurgeByAge() ? 0 : 1);
    }
};
AgePurgeRole gAgePurgeRole;

/* Reads the entries of an audit file: prints "ok <count> <size>", or "bad <offset>". */
const char kParse[] = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = count = 0
while at < len(data):
    if len(data) - at < 2:
        print('bad', at); sys.exit(0)
    (n,) = struct.unpack('>H', data[at:at + 2])
    if n == 0 or at + 2 + n > len(data):
        print('bad', at); sys.exit(0)
    at += 2 + n
    count += 1
print('ok', count, len(data))
)";

/* Builds a file of exactly the size from a catalogue of entries of many sizes, each copy
 * made unique through its user name ("u" and six digits). */
const char kBuild[] = R"(
import struct, sys
cat = open(sys.argv[1], 'rb').read()
total = int(sys.argv[3])
entries = {}
at = 0
while at < len(cat):
    (n,) = struct.unpack('>H', cat[at:at + 2])
    e = cat[at:at + 2 + n]
    assert e.count(b'u000000') == 1, 'user name not found in the entry'
    entries[len(e)] = e
    at += 2 + n
small, large = min(entries), max(entries)
assert sorted(entries) == list(range(small, large + 1))
k = max(0, (total - large) // small)
rest = total - k * small
while rest > large:
    k += 1; rest -= small
while rest < small:
    k -= 1; rest += small
out = bytearray()
for i in range(k):
    out += entries[small].replace(b'u000000', b'u%06d' % (i % 1000000))
out += entries[rest].replace(b'u000000', b'u999999')
assert len(out) == total
open(sys.argv[2], 'wb').write(out)
)";

/* Checks a purged file against its original: whole entries, a suffix that starts at an
 * entry boundary of the original, not above the limit and no more than one entry below the
 * cut. Prints "ok <size>" or what is wrong. */
const char kCheckCut[] = R"(
import struct, sys
old = open(sys.argv[1], 'rb').read()
new = open(sys.argv[2], 'rb').read()
limit = int(sys.argv[3])
if not old.endswith(new):
    print('not a suffix'); sys.exit(0)
start = len(old) - len(new)
at = 0
bounds = set()
largest = 0
while at < len(old):
    bounds.add(at)
    (n,) = struct.unpack('>H', old[at:at + 2])
    largest = max(largest, n + 2)
    at += 2 + n
if start not in bounds and len(new) > 0:
    print('not at a boundary'); sys.exit(0)
if len(new) > limit:
    print('too large', len(new)); sys.exit(0)
if len(new) <= limit - largest:
    print('cut too much', len(new)); sys.exit(0)
print('ok', len(new))
)";

class AuditTrail : public ::testing::Test {
protected:
    /* One home for the whole program: the core keeps the home directory it first saw. */
    static hvtest::TempHome& sharedHome() {
        static hvtest::TempHome home;
        return home;
    }

    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        ASSERT_EQ(system(("rm -rf " + home_.file("db") + " " + home_.file("config/audit.cfg")).c_str()), 0);
        home_.write("db/.keep", "");
        unlink(home_.file("db/.keep").c_str());
    }

    std::string file() const { return home_.file("db/audit.bin"); }
    void config(const std::string& text) const { home_.write("config/audit.cfg", "[Audit]\n" + text); }

    std::string python(const char* code, const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"-c", code};
        all.insert(all.end(), args.begin(), args.end());
        hvtest::RunResult r = hvtest::RunProgram("/usr/bin/python3", all);
        return r.status == 0 ? r.out.substr(0, r.out.find_last_not_of('\n') + 1) : "python failed: " + r.err;
    }

    /* catalogue - entries whose user names make every size from the smallest up to 300 bytes more */
    std::string catalogue() const {
        for (int pad = 0; pad < 300; ++pad)
            EXPECT_TRUE(AudAddAuditRecord("LOGON", ("u000000" + std::string(size_t(pad), 'p')).c_str(), 7,
                                          "client1", 0, nullptr));
        std::string path = home_.file("catalogue.bin");
        rename(file().c_str(), path.c_str());
        return path;
    }

    hvtest::TempHome& home_ = sharedHome();
};

TEST_F(AuditTrail, AppendsWholeEntriesAndHonoursDeniedOnly) {
    EXPECT_TRUE(AudAddAuditRecord("LOGON", "anna", 501, "client1", 1, nullptr));
    EXPECT_TRUE(AudAddAuditRecord("BACKUP", "bert", 502, "client2", 0, nullptr));
    EXPECT_EQ(python(kParse, {file()}).rfind("ok 2 ", 0), 0u) << python(kParse, {file()});
    config("Audit denied requests only=true\n");
    EXPECT_FALSE(AudAddAuditRecord("LOGON", "anna", 501, "client1", 1, nullptr));
    EXPECT_TRUE(AudAddAuditRecord("LOGON", "carl", 503, "client1", 0, nullptr));
    EXPECT_EQ(python(kParse, {file()}).rfind("ok 3 ", 0), 0u);
    std::string bytes = hvtest::ReadFile(file());
    EXPECT_NE(bytes.find("carl"), std::string::npos);
    char* name = AudGetAuditFileName();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), file());
    MemFree(&name);
}

TEST_F(AuditTrail, ATrailThatCannotBeWrittenIsMovedAsideAndTheNextAppendStartsAFreshOne) {
    ASSERT_EQ(mkdir(file().c_str(), 0700), 0);
    EXPECT_FALSE(AudAddAuditRecord("LOGON", "anna", 501, "client1", 1, nullptr));
    hvtest::RunResult aside = hvtest::RunProgram("/bin/sh", {"-c", "ls -d " + file() + "-failed-*"});
    EXPECT_EQ(aside.status, 0) << aside.err;
    EXPECT_TRUE(AudAddAuditRecord("LOGON", "anna", 501, "client1", 1, nullptr));
    EXPECT_EQ(python(kParse, {file()}).rfind("ok 1 ", 0), 0u);
}

/* A backup of the auditor's files copies audit.bin to audit.tmp at its start and deletes the copy
 * at its end; a restore only traces; a missing trail fails the start. */
TEST_F(AuditTrail, ABackupCopiesTheTrailAndItsEndRemovesTheCopy) {
    const std::string copy = home_.file("db/audit.tmp");
    EXPECT_FALSE(AudAuditSetBackupState(3)); /* no trail yet */
    EXPECT_NE(access(copy.c_str(), F_OK), 0);
    ASSERT_TRUE(AudAddAuditRecord("LOGON", "anna", 501, "client1", 1, nullptr));
    EXPECT_TRUE(AudAuditSetBackupState(3));
    EXPECT_EQ(hvtest::ReadFile(copy), hvtest::ReadFile(file()));
    ASSERT_TRUE(AudAddAuditRecord("LOGON", "bert", 502, "client1", 1, nullptr));
    EXPECT_TRUE(AudAuditSetBackupState(3)); /* a second start takes the copy again */
    EXPECT_EQ(hvtest::ReadFile(copy), hvtest::ReadFile(file()));
    EXPECT_TRUE(AudAuditSetBackupState(4));
    EXPECT_NE(access(copy.c_str(), F_OK), 0);
    EXPECT_FALSE(AudAuditSetBackupState(4)); /* nothing left to delete */
    EXPECT_TRUE(AudAuditSetBackupState(1));
    EXPECT_TRUE(AudAuditSetBackupState(2));
    EXPECT_EQ(python(kParse, {file()}).rfind("ok 2 ", 0), 0u); /* the trail itself is untouched */
    EXPECT_FALSE(AudAuditSetBackupState(7));
}

TEST_F(AuditTrail, SizePurgeLeavesTwelveMebibytesAloneAndCutsOneByteMoreToTheNewestWholeEntries) {
    std::string cat = catalogue();
    const long twelve = 12L << 20;
    struct Case {
        long size;
        bool cut;
    } cases[] = {{twelve, false}, {twelve + 1, true}, {twelve + 4099, true}};
    config("Purge type=by size\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_EQ(python(kBuild, {cat, file(), std::to_string(c.size)}), "");
        std::string original = home_.file("original.bin");
        ASSERT_EQ(system(("cp " + file() + " " + original).c_str()), 0);
        EXPECT_TRUE(AudAuditPurgeBySize());
        if (!c.cut) {
            EXPECT_EQ(hvtest::ReadFile(file()), hvtest::ReadFile(original));
            continue;
        }
        EXPECT_EQ(python(kCheckCut, {original, file(), std::to_string(10L << 20)}).rfind("ok ", 0), 0u)
            << python(kCheckCut, {original, file(), std::to_string(10L << 20)});
        EXPECT_EQ(python(kParse, {file()}).rfind("ok ", 0), 0u);
    }
}

TEST_F(AuditTrail, SizePurgeEndsAtTheEndOfAFileWhateverItsLengthsSay) {
    /* 3 MiB of entries claiming 65535 bytes each, the last cut short: the walk must stop
     * at the end of the file and keep nothing it cannot vouch for. */
    config("Purge size threshold=0\n");
    std::string junk;
    while (junk.size() < (3u << 20))
        junk += std::string("\xff\xff", 2) + std::string(1000, 'x');
    hvtest::WriteFile(file(), junk);
    EXPECT_TRUE(AudAuditPurgeBySize());
    EXPECT_EQ(hvtest::ReadFile(file()).size(), 0u);
}

TEST_F(AuditTrail, AgePurgeUnderFaketimeEmptiesTodaysFileAndLeavesADamagedOneAlone) {
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(AudAddAuditRecord("LOGON", "anna", 501, "client1", i % 2, nullptr));
    std::string today = hvtest::ReadFile(file());
    std::map<std::string, std::string> env = {{"HVTEST_AUDIT_ROLE", "agepurge"},
                                              {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
    const std::string exe = hvtest::SelfPath();
    ASSERT_FALSE(exe.empty());
    /* Now: nothing is old enough. */
    EXPECT_EQ(hvtest::RunProgram(exe, {}, env).status, 0);
    EXPECT_EQ(hvtest::ReadFile(file()), today);
    /* 119 days on, still kept; 121 days on, every entry is older than the 120 days. */
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/faketime", {"-f", "+119d", exe}, env).status, 0);
    EXPECT_EQ(hvtest::ReadFile(file()), today);
    /* A damaged last entry before the first entry to keep: the file stays as it is. */
    hvtest::WriteFile(file(), today + std::string("\x01\x00", 2) + "short");
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/faketime", {"-f", "+121d", exe}, env).status, 1);
    EXPECT_EQ(hvtest::ReadFile(file()), today + std::string("\x01\x00", 2) + "short");
    hvtest::WriteFile(file(), today);
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/faketime", {"-f", "+121d", exe}, env).status, 0);
    EXPECT_EQ(hvtest::ReadFile(file()), "");
}

TEST_F(AuditTrail, APurgeKilledAtAnyMomentLeavesTheWholeOldOrTheWholeNewFile) {
    std::string cat = catalogue();
    config("Purge size threshold=1\n");
    const long size = (3L << 20) + 1;
    ASSERT_EQ(python(kBuild, {cat, home_.file("old.bin"), std::to_string(size)}), "");
    std::string old = hvtest::ReadFile(home_.file("old.bin"));
    /* The file a finished purge leaves. */
    hvtest::WriteFile(file(), old);
    ASSERT_TRUE(AudAuditPurgeBySize());
    std::string purged = hvtest::ReadFile(file());
    ASSERT_LT(purged.size(), old.size());

    /* How long a whole purge takes in a child, fork included: the kills fall in that span
     * and a little past it. */
    hvtest::WriteFile(file(), old);
    auto started = std::chrono::steady_clock::now();
    pid_t timed = fork();
    if (timed == 0)
        _exit(AudAuditPurgeBySize() ? 0 : 1);
    ASSERT_GT(timed, 0);
    int timedStatus = 0;
    waitpid(timed, &timedStatus, 0);
    ASSERT_EQ(timedStatus, 0);
    long span =
        long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                 .count()) *
            13 / 10 +
        1;
    ASSERT_EQ(hvtest::ReadFile(file()), purged);

    std::mt19937 random(20261227);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 300; ++round) {
        hvtest::WriteFile(file(), old);
        pid_t child = fork();
        if (child == 0)
            _exit(AudAuditPurgeBySize() ? 0 : 1);
        ASSERT_GT(child, 0);
        usleep(useconds_t(long(random() % uint32_t(span))));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        std::string now = hvtest::ReadFile(file());
        ASSERT_TRUE(now == old || now == purged) << "round " << round << ": " << now.size() << " bytes";
        (now == old ? sawOld : sawNew)++;
    }
    /* Both ends were seen, so the kills fell on both sides of the rename. */
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

} // namespace
