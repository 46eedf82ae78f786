/*
 * NAME
 *      logdhandlers - the log daemon's start, main loop and handler table (see logdhandlers.h)
 *
 * DESCRIPTION
 *      One message at a time: the table names a handler for every message the daemon
 *      serves; the core's default handling answers pings, trace requests and the like;
 *      anything else is answered as unknown. A read for a reader runs to its end inside
 *      one message and looks only at that reader's messages meanwhile.
 *
 *      Privilege questions (the command-line permission relay, purges and dumps) are asked
 *      of the local auditor and waited for inside the handler, so each answer belongs to the
 *      request that asked it.
 *
 *      KIND                          FORMAT     FIELDS
 *      LOGD_LIVEUPDATE               o;o;       reader's address, its filter
 *      LOG_BACKUP_LOG_FILE           i;o;o;o;   size, name to store, full path, spare
 *      LOGD_BACKUP_REPLY             b;o;o;     success, file list, spare
 *      CLI_PERMISSION_ALLOWED_REPLY  b;o;o;     granted, reason when refused, spare
 */
#include "logdaemon/logdhandlers.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "core/cfg.h"
#include "core/cfgpage.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "logdaemon/logdcli.h"
#include "logdaemon/logdevents.h"
#include "logdaemon/logdreptable.h"
#include "logdaemon/logdpages.h"
#include "logdaemon/logdpurge.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "messages/cmgr.h"
#include "messages/msgaud.h"
#include "plugin/plggui.h"
#include "plugin/plgdata.h"
#include "plugin/plgloop.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "reports/reptabprov.h"

// Starts the log daemon and then takes one message after another, routing it by type until a kill
// message sets gStop. Records arrive in onLog and go on to store, which stamps, forwards and
// appends them and passes them to the readers in gLive. A reader's request is served from the
// stored pages by readFor and, when it has no end time, joins gLive afterwards; both paths test
// records with LogdFilterPasses. LogdStart has to succeed before LogdMainLoop, as it loads
// settings, opens the pages and creates gLive. The shared globals have no lock and rely on
// handlers running one at a time.
HV_TRACE_MODULE("LOGDMAIN")

namespace {

// The longest wait for the auditor in LogdAskPrivilege. The daemon stores no records during that
// wait, so a larger value also means a longer possible pause.
constexpr int32_t kPrivilegeSeconds = 20;

// The initial values repeat the defaults given to the configuration calls. LogdStart reads the two
// tide marks' companions, while the marks themselves are read at the top of LogdMainLoop.
struct Knobs {
    int32_t checkFreq = 256;
    int32_t cacheCount = 64;
    int32_t progressMs = 256;
    int32_t lowTide = 0;
    int32_t highTide = 0;
    int32_t externalLevel = 127;
};
Knobs gKnobs;
// True while the receive queue counts as too long. store then leaves out syslog to catch up, but
// still appends the record and serves live readers.
bool gTide = false;
bool gBannerStored = false;
bool gStop = false;
ListO* gLive = nullptr; /* LOGD_LIVEUPDATE, newest first */
// The purge type found when a backup of the logs starts; finishBackup writes it back.
std::string gBackupType = "None";
std::string gBackupCopy; /* the "_temp" copy of the current page during a backup */

std::string take(char* text) {
    std::string out = text != nullptr ? text : "";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

// The monotonic clock is used because a change of the system time would distort the progress
// interval. A reading of 5 s and 250000000 ns gives 5250.
int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

/* matchesOne - the prefix rule: an entry matches a field of length L when its first L
 * characters are the field */
bool matchesOne(const ListO* list, const char* field) {
    // The length is that of the record's field, not of the list entry. A field "Disk" is matched
    // by the entry "Disk Agent", as the first four characters agree, but not by "Dis". An empty
    // field has length 0 and is matched by the first entry that has a text; an empty list matches
    // nothing.
    size_t length = strlen(field);
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        const char* entry = ObjGetString(node->item);
        if (entry != nullptr && strncmp(entry, field, length) == 0)
            return true;
    }
    return false;
}

// The caller owns the returned address and has to release it, which the handlers do by placing it
// in a scoped holder. Null means that the sender could not be told.
MsgAddressO* sourceOf(MsgMessageO* message) {
    MsgAddressO* source = nullptr;
    return MsgGetSource(&source, message) ? source : nullptr;
}

void removeLive(MsgAddressO* reader) {
    if (gLive == nullptr || reader == nullptr)
        return;
    // The next node is fetched first because removal makes the current one unusable. The walk goes
    // on after a hit, since a reader has one entry for every open-ended request it made.
    for (ListNodeO* node = gLive->first; node != nullptr;) {
        ListNodeO* next = node->next;
        auto* entry = static_cast<LogdLiveUpdateO*>(node->item);
        if (MsgAddressEqual(entry->reader, reader))
            ListRemoveItem(node);
        node = next;
    }
}

/* sendBatch - the cache to the reader as one LOGD_LOG_MSG; a fresh cache */
void sendBatch(MsgAddressO* reader, hv::ScopedObject<ListO>& cache) {
    // With nothing collected no message goes out, so the last flush of a read that matched nothing
    // stays silent.
    if (cache.p == nullptr || cache.p->count == 0)
        return;
    ModuleTrace(1, 0, TRACE_VERBOSE, "Flushing cache");
    MsgSendObject(reader, LOGD_LOG_MSG, cache.p);
    cache.fresh();
    cache.p = ListNewFromPool(LOGD_MESSAGE_MAGIC, MemGetDefaultPoolId());
}

std::string clockText(int32_t t) {
    time_t v = t;
    struct tm tm {};
    localtime_r(&v, &tm);
    TimeDateT date{};
    // struct tm counts months from 0 and years from 1900, so a month of 0 and a year of 124 become
    // 1 and 2024.
    date.day = tm.tm_mday;
    date.month = tm.tm_mon + 1;
    date.year = tm.tm_year + 1900;
    char day[64] = "";
    TimeDateToDateString(day, int32_t(sizeof day), &date, 0, 0);
    char hms[48];
    // The precision pads to two digits: 9, 5 and 3 become "09:05:03".
    snprintf(hms, sizeof hms, "%.2ld:%.2ld:%.2ld", long(tm.tm_hour), long(tm.tm_min), long(tm.tm_sec));
    return std::string(day) + " " + hms;
}

/* countFormat - the catalogue's text when its conversions are exactly the count "%ld" of
 * the default, else the default: a catalogue is data and never chooses what is read */
const char* countFormat(const char* text, const char* dflt, int count) {
    if (text == nullptr)
        return dflt;
    int found = 0;
    // Every percent sign has to begin "%ld", so "%s", "%5ld" and even "%%" lead to the default.
    // The number of hits has to be right as well: with a count of 2, a text holding one "%ld" is
    // turned down, because it does not fit the arguments the caller passes.
    for (const char* p = strchr(text, '%'); p != nullptr; p = strchr(p + 1, '%')) {
        if (strncmp(p, "%ld", 3) != 0)
            return dflt;
        found++;
    }
    return found == count ? text : dflt;
}

/* hostText - the host's names or addresses as a list text, "?" when unknown */
std::string hostText(bool addresses) {
    char name[256] = "";
    // One byte less than the buffer is offered, so the zero from the initialiser stays at the end
    // even if the name is cut.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "?";
    if (!addresses)
        return name;
    addrinfo hints{};
    // Limits the answer to IPv4 addresses.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return "?";
    std::string out;
    // The hints name no socket type, so the resolver can list the same address once per type; that
    // is why the text built so far is consulted before adding. NI_NUMERICHOST gives the digits
    // without a name lookup.
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[64] = "";
        if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
            out.find(text) == std::string::npos)
            out += (out.empty() ? "" : ", ") + std::string(text);
    }
    freeaddrinfo(found);
    return out.empty() ? "?" : out;
}

void gridRow(PlgScreenO* screen, int32_t grid, const char* label, const std::string& value) {
    int32_t id = -1;
    PlgCreateLabel(screen, &id, grid, label);
    id = -1;
    PlgCreateLabel(screen, &id, grid, value.c_str());
}

/* ---- Handlers ---- */

int32_t onFatal(MsgMessageO*, void*) {
    ModuleTrace(2, 1, TRACE_ALWAYS, "Fatal error in message system");
    ProcCleanup(0);
    return eMsgWaitResultExit;
}

// Declared ahead because the shutdown path stores records too, while the body stands further down.
void store(LogdMessageO* record);

/* storeNextRecord - the next log record of the queue, waiting no longer than limit; whether one
 * came, and whether it was our own (the banner) */
bool storeNextRecord(TimeTimeoutO* limit, bool* own) {
    hv::ScopedObject<MsgMessageO> next;
    // The null address accepts a record from whichever sender is next in the queue.
    if (!MsgReceiveMsgTypeFromAddress(next.out(), LOGD_LOG_MSG, nullptr, limit) || next.p == nullptr)
        return false;
    auto* record = static_cast<LogdMessageO*>(next.p->body);
    *own = MsgIsFrom(next.p, MsgLocalAddress()) != 0;
    // A body of the wrong type is dropped but still counts as a message received, so the loops in
    // onKill carry on past it instead of stopping there.
    if (ObjCheckType(record, LOGD_MESSAGE_MAGIC))
        store(record);
    return true;
}

int32_t onKill(MsgMessageO*, void*) {
    // The banner travels through the daemon's own queue like other records, because LogdStart
    // switched logging to self. It therefore works as a mark: what is taken out before it was
    // queued before the shutdown began.
    LogdLogToSelf(100117, 64, 0, "%s",
                  "============================= LOG DAEMON SHUTTING DOWN ====================");
    /* Nothing sent to us before the kill is lost: the records queued ahead of the banner are
     * stored in their order, then the banner, then those that have already arrived behind it. */
    hv::ScopedObject<TimeTimeoutO> limit;
    // One limit is made before the first loop and handed to its receives, so the stop does not
    // hang if the banner fails to arrive. The second limit is zero and takes just what is already
    // there.
    hv::ScopedObject<TimeTimeoutO> now;
    bool own = false;
    if (TimeCreateAndSetTimeout(limit.out(), 2, 0))
        while (!own && storeNextRecord(limit.p, &own)) {
        }
    /* (a sender that keeps writing cannot hold the stop up: a bounded number more) */
    if (TimeCreateAndSetTimeout(now.out(), 0, 0))
        for (int more = 0; more < 10000 && storeNextRecord(now.p, &own); more++) {
        }
    // Set at the very end, as LogdMainLoop closes the current page once it sees the flag, and the
    // records above have to be stored before that.
    gStop = true;
    return eMsgWaitResultHandled;
}

int32_t onTask(MsgMessageO* message, void*) {
    /* The process manager hands a task over as either kind; they share their first fields. */
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    // Either magic is accepted, and beyond this point the code may touch just the fields both
    // kinds have in common.
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) && !ObjCheckType(task, PMGR_TASK_MAGIC)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Bad object in message");
        return eMsgWaitResultHandled;
    }
    // The interface type decides what the caller gets: a connection to the GUI, the rows of a
    // table or the description of its fields. Another type is traced and dropped.
    if (task->interfaceType == 1) {
        hv::ScopedObject<MsgAddressO> gui;
        if (!PlgConnectToGuiInternal(gui.out(), task, 1, 0))
            ModuleTrace(4, 1, TRACE_ALWAYS, "Can't connect to GUI");
    } else if (task->interfaceType == PROC_INTERFACE_GET_TABLE) {
        ModuleTrace(91, 0, TRACE_NORMAL, "Got PROC_INTERFACE_GET_TABLE_FIELDS received");
        RepHandleMyGetTableRequest(LogdTableProviders, task, 1, 0);
    } else if (task->interfaceType == PROC_INTERFACE_GET_TABLE_FIELDS) {
        ModuleTrace(92, 0, TRACE_NORMAL, "PROC_INTERFACE_GET_TABLE_FIELDS received");
        RepHandleMyGetTableFieldsRequest(LogdTableProviders, task);
    } else {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Unsupported Interface type");
    }
    return eMsgWaitResultHandled;
}

int32_t onMachine(MsgMessageO* message, void*) {
    auto* body = static_cast<CmgrMachineNameO*>(message->body);
    bool up = message->type == NMGR_MACHINE_UP_MSG;
    // Both messages are read through one struct but carry different magics, so the expected one
    // follows from the message type. A "down" body inside an "up" message is refused.
    if (!ObjCheckType(body, up ? NMGR_MACHINE_UP_MAGIC : NMGR_MACHINE_DOWN_MAGIC) ||
        body->machineName == nullptr) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "Bad object in message");
        return eMsgWaitResultHandled;
    }
    if (up)
        LogdLogToSelf(100119, 16, 0, "Machine '%s' has come up", body->machineName);
    else
        LogdLogToSelf(100118, 16, 0, "Machine '%s' has gone down", body->machineName);
    return eMsgWaitResultHandled;
}

int32_t onCancel(MsgMessageO* message, void*) {
    ModuleTrace(7, 0, TRACE_NORMAL, "Received cancel request for live update.");
    // The cancel is answered even if the sender is not on the live list. One that comes during a
    // read is picked up by readFor itself, so this handler sees those that arrive outside of a
    // read.
    MsgSendReply(message, PLUGIN_CANCEL_REPLY_MSG, nullptr);
    hv::ScopedObject<MsgAddressO> source(sourceOf(message));
    removeLive(source.p);
    return eMsgWaitResultHandled;
}

int32_t onScreenCallback(MsgMessageO* message, void* cookie) {
    ModuleTrace(8, 0, TRACE_NORMAL, "Logdaemon received a plugin callback");
    return LogdHandleScreenCallback(message, cookie);
}

int32_t onCliPermission(MsgMessageO* message, void*) {
    hv::ScopedObject<MsgAddressO> tool(sourceOf(message));
    if (tool.p == nullptr) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Failed to get source");
        return eMsgWaitResultHandled;
    }
    hv::ScopedObject<void> auth;
    // Without an authorisation there is nobody to ask about, and the tool gets no reply from here.
    if (MsgChannelGetAuth(auth.out(), tool.p) != 1 || auth.p == nullptr) {
        ModuleTrace(15, 1, TRACE_ALWAYS, "Failed to get channel authorisation");
        return eMsgWaitResultHandled;
    }
    // This waits for the auditor. No answer in time and a lost request also come back as 0, so the
    // tool is told it is refused in those cases too.
    bool granted = LogdAskPrivilege(auth.p, "USER_ALLOWED_CLI_TOOLS") != 0;
    CliPermissionAllowedReplyO* reply = nullptr;
    if (!ObjCreate(&reply, CliPermissionAllowedReplyO, CLI_PERMISSION_ALLOWED_REPLY_MAGIC,
                   CLI_PERMISSION_ALLOWED_REPLY_FORMAT, MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    // The reason is filled in for a refusal alone; when granted it stays unset.
    reply->granted = granted;
    if (!granted)
        reply->reason =
            ObjStringNew(LocaleGetStaticString("Permission Denied - 'CLI tools' privilege required", 1099));
    ModuleTrace(16, 0, TRACE_NORMAL, "CLI access granted == '%s'", granted ? "TRUE" : "FALSE");
    if (!MsgSendObject(tool.p, CLI_PERMISSION_ALLOWED_REPLY_MSG, reply))
        ModuleTrace(17, 1, TRACE_ALWAYS, "Failed to send CLI permission reply to CLI tool");
    ObjRelease(&reply);
    return eMsgWaitResultHandled;
}

int32_t onPrivilegeResponse(MsgMessageO*, void*) {
    /* Every check waits for its own answer; one arriving here answers nobody. */
    ModuleTrace(18, 1, TRACE_ALWAYS, "Unknow auditor privilege s() response received by logdaemon");
    return eMsgWaitResultHandled;
}

/* store - one record: stamped, forwarded, appended, and sent to the live readers */
void store(LogdMessageO* record) {
    const uint8_t* raw = LogGetRawImage(record);
    if (raw == nullptr) {
        ModuleTrace(19, 1, TRACE_ALWAYS, "Bad object in message");
        return;
    }
    ModuleTrace(20, 0, TRACE_VERBOSE, "Log daemon received log message to write.");
    // Stamped before all other steps, so the event text shows the daemon's time of arrival and not
    // the time the sender put in.
    LogSetTimeStamp(record, LogdNow());
    int32_t size = LogGetRecordSize(record);
    ModuleTrace(21, 0, TRACE_VERBOSE, "Got log entry of size: %d (0x%x)", int(size), unsigned(size));
    // The threshold itself is included: with the default of 127, a record of level 126 stays local
    // and one of 127 is forwarded.
    if (LogGetWarnLevel(record) >= gKnobs.externalLevel) {
        if (gTide)
            ModuleTrace(22, 0, TRACE_NORMAL,
                        "Unable to send entry to external logger... message high tide reached");
        else {
            ModuleTrace(23, 0, TRACE_VERBOSE, "Sending entry to external logger...");
            LogdSyslogForward(record);
        }
    }
    // Comes before the append, so a record that raises an event with an object delays its own
    // storing by the two seconds that call waits.
    LogdRaiseForRecord(record);
    // The purge type is read again for every record, so a changed setting works without a restart.
    // A purge by page count runs ahead of the append.
    LogdReadAutoPurgeType();
    if (LogdPageCountMode())
        LogdPageCountPurge();
    // A failed append is traced and no more; live readers still receive the record.
    if (!LogdAppendRecord(raw, size))
        ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to store a log entry of %ld bytes", long(size));
    LogdRecordT parsed{};
    // Parsing serves the filters, so it is left out when nobody reads live. A record that cannot
    // be parsed has been through the append by now but is not sent on.
    if (gLive == nullptr || gLive->count == 0 || !LogdParseRecord(raw, size, &parsed))
        return;
    long told = 0;
    for (ListNodeO* node = gLive->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<LogdLiveUpdateO*>(node->item);
        if (!LogdFilterPasses(entry->filter, &parsed)) {
            ModuleTrace(25, 0, TRACE_LIBVERBOSE, "Live update caught in filter.");
            continue;
        }
        // The record is wrapped in a list of one because readers get LOGD_LOG_MSG with a list as
        // its body, the same shape that sendBatch uses.
        hv::ScopedObject<ListO> one(ListNewFromPool(LOGD_MESSAGE_MAGIC, MemGetDefaultPoolId()));
        if (one.p == nullptr || !ListAddLastItem(one.p, record))
            continue;
        ModuleTrace(26, 0, TRACE_VERBOSE, "Sending live update");
        MsgSendObject(entry->reader, LOGD_LOG_MSG, one.p);
        told++;
    }
    ModuleTrace(27, 0, TRACE_VERBOSE, "Update %ld interested parties", told);
}

int32_t onLog(MsgMessageO* message, void*) {
    auto* record = static_cast<LogdMessageO*>(message->body);
    if (!ObjCheckType(record, LOGD_MESSAGE_MAGIC)) {
        ModuleTrace(28, 1, TRACE_ALWAYS, "Bad object in message");
        return eMsgWaitResultHandled;
    }
    bool own = MsgIsFrom(message, MsgLocalAddress()) != 0;
    // The message goes to the back of the queue and comes round again until a record of the
    // daemon's own has been stored. If the banner could not be logged at all, LogdStart opens this
    // gate itself, or records would circle for good.
    if (!gBannerStored && !own) {
        /* The start banner comes first: others wait behind it. */
        MsgSendToSelf(message);
        return eMsgWaitResultHandled;
    }
    store(record);
    gBannerStored = gBannerStored || own;
    return eMsgWaitResultHandled;
}

/* readFor - the read of a request: batches, progress and a look for a cancel; false when
 * it was stopped early */
bool readFor(MsgAddressO* reader, ListO* pages, ListNodeO* first, LogFilterO* filter) {
    ModuleTrace(29, 0, TRACE_VERBOSE, "Shovelling stuff.... (oListPos = %p)", static_cast<void*>(first));
    hv::ScopedObject<ListO> cache(ListNewFromPool(LOGD_MESSAGE_MAGIC, MemGetDefaultPoolId()));
    int64_t progressAt = nowMs();
    long matched = 0, scanned = 0;
    bool stopped = false;
    LogdReaderT* pageReader = LogdReaderNew();
    (void)pages;
    // Starting at the given node leaves out the pages before it; onRequest has worked out that
    // they are too old for the filter.
    for (ListNodeO* node = first; node != nullptr && !stopped; node = node->next) {
        const char* path = ObjGetString(static_cast<LogdLogFileO*>(node->item)->path);
        ModuleTrace(30, 0, TRACE_VERBOSE, "Trying logfile '%s'", path);
        // A page that cannot be opened is left out and the read goes on with the next, so the
        // reader still gets what the others hold.
        if (!LogdOpenPageForReading(pageReader, path, LOGD_READ_ONLY)) {
            ModuleTrace(31, 1, TRACE_ALWAYS, "Failed to open!");
            continue;
        }
        ModuleTrace(32, 0, TRACE_VERBOSE, "Opened '%s'", path);
        LogdRecordT record{};
        while (!stopped && LogdReadNextRecord(pageReader, &record) >= 0) {
            scanned++;
            // Matching records are copied into objects of their own, so the batch does not depend
            // on the page reader's data. The local reference is dropped once the list has the
            // copy.
            if (LogdFilterPasses(filter, &record)) {
                matched++;
                void* copy = LogdMessageFromRaw(record.raw, record.size);
                if (copy != nullptr) {
                    ListAddLastItem(cache.p, copy);
                    ObjRelease(&copy);
                }
                // With the default of 64, a read with 150 matches sends two batches of 64 here,
                // and the flush after the loop sends the remaining 22.
                if (cache.p->count >= gKnobs.cacheCount)
                    sendBatch(reader, cache);
            }
            // Scanned records are counted, not matches, so a filter that finds nothing still lets
            // a cancel through. With 256 the part below runs at record 256, 512 and so on.
            if (gKnobs.checkFreq <= 0 || scanned % gKnobs.checkFreq != 0)
                continue;
            // Time is looked at just on these record counts, so a progress message comes with the
            // first multiple of checkFreq after the interval has passed, not exactly on time.
            if (nowMs() - progressAt >= gKnobs.progressMs) {
                const char* dflt = "Matched %ld log entries\nfrom %ld scanned";
                char line[512];
                snprintf(line, sizeof line, countFormat(LocaleGetStaticString(dflt, 1110), dflt, 2), matched,
                         scanned);
                ObjStringO* progress = ObjStringNew(line);
                MsgSendObject(reader, PLUGIN_PROGRESS_MSG, progress);
                ObjRelease(&progress);
                progressAt = nowMs();
            }
            hv::ScopedObject<MsgMessageO> got;
            // Takes a waiting message without blocking the read. It is limited to this reader's
            // address, so messages from others stay queued for the main loop.
            if (!MsgReceiveMsgTypeFromAddress(got.out(), 0, reader, gtMsgImmediateTimeout) ||
                got.p == nullptr)
                continue;
            ModuleTrace(33, 0, TRACE_VERBOSE, "Got a message during shovelling");
            if (got.p->type == PLUGIN_CANCEL_MSG || got.p->type == LOGD_CANCEL_REQUEST_MSG) {
                MsgSendReply(got.p, PLUGIN_CANCEL_REPLY_MSG, nullptr);
                ModuleTrace(34, 0, TRACE_NORMAL, "Log entry request cancelled.");
                stopped = true;
            } else if (got.p->type == MSG_CHANNEL_DOWN_MSG) {
                ModuleTrace(35, 0, TRACE_NORMAL, "Command channel I'm feeding has gone down!");
                stopped = true;
            } else {
                ModuleTrace(36, 0, TRACE_NORMAL, "Log daemon received unknown message!");
                // An unexpected message is returned to the reader and the read continues.
                MsgReturnUnknown(got.p, LocaleGetStaticString("Unknown message received", 1109));
            }
        }
        ModuleTrace(37, 0, TRACE_VERBOSE, "Exhausted logfile, moving on to next...");
    }
    LogdReaderFree(&pageReader);
    // After a stop the entries still in the cache are dropped. The false result keeps onRequest
    // from sending either closing message.
    if (!stopped)
        sendBatch(reader, cache);
    return !stopped;
}

/* callerFile - the single-entry list of a caller-specified dump file, or null */
ListO* callerFile(const char* name) {
    ModuleTrace(38, 0, TRACE_NORMAL, "Using caller-specified logfile '%s'", name);
    // The name is joined to a fixed directory below, so it has to be a plain file name without a
    // path of its own.
    if (!LogdIsBareName(name))
        return nullptr;
    std::string path = std::string(LogdLogDirectory()) + "/dumps/binary/" + name;
    LogdPageHeaderT h{};
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is not a regular file here and is
    // refused. The page header must be readable too, since its times go into the entry.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || LogdReadPageHeader(path.c_str(), &h) != 1)
        return nullptr;
    ListO* list = ListNewFromPool(LOGD_LOGFILE_MAGIC, MemGetDefaultPoolId());
    LogdLogFileO* entry = nullptr;
    if (list == nullptr ||
        !ObjCreate(&entry, LogdLogFileO, LOGD_LOGFILE_MAGIC, LOGD_LOGFILE_FORMAT, MemGetDefaultPoolId())) {
        ObjRelease(&list);
        return nullptr;
    }
    // onRequest compares these times with the filter's start just as it does for the pages of the
    // log directory.
    entry->firstTime = h.firstTime;
    entry->lastTime = h.lastTime;
    entry->size = int32_t(st.st_size);
    entry->path = ObjStringNew(path.c_str());
    ModuleTrace(39, 0, TRACE_VERBOSE, "Adding '%s' to list", path.c_str());
    ListAddLastItem(list, entry);
    ObjRelease(&entry);
    return list;
}

int32_t onRequest(MsgMessageO* message, void*) {
    ModuleTrace(40, 0, TRACE_NORMAL, "Received request for log entries down channel!");
    auto* request = static_cast<LogdRequestEntriesO*>(message->body);
    hv::ScopedObject<MsgAddressO> reader(sourceOf(message));
    if (!ObjCheckType(request, LOGD_REQUEST_ENTRIES_MAGIC) ||
        !ObjCheckType(request->filter, LOGFILTER_MAGIC) || reader.p == nullptr) {
        ModuleTrace(41, 1, TRACE_ALWAYS, "Bad object in message");
        return eMsgWaitResultHandled;
    }
    LogFilterO* filter = request->filter;
    if (filter->currentRunOnly) {
        ModuleTrace(42, 0, TRACE_NORMAL, "Requested entries from this session only");
        // The filter itself is changed, so the read and a later live entry both use the raised
        // start. An unset start of -1 is smaller than the session's start and is replaced as well.
        if (filter->startTime < LogdSessionStart()) {
            filter->startTime = LogdSessionStart();
            ModuleTrace(43, 0, TRACE_NORMAL, "Truncated start time!");
        }
    } else {
        ModuleTrace(44, 0, TRACE_NORMAL, "Requested entries from all sessions");
    }
    // Null and an empty name both mean the daemon's own pages.
    bool callerSpecified = request->dumpFile != nullptr && request->dumpFile[0] != '\0';
    hv::ScopedObject<ListO> pages;
    if (callerSpecified) {
        pages.p = callerFile(request->dumpFile);
        if (pages.p == nullptr) {
            PluginErrorToGui(reader.p, LocaleGetStaticString("Log file(s) not found or unavailable", 1101));
            ModuleTrace(45, 1, TRACE_ALWAYS, "Log source was invalid");
            return eMsgWaitResultHandled;
        }
    } else {
        ModuleTrace(46, 0, TRACE_NORMAL, "Searching for logfiles...");
        LogdListPages(pages.out(), LogdLogDirectory());
    }
    ModuleTrace(47, 0, TRACE_NORMAL, "Found %ld logfiles", long(pages.p != nullptr ? pages.p->count : 0));
    ListNodeO* first = pages.p != nullptr ? pages.p->first : nullptr;
    // A start time of -1 means no lower limit, and the read then begins with the first page.
    if (first != nullptr && filter->startTime != -1) {
        ListNodeO* chosen = nullptr;
        // Walks back to the last page that begins before the start time, relying on a list ordered
        // from old to new. With pages beginning at 100, 200 and 300, a start of 250 picks the one
        // at 200. A start of 200 picks the one at 100, as that page may end with records of the
        // same second. A start of 50 finds none and keeps the first page.
        for (ListNodeO* node = pages.p->last; node != nullptr; node = node->previous)
            if (static_cast<LogdLogFileO*>(node->item)->firstTime < filter->startTime) {
                chosen = node;
                break;
            }
        if (chosen == nullptr)
            ModuleTrace(48, 0, TRACE_NORMAL, "Filter start time predates all logfiles");
        else
            first = chosen;
        ModuleTrace(49, 0, TRACE_NORMAL, "Starting logfile from '%s'",
                    ObjGetString(static_cast<LogdLogFileO*>(first->item)->path));
    }
    // Stays true when there are no pages, so an open-ended request against an empty log still goes
    // live.
    bool complete = true;
    if (first == nullptr)
        ModuleTrace(50, 0, TRACE_NORMAL, "No appropriate logfiles found.");
    else
        complete = readFor(reader.p, pages.p, first, filter);
    // No end time means the reader wants what comes next, except for a dump file, which does not
    // grow. Records that arrived during the read are still queued, because store runs from the
    // same loop; they reach this reader through the live list once the handler returns.
    if (filter->endTime == -1 && !callerSpecified && complete) {
        MsgSendObject(reader.p, LOGD_GOING_LIVE_MSG, nullptr);
        ModuleTrace(51, 0, TRACE_NORMAL, "Adding process to live update list.");
        LogdLiveUpdateO* entry = nullptr;
        if (ObjCreate(&entry, LogdLiveUpdateO, LOGD_LIVEUPDATE_MAGIC, LOGD_LIVEUPDATE_FORMAT,
                      MemGetDefaultPoolId())) {
            // The entry takes over the address, so the scoped holder no longer releases it. The
            // filter belongs to the request, which goes away with the message, and so needs a
            // reference of its own.
            entry->reader = reader.take();
            ObjIncRefCount(filter);
            entry->filter = filter;
            ListAddFirstItem(gLive, entry);
            ObjRelease(&entry);
        }
    } else if (complete) {
        MsgSendObject(reader.p, LOGD_END_OF_REQUEST_MSG, nullptr);
    }
    return eMsgWaitResultHandled;
}

int32_t onEventScreen(MsgMessageO* message, void* cookie) {
    return LogdHandleSetEventScreen(message, cookie);
}

int32_t onLogEventsBackup(MsgMessageO* message, void*) {
    switch (message->type) {
    case LOGD_START_BACKUP_LOGEVENTS_MSG: {
        ModuleTrace(53, 0, TRACE_NORMAL,
                    "Got a request LOGD_START_BACKUP_LOGEVENTS_MSG to set log events into backup state");
        // The state changes before the reply is sent, so the requester can start copying as soon
        // as it has the answer.
        LogdSetLogEventsBackupState(1);
        ObjBooleanO* yes = ObjBooleanNew(1);
        if (!MsgSendReply(message, LOGD_START_BACKUP_LOGEVENTS_REPLY_MSG, yes))
            ModuleTrace(54, 1, TRACE_ALWAYS, "Failed to send LOGD_START_BACKUP_LOGEVENTS_REPLY_MSG");
        ObjRelease(&yes);
        break;
    }
    // The end of a backup is not answered. Saves work again from here on.
    case LOGD_FINISHED_BACKUP_LOGEVENTS_MSG:
        ModuleTrace(55, 0, TRACE_NORMAL, "Got a LOGD_FINISHED_BACKUP_LOGEVENTS_MSG");
        LogdSetLogEventsBackupState(0);
        break;
    // The handler table sends three message types here, so this branch is the finished restore.
    // The file has been replaced by then, and the map is read from it again.
    default:
        ModuleTrace(56, 0, TRACE_NORMAL, "Got a LOGD_FINISHED_RESTORE_LOGEVENTS_MSG");
        if (!LogdLoadLogEventTypes())
            ModuleTrace(52, 1, TRACE_ALWAYS, "Failed to reload logevents");
        break;
    }
    return eMsgWaitResultHandled;
}

LogBackupLogFileO* backupEntry(int32_t size, const std::string& store, const std::string& full) {
    LogBackupLogFileO* entry = nullptr;
    if (!ObjCreate(&entry, LogBackupLogFileO, LOG_BACKUP_LOG_FILE_MAGIC, LOG_BACKUP_LOG_FILE_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    entry->size = size;
    entry->storeName = ObjStringNew(store.c_str());
    entry->fullPath = ObjStringNew(full.c_str());
    return entry;
}

/* startBackup - purges stop; the list of the log directory's files, the current page as a copy */
ListO* startBackup() {
    ModuleTrace(57, 0, TRACE_NORMAL, "Backing up logs");
    // Purging is stopped before the directory is read, so the files that get listed are not purged
    // during the backup; finishBackup allows it again.
    LogdSetPurgeAllowed(0);
    char* type = nullptr;
    if (!CfgGetString(&type, "logdaemon.cfg", "Logdaemon", "Select auto purge type", "None") ||
        type == nullptr)
        ModuleTrace(58, 1, TRACE_ALWAYS, "Failed to set auto purge into backup state");
    gBackupType = type != nullptr ? type : "None";
    if (type != nullptr)
        MemFree(&type);
    ListO* files = ListNewFromPool(LOG_BACKUP_LOG_FILE_MAGIC, MemGetDefaultPoolId());
    std::string dir = LogdLogDirectory();
    hv::PoolString current(logdLogFileName(LogdCurrentPageNumber()));
    // Relies on the page path containing a slash, as the leaf is what follows the last one.
    std::string currentLeaf = strrchr(current.p, '/') + 1;
    // All names are collected before the first file is handled, so the copy created below cannot
    // turn up in the same directory scan.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            names.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string& name : names) {
        std::string full = dir + "/" + name;
        // Directories, links and other special entries are left out, and so are copies from a
        // backup: "x_temp" has six characters and ends in "_temp".
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            (name.size() > 5 && name.compare(name.size() - 5, 5, "_temp") == 0))
            continue;
        std::string store = name;
        // The current page goes on growing after this handler returns, so its contents are copied
        // now. No record can be appended during the copy, as the append runs from the same loop.
        if (name == currentLeaf) {
            gBackupCopy = full + "_temp";
            store = currentLeaf + "_temp";
            if (FILE* in = fopen(full.c_str(), "rb")) {
                if (FILE* out = fopen(gBackupCopy.c_str(), "wb")) {
                    char buffer[65536];
                    size_t got;
                    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0)
                        fwrite(buffer, 1, got, out);
                    fclose(out);
                }
                fclose(in);
            }
            ModuleTrace(59, 0, TRACE_NORMAL, "Adding current log file '%s' with size '%ld'", full.c_str(),
                        long(st.st_size));
        } else {
            ModuleTrace(60, 0, TRACE_VERBOSE, "Adding log file '%s' to backup (FullPath=%s)", name.c_str(),
                        full.c_str());
        }
        // The size was taken before the copy was made. It belongs to the page as listed, not to
        // what is appended to it later.
        LogBackupLogFileO* entry = backupEntry(int32_t(st.st_size), store, full);
        if (entry != nullptr && files != nullptr) {
            ListAddLastItem(files, entry);
        }
        ObjRelease(&entry);
    }
    ModuleTrace(61, 0, TRACE_NORMAL, "Have now got '%ld'", long(files != nullptr ? files->count : 0));
    return files;
}

void finishBackup() {
    ModuleTrace(62, 0, TRACE_NORMAL, "Finished backing up logs");
    LogdSetPurgeAllowed(1);
    // The comparison ignores case, and with "None" the configuration is not written.
    if (strcasecmp(gBackupType.c_str(), "None") != 0) {
        ModuleTrace(63, 0, TRACE_NORMAL, "Finished backing up - Setting the log auto-purge to '%s'",
                    gBackupType.c_str());
        if (!CfgSetString("logdaemon.cfg", "Logdaemon", "Select auto purge type", gBackupType.c_str()))
            ModuleTrace(64, 1, TRACE_ALWAYS, "Failed to revert auto-purge back to original state");
    }
    if (!gBackupCopy.empty() && unlink(gBackupCopy.c_str()) != 0)
        ModuleTrace(65, 1, TRACE_ALWAYS, "Failed to remove the temp log backup file '%s'",
                    gBackupCopy.c_str());
    // Cleared so that a second finish message does not try to remove the file again.
    gBackupCopy.clear();
}

int32_t onLogsBackup(MsgMessageO* message, void*) {
    // Start and finish share this handler and the same reply type. The file list is set for the
    // start alone.
    bool start = message->type == LOGD_START_BACKUP_LOGS_MSG;
    LogdBackupReplyO* reply = nullptr;
    if (!ObjCreate(&reply, LogdBackupReplyO, LOGD_BACKUP_REPLY_MAGIC, LOGD_BACKUP_REPLY_FORMAT,
                   MemGetDefaultPoolId())) {
        ModuleTrace(66, 1, TRACE_ALWAYS,
                    start ? "Failed to move the logdaemon into a state to backup the log files"
                          : "Failed to move the logdaemon out of the backup state");
        return eMsgWaitResultHandled;
    }
    reply->success = 1;
    if (start)
        reply->files = startBackup();
    else
        finishBackup();
    if (!MsgSendReply(message, LOGD_START_BACKUP_LOGS_REPLY_MSG, reply))
        ModuleTrace(67, 1, TRACE_ALWAYS, "Failed to send LOGD_START_BACKUP_LOGS_REPLY_MSG");
    ObjRelease(&reply);
    return eMsgWaitResultHandled;
}

int32_t onCliRequest(MsgMessageO* message, void* cookie) {
    return LogdHandleCliRequest(message, cookie);
}

int32_t onConnect(MsgMessageO* message, void*) {
    ModuleTrace(70, 0, TRACE_NORMAL, "Received command channel connection request.");
    MsgChannelCompleteInternal(nullptr, message, 1, 0, 1);
    return eMsgWaitResultHandled;
}

int32_t onChannelDown(MsgMessageO* message, void*) {
    ModuleTrace(71, 0, TRACE_NORMAL, "Someone dropped a channel.");
    hv::ScopedObject<MsgAddressO> source(sourceOf(message));
    // The reader leaves the live list first, while its address is still at hand; otherwise store
    // would go on sending to a channel that is gone.
    removeLive(source.p);
    // The close works on a pointer variable of its own, so the address is taken out of the scoped
    // holder and released here by hand.
    if (source.p != nullptr && MsgIsAChannel(source.p)) {
        MsgAddressO* closing = source.take();
        MsgChannelClose(&closing);
        ObjRelease(&closing);
    }
    return eMsgWaitResultHandled;
}

int32_t onConnected(MsgMessageO*, void*) {
    ModuleTrace(72, 0, TRACE_NORMAL, "Command channel completed.");
    return eMsgWaitResultHandled;
}

int32_t onProxySource(MsgMessageO*, void*) {
    ModuleTrace(73, 0, TRACE_NORMAL, "Got PROXY SOURCE");
    return eMsgWaitResultHandled;
}

int32_t onRecords(MsgMessageO* message, void*) {
    RepHandleMyRecReceivedMsg(message->body);
    return eMsgWaitResultHandled;
}

int32_t onTimer(MsgMessageO* message, void*) {
    ModuleTrace(74, 0, TRACE_VERBOSE, "Timer called back");
    // Work tied to a timer runs from this message, inside the main loop, and so does not overlap
    // with another handler.
    MsgWaitRunTimerCallback(message);
    return eMsgWaitResultHandled;
}

struct Handler {
    int32_t type;
    MsgWaitHandlerT routine;
};

// dispatch uses the first row whose type fits, so a type belongs in the table once. A new message
// needs a row here, or its sender gets it back as unknown.
const Handler kHandlers[] = {
    {MSG_LOST_RECEIVE_QUEUE_MSG, onFatal},
    {MSG_LOST_SEND_QUEUE_MSG, onFatal},
    {MSG_UNEXPECTED_RECEIVE_ERROR_MSG, onFatal},
    {MSG_UNEXPECTED_SEND_ERROR_MSG, onFatal},
    {MSG_FATAL_SELECT_ERROR_MSG, onFatal},
    {PMGR_KILL_YOURSELF_MSG, onKill},
    {PMGR_TASK_MSG, onTask},
    {NMGR_MACHINE_UP_MSG, onMachine},
    {NMGR_MACHINE_DOWN_MSG, onMachine},
    {PLUGIN_CANCEL_MSG, onCancel},
    {LOGD_CANCEL_REQUEST_MSG, onCancel},
    {PLUGIN_SCREEN_CALLBACK_MSG, onScreenCallback},
    {CLI_PERMISSION_ALLOWED_REQUEST_MSG, onCliPermission},
    {LOGD_LOG_MSG, onLog},
    {LOGD_REQUEST_ENTRIES_MSG, onRequest},
    {LOGD_DUMP_ENTRIES_MSG, LogdHandleDumpEntries},
    {LOGD_DUMP_PROCEED_MSG, LogdHandleDumpProceed},
    {LOGD_LIST_DUMPS_MSG, LogdHandleListDumps},
    {LOGD_PURGE_ENTRIES_MSG, LogdHandlePurgeEntries},
    {LOGD_SET_EVENT_SCREEN_MSG, onEventScreen},
    {LOGD_START_BACKUP_LOGEVENTS_MSG, onLogEventsBackup},
    {LOGD_FINISHED_BACKUP_LOGEVENTS_MSG, onLogEventsBackup},
    {LOGD_FINISHED_RESTORE_LOGEVENTS_MSG, onLogEventsBackup},
    {LOGD_START_BACKUP_LOGS_MSG, onLogsBackup},
    {LOGD_FINISHED_BACKUP_LOGS_MSG, onLogsBackup},
    {LOGD_CLI_REQUEST_MSG, onCliRequest},
    {MSG_CONNECT_MSG, onConnect},
    {MSG_CHANNEL_DOWN_MSG, onChannelDown},
    {MSG_CONNECTED_MSG, onConnected},
    {MSG_PROXY_SOURCE_MSG, onProxySource},
    {LIB_REP_RECEIVED_RECORDS_MSG, onRecords},
    {AUD_CHECK_PRIVILEGE_RESPONSE_MSG, onPrivilegeResponse},
    {TIMER_CALLBACK_MSG, onTimer},
};

/* Messages of the message layer itself that its own handling answers. */
const int32_t kSystem[] = {MSG_PING_MSG, TRACE_TO_FILE_MSG, MSG_UNKNOWN_MSG, CMGR_MACHINE_DOWN_MSG,
                           PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG};

void dispatch(MsgMessageO* message) {
    // The table is asked before the list of system messages, so a row for one of those types would
    // replace the default handling.
    for (const Handler& h : kHandlers)
        if (h.type == message->type) {
            h.routine(message, nullptr);
            return;
        }
    for (int32_t type : kSystem)
        if (type == message->type) {
            MsgWaitDefaultHandlers(message);
            return;
        }
    ModuleTrace(75, 0, TRACE_NORMAL, "Log daemon received unknown message %ld", long(message->type));
    MsgReturnUnknown(message, LocaleGetStaticString("Unknown message received", 1100));
}

} // namespace

/* LogdAskPrivilege - the local auditor's word on the privilege of a logon authorisation */
int32_t LogdAskPrivilege(void* authorisation, const char* privilege) {
    // The auditor address from the plugin data is preferred, with the message layer's own as the
    // fallback. Each failure below returns 0, so a caller cannot tell a refusal from a missing
    // answer.
    PlgDataT* data = PlgData();
    MsgAddressO* auditor = data != nullptr && data->auditorAddress != nullptr
                               ? static_cast<MsgAddressO*>(data->auditorAddress)
                               : MsgAuditorAddress();
    AudCheckPrivilegeRequestO* request = nullptr;
    if (auditor == nullptr ||
        !ObjCreate(&request, AudCheckPrivilegeRequestO, AUD_CHECK_PRIVILEGE_REQUEST_MAGIC,
                   AUD_CHECK_PRIVILEGE_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    // The request gets its own reference because releasing the request gives one back, and the
    // caller still needs its authorisation afterwards.
    ObjIncRefCount(authorisation);
    request->cookie = authorisation;
    request->privilege = StrDuplicateIntoPool(privilege, MemGetDefaultPoolId());
    ModuleTrace(9, 0, TRACE_NORMAL, "CHECKPRIVILEGE(%s)", privilege);
    ModuleTrace(10, 0, TRACE_VERBOSE, "logdaemon sending privilege check to auditor");
    int32_t sent = MsgSendObject(auditor, AUD_CHECK_PRIVILEGE_REQUEST_MSG, request);
    ObjRelease(&request);
    if (!sent) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to send check privilege request to auditor");
        return 0;
    }
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> answer;
    // Waits for this one message type from the auditor, for up to kPrivilegeSeconds. A response
    // that comes later lands in onPrivilegeResponse, which just traces it.
    if (!TimeCreateAndSetTimeout(limit.out(), kPrivilegeSeconds, 0) ||
        MsgWaitExclusiveWithTimeout(answer.out(), auditor, AUD_CHECK_PRIVILEGE_RESPONSE_MSG, limit.p) !=
            eMsgWaitResultSuccess ||
        answer.p == nullptr)
        return 0;
    auto* response = static_cast<AudCheckPrivilegeResponseO*>(answer.p->body);
    if (!ObjCheckType(response, AUD_CHECK_PRIVILEGE_RESPONSE_MAGIC)) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Failed to get a privilege response");
        return 0;
    }
    // The response has to name the privilege that was asked for; a grant for another one counts as
    // 0.
    if (response->privilege == nullptr || strcmp(response->privilege, privilege) != 0) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "Unknow auditor privilege s() response received by logdaemon");
        return 0;
    }
    return response->granted != 0 ? 1 : 0;
}

extern "C" {

int32_t LogdRegisterTemplates(void) {
    ObjTemplateT* t = nullptr;
    // The groups are registered from left to right and the chain ends at the first failure.
    // Objects of these kinds can be created after this, so LogdStart calls it early.
    return LogdPagesRegisterTemplates() && LogdPurgeRegisterTemplates() && LogdEventsRegisterTemplates() &&
           LogdRepTableRegisterTemplates() && LogdCliRegisterTemplates() &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdLiveUpdateO)), LOGD_LIVEUPDATE_MAGIC,
                                     LOGD_LIVEUPDATE_FORMAT, nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogBackupLogFileO)), LOG_BACKUP_LOG_FILE_MAGIC,
                                     LOG_BACKUP_LOG_FILE_FORMAT, nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdBackupReplyO)), LOGD_BACKUP_REPLY_MAGIC,
                                     LOGD_BACKUP_REPLY_FORMAT, nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(CliPermissionAllowedReplyO)),
                                     CLI_PERMISSION_ALLOWED_REPLY_MAGIC, CLI_PERMISSION_ALLOWED_REPLY_FORMAT,
                                     nullptr);
}

int32_t LogdNow(void) {
    int32_t now = 0;
    // When the common time is unavailable, the local clock is used, so there is always a time to
    // stamp a record with.
    return TarnTime(&now) ? now : int32_t(TimeNow());
}

int32_t LogdFilterPasses(const LogFilterO* filter, const LogdRecordT* record) {
    // No filter lets everything pass. A filter without a record to test returns 0.
    if (filter == nullptr || record == nullptr)
        return filter == nullptr;
    ModuleTrace(76, 0, TRACE_LIBVERBOSE, "------------- NEW LOG ENTRY ----------------");
    // The value -1 switches a time limit off, and both limits are inclusive: with a start of 100
    // and an end of 200, records at 100 and at 200 pass, those at 99 and 201 do not.
    if (filter->startTime != -1 && record->time < filter->startTime) {
        ModuleTrace(77, 0, TRACE_LIBVERBOSE, "FILTERED: Too early, start %ld Entry %ld",
                    long(filter->startTime), long(record->time));
        return 0;
    }
    if (filter->endTime != -1 && record->time > filter->endTime) {
        ModuleTrace(78, 0, TRACE_LIBVERBOSE, "FILTERED: Too late");
        return 0;
    }
    if (record->level < filter->minimumLevel) {
        ModuleTrace(79, 0, TRACE_LIBVERBOSE, "FILTERED: Below minimum warning level");
        return 0;
    }
    if (filter->operatorOnly && !record->op) {
        ModuleTrace(80, 0, TRACE_LIBVERBOSE, "FILTERED: Not operator status");
        return 0;
    }
    // A filter with a session turns down records that carry none, before the bytes are compared.
    if (filter->sessionGiven) {
        if (!record->hasSession) {
            ModuleTrace(81, 0, TRACE_LIBVERBOSE, "FILTERED: No session ID in log");
            return 0;
        }
        if (memcmp(filter->session.bytes, record->session.bytes, UNIQUE_SIZE) != 0) {
            ModuleTrace(82, 0, TRACE_LIBVERBOSE, "FILTERED: Mismatched session ID");
            return 0;
        }
    }
    // The test for -1, meaning any job, comes before the conversion to unsigned, where -1 would
    // become 4294967295.
    if (filter->jobId != -1 && uint32_t(filter->jobId) != record->jobId) {
        ModuleTrace(83, 0, TRACE_LIBVERBOSE, "FILTERED: Doesn't match job ID");
        return 0;
    }
    // A null class list sets no limit, while an empty one lets nothing pass. For clients, further
    // down, null and empty both mean no limit.
    if (filter->classes != nullptr && !matchesOne(filter->classes, record->recordClass)) {
        ModuleTrace(84, 0, TRACE_LIBVERBOSE, "FILTERED: Doesn't match classes");
        return 0;
    }
    if (filter->clients != nullptr && filter->clients->count > 0 &&
        !matchesOne(filter->clients, record->client)) {
        ModuleTrace(85, 0, TRACE_LIBVERBOSE, "FILTERED: Doesn't match clients");
        return 0;
    }
    ModuleTrace(86, 0, TRACE_LIBVERBOSE, "Item passed filter!");
    return 1;
}

void* LogdMessageFromRaw(const uint8_t* raw, int32_t size) {
    // A size of zero or less is refused here, before it could reach the allocation or be turned
    // into a huge size_t for memcpy.
    if (raw == nullptr || size <= 0)
        return nullptr;
    LogdMessageO* record = nullptr;
    if (!ObjCreate(&record, LogdMessageO, LOGD_MESSAGE_MAGIC, LOGD_MESSAGE_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    record->data.data = MemAllocateFromPool(size, MemGetDefaultPoolId());
    if (record->data.data == nullptr) {
        ObjRelease(&record);
        return nullptr;
    }
    // The bytes are copied, so the object stays valid whatever the caller does with its buffer.
    // The caller owns the one reference.
    memcpy(record->data.data, raw, size_t(size));
    record->data.size = size;
    return record;
}

int32_t LogdServerInformation(void** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    hv::ScopedObject<PlgScreenO> screen;
    // The caller's pointer has been set to null by now, so it is defined even when this fails.
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return 0;
    PlgScreenO* s = screen.p;
    PlgSetScreenTitle(s, LocaleGetStaticString("Server Information", 1119));
    int32_t tabs = -1, tab = -1, grid = -1, ok = -1;
    PlgCreateTabMgr(s, &tabs, 0);
    PlgCreateTabPage(s, &tab, tabs, LocaleGetStaticString("Information", 1120));
    PlgCreateRowColMgr(s, &grid, tab, 2, 0);
    std::string name = take([] {
        char* v = nullptr;
        CfgGetHalvorenName(&v);
        return v;
    }());
    std::string version = take([] {
        char* v = nullptr;
        CfgGetHalvorenVersion(&v);
        return v;
    }());
    std::string system = take([] {
        char* v = nullptr;
        CfgGetSystemVersion(&v);
        return v;
    }());
    // Both clocks are read close together, before the rows are built, so the skew below is not
    // enlarged by the time that work takes.
    int32_t local = int32_t(TimeNow());
    int32_t tarn = 0;
    bool known = TarnTime(&tarn) != 0;
    std::string source = take([] {
        char* v = nullptr;
        TarnTimeGetSource(&v);
        return v;
    }());
    gridRow(s, grid, LocaleGetStaticString("Halvoren Machine Name", 1122), name);
    gridRow(s, grid, LocaleGetStaticString("Network Name(s)", 1124), hostText(false));
    gridRow(s, grid, LocaleGetStaticString("IP Address(es)", 1125), hostText(true));
    gridRow(s, grid, LocaleGetStaticString("Halvoren Version", 1126), version);
    gridRow(s, grid, LocaleGetStaticString("O.S. Version", 1127), system);
    gridRow(s, grid, LocaleGetStaticString("System Time", 1129), clockText(local));
    gridRow(s, grid, LocaleGetStaticString("Ostrale Time", 1130),
            known ? clockText(tarn) : LocaleGetStaticString("Unknown", 1114));
    gridRow(s, grid, LocaleGetStaticString("Ostrale Time Source", 1131),
            known && !source.empty() ? source : LocaleGetStaticString("Unknown", 1118));
    std::string skew;
    char line[256];
    // The sign picks the text, so the number shown is positive. A local time of 1000 against 990
    // is 10 seconds ahead, 990 against 1000 is 10 behind, and equal values are synchronised.
    // Without the common time the difference would be taken from 0 and is not worked out.
    if (!known) {
        skew = LocaleGetStaticString("Unknown", 1117);
    } else if (local - tarn >= 1) {
        const char* dflt = "System time is '%ld' seconds ahead of Ostrale Time\n";
        snprintf(line, sizeof line, countFormat(LocaleGetStaticString(dflt, 1115), dflt, 1),
                 long(local - tarn));
        skew = line;
    } else if (local - tarn < 0) {
        const char* dflt = "System time is '%ld' seconds behind Ostrale Time\n";
        snprintf(line, sizeof line, countFormat(LocaleGetStaticString(dflt, 1116), dflt, 1),
                 long(tarn - local));
        skew = line;
    } else {
        skew = LocaleGetStaticString("System time and TarnTime are perfectly synchronised\n", 6337);
    }
    gridRow(s, grid, LocaleGetStaticString("Time skew", 1132), skew);
    PlgCreatePushButton(s, &ok, 0, "Ok");
    *out = screen.take();
    return 1;
}

int32_t LogdLogToSelf(int32_t logId, int32_t level, int32_t withServerInfo, const char* format, ...) {
    hv::ScopedObject<void> info;
    // If the information screen cannot be built, info stays null and the message is logged without
    // it.
    if (withServerInfo)
        LogdServerInformation(info.out());
    va_list args;
    va_start(args, format);
    // The text is handed on as a printf format. Text that is not a fixed format belongs in the
    // arguments, as the callers with "%s" do.
    int32_t r = LogMessageVa(logId, level, nullptr, info.p, format, args);
    va_end(args);
    return r;
}

int32_t LogdStart(void) {
    int32_t now = 0;
    if (!TarnTime(&now)) {
        ModuleTrace(87, 0, TRACE_NORMAL, "Can't get tarntime - falling back to TimeNow");
        now = int32_t(TimeNow());
    }
    // Set before anything is served, since requests for the current run alone are cut off at this
    // time.
    LogdSetSessionStart(now);
    LogdRegisterTemplates();
    LogdPagesConfigure();
    std::string freq = take([] {
        char* v = nullptr;
        CfgGetString(&v, "logdaemon.cfg", "Logdaemon", "MsgCheckFreq", "256");
        return v;
    }());
    char* end = nullptr;
    // "12abc" gives 12. Text without a leading number, zero and negative values give 256, so the
    // division in readFor has a positive divisor.
    long parsed = strtol(freq.c_str(), &end, 10);
    gKnobs.checkFreq = end != freq.c_str() && parsed > 0 ? int32_t(parsed) : 256;
    CfgGetInteger(&gKnobs.cacheCount, "logdaemon.cfg", "Logdaemon", "MsgCacheCount", 64);
    // A batch has to hold at least one entry, so zero and negative values go back to the default.
    if (gKnobs.cacheCount < 1)
        gKnobs.cacheCount = 64;
    CfgGetInteger(&gKnobs.progressMs, "logdaemon.cfg", "Logdaemon", "Progress Timeout", 256);
    CfgGetInteger(&gKnobs.externalLevel, "logdaemon.cfg", "Logdaemon",
                  "External Logging Minimum Warning level", 127);
    LogSetClass("Log Daemon");
    // Has to come before the banner below, which is meant to arrive in the daemon's own queue.
    LogSetToSelf(1);
    // Without the local auditor no privilege could be checked, so the start is reported as failed
    // and ends here.
    if (AudConnect(SysLocalMachineName()) != 1) {
        ModuleTrace(88, 1, TRACE_ALWAYS, "Failed to connect to local Auditor");
        ProcSendSODReady(0);
        return 0;
    }
    // This just queues the banner, together with the server information. It is stored when the
    // main loop takes it out, and by then the pages have been started.
    if (!LogdLogToSelf(1113, 64, 1, "%s",
                       LocaleGetStaticString(
                           "============================= LOG DAEMON STARTED ====================", 1113)))
        gBannerStored = true; /* nobody waits behind a banner that never comes */
    // Besides the check in store, every newly created page triggers the purge by page count when
    // that mode is on. The hook is set before LogdPagesStart, so it also covers a page created
    // there.
    LogdSetPageCreatedHook([] {
        if (LogdPageCountMode())
            LogdPageCountPurge();
    });
    LogdSyslogStart(gKnobs.externalLevel);
    if (!LogdPagesStart() || !LogdStartDiskCheck()) {
        ModuleTrace(89, 1, TRACE_ALWAYS, "Failed to initialize log daemon!");
        ProcCleanup(1);
        return 0;
    }
    LogdReadAutoPurgeType();
    // Not fatal: records are still stored without event definitions, they just raise nothing.
    if (!LogdLoadLogEventTypes())
        ModuleTrace(93, 1, TRACE_ALWAYS, "Failed to Load the log event types");
    int32_t monitor = 0;
    CfgGetInteger(&monitor, "monitor.cfg", "Memory Usage", ProcName(), 0);
    ObjSetMonitor(monitor, 0);
    // onRequest adds to this list without a test for null, so it has to exist before the main loop
    // runs.
    gLive = ListNewFromPool(LOGD_LIVEUPDATE_MAGIC, MemGetDefaultPoolId());
    // Sent at the end, when the settings, pages and lists are in place.
    ProcSendSODReady(1);
    return 1;
}

void LogdMainLoop(void) {
    ModuleTrace(90, 0, TRACE_NORMAL, "Log daemon entered main loop ok.");
    CfgGetInteger(&gKnobs.lowTide, "logdaemon.cfg", "Logdaemon", "Message Low Tide", 0);
    CfgGetInteger(&gKnobs.highTide, "logdaemon.cfg", "Logdaemon", "Message High Tide", 0);
    while (!gStop) {
        ObjMonitor();
        int32_t waiting = MsgReceiveCount();
        // Two marks keep the state from flickering. With a low of 100 and a high of 500, 600
        // waiting messages switch it on, 300 leave it as it is and 99 switch it off. Equal marks,
        // as with the defaults of 0, turn the feature off.
        if (gKnobs.lowTide == gKnobs.highTide || waiting < gKnobs.lowTide)
            gTide = false;
        else if (waiting > gKnobs.highTide)
            gTide = true;
        hv::ScopedObject<MsgMessageO> message;
        if (!MsgWaitReceive(message.out(), nullptr) || message.p == nullptr)
            continue;
        // A message that does not pass this check is dropped before dispatch and gets no answer
        // from this loop.
        if (!MsgWaitSenderIsEntitled(message.p))
            continue;
        dispatch(message.p);
    }
    // Reached after onKill has stored the remaining records, so the page can be closed without
    // losing them.
    ObjRelease(&gLive);
    LogdCloseCurrentPage();
}

} // extern "C"
