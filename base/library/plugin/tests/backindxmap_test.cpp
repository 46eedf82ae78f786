// The stream map: local ids, key-hash blocks carried into new streams, and the shapes a
// backup record's map takes for older peers and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "coretest.h"
#include "crypt/hvcrypt.h"
#include "hvtest.h"
#include "plugin/backindx.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxread.h"

namespace {

class BackupIndexMap : public hvtest::CoreTest {
protected:
    BackupIndexMap() {
        checkBlocks_ = false;
        home.write("config/configure.cfg", "[Machine]\nName=testhost\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=7040\nHVBuildLevel=0\n");
        home.write("etc/machines.dat", "[oldpeer]\nHVVersion=7030\nHVBuildLevel=0\n\n"
                                       "[newpeer]\nHVVersion=7040\nHVBuildLevel=0\n\n");
    }
    hvtest::TempHome home;

    BackupIndexO* index(ListO* map) {
        BackupIndexO* out = nullptr;
        EXPECT_EQ(BackupIndexCreateNoCrypto(&out, home.file("map.idx").c_str(), map, nullptr), 1);
        return out;
    }
};

UniqueT fresh() {
    UniqueT id;
    UniqueCreate(&id);
    return id;
}

std::vector<int32_t> localIds(ListO* list) {
    std::vector<int32_t> ids;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (ObjCheckType(node->item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC))
            ids.push_back(static_cast<BackupIndexStreamMapEntryO*>(node->item)->localId);
        else if (ObjCheckType(node->item, BACKUP_INDEX_STREAM_MAP_ENTRY_LEGACY_MAGIC))
            ids.push_back(static_cast<BackupIndexStreamMapEntryLegacyO*>(node->item)->localId);
        else if (ObjCheckType(node->item, BACKUP_INDEX_ENC_STREAM_MAP_ENTRY_MAGIC))
            ids.push_back(static_cast<BackupIndexEncStreamMapEntryO*>(node->item)->localId);
        else
            ids.push_back(-1);
    }
    return ids;
}

bool allOf(ListO* list, uint32_t magic) {
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (!ObjCheckType(node->item, magic))
            return false;
    return true;
}

TEST_F(BackupIndexMap, LocalIdsCountFromOneAndFollowTheLastEntry) {
    BackupIndexO* idx = index(nullptr);
    UniqueT a = fresh(), b = fresh(), c = fresh(), d = fresh();
    int32_t id = 0;
    for (auto [stream, wanted] :
         std::vector<std::pair<UniqueT*, int32_t>>{{&a, 1}, {&b, 2}, {&c, 3}, {&a, 1}}) {
        ASSERT_EQ(BackupIndexGetLocalStreamId(idx, stream, &id), 1);
        EXPECT_EQ(id, wanted);
    }
    EXPECT_EQ(BackupIndexDeleteStream(idx, 3), 1);
    EXPECT_EQ(BackupIndexDeleteStream(idx, 3), 0);
    ASSERT_EQ(BackupIndexGetLocalStreamId(idx, &d, &id), 1);
    EXPECT_EQ(id, 3) << "2 is now the last entry";
    UniqueT back;
    ASSERT_EQ(BackupIndexGetGlobalStreamId(idx, 3, &back), 1);
    EXPECT_EQ(UniqueEqual(&back, &d), 1);
    BackupIndexSetStreamFormat(idx, 2, 9);
    int32_t format = 0;
    ASSERT_EQ(BackupIndexGetStreamFormat(idx, 2, &format), 1);
    EXPECT_EQ(format, 9);
    EXPECT_EQ(BackupIndexGetStreamFormat(idx, 8, &format), 0);
    EXPECT_EQ(BackupIndexGetLocalStreamId(nullptr, &a, &id), 0);
    ListO* streams = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjUniqueO* one = nullptr;
    ObjCreate(&one, ObjUniqueO, OBJ_UNIQUE_MAGIC, OBJ_UNIQUE_FORMAT, MemGetDefaultPoolId());
    memcpy(one->id, c.bytes, 32);
    ListAddLastItem(streams, one);
    ListO* map = BackupIndexGetStreamMap(idx);
    EXPECT_EQ(BackupIndexStreamInBackup(map, streams), 0) << "c was deleted";
    memcpy(one->id, d.bytes, 32);
    EXPECT_EQ(BackupIndexStreamInBackup(map, streams), 1);
    ObjRelease(&one);
    ObjRelease(&streams);
    ObjRelease(&map);
    BackupIndexRelease(&idx);
}

TEST_F(BackupIndexMap, AStreamAddedToAnEncryptedIndexCarriesItsKeyHashBlock) {
    BackupIndexO* idx = index(nullptr);
    EXPECT_EQ(BackupIndexIsEncrypted(idx), 0);
    EXPECT_EQ(BackupIndexSetCryptHash(idx, nullptr, nullptr), 1) << "unencrypted";
    tCryptHandle* handle = nullptr;
    ASSERT_EQ(HVCryptInitialize(&handle), 0);
    EXPECT_EQ(BackupIndexSetCryptHash(idx, nullptr, handle), 0) << "no key set yet";
    const char* error = nullptr;
    ASSERT_EQ(HVCryptSetKey(handle, "abc", "", "", &error), 0);
    ASSERT_EQ(BackupIndexSetCryptHash(idx, nullptr, handle), 1);
    HVCryptCleanup(handle);
    EXPECT_EQ(BackupIndexIsEncrypted(idx), 1);
    UniqueT a = fresh();
    int32_t id = 0;
    ASSERT_EQ(BackupIndexGetLocalStreamId(idx, &a, &id), 1);
    ListO* map = BackupIndexGetStreamMap(idx);
    auto* entry = static_cast<BackupIndexStreamMapEntryO*>(map->first->item);
    EXPECT_EQ(entry->encrypted, 1);
    void* hash = nullptr;
    ASSERT_EQ(ListGetExtensionItem(&hash, entry->extensions, BACKUP_INDEX_CRYPT_HASH_MAGIC), 1);
    ASSERT_NE(hash, nullptr);
    auto* block = static_cast<BackupIndexCryptHashO*>(hash);
    ASSERT_EQ(block->block.size, 8);
    EXPECT_EQ(memcmp(block->block.data, "\x9b\x46\x10\x8b\xd7\xfa\x0c\xfa", 8), 0);
    ObjRelease(&hash);
    ObjRelease(&map);
    // The block survives the file: closed, reopened, still encrypted.
    std::string path = BackupIndexPathname(idx);
    ASSERT_EQ(BackupIndexRelease(&idx), 1);
    BackupIndexO* again = nullptr;
    ASSERT_EQ(BackupIndexOpen(&again, path.c_str(), nullptr), 1);
    EXPECT_EQ(BackupIndexIsEncrypted(again), 1);
    BackupIndexRelease(&again);
}

MedMgrBackupRecordO* record(const std::vector<std::pair<int32_t, bool>>& streams) {
    MedMgrBackupRecordO* r = nullptr;
    ObjCreate(&r, MedMgrBackupRecordO, MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT,
              MemGetDefaultPoolId());
    r->streamMap = ListNewFromPool(0, MemGetDefaultPoolId());
    for (auto [local, encrypted] : streams) {
        BackupIndexStreamMapEntryO* e = nullptr;
        ObjCreate(&e, BackupIndexStreamMapEntryO, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC,
                  BACKUP_INDEX_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId());
        e->localId = local;
        e->size = local * 100;
        e->format = 3;
        UniqueCreate(&e->globalId);
        e->encrypted = encrypted ? 1 : 0;
        if (encrypted) {
            BackupIndexCryptHashO* hash = nullptr;
            ObjCreate(&hash, BackupIndexCryptHashO, BACKUP_INDEX_CRYPT_HASH_MAGIC,
                      BACKUP_INDEX_CRYPT_HASH_FORMAT, MemGetDefaultPoolId());
            ListSetExtensionItem(&e->extensions, hash);
            ObjRelease(&hash);
        }
        ListAddLastItem(r->streamMap, e);
        ObjRelease(&e);
    }
    return r;
}

TEST_F(BackupIndexMap, NormalisingForOlderPeersAndBackGivesEachShape) {
    // No encrypted stream, a peer at 7030000: legacy entries sorted by local id.
    MedMgrBackupRecordO* r = record({{3, false}, {1, false}, {2, false}});
    EXPECT_EQ(BackupIndexNormalizeStreamMap(r, "oldpeer"), 0);
    EXPECT_TRUE(allOf(r->streamMap, BACKUP_INDEX_STREAM_MAP_ENTRY_LEGACY_MAGIC));
    EXPECT_EQ(localIds(r->streamMap), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(static_cast<BackupIndexStreamMapEntryLegacyO*>(r->streamMap->first->item)->size, 100);
    // Back on this machine: current entries again.
    EXPECT_EQ(BackupIndexNormalizeStreamMap(r, nullptr), 0);
    EXPECT_TRUE(allOf(r->streamMap, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC));
    EXPECT_EQ(localIds(r->streamMap), (std::vector<int32_t>{1, 2, 3}));
    // Already current, no cookie: nothing to do.
    EXPECT_EQ(BackupIndexNormalizeStreamMap(r, "testhost"), 1);
    EXPECT_EQ(BackupIndexNormalizeStreamMap(r, "newpeer"), 1);
    ObjRelease(&r);

    // One encrypted stream: an older peer sees an empty map hiding every entry.
    r = record({{2, true}, {1, false}});
    EXPECT_EQ(BackupIndexNormalizeStreamMap(r, "unknownpeer"), 0);
    EXPECT_EQ(r->streamMap->count, 0);
    ASSERT_NE(r->streamMap->cookie, nullptr);
    auto* hidden = static_cast<ListO*>(r->streamMap->cookie);
    EXPECT_TRUE(allOf(hidden, BACKUP_INDEX_ENC_STREAM_MAP_ENTRY_MAGIC));
    EXPECT_EQ(localIds(hidden), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(static_cast<BackupIndexEncStreamMapEntryO*>(hidden->last->item)->encrypted, 1);
    // Received back here: every entry current, sorted, the key-hash block kept.
    EXPECT_EQ(BackupIndexNormalizeStreamMap(r, "testhost"), 0);
    EXPECT_TRUE(allOf(r->streamMap, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC));
    EXPECT_EQ(localIds(r->streamMap), (std::vector<int32_t>{1, 2}));
    auto* two = static_cast<BackupIndexStreamMapEntryO*>(r->streamMap->last->item);
    EXPECT_EQ(two->encrypted, 1);
    EXPECT_NE(two->extensions, nullptr);
    ObjRelease(&r);
    EXPECT_EQ(BackupIndexNormalizeStreamMap(nullptr, nullptr), 0);
}

} // namespace
