/*
 * NAME
 *      backindxread - reading backup index records, and browsing the index with cursors
 *
 * DESCRIPTION
 *      Every record is checked against itself and the file before it is used: a stored
 *      length below the fixed part plus the name, a record running past the end of the
 *      records, a name without its zero byte, or objects that overrun the record fail the
 *      read as corrupt. The stored length, never the bytes actually read, decides where the
 *      next record starts, and it is always at least the fixed part, so reading always
 *      moves forward. Walks follow a skip link only when it points past the record that
 *      holds it, so a damaged link can end a walk early but never make it loop.
 *      A cursor's meta-tree node keeps the offset of its first child record; off the
 *      meta-tree the search goes through the file level by level, jumping over the
 *      children of each sibling by its skip link.
 */
#include "plugin/backindxread.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "backindxint.h"
#include "core/file.h"
#include "core/filetmp.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/treewalk.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/backindxpack.h"

// Opens a backup index in either of two layouts, reads its records one by one, and lets cursors
// find, walk, copy and update entries. OpenIndex works out the layout and fills the handle,
// ReadRecord decodes one record, and the search, walk and copy functions reach it through readAt.
// The handle carries the shared reading state: currentRecord counts from the first record while
// nextRecord is an absolute file offset, so the two must be set together. Cursors on one handle
// share that state, which is why functions that read on a cursor's behalf put the position back
// through SavedPosition. A cursor needs the meta-tree, so BackupIndexCursorCreate opens the index,
// loads or rebuilds the tree, and then places the cursor on the root.
HV_TRACE_MODULE("BACKINDX")

using hv::orNull;

namespace hv::backindx {

namespace {

bool isIndex(const void* index) {
    return index != nullptr && ObjCheckType(index, BACKUP_INDEX_MAGIC);
}

// Moves the stream only when it is not already at the wanted offset, because fseeko would throw
// away the buffered data that sequential reading lives on. A negative offset fails before the
// stream is touched.
bool seekTo(FILE* file, int64_t at) {
    if (at < 0)
        return false;
    if (ftello(file) == at)
        return true;
    return fseeko(file, at, SEEK_SET) == 0;
}

/* Reads exactly n bytes; sets the end-of-file flag when the file ended first. */
bool readExact(BackupIndexO* index, void* bytes, size_t n) {
    // An empty read succeeds without touching the stream, so a record that has nothing after its
    // fixed part cannot set the end-of-file flag.
    if (n == 0)
        return true;
    size_t got = fread(bytes, 1, n, index->file);
    if (got == n)
        return true;
    // A short read has two causes, and endOfFile is set only for a real end of file. After an I/O
    // error the flag stays as it was, and ReadRecord uses the difference to choose its trace
    // message.
    if (feof(index->file))
        index->endOfFile = 1;
    return false;
}

// Measures the open stream and not the path, so the result also fits after Decompress was given
// the stream pointer to work on. On failure it gives -1, which makes the range checks in OpenIndex
// reject the header.
int64_t fileSize(FILE* file) {
    struct stat status;
    return fstat(fileno(file), &status) == 0 ? int64_t(status.st_size) : -1;
}

void corrupt(const char* what, int64_t at) {
    ModuleTrace(60, 1, TRACE_ALWAYS, "Corrupt index entry at %lld: %s", (long long)at, what);
}

// Decodes the fixed part, with offsets counted from the start of the record. The legacy length
// takes two bytes and the newer one three, so most fields sit one byte earlier in a legacy record:
// the depth is at 2 instead of 3, the skip link at 4 instead of 5. appendRaw and patchLink rely on
// those same link offsets. A stored link of 0x80000000 or more turns negative here, and
// forwardLink then ignores it.
void fillFromFixed(BackupIndexEntry* e, const uint8_t* p, bool legacy) {
    if (legacy) {
        e->lDepth = GetLe16(p + 2);
        e->lNextSibling = int32_t(GetLe32(p + 4));
        e->llStreamStart = int64_t(GetLe64(p + 8));
        e->llStreamEnd = int64_t(GetLe64(p + 16));
        e->llPluginValue = int64_t(GetLe64(p + 24));
        e->lType = int32_t(GetLe32(p + 32));
        e->lLocalStreamId = GetLe16(p + 36);
        e->lPluginValue = int32_t(GetLe32(p + 38));
        e->lPluginByte = p[42];
        e->cComponentInfo1 = char(p[43]);
        e->cComponentInfo2 = char(p[44]);
        e->bPluginFlag = p[45] != 0 ? 1 : 0;
        // The legacy bytes 46 and 47 hold the size of the options, so the sort level follows at
        // 48. The layout has no name-match byte, and 0 makes namesMatch go by the mode the caller
        // asks for.
        e->SortLevel = char(p[48]);
        e->cNameMatch = 0;
        return;
    }
    e->lDepth = GetLe16(p + 3);
    e->lNextSibling = int32_t(GetLe32(p + 5));
    e->llStreamStart = int64_t(GetLe64(p + 9));
    e->llStreamEnd = int64_t(GetLe64(p + 17));
    e->llPluginValue = int64_t(GetLe64(p + 25));
    e->lType = int32_t(GetLe32(p + 33));
    e->lLocalStreamId = GetLe16(p + 37);
    e->lPluginValue = int32_t(GetLe32(p + 39));
    e->lPluginByte = p[43];
    e->cComponentInfo1 = char(p[44]);
    e->cComponentInfo2 = char(p[45]);
    e->bPluginFlag = p[46] != 0 ? 1 : 0;
    // Bytes 48 and 49 hold the name length, which ReadRecord has already used, so the name-match
    // byte comes after them at 50.
    e->SortLevel = char(p[47]);
    e->cNameMatch = char(p[50]);
}

/* The two objects after the name, from the record's own bytes. */
bool readObjects(BackupIndexEntry* e, const uint8_t* bytes, int64_t size, int64_t optionsSize, bool legacy) {
    // The count runs on from the first object to the second: both calls get the same base pointer,
    // and the plugin data starts where the options ended.
    int64_t used = 0;
    void* options = nullptr;
    // A legacy record states the size of its options, and 0 means there is no options object, so
    // the plugin data starts right after the name. The newer layout has no such size and an
    // options object is read every time, though it may come out null.
    if (!legacy || optionsSize != 0) {
        int64_t bound = legacy ? optionsSize : size;
        // Legacy options must fill their stated size exactly. If 40 bytes were stated and the
        // object used 36, the plugin data would be read from the wrong place, so the record is
        // refused.
        if (!ReconstructFrom(&options, bytes, bound, &used) ||
            (options != nullptr && !ObjCheckType(options, LIST_MAGIC)) || (legacy && used != optionsSize)) {
            ObjRelease(&options);
            ModuleTrace(61, 1, TRACE_ALWAYS, "Failed to reconstruct options of index entry");
            return false;
        }
    }
    void* data = nullptr;
    if (!ReconstructFrom(&data, bytes, size, &used)) {
        ObjRelease(&options);
        ModuleTrace(62, 1, TRACE_ALWAYS, "Failed to reconstruct plugin data of index entry");
        return false;
    }
    // The entry receives the objects only after both were read. On a failure the options are
    // released here and the entry holds neither of them.
    e->oOptions = static_cast<ListO*>(options);
    e->oPluginData = data;
    return true;
}

} // namespace

// Reads the record at nextRecord and moves the handle behind it. With full false it fills the
// fixed fields and the name but skips the objects, which is enough for searching. The entry is
// reset first, so it holds nothing after a failure; after success the caller must release it with
// BackupIndexEntryRelease. A failed read leaves currentRecord and nextRecord unchanged, so calling
// again tries the same record.
bool ReadRecord(BackupIndexO* index, BackupIndexEntry* entry, bool full) {
    BackupIndexNullEntry(entry);
    ModuleTrace(63, 0, TRACE_LIBVERBOSE, "Next record at %lld, end at %lld", (long long)index->nextRecord,
                (long long)index->endOfRecords);
    // A nextRecord of 0 means there is nothing to read, since records never start at the beginning
    // of the file. An endOfRecords of 0 means the end is not known, and reading then stops when
    // the file runs out or a record fails its checks.
    if (index->file == nullptr || index->nextRecord == 0 ||
        (index->endOfRecords > 0 && index->nextRecord >= index->endOfRecords)) {
        ModuleTrace(64, 0, TRACE_LIBVERBOSE, "No more entries");
        return false;
    }
    int64_t at = index->nextRecord;
    ModuleTrace(65, 0, TRACE_LIBVERBOSE, "Read a version %ld entry at %lld", long(index->version),
                (long long)at);
    if (!seekTo(index->file, at))
        return false;
    bool legacy = index->version == BACKUP_INDEX_LEGACY_VERSION;
    int64_t length = 0, nameLength = 0, optionsSize = 0;
    std::string rest;
    char* name = nullptr;
    uint8_t fixed[BACKUP_INDEX_RECORD_FIXED];
    if (!legacy) {
        if (!readExact(index, fixed, BACKUP_INDEX_RECORD_FIXED)) {
            ModuleTrace(66, 1, TRACE_LIBNORMAL, "Failed to read fixed part of index entry");
            return false;
        }
        // The length is a 24-bit little-endian number that covers the whole record, its own three
        // bytes included. Bytes 40 01 00 in hex give 0x140, a record of 320 bytes.
        length = int64_t(fixed[0]) | int64_t(fixed[1]) << 8 | int64_t(fixed[2]) << 16;
        nameLength = GetLe16(fixed + 48);
        // The name length counts the closing zero byte, so even an empty name has length 1. This
        // check also keeps the subtraction that sizes the buffer from going below zero.
        if (nameLength < 1 || length < BACKUP_INDEX_RECORD_FIXED + nameLength) {
            corrupt("record length below its fixed part and name", at);
            return false;
        }
        // A record may end exactly at endOfRecords. The test comes before the buffer is sized, so
        // a damaged length does not cause a large read beyond the records.
        if (index->endOfRecords > 0 && at + length > index->endOfRecords) {
            corrupt("record runs past the end of the records", at);
            return false;
        }
        /* The whole record, also for a walk: the stream then stands on the next record and
         * sequential reading needs no seek, which would discard the stream's buffer. */
        rest.resize(size_t(length - BACKUP_INDEX_RECORD_FIXED));
        if (!readExact(index, rest.data(), rest.size())) {
            if (index->endOfFile)
                ModuleTrace(67, 1, TRACE_LIBNORMAL, "Reached end of file reading name part of index entry");
            else
                ModuleTrace(68, 1, TRACE_LIBNORMAL, "Failed to read name part of index entry");
            return false;
        }
        // The stated name length must agree with the string itself. For "abc" the length is 4:
        // byte 3 must be zero and the first three must not be. With an earlier zero the copied
        // name would be shorter than stated, and the objects would no longer start where the name
        // ends.
        if (rest[size_t(nameLength - 1)] != '\0' ||
            memchr(rest.data(), 0, size_t(nameLength - 1)) != nullptr) {
            corrupt("name without its zero byte", at);
            return false;
        }
    } else {
        uint8_t head[2];
        if (!readExact(index, head, 2))
            return false;
        // The legacy length is a 16-bit number that includes its own two bytes, which is why the
        // remainder to read is length - 2.
        length = GetLe16(head);
        ModuleTrace(69, 0, TRACE_LIBVERBOSE, "Record size is %ld bytes", long(length));
        if (length < BACKUP_INDEX_LEGACY_RECORD_FIXED + 1) {
            corrupt("record length below its fixed part and name", at);
            return false;
        }
        rest.resize(size_t(length - 2));
        if (!readExact(index, rest.data(), rest.size()))
            return false;
        // The fixed part is put together again from the two length bytes and the start of the
        // remainder, so that the offsets in fillFromFixed count from the start of the record here
        // too.
        memcpy(fixed, head, 2);
        memcpy(fixed + 2, rest.data(), BACKUP_INDEX_LEGACY_RECORD_FIXED - 2);
        optionsSize = GetLe16(fixed + 46);
        const char* names = rest.data() + BACKUP_INDEX_LEGACY_RECORD_FIXED - 2;
        // A legacy record stores no name length, so the name is found by its zero byte. The search
        // is limited to what follows the fixed part, and without a zero there the record is
        // corrupt.
        size_t room = size_t(length - BACKUP_INDEX_LEGACY_RECORD_FIXED);
        const void* zero = memchr(names, 0, room);
        if (zero == nullptr) {
            corrupt("name without its zero byte", at);
            return false;
        }
        nameLength = static_cast<const char*>(zero) - names + 1;
        // The options size comes from the file, so it is tested against the record before
        // readObjects uses it as a bound. Whatever remains after name and options belongs to the
        // plugin data.
        if (BACKUP_INDEX_LEGACY_RECORD_FIXED + nameLength + optionsSize > length) {
            corrupt("options run past the record", at);
            return false;
        }
        // Drops the rest of the fixed part, so that in both layouts the buffer now starts with the
        // name and the code below needs no further distinction.
        rest.erase(0, BACKUP_INDEX_LEGACY_RECORD_FIXED - 2);
    }
    // c_str() ends at the zero byte checked above, so just the name is copied although the buffer
    // also holds the objects. The copy is made for a search read too, which is why such entries
    // need releasing as well.
    name = StrDuplicateIntoPool(rest.c_str(), MemGetDefaultPoolId());
    if (name == nullptr)
        return false;
    fillFromFixed(entry, fixed, legacy);
    entry->pszName = name;
    if (full) {
        const auto* objects = reinterpret_cast<const uint8_t*>(rest.data()) + nameLength;
        int64_t size = int64_t(rest.size()) - nameLength;
        // The name is already attached when the objects fail. The entry is released and then
        // reset, so a caller that releases it again does not meet stale pointers.
        if (!readObjects(entry, objects, size, optionsSize, legacy)) {
            BackupIndexEntryRelease(entry);
            BackupIndexNullEntry(entry);
            return false;
        }
    }
    // The position moves only after everything succeeded. With firstRecord 200, currentRecord 0
    // and a length of 80, the entry gets lRecordOffset 0, nextRecord becomes 280 and currentRecord
    // 80. Skip links and cursor offsets use the same count from the first record.
    index->nextRecord = at + length;
    entry->lRecordOffset = int32_t(index->currentRecord);
    index->currentRecord += length;
    return true;
}

// Fetches a record's bytes undecoded, length prefix included, for copying between indexes of the
// same version. The offset counts from the first record. It moves the stream but neither
// currentRecord nor nextRecord; ReadRecord compares the stream position before reading and seeks
// if needed. The handle must have an open file.
bool ReadRawRecord(BackupIndexO* index, int64_t offset, std::string* bytes) {
    int64_t at = index->firstRecord + offset;
    bool legacy = index->version == BACKUP_INDEX_LEGACY_VERSION;
    uint8_t head[3] = {};
    if (fseeko(index->file, at, SEEK_SET) != 0 ||
        fread(head, 1, legacy ? 2 : 3, index->file) != (legacy ? 2u : 3u))
        return false;
    int64_t length =
        legacy ? GetLe16(head) : int64_t(head[0]) | int64_t(head[1]) << 8 | int64_t(head[2]) << 16;
    // The shortest acceptable record is the fixed part plus a one-byte empty name. appendRaw
    // depends on this when it overwrites the skip link and reads the name length inside the
    // buffer.
    if (length < (legacy ? BACKUP_INDEX_LEGACY_RECORD_FIXED + 1 : BACKUP_INDEX_RECORD_FIXED + 1))
        return false;
    if (index->endOfRecords > 0 && at + length > index->endOfRecords)
        return false;
    bytes->resize(size_t(length));
    // Goes back to the start of the record, because reading the length has moved the stream and
    // the result must include those bytes.
    return fseeko(index->file, at, SEEK_SET) == 0 &&
           fread(bytes->data(), 1, bytes->size(), index->file) == bytes->size();
}

namespace {

// Gives up the half-built handle and passes the code through, so each failing return in OpenIndex
// drops what was collected so far.
int32_t openFailed(BackupIndexO** handle, int32_t code) {
    ObjRelease(handle);
    return code;
}

bool allZero(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (bytes[i] != 0)
            return false;
    return true;
}

} // namespace

// Opens an index file, plain or compressed, and hands out a handle placed on the first record. The
// result code tells offline, corrupt, failed decompression and bad offsets apart. The meta-tree is
// not loaded here; loadMetaTree does that for cursors. With allowBadOffsets the caller gets both a
// usable handle and the bad-offsets code, so a code other than OK does not by itself mean that
// *out is null.
int32_t OpenIndex(BackupIndexO** out, const char* path, ListO* streamMap, const UniqueT* session,
                  bool allowBadOffsets) {
    if (out == nullptr || path == nullptr || path[0] == '\0') {
        ModuleTrace(70, 1, TRACE_ALWAYS, "NULL arguments to BackupIndexOpen");
        return BACKUP_INDEX_OPEN_FAILED;
    }
    *out = nullptr;
    ModuleTrace(71, 0, TRACE_LIBNORMAL, "Opening index file '%s'", path);
    struct stat status;
    // Any failure of stat counts as offline, not just a file that does not exist.
    if (stat(path, &status) != 0) {
        ModuleTrace(72, 0, TRACE_ALWAYS, "Index file is offline");
        return BACKUP_INDEX_OPEN_OFFLINE;
    }
    // An empty file is removed and reported like a missing one. The test for a regular file keeps
    // devices and pipes, which may also report size 0, from being deleted.
    if (S_ISREG(status.st_mode) && status.st_size == 0) {
        ModuleTrace(73, 0, TRACE_ALWAYS, "Delete zero length index file. It is offline");
        FileDelete(path);
        return BACKUP_INDEX_OPEN_OFFLINE;
    }
    BackupIndexO* index = NewHandle();
    if (index == nullptr)
        return BACKUP_INDEX_OPEN_FAILED;
    // Update mode is tried first because BackupIndexCursorUpdateEntry writes through this same
    // stream. If that is refused, the index is opened for reading alone.
    index->file = fopen(path, "rb+");
    if (index->file == nullptr)
        index->file = fopen(path, "rb");
    if (index->file == nullptr) {
        ModuleTrace(74, errno, TRACE_ALWAYS, "Failed to open '%s'", path);
        return openFailed(&index, BACKUP_INDEX_OPEN_FAILED);
    }
    char head[BACKUP_INDEX_COMPRESSED_HEADER_SIZE];
    // A file shorter than the compressed header simply does not match and is treated as plain.
    // Decompress gets the address of the stream pointer, and everything below works with whatever
    // stream the handle holds afterwards.
    if (fread(head, 1, sizeof head, index->file) == sizeof head &&
        memcmp(head, BACKUP_INDEX_COMPRESSED_HEADER, sizeof head) == 0) {
        if (!Decompress(&index->file, path, session)) {
            ModuleTrace(75, 1, TRACE_ALWAYS, "Failed to decompress backup index '%s'", path);
            return openFailed(&index, BACKUP_INDEX_OPEN_DECOMPRESS_FAILED);
        }
    }
    // The size is taken after any decompression, because the offsets in the header refer to the
    // plain content. The rewind that follows is needed since the probe above has consumed the
    // start of the file.
    int64_t size = fileSize(index->file);
    uint8_t first[32];
    if (fseeko(index->file, 0, SEEK_SET) != 0 || fread(first, 1, 32, index->file) != 32) {
        ModuleTrace(76, 1, TRACE_ALWAYS, "Corrupt index file, unable to read backup id");
        return openFailed(&index, BACKUP_INDEX_OPEN_CORRUPT);
    }
    int32_t code = BACKUP_INDEX_OPEN_OK;
    // A legacy file starts with its 32-byte backup id. The newer layout has 32 zero bytes there,
    // then 32 bytes of magic text, the 32-byte id and a block of six 32-bit words, 120 bytes in
    // all.
    if (allZero(first, 32)) {
        char magic[32];
        if (fread(magic, 1, 32, index->file) != 32 || memcmp(magic, BACKUP_INDEX_MAGIC_TEXT, 32) != 0) {
            ModuleTrace(77, 1, TRACE_ALWAYS, "Old-style index file - no backup id");
            return openFailed(&index, BACKUP_INDEX_OPEN_FAILED);
        }
        ModuleTrace(78, 0, TRACE_LIBVERBOSE, "New Style Index");
        uint8_t block[24];
        if (fread(index->backupId.bytes, 1, 32, index->file) != 32) {
            ModuleTrace(76, 1, TRACE_ALWAYS, "Corrupt index file, unable to read backup id");
            return openFailed(&index, BACKUP_INDEX_OPEN_CORRUPT);
        }
        if (fread(block, 1, 24, index->file) != 24) {
            ModuleTrace(79, 1, TRACE_ALWAYS, "Corrupt index file, unable to read object pointers");
            return openFailed(&index, BACKUP_INDEX_OPEN_CORRUPT);
        }
        // The words are little-endian offsets from the start of the file, apart from the first,
        // which is the version.
        uint32_t version = GetLe32(block), delim = GetLe32(block + 4), firstRecord = GetLe32(block + 8);
        uint32_t meta = GetLe32(block + 12), extensions = GetLe32(block + 16), end = GetLe32(block + 20);
        ModuleTrace(80, 0, TRACE_LIBVERBOSE, "Version          %ld", long(version));
        ModuleTrace(81, 0, TRACE_LIBVERBOSE, "DelimitersOffset %lu", (unsigned long)delim);
        ModuleTrace(82, 0, TRACE_LIBVERBOSE, "FirstRecord      %lu", (unsigned long)firstRecord);
        ModuleTrace(83, 0, TRACE_LIBVERBOSE, "MetaTreeOffset   %lu", (unsigned long)meta);
        ModuleTrace(84, 0, TRACE_LIBVERBOSE, "Extensions       %lu", (unsigned long)extensions);
        ModuleTrace(85, 0, TRACE_LIBVERBOSE, "EndOfRecords     %lu", (unsigned long)end);
        index->version = int32_t(version);
        index->firstRecord = firstRecord;
        index->delimRules = delim;
        // The version later selects the record layout, so a newer header that claims the legacy
        // version is refused. Both offsets must lie behind the header and inside the file; a first
        // record exactly at the end of the file is accepted and means an index without records. If
        // the size could not be determined it is -1 and this test fails.
        if (index->version == BACKUP_INDEX_LEGACY_VERSION || firstRecord < BACKUP_INDEX_HEADER_SIZE ||
            int64_t(firstRecord) > size || delim < BACKUP_INDEX_HEADER_SIZE || int64_t(delim) > size) {
            ModuleTrace(79, 1, TRACE_ALWAYS, "Corrupt index file, unable to read object pointers");
            return openFailed(&index, BACKUP_INDEX_OPEN_CORRUPT);
        }
        // One bad offset is enough to distrust the other two, so none of the three is stored and
        // the extensions are not read. The version, the first record and the delimiter rules have
        // passed their checks and remain usable.
        if (meta == BACKUP_INDEX_BAD_OFFSET || extensions == BACKUP_INDEX_BAD_OFFSET ||
            end == BACKUP_INDEX_BAD_OFFSET) {
            code = BACKUP_INDEX_OPEN_BAD_OFFSETS;
        } else {
            index->metaTreeOffset = meta;
            index->endOfRecords = end;
            // An offset of 0 means that the index has no extensions. Anything found there other
            // than a list or a null object makes the file corrupt.
            if (extensions != 0) {
                void* list = nullptr;
                if (fseeko(index->file, extensions, SEEK_SET) != 0 ||
                    ObjReconstructFromFP(&list, index->file) != 1 ||
                    (list != nullptr && !ObjCheckType(list, LIST_MAGIC))) {
                    ObjRelease(&list);
                    ModuleTrace(86, 1, TRACE_ALWAYS,
                                "Corrupt index file, unable reconstruct extension object");
                    return openFailed(&index, BACKUP_INDEX_OPEN_CORRUPT);
                }
                index->extensions = static_cast<ListO*>(list);
            }
        }
    } else {
        UniqueT id;
        memcpy(id.bytes, first, 32);
        if (UniqueIsInvalid(&id)) {
            ModuleTrace(77, 1, TRACE_ALWAYS, "Old-style index file - no backup id");
            return openFailed(&index, BACKUP_INDEX_OPEN_FAILED);
        }
        index->backupId = id;
        index->version = BACKUP_INDEX_LEGACY_VERSION;
        uint8_t word[4];
        // The legacy header is the 32-byte id and a 4-byte size of the delimiter rules, 36 bytes
        // together. With a size of 100 the rules fill bytes 36 to 135 and the first record is at
        // 136.
        if (fread(word, 1, 4, index->file) != 4 || 36 + int64_t(GetLe32(word)) > size) {
            ModuleTrace(87, 1, TRACE_ALWAYS, "Corrupt index file, unable to read size of delim rules");
            return openFailed(&index, BACKUP_INDEX_OPEN_CORRUPT);
        }
        index->delimRules = 36;
        index->firstRecord = 36 + int64_t(GetLe32(word));
        ModuleTrace(88, 0, TRACE_LIBVERBOSE, "First record at file offset %lld",
                    (long long)index->firstRecord);
    }
    // Callers that did not ask for damaged indexes get the code without a handle.
    if (code == BACKUP_INDEX_OPEN_BAD_OFFSETS && !allowBadOffsets)
        return openFailed(&index, code);
    ModuleTrace(89, 0, TRACE_LIBVERBOSE, "Fill in the Index details");
    index->path = StrDuplicateIntoPool(path, MemGetDefaultPoolId());
    // The handle stores the stream map only if it could take a reference of its own. A missing or
    // unsuitable map does not fail the open.
    if (streamMap != nullptr && ObjCheckType(streamMap, LIST_MAGIC) && ObjIncRefCount(streamMap))
        index->oStreamIdMap = streamMap;
    // Bars the handle as a target for BackupIndexCursorCopyEntry and
    // BackupIndexCursorOutputDecendents, which append records. It says nothing about the mode of
    // the stream, which may well allow writing.
    index->readOnly = 1;
    index->currentRecord = 0;
    index->nextRecord = index->firstRecord;
    // The path copy is checked here because loadMetaTree later closes the file and reopens it by
    // this path.
    if (index->path == nullptr)
        return openFailed(&index, BACKUP_INDEX_OPEN_FAILED);
    *out = index;
    return code;
}

} // namespace hv::backindx

using namespace hv::backindx;
using hv::GetLe16;
using hv::GetLe32;
using hv::PutLe32;

/* ---- Cursors ---- */

namespace {

bool isCursor(const void* cursor) {
    return cursor != nullptr && ObjCheckType(cursor, BACKUP_INDEX_CURSOR_MAGIC);
}

BackupIndexTreeEntryO* entryOf(TreeNodeO* node) {
    return node != nullptr ? static_cast<BackupIndexTreeEntryO*>(node->object) : nullptr;
}

// Gives the offset of the first child record of a tree node, or -1 if the node has no position
// list or an empty one. Since 0 is a valid offset, callers must test for less than 0.
int32_t firstPosition(TreeNodeO* node) {
    BackupIndexTreeEntryO* t = entryOf(node);
    if (t == nullptr || t->positions == nullptr || t->positions->first == nullptr)
        return -1;
    return ObjGetInteger(t->positions->first->item);
}

// Accepts a stored meta-tree only if the list in its cookie holds a version item. Just the
// presence counts, so the item is released at once; without it loadMetaTree rebuilds the tree.
bool hasVersion(void* tree) {
    if (tree == nullptr || !ObjCheckType(tree, TREE_MAGIC))
        return false;
    void* cookie = static_cast<TreeO*>(tree)->cookie;
    if (cookie == nullptr || !ObjCheckType(cookie, LIST_MAGIC))
        return false;
    void* version = nullptr;
    bool found = ListGetExtensionItem(&version, static_cast<ListO*>(cookie),
                                      BACKUP_INDEX_META_TREE_VERSION_MAGIC) == 1 &&
                 version != nullptr;
    ObjRelease(&version);
    return found;
}

/* Names compare under the stored and the requested mode. */
bool namesMatch(const char* stored, int32_t storedMode, const char* wanted, int32_t mode) {
    // Modes outside 0 to 3 match nothing, not even equal names.
    if (storedMode > 3 || mode > 3 || storedMode < 0 || mode < 0)
        return false;
    bool noCase = false;
    // Case is ignored if the record asks for it with mode 1, or if the record has mode 0 and the
    // caller passes 1. A stored "Docs" with mode 0 matches "docs" under mode 1 but not under mode
    // 0. With stored mode 1 both succeed, while a requested mode of 2 or 3 compares exactly
    // whatever the record says.
    if (mode <= 1)
        noCase = storedMode == 1 || (storedMode == 0 && mode == 1);
    // A null name counts as an empty one, so null and "" are equal.
    const char* a = stored != nullptr ? stored : "";
    const char* b = wanted != nullptr ? wanted : "";
    return (noCase ? StrCompareNoCase(a, b) : StrCompare(a, b)) == 0;
}

// Type 0 on either side matches every type.
bool typesMatch(int32_t a, int32_t b) {
    return a == b || a == 0 || b == 0;
}

/* Remembers the handle's reading position and puts it back. */
struct SavedPosition {
    // Saves the two position fields and not the stream offset, as ReadRecord moves the stream
    // itself when it has to. The index is a plain pointer without a reference, so it must outlive
    // the guard.
    BackupIndexO* index;
    int64_t current, next;
    explicit SavedPosition(BackupIndexO* i) : index(i), current(i->currentRecord), next(i->nextRecord) {}
    // Writes back whatever the guard holds at that moment. BackupIndexCursorFindComponentTyped
    // changes the saved values after a match to keep the new position.
    ~SavedPosition() {
        index->currentRecord = current;
        index->nextRecord = next;
    }
};

// Tree walk callback that collects the highest record offset. The caller starts with -1, so a tree
// whose root has no record of its own yields -1.
int32_t largestOffset(void* cookie, TreeNodeO* node) {
    auto* largest = static_cast<int32_t*>(cookie);
    BackupIndexTreeEntryO* t = entryOf(node);
    if (t != nullptr && t->recordOffset > *largest)
        *largest = t->recordOffset;
    return 1;
}

/* A closed copy holds no meta-tree: it is browsed from a root that names its first record. */
TreeO* rootOnlyTree() {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    BackupIndexTreeEntryO* root = nullptr;
    if (tree == nullptr || !ObjCreate(&root, BackupIndexTreeEntryO, BACKUP_INDEX_TREE_ENTRY_MAGIC,
                                      BACKUP_INDEX_TREE_ENTRY_FORMAT, MemGetDefaultPoolId())) {
        ObjRelease(&tree);
        return nullptr;
    }
    root->name = StrDuplicateIntoPool(BACKUP_INDEX_ROOT_NAME, MemGetDefaultPoolId());
    // The root stands for no record. The offset -1 makes BackupIndexCursorGetEntryAtCursor and
    // BackupIndexCursorCopyEntry fail on it.
    root->recordOffset = -1;
    root->positions = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    // The single position 0 names the first record of the file as the root's first child, so a
    // search from the root continues in the file at depth 1.
    ObjIntegerO* zero = ObjIntegerNew(0);
    if (root->positions != nullptr && zero != nullptr)
        ListAddLastItem(root->positions, zero);
    ObjRelease(&zero);
    TreeAddRootItem(root, tree);
    ObjRelease(&root);
    return tree;
}

// Gives the handle its meta-tree, from the file if a versioned one is stored there, otherwise by
// rebuilding it. It may close and reopen index->file, so a stream pointer or stream position kept
// from before the call is no longer valid.
bool loadMetaTree(BackupIndexO* index) {
    int64_t size = -1;
    struct stat status;
    if (fstat(fileno(index->file), &status) == 0)
        size = status.st_size;
    if (index->version == BACKUP_INDEX_LEGACY_VERSION) {
        uint8_t word[4];
        // A legacy file ends in a 4-byte word that tells where the meta-tree is. The size test
        // also covers the -1 left by a failed fstat.
        if (size < 4 || fseeko(index->file, size - 4, SEEK_SET) != 0) {
            ModuleTrace(100, errno, TRACE_ALWAYS, "Failed to fseek to meta tree offset value: %s",
                        strerror(errno));
            return false;
        }
        // The closing word must not lie before the first record, or it would be part of the
        // header.
        if (size - 4 < index->firstRecord) {
            ModuleTrace(101, 1, TRACE_ALWAYS,
                        "Corrupt index file, first record at %lld meta tree offset at %ld",
                        (long long)index->firstRecord, long(size - 4));
            return false;
        }
        if (fread(word, 1, 4, index->file) != 4) {
            ModuleTrace(102, 1, TRACE_ALWAYS, "Corrupt index file, failed to read meta tree offset");
            return false;
        }
        int64_t v = GetLe32(word);
        ModuleTrace(103, 0, TRACE_LIBVERBOSE, "Offset %ld seek %ld", long(v), long(v + 4));
        // The word counts back from its own start, so the tree begins v + 4 bytes before the end
        // of the file. With a size of 1000 and a word of 96 the tree is at 900. A larger sum than
        // the file size would give a negative offset.
        if (v + 4 > size) {
            ModuleTrace(104, 1, TRACE_ALWAYS,
                        "Corrupt index file, failed to seek to meta tree at %ld byte from EOF", long(v + 4));
            return false;
        }
        index->metaTreeOffset = size - (v + 4);
        ModuleTrace(105, 0, TRACE_LIBVERBOSE, "Meta tree at %lld", (long long)index->metaTreeOffset);
    }
    // No stored tree is acceptable in the newer layout when endOfRecords is set, because reading
    // then has a known end. In the other cases there is nothing to browse from, and the load
    // fails.
    if (index->metaTreeOffset == 0) {
        if (index->version != BACKUP_INDEX_LEGACY_VERSION && index->endOfRecords > 0) {
            index->metaTree = rootOnlyTree();
            return index->metaTree != nullptr;
        }
        ModuleTrace(106, 1, TRACE_ALWAYS, "No Meta tree");
        return false;
    }
    if (index->metaTreeOffset < index->firstRecord) {
        ModuleTrace(107, 1, TRACE_ALWAYS, "Corrupt index file, first record at %lld meta tree at %lld",
                    (long long)index->firstRecord, (long long)index->metaTreeOffset);
        return false;
    }
    ModuleTrace(108, 0, TRACE_LIBVERBOSE, "Meta-tree is at offet %lld bytes",
                (long long)index->metaTreeOffset);
    void* tree = nullptr;
    // Just the newer layout has its stored tree read. For a legacy index the tree stays null,
    // hasVersion refuses it, and the rebuild below is taken every time.
    if (index->version != BACKUP_INDEX_LEGACY_VERSION &&
        fseeko(index->file, index->metaTreeOffset, SEEK_SET) == 0 &&
        ObjReconstructFromFP(&tree, index->file) == 1)
        ModuleTrace(109, 0, TRACE_LIBVERBOSE, "After reconstruct at %lld", (long long)ftello(index->file));
    // The handle takes over the reference to the tree here, so it is not released on this path.
    if (hasVersion(tree)) {
        index->metaTree = static_cast<TreeO*>(tree);
        return true;
    }
    ObjRelease(&tree);
    /* Missing or unversioned: rebuilt from the records, and written back. */
    fclose(index->file);
    // The pointer is cleared right after closing, so that a failure further down does not leave a
    // closed stream in the handle.
    index->file = nullptr;
    InstallCopy(index->path);
    bool ok = RunFixups(index);
    if (ok) {
        // The reopen asks for update mode with no fallback to reading, unlike OpenIndex. An index
        // that needs a rebuild therefore cannot be browsed if it cannot be written.
        index->file = fopen(index->path, "rb+");
        if (index->file == nullptr) {
            ModuleTrace(110, errno, TRACE_ALWAYS, "Failed to reopen index after fixing entries");
            ok = false;
        }
    }
    if (!ok)
        ModuleTrace(111, 1, TRACE_ALWAYS, "Failed to read in meta tree");
    return ok;
}

// The cursor takes its own reference to the index. That also keeps psTreeNode valid, which is a
// plain pointer into the index's meta-tree.
BackupIndexCursorO* newCursor(BackupIndexO* index) {
    BackupIndexCursorO* cursor = nullptr;
    if (!ObjCreate(&cursor, BackupIndexCursorO, BACKUP_INDEX_CURSOR_MAGIC, BACKUP_INDEX_CURSOR_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    cursor->index = index;
    ObjIncRefCount(index);
    return cursor;
}

/* Reads the record at an offset (search form), leaving the handle after it. */
bool readAt(BackupIndexO* index, int64_t offset, BackupIndexEntry* e, bool full) {
    // Sets the relative and the absolute position together: with firstRecord 136 and offset 50,
    // nextRecord is 186. After a successful read currentRecord is the offset of the following
    // record, which the callers use as their next step.
    index->currentRecord = offset;
    index->nextRecord = index->firstRecord + offset;
    return ReadRecord(index, e, full);
}

/* A skip link is followed only forward. */
bool forwardLink(const BackupIndexEntry& e) {
    // A link of 0 means there is none. For a record at 300, a link to 420 is followed while links
    // to 300 or 120 are ignored.
    return e.lNextSibling > 0 && e.lNextSibling > e.lRecordOffset;
}

// Gives the offset of the cursor's record from the tree node or from the cursor itself. The result
// is negative when there is none, as on the root.
int32_t recordUnderCursor(BackupIndexCursorO* cursor) {
    if (cursor->bInMetaTree) {
        BackupIndexTreeEntryO* t = entryOf(cursor->psTreeNode);
        return t != nullptr ? t->recordOffset : -1;
    }
    return cursor->currentRecord;
}

/* Appends raw record bytes to a write index with the skip link cleared; gives its offset. */
bool appendRaw(BackupIndexO* to, std::string& bytes, bool legacy, int64_t* offset) {
    // Records go to the end of the file wherever the stream stood before. The offset handed back
    // counts from the first record, the form that skip links use.
    if (fseeko(to->file, 0, SEEK_END) != 0)
        return false;
    *offset = ftello(to->file) - to->firstRecord;
    // The link holds an offset in the source file, which means nothing in the target. It stays 0
    // until patchLink enters the new place of the next sibling.
    PutLe32(reinterpret_cast<uint8_t*>(bytes.data()) + (legacy ? 4 : 5), 0);
    /* The fixed part and name first, then the rest in pieces of at most 64 KiB. */
    size_t head =
        legacy ? bytes.size()
               : std::min(bytes.size(), size_t(BACKUP_INDEX_RECORD_FIXED) + GetLe16(bytes.data() + 48));
    if (fwrite(bytes.data(), 1, head, to->file) != head)
        return false;
    // With a head of 60 bytes and a record of 140060, the pieces are 65536, 65536 and 8928 bytes.
    for (size_t at = head; at < bytes.size(); at += 65536) {
        size_t n = std::min<size_t>(65536, bytes.size() - at);
        if (fwrite(bytes.data() + at, 1, n, to->file) != n)
            return false;
    }
    to->entriesWritten++;
    return true;
}

/* Copies the record at an offset of the cursor's index into the write index. */
bool copyRecord(BackupIndexCursorO* cursor, BackupIndexO* to, int64_t offset, int64_t* written) {
    BackupIndexO* from = cursor->index;
    // Indexes of the same version share the record layout, so the bytes can be copied undecoded.
    // Otherwise the entry is read in full and written again in the target's layout.
    if (from->version == to->version) {
        std::string bytes;
        if (!ReadRawRecord(from, offset, &bytes))
            return false;
        return appendRaw(to, bytes, from->version == BACKUP_INDEX_LEGACY_VERSION, written);
    }
    BackupIndexEntry e{};
    if (!readAt(from, offset, &e, true))
        return false;
    // Cleared for the same reason as in appendRaw, as the source offset does not apply to the
    // target.
    e.lNextSibling = 0;
    bool ok = fseeko(to->file, 0, SEEK_END) == 0;
    *written = ftello(to->file) - to->firstRecord;
    ok = ok && WriteRecord(to, &e, -1);
    // The entry is released whether or not the write succeeded, since the full read gave it a name
    // and objects.
    BackupIndexEntryRelease(&e);
    return ok;
}

// Overwrites just the four link bytes of a record already written. With firstRecord 200, a record
// at offset 0 in the newer layout has its link in bytes 205 to 208. The stream goes back to the
// end afterwards.
bool patchLink(BackupIndexO* to, int64_t offset, int64_t link) {
    uint8_t word[4];
    PutLe32(word, uint32_t(link));
    int64_t at = to->firstRecord + offset + (to->version == BACKUP_INDEX_LEGACY_VERSION ? 4 : 5);
    return fseeko(to->file, at, SEEK_SET) == 0 && fwrite(word, 1, 4, to->file) == 4 &&
           fseeko(to->file, 0, SEEK_END) == 0;
}

/* Copies one level starting at an offset; *stop gets the offset of the first record that
 * is not of the level (where the caller goes on when no skip link says otherwise). */
bool copyLevel(BackupIndexCursorO* cursor, BackupIndexO* to, int64_t start, int32_t depth, int64_t* stop) {
    // Takes the records A (depth 2, offset 0), A1 (depth 3, 60), B (depth 2, 130) and a marker
    // (depth 0, 200). Started at 0 with depth 2, it copies A, recurses from 60 to copy A1 and
    // stops at 130 because B is too shallow. It then copies B, patches A's new record to point to
    // it, and ends at the marker.
    BackupIndexO* from = cursor->index;
    int64_t at = start;
    int64_t previous = -1;
    for (;;) {
        *stop = at;
        BackupIndexEntry e{};
        // A record that cannot be read ends the level without an error, whether the file is over
        // or the record is corrupt.
        if (!readAt(from, at, &e, false)) {
            ModuleTrace(120, 0, TRACE_LIBVERBOSE, "Reached EOF");
            return true;
        }
        // Depth 0 marks the end of a section and ends the level whatever depth is wanted. A deeper
        // or shallower record ends it too, and the caller learns its offset through stop.
        if (e.lDepth == 0 || e.lDepth != depth) {
            if (e.lDepth == 0)
                ModuleTrace(121, 0, TRACE_LIBVERBOSE, "Reached end of section");
            else
                ModuleTrace(122, 0, TRACE_LIBVERBOSE, "No more siblings");
            BackupIndexEntryRelease(&e);
            return true;
        }
        // Must be taken before the copy and the recursion, since both may read through the same
        // handle and move its position.
        int64_t after = from->currentRecord;
        int64_t written = 0;
        ModuleTrace(123, 0, TRACE_LIBVERBOSE, "Add node '%s' %ld", orNull(e.pszName), long(e.lType));
        // The first record of a level has no earlier sibling to patch. For the later ones the link
        // is entered as soon as the new offset is known.
        if (!copyRecord(cursor, to, at, &written) || (previous >= 0 && !patchLink(to, previous, written))) {
            ModuleTrace(124, 1, TRACE_ALWAYS, "Copy entry failed");
            BackupIndexEntryRelease(&e);
            return false;
        }
        previous = written;
        /* Whatever its link says, a record followed by deeper records has children. */
        int64_t below = after;
        if (!copyLevel(cursor, to, after, depth + 1, &below)) {
            ModuleTrace(125, 1, TRACE_ALWAYS, "Recurse Failed");
            BackupIndexEntryRelease(&e);
            return false;
        }
        // A forward link wins over the place where the recursion stopped. Without one the level
        // goes on at that place. Both lie beyond the current record, so the loop moves forward and
        // must end.
        if (forwardLink(e)) {
            ModuleTrace(126, 0, TRACE_LIBVERBOSE, "Skip to next sibling");
            at = e.lNextSibling;
        } else {
            at = below;
        }
        BackupIndexEntryRelease(&e);
    }
}

/* The walk shared by the children and descendants functions. */
int32_t walk(BackupIndexCursorO* cursor, BackupIndexEntryCallbackT callback, void* argument, bool full,
             bool descendants) {
    // Calls back for each child, or for each descendant, without moving the cursor. It returns 1
    // when the records run out, and 0 for bad arguments, a cursor without a child offset or a
    // callback that asks to stop.
    int32_t start = -1;
    if (!isCursor(cursor) || callback == nullptr || BackupIndexCursorChildOffset(&start, cursor) != 1)
        return 0;
    BackupIndexO* index = cursor->index;
    SavedPosition saved(index);
    int32_t wanted = cursor->depth + 1;
    int64_t at = start;
    int64_t sibling = -1;
    for (;;) {
        BackupIndexEntry e{};
        // An unreadable record ends the walk like the end of the file does, with result 1.
        if (!readAt(index, at, &e, full)) {
            ModuleTrace(130, 0, TRACE_LIBVERBOSE, "Reached EOF");
            return 1;
        }
        if (e.lDepth == 0) {
            ModuleTrace(131, 0, TRACE_LIBVERBOSE, "Reached end of section");
            BackupIndexEntryRelease(&e);
            return 1;
        }
        // Taken before the callback runs. The callback may use the same handle, and the next
        // readAt sets the position anew from this value.
        int64_t next = index->currentRecord;
        // Descendants may be deeper than the first child level, whereas a walk over children ends
        // at the first record of another depth.
        bool passed = descendants ? e.lDepth >= wanted : e.lDepth == wanted;
        if (!passed) {
            // A record that is too shallow does not end a descendants walk if the last child had a
            // link beyond this point. If that child linked to 500 and a shallow record turns up at
            // 300, the walk goes on at 500. The link is cleared so that it is used once.
            if (descendants && sibling > at) {
                ModuleTrace(132, 0, TRACE_LIBVERBOSE, "Skip to next sibling");
                at = sibling;
                sibling = -1;
                BackupIndexEntryRelease(&e);
                continue;
            }
            ModuleTrace(133, 0, TRACE_LIBVERBOSE, "No more siblings (entry '%s' at depth %ld)",
                        orNull(e.pszName), long(e.lDepth));
            BackupIndexEntryRelease(&e);
            return 1;
        }
        // The link is copied out because the callback gets a writable entry, which is released
        // before the link is used.
        bool link = forwardLink(e);
        int64_t linkTo = e.lNextSibling;
        // Only records at the child level set the place to resume; links of deeper records would
        // lead to places inside the same subtree.
        if (descendants && e.lDepth == wanted) {
            sibling = link ? linkTo : -1;
            if (link)
                ModuleTrace(134, 0, TRACE_LIBVERBOSE, "Next sibling at %lu", (unsigned long)linkTo);
        }
        int32_t go = callback(&e, argument);
        BackupIndexEntryRelease(&e);
        if (go == 0) {
            ModuleTrace(135, 0, TRACE_LIBVERBOSE, "Callback requested abort");
            return 0;
        }
        // For a walk over children the link jumps over everything below this entry. Without a link
        // the next record is read, and if that is deeper the walk ends there.
        if (!descendants && link) {
            ModuleTrace(136, 0, TRACE_LIBVERBOSE, "Skip over children of this entry");
            at = linkTo;
        } else {
            at = next;
        }
    }
}

} // namespace

extern "C" {

// Passes the detailed code on to the caller. An index with bad offsets is refused.
int32_t BackupIndexOpenIndex(BackupIndexO** out, const char* path, ListO* streamMap, const UniqueT* session) {
    return OpenIndex(out, path, streamMap, session, false);
}

// Opens without a session and reduces the result to 1 or 0, so the reason for a failure shows up
// only in the trace.
int32_t BackupIndexOpen(BackupIndexO** out, const char* path, ListO* streamMap) {
    int32_t code = OpenIndex(out, path, streamMap, nullptr, false);
    int32_t result = code == BACKUP_INDEX_OPEN_OK ? 1 : 0;
    ModuleTrace(140, 0, TRACE_LIBNORMAL, "%s = BackupIndexOpen(%p, '%s', %p)", result ? "TRUE" : "FALSE",
                static_cast<void*>(out), orNull(path), static_cast<void*>(streamMap));
    return result;
}

// Reads the next record with its options and plugin data. After success the caller has to release
// the entry.
int32_t BackupIndexReadEntry(BackupIndexO* index, BackupIndexEntry* entry) {
    if (!isIndex(index) || entry == nullptr)
        return 0;
    if (!ReadRecord(index, entry, true)) {
        ModuleTrace(141, 0, TRACE_LIBVERBOSE, "Failed to read entry from index");
        return 0;
    }
    return 1;
}

// Like BackupIndexReadEntry, but the options and plugin data are not read, which saves building
// objects for callers that need just the name and the fixed fields.
int32_t BackupIndexReadSearchEntry(BackupIndexO* index, BackupIndexEntry* entry) {
    if (!isIndex(index) || entry == nullptr)
        return 0;
    if (!ReadRecord(index, entry, false)) {
        ModuleTrace(141, 0, TRACE_LIBVERBOSE, "Failed to read entry from index");
        return 0;
    }
    return 1;
}

// Something that is not an index counts as finished, so a loop on this value ends. The flag is set
// by a read that ran out of file; stopping at endOfRecords does not set it, so the result of the
// read is the better loop condition.
int32_t BackupIndexAtEndOfFile(BackupIndexO* index) {
    return isIndex(index) ? index->endOfFile : 1;
}

// Places the handle on an offset counted from the first record. The offset is not compared with
// the end of the records, so a value that is too high shows up at the next read.
int32_t BackupIndexSeek(BackupIndexO* index, int64_t offset) {
    if (!isIndex(index) || index->file == nullptr || offset < 0 ||
        fseeko(index->file, index->firstRecord + offset, SEEK_SET) != 0) {
        ModuleTrace(142, 1, TRACE_ALWAYS, "Failed to seek to position %lu", (unsigned long)offset);
        return 0;
    }
    index->currentRecord = offset;
    index->nextRecord = index->firstRecord + offset;
    return 1;
}

// Reads the delimiter rules again on each call, and the caller owns the result. A return of 1 can
// come with a null list, if that is what the file holds.
int32_t BackupIndexGetDelimiterRules(ListO** out, BackupIndexO* index) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isIndex(index) || index->file == nullptr || index->delimRules == 0)
        return 0;
    // The position is kept and restored because this can be called in the middle of sequential
    // reading.
    int64_t here = ftello(index->file);
    void* list = nullptr;
    bool ok = false;
    if (index->version == BACKUP_INDEX_LEGACY_VERSION) {
        // The legacy rules fill the space between the 36-byte header and the first record, so with
        // firstRecord 136 they take 100 bytes. The newer layout needs no size, as the object is
        // read straight from the stream.
        int64_t size = index->firstRecord - index->delimRules;
        std::string bytes(size_t(size), '\0');
        int64_t used = 0;
        ok = size > 0 && fseeko(index->file, index->delimRules, SEEK_SET) == 0 &&
             fread(bytes.data(), 1, bytes.size(), index->file) == bytes.size() &&
             ReconstructFrom(&list, reinterpret_cast<const uint8_t*>(bytes.data()), size, &used);
    } else {
        ok = fseeko(index->file, index->delimRules, SEEK_SET) == 0 &&
             ObjReconstructFromFP(&list, index->file) == 1;
    }
    if (here >= 0)
        fseeko(index->file, here, SEEK_SET);
    if (!ok || (list != nullptr && !ObjCheckType(list, LIST_MAGIC))) {
        ObjRelease(&list);
        return 0;
    }
    *out = static_cast<ListO*>(list);
    ModuleTrace(143, 0, TRACE_LIBVERBOSE, "Got '%ld' delimiter rules",
                long(*out != nullptr ? (*out)->count : 0));
    return 1;
}

// The string belongs to the index and is valid only as long as the handle.
const char* BackupIndexPathname(BackupIndexO* index) {
    return isIndex(index) ? index->path : nullptr;
}

// A non-null out is filled even on failure, with a zeroed id.
int32_t BackupIndexId(UniqueT* out, BackupIndexO* index) {
    if (out == nullptr)
        return 0;
    if (!isIndex(index)) {
        memset(out->bytes, 0, sizeof out->bytes);
        return 0;
    }
    *out = index->backupId;
    return 1;
}

// The caller gets a reference of its own and must release it. An index opened without a cursor has
// no meta-tree loaded, and the call then returns 0.
int32_t BackupIndexGetMetaTree(TreeO** out, BackupIndexO* index) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isIndex(index) || index->metaTree == nullptr || !ObjIncRefCount(index->metaTree))
        return 0;
    *out = index->metaTree;
    return 1;
}

// The kind must be known to the object system, and the item must be there and not null, for a
// result of 1.
int32_t BackupIndexGetExtensionObject(void** out, BackupIndexO* index, uint32_t kind) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isIndex(index) || ObjKindFind(kind) == nullptr || index->extensions == nullptr)
        return 0;
    return ListGetExtensionItem(out, index->extensions, kind) == 1 && *out != nullptr ? 1 : 0;
}

int32_t BackupIndexCopyExtensions(BackupIndexO* from, BackupIndexO* to) {
    if (!isIndex(from) || !isIndex(to))
        return 0;
    ListO* copy = nullptr;
    // The duplicate is made before the target's list is released, so a failure leaves the target
    // unchanged. A source without extensions clears those of the target.
    if (from->extensions != nullptr && ObjDuplicate(reinterpret_cast<void**>(&copy), from->extensions) != 1)
        return 0;
    ObjRelease(&to->extensions);
    to->extensions = copy;
    return 1;
}

int32_t BackupIndexCursorCreate(BackupIndexCursorO** out, const char* path, ListO* streamMap) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    BackupIndexO* index = nullptr;
    int32_t result = 0;
    if (BackupIndexOpen(&index, path, streamMap) == 1) {
        ModuleTrace(150, 0, TRACE_LIBVERBOSE, "Opened the index get the meta-tree");
        // The order matters: loading the tree may reopen the file, so the handle is put on the
        // first record afterwards, and the cursor is created once both have worked.
        if (loadMetaTree(index) && BackupIndexSeek(index, 0) == 1 && (*out = newCursor(index)) != nullptr) {
            int32_t largest = -1;
            // Remembers the highest record offset in the tree, which lets
            // BackupIndexCursorSetOffset skip the tree walk for records beyond it.
            TreeWalk(index->metaTree, largestOffset, &largest, 0);
            (*out)->lastMetaRecord = largest;
            BackupIndexCursorSetToBOI(*out);
            ModuleTrace(151, 0, TRACE_LIBVERBOSE, "Last meta tree entry at %ld", long(largest));
            ModuleTrace(152, 0, TRACE_LIBVERBOSE, "Initial psTreeNode = %p",
                        static_cast<void*>((*out)->psTreeNode));
            result = 1;
        }
        // Drops the reference from the open. After success the cursor keeps the index alive with
        // its own, and after a failure the index goes away here.
        ObjRelease(&index);
    }
    ModuleTrace(153, 0, TRACE_LIBNORMAL, "%s = BackupIndexCursorCreate(%p, '%s', %p)",
                result ? "TRUE" : "FALSE", static_cast<void*>(out), orNull(path),
                static_cast<void*>(streamMap));
    return result;
}

int32_t BackupIndexCursorRelease(BackupIndexCursorO** cursor) {
    if (cursor == nullptr || !isCursor(*cursor))
        return 0;
    // The index pointer is read out of the cursor, so the close has to come before the cursor is
    // released.
    BackupIndexClose((*cursor)->index);
    ObjRelease(cursor);
    return 1;
}

// The copy has its own place in the index but shares the handle, and with it the reading position
// that a search off the meta-tree starts from.
int32_t BackupIndexCursorDuplicate(BackupIndexCursorO** out, BackupIndexCursorO* cursor) {
    if (out == nullptr || !isCursor(cursor))
        return 0;
    *out = newCursor(cursor->index);
    if (*out == nullptr)
        return 0;
    (*out)->lastMetaRecord = cursor->lastMetaRecord;
    (*out)->bInMetaTree = cursor->bInMetaTree;
    (*out)->depth = cursor->depth;
    (*out)->psTreeNode = cursor->psTreeNode;
    (*out)->currentRecord = cursor->currentRecord;
    return 1;
}

// Lends the index without a reference; BackupIndexCursorReturnIndex gives out a counted one that
// the caller must release.
BackupIndexO* BackupIndexCursorGetIndex(BackupIndexCursorO* cursor) {
    return isCursor(cursor) ? cursor->index : nullptr;
}

int32_t BackupIndexCursorReturnIndex(BackupIndexO** out, BackupIndexCursorO* cursor) {
    if (out == nullptr || !isCursor(cursor) || !ObjIncRefCount(cursor->index))
        return 0;
    *out = cursor->index;
    return 1;
}

const char* BackupIndexCursorPathname(BackupIndexCursorO* cursor) {
    return isCursor(cursor) ? BackupIndexPathname(cursor->index) : nullptr;
}

// Puts the cursor on the root of the meta-tree at depth 0 and the handle on the first record. The
// root is not a record, so currentRecord becomes -1.
int32_t BackupIndexCursorSetToBOI(BackupIndexCursorO* cursor) {
    if (!isCursor(cursor) || BackupIndexSeek(cursor->index, 0) != 1)
        return 0;
    cursor->bInMetaTree = 1;
    cursor->currentRecord = -1;
    cursor->psTreeNode = TreeFirstNode(cursor->index->metaTree);
    cursor->depth = 0;
    ModuleTrace(160, 0, TRACE_LIBVERBOSE, "Rewound psTreeNode = %p", static_cast<void*>(cursor->psTreeNode));
    return 1;
}

// Moves the cursor one level down to the child that fits the type and name. It looks among the
// tree children first and then among the records of the file. If nothing fits, the cursor and the
// reading position stay as they were, so the caller can try another component.
int32_t BackupIndexCursorFindComponentTyped(BackupIndexCursorO* cursor, PathComponentO* component,
                                            int32_t mode) {
    if (!isCursor(cursor) || component == nullptr)
        return 0;
    ModuleTrace(161, 0, TRACE_LIBVERBOSE, "Look for %ld %s %ld", long(component->type),
                orNull(component->name), long(mode));
    BackupIndexO* index = cursor->index;
    int64_t start = -1;
    int32_t result = 0;
    if (cursor->bInMetaTree) {
        for (TreeNodeO* child = cursor->psTreeNode != nullptr ? cursor->psTreeNode->firstChild : nullptr;
             child != nullptr; child = child->next) {
            BackupIndexTreeEntryO* t = entryOf(child);
            // Tree nodes carry no name-match mode, so 0 is passed and the requested mode decides.
            if (typesMatch(t->type, component->type) && namesMatch(t->name, 0, component->name, mode)) {
                cursor->psTreeNode = child;
                cursor->depth++;
                result = 1;
                break;
            }
        }
        if (!result) {
            ModuleTrace(162, 0, TRACE_LIBVERBOSE, "Not in meta-tree");
            // The tree need not hold every child, so a miss continues in the file at the node's
            // first child record.
            start = firstPosition(cursor->psTreeNode);
            if (start < 0)
                ModuleTrace(163, 0, TRACE_LIBVERBOSE, "No position list");
        }
    } else {
        // Off the tree the search starts at the handle's position. The last successful search left
        // it right behind the record it found, which is where that record's children begin.
        start = index->currentRecord;
    }
    if (!result && start >= 0) {
        SavedPosition remembered(index);
        int32_t wanted = cursor->depth + 1;
        int64_t at = start;
        ModuleTrace(164, 0, TRACE_LIBVERBOSE, "Seek to position %lld", (long long)at);
        for (;;) {
            BackupIndexEntry e{};
            if (!readAt(index, at, &e, false)) {
                ModuleTrace(165, 0, TRACE_LIBVERBOSE, "Fell off end of file");
                break;
            }
            // Children of the cursor are exactly one level deeper. A marker or a record of another
            // depth means that there are no more of them.
            if (e.lDepth == 0 || e.lDepth != wanted) {
                ModuleTrace(166, 0, TRACE_LIBVERBOSE, "%s",
                            e.lDepth == 0 ? "End of section encountered" : "No more sibling");
                BackupIndexEntryRelease(&e);
                break;
            }
            if (typesMatch(e.lType, component->type) &&
                namesMatch(e.pszName, e.cNameMatch, component->name, mode)) {
                ModuleTrace(167, 0, TRACE_LIBVERBOSE, "Record says position is %lu",
                            (unsigned long)e.lRecordOffset);
                cursor->bInMetaTree = 0;
                cursor->currentRecord = e.lRecordOffset;
                cursor->depth++;
                // Changes what the guard puts back, so the handle stays behind the matched record
                // and the next component is looked for among its children.
                remembered.current = index->currentRecord;
                remembered.next = index->nextRecord;
                BackupIndexEntryRelease(&e);
                result = 1;
                break;
            }
            // The link jumps over the children of a sibling that did not match. Without one the
            // next record is tried, and its depth decides whether the search goes on.
            at = forwardLink(e) ? e.lNextSibling : index->currentRecord;
            BackupIndexEntryRelease(&e);
        }
    }
    ModuleTrace(168, 0, TRACE_LIBVERBOSE, "%s = BackupIndexCursorFindComponentTyped(%p, %p, %d) %ld %s",
                result ? "TRUE" : "FALSE", static_cast<void*>(cursor), static_cast<void*>(component),
                int(mode), long(component->type), orNull(component->name));
    return result;
}

int32_t BackupIndexCursorFindComponent(BackupIndexCursorO* cursor, PathComponentO* component) {
    return BackupIndexCursorFindComponentTyped(cursor, component, 0);
}

// Follows a path from the root, one component at a time. An empty list succeeds and leaves the
// cursor on the root. If a component is missing, the cursor stays on the last one that was found,
// so its position is not to be relied on after a 0.
int32_t BackupIndexCursorFindNodeTyped(BackupIndexCursorO* cursor, ListO* components, int32_t mode) {
    if (!isCursor(cursor) || components == nullptr || !ObjCheckType(components, LIST_MAGIC) ||
        BackupIndexCursorSetToBOI(cursor) != 1)
        return 0;
    for (ListNodeO* node = components->first; node != nullptr; node = node->next)
        if (!ObjCheckType(node->item, PATH_COMPONENT_MAGIC) ||
            BackupIndexCursorFindComponentTyped(cursor, static_cast<PathComponentO*>(node->item), mode) != 1)
            return 0;
    return 1;
}

int32_t BackupIndexCursorFindNode(BackupIndexCursorO* cursor, ListO* components) {
    return BackupIndexCursorFindNodeTyped(cursor, components, 0);
}

// Gives the offset at which the children of the cursor's entry would start. Off the tree that is
// simply the record behind the current one, so a result of 1 does not prove that there are
// children; the walks find out by comparing depths.
int32_t BackupIndexCursorChildOffset(int32_t* out, BackupIndexCursorO* cursor) {
    if (out == nullptr || !isCursor(cursor)) {
        ModuleTrace(170, 1, TRACE_ALWAYS, "Invalid arguments");
        return 0;
    }
    if (cursor->bInMetaTree) {
        BackupIndexTreeEntryO* t = entryOf(cursor->psTreeNode);
        int32_t first = firstPosition(cursor->psTreeNode);
        ModuleTrace(171, 0, TRACE_LIBVERBOSE, "At '%s' pos %lu (%ld)",
                    t != nullptr ? orNull(t->name) : "(none)", (unsigned long)first,
                    long(t != nullptr ? t->recordOffset : -1));
        if (first < 0)
            return 0;
        ModuleTrace(172, 0, TRACE_LIBVERBOSE, "In MetaTree Offset %lu", (unsigned long)first);
        *out = first;
        return 1;
    }
    if (cursor->currentRecord < 0)
        return 0;
    BackupIndexO* index = cursor->index;
    SavedPosition saved(index);
    BackupIndexEntry e{};
    if (!readAt(index, cursor->currentRecord, &e, false)) {
        ModuleTrace(173, 1, TRACE_LIBNORMAL, "Failed to read entry at %lu",
                    (unsigned long)cursor->currentRecord);
        return 0;
    }
    bool marker = e.lDepth == 0;
    // The depth was saved in marker first, so the entry can be released before both outcomes. The
    // output is then taken from currentRecord while the guard still holds the old position.
    BackupIndexEntryRelease(&e);
    if (marker) {
        ModuleTrace(174, 0, TRACE_LIBVERBOSE, "Read marker at %lu", (unsigned long)cursor->currentRecord);
        return 0;
    }
    *out = int32_t(index->currentRecord);
    ModuleTrace(175, 0, TRACE_LIBVERBOSE, "In File Offset %lu", (unsigned long)*out);
    return 1;
}

// Only a fullRead of exactly 1 makes the callback see options and plugin data; other values give
// the search form.
int32_t BackupIndexCursorGetChildren(BackupIndexCursorO* cursor, BackupIndexEntryCallbackT callback,
                                     void* argument, int32_t fullRead) {
    return walk(cursor, callback, argument, fullRead == 1, false);
}

int32_t BackupIndexCursorGetDecendents(BackupIndexCursorO* cursor, BackupIndexEntryCallbackT callback,
                                       void* argument, int32_t fullRead) {
    return walk(cursor, callback, argument, fullRead == 1, true);
}

// Places the cursor on a known offset and depth. A match in the meta-tree is preferred, otherwise
// the cursor goes into the file. The record is not read here, so a wrong offset or depth is
// noticed later. Something that is not a cursor ends in ProcCrash.
int32_t BackupIndexCursorSetOffset(BackupIndexCursorO* cursor, int32_t offset, int32_t depth) {
    if (!isCursor(cursor)) {
        ModuleTrace(180, 1, TRACE_ALWAYS, "Not a cursor object");
        ProcCrash(0);
        return 0;
    }
    // The tree holds no record beyond lastMetaRecord, so the walk is skipped for higher offsets.
    // In a tree with just the root this value is -1 and every offset from 0 up goes straight to
    // the file.
    if (offset <= cursor->lastMetaRecord) {
        TreeNodeO* node = TreeFirstNode(cursor->index->metaTree);
        int32_t nodeDepth = 0;
        while (node != nullptr) {
            BackupIndexTreeEntryO* t = entryOf(node);
            ModuleTrace(181, 0, TRACE_LIBVERBOSE, "Walking '%s' %ld %ld (look for depth %ld %ld)",
                        orNull(t->name), long(t->recordOffset), long(nodeDepth), long(depth), long(offset));
            // The depth must agree as well as the offset; a node with the right offset at another
            // level is passed over.
            if (t->recordOffset == offset && nodeDepth == depth) {
                ModuleTrace(182, 0, TRACE_LIBVERBOSE, "Matched entry in meta tree");
                ModuleTrace(183, 0, TRACE_LIBVERBOSE, "Found item %ld %ld in the meta tree", long(offset),
                            long(depth));
                cursor->bInMetaTree = 1;
                cursor->psTreeNode = node;
                cursor->depth = depth;
                return 1;
            }
            TreeNodeO* next = nullptr;
            if (TreeNextNodeWithDepth(&next, node, 0, &nodeDepth) != 1)
                break;
            node = next;
        }
        ModuleTrace(184, 0, TRACE_LIBVERBOSE, "Couldn't find the item in the meta tree");
    }
    ModuleTrace(185, 0, TRACE_LIBVERBOSE, "Item %ld %ld not in the meta tree", long(offset), long(depth));
    cursor->bInMetaTree = 0;
    cursor->currentRecord = offset;
    // There is no tree node for a place in the file. Clearing the pointer keeps the node of the
    // earlier position from being taken for the current one.
    cursor->psTreeNode = nullptr;
    cursor->depth = depth;
    return 1;
}

// Reads any record in full without moving the cursor or the handle. After success the caller
// releases the entry.
int32_t BackupIndexCursorGetEntry(BackupIndexEntry* entry, BackupIndexCursorO* cursor, int32_t offset) {
    if (entry == nullptr || !isCursor(cursor) || offset < 0)
        return 0;
    SavedPosition saved(cursor->index);
    return readAt(cursor->index, offset, entry, true) ? 1 : 0;
}

int32_t BackupIndexCursorGetEntryAtCursor(BackupIndexEntry* entry, BackupIndexCursorO* cursor) {
    if (!isCursor(cursor))
        return 0;
    return BackupIndexCursorGetEntry(entry, cursor, recordUnderCursor(cursor));
}

// Creates an index in a temporary file that takes over the version, backup id, delimiter rules and
// extensions of the cursor's index but has no records yet. Its readOnly flag is not set here,
// unlike that of an opened index, so the copy functions can append to it.
int32_t BackupIndexCursorCreateWriteIndex(BackupIndexO** out, BackupIndexCursorO* cursor) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isCursor(cursor)) {
        ModuleTrace(190, 1, TRACE_ALWAYS, "Failed to create write index");
        return 0;
    }
    BackupIndexO* source = cursor->index;
    hv::ScopedObject<BackupIndexO> index(NewHandle());
    int32_t owner = ProcGetId();
    // An owner id outside the permitted range is replaced by one from 1 to 9999 derived from the
    // process id. Process 123456 gives 3468 + 1 = 3469.
    if (owner < FILE_TMP_OWNER_MIN || owner > FILE_TMP_OWNER_MAX)
        owner = int32_t(getpid() % 9999) + 1;
    ListO* rules = nullptr;
    BackupIndexGetDelimiterRules(&rules, source);
    hv::ScopedObject<ListO> ruleGuard(rules);
    std::string ruleBytes;
    // The order of the tests is needed: fopen uses the path that the call before it created, and
    // nothing is written unless all of them succeed.
    bool ok = index.p != nullptr && FileTmpCreateUniquePath(&index.p->path, owner) == 1 &&
              (index.p->file = fopen(index.p->path, "wb+")) != nullptr && Serialise(rules, &ruleBytes);
    if (ok) {
        index.p->version = source->version;
        index.p->backupId = source->backupId;
        if (source->version == BACKUP_INDEX_LEGACY_VERSION) {
            uint8_t word[4];
            // The legacy header is the id and the size of the rules, which together fill the 36
            // bytes in front of them.
            PutLe32(word, uint32_t(ruleBytes.size()));
            ok = fwrite(source->backupId.bytes, 1, 32, index.p->file) == 32 &&
                 fwrite(word, 1, 4, index.p->file) == 4;
            index.p->delimRules = 36;
        } else {
            // The 96 bytes are 32 zeros that mark the newer layout, the magic text from 32 and the
            // backup id from 64, just as OpenIndex expects them.
            uint8_t preamble[96] = {};
            memcpy(preamble + 32, BACKUP_INDEX_MAGIC_TEXT, 32);
            memcpy(preamble + 64, source->backupId.bytes, 32);
            // The offsets are written as zeros, since the place of the first record is not known
            // until the rules have been written.
            ok = fwrite(preamble, 1, 96, index.p->file) == 96 &&
                 WriteHeaderBlock(index.p->file, BACKUP_INDEX_VERSION, 0, 0, 0, 0, 0);
            index.p->delimRules = BACKUP_INDEX_HEADER_SIZE;
        }
        ok = ok && fwrite(ruleBytes.data(), 1, ruleBytes.size(), index.p->file) == ruleBytes.size() &&
             fflush(index.p->file) == 0;
        // The records start where the rules end. Every offset that appendRaw hands out and
        // patchLink takes counts from here, so this must be set before anything is copied.
        index.p->firstRecord = ftello(index.p->file);
        ok = ok && BackupIndexCopyExtensions(source, index.p) == 1;
    }
    if (!ok) {
        ModuleTrace(190, 1, TRACE_ALWAYS, "Failed to create write index");
        // The temporary file is closed and deleted while the handle still has its path. The stream
        // pointer is cleared because the guard releases the handle afterwards.
        if (index.p != nullptr && index.p->file != nullptr) {
            fclose(index.p->file);
            index.p->file = nullptr;
            FileDelete(index.p->path);
        }
        return 0;
    }
    *out = index.take();
    return 1;
}

// Appends the cursor's own record without its children and with its skip link cleared. It fails on
// the root, which has no record, and on an index opened for reading.
int32_t BackupIndexCursorCopyEntry(BackupIndexCursorO* cursor, BackupIndexO* index) {
    if (!isCursor(cursor) || !isIndex(index) || index->file == nullptr || index->readOnly)
        return 0;
    int32_t offset = recordUnderCursor(cursor);
    if (offset < 0)
        return 0;
    SavedPosition saved(cursor->index);
    BackupIndexEntry e{};
    // This read decodes the record's fixed part and name before the target is touched, and
    // supplies the names for the trace.
    if (!readAt(cursor->index, offset, &e, false))
        return 0;
    ModuleTrace(191, 0, TRACE_LIBVERBOSE, "Add '%s' %ld depth %ld", orNull(e.pszName), long(e.lType),
                long(e.lDepth));
    BackupIndexEntryRelease(&e);
    int64_t written = 0;
    return copyRecord(cursor, index, offset, &written) ? 1 : 0;
}

// Appends everything below the cursor, without the cursor's own record; that takes
// BackupIndexCursorCopyEntry first. An entry in the file with nothing below it copies no record
// and still returns 1. After a failure the records appended so far remain in the target.
int32_t BackupIndexCursorOutputDecendents(BackupIndexCursorO* cursor, BackupIndexO* index) {
    int32_t start = -1;
    if (!isCursor(cursor) || !isIndex(index) || index->file == nullptr || index->readOnly ||
        BackupIndexCursorChildOffset(&start, cursor) != 1)
        return 0;
    SavedPosition saved(cursor->index);
    int64_t stop = 0;
    return copyLevel(cursor, index, start, cursor->depth + 1, &stop) ? 1 : 0;
}

// Rewrites a record in place. The length already in the file is read first and handed to
// WriteRecord, since the records behind it, and the links to them, depend on this record keeping
// its size.
int32_t BackupIndexCursorUpdateEntry(BackupIndexCursorO* cursor, int32_t offset, BackupIndexEntry* entry) {
    if (!isCursor(cursor) || entry == nullptr || offset < 0)
        return 0;
    BackupIndexO* index = cursor->index;
    SavedPosition saved(index);
    bool legacy = index->version == BACKUP_INDEX_LEGACY_VERSION;
    int64_t at = index->firstRecord + offset;
    uint8_t head[3] = {};
    if (fseeko(index->file, at, SEEK_SET) != 0 ||
        fread(head, 1, legacy ? 2 : 3, index->file) != (legacy ? 2u : 3u))
        return 0;
    int64_t length =
        legacy ? GetLe16(head) : int64_t(head[0]) | int64_t(head[1]) << 8 | int64_t(head[2]) << 16;
    // The seek back is needed for the position and also by the C rules for update streams, which
    // require one between a read and a write.
    if (fseeko(index->file, at, SEEK_SET) != 0 || !WriteRecord(index, entry, length))
        return 0;
    // Flushes so that the change reaches the file without waiting for the stream to be closed.
    fflush(index->file);
    ModuleTrace(192, 0, TRACE_LIBVERBOSE, "Wrote %ld bytes at %lu '%s'", long(length), (unsigned long)offset,
                orNull(entry->pszName));
    return 1;
}

int32_t BackupIndexCursorGetExtensionObject(void** out, BackupIndexCursorO* cursor, uint32_t kind) {
    return isCursor(cursor) ? BackupIndexGetExtensionObject(out, cursor->index, kind) : 0;
}

int32_t BackupIndexCursorCopyExtensions(BackupIndexCursorO* cursor, BackupIndexO* index) {
    return isCursor(cursor) ? BackupIndexCopyExtensions(cursor->index, index) : 0;
}

} // extern "C"
