/*
 * catalogfixture - the fixture of the backup catalogue's tests: the media database open in
 * a fresh home, the catalogue's kinds registered, every log record's id and text kept, the
 * handlers' replies kept instead of sent, and builders for sessions, segments, backups and
 * the messages a job manager sends.
 */
#ifndef HV_MEDIAMANAGER_TESTS_CATALOGFIXTURE_H
#define HV_MEDIAMANAGER_TESTS_CATALOGFIXTURE_H

#include <string>
#include <utility>
#include <vector>

#include "backuprecords.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "database/records.h"
#include "medfixture.h"
#include "medbatch.h"
#include "medmgr.h"
#include "messages/msgtypes.h"
#include "retire.h"

namespace cattest {

// Tests drive the catalogue's handlers and read the effects from two stores that outlive a single
// test, one for log records and one for replies. SetUp installs the callbacks that fill them, and
// TearDown removes those callbacks. send() empties the reply store, dispatches one message and
// returns the last reply's body, which the store still owns. Record and segment builders feed
// either send(), for the handlers' own path, or store(), which writes to the tables directly.
struct Logged {
    int32_t id;
    std::string text;
};

inline std::vector<Logged>& LogRecords() {
    static std::vector<Logged> records;
    return records;
}

// A body kept here carries a reference taken by the sink, so empty the list through
// ClearReplies(); a plain clear() would leak the bodies.
inline std::vector<std::pair<int32_t, void*>>& Replies() {
    static std::vector<std::pair<int32_t, void*>> replies;
    return replies;
}

inline void ClearReplies() {
    for (auto& r : Replies())
        if (r.second != nullptr)
            ObjRelease(&r.second);
    Replies().clear();
}

class CatalogTest : public medtest::MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        // The settings of mediamgr.cfg this code reads, at their defaults.
        gtMedMgrConfig.expiredReadOnlyWritable = 1;
        gtMedMgrConfig.minimumLife = 86400;
        gtMedMgrConfig.retireInterval = 3600;
        // The list is static and TearDown leaves it filled, so without this a test would also
        // count the records of the test before it.
        LogRecords().clear();
        ASSERT_EQ(MsgCreateAddress(&logDaemon_, "medhost", 7), 1);
        LogSetAddress(logDaemon_);
        // Only LOGD_LOG_MSG is kept, but the callback answers 1 for other types too. The text is
        // copied into the list before its buffer is freed.
        LogSetSendCallback([](void*, int32_t type, void* record) -> int32_t {
            if (type == LOGD_LOG_MSG) {
                char* text = LogGetLogString(record, nullptr);
                LogRecords().push_back({LogGetLogId(record), hv::orNull(text)});
                if (text != nullptr)
                    MemFree(&text);
            }
            return 1;
        });
        // The extra reference keeps the body alive after the dispatcher has returned, when the
        // test reads it. A reply without a body is still kept, with null.
        MedDbSetReplySink([](int32_t type, void* body) {
            if (body != nullptr)
                ObjIncRefCount(body);
            Replies().push_back({type, body});
        });
        // Host and number are the ones send() uses by default, so a segment added through
        // uncommitted() and a default message carry the same sender address. Passing another
        // machine to send() makes the two differ.
        ASSERT_EQ(MsgCreateAddress(&job_, "medhost", 40), 1);
    }

    // The callbacks and the log address are unset before the address objects are released, and the
    // base fixture is torn down last, after what was set up on top of it.
    void TearDown() override {
        ClearReplies();
        MedDbSetReplySink(nullptr);
        LogSetSendCallback(nullptr);
        LogUnsetAddress();
        ObjRelease(&logDaemon_);
        ObjRelease(&job_);
        MedBatchListRelease();
        MediaMgrRetireCleanReset();
        MedTest::TearDown();
    }

    static bool logged(int32_t id) {
        for (const Logged& l : LogRecords())
            if (l.id == id)
                return true;
        return false;
    }
    static int countLogged(int32_t id) {
        int n = 0;
        for (const Logged& l : LogRecords())
            n += l.id == id;
        return n;
    }
    // The first record with the id wins. An empty result can mean no record or an empty text;
    // logged() tells them apart.
    static std::string loggedText(int32_t id) {
        for (const Logged& l : LogRecords())
            if (l.id == id)
                return l.text;
        return "";
    }

    /* send - run the dispatcher on a message from the machine; the last reply's body */
    template <typename T = void> T* send(int32_t type, void* body, const char* machine = "medhost") {
        // Bodies returned by an earlier send() lose the store's reference here, so read them
        // before sending again.
        ClearReplies();
        MsgAddressO* source = nullptr;
        MsgCreateAddress(&source, machine, 40);
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), type, body);
        // A source already set on the new message is released before being replaced, or its
        // reference would be lost.
        if (m->source != nullptr)
            ObjRelease(&m->source);
        m->source = source; /* as received from that machine */
        // This uses up the caller's reference: a body passed in must not be released again by the
        // test.
        if (body != nullptr)
            ObjRelease(&body);
        MedMgrDispatchMessage(m);
        ObjRelease(&m);
        // Null means either no reply or a last reply without a body. The cast is unchecked, so T
        // must match the reply expected.
        return Replies().empty() ? nullptr : static_cast<T*>(Replies().back().second);
    }

    static UniqueT session(uint32_t job, uint32_t instance, int32_t phase = 1) {
        UniqueT id;
        UniqueCreateSessionId(&id, job, instance, phase);
        return id;
    }

    /* A media record in the table, its mid back. */
    UniqueT media(const char* label, int32_t segmentCount = 2, int64_t spaceLeft = 0) {
        UniqueT mid = medtest::newId();
        MedMgrMediaO* m = medtest::Media(mid, label);
        m->SegmentCount = segmentCount;
        m->SpaceLeft = spaceLeft;
        // EXPECT is needed because ASSERT returns without a value, which does not compile in a
        // function returning an id.
        EXPECT_EQ(MedDbNewMedia(m), 1);
        ObjRelease(&m);
        return mid;
    }

    // The caller owns the segment and must release it or pass it to store(), which does so.
    static MedMgrSegmentInfoO* segment(const UniqueT& mid, const UniqueT& stream, const UniqueT& backup,
                                       const UniqueT& sessionId, int64_t offset, int64_t length) {
        MedMgrSegmentInfoO* s = medtest::Segment(mid, stream, offset, length);
        s->BackupId = backup;
        s->SessionId = sessionId;
        return s;
    }

    /* uncommitted - a segment reported by a drive for the job manager's request */
    void uncommitted(const UniqueT& mid, const UniqueT& stream, const UniqueT& backup,
                     const UniqueT& sessionId, int64_t offset, int64_t length) {
        MedMgrSegmentInfoO* s = segment(mid, stream, backup, sessionId, offset, length);
        EXPECT_EQ(MedDbAddUncommittedSegment(s, job_), 1);
        ObjRelease(&s);
    }

    static MedMgrRetireInfoO* retireEntry(const UniqueT& sessionId, int32_t generations, int32_t retireTime) {
        MedMgrRetireInfoO* e = nullptr;
        ObjCreate(&e, MedMgrRetireInfoO, MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT,
                  MemGetDefaultPoolId());
        e->SessionId = sessionId;
        e->Generations = generations;
        e->RetireTime = retireTime;
        return e;
    }

    /* record - a Backup record of one session; streams with their sizes (all new) */
    static MedMgrBackupRecordO* record(const UniqueT& backupId, const UniqueT& sessionId,
                                       const std::vector<std::pair<UniqueT, int64_t>>& streams,
                                       int32_t generations = -1, int32_t retireTime = 0, uint32_t jobId = 0) {
        std::vector<UniqueT> ids;
        for (auto& s : streams)
            ids.push_back(s.first);
        MedMgrBackupRecordO* b = medtest::Backup(backupId, ids);
        b->sessionId = sessionId;
        // Zero means "take the job from the session id", so a job id of 0 cannot be asked for
        // explicitly.
        b->jobId = int32_t(jobId != 0 ? jobId : UniqueGetSessionJobId(&sessionId));
        size_t i = 0;
        // Sizes are matched by position: streams {a, 100} and {b, 200} give the first map entry
        // 100 and the second 200. This relies on the map having one entry per id, in the order
        // given.
        for (ListNodeO* n = b->streamMap->first; n != nullptr; n = n->next)
            static_cast<BackupIndexStreamMapEntryO*>(n->item)->size = streams[i++].second;
        ListO* list = ListNewFromPool(MEDMGR_RETIRE_INFO_MAGIC, MemGetDefaultPoolId());
        MedMgrRetireInfoO* e = retireEntry(sessionId, generations, retireTime);
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&e));
        b->retireList = list;
        return b;
    }

    static ListO* retireListOf(MedMgrBackupRecordO* b) { return static_cast<ListO*>(b->retireList); }

    static int committedCount() {
        int n = 0;
        MedDbWalk(MEDDB_TABLE_SEGMENTS, "Id", [&](void*) {
            n++;
            return 1;
        });
        return n;
    }
    static int uncommittedCount() { return MedDbUncommittedSegments()->count; }

    /* add - a 6212 from the machine; the reply's success */
    bool add(MedMgrBackupRecordO* b, const char* machine = "medhost") {
        // The record is used up by send(). False covers a missing reply as well as a refusal, so
        // check Replies() where the difference matters.
        auto* info = send<MedMgrBackupRecordInfoO>(MMGR_ADD_BACKUP_RECORD_MSG, b, machine);
        return info != nullptr && info->success == 1;
    }

    /* store - a record and its committed segments, written straight into the tables */
    void store(MedMgrBackupRecordO* b, const std::vector<MedMgrSegmentInfoO*>& segments) {
        // No message is dispatched, so Replies() stays as it was. The record and the segments are
        // used up; a failed ASSERT leaves only this method, and the calling test goes on.
        int32_t id = 0;
        ASSERT_EQ(IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), b), 1);
        ObjRelease(&b);
        for (MedMgrSegmentInfoO* s : segments) {
            ASSERT_EQ(MedDbAddSegment(s), 1);
            ObjRelease(&s);
        }
    }

    MedMgrBackupRecordO* find(const UniqueT& backupId) {
        // Starting from null makes a lookup that sets nothing return null; its result code is not
        // looked at.
        MedMgrBackupRecordO* b = nullptr;
        MedDbFindBackup(&b, &backupId);
        return b;
    }

    MsgAddressO* logDaemon_ = nullptr;
    MsgAddressO* job_ = nullptr;
};

} // namespace cattest

#endif
