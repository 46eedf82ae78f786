/*
 * NAME
 *      medrepmedia - the report table Media (see medrepmedia.h)
 *
 * DESCRIPTION
 *      The fields are named after the Media record and its statistics object; flags are
 *      shown as the integers 0 and 1, the write-protect state as a boolean.
 */
#include "medrepmedia.h"

#include <string.h>

#include <algorithm>
#include <deque>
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

class RetireIndex;
extern RetireIndex gRetireIndex;
int32_t mediaExpiry(const MedMgrMediaO* media, RetireIndex* index);

/* The lookups a record makes at most once. */
struct RecordCache {
    const MedMgrMediaO* media;
    std::optional<int32_t> expiry;
    std::optional<TreeNodeO*> node;

    int32_t expiryTime() {
        if (!expiry)
            expiry = mediaExpiry(media, &gRetireIndex);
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

/* What one segment's backup says of the segment's session: an entry that never retires, and
 * the latest retire time of its entries that retire by time alone (0 when none). */
struct SessionRetire {
    bool never = false;
    int32_t latest = 0;
};

void addEntry(SessionRetire* r, const MedMgrRetireInfoO* entry) {
    if (neverRetires(entry->RetireTime))
        r->never = true;
    else if (entry->Generations == -1 && entry->RetireTime > r->latest)
        r->latest = entry->RetireTime;
}

/* forSessionEntries - every retire entry of the backup's retire list */
template <typename F> void forSessionEntries(const MedMgrBackupRecordO* backup, F&& visit) {
    if (!ObjCheckType(backup->retireList, LIST_MAGIC))
        return;
    for (ListNodeO* e = static_cast<ListO*>(backup->retireList)->first; e != nullptr; e = e->next)
        if (ObjCheckType(e->item, MEDMGR_RETIRE_INFO_MAGIC))
            visit(static_cast<MedMgrRetireInfoO*>(e->item));
}

/* keyedRetire - the segment's backup found by its id */
SessionRetire keyedRetire(const MedMgrSegmentInfoO* segment) {
    SessionRetire r;
    hv::ScopedObject<MedMgrBackupRecordO> backup;
    if (MedDbFindBackup(backup.out(), &segment->BackupId) != 1 || backup.p == nullptr)
        return r;
    forSessionEntries(backup.p, [&](const MedMgrRetireInfoO* entry) {
        if (UniqueEqual(&entry->SessionId, &segment->SessionId))
            addEntry(&r, entry);
    });
    return r;
}

/* RetireIndex - what the expiries of a report's media need of the Backup table, read in one walk
 * of it when the first expiry is asked for instead of one look-up of a backup per segment: per
 * backup id and session id, the SessionRetire of its entries (pairs whose entries neither never
 * retire nor retire by a time above 0 are left out, as they change no expiry). It stands while
 * the Backup table is not written; after a write the look-ups are made one by one again until
 * the last Media report has ended. */
class RetireIndex {
public:
    /* find - the pair's SessionRetire through the index; false when the index cannot say */
    bool find(SessionRetire* out, const MedMgrSegmentInfoO* segment) {
        if (!usable())
            return false;
        *out = SessionRetire{};
        if (UniqueIsInvalid(&segment->BackupId))
            return true; /* no backup is found by an invalid id */
        Entry key;
        fill(&key, segment->BackupId, segment->SessionId);
        auto at = std::lower_bound(entries_.begin(), entries_.end(), key, before);
        if (at != entries_.end() && memcmp(at->ids, key.ids, sizeof key.ids) == 0)
            *out = at->retire;
        return true;
    }
    void open() { ++reports_; }
    void close() {
        if (reports_ > 0 && --reports_ == 0) {
            std::deque<Entry>().swap(entries_);
            state_ = State::Unread;
        }
    }

private:
    struct Entry {
        unsigned char ids[2 * sizeof(UniqueT)]; /* backup id, then session id */
        SessionRetire retire;
    };
    enum class State { Unread, Read, Stale };

    static void fill(Entry* e, const UniqueT& backup, const UniqueT& session) {
        memcpy(e->ids, backup.bytes, sizeof(UniqueT));
        memcpy(e->ids + sizeof(UniqueT), session.bytes, sizeof(UniqueT));
    }
    static bool before(const Entry& a, const Entry& b) { return memcmp(a.ids, b.ids, sizeof a.ids) < 0; }

    bool usable() {
        if (state_ == State::Unread && reports_ > 0)
            read();
        if (state_ == State::Read && writes_ != MedDbBackupWrites()) {
            std::deque<Entry>().swap(entries_);
            state_ = State::Stale;
        }
        return state_ == State::Read;
    }
    void read() {
        state_ = State::Stale;
        writes_ = MedDbBackupWrites();
        std::deque<Entry> made; /* grows without a copy of what it holds */
        bool walked = MedDbWalk(MEDDB_TABLE_BACKUP, "BackupId", [&made](void* object) {
            auto* backup = static_cast<MedMgrBackupRecordO*>(object);
            if (!ObjCheckType(backup, MEDMGR_BACKUP_RECORD_MAGIC) || UniqueIsInvalid(&backup->backupId))
                return 1;
            size_t first = made.size();
            forSessionEntries(backup, [&](const MedMgrRetireInfoO* entry) {
                SessionRetire one;
                addEntry(&one, entry);
                if (!one.never && one.latest == 0)
                    return;
                /* the entries of one session are gathered into one pair */
                for (size_t i = first; i < made.size(); i++)
                    if (memcmp(made[i].ids + sizeof(UniqueT), entry->SessionId.bytes, sizeof(UniqueT)) == 0) {
                        made[i].retire.never = made[i].retire.never || one.never;
                        made[i].retire.latest = std::max(made[i].retire.latest, one.latest);
                        return;
                    }
                Entry e;
                fill(&e, backup->backupId, entry->SessionId);
                e.retire = one;
                made.push_back(e);
            });
            return 1;
        });
        if (!walked || writes_ != MedDbBackupWrites())
            return;
        std::sort(made.begin(), made.end(), before);
        entries_ = std::move(made);
        state_ = State::Read;
    }

    std::deque<Entry> entries_;
    State state_ = State::Unread;
    uint64_t writes_ = 0;
    int reports_ = 0;
};

RetireIndex gRetireIndex;

/* mediaExpiry - RepMediaExpiry, each segment's backup taken from the index when it can say */
int32_t mediaExpiry(const MedMgrMediaO* media, RetireIndex* index) {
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
        SessionRetire r;
        if (index == nullptr || !index->find(&r, segment))
            r = keyedRetire(segment);
        if (r.never)
            return 0;
        latest = std::max(latest, r.latest);
    }
    return latest;
}

} // namespace

extern "C" {

int32_t RepMediaExpiry(const MedMgrMediaO* media) {
    return mediaExpiry(media, nullptr);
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
    gRetireIndex.open();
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
    if (context != nullptr && ObjCheckType(*context, REP_MEDIA_CONTEXT_MAGIC)) {
        ObjRelease(context);
        gRetireIndex.close();
    }
}

int32_t RepMediaGiveFields(ListO** list) {
    return medrep::giveFields(list, "media", "media");
}

} /* extern "C" */
