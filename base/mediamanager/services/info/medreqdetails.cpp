/*
 * medreqdetails - the details of a media request and of a batch, and the tabs that show
 * them for a lock word. See medreqdetails.h.
 */
#include "medreqdetails.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/locale.h"
#include "core/objwrappers.h"
#include "core/unique.h"
#include "database.h"
#include "hv/scoped.h"
#include "jobs/jobrecord.h"
#include "mediadiagnose.h"
#include "mediamanager/medmedia.h"
#include "medinfopages.h"
#include "medutil.h"
#include "plugin/plgscreenitem.h"

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

struct Rows {
    PlgScreenO* screen;
    int32_t id = -1;

    Rows(PlgScreenO* s, int32_t parent) : screen(s) { PlgCreateRowColMgr(screen, &id, parent, 2, 1); }
    void label(const char* text) const {
        int32_t item = -1;
        PlgCreateLabel(screen, &item, id, text != nullptr ? text : "");
    }
    void pair(const char* caption, const char* value) const {
        label(caption);
        label(value);
    }
    void number(const char* caption, int32_t value) const {
        label(caption);
        int32_t item = -1;
        PlgCreateIntegerLabel(screen, &item, id, value);
    }
    void yesNo(const char* caption, int32_t flag) const {
        pair(caption, flag ? L("Yes", 2027) : L("No", 2028));
    }
    /* list - a caption beside a list box of the texts */
    void list(const char* caption, const std::vector<std::string>& texts) const {
        label(caption);
        int32_t box = -1;
        if (!PlgCreateListBox(screen, &box, id, 0))
            return;
        for (const std::string& t : texts) {
            int32_t item = -1;
            PlgCreateListItem(screen, &item, box, t.c_str(), 0);
        }
    }
};

MedMgrMediaRequestO* detailsOf(MedMgrRequestO* request) {
    return ObjCheckType(request->details, MEDMGR_MEDIA_REQUEST_MAGIC)
               ? static_cast<MedMgrMediaRequestO*>(request->details)
               : nullptr;
}

void machineRow(const Rows& rows, const char* caption, MedMgrMediaRequestO* details) {
    if (details == nullptr || details->sender == nullptr)
        return;
    const char* machine = MsgGetMachineName(details->sender);
    if (machine != nullptr && machine[0] != '\0')
        rows.pair(caption, machine);
}

void writeRules(const Rows& rows, MedMgrMediaRequestO* details, const MedMgrWriteMediaReqInfoO* w) {
    const char* name = w->labelOrGroup != nullptr && w->labelOrGroup[0] != '\0' ? w->labelOrGroup : "<NONE>";
    switch (w->mediaChoice) {
    case 1:
        rows.pair(L("Media", 2031), L("Any not in a group", 2032));
        break;
    case 2:
        rows.pair(L("Media", 2033), L("Any", 2034));
        break;
    case 3:
        rows.pair(L("Media", 2035), name);
        break;
    case 4:
        rows.pair(L("Media in Group", 2036), name);
        break;
    default:
        break;
    }
    const char* reuse = w->reuse == 11   ? L("Never", 2038)
                        : w->reuse == 12 ? L("Any", 2039)
                        : w->reuse == 13 ? L("Same group as target", 2040)
                                         : L("Unknown", 2020);
    rows.pair(L("Reuse media", 2037), reuse);
    if (details->requiredSize == 0) {
        rows.pair(L("Required amount of media", 2041), L("Not set", 2042));
    } else {
        char text[128];
        MedUtilFormatBytes(text, sizeof text, details->requiredSize);
        rows.pair(L("Required amount of media", 2041), text);
    }
    rows.yesNo(L("Force first backup", 2043), w->forceFirst);
    rows.yesNo(L("Label automatically", 2044), w->autoLabel);
    rows.yesNo(L("Mark media read-only on completion", 2045), w->readOnly);
    rows.pair(L("Use media format", 2046), w->field12 == 1   ? L("CPIO", 2047)
                                           : w->field12 == 2 ? L("MTF", 2048)
                                                             : L("Default", 2049));
    rows.yesNo(L("Return media to slot on completion", 2050), w->field10);
}

/* readMedia - the labels of the media the requested stream lies on from its offset on, each
 * once, in stream order: the segment that holds an offset, then the one after its end */
void readMedia(const Rows& rows, MedMgrMediaRequestO* details) {
    hv::ScopedObject<ListO> labels;
    labels.p = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    std::vector<std::string> texts;
    int64_t offset = details->startPosition;
    for (int32_t guard = 0; labels.p != nullptr && guard < 100000; ++guard) {
        hv::ScopedObject<ListO> found;
        found.p = ListNewFromPool(0, MemGetDefaultPoolId());
        if (found.p == nullptr || MedDbGetStreamSegments(found.p, &details->streamId, offset) != 1 ||
            found.p->first == nullptr || !ObjCheckType(found.p->first->item, MEDMGR_SEGMENT_INFO_MAGIC))
            break;
        auto* segment = static_cast<MedMgrSegmentInfoO*>(found.p->first->item);
        if (segment->Length <= 0)
            break;
        offset = segment->Offset + segment->Length;
        hv::ScopedObject<MedMgrMediaO> media;
        if (MedDbFindMedia(media.out(), &segment->MidId) != 1 || media.p == nullptr)
            continue;
        ObjStringO* label = ObjStringNew(media.p->LogicalId);
        bool seen = false;
        for (ListNodeO* l = labels.p->first; l != nullptr && !seen; l = l->next)
            seen = MedMethodLabelNameCompare(label, l->item) == 0;
        if (seen) {
            ObjRelease(&label);
            continue;
        }
        texts.push_back(media.p->LogicalId);
        ListPushLastItemInternal(labels.p, reinterpret_cast<void**>(&label));
    }
    if (!texts.empty())
        rows.list(L("Media", 2051), texts);
}

} // namespace

extern "C" {

int32_t MedMethodLabelNameCompare(const void* a, const void* b) {
    const char* x = ObjCheckType(a, OBJ_STRING_MAGIC) ? ObjGetString(a) : nullptr;
    const char* y = ObjCheckType(b, OBJ_STRING_MAGIC) ? ObjGetString(b) : nullptr;
    if (x == nullptr || y == nullptr)
        return x == y ? 0 : 1;
    return strcmp(x, y) == 0 ? 0 : 1;
}

int32_t MedMethodAddRequestDetails(PlgScreenO* screen, int32_t parent, MedMgrRequestO* request) {
    if (screen == nullptr || !ObjCheckType(request, MEDMGR_REQUEST_MAGIC))
        return -1;
    Rows rows(screen, parent);
    rows.number(L("Request", 2021), request->requestId);
    rows.pair(L("Request type", 2022), MedMethodRequestKindText(request->kind));
    rows.pair(L("Status", 2023), MedMethodRequestStatusText(request->status));
    if (request->priority == 0)
        rows.pair(L("Priority", 2024), L("Background", 2025));
    else
        rows.number(L("Priority", 2024), request->priority);
    if (request->expiry > 0) {
        char text[128];
        MedMethodFormatDate(text, sizeof text, request->expiry);
        rows.pair(L("Expires", 2026), text);
    }
    if (request->kind != MEDMGR_REQUEST_RESTORE && request->kind != MEDMGR_REQUEST_BACKUP)
        return rows.id;
    MedMgrMediaRequestO* details = detailsOf(request);
    if (details == nullptr)
        return rows.id;
    uint32_t job = 0;
    if (UniqueGetJobId(&details->sessionId, &job) == 1) {
        char text[32];
        snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(job));
        rows.pair(L("Job", 2029), text);
    }
    machineRow(rows, L("Requesting machine", 2030), details);
    bool anyDrives = true;
    if (details->requestType == 1) {
        auto* w = ObjCheckType(details->writeInfo, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC)
                      ? static_cast<MedMgrWriteMediaReqInfoO*>(details->writeInfo)
                      : nullptr;
        if (w != nullptr) {
            anyDrives = w->devices == nullptr || w->devices->first == nullptr;
            writeRules(rows, details, w);
        }
    } else {
        readMedia(rows, details);
    }
    bool force = MedUtilExtension(details->extensions, MEDMGR_FORCE_RESCHEDULE_MAGIC) != nullptr;
    if (anyDrives) {
        rows.pair(L("Drives", 2052), force ? L("Any locked by instance", 2054) : L("Any", 2053));
    } else {
        hv::ScopedObject<ListO> drives;
        MedUtilFindCandidateDevices(drives.out(), nullptr, static_cast<ListO*>(request->barred), nullptr,
                                    details, nullptr, force ? 1 : 0, 0, 0);
        std::vector<std::string> names;
        for (ListNodeO* n = drives.p != nullptr ? drives.p->first : nullptr; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, MEDMGR_USABLE_DRIVE_MAGIC))
                names.push_back(
                    hv::orNull(MedUtilNodeDisplayName(static_cast<MedMgrUsableDriveO*>(n->item)->oDrive)));
        if (names.empty())
            rows.pair(L("Drives", 2052), L("None", 2055));
        else
            rows.list(L("Drives", 2052), names);
    }
    rows.yesNo(L("Force local drive", 2056), details->forceLocalDrive);
    rows.yesNo(L("Network compression", 2057), details->compression);
    return rows.id;
}

int32_t MedMethodAddBatchDetails(PlgScreenO* screen, int32_t parent, MedBatchO* batch) {
    if (screen == nullptr || !ObjCheckType(batch, MEDMGR_BATCH_MAGIC))
        return -1;
    Rows rows(screen, parent);
    rows.pair(L("Title", 2062), hv::orNull(batch->Description));
    rows.pair(L("Status", 2063), MedMethodBatchStateText(batch->RunState));
    if (batch->CurrentStep != nullptr) {
        auto* step = ObjCheckType(batch->CurrentStep->item, MEDMGR_BATCH_ENTRY_MAGIC)
                         ? static_cast<MedBatchStepO*>(batch->CurrentStep->item)
                         : nullptr;
        rows.pair(L("Current Phase", 2064), step != nullptr && step->Name != nullptr ? step->Name : "(null)");
    }
    if (batch->Id > 0)
        rows.number(L("Batch", 2065), batch->Id);
    uint32_t job = 0;
    if (UniqueGetJobId(&batch->SessionId, &job) == 1) {
        char text[32];
        snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(job));
        rows.pair(L("Job", 2066), text);
    }
    if (ObjCheckType(batch->Request, MEDMGR_REQUEST_MAGIC)) {
        auto* request = static_cast<MedMgrRequestO*>(batch->Request);
        rows.pair(L("Request type", 2067), MedMethodRequestKindText(request->kind));
        machineRow(rows, L("Requesting machine", 2068), detailsOf(request));
    }
    return rows.id;
}

void MedMethodRequestTab(PlgScreenO* screen, int32_t tabs, int32_t lock) {
    if (screen == nullptr || lock == 0)
        return;
    MedBatchO* owner = nullptr;
    if (MedBatchGetLockOwner(&owner, lock) != 1 || owner == nullptr)
        return;
    if (ObjCheckType(owner->Request, MEDMGR_REQUEST_MAGIC)) {
        int32_t page = -1;
        if (PlgCreateTabPage(screen, &page, tabs, L("Media Request", 2069)))
            MedMethodAddRequestDetails(screen, page, static_cast<MedMgrRequestO*>(owner->Request));
    }
    ObjRelease(&owner);
}

void MedMethodBatchTab(PlgScreenO* screen, int32_t tabs, int32_t lock) {
    if (screen == nullptr || lock <= 0)
        return;
    MedBatchO* owner = nullptr;
    if (MedBatchGetLockOwner(&owner, lock) != 1 || owner == nullptr)
        return;
    int32_t page = -1;
    if (PlgCreateTabPage(screen, &page, tabs, L("Batch Status", 2070)))
        MedMethodAddBatchDetails(screen, page, owner);
    ObjRelease(&owner);
}

} // extern "C"
