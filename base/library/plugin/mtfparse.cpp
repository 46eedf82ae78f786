/*
 * NAME
 *      mtfparse - media format 2 parsers: from bytes the media-format layer holds, and from
 *      a restore stream; the current volume and path of the process
 *
 * DESCRIPTION
 *      Layouts are tabled in mtf.h and mtfblocks.h. Buffer parsers unpack only within the
 *      count they are given (the bounded unpacker of mtf.cpp): a tape address, inline length
 *      or label length that reaches past it is refused, and a block whose header says it is
 *      longer than the bytes given asks for more (-1). Stream parsers read a block's common
 *      header, validate it, then read the rest up to its offset to first event; a stream's
 *      name length is checked against the stream's own length before the name is read.
 *      A DIRB or FILE whose name left the block (attribute 0x20000) is named from the
 *      "PNAM" or "FNAM" stream at its offset to first event; the stream parser hands such a
 *      stream's data out as the stream's name. A legacy context passes a volume block that
 *      ends short of its logical block and the file trailer after it.
 *
 * DIAGNOSTICS
 *      Traced under "MTF"; failures are results of 0.
 */
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"
#include "mtfint.h"
#include "pathint.h"
#include "plugin/mtfblocks.h"
#include "plugin/mtfparse.h"
#include "plugin/plgpath.h"

// Turns backup blocks and stream descriptors into names, sizes, times and status records. The work
// exists twice: buffer parsers judge the bytes handed in and report how many they used, while
// stream parsers read and skip on a restore stream, so its position is part of their state. In
// both, a block's common header is unpacked first, its type picks the field list for the body, and
// the first-event offset marks where the data streams begin. On a stream the order is saveset
// header, file header, then for each data stream its header, its data and its trailer, since the
// next header must start on a multiple of 4. Buffer parsing also keeps one process-wide volume and
// path: a volume block sets the volume, and later directory blocks build their path on it.
HV_TRACE_MODULE("MTF")

using namespace hv;
using namespace hv::mtf;

namespace {

// The slot numbers used below follow from these lists. An S fills two slots, its data and then its
// byte length, and the other letters fill one. In the TAPE list six single fields come first, so
// the four strings start at slots 6, 8, 10 and 12, and the last one is read as data(12) with
// length [13]. Inserting a field shifts the numbers after it.
constexpr const char* kTapeFields = "d;d;w;w;w;w;S;S;S;S;w;w;D;b;";
constexpr const char* kVolbFields = "d;S;S;S;D;";
constexpr const char* kDirbFields = "d;D;D;D;D;d;S;";
constexpr const char* kFileFields = "d;D;D;D;D;d;d;p;S;";
constexpr const char* kOwnOs = "d;d;d;d;d;d;d;d;";
// Upper bound, in bytes, on a name that is read into memory; 65536 itself is still accepted.
constexpr int64_t kLongestStreamName = 65536;

/* The slots of one unpacked structure; what the unpack copied is freed with it. */
struct Unpacked {
    // The slots start as zeros because the destructor runs even when from() was never called, as
    // when a label's common header fails and its TAPE fields are left unread.
    explicit Unpacked(const char* f) : format(f), v(64, 0) {}
    ~Unpacked() { MtfReleaseStructure(v.data(), format); }
    // A copy would hold the same data pointers, and both destructors would release them.
    Unpacked(const Unpacked&) = delete;
    Unpacked& operator=(const Unpacked&) = delete;
    // `base` is how far `bytes` lies from the block's first byte: 0 for a common header or a
    // stream header, MTF_DB_HDR_SIZE for the fields after it. `held` counts from `bytes`, not from
    // the block's start.
    bool from(const uint8_t* bytes, int64_t held, int32_t base, int32_t dateMode = 1) {
        return unpackBounded(v.data(), bytes, held, format, base, dateMode) == 1;
    }
    // Gives the low 32 bits of a slot, so a 64-bit size has to be put together from its high and
    // low slots.
    uint32_t operator[](size_t i) const { return value(v[i]); }
    // Reads the slot as a pointer; it must not be used once this object is gone.
    const uint8_t* data(size_t i) const { return pointer<const uint8_t>(v[i]); }
    const char* format;
    std::vector<MtfValueT> v;
};

/* The process's current volume and path. */
struct CurrentPath {
    // Empty until a volume block or MtfSetCurrentPath supplies one; rebuildPath then falls back to
    // "/".
    std::string volume;
    // A reference owned here, released by dropPath before another list takes its place.
    ListO* path = nullptr;
};
// Shared by the buffer parsers and the two path functions at the end; the stream parsers neither
// read nor change it.
CurrentPath gCurrent;

void dropPath() {
    ObjRelease(&gCurrent.path);
}

/* nameParts - the 16-bit strings of a name, each ended by a 16-bit zero (the last may not be) */
std::vector<std::string> nameParts(const uint8_t* units, int64_t bytes) {
    std::vector<std::string> parts;
    int64_t from = 0;
    // Stepping by whole units keeps two zero bytes that belong to neighbouring units from passing
    // as a terminator. The bytes 61 00 00 00 62 00 give "a" from offset 0 and, after the zero unit
    // at 2, "b" from offset 4.
    for (int64_t i = 0; i + 1 < bytes; i += 2) {
        if (units[i] == 0 && units[i + 1] == 0) {
            parts.push_back(fromUnicode(units + from, i - from));
            from = i + 2;
        }
    }
    // Picks up a last part without a terminator. When the name does end in one, `from` equals
    // `bytes` here and no empty part is added.
    if (from + 1 < bytes)
        parts.push_back(fromUnicode(units + from, bytes - from));
    return parts;
}

char* poolString(const std::string& text) {
    // The copy lives in the default pool, so it outlasts the std::string and can be handed out as
    // a result.
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

/* osData - the header's OS-specific data and its size, as the header's unpack copied them */
int64_t osSize(const uint8_t* header) {
    // Reads the packed header, so the argument is the block's first byte and not an unpacked slot.
    // Callers check this size before they read from the OS data pointer.
    return GetLe16(header + 44);
}

/* entryStatus - the 96-byte record from a DIRB or FILE; cut16 for FILE's user and links */
void entryStatus(uint8_t* record, const Unpacked& header, const Unpacked& fields, uint32_t attributes,
                 int64_t os, bool isFile, int32_t* attributesOut) {
    MtfFileStatusT st{};
    // The full layout is used only when the attribute announces it and the data is long enough for
    // all eight numbers. Anything shorter takes the other branch, which needs just the first 4
    // bytes.
    if ((attributes & MTF_ATTR_OWN_OS_DATA) && os >= MtfPackLength(kOwnOs)) {
        Unpacked own(kOwnOs);
        if (own.from(header.data(MTF_HDR_OS_DATA), os, 0)) {
            st.device = own[1];
            st.inode = own[2];
            st.mode = own[3];
            // For a file only the low 16 bits are kept: a user of 70000 is recorded as 4464.
            st.user = isFile ? own[4] & 0xffff : own[4];
            st.group = own[5];
            st.links = isFile ? own[6] & 0xffff : own[6];
            st.specialDevice = own[7];
        }
    } else {
        // Written in this branch only; MtfParseFileHeader has already set the result to 0 for the
        // other cases.
        if (os >= 4 && attributesOut != nullptr)
            *attributesOut = int32_t(GetLe32(header.data(MTF_HDR_OS_DATA)));
        // Without a stored mode only the Unix file type bits are known: 0x8000 for a regular file,
        // 0x4000 for a directory.
        st.mode = isFile ? 0x8000 : 0x4000;
    }
    st.size = header[MTF_HDR_SIZE_LOW];
    // Slots 1, 2 and 4 mean the same for both block types, because the FILE and DIRB lists begin
    // with the same five fields.
    st.modifyTime = int32_t(fields[1]);
    st.changeTime = int32_t(fields[2]);
    st.accessTime = int32_t(fields[4]);
    if (record != nullptr)
        MtfFileStatusPack(record, &st);
}

int64_t displayable(const Unpacked& header) {
    // Joins the two halves of the 64-bit size: high 1 and low 1073741824 give 5368709120. The high
    // half is widened before the shift, which would otherwise push it out of 32 bits.
    return int64_t(uint64_t(header[MTF_HDR_SIZE_HIGH]) << 32 | header[MTF_HDR_SIZE_LOW]);
}

/* rebuildPath - the current path from a DIRB name: the volume, then the non-empty parts */
std::string rebuildPath(const uint8_t* units, int64_t bytes) {
    // The old path goes first, so a failure to create the list does not leave the previous
    // directory as the current one.
    dropPath();
    std::vector<std::string> parts = nameParts(units, bytes);
    ListO* list = nullptr;
    if (!ListCreateFromPool(&list, PATH_COMPONENT_MAGIC, MemGetDefaultPoolId()))
        return {};
    std::string volume = gCurrent.volume.empty() ? "/" : gCurrent.volume;
    ModuleTrace(60, 0, TRACE_LIBVERBOSE, "Got dir header - on volume '%s'...", volume.c_str());
    // The volume is the first component of the path. On volume "C:" a name with the parts "a" and
    // "b" gives the list "C:", "a", "b", and the result is "b".
    hvplugin::appendComponent(list, volume);
    std::string last;
    for (const std::string& part : parts) {
        // A root directory may have only empty parts; the path is then the volume alone and the
        // name returned is empty.
        if (part.empty())
            continue;
        ModuleTrace(61, 0, TRACE_LIBVERBOSE, "Got dir '%s'...", part.c_str());
        hvplugin::appendComponent(list, part);
        last = part;
    }
    gCurrent.path = list;
    ModuleTrace(62, 0, TRACE_LIBVERBOSE, "Return dir name '%s'", last.c_str());
    return last;
}

/* nameStream - where a DIRB or FILE whose name left the block keeps it: the data of the
 * "PNAM" or "FNAM" stream at its offset to first event. 1 with the name's bytes, -1 when the
 * bytes given end before the name does, 0 when no such stream follows. */
int32_t nameStream(const uint8_t* bytes, int64_t count, int64_t first, const char* id, const uint8_t** name,
                   int64_t* length) {
    // The caller has made sure that `first` is not past `count`, so the difference is not
    // negative. Too few bytes for a stream header means more are needed, not that the name is
    // missing.
    if (count - first < MTF_STREAM_HDR_SIZE)
        return -1;
    Unpacked h(MTF_STREAM_HDR_FORMAT);
    if (!h.from(bytes + first, count - first, 0) || h[MTF_STR_ID] != MtfId(id))
        return 0;
    // Kept unsigned so that a length with its top bit set is a huge number and is refused by the
    // limit below, not taken for a negative one.
    const uint64_t n = uint64_t(h[MTF_STR_LENGTH_HIGH]) << 32 | h[MTF_STR_LENGTH_LOW];
    // Tested before the bytes are counted: an overlong name fails at once and does not make the
    // caller fetch more data for it.
    if (n > uint64_t(kLongestStreamName))
        return 0;
    if (count - first - MTF_STREAM_HDR_SIZE < int64_t(n))
        return -1;
    *name = bytes + first + MTF_STREAM_HDR_SIZE;
    *length = int64_t(n);
    // The name is not copied; it points into the caller's bytes and is valid only as long as they
    // are.
    return 1;
}

/* joinedName - a name stream's text: a directory's components joined by "\" (as the writers
 * split them), a file's name */
std::string joinedName(const uint8_t* units, int64_t bytes, bool directory) {
    std::vector<std::string> parts = nameParts(units, bytes);
    // A file has a single component, so whatever follows the first terminator is ignored.
    if (!directory)
        return parts.empty() ? std::string() : parts.front();
    std::string out;
    // Empty parts are dropped, so the separator stands only between two real components: "a", "",
    // "b" becomes "a\b".
    for (const std::string& part : parts)
        if (!part.empty())
            out += (out.empty() ? "" : "\\") + part;
    return out;
}

bool streamUp(RestoreStreamO* stream, int64_t* at) {
    // Also stores the position in `at`, which the callers need for their alignment checks.
    if (stream == nullptr || stream->down || RestoreStreamCurrentPosition(stream, at) != 1) {
        ModuleTrace(63, 0, TRACE_ALWAYS, "Restore stream is down");
        return false;
    }
    return true;
}

/* readBlock - a whole block from the stream, up to its offset to first event */
bool readBlock(RestoreStreamO* stream, std::vector<uint8_t>& block, int64_t* start) {
    if (!streamUp(stream, start))
        return false;
    // Blocks start on logical block boundaries, so any other position means the streams of the
    // previous block were not read or skipped to their end.
    if (*start % MTF_LOGICAL_BLOCK != 0) {
        ModuleTrace(64, 0, TRACE_ALWAYS, "Restore stream is not on logical block boundary");
        return false;
    }
    // The header is read alone first, because the size of the whole block is only known from its
    // first-event offset.
    block.assign(MTF_DB_HDR_SIZE, 0);
    if (RestoreStreamReadData(stream, block.data(), MTF_DB_HDR_SIZE) != 1) {
        ModuleTrace(65, 0, TRACE_ALWAYS, "Error data get DBLK common header from restore stream");
        return false;
    }
    if (!MtfValidateDblckStructure(block.data())) {
        ModuleTrace(66, 0, TRACE_ALWAYS, "Invalid DBLK common header read from stream");
        return false;
    }
    // Only the start of the header is needed here: the third field, slot 2, is the offset to first
    // event.
    Unpacked first("d;d;w");
    if (!first.from(block.data(), MTF_DB_HDR_SIZE, 0)) {
        ModuleTrace(67, 0, TRACE_ALWAYS, "Failed to unpack DBLK common header to get offset to first event");
        return false;
    }
    int64_t offset = first[2];
    // Checked before the resize, since an offset this small would put the first event inside the
    // header area.
    if (offset <= 51) {
        ModuleTrace(68, 0, TRACE_ALWAYS, "Invalid offset to data %ld", static_cast<long>(offset));
        return false;
    }
    // The rest is appended behind the header, so an index into `block` is also an offset from the
    // block's start. After the second read the stream stands at the first event, where the block's
    // data streams begin.
    block.resize(size_t(offset), 0);
    if (offset > MTF_DB_HDR_SIZE && RestoreStreamReadData(stream, block.data() + MTF_DB_HDR_SIZE,
                                                          int32_t(offset - MTF_DB_HDR_SIZE)) != 1) {
        ModuleTrace(69, 0, TRACE_ALWAYS, "Error getting get complete DBLK from restore stream");
        return false;
    }
    return true;
}

SysStatT* newStat() {
    SysStatT* stat = nullptr;
    if (!ObjCreate(&stat, SysStatT, SYS_STAT_MAGIC, SYS_STAT_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    return stat;
}

/* streamStat - the SYS_STAT of a FILE or DIRB read from a stream */
bool streamStat(SysStatT** out, const Unpacked& header, const Unpacked& fields, int32_t mode,
                int32_t attributes) {
    SysStatT* stat = newStat();
    if (stat == nullptr)
        return false;
    stat->size = displayable(header);
    stat->mode = mode;
    stat->accessTime = int32_t(fields[4]);
    stat->modifyTime = int32_t(fields[1]);
    stat->changeTime = int32_t(fields[2]);
    stat->attributes = attributes;
    // What the caller's pointer held before is released, so it must be null or a valid object on
    // entry. Without `out` the new object is dropped, and the result still tells whether the entry
    // was good.
    if (out != nullptr) {
        ObjRelease(out);
        *out = stat;
    } else {
        ObjRelease(&stat);
    }
    return true;
}

/* skipAloneDirectory - past the streams of a directory block no file follows, to its pad */
bool skipAloneDirectory(MtfContextO* context, RestoreStreamO* stream) {
    for (;;) {
        MediaFormatDataStreamO* s = nullptr;
        if (!MtfParseStreamHeaderFromStream(&s, context, stream)) {
            ModuleTrace(70, 0, TRACE_ALWAYS,
                        "Failed to parse stream header while skipping legacy directory header");
            // A failed header parse can leave a stream object behind, so it is released on this
            // path too.
            ObjRelease(&s);
            return false;
        }
        bool padding = s->padding != 0;
        // The header parser has already moved past a pad's data; using its length again would skip
        // into the next block.
        int64_t length = padding ? 0 : s->length;
        ObjRelease(&s);
        if (padding)
            return true;
        if (RestoreStreamSpace(stream, length) != 1) {
            ModuleTrace(71, 0, TRACE_ALWAYS, "Failed to skip legacy directory header");
            return false;
        }
        // The trailer has to follow the data: it brings the position to a multiple of 4, without
        // which the next header parse refuses the stream.
        if (!MtfParseStreamTrailerFromStream(context, stream)) {
            ModuleTrace(72, 0, TRACE_ALWAYS, "Failed to parse stream trailer of legacy directory entry");
            return false;
        }
    }
}

/* skipVolumeStreams - past the streams after a volume block, its pad the last */
bool skipVolumeStreams(MtfContextO* context, RestoreStreamO* stream) {
    for (;;) {
        MediaFormatDataStreamO* s = nullptr;
        if (!MtfParseStreamHeaderFromStream(&s, context, stream)) {
            ObjRelease(&s);
            return false;
        }
        const bool padding = s->padding != 0;
        const int64_t length = padding ? 0 : s->length;
        ObjRelease(&s);
        // The pad is the end mark; after it the caller reads the next block, whose start must be
        // on a logical block boundary.
        if (padding)
            return true;
        if (RestoreStreamSpace(stream, length) != 1 || !MtfParseStreamTrailerFromStream(context, stream))
            return false;
    }
}

bool readExactly(RestoreStreamO* stream, void* to, int64_t count) {
    // A count of 0 succeeds without touching the stream, so an empty name needs no special case.
    return count <= 0 || RestoreStreamReadData(stream, to, int32_t(count)) == 1;
}

} // namespace

extern "C" {

int32_t MtfParseLabel(const uint8_t* bytes, int32_t count, void* data, int32_t* length) {
    // `length` carries the buffer size in and the copied byte count out, so the size is saved
    // before the result is cleared.
    int32_t capacity = length != nullptr ? *length : 0;
    if (length != nullptr)
        *length = 0;
    if (bytes == nullptr || count < MTF_LOGICAL_BLOCK || !MtfValidateDblckStructure(bytes))
        return 0;
    Unpacked header(MTF_DB_HDR_FORMAT), tape(kTapeFields);
    if (!header.from(bytes, MTF_LOGICAL_BLOCK, 0) || header[MTF_HDR_TYPE] != MtfId("TAPE") ||
        !tape.from(bytes + MTF_DB_HDR_SIZE, MTF_LOGICAL_BLOCK - MTF_DB_HDR_SIZE, MTF_DB_HDR_SIZE))
        return 0;
    // The header and type may be right and the tape still be refused: the string in slots 12 and
    // 13 must equal this library's software name.
    if (fromUnicode(tape.data(12), tape[13]) != MTF_SOFTWARE_NAME)
        return 0;
    // Block offset at which the TAPE fields and their strings end; the label must not reach below
    // it.
    int64_t stringsEnd =
        MTF_DB_HDR_SIZE + totalLengthBounded(bytes + MTF_DB_HDR_SIZE, MTF_LOGICAL_BLOCK - MTF_DB_HDR_SIZE,
                                             kTapeFields, MTF_DB_HDR_SIZE);
    // The label sits at the end of the 1024 bytes, followed by its length in the last four, high
    // byte first. The bytes 00 00 01 00 mean 256, so the label covers offsets 764 to 1019, and the
    // strings must end at 764 or earlier.
    int64_t n = int64_t(uint32_t(bytes[1020]) << 24 | uint32_t(bytes[1021]) << 16 |
                        uint32_t(bytes[1022]) << 8 | bytes[1023]);
    if (n > 1020 - stringsEnd)
        return 0;
    // A buffer that is too small gets the beginning of the label and no error: with a label of 100
    // bytes and room for 40, offsets 920 to 959 are copied and the length is 40.
    int64_t copied = std::min<int64_t>(n, std::max(capacity, 0));
    if (copied > 0 && data != nullptr)
        memcpy(data, bytes + 1020 - n, size_t(copied));
    if (length != nullptr)
        *length = int32_t(data != nullptr ? copied : 0);
    return 1;
}

int32_t MtfParseStreamHeader(const uint8_t* bytes, int32_t count, OsDataO** stream, int32_t* headerLength,
                             int64_t* streamLength, int32_t* padding) {
    if (stream != nullptr)
        *stream = nullptr;
    if (padding != nullptr)
        *padding = 0;
    if (streamLength != nullptr)
        *streamLength = 0;
    // The answer for too few bytes is set in advance: result 1 with a header length of -1 asks for
    // more, while result 0 is a real failure.
    if (headerLength != nullptr)
        *headerLength = -1;
    if (bytes == nullptr || count < MTF_STREAM_HDR_SIZE)
        return 1;
    Unpacked h(MTF_STREAM_HDR_FORMAT);
    if (!h.from(bytes, count, 0)) {
        ModuleTrace(73, 0, TRACE_ALWAYS, "Failed to unpack MTF_STREAM_DESC_LAYOUT");
        return 0;
    }
    ModuleTrace(74, 0, TRACE_LIBVERBOSE, "Parse stream type %4.4s", reinterpret_cast<const char*>(bytes));
    int64_t length = int64_t(uint64_t(h[MTF_STR_LENGTH_HIGH]) << 32 | h[MTF_STR_LENGTH_LOW]);
    if (headerLength != nullptr)
        *headerLength = MTF_STREAM_HDR_SIZE;
    if (streamLength != nullptr)
        *streamLength = length;
    // A pad gives no stream object, so callers tell it by `padding` and a null stream.
    if (h[MTF_STR_ID] == MtfId("SPAD")) {
        if (padding != nullptr)
            *padding = 1;
        return 1;
    }
    if (stream != nullptr) {
        if (!ObjCreate(stream, OsDataO, OSDATA_MAGIC, OSDATA_FORMAT, MemGetDefaultPoolId()))
            return 0;
        (*stream)->data.data = MemAllocateFromPool(4, MemGetDefaultPoolId());
        if ((*stream)->data.data == nullptr) {
            ObjRelease(stream);
            return 0;
        }
        (*stream)->data.size = 4;
        // The object's whole content is this one 4-byte word: 1 for a "STAN" stream, 0 for other
        // types.
        PutLe32((*stream)->data.data, h[MTF_STR_ID] == MtfId("STAN") ? 1 : 0);
    }
    return 1;
}

int32_t MtfParseStreamTrailer(const uint8_t* bytes, int32_t count, int64_t position, int32_t* length) {
    ModuleTrace(75, 0, TRACE_LIBVERBOSE, "MtfParseStreamTrailer(%p, %ld, %lld, %p)",
                static_cast<const void*>(bytes), static_cast<long>(count), static_cast<long long>(position),
                static_cast<void*>(length));
    // Bytes up to the next multiple of 4: position 13 needs 3, position 16 needs 0. The outer
    // remainder turns the 4 of an aligned position into 0.
    int32_t need = int32_t((4 - position % 4) % 4);
    ModuleTrace(76, 0, TRACE_LIBVERBOSE, "Mtf required %ld stream trailer, got %ld", static_cast<long>(need),
                static_cast<long>(count));
    // Too few bytes is reported as a length of -1, and the result stays 1.
    if (length != nullptr)
        *length = count >= need ? need : -1;
    return 1;
}

int32_t MtfParseSavesetTrailer(const uint8_t* bytes, int32_t count, int32_t* consumed) {
    if (consumed != nullptr)
        *consumed = 0;
    int64_t total = bytes != nullptr ? totalLengthBounded(bytes, count, MTF_DB_HDR_FORMAT, 0) : -1;
    // A whole logical block is required even if the header is shorter, because a whole block is
    // what gets consumed.
    if (bytes == nullptr || count < MTF_LOGICAL_BLOCK || total < 0 || count < total) {
        ModuleTrace(77, 0, TRACE_LIBNORMAL, "Out of data reading MTF saveset trailer");
        if (consumed != nullptr)
            *consumed = -1;
        return 1;
    }
    Unpacked header(MTF_DB_HDR_FORMAT);
    if (!header.from(bytes, count, 0))
        return 0;
    if (header[MTF_HDR_TYPE] == MtfId("ESPB")) {
        if (consumed != nullptr)
            *consumed = MTF_LOGICAL_BLOCK;
        return 1;
    }
    // A type of zero is accepted with nothing consumed; other types are an error.
    return header[MTF_HDR_TYPE] == 0 ? 1 : 0;
}

int32_t MtfParseFileHeader(const uint8_t* bytes, int32_t count, char** name, int64_t* size, uint8_t* status,
                           int32_t* attributes, int32_t* consumed, int32_t* entry, int32_t* flag) {
    int32_t scratch = 0;
    // Lets the code below write the count without testing for null each time.
    int32_t* used = consumed != nullptr ? consumed : &scratch;
    if (name != nullptr)
        *name = nullptr;
    if (size != nullptr)
        *size = 0;
    if (status != nullptr)
        memset(status, 0, MTF_FILE_STATUS_SIZE);
    if (attributes != nullptr)
        *attributes = 0;
    *used = 0;
    if (entry != nullptr)
        *entry = 0;
    if (flag != nullptr)
        *flag = 0;
    int64_t total = bytes != nullptr ? totalLengthBounded(bytes, count, MTF_DB_HDR_FORMAT, 0) : -1;
    if (bytes == nullptr || count < MTF_DB_HDR_SIZE || total < 0 || count < total) {
        ModuleTrace(78, 0, TRACE_LIBNORMAL, "Out of data reading MTF file header");
        *used = -1;
        return 1;
    }
    Unpacked header(MTF_DB_HDR_FORMAT);
    if (!header.from(bytes, count, 0)) {
        ModuleTrace(79, 0, TRACE_ALWAYS, "Failed to unpack MTF block");
        return 0;
    }
    int64_t first = header[MTF_HDR_FIRST_EVENT];
    // The header is complete here, but the fields may run up to the first event. With 800 bytes
    // given and a first event at 1024 the caller is asked for more.
    if (count < first) {
        *used = -1;
        return 1;
    }
    uint32_t type = header[MTF_HDR_TYPE];
    // Bytes between the common header and the first event; the maximum keeps the count from going
    // negative when the offset is smaller than the header.
    int64_t held = std::max<int64_t>(first, MTF_DB_HDR_SIZE) - MTF_DB_HDR_SIZE;
    const uint8_t* body = bytes + MTF_DB_HDR_SIZE;
    if (type == MtfId("VOLB")) {
        Unpacked volb(kVolbFields);
        if (!volb.from(body, std::min<int64_t>(count, MTF_LOGICAL_BLOCK) - MTF_DB_HDR_SIZE, MTF_DB_HDR_SIZE))
            return 0;
        // The old path was built on the former volume, so it is dropped together with the name.
        gCurrent.volume = fromUnicode(volb.data(1), volb[2]);
        dropPath();
        // The flag is the top bit of the attributes, shifted down to 0 or 1.
        if (flag != nullptr)
            *flag = int32_t(volb[0] >> 31);
        *used = MTF_LOGICAL_BLOCK;
        return 1;
    }
    if (type == MtfId("ESET")) {
        *used = MTF_LOGICAL_BLOCK;
        return 1;
    }
    bool isFile = type == MtfId("FILE");
    if (!isFile && type != MtfId("DIRB")) {
        ModuleTrace(80, 0, TRACE_ALWAYS, "Unexpected MTF block type encountered");
        return 0;
    }
    Unpacked fields(isFile ? kFileFields : kDirbFields);
    if (!fields.from(body, held, MTF_DB_HDR_SIZE))
        return 0;
    // FILE has two more single-slot fields in front of its name than DIRB, hence 8 and 6. The byte
    // length is in the slot after.
    size_t nameSlot = isFile ? 8 : 6;
    const uint8_t* units = fields.data(nameSlot);
    int64_t unitBytes = fields[nameSlot + 1];
    // `units` is redirected into the caller's bytes here. The consumed count still ends at the
    // first event, so the name stream itself remains to be parsed as the first stream after the
    // block.
    if (fields[0] & MTF_ATTR_NAME_IN_STREAM) {
        const char* id = isFile ? "FNAM" : "PNAM";
        int32_t found = nameStream(bytes, count, first, id, &units, &unitBytes);
        if (found < 0) {
            ModuleTrace(78, 0, TRACE_LIBNORMAL, "Out of data reading MTF file header");
            *used = -1;
            return 1;
        }
        if (found == 0) {
            ModuleTrace(101, 0, TRACE_ALWAYS, "No %4.4s stream holds the name of the block", id);
            return 0;
        }
    }
    // Status and current path are touched only after the last point that can ask for more bytes,
    // so a repeated call with a larger buffer starts from the same state.
    entryStatus(status, header, fields, fields[0], osSize(bytes), isFile, attributes);
    std::string text;
    if (isFile) {
        std::vector<std::string> parts = nameParts(units, unitBytes);
        text = parts.empty() ? std::string() : parts.front();
    } else {
        // Only a directory changes the current path; a file's name is returned without it.
        text = rebuildPath(units, unitBytes);
    }
    if (name != nullptr)
        *name = poolString(text);
    if (size != nullptr)
        *size = displayable(header);
    *used = int32_t(first);
    if (flag != nullptr)
        *flag = isFile ? 0 : int32_t(fields[0] >> 31);
    if (entry != nullptr)
        *entry = 1;
    return 1;
}

int32_t MtfParseSavesetHeaderFromStream(MtfContextO* context, RestoreStreamO* stream) {
    (void)context;
    int64_t at = -1;
    if (!streamUp(stream, &at))
        return 0;
    // The saveset header is the first thing on the stream, so this must be called before anything
    // else has been read.
    if (at != 0) {
        ModuleTrace(81, 0, TRACE_ALWAYS, "Restore stream is not at start of stream");
        return 0;
    }
    std::vector<uint8_t> block;
    if (!readBlock(stream, block, &at))
        return 0;
    Unpacked header(MTF_DB_HDR_FORMAT);
    if (!header.from(block.data(), int64_t(block.size()), 0)) {
        ModuleTrace(82, 0, TRACE_ALWAYS, "Failed to unpack DBLK common header");
        return 0;
    }
    if (header[MTF_HDR_TYPE] != MtfId("SSET")) {
        ModuleTrace(83, 0, TRACE_ALWAYS, "Unexpected DBLK type");
        return 0;
    }
    return 1;
}

int32_t MtfParseFileHeaderFromStream(MtfContextO* context, RestoreStreamO* stream, SysStatT** status,
                                     int32_t dateMode) {
    if (!ObjCheckType(context, MTF_CONTEXT_MAGIC))
        return 0;
    bool entry = false;
    // A FILE, or a DIRB that is not skipped, returns from inside the loop. Only a skipped block
    // reaches the condition at the end, and then a legacy context goes on to the next block while
    // others end with 0.
    do {
        std::vector<uint8_t> block;
        int64_t start = -1;
        if (!readBlock(stream, block, &start)) {
            ModuleTrace(84, 0, TRACE_ALWAYS, "Failed to read block header");
            return 0;
        }
        int64_t held = int64_t(block.size());
        Unpacked header(MTF_DB_HDR_FORMAT);
        if (!header.from(block.data(), held, 0, dateMode)) {
            ModuleTrace(82, 0, TRACE_ALWAYS, "Failed to unpack DBLK common header");
            return 0;
        }
        uint32_t type = header[MTF_HDR_TYPE];
        const uint8_t* body = block.data() + MTF_DB_HDR_SIZE;
        if (type == MtfId("VOLB")) {
            ModuleTrace(85, 0, TRACE_LIBVERBOSE, "Skip volume header");
            if (RestoreStreamSpaceTo(stream, start + header[MTF_HDR_FIRST_EVENT]) != 1) {
                ModuleTrace(86, 0, TRACE_ALWAYS, "Failed to skip over volume header");
                return 0;
            }
            /* a volume block as backup streams carry it ends short of its logical block, and
             * its file trailer pads up to the next one */
            if ((start + header[MTF_HDR_FIRST_EVENT]) % MTF_LOGICAL_BLOCK != 0 &&
                !skipVolumeStreams(context, stream)) {
                ModuleTrace(86, 0, TRACE_ALWAYS, "Failed to skip over volume header");
                return 0;
            }
        } else if (type == MtfId("FILE")) {
            Unpacked fields(kFileFields);
            if (!fields.from(body, held - MTF_DB_HDR_SIZE, MTF_DB_HDR_SIZE, dateMode)) {
                ModuleTrace(87, 0, TRACE_ALWAYS, "Failed to unpack File descriptor block");
                return 0;
            }
            // A file must have its 4 attribute bytes; a directory without them is accepted below
            // with attributes of 0.
            if (osSize(block.data()) < 4) {
                ModuleTrace(88, 0, TRACE_ALWAYS, "Failed to get get machine specific attributes");
                return 0;
            }
            int32_t attributes = int32_t(GetLe32(header.data(MTF_HDR_OS_DATA)));
            ModuleTrace(89, 0, TRACE_LIBVERBOSE, "File attributes %lx",
                        static_cast<unsigned long>(attributes));
            return streamStat(status, header, fields, 0x8000, attributes) ? 1 : 0;
        } else if (type == MtfId("DIRB")) {
            Unpacked fields(kDirbFields);
            if (!fields.from(body, held - MTF_DB_HDR_SIZE, MTF_DB_HDR_SIZE, dateMode)) {
                ModuleTrace(90, 0, TRACE_ALWAYS, "Failed to unpack directory descriptor block");
                return 0;
            }
            if (fields[0] & MTF_ATTR_ALONE) {
                // Leaves the stream behind the directory's pad, where the next block is expected.
                if (!skipAloneDirectory(context, stream))
                    return 0;
            } else {
                int32_t attributes =
                    osSize(block.data()) >= 4 ? int32_t(GetLe32(header.data(MTF_HDR_OS_DATA))) : 0;
                entry = streamStat(status, header, fields, 0x4000, attributes);
                return entry ? 1 : 0;
            }
        } else {
            // The fifth byte stays zero and ends the four type letters for the trace.
            char letters[5] = {};
            memcpy(letters, block.data(), 4);
            ModuleTrace(91, 0, TRACE_ALWAYS, "Unexpected DBLK type %lu %lx %.4s",
                        static_cast<unsigned long>(type), static_cast<unsigned long>(type), letters);
            return 0;
        }
    } while (context->legacy && !entry);
    return 0;
}

int32_t MtfParseStreamHeaderFromStream(MediaFormatDataStreamO** out, MtfContextO* context,
                                       RestoreStreamO* stream) {
    (void)context;
    int64_t at = -1;
    if (out == nullptr || !streamUp(stream, &at))
        return 0;
    if (at % 4 != 0) {
        ModuleTrace(92, 0, TRACE_ALWAYS, "Restore stream is out of phase");
        return 0;
    }
    ModuleTrace(93, 0, TRACE_LIBVERBOSE, "Parse Stream Header at %lld", static_cast<long long>(at));
    uint8_t bytes[MTF_STREAM_HDR_SIZE];
    if (!readExactly(stream, bytes, MTF_STREAM_HDR_SIZE)) {
        ModuleTrace(94, 0, TRACE_ALWAYS, "Out of data reading MTF stream header");
        return 0;
    }
    Unpacked h(MTF_STREAM_HDR_FORMAT);
    if (!h.from(bytes, MTF_STREAM_HDR_SIZE, 0)) {
        ModuleTrace(73, 0, TRACE_ALWAYS, "Failed to unpack MTF_STREAM_DESC_LAYOUT");
        return 0;
    }
    ModuleTrace(74, 0, TRACE_LIBVERBOSE, "Parse stream type %4.4s", reinterpret_cast<const char*>(bytes));
    // From here on `out` may hold a new object even when the result is 0, so callers release it
    // after a failure as well.
    ObjRelease(out);
    if (!MtfDataStreamCreate(out))
        return 0;
    MediaFormatDataStreamO* s = *out;
    uint8_t* desc = static_cast<uint8_t*>(s->desc.data);
    int64_t length = int64_t(uint64_t(h[MTF_STR_LENGTH_HIGH]) << 32 | h[MTF_STR_LENGTH_LOW]);
    s->length = length;
    // The pad's data is skipped right here. The length stays in the object for information, and
    // the caller must not skip it again.
    if (h[MTF_STR_ID] == MtfId("SPAD")) {
        s->padding = 1;
        return RestoreStreamSpace(stream, length) == 1 ? 1 : 0;
    }
    const MtfStreamIdT* id = MtfStreamIds;
    // The table ends with an entry whose id is 0.
    while (id->id != 0 && id->id != h[MTF_STR_ID])
        ++id;
    if (id->id == 0) {
        // A stream type that is not in the table is no error: it is marked with type -1 and
        // `unknown`, and the caller can still skip it by its length.
        PutLe32(desc + MTF_DESC_TYPE_AT, uint32_t(-1));
        s->unknown = 1;
        const bool directory = h[MTF_STR_ID] == MtfId("PNAM");
        if (directory || h[MTF_STR_ID] == MtfId("FNAM")) {
            /* the long name of the block before: its data is the name, read here */
            if (length > kLongestStreamName) {
                ModuleTrace(97, 0, TRACE_ALWAYS, "Stream name of %lld bytes does not fit a stream of %lld",
                            static_cast<long long>(length), static_cast<long long>(kLongestStreamName));
                return 0;
            }
            std::vector<uint8_t> units(size_t(length), 0);
            if (!readExactly(stream, units.data(), length)) {
                ModuleTrace(98, 0, TRACE_ALWAYS, "Failed to read stream name");
                return 0;
            }
            s->name = poolString(joinedName(units.data(), length, directory));
            // Counts the bytes on the stream, 16-bit units and terminators included, not the
            // characters of the text.
            s->nameLength = int32_t(length);
            // The data has been read, so a caller that skips `length` bytes and then the trailer
            // ends up in the right place.
            s->length = 0;
        }
        return 1;
    }
    PutLe32(desc + MTF_DESC_TYPE_AT, uint32_t(id->type));
    PutLe32(desc + MTF_DESC_ATTRIBUTES_AT, h[MTF_STR_FS_ATTRIBUTES]);
    PutLe64(desc + MTF_DESC_LENGTH_AT, uint64_t(length));
    // This type puts a 4-byte name length and the name in front of its data, and both count
    // towards the stream's length.
    if (id->type == MTF_STREAM_TYPE_ADAT) {
        uint8_t word[4];
        if (!readExactly(stream, word, 4)) {
            ModuleTrace(95, 0, TRACE_ALWAYS, "Out of data reading MTF stream name length");
            return 0;
        }
        Unpacked n("d;");
        if (!n.from(word, 4, 0)) {
            ModuleTrace(96, 0, TRACE_ALWAYS, "Failed to unpack stream name length");
            return 0;
        }
        int64_t nameLength = n[0];
        // In a stream of 100 bytes a name may take at most 96, which leaves no data; 97 is
        // refused.
        if (nameLength > length - 4 || nameLength > kLongestStreamName) {
            ModuleTrace(97, 0, TRACE_ALWAYS, "Stream name of %lld bytes does not fit a stream of %lld",
                        static_cast<long long>(nameLength), static_cast<long long>(length));
            return 0;
        }
        // The extra byte stays zero and ends the string, as the name on the stream need not have a
        // terminator.
        std::vector<char> name(size_t(nameLength) + 1, 0);
        if (!readExactly(stream, name.data(), nameLength)) {
            ModuleTrace(98, 0, TRACE_ALWAYS, "Failed to read stream name");
            return 0;
        }
        s->name = StrDuplicateIntoPool(name.data(), MemGetDefaultPoolId());
        s->nameLength = int32_t(nameLength);
        // What is left is the data alone: a stream of 100 bytes with a name of 20 has 76. The
        // descriptor got the full length above, so it is written again.
        s->length = length - 4 - nameLength;
        PutLe64(desc + MTF_DESC_LENGTH_AT, uint64_t(s->length));
        PutLe32(desc + MTF_DESC_NAME_LENGTH_AT, uint32_t(nameLength));
    }
    s->standard = id->type == MTF_STREAM_TYPE_STANDARD ? 1 : 0;
    return 1;
}

int32_t MtfParseStreamTrailerFromStream(MtfContextO* context, RestoreStreamO* stream) {
    (void)context;
    int64_t at = -1;
    if (!streamUp(stream, &at))
        return 0;
    // The same rule as in MtfParseStreamTrailer, but measured from the stream's own position: at
    // 1030 it skips 2 bytes, at 1032 none.
    int64_t skip = (4 - at % 4) % 4;
    ModuleTrace(99, 0, TRACE_LIBVERBOSE, "Parse %ld byte stream trailer at %lld", static_cast<long>(skip),
                static_cast<long long>(at));
    return skip == 0 || RestoreStreamSpace(stream, skip) == 1 ? 1 : 0;
}

int32_t MtfGetCurrentPath(ListO** out) {
    if (out == nullptr || gCurrent.path == nullptr)
        return 0;
    // The caller gets its own duplicate and has to release it.
    return ObjDuplicate(reinterpret_cast<void**>(out), gCurrent.path);
}

int32_t MtfSetCurrentPath(ListO* list) {
    if (list == nullptr) {
        dropPath();
        gCurrent.volume.clear();
        return 1;
    }
    ListO* copy = nullptr;
    // Duplicated before the old path is dropped, so a failure leaves the current path and volume
    // as they were.
    if (ObjDuplicate(reinterpret_cast<void**>(&copy), list) != 1)
        return 0;
    dropPath();
    gCurrent.path = copy;
    gCurrent.volume.clear();
    // Gives an empty string for an item that is missing, of another type or without a name, and
    // releases the item in each case. Items are counted from 1.
    auto nameOf = [&](int32_t n) {
        void* item = nullptr;
        std::string name;
        if (ListGetNthItem(&item, copy, n) == 1 && ObjCheckType(item, PATH_COMPONENT_MAGIC) &&
            static_cast<PathComponentO*>(item)->name != nullptr)
            name = static_cast<PathComponentO*>(item)->name;
        ObjRelease(&item);
        return name;
    };
    int32_t count = 0;
    ListGetItemCount(copy, &count);
    std::string first = count >= 1 ? nameOf(1) : std::string();
    // A first component such as "C:" is the volume by itself. Otherwise the first two are joined,
    // so "server" and "share" give "\\server\share". A single component without a colon leaves the
    // volume empty.
    if (first.size() >= 2 && first[1] == ':')
        gCurrent.volume = first;
    else if (count >= 2)
        gCurrent.volume = "\\\\" + first + "\\" + nameOf(2);
    ModuleTrace(100, 0, TRACE_LIBNORMAL, "mtf leap - Volume set to '%s'", gCurrent.volume.c_str());
    return 1;
}

} // extern "C"
