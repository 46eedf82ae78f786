/*
 * NAME
 *      medrepmedia - the report table Media (see medrepmedia.h)
 *
 * DESCRIPTION
 *      The fields are named after the Media record and its statistics object; flags are
 *      shown as the integers 0 and 1, the write-protect state as a boolean.
 */
#include "medrepmedia.h"

#include <optional>

#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "mediamanager/mediamgr.h"
#include "database.h"
#include "devtree.h"
#include "medtables.h"
#include "medutil.h"

HV_TRACE_MODULE("MEDREPME")

namespace {

using medrep::is;

const char* mediaFormat(int32_t format) {
    static const char* const texts[] = {"Default", "CPIO", "MTF", "ANY", "Hv5 Unix", "Hv5 NT"};
    return format >= 0 && format < 6 ? texts[format] : "Unknown";
}

/* neverRetires - a retire time that stands for no retirement at all */
bool neverRetires(int32_t time) {
    return time == 0 || time == -1;
}

/* The lookups a record makes at most once. */
struct RecordCache {
    const MedMgrMediaO* media;
    std::optional<int32_t> expiry;
    std::optional<TreeNodeO*> node;

    int32_t expiryTime() {
        if (!expiry)
            expiry = RepMediaExpiry(media);
        return *expiry;
    }
    TreeNodeO* treeNode() {
        if (!node) {
            TreeNodeO* found = nullptr;
            node = MedUtilFindMediaTreeNodeByMid(&found, &media->Mid) == 1 ? found : nullptr;
        }
        return *node;
    }
};

struct MediaInteger {
    const char* name;
    int32_t MedMgrMediaO::*member;
};
const MediaInteger kIntegers[] = {{"segments", &MedMgrMediaO::SegmentCount},
                                  {"blocksize", &MedMgrMediaO::BlockSize}};
/* Flags are shown as the integers 0 and 1. */
const MediaInteger kFlags[] = {{"reuse", &MedMgrMediaO::Reuse},
                               {"ReadOnly", &MedMgrMediaO::ReadOnly},
                               {"needsimport", &MedMgrMediaO::NeedsToBeImported},
                               {"needsrecovery", &MedMgrMediaO::NeedsToBeRecovered},
                               {"unusable", &MedMgrMediaO::Unusable}};

struct StatsInteger {
    const char* name;
    int32_t MedMgrMediaStatsO::*member;
};
const StatsInteger kStatsIntegers[] = {{"timesinit", &MedMgrMediaStatsO::timesInitialised},
                                       {"readerrors", &MedMgrMediaStatsO::readErrors},
                                       {"writeerrors", &MedMgrMediaStatsO::writeErrors}};

/* The three fields of a time: the time, its date, its time of day. */
struct TimeFields {
    const char* sys;
    const char* date;
    const char* clock;
};
const TimeFields kLastWrite{"lastwritesystime", "lastwritedate", "lastwritetime"};
const TimeFields kLastRead{"lastreadsystime", "lastreaddate", "lastreadtime"};
const TimeFields kImport{"importsystime", "importdate", "importtime"};
const TimeFields kExpiry{"mediaexpiresystime", "mediaexpiredate", "mediaexpiretime"};

/* timeField - which of the three the name is: 1, 2, 3, or 0 for none */
int timeField(const char* name, const TimeFields& t) {
    return is(name, t.sys) ? 1 : is(name, t.date) ? 2 : is(name, t.clock) ? 3 : 0;
}

void setTime(RepRecordFieldO* value, int which, int32_t time) {
    if (which == 1)
        medrep::setSysTime(value, time);
    else if (which == 2)
        medrep::setDate(value, time);
    else
        medrep::setTimeOfDay(value, time);
}

/* fillStats - a field of the statistics object; false when the name is none of them */
bool fillStats(RepRecordFieldO* value, const MedMgrMediaStatsO* s, const char* name) {
    static const MedMgrMediaStatsO none{};
    if (s == nullptr)
        s = &none;
    for (const StatsInteger& f : kStatsIntegers)
        if (is(name, f.name)) {
            medrep::setInteger(value, s->*f.member);
            return true;
        }
    if (is(name, "datawritten")) {
        medrep::setInt64(value, s->bytesWritten);
        return true;
    }
    if (is(name, "dataread")) {
        medrep::setInt64(value, s->bytesRead);
        return true;
    }
    const std::pair<const TimeFields*, int32_t> times[] = {
        {&kLastWrite, s->dateLastWritten}, {&kLastRead, s->dateLastRead}, {&kImport, s->importTime}};
    for (const auto& [fields, time] : times)
        if (int which = timeField(name, *fields)) {
            setTime(value, which, time);
            return true;
        }
    return false;
}

/* RepMediaFillRecordNode - one field of a Media record; false for a name it does not know */
bool fillMedia(RepRecordFieldO* value, RecordCache& cache, const char* name) {
    const MedMgrMediaO* m = cache.media;
    ModuleTrace(1, 0, TRACE_VERBOSE, "RepMediaFillRecordNode(): field '%s'", name);
    for (const MediaInteger& f : kIntegers)
        if (is(name, f.name)) {
            medrep::setInteger(value, m->*f.member);
            return true;
        }
    for (const MediaInteger& f : kFlags)
        if (is(name, f.name)) {
            medrep::setInteger(value, m->*f.member ? 1 : 0);
            return true;
        }
    if (int which = timeField(name, kExpiry)) {
        setTime(value, which, cache.expiryTime());
        return true;
    }
    if (fillStats(value, ObjCheckType(m->Statistics, MEDMGR_MEDIA_STATS_MAGIC) ? m->Statistics : nullptr,
                  name))
        return true;
    if (is(name, "mediaid")) {
        medrep::setUnique(value, m->Mid);
    } else if (is(name, "label")) {
        medrep::setText(value, m->LogicalId);
    } else if (is(name, "barcode")) {
        hv::ScopedObject<MedMgrBarcodeO> barcode;
        if (MediaDbFindBarcodeByMid(barcode.out(), &m->Mid) == 1 && barcode.p != nullptr)
            medrep::setText(value, barcode.p->Barcode);
    } else if (is(name, "mediatype")) {
        medrep::setText(value, m->MediaType);
    } else if (is(name, "mediagroup")) {
        medrep::setText(value, m->Group);
    } else if (is(name, "libraryid")) {
        TreeNodeO* library = nullptr;
        MedMgrItemO* item = nullptr;
        if (cache.treeNode() != nullptr &&
            MedDevTreeParentNode(&library, cache.treeNode(), MEDMGR_MASK_CHANGERS) == 1 &&
            (item = MedDevTreeItem(library)) != nullptr)
            medrep::setUnique(value, item->uItemId);
        else
            medrep::setState(value, REP_STATE_NA);
    } else if (is(name, "offsitelocation")) {
        medrep::setText(value, m->OffsiteLocation);
    } else if (is(name, "spaceleft")) {
        medrep::setInt64(value, m->SpaceLeft);
    } else if (is(name, "spaceused")) {
        medrep::setInt64(value, m->SpaceUsed);
    } else if (is(name, "mediaformat")) {
        medrep::setText(value, mediaFormat(m->TapeFormat));
    } else if (is(name, "WriteProtected")) {
        MedMgrItemO* item = cache.treeNode() != nullptr ? MedDevTreeItem(cache.treeNode()) : nullptr;
        if (item != nullptr)
            medrep::setBoolean(value, item->bWriteProtected != 0);
        else
            medrep::setState(value, REP_STATE_UNKNOWN);
    } else {
        return false;
    }
    return true;
}

} // namespace

extern "C" {

int32_t RepMediaExpiry(const MedMgrMediaO* media) {
    if (media == nullptr || media->SegmentCount < 1)
        return 0;
    hv::ScopedObject<ListO> segments;
    if (MedDbGetMediaSegments(segments.out(), &media->Mid) != 1 || segments.p == nullptr) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "RepMediaExpiry: couldn't get media segments");
        return 0;
    }
    int32_t latest = 0;
    for (ListNodeO* n = segments.p->first; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, MEDMGR_SEGMENT_INFO_MAGIC))
            continue;
        auto* segment = static_cast<MedMgrSegmentInfoO*>(n->item);
        hv::ScopedObject<MedMgrBackupRecordO> backup;
        if (MedDbFindBackup(backup.out(), &segment->BackupId) != 1 || backup.p == nullptr ||
            !ObjCheckType(backup.p->retireList, LIST_MAGIC))
            continue;
        for (ListNodeO* e = static_cast<ListO*>(backup.p->retireList)->first; e != nullptr; e = e->next) {
            if (!ObjCheckType(e->item, MEDMGR_RETIRE_INFO_MAGIC))
                continue;
            auto* entry = static_cast<MedMgrRetireInfoO*>(e->item);
            if (!UniqueEqual(&entry->SessionId, &segment->SessionId))
                continue;
            if (neverRetires(entry->RetireTime))
                return 0;
            if (entry->Generations == -1 && entry->RetireTime > latest)
                latest = entry->RetireTime;
        }
    }
    return latest;
}

int32_t RepMediaInit(void** context, RepDGParamsO*) {
    ModuleTrace(3, 0, TRACE_NORMAL, "RepMediaInit() invoked.");
    auto* c =
        medrep::newContext<RepMediaContextO>(context, REP_MEDIA_CONTEXT_MAGIC, REP_MEDIA_CONTEXT_FORMAT);
    if (c == nullptr)
        return 0;
    c->snapshot = ListNewFromPool(0, MemGetDefaultPoolId());
    if (c->snapshot == nullptr || MedDbGetMediaList(c->snapshot) != 1) {
        ObjRelease(&c);
        return 0;
    }
    *context = c;
    return 1;
}

int32_t RepMediaGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    if (!ObjCheckType(context, REP_MEDIA_CONTEXT_MAGIC))
        return 0;
    auto* c = static_cast<RepMediaContextO*>(context);
    std::optional<RecordCache> cache;
    int32_t given = medrep::giveListRecord(
        record, params, c->snapshot, &c->current,
        [](void* item) { return ObjCheckType(item, MEDMGR_MEDIA_MAGIC) != 0; },
        {"Bad MedMgrMediaO object in media data grabber", "Media data grabber given unsupported field '%s'"},
        [&cache](RepRecordFieldO* value, void* item, const char* name) {
            if (!cache)
                cache = RecordCache{static_cast<MedMgrMediaO*>(item), std::nullopt, std::nullopt};
            return fillMedia(value, *cache, name);
        });
    if (given == eRDGRNoMoreRecords)
        ModuleTrace(4, 0, TRACE_NORMAL, "RepMediaGiveRecord(): out of records.");
    else if (given == 1)
        ModuleTrace(5, 0, TRACE_VERBOSE, "RepMediaGiveRecord(): gave a record.");
    return given;
}

void RepMediaExit(void** context, RepDGParamsO*) {
    ModuleTrace(6, 0, TRACE_NORMAL, "RepMediaExit() invoked.");
    if (context != nullptr && ObjCheckType(*context, REP_MEDIA_CONTEXT_MAGIC))
        ObjRelease(context);
}

int32_t RepMediaGiveFields(ListO** list) {
    return medrep::giveFields(list, "media", "media");
}

} /* extern "C" */
