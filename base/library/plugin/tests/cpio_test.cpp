// Format 1 built and parsed in memory. GNU cpio judges what the builders make (listing and
// extraction of a real tree, compared with diff), and the parsers read what GNU cpio makes.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/trace.h"
#include "coretest.h"
#include "cpiotree.h"
#include "tapetest.h"
#include "hvtest.h"
#include "plugin/cpio.h"
#include "plugin/mtf.h"
#include "plugin/plgpath.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class Cpio : public hvtest::CoreTest {
protected:
    // Set in the constructor, because gtest builds the fixture before it calls SetUp.
    Cpio() { checkBlocks_ = false; }
};

using tapetest::components;
using tapetest::namesOf;
using tapetest::take;

// Packs a status record as the builders take it. The size is taken as given whatever the mode
// says, so a test can hand a directory or a FIFO a size and see what the header makes of it.
// Fields not set here stay zero.
Bytes record(uint32_t mode, int64_t size, int32_t mtime = 1500000000) {
    MtfFileStatusT s = {};
    s.mode = mode;
    s.size = size;
    s.links = 1;
    s.modifyTime = mtime;
    s.inode = 77;
    s.device = 0x0803;
    Bytes out(MTF_FILE_STATUS_SIZE);
    MtfFileStatusPack(out.data(), &s);
    return out;
}

// The status must hold MTF_FILE_STATUS_SIZE packed bytes. A null parent stands for a name without
// a path; a parent list stays the caller's to release.
Bytes header(const char* name, ListO* parent, const Bytes& status) {
    TapeDataO* piece = nullptr;
    EXPECT_EQ(CpioCreateFileHeader(&piece, name, parent, status.data()), 1);
    return take(piece);
}

// The header is a magic of 6 characters and 13 fields of 8 hexadecimal digits, 110 bytes in all,
// so field n (from 0) starts at 6 + 8 * n: the file size, field 6, is at 54 and the name size,
// field 11, at 94.
std::string field(const Bytes& h, int at) {
    return std::string(h.begin() + at, h.begin() + at + 8);
}

// The data starts at byte 75 of the label, so 949 bytes end exactly at 1024, two blocks of 512.
// One byte more is refused and leaves the caller's pointer null.
TEST_F(Cpio, LabelHoldsItsTextAndUpTo949BytesOfData) {
    TapeDataO* label = nullptr;
    Bytes data(949, 'x');
    ASSERT_EQ(CpioCreateLabel(&label, 512, data.data(), 949), 1);
    Bytes block = take(label);
    ASSERT_EQ(block.size(), 1024u);
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 30), "-**#( Halvoren Header )#**-");
    EXPECT_EQ(Bytes(block.begin() + 75, block.end()), data);
    EXPECT_EQ(CpioCreateLabel(&label, 512, Bytes(950, 'y').data(), 950), 0);
    EXPECT_EQ(label, nullptr);

    char back[2000] = {};
    // The length works both ways: the room in the buffer going in, the bytes copied coming out.
    // With room for 10 the parser still succeeds and hands back just the first 10 bytes.
    int32_t length = 2000;
    ASSERT_EQ(CpioParseLabel(block.data(), int32_t(block.size()), back, &length), 1);
    EXPECT_EQ(length, 949);
    EXPECT_EQ(Bytes(back, back + 949), data);
    length = 10;
    ASSERT_EQ(CpioParseLabel(block.data(), int32_t(block.size()), back, &length), 1);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(CpioParseLabel(block.data(), 1023, back, &length), 0);
    // Byte 40 lies inside the text that starts at 30. The block has its full size again, so it is
    // the changed text that gets it refused.
    block[40] = 'Z';
    EXPECT_EQ(CpioParseLabel(block.data(), int32_t(block.size()), back, &length), 0);
}

TEST_F(Cpio, HeadersPadAndCarrySizesByType) {
    Bytes h = header("a", nullptr, record(0100644, 5));
    ASSERT_EQ(h.size(), 112u) << "110 bytes of header, 'a' and its zero byte";
    EXPECT_EQ(std::string(h.begin(), h.begin() + 6), "070701");
    EXPECT_EQ(field(h, 54), "00000005");
    // Device 0x0803 is split into major 8, at 62, and minor 3, at 70. The name size at 94 counts
    // the closing zero byte, hence 2 for "a".
    EXPECT_EQ(field(h, 62), "00000008");
    EXPECT_EQ(field(h, 70), "00000003");
    EXPECT_EQ(field(h, 94), "00000002");
    TapeDataO* pad = nullptr;
    // File data is filled up to a multiple of 4: 5 bytes need 3 zeros, while 8 bytes need none and
    // still give a piece, an empty one.
    ASSERT_EQ(CpioCreateFileTrailer(&pad, 5), 1);
    EXPECT_EQ(take(pad), Bytes(3, 0));
    ASSERT_EQ(CpioCreateFileTrailer(&pad, 8), 1);
    EXPECT_TRUE(take(pad).empty());

    // Only entries with data behind the header keep their size. A symbolic link is one of them,
    // since its target's text is stored as its data.
    EXPECT_EQ(field(header("d", nullptr, record(040755, 4096)), 54), "00000000") << "a directory";
    EXPECT_EQ(field(header("p", nullptr, record(010644, 9)), 54), "00000000") << "a FIFO";
    EXPECT_EQ(field(header("l", nullptr, record(0120777, 11)), 54), "0000000b") << "a symbolic link";
    // The field has 8 hexadecimal digits, so of 2^32 + 7 only the low 32 bits, 7, are stored.
    EXPECT_EQ(field(header("big", nullptr, record(0100644, (int64_t(1) << 32) + 7)), 54), "00000007");
}

// Components are joined with one slash each, even where the first already ends in a separator:
// "C:\" and "dir" give "C:/dir". Splitting back does not restore that separator, so "C:\" returns
// as "C:" and "rel/" as "rel"; only the root "/" stays itself.
TEST_F(Cpio, NamesAreBuiltFromTheParentPathAndSplitBack) {
    struct Case {
        std::vector<std::string> parent;
        const char* name;
        std::string stored;
        std::vector<std::string> parsedParent;
    } cases[] = {
        {{"C:\\", "dir"}, "f", "C:/dir/f", {"C:", "dir"}},
        {{"/", "usr"}, "x", "/usr/x", {"/", "usr"}},
        {{"rel/", "a", "b"}, "c", "rel/a/b/c", {"rel", "a", "b"}},
        {{}, "plain", "plain", {}},
    };
    for (const Case& c : cases) {
        ListO* parent = c.parent.empty() ? nullptr : components(c.parent);
        Bytes h = header(c.name, parent, record(0100600, 0));
        ObjRelease(&parent);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 110)), c.stored);
        char* name = nullptr;
        ListO* back = nullptr;
        uint8_t status[MTF_FILE_STATUS_SIZE];
        // Starts at 7 so that the 0 expected below shows the parser really wrote it.
        int32_t consumed = 0, trailer = 7;
        ASSERT_EQ(CpioParseFileHeader(h.data(), int32_t(h.size()), &name, &back, status, &consumed, &trailer),
                  1);
        EXPECT_EQ(consumed, int32_t(h.size()));
        EXPECT_EQ(trailer, 0);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(namesOf(back), c.parsedParent) << c.stored;
        MemFree(&name);
        ObjRelease(&back);
    }
}

// Two outcomes must be told apart: a return of 1 with consumed at -1 means the bytes so far do not
// suffice and more should be supplied, while a return of 0 means the header is damaged and more
// bytes will not help.
TEST_F(Cpio, ParsingAsksForMoreOrRefusesDamagedHeaders) {
    Bytes h = header("name", nullptr, record(0100644, 3));
    char* name = nullptr;
    int32_t consumed = 0, trailer = 0;
    uint8_t status[MTF_FILE_STATUS_SIZE];
    ASSERT_EQ(CpioParseFileHeader(h.data(), 100, &name, nullptr, status, &consumed, &trailer), 1);
    EXPECT_EQ(consumed, -1);
    // 112 bytes hold the 110 of the fixed header but only 2 of the 5 that "name" and its zero byte
    // take.
    ASSERT_EQ(CpioParseFileHeader(h.data(), 112, &name, nullptr, status, &consumed, &trailer), 1);
    EXPECT_EQ(consumed, -1) << "the name is not all there";
    EXPECT_EQ(name, nullptr);

    struct Damage {
        const char* what;
        int at;
        std::string bytes;
    } damages[] = {
        {"magic", 0, "070702"},
        {"digit", 14, "0000x644"},
        {"name size 0", 94, "00000000"},
        {"name size above 4096", 94, "00001001"},
        {"name without its zero byte", 114, "s"},
    };
    for (const Damage& d : damages) {
        Bytes bad = h;
        // The buffer is made longer than any size tried here: a name of 0x1001 = 4097 bytes would
        // end at 4207, within the 5000. So it is the limit on the name that refuses it, not a lack
        // of bytes, which would give consumed -1 instead.
        bad.resize(5000, 'q');
        memcpy(bad.data() + d.at, d.bytes.data(), d.bytes.size());
        EXPECT_EQ(
            CpioParseFileHeader(bad.data(), int32_t(bad.size()), &name, nullptr, status, &consumed, &trailer),
            0)
            << d.what;
    }

    TapeDataO* piece = nullptr;
    ASSERT_EQ(CpioCreateSavesetTrailer(&piece), 1);
    Bytes end = take(piece);
    ASSERT_EQ(end.size(), 128u);
    // The end of the archive is read by the same call as a file header: trailer becomes 1 and no
    // name is handed out, so a reader's loop must look at trailer before it uses the name.
    ASSERT_EQ(CpioParseFileHeader(end.data(), 128, &name, nullptr, status, &consumed, &trailer), 1);
    EXPECT_EQ(consumed, 128);
    EXPECT_EQ(trailer, 1);
    EXPECT_EQ(name, nullptr);
    ASSERT_EQ(CpioParseSavesetTrailer(end.data(), 128, &consumed), 1);
    EXPECT_EQ(consumed, 128);
    ASSERT_EQ(CpioParseSavesetTrailer(end.data(), 127, &consumed), 1);
    EXPECT_EQ(consumed, -1);
    // Filled up to 128 bytes, so that the refusal comes from its being a file's header and not
    // from its length.
    Bytes notTrailer = h;
    notTrailer.resize(128, 0);
    EXPECT_EQ(CpioParseSavesetTrailer(notTrailer.data(), 128, &consumed), 0);
    // After 5 bytes of data 3 bytes of padding are due: with 2 at hand the parser asks for more,
    // with 3 it takes them.
    ASSERT_EQ(CpioParseFileTrailer(end.data(), 2, 5, &consumed), 1);
    EXPECT_EQ(consumed, -1);
    ASSERT_EQ(CpioParseFileTrailer(end.data(), 3, 5, &consumed), 1);
    EXPECT_EQ(consumed, 3);
}

/* A tree of regular files of assorted sizes, empty files, directories and symbolic links. */
/* archive - the tree built with the in-memory builders, names relative to the root */
Bytes archive(const std::string& root) {
    Bytes out;
    std::vector<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(root))
        paths.push_back(e.path().lexically_relative(root).string());
    // Sorting puts a directory before what it holds, as a path sorts before any longer path that
    // begins with it.
    std::sort(paths.begin(), paths.end());
    for (const std::string& rel : paths) {
        std::string full = root + "/" + rel;
        struct stat st;
        // lstat, so that a symbolic link is stored as a link, with the length of its target as
        // size, and not as the file it points to.
        EXPECT_EQ(lstat(full.c_str(), &st), 0);
        MtfFileStatusT s = {};
        s.device = st.st_dev;
        s.inode = st.st_ino;
        s.mode = st.st_mode;
        // With a count above 1 cpio would take a regular file for one of several hard links and
        // look for its data with the others; with 1 each entry stands for itself.
        s.links = 1;
        s.user = st.st_uid;
        s.group = st.st_gid;
        s.size = st.st_size;
        s.modifyTime = int32_t(st.st_mtime);
        Bytes status(MTF_FILE_STATUS_SIZE);
        MtfFileStatusPack(status.data(), &s);
        std::vector<std::string> parts;
        for (const auto& p : fs::path(rel).parent_path())
            parts.push_back(p.string());
        ListO* parent = parts.empty() ? nullptr : components(parts);
        Bytes h = header(fs::path(rel).filename().c_str(), parent, status);
        ObjRelease(&parent);
        out.insert(out.end(), h.begin(), h.end());
        // Stays empty for a directory, which matches the size of 0 in its header and asks for no
        // padding. For the others its length must equal the size in the header, or the next header
        // would be looked for at the wrong place.
        std::string body;
        if (S_ISREG(st.st_mode))
            body = hvtest::ReadFile(full);
        else if (S_ISLNK(st.st_mode))
            body = fs::read_symlink(full).string();
        out.insert(out.end(), body.begin(), body.end());
        TapeDataO* pad = nullptr;
        EXPECT_EQ(CpioCreateFileTrailer(&pad, int64_t(body.size())), 1);
        Bytes p = take(pad);
        out.insert(out.end(), p.begin(), p.end());
    }
    TapeDataO* end = nullptr;
    EXPECT_EQ(CpioCreateSavesetTrailer(&end), 1);
    Bytes e = take(end);
    out.insert(out.end(), e.begin(), e.end());
    return out;
}

TEST_F(Cpio, GnuCpioListsAndExtractsWhatTheBuildersMake) {
    hvtest::TempHome home;
    const std::string root = home.file("tree");
    cpiotree::makeTree(root);
    Bytes bytes = archive(root);
    const std::string file = home.file("archive.cpio");
    hvtest::WriteFile(file, std::string(bytes.begin(), bytes.end()));

    hvtest::RunResult list =
        hvtest::RunProgram("/bin/sh", {"-c", "cpio -it -H newc --quiet < " + file + " | sort"});
    ASSERT_EQ(list.status, 0) << list.err;
    // The root itself is left out, because archive() stores only what lies below it. Both lists
    // are sorted, as find and the archive need not agree on the order.
    hvtest::RunResult expected = hvtest::RunProgram(
        "/bin/sh", {"-c", "cd " + root + " && find . -mindepth 1 | sed 's|^\\./||' | sort"});
    EXPECT_EQ(list.out, expected.out);

    const std::string out = home.file("out");
    fs::create_directories(out);
    hvtest::RunResult extract = hvtest::RunProgram(
        "/bin/sh", {"-c", "cd " + out + " && cpio -idm --quiet --no-absolute-filenames -H newc < " + file});
    ASSERT_EQ(extract.status, 0) << extract.err;
    // diff compares contents and link targets but not modes or times, so the find listings below
    // cover those for regular files.
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", "--no-dereference", root, out});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    hvtest::RunResult times = hvtest::RunProgram(
        "/bin/sh", {"-c", "cd " + root + " && find . -type f -printf '%P %s %m %T@\\n' | sort; cd " + out +
                              " && find . -type f -printf '%P %s %m %T@\\n' | sort"});
    // The two listings come one after the other, so equal trees give two equal halves. find prints
    // fractions of a second while the archive carries whole ones, so the tree's files need
    // whole-second times.
    size_t half = times.out.size() / 2;
    EXPECT_EQ(times.out.substr(0, half), times.out.substr(half)) << "names, sizes, modes and mtimes";
}

TEST_F(Cpio, TheParsersReadWhatGnuCpioWrites) {
    hvtest::TempHome home;
    const std::string root = home.file("tree");
    cpiotree::makeTree(root);
    const std::string file = home.file("gnu.cpio");
    ASSERT_EQ(
        hvtest::RunProgram("/bin/sh", {"-c", "cd " + root + " && find . | cpio -o -H newc --quiet > " + file})
            .status,
        0);
    std::string text = hvtest::ReadFile(file);
    Bytes bytes(text.begin(), text.end());
    std::map<std::string, std::pair<uint32_t, int64_t>> seen; /* path: mode, size */
    // Offset of the next unread byte; each round moves it over the header, the data and the
    // padding.
    size_t at = 0;
    bool ended = false;
    while (!ended) {
        char* name = nullptr;
        ListO* parent = nullptr;
        uint8_t status[MTF_FILE_STATUS_SIZE];
        int32_t consumed = 0, trailer = 0;
        ASSERT_EQ(CpioParseFileHeader(bytes.data() + at, int32_t(bytes.size() - at), &name, &parent, status,
                                      &consumed, &trailer),
                  1)
            << "at " << at << ": " << std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 120);
        // A consumed of -1 (not enough bytes) would turn into a huge offset in the cast below, so
        // the test stops here.
        ASSERT_GT(consumed, 0);
        at += size_t(consumed);
        if (trailer) {
            ended = true;
            break;
        }
        MtfFileStatusT s = {};
        MtfFileStatusUnpack(&s, status);
        std::string path;
        for (const std::string& p : namesOf(parent))
            path += p + "/";
        path += name;
        MemFree(&name);
        ObjRelease(&parent);
        // Keyed by the path put together again from parent and name; GNU cpio drops the leading
        // "./" that find prints, so the keys match relative paths.
        seen[path] = {s.mode, s.size};
        at += size_t(s.size);
        int32_t pad = 0;
        ASSERT_EQ(CpioParseFileTrailer(bytes.data() + at, int32_t(bytes.size() - at), s.size, &pad), 1);
        at += size_t(pad);
    }
    EXPECT_TRUE(ended);
    std::map<std::string, std::pair<uint32_t, int64_t>> expected;
    struct stat top;
    ASSERT_EQ(lstat(root.c_str(), &top), 0);
    // find also lists the root, as ".", so here it is expected, with size 0 like every directory.
    expected["."] = {top.st_mode, 0};
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        lstat(e.path().c_str(), &st);
        expected[e.path().lexically_relative(root).string()] = {st.st_mode,
                                                                S_ISDIR(st.st_mode) ? 0 : st.st_size};
    }
    // Comparing whole maps catches entries missing on either side as well as wrong modes and
    // sizes.
    EXPECT_EQ(seen, expected);
}

} // namespace
