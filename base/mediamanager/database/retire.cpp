/*
 * retire - the retirement passes (date, generations, sessions, media, one backup), the
 * cascade of incomplete backups, reusable media and the routine clean-up.
 *
 * Each pass makes a context, decides its dead sessions while walking the Backup table,
 * then walks the Segments table once (step B): segments of dead sessions are deleted and
 * their ranges become lost extents, every other segment's range an available extent.
 * The cascade (C) cuts the lost extents by the available ones of the same stream; what is
 * left is data nobody holds, and every live backup whose stream map names such a stream
 * dies with all its sessions, whose segments are lost in turn, until nothing is left.
 *
 * The routine clean-up deletes a segment when no Backup record has its BackupId, except one
 * committed without a backup id (databases hold such segments) whose session a backup's
 * RetireList names: the session is what ties that segment to its backup.
 *
 * Extents are kept per stream (a hashed map by the 32-byte stream id), so a cut only meets
 * extents of its own stream; dead sessions are a hashed set. The tables are walked first
 * and changed afterwards, so no walk runs over records it deletes.
 */
#include "retire.h"

#include <stdio.h>
#include <string.h>

#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "auditor/audevent.h"
#include "backuprecords.h"
#include "core/file.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medcoverage.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgmed.h"

HV_TRACE_MODULE("MEDMGR")

namespace {

using hv::ScopedObject;

/* A movable reference to an object, released with the holder. */
template <typename T> struct Ref {
    T* p = nullptr;
    explicit Ref(T* object) : p(object) {}
    Ref(Ref&& other) noexcept : p(other.p) { other.p = nullptr; }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p != nullptr)
            ObjRelease(&p);
    }
};

/* A unique id as a hash key: no allocation per look-up. */
struct UKey {
    UniqueT id;
    bool operator==(const UKey& other) const {
        return memcmp(id.bytes, other.id.bytes, sizeof id.bytes) == 0;
    }
};
struct UKeyHash {
    size_t operator()(const UKey& k) const {
        uint64_t h = 1469598103934665603ull; /* FNV-1a */
        for (uint8_t b : k.id.bytes)
            h = (h ^ b) * 1099511628211ull;
        return size_t(h);
    }
};
using IdSet = std::unordered_set<UKey, UKeyHash>;

UKey key(const UniqueT& id) {
    return UKey{id};
}

struct Extent {
    int64_t start; /* the segment's Offset */
    int64_t end;   /* Offset + Length - 1 */
    UniqueT mid;
    UniqueT stream;
    UniqueT session;
    UniqueT segment;
};

using LostExtents = std::unordered_map<UKey, std::list<Extent>, UKeyHash>; /* by stream */
using HeldExtents = std::unordered_map<UKey, std::vector<Extent>, UKeyHash>;

/* A live backup: what the cascade needs of it. */
struct BackupInfo {
    UniqueT backupId;
    UniqueT sessionId;
    int32_t jobId;
    std::string jobName;
    Ref<ListO> retireList{nullptr}; /* shared with the record read */
};

Extent extentOf(const MedMgrSegmentInfoO* s) {
    return Extent{s->Offset, s->Offset + s->Length - 1, s->MidId, s->StreamId, s->SessionId, s->SegmentId};
}

ListO* retireListOf(MedMgrBackupRecordO* record) {
    return ObjCheckType(record->retireList, LIST_MAGIC) ? static_cast<ListO*>(record->retireList) : nullptr;
}

int32_t countOf(ListO* list) {
    return list != nullptr ? list->count : 0;
}

} // namespace

struct MedMgrRetireContextT {
    IdSet dead; /* session ids whose data goes */
    std::list<BackupInfo> live;
    LostExtents lost;
    std::vector<UniqueT> lostStreams;
    HeldExtents available;
    int32_t jobId = 0;
    int32_t nextRetireTime = -1;
    UniqueT mediaId{};
    bool changed = false;
    bool segmentsDeleted = false;
    int32_t created = int32_t(TimeNow());
    int32_t now = MedUtilTimeNow();

    bool isDead(const UniqueT& session) const { return dead.count(key(session)) > 0; }
    void kill(const UniqueT& session) { dead.insert(key(session)); }
    void lower(int32_t time) {
        if (nextRetireTime == -1 || time < nextRetireTime)
            nextRetireTime = time;
    }
    bool anyLost() const {
        for (const auto& [stream, extents] : lost)
            if (!extents.empty())
                return true;
        return false;
    }
};

namespace {

void logRetired(int32_t logId, const char* reason, MedMgrBackupRecordO* b) {
    const char* name = b->jobName != nullptr ? b->jobName : "(null)";
    long instance = long(UniqueGetSessionInstance(&b->sessionId));
    if (reason != nullptr)
        LogMessage(logId, 32, nullptr, "Retiring Backup '%s' Job %ld, Instance %ld - %s", name,
                   long(b->jobId), instance, reason);
    else
        LogMessage(logId, 32, nullptr, "Retiring Backup '%s' Job %ld, Instance %ld", name, long(b->jobId),
                   instance);
}

void raise(const char* event, const std::string& prefix, MedMgrBackupRecordO* record) {
    char* name = nullptr;
    if (!MedMgrBackupDisplayName(&name, record))
        return;
    std::string text = prefix + name + "'";
    MemFree(&name);
    AudRaiseEventWithMsg(event, "Media Database", text.c_str());
}

/* retireAll - remove every entry that dies; the sessions go into the dead set */
template <typename Dies> void removeDying(MedMgrRetireContextT* c, MedMgrBackupRecordO* b, Dies dies) {
    ListO* list = retireListOf(b);
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr;) {
        ListNodeO* next = n->next;
        auto* entry = static_cast<MedMgrRetireInfoO*>(n->item);
        if (ObjCheckType(entry, MEDMGR_RETIRE_INFO_MAGIC) && dies(entry)) {
            c->kill(entry->SessionId);
            c->changed = true;
            ListRemoveItem(n);
        }
        n = next;
    }
}

void addLive(MedMgrRetireContextT* c, MedMgrBackupRecordO* b) {
    BackupInfo info;
    info.backupId = b->backupId;
    info.sessionId = b->sessionId;
    info.jobId = b->jobId;
    info.jobName = b->jobName != nullptr ? b->jobName : "";
    if (ListO* list = retireListOf(b); list != nullptr) {
        ObjIncRefCount(list);
        info.retireList.p = list;
    }
    c->live.push_back(std::move(info));
}

/* allBackups - the Backup records in Id order, read before any is changed */
std::vector<Ref<MedMgrBackupRecordO>> allBackups() {
    std::vector<Ref<MedMgrBackupRecordO>> out;
    MedDbWalk(MEDDB_TABLE_BACKUP, "Id", [&](void* object) {
        ObjIncRefCount(object);
        out.emplace_back(static_cast<MedMgrBackupRecordO*>(object));
        return 1;
    });
    return out;
}

/* settle - rewrite a changed record that keeps entries; delete one that kept none.
 * True when the backup lives on. */
bool settle(MedMgrRetireContextT* c, MedMgrBackupRecordO* b, int32_t logId, const char* reason) {
    if (countOf(retireListOf(b)) == 0) {
        if (MedDbDeleteBackup(&b->backupId)) {
            logRetired(logId, reason, b);
            if (logId == 100402)
                raise("Backup Retired", "Backup retired,  job '", b);
        }
        return false;
    }
    if (c->changed)
        MedDbUpdateBackup(b);
    return true;
}

/* collectSegments - step B: the segments of dead sessions (or, for the media pass, those
 * on the media, whose sessions then die) are deleted and lost; the rest are available */
void collectSegments(MedMgrRetireContextT* c, bool byMedia) {
    std::vector<UniqueT> doomed;
    MedDbWalk(MEDDB_TABLE_SEGMENTS, "Id", [&](void* record) {
        auto* s = static_cast<MedMgrSegmentInfoO*>(record);
        bool dies = byMedia ? UniqueEqual(&s->MidId, &c->mediaId) == 1 : c->isDead(s->SessionId);
        Extent e = extentOf(s);
        if (dies) {
            if (byMedia)
                c->kill(s->SessionId);
            c->lost[key(e.stream)].push_back(e);
            doomed.push_back(s->SegmentId);
        } else {
            c->available[key(e.stream)].push_back(e);
        }
        return 1;
    });
    for (const UniqueT& id : doomed)
        MedDbDeleteSegment(&id);
    if (!doomed.empty())
        c->segmentsDeleted = true;
}

/* stepB2 - index records of dead sessions go; the set is emptied */
void dropDeadIndexes(MedMgrRetireContextT* c) {
    for (const UKey& k : c->dead)
        MedDbDeleteBackupIndexesBySessionId(&k.id);
    c->dead.clear();
}

/* cut - take from the lost extents what the available extents of their stream hold */
void cut(MedMgrRetireContextT* c) {
    for (auto& [stream, lost] : c->lost) {
        auto found = c->available.find(stream);
        if (found == c->available.end())
            continue;
        for (const Extent& a : found->second)
            MedCoverageCut(lost, a.start, a.end);
    }
}

/* liveSessions - the sessions that keep a backup alive: a segment of one of them that was
 * committed without a backup id (as segments once were) is data of that backup, and lives
 * and dies with its RetireList entry, never as an orphan */
IdSet liveSessions() {
    IdSet out;
    MedDbWalk(MEDDB_TABLE_BACKUP, "Id", [&](void* object) {
        ListO* list = retireListOf(static_cast<MedMgrBackupRecordO*>(object));
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, MEDMGR_RETIRE_INFO_MAGIC))
                out.insert(key(static_cast<MedMgrRetireInfoO*>(n->item)->SessionId));
        return 1;
    });
    return out;
}

int32_t reusableCallback(void* record, void* context) {
    return FindReusableMedia(static_cast<MedMgrMediaO*>(record), context);
}

} // namespace

extern "C" {

int32_t MedMgrBackupDisplayName(char** out, MedMgrBackupRecordO* record) {
    if (out == nullptr || record == nullptr)
        return 0;
    const char* tag = record->tag;
    std::string tagPart =
        tag != nullptr && tag[0] != '\0' && strncmp(tag, "TODO", 4) != 0 ? std::string(" - ") + tag : "";
    char date[256] = "";
    TimeToNiceDateString(date, int32_t(sizeof date), record->date);
    char text[1024];
    snprintf(text, sizeof text, "%s%s (%s %ld) %s", hv::orNull(record->jobName), tagPart.c_str(),
             LocaleGetStaticString("Saveset", 2370), long(record->id), date);
    *out = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

int32_t RetireBackups(MedMgrRetireContextT* c) {
    if (c == nullptr)
        return 0;
    cut(c);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Checking %ld streams", long(c->lost.size()));
    while (c->anyLost()) {
        for (auto& [stream, extents] : c->lost)
            if (!extents.empty())
                c->lostStreams.push_back(stream.id);
        c->lost.clear();
        ScopedObject<ListO> streams(ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId()));
        for (const UniqueT& id : c->lostStreams) {
            ObjUniqueO* u = ObjUniqueNewInternal(&id);
            ListPushLastItemInternal(streams.p, reinterpret_cast<void**>(&u));
        }
        for (auto b = c->live.begin(); b != c->live.end();) {
            ScopedObject<ListO> map;
            if (!MediaDbLoadStreamMapForBackup(&b->backupId, map.out()) ||
                !BackupIndexStreamInBackup(map.p, streams.p)) {
                ++b;
                continue;
            }
            ListO* list = b->retireList.p;
            for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
                if (ObjCheckType(n->item, MEDMGR_RETIRE_INFO_MAGIC))
                    c->kill(static_cast<MedMgrRetireInfoO*>(n->item)->SessionId);
            if (MedDbDeleteBackup(&b->backupId))
                LogMessage(100401, 32, nullptr,
                           "Retiring Backup '%s' Job %ld, Instance %ld - Backup no longer complete",
                           b->jobName.c_str(), long(UniqueGetSessionJobId(&b->sessionId)),
                           long(UniqueGetSessionInstance(&b->sessionId)));
            b = c->live.erase(b);
        }
        c->lostStreams.clear();
        for (auto& [stream, extents] : c->available) {
            size_t kept = 0;
            for (const Extent& a : extents) {
                if (c->isDead(a.session)) {
                    MedDbDeleteSegment(&a.segment);
                    c->segmentsDeleted = true;
                    c->lost[stream].push_back(a);
                } else {
                    extents[kept++] = a;
                }
            }
            extents.resize(kept);
        }
        dropDeadIndexes(c);
        cut(c);
    }
    if (c->segmentsDeleted) {
        ModuleTrace(2, 0, TRACE_LIBNORMAL, "Segments have been deleted check for reusable media");
        ScanMediaTable(reusableCallback, c);
    }
    return 1;
}

int32_t FindReusableMedia(MedMgrMediaO* m, void* context) {
    auto* c = static_cast<MedMgrRetireContextT*>(context);
    if (m == nullptr || c == nullptr)
        return 1;
    if (m->Reuse || m->NeedsToBeImported || m->NeedsToBeRecovered)
        return 1;
    if (m->SegmentCount < 2 && m->SpaceLeft >= 0)
        return 1;
    if (MediaMgrMediaInUse(&m->Mid, 0) || MedDbGetMediaBackupIndexes(nullptr, &m->Mid))
        return 1;
    for (const auto& [stream, extents] : c->available)
        for (const Extent& e : extents)
            if (UniqueEqual(&e.mid, &m->Mid))
                return 1;
    if (m->ReadOnly) {
        bool writable = gtMedMgrConfig.expiredReadOnlyWritable != 0;
        ModuleTrace(3, 0, TRACE_LIBNORMAL, "FindReusableMedia: mark RO Mid '%s' writable is %s", m->LogicalId,
                    writable ? "TRUE" : "FALSE");
        if (!writable)
            return 1;
    }
    MediaMgrMarkMediaReusable(m, 1);
    return 1;
}

int32_t MediaMgrMarkMediaReusable(MedMgrMediaO* m, int32_t log) {
    if (m == nullptr || m->NodeType == MEDMGR_CLASS_WORM_TAPE_MEDIA)
        return 0;
    ModuleTrace(4, 0, TRACE_LIBNORMAL, "Reuse media '%s'", m->LogicalId);
    if (log == 1 && !m->Reuse)
        LogMessage(100404, 32, nullptr, "Marking media '%s' reusable", m->LogicalId);
    m->SegmentCount = 0;
    UniqueInvalidate(&m->ReadOnlyLock);
    m->ReadOnly = 0;
    m->NeedsToBeImported = 0;
    m->NeedsToBeRecovered = 0;
    m->SpaceUsed = 0;
    m->SpaceLeft = 0;
    m->Reuse = 1;
    int32_t ok = MedUtilUpdateMediaData(nullptr, m);
    MedMgrStateChange("Media marked reusable");
    return ok;
}

void MediaMgrRetireOldBackups(int32_t* nextRetireTime) {
    MedMgrRetireContextT c;
    for (auto& record : allBackups()) {
        MedMgrBackupRecordO* b = record.p;
        c.changed = false;
        removeDying(&c, b, [&](MedMgrRetireInfoO* e) {
            if (e->RetireTime == 0 || e->RetireTime == -1)
                return false;
            if (e->RetireTime <= c.now)
                return true;
            c.lower(e->RetireTime);
            return false;
        });
        if (!settle(&c, b, 100402, "Retirement date reached"))
            continue;
        addLive(&c, b);
        MedMgrIndexLifeO* life = nullptr;
        if (ListO* ext = ObjCheckType(b->extension, LIST_MAGIC) ? static_cast<ListO*>(b->extension) : nullptr)
            for (ListNodeO* n = ext->first; n != nullptr && life == nullptr; n = n->next)
                if (ObjCheckType(n->item, MEDMGR_INDEX_LIFE_MAGIC))
                    life = static_cast<MedMgrIndexLifeO*>(n->item);
        if (life == nullptr || life->life <= 0)
            continue;
        if (life->life > c.now) {
            c.lower(life->life);
            continue;
        }
        char* path = nullptr;
        if (MedDbGetIndexFilePath(&path, b->id) && path != nullptr && FileExists(path)) {
            if (FileDelete(path)) {
                char* name = nullptr;
                MedMgrBackupDisplayName(&name, b);
                LogMessage(100403, 32, nullptr, "Retiring index for job %ld instance %ld '%s'",
                           long(b->jobId), long(UniqueGetSessionInstance(&b->sessionId)), hv::orNull(name));
                MemFree(&name);
                raise("Index Offlined", "Index retired for job '", b);
            } else {
                c.lower(c.now + 3600); /* tried again within the hour */
            }
        }
        if (path != nullptr)
            MemFree(&path);
    }
    collectSegments(&c, false);
    dropDeadIndexes(&c);
    RetireBackups(&c);
    if (nextRetireTime != nullptr)
        *nextRetireTime = c.nextRetireTime;
}

void MediaMgrRetireOldGenerations(MedMgrBackupRecordO* record) {
    if (record == nullptr || record->isIncremental)
        return;
    MedMgrRetireContextT c;
    c.jobId = record->jobId;
    for (auto& held : allBackups()) {
        MedMgrBackupRecordO* b = held.p;
        if (b->jobId != c.jobId) {
            addLive(&c, b);
            continue;
        }
        c.changed = false;
        ListO* list = retireListOf(b);
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
            auto* e = static_cast<MedMgrRetireInfoO*>(n->item);
            if (ObjCheckType(e, MEDMGR_RETIRE_INFO_MAGIC) && e->Generations != -1) {
                c.changed = true;
                e->Generations--;
            }
        }
        removeDying(&c, b, [](MedMgrRetireInfoO* e) { return e->Generations != -1 && e->Generations <= 0; });
        if (settle(&c, b, 100399, "Generation limit reached"))
            addLive(&c, b);
    }
    collectSegments(&c, false);
    dropDeadIndexes(&c);
    RetireBackups(&c);
}

void MediaMgrRetireSessions(ListO* sessionIds) {
    if (sessionIds == nullptr || sessionIds->count == 0)
        return;
    MedMgrRetireContextT c;
    for (ListNodeO* n = sessionIds->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_UNIQUE_MAGIC)) {
            UniqueT id;
            memcpy(id.bytes, static_cast<ObjUniqueO*>(n->item)->id, sizeof id.bytes);
            c.kill(id);
        }
    for (auto& held : allBackups())
        addLive(&c, held.p);
    collectSegments(&c, false);
    dropDeadIndexes(&c);
    RetireBackups(&c);
}

int32_t MediaMgrRetireMedia(const UniqueT* mid, int32_t holder, int32_t log) {
    if (mid == nullptr)
        return 0;
    if (MediaMgrMediaInUse(mid, holder)) {
        ModuleTrace(5, 0, TRACE_LIBNORMAL, "Media is in use by a batch or has pending segments");
        return 0;
    }
    if (!MedDbFindMedia(nullptr, mid))
        return 1;
    MedMgrRetireContextT c;
    c.mediaId = *mid;
    collectSegments(&c, true);
    for (auto& held : allBackups()) {
        MedMgrBackupRecordO* b = held.p;
        c.changed = false;
        removeDying(&c, b, [&](MedMgrRetireInfoO* e) { return c.isDead(e->SessionId); });
        if (settle(&c, b, 100400, "User forced reuse of media"))
            addLive(&c, b);
    }
    dropDeadIndexes(&c);
    RetireBackups(&c);
    MedDbDeleteBackupIndexesByMid(mid);
    ScopedObject<MedMgrMediaO> media;
    if (MedDbFindMedia(media.out(), mid) && !media.p->Reuse)
        MediaMgrMarkMediaReusable(media.p, log);
    return 1;
}

void MediaMgrRetireBackup(MedMgrBackupRecordO* record) {
    if (record == nullptr || record->isIncremental) {
        ModuleTrace(6, 0, TRACE_LIBNORMAL, "MediaMgrRetireBackup - Nothing to retire.");
        return;
    }
    MedMgrRetireContextT c;
    c.jobId = record->jobId;
    removeDying(&c, record, [](MedMgrRetireInfoO*) { return true; });
    if (MedDbDeleteBackup(&record->backupId))
        logRetired(100555, nullptr, record);
    collectSegments(&c, false);
    dropDeadIndexes(&c);
    RetireBackups(&c);
}

} // extern "C"

namespace {
int32_t gNextClean = 0;
TimeTimeoutO* gCleanTimeout = nullptr;
} // namespace

extern "C" {

void MediaMgrRetireCleanReset(void) {
    gNextClean = 0;
    if (gCleanTimeout != nullptr)
        ObjRelease(&gCleanTimeout);
}

void MediaMgrRetireCleanSegments(void) {
    if (gCleanTimeout == nullptr)
        TimeCreateAndSetTimeout(&gCleanTimeout, 0, 0);
    int32_t period = gtMedMgrConfig.retireInterval;
    int32_t local = int32_t(TimeNow());
    if (period == 0 || local < gNextClean)
        return;
    std::vector<UniqueT> orphans;
    IdSet held;
    IdSet kept = liveSessions();
    MedDbWalk(MEDDB_TABLE_SEGMENTS, "Id", [&](void* object) {
        auto* s = static_cast<MedMgrSegmentInfoO*>(object);
        bool ofLiveSession = UniqueIsInvalid(&s->BackupId) == 1 && kept.count(key(s->SessionId)) > 0;
        if (!ofLiveSession && !MedDbFindBackup(nullptr, &s->BackupId))
            orphans.push_back(s->SegmentId);
        else
            held.insert(key(s->MidId));
        return 1;
    });
    for (const UniqueT& id : orphans)
        MedDbDeleteSegment(&id);
    if (!orphans.empty())
        ModuleTrace(7, 0, TRACE_LIBNORMAL, "Deleted %ld expired Segment entries", long(orphans.size()));
    ModuleTrace(8, 0, TRACE_LIBNORMAL, "Found %ld Mids containing segments", long(held.size()));
    std::vector<Ref<MedMgrMediaO>> reusable;
    MedDbWalk(MEDDB_TABLE_MEDIA, "Mid", [&](void* object) {
        auto* m = static_cast<MedMgrMediaO*>(object);
        if (!m->Unavailable && !m->NeedsToBeImported && !m->Reuse && m->SegmentCount >= 2 &&
            m->SpaceLeft <= 0 && held.count(key(m->Mid)) == 0 && !MediaMgrMediaInUse(&m->Mid, 0)) {
            ModuleTrace(9, 0, TRACE_LIBNORMAL, "'%s' to be marked reusable", m->LogicalId);
            ObjIncRefCount(object);
            reusable.emplace_back(m);
        }
        return 1;
    });
    for (auto& m : reusable)
        MediaMgrMarkMediaReusable(m.p, 1);
    gNextClean = local + period;
    TimeSetTimeout(gCleanTimeout, gNextClean);
    MedMgrSetNextEvent(gCleanTimeout, "Empty media check");
}

} // extern "C"
