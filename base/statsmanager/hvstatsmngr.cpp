/*
 * NAME
 *      hvstatsmngr - the statistics manager: start-up, tasks, posts, transfers to servers
 *      and the quit
 *
 * SYNOPSIS
 *      hvstatsmngr INSTANCE
 *
 * DESCRIPTION
 *      Process 9 of every machine ("Stats Manager"), started by the process manager at start
 *      of day. Daemons of the machine announce tables (task interface 31) and post records
 *      (4402); reports database managers register (33) and ask for their statistics (32),
 *      which go to them as s-records over a data channel, one table file of a finished block
 *      after another.
 *
 *      Registration and the request for statistics are served only when the originator's
 *      machine is a server of the domain. A block counts as sent to a server only when its
 *      transfer ends with success: a transfer that fails leaves every block of it in the
 *      server's unsent list, for its next request.
 *
 *      PMGR_KILL_YOURSELF_MSG sets the quitting flag: requests for statistics are refused
 *      from then on, the transfers in progress run to their end (the last one to end sends
 *      STAT_REALLY_CAN_QUIT_MSG to the process itself), then every cache is flushed to the
 *      current block and the process ends.
 *
 * DIAGNOSTICS
 *      "Stats mngr: Could not connect to HV process manager." on standard error when the
 *      process cannot join its machine. A failed start-up reports start of day 0 and ends.
 *      Traces go under "HVSTATMG".
 */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/context.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "hv/killwait.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "messages/statsmgr.h"
#include "reports/repsrecs.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"
#include "statblocks.h"
#include "statservers.h"
#include "stattables.h"

HV_TRACE_MODULE("HVSTATMG")

using hv::ScopedObject;

namespace {

constexpr int32_t kVanishCheckSeconds = 3600;

/* One transfer to a server: the blocks to send and where the walk stands. */
struct Transfer {
    std::string server;
    std::vector<int32_t> blocks;     /* in unsent-list order */
    size_t next = 0;                 /* index of the next block to open */
    int32_t sending = -1;            /* the block whose files are being handed over */
    std::vector<std::string> files;  /* names of the block still to hand over */
    std::vector<int32_t> handedOver; /* blocks all of whose files went to the transfer */
};

std::map<int32_t, std::unique_ptr<Transfer>> gTransfers;
int32_t gNextTransfer = 1;
bool gQuitting = false;

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

/* logFileName - "hvstatsmngr" + the start's date and time + ".log" */
std::string logFileName() {
    char digits[32] = "";
    TimeToDateAndTimeNumericString(digits, int32_t(sizeof digits), TimeNow());
    return std::string("hvstatsmngr") + digits + ".log";
}

bool fromLocalMachine(const MsgAddressO* address) {
    return address != nullptr && StrCompareNoCase(orEmpty(address->machineName), SysLocalMachineName()) == 0;
}

/* isServer - whether the machine is a server of the domain */
bool isServer(const char* machine) {
    int32_t flag = 0;
    return machine != nullptr && MachInfoIsHVServer(&flag, machine) == 1 && flag != 0;
}

int32_t transmissions() {
    int32_t n = 0;
    if (ListO* servers = StatServers())
        for (ListNodeO* node = servers->first; node != nullptr; node = node->next)
            n += static_cast<StatRegServerO*>(node->item)->transmitting ? 1 : 0;
    return n;
}

/* ---- Announce ---- */

void announce(PmgrTaskExtO* task) {
    ScopedObject<StatAnnounceRecordsReplyO> reply;
    if (!ObjCreate(reply.out(), StatAnnounceRecordsReplyO, STAT_ANNOUNCE_RECORDS_REPLY_MAGIC,
                   STAT_ANNOUNCE_RECORDS_REPLY_FORMAT, MemGetDefaultPoolId()))
        return;
    auto* request = static_cast<StatAnnounceRecordsO*>(task->taskData);
    if (!fromLocalMachine(task->requester)) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Reject request to contribute records - msg not from local machine");
    } else if (!ObjCheckType(request, STAT_ANNOUNCE_RECORDS_MAGIC)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Bad user args with announce records task");
    } else {
        reply.p->table = StrDuplicateIntoPool(orEmpty(request->table), MemGetDefaultPoolId());
        int32_t id = 0;
        if (StatPrepareForRecords(&id, request->table, request->server, request->fields, request->cacheSize,
                                  task->requester)) {
            reply.p->accepted = 1;
            reply.p->announceId = id;
        }
    }
    MsgSendObject(task->requester, STAT_ANNOUNCE_RECORDS_REPLY_MSG, reply.p);
}

/* ---- Registration ---- */

void registerServer(PmgrTaskExtO* task) {
    ScopedObject<StatServerRegReplyO> reply;
    if (!ObjCreate(reply.out(), StatServerRegReplyO, STAT_SERVER_REG_REPLY_MAGIC,
                   STAT_SERVER_REG_REPLY_FORMAT, MemGetDefaultPoolId()))
        return;
    auto* request = static_cast<StatServerRegRequestO*>(task->taskData);
    const char* name = task->requester->machineName;
    if (!ObjCheckType(request, STAT_SERVER_REG_REQUEST_MAGIC)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Bad user args with server reg task");
    } else if (!isServer(name) || !StatIsLeafName(name)) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Refused registration of '%s' - not a server", orEmpty(name));
        reply.p->contactId = request->contactId;
    } else {
        reply.p->contactId = request->contactId;
        if (request->wantTables)
            reply.p->tables = StatBuildProvidedTables(name);
        if (StatFindServer(name) != nullptr) {
            reply.p->success = 1;
        } else if (StatRegServerO* server = StatAppendServer(name)) {
            if (StatAddServerToCurrentBlock(server)) {
                ModuleTrace(12, 0, TRACE_NORMAL, "Registered server '%s'", name);
                reply.p->success = 1;
            } else {
                StatRemoveServer(server);
                StatSaveServers();
                ModuleTrace(13, 1, TRACE_ALWAYS, "Cannot get new server a ref to current block.");
            }
        }
    }
    MsgSendObject(task->requester, STAT_SERVER_REG_REPLY_MSG, reply.p);
}

/* ---- Give statistics ---- */

void wontGive(MsgAddressO* to, int32_t reason, int32_t contactId) {
    ScopedObject<StatWontGiveStatsO> reply;
    if (!ObjCreate(reply.out(), StatWontGiveStatsO, STAT_WONT_GIVE_STATS_MAGIC, STAT_WONT_GIVE_STATS_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    reply.p->reason = reason;
    reply.p->contactId = contactId;
    MsgSendObject(to, STAT_WONT_GIVE_STATS_MSG, reply.p);
}

/* blockSentToServer - the block leaves the server's list and releases its reference */
void blockSentToServer(StatRegServerO* server, int32_t block) {
    for (ListNodeO* node = server->unsent->first; node != nullptr; node = node->next)
        if (ObjGetInteger(node->item) == block) {
            ListRemoveItem(node);
            StatSaveServers();
            StatReleaseBlock(block);
            return;
        }
    ModuleTrace(20, 1, TRACE_ALWAYS, "Error: Server '%s' does not have block %ld in its unsent list",
                server->server, long(block));
}

Transfer* transferOf(void* cookie) {
    auto found = gTransfers.find(ObjGetInteger(cookie));
    return found != gTransfers.end() ? found->second.get() : nullptr;
}

/* StatNextSendFile - the next table file of the transfer, or no more files */
int32_t StatNextSendFile(char** name, void* cookie) {
    Transfer* t = transferOf(cookie);
    if (t == nullptr)
        return 4;
    for (;;) {
        if (t->sending >= 0 && !t->files.empty()) {
            std::string path = StatBlockPath(t->sending) + "/" + t->files.front();
            t->files.erase(t->files.begin());
            *name = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
            return 1;
        }
        if (t->sending >= 0) {
            t->handedOver.push_back(t->sending);
            t->sending = -1;
        }
        if (t->next >= t->blocks.size())
            return 4;
        int32_t block = t->blocks[t->next++];
        t->files = StatBlockFilesForServer(block, t->server);
        if (t->files.empty())
            t->handedOver.push_back(block);
        else
            t->sending = block;
    }
}

/* transferEnded - the end callback: the blocks count as sent only after a successful end */
void transferEnded(int32_t success, void* cookie) {
    int32_t id = ObjGetInteger(cookie);
    auto found = gTransfers.find(id);
    if (found == gTransfers.end())
        return;
    std::unique_ptr<Transfer> t = std::move(found->second);
    gTransfers.erase(found);
    StatRegServerO* server = StatFindServer(t->server.c_str());
    if (server != nullptr) {
        server->transmitting = 0;
        if (success)
            for (int32_t block : t->handedOver)
                blockSentToServer(server, block);
        else
            ModuleTrace(21, 1, TRACE_ALWAYS, "Stats transfer to server '%s' failed - its blocks stay unsent",
                        t->server.c_str());
    }
    if (gQuitting && transmissions() == 0)
        MsgSendObjectToSelf(STAT_REALLY_CAN_QUIT_MSG, nullptr);
}

void giveStats(PmgrTaskExtO* task) {
    auto* request = static_cast<StatGiveStatsRequestO*>(task->taskData);
    if (!ObjCheckType(request, STAT_GIVE_STATS_REQUEST_MAGIC)) {
        wontGive(task->requester, STAT_WONT_BAD_REQUEST, 0);
        return;
    }
    const char* name = task->requester->machineName;
    StatRegServerO* server = StatFindServer(name);
    if (gQuitting) {
        wontGive(task->requester, STAT_WONT_QUITTING, request->contactId);
        return;
    }
    if (server == nullptr || !isServer(name)) {
        wontGive(task->requester, STAT_WONT_NOT_REGISTERED, request->contactId);
        return;
    }
    server->lastHeard = int32_t(TimeNow());
    StatSaveServers();
    if (server->unsent->count == 1 && ObjGetInteger(server->unsent->first->item) == StatCurrentBlock() &&
        StatBlockRecordCount() == 0) {
        ModuleTrace(30, 0, TRACE_NORMAL, "No data for server '%s'. Sent wont give stats msg.",
                    server->server);
        wontGive(task->requester, STAT_WONT_NO_DATA, request->contactId);
        return;
    }
    if (!StatNewBlock()) {
        wontGive(task->requester, STAT_WONT_NO_DATA, request->contactId);
        return;
    }
    auto t = std::make_unique<Transfer>();
    t->server = server->server;
    for (ListNodeO* node = server->unsent->first; node != nullptr; node = node->next)
        if (ObjGetInteger(node->item) != StatCurrentBlock())
            t->blocks.push_back(ObjGetInteger(node->item));
    const int32_t id = gNextTransfer++;
    gTransfers[id] = std::move(t);
    server->transmitting = 1;
    ScopedObject<ObjIntegerO> cookie(ObjIntegerNew(id));
    if (cookie.p == nullptr ||
        RepInitSRecordsSend(task->requester, StatNextSendFile, transferEnded, cookie.p) != 1) {
        ModuleTrace(31, 1, TRACE_ALWAYS, "Cannot start stats transfer to server '%s'", server->server);
        gTransfers.erase(id);
        server->transmitting = 0;
        if (gQuitting && transmissions() == 0)
            MsgSendObjectToSelf(STAT_REALLY_CAN_QUIT_MSG, nullptr);
    }
}

/* ---- Handlers ---- */

int32_t onTask(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) || task->requester == nullptr) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "No valid task attached to task msg");
        return eMsgWaitResultHandled;
    }
    switch (task->interfaceType) {
    case PROC_INTERFACE_ANNOUNCE_RECORDS:
        announce(task);
        break;
    case PROC_INTERFACE_GIVE_STATS:
        giveStats(task);
        break;
    case PROC_INTERFACE_STATS_SERVER_REG:
        registerServer(task);
        break;
    default:
        ModuleTrace(41, 1, TRACE_ALWAYS, "Unrecognised interface type '%ld'", long(task->interfaceType));
        break;
    }
    return eMsgWaitResultHandled;
}

int32_t onPost(MsgMessageO* message, void*) {
    auto* post = static_cast<StatPostRecordO*>(message->body);
    if (!ObjCheckType(post, STAT_POST_RECORD_MAGIC)) {
        ModuleTrace(42, 1, TRACE_ALWAYS, "Bad / NULL object attached to post record msg");
        return eMsgWaitResultHandled;
    }
    StatPostRecord(post, message->source);
    return eMsgWaitResultHandled;
}

int32_t onDied(MsgMessageO* message, void*) {
    auto* died = static_cast<PmgrProcessDiedO*>(message->body);
    if (!ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) || died->address == nullptr) {
        ModuleTrace(43, 1, TRACE_ALWAYS, "Munged object attached to PMGR_PROCESS_DIED msg");
        return eMsgWaitResultHandled;
    }
    /* Only the local process manager knows who died. */
    if (!fromLocalMachine(message->source) || message->source->processId != 1) {
        ModuleTrace(44, 1, TRACE_ALWAYS, "PMGR_PROCESS_DIED msg not from the process manager - ignored");
        return eMsgWaitResultHandled;
    }
    StatProcessDied(died->address->processId);
    return eMsgWaitResultHandled;
}

struct HandlerEntry {
    int32_t type;
    MsgWaitHandlerT handler;
};
const HandlerEntry kHandlers[] = {
    {PMGR_TASK_MSG, onTask},
    {STAT_POST_RECORD_MSG, onPost},
    {PMGR_PROCESS_DIED_MSG, onDied},
};

/* ---- Vanished servers ---- */

void setVanishAlarm();

void vanishCheck(void*) {
    int32_t hours = 72;
    CfgGetInteger(&hours, "reports.cfg", "Reports", "ServerVanishThreshold", 72);
    StatDeregisterVanishedServers(hours, int64_t(TimeNow()));
    setVanishAlarm();
}

void setVanishAlarm() {
    ScopedObject<TimeOffsetO> offset;
    if (TimeCreateOffset(offset.out(), kVanishCheckSeconds, 0) == 1)
        TimrSetAlarmRelative(vanishCheck, nullptr, offset.p);
}

/* ---- Start-up and quit ---- */

bool startUp() {
    hv::PoolString directory;
    if (CfgGetString(directory.out(), "configure.cfg", "Directories", "Stats", nullptr) != 1 ||
        directory.p == nullptr || *directory.p == '\0') {
        ModuleTrace(60, 1, TRACE_ALWAYS, "Cannot get configured stats directory");
        return false;
    }
    StatSetDirectory(directory.p);
    struct stat info;
    if (stat(directory.p, &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (mkdir(directory.p, 0755) != 0) {
            ModuleTrace(61, 1, TRACE_ALWAYS, "Cannot create stats dir '%s'", directory.p);
            return false;
        }
    }
    if (!StatLoadServers()) {
        ModuleTrace(62, 1, TRACE_ALWAYS, "Failed to init server registering system");
        return false;
    }
    if (!StatBlocksInitialize()) {
        ModuleTrace(63, 1, TRACE_ALWAYS, "Failed to init block code");
        return false;
    }
    int32_t minCache = 30;
    CfgGetInteger(&minCache, "reports.cfg", "Reports", "MinStatsCache", 30);
    StatTablesInitialize(minCache);
    for (const HandlerEntry& entry : kHandlers)
        if (MsgWaitAddHandler(entry.type, entry.handler, nullptr) != 1)
            return false;
    return true;
}

void removeHandlers() {
    for (const HandlerEntry& entry : kHandlers)
        MsgWaitRemoveHandler(entry.type, entry.handler, nullptr);
}

/* waitForKill - served until a kill from a sender entitled to it */
void waitForKill() {
    hv::AwaitEntitledKill();
}

/* waitForTransfers - until the last transfer in progress has ended */
void waitForTransfers() {
    while (transmissions() > 0) {
        ModuleTrace(70, 0, TRACE_ALWAYS, "%ld stats transmissions in progress. Wait for them to finish...",
                    long(transmissions()));
        MsgMessageO* message = nullptr;
        int32_t got = MsgWaitMessageWithTimeout(&message, nullptr, STAT_REALLY_CAN_QUIT_MSG, nullptr);
        ObjRelease(&message);
        if (got != 1)
            return;
    }
}

int run(const char* instance) {
    std::string logName = logFileName();
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_TRACE_FILE, logName.c_str(), PROC_TAG_ID_TEXT, instance, PROC_TAG_END)) {
        fputs("Stats mngr: Could not connect to HV process manager.\n", stderr);
        return 0;
    }
    ProcSetTitle("Stats Manager");
    LogSetClass("System");
    LogSetAddress(MsgLocalAddress());
    if (!startUp()) {
        removeHandlers();
        ProcSendSODReady(0);
        return 0;
    }
    setVanishAlarm();
    ModuleTrace(80, 0, TRACE_ALWAYS, "Stats manager started OK. Waiting for msgs...");
    ProcSendSODReady(1);
    if (isServer(SysLocalMachineName())) {
        if (AudConnect(SysLocalMachineName()) == 1)
            AudRaiseEventVa("Stats Manager Ready", "Stats Collection", 0, 0, nullptr, nullptr);
        else
            ModuleTrace(81, 1, TRACE_ALWAYS, "Cannot connect to local server, so cannot raise ready event.");
    }
    waitForKill();
    gQuitting = true;
    waitForTransfers();
    for (StatTabReceiving* table : StatAllTables())
        StatFlushTableCache(*table, true);
    removeHandlers();
    StatTablesRelease();
    StatServersRelease();
    StatBlocksRelease();
    ModuleTrace(82, 0, TRACE_ALWAYS, "Stats manager exiting...");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ContextInitialize();
    run(argc > 1 ? argv[1] : "");
    ProcCleanup(0);
    return 0;
}
