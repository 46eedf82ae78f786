/*
 * NAME
 *      hvschedseed - seeds the schedule database of a home before the scheduler starts
 *
 * SYNOPSIS
 *      HVHOME=home hvschedseed < commands
 *
 * DESCRIPTION
 *      A tool of the tests and the benchmark. It opens "ScheduleDatabase" of the home
 *      (creating its fourteen tables as the scheduler does, and loading it as the
 *      scheduler would: so a run left open by the seed is closed by the next load, never by
 *      the seed itself) and reads one command a line:
 *
 *          job TYPE TITLE                      a job record; prints "job ID"
 *          runjob UID OWNER CLIENT TITLE       a backup job of the client owned by the user, its
 *                                              one phase "Immediate"; prints "job ID"
 *          phase JOB PHASEWORD INSTANCE NEXT   a waiting phase; prints "phase ID"
 *          change JOB INSTANCE PHASEWORD DATE MESSAGE...
 *                                              a history record dated DATE (seconds)
 *          history N JOB                       N records "Job Started"/"Completed" of JOB
 *          set TABLE NAME HH:MM                a schedule set (SCHEDULE_ARGS, every day at
 *                                              HH:MM) in the named set table
 *          owner JOB                           prints "owner UID ACCOUNT" of the stored job,
 *                                              "owner none" for a job of no owner
 *
 *      Blank lines and lines that begin with '#' are skipped.
 *
 * DIAGNOSTICS
 *      Exit status 0 when every command was done, 1 at the first that failed (it names
 *      the line on standard error), 2 when the database could not be opened.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedlists.h"

/* The database's journal mode (1: written, not flushed), from the database library. */
extern "C" void BlckSetJournalMode(int32_t mode);

namespace {

bool job(std::istringstream& in) {
    int32_t type = 0;
    std::string title;
    if (!(in >> type))
        return false;
    std::getline(in >> std::ws, title);
    JobRecordO* record = nullptr;
    ObjCreate(&record, JobRecordO, JOB_RECORD_MAGIC, JOB_RECORD_FORMAT, MemGetDefaultPoolId());
    if (record == nullptr)
        return false;
    record->type = type;
    record->title = StrDuplicateIntoPool(title.c_str(), MemGetDefaultPoolId());
    int32_t id = 0;
    bool ok = SchedDbAddJob(&id, record) == 1;
    ObjRelease(&record);
    if (ok)
        printf("job %ld\n", long(id));
    return ok;
}

bool runjob(std::istringstream& in) {
    int32_t uid = 0;
    std::string owner, client, title;
    if (!(in >> uid >> owner >> client))
        return false;
    std::getline(in >> std::ws, title);
    auto pool = MemGetDefaultPoolId();
    PhaseDescriptionO* phase = nullptr;
    JobRecordO* record = nullptr;
    JobOwnerO* who = nullptr;
    ObjCreate(&phase, PhaseDescriptionO, PHASE_DESCRIPTION_MAGIC, PHASE_DESCRIPTION_FORMAT, pool);
    ObjCreate(&record, JobRecordO, JOB_RECORD_MAGIC, JOB_RECORD_FORMAT, pool);
    ObjCreate(&who, JobOwnerO, JOB_OWNER_MAGIC, JOB_OWNER_FORMAT, pool);
    bool ok =
        phase != nullptr && record != nullptr && who != nullptr &&
        ObjCreate(&record->description, JobDescriptionO, JOB_DESCRIPTION_MAGIC, JOB_DESCRIPTION_FORMAT, pool);
    if (ok) {
        phase->kind = 1;
        phase->plugins = ListNewFromPool(PLUGIN_DESCRIPTION_MAGIC, pool);
        phase->selectionSet = StrDuplicateIntoPool(title.c_str(), pool);
        StnzCreate(&phase->schedule, nullptr, "Schedule", 1);
        StnzSetKeywordFromString(&phase->schedule, "Schedule Type", "Immediate", 1);
        record->type = 1;
        record->title = StrDuplicateIntoPool(title.c_str(), pool);
        JobDescriptionO* d = record->description;
        d->flag = 1;
        d->title = StrDuplicateIntoPool(title.c_str(), pool);
        d->client = StrDuplicateIntoPool(client.c_str(), pool);
        d->plugin = StrDuplicateIntoPool("Files", pool);
        d->phases = ListNewFromPool(PHASE_DESCRIPTION_MAGIC, pool);
        ListAddLastItem(d->phases, phase);
        who->uid = uid;
        who->name = StrDuplicateIntoPool(owner.c_str(), pool);
        record->extensions = ListNewFromPool(0, pool);
        ListAddLastItem(record->extensions, who);
    }
    int32_t id = 0;
    ok = ok && SchedDbAddJob(&id, record) == 1;
    ObjRelease(&who);
    ObjRelease(&phase);
    ObjRelease(&record);
    if (ok)
        printf("job %ld\n", long(id));
    return ok;
}

bool phase(std::istringstream& in) {
    int32_t jobId = 0, word = 0, instance = 0, next = 0;
    if (!(in >> jobId >> word >> instance >> next))
        return false;
    SchedPhaseInfoO* p = nullptr;
    bool ok = SchedPhaseInfoCreate(&p, jobId, word, instance, next) && SchedDbAddScheduledPhase(p);
    if (ok)
        printf("phase %ld\n", long(p->id));
    ObjRelease(&p);
    return ok;
}

bool change(std::istringstream& in) {
    int32_t jobId = 0, instance = 0, word = 0, date = 0;
    std::string message;
    if (!(in >> jobId >> instance >> word >> date))
        return false;
    std::getline(in >> std::ws, message);
    ObjUniqueO* session = ObjUniqueNewSessionId(jobId, instance, word & 0xffffff);
    bool ok = SchedDbAddChangeAt(jobId, instance, word, message.c_str(), session, date) == 1;
    ObjRelease(&session);
    return ok;
}

bool history(std::istringstream& in) {
    int32_t count = 0, jobId = 0;
    if (!(in >> count >> jobId) || count < 0)
        return false;
    for (int32_t i = 1; i <= count; i++) {
        const bool start = i % 2 == 1;
        ObjUniqueO* session = ObjUniqueNewSessionId(jobId, (i + 1) / 2, 1);
        bool ok = SchedDbAddChangeAt(jobId, (i + 1) / 2, 1, start ? "Job Started" : "Completed", session,
                                     1700000000 + i) == 1;
        ObjRelease(&session);
        if (!ok)
            return false;
    }
    return true;
}

bool set(std::istringstream& in) {
    std::string table, name, at;
    int hour = 0, minute = 0;
    if (!(in >> table >> name >> at) || sscanf(at.c_str(), "%d:%d", &hour, &minute) != 2)
        return false;
    ScheduleArgsO* args = nullptr;
    ObjCreate(&args, ScheduleArgsO, SCHEDULE_ARGS_MAGIC, SCHEDULE_ARGS_FORMAT, MemGetDefaultPoolId());
    JobGuiSetRecordO* record = nullptr;
    ObjCreate(&record, JobGuiSetRecordO, JOB_GUI_SET_RECORD_MAGIC, JOB_GUI_SET_RECORD_FORMAT,
              MemGetDefaultPoolId());
    if (args == nullptr || record == nullptr)
        return false;
    args->type = JOB_SCHEDULE_REPEATING;
    args->method = JOB_REPEAT_EVERY_DAY;
    args->hour = hour;
    args->minute = minute;
    record->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    record->object = args;
    bool ok = SchedDbAddSet(nullptr, nullptr, record, table.c_str()) == 1;
    ObjRelease(&record);
    return ok;
}

bool owner(std::istringstream& in) {
    int32_t jobId = 0;
    if (!(in >> jobId))
        return false;
    JobRecordO* record = nullptr;
    if (SchedDbGetJob(&record, jobId) != 1 || record == nullptr)
        return false;
    void* item = nullptr;
    ListGetExtensionItem(&item, record->extensions, JOB_OWNER_MAGIC);
    auto* who = static_cast<JobOwnerO*>(item);
    if (who == nullptr)
        printf("owner none\n");
    else
        printf("owner %ld %s\n", long(who->uid), who->name != nullptr ? who->name : "-");
    ObjRelease(&item);
    ObjRelease(&record);
    return true;
}

/* Set events have nowhere to go before the scheduler runs. */
int32_t noEvent(const char*, const char*, const char*) {
    return 1;
}

char* noUser(void*) {
    return nullptr;
}

} // namespace

int main() {
    ContextInitialize();
    /* A seed is written before anything reads it and is made again after a crash: its journal
     * is kept but not flushed record by record, which would cost a disk flush a record. */
    BlckSetJournalMode(1);
    SchedDbSetEventSink(noEvent);
    SchedDbSetUserNameSource(noUser);
    if (SchedJobListInitialize() != 1 || SchedDbInitialize() != 1) {
        fputs("hvschedseed: cannot open the schedule database\n", stderr);
        return 2;
    }
    std::string line;
    int number = 0, status = 0;
    while (status == 0 && std::getline(std::cin, line)) {
        number++;
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#')
            continue;
        bool ok = word == "job"       ? job(in)
                  : word == "runjob"  ? runjob(in)
                  : word == "phase"   ? phase(in)
                  : word == "change"  ? change(in)
                  : word == "history" ? history(in)
                  : word == "set"     ? set(in)
                  : word == "owner"   ? owner(in)
                                      : false;
        if (!ok) {
            fprintf(stderr, "hvschedseed: line %d failed: %s\n", number, line.c_str());
            status = 1;
        }
    }
    fflush(stdout);
    SchedDbClose();
    SchedJobListRelease();
    return status;
}
