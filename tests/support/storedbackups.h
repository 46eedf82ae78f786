/*
 * storedbackups - the backup records of the media database of $HVHOME and the segments of
 * their streams, for the tests that read what a backup stored once the machine is down (in
 * a child that has initialised the media database).
 * Test tooling, a fixture.
 *
 *      hvtest::ForEachBackup([](MedMgrBackupRecordO* record) { ... });
 *      ListO* segments = hvtest::BackupSegments(record);     MedMgrSegmentInfoO, released by the caller
 */
#ifndef HV_TESTS_STOREDBACKUPS_H
#define HV_TESTS_STOREDBACKUPS_H

#include <functional>

#include "backupqueries.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "database.h"
#include "plugin/backindxmap.h"

namespace hvtest {

/* ForEachBackup - each backup record the database lists, read whole, to visit */
inline void ForEachBackup(const std::function<void(MedMgrBackupRecordO*)>& visit) {
    ListO* backups = ListNewFromPool(0, MemGetDefaultPoolId());
    MedDbGetBackupList(backups, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0);
    for (ListNodeO* n = backups->first; n != nullptr; n = n->next) {
        auto* partial = static_cast<MedMgrBackupRecordO*>(n->item);
        MedMgrBackupRecordO* record = nullptr;
        if (MedDbGetBackupRecord(&record, &partial->backupId) != 1 || record == nullptr)
            continue;
        visit(record);
        ObjRelease(&record);
    }
    ObjRelease(&backups);
}

/* BackupSegments - the segments of the record's streams as the database holds them */
inline ListO* BackupSegments(const MedMgrBackupRecordO* record) {
    ListO* streams = ListNewFromPool(0, MemGetDefaultPoolId());
    for (ListNodeO* m = record->streamMap != nullptr ? record->streamMap->first : nullptr; m != nullptr;
         m = m->next) {
        ObjUniqueO* id = ObjUniqueNewInternal(&static_cast<BackupIndexStreamMapEntryO*>(m->item)->globalId);
        ListAddLastItem(streams, id);
        ObjRelease(&id);
    }
    ListO* segments = ListNewFromPool(0, MemGetDefaultPoolId());
    MedDbGetSegmentsOfStreams(segments, streams);
    ObjRelease(&streams);
    return segments;
}

} // namespace hvtest

#endif
