/*
 * NAME
 *      backindx - the backup index writer: creation, records, markers, closing and the
 *      fix-up pass that makes the flat record list browsable
 *
 * DESCRIPTION
 *      The layout is given in plugin/backindx.h. A writer appends records at the end of
 *      the file; closing writes the header block, then the fix-up pass reopens the file,
 *      walks the real entries once with a stack of open levels, and records every change
 *      (skip links, attributes of placeholders) as a patch. The patches are applied after
 *      the walk, in file order and a window of the file at a time, so the pass reads the
 *      records sequentially once and rewrites each touched fixed part in place.
 *      The meta-tree holds the path-information section and the top-level real entries;
 *      each node keeps the offset of its first child record.
 *      A create whose preamble, header block or delimiter rules cannot be written fails
 *      and removes the file it made; a record that cannot be written fails that record.
 */
#include "plugin/backindx.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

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
#include "plugin/backindxmap.h"
#include "plugin/backindxread.h"
#include "plugin/plgcrypt.h"

// Creates, fills and closes a backup index through one BackupIndexO handle, which carries the open
// stream and the offsets that the phases share. The create calls meet in createIndex, which sets
// firstRecord, the base that patch offsets are counted from; entries and markers then pass through
// WriteRecord. BackupIndexClose writes the tail and header, closes the stream, and lets RunFixups
// open the path again. There buildMetaTree, walkRealEntries and applyPatches run in that order,
// each needing the result of the one before. BackupIndexConsolidateFixup runs the same three steps
// to carry stream positions the other way.
HV_TRACE_MODULE("BACKINDX")

namespace hv::backindx {

namespace {

// Given to ObjCreateInternal as the hook of the handle. It just closes the stream: markers, header
// offsets and fix-ups come from BackupIndexClose, so a new index dropped without that call keeps
// the zero offsets written at creation. The field is tested and cleared because BackupIndexClose
// may have closed the stream already.
void closeFileHook(void* object) {
    auto* index = static_cast<BackupIndexO*>(object);
    if (index->file != nullptr) {
        fclose(index->file);
        index->file = nullptr;
    }
}

bool writeAll(FILE* file, const void* bytes, size_t length) {
    return length == 0 || fwrite(bytes, 1, length, file) == length;
}

// Gives -1 both for a missing stream and for a failing ftello; HeaderOffset turns that value into
// BACKUP_INDEX_BAD_OFFSET.
int64_t position(FILE* file) {
    return file != nullptr ? int64_t(ftello(file)) : -1;
}

/* The options list as it is stored: a list, or nothing. */
ListO* storedOptions(const BackupIndexEntry* entry) {
    // An object that is not a list counts as no options, so WriteRecord stores the entry without
    // it and reports no error.
    if (entry->oOptions != nullptr && ObjCheckType(entry->oOptions, LIST_MAGIC))
        return entry->oOptions;
    return nullptr;
}

} // namespace

BackupIndexO* NewHandle() {
    BackupIndexO* index = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&index), int32_t(sizeof(BackupIndexO)),
                           BACKUP_INDEX_MAGIC, BACKUP_INDEX_FORMAT, closeFileHook, MemGetDefaultPoolId()))
        return nullptr;
    // WriteRecord and applyPatches pick their byte layout from this field, so a handle on a file
    // in the legacy layout must have it changed before either of them runs.
    index->version = BACKUP_INDEX_VERSION;
    return index;
}

// The process id makes the name, so the same process can find its copy again and two processes
// working on one index use different files: "/tmp/x" in process 4242 gives "/tmp/x.4242".
std::string CopyPath(const char* path) {
    return std::string(path != nullptr ? path : "") + "." + std::to_string(long(getpid()));
}

// The header has 32-bit slots for offsets. A negative offset becomes the bad-offset mark; any
// other keeps its low 32 bits, so 0x100000078 is stored as 0x78.
uint32_t HeaderOffset(int64_t at) {
    return at < 0 ? BACKUP_INDEX_BAD_OFFSET : uint32_t(uint64_t(at) & 0xFFFFFFFFu);
}

// A null object becomes a single zero byte, so a place where an object may stand takes at least
// one byte. For a real object the size is asked for first, and a write that yields a different
// number of bytes counts as failure.
bool Serialise(void* object, std::string* out) {
    if (object == nullptr) {
        out->assign(1, '\0');
        return true;
    }
    int32_t size = ObjSerializedSize(object);
    if (size <= 0)
        return false;
    out->resize(size_t(size));
    return ObjSerializeToMemorySized(object, out->data(), size) == size;
}

namespace {

struct MemorySource {
    const uint8_t* bytes;
    int64_t size;
    int64_t at;
};

// Read callback for ObjReconstruct, all or nothing: with 10 bytes left, a request for 12 returns
// 0, copies nothing and leaves the position alone. Comparing with what is left, instead of adding
// length to the position, keeps a huge length from overflowing.
int32_t readMemory(ObjReaderT* reader, void* bytes, int64_t length) {
    auto* source = static_cast<MemorySource*>(reader->source);
    if (length < 0 || length > source->size - source->at)
        return 0;
    memcpy(bytes, source->bytes + source->at, size_t(length));
    source->at += length;
    return 1;
}

} // namespace

// The offset in used is both input and output, so objects stored one behind the other can be read
// by repeated calls: starting at 100, an object of 40 bytes leaves it at 140. It is advanced on
// success only.
bool ReconstructFrom(void** out, const uint8_t* bytes, int64_t size, int64_t* used) {
    MemorySource source{bytes + *used, size - *used, 0};
    if (source.size <= 0)
        return false;
    ObjReaderT reader{};
    reader.read = readMemory;
    reader.source = &source;
    reader.bounded = 1;
    reader.remaining = source.size;
    *out = nullptr;
    if (ObjReconstruct(out, &reader) != 1)
        return false;
    *used += source.at;
    return true;
}

// Six little-endian 32-bit values placed right behind the 96-byte preamble, ending at byte 120.
// The call moves the stream and leaves it at 120: createIndex depends on this to write the
// delimiter rules next, and the closing functions call it last, once everything at the end of the
// file is written.
bool WriteHeaderBlock(FILE* file, int32_t version, int64_t delimRules, int64_t firstRecord, int64_t metaTree,
                      int64_t extensions, int64_t endOfRecords) {
    uint8_t block[24];
    PutLe32(block, uint32_t(version));
    PutLe32(block + 4, HeaderOffset(delimRules));
    PutLe32(block + 8, HeaderOffset(firstRecord));
    PutLe32(block + 12, HeaderOffset(metaTree));
    PutLe32(block + 16, HeaderOffset(extensions));
    PutLe32(block + 20, HeaderOffset(endOfRecords));
    return fseeko(file, 96, SEEK_SET) == 0 && writeAll(file, block, sizeof block);
}

namespace {

/* The fixed part and name of a version 2 record, with room for the objects after it. */
bool encodeRecord(const BackupIndexEntry* e, const char* name, size_t nameLength, int64_t length,
                  const std::string& options, const std::string& data, std::string* out) {
    out->assign(BACKUP_INDEX_RECORD_FIXED, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out->data());
    // The length is a 24-bit little-endian number: 0x012345 is stored as 45 23 01. WriteRecord has
    // already checked it against kMaxRecord.
    p[0] = uint8_t(length);
    p[1] = uint8_t(length >> 8);
    p[2] = uint8_t(length >> 16);
    PutLe16(p + 3, uint16_t(e->lDepth));
    // The skip link starts as 0. The following siblings are not known while records are being
    // appended, so applyPatches fills it in later at this same position.
    PutLe32(p + 5, 0);
    PutLe64(p + 9, uint64_t(e->llStreamStart));
    PutLe64(p + 17, uint64_t(e->llStreamEnd));
    PutLe64(p + 25, uint64_t(e->llPluginValue));
    PutLe32(p + 33, uint32_t(e->lType));
    PutLe16(p + 37, uint16_t(e->lLocalStreamId));
    PutLe32(p + 39, uint32_t(e->lPluginValue));
    p[43] = uint8_t(e->lPluginByte);
    p[44] = uint8_t(e->cComponentInfo1);
    p[45] = uint8_t(e->cComponentInfo2);
    p[46] = e->bPluginFlag ? 1 : 0;
    p[47] = uint8_t(e->SortLevel);
    PutLe16(p + 48, uint16_t(nameLength));
    p[50] = uint8_t(e->cNameMatch);
    // nameLength counts the terminator, hence the minus one here and the explicit zero byte after
    // it.
    out->append(name, nameLength - 1);
    out->push_back('\0');
    // No size is stored for the options in this layout. An entry without options still has the
    // single zero byte from Serialise here, ahead of the plugin data.
    out->append(options);
    out->append(data);
    return true;
}

// The older layout has a 16-bit length, so the fields up to the component bytes sit one byte
// earlier than in encodeRecord. It stores neither the name length nor cNameMatch, and it keeps the
// size of the options in the fixed part instead.
bool encodeLegacyRecord(const BackupIndexEntry* e, const char* name, size_t nameLength, int64_t length,
                        const std::string& options, bool hasOptions, const std::string& data,
                        std::string* out) {
    out->assign(BACKUP_INDEX_LEGACY_RECORD_FIXED, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out->data());
    PutLe16(p, uint16_t(length));
    PutLe16(p + 2, uint16_t(e->lDepth));
    PutLe32(p + 4, 0);
    PutLe64(p + 8, uint64_t(e->llStreamStart));
    PutLe64(p + 16, uint64_t(e->llStreamEnd));
    PutLe64(p + 24, uint64_t(e->llPluginValue));
    PutLe32(p + 32, uint32_t(e->lType));
    PutLe16(p + 36, uint16_t(e->lLocalStreamId));
    PutLe32(p + 38, uint32_t(e->lPluginValue));
    p[42] = uint8_t(e->lPluginByte);
    p[43] = uint8_t(e->cComponentInfo1);
    p[44] = uint8_t(e->cComponentInfo2);
    p[45] = e->bPluginFlag ? 1 : 0;
    // A size of 0 means that no option bytes follow at all, not even the zero byte the current
    // layout would have.
    PutLe16(p + 46, uint16_t(hasOptions ? options.size() : 0));
    p[48] = uint8_t(e->SortLevel);
    out->append(name, nameLength - 1);
    out->push_back('\0');
    if (hasOptions)
        out->append(options);
    out->append(data);
    return true;
}

} // namespace

// Writes one record at the current position of the stream. A negative limit means no bound;
// otherwise the record must fit in limit bytes. Name, options and sizes are checked before the
// first byte goes out, so a refused entry leaves the file untouched. The entry and its objects
// stay with the caller.
bool WriteRecord(BackupIndexO* index, const BackupIndexEntry* given, int64_t limit) {
    BackupIndexEntry zero{};
    const BackupIndexEntry* entry = given;
    // Depth 0 makes a marker. It is written from a blank entry, so whatever else the caller left
    // in the structure does not reach the file.
    if (given->lDepth == 0)
        entry = &zero;
    const char* name = entry->pszName != nullptr ? entry->pszName : "";
    size_t nameLength = strlen(name) + 1;
    if (int64_t(nameLength) > kMaxNameLength) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Name of %zu bytes too long for an index record", nameLength);
        return false;
    }
    ListO* options = storedOptions(entry);
    std::string optionBytes, dataBytes, record;
    if (!Serialise(options, &optionBytes) || !Serialise(entry->oPluginData, &dataBytes)) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Error writing record to file");
        return false;
    }
    bool legacy = index->version == BACKUP_INDEX_LEGACY_VERSION;
    int64_t fixed = legacy ? BACKUP_INDEX_LEGACY_RECORD_FIXED : BACKUP_INDEX_RECORD_FIXED;
    // Must add up to exactly what the encoders append. A marker in the current layout takes the
    // fixed part plus 3 bytes (empty name, no options, no data); in the legacy layout it takes the
    // fixed part plus 2, because absent options take no room there.
    int64_t length = fixed + int64_t(nameLength) +
                     (legacy && options == nullptr ? 0 : int64_t(optionBytes.size())) +
                     int64_t(dataBytes.size());
    int64_t widest = legacy ? kMaxLegacyRecord : kMaxRecord;
    // The second test is needed on its own: the legacy layout keeps the size of the options in 16
    // bits, whatever the length of the whole record.
    if (length > widest || (legacy && optionBytes.size() > 0xFFFF)) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Record of %lld bytes too long for the index", (long long)length);
        return false;
    }
    if (limit >= 0) {
        if (length > limit) {
            ModuleTrace(13, 1, TRACE_ALWAYS, "Record of %lld bytes does not fit in %lld", (long long)length,
                        (long long)limit);
            return false;
        }
        // The stored length becomes the whole limit, while only the real bytes are written: a
        // record of 80 bytes with a limit of 100 says 100 and leaves the last 20 bytes of the span
        // as they were.
        length = limit;
    }
    if (legacy)
        encodeLegacyRecord(entry, name, nameLength, length, optionBytes, options != nullptr, dataBytes,
                           &record);
    else
        encodeRecord(entry, name, nameLength, length, optionBytes, dataBytes, &record);
    if (index->file == nullptr || !writeAll(index->file, record.data(), record.size())) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Error writing record to file");
        return false;
    }
    // closeWritten reads this count to see which section ends are still to be written. Markers are
    // counted in entriesWritten as well.
    if (given->lDepth == 0)
        index->markersWritten++;
    index->entriesWritten++;
    return true;
}

/* ---- The fix-up pass ---- */

namespace {

/* A change to the fixed part of one record, applied after the walk. */
struct Patch {
    int64_t offset;            /* of the record, from the first record */
    int32_t link;              /* new skip link, or -1 to keep */
    bool fill;                 /* copy the attributes below */
    // Takes precedence over fill in applyPatches. The link is handled apart from both.
    bool consolidate;          /* only the stream id, start and end */
    // Held by value, so the patch keeps the numbers the node had when the change was recorded. The
    // pointers copied along with them are not owned by the patch.
    BackupIndexTreeEntryO src; /* the attributes (name and list unused) */
};

BackupIndexTreeEntryO* entryOf(TreeNodeO* node) {
    return static_cast<BackupIndexTreeEntryO*>(node->object);
}

BackupIndexTreeEntryO* newTreeEntry(const BackupIndexEntry& e) {
    BackupIndexTreeEntryO* t = nullptr;
    if (!ObjCreate(&t, BackupIndexTreeEntryO, BACKUP_INDEX_TREE_ENTRY_MAGIC, BACKUP_INDEX_TREE_ENTRY_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    t->llStreamStart = e.llStreamStart;
    t->llStreamEnd = e.llStreamEnd;
    t->llPluginValue = e.llPluginValue;
    t->name = StrDuplicateIntoPool(e.pszName != nullptr ? e.pszName : "", MemGetDefaultPoolId());
    t->type = e.lType;
    // Counted from the first record, like the offsets in the patches, so that the consolidation
    // walk can patch the very record this node was made from.
    t->recordOffset = e.lRecordOffset;
    t->positions = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    t->localStreamId = e.lLocalStreamId;
    t->lPluginValue = e.lPluginValue;
    t->sortLevel = uint8_t(e.SortLevel);
    t->bPluginFlag = e.bPluginFlag ? 1 : 0;
    // A half-built entry is given up here. The return below then depends on ObjRelease having
    // cleared the pointer.
    if (t->name == nullptr || t->positions == nullptr)
        ObjRelease(&t);
    return t;
}

/* The meta-tree under construction, with a look-up of children by name and type. */
struct MetaTree {
    TreeO* tree = nullptr;
    TreeNodeO* root = nullptr;
    // Spares a scan of all siblings for each record. The node pointers are borrowed from the tree,
    // so the map must not be used once the tree is released.
    std::unordered_map<const TreeNodeO*, std::unordered_map<std::string, TreeNodeO*>> children;

    // The zero byte keeps name and type apart, since a C string cannot contain one. Without it,
    // "a1" of type 2 and "a" of type 12 would both give "a12".
    static std::string key(const char* name, int32_t type) {
        std::string k(name != nullptr ? name : "");
        k.push_back('\0');
        k.append(std::to_string(type));
        return k;
    }
    TreeNodeO* find(TreeNodeO* parent, const char* name, int32_t type) {
        auto at = children.find(parent);
        if (at == children.end())
            return nullptr;
        auto child = at->second.find(key(name, type));
        return child != at->second.end() ? child->second : nullptr;
    }
    // The first entry with a given name and type under a parent decides the attributes of the
    // node; a later one gets the same node back and its own values are not looked at.
    TreeNodeO* add(TreeNodeO* parent, const BackupIndexEntry& e) {
        if (TreeNodeO* there = find(parent, e.pszName, e.lType))
            return there;
        BackupIndexTreeEntryO* t = newTreeEntry(e);
        if (t == nullptr)
            return nullptr;
        TreeNodeO* node = TreeAddItem(t, parent, TREE_LAST_CHILD);
        // Drops the reference from newTreeEntry; from here on the entry is reached through the
        // node.
        ObjRelease(&t);
        if (node != nullptr)
            children[parent][key(e.pszName, e.lType)] = node;
        return node;
    }
};

// On failure the tree may already be set in meta. It is left there, because both callers release
// meta->tree whatever the outcome.
bool makeMetaTree(MetaTree* meta) {
    meta->tree = TreeNewFromPool(MemGetDefaultPoolId());
    if (meta->tree == nullptr)
        return false;
    ListO* extension = nullptr;
    BackupIndexMetaTreeVersionO* version = nullptr;
    // The version object is optional: if it cannot be made, the tree is built without a cookie and
    // the pass goes on.
    if (ObjCreate(&version, BackupIndexMetaTreeVersionO, BACKUP_INDEX_META_TREE_VERSION_MAGIC,
                  BACKUP_INDEX_META_TREE_VERSION_FORMAT, MemGetDefaultPoolId())) {
        version->major = 1;
        version->minor = 1;
        ListSetExtensionItem(&extension, version);
        ObjRelease(&version);
    }
    if (extension != nullptr) {
        TreeSetCookie(meta->tree, extension);
        ObjRelease(&extension);
    }
    BackupIndexEntry rootEntry{};
    rootEntry.pszName = const_cast<char*>(BACKUP_INDEX_ROOT_NAME);
    // The root has no record of its own, and -1 keeps it apart from offset 0, which is the first
    // record.
    rootEntry.lRecordOffset = -1;
    BackupIndexTreeEntryO* root = newTreeEntry(rootEntry);
    if (root == nullptr)
        return false;
    meta->root = TreeAddRootItem(root, meta->tree);
    ObjRelease(&root);
    return meta->root != nullptr;
}

/* Step 1: the path-information section into the tree, then the top level of the real
 * entries; gives the offset of the real entries (0 when that section is empty). */
bool buildMetaTree(BackupIndexO* index, MetaTree* meta, int64_t* realEntries) {
    if (!makeMetaTree(meta) || BackupIndexSeek(index, 0) != 1)
        return false;
    std::vector<TreeNodeO*> levels{meta->root};
    BackupIndexEntry e{};
    while (ReadRecord(index, &e, false)) {
        int32_t depth = e.lDepth;
        if (depth == 0)
            break;
        // levels[0] is the root, so the parent of an entry at depth d is levels[d - 1]. After
        // depths 1, 2, 3 the vector has 4 elements; a following entry at depth 2 cuts it to 2,
        // leaving the depth 1 node as parent. If a depth is skipped, the entry goes under the
        // deepest open level.
        while (levels.size() > size_t(depth) && levels.size() > 1)
            levels.pop_back();
        TreeNodeO* node = meta->add(levels.back(), e);
        BackupIndexEntryRelease(&e);
        if (node == nullptr)
            return false;
        levels.push_back(node);
    }
    // The loop leaves by break when it meets the marker, before the release in its body, so the
    // last entry read is released here.
    BackupIndexEntryRelease(&e);
    // Taken right after the marker that ends the first section. walkRealEntries seeks to this
    // offset to read the second section again.
    int64_t second = index->currentRecord;
    // Entries of all depths count, though only depth 1 enters the tree. If the count stays 0 the
    // offset handed back is 0, and the walk then starts at the first record and runs over the path
    // section instead.
    int64_t count = 0;
    while (ReadRecord(index, &e, false)) {
        if (e.lDepth == 0)
            break;
        count++;
        // A top-level entry that the path section already named maps to the existing node, so the
        // children of both are looked up in one place.
        if (e.lDepth == 1 && meta->add(meta->root, e) == nullptr) {
            BackupIndexEntryRelease(&e);
            return false;
        }
        BackupIndexEntryRelease(&e);
    }
    BackupIndexEntryRelease(&e);
    *realEntries = count > 0 ? second : 0;
    return true;
}

// Keeps at most two offsets, the first child and the latest. Children at 100, 250 and 400 give
// [100], then [100, 250], then [100, 400]. The latest is needed to link to the next sibling, the
// first is what reduceLists leaves for the stored tree.
void keepPosition(BackupIndexTreeEntryO* t, int64_t offset) {
    if (t->positions->count >= 2 && t->positions->last != nullptr) {
        ObjSetInteger(t->positions->last->item, int32_t(offset));
        return;
    }
    ObjIntegerO* value = ObjIntegerNew(int32_t(offset));
    if (value != nullptr) {
        ListAddLastItem(t->positions, value);
        ObjRelease(&value);
    }
}

int32_t lastPosition(BackupIndexTreeEntryO* t) {
    return t->positions->last != nullptr ? ObjGetInteger(t->positions->last->item) : -1;
}

/* Applies the patches in file order, one window of the file at a time. */
bool applyPatches(BackupIndexO* index, std::vector<Patch>& patches) {
    // The sort must be stable: one record can have several patches, and among links to the same
    // record the one recorded last has to win.
    std::stable_sort(patches.begin(), patches.end(),
                     [](const Patch& a, const Patch& b) { return a.offset < b.offset; });
    bool legacy = index->version == BACKUP_INDEX_LEGACY_VERSION;
    const int64_t fixed = legacy ? BACKUP_INDEX_LEGACY_RECORD_FIXED : BACKUP_INDEX_RECORD_FIXED;
    const int64_t window = 1 << 20;
    // pread and pwrite go past the stdio buffer, so anything still held there has to reach the
    // file first.
    if (fflush(index->file) != 0)
        return false;
    int fd = fileno(index->file);
    std::string bytes;
    bool ok = true;
    for (size_t i = 0; i < patches.size();) {
        int64_t start = index->firstRecord + patches[i].offset;
        size_t j = i;
        // Takes in each following patch whose whole fixed part ends within the window, so no fixed
        // part is split between two windows. The patch at i passes the test itself, so the outer
        // loop moves on. With offsets 0, 1000 and 2000000, the first window serves two patches and
        // the second starts at 2000000.
        while (j < patches.size() && index->firstRecord + patches[j].offset + fixed - start <= window)
            j++;
        int64_t end = index->firstRecord + patches[j - 1].offset + fixed;
        bytes.assign(size_t(end - start), '\0');
        ssize_t got = pread(fd, bytes.data(), bytes.size(), start);
        if (got < 0) {
            ModuleTrace(20, errno, TRACE_ALWAYS, "Internal error; failed to read entry");
            return false;
        }
        for (size_t k = i; k < j; k++) {
            const Patch& patch = patches[k];
            int64_t at = index->firstRecord + patch.offset - start;
            // The read came back short of this fixed part. The patch is left out and the result
            // becomes false, but the others in the window are still applied.
            if (at + fixed > got) {
                ModuleTrace(21, 1, TRACE_ALWAYS, "Internal error; failed to seek to entry");
                ok = false;
                continue;
            }
            auto* p = reinterpret_cast<uint8_t*>(bytes.data()) + at;
            // Offsets here must match the encoders. The shorter length field puts the legacy
            // positions one byte earlier (4 for 5, 8 for 9, 36 for 37), but the sort level goes
            // the other way, 48 for 47, because the legacy size of the options lies before it.
            if (patch.link >= 0)
                PutLe32(p + (legacy ? 4 : 5), uint32_t(patch.link));
            const BackupIndexTreeEntryO& s = patch.src;
            if (patch.consolidate) {
                PutLe64(p + (legacy ? 8 : 9), uint64_t(s.llStreamStart));
                PutLe64(p + (legacy ? 16 : 17), uint64_t(s.llStreamEnd));
                PutLe16(p + (legacy ? 36 : 37), uint16_t(s.localStreamId));
            } else if (patch.fill) {
                PutLe64(p + (legacy ? 8 : 9), uint64_t(s.llStreamStart));
                PutLe64(p + (legacy ? 16 : 17), uint64_t(s.llStreamEnd));
                PutLe64(p + (legacy ? 24 : 25), uint64_t(s.llPluginValue));
                PutLe32(p + (legacy ? 32 : 33), uint32_t(s.type));
                PutLe16(p + (legacy ? 36 : 37), uint16_t(s.localStreamId));
                PutLe32(p + (legacy ? 38 : 39), uint32_t(s.lPluginValue));
                p[legacy ? 48 : 47] = uint8_t(s.sortLevel);
            }
        }
        // Writes back just the bytes that were read, so a short read at the end of the file does
        // not make the file longer.
        if (pwrite(fd, bytes.data(), size_t(got), start) != got) {
            ModuleTrace(22, errno, TRACE_ALWAYS, "Internal error; failed to seek to entry");
            return false;
        }
        i = j;
    }
    return ok;
}

Patch linkPatch(int64_t offset, int64_t link) {
    Patch patch{};
    patch.offset = offset;
    patch.link = int32_t(link);
    return patch;
}

/* Step 2 of the pass, or the consolidation walk (consolidate set). */
bool walkRealEntries(BackupIndexO* index, MetaTree* meta, int64_t realEntries, bool consolidate,
                     std::vector<Patch>* patches) {
    if (BackupIndexSeek(index, realEntries) != 1)
        return false;
    // One open level: the offset of its latest record and the meta-tree node of the parent of that
    // record, which is null when the parent is not in the tree.
    struct Step {
        int64_t offset;
        TreeNodeO* node;
    };
    std::vector<Step> stack;
    // The node of the record just handled, which is the parent if the next record lies one level
    // deeper. It is null below a path the tree does not know.
    TreeNodeO* current = nullptr;
    BackupIndexEntry e{};
    while (ReadRecord(index, &e, false)) {
        size_t d = size_t(e.lDepth);
        int64_t o = e.lRecordOffset;
        if (d == 0)
            break;
        if (!consolidate)
            BackupIndexUpdateStreamSize(index, e.lLocalStreamId, e.llStreamEnd);
        // The depths of the stack and the record tell how they relate. A deeper stack means a
        // subtree has ended: the record left at depth d is the previous sibling and gets a skip
        // link over its children. Equal depth means the previous record was a sibling without
        // children; a smaller stack means a child of the previous record. For depths 1, 2, 2, 1 at
        // 0, 60, 120, 180, the last record cuts the stack to one level and links 0 to 180.
        if (stack.size() > d) {
            stack.resize(d);
            Step previous = stack.back();
            stack.pop_back();
            if (!consolidate)
                patches->push_back(linkPatch(previous.offset, o));
            current = previous.node;
        } else if (stack.size() == d) {
            current = stack.back().node;
            stack.pop_back();
        }
        // Also covers the first record, where the stack is empty and neither branch above has set
        // a parent.
        if (d == 1)
            current = meta->root;
        stack.push_back({o, current});
        TreeNodeO* found = nullptr;
        if (current != nullptr) {
            BackupIndexTreeEntryO* t = entryOf(current);
            if (!consolidate) {
                // Links children of one node even when their records are not neighbours, as when
                // the same directory occurs again further on: its last child so far then points to
                // the first child of the new occurrence. For neighbours this may repeat the link
                // recorded above.
                int32_t last = lastPosition(t);
                if (last >= 0 && last != o)
                    patches->push_back(linkPatch(last, o));
                keepPosition(t, o);
            }
            found = meta->find(current, e.pszName, e.lType);
        }
        current = found;
        if (found != nullptr) {
            BackupIndexTreeEntryO* node = entryOf(found);
            // A real entry with stream id 0 is a placeholder. It takes its attributes from the
            // node of the same name and type, and the link of -1 leaves its skip link alone.
            if (!consolidate && e.lLocalStreamId == 0) {
                Patch fill{};
                fill.offset = o;
                fill.link = -1;
                fill.fill = true;
                fill.src = *node;
                patches->push_back(fill);
                ModuleTrace(23, 0, TRACE_LIBVERBOSE, "fixed entry at %ld (%s)", long(o), orNull(e.pszName));
            } else if (consolidate && node->localStreamId == 0 && e.lLocalStreamId != 0 &&
                       node->recordOffset >= 0) {
                node->localStreamId = e.lLocalStreamId;
                node->llStreamStart = e.llStreamStart;
                node->llStreamEnd = e.llStreamEnd;
                Patch fill{};
                fill.offset = node->recordOffset;
                fill.link = -1;
                fill.consolidate = true;
                fill.src = *node;
                patches->push_back(fill);
                ModuleTrace(24, 0, TRACE_LIBVERBOSE, "fixed entry at %lu (%ld) (%s)",
                            (unsigned long)node->recordOffset, long(e.lLocalStreamId), orNull(e.pszName));
            }
        }
        BackupIndexEntryRelease(&e);
    }
    BackupIndexEntryRelease(&e);
    return true;
}

// Removing from the end leaves the offset of the first child, so [100, 400] becomes [100]. This
// can run only after the walk, which needs the latest offset to make links.
int32_t reduceLists(void*, TreeNodeO* node) {
    BackupIndexTreeEntryO* t = entryOf(node);
    while (t->positions != nullptr && t->positions->count > 1)
        ListRemoveLastItem(t->positions);
    return 1;
}

/* Runs fn with the index's file reopened for update, restoring the handle after. */
template <typename Fn> bool withReopened(BackupIndexO* index, Fn fn) {
    // The mode "rb+" keeps the content; a "w" mode would empty the file that is about to be
    // patched.
    FILE* file = fopen(index->path, "rb+");
    if (file == nullptr) {
        ModuleTrace(25, errno, TRACE_ALWAYS, "Failed to open \"%s\"", orNull(index->path));
        return false;
    }
    // Reading records moves these fields, so the handle gets its old values back whether fn
    // succeeds or not. Other fields fn sets, such as realEntries and metaTree, stay changed.
    FILE* saved = index->file;
    int64_t savedNext = index->nextRecord, savedCurrent = index->currentRecord,
            savedEnd = index->endOfRecords;
    int32_t savedEof = index->endOfFile;
    index->file = file;
    bool ok = fn();
    // Buffered bytes may be written only now, so a failing close makes the whole pass fail.
    if (fclose(file) != 0)
        ok = false;
    index->file = saved;
    index->nextRecord = savedNext;
    index->currentRecord = savedCurrent;
    index->endOfRecords = savedEnd;
    index->endOfFile = savedEof;
    return ok;
}

} // namespace

// Needs a complete file on disk: closeWritten must have set endOfRecords and metaTreeOffset, and
// the writing stream must be closed, because the pass reads through a stream of its own.
bool RunFixups(BackupIndexO* index) {
    if (index == nullptr || index->path == nullptr)
        return false;
    int64_t end = index->endOfRecords;
    return withReopened(index, [&] {
        index->endOfRecords = end;
        MetaTree meta;
        int64_t realEntries = 0;
        std::vector<Patch> patches;
        bool ok = buildMetaTree(index, &meta, &realEntries);
        index->realEntries = realEntries;
        ok = ok && walkRealEntries(index, &meta, realEntries, false, &patches);
        ok = ok && applyPatches(index, patches);
        if (ok)
            TreeWalk(meta.tree, reduceLists, nullptr, 0);
        if (ok) {
            ModuleTrace(26, 0, TRACE_LIBNORMAL, "Write Meta tree at %lld", (long long)index->metaTreeOffset);
            std::string bytes;
            // Cutting the file at metaTreeOffset first removes whatever lay behind it, so the new
            // tree replaces an earlier one and no old bytes remain after a shorter one.
            ok = index->metaTreeOffset > 0 && Serialise(meta.tree, &bytes) &&
                 ftruncate(fileno(index->file), index->metaTreeOffset) == 0 &&
                 fseeko(index->file, index->metaTreeOffset, SEEK_SET) == 0 &&
                 writeAll(index->file, bytes.data(), bytes.size());
            // The legacy layout ends with the size of the tree, so that it can be found from the
            // end of the file. A tree of 300 bytes at 5000 is followed by the number 300, which
            // does not count its own 4 bytes, and the file is 5304 bytes long.
            if (ok && index->version == BACKUP_INDEX_LEGACY_VERSION) {
                int64_t length = position(index->file);
                uint8_t count[4];
                PutLe32(count, uint32_t(length - index->metaTreeOffset));
                ModuleTrace(27, 0, TRACE_LIBVERBOSE, "Meta-tree %ld bytes from EOF",
                            long(length - index->metaTreeOffset));
                ok = writeAll(index->file, count, sizeof count);
            }
            ok = ok && fflush(index->file) == 0;
        }
        if (ok) {
            // The index takes over the tree, and clearing meta.tree keeps the release below from
            // dropping it. On failure that release frees the unfinished tree and the index keeps
            // the one it had.
            ObjRelease(&index->metaTree);
            index->metaTree = meta.tree;
            meta.tree = nullptr;
            ModuleTrace(28, 0, TRACE_LIBNORMAL, "Wrote complete index");
        }
        ObjRelease(&meta.tree);
        return ok;
    });
}

} // namespace hv::backindx

using namespace hv::backindx;
using hv::orNull;

namespace {

/* Every entry of a map (or of the list its cookie holds) has its new-stream flag cleared. */
void clearNewStreamFlags(ListO* map) {
    if (map == nullptr || !ObjCheckType(map, LIST_MAGIC))
        return;
    // The entries are changed in place, so everyone who shares this map sees the flags cleared.
    ListO* entries = map;
    if (map->cookie != nullptr && ObjCheckType(map->cookie, LIST_MAGIC))
        entries = static_cast<ListO*>(map->cookie);
    for (ListNodeO* node = entries->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC))
            static_cast<BackupIndexStreamMapEntryO*>(node->item)->newStream = 0;
}

int32_t tmpOwner() {
    // An id outside the permitted range is replaced by one made from the process id, from 1 to
    // 9999: process 12345 gives 2346 + 1 = 2347.
    int32_t id = ProcGetId();
    return id >= FILE_TMP_OWNER_MIN && id <= FILE_TMP_OWNER_MAX ? id : int32_t(getpid() % 9999) + 1;
}

/* Removes a file this writer made, never anything but a regular file. */
void removeMade(const char* path) {
    struct stat status;
    if (path != nullptr && stat(path, &status) == 0 && S_ISREG(status.st_mode))
        unlink(path);
}

// Create makes a new backup id and calls PlgSetBackupIndexCrypto; NoCrypto leaves out that call.
// Append takes the id from the caller, leaves the new-stream flags as they are and makes no crypto
// call either. All three start an empty file.
enum class Mode { Create, NoCrypto, Append };

int32_t createIndex(BackupIndexO** out, const char* path, ListO* streamMap, ListO* rules, const UniqueT* id,
                    Mode mode) {
    const char* who = mode == Mode::Append ? "BackupIndexAppend" : "BackupIndexCreate";
    if (out == nullptr || (mode == Mode::Append && id == nullptr)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "NULL argument(s) to %s", who);
        return 0;
    }
    *out = nullptr;
    // Owns the handle until take() gives it to the caller, so each early return releases it, and
    // the null already stored in out is what the caller sees.
    hv::ScopedObject<BackupIndexO> index(NewHandle());
    if (index.p == nullptr) {
        ModuleTrace(31, 1, TRACE_ALWAYS, "NULL argument(s) to %s", who);
        return 0;
    }
    if (path != nullptr)
        index.p->path = StrDuplicateIntoPool(path, MemGetDefaultPoolId());
    else
        FileTmpCreateUniquePath(&index.p->path, tmpOwner());
    if (index.p->path == nullptr) {
        ModuleTrace(32, 1, TRACE_ALWAYS, "NULL argument(s) to %s", who);
        return 0;
    }
    index.p->needsFixups = 1;
    index.p->version = BACKUP_INDEX_VERSION;
    if (mode == Mode::Append)
        index.p->backupId = *id;
    else
        UniqueCreate(&index.p->backupId);
    // The index keeps the map after this call and so needs a reference of its own. If the count
    // cannot be raised, the index goes without a map.
    if (streamMap != nullptr && ObjCheckType(streamMap, LIST_MAGIC) && ObjIncRefCount(streamMap))
        index.p->oStreamIdMap = streamMap;
    if (mode == Mode::Create)
        PlgSetBackupIndexCrypto(index.p);
    if (mode != Mode::Append)
        clearNewStreamFlags(streamMap);

    // The mode "wb+" empties a file that already exists at this path, in append mode too.
    index.p->file = fopen(index.p->path, "wb+");
    if (index.p->file == nullptr) {
        ModuleTrace(33, errno, TRACE_ALWAYS, "Failed to write file \"%s\"", index.p->path);
        return 0;
    }
    // Layout: 32 zero bytes, 32 bytes of magic text, then the 32-byte backup id, 96 in all.
    uint8_t preamble[96] = {};
    memcpy(preamble + 32, BACKUP_INDEX_MAGIC_TEXT, 32);
    memcpy(preamble + 64, index.p->backupId.bytes, 32);
    std::string ruleBytes;
    // The zero offsets just reserve the header block; closing overwrites them with the real ones.
    // The rules follow at byte 120, and without a list of rules they are a single zero byte.
    bool ok = writeAll(index.p->file, preamble, sizeof preamble) &&
              WriteHeaderBlock(index.p->file, BACKUP_INDEX_VERSION, 0, 0, 0, 0, 0) &&
              Serialise(rules != nullptr && ObjCheckType(rules, LIST_MAGIC) ? rules : nullptr, &ruleBytes) &&
              writeAll(index.p->file, ruleBytes.data(), ruleBytes.size()) && fflush(index.p->file) == 0;
    if (!ok) {
        ModuleTrace(34, errno, TRACE_ALWAYS, "Failed to write file \"%s\"", index.p->path);
        fclose(index.p->file);
        // Cleared because the stream is closed here already, and the release of the handle on
        // return must not close it again.
        index.p->file = nullptr;
        removeMade(index.p->path);
        return 0;
    }
    index.p->delimRules = BACKUP_INDEX_HEADER_SIZE;
    // The first record begins where the rules end, so this varies with their size. It has to be
    // read before anything else is written.
    index.p->firstRecord = position(index.p->file);
    ModuleTrace(35, 0, TRACE_LIBNORMAL, "First record at file offset %lld", (long long)index.p->firstRecord);
    *out = index.take();
    return 1;
}

bool isIndex(const void* index) {
    return index != nullptr && ObjCheckType(index, BACKUP_INDEX_MAGIC);
}

bool isKind(const void* object) {
    uint32_t magic = 0;
    return object != nullptr && ObjGetMagic(object, &magic) == 1 && ObjKindFind(magic) != nullptr;
}

/* Closing of a handle that the fix-up pass does not follow (a copy made by a cursor). */
bool closeCopy(BackupIndexO* index) {
    // A legacy copy gets no tail and no header block; its meta-tree offset is just reset.
    if (index->version == BACKUP_INDEX_LEGACY_VERSION) {
        index->metaTreeOffset = 0;
        return true;
    }
    ModuleTrace(40, 0, TRACE_LIBNORMAL, "Update item offsets");
    if (fseeko(index->file, 0, SEEK_END) != 0)
        return false;
    // Taken before the extensions are written, so it marks the end of the records alone. Without
    // extensions the header gets 0 for them.
    index->endOfRecords = position(index->file);
    int64_t extensions = 0;
    if (index->extensions != nullptr) {
        extensions = index->endOfRecords;
        std::string bytes;
        if (!Serialise(index->extensions, &bytes) || !writeAll(index->file, bytes.data(), bytes.size()))
            return false;
    }
    return WriteHeaderBlock(index->file, BACKUP_INDEX_VERSION, index->delimRules, index->firstRecord,
                            index->metaTreeOffset, extensions, index->endOfRecords);
}

bool closeWritten(BackupIndexO* index) {
    if (fseeko(index->file, 0, SEEK_END) != 0)
        return false;
    // The fix-up pass expects two sections, each ended by a marker. A writer that added none gets
    // both here, and one that ended only the path section gets the second. WriteRecord raises the
    // count on success, so the loop ends.
    while (index->markersWritten < 2)
        if (BackupIndexWriteMarker(index) != 1)
            return false;
    index->endOfRecords = position(index->file);
    int64_t extensions = 0;
    if (index->extensions != nullptr) {
        extensions = position(index->file);
        std::string bytes;
        if (!Serialise(index->extensions, &bytes) || !writeAll(index->file, bytes.data(), bytes.size()))
            return false;
    }
    // The tree will follow the extensions, and the header names its place before it exists;
    // RunFixups writes it there. With records ending at 5000 and 200 bytes of extensions, these
    // begin at 5000 and the tree at 5200. Without extensions the tree begins at 5000.
    index->metaTreeOffset = position(index->file);
    return WriteHeaderBlock(index->file, BACKUP_INDEX_VERSION, index->delimRules, index->firstRecord,
                            index->metaTreeOffset, extensions, index->endOfRecords);
}

} // namespace

extern "C" {

int32_t BackupIndexCreate(BackupIndexO** out, const char* path, ListO* streamMap, ListO* delimiterRules) {
    return createIndex(out, path, streamMap, delimiterRules, nullptr, Mode::Create);
}

int32_t BackupIndexCreateNoCrypto(BackupIndexO** out, const char* path, ListO* streamMap,
                                  ListO* delimiterRules) {
    return createIndex(out, path, streamMap, delimiterRules, nullptr, Mode::NoCrypto);
}

int32_t BackupIndexAppend(BackupIndexO** out, const char* path, ListO* streamMap, ListO* delimiterRules,
                          const UniqueT* backupId) {
    return createIndex(out, path, streamMap, delimiterRules, backupId, Mode::Append);
}

int32_t BackupIndexAddEntry(BackupIndexO* index, BackupIndexEntry* entry) {
    if (!isIndex(index) || entry == nullptr || index->readOnly) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "NULL argument");
        return 0;
    }
    // The limit of -1 means the record takes just the room it needs.
    return WriteRecord(index, entry, -1) ? 1 : 0;
}

int32_t BackupIndexWriteMarker(BackupIndexO* index) {
    BackupIndexEntry marker{};
    return BackupIndexAddEntry(index, &marker);
}

int32_t BackupIndexMarkerEntry(BackupIndexEntry* entry) {
    return entry != nullptr && entry->lDepth == 0 ? 1 : 0;
}

// The order matters: the tail and header go out first, then the stream is closed so that all bytes
// are in the file, then the fix-up pass opens the path again. InstallCopy comes last and is
// reached only if all of that succeeded. Closing a second time does nothing and returns 1.
int32_t BackupIndexClose(BackupIndexO* index) {
    if (!isIndex(index)) {
        ModuleTrace(51, 1, TRACE_LIBNORMAL, "No index to close");
        return 0;
    }
    if (index->file == nullptr) {
        ModuleTrace(52, 0, TRACE_LIBNORMAL, "Index file already closed");
        return 1;
    }
    if (index->readOnly) {
        fclose(index->file);
        index->file = nullptr;
        return 1;
    }
    // needsFixups is set by createIndex. A handle without it gets new offsets in the header at
    // most, and no markers or meta-tree.
    bool ok = index->needsFixups ? closeWritten(index) : closeCopy(index);
    if (fclose(index->file) != 0)
        ok = false;
    index->file = nullptr;
    if (ok && index->needsFixups)
        ok = RunFixups(index);
    if (ok && index->path != nullptr)
        InstallCopy(index->path);
    if (ok)
        ModuleTrace(53, 0, TRACE_LIBNORMAL, "Closed index ok");
    else
        ModuleTrace(54, 1, TRACE_ALWAYS, "Failed to close file");
    return ok ? 1 : 0;
}

// The handle is released even when closing fails, so the result is the caller's only sign that the
// file is incomplete.
int32_t BackupIndexRelease(BackupIndexO** index) {
    if (index == nullptr || *index == nullptr)
        return 0;
    int32_t result = BackupIndexClose(*index);
    ObjRelease(index);
    return result;
}

// Unlike BackupIndexRelease, an object that is not an index is refused and not released.
int32_t BackupIndexReleaseFull(BackupIndexO** index, int32_t install) {
    if (index == nullptr || !isIndex(*index))
        return 0;
    int32_t result = BackupIndexClose(*index);
    if ((*index)->path != nullptr) {
        std::string copy = CopyPath((*index)->path);
        // Looks for the copy named after this process. An install value of 1 hands it to
        // InstallCopy, any other value deletes it.
        if (FileExists(copy.c_str()) == 1) {
            if (install == 1)
                InstallCopy((*index)->path);
            else
                FileDelete(copy.c_str());
        }
    }
    ObjRelease(index);
    return result;
}

// Clears the fields without freeing anything, so an entry that holds a name or objects must go
// through BackupIndexEntryRelease first.
void BackupIndexNullEntry(BackupIndexEntry* entry) {
    if (entry != nullptr)
        memset(entry, 0, sizeof *entry);
}

// Frees the name and the two objects; the numbers in the entry stay as they were.
void BackupIndexEntryRelease(BackupIndexEntry* entry) {
    if (entry == nullptr)
        return;
    if (entry->pszName != nullptr)
        MemFree(&entry->pszName);
    if (entry->oPluginData != nullptr)
        ObjRelease(&entry->oPluginData);
    if (entry->oOptions != nullptr)
        ObjRelease(&entry->oOptions);
}

int32_t BackupIndexAddDelimiterRule(ListO** list, const char* delimiter, int32_t flag1, int32_t flag2) {
    if (list == nullptr)
        return 0;
    // The list is made on first use and belongs to the caller from then on, even if adding the
    // rule fails further down.
    if (*list == nullptr && (*list = ListNewFromPool(0, MemGetDefaultPoolId())) == nullptr)
        return 0;
    hv::ScopedObject<BackupIndexDelimRuleO> rule;
    if (!ObjCreate(rule.out(), BackupIndexDelimRuleO, BACKUP_INDEX_DELIM_RULE_MAGIC,
                   BACKUP_INDEX_DELIM_RULE_FORMAT, MemGetDefaultPoolId()))
        return 0;
    rule.p->delimiter = StrDuplicateIntoPool(delimiter != nullptr ? delimiter : "", MemGetDefaultPoolId());
    rule.p->flag1 = flag1 ? 1 : 0;
    rule.p->flag2 = flag2 ? 1 : 0;
    return rule.p->delimiter != nullptr && ListAddLastItem(*list, rule.p) == 1 ? 1 : 0;
}

// The object is kept in the handle and written by the closing functions, so it must be added
// before BackupIndexClose to reach the file.
int32_t BackupIndexAddExtensionObject(BackupIndexO* index, void* object) {
    if (!isIndex(index) || !isKind(object))
        return 0;
    return ListSetExtensionItem(&index->extensions, object) == 1 ? 1 : 0;
}

// Stored once among the extensions of the index, whereas BackupIndexEntrySetRename puts the same
// kind of object in the options of one entry.
int32_t BackupIndexSetDefaultRename(BackupIndexO* index, int32_t type) {
    hv::ScopedObject<BackupIndexRenameTypeO> rename;
    if (!ObjCreate(rename.out(), BackupIndexRenameTypeO, BACKUP_INDEX_RENAME_TYPE_MAGIC,
                   BACKUP_INDEX_RENAME_TYPE_FORMAT, MemGetDefaultPoolId()))
        return 0;
    rename.p->type = type;
    return BackupIndexAddExtensionObject(index, rename.p);
}

// Changes the entry in memory only, so it has to come before BackupIndexAddEntry, which writes the
// options as they are at that moment.
int32_t BackupIndexEntrySetOption(BackupIndexEntry* entry, void* object) {
    if (entry == nullptr || !isKind(object))
        return 0;
    if (entry->oOptions != nullptr && !ObjCheckType(entry->oOptions, LIST_MAGIC))
        return 0;
    return ListSetExtensionItem(&entry->oOptions, object) == 1 ? 1 : 0;
}

int32_t BackupIndexEntrySetRename(BackupIndexEntry* entry, int32_t type) {
    hv::ScopedObject<BackupIndexRenameTypeO> rename;
    if (!ObjCreate(rename.out(), BackupIndexRenameTypeO, BACKUP_INDEX_RENAME_TYPE_MAGIC,
                   BACKUP_INDEX_RENAME_TYPE_FORMAT, MemGetDefaultPoolId()))
        return 0;
    rename.p->type = type;
    return BackupIndexEntrySetOption(entry, rename.p);
}

// The result is cleared first, so a return of 0 leaves null there, whether the entry has no option
// list or the list has nothing of this kind.
int32_t BackupIndexEntryGetOptionInternal(void** out, BackupIndexEntry* entry, uint32_t kind) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (entry == nullptr || entry->oOptions == nullptr || !ObjCheckType(entry->oOptions, LIST_MAGIC))
        return 0;
    return ListGetExtensionItem(out, entry->oOptions, kind) == 1 && *out != nullptr ? 1 : 0;
}

// Runs the first steps of RunFixups in consolidation mode. The tree serves only to find the
// records and is released afterwards: the meta-tree in the file and in the handle is not replaced,
// and no skip links change.
int32_t BackupIndexConsolidateFixup(BackupIndexO* index) {
    if (!isIndex(index) || index->path == nullptr)
        return 0;
    int64_t end = index->endOfRecords;
    bool ok = withReopened(index, [&] {
        index->endOfRecords = end;
        MetaTree meta;
        int64_t realEntries = 0;
        std::vector<Patch> patches;
        bool done = buildMetaTree(index, &meta, &realEntries) &&
                    walkRealEntries(index, &meta, realEntries, true, &patches) &&
                    applyPatches(index, patches);
        ObjRelease(&meta.tree);
        return done;
    });
    return ok ? 1 : 0;
}

int32_t BackupIndexConsolidateStreamIdMap(BackupIndexO*) {
    return 1;
}

} // extern "C"
