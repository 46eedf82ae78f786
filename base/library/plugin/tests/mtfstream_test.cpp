// Media format 2 through real streams: our data plug-in writes with the MTF to-stream
// writers onto a disk-file medium of the real media and device managers, reads entries back
// with the stream parsers at the positions its index recorded (cmp judges the data), and this
// test walks the segment cut from the medium with the buffer parsers: every block on a logical block boundary
// and valid, and the same names and sizes as the source tree.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "hv/bytes.h"
#include "plugin/mtf.h"
#include "plugin/mtfblocks.h"
#include "plugin/mtfparse.h"
#include "plugin/plgpath.h"
#include "formatstream.h"
#include "streamtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const std::string& path) {
    std::string text = hvtest::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

/* One descriptor block met in a segment file, with what the buffer parsers made of it. */
struct Met {
    int64_t at = 0;
    std::string type;
    uint32_t attributes = 0; /* of a VOLB, DIRB or FILE, at offset 52 */
    std::string name;        /* FILE: its name; DIRB: the current path joined by "/" */
    int64_t size = 0;
    bool valid = false;
    std::vector<std::string> streams; /* ids of the streams after the block, in order */
    Bytes longName;                   /* the data of its PNAM or FNAM stream */
};

std::string pathNow() {
    ListO* list = nullptr;
    if (MtfGetCurrentPath(&list) != 1)
        return {};
    std::string joined;
    int32_t count = 0;
    ListGetItemCount(list, &count);
    for (int32_t i = 1; i <= count; i++) {
        void* item = nullptr;
        ListGetNthItem(&item, list, i);
        joined += (i > 1 ? "/" : "") + std::string(static_cast<PathComponentO*>(item)->name);
        ObjRelease(&item);
    }
    ObjRelease(&list);
    return joined;
}

/* fromUnits - 16-bit characters of ASCII text, up to a 16-bit zero */
std::string fromUnits(const uint8_t* p, int64_t n) {
    std::string s;
    for (int64_t i = 0; i + 1 < n && (p[i] != 0 || p[i + 1] != 0); i += 2)
        s += char(p[i]);
    return s;
}

/* streamsAfter - the streams from at to the pad, a long name taken from its stream */
bool streamsAfter(const Bytes& seg, int64_t& at, Met& m) {
    for (;;) {
        OsDataO* stream = nullptr;
        int32_t headerLength = 0, padding = 0, trailer = 0;
        int64_t length = 0;
        if (MtfParseStreamHeader(seg.data() + at, int32_t(seg.size() - at), &stream, &headerLength, &length,
                                 &padding) != 1 ||
            headerLength != 22)
            return false;
        ObjRelease(&stream);
        std::string id(reinterpret_cast<const char*>(seg.data() + at), 4);
        m.streams.push_back(id);
        if (id == "FNAM" || id == "PNAM")
            m.longName.assign(seg.data() + at + 22, seg.data() + at + 22 + length);
        at += 22 + length;
        if (padding)
            return at % 1024 == 0;
        MtfParseStreamTrailer(seg.data() + at, int32_t(seg.size() - at), at, &trailer);
        if (trailer < 0)
            return false;
        at += trailer;
    }
}

/* walk - every block of a segment file as the buffer parsers see it */
std::vector<Met> walk(const Bytes& seg) {
    std::vector<Met> met;
    for (int64_t at = 0; at < int64_t(seg.size());) {
        Met m;
        m.at = at;
        m.type.assign(reinterpret_cast<const char*>(seg.data() + at), 4);
        if (hv::GetLe32(seg.data() + at) == 0) { /* a flush to the device's block: zeros to the end */
            EXPECT_EQ(std::count(seg.begin() + at, seg.end(), 0), ptrdiff_t(seg.size()) - at);
            break;
        }
        m.valid = MtfValidateDblckStructure(seg.data() + at) == 1;
        const uint8_t* block = seg.data() + at;
        int32_t left = int32_t(seg.size() - at);
        if (m.type == "SSET" || m.type == "ESPB") {
            int32_t consumed = 1024;
            if (m.type == "ESPB") {
                EXPECT_EQ(MtfParseSavesetTrailer(block, left, &consumed), 1);
            }
            met.push_back(m);
            at += consumed;
            continue;
        }
        char* name = nullptr;
        int64_t size = 0;
        int32_t attributes = 0, consumed = 0, entry = 0, flag = 0;
        if (MtfParseFileHeader(block, left, &name, &size, nullptr, &attributes, &consumed, &entry, &flag) !=
                1 ||
            consumed <= 0) {
            ADD_FAILURE() << "no block at " << at << " (" << m.type << ")";
            MemFree(&name);
            break;
        }
        m.attributes = hv::GetLe32(block + 52);
        m.size = size;
        m.name = m.type == "DIRB" ? pathNow() : name != nullptr ? name : "";
        MemFree(&name);
        at += consumed;
        if (entry == 1 && !streamsAfter(seg, at, m)) {
            ADD_FAILURE() << "streams after the block at " << m.at;
            break;
        }
        met.push_back(m);
    }
    return met;
}

std::vector<std::string> types(const std::vector<Met>& met) {
    std::vector<std::string> out;
    for (const Met& m : met)
        out.push_back(m.type);
    return out;
}

class MtfStreams : public streamtest::FormatStreamFixture {
protected:
    void TearDown() override {
        MtfSetCurrentPath(nullptr);
        streamtest::StreamFixture::TearDown();
    }
    Bytes segment(int n) const { return readBytes(segmentFile(n)); }
    /* The end of set in the segment after the saveset's: its one logical block (the drive keeps
     * the segment in whole blocks of its own, whose rest is not the stream's). */
    Bytes endOfSet() const {
        Bytes b = segment(2);
        b.resize(std::min(b.size(), size_t(MTF_LOGICAL_BLOCK)));
        return b;
    }
};

void writeFile(const std::string& path, size_t size, uint64_t seed, time_t mtime) {
    streamtest::randomFile(path, int64_t(size), seed);
    struct utimbuf times = {mtime + 100, mtime};
    utime(path.c_str(), &times);
}

// A tree with empty files, nested directories and a path long enough for its directory
// name to go into a stream: written in format 2, each entry read back at the position the
// plug-in's index recorded, and the segment walked block by block.
TEST_F(MtfStreams, ATreeComesBackEntryByEntryAndTheSegmentWalksToTheSameNames) {
    namespace fs = std::filesystem;
    const std::string root = home().file("tree");
    const std::string deep =
        root + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
    fs::create_directories(deep);
    fs::create_directories(root + "/d1/d2/d3");
    fs::create_directories(root + "/emptydir");
    writeFile(root + "/top.bin", 5000, 1, 1500000000);
    writeFile(root + "/empty", 0, 2, 1500000100);
    writeFile(root + "/d1/d2/d3/inner.bin", 300001, 3, 1500000200);
    writeFile(root + "/d1/one", 1, 4, 1500000300);
    writeFile(deep + "/" + std::string(250, 'f'), 70000, 5, 1500000400);
    writeFile(deep + "/x", 3, 6, 1500000500);
    const std::string out = home().file("out");
    fs::create_directories(out);
    const std::string index = home().file("dataplugin/index");
    backupRun({"backup", "mtfsset", "mtftree " + root, "mtfend", "close", "restore", "mtfsetheader",
               "mtfrestore " + index + " " + out, "mtfread 1000 2047", "mtfread 1024 2047", "restoreclose"});

    EXPECT_EQ(plugin("mtfsset "), std::vector<std::string>{"mtfsset 1"});
    ASSERT_EQ(plugin("mtftree 1 ").size(), 1u) << plgtest::HomeTraces(home());
    EXPECT_EQ(plugin("mtfend "), std::vector<std::string>{"mtfend 1"});
    EXPECT_EQ(plugin("mtfsetheader "), std::vector<std::string>{"mtfsetheader 1"});
    EXPECT_EQ(plugin("mtfread "), (std::vector<std::string>{"mtfread 0", "mtfread 0"}));
    EXPECT_TRUE(traced("Restore stream is not on logical block boundary"));
    EXPECT_TRUE(traced("Skip volume header")) << "a volume block on a plain context ends the read";

    // Each index line: its kind, size and modification time back, and a file's bytes.
    std::ifstream lines(index);
    std::vector<std::string> items = plugin("item ");
    std::string kind, path;
    int64_t start = 0, end = 0;
    size_t n = 0;
    while (lines >> kind >> start >> end && std::getline(lines, path)) {
        path = path.substr(1);
        ASSERT_LT(n, items.size());
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(start % 1024, 0) << path;
        EXPECT_EQ(end % 1024, 0) << path;
        std::string size = kind == "dir" ? "0" : std::to_string(st.st_size);
        EXPECT_EQ(items[n], "item " + kind + " " + size + " " + std::to_string(st.st_mtime) + " 1") << path;
        ++n;
        if (kind == "file") {
            EXPECT_TRUE(streamtest::sameFiles(out + "/" + std::to_string(n), path)) << path;
        }
    }
    EXPECT_EQ(n, 14u) << "the root, 7 directories below it and 6 files";
    EXPECT_EQ(plugin("mtfrestore "), std::vector<std::string>{"mtfrestore 1 14"});

    // The segment file, walked by the buffer parsers.
    std::vector<Met> met = walk(segment(1));
    ASSERT_FALSE(met.empty());
    EXPECT_EQ(met.front().type, "SSET");
    EXPECT_EQ(met.back().type, "ESPB");
    std::map<std::string, int64_t> files, wanted;
    std::vector<std::string> dirs;
    std::string currentDir;
    for (const Met& m : met) {
        EXPECT_EQ(m.at % 1024, 0) << m.type;
        EXPECT_TRUE(m.valid) << m.type << " at " << m.at;
        if (m.type == "DIRB")
            currentDir = m.name;
        if (m.type == "FILE")
            files[currentDir + "/" + m.name] = m.size;
    }
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            wanted["\\/" + fs::relative(e.path(), "/").string()] = int64_t(e.file_size()); /* volume "\\" */
    EXPECT_EQ(files, wanted);
    bool longDirectory = false;
    for (const Met& m : met)
        longDirectory = longDirectory || (m.type == "DIRB" && (m.attributes & MTF_ATTR_NAME_IN_STREAM) &&
                                          m.streams.front() == "PNAM");
    EXPECT_TRUE(longDirectory) << "the 600-character directory's name is in a stream";
    std::vector<Met> trailer = walk(endOfSet());
    EXPECT_EQ(types(trailer), std::vector<std::string>{"ESET"});
}

std::vector<std::string> namesOf(const std::vector<Met>& met, const std::string& type) {
    std::vector<std::string> out;
    for (const Met& m : met)
        if (m.type == type)
            out.push_back(m.name);
    return out;
}

// Where the introduction of a path puts its volume, directory and file blocks: a drive, a
// second file of the same directory, a share, a path without separators, and names too long
// for their blocks. The last entry carries a named stream and a stream of a type the format
// lacks, and is read back from the stream.
TEST_F(MtfStreams, PathsIntroduceVolumesDirectoriesAndFilesAsTheyChange) {
    const std::string dirs(2000, 'd'), longFile(600, 'f');
    const std::string named = home().file("adat.bin");
    streamtest::randomFile(named, 90, 9);
    backupRun({"backup",
               "mtfsset",
               "mtfintro C:\\dir\\file.txt",
               "mtftrailer",
               "mtfintro C:/dir/other.txt",
               "mtftrailer",
               "mtfintro \\\\server\\share\\name",
               "mtftrailer",
               "mtfintro nopath",
               "mtfintro C:\\" + dirs + "\\f",
               "mtftrailer",
               "mtfintro C:\\d\\" + longFile,
               "mtfstream 4 " + named + " sixchr",
               "mtfstream 99 " + named,
               "mtftrailer",
               "mtfend",
               "close",
               "restore",
               "mtfread last",
               "restoreclose"});
    EXPECT_EQ(plugin("mtfintro "),
              (std::vector<std::string>{"mtfintro 1 3072", "mtfintro 1 4096", "mtfintro 1 7168",
                                        "mtfintro 0 -1", "mtfintro 1 14336", "mtfintro 1 16384"}))
        << plgtest::HomeTraces(home());
    EXPECT_TRUE(traced("Invalid path name"));
    EXPECT_EQ(plugin("mtfstream "), (std::vector<std::string>{"mtfstream 1 0", "mtfstream 1 1"}));
    EXPECT_EQ(plugin("mtfread "), std::vector<std::string>{"mtfread 1 file 0 0"});
    std::vector<std::string> streams = plugin("stream ");
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0], "stream -1 0 1202 0 1 " + longFile) << "the long name's stream, read as the name";
    EXPECT_EQ(streams[1], "stream 4 90 6 0 0 sixchr") << "100 bytes less the name and its length";
    EXPECT_EQ(streams[2].substr(0, 9), "stream 0 ") << "the file trailer ends the entry";

    std::vector<Met> met = walk(segment(1));
    EXPECT_EQ(types(met), (std::vector<std::string>{"SSET", "VOLB", "DIRB", "FILE", "FILE", "VOLB", "DIRB",
                                                    "FILE", "VOLB", "DIRB", "FILE", "DIRB", "FILE", "ESPB"}));
    std::vector<uint32_t> volumeAttributes;
    for (const Met& m : met) {
        EXPECT_EQ(m.at % 1024, 0);
        EXPECT_TRUE(m.valid) << m.type << " at " << m.at;
        if (m.type == "VOLB")
            volumeAttributes.push_back(m.attributes);
    }
    EXPECT_EQ(volumeAttributes, (std::vector<uint32_t>{4, 8, 4}));
    EXPECT_EQ(namesOf(met, "DIRB"),
              (std::vector<std::string>{"C:\\/dir", "\\\\server\\share\\", "C:\\/" + dirs, "C:\\/d"}));
    EXPECT_EQ(namesOf(met, "FILE"),
              (std::vector<std::string>{"file.txt", "other.txt", "name", "f", longFile}));
    EXPECT_EQ(met[9].attributes & MTF_ATTR_NAME_IN_STREAM, MTF_ATTR_NAME_IN_STREAM);
    EXPECT_EQ(met[9].streams, (std::vector<std::string>{"PNAM", "SPAD"}));
    EXPECT_EQ(met[12].attributes & MTF_ATTR_NAME_IN_STREAM, MTF_ATTR_NAME_IN_STREAM);
    EXPECT_EQ(met[12].streams, (std::vector<std::string>{"FNAM", "ADAT", "SPAD"}));
    EXPECT_EQ(fromUnits(met[12].longName.data(), int64_t(met[12].longName.size())), longFile);
    EXPECT_EQ(met[3].streams, std::vector<std::string>{"SPAD"});
    EXPECT_EQ(types(walk(endOfSet())), std::vector<std::string>{"ESET"});
}

/* Media format 2 bytes laid out here from the format's tables, not by the writers: checksums
 * are the exclusive or of the 16-bit words before them. */
void checksum(Bytes& b, size_t at, size_t words) {
    uint16_t x = 0;
    for (size_t i = 0; i < words; i += 2)
        x ^= hv::GetLe16(&b[at + i]);
    hv::PutLe16(&b[at + words], x);
}
void blockHeader(Bytes& b, size_t at, const char* type, uint16_t firstEvent, uint16_t osSize, uint16_t osAt) {
    memcpy(&b[at], type, 4);
    hv::PutLe16(&b[at + 8], firstEvent);
    b[at + 10] = 14;                               /* OS id */
    hv::PutLe64(&b[at + 20], uint64_t(at / 1024)); /* format logical address */
    hv::PutLe32(&b[at + 36], uint32_t(at / 1024)); /* control block id */
    hv::PutLe16(&b[at + 44], osSize);
    hv::PutLe16(&b[at + 46], osAt);
    b[at + 48] = 2; /* 16-bit strings */
    checksum(b, at, 50);
}
void streamHeader(Bytes& b, size_t at, const char* id, uint64_t length) {
    memcpy(&b[at], id, 4);
    hv::PutLe64(&b[at + 8], length);
    checksum(b, at, 20);
}
/* 1 January 1970, 00:00:00: year, month plus 1, day minus 1, from the first byte's top bit */
void epoch(Bytes& b, size_t at) {
    const uint64_t v = uint64_t(1970) << 26 | uint64_t(2) << 22;
    for (int i = 0; i < 5; i++)
        b[at + size_t(i)] = uint8_t(v >> (8 * (4 - i)));
}

// A volume block as a backup stream carries it (80 bytes, then its file trailer to the end of
// the logical block), then a directory block whose name "top\sub" is in a PNAM stream: the
// legacy stream parser passes the volume and its trailer and reads the directory, and the
// stream parser hands the PNAM stream's data out as its name. A plain context still stops at
// the volume block.
TEST_F(MtfStreams, TheLegacyParserPassesAShortVolumeBlockAndNamesComeFromTheirStream) {
    Bytes b(2048, 0);
    blockHeader(b, 0, "VOLB", 80, 0, 0);
    hv::PutLe32(&b[52], 4); /* VOLB attributes: a drive letter */
    hv::PutLe16(&b[56], 4); /* device name: 4 bytes at 73 */
    hv::PutLe16(&b[58], 73);
    epoch(b, 68);
    memcpy(&b[73], "C\0:\0", 4);
    streamHeader(b, 80, "SPAD", 1024 - 80 - 22);
    blockHeader(b, 1024, "DIRB", 88, 4, 84);
    hv::PutLe32(&b[1024 + 52], MTF_ATTR_NAME_IN_STREAM);
    for (size_t date : {56, 61, 71})
        epoch(b, 1024 + date);
    hv::PutLe32(&b[1024 + 76], 1);  /* directory id */
    hv::PutLe32(&b[1024 + 84], 16); /* OS-specific data: the directory's attributes */
    const char name[] = "t\0o\0p\0\0\0s\0u\0b\0\0\0";
    streamHeader(b, 1024 + 88, "PNAM", sizeof name - 1);
    memcpy(&b[1024 + 88 + 22], name, sizeof name - 1);
    streamHeader(b, 1024 + 128, "SPAD", 1024 - 128 - 22);
    const std::string made = home().file("made.mtf");
    hvtest::WriteFile(made, std::string(b.begin(), b.end()));

    backupRun({"backup", "send " + made + " 1 700", "close", "restore", "mtfread 0 2047 legacy",
               "mtfread 0 2047", "restoreclose"});
    EXPECT_EQ(plugin("mtfread "), (std::vector<std::string>{"mtfread 1 dir 0 0", "mtfread 0"}))
        << plgtest::HomeTraces(home());
    EXPECT_EQ(plugin("stream "),
              (std::vector<std::string>{"stream -1 0 16 0 1 top\\sub", "stream 0 874 0 0 0"}));
    EXPECT_FALSE(traced("Restore stream is not on logical block boundary"));
}

// A dummy saveset: one empty file on drive C:, then the end of set in a segment of its own.
TEST_F(MtfStreams, ADummySavesetHoldsOneEmptyFile) {
    backupRun({"backup", "mtfdummy placeholder", "mtfdummyend", "close"});
    EXPECT_EQ(plugin("mtfdummy"), (std::vector<std::string>{"mtfdummy 1", "mtfdummyend 1"}));
    std::vector<Met> met = walk(segment(1));
    EXPECT_EQ(types(met), (std::vector<std::string>{"SSET", "VOLB", "DIRB", "FILE", "ESPB"}));
    EXPECT_EQ(namesOf(met, "FILE"), std::vector<std::string>{"placeholder"});
    EXPECT_EQ(namesOf(met, "DIRB"), std::vector<std::string>{"C:\\"});
    EXPECT_EQ(types(walk(endOfSet())), std::vector<std::string>{"ESET"});
}

} // namespace
