/*
 * medstatuspages - the status of a media, segment or index of the media tree (action 51).
 * See medstatuspages.h.
 */
#include "medstatuspages.h"

#include <string.h>

#include "core/locale.h"
#include "core/objwrappers.h"
#include "core/unique.h"
#include "database.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "meddevsvc.h"
#include "medinfopages.h"
#include "medmediatree.h"
#include "medsend.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreenitem.h"

HV_TRACE_MODULE("MEDSTATUSPAGES")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

template <typename Sides> void place(PlgScreenO* screen, int32_t id, Sides sides) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        sides(at);
        ObjRelease(&at);
    }
}

/* backupTabs - a tab manager across the top of the screen holding the backup's page */
int32_t backupTabs(PlgScreenO* screen, MedMgrBackupRecordO* backup) {
    int32_t tabs = -1;
    if (!PlgCreateTabMgr(screen, &tabs, 0))
        return -1;
    place(screen, tabs, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    });
    MedMethodBackupPage(screen, tabs, backup);
    return tabs;
}

void traceLookup(const UniqueT* backupId) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Look for backup id '%s'", hv::orNull(UniqueToString(backupId)));
}

void fallbackLabel(PlgScreenO* screen, const char* text) {
    int32_t id = -1;
    PlgCreateLabel(screen, &id, 0, text);
    place(screen, id, [](PositionO* at) { PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5); });
}

UniqueT uniqueOf(void* object) {
    UniqueT id;
    memcpy(id.bytes, static_cast<ObjUniqueO*>(object)->id, sizeof id.bytes);
    return id;
}

} // namespace

extern "C" {

int32_t MedMethodAddBackupPagesForSegment(MedMgrSegmentInfoO* segment, PlgScreenO* screen) {
    if (screen == nullptr || !ObjCheckType(segment, MEDMGR_SEGMENT_INFO_MAGIC))
        return -1;
    traceLookup(&segment->BackupId);
    hv::ScopedObject<MedMgrBackupRecordO> backup;
    if (MedDbFindBackup(backup.out(), &segment->BackupId) != 1 || backup.p == nullptr) {
        fallbackLabel(screen, L("Invalid Backup Id", 2073));
        return -1;
    }
    int32_t tabs = backupTabs(screen, backup.p);
    if (tabs < 0)
        return -1;
    /* The run of this backup's segments on the media, from the selected one on. */
    hv::ScopedObject<ListO> segments;
    if (MedDbGetMediaSegments(segments.out(), &segment->MidId) == 1 && segments.p != nullptr) {
        ListNodeO* n = segments.p->first;
        while (n != nullptr &&
               !(ObjCheckType(n->item, MEDMGR_SEGMENT_INFO_MAGIC) &&
                 UniqueEqual(&static_cast<MedMgrSegmentInfoO*>(n->item)->SegmentId, &segment->SegmentId)))
            n = n->next;
        int32_t number = 1;
        for (; n != nullptr; n = n->next) {
            auto* s = static_cast<MedMgrSegmentInfoO*>(n->item);
            if (!ObjCheckType(s, MEDMGR_SEGMENT_INFO_MAGIC) || !UniqueEqual(&s->BackupId, &segment->BackupId))
                break;
            MedMethodSegmentPage(screen, tabs, backup.p, s, number++);
        }
    }
    hv::ScopedObject<ListO> indexes;
    if (MedDbGetMediaBackupIndexes(indexes.out(), &segment->MidId) == 1 && indexes.p != nullptr)
        for (ListNodeO* n = indexes.p->first; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, MEDMGR_BACKUP_INDEX_MAGIC) &&
                UniqueEqual(&static_cast<MedMgrBackupIndexO*>(n->item)->BackupId, &segment->BackupId)) {
                MedMethodIndexPage(screen, tabs, backup.p, static_cast<MedMgrBackupIndexO*>(n->item));
                break;
            }
    place(screen, tabs, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_BOTTOM, PLG_ATTACH_PERCENT, 95, 0, 0);
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 0);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 0);
    });
    return tabs;
}

int32_t MedMethodAddBackupPagesForIndex(MedMgrBackupIndexO* index, PlgScreenO* screen) {
    if (screen == nullptr || !ObjCheckType(index, MEDMGR_BACKUP_INDEX_MAGIC))
        return -1;
    traceLookup(&index->BackupId);
    hv::ScopedObject<MedMgrBackupRecordO> backup;
    if (MedDbFindBackup(backup.out(), &index->BackupId) != 1 || backup.p == nullptr) {
        fallbackLabel(screen, L("Invalid Backup Id", 2074));
        return -1;
    }
    int32_t tabs = backupTabs(screen, backup.p);
    if (tabs >= 0)
        MedMethodIndexPage(screen, tabs, backup.p, index);
    return tabs;
}

void MedMethodDoActionStatusByMid(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr)
        return;
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    const char* fallback = L("Invalid Request", 2159);
    bool added = false;
    auto* data = action != nullptr && ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)
                     ? static_cast<GuiTreeDataO*>(action->node)
                     : nullptr;
    if (MedDevSvcCheckPrivilege(message, "ITEM_STATUS") != 1) {
        fallback = L("Permission denied", 2162);
    } else if (data != nullptr && data->view.value != MEDTREE_TYPE_BACKUP) {
        fallback = L("Unknown Media", 2161);
        if (ObjCheckType(data->object2, OBJ_UNIQUE_MAGIC)) {
            UniqueT mid = uniqueOf(data->object2);
            hv::ScopedObject<MedMgrMediaO> record;
            if (MedDbFindMedia(record.out(), &mid) == 1 && record.p != nullptr)
                added = MedMethodMediaRecordPages(record.p, screen.p) >= 0;
        }
    } else if (data != nullptr && ObjCheckType(data->object2, OBJ_UNIQUE_MAGIC)) {
        fallback = L("Unknown Segment", 2160);
        UniqueT segmentId = uniqueOf(data->object2);
        hv::ScopedObject<MedMgrSegmentInfoO> segment;
        if (MedDbFindSegment(segment.out(), &segmentId) == 1 && segment.p != nullptr) {
            MedMethodAddBackupPagesForSegment(segment.p, screen.p);
            added = true; /* its pages, or the label that says its backup is gone */
        }
    } else if (data != nullptr && ObjCheckType(data->object2, MEDMGR_BACKUP_INDEX_MAGIC)) {
        MedMethodAddBackupPagesForIndex(static_cast<MedMgrBackupIndexO*>(data->object2), screen.p);
        added = true;
    }
    if (!added)
        fallbackLabel(screen.p, fallback);
    PlgSetScreenTitle(screen.p, data != nullptr ? hv::orNull(data->view.text) : "");
    MedSendReply(message, PLUGIN_INWINDOW_SCREEN_MSG, screen.p);
}

} // extern "C"
