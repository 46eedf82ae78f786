/*
 * NAME
 *      mtfblocks - media format 2 blocks as written: the create functions (TAPE_DATA pieces)
 *      and the writers into a backup stream
 *
 * DESCRIPTION
 *      Layouts are tabled in mtfblocks.h and mtf.h. One builder packs every descriptor
 *      block: the block's own fields at offset 52 with their strings after them, the
 *      OS-specific data at the next multiple of 4, then the common header over it all. A
 *      block whose name would carry it past 1024 bytes leaves the name out and is followed
 *      by a "PNAM" or "FNAM" stream holding it. The writers keep the volume, directory and
 *      id counters of the stream in its MTF_CONTEXT.
 *
 * DIAGNOSTICS
 *      Traced under "MTF"; failures are results of 0.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"
#include "mtfint.h"
#include "plugin/mtfblocks.h"
#include "plugin/plgpath.h"

// Builds tape blocks from a Block record of values and a format string, and hands them out either
// as TAPE_DATA pieces or as bytes sent to a backup stream. The create functions fill a Block, run
// it through named or pack, and copy the result with give; the writers do the same but take
// addresses from the stream's position and ids from the context. Directory and file headers are
// refused unless the stream stands on a logical block boundary, so the file trailer that pads up
// to one has to come before the next header. Path handling compares each new path with the volume
// and directory kept in the context and writes only the headers that changed. A saveset runs from
// SSET through volume, directory and file blocks to ESPB and then ESET.
HV_TRACE_MODULE("MTF")

using namespace hv;
using namespace hv::mtf;

namespace {

// Each letter matches entries in Block::fields by position: S and L take two entries, the other
// letters used here take one. Changing a format therefore means changing the initializer lists
// that go with it, and the slot numbers passed to named: 6 for DIRB and 8 for FILE.
constexpr const char* kTapeFields = "d;d;w;w;w;w;S;S;S;S;w;w;D;b;";
constexpr const char* kSsetFields = "d;w;w;w;w;S;S;S;S;p;L;D;b;d;";
constexpr const char* kVolbFields = "d;S;S;S;D;";
constexpr const char* kDirbFields = "d;D;D;D;D;d;S;";
constexpr const char* kFileFields = "d;D;D;D;D;d;d;p;S;";
constexpr const char* kEsetFields = "d;d;L;L;w;w;D;";
constexpr const char* kNtDirOs = "d;";
constexpr const char* kNtFileOs = "d;w;w;w;w;";
constexpr const char* kOwnOs = "d;d;d;d;d;d;d;d;";
// Caller data in the label ends here, and its 4-byte length fills bytes 1020 to 1023, the last of
// the first logical block.
constexpr int32_t kLabelDataEnd = 1020;

using Bytes = std::vector<uint8_t>;

/* A descriptor block to build. */
struct Block {
    const char* type = nullptr;
    uint32_t attributes = 0;
    int32_t firstEvent = 0; /* 0: the block's length rounded up to 4 */
    // Holds the full 64-bit value, which pack splits into the two 32-bit halves of the header.
    int64_t size = 0;
    // Counted in logical blocks: the stream writers store the byte position divided by the block
    // size, while the create functions store the caller's number as it is.
    int64_t address = 0;
    const char* fieldFormat = nullptr;
    // String entries hold raw pointers into buffers owned by the caller, so those buffers have to
    // outlive the call to pack.
    std::vector<MtfValueT> fields;
    // Null means the block has no OS-specific data; the length is then not rounded up to 4 for it
    // and the header's OS slots stay 0.
    const char* osFormat = nullptr;
    std::vector<MtfValueT> os;
};

int64_t now() {
    return int64_t(time(nullptr));
}

/* variableBytes - the bytes the S fields of the values put in the variable area */
int64_t variableBytes(const char* format, const std::vector<MtfValueT>& values) {
    int64_t total = 0;
    size_t s = 0;
    for (const char* f = format; *f != 0; ++f) {
        switch (*f) {
        case 'S':
            // A null pointer means no string, so its size entry is ignored; this is how named
            // takes a name out of the block.
            if (values[s] != 0)
                total += int64_t(value(values[s + 1]));
            s += 2;
            break;
        // These letters use two entries as well but add nothing to the variable area.
        case 'L':
        case 'A':
        case 'I':
            s += 2;
            break;
        case ';':
            break;
        default:
            s++;
        }
    }
    return total;
}

/* blockLength - the length of the block with its OS-specific data, before packing */
int64_t blockLength(const Block& b) {
    // Works from the values alone, so named can choose where the name goes before a buffer exists.
    // If the fields and strings end at 150, OS-specific data starts at 152 and its packed length
    // is added to that; without OS data the result stays 150.
    int64_t end = MTF_DB_HDR_SIZE + MtfPackLength(b.fieldFormat) + variableBytes(b.fieldFormat, b.fields);
    return b.osFormat != nullptr ? roundUp4(end) + MtfPackLength(b.osFormat) : end;
}

/* pack - the block into bytes that reach its offset to first event */
bool pack(Bytes& out, const Block& b) {
    int64_t length = blockLength(b);
    int32_t first = b.firstEvent != 0 ? b.firstEvent : int32_t(roundUp4(length));
    // Checked before any write, since the buffer gets exactly first bytes: a block with a fixed
    // first event of 1024 fails here when its strings are too long. The upper limit is there
    // because the offset to first event is a 16-bit field.
    if (length > first || first > 0xffff)
        return false;
    // Zero filling supplies the padding after the strings and between the block's end and its
    // first event.
    out.assign(size_t(first), 0);
    int32_t end = 0;
    // The fields go first because packing them yields end, the extent of fields and strings, which
    // the header step needs. A block without fields, such as ESPB, skips this and leaves end at 0.
    if (!b.fields.empty() && !PackStructure(out.data() + MTF_DB_HDR_SIZE, b.fields.data(), b.fieldFormat,
                                            &end, MTF_DB_HDR_SIZE, 1))
        return false;
    MtfValueT h[MTF_HDR_SLOTS] = {};
    h[MTF_HDR_TYPE] = MtfId(b.type);
    h[MTF_HDR_ATTRIBUTES] = b.attributes;
    h[MTF_HDR_FIRST_EVENT] = slot(first);
    h[MTF_HDR_OS_ID] = MTF_OS_ID;
    h[MTF_HDR_SIZE_LOW] = slot(uint32_t(b.size));
    // The shift is done on an unsigned value: a size of 0x100000002 gives a low half of 2 and a
    // high half of 1.
    h[MTF_HDR_SIZE_HIGH] = slot(uint32_t(uint64_t(b.size) >> 32));
    h[MTF_HDR_ADDRESS_LOW] = slot(uint32_t(b.address));
    h[MTF_HDR_ADDRESS_HIGH] = slot(uint32_t(uint64_t(int64_t(int32_t(b.address))) >> 32));
    h[MTF_HDR_CONTROL_ID] = slot(uint32_t(b.address));
    if (b.osFormat != nullptr) {
        // The OS-specific data is packed as part of the header call, through a pointer to the
        // values in b, which has to stay unchanged until that call returns.
        h[MTF_HDR_OS_DATA] = slot(b.os.data());
        h[MTF_HDR_OS_FORMAT] = slot(b.osFormat);
    }
    h[MTF_HDR_STRING_TYPE] = MTF_STRING_TYPE_UNICODE;
    // Start of the OS-specific data, rounded the same way as in blockLength so that the length
    // checked above covers it. With end at 98 the sum is 150 and the data goes to 152.
    int32_t variable = int32_t(roundUp4(MTF_DB_HDR_SIZE + end));
    return PackStructure(out.data(), h, MTF_DB_HDR_FORMAT, &variable, 0, 1) == 1;
}

/* streamHeader - a 22-byte stream header */
Bytes streamHeader(const char* id, uint32_t attributes, int64_t length) {
    Bytes out(MTF_STREAM_HDR_SIZE, 0);
    MtfValueT v[MTF_STR_SLOTS] = {};
    v[MTF_STR_ID] = MtfId(id);
    // The attributes are cut to their low 16 bits; higher bits given by a caller are dropped.
    v[MTF_STR_FS_ATTRIBUTES] = attributes & 0xffff;
    v[MTF_STR_LENGTH_LOW] = slot(uint32_t(length));
    v[MTF_STR_LENGTH_HIGH] = slot(uint32_t(uint64_t(length) >> 32));
    PackStructure(out.data(), v, MTF_STREAM_HDR_FORMAT, nullptr, 0, 1);
    return out;
}

void append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

/* named - the block with its name inline, or, when that would pass a logical block, without
 * it and followed by the name's stream (the block starts at a multiple of 4) */
bool named(Bytes& out, Block& b, size_t nameSlot, const Bytes& name, const char* streamId) {
    // The block keeps a pointer into name, so name has to live until pack has run; callers passing
    // a temporary are covered, as it lasts to the end of the full expression.
    b.fields[nameSlot] = slot(name.data());
    b.fields[nameSlot + 1] = slot(uint32_t(name.size()));
    // A block of exactly 1024 bytes still keeps its name inline.
    if (blockLength(b) <= MTF_LOGICAL_BLOCK)
        return pack(out, b);
    // Clearing both entries makes the name count as absent, so the shortened block has an empty
    // name field. The flag goes into entry 0, which means a format used with named has to begin
    // with the block's attributes.
    b.fields[nameSlot] = 0;
    b.fields[nameSlot + 1] = 0;
    b.fields[0] |= MTF_ATTR_NAME_IN_STREAM;
    if (!pack(out, b))
        return false;
    // The stream length is that of the name without padding. A name of 1500 bytes makes 22 + 1500
    // = 1522 bytes, which the resize brings to 1524; this works because pack already rounded the
    // block to a multiple of 4.
    append(out, streamHeader(streamId, 0, int64_t(name.size())));
    append(out, name);
    out.resize(size_t(roundUp4(int64_t(out.size()))), 0);
    return true;
}

/* terminated - the text as 16-bit units with a 16-bit zero after it */
Bytes terminated(const std::string& text) {
    Bytes units = toUnicode(text);
    units.push_back(0);
    units.push_back(0);
    return units;
}

/* dirName - the components, each followed by a 16-bit zero; one zero for none */
Bytes dirName(const std::vector<std::string>& components) {
    // For the components "Docs" and "Old" the result is 10 + 8 = 18 bytes. The root directory has
    // no components and becomes a single 16-bit zero, so the name is never empty.
    Bytes out;
    for (const std::string& c : components)
        append(out, terminated(c));
    if (out.empty())
        out.assign(2, 0);
    return out;
}

// Empty parts are dropped, so leading, trailing and doubled separators have no effect: "\a\\b\"
// gives "a" and "b", and an empty text gives no parts.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    size_t from = 0;
    // The bound includes text.size() so that the last part is taken too; from then becomes size +
    // 1 and the loop ends.
    while (from <= text.size()) {
        size_t to = text.find(at, from);
        if (to == std::string::npos)
            to = text.size();
        if (to > from)
            parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

// The new piece gets its own copy of the bytes, so the local buffer can go away afterwards.
bool give(TapeDataO** out, const Bytes& bytes) {
    if (!MtfTapeDataCreate(out, int32_t(bytes.size())))
        return false;
    if (!bytes.empty())
        memcpy((*out)->data.data, bytes.data(), bytes.size());
    return true;
}

// Two consecutive segments share one data set number, and a first of 0 counts as 1. With first 5,
// segments 1 and 2 give 5 and segments 3 and 4 give 6. The saveset header and its ESET both use
// this, so a change here alters both together.
int32_t dataSetNumber(int32_t first, int32_t segment) {
    return (first == 0 ? 1 : first) + (segment - 1) / 2;
}

/* ownOs - this system's OS-specific data from the 96-byte status record */
std::vector<MtfValueT> ownOs(const uint8_t* record, MtfFileStatusT* status) {
    *status = MtfFileStatusT{};
    if (record != nullptr)
        MtfFileStatusUnpack(status, record);
    return {0,
            slot(uint32_t(status->device)),
            slot(uint32_t(status->inode)),
            slot(status->mode),
            slot(status->user),
            slot(status->group),
            slot(status->links),
            slot(uint32_t(status->specialDevice))};
}

// Pads from position to a logical block boundary with one SPAD stream. The result is never empty:
// on a boundary it is a whole block of 1024 bytes.
Bytes fileTrailer(int64_t position) {
    int64_t pad = MTF_LOGICAL_BLOCK - position % MTF_LOGICAL_BLOCK;
    // The padding has to hold at least its own stream header. At position 1000 the 24 bytes left
    // suffice, giving a stream length of 2; at 1010 the 14 left do not, so 1038 bytes are written
    // and the stream ends at 2048.
    if (pad < MTF_STREAM_HDR_SIZE)
        pad += MTF_LOGICAL_BLOCK;
    Bytes out = streamHeader("SPAD", 0, pad - MTF_STREAM_HDR_SIZE);
    out.resize(size_t(pad), 0);
    return out;
}

// A position of -1 tells callers that the stream could not report where it is, and they stop
// before writing.
int64_t streamAt(BackupStreamO* stream) {
    int64_t at = -1;
    return BackupStreamCurrentPosition(stream, &at) == 1 ? at : -1;
}

bool send(BackupStreamO* stream, const Bytes& bytes) {
    // Nothing to send counts as success without calling the stream, which the stream trailer
    // relies on when no padding is needed.
    return bytes.empty() || BackupStreamSendData(stream, bytes.data(), int32_t(bytes.size())) == 1;
}

bool sendTapeData(BackupStreamO* stream, TapeDataO* piece) {
    return piece->data.size == 0 || BackupStreamSendData(stream, piece->data.data, piece->data.size) == 1;
}

/* statusDates - modification, creation, backup and access dates of a SYS_STAT, or zeros */
void statusDates(Block& b, const SysStatT* status) {
    // Entries 1 to 4 are the dates in both the DIRB and the FILE format, so the two layouts have
    // to keep them in the same place. The backup date is left at 0.
    b.fields[1] = status != nullptr ? slot(status->modifyTime) : 0;
    b.fields[2] = status != nullptr ? slot(status->changeTime) : 0;
    b.fields[3] = 0;
    b.fields[4] = status != nullptr ? slot(status->accessTime) : 0;
}

/* onBoundary - the stream's position, when it stands on a logical block boundary, else -1 */
int64_t onBoundary(BackupStreamO* stream) {
    int64_t at = streamAt(stream);
    return at >= 0 && at % MTF_LOGICAL_BLOCK == 0 ? at : -1;
}

// Takes the volume from the context, so the caller stores it there first. The block is rounded
// only to a multiple of 4; the caller adds a file trailer to reach the boundary the directory
// header needs.
bool writeVolumeToStream(MtfContextO* context, BackupStreamO* stream) {
    int64_t at = streamAt(stream);
    if (at < 0)
        return false;
    Bytes device = toUnicode(context->volume), machine = toUnicode("IBM PC or compatible");
    Block b;
    b.type = "VOLB";
    b.address = at / MTF_LOGICAL_BLOCK;
    b.fieldFormat = kVolbFields;
    // A drive volume such as "C:\" has a colon in second place and gets 4; other volumes get 8.
    b.fields = {context->volume[1] == ':' ? 4u : 8u,
                slot(device.data()),
                slot(uint32_t(device.size())),
                0,
                0,
                slot(machine.data()),
                slot(uint32_t(machine.size())),
                slot(int32_t(now()))};
    Bytes out;
    return pack(out, b) && send(stream, out);
}

bool writeDirToStream(MtfContextO* context, BackupStreamO* stream, SysStatT* status) {
    int64_t at = onBoundary(stream);
    if (at < 0) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Out of phase, or lost stream");
        return false;
    }
    const char* directory = context->directory != nullptr ? context->directory : "";
    ModuleTrace(21, 0, TRACE_LIBNORMAL, "Directory header '%s' at %lld", directory,
                static_cast<long long>(at));
    // Raised before the block is built, so the id written here is the one that later file headers
    // copy from the context as their directory.
    context->directoryId++;
    Bytes name = dirName(split(directory, '\\'));
    Block b;
    b.type = "DIRB";
    b.address = at / MTF_LOGICAL_BLOCK;
    b.fieldFormat = kDirbFields;
    b.fields.assign(8, 0);
    statusDates(b, status);
    b.fields[5] = slot(context->directoryId);
    b.osFormat = kNtDirOs;
    // A null status, used for a directory written on the way to a file, gives attributes 16 along
    // with zero dates.
    b.os = {status != nullptr ? slot(status->attributes) : 16};
    Bytes out;
    if (!named(out, b, 6, name, "PNAM"))
        return false;
    // The name stream sits at the end of out, so its position is the end less the rounded size of
    // header and name.
    if (b.fields[0] & MTF_ATTR_NAME_IN_STREAM)
        ModuleTrace(22, 0, TRACE_LIBNORMAL, "Write %ld byte %4.4s stream header at %lld",
                    static_cast<long>(MTF_STREAM_HDR_SIZE), "PNAM",
                    static_cast<long long>(at + int64_t(out.size()) -
                                           roundUp4(MTF_STREAM_HDR_SIZE + int64_t(name.size()))));
    return send(stream, out);
}

bool writeFileTrailer(BackupStreamO* stream) {
    int64_t at = streamAt(stream);
    if (at < 0)
        return false;
    Bytes out = fileTrailer(at);
    ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Write %ld byte file trailer at %lld", static_cast<long>(out.size()),
                static_cast<long long>(at));
    return send(stream, out);
}

/* volumePart - the length of the volume part of a "\" path, or 0 when it has none */
size_t volumePart(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\')
        return 3;
    if (path.size() >= 5 && path[0] == '\\' && path[1] == '\\') {
        size_t server = path.find('\\', 2);
        size_t share = server == std::string::npos ? server : path.find('\\', server + 1);
        return share == std::string::npos || server == 2 || share == server + 1 ? 0 : share + 1;
    }
    size_t first = path.find('\\');
    return first == std::string::npos ? 0 : first + 1;
}

/* keepPath - the path in the context's buffer, grown to the path's length plus 1024 */
bool keepPath(MtfContextO* context, const std::string& path) {
    // The buffer only grows, with spare room so that somewhat longer paths need no new allocation.
    // The old buffer is freed after the new one is obtained, so a failed allocation leaves the
    // context as it was.
    if (context->path.size < int32_t(path.size()) + 1) {
        void* grown = MemAllocateFromPool(int64_t(path.size()) + 1024, MemGetDefaultPoolId());
        if (grown == nullptr)
            return false;
        MemFree(&context->path.data);
        context->path.data = grown;
        context->path.size = int32_t(path.size()) + 1024;
    }
    memcpy(context->path.data, path.c_str(), path.size() + 1);
    return true;
}

// The length is kept next to the text because the path comparison checks it before comparing the
// strings.
void setDirectory(MtfContextO* context, const std::string& directory) {
    MemFree(&context->directory);
    context->directory = StrDuplicateIntoPool(directory.c_str(), MemGetDefaultPoolId());
    context->directoryLength = int32_t(directory.size());
}

bool validContext(const MtfContextO* context) {
    return ObjCheckType(context, MTF_CONTEXT_MAGIC) == 1;
}

} // namespace

extern "C" {

// Builds the TAPE block and places the caller's data at the end of the first logical block rather
// than behind the fields. Data of 100 bytes fills bytes 920 to 1019, followed by the length in
// bytes 1020 to 1023, high byte first, so a reader can find the data by working back from the end.
int32_t MtfCreateLabel(TapeDataO** out, int32_t size, const char* mediaName, uint32_t familyId,
                       int32_t sequence, const void* data, int32_t length) {
    if (out == nullptr || length < 0 || (length > 0 && data == nullptr))
        return 0;
    Bytes media = toUnicode(mediaName != nullptr ? mediaName : ""), software = toUnicode(MTF_SOFTWARE_NAME);
    Block b;
    b.type = "TAPE";
    b.firstEvent = MTF_LOGICAL_BLOCK;
    b.fieldFormat = kTapeFields;
    // A family id of 0 starts a new family: the current time becomes its id and the sequence is 1
    // whatever the caller passed. For an existing family, a sequence below 1 is raised to 1.
    uint32_t family = familyId != 0 ? familyId : uint32_t(now());
    b.fields = {family,
                0,
                slot(familyId == 0 ? 1 : std::max(sequence, 1)),
                0,
                0,
                0,
                slot(media.data()),
                slot(uint32_t(media.size())),
                0,
                0,
                0,
                0,
                slot(software.data()),
                slot(uint32_t(software.size())),
                MTF_LOGICAL_BLOCK,
                0,
                slot(int32_t(now())),
                1};
    Bytes block;
    if (!pack(block, b))
        return 0;
    // Room is what remains between the end of the block's strings and byte 1020, so longer media
    // names leave less for the data.
    int64_t room = kLabelDataEnd - blockLength(b);
    if (room < length) {
        ModuleTrace(30, 0, TRACE_ALWAYS, "No room for halvoren data, only %ld", static_cast<long>(room));
        return 0;
    }
    // The piece has at least one logical block; a larger size adds zeros behind it and does not
    // move the data or its length.
    block.resize(size_t(std::max(size, MTF_LOGICAL_BLOCK)), 0);
    if (length > 0)
        memcpy(block.data() + kLabelDataEnd - length, data, size_t(length));
    for (int i = 0; i < 4; i++)
        block[size_t(kLabelDataEnd + i)] = uint8_t(uint32_t(length) >> (24 - 8 * i));
    return give(out, block) ? 1 : 0;
}

int32_t MtfCreateSset(TapeDataO** out, const char* savesetName, const char* backupName, int32_t first,
                      int32_t segment) {
    if (out == nullptr)
        return 0;
    int32_t number = dataSetNumber(first, segment);
    ModuleTrace(31, 0, TRACE_LIBNORMAL,
                "Creating saveset header segment %ld, first on tape %ld, saveset id %ld",
                static_cast<long>(segment), static_cast<long>(first), static_cast<long>(number));
    char description[80];
    // The precision cuts the name to 50 bytes, so with the 10 before it the text stays within the
    // 80-byte buffer.
    snprintf(description, sizeof description, "Backup of %.50s", backupName != nullptr ? backupName : "");
    Bytes name = toUnicode(savesetName != nullptr ? savesetName : ""), text = toUnicode(description),
          user = toUnicode("Halvoren");
    Block b;
    b.type = "SSET";
    b.attributes = 0x100;
    b.firstEvent = MTF_LOGICAL_BLOCK;
    b.fieldFormat = kSsetFields;
    b.fields = {0,
                0,
                0,
                0,
                slot(number),
                slot(name.data()),
                slot(uint32_t(name.size())),
                slot(text.data()),
                slot(uint32_t(text.size())),
                0,
                0,
                slot(user.data()),
                slot(uint32_t(user.size())),
                0,
                0,
                0,
                slot(int32_t(now())),
                1,
                0};
    Bytes block;
    if (!pack(block, b)) {
        ModuleTrace(32, 0, TRACE_ALWAYS, "Failed to create block header for saveset");
        return 0;
    }
    return give(out, block) ? 1 : 0;
}

int32_t MtfCreateVolumeHeader(TapeDataO** out, const char* volume, int32_t address, int32_t flag) {
    if (out == nullptr || volume == nullptr)
        return 0;
    std::string device = volume;
    // One trailing backslash is removed unless the name starts with a slash: "C:\" becomes "C:",
    // while a name such as "/usr" is kept.
    if (!device.empty() && device[0] != '/' && device.back() == '\\')
        device.pop_back();
    Bytes name = toUnicode(device), machine = toUnicode("Unix");
    Block b;
    b.type = "VOLB";
    // The first event at 1024 makes the piece a whole logical block, so no padding stream has to
    // follow it.
    b.firstEvent = MTF_LOGICAL_BLOCK;
    b.address = address;
    b.fieldFormat = kVolbFields;
    b.fields = {flag == 0 ? 0x80000004u : 4u,
                slot(name.data()),
                slot(uint32_t(name.size())),
                0,
                0,
                slot(machine.data()),
                slot(uint32_t(machine.size())),
                slot(int32_t(now()))};
    Bytes block;
    return pack(block, b) && give(out, block) ? 1 : 0;
}

int32_t MtfCreateDirHeader(TapeDataO** out, const char* finalPart, ListO* components, const uint8_t* status,
                           void* unused, int32_t directoryId, int32_t address, void* fileFollows) {
    (void)unused;
    ModuleTrace(33, 0, TRACE_LIBNORMAL, "MtfCreateDirHeader(%p,%p,...,0x%lx,%ld,%ld)",
                static_cast<const void*>(finalPart), static_cast<void*>(components),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fileFollows)),
                static_cast<long>(directoryId), static_cast<long>(address));
    if (out == nullptr)
        return 0;
    std::vector<std::string> parts;
    int32_t count = 0;
    ListGetItemCount(components, &count);
    // List positions start at 1. An item that cannot be fetched fails the whole call, while items
    // of other types and empty names are left out of the path.
    for (int32_t i = 1; i <= count; i++) {
        void* item = nullptr;
        if (ListGetNthItem(&item, components, i) != 1)
            return 0;
        const char* text = nullptr;
        if (ObjCheckType(item, PATH_COMPONENT_MAGIC))
            text = static_cast<PathComponentO*>(item)->name;
        else if (ObjCheckType(item, OBJ_STRING_MAGIC))
            text = static_cast<ObjStringO*>(item)->text;
        ObjRelease(&item);
        ModuleTrace(34, 0, TRACE_LIBVERBOSE, "Part name: '%s'", text != nullptr ? text : "");
        if (text != nullptr && *text != 0)
            parts.push_back(text);
    }
    if (finalPart != nullptr && *finalPart != 0) {
        ModuleTrace(35, 0, TRACE_LIBVERBOSE, "Final Part name: '%s'", finalPart);
        parts.push_back(finalPart);
    } else {
        ModuleTrace(36, 0, TRACE_LIBVERBOSE, "No final Part name");
    }
    MtfFileStatusT st;
    Block b;
    b.type = "DIRB";
    b.address = address;
    b.fieldFormat = kDirbFields;
    b.osFormat = kOwnOs;
    // This has to run before the fields are set, because it fills st, which supplies the three
    // dates below. They share the modification time.
    b.os = ownOs(status, &st);
    b.fields = {MTF_ATTR_OWN_OS_DATA | (fileFollows == nullptr ? MTF_ATTR_ALONE : 0u),
                slot(st.modifyTime),
                slot(st.modifyTime),
                0,
                slot(st.modifyTime),
                slot(directoryId),
                0,
                0};
    Bytes block;
    if (!named(block, b, 6, dirName(parts), "PNAM"))
        return 0;
    // fileFollows is only tested for null. With no file following, the piece is padded to a block
    // boundary here; the padding is reckoned from the piece's own size, so it is right only for a
    // piece that starts on a boundary.
    if (fileFollows == nullptr)
        append(block, fileTrailer(int64_t(block.size())));
    return give(out, block) ? 1 : 0;
}

int32_t MtfCreateFileHeader(TapeDataO** out, const char* name, uint32_t sizeLow, uint32_t sizeHigh,
                            const uint8_t* status, void* unused, int32_t directoryId, int32_t fileId,
                            int32_t address) {
    (void)unused;
    ModuleTrace(37, 0, TRACE_LIBNORMAL, "MtfCreateFileHeader(%p,%s,..,0x%lx,%ld,%ld,%ld)",
                static_cast<void*>(out), name != nullptr ? name : "(null)",
                static_cast<unsigned long>(sizeLow), static_cast<long>(directoryId),
                static_cast<long>(fileId), static_cast<long>(address));
    if (out == nullptr || name == nullptr)
        return 0;
    MtfFileStatusT st;
    Block b;
    b.type = "FILE";
    // The high half is widened before the shift: a sizeHigh of 1 and a sizeLow of 0 give
    // 4294967296.
    b.size = int64_t(uint64_t(sizeHigh) << 32 | sizeLow);
    b.address = address;
    b.fieldFormat = kFileFields;
    b.osFormat = kOwnOs;
    // Fills st for the dates below, so it has to come before them.
    b.os = ownOs(status, &st);
    b.fields = {MTF_ATTR_OWN_OS_DATA,
                slot(st.modifyTime),
                slot(st.modifyTime),
                0,
                slot(st.modifyTime),
                slot(directoryId),
                slot(fileId),
                0,
                0,
                0};
    Bytes block;
    return named(block, b, 8, terminated(name), "FNAM") && give(out, block) ? 1 : 0;
}

int32_t MtfCreateFileTrailer(TapeDataO** out, uint32_t positionLow, uint32_t positionHigh) {
    return out != nullptr && give(out, fileTrailer(int64_t(uint64_t(positionHigh) << 32 | positionLow))) ? 1
                                                                                                         : 0;
}

int32_t MtfCreateEset(TapeDataO** out, int32_t first, int32_t segment) {
    if (out == nullptr)
        return 0;
    Block b;
    b.type = "ESET";
    b.firstEvent = MTF_LOGICAL_BLOCK;
    b.fieldFormat = kEsetFields;
    b.fields = {0, 0, 0, 0, 0, 0, 0, slot(dataSetNumber(first, segment)), slot(int32_t(now()))};
    Bytes block;
    if (!pack(block, b))
        return 0;
    Bytes pad = streamHeader("SPAD", 0, 0);
    // Done after pack, which would otherwise clear the bytes. The header takes bytes 88 to 109 of
    // the 1024-byte block, so the size of the piece does not change.
    std::copy(pad.begin(), pad.end(), block.begin() + 88);
    return give(out, block) ? 1 : 0;
}

int32_t MtfCreateSavesetTrailer(TapeDataO** out) {
    if (out == nullptr)
        return 0;
    Block b;
    b.type = "ESPB";
    b.firstEvent = MTF_LOGICAL_BLOCK;
    // An empty format rather than null, since blockLength reads the string. With no fields, the
    // block is the common header followed by zeros up to 1024.
    b.fieldFormat = "";
    Bytes block;
    return pack(block, b) && give(out, block) ? 1 : 0;
}

int32_t MtfWriteSsetToStream(MtfContextO* context, BackupStreamO* stream) {
    int32_t format = 0, filePosition = 0;
    if (!validContext(context) || BackupStreamGetMediaDetails(stream, &format, &filePosition) != 1)
        return 0;
    TapeDataO* sset = nullptr;
    // The stream's file position serves as the segment and first is 0, so file positions 1 and 2
    // both belong to data set 1 and position 3 starts data set 2.
    if (!MtfCreateSset(&sset, "Halvoren Saveset", "\\", 0, filePosition))
        return 0;
    ModuleTrace(40, 0, TRACE_LIBNORMAL, "Write %ld Saveset header", static_cast<long>(sset->data.size));
    int32_t result = sendTapeData(stream, sset) ? 1 : 0;
    ObjRelease(&sset);
    return result;
}

int32_t MtfWriteFileHeaderToStream(MtfContextO* context, BackupStreamO* stream, const char* name,
                                   SysStatT* status) {
    // The address is derived from this position, which is why a stream that is not on a boundary
    // is refused.
    int64_t at = onBoundary(stream);
    if (!validContext(context) || name == nullptr || at < 0)
        return 0;
    ModuleTrace(41, 0, TRACE_LIBNORMAL, "File Header '%s' at %lld", name, static_cast<long long>(at));
    // File ids count up across directories and are not reset when the directory changes.
    context->fileId++;
    Block b;
    b.type = "FILE";
    b.address = at / MTF_LOGICAL_BLOCK;
    b.size = status != nullptr ? status->size : 0;
    b.fieldFormat = kFileFields;
    b.fields.assign(10, 0);
    statusDates(b, status);
    b.fields[0] = 0;
    // Ties the file to the last directory header written through this context, so that header has
    // to be sent first.
    b.fields[5] = slot(context->directoryId);
    b.fields[6] = slot(context->fileId);
    // Without a status the file is written with attributes 128, size 0 and zero dates.
    uint32_t attributes = status != nullptr ? uint32_t(status->attributes) : 128u;
    ModuleTrace(42, 0, TRACE_LIBVERBOSE, "File attributes %lx", static_cast<unsigned long>(attributes));
    b.osFormat = kNtFileOs;
    b.os = {attributes, 0, 0, 0, 0};
    Bytes out;
    return named(out, b, 8, terminated(name), "FNAM") && send(stream, out) ? 1 : 0;
}

// Splits the path, updates the volume and directory in the context and writes the headers that
// differ from the previous call. For "C:/Docs/Old/a.txt" the volume is "C:\", the directory
// "Docs\Old" and the file "a.txt"; a second file in that directory gets just a FILE block.
int32_t MtfWriteFileIntroToStream(int64_t* position, MtfContextO* context, BackupStreamO* stream,
                                  const char* path, SysStatT* status) {
    ModuleTrace(43, 0, TRACE_LIBNORMAL, "MtfWriteFileIntroToStream(%p, %p, %p, %s, %p)",
                static_cast<void*>(position), static_cast<void*>(context), static_cast<void*>(stream),
                path != nullptr ? path : "(null)", static_cast<void*>(status));
    if (!validContext(context) || path == nullptr)
        return 0;
    std::string p = path;
    std::replace(p.begin(), p.end(), '/', '\\');
    if (!keepPath(context, p))
        return 0;
    size_t volumeLength = volumePart(p);
    // The upper limit leaves space for the terminating zero that is copied into the context's
    // fixed volume array.
    if (volumeLength == 0 || volumeLength >= sizeof context->volume) {
        ModuleTrace(44, 0, TRACE_ALWAYS, "Invalid path name");
        return 0;
    }
    std::string volume = p.substr(0, volumeLength), rest = p.substr(volumeLength);
    bool newVolume = false, newDirectory = false;
    if (strcasecmp(volume.c_str(), context->volume) != 0) {
        memcpy(context->volume, volume.c_str(), volume.size() + 1);
        ModuleTrace(45, 0, TRACE_LIBNORMAL, "Change to volume '%s'", context->volume);
        // Directories are relative to their volume, so the old one is dropped. Setting
        // newDirectory here matters for files in the root: their empty directory equals the
        // cleared one, and the comparison below would not ask for a header.
        MemFree(&context->directory);
        context->directoryLength = 0;
        newVolume = newDirectory = true;
    }
    // The POSIX file type bits of the mode decide. A null status is treated as a file.
    bool isDirectory = status != nullptr && (status->mode & 0xf000) == 0x4000;
    std::string directory = rest, file;
    if (!isDirectory) {
        size_t last = rest.rfind('\\');
        file = last == std::string::npos ? rest : rest.substr(last + 1);
        directory = last == std::string::npos ? std::string() : rest.substr(0, last);
        ModuleTrace(46, 0, TRACE_LIBVERBOSE, "Backup file '%s'", file.c_str());
    }
    // The comparison ignores case, as does the one for the volume, so paths differing only in case
    // share one header.
    if (int32_t(directory.size()) != context->directoryLength ||
        strcasecmp(directory.c_str(), context->directory != nullptr ? context->directory : "") != 0) {
        setDirectory(context, directory);
        ModuleTrace(47, 0, TRACE_LIBVERBOSE, "Backup dirctory '%s", directory.c_str());
        newDirectory = true;
    }
    if (newVolume) {
        ModuleTrace(48, 0, TRACE_LIBVERBOSE, "Need to write volume header");
        // The trailer brings the stream to a boundary, without which the directory header that
        // follows would be refused.
        if (!writeVolumeToStream(context, stream) || !writeFileTrailer(stream)) {
            ModuleTrace(49, 0, TRACE_ALWAYS, "Failed to write volume header");
            return 0;
        }
    }
    if (newDirectory) {
        ModuleTrace(50, 0, TRACE_LIBVERBOSE, "Need to write directory header");
        if (isDirectory) {
            ModuleTrace(51, 0, TRACE_LIBVERBOSE, "Will not be writing a file");
            // Receives the start of the directory block, after any volume header. When the
            // directory is the current one already, nothing is written for it and *position keeps
            // its old value.
            if (position != nullptr)
                *position = streamAt(stream);
            if (!writeDirToStream(context, stream, status)) {
                ModuleTrace(52, 0, TRACE_ALWAYS, "Failed to write directory header");
                return 0;
            }
        } else {
            ModuleTrace(53, 0, TRACE_LIBVERBOSE, "Will be writing a file");
            // The status describes the file, so the directory gets null instead. The trailer is
            // needed because the file header has to start on a boundary; in the directory case
            // above it is left to the caller.
            if (!writeDirToStream(context, stream, nullptr) || !writeFileTrailer(stream)) {
                ModuleTrace(54, 0, TRACE_ALWAYS, "Failed to write directory header/trailer");
                return 0;
            }
        }
    }
    if (!isDirectory) {
        ModuleTrace(55, 0, TRACE_LIBVERBOSE, "Need to write a file header");
        if (position != nullptr)
            *position = streamAt(stream);
        if (!MtfWriteFileHeaderToStream(context, stream, file.c_str(), status)) {
            ModuleTrace(56, 0, TRACE_ALWAYS, "Failed to write file header");
            return 0;
        }
    }
    return 1;
}

// Writes the header that precedes a stream's data, with the name, if there is one, as the first
// part of the data. The caller sends the data itself afterwards.
int32_t MtfWriteStreamHeaderToStream(int32_t* skip, MtfContextO* context, BackupStreamO* stream,
                                     MediaFormatDataStreamO* description) {
    if (skip != nullptr)
        *skip = 0;
    // The description has to hold at least 8 bytes, since two 32-bit values are read from it.
    if (!validContext(context) || !ObjCheckType(description, MEDIA_FORMAT_DATA_STREAM_MAGIC) ||
        description->desc.data == nullptr || description->desc.size < 8)
        return 0;
    const uint8_t* desc = static_cast<const uint8_t*>(description->desc.data);
    int32_t type = int32_t(GetLe32(desc + MTF_DESC_TYPE_AT));
    const MtfStreamIdT* id = MtfStreamIds;
    // The table ends with an entry whose id is 0. A type not found there is not an error: the call
    // writes nothing, returns 1 and sets *skip, telling the caller to leave that stream out.
    while (id->id != 0 && id->type != type)
        ++id;
    if (id->id == 0) {
        if (skip != nullptr)
            *skip = 1;
        return 1;
    }
    // The fifth byte stays 0 and ends the text, because the id fills just the first four.
    char letters[5] = {};
    PutLe32(letters, id->id);
    bool withName = description->nameLength > 0 && description->name != nullptr;
    // The name ends at its first zero byte or at nameLength, whichever comes first, so it needs no
    // terminator.
    int64_t nameLength = withName ? int64_t(strnlen(description->name, size_t(description->nameLength))) : 0;
    Bytes out = streamHeader(letters, GetLe32(desc + MTF_DESC_ATTRIBUTES_AT),
                             description->length + (withName ? 4 + nameLength : 0));
    if (withName) {
        Bytes inlineName(size_t(4 + nameLength), 0);
        PutLe32(inlineName.data(), uint32_t(nameLength));
        memcpy(inlineName.data() + 4, description->name, size_t(nameLength));
        append(out, inlineName);
    }
    ModuleTrace(57, 0, TRACE_LIBVERBOSE, "Write %ld byte %4.4s stream header at %lld",
                static_cast<long>(out.size()), letters, static_cast<long long>(streamAt(stream)));
    return send(stream, out) ? 1 : 0;
}

// Pads the stream's data with zeros to a multiple of 4, where the next stream header can start. At
// position 1021 three bytes are sent; at 1024 none, which still succeeds.
int32_t MtfWriteStreamTrailerToStream(MtfContextO* context, BackupStreamO* stream) {
    int64_t at = streamAt(stream);
    if (!validContext(context) || at < 0)
        return 0;
    Bytes out(size_t((4 - at % 4) % 4), 0);
    ModuleTrace(58, 0, TRACE_LIBVERBOSE, "Write %ld byte stream trailer at %lld",
                static_cast<long>(out.size()), static_cast<long long>(at));
    return send(stream, out) ? 1 : 0;
}

// To be called after the last stream of a file or directory, so that the next header, or the
// saveset trailer, finds the stream on a block boundary.
int32_t MtfWriteFileTrailerToStream(MtfContextO* context, BackupStreamO* stream) {
    return validContext(context) && writeFileTrailer(stream) ? 1 : 0;
}

namespace {

/* writeEset - ESET (first 0, segment the stream's file position) through the stream's trailer */
int32_t writeEset(BackupStreamO* stream) {
    int32_t format = 0, filePosition = 0;
    TapeDataO* eset = nullptr;
    if (BackupStreamGetMediaDetails(stream, &format, &filePosition) != 1 ||
        !MtfCreateEset(&eset, 0, filePosition))
        return 0;
    // The ESET goes through the stream's trailer call instead of the ordinary data path, and that
    // call's result is returned unchanged. The piece is released whether or not it succeeded.
    int32_t result = BackupStreamWriteTrailer(stream, &eset->data);
    ObjRelease(&eset);
    return result;
}

/* writeEspb - the saveset trailer block */
bool writeEspb(BackupStreamO* stream) {
    TapeDataO* espb = nullptr;
    if (!MtfCreateSavesetTrailer(&espb))
        return false;
    ModuleTrace(59, 0, TRACE_LIBNORMAL, "write %ld byte saveset trailer at %lld",
                static_cast<long>(espb->data.size), static_cast<long long>(streamAt(stream)));
    bool sent = sendTapeData(stream, espb);
    ObjRelease(&espb);
    return sent;
}

} // namespace

int32_t MtfWriteSavesetTrailerToStream(MtfContextO* context, BackupStreamO* stream) {
    if (!validContext(context))
        return 0;
    if (onBoundary(stream) < 0) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Out of phase, or lost stream");
        return 0;
    }
    // ESPB has to go first: it closes the data on the stream, and the ESET follows as the trailer.
    // If it cannot be sent, no ESET is written.
    if (!writeEspb(stream))
        return 0;
    return writeEset(stream);
}

// Writes a complete saveset with one empty file, "C:\" plus name, with size 0 and zero dates. The
// ESET is not part of it and comes from MtfWriteDummySavesetTrailerToStream.
int32_t MtfWriteDummySavesetToStream(BackupStreamO* stream, const char* name) {
    MtfContextO* context = nullptr;
    if (name == nullptr || !MtfInitializeContext(&context))
        return 0;
    std::string path = std::string("C:\\") + name;
    // The chain stops at the first step that fails. The file trailer completes the file's block
    // before ESPB, and the flush comes last so that it covers what was sent before; the context is
    // released in either case.
    int32_t result = MtfWriteSsetToStream(context, stream) &&
                             MtfWriteFileIntroToStream(nullptr, context, stream, path.c_str(), nullptr) &&
                             writeFileTrailer(stream) && writeEspb(stream) &&
                             BackupStreamFlushBuffer(stream) == 1
                         ? 1
                         : 0;
    MtfReleaseContext(&context);
    return result;
}

int32_t MtfWriteDummySavesetTrailerToStream(BackupStreamO* stream) {
    return writeEset(stream);
}

} // extern "C"
