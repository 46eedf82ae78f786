// Restores of damaged media on the real programs of a one-machine server: a tree is backed up
// onto the disk-file library, plain or squeezed, and then its medium is cut short or has bytes
// of its backup overwritten behind the drive's back. Every such restore ends failed, within a
// bound on a hang, with a log line in the job's log, and no file is left with bytes other than
// the source's; once data came, the entry the restore could not read back is named. Bytes
// overwritten inside a file's data where it is stored as it was (plain, or a block squeeze
// could not shrink) are not among the cases: the media formats keep no check of them. A
// backup whose segments the media database no longer holds is refused by the media manager,
// and that restore ends failed too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../base/devicemanager/drivers/tests/diskwalk.h"
#include "../../base/peers/dataplugin/fmtindexline.h"
#include "e2emachine.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "storedbackups.h"

namespace {

namespace fs = std::filesystem;
using e2etest::Lines;

/* forgetSegments - in a child, the machine down: every segment of every backup record of the
 * media database of $HVHOME deleted, the records kept */
int forgetSegments() {
    if (!ContextInitialize() || MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 20;
    int deleted = 0;
    hvtest::ForEachBackup([&](MedMgrBackupRecordO* record) {
        ListO* segments = hvtest::BackupSegments(record);
        for (ListNodeO* n = segments->first; n != nullptr; n = n->next)
            deleted += MedDbDeleteSegment(&static_cast<MedMgrSegmentInfoO*>(n->item)->SegmentId) == 1 ? 1 : 0;
        ObjRelease(&segments);
    });
    MedDatabaseRelease();
    return deleted > 0 ? 0 : 21;
}

struct RoleHook {
    RoleHook() {
        e2etest::SeedDriveRole();
        if (getenv("HVTEST_E2E_FORGET") != nullptr)
            _exit(forgetSegments());
    }
};
RoleHook gRoleHook;

/* Bytes that neither repeat nor squeeze much, so that a few MiB spread over many blocks. */
std::string noise(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    return out;
}

/* A tree whose files follow each other through the segment, the large ones in its middle. */
void makeTree(const std::string& root) {
    fs::create_directories(root + "/a/b");
    hvtest::WriteFile(root + "/a/first", "the first file\n");
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "line " + std::to_string(i) + " of a file that squeezes well\n";
    hvtest::WriteFile(root + "/a/b/text", text);
    hvtest::WriteFile(root + "/a/b/zz noise", noise(size_t(6) << 20, 7));
    hvtest::WriteFile(root + "/a/last", "the last file\n");
}

using e2etest::WithPrefix;

/* Where the backup's data segment lies on its medium, as the disk-format walker finds it. */
struct Segment {
    std::string medium;
    long long block = 0, slot = 0, length = 0, trailer = 0, compressed = 0, control = 0;
};

Segment dataSegment(const std::vector<std::string>& media) {
    for (const std::string& medium : media) {
        Segment s;
        s.medium = medium;
        for (const std::string& line : disktest::Walk(medium)) {
            long long b = 0, number = 0;
            if (sscanf(line.c_str(), "label B=%lld", &b) == 1)
                s.block = b;
            if (sscanf(line.c_str(),
                       "segment %lld slot=%lld length=%lld trailer=%lld compressed=%lld control=%lld",
                       &number, &s.slot, &s.length, &s.trailer, &s.compressed, &s.control) == 6 &&
                number == 1)
                return s;
        }
    }
    return {};
}

/* overwrite - noise over length bytes of the file at the position, written through */
bool overwrite(const std::string& file, long long at, long long length) {
    int fd = open(file.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    std::string bytes = noise(size_t(length), 99);
    bool ok = pwrite(fd, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size()) && fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

enum class Damage {
    Truncated,
    HeaderOverwritten,
    ControlOverwritten,
    SqueezedDataOverwritten,
    EntryOverwritten
};

struct Case {
    const char* name;
    bool squeezed;
    Damage damage;
    const char* refused; /* the media manager's refusal the job logs, or null: data came */
};

/* entryStart - where the data plug-in's list of the backup says the entry's header starts in
 * the stream, or -1 */
long long entryStart(const std::string& index, const std::string& wanted) {
    std::ifstream in(index);
    std::string kind, name;
    int64_t start = 0, end = 0;
    while (FmtIndexRead(in, kind, start, end, name))
        if (name == wanted)
            return start;
    return -1;
}

/* damage - the case's damage done to the segment on its medium; index is the data plug-in's
 * list of the backup */
bool damage(const Segment& s, Damage what, const std::string& index) {
    long long data = s.slot + s.block;
    long long end = s.trailer;
    switch (what) {
    case Damage::Truncated: /* the medium ends in the middle of the segment's data */
        return truncate(s.medium.c_str(), off_t((data + (end - data) / 2) / 4096 * 4096)) == 0;
    case Damage::HeaderOverwritten:
        return overwrite(s.medium, s.slot, s.block);
    case Damage::SqueezedDataOverwritten: /* squeeze output of the text file's blocks */
        return overwrite(s.medium, data + s.block, s.block / 2);
    case Damage::EntryOverwritten: { /* the archive header of the last file (plain data) */
        long long at = entryStart(index, "a/last");
        return at >= 0 && overwrite(s.medium, data + at, 64);
    }
    case Damage::ControlOverwritten: /* where the squeezed blocks of the segment lie */
        return s.control > 0 && overwrite(s.medium, s.control, s.block);
    }
    return false;
}

/* The regular files below the root, as paths relative to it. */
std::vector<std::string> regularFiles(const std::string& root) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error))
        if (entry.is_regular_file())
            found.push_back(fs::relative(entry.path(), root).string());
    std::sort(found.begin(), found.end());
    return found;
}

/* A restore of damaged media: it ends failed, within a bound on a hang, with the job's fatal
 * error in its log; every file it made holds the source's bytes, and a file it left out is
 * the one the log names. */
std::string endsFailedAndWritesNoWrongBytes(e2etest::Server& server, const std::string& source) {
    const std::string restored = server.home().file("restored");
    auto started = std::chrono::steady_clock::now();
    hvtest::RunResult restore = server.Drive({"restore", "Damaged restore", "Damaged", restored}, 120);
    auto took = std::chrono::steady_clock::now() - started;
    std::vector<std::string> said = Lines(restore.out);
    EXPECT_NE(restore.status, 0) << restore.out;
    EXPECT_EQ(WithPrefix(said, "status "), std::vector<std::string>{"status Restore Failed"})
        << restore.out << server.Traces();
    EXPECT_LT(took, std::chrono::seconds(60)) << restore.out;
    /* the job's plug-in is not left waiting for the media it will never get */
    EXPECT_TRUE(
        hvtest::WaitFor([] { return hvtest::DescendantPids(hvtest::BuiltProgram("hvdataplugin")).empty(); },
                        std::chrono::seconds(30)));
    EXPECT_FALSE(WithPrefix(said, "log 100063 Fatal error: ").empty()) << restore.out;
    std::vector<std::string> made = regularFiles(restored);
    for (const std::string& name : made) {
        hvtest::RunResult cmp =
            hvtest::RunProgram("/usr/bin/cmp", {source + "/" + name, restored + "/" + name});
        EXPECT_EQ(cmp.status, 0) << name << " was restored with other bytes: " << cmp.out;
    }
    /* Once the data was on its way, the entry it could not read back is named, and not made. */
    if (WithPrefix(said, "log 100168 ").empty())
        return restore.out;
    const std::string named = "Fatal error: Restore failed: '";
    size_t at = restore.out.find(named);
    EXPECT_NE(at, std::string::npos) << restore.out;
    if (at == std::string::npos)
        return restore.out;
    at += named.size();
    const std::string entry = restore.out.substr(at, restore.out.find('\'', at) - at);
    EXPECT_FALSE(std::binary_search(made.begin(), made.end(), entry)) << entry;
    EXPECT_TRUE(fs::exists(source + "/" + entry)) << entry;
    return restore.out;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class DamagedMedia : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedMedia, TheRestoreEndsFailedWithALogLineAndNoWrongBytes) {
    const Case& c = GetParam();
    e2etest::ServerOptions options;
    options.library = true;
    options.plain = !c.squeezed;
    e2etest::Server server(options);
    ASSERT_TRUE(server.Seeded());
    const std::string source = server.home().file("source");
    makeTree(source);
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Damaged", source});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();

    Segment s = dataSegment(server.Media());
    ASSERT_GT(s.length, 0) << "no data segment on the media";
    ASSERT_EQ(s.compressed, c.squeezed ? 1 : 0);
    ASSERT_TRUE(damage(s, c.damage, server.home().file("dataplugin/backups/Damaged/index"))) << s.medium;
    std::string out = endsFailedAndWritesNoWrongBytes(server, source);
    if (c.refused != nullptr) {
        EXPECT_NE(out.find(std::string("\nlog 100063 Fatal error: ") + c.refused + "\n"), std::string::npos)
            << out;
    }
}

/* The media database lost the backup's segments (its record kept): the media manager answers
 * the restore's request that it holds none, and the job ends on that. */
TEST(DamagedRecords, ARestoreOfABackupWithoutSegmentsEndsFailed) {
    e2etest::ServerOptions options;
    options.library = true;
    e2etest::Server server(options);
    ASSERT_TRUE(server.Seeded());
    const std::string source = server.home().file("source");
    makeTree(source);
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Damaged", source});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    ASSERT_TRUE(server.machine().Shutdown());
    hvtest::RunResult forgot =
        hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + server.home().path(), "HVTEST_E2E_FORGET=1",
                                            hvtest::SelfPath(), "--gtest_list_tests"});
    ASSERT_EQ(forgot.status, 0) << forgot.out << forgot.err;
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    std::string out = endsFailedAndWritesNoWrongBytes(server, source);
    EXPECT_NE(out.find("\nlog 100063 Fatal error: Media request no backup\n"), std::string::npos) << out;
}

/* A squeezed segment cannot be entered without its control: its drive fails to position, the
 * medium is kept from that drive, and the restore is refused. */
const char* const kNoPair = "Media request no suitable drive/media pair";
const Case kCases[] = {
    {"PlainTruncated", false, Damage::Truncated, nullptr},
    {"SqueezedTruncated", true, Damage::Truncated, kNoPair},
    {"PlainHeaderOverwritten", false, Damage::HeaderOverwritten, nullptr},
    {"SqueezedHeaderOverwritten", true, Damage::HeaderOverwritten, nullptr},
    {"SqueezedControlOverwritten", true, Damage::ControlOverwritten, kNoPair},
    {"SqueezedDataOverwritten", true, Damage::SqueezedDataOverwritten, nullptr},
    {"PlainEntryOverwritten", false, Damage::EntryOverwritten, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, DamagedMedia, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
