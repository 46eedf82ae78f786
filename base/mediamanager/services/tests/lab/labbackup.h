/*
 * labbackup - a backup of one session seeded on a medium of the media lab before it starts:
 * its Backup record (retiring never), one segment and one index record on the medium
 *
 * SYNOPSIS
 *      labbackup::Seeded b = labbackup::New(77, 3);      ids chosen, session job 77 instance 3
 *      layout.seedMore = [b] { labbackup::Seed(b, "B1"); };  in the seeding child
 */
#ifndef HV_MEDMGR_TESTS_LABBACKUP_H
#define HV_MEDMGR_TESTS_LABBACKUP_H

#include <gtest/gtest.h>

#include "database.h"
#include "database/records.h"
#include "labgui.h"
#include "medialab.h"

namespace labbackup {

struct Seeded {
    UniqueT backup{};
    UniqueT session{};
    UniqueT segment{};
};

inline Seeded New(uint32_t job, uint32_t instance) {
    Seeded s;
    s.backup = medtest::newId();
    s.segment = medtest::newId();
    UniqueCreateSessionId(&s.session, job, instance, 1);
    return s;
}

/* Seed - the backup on the medium of the barcode; its Media record counts one segment more */
inline void Seed(const Seeded& seeded, const char* barcode) {
    MedMgrBarcodeO* known = nullptr;
    ASSERT_EQ(MediaDbFindBarcode(&known, barcode), 1);
    const UniqueT mid = known->Mid;
    ObjRelease(&known);
    MedMgrMediaO* media = nullptr;
    ASSERT_EQ(MedDbFindMedia(&media, &mid), 1);
    const int32_t position = media->SegmentCount++;
    MedDbUpdateMedia(media);
    ObjRelease(&media);

    const UniqueT stream = medtest::newId();
    MedMgrBackupRecordO* b = medtest::Backup(seeded.backup, {stream});
    b->sessionId = seeded.session;
    ListO* retire = ListNewFromPool(MEDMGR_RETIRE_INFO_MAGIC, MemGetDefaultPoolId());
    MedMgrRetireInfoO* e = nullptr;
    ObjCreate(&e, MedMgrRetireInfoO, MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT,
              MemGetDefaultPoolId());
    e->SessionId = seeded.session;
    e->Generations = -1;
    e->RetireTime = 0;
    ListPushLastItemInternal(retire, reinterpret_cast<void**>(&e));
    b->retireList = retire;
    int32_t record = 0;
    EXPECT_EQ(IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b), 1);
    ObjRelease(&b);
    MedMgrSegmentInfoO* s = medtest::Segment(mid, stream, 0, 4096);
    s->SegmentId = seeded.segment;
    s->BackupId = seeded.backup;
    s->SessionId = seeded.session;
    s->Position = position;
    EXPECT_EQ(MedDbAddSegment(s), 1);
    ObjRelease(&s);
    MedMgrBackupIndexO* index = nullptr;
    ObjCreate(&index, MedMgrBackupIndexO, MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
              MemGetDefaultPoolId());
    index->BackupId = seeded.backup;
    index->Mid = mid;
    index->SessionId = seeded.session;
    int32_t id = 0;
    EXPECT_EQ(IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP_INDEX), index), 1);
    ObjRelease(&index);
}

/* SegmentItem, IndexItem - the plug-in data of the backup's nodes in the media tree */
inline void* SegmentItem(const Seeded& s) {
    return ObjUniqueNewInternal(&s.segment);
}

inline void* IndexItem(const Seeded& s) {
    MedMgrBackupIndexO* index = nullptr;
    ObjCreate(&index, MedMgrBackupIndexO, MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
              MemGetDefaultPoolId());
    index->BackupId = s.backup;
    index->SessionId = s.session;
    return index;
}

/* Node - an action on a media-tree node of the type, its text and plug-in data */
inline labgui::Step Node(const std::string& tag, int32_t number, int32_t type, const std::string& text,
                         std::function<void*()> item, int32_t tree = 0, int replies = 1) {
    return {tag, PLUGIN_DO_ACTION_MSG,
            [=](const labgui::Nodes&, void*) -> void* {
                auto* body = static_cast<MedMgrDoActionO*>(labgui::DoAction(number, nullptr));
                body->method = tree;
                GuiTreeDataO* data = nullptr;
                ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                          MemGetDefaultPoolId());
                data->view.value = type;
                data->view.text = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
                data->object2 = item != nullptr ? item() : nullptr;
                body->node = data;
                return body;
            },
            replies};
}

} // namespace labbackup

#endif
