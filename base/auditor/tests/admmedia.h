/*
 * NAME
 *      admmedia - the real media manager behind the auditor's media-group and media-usage relays
 *
 * SYNOPSIS
 *      options.programs += admmedia::Programs();        hvmedmgr as "Media Manager"
 *      options.procmgr  += admmedia::StartOfDay(2);     at start of day, waited for
 *      ASSERT_TRUE(admmedia::Seed(home, {"Pool-A"}, {{2, 4096}}));   before the start
 *      admmedia::Processed(home, "MMGR_GET_MEDIA_GROUPS_MSG");      how often it was asked
 *      admmedia::Stop(); ... admmedia::Resume();                      SIGSTOP, SIGCONT by pid
 *
 * DESCRIPTION
 *      The built hvmedmgr is process 4 of the machine and answers from the home's media
 *      database. Seed writes that database before the start, in a child: one medium for each
 *      media group named (its group field set), and for each account one segment of the bytes
 *      given on a medium of no group, owned by that account (the owner's id in the segment's
 *      extensions, as a backup's segments carry it), each the one stream of a backup record of
 *      its own (segments of no backup are cleaned away). The media manager lists the groups of its
 *      media and adds up the segments of each account asked about.
 *
 *      Processed counts the messages of the type the media manager processed (its trace).
 *      Stop holds the running media manager (SIGSTOP to its pid, found among this process's
 *      descendants unless given): requests wait unanswered until Resume; a test that stops it
 *      resumes it before its machine shuts down.
 */
#ifndef HV_AUDITOR_TESTS_ADMMEDIA_H
#define HV_AUDITOR_TESTS_ADMMEDIA_H

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/unique.h"
#include "database.h"
#include "database/records.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medmgr.h"
#include "plugin/backindxmap.h"
#include "realmedmgrprograms.h"

namespace admmedia {

using realmedmgr::Programs;
using realmedmgr::StartOfDay;

/* newMedium - a medium of the group, saved; its id */
inline UniqueT newMedium(const char* group) {
    MedMgrMediaO* m = nullptr;
    ObjCreate(&m, MedMgrMediaO, MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT, MemGetDefaultPoolId());
    UniqueCreate(&m->Mid);
    UniqueInvalidate(&m->ReadOnlyLock);
    snprintf(m->LogicalId, sizeof m->LogicalId, "ADM%s", group);
    snprintf(m->Group, sizeof m->Group, "%s", group);
    m->SpaceUsed = -1;
    m->NodeType = MEDMGR_CLASS_TAPE_MEDIA;
    m->TapeFormat = 1;
    ObjCreate(&m->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC, MEDMGR_MEDIA_STATS_FORMAT,
              MemGetDefaultPoolId());
    UniqueT mid = m->Mid;
    if (MedDbNewMedia(m) != 1)
        UniqueInvalidate(&mid);
    ObjRelease(&m);
    return mid;
}

/* addBackup - a backup record whose one stream is the stream; true when added */
inline bool addBackup(const UniqueT& backupId, const UniqueT& stream, int64_t bytes) {
    MedMgrBackupRecordO* b = nullptr;
    ObjCreate(&b, MedMgrBackupRecordO, MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT,
              MemGetDefaultPoolId());
    b->backupId = backupId;
    UniqueInvalidate(&b->sessionId);
    b->client = StrDuplicateIntoPool("client", MemGetDefaultPoolId());
    b->jobName = StrDuplicateIntoPool("Usage", MemGetDefaultPoolId());
    b->streamMap = ListNewFromPool(0, MemGetDefaultPoolId());
    BackupIndexStreamMapEntryO* e = nullptr;
    ObjCreate(&e, BackupIndexStreamMapEntryO, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC,
              BACKUP_INDEX_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId());
    e->size = bytes;
    e->globalId = stream;
    e->localId = 1;
    e->newStream = 1;
    ListPushLastItemInternal(b->streamMap, reinterpret_cast<void**>(&e));
    /* kept for ever: no retire time, no limit of generations */
    MedMgrRetireInfoO* keep = nullptr;
    ObjCreate(&keep, MedMgrRetireInfoO, MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT,
              MemGetDefaultPoolId());
    UniqueCreate(&keep->SessionId);
    keep->Generations = -1;
    keep->RetireTime = -1;
    ListO* retire = ListNewFromPool(MEDMGR_RETIRE_INFO_MAGIC, MemGetDefaultPoolId());
    ListPushLastItemInternal(retire, reinterpret_cast<void**>(&keep));
    b->retireList = retire;
    int32_t id = 0;
    bool added = IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), b) == 1;
    ObjRelease(&b);
    return added;
}

/* seedDatabase - in the child: the media of the groups and the accounts' segments; 0 when saved */
inline int seedDatabase(const std::vector<std::string>& groups,
                        const std::vector<std::pair<int32_t, int64_t>>& usage) {
    if (!ContextInitialize() || PathInitialize() != 1 || MedMgrRegisterKinds() != 1 ||
        MedDatabaseInitialize() != 1)
        return 80;
    for (const std::string& g : groups) {
        UniqueT mid = newMedium(g.c_str());
        if (UniqueIsInvalid(&mid))
            return 81;
    }
    if (!usage.empty()) {
        UniqueT mid = newMedium("");
        if (UniqueIsInvalid(&mid))
            return 81;
        for (const auto& [account, bytes] : usage) {
            MedMgrSegmentInfoO* s = nullptr;
            ObjCreate(&s, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
                      MemGetDefaultPoolId());
            s->MidId = mid;
            UniqueCreate(&s->SegmentId);
            UniqueCreate(&s->StreamId);
            UniqueCreate(&s->BackupId);
            if (!addBackup(s->BackupId, s->StreamId, bytes)) {
                ObjRelease(&s);
                return 84;
            }
            UniqueInvalidate(&s->SessionId);
            s->Length = bytes;
            s->Compression = 1000;
            ObjIntegerO* owner = ObjIntegerNew(account);
            ListSetExtensionItem(&s->Extension, owner);
            ObjRelease(&owner);
            int32_t added = MedDbAddSegment(s);
            ObjRelease(&s);
            if (added != 1)
                return 82;
        }
    }
    return MedDatabaseRelease() == 1 ? 0 : 83;
}

/* Seed - the home's media database before the start; true when saved */
inline bool Seed(const std::string& home, const std::vector<std::string>& groups,
                 const std::vector<std::pair<int32_t, int64_t>>& usage = {}) {
    mkdir((home + "/db").c_str(), 0755);
    mkdir((home + "/tmp").c_str(), 0700);
    int pid = hvtest::StartChild([home, groups, usage] {
        setenv("HVHOME", home.c_str(), 1);
        return seedDatabase(groups, usage);
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(60)) == 0;
}

inline size_t Processed(const std::string& home, const std::string& type) {
    const std::string t = hvtest::TraceTextIn(home, "hvmedmgr"), line = "Process message type " + type + "\n";
    size_t n = 0;
    for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + 1))
        ++n;
    return n;
}

/* Pid - the running media manager of this process's machine, waited for while the process
 * manager may still be starting it, or 0 */
inline int Pid() {
    int pid = 0;
    hvtest::WaitFor(
        [&] {
            std::vector<int> pids = hvtest::DescendantPids(hvtest::BuiltProgram("hvmedmgr"));
            pid = pids.size() == 1 ? pids[0] : 0;
            return pid > 0;
        },
        std::chrono::seconds(30));
    return pid;
}
inline bool Stop(int pid = Pid()) {
    return pid > 0 && kill(pid, SIGSTOP) == 0;
}
inline bool Resume(int pid = Pid()) {
    return pid > 0 && kill(pid, SIGCONT) == 0;
}

} // namespace admmedia

#endif
