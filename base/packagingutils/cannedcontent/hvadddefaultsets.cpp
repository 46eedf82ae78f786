/*
 * NAME
 *      hvadddefaultsets - stores the four default sets of a new server in its scheduler
 *
 * SYNOPSIS
 *      hvadddefaultsets [INSTANCE]
 *
 * DESCRIPTION
 *      Listed in application.cfg as [AddDefaultSets], the tool is run after the start-up.
 *      Through a command-line session of type 3 it saves, in this order, "Default Backup
 *      Target Options" (BackupTargetSets), "Default Advanced Backup Options"
 *      (BackupAdOptsSets), "Weekdays 11pm" and "Saturdays 11pm" (ScheduleSets), each with a
 *      code-19 request answered within 60 seconds. When all four were stored, or when no
 *      session could be opened, the work counts as done and the stanza is removed.
 *
 *      A numeric argument means the process manager started the tool: it joins with that
 *      instance and writes nothing; otherwise a banner and a line per set go to standard
 *      output.
 *
 * DIAGNOSTICS
 *      Failures go to standard error; the exit status is always 0.
 */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "cli/clisession.h"
#include "core/cfg.h"
#include "core/context.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedpolicy.h"

#include "cannedcommon.h"

HV_TRACE_MODULE("ADDDFSET")

namespace {

constexpr int32_t kSaveSet = 19;
constexpr int kReplySeconds = 60;

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}
#define MAKE(T, KIND) make<T>(KIND##_MAGIC, KIND##_FORMAT)

void* backupTarget() {
    auto* t = MAKE(BackupTargetO, BACKUP_TARGET);
    if (t == nullptr)
        return nullptr;
    t->anyDevice = 1;
    t->devices = TreeNewFromPool(MemGetDefaultPoolId());
    t->mediaChoice = 1; /* any medium not in a group */
    t->autoLabel = 1;
    t->reuse = 11; /* never */
    return t;
}

void* advancedOptions() {
    auto* o = MAKE(AdvOptionsO, ADVOPTIONS);
    if (o != nullptr)
        o->dupAsLongAsBackup = 1;
    return o;
}

/* schedule - repeating at 23:00 from 1 January 2003 on the days given (0 Sunday .. 6 Saturday) */
void* schedule(int first, int last) {
    auto* s = MAKE(ScheduleArgsO, SCHEDULE_ARGS);
    if (s == nullptr)
        return nullptr;
    s->type = JOB_SCHEDULE_REPEATING;
    s->hour = 23;
    s->day = 1;
    s->month = 1;
    s->year = 2003;
    s->method = JOB_REPEAT_DAYS_OF_WEEK;
    for (int w = 0; w < 5; w++)
        s->weeks[w] = 1;
    for (int d = first; d <= last; d++)
        s->days[d] = 1;
    return s;
}

struct DefaultSet {
    const char* name;
    int32_t textId;
    const char* table;
    void* (*data)();
};

const DefaultSet kSets[] = {
    {"Default Backup Target Options", 2487, "BackupTargetSets", backupTarget},
    {"Default Advanced Backup Options", 2488, "BackupAdOptsSets", advancedOptions},
    {"Weekdays 11pm", 2489, "ScheduleSets", [] { return schedule(1, 5); }},
    {"Saturdays 11pm", 2490, "ScheduleSets", [] { return schedule(6, 6); }},
};

/* store - one code-19 request and its reply; true when the scheduler stored the set */
bool store(MsgAddressO* channel, const DefaultSet& set, bool interactive) {
    hv::PoolString name(LocaleGetString(set.name, set.textId));
    hv::ScopedObject<CliRequestO> request(MAKE(CliRequestO, CLI_REQUEST));
    auto* save = MAKE(SchedSaveSetRequestO, SCHED_SAVE_SET_REQUEST);
    auto* record = MAKE(JobGuiSetRecordO, JOB_GUI_SET_RECORD);
    if (request.p == nullptr || save == nullptr || record == nullptr || name.p == nullptr) {
        ObjRelease(&save);
        ObjRelease(&record);
        return false;
    }
    record->name = StrDuplicateIntoPool(name.p, MemGetDefaultPoolId());
    record->object = set.data();
    save->table = StrDuplicateIntoPool(set.table, MemGetDefaultPoolId());
    save->record = record;
    request.p->request = save;
    request.p->code = kSaveSet;
    if (!MsgSendObject(channel, SCHED_CLI_REQUEST_MSG, request.p)) {
        fputs("Internal error - scheduler failed to reply\n", stderr);
        return false;
    }
    hv::ScopedObject<MsgMessageO> reply;
    if (!CannedAwaitReply(reply.out(), channel, SCHED_CLI_REPLY_MSG, kReplySeconds)) {
        fputs("Internal error - scheduler failed to reply\n", stderr);
        return false;
    }
    auto* answer = static_cast<CliReplyO*>(reply.p->body);
    if (!ObjCheckType(answer, CLI_REPLY_MAGIC)) {
        fputs("Internal error - bad scheduler reply object\n", stderr);
        return false;
    }
    if (!answer->success) {
        const char* text = answer->text != nullptr ? ObjGetString(answer->text) : nullptr;
        fprintf(stderr, "Failed to submit set '%s':'%s' - '%s'\n", name.p, set.table,
                text != nullptr ? text : "");
        return false;
    }
    if (interactive)
        printf("Submitted set '%s':'%s'\n", name.p, set.table);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CannedTool tool;
    if (!CannedStart(&tool, argc, argv, "hvadddefaultsets", "hvadddefaultsets.log"))
        return 0;
    MsgAddressO* channel = nullptr;
    char* error = nullptr;
    bool done = true;
    if (CliInitSession(&channel, &error, SysLocalMachineName(), eCliSessionScheduler) != 1) {
        fputs("Failed to initialize CLI session with Scheduler\nDoes user have required privileges?\n",
              stderr);
    } else {
        for (const DefaultSet& set : kSets)
            done = store(channel, set, tool.interactive) && done;
    }
    fflush(stdout);
    if (channel != nullptr)
        MsgChannelClose(&channel);
    if (error != nullptr)
        MemFree(&error);
    if (done && !CfgRemoveStanza(nullptr, "AddDefaultSets", "application.cfg"))
        ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to remove application.cfg stanza 'AddDefaultSets'");
    ProcCleanup(0);
    return 0;
}
