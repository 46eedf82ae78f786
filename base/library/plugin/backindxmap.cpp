/*
 * NAME
 *      backindxmap - the stream map of a backup index and the index's key-hash block
 *
 * DESCRIPTION
 *      A map is a LIST of entries in the current form (BACKUP_INDEX_STREAM_MAP_ENTRY), one
 *      per stream; local ids count from 1 and a new stream takes the last entry's id plus
 *      one. Older peers (a release below 7040000, or one whose release is unknown) read
 *      only the legacy form, or, when a stream is encrypted, see an empty map whose
 *      cookie carries every entry in the encrypted form; normalising for this machine puts
 *      every form back into the current one, sorted by local id. Changes made through an
 *      index are seen by every holder of the same list.
 */
#include "plugin/backindxmap.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "backindxint.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

// Looks up, adds, changes and converts the entries that tie a backup's streams to small local
// numbers. Calls that take a local id work on the list in index->oStreamIdMap, while calls that
// take a bare list walk a snapshot from itemsOf; commonOf hides which of the three forms an entry
// has. BackupIndexNormalizeStreamMap swaps the list on a backup record for one in the form the
// named machine reads. The key hash is kept in the index's extensions and is consulted whenever
// BackupIndexGetLocalStreamId adds a stream, so it has to be set before the streams that should
// count as encrypted.
HV_TRACE_MODULE("BACKINDX")

namespace {

using hv::ScopedObject;

bool isIndex(const void* index) {
    return index != nullptr && ObjCheckType(index, BACKUP_INDEX_MAGIC);
}

// Gives the index's list only when both the handle and the list pass their type checks, so callers
// can walk it without testing again. The pointer is borrowed: no reference is added.
ListO* mapOf(BackupIndexO* index) {
    if (!isIndex(index) || index->oStreamIdMap == nullptr || !ObjCheckType(index->oStreamIdMap, LIST_MAGIC))
        return nullptr;
    return index->oStreamIdMap;
}

// Returns the first entry in the current form with this local id, or null. Other forms are passed
// over because callers read and write through the result as a BackupIndexStreamMapEntryO, so a map
// still in another form looks empty here until it is normalised. The entry is borrowed from the
// list.
BackupIndexStreamMapEntryO* findStream(BackupIndexO* index, int32_t localId) {
    ListO* map = mapOf(index);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "BackupIndexFindStream(): seeking for stream %ld", long(localId));
    if (map == nullptr)
        return nullptr;
    for (ListNodeO* node = map->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC))
            continue;
        auto* entry = static_cast<BackupIndexStreamMapEntryO*>(node->item);
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Comparing stream ids %ld and %ld", long(entry->localId),
                    long(localId));
        if (entry->localId == localId)
            return entry;
    }
    return nullptr;
}

const char* truth(bool value) {
    return value ? "TRUE" : "FALSE";
}

/* The fields every form shares, read from any of the three. */
struct Common {
    int64_t size;
    UniqueT globalId;
    int32_t localId;
    int32_t newStream;
    int32_t format;
    int32_t encrypted;
    // Borrowed from the entry that was read; copyOf duplicates it for a new entry, so a Common has
    // nothing to release.
    ListO* extensions;
};

// Tells the form by the object's magic. False means the item has none of the three forms, and *out
// is then left as it was.
bool commonOf(void* item, Common* out) {
    if (ObjCheckType(item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC)) {
        auto* e = static_cast<BackupIndexStreamMapEntryO*>(item);
        *out = {e->size, e->globalId, e->localId, e->newStream, e->format, e->encrypted, e->extensions};
        return true;
    }
    // The legacy form yields 0 and null for the last two fields, so a stream that went through it
    // would come back unencrypted; that is why encrypted maps take another route when they are
    // normalised for an older peer.
    if (ObjCheckType(item, BACKUP_INDEX_STREAM_MAP_ENTRY_LEGACY_MAGIC)) {
        auto* e = static_cast<BackupIndexStreamMapEntryLegacyO*>(item);
        *out = {e->size, e->globalId, e->localId, e->newStream, e->format, 0, nullptr};
        return true;
    }
    if (ObjCheckType(item, BACKUP_INDEX_ENC_STREAM_MAP_ENTRY_MAGIC)) {
        auto* e = static_cast<BackupIndexEncStreamMapEntryO*>(item);
        *out = {e->size, e->globalId, e->localId, e->newStream, e->format, e->encrypted, e->extensions};
        return true;
    }
    return false;
}

// Gives the new entry an extensions list of its own, so that releasing the old map leaves it
// alone. Null in gives null out.
ListO* copyOf(ListO* list) {
    ListO* copy = nullptr;
    if (list != nullptr)
        ObjDuplicate(reinterpret_cast<void**>(&copy), list);
    return copy;
}

// Builds one entry and hands its reference to the caller. convert receives this or one of its two
// siblings as a function pointer, hence the shared signature and the void result.
void* makeCurrent(const Common& c) {
    BackupIndexStreamMapEntryO* e = nullptr;
    if (!ObjCreate(&e, BackupIndexStreamMapEntryO, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC,
                   BACKUP_INDEX_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    e->size = c.size;
    e->globalId = c.globalId;
    e->localId = c.localId;
    e->newStream = c.newStream;
    e->format = c.format;
    e->encrypted = c.encrypted;
    e->extensions = copyOf(c.extensions);
    return e;
}

// Drops c.encrypted and c.extensions, so the caller first checks that no stream in the map is
// encrypted.
void* makeLegacy(const Common& c) {
    BackupIndexStreamMapEntryLegacyO* e = nullptr;
    if (!ObjCreate(&e, BackupIndexStreamMapEntryLegacyO, BACKUP_INDEX_STREAM_MAP_ENTRY_LEGACY_MAGIC,
                   BACKUP_INDEX_STREAM_MAP_ENTRY_LEGACY_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    e->size = c.size;
    e->globalId = c.globalId;
    e->localId = c.localId;
    e->newStream = c.newStream;
    e->format = c.format;
    return e;
}

// Carries the same fields as makeCurrent under another magic, so the encryption flag and the
// extensions survive the way there and back.
void* makeEncrypted(const Common& c) {
    BackupIndexEncStreamMapEntryO* e = nullptr;
    if (!ObjCreate(&e, BackupIndexEncStreamMapEntryO, BACKUP_INDEX_ENC_STREAM_MAP_ENTRY_MAGIC,
                   BACKUP_INDEX_ENC_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    e->size = c.size;
    e->globalId = c.globalId;
    e->localId = c.localId;
    e->newStream = c.newStream;
    e->format = c.format;
    e->encrypted = c.encrypted;
    e->extensions = copyOf(c.extensions);
    return e;
}

/* A new list of the items converted by make, sorted by local id; null on failure. */
ListO* convert(const std::vector<void*>& items, void* (*make)(const Common&)) {
    // Works all or nothing: one item of unknown form, or one entry that cannot be created, means
    // that no list is made and the entries built so far are just released. The input items are
    // only read, so the caller's map is still whole after a failure.
    std::vector<std::pair<int32_t, void*>> made;
    bool ok = true;
    for (void* item : items) {
        Common c{};
        void* entry = commonOf(item, &c) ? make(c) : nullptr;
        if (entry == nullptr) {
            ok = false;
            break;
        }
        made.emplace_back(c.localId, entry);
    }
    ListO* list = ok ? ListNewFromPool(0, MemGetDefaultPoolId()) : nullptr;
    // Ids 3, 1, 2 come out as 1, 2, 3, which puts the highest id last, where
    // BackupIndexGetLocalStreamId looks for it. Equal ids keep the order in which they were given.
    std::stable_sort(made.begin(), made.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [id, entry] : made) {
        // A failed append releases the list and relies on that clearing the pointer: later turns
        // then skip the append but still release their entries, and the result is null.
        if (list != nullptr && ListAddLastItem(list, entry) != 1)
            ObjRelease(&list);
        ObjRelease(&entry);
    }
    return list;
}

// Takes a snapshot of the item pointers without adding references, so they are good only while the
// list keeps its items. A null or wrongly typed list gives an empty vector.
std::vector<void*> itemsOf(ListO* list) {
    std::vector<void*> items;
    if (list != nullptr && ObjCheckType(list, LIST_MAGIC))
        for (ListNodeO* node = list->first; node != nullptr; node = node->next)
            items.push_back(node->item);
    return items;
}

// No name, an empty name or this machine's own name in any letter case means the current form, and
// no release is looked up. The comparison is strict: a peer exactly at
// BACKUP_INDEX_MAP_CURRENT_RELEASE is not older.
bool isOlderPeer(const char* machine) {
    if (machine == nullptr || machine[0] == '\0')
        return false;
    const char* local = SysLocalMachineName();
    if (local != nullptr && strcasecmp(local, machine) == 0)
        return false;
    int32_t release = 0;
    if (MachInfoGetHVVersionAndBuild(&release, machine) != 1)
        return true;
    return release < BACKUP_INDEX_MAP_CURRENT_RELEASE;
}

// Takes over the caller's reference to map. Items borrowed from the old list may be gone
// afterwards, so a conversion must be finished before this call.
void replaceMap(MedMgrBackupRecordO* record, ListO* map) {
    ObjRelease(&record->streamMap);
    record->streamMap = map;
}

} // namespace

extern "C" {

// Finds the local id of a global id and adds the stream when the map lacks it, so asking twice
// gives the same number. *out is written only when the result is 1.
int32_t BackupIndexGetLocalStreamId(BackupIndexO* index, const UniqueT* globalId, int32_t* out) {
    if (!isIndex(index) || globalId == nullptr || out == nullptr) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Cannot get local stream id for NULL index");
        return 0;
    }
    // The list is made on first use and belongs to the index from then on, even if a later step
    // fails.
    if (index->oStreamIdMap == nullptr &&
        (index->oStreamIdMap = ListNewFromPool(0, MemGetDefaultPoolId())) == nullptr)
        return 0;
    ListO* map = mapOf(index);
    if (map == nullptr)
        return 0;
    for (ListNodeO* node = map->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC))
            continue;
        auto* entry = static_cast<BackupIndexStreamMapEntryO*>(node->item);
        ModuleTrace(11, 0, TRACE_LIBVERBOSE, "Comparing stream ids:");
        if (UniqueEqual(&entry->globalId, globalId)) {
            ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Found stream in map");
            *out = entry->localId;
            return 1;
        }
    }
    ScopedObject<BackupIndexStreamMapEntryO> entry;
    if (!ObjCreate(entry.out(), BackupIndexStreamMapEntryO, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC,
                   BACKUP_INDEX_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId()))
        return 0;
    // An empty map gives the new stream 1, and a map ending in id 4 gives it 5. commonOf is used
    // so that a last entry in another form still counts.
    int32_t last = 0;
    if (map->last != nullptr) {
        Common c{};
        if (commonOf(map->last->item, &c))
            last = c.localId;
    }
    entry.p->localId = last + 1;
    entry.p->globalId = *globalId;
    entry.p->newStream = 1;
    BackupIndexCryptHashO* hash = nullptr;
    // The hash is attached to the entry as well, so it travels with the map apart from the index.
    // BackupIndexGetCryptHash hands over a reference, hence the release below.
    if (BackupIndexGetCryptHash(&hash, index) == 1 && hash != nullptr) {
        entry.p->encrypted = 1;
        ListSetExtensionItem(&entry.p->extensions, hash);
    }
    ObjRelease(&hash);
    ModuleTrace(13, 0, TRACE_LIBVERBOSE, "Stream id is %s", UniqueToString(globalId));
    if (ListAddLastItem(map, entry.p) != 1)
        return 0;
    *out = entry.p->localId;
    return 1;
}

// The reverse lookup does not add: an unknown local id returns 0 and leaves *out as it was. The
// format and size getters below follow the same pattern.
int32_t BackupIndexGetGlobalStreamId(BackupIndexO* index, int32_t localId, UniqueT* out) {
    if (!isIndex(index) || out == nullptr) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "NULL argument to get local stream id");
        return 0;
    }
    BackupIndexStreamMapEntryO* entry = findStream(index, localId);
    if (entry != nullptr)
        *out = entry->globalId;
    ModuleTrace(21, 0, TRACE_LIBVERBOSE, "GetGlobalStreamId returning '%s'", truth(entry != nullptr));
    return entry != nullptr ? 1 : 0;
}

int32_t BackupIndexGetStreamFormat(BackupIndexO* index, int32_t localId, int32_t* out) {
    if (!isIndex(index) || out == nullptr) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "NULL argument to get local stream id");
        return 0;
    }
    BackupIndexStreamMapEntryO* entry = findStream(index, localId);
    if (entry != nullptr)
        *out = entry->format;
    ModuleTrace(23, 0, TRACE_LIBVERBOSE, "GetStreamFormat returning '%s'", truth(entry != nullptr));
    return entry != nullptr ? 1 : 0;
}

int32_t BackupIndexGetStreamSize(BackupIndexO* index, int32_t localId, int64_t* out) {
    if (!isIndex(index) || out == nullptr) {
        ModuleTrace(24, 1, TRACE_ALWAYS, "NULL argument to get stream size");
        return 0;
    }
    BackupIndexStreamMapEntryO* entry = findStream(index, localId);
    if (entry != nullptr)
        *out = entry->size;
    ModuleTrace(25, 0, TRACE_LIBVERBOSE, "GetStreamSize returning '%s'", truth(entry != nullptr));
    return entry != nullptr ? 1 : 0;
}

// An unknown id is passed over in silence, here and in the block size setter below.
void BackupIndexSetStreamFormat(BackupIndexO* index, int32_t localId, int32_t format) {
    if (BackupIndexStreamMapEntryO* entry = findStream(index, localId))
        entry->format = format;
}

void BackupIndexSetRequiredBlockSize(BackupIndexO* index, int32_t localId, int32_t size) {
    if (BackupIndexStreamMapEntryO* entry = findStream(index, localId))
        entry->requiredBlockSize = size;
}

// Keeps the largest value reported: with 500 stored, 300 changes nothing and 800 replaces it, so
// the order of the reports does not matter.
void BackupIndexUpdateStreamSize(BackupIndexO* index, int32_t localId, int64_t value) {
    if (mapOf(index) == nullptr)
        return;
    if (BackupIndexStreamMapEntryO* entry = findStream(index, localId))
        if (value > entry->size)
            entry->size = value;
}

// Matches through commonOf, so unlike findStream it also removes entries in the other two forms.
// It returns straight after the removal, because the node's next link must not be followed once it
// has left the list.
int32_t BackupIndexDeleteStream(BackupIndexO* index, int32_t localId) {
    ListO* map = mapOf(index);
    if (map == nullptr)
        return 0;
    for (ListNodeO* node = map->first; node != nullptr; node = node->next) {
        Common c{};
        if (commonOf(node->item, &c) && c.localId == localId) {
            ModuleTrace(26, 0, TRACE_LIBVERBOSE, "Found local stream %ld in map", long(localId));
            return ListRemoveItem(node) == 1 ? 1 : 0;
        }
    }
    return 0;
}

// Hands out the index's own list with an extra reference, not a copy, so the caller has to release
// it.
ListO* BackupIndexGetStreamMap(BackupIndexO* index) {
    if (!isIndex(index))
        return nullptr;
    ModuleTrace(27, 0, TRACE_LIBVERBOSE, "%s = Valid oIndex %p", "TRUE", static_cast<void*>(index));
    ListO* map = index->oStreamIdMap;
    if (map != nullptr && ObjIncRefCount(map))
        ModuleTrace(28, 0, TRACE_LIBVERBOSE, "Backup stream local id map %p, entries %ld",
                    static_cast<void*>(map), long(map->count));
    return map;
}

// The caller owns the resulting list of ids. An empty list means that no entry is flagged as new;
// null means a bad map or a list that could not be made.
ListO* BackupIndexNewStreams(ListO* map) {
    if (map == nullptr || !ObjCheckType(map, LIST_MAGIC))
        return nullptr;
    ListO* out = ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId());
    if (out == nullptr)
        return nullptr;
    for (void* item : itemsOf(map)) {
        Common c{};
        if (!commonOf(item, &c) || !c.newStream)
            continue;
        ObjUniqueO* id = nullptr;
        if (ObjCreate(&id, ObjUniqueO, OBJ_UNIQUE_MAGIC, OBJ_UNIQUE_FORMAT, MemGetDefaultPoolId())) {
            memcpy(id->id, c.globalId.bytes, sizeof id->id);
            ListAddLastItem(out, id);
            ObjRelease(&id);
        }
    }
    return out;
}

// Answers 1 at the first wanted id that matches an entry of any form; an empty list on either side
// gives 0.
int32_t BackupIndexStreamInBackup(ListO* map, ListO* streams) {
    if (map == nullptr || streams == nullptr || !ObjCheckType(map, LIST_MAGIC) ||
        !ObjCheckType(streams, LIST_MAGIC)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "Bad stream map or stream list");
        return 0;
    }
    ModuleTrace(31, 0, TRACE_LIBVERBOSE, "Searching stream map of %ld entries for one of %ld streams",
                long(map->count), long(streams->count));
    for (void* wanted : itemsOf(streams)) {
        if (!ObjCheckType(wanted, OBJ_UNIQUE_MAGIC))
            continue;
        UniqueT id;
        memcpy(id.bytes, static_cast<ObjUniqueO*>(wanted)->id, sizeof id.bytes);
        for (void* item : itemsOf(map)) {
            Common c{};
            if (commonOf(item, &c) && UniqueEqual(&c.globalId, &id))
                return 1;
        }
    }
    return 0;
}

// The callback gets the address of a local copy of the id and must copy it to keep it. The result
// is 1 even for a null callback or list.
int32_t BackupIndexScanStreams(ListO* map, BackupIndexStreamIdCallbackT callback, void* argument) {
    if (callback != nullptr)
        for (void* item : itemsOf(map)) {
            Common c{};
            if (commonOf(item, &c))
                callback(&c.globalId, argument);
        }
    return 1;
}

// Passes each item without checking its form, so the callback has to test the type itself.
int32_t BackupIndexScanStreamEntries(ListO* map, BackupIndexStreamEntryCallbackT callback, void* argument) {
    if (callback != nullptr)
        for (void* item : itemsOf(map))
            callback(item, argument);
    return 1;
}

// Returns 1 when the map already suits this machine or there is none. Every other outcome gives 0,
// a successful conversion included, so 0 alone does not signal failure.
int32_t BackupIndexNormalizeStreamMap(MedMgrBackupRecordO* record, const char* machine) {
    if (record == nullptr || !ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC))
        return 0;
    ListO* map = record->streamMap;
    if (map == nullptr || !ObjCheckType(map, LIST_MAGIC))
        return 1;
    std::vector<void*> items = itemsOf(map);
    bool allCurrent = std::all_of(items.begin(), items.end(), [](void* item) {
        return ObjCheckType(item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC) != 0;
    });
    if (isOlderPeer(machine)) {
        // A map holding any other form is left alone. This test also makes the cast below valid,
        // as each item is then known to be in the current form.
        if (!allCurrent)
            return 0;
        ModuleTrace(40, 0, TRACE_LIBVERBOSE, "Convert any non-legacy map entries");
        bool encrypted = std::any_of(items.begin(), items.end(), [](void* item) {
            return static_cast<BackupIndexStreamMapEntryO*>(item)->encrypted != 0;
        });
        if (!encrypted) {
            if (ListO* legacy = convert(items, makeLegacy))
                replaceMap(record, legacy);
            return 0;
        }
        // The record is switched only after the cookie is set, so a failure on the way leaves its
        // old map in place.
        ListO* hidden = convert(items, makeEncrypted);
        ListO* empty = hidden != nullptr ? ListNewFromPool(0, MemGetDefaultPoolId()) : nullptr;
        if (empty != nullptr && ListSetCookie(empty, hidden) == 1)
            replaceMap(record, empty);
        else
            ObjRelease(&empty);
        ObjRelease(&hidden);
        return 0;
    }
    ModuleTrace(41, 0, TRACE_LIBVERBOSE, "Convert any legacy map entries");
    // An empty list passes the all-current test, so without the cookie check a map prepared for an
    // older peer would be returned with its entries still hidden.
    bool cookieList = map->cookie != nullptr && ObjCheckType(map->cookie, LIST_MAGIC);
    if (!cookieList && allCurrent)
        return 1;
    if (cookieList)
        for (void* item : itemsOf(static_cast<ListO*>(map->cookie)))
            items.push_back(item);
    if (ListO* current = convert(items, makeCurrent))
        replaceMap(record, current);
    return 0;
}

// A null handle is the unencrypted case and counts as success whatever the index is, since there
// is nothing to store.
int32_t BackupIndexSetCryptHash(BackupIndexO* index, void*, tCryptHandle* handle) {
    if (handle == nullptr) {
        ModuleTrace(50, 0, TRACE_LIBNORMAL, "BackupIndexSetCrytHash(): unencrypted backup");
        return 1;
    }
    const uint8_t* block = nullptr;
    int32_t length = 0;
    // HVCryptGetKeyHash reports success as 0, unlike the index calls here, which return 1.
    if (!isIndex(index) || HVCryptGetKeyHash(handle, &block, &length) != 0 || block == nullptr || length <= 0)
        return 0;
    ScopedObject<BackupIndexCryptHashO> hash;
    if (!ObjCreate(hash.out(), BackupIndexCryptHashO, BACKUP_INDEX_CRYPT_HASH_MAGIC,
                   BACKUP_INDEX_CRYPT_HASH_FORMAT, MemGetDefaultPoolId()))
        return 0;
    // The object gets its own copy of the bytes, so it does not depend on the block that the crypt
    // handle pointed to.
    hash.p->block.data = MemTryAllocateFromPool(length, MemGetDefaultPoolId());
    if (hash.p->block.data == nullptr)
        return 0;
    memcpy(hash.p->block.data, block, size_t(length));
    hash.p->block.size = length;
    if (BackupIndexAddExtensionObject(index, hash.p) != 1)
        return 0;
    ModuleTrace(51, 0, TRACE_LIBNORMAL,
                "BackupIndexSetCryptHash(): appended %d byte key-phrase verification block to index",
                int(length));
    return 1;
}

// On 1 the caller owns a reference to the hash. A null out only asks whether there is one, and the
// reference is then released here.
int32_t BackupIndexGetCryptHash(BackupIndexCryptHashO** out, BackupIndexO* index) {
    if (out != nullptr)
        *out = nullptr;
    if (!isIndex(index)) {
        ModuleTrace(52, 1, TRACE_ALWAYS, "BackupIndexGetCryptHash(): bad index object");
        return 0;
    }
    void* hash = nullptr;
    if (index->extensions == nullptr ||
        ListGetExtensionItem(&hash, index->extensions, BACKUP_INDEX_CRYPT_HASH_MAGIC) != 1 || hash == nullptr)
        return 0;
    if (out != nullptr)
        *out = static_cast<BackupIndexCryptHashO*>(hash);
    else
        ObjRelease(&hash);
    return 1;
}

// Goes by the presence of the hash block, not by the flags of the map entries.
int32_t BackupIndexIsEncrypted(BackupIndexO* index) {
    return isIndex(index) && BackupIndexGetCryptHash(nullptr, index) == 1 ? 1 : 0;
}

} // extern "C"
