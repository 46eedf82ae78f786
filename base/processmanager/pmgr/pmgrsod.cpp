/*
 * NAME
 *      pmgrsod - start-of-day and end-of-day lists of the process manager
 *
 * SYNOPSIS
 *      int32_t PMgrCreateSODProcesses(void);
 *      int32_t PmgrStartNextSODProcess(void);
 *      int32_t PmgrSODFilter(MsgMessageO* message, void* cookie);
 *      int32_t PmgrStartOfDayReady(MsgMessageO* message, void* cookie);
 *      void    PmgrRunApplicationProcesses(void);
 *      ListO*  PmgrGetEndOfDayList(void);
 *      void    PmgrRunEndOfDay(void);
 *
 * DESCRIPTION
 *      procmgr.cfg stanzas of the category "Start of Day" name the daemons to start after
 *      the core processes, in ascending "Run Order"; an entry with "Wait for Ready" is
 *      awaited (PMGR_START_OF_DAY_READY_MSG) before the next one starts. While the list is
 *      not empty the filter lets through only messages from this machine's known processes
 *      (and a viewer's adoption); everything else waits in the deferred list and is put
 *      back at the head of the receive queue, in arrival order, once the list is empty.
 *      Then application.cfg's programs are started, and its scripts are handed to the
 *      system-exec plug-in ("SysExec Plugin"); nothing is awaited.
 *
 *      "End of Day" stanzas name well-known daemons to stop one at a time before the
 *      general kill of the shutdown, each with its own grace time ("Wait", seconds).
 *
 *      Titles, keys and categories compare without regard to case.
 *
 * DIAGNOSTICS
 *      A mandatory entry that cannot be started, reports failure or an unknown result, or
 *      dies while awaited sets the shutdown flag. A script path of application.cfg that
 *      climbs out of the scripts directory (it contains "/." or "\\.") is refused.
 */
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/list.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/log.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "core/stnz.h"
#include "messages/msgtypes.h"
#include "plugin/plgsysexec.h"
#include "pmgr.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PMGRSOD")

namespace {

constexpr const char kConfigFile[] = "procmgr.cfg";
constexpr const char kApplicationFile[] = "application.cfg";
constexpr const char kStartOfDay[] = "Start of Day";
constexpr const char kEndOfDay[] = "End of Day";
constexpr int32_t kDefaultEndOfDayWait = 30;
constexpr const char kSysExecPlugin[] = "SysExec Plugin"; /* runs the scripts of application.cfg */

/* One start-of-day entry (PMGR_SOD_TASK {task, name, Optional, Wait for Ready, awaited}). */
struct SodEntry {
    PmgrTaskExtO* task = nullptr; /* one reference */
    std::string name;             /* the stanza title */
    bool optional = false;
    bool waitForReady = false;
    int32_t awaited = 0; /* process id of the started process while awaited, 0 before */
};

std::deque<SodEntry> gSod;
std::vector<MsgMessageO*> gDeferred; /* one reference each, in arrival order */

const char* yesNo(bool value) {
    return value ? "TRUE" : "FALSE";
}

bool sameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

void dropFirst() {
    if (gSod.empty())
        return;
    ObjRelease(&gSod.front().task);
    gSod.pop_front();
}

/* stanzasOf - the procmgr.cfg stanzas of a category, stably sorted by "Run Order" */
std::vector<ObjStanzaO*> stanzasOf(ListO* file, const char* category) {
    std::vector<std::pair<int32_t, ObjStanzaO*>> found;
    for (ListNodeO* n = file != nullptr ? file->first : nullptr; n != nullptr; n = n->next) {
        auto* item = static_cast<ObjStanzaO*>(n->item);
        if (item == nullptr || item->stanza == nullptr || !sameText(item->stanza->category, category))
            continue;
        int32_t order = 0;
        StnzGetInteger(item->stanza, "Run Order", 0, &order);
        found.emplace_back(order, item);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ObjStanzaO*> sorted;
    for (auto& entry : found)
        sorted.push_back(entry.second);
    return sorted;
}

bool flag(const StnzT* stanza, const char* key, int32_t dflt = 0) {
    int32_t value = dflt;
    StnzGetBoolean(stanza, key, dflt, &value);
    return value != 0;
}

/* localMachineKnown - the machine is in the machine information; its server flag */
bool localMachineKnown(bool* server) {
    const char* machine = PmgrMachineName();
    if (!MachInfoFind(machine))
        return false;
    int32_t isServer = 0;
    MachInfoIsHVServer(&isServer, machine);
    *server = isServer != 0;
    ModuleTrace(1, 0, TRACE_NORMAL, "%s = bIsServer", yesNo(*server));
    return true;
}

/* requeueDeferred - back at the head of the receive queue, the first to arrive first */
void requeueDeferred() {
    for (auto it = gDeferred.rbegin(); it != gDeferred.rend(); ++it) {
        MsgRequeue(*it);
        ObjRelease(&*it);
    }
    gDeferred.clear();
}

/* startApplication - one "Program" stanza of application.cfg */
void startApplication(StnzT* stanza) {
    hv::PoolString program;
    StnzGetString(stanza, "Program", "", &program.p);
    if (program.p == nullptr || program.p[0] == '\0')
        return;
    ObjStanzaO* data = nullptr;
    StnzT* copy = nullptr;
    if (!StnzCopy(&copy, stanza) || !ObjStanzaCreate(&data, copy)) {
        StnzRelease(&copy);
        return;
    }
    PmgrTaskExtO* task = PmgrMakeTask(MsgLocalAddress(), PMGR_INTERFACE_START_OF_DAY, data);
    ObjRelease(&data);
    if (task == nullptr)
        return;
    ModuleTrace(2, 0, TRACE_NORMAL, "Start application process %s at start of day", program.p);
    PmgrProcControlT* started = nullptr;
    PmgrStartLocalProcess(&started, program.p, nullptr, task, nullptr);
    ObjRelease(&task);
}

/* sysExecSpec - PLG_SYSEXEC_SPEC {path, log output, log address, own address}; null on failure */
PlgSysExecSpecO* sysExecSpec(const char* path) {
    PlgSysExecSpecO* spec = nullptr;
    if (!ObjCreate(&spec, PlgSysExecSpecO, PLG_SYSEXEC_SPEC_MAGIC, PLG_SYSEXEC_SPEC_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    spec->program = StrDuplicateIntoPool(path, MemGetDefaultPoolId());
    spec->logOutput = 1;
    /* Without an address of its own the process manager's records go nowhere; the plug-in
     * then logs to the machine's log daemon. */
    MsgAddressO* daemon = MsgLogDaemonAddress();
    if (!LogGetAddress(&spec->logAddress) && daemon != nullptr)
        MsgCreateAddress(&spec->logAddress, daemon->machineName, daemon->processId);
    MsgAddressO* own = MsgLocalAddress();
    if (spec->program == nullptr || own == nullptr ||
        MsgCreateAddress(&spec->requester, own->machineName, own->processId) != 1)
        ObjRelease(&spec);
    return spec;
}

/* startScript - one "Script" stanza of application.cfg: the system-exec plug-in runs the
 * script of "unix", under the scripts directory of the home. The whole path is checked, so
 * that a value that begins with ".." cannot leave the directory either. */
void startScript(StnzT* stanza) {
    hv::PoolString value;
    StnzGetString(stanza, "unix", "", &value.p);
    if (value.p == nullptr || value.p[0] == '\0')
        return;
    hv::PoolString path;
    path.p = PathHomeBuild("scripts", value.p, static_cast<const char*>(nullptr));
    if (path.p == nullptr)
        return;
    if (strstr(path.p, "/.") != nullptr || strstr(path.p, "\\.") != nullptr) {
        ModuleTrace(25, 1, TRACE_ALWAYS, "Attempt to run invalid program '%s'", path.p);
        return;
    }
    PlgSysExecSpecO* spec = sysExecSpec(path.p);
    PmgrTaskExtO* task =
        spec != nullptr ? PmgrMakeTask(MsgLocalAddress(), PMGR_INTERFACE_START_OF_DAY, spec) : nullptr;
    ObjRelease(&spec);
    if (task == nullptr)
        return;
    ModuleTrace(26, 0, TRACE_NORMAL, "Run application %s using SysExec Plugin at start of day", path.p);
    PmgrProcControlT* started = nullptr;
    PmgrStartLocalProcess(&started, kSysExecPlugin, nullptr, task, nullptr);
    ObjRelease(&task);
}

} // namespace

extern "C" {

/* PMgrCreateSODProcesses - the start-of-day list from procmgr.cfg */
int32_t PMgrCreateSODProcesses(void) {
    ModuleTrace(3, 0, TRACE_NORMAL, "PMgrCreateSODProcesses");
    ListO* file = nullptr;
    CfgGetStanzaList(&file, kConfigFile);
    std::vector<ObjStanzaO*> stanzas = stanzasOf(file, kStartOfDay);
    bool server = false;
    if (!stanzas.empty() && localMachineKnown(&server)) {
        for (ObjStanzaO* item : stanzas) {
            StnzT* stanza = item->stanza;
            if (!flag(stanza, server ? "Run on Server" : "Run on Client"))
                continue;
            SodEntry entry;
            entry.name = stanza->title != nullptr ? stanza->title : "";
            entry.optional = flag(stanza, "Optional");
            entry.waitForReady = flag(stanza, "Wait for Ready");
            entry.task = PmgrMakeTask(MsgLocalAddress(), PMGR_INTERFACE_START_OF_DAY, nullptr);
            if (entry.task == nullptr || entry.name.empty()) {
                ObjRelease(&entry.task);
                continue;
            }
            ModuleTrace(4, 0, TRACE_NORMAL, "Start process %s at start of day, Optional %s, Wait %s",
                        entry.name.c_str(), yesNo(entry.optional), yesNo(entry.waitForReady));
            gSod.push_back(entry);
        }
    }
    ObjRelease(&file);
    ModuleTrace(5, 0, TRACE_NORMAL, "PMgrCreateSODProcesses return %s", yesNo(true));
    return 1;
}

int32_t PmgrSODActive(void) {
    return gSod.empty() ? 0 : 1;
}

/* PmgrStartNextSODProcess - starts entries until one is awaited or none is left */
int32_t PmgrStartNextSODProcess(void) {
    for (;;) {
        if (gSod.empty()) {
            PmgrRunApplicationProcesses();
            ModuleTrace(6, 0, TRACE_NORMAL, "Start of day complete, reque '%ld' deferred msgs",
                        long(gDeferred.size()));
            requeueDeferred();
            return 1;
        }
        SodEntry& first = gSod.front();
        PmgrProcControlT* started = nullptr;
        int32_t result = PmgrStartLocalProcess(&started, first.name.c_str(), nullptr, first.task, nullptr);
        if (result == PMGR_OK && started != nullptr) {
            if (first.waitForReady) {
                ModuleTrace(7, 0, TRACE_NORMAL, "Wait for %s to return ready", first.name.c_str());
                first.awaited = started->processId;
                return 1;
            }
            ModuleTrace(8, 0, TRACE_NORMAL, "Start next process without waiting");
            dropFirst();
            continue;
        }
        ModuleTrace(9, 0, TRACE_ALWAYS, "Failed to start '%s' at start of day (%ld)", first.name.c_str(),
                    long(result));
        if (!first.optional)
            return 0;
        dropFirst();
    }
}

/* PmgrSODFilter - handle now (1) or defer (0) a message received during the start of day */
int32_t PmgrSODFilter(MsgMessageO* message, void*) {
    if (gSod.empty() || message == nullptr)
        return eMsgWaitResultNotHandled;
    for (const SodEntry& entry : gSod)
        if (entry.waitForReady)
            ModuleTrace(10, 0, TRACE_VERBOSE, "Waiting for SOD process '%s'", entry.name.c_str());
    SodEntry& first = gSod.front();
    if (first.awaited != 0 && PmgrFindProcess(first.awaited) == nullptr) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Start of day process '%s' has died", first.name.c_str());
        if (!first.optional)
            PmgrSetShutdown("start of day process died");
    }
    MsgAddressO* source = message->source;
    if (PmgrIsLocalSender(message) &&
        (MsgGetProcessId(source) == PMGR_PROCESS_ID || PmgrFindProcess(MsgGetProcessId(source)) != nullptr))
        return eMsgWaitResultNotHandled;
    if (MsgType(message) == PMGR_PROCESS_INITIAL_STATUS_MSG) {
        ModuleTrace(12, 0, TRACE_VERBOSE, "Checking if initial status message is from a viewer");
        auto* initial = static_cast<PmgrProcessInitialStatusO*>(message->body);
        if (ObjCheckType(initial, PMGR_PROCESS_INITIAL_STATUS_MAGIC) &&
            ObjCheckType(initial->status, PMGR_PROCESS_STATUS_MAGIC) && initial->status->viewer) {
            ModuleTrace(13, 0, TRACE_NORMAL, "A Process viewer is attempting adoption");
            return eMsgWaitResultNotHandled;
        }
    }
    ModuleTrace(14, 0, TRACE_VERBOSE, "Pushing onto deferred list");
    ObjIncRefCount(message);
    gDeferred.push_back(message);
    return eMsgWaitResultHandled;
}

/* PmgrStartOfDayReady - PMGR_START_OF_DAY_READY_MSG of the awaited process */
int32_t PmgrStartOfDayReady(MsgMessageO* message, void*) {
    if (gSod.empty()) {
        ModuleTrace(15, 0, TRACE_ALWAYS,
                    "Error - Start of day ready msg received when there are no start of day tasks left");
        return eMsgWaitResultHandled;
    }
    SodEntry& first = gSod.front();
    int32_t from = MsgGetProcessId(message->source);
    if (first.awaited == 0 || !PmgrIsLocalSender(message) || from != first.awaited) {
        ModuleTrace(16, 0, TRACE_ALWAYS,
                    "Error - Start of day ready msg received from unexpected task (from %ld, expected %ld)",
                    long(from), long(first.awaited));
        return eMsgWaitResultHandled;
    }
    ModuleTrace(17, 0, TRACE_NORMAL, "Got start of day reply msg from %ld", long(from));
    dropFirst();
    auto* ready = static_cast<PmgrStartOfDayReadyO*>(message->body);
    if (!ObjCheckType(ready, PMGR_START_OF_DAY_READY_MAGIC)) {
        ModuleTrace(18, 1, TRACE_ALWAYS, "Munged results object on start of day ready msg");
        return eMsgWaitResultHandled;
    }
    switch (ready->status) {
    case 0:
        ModuleTrace(19, 0, TRACE_ALWAYS, "Process had an error starting up. Abort Halvoren startup");
        PmgrSetShutdown("start of day process failed");
        return eMsgWaitResultHandled;
    case 2:
        ModuleTrace(20, 0, TRACE_NORMAL, "Process started OK but wants to die");
        MsgSendObject(message->source, PMGR_KILL_YOURSELF_MSG, nullptr);
        [[fallthrough]];
    case 1:
        ModuleTrace(21, 0, TRACE_NORMAL, "Process started OK. Start next process if there is one");
        if (!PmgrStartNextSODProcess())
            PmgrSetShutdown("start of day failed");
        return eMsgWaitResultHandled;
    default:
        ModuleTrace(22, 0, TRACE_ALWAYS, "Unrecognised result status. Abort HV startup");
        PmgrSetShutdown("unknown start of day result");
        return eMsgWaitResultHandled;
    }
}

/* PmgrSODProcessDied - the death of the awaited process (called by the death handling) */
void PmgrSODProcessDied(PmgrProcControlT* record) {
    if (gSod.empty() || record == nullptr || gSod.front().awaited != record->processId)
        return;
    SodEntry& first = gSod.front();
    ModuleTrace(23, 0, TRACE_ALWAYS, "Start of day process '%s' has died", first.name.c_str());
    if (!first.optional) {
        PmgrSetShutdown("start of day process died");
        return;
    }
    /* An optional entry with a counter id is not restarted, so no readiness can come: the
     * start of day goes on without it, as for an optional entry that cannot be started. */
    if (record->processId > PMGR_LAST_WELL_KNOWN_ID) {
        dropFirst();
        if (!PmgrStartNextSODProcess())
            PmgrSetShutdown("start of day failed");
    }
}

/* PmgrRunApplicationProcesses - the programs of application.cfg, nothing awaited */
void PmgrRunApplicationProcesses(void) {
    ModuleTrace(24, 0, TRACE_NORMAL, "PmgrRunAplicationProcesses (BEGIN)");
    bool server = false;
    if (localMachineKnown(&server)) {
        ListO* file = nullptr;
        CfgGetStanzaList(&file, kApplicationFile);
        for (ListNodeO* n = file != nullptr ? file->first : nullptr; n != nullptr; n = n->next) {
            auto* item = static_cast<ObjStanzaO*>(n->item);
            if (item == nullptr || item->stanza == nullptr)
                continue;
            if (flag(item->stanza, "Script"))
                startScript(item->stanza);
            else
                startApplication(item->stanza);
        }
        ObjRelease(&file);
    }
    ModuleTrace(27, 0, TRACE_NORMAL, "PmgrRunApplicationProcesses (END)");
}

/* PmgrGetEndOfDayList - LIST of OBJ_STANZA, the "End of Day" stanzas by "Run Order" */
ListO* PmgrGetEndOfDayList(void) {
    ModuleTrace(28, 0, TRACE_NORMAL, "PmgrGetEndOfDayList (BEGIN)");
    ListO* file = nullptr;
    CfgGetStanzaList(&file, kConfigFile);
    ListO* sorted = nullptr;
    if (ListCreateFromPool(&sorted, OBJ_STANZA_MAGIC, MemGetDefaultPoolId()) == 1)
        for (ObjStanzaO* item : stanzasOf(file, kEndOfDay))
            ListAddLastItem(sorted, item);
    ObjRelease(&file);
    ModuleTrace(29, 0, TRACE_NORMAL, "PmgrGetEndOfDayList (END)");
    return sorted;
}

/* PmgrRunEndOfDay - stops the end-of-day daemons one at a time */
void PmgrRunEndOfDay(void) {
    ListO* list = PmgrGetEndOfDayList();
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr && !gbFatal; n = n->next) {
        StnzT* stanza = static_cast<ObjStanzaO*>(n->item)->stanza;
        int32_t id = PmgrGetProcessId(stanza->title);
        if (id < 1 || id > PMGR_LAST_WELL_KNOWN_ID || PmgrFindProcess(id) == nullptr)
            continue;
        int32_t wait = kDefaultEndOfDayWait;
        StnzGetInteger(stanza, "Wait", kDefaultEndOfDayWait, &wait);
        PmgrProcControlT* record = PmgrFindProcess(id);
        MsgSendObject(record->address, PMGR_KILL_YOURSELF_MSG, nullptr);
        ModuleTrace(30, 0, TRACE_NORMAL, "Wait %ld seconds for process %ld to die", long(wait), long(id));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
        bool expired = false;
        while (PmgrFindProcess(id) != nullptr && !gbFatal &&
               !(expired = std::chrono::steady_clock::now() >= deadline)) {
            ModuleTrace(31, 0, TRACE_VERBOSE, "%ld processes left waiting for %ld", long(PmgrProcessCount()),
                        long(id));
            PmgrPollOnce(1);
        }
        if (expired)
            ModuleTrace(32, 0, TRACE_NORMAL, "Timeout has expired");
        if (PmgrFindProcess(id) != nullptr)
            ModuleTrace(33, 0, TRACE_NORMAL, "Process %ld has NOT died", long(id));
        else
            ModuleTrace(34, 0, TRACE_NORMAL, "Process %ld has died", long(id));
    }
    ObjRelease(&list);
}

/* PmgrReleaseSOD - the lists' references, at exit */
void PmgrReleaseSOD(void) {
    while (!gSod.empty())
        dropFirst();
    for (MsgMessageO*& message : gDeferred)
        ObjRelease(&message);
    gDeferred.clear();
}

} /* extern "C" */
