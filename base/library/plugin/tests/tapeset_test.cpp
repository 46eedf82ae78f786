// Savesets built in memory and parsed from buffers in both formats, and the on-tape index that
// such a saveset frames: recognised at full length, asked for more when cut short, refused when
// its file is another, and found in a segment only where every size fits the bytes.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "plugin/cpio.h"
#include "plugin/mtf.h"
#include "plugin/mtfparse.h"
#include "plugin/ontapeindex.h"
#include "plugin/plgpath.h"
#include "plugin/tapefmt.h"
#include "tapetest.h"

namespace {

using tapetest::Bytes;
using tapetest::components;
using tapetest::namesOf;
using tapetest::take;

class TapeSet : public tapetest::Traced {
protected:
    TapeSet() { traceLevel_ = TRACE_LIBVERBOSE; }
    void TearDown() override {
        MtfSetCurrentPath(nullptr);
        tapetest::Traced::TearDown();
    }
};

Bytes status(uint32_t mode, int64_t size) {
    MtfFileStatusT s = {};
    s.mode = mode;
    s.size = size;
    s.links = 1;
    s.modifyTime = 1500000000;
    Bytes out(MTF_FILE_STATUS_SIZE);
    MtfFileStatusPack(out.data(), &s);
    return out;
}

/* One entry of a saveset built through the tape family. */
struct Entry {
    std::string name;
    std::vector<std::string> parent;
    uint32_t mode;
    std::string data;
};

/* saveset - the entries as a whole saveset of the format; the end of set apart */
Bytes saveset(int32_t format, const std::vector<Entry>& entries, Bytes* endOfSet = nullptr) {
    TapeFormatO* c = nullptr;
    EXPECT_EQ(TapeFormatInitialise(format, &c), 1);
    TapeSavesetO* s = nullptr;
    EXPECT_TRUE(ObjCreate(&s, TapeSavesetO, TAPE_SAVESET_MAGIC, TAPE_SAVESET_FORMAT, MemGetDefaultPoolId()));
    s->name = StrDuplicateIntoPool("set", MemGetDefaultPoolId());
    Bytes out;
    auto add = [&out](TapeDataO* piece) {
        Bytes b = take(piece);
        out.insert(out.end(), b.begin(), b.end());
    };
    TapeDataO* piece = nullptr;
    EXPECT_EQ(TapeCreateSavesetHeader(s, &piece, c), 1);
    add(piece);
    for (const Entry& e : entries) {
        ListO* parent = e.parent.empty() ? nullptr : components(e.parent);
        int64_t size = int64_t(e.data.size());
        EXPECT_EQ(
            TapeCreateFileHeader(e.name.c_str(), parent, status(e.mode, size).data(), size, 0, &piece, c), 1)
            << e.name;
        ObjRelease(&parent);
        add(piece);
        if ((e.mode & 0xf000) != 0x4000) {
            int32_t headerSize = 0;
            EXPECT_EQ(TapeCreateStreamHeader(MTF_STREAM_TYPE_STANDARD, size, &piece, &headerSize, c), 1);
            add(piece);
            out.insert(out.end(), e.data.begin(), e.data.end());
            EXPECT_EQ(TapeCreateStreamTrailer(&piece, c), 1);
            add(piece);
        }
        EXPECT_EQ(TapeCreateFileTrailer(&piece, c), 1);
        add(piece);
    }
    TapeDataO* end = nullptr;
    EXPECT_EQ(TapeCreateSavesetTrailer(&piece, &end, c), 1);
    add(piece);
    EXPECT_EQ(c->position, int64_t(out.size())) << "the context follows what was built";
    if (endOfSet != nullptr)
        *endOfSet = take(end);
    ObjRelease(&end);
    ObjRelease(&s);
    ObjRelease(&c);
    return out;
}

/* Parsed - an entry as the tape family's parsers give it back */
struct Parsed {
    std::string name;
    std::vector<std::string> parent;
    int64_t size;
    std::string data;
    bool operator==(const Parsed& o) const {
        return name == o.name && parent == o.parent && size == o.size && data == o.data;
    }
};

void PrintTo(const Parsed& p, std::ostream* os) {
    *os << p.name << " in";
    for (const std::string& c : p.parent)
        *os << " [" << c << "]";
    *os << " size " << p.size << " data " << p.data.size();
}

std::vector<Parsed> parse(int32_t format, const Bytes& bytes) {
    std::vector<Parsed> out;
    TapeFormatO* c = nullptr;
    EXPECT_EQ(TapeFormatInitialise(format, &c), 1);
    int32_t at = 0, used = 0;
    const int32_t total = int32_t(bytes.size());
    EXPECT_EQ(TapeParseSavesetHeader(bytes.data(), total, &used, c), 1);
    at += used;
    for (;;) {
        char* name = nullptr;
        ListO* parent = nullptr;
        int64_t size = 0;
        int32_t flags = 0;
        if (TapeParseFileHeader(bytes.data() + at, total - at, &name, &parent, nullptr, &size, &flags, &used,
                                c) != 1 ||
            used < 0 || name == nullptr) { /* the cpio trailer, or MTF's end block */
            MemFree(&name);
            ObjRelease(&parent);
            break;
        }
        at += used;
        Parsed p{name, namesOf(parent), size, {}};
        MemFree(&name);
        ObjRelease(&parent);
        for (;;) { /* the streams up to the file trailer: the data's, in MTF also an empty one */
            OsDataO* stream = nullptr;
            int64_t length = 0;
            EXPECT_EQ(TapeParseStreamHeader(bytes.data() + at, total - at, &stream, &length, &used, c), 1);
            if (stream == nullptr)
                break;
            ObjRelease(&stream);
            at += used;
            p.data.append(reinterpret_cast<const char*>(bytes.data() + at), size_t(length));
            at += int32_t(length);
            EXPECT_EQ(TapeParseStreamTrailer(bytes.data() + at, total - at, &used, c), 1);
            at += used;
        }
        EXPECT_EQ(TapeParseFileTrailer(bytes.data() + at, total - at, &used, c), 1);
        EXPECT_GE(used, 0);
        at += used;
        out.push_back(p);
    }
    ObjRelease(&c);
    return out;
}

std::vector<std::string> blockTypes(const Bytes& bytes) {
    std::vector<std::string> out;
    for (size_t at = 0; at + 4 <= bytes.size(); at += MTF_LOGICAL_BLOCK)
        if (MtfValidateDblckStructure(bytes.data() + at) == 1)
            out.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), 4);
    return out;
}

// Entries of both formats come back through the parsers with their names, parent paths,
// sizes and data; in MTF a file of the same device and directory gets no new volume or
// directory block, another directory of it one interim directory block, another device both.
TEST_F(TapeSet, SavesetsOfBothFormatsParseBackEntryByEntry) {
    const std::vector<Entry> entries = {
        {"a.txt", {"C:\\", "dir"}, 0100644, "hello"},
        {"b.txt", {"C:\\", "dir"}, 0100600, std::string(3000, 'b')},
        {"c", {"C:\\", "other"}, 0100644, ""},
        {"x", {"D:\\"}, 0100644, "1234"},
    };
    for (int32_t format : {TAPE_FORMAT_CPIO, TAPE_FORMAT_MTF}) {
        Bytes bytes = saveset(format, entries);
        std::vector<Parsed> got = parse(format, bytes);
        std::vector<Parsed> wanted;
        for (const Entry& e : entries) {
            std::vector<std::string> parent = e.parent;
            if (format == TAPE_FORMAT_CPIO) /* the archive name is C:/dir/a.txt */
                parent[0] = parent[0].substr(0, 2);
            wanted.push_back({e.name, parent, int64_t(e.data.size()), e.data});
        }
        if (format == TAPE_FORMAT_MTF) /* the reader's path holds the volume as the device names it */
            for (Parsed& p : wanted)
                p.parent[0] = p.parent[0].substr(0, 2);
        EXPECT_EQ(got, wanted) << "format " << format;
        if (format == TAPE_FORMAT_MTF) {
            EXPECT_EQ(blockTypes(bytes),
                      (std::vector<std::string>{"SSET", "VOLB", "DIRB", "FILE", "FILE", "DIRB", "FILE",
                                                "VOLB", "DIRB", "FILE", "ESPB"}));
        }
    }
}

// The cpio saveset is an archive GNU cpio lists with the same names and sizes.
TEST_F(TapeSet, ACpioSavesetListsUnderGnuCpio) {
    hvtest::TempHome home;
    Bytes bytes = saveset(TAPE_FORMAT_CPIO, {{"f1", {"/", "usr"}, 0100644, "abcde"},
                                             {"d", {}, 040755, ""},
                                             {"e", {"d"}, 0100644, std::string(70000, 'e')}});
    const std::string file = home.file("set.cpio");
    hvtest::WriteFile(file, std::string(bytes.begin(), bytes.end()));
    hvtest::RunResult r = hvtest::RunProgram(
        "/bin/sh", {"-c", "cpio -itv --quiet -H newc < " + file + " | awk '{print $1, $5, $9}'"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-rw-r--r-- 5 /usr/f1\ndrwxr-xr-x 0 d\n-rw-r--r-- 70000 d/e\n");
}

// What the builders refuse, and a saveset header of MTF cut short.
TEST_F(TapeSet, TheTapeFamilyRefusesWhatDoesNotFit) {
    TapeFormatO* c = nullptr;
    EXPECT_EQ(TapeFormatInitialise(3, &c), 0);
    EXPECT_EQ(c, nullptr);
    ASSERT_EQ(TapeFormatInitialise(TAPE_FORMAT_CPIO, &c), 1);
    EXPECT_EQ(TapeFormatUsesStreamHeaders(c), 0);
    TapeDataO* piece = nullptr;
    ASSERT_EQ(TapeCreateFileHeader("f", nullptr, status(0100644, 12).data(), 12, 0, &piece, c), 1);
    ObjRelease(&piece);
    int32_t headerSize = -1;
    EXPECT_EQ(TapeCreateStreamHeader(MTF_STREAM_TYPE_STANDARD, 10, &piece, &headerSize, c), 0);
    EXPECT_NE(traces().find("Stream header creation failed 10 != 12"), std::string::npos);
    EXPECT_EQ(TapeCreateStreamHeader(MTF_STREAM_TYPE_ADAT, 12, &piece, &headerSize, c), 0)
        << "a named stream";
    EXPECT_EQ(TapeCreateStreamHeader(MTF_STREAM_TYPE_STANDARD, 12, &piece, &headerSize, c), 1);
    EXPECT_EQ(take(piece).size(), 0u);
    ObjRelease(&c);

    ASSERT_EQ(TapeFormatInitialise(TAPE_FORMAT_MTF, &c), 1);
    EXPECT_EQ(TapeFormatUsesStreamHeaders(c), 1);
    Bytes bytes = saveset(TAPE_FORMAT_MTF, {});
    int32_t consumed = 0;
    EXPECT_EQ(TapeParseSavesetHeader(bytes.data(), 1000, &consumed, c), 1);
    EXPECT_EQ(consumed, -1);
    EXPECT_EQ(c->position, 0);
    EXPECT_EQ(c->inSaveset, 0);
    EXPECT_EQ(TapeParseSavesetHeader(bytes.data(), int32_t(bytes.size()), &consumed, c), 1);
    EXPECT_EQ(consumed, 1024);
    EXPECT_EQ(TapeParseSavesetHeader(bytes.data(), int32_t(bytes.size()), &consumed, c), 0)
        << "a saveset header only at the start";
    ObjRelease(&c);
}

/* Lengths from the medium that the saveset's counters cannot carry are damage: a stream
 * header announcing nearly 2^63 bytes is refused (its trailer would overflow the file's
 * byte count). */
TEST_F(TapeSet, AnMtfReaderRefusesLengthsBeyondTheSaveset) {
    Bytes bytes = saveset(TAPE_FORMAT_MTF, {{"f", {}, 0100644, "data"}});
    auto stream = std::search(bytes.begin(), bytes.end(), std::begin("STAN"), std::end("STAN") - 1);
    ASSERT_NE(stream, bytes.end());
    const size_t at = size_t(stream - bytes.begin());
    hv::PutLe64(bytes.data() + at + 8, 0x7fffffffffffff00ull);
    uint16_t sum = 0; /* the header's checksum: the exclusive or of its first ten words */
    for (size_t k = 0; k < 20; k += 2)
        sum ^= uint16_t(bytes[at + k] | bytes[at + k + 1] << 8);
    bytes[at + 20] = uint8_t(sum);
    bytes[at + 21] = uint8_t(sum >> 8);

    TapeFormatO* c = nullptr;
    ASSERT_EQ(TapeFormatInitialise(TAPE_FORMAT_MTF, &c), 1);
    const int32_t total = int32_t(bytes.size());
    int32_t used = 0, flags = 0;
    ASSERT_EQ(TapeParseSavesetHeader(bytes.data(), total, &used, c), 1);
    int32_t pos = used;
    char* name = nullptr;
    ListO* parent = nullptr;
    int64_t size = 0;
    ASSERT_EQ(TapeParseFileHeader(bytes.data() + pos, total - pos, &name, &parent, nullptr, &size, &flags,
                                  &used, c),
              1);
    MemFree(&name);
    ObjRelease(&parent);
    ASSERT_EQ(pos + used, int32_t(at)) << "the stream header follows the file's block";
    pos += used;
    OsDataO* found = nullptr;
    int64_t length = 0;
    EXPECT_EQ(TapeParseStreamHeader(bytes.data() + pos, total - pos, &found, &length, &used, c), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_NE(traces().find("Invalid MTF stream length 9223372036854775552"), std::string::npos);
    ObjRelease(&c);

    ObjRelease(&c);
}

// Setting the position of an MTF reader makes the path its current directory.
TEST_F(TapeSet, APositionInAnMtfSavesetCarriesItsDirectory) {
    TapeFormatO* c = nullptr;
    ASSERT_EQ(TapeFormatInitialise(TAPE_FORMAT_MTF, &c), 1);
    ListO* path = components({"C:", "dir", "sub"});
    EXPECT_EQ(TapeSetPositionInSaveset(path, 0x5000, c), 1);
    ObjRelease(&path);
    ListO* now = nullptr;
    ASSERT_EQ(MtfGetCurrentPath(&now), 1);
    EXPECT_EQ(namesOf(now), (std::vector<std::string>{"C:", "dir", "sub"}));
    ObjRelease(&now);
    EXPECT_EQ(c->position, 0x5000);
    EXPECT_EQ(c->inSaveset, 1);
    EXPECT_EQ(c->atBlock, 1);
    EXPECT_NE(traces().find("Change position to 5000, depth 3"), std::string::npos);
    ObjRelease(&c);
}

Bytes built(int32_t format, Bytes* endOfSet = nullptr) {
    TapeDataO* data = nullptr;
    TapeDataO* end = nullptr;
    EXPECT_EQ(OnTapeIndexBuild(&data, &end, format, 4), 1);
    if (endOfSet != nullptr)
        *endOfSet = take(end);
    ObjRelease(&end);
    return take(data);
}

// The index's saveset in both formats: cpio is the file's header and the 128-byte trailer
// block with nothing between; MTF ends in ESPB with its ESET apart. Parsing gives the full
// length, and any shorter buffer asks for more.
TEST_F(TapeSet, TheOnTapeIndexParsesToItsBuiltLength) {
    Bytes endOfSet;
    Bytes cpio = built(TAPE_FORMAT_CPIO, &endOfSet);
    EXPECT_TRUE(endOfSet.empty());
    const std::string name = ON_TAPE_INDEX_FILE;
    const size_t headerLength = (110 + name.size() + 1 + 3) / 4 * 4;
    ASSERT_EQ(cpio.size(), headerLength + 128);
    EXPECT_EQ(std::string(cpio.begin() + 110, cpio.begin() + 110 + long(name.size())), name);
    EXPECT_EQ(std::string(cpio.begin() + long(headerLength) + 110, cpio.begin() + long(headerLength) + 120),
              "TRAILER!!!");
    Bytes mtf = built(TAPE_FORMAT_MTF, &endOfSet);
    EXPECT_EQ(blockTypes(mtf).back(), "ESPB");
    EXPECT_EQ(blockTypes(endOfSet), std::vector<std::string>{"ESET"});

    for (auto [format, bytes] : {std::pair{TAPE_FORMAT_CPIO, cpio}, std::pair{TAPE_FORMAT_MTF, mtf}}) {
        Bytes longer = bytes;
        longer.resize(bytes.size() + 5000, 0x5a); /* what follows the saveset is not its business */
        int32_t length = 0;
        EXPECT_EQ(OnTapeIndexParse(longer.data(), int32_t(longer.size()), &length, format), 1);
        EXPECT_EQ(length, int32_t(bytes.size())) << "format " << format;
        for (size_t cut : {size_t(0), size_t(1), size_t(100), bytes.size() / 2, bytes.size() - 1}) {
            length = 0;
            EXPECT_EQ(OnTapeIndexParse(bytes.data(), int32_t(cut), &length, format), 1) << cut;
            EXPECT_EQ(length, -1) << "format " << format << " cut at " << cut;
        }
    }
    int32_t length = 0;
    EXPECT_EQ(OnTapeIndexParse(cpio.data(), int32_t(cpio.size()), &length, 3), 0);
    EXPECT_NE(traces().find("Failed to initialise Tape API"), std::string::npos);
}

// A dummy saveset of another file, or one whose file has data, is no index.
TEST_F(TapeSet, OtherSavesetsAreNoIndex) {
    for (int32_t format : {TAPE_FORMAT_CPIO, TAPE_FORMAT_MTF}) {
        TapeDataO* data = nullptr;
        TapeDataO* end = nullptr;
        ASSERT_EQ(TapeCreateDummySaveset(&data, &end, format, 1, ON_TAPE_INDEX_SAVESET, "placeholder"), 1);
        ObjRelease(&end);
        Bytes other = take(data);
        Bytes sized = saveset(format, {{ON_TAPE_INDEX_FILE, {}, 0100644, "12345"}});
        for (const Bytes& b : {other, sized}) {
            int32_t length = 7;
            EXPECT_EQ(OnTapeIndexParse(b.data(), int32_t(b.size()), &length, format), 0)
                << "format " << format;
            EXPECT_EQ(length, 7);
        }
        EXPECT_NE(traces().find("not index file"), std::string::npos);
    }
}

/* segmentOf - an index segment: header, padding to the block, the records and the index */
Bytes segmentOf(const Bytes& header, int32_t block, const std::string& record, const std::string& list,
                const std::string& index) {
    Bytes out = header;
    out.resize((out.size() + size_t(block) - 1) / size_t(block) * size_t(block), 0);
    for (auto [tag, body] :
         {std::pair{ON_TAPE_INDEX_RECORD_TAG, record}, std::pair{ON_TAPE_INDEX_SEGMENTS_TAG, list}}) {
        uint8_t head[8];
        hv::PutLe32(head, tag);
        hv::PutLe32(head + 4, uint32_t(body.size()));
        out.insert(out.end(), head, head + 8);
        out.insert(out.end(), body.begin(), body.end());
    }
    uint8_t size[8];
    hv::PutLe64(size, index.size());
    out.insert(out.end(), size, size + 8);
    out.insert(out.end(), index.begin(), index.end());
    return out;
}

// The parts of an index are found in a segment only when every size they carry fits the
// bytes held: a size that runs past them is refused before anything is taken.
TEST_F(TapeSet, LocatingAnIndexTrustsNoSizeBeyondTheSegment) {
    Bytes header = built(TAPE_FORMAT_CPIO);
    Bytes seg = segmentOf(header, 512, "record", "segments", "the index itself");
    OnTapeIndexPartsT parts = {};
    ASSERT_EQ(OnTapeIndexLocate(&parts, seg.data(), int64_t(seg.size()), 512, TAPE_FORMAT_CPIO), 1);
    EXPECT_EQ(parts.headerLength, int64_t(header.size()));
    EXPECT_EQ(std::string(seg.begin() + parts.recordAt, seg.begin() + parts.recordAt + parts.recordSize),
              "record");
    EXPECT_EQ(
        std::string(seg.begin() + parts.segmentsAt, seg.begin() + parts.segmentsAt + parts.segmentsSize),
        "segments");
    EXPECT_EQ(std::string(seg.begin() + parts.indexAt, seg.begin() + parts.indexAt + parts.indexSize),
              "the index itself");

    struct Damage {
        const char* what;
        size_t at;
        uint64_t value;
        int width;
    };
    const size_t records = 512;
    for (const Damage& d : {Damage{"record size", records + 4, 0xfffffff0u, 4},
                            Damage{"segment list size", records + 8 + 6 + 4, 1u << 20, 4},
                            Damage{"index size", records + 8 + 6 + 8 + 8, 17, 8},
                            Damage{"index size far beyond", records + 8 + 6 + 8 + 8, ~uint64_t(0), 8},
                            Damage{"tag", records, 0x1234, 4}}) {
        Bytes bad = seg;
        if (d.width == 4)
            hv::PutLe32(bad.data() + d.at, uint32_t(d.value));
        else
            hv::PutLe64(bad.data() + d.at, d.value);
        EXPECT_EQ(OnTapeIndexLocate(&parts, bad.data(), int64_t(bad.size()), 512, TAPE_FORMAT_CPIO), 0)
            << d.what;
    }
    EXPECT_EQ(OnTapeIndexLocate(&parts, seg.data(), int64_t(seg.size()) - 1, 512, TAPE_FORMAT_CPIO), 0)
        << "the index one byte short";
}

} // namespace
