/*
 * NAME
 *      tapefmt - media labels dispatched on the format code, and the blocks of one saveset
 *      built in memory and parsed from a buffer in either format
 *
 * DIAGNOSTICS
 *      Traced under "TAPEFMAT".
 */
#include <string.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "pathint.h"
#include "plugin/cpio.h"
#include "plugin/hv5label.h"
#include "plugin/mtfblocks.h"
#include "plugin/mtfparse.h"
#include "plugin/plgpath.h"
#include "plugin/tapefmt.h"

// Builds and parses media labels and the blocks of one saveset, sending each call to the cpio or
// the MTF routines by format code. The label functions keep no state of their own. The saveset
// functions share a TapeFormatO context holding the position, byte counters and current directory,
// so calls must follow the order of the medium: saveset header, then for each entry a file header,
// its stream headers and trailers and a file trailer, and last the saveset trailer. Builders
// return pieces for the caller to write, with stream data written by the caller in between;
// parsers report how many bytes they consumed.
HV_TRACE_MODULE("TAPEFMAT")

namespace {
const char* verdict(int32_t result) {
    return result ? "TRUE" : "FALSE";
}
} // namespace

extern "C" {

// Returns the format's own builder result, or 0 when no label can be built. The HV5 codes are
// refused here although TapeParseLabel recognises such labels, and a code outside the listed cases
// gives 0 without a message of its own.
int32_t TapeCreateLabel(TapeDataO** out, int32_t blockSize, const char* mediaName, uint32_t familyId,
                        int32_t sequence, const void* data, int32_t length, int32_t format) {
    int32_t result = 0;
    switch (format) {
    case TAPE_FORMAT_CPIO:
        result = CpioCreateLabel(out, blockSize, data, length);
        break;
    case TAPE_FORMAT_MTF:
        result = MtfCreateLabel(out, blockSize, mediaName, familyId, sequence, data, length);
        break;
    case TAPE_FORMAT_NONE:
    case TAPE_FORMAT_NONE_TOO:
        ModuleTrace(1, 0, TRACE_ALWAYS, "No Format sepecified");
        break;
    case TAPE_FORMAT_HV5_UNIX:
    case TAPE_FORMAT_HV5_NT:
        ModuleTrace(2, 0, TRACE_ALWAYS, "Invalid Format sepecified");
        break;
    default:
        break;
    }
    ModuleTrace(3, 0, TRACE_LIBNORMAL, "%s = TapeCreateLabel", verdict(result));
    return result;
}

// Tries the parsers in a fixed order and stops at the first that accepts the buffer. *format is
// written only on a match, so after a result of 0 it still holds what the caller put there.
int32_t TapeParseLabel(int32_t* format, const uint8_t* buffer, int32_t length, void* data,
                       int32_t* dataLength) {
    int32_t found = TAPE_FORMAT_NONE;
    if (format != nullptr && buffer != nullptr && length > 0) {
        // dataLength goes in as the room the caller has and comes out as the length found. The
        // value is kept because the cpio attempt may change it, and the MTF attempt must start
        // from the caller's figure.
        int32_t asked = dataLength != nullptr ? *dataLength : 0;
        if (CpioParseLabel(buffer, length, data, dataLength)) {
            found = TAPE_FORMAT_CPIO;
        } else {
            if (dataLength != nullptr)
                *dataLength = asked;
            if (MtfParseLabel(buffer, length, data, dataLength))
                found = TAPE_FORMAT_MTF;
            else if (Hv5UnixParseLabel(buffer, length))
                found = TAPE_FORMAT_HV5_UNIX;
            else if (Hv5NTParseLabel(buffer, length))
                found = TAPE_FORMAT_HV5_NT;
            else if (AsfParseLabel(buffer, length))
                found = TAPE_FORMAT_FOREIGN;
            // The HV5 and foreign parsers are given no data pointer, so a length of 0 tells the
            // caller that nothing was copied. The test compares code numbers, so the numbering of
            // the TAPE_FORMAT values matters here.
            if (found > TAPE_FORMAT_MTF && dataLength != nullptr)
                *dataLength = 0;
        }
        if (found != TAPE_FORMAT_NONE)
            *format = found;
    }
    int32_t result = found != TAPE_FORMAT_NONE ? 1 : 0;
    ModuleTrace(4, 0, TRACE_LIBNORMAL, "%s = TapeParseLabel", verdict(result));
    return result;
}

} // extern "C"

/*
 * The saveset functions. Each builder hands back one TAPE_DATA, joining its pieces in order;
 * each parser reports consumed -1 and leaves the context as it was when the buffer is short.
 */
namespace {

using Bytes = std::vector<uint8_t>;

// The gate for the saveset functions: a null context, an object of another type or a format other
// than cpio and MTF is refused. Code after it can therefore treat "not cpio" as MTF.
bool validTape(TapeFormatO* c) {
    if (c == nullptr || ObjCheckType(c, TAPE_FORMAT_MAGIC) != 1)
        return false;
    if (c->format == TAPE_FORMAT_CPIO || c->format == TAPE_FORMAT_MTF)
        return true;
    ModuleTrace(10, 0, TRACE_ALWAYS, "Unsupported Tape format type requested");
    return false;
}

// Traces the outcome under the function's name and reduces it to 0 or 1, so that a function can
// end with one return statement whatever nonzero value its helper gave.
int32_t said(int32_t result, const char* name) {
    ModuleTrace(11, 0, TRACE_LIBNORMAL, "%s = %s", verdict(result), name);
    return result ? 1 : 0;
}

/* taken - the bytes of a built piece, the piece released */
Bytes taken(TapeDataO*& piece) {
    Bytes out;
    // A null or empty piece gives no bytes, which lets TapeCreateDummySaveset append the result of
    // a step that was skipped. The pointer comes by reference so that the release acts on the
    // caller's own variable, which the next builder fills again.
    if (piece != nullptr && piece->data.size > 0) {
        const auto* p = static_cast<const uint8_t*>(piece->data.data);
        out.assign(p, p + piece->data.size);
    }
    ObjRelease(&piece);
    return out;
}

// Copies the joined bytes into one new TAPE_DATA of exactly that size. An empty vector still gives
// an object, of size 0; the copy is skipped then because data() may be null.
bool give(TapeDataO** out, const Bytes& bytes) {
    if (!MtfTapeDataCreate(out, int32_t(bytes.size())))
        return false;
    if (!bytes.empty())
        memcpy((*out)->data.data, bytes.data(), bytes.size());
    return true;
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The position n counts from 1. A null list, a position that cannot be fetched, an item of another
// type and a component without a name all give an empty string, so callers cannot tell these cases
// apart.
std::string componentName(ListO* list, int32_t n) {
    void* item = nullptr;
    if (list == nullptr || ListGetNthItem(&item, list, n) != 1)
        return {};
    std::string name;
    if (ObjCheckType(item, PATH_COMPONENT_MAGIC) == 1 && static_cast<PathComponentO*>(item)->name != nullptr)
        name = static_cast<PathComponentO*>(item)->name;
    // ListGetNthItem hands over a reference that must be released here. The name is copied into
    // the string first because the item may go away with that reference.
    ObjRelease(&item);
    return name;
}

// A null list counts as empty, which lets callers pass a directory that has not been set yet.
int32_t countOf(ListO* list) {
    int32_t n = 0;
    if (list != nullptr)
        ListGetItemCount(list, &n);
    return n;
}

/* sameDirectory - whether the current directory is the parent path, component by component */
bool sameDirectory(ListO* current, ListO* parent) {
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Compare parents");
    int32_t n = countOf(current);
    // Unequal depth settles it without comparing names. Two empty paths are equal, also when one
    // of them is a null list, so an entry with no path in a new context needs no interim directory
    // block.
    if (n != countOf(parent))
        return false;
    for (int32_t i = 1; i <= n; i++) {
        std::string a = componentName(current, i), b = componentName(parent, i);
        if (a != b) {
            ModuleTrace(13, 0, TRACE_LIBVERBOSE, "Mismatch '%s' - '%s'", a.c_str(), b.c_str());
            return false;
        }
        ModuleTrace(14, 0, TRACE_LIBVERBOSE, "Match '%s'", a.c_str());
    }
    return true;
}

/* copyPath - a new list of the path's components, extended by name when it is not empty */
ListO* copyPath(ListO* path, const char* name) {
    // A null path starts an empty list instead of failing. If the name cannot be appended the copy
    // is released, so that a path lacking its last component is not handed back. The caller owns
    // the new list.
    ListO* copy = nullptr;
    if (path != nullptr ? ListDuplicate(&copy, path) != 1
                        : ListCreateFromPool(&copy, PATH_COMPONENT_MAGIC, MemGetDefaultPoolId()) != 1)
        return nullptr;
    if (name != nullptr && *name != 0 && !hvplugin::appendComponent(copy, name))
        ObjRelease(&copy);
    return copy;
}

/* belowDevice - a new list of the path's components after its first, the device's */
ListO* belowDevice(ListO* path) {
    ListO* out = nullptr;
    if (ListCreateFromPool(&out, PATH_COMPONENT_MAGIC, MemGetDefaultPoolId()) != 1)
        return nullptr;
    // List positions count from 1, so starting at 2 leaves out the device: C:, docs, sub becomes
    // docs, sub. A path of one component, or none, gives an empty list.
    for (int32_t i = 2; i <= countOf(path); i++) {
        void* item = nullptr;
        if (ListGetNthItem(&item, path, i) != 1 || ListAddLastItem(out, item) != 1) {
            ObjRelease(&item);
            ObjRelease(&out);
            return nullptr;
        }
        // The reference from ListGetNthItem is dropped on each pass, whether or not the add
        // worked; the new list has to hold the item by a reference of its own.
        ObjRelease(&item);
    }
    return out;
}

// Takes ownership of the list and releases the previous one. A null list leaves the context
// without a directory, so the next entry is taken to be on a new device.
void setDirectory(TapeFormatO* c, ListO* list) {
    ObjRelease(&c->directory);
    c->directory = list;
}

/* padded - zero bytes to the next logical block as a pad stream, after a block of length bytes */
bool padTo(Bytes& block) {
    TapeDataO* pad = nullptr;
    // The pad is worked out from the size of the bytes gathered so far, so these must begin on a
    // logical block boundary. The size is passed as the low half of a 64-bit length, with 0 as the
    // high half.
    if (MtfCreateFileTrailer(&pad, uint32_t(block.size()), 0) != 1)
        return false;
    append(block, taken(pad));
    return true;
}

/* mtfFileHeader - the volume, directory and file blocks an entry needs, in that order */
bool mtfFileHeader(Bytes& all, const char* name, ListO* parent, const uint8_t* status, int64_t size,
                   TapeFormatO* c) {
    // Blocks are gathered in all while c->position stays at the start of the entry. Each block
    // number is therefore taken from c->position plus the bytes gathered so far, and
    // TapeCreateFileHeader moves the position once everything has been built.
    std::string item = name != nullptr ? name : "";
    hv::ScopedObject<ListO> path;
    std::string device;
    // Chooses the path and device in three ways. With a parent, its first component is the device.
    // Without one, a name holding both a colon and a backslash, such as C:\, is itself the device:
    // it becomes the whole path and the item name is emptied. Any other name gets an empty path on
    // device "/".
    if (countOf(parent) > 0) {
        *path.fresh() = (copyPath(parent, nullptr));
        device = componentName(parent, 1);
    } else if (item.find(':') != std::string::npos && item.find('\\') != std::string::npos) {
        *path.fresh() = (copyPath(nullptr, item.c_str()));
        device = item;
        item.clear();
    } else {
        *path.fresh() = (copyPath(nullptr, nullptr));
        device = "/";
    }
    if (path.p == nullptr)
        return false;
    TapeDataO* piece = nullptr;
    // Only the first components are compared. An entry with an empty path never counts as being on
    // the same device, so it gets a volume block each time.
    bool sameDevice = countOf(c->directory) > 0 && countOf(path.p) > 0 &&
                      componentName(c->directory, 1) == componentName(path.p, 1);
    if (!sameDevice) {
        ModuleTrace(15, 0, TRACE_LIBVERBOSE, "Create volume header @ %llx",
                    static_cast<unsigned long long>(c->position));
        if (MtfCreateVolumeHeader(&piece, device.c_str(), MtfBlockNumber(c->position, 0), 1) != 1)
            return false;
        append(all, taken(piece));
        // Brings the volume block up to a logical block boundary, since the block that follows
        // must start on one. Nothing is added when the size is already a multiple.
        if (all.size() % MTF_LOGICAL_BLOCK != 0 && !padTo(all))
            return false;
    }
    MtfFileStatusT st = {};
    MtfFileStatusUnpack(&st, status);
    hv::ScopedObject<ListO> below(belowDevice(path.p)); /* the volume block names the device */
    if (below.p == nullptr)
        return false;
    // The top four bits of the mode give the kind of entry, and 0x4000 is the POSIX value for a
    // directory. A mode of 0, as in the dummy saveset, takes the file branch.
    if ((st.mode & 0xf000) == 0x4000) {
        ModuleTrace(16, 0, TRACE_LIBVERBOSE, "Create real directory header for '%s' @ %llx", item.c_str(),
                    static_cast<unsigned long long>(c->position + int64_t(all.size())));
        c->directories++;
        static int follows = 1; /* the caller's file trailer ends the block */
        if (MtfCreateDirHeader(&piece, item.c_str(), below.p, status, nullptr, c->directories,
                               MtfBlockNumber(c->position, int32_t(all.size())), &follows) != 1)
            return false;
        // The directory just written becomes the current one: parent C:, docs with item a gives
        // C:, docs, a. Files that name this path as their parent then match in sameDirectory and
        // need no interim block. An empty item name, as for a device, adds no component.
        setDirectory(c, copyPath(path.p, item.c_str()));
    } else {
        // A file block belongs to the directory block before it, so a file whose parent is not the
        // current directory first gets a directory block made for it. The following files in the
        // same directory share that block.
        if (!sameDirectory(c->directory, path.p)) {
            ModuleTrace(17, 0, TRACE_LIBVERBOSE, "Create interim directory header @ %llx",
                        static_cast<unsigned long long>(c->position + int64_t(all.size())));
            // The caller gave the file's status, not the directory's, so the record for the
            // interim block is all zero apart from the directory mode.
            MtfFileStatusT dir = {};
            dir.mode = 0x4000;
            uint8_t record[MTF_FILE_STATUS_SIZE];
            MtfFileStatusPack(record, &dir);
            c->directories++;
            // The last argument is null, unlike for a real directory, because no file trailer call
            // will follow to end this block. The item name is empty and the path in below
            // identifies the directory.
            if (MtfCreateDirHeader(&piece, "", below.p, record, nullptr, c->directories,
                                   MtfBlockNumber(c->position, int32_t(all.size())), nullptr) != 1)
                return false;
            append(all, taken(piece));
            setDirectory(c, copyPath(path.p, nullptr));
        }
        ModuleTrace(18, 0, TRACE_LIBVERBOSE, "Create file header for '%s' @ %llx", item.c_str(),
                    static_cast<unsigned long long>(c->position + int64_t(all.size())));
        c->files++;
        // The 64-bit size is passed as two 32-bit halves, low one first: 0x100000002 goes in as 2
        // and 1. The unsigned cast comes before the shift so that the sign is not carried into the
        // high half.
        if (MtfCreateFileHeader(&piece, item.c_str(), uint32_t(uint64_t(size)),
                                uint32_t(uint64_t(size) >> 32), status, nullptr, c->directories, c->files,
                                MtfBlockNumber(c->position, int32_t(all.size()))) != 1)
            return false;
    }
    // Counts only the last block, the entry's own, because the stream and file trailers align from
    // its start; volume and interim directory blocks before it are left out. It must be read
    // before taken releases the piece.
    c->fileBytes = piece->data.size;
    append(all, taken(piece));
    return true;
}

/* parsed - the end of a parse: a short buffer changes nothing */
int32_t shortBuffer(int32_t* consumed) {
    *consumed = -1;
    // A short buffer is reported as success. The caller tells it from damage by consumed: result 1
    // with -1 means call again with more bytes, while result 0 means the data was refused.
    return 1;
}

/* handOut - what a file header parse gives its caller; a part the caller does not ask for is freed */
void handOut(char* text, ListO* path, const uint8_t* record, int64_t entrySize, int32_t flag, char** name,
             ListO** parent, uint8_t* status, int64_t* size, int32_t* flags) {
    // The text and the path belong to the caller from here on. What *name and *parent held before
    // is overwritten without being released.
    if (name != nullptr)
        *name = text;
    else
        MemFree(&text);
    if (parent != nullptr)
        *parent = path;
    else
        ObjRelease(&path);
    if (status != nullptr)
        memcpy(status, record, MTF_FILE_STATUS_SIZE);
    if (size != nullptr)
        *size = entrySize;
    if (flags != nullptr)
        *flags = flag;
}

/* skipStreams - the streams after a bookkeeping block, up to and with its pad; -1 when the
 * buffer ends first, 0 for a damaged stream */
int64_t skipStreams(const uint8_t* buffer, int64_t length, int64_t at) {
    for (;;) {
        // The offset is measured from the start of the buffer, so the test finds block boundaries
        // only if the buffer itself starts on one. If no valid block header stands at the
        // boundary, the bytes there are read as a stream header.
        if (at % MTF_LOGICAL_BLOCK == 0) { /* a block built whole has no streams: the next block follows */
            if (length - at < MTF_DB_HDR_SIZE)
                return -1;
            if (MtfValidateDblckStructure(buffer + at) == 1)
                return at;
        }
        int32_t header = 0, padding = 0;
        int64_t streamLength = 0;
        if (MtfParseStreamHeader(buffer + at, int32_t(length - at), nullptr, &header, &streamLength,
                                 &padding) != 1)
            return 0;
        // Reaching the exact end of the buffer counts as short too, because whatever follows the
        // stream must be readable. With length 1000, at 100 and a header of 22, 878 bytes remain:
        // a stream of 877 is passed over, one of 878 gives -1. Subtracting from the length, not
        // adding to the offset, keeps a huge stream length from overflowing.
        if (header < 0 || streamLength < 0 || streamLength >= length - at - header)
            return -1;
        at += header + streamLength;
        // A pad stream is the last one of its block, so its end is where the next block begins.
        if (padding)
            return at;
        // Streams start on 4-byte boundaries: offset 102 moves on by 2 to 104, and 104 stays as it
        // is.
        at += (4 - at % 4) % 4;
    }
}

/* mtfEntry - the first entry block for the caller, past volume and other bookkeeping blocks */
int32_t mtfFileHeader(const uint8_t* buffer, int32_t length, char** name, ListO** parent, uint8_t* status,
                      int64_t* size, int32_t* flags, int32_t* consumed, TapeFormatO* c) {
    ModuleTrace(19, 0, TRACE_LIBVERBOSE, "Parse file header @ %llx",
                static_cast<unsigned long long>(c->position));
    // Progress is kept in this local offset and added to the context only when an entry is found.
    // If the buffer ends behind a skipped volume block, the position has not moved and the next
    // call must start again from the same volume block.
    int64_t at = 0;
    for (;;) {
        char* text = nullptr;
        int64_t entrySize = 0;
        int32_t attributes = 0, used = 0, entry = 0, flag = 0;
        uint8_t record[MTF_FILE_STATUS_SIZE];
        if (MtfParseFileHeader(buffer + at, int32_t(length - at), &text, &entrySize, record, &attributes,
                               &used, &entry, &flag) != 1)
            return 0;
        if (used < 0) {
            MemFree(&text);
            ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Out of data reading file header");
            return shortBuffer(consumed);
        }
        ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Got header for '%s'", text != nullptr ? text : "");
        // Compares the four-byte type at the start of the block, since a directory and a file need
        // different handling of the current path below.
        bool directory = hv::GetLe32(buffer + at) == MtfId("DIRB");
        if (!entry || (directory && flag)) { /* bookkeeping: a volume, or a directory made for a file */
            MemFree(&text);
            // The streams of a bookkeeping block are passed over to find the next block. Damage
            // (0) ends the parse with a failure, while a short buffer (-1) asks the caller for
            // more data.
            int64_t next = skipStreams(buffer, length, at + used);
            if (next == 0)
                return 0;
            if (next < 0)
                return shortBuffer(consumed);
            at = next;
            continue;
        }
        ModuleTrace(22, 0, TRACE_LIBVERBOSE, "User specific entry");
        ListO* path = nullptr;
        // The current path is kept by the MTF parser, not in the context: block parsing advances
        // it and TapeSetPositionInSaveset replaces it.
        MtfGetCurrentPath(&path);
        // For a directory the current path ends with the directory itself, so the last component
        // is dropped to leave its parent: C:, docs becomes C:. A path of one component with an
        // empty name is the device's root, which keeps its path.
        if (directory && path != nullptr && (countOf(path) > 1 || (text != nullptr && *text != 0)))
            ListRemoveLastItem(path);
        handOut(text, path, record, entrySize, flag, name, parent, status, size, flags);
        at += used;
        // Starts the counters for the new entry. fileBytes begins with the size of this block
        // alone, while position also takes in the bookkeeping blocks passed on the way. Clearing
        // atBlock lets TapeParseStreamHeader read streams again.
        c->streams = 0;
        c->streamData = 0;
        c->fileSize = entrySize;
        c->fileBytes = used;
        c->atBlock = 0;
        c->position += at;
        *consumed = int32_t(at);
        return 1;
    }
}

} // namespace

extern "C" {

// Only cpio and MTF get a context, although more format codes exist for labels.
int32_t TapeFormatInitialise(int32_t format, TapeFormatO** out) {
    ModuleTrace(30, 0, TRACE_LIBNORMAL, "TapeFormatInitialise(%d, %p)", format, static_cast<void*>(out));
    if (out == nullptr || (format != TAPE_FORMAT_CPIO && format != TAPE_FORMAT_MTF))
        return said(0, "TapeFormatInitialise");
    TapeFormatO* c = nullptr;
    if (!ObjCreate(&c, TapeFormatO, TAPE_FORMAT_MAGIC, TAPE_FORMAT_FORMAT, MemGetDefaultPoolId()))
        return said(0, "TapeFormatInitialise");
    c->format = format;
    // An MTF saveset starts at a block header, so no stream can be read until a file header has
    // been parsed. Cpio parsing does not test this flag.
    c->atBlock = format == TAPE_FORMAT_MTF ? 1 : 0;
    // The old context is released only once the new one exists, so a failure leaves *out as it
    // was. The pointer must therefore hold null or a valid object on entry.
    ObjRelease(out);
    *out = c;
    return said(1, "TapeFormatInitialise");
}

// Tells the caller whether stream headers take up bytes on the medium. For cpio
// TapeCreateStreamHeader still has to be called, but it returns an empty piece. An unusable
// context gives 0 as well.
int32_t TapeFormatUsesStreamHeaders(TapeFormatO* context) {
    return validTape(context) && context->format == TAPE_FORMAT_MTF ? 1 : 0;
}

int32_t TapeCreateSavesetHeader(TapeSavesetO* saveset, TapeDataO** out, TapeFormatO* context) {
    if (!validTape(context) || out == nullptr || saveset == nullptr ||
        ObjCheckType(saveset, TAPE_SAVESET_MAGIC) != 1)
        return said(0, "TapeCreateSavesetHeader");
    // Cpio has no saveset header; the caller gets a piece of 0 bytes, so it can write the result
    // without a special case, and the position does not move.
    if (context->format == TAPE_FORMAT_CPIO)
        return said(MtfTapeDataCreate(out, 0), "TapeCreateSavesetHeader");
    const char* name = saveset->name != nullptr ? saveset->name : "";
    ModuleTrace(31, 0, TRACE_LIBVERBOSE,
                "Create saveset header '%s' @ %llxFirst segment %ld, this segment %ld", name,
                static_cast<unsigned long long>(context->position), static_cast<long>(saveset->firstSegment),
                static_cast<long>(saveset->thisSegment));
    if (MtfCreateSset(out, name, "\\", saveset->firstSegment, saveset->thisSegment) != 1)
        return said(0, "TapeCreateSavesetHeader");
    // The segment numbers are kept because TapeCreateSavesetTrailer needs them again for the
    // end-of-set block.
    context->firstSegment = saveset->firstSegment;
    context->thisSegment = saveset->thisSegment;
    context->position += (*out)->data.size;
    return said(1, "TapeCreateSavesetHeader");
}

// Builds everything that precedes the entry's data as one piece: a single header for cpio, up to
// three blocks for MTF. The flags are not used.
int32_t TapeCreateFileHeader(const char* name, ListO* parent, const uint8_t* attributes, int64_t size,
                             int32_t flags, TapeDataO** out, TapeFormatO* context) {
    (void)flags;
    if (!validTape(context) || out == nullptr || attributes == nullptr)
        return said(0, "TapeCreateFileHeader");
    Bytes all;
    if (context->format == TAPE_FORMAT_CPIO) {
        TapeDataO* header = nullptr;
        if (CpioCreateFileHeader(&header, name, parent, attributes) != 1)
            return said(0, "TapeCreateFileHeader");
        all = taken(header);
        // Cpio stores the size in the file header, so it is remembered here:
        // TapeCreateStreamHeader accepts only a stream of this size, and the file trailer is
        // worked out from it.
        context->streamData = size;
    } else if (!mtfFileHeader(all, name, parent, attributes, size, context)) {
        return said(0, "TapeCreateFileHeader");
    } else {
        context->streamData = 0;
    }
    if (!give(out, all))
        return said(0, "TapeCreateFileHeader");
    MemFree(&context->name);
    context->name = StrDuplicateIntoPool(name != nullptr ? name : "", MemGetDefaultPoolId());
    context->streams = 0;
    // Moves the position only after the piece has been made, since the block numbers inside it
    // were taken from the old position.
    context->position += int64_t(all.size());
    return said(1, "TapeCreateFileHeader");
}

int32_t TapeCreateStreamHeader(int32_t type, int64_t size, TapeDataO** out, int32_t* outSize,
                               TapeFormatO* context) {
    if (!validTape(context) || out == nullptr)
        return said(0, "TapeCreateStreamHeader");
    if (context->format == TAPE_FORMAT_CPIO) {
        ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Create stream header @ %llx size %lld",
                    static_cast<unsigned long long>(context->position), static_cast<long long>(size));
        // A cpio entry holds one run of data whose length is already in its header, so this extra
        // stream type has no place there and is refused.
        if (type == MTF_STREAM_TYPE_ADAT)
            return said(0, "TapeCreateStreamHeader");
        // The header already written promises this length. After a file header for 500 bytes, a
        // stream of 500 is accepted and one of 499 is refused, because a reader would otherwise
        // look for the next header in the wrong place.
        if (size != context->streamData) {
            ModuleTrace(33, 0, TRACE_ALWAYS, "Stream header creation failed %lld != %lld",
                        static_cast<long long>(size), static_cast<long long>(context->streamData));
            return said(0, "TapeCreateStreamHeader");
        }
        if (!MtfTapeDataCreate(out, 0))
            return said(0, "TapeCreateStreamHeader");
        context->streams++;
        context->position += size; /* the caller's data follows */
        if (outSize != nullptr)
            *outSize = 0;
        return said(1, "TapeCreateStreamHeader");
    }
    ModuleTrace(34, 0, TRACE_LIBVERBOSE, "Create stream header @ %llx",
                static_cast<unsigned long long>(context->position));
    MediaFormatDataStreamO* d = nullptr;
    int32_t r = MtfDataStreamCreate(&d);
    if (r == 1) {
        // Type and length are written into the descriptor in little-endian order at the offsets
        // MTF defines, so the bytes do not depend on the host.
        hv::PutLe32(static_cast<uint8_t*>(d->desc.data) + MTF_DESC_TYPE_AT, uint32_t(type));
        hv::PutLe64(static_cast<uint8_t*>(d->desc.data) + MTF_DESC_LENGTH_AT, uint64_t(size));
        d->length = size;
        d->standard = type == MTF_STREAM_TYPE_STANDARD ? 1 : 0;
        r = MtfCreateStreamHeader(out, d, size);
    }
    ObjRelease(&d);
    if (r != 1)
        return said(0, "TapeCreateStreamHeader");
    context->streams++;
    // Both counters take in the data as well as the header, before the caller has written the
    // data. A 22-byte header with 100 bytes of data adds 122, while outSize reports 22. The caller
    // must write exactly size bytes for later block numbers and padding to hold.
    context->fileBytes += (*out)->data.size + size;
    context->position += (*out)->data.size + size;
    if (outSize != nullptr)
        *outSize = (*out)->data.size;
    return said(1, "TapeCreateStreamHeader");
}

int32_t TapeCreateStreamTrailer(TapeDataO** out, TapeFormatO* context) {
    if (!validTape(context) || out == nullptr)
        return said(0, "TapeCreateStreamTrailer");
    if (context->format == TAPE_FORMAT_CPIO)
        return said(MtfTapeDataCreate(out, 0), "TapeCreateStreamTrailer");
    ModuleTrace(35, 0, TRACE_LIBVERBOSE, "Create stream trailer @ %llx",
                static_cast<unsigned long long>(context->position));
    // Cutting the count to 32 bits does not change its remainder by 4, which is what the alignment
    // between streams depends on.
    if (MtfCreateStreamTrailer(out, int64_t(uint32_t(context->fileBytes))) != 1)
        return said(0, "TapeCreateStreamTrailer");
    context->fileBytes += (*out)->data.size;
    context->position += (*out)->data.size;
    return said(1, "TapeCreateStreamTrailer");
}

// Ends an entry with its padding. For cpio this follows from the size given to the file header;
// for MTF it follows from fileBytes, the bytes since the start of the entry's own block, so every
// header, stream and stream trailer must have been counted by then.
int32_t TapeCreateFileTrailer(TapeDataO** out, TapeFormatO* context) {
    if (!validTape(context) || out == nullptr)
        return said(0, "TapeCreateFileTrailer");
    if (context->format == TAPE_FORMAT_CPIO) {
        if (CpioCreateFileTrailer(out, context->streamData) != 1)
            return said(0, "TapeCreateFileTrailer");
        context->fileSize = 0;
    } else {
        ModuleTrace(36, 0, TRACE_LIBVERBOSE, "Create file trailer @ %llx",
                    static_cast<unsigned long long>(context->position));
        if (MtfCreateFileTrailer(out, uint32_t(uint64_t(context->fileBytes)),
                                 uint32_t(uint64_t(context->fileBytes) >> 32)) != 1)
            return said(0, "TapeCreateFileTrailer");
        context->fileBytes = 0;
    }
    context->position += (*out)->data.size;
    return said(1, "TapeCreateFileTrailer");
}

// For MTF two pieces are made, and endOfSet must be given. For cpio only out is filled and
// endOfSet is left untouched.
int32_t TapeCreateSavesetTrailer(TapeDataO** out, TapeDataO** endOfSet, TapeFormatO* context) {
    if (!validTape(context) || out == nullptr)
        return said(0, "TapeCreateSavesetTrailer");
    if (context->format == TAPE_FORMAT_CPIO) {
        if (CpioCreateSavesetTrailer(out) != 1)
            return said(0, "TapeCreateSavesetTrailer");
        context->position += (*out)->data.size;
        return said(1, "TapeCreateSavesetTrailer");
    }
    ModuleTrace(37, 0, TRACE_LIBVERBOSE, "Create saveset trailer @ %llx",
                static_cast<unsigned long long>(context->position));
    if (endOfSet == nullptr || MtfCreateSavesetTrailer(out) != 1)
        return said(0, "TapeCreateSavesetTrailer");
    // If the second piece fails the first is released, so that the caller is not left with half a
    // trailer.
    if (MtfCreateEset(endOfSet, context->firstSegment, context->thisSegment) != 1) {
        ObjRelease(out);
        return said(0, "TapeCreateSavesetTrailer");
    }
    // Only the trailer in out is counted; the end-of-set piece is handed over separately and does
    // not move the position.
    context->position += (*out)->data.size;
    return said(1, "TapeCreateSavesetTrailer");
}

// Runs the normal builders in order on a temporary context to make a saveset with one entry of
// size 0 and no streams, and joins the results into one piece. The end-of-set block stays a piece
// of its own.
int32_t TapeCreateDummySaveset(TapeDataO** out, TapeDataO** endOfSet, int32_t format, int32_t segment,
                               const char* savesetName, const char* fileName) {
    hv::ScopedObject<TapeFormatO> context;
    hv::ScopedObject<TapeSavesetO> saveset;
    TapeFormatO* c = nullptr;
    TapeSavesetO* s = nullptr;
    if (out == nullptr || TapeFormatInitialise(format, &c) != 1)
        return said(0, "TapeCreateDummySaveset");
    context.p = c;
    if (!ObjCreate(&s, TapeSavesetO, TAPE_SAVESET_MAGIC, TAPE_SAVESET_FORMAT, MemGetDefaultPoolId()))
        return said(0, "TapeCreateDummySaveset");
    saveset.p = s;
    s->name = StrDuplicateIntoPool(savesetName != nullptr ? savesetName : "", MemGetDefaultPoolId());
    s->thisSegment = segment;
    s->firstSegment = 0;
    // A zero status has mode 0, which is not a directory, so the MTF builder writes the entry as a
    // file.
    uint8_t zeroed[MTF_FILE_STATUS_SIZE] = {};
    Bytes all;
    TapeDataO* piece = nullptr;
    TapeDataO* end = nullptr;
    // Each later step runs only if the ones before it worked. The appends between them run
    // regardless, since a piece that was not made adds no bytes.
    bool ok = TapeCreateSavesetHeader(s, &piece, c) == 1;
    ModuleTrace(40, 0, TRACE_LIBVERBOSE, "Created dummy saveset header (%p)", static_cast<void*>(piece));
    append(all, taken(piece));
    ok = ok && TapeCreateFileHeader(fileName, nullptr, zeroed, 0, 0, &piece, c) == 1;
    ModuleTrace(41, 0, TRACE_LIBVERBOSE, "Created dummy file header (%p)", static_cast<void*>(piece));
    append(all, taken(piece));
    ok = ok && TapeCreateFileTrailer(&piece, c) == 1;
    ModuleTrace(42, 0, TRACE_LIBVERBOSE, "Created dummy file trailer (%p)", static_cast<void*>(piece));
    append(all, taken(piece));
    ok = ok && TapeCreateSavesetTrailer(&piece, &end, c) == 1;
    ModuleTrace(43, 0, TRACE_LIBVERBOSE, "Created dummy saveset trailer (%p)", static_cast<void*>(piece));
    append(all, taken(piece));
    if (!ok || !give(out, all)) {
        ObjRelease(&end);
        return said(0, "TapeCreateDummySaveset");
    }
    // Replaces what the caller held. For cpio no end-of-set block is made, so the caller's pointer
    // becomes null.
    if (endOfSet != nullptr) {
        ObjRelease(endOfSet);
        *endOfSet = end;
    } else {
        ObjRelease(&end);
    }
    return said(1, "TapeCreateDummySaveset");
}

int32_t TapeParseSavesetHeader(const uint8_t* buffer, int32_t length, int32_t* consumed,
                               TapeFormatO* context) {
    if (!validTape(context) || consumed == nullptr || (buffer == nullptr && length > 0))
        return said(0, "TapeParseSavesetHeader");
    if (context->format == TAPE_FORMAT_CPIO) {
        *consumed = 0;
        context->inSaveset = 1;
        return said(1, "TapeParseSavesetHeader");
    }
    ModuleTrace(44, 0, TRACE_LIBVERBOSE, "Parse saveset header @ %llx",
                static_cast<unsigned long long>(context->position));
    // A whole logical block is asked for although only the type is examined, because the whole
    // block is reported as consumed.
    if (length < MTF_LOGICAL_BLOCK) {
        ModuleTrace(45, 0, TRACE_LIBVERBOSE, "Insufficient data for Saveset header");
        *consumed = -1;
        return said(1, "TapeParseSavesetHeader");
    }
    // Holds only for a context that has read nothing yet. One that has already moved on, or was
    // placed further in by TapeSetPositionInSaveset, is refused.
    if (context->position != 0) {
        ModuleTrace(46, 0, TRACE_ALWAYS, "Saveset header must be at start of saveset @ %llx",
                    static_cast<unsigned long long>(context->position));
        return said(0, "TapeParseSavesetHeader");
    }
    if (MtfTypeIs(buffer, length, "SSET") != 1) {
        ModuleTrace(47, 0, TRACE_ALWAYS, "Not a saveset header");
        return said(0, "TapeParseSavesetHeader");
    }
    *consumed = MTF_LOGICAL_BLOCK;
    context->position = MTF_LOGICAL_BLOCK;
    context->inSaveset = 1;
    // The next thing on the medium is a block, so TapeParseStreamHeader returns no stream until a
    // file header has been parsed.
    context->atBlock = 1;
    return said(1, "TapeParseSavesetHeader");
}

int32_t TapeParseFileHeader(const uint8_t* buffer, int32_t length, char** name, ListO** parent,
                            uint8_t* attributes, int64_t* size, int32_t* flags, int32_t* consumed,
                            TapeFormatO* context) {
    if (!validTape(context) || consumed == nullptr || buffer == nullptr || length < 0)
        return said(0, "TapeParseFileHeader");
    if (context->format == TAPE_FORMAT_MTF)
        return said(mtfFileHeader(buffer, length, name, parent, attributes, size, flags, consumed, context),
                    "TapeParseFileHeader");
    // For cpio a file header is accepted only between the saveset header, or a call to
    // TapeSetPositionInSaveset, and the trailer entry. The MTF branch above does not test this.
    if (!context->inSaveset)
        return said(0, "TapeParseFileHeader");
    uint8_t record[MTF_FILE_STATUS_SIZE];
    int32_t used = 0, trailer = 0;
    char* text = nullptr;
    ListO* path = nullptr;
    if (CpioParseFileHeader(buffer, length, &text, &path, record, &used, &trailer) != 1)
        return said(0, "TapeParseFileHeader");
    // Tested before the context is changed, so that the same header can be parsed again once more
    // bytes are there.
    if (used < 0)
        return said(shortBuffer(consumed), "TapeParseFileHeader");
    MtfFileStatusT st = {};
    MtfFileStatusUnpack(&st, record);
    // The entry that ends a cpio archive arrives as a file header too. It is returned with success
    // and size 0, and closing the saveset here makes the next call fail.
    if (trailer)
        context->inSaveset = 0;
    context->fileSize = trailer ? 0 : st.size;
    // Kept twice because the two are used up separately: streamData by the stream header call,
    // fileSize by the file trailer, which needs it for the padding.
    context->streamData = context->fileSize;
    context->position += used;
    // Cpio has no flags of its own to return, so they are derived from the mode: 16 for a
    // directory and 0 for anything else.
    handOut(text, path, record, context->fileSize, (st.mode & 0xf000) == 0x4000 ? 16 : 0, name, parent,
            attributes, size, flags);
    *consumed = used;
    return said(1, "TapeParseFileHeader");
}

int32_t TapeParseStreamHeader(const uint8_t* buffer, int32_t length, OsDataO** stream, int64_t* size,
                              int32_t* consumed, TapeFormatO* context) {
    if (!validTape(context) || consumed == nullptr || (buffer == nullptr && length > 0))
        return said(0, "TapeParseStreamHeader");
    // The outputs are cleared first, so the early successful returns below mean "no stream": null
    // stream, size 0 and nothing consumed.
    if (stream != nullptr)
        ObjRelease(stream);
    if (size != nullptr)
        *size = 0;
    *consumed = 0;
    if (context->format == TAPE_FORMAT_CPIO) {
        // Presents the cpio file body as a single stream. The first call returns its size and
        // clears streamData, so the second call returns size 0, which ends the caller's loop. An
        // empty file gives no stream at all.
        int64_t data = context->streamData;
        context->streamData = 0;
        if (size != nullptr)
            *size = data;
        // Cpio has no stream descriptor on the medium, so a small one of four bytes holding 1 is
        // made up for the caller.
        if (data != 0 && stream != nullptr) {
            if (!ObjCreate(stream, OsDataO, OSDATA_MAGIC, OSDATA_FORMAT, MemGetDefaultPoolId()))
                return said(0, "TapeParseStreamHeader");
            (*stream)->data.data = MemAllocateFromPool(4, MemGetDefaultPoolId());
            if ((*stream)->data.data == nullptr) {
                ObjRelease(stream);
                return said(0, "TapeParseStreamHeader");
            }
            (*stream)->data.size = 4;
            hv::PutLe32((*stream)->data.data, 1);
        }
        return said(1, "TapeParseStreamHeader");
    }
    ModuleTrace(50, 0, TRACE_LIBVERBOSE, "Parse stream header @ %llx",
                static_cast<unsigned long long>(context->position));
    ModuleTrace(51, 0, TRACE_LIBVERBOSE, "Offset in file %llx",
                static_cast<unsigned long long>(context->fileBytes));
    // Set after a saveset header, a file trailer or a change of position. The bytes ahead are then
    // a block, not a stream, so this succeeds without reading them.
    if (context->atBlock) {
        ModuleTrace(52, 0, TRACE_LIBVERBOSE, "No stream returned - At block header");
        return said(1, "TapeParseStreamHeader");
    }
    int32_t header = 0, padding = 0;
    int64_t streamLength = 0;
    OsDataO* found = nullptr;
    if (MtfParseStreamHeader(buffer, length, &found, &header, &streamLength, &padding) != 1) {
        ModuleTrace(53, 0, TRACE_ALWAYS, "Failed to parse MTF stream header");
        return said(0, "TapeParseStreamHeader");
    }
    if (header < 1) {
        ModuleTrace(54, 0, TRACE_LIBVERBOSE, "Need more data to complete MTF stream header");
        ObjRelease(&found);
        return said(shortBuffer(consumed), "TapeParseStreamHeader");
    }
    /* The length is the medium's 64-bit word: one that the saveset's counters cannot carry
     * past it (above INT64_MAX, or beyond what the position can still reach) is damage. */
    int64_t span = 0, end = 0;
    // The sums are tried before anything in the context changes. A length of INT64_MAX, for
    // example, already overflows when the header size is added. end only receives the results; the
    // checks are what matter.
    if (streamLength < 0 || __builtin_add_overflow(streamLength, int64_t(header), &span) ||
        __builtin_add_overflow(context->position, span, &end) ||
        __builtin_add_overflow(context->fileBytes, span, &end)) {
        ModuleTrace(64, 0, TRACE_ALWAYS, "Invalid MTF stream length %lld",
                    static_cast<long long>(streamLength));
        ObjRelease(&found);
        return said(0, "TapeParseStreamHeader");
    }
    // Padding is not shown to the caller as a stream. Its full size, header included, is saved for
    // TapeParseFileTrailer: a header of 22 and a length of 400 give 422. Nothing is consumed, so
    // the file trailer must be parsed from the same place in the data.
    if (padding) {
        ObjRelease(&found);
        context->padBytes = streamLength + header;
        return said(1, "TapeParseStreamHeader");
    }
    context->streams++;
    // Only the header is counted now. The data length waits in streamData until
    // TapeParseStreamTrailer adds it, so the caller has to pass over that many bytes and then call
    // the trailer.
    context->streamData = streamLength;
    context->fileBytes += header;
    context->position += header;
    if (size != nullptr)
        *size = streamLength;
    if (stream != nullptr)
        *stream = found;
    else
        ObjRelease(&found);
    *consumed = header;
    return said(1, "TapeParseStreamHeader");
}

int32_t TapeParseStreamTrailer(const uint8_t* buffer, int32_t length, int32_t* consumed,
                               TapeFormatO* context) {
    if (!validTape(context) || consumed == nullptr || (buffer == nullptr && length > 0))
        return said(0, "TapeParseStreamTrailer");
    *consumed = 0;
    if (context->format == TAPE_FORMAT_CPIO)
        return said(1, "TapeParseStreamTrailer");
    ModuleTrace(55, 0, TRACE_LIBVERBOSE, "Parse stream trailer @ %llx",
                static_cast<unsigned long long>(context->position));
    if (context->atBlock) {
        ModuleTrace(56, 0, TRACE_LIBVERBOSE, "No stream trailer returned - At block header");
        return said(1, "TapeParseStreamTrailer");
    }
    // The new counts are worked out in locals, so a short buffer or an overflow leaves the context
    // as it was. The margin of 3 leaves room for alignment to 4 bytes: 1022 bytes need 2 more, and
    // 3 is the largest case.
    int64_t bytes = 0, position = 0;
    if (__builtin_add_overflow(context->fileBytes, context->streamData, &bytes) ||
        __builtin_add_overflow(context->position, context->streamData, &position) || bytes > INT64_MAX - 3 ||
        position > INT64_MAX - 3) {
        ModuleTrace(65, 0, TRACE_ALWAYS, "Stream of %lld bytes runs past the saveset",
                    static_cast<long long>(context->streamData));
        return said(0, "TapeParseStreamTrailer");
    }
    int32_t trailer = 0;
    MtfParseStreamTrailer(buffer, length, bytes, &trailer);
    if (trailer < 0)
        return said(shortBuffer(consumed), "TapeParseStreamTrailer");
    // Takes in the stream's data and its alignment bytes together. streamData is then cleared so
    // that a second call does not count the same data again.
    context->position = position + trailer;
    context->fileBytes = bytes + trailer;
    context->streamData = 0;
    *consumed = trailer;
    return said(1, "TapeParseStreamTrailer");
}

int32_t TapeParseFileTrailer(const uint8_t* buffer, int32_t length, int32_t* consumed, TapeFormatO* context) {
    int32_t result = 0;
    if (validTape(context) && consumed != nullptr && (buffer != nullptr || length == 0)) {
        if (context->format == TAPE_FORMAT_CPIO) {
            result = CpioParseFileTrailer(buffer, length, context->fileSize, consumed);
            // The position and size change only when the whole trailer was present. After a short
            // buffer fileSize must survive, because the repeated call works out the padding from
            // it.
            if (result == 1 && *consumed >= 0)
                context->position += *consumed;
            if (result == 1 && *consumed >= 0)
                context->fileSize = 0;
        } else {
            ModuleTrace(57, 0, TRACE_LIBVERBOSE, "Parse file trailer @ %llx",
                        static_cast<unsigned long long>(context->position));
            result = 1;
            // The pad size was found by TapeParseStreamHeader. The whole pad must be in the
            // buffer, which also means the count fits the 32-bit consumed value. With no pad
            // recorded, 0 bytes are consumed and the context still moves on to the next block.
            if (length < context->padBytes) {
                ModuleTrace(58, 0, TRACE_LIBVERBOSE,
                            "Insufficient data in buffer for SPAD - %ld required, have %ld",
                            static_cast<long>(context->padBytes), static_cast<long>(length));
                *consumed = -1;
            } else {
                *consumed = int32_t(context->padBytes);
                context->position += context->padBytes;
                context->padBytes = 0;
                context->fileSize = 0;
                // The pad ends at a block boundary, so a file header or the saveset trailer comes
                // next and stream calls return nothing.
                context->atBlock = 1;
            }
        }
    }
    ModuleTrace(59, 0, TRACE_LIBNORMAL, "%s = TapeParseFileTrailer, length=%ld", verdict(result),
                static_cast<long>(consumed != nullptr ? *consumed : 0));
    return result;
}

int32_t TapeParseSavesetTrailer(const uint8_t* buffer, int32_t length, int32_t* consumed,
                                TapeFormatO* context) {
    int32_t result = 0;
    if (validTape(context) && consumed != nullptr && buffer != nullptr) {
        result = context->format == TAPE_FORMAT_CPIO ? CpioParseSavesetTrailer(buffer, length, consumed)
                                                     : MtfParseSavesetTrailer(buffer, length, consumed);
        // A count of -1 for a short buffer, or 0, must not move the position.
        if (result == 1 && *consumed > 0)
            context->position += *consumed;
    }
    ModuleTrace(60, 0, TRACE_LIBNORMAL, "%s = TapeParseSavesetTrailer, length=%ld", verdict(result),
                static_cast<long>(consumed != nullptr ? *consumed : 0));
    return result;
}

// Prepares a context to continue at a known place without reading what comes before it. For cpio
// it only opens the saveset; directory and position are not used.
int32_t TapeSetPositionInSaveset(ListO* directory, int64_t position, TapeFormatO* context) {
    if (!validTape(context))
        return said(0, "TapeSetPositionInSaveset");
    if (context->format == TAPE_FORMAT_CPIO) {
        context->inSaveset = 1;
        return said(1, "TapeSetPositionInSaveset");
    }
    ModuleTrace(61, 0, TRACE_LIBVERBOSE, "Change position to %llx, depth %ld",
                static_cast<unsigned long long>(position), static_cast<long>(countOf(directory)));
    ModuleTrace(62, 0, TRACE_LIBVERBOSE, "Setting directory to :");
    for (int32_t i = 1; i <= countOf(directory); i++)
        ModuleTrace(63, 0, TRACE_LIBVERBOSE, "  '%s'", componentName(directory, i).c_str());
    // The MTF parser needs the directory in force at the new place, because file blocks take their
    // parent from the current path. This comes before the context changes, so a failure leaves
    // position and flags alone.
    if (MtfSetCurrentPath(directory) != 1)
        return said(0, "TapeSetPositionInSaveset");
    context->position = position;
    context->inSaveset = 1;
    // The new position must be the start of a block: the next call has to parse a file header, and
    // stream calls return nothing until then.
    context->atBlock = 1;
    return said(1, "TapeSetPositionInSaveset");
}

} // extern "C"
