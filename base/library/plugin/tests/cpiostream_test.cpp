// Format 1 through real streams: our data plug-in backs up a tree with the media-format calls
// onto a disk-file medium of the real media and device managers; GNU cpio, bsdtar and pax
// judge the segment cut from the medium, and the
// plug-in restores the tree through the restore-stream parsers from its own index. The other
// way round, an archive GNU cpio wrote goes through a backup stream and is read back entry by
// entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "cpiotree.h"
#include "plugin/cpio.h"
#include "plugin/mtf.h"
#include "formatstream.h"
#include "streamtest.h"

namespace {

namespace fs = std::filesystem;

class CpioStreams : public streamtest::FormatStreamFixture {
protected:
    std::string segment(int n) const { return segmentFile(n); }
};

hvtest::RunResult shell(const std::string& command) {
    return hvtest::RunProgram("/bin/sh", {"-c", command}, {{"TZ", "UTC"}, {"LC_ALL", "C"}});
}

/* One line of an ls-style listing: mode letters, size, date and name (a link's target cut). */
struct Listed {
    std::string mode, size, name, date;
    bool operator<(const Listed& o) const { return name < o.name; }
    bool operator==(const Listed& o) const { return mode == o.mode && size == o.size && name == o.name; }
};

void PrintTo(const Listed& l, std::ostream* os) {
    *os << l.mode << " " << l.size << " " << l.name << " (" << l.date << ")";
}

std::set<Listed> listing(const std::string& text) {
    std::set<Listed> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> t;
        for (std::string w; words >> w;)
            t.push_back(w);
        if (t.size() < 9 || t[0].size() != 10) /* not an entry: a summary line */
            continue;
        out.insert({t[0], t[4], t[8], t[5] + " " + t[6] + " " + t[7]});
    }
    return out;
}

/* expectedListing - the source tree as a listing shows it: a directory's size 0, a file's
 * date as `date` formats its mtime */
std::set<Listed> expectedListing(const std::string& root) {
    std::set<Listed> out;
    std::istringstream lines(shell("cd " + root + " && find . -mindepth 1 -printf '%M %s %T@ %P\\n'").out);
    for (std::string mode, size, mtime, name; lines >> mode >> size >> mtime >> name;) {
        if (mode[0] == 'd')
            size = "0";
        std::string date;
        if (mode[0] == '-') {
            date = shell("date -u -d @" + mtime.substr(0, mtime.find('.')) + " '+%b %-d %Y'").out;
            date.pop_back();
        }
        out.insert({mode, size, name, date});
    }
    return out;
}

/* describe - what a restore must give back: names, types, modes, sizes, mtimes, link targets */
std::string describe(const std::string& root) {
    return shell("cd " + root +
                 " && find . -mindepth 1 \\( -type f -printf '%P f %m %s %T@\\n' \\) -o \\( -type d -printf "
                 "'%P d %m\\n' \\) -o \\( -type l -printf '%P l %l\\n' \\) | sort")
        .out;
}

// A tree backed up in format 1: the segment lists under GNU cpio, bsdtar and pax with the
// source's names, modes, sizes and file dates; GNU cpio extracts it as the source; and the
// plug-in's own restore, at the positions of its index, gives the same tree back.
TEST_F(CpioStreams, ABackupReadsUnderStockArchiversAndRestoresByteForByte) {
    const std::string root = home().file("tree");
    cpiotree::makeTree(root);
    streamtest::randomFile(root + "/sub/large.bin", 200003, 7); /* spans several blocks */
    struct utimbuf old = {1450000000, 1450000000};              /* listings show a year, not a time of day */
    utime((root + "/sub/large.bin").c_str(), &old);
    const std::string out = home().file("out");
    fs::create_directories(out);
    const std::string index = home().file("dataplugin/fmtindex");
    backupRun({"backup", "fmtbegin 1", "fmttree " + root, "fmtend", "close", "restore",
               "fmtrestore 1 " + index + " " + out, "restoreclose"});
    EXPECT_EQ(plugin("fmtbegin "), std::vector<std::string>{"fmtbegin 1"}) << plgtest::HomeTraces(home());
    ASSERT_EQ(plugin("fmttree 1 13 ").size(), 1u) << hvtest::ReadFile(home().file("dataplugin/notes"));
    EXPECT_EQ(plugin("fmtend "), std::vector<std::string>{"fmtend 1"});
    EXPECT_EQ(plugin("fmtrestore "), std::vector<std::string>{"fmtrestore 1 13"});

    const std::set<Listed> expected = expectedListing(root);
    const std::string seg = segment(1);
    struct Tool {
        const char* name;
        std::string command;
    };
    for (const Tool& tool : {Tool{"cpio", "cpio -itv -H newc --quiet < " + seg},
                             Tool{"bsdtar", "bsdtar -tvf " + seg}, Tool{"pax", "pax -v -f " + seg}}) {
        hvtest::RunResult r = shell(tool.command);
        EXPECT_EQ(r.status, 0) << tool.name << ": " << r.err;
        std::set<Listed> got = listing(r.out);
        EXPECT_EQ(got, expected) << tool.name << " listed:\n" << r.out;
        for (const Listed& e : expected) {
            auto g = got.find(e);
            if (e.mode[0] == '-' && g != got.end()) {
                EXPECT_EQ(g->date, e.date) << tool.name << " " << e.name;
            }
        }
    }

    const std::string extracted = home().file("extracted");
    fs::create_directories(extracted);
    hvtest::RunResult unpack =
        shell("cd " + extracted + " && cpio -idm --quiet --no-absolute-filenames -H newc < " + seg);
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    for (const std::string& copy : {extracted, out}) {
        hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", "--no-dereference", root, copy});
        EXPECT_EQ(diff.status, 0) << copy << "\n" << diff.out << diff.err;
        EXPECT_EQ(describe(copy), describe(root)) << copy;
    }
}

// A restore into targets where one entry of the tree cannot be made (a file where a directory
// goes, so that the entries below it cannot be made either; a directory where a file goes):
// the step fails, every other entry is still made, each after a failed one read from its own
// place in the stream, and nothing made aside is left.
TEST_F(CpioStreams, ARestoreGoesOnPastAnEntryItCannotMake) {
    const std::string root = home().file("tree");
    cpiotree::makeTree(root);
    struct Target {
        const char* blocked; /* what stands in the target where the backup has another kind */
        bool directory;
        const char* made; /* the step's result: the entries made */
    };
    const Target targets[] = {{"sub/deeper", false, "fmtrestore 0 7"},
                              {"sub/f1000", true, "fmtrestore 0 11"}};
    const std::string index = home().file("dataplugin/fmtindex");
    std::vector<std::string> steps{"backup", "fmtbegin 1", "fmttree " + root, "fmtend", "close", "restore"};
    std::vector<std::string> results;
    for (size_t i = 0; i < std::size(targets); ++i) {
        const std::string out = home().file("out" + std::to_string(i));
        const std::string blocked = out + "/" + targets[i].blocked;
        fs::create_directories(fs::path(blocked).parent_path());
        if (targets[i].directory)
            fs::create_directories(blocked + "/inside");
        else
            hvtest::WriteFile(blocked, "in the way\n");
        steps.push_back("fmtrestore 1 " + index + " " + out);
        results.push_back(targets[i].made);
    }
    steps.push_back("restoreclose");
    backupRun(steps);
    EXPECT_EQ(plugin("fmtrestore "), results) << plgtest::HomeTraces(home());
    for (size_t i = 0; i < std::size(targets); ++i) {
        const std::string out = home().file("out" + std::to_string(i));
        const std::string leaf = fs::path(targets[i].blocked).filename().string();
        hvtest::RunResult diff =
            hvtest::RunProgram("/usr/bin/diff", {"-r", "--no-dereference", "-x", leaf, root, out});
        EXPECT_EQ(diff.status, 0) << targets[i].blocked << "\n" << diff.out << diff.err;
    }
}

// A walk that cannot list a directory (the root it is given is a file, or is gone) fails its
// step with the directory named in the job's log, and the run goes on with its next step: the
// tree walked after them is in the segment whole, as GNU cpio lists it.
TEST_F(CpioStreams, AWalkThatCannotListADirectoryFailsItsStepAndTheRunGoesOn) {
    const std::string root = home().file("tree");
    cpiotree::makeTree(root);
    const std::string plain = home().file("plain");
    hvtest::WriteFile(plain, "not a directory\n");
    backupRun({"backup", "fmtbegin 1", "fmttree " + plain, "fmttree " + home().file("gone"),
               "fmttree " + root, "fmtend", "close"});
    const std::vector<std::string> walks = plugin("fmttree ");
    ASSERT_EQ(walks.size(), 3u) << hvtest::ReadFile(home().file("dataplugin/notes"));
    EXPECT_EQ(walks[0].rfind("fmttree 0 0 ", 0), 0u) << walks[0];
    EXPECT_EQ(walks[1].rfind("fmttree 0 0 ", 0), 0u) << walks[1];
    EXPECT_EQ(walks[2].rfind("fmttree 1 12 ", 0), 0u) << walks[2];
    EXPECT_TRUE(logged(100902)) << "the failed walk is named in the job's log";
    hvtest::RunResult listed = shell("cpio -it -H newc --quiet < " + segment(1));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 12) << listed.out;
}

// A file of 2^31 bytes: its header carries file size 0 and check 1 in the segment, and the
// restore parser reads the size back whole.
TEST_F(CpioStreams, TwoGibibytesSurviveInTheCheckField) {
    backupRun({"backup", "fmtbegin 1", "fmtbig 2147483648 big", "fmtend", "close", "restore",
               "fmtheader 1 0 1023", "restoreclose"});
    EXPECT_EQ(plugin("fmtbig "), std::vector<std::string>{"fmtbig 1 0"}) << plgtest::HomeTraces(home());
    EXPECT_EQ(plugin("fmtheader "), std::vector<std::string>{"fmtheader 1 2147483648"});
    std::string bytes = hvtest::ReadFile(segment(1));
    ASSERT_GE(bytes.size(), 124u);
    EXPECT_EQ(bytes.substr(0, 6), "070701");
    EXPECT_EQ(bytes.substr(54, 8), "00000000") << "file size";
    EXPECT_EQ(bytes.substr(102, 8), "00000001") << "check";
}

// What GNU cpio writes, sent through a backup stream as plain bytes, is read back by the
// restore parsers into the same entries as the buffer parser finds in the archive.
TEST_F(CpioStreams, AnArchiveOfGnuCpioReadsBackFromARestoreStream) {
    const std::string root = home().file("tree");
    cpiotree::makeTree(root);
    const std::string archive = home().file("gnu.cpio");
    ASSERT_EQ(shell("cd " + root + " && find . | cpio -o -H newc --quiet > " + archive).status, 0);
    std::string text = hvtest::ReadFile(archive);
    std::vector<std::string> wanted;
    for (size_t at = 0;;) {
        uint8_t status[MTF_FILE_STATUS_SIZE];
        int32_t consumed = 0, trailer = 0;
        ASSERT_EQ(CpioParseFileHeader(reinterpret_cast<const uint8_t*>(text.data()) + at,
                                      int32_t(text.size() - at), nullptr, nullptr, status, &consumed,
                                      &trailer),
                  1);
        ASSERT_GT(consumed, 0);
        at += size_t(consumed);
        if (trailer)
            break;
        MtfFileStatusT s = {};
        MtfFileStatusUnpack(&s, status);
        wanted.push_back("entry " + std::to_string(s.mode) + " " + std::to_string(s.size) + " " +
                         std::to_string(s.modifyTime));
        at += size_t(s.size + (-s.size & 3));
    }
    backupRun({"backup", "send " + archive + " 3 5000", "close", "restore",
               "fmtlist 1 " + std::to_string(text.size() - 1), "restoreclose"});
    EXPECT_EQ(plugin("entry "), wanted);
    EXPECT_EQ(plugin("fmtlist "), std::vector<std::string>{"fmtlist 1 " + std::to_string(wanted.size())})
        << plgtest::HomeTraces(home());
    EXPECT_EQ(wanted.size(), 13u) << "the root, 3 directories, 7 files and 2 links";
}

} // namespace
