/*
 * NAME
 *      cpio - media format 1: "newc" headers, padding, trailer and the media label, built in
 *      memory and written into or read from the data streams
 *
 * DESCRIPTION
 *      Layouts are tabled in cpio.h. The in-memory builders take the 96-byte file status
 *      record; the stream writers take a SYS_STAT. Every parser checks the magic, the hex
 *      digits and the name size before it trusts a length.
 *
 * DIAGNOSTICS
 *      Traced under "CPIO"; failures are results of 0.
 */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"
#include "pathint.h"
#include "plugin/cpio.h"
#include "plugin/plgpath.h"

// Turns file names and status records into cpio entries and back along two paths that share
// Fields, putHeader and getHeader. The CpioCreate and CpioParse calls on byte buffers return
// blocks or a consumed count, while the stream calls send to a BackupStreamO or read from a
// RestoreStreamO. On restore, CpioParseFileHeaderFromStream leaves the file size in the context,
// and CpioParseStreamHeaderFromStream then hands it out once as the file's data stream before it
// reports the end. Entries start on multiples of 4, so padding after a file has to be written or
// skipped before the next header.
HV_TRACE_MODULE("CPIO")

namespace {

constexpr const char* kMagic = "070701";
constexpr const char* kTrailerName = "TRAILER!!!";
// Ten letters and the ending zero byte, since name sizes in a header count the terminator.
constexpr int32_t kTrailerNameSize = 11;

using Bytes = std::vector<uint8_t>;

/* Numbers of one header, in field order after the magic. */
struct Fields {
    uint32_t inode = 0, mode = 0, uid = 0, gid = 0, links = 0, mtime = 0, size = 0;
    // nameSize includes the terminating zero. check holds no checksum here: writeIntro puts the
    // bits of a file size above the low 31 into it, and the in-memory builder leaves it 0.
    uint32_t devMajor = 0, devMinor = 0, rdevMajor = 0, rdevMinor = 0, nameSize = 0, check = 0;
};

// Adding 3 and clearing the low two bits moves n up to the next multiple of 4 and leaves a
// multiple as it is: 121 becomes 124, 124 stays 124.
int64_t roundUp4(int64_t n) {
    return (n + 3) & ~int64_t(3);
}

/* putHex - v as 8 lower-case hexadecimal digits at out */
void putHex(uint8_t* out, uint32_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Fills from the last digit to the first, taking the low four bits each time, so small values
    // get leading zeros. No terminator is written.
    for (int i = 7; i >= 0; --i, v >>= 4)
        out[i] = uint8_t(kDigits[v & 0xf]);
}

/* putHeader - the 110 ASCII bytes of f at out: the magic, then each field as "%08x" writes
 * it (made by hand: a header is written for every entry of a backup) */
void putHeader(uint8_t* out, const Fields& f) {
    memcpy(out, kMagic, 6);
    // This order is the layout on the media and must match slots in getHeader. Field i starts at 6
    // + 8 * i, so the 13 fields end at 6 + 104 = 110.
    const uint32_t fields[] = {f.inode,    f.mode,     f.uid,       f.gid,       f.links,    f.mtime, f.size,
                               f.devMajor, f.devMinor, f.rdevMajor, f.rdevMinor, f.nameSize, f.check};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        putHex(out + 6 + 8 * i, fields[i]);
}

// Reads exactly eight digits, which fill 32 bits without overflow. *out is written after the last
// digit has passed, so a bad digit leaves it unchanged.
bool hexField(const uint8_t* at, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        uint8_t c = at[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return false;
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

/* getHeader - the fields of the 110 bytes at in; false on a bad magic or digit, or a name
 * size outside 1 to 4096 */
bool getHeader(const uint8_t* in, Fields& f) {
    if (memcmp(in, kMagic, 6) != 0) {
        char shown[65];
        // The bytes need not be text or hold a zero, so a fixed 64 are copied and terminated
        // before they are traced as a string. They lie within the 110 bytes the caller provides.
        memcpy(shown, in, 64);
        shown[64] = 0;
        ModuleTrace(1, 0, TRACE_ALWAYS, "cpio phase error '%s'", shown);
        return false;
    }
    uint32_t* slots[] = {&f.inode,    &f.mode,     &f.uid,       &f.gid,       &f.links,    &f.mtime, &f.size,
                         &f.devMajor, &f.devMinor, &f.rdevMajor, &f.rdevMinor, &f.nameSize, &f.check};
    for (int i = 0; i < 13; i++)
        if (!hexField(in + 6 + 8 * i, slots[i])) {
            ModuleTrace(2, 0, TRACE_ALWAYS, "cpio header field %d is not hexadecimal", i);
            return false;
        }
    // Callers compute lengths and the position of the last name byte from nameSize. Refusing 0
    // keeps nameSize - 1 from wrapping, and the upper limit bounds the total.
    if (f.nameSize == 0 || f.nameSize > CPIO_NAME_MAX) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "cpio name size %u out of range", f.nameSize);
        return false;
    }
    return true;
}

// Device numbers are handled as major in bits 8 to 15 and minor in bits 0 to 7: 0x0803 gives major
// 8 and minor 3. Higher bits are dropped.
uint32_t devMajor(uint64_t device) {
    return uint32_t((device >> 8) & 0xff);
}
uint32_t devMinor(uint64_t device) {
    return uint32_t(device & 0xff);
}

// Tests the file type bits of the mode. Directories, FIFOs, sockets, character devices and block
// devices have no content in the archive, so their size must be written as 0, or a reader would
// expect data after the header. Other types, unknown ones included, keep their size.
bool sizeCarried(uint32_t mode) {
    uint32_t type = mode & 0xf000;
    return type != 0x4000 && type != 0x1000 && type != 0xc000 && type != 0x2000 && type != 0x6000;
}

bool newData(TapeDataO** out, const Bytes& bytes) {
    if (!MtfTapeDataCreate(out, int32_t(bytes.size())))
        return false;
    if (!bytes.empty())
        memcpy((*out)->data.data, bytes.data(), bytes.size());
    return true;
}

/* trailerEntry - header and name of the archive's last entry, unpadded (120 bytes) */
Bytes trailerEntry() {
    Fields f;
    f.links = 1;
    f.nameSize = kTrailerNameSize;
    Bytes out(CPIO_HEADER_SIZE + kTrailerNameSize, 0);
    putHeader(out.data(), f);
    memcpy(out.data() + CPIO_HEADER_SIZE, kTrailerName, kTrailerNameSize);
    return out;
}

/* isTrailer - whether the header at in (its fields in f, name in the bytes) is the archive's
 * last entry; the digits may be of either case */
bool isTrailer(const uint8_t* in, const Fields& f) {
    return f.nameSize == uint32_t(kTrailerNameSize) && f.links == 1 && f.inode == 0 && f.mode == 0 &&
           f.uid == 0 && f.gid == 0 && f.mtime == 0 && f.size == 0 && f.devMajor == 0 && f.devMinor == 0 &&
           f.rdevMajor == 0 && f.rdevMinor == 0 && f.check == 0 &&
           memcmp(in + CPIO_HEADER_SIZE, kTrailerName, kTrailerNameSize) == 0;
}

/* storedName - the archive name of name under the components of parent */
std::string storedName(const char* name, ListO* parent) {
    int32_t count = 0;
    if (parent != nullptr)
        ListGetItemCount(parent, &count);
    std::string out;
    // List positions count from 1.
    for (int32_t i = 1; i <= count; i++) {
        void* item = nullptr;
        if (ListGetNthItem(&item, parent, i) != 1)
            continue;
        const char* c = static_cast<PathComponentO*>(item)->name;
        std::string part = c != nullptr ? c : "";
        // The name belongs to the item, so it is copied into part before the reference is
        // released.
        ObjRelease(&item);
        if (i == 1 && part != "/") {
            if (!part.empty() && (part.back() == '\\' || part.back() == '/'))
                part.pop_back();
            out = part + "/";
        } else if (i == 1) {
            out = part;
        } else {
            out += part + "/";
        }
    }
    return out + (name != nullptr ? name : "");
}

/* splitName - the parent components and the final name of an archive name */
bool splitName(const std::string& stored, ListO** parent, std::string& name) {
    // The root alone is its own name and has no parent, so no list is created and the caller's
    // list pointer stays as it was.
    if (stored == "/") {
        name = stored;
        return true;
    }
    size_t from = 0;
    std::vector<std::string> parts;
    if (!stored.empty() && stored[0] == '/') {
        parts.push_back("/");
        from = 1;
    }
    size_t slash;
    while ((slash = stored.find('/', from)) != std::string::npos) {
        parts.push_back(stored.substr(from, slash - from));
        from = slash + 1;
    }
    name = stored.substr(from);
    if (parent == nullptr)
        return true;
    if (!ListCreateFromPool(parent, PATH_COMPONENT_MAGIC, MemGetDefaultPoolId()))
        return false;
    for (const std::string& p : parts)
        if (!hvplugin::appendComponent(*parent, p))
            return false;
    return true;
}

bool validContext(CpioContextO* context) {
    return context != nullptr && ObjCheckType(context, CPIO_CONTEXT_MAGIC) == 1;
}

// Turns a failed position query into -1, which CpioWriteFileTrailerToStream treats as an error.
int64_t backupAt(BackupStreamO* stream) {
    int64_t at = -1;
    return BackupStreamCurrentPosition(stream, &at) == 1 ? at : -1;
}

/* restoreAt - the restore stream's position; false (traced) when it is down */
bool restoreAt(RestoreStreamO* stream, int64_t* at) {
    if (stream == nullptr || stream->down || RestoreStreamCurrentPosition(stream, at) != 1) {
        ModuleTrace(4, 0, TRACE_ALWAYS, "Restore stream is down");
        return false;
    }
    return true;
}

// The zero buffer holds 4 bytes, so count must not exceed 4; callers pass a padding of 0 to 3. A
// count of 0 succeeds without touching the stream.
bool sendZeros(BackupStreamO* stream, int64_t count) {
    static const uint8_t zeros[4] = {};
    return count <= 0 || BackupStreamSendData(stream, zeros, int32_t(count)) == 1;
}

/* writeIntro - a header for name and status into the stream; carry: the sizes of every type */
int32_t writeIntro(int64_t* position, CpioContextO* context, BackupStreamO* stream, const char* name,
                   SysStatT* status, bool everyType) {
    ModuleTrace(5, 0, TRACE_LIBNORMAL, "CpioWriteFileIntroToStream(%p,%s,%p,%p,%p)",
                static_cast<void*>(position), name != nullptr ? name : "(null)", static_cast<void*>(context),
                static_cast<void*>(stream), static_cast<void*>(status));
    if (!validContext(context) || name == nullptr || status == nullptr ||
        ObjCheckType(status, SYS_STAT_MAGIC) != 1)
        return 0;
    size_t nameSize = strlen(name) + 1;
    if (nameSize > CPIO_NAME_MAX) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Name of %ld bytes is too long for cpio",
                    static_cast<long>(nameSize));
        return 0;
    }
    int32_t length = int32_t(roundUp4(CPIO_HEADER_SIZE + int64_t(nameSize)));
    ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Header for '%s', size = %ld", name, static_cast<long>(length));
    // The work buffer stays in the context and is reused from entry to entry; it is replaced when
    // fewer than 16 spare bytes would remain. Its size is set to 0 before the allocation, so after
    // a failure the next call does not take the old size for usable memory.
    if (context->work.size < length + 16) {
        MemFree(&context->work.data);
        context->work.size = 0;
        context->work.data = MemAllocateFromPool(length + 256, MemGetDefaultPoolId());
        if (context->work.data == nullptr)
            return 0;
        context->work.size = length + 256;
    }
    auto* out = static_cast<uint8_t*>(context->work.data);
    // Clears what an earlier, perhaps longer, name left behind, so that the padding after this
    // name is zeros.
    MemZero(out, length);
    Fields f;
    f.inode = uint32_t(status->inode);
    f.mode = uint32_t(status->mode);
    f.uid = uint32_t(status->owner);
    f.gid = uint32_t(status->group);
    f.links = uint32_t(status->links);
    f.mtime = uint32_t(status->modifyTime);
    uint32_t type = uint32_t(status->mode) & 0xf000;
    if (everyType || type == 0x8000 || type == 0xa000) {
        // The size is split into its low 31 bits here and the rest in check. For 5368709120 bytes,
        // check is 2 and size is 1073741824, as 2 * 2147483648 + 1073741824 is the whole.
        // CpioParseFileHeaderFromStream joins them the same way.
        f.size = uint32_t(uint64_t(status->size) & 0x7fffffffu);
        f.check = uint32_t(uint64_t(status->size) >> 31);
    }
    f.devMajor = devMajor(uint32_t(status->device));
    f.devMinor = devMinor(uint32_t(status->device));
    f.rdevMajor = devMajor(uint32_t(status->specialDevice));
    f.rdevMinor = devMinor(uint32_t(status->specialDevice));
    f.nameSize = uint32_t(nameSize);
    putHeader(out, f);
    memcpy(out + CPIO_HEADER_SIZE, name, nameSize);
    if (position != nullptr)
        *position = backupAt(stream);
    return BackupStreamSendData(stream, out, length) == 1 ? 1 : 0;
}

/* readExactly - count bytes of the restore stream into to */
bool readExactly(RestoreStreamO* stream, void* to, int32_t count) {
    return count <= 0 || RestoreStreamReadData(stream, to, count) == 1;
}

/* dummyBlock - a zero-filled block of length bytes holding a header of name size n and the name */
Bytes dummyBlock(int32_t length, const char* name, int32_t nameSize) {
    Bytes out(size_t(length), 0);
    Fields f;
    f.links = 1;
    f.nameSize = uint32_t(nameSize);
    putHeader(out.data(), f);
    memcpy(out.data() + CPIO_HEADER_SIZE, name, strlen(name));
    return out;
}

} // namespace

extern "C" {

// Argument and length errors are found before the block is created, so *out is untouched by them.
// A size below CPIO_LABEL_MIN is raised to it, which CpioParseLabel requires of a label.
int32_t CpioCreateLabel(TapeDataO** out, int32_t size, const void* data, int32_t length) {
    if (out == nullptr || length < 0 || (length > 0 && data == nullptr))
        return 0;
    if (length > CPIO_LABEL_DATA_MAX) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "Label data of %ld bytes does not fit the cpio label",
                    static_cast<long>(length));
        return 0;
    }
    if (!MtfTapeDataCreate(out, size < CPIO_LABEL_MIN ? CPIO_LABEL_MIN : size))
        return 0;
    auto* block = static_cast<uint8_t*>((*out)->data.data);
    memcpy(block + CPIO_LABEL_TEXT_AT, CPIO_LABEL_TEXT, sizeof CPIO_LABEL_TEXT);
    if (length > 0)
        memcpy(block + CPIO_LABEL_DATA_AT, data, size_t(length));
    return 1;
}

int32_t CpioParseLabel(const uint8_t* block, int32_t length, void* data, int32_t* dataLength) {
    if (block == nullptr || length < CPIO_LABEL_MIN ||
        memcmp(block + CPIO_LABEL_TEXT_AT, CPIO_LABEL_TEXT, sizeof CPIO_LABEL_TEXT) != 0)
        return 0;
    if (dataLength != nullptr) {
        // *dataLength is the room in data on entry and the number of bytes handed over on return,
        // held between 0 and CPIO_LABEL_DATA_MAX. It does not tell how much the label's writer
        // stored. With a null data the count is still set but nothing is copied.
        int32_t n = *dataLength < CPIO_LABEL_DATA_MAX ? *dataLength : CPIO_LABEL_DATA_MAX;
        if (n < 0)
            n = 0;
        if (data != nullptr && n > 0)
            memcpy(data, block + CPIO_LABEL_DATA_AT, size_t(n));
        *dataLength = n;
    }
    return 1;
}

// Builds the whole padded block in memory from the packed status record. A null name is allowed
// and stores the parent path alone; a null status is refused.
int32_t CpioCreateFileHeader(TapeDataO** out, const char* name, ListO* parent, const uint8_t* status) {
    ModuleTrace(11, 0, TRACE_LIBNORMAL, "CpioCreateFileHeader(%p,%s,%p,%p)", static_cast<void*>(out),
                name != nullptr ? name : "(null)", static_cast<void*>(parent),
                static_cast<const void*>(status));
    if (out == nullptr || status == nullptr)
        return 0;
    std::string stored = storedName(name, parent);
    if (stored.size() + 1 > CPIO_NAME_MAX) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Name of %ld bytes is too long for cpio",
                    static_cast<long>(stored.size() + 1));
        return 0;
    }
    MtfFileStatusT s = {};
    MtfFileStatusUnpack(&s, status);
    Fields f;
    f.inode = uint32_t(s.inode);
    f.mode = s.mode;
    f.uid = s.user;
    f.gid = s.group;
    f.links = s.links;
    f.mtime = uint32_t(s.modifyTime);
    // The size goes into this one field and check stays 0, matching CpioParseFileHeader, which
    // reads the size from this field alone.
    f.size = sizeCarried(s.mode) ? uint32_t(uint64_t(s.size)) : 0;
    f.devMajor = devMajor(s.device);
    f.devMinor = devMinor(s.device);
    f.rdevMajor = devMajor(s.specialDevice);
    f.rdevMinor = devMinor(s.specialDevice);
    f.nameSize = uint32_t(stored.size() + 1);
    int64_t length = roundUp4(CPIO_HEADER_SIZE + int64_t(f.nameSize));
    Bytes bytes(size_t(length), 0);
    putHeader(bytes.data(), f);
    // The terminator is not copied; the zero-filled block already has it, along with the padding.
    memcpy(bytes.data() + CPIO_HEADER_SIZE, stored.c_str(), stored.size());
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Header for '%s', size = %ld, pad %ld", stored.c_str(),
                static_cast<long>(length), static_cast<long>(length - CPIO_HEADER_SIZE - f.nameSize));
    return newData(out, bytes) ? 1 : 0;
}

int32_t CpioCreateFileTrailer(TapeDataO** out, int64_t size) {
    // -size & 3 is the distance to the next multiple of 4: a file of 5 bytes needs 3, one of 8
    // needs 0. A block is still created when the distance is 0.
    return out != nullptr && MtfTapeDataCreate(out, int32_t(-size & 3)) ? 1 : 0;
}

int32_t CpioCreateSavesetTrailer(TapeDataO** out) {
    if (out == nullptr)
        return 0;
    Bytes bytes = trailerEntry();
    bytes.resize(CPIO_TRAILER_BLOCK, 0);
    return newData(out, bytes) ? 1 : 0;
}

// Returns 1 with *consumed at -1 when more bytes are needed; the caller should come back with a
// longer buffer, as the other outputs have not been set. A result of 0 means the bytes are not a
// valid header or an allocation failed. The name, parent, status and trailer outputs may each be
// null.
int32_t CpioParseFileHeader(const uint8_t* buffer, int32_t length, char** name, ListO** parent,
                            uint8_t* status, int32_t* consumed, int32_t* trailer) {
    if (buffer == nullptr || consumed == nullptr)
        return 0;
    if (length < CPIO_HEADER_SIZE) {
        *consumed = -1;
        return 1;
    }
    Fields f;
    if (!getHeader(buffer, f))
        return 0;
    // The 110 header bytes leave 2 over a multiple of 4, so the padding follows from the name size
    // alone. For a name size of 11, (2 - 11) & 3 is 3, and 110 + 11 + 3 = 124. Unsigned
    // wrap-around does no harm, since just the low two bits are kept.
    int64_t pad = int64_t((2 - f.nameSize) & 3);
    ModuleTrace(13, 0, TRACE_LIBVERBOSE, "Filename length = %ld, pad %ld", static_cast<long>(f.nameSize),
                static_cast<long>(pad));
    int64_t total = CPIO_HEADER_SIZE + int64_t(f.nameSize) + pad;
    if (length < total) {
        *consumed = -1;
        return 1;
    }
    if (buffer[CPIO_HEADER_SIZE + f.nameSize - 1] != 0) {
        ModuleTrace(14, 0, TRACE_ALWAYS, "cpio name does not end in a zero byte");
        return 0;
    }
    if (isTrailer(buffer, f)) {
        // The trailer is consumed as a whole block, so a buffer ending inside the block's zero
        // fill asks for more bytes instead of reporting the end early.
        if (length < CPIO_TRAILER_BLOCK) {
            *consumed = -1;
            return 1;
        }
        ModuleTrace(15, 0, TRACE_LIBVERBOSE, "Found cpio trailer");
        if (name != nullptr)
            *name = nullptr;
        if (parent != nullptr)
            *parent = nullptr;
        if (status != nullptr)
            memset(status, 0, MTF_FILE_STATUS_SIZE);
        *consumed = CPIO_TRAILER_BLOCK;
        if (trailer != nullptr)
            *trailer = 1;
        return 1;
    }
    std::string stored(reinterpret_cast<const char*>(buffer + CPIO_HEADER_SIZE), f.nameSize - 1);
    ModuleTrace(16, 0, TRACE_LIBVERBOSE, "Read header for '%s'", stored.c_str());
    std::string item;
    ListO* list = nullptr;
    // The list is built in a local and handed over after the name has been allocated, so both
    // failure exits can release it and *parent never refers to a released list.
    if (!splitName(stored, parent != nullptr ? &list : nullptr, item)) {
        ObjRelease(&list);
        return 0;
    }
    if (name != nullptr) {
        *name = static_cast<char*>(MemAllocateFromPool(int64_t(item.size()) + 1, MemGetDefaultPoolId()));
        if (*name == nullptr) {
            ObjRelease(&list);
            return 0;
        }
        memcpy(*name, item.c_str(), item.size() + 1);
    }
    if (parent != nullptr)
        *parent = list;
    if (status != nullptr) {
        MtfFileStatusT s = {};
        s.inode = f.inode;
        s.mode = f.mode;
        s.user = f.uid;
        s.group = f.gid;
        s.links = f.links;
        // Going through a signed 32-bit value keeps times before 1970 negative: 0xffffffff becomes
        // -1.
        s.modifyTime = int32_t(f.mtime);
        s.size = int64_t(f.size);
        // Reverses devMajor and devMinor: 8 and 3 give 0x0803.
        s.device = uint64_t(f.devMajor) << 8 | f.devMinor;
        s.specialDevice = uint64_t(f.rdevMajor) << 8 | f.rdevMinor;
        MtfFileStatusPack(status, &s);
    }
    *consumed = int32_t(total);
    if (trailer != nullptr)
        *trailer = 0;
    return 1;
}

// Computes the same padding as CpioCreateFileTrailer from the file size. The padding bytes
// themselves are not looked at; *consumed is -1 while fewer than that many are available.
int32_t CpioParseFileTrailer(const uint8_t* buffer, int32_t length, int64_t size, int32_t* consumed) {
    if (consumed == nullptr || (buffer == nullptr && length > 0))
        return 0;
    int32_t pad = int32_t(-size & 3);
    *consumed = length < pad ? -1 : pad;
    return 1;
}

int32_t CpioParseSavesetTrailer(const uint8_t* buffer, int32_t length, int32_t* consumed) {
    if (buffer == nullptr || consumed == nullptr)
        return 0;
    // The full block is required before the header is examined, because isTrailer also reads the
    // name behind the header.
    if (length < CPIO_TRAILER_BLOCK) {
        *consumed = -1;
        return 1;
    }
    Fields f;
    if (!getHeader(buffer, f) || !isTrailer(buffer, f)) {
        ModuleTrace(17, 0, TRACE_ALWAYS, "Not a cpio trailer");
        return 0;
    }
    *consumed = CPIO_TRAILER_BLOCK;
    return 1;
}

int32_t CpioInitializeContext(CpioContextO** out) {
    ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Initializing CPIO context");
    if (out == nullptr)
        return 0;
    return ObjCreate(out, CpioContextO, CPIO_CONTEXT_MAGIC, CPIO_CONTEXT_FORMAT, MemGetDefaultPoolId()) ? 1
                                                                                                        : 0;
}

// Returns 0 when there is no context to release, so a second call on a cleared pointer reports
// failure.
int32_t CpioReleaseContext(CpioContextO** context) {
    if (context == nullptr || *context == nullptr)
        return 0;
    ObjRelease(context);
    return 1;
}

// Entries follow one another with no record opening the save set, so there is nothing to write and
// the call succeeds.
int32_t CpioWriteSsetToStream(CpioContextO* context, BackupStreamO* stream) {
    (void)context;
    (void)stream;
    return 1;
}

// Writes nothing; the padding after a file's data comes from CpioWriteFileTrailerToStream.
int32_t CpioWriteStreamTrailerToStream(CpioContextO* context, BackupStreamO* stream) {
    (void)context;
    (void)stream;
    return 1;
}

int32_t CpioWriteFileIntroToStream(int64_t* position, CpioContextO* context, BackupStreamO* stream,
                                   const char* name, SysStatT* status) {
    return writeIntro(position, context, stream, name, status, false);
}

int32_t CpioWriteFileIntroToStreamWithSize(int64_t* position, CpioContextO* context, BackupStreamO* stream,
                                           const char* name, SysStatT* status) {
    return writeIntro(position, context, stream, name, status, true);
}

// Sets *skip to 0 for the standard data stream and to 1 for another stream or a null description,
// as an entry has room for a single run of data. No bytes are written.
int32_t CpioWriteStreamHeaderToStream(int32_t* skip, CpioContextO* context, BackupStreamO* stream,
                                      MediaFormatDataStreamO* description) {
    (void)context;
    (void)stream;
    if (skip == nullptr)
        return 0;
    *skip = description != nullptr && description->standard != 0 ? 0 : 1;
    return 1;
}

int32_t CpioWriteFileTrailerToStream(CpioContextO* context, BackupStreamO* stream) {
    (void)context;
    int64_t at = backupAt(stream);
    if (at < 0)
        return 0;
    // The padding comes from the stream position, not from a file size: at 1238 it is 2, which
    // brings the stream to 1240. This needs the entry itself to have begun on a multiple of 4.
    int64_t pad = -at & 3;
    ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Write %ld byte stream trailer at %lld", static_cast<long>(pad),
                static_cast<long long>(at));
    return sendZeros(stream, pad) ? 1 : 0;
}

int32_t CpioWriteSavesetTrailerToStream(CpioContextO* context, BackupStreamO* stream) {
    SysStatT* status = nullptr;
    if (!ObjCreate(&status, SysStatT, SYS_STAT_MAGIC, SYS_STAT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    // isTrailer expects links to be 1 and the other numbers to be 0, so no further field may be
    // set here.
    status->links = 1;
    // The order matters: the trailer entry goes into the buffer, the buffer is flushed, and then
    // the stream's own trailer follows. A failing step stops the later ones, and status is
    // released either way.
    int32_t result = CpioWriteFileIntroToStream(nullptr, context, stream, kTrailerName, status) &&
                             BackupStreamFlushBuffer(stream) == 1 &&
                             BackupStreamWriteTrailer(stream, nullptr) == 1
                         ? 1
                         : 0;
    ObjRelease(&status);
    return result;
}

int32_t CpioWriteDummySavesetToStream(BackupStreamO* stream, const char* name) {
    if (name == nullptr)
        return 0;
    int32_t nameSize = int32_t(strlen(name)) + 1;
    if (nameSize > CPIO_NAME_MAX)
        return 0;
    // Both blocks are sent with one common length, so it must be large enough for the trailer name
    // too. A name "a" needs 2 bytes but is counted as 11, which makes each block 124 bytes long.
    if (nameSize < kTrailerNameSize)
        nameSize = kTrailerNameSize;
    int32_t length = int32_t(roundUp4(CPIO_HEADER_SIZE + nameSize));
    Bytes header = dummyBlock(length, name, nameSize);
    Bytes trailer = dummyBlock(length, kTrailerName, kTrailerNameSize);
    return BackupStreamSendData(stream, header.data(), length) == 1 &&
                   BackupStreamSendData(stream, trailer.data(), length) == 1 &&
                   BackupStreamFlushBuffer(stream) == 1
               ? 1
               : 0;
}

int32_t CpioWriteDummySavesetTrailerToStream(BackupStreamO* stream) {
    // Flushed first, so that data still in the buffer gets ahead of the stream trailer.
    if (BackupStreamFlushBuffer(stream) != 1) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Failed to backup stream buffer flush buffer");
        return 0;
    }
    if (BackupStreamWriteTrailer(stream, nullptr) != 1) {
        ModuleTrace(23, 0, TRACE_ALWAYS, "Failed to write backup stream trailer");
        return 0;
    }
    return 1;
}

// Reads the 110 header bytes, builds the status and skips the name with its padding, leaving the
// stream at the file's data. The name is not returned. On failure the caller's old *status is
// kept, though the context may already hold the new size.
int32_t CpioParseFileHeaderFromStream(CpioContextO* context, RestoreStreamO* stream, SysStatT** status) {
    int32_t result = 0;
    int64_t at = -1;
    Fields f;
    uint8_t header[CPIO_HEADER_SIZE];
    SysStatT* s = nullptr;
    if (!validContext(context) || status == nullptr || !restoreAt(stream, &at)) {
        /* nothing */
    } else if (at % 4 != 0) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "Restore stream out of phase");
    } else if (!readExactly(stream, header, CPIO_HEADER_SIZE) || !getHeader(header, f)) {
        ModuleTrace(25, 0, TRACE_ALWAYS, "cpio phase error");
    } else if (ObjCreate(&s, SysStatT, SYS_STAT_MAGIC, SYS_STAT_FORMAT, MemGetDefaultPoolId())) {
        s->inode = int32_t(f.inode);
        s->mode = int32_t(f.mode);
        s->owner = int32_t(f.uid);
        s->group = int32_t(f.gid);
        s->links = int32_t(f.links);
        s->modifyTime = s->accessTime = s->changeTime = int32_t(f.mtime);
        s->device = int32_t(f.devMajor << 8 | f.devMinor);
        s->specialDevice = int32_t(f.rdevMajor << 8 | f.rdevMinor);
        // Puts the size split by writeIntro together again: check 2 and size 1073741824 give
        // 5368709120.
        s->size = int64_t(uint64_t(f.check) << 31) + int64_t(f.size);
        s->blockSize = 512;
        context->toCome = s->size;
        // An empty file counts as already handed out, so the next CpioParseStreamHeaderFromStream
        // reports the end of its streams at once.
        context->handedOut = s->size == 0 ? 1 : 0;
        int64_t skip = int64_t(f.nameSize) + int64_t((2 - f.nameSize) & 3);
        if (RestoreStreamSpace(stream, skip) == 1) {
            ObjRelease(status);
            *status = s;
            // Ownership has passed to the caller; clearing s keeps the release below from dropping
            // that object. On the failure paths s still holds it and is released there.
            s = nullptr;
            result = 1;
        }
    }
    ObjRelease(&s);
    ModuleTrace(26, 0, TRACE_LIBNORMAL, "%s = CpioParseFileHeaderFromStream(%p, %p, %p)",
                result ? "TRUE" : "FALSE", static_cast<void*>(context), static_cast<void*>(stream),
                static_cast<void*>(status));
    return result;
}

// Makes up stream descriptions from the context without reading from the stream. After
// CpioParseFileHeaderFromStream, the first call on a non-empty file describes its data and the
// next one marks the end.
int32_t CpioParseStreamHeaderFromStream(MediaFormatDataStreamO** out, CpioContextO* context,
                                        RestoreStreamO* stream) {
    int64_t at = -1;
    if (out == nullptr || !validContext(context) || !restoreAt(stream, &at))
        return 0;
    // On the call after the data, CpioParseStreamTrailerFromStream must already have skipped the
    // padding; for a file of 5 bytes the stream would otherwise stand 3 bytes short of a multiple
    // of 4.
    if (at % 4 != 0) {
        ModuleTrace(27, 0, TRACE_ALWAYS, "Restore stream is out of phase");
        return 0;
    }
    ModuleTrace(28, 0, TRACE_LIBVERBOSE, "Parse Stream Header at %lld", static_cast<long long>(at));
    ObjRelease(out);
    if (!MtfDataStreamCreate(out))
        return 0;
    MediaFormatDataStreamO* s = *out;
    if (context->handedOut == 0) {
        s->length = context->toCome;
        s->standard = 1;
        auto* desc = static_cast<uint8_t*>(s->desc.data);
        // The type and length are also stored in the raw descriptor, in little-endian order, and
        // the length there must agree with s->length.
        hv::PutLe32(desc + MTF_DESC_TYPE_AT, MTF_STREAM_TYPE_STANDARD);
        hv::PutLe64(desc + MTF_DESC_LENGTH_AT, uint64_t(context->toCome));
        context->handedOut = 1;
    } else {
        s->padding = 1; /* the end of the file's streams */
    }
    return 1;
}

int32_t CpioParseStreamTrailerFromStream(CpioContextO* context, RestoreStreamO* stream) {
    (void)context;
    int64_t at = -1;
    if (!restoreAt(stream, &at))
        return 0;
    // Works from the position, as CpioWriteFileTrailerToStream does, so the caller must have
    // consumed the file's data in full first. With no padding due, the stream is not asked to
    // skip.
    int64_t pad = -at & 3;
    ModuleTrace(29, 0, TRACE_LIBVERBOSE, "Parse %ld byte stream trailer at %lld", static_cast<long>(pad),
                static_cast<long long>(at));
    return pad == 0 || RestoreStreamSpace(stream, pad) == 1 ? 1 : 0;
}

} // extern "C"
