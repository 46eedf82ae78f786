/*
 * NAME
 *      pmgrtime - the time service: this machine's offset from the domain's time server
 *
 * SYNOPSIS
 *      int32_t TimeSyncUpdate(void);
 *      void    TimeSyncSetSource(const char* server, int32_t joining);
 *      void    TimeSyncStart(void);
 *      int32_t PmgrUtcRequest(MsgMessageO* message, void* cookie);
 *      int32_t PmgrUtcResponse(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      One machine is the time server (timeserver.cfg [Time Synch] "Am Time Server"); every
 *      other process manager asks process 1 of its "Source Time Server" for its system
 *      time a few times ("Synchronization Iterations"), averages the offsets and publishes
 *      the result in the time area of the shared block, where TarnTime reads it. The last
 *      offset is kept in timeserver.cfg [Ostrale Time], so that a restart knows the time
 *      before its first measurement ends. Joining a further server only checks that the
 *      server agrees with the time server within "Server difference threshold".
 *
 *      One PMGR_UTC_REQUEST travels back and forth per exchange, as 1038 out and 1039
 *      back. An answer counts only while its exchange is open, only from process 1 of the
 *      machine that was asked and only when it carries the send time of the last request
 *      of that exchange: anything else is traced and dropped, so that no other process can
 *      move this machine's time.
 *
 *      Time area (TIME_AREA_*, little-endian):
 *
 *      OFFSET  SIZE  DESCRIPTION
 *      0       8     local clock minus server clock, milliseconds, signed
 *      8       4     1 when the offset is valid
 *      12      36    the time server's name, at most 31 characters, zero-filled
 *
 *      PMGR_UTC_REQUEST "I;I;o;b;s;b;i;o;": send time, server time, results (OBJ_INT64
 *      offsets), unknown, source, consistency check, two unused fields.
 *
 * DIAGNOSTICS
 *      Notices go to every server's log daemon; the time events are raised in the class
 *      "Ostrale Time" with the auditors of every server.
 */
#include <string.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "hv/bytes.h"
#include "core/cfg.h"
#include "core/stnz.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "core/trace.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "pmgr.h"
#include "pmgrprocs.h"
#include "pmgrtime.h"
#include "util.h"

HV_TRACE_MODULE("PMGRTIME")

namespace {

using hv::PoolString;
using hv::ScopedObject;

const char kFile[] = "timeserver.cfg";
const char kSynch[] = "Time Synch";
const char kStash[] = "Ostrale Time";
const char kSourceKey[] = "Source Time Server";
const char kEventClass[] = "Ostrale Time";
constexpr int32_t kLevelInformation = 32;
constexpr int32_t kLevelError = 96;
constexpr int32_t kLevelSevere = 112;
constexpr int32_t kAnswerSeconds = 30;
constexpr size_t kSourceChars = 31;

using UtcRequestO = PmgrUtcRequestO;

/* One open exchange of each kind: whom we asked and the send time of the last request. */
struct Exchange {
    bool open = false;
    std::string machine;
    int64_t sendTime = 0;
};
Exchange gUpdate;
Exchange gConsistency;

/* Report-once flags. */
bool gNoSourceReported = false;
bool gUnknownReported = false;
bool gNotRespondingReported = false;

/* ---- Configuration ---- */

bool amTimeServer() {
    int32_t value = 0;
    CfgGetBoolean(&value, kFile, kSynch, "Am Time Server", 0);
    return value != 0;
}

/* configuredSource - "Source Time Server" when the key is present (empty included) */
bool configuredSource(std::string* source) {
    StnzKeyT* key = nullptr;
    if (!CfgGetKey(kFile, kSynch, kSourceKey, &key) || key == nullptr)
        return false;
    StnzReleaseKey(&key);
    PoolString value;
    CfgGetString(&value.p, kFile, kSynch, kSourceKey, "");
    *source = value.p != nullptr ? value.p : "";
    return true;
}

void stash(int32_t age, int64_t offset, const char* source) {
    CfgSetInteger(kFile, kStash, "Age of offset", age);
    CfgSetInt64(kFile, kStash, "Offset From Server", offset);
    CfgSetString(kFile, kStash, "Source of offset", source);
}

void forgetStash() {
    stash(-1, -1, "");
}

/* ---- The time area ---- */

unsigned char* area() {
    return static_cast<unsigned char*>(PmgrTimeArea());
}

void setArea(int64_t offset, int32_t valid, const char* source) {
    unsigned char* a = area();
    if (a == nullptr)
        return;
    memset(a + TIME_AREA_SOURCE_AT, 0, TIME_AREA_SOURCE_SIZE);
    if (source != nullptr)
        memcpy(a + TIME_AREA_SOURCE_AT, source, strnlen(source, kSourceChars));
    hv::PutLe64(a + TIME_AREA_OFFSET_AT, uint64_t(offset));
    hv::PutLe32(a + TIME_AREA_VALID_AT, uint32_t(valid));
}

void clearArea() {
    setArea(0, 0, nullptr);
}

bool areaValid(int64_t* offset, std::string* source) {
    unsigned char* a = area();
    if (a == nullptr || hv::GetLe32(a + TIME_AREA_VALID_AT) != 1)
        return false;
    if (offset != nullptr)
        *offset = int64_t(hv::GetLe64(a + TIME_AREA_OFFSET_AT));
    if (source != nullptr)
        source->assign(reinterpret_cast<const char*>(a + TIME_AREA_SOURCE_AT),
                       strnlen(reinterpret_cast<const char*>(a + TIME_AREA_SOURCE_AT), kSourceChars));
    return true;
}

/* ---- Notices ---- */

/* notice - the text to every server's log daemon and, with an event name, to their auditors */
void notice(int32_t level, const char* event, const char* format, ...) __attribute__((format(printf, 3, 4)));
void notice(int32_t level, const char* event, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    StrFormatVa(text, int32_t(sizeof text), format, args);
    va_end(args);
    UtilLogToAllServers(text, level, nullptr);
    if (event == nullptr)
        return;
    AudEventMsgO* message = nullptr;
    if (!AudCreateEventMsg(&message, text) || message == nullptr)
        return;
    AudRaiseEventVa(event, kEventClass, 1, 0, nullptr, message, nullptr);
    ObjRelease(&message);
}

/* ---- Requests ---- */

UtcRequestO* newRequest(bool consistency) {
    UtcRequestO* request = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&request), int32_t(sizeof(UtcRequestO)),
                           PMGR_UTC_REQUEST_MAGIC, PMGR_UTC_REQUEST_FORMAT, nullptr, MemGetDefaultPoolId()))
        return nullptr;
    request->results = ListNewFromPool(OBJ_INT64_MAGIC, MemGetDefaultPoolId());
    request->consistency = consistency ? 1 : 0;
    return request;
}

void onUpdateAlarm(void*);
void onConsistencyAlarm(void*);

TimerRoutineT alarmOf(bool consistency) {
    return consistency ? onConsistencyAlarm : onUpdateAlarm;
}

/* armAnswerAlarm - the exchange kind's 30-second alarm, replacing an older one */
void armAnswerAlarm(bool consistency) {
    TimrResetAlarm(alarmOf(consistency), nullptr);
    TimeOffsetO* wait = nullptr;
    if (TimeCreateOffset(&wait, kAnswerSeconds, 0) && wait != nullptr)
        TimrSetAlarmRelative(alarmOf(consistency), nullptr, wait);
    ObjRelease(&wait);
}

/* sendRequest - 1038 to process 1 of the machine, send time now; opens the exchange */
bool sendRequest(UtcRequestO* request, const std::string& machine) {
    ScopedObject<MsgAddressO> to;
    if (!MsgCreateAddress(&to.p, machine.c_str(), PMGR_PROCESS_ID) || to.p == nullptr)
        return false;
    Exchange& exchange = request->consistency ? gConsistency : gUpdate;
    request->sendTime = TimeNowAsInt64();
    exchange.open = true;
    exchange.machine = machine;
    exchange.sendTime = request->sendTime;
    MsgSendObject(to.p, PMGR_UTC_REQUEST_MSG, request);
    ModuleTrace(20, 0, TRACE_NORMAL, "Setting 30 second timeout alarm");
    armAnswerAlarm(request->consistency != 0);
    return true;
}

/* ---- Alarms ---- */

void onUpdateAlarm(void*) {
    gUpdate.open = false;
    ModuleTrace(1, 1, TRACE_ALWAYS, "Time server failed to respond!");
    if (gNotRespondingReported)
        return;
    notice(kLevelError, "Time Server Not Responding", "Time server for '%s' is not responding!",
           PmgrMachineName());
    gNotRespondingReported = true;
}

void onConsistencyAlarm(void*) {
    gConsistency.open = false;
    ModuleTrace(2, 1, TRACE_ALWAYS, "Second server failed to respond!");
    notice(kLevelSevere, nullptr, "Server for '%s' is not responding! - cannot check UTC consistency",
           PmgrMachineName());
}

int32_t refreshSeconds() {
    int32_t seconds = 30;
    CfgGetInteger(&seconds, kFile, kSynch, "Synchronization refresh frequency", 30);
    return seconds > 0 ? seconds : 30;
}

void onRefresh(void*);

void armRefresh() {
    int32_t seconds = refreshSeconds();
    ModuleTrace(3, 0, TRACE_NORMAL, "Will refresh TarnTime in '%ld' seconds", long(seconds));
    TimeOffsetO* wait = nullptr;
    if (TimeCreateOffset(&wait, seconds, 0) && wait != nullptr)
        TimrSetAlarmRelative(onRefresh, nullptr, wait);
    ObjRelease(&wait);
}

void onRefresh(void*) {
    ModuleTrace(4, 0, TRACE_NORMAL, "Refresh TarnTime");
    TimeSyncUpdate();
    int64_t now = 0;
    std::string shown = TarnTimeAsInt64(&now) ? std::to_string(now) : "unknown";
    ModuleTrace(5, 0, TRACE_NORMAL, "Updated TarnTime = '%s'", shown.c_str());
    armRefresh();
}

/* ---- Answers ---- */

/* expected - the exchange this answer belongs to, or null: open, from process 1 of the
 * machine asked (never over a channel), carrying the send time of the last request */
Exchange* expected(const MsgMessageO* message, const UtcRequestO* answer) {
    Exchange& exchange = answer->consistency ? gConsistency : gUpdate;
    if (!exchange.open || message->source == nullptr || MsgIsFromAChannel(message))
        return nullptr;
    if (MsgGetProcessId(message->source) != PMGR_PROCESS_ID || answer->sendTime != exchange.sendTime)
        return nullptr;
    bool asked = StrCompareNoCase(exchange.machine.c_str(), PmgrMachineName()) == 0
                     ? MsgIsFromLocalMachine(message) != 0
                     : StrCompareNoCase(PmgrRequesterMachine(message).c_str(), exchange.machine.c_str()) == 0;
    return asked ? &exchange : nullptr;
}

std::vector<int64_t> resultsOf(const UtcRequestO* answer) {
    std::vector<int64_t> values;
    if (answer->results == nullptr)
        return values;
    for (ListNodeO* node = answer->results->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, OBJ_INT64_MAGIC))
            values.push_back(static_cast<ObjInt64O*>(node->item)->value);
    return values;
}

void unknownAnswer(const UtcRequestO* answer, const std::string& server) {
    if (answer->consistency) {
        notice(kLevelSevere, "Server Time Unknown",
               "Server '%s' doesn't know Ostrale Time! Please ensure time consistency with Time Server",
               server.c_str());
        return;
    }
    ModuleTrace(6, 0, TRACE_NORMAL, "Timeserver doesn't know the time");
    forgetStash();
    clearArea();
    if (gUnknownReported)
        return;
    notice(kLevelSevere, "Server Time Unknown",
           "Time Server '%s' doesn't know Ostrale Time -  please fix (reported from client %s)",
           server.c_str(), PmgrMachineName());
    gUnknownReported = true;
}

void checkConsistency(int64_t average, const std::string& server) {
    if (!areaValid(nullptr, nullptr))
        return;
    ModuleTrace(7, 0, TRACE_NORMAL, "Checking delta for consistency with timeserver...");
    int64_t stored = 0;
    CfgGetInt64(&stored, kFile, kStash, "Offset From Server", 0);
    ModuleTrace(8, 0, TRACE_NORMAL, "TS delta = %lld", static_cast<long long>(stored));
    __int128 wide = __int128(stored) - __int128(average);
    long long difference = static_cast<long long>(wide < 0 ? -wide : wide);
    ModuleTrace(9, 0, TRACE_NORMAL, "Difference = %lld", difference);
    int64_t threshold = 1000;
    CfgGetInt64(&threshold, kFile, kSynch, "Server difference threshold", 1000);
    ModuleTrace(10, 0, TRACE_NORMAL, "Threshold = %lld", static_cast<long long>(threshold));
    if (TimeSyncWithinThreshold(stored, average, threshold)) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Server is within time difference threshold");
        return;
    }
    ModuleTrace(12, 0, TRACE_NORMAL, "Server is outside time difference threshold");
    std::string source;
    if (!configuredSource(&source) || source.empty())
        source = "<UNKNOWN>";
    notice(kLevelSevere, "Server Time Inconsistency",
           "Time for servers '%s' and '%s' are out of sync by %lld ms. Please resolve this problem",
           source.c_str(), server.c_str(), difference);
}

void completeUpdate(int64_t average, int64_t now, const UtcRequestO* answer) {
    const char* source = answer->source != nullptr ? answer->source : "";
    stash(int32_t(now / 1000), average, source);
    setArea(average, 1, source);
}

} // namespace

extern "C" {

/* TimeSyncUpdate - one measurement cycle of this machine */
int32_t TimeSyncUpdate(void) {
    if (amTimeServer()) {
        ModuleTrace(13, 0, TRACE_NORMAL, "We are the timeserver - UTC offset is zero");
        setArea(0, 1, PmgrMachineName());
        return 1;
    }
    std::string source;
    if (configuredSource(&source)) {
        int32_t age = -1;
        int64_t offset = -1;
        StnzKeyT* key = nullptr;
        CfgGetInteger(&age, kFile, kStash, "Age of offset", -1);
        bool haveOffset = CfgGetKey(kFile, kStash, "Offset From Server", &key) && key != nullptr;
        StnzReleaseKey(&key);
        if (age != -1 && haveOffset && CfgGetInt64(&offset, kFile, kStash, "Offset From Server", -1)) {
            ModuleTrace(14, 0, TRACE_NORMAL, "Loading stashed UTC offset");
            PoolString from;
            CfgGetString(&from.p, kFile, kStash, "Source of offset", "<unknown>");
            setArea(offset, 1, from.p != nullptr && from.p[0] != '\0' ? from.p : "<unknown>");
        }
        ModuleTrace(15, 0, TRACE_NORMAL, "Will update time from '%s'", source.c_str());
        ScopedObject<UtcRequestO> request;
        request.p = newRequest(false);
        ModuleTrace(16, 0, TRACE_NORMAL, "Sending UTC request");
        /* An empty name (a removed source) is no machine: nothing is sent. */
        if (request.p == nullptr || source.empty() || !sendRequest(request.p, source)) {
            ModuleTrace(17, 1, TRACE_ALWAYS, "Failed to create process manager address");
            return 0;
        }
        gNoSourceReported = false;
        return 1;
    }
    if (!gNoSourceReported) {
        notice(kLevelSevere, "No Time Source", "System '%s' has no configured time source!",
               PmgrMachineName());
        ModuleTrace(18, 1, TRACE_ALWAYS, "No timeserver configured!");
        gNoSourceReported = true;
    }
    clearArea();
    forgetStash();
    return 0;
}

/* TimeSyncSetSource - a server takes this machine in (joining) or lets it go */
void TimeSyncSetSource(const char* server, int32_t joining) {
    const char* name = server != nullptr ? server : "";
    if (amTimeServer()) {
        ModuleTrace(19, 0, TRACE_NORMAL, "This machine IS the time server");
        notice(kLevelInformation, nullptr,
               "Client '%s' doesn't change time source, since it is itself a timeserver", PmgrMachineName());
        return;
    }
    std::string source;
    bool configured = configuredSource(&source);
    if (configured || !joining) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Timeserver already configured to '%s'", source.c_str());
        if (joining) {
            ModuleTrace(22, 0, TRACE_NORMAL, "Will check time consistency between servers '%s' and '%s'",
                        source.c_str(), name);
            ModuleTrace(23, 0, TRACE_NORMAL, "Sending UTC request to second server");
            ScopedObject<UtcRequestO> request;
            request.p = newRequest(true);
            if (request.p == nullptr || name[0] == '\0' || !sendRequest(request.p, name))
                ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to build message address");
        } else if (configured && StrCompareNoCase(source.c_str(), name) == 0) {
            ModuleTrace(25, 0, TRACE_NORMAL, "Removing time source!");
            CfgSetString(kFile, kSynch, kSourceKey, "");
            notice(kLevelSevere, "Time Server Removed",
                   "Client '%s' was receiving time from '%s'. Please reconfigure his time source",
                   PmgrMachineName(), name);
        }
        return;
    }
    ModuleTrace(26, 0, TRACE_NORMAL, "Setting time source to '%s'", name);
    CfgSetString(kFile, kSynch, kSourceKey, name);
    notice(kLevelInformation, "Time Server Changed", "System '%s' now slaves time to '%s'", PmgrMachineName(),
           name);
    TimeSyncUpdate();
}

/* TimeSyncStart - the measurement of start-up and the refresh alarm */
void TimeSyncStart(void) {
    TimeSyncUpdate();
    armRefresh();
}

/* PmgrUtcRequest - PMGR_UTC_REQUEST_MSG: our system time for whoever asks */
int32_t PmgrUtcRequest(MsgMessageO* message, void*) {
    ModuleTrace(27, 0, TRACE_NORMAL, "Got request for our UTC time");
    if (message == nullptr || !ObjCheckType(message->body, PMGR_UTC_REQUEST_MAGIC)) {
        ModuleTrace(28, 1, TRACE_ALWAYS, "Bad request object");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<UtcRequestO*>(message->body);
    int64_t offset = 0;
    std::string source;
    if (areaValid(&offset, &source)) {
        request->serverTime = TimeNowAsInt64() - offset;
        if (request->source != nullptr)
            MemFree(&request->source);
        request->source = StrDuplicateIntoPool(source.c_str(), MemGetDefaultPoolId());
    } else {
        ModuleTrace(29, 0, TRACE_NORMAL, "Don't know what Ostrale Time is!");
        request->unknown = 1;
    }
    MsgSendReply(message, PMGR_UTC_RESPONSE_MSG, request);
    ModuleTrace(30, 0, TRACE_NORMAL, "Sent response back to source");
    return eMsgWaitResultHandled;
}

/* PmgrUtcResponse - PMGR_UTC_RESPONSE_MSG: one answer of an open exchange */
int32_t PmgrUtcResponse(MsgMessageO* message, void*) {
    int64_t now = TimeNowAsInt64();
    if (message == nullptr || !ObjCheckType(message->body, PMGR_UTC_REQUEST_MAGIC)) {
        ModuleTrace(31, 1, TRACE_ALWAYS, "Have no context! Aborting procedure...");
        return eMsgWaitResultHandled;
    }
    auto* answer = static_cast<UtcRequestO*>(message->body);
    std::string server = PmgrRequesterMachine(message);
    Exchange* exchange = expected(message, answer);
    if (exchange == nullptr) {
        ModuleTrace(32, 1, TRACE_ALWAYS,
                    "Dropping a time answer from '%s' process %ld that no open exchange asked for",
                    server.c_str(), long(message->source != nullptr ? MsgGetProcessId(message->source) : -1));
        return eMsgWaitResultHandled;
    }
    gNotRespondingReported = false;
    bool consistency = answer->consistency != 0;
    TimrResetAlarm(alarmOf(consistency), nullptr);
    ModuleTrace(33, 0, TRACE_NORMAL,
                consistency ? "Disarmed consistency timeout handler" : "Disarmed update timeout handler");
    if (answer->unknown) {
        exchange->open = false;
        unknownAnswer(answer, server);
        return eMsgWaitResultHandled;
    }
    if (!consistency)
        gUnknownReported = false;
    int64_t roundTrip = now - answer->sendTime;
    ModuleTrace(34, 0, TRACE_NORMAL, "Request roundtrip was '%lld' ms", static_cast<long long>(roundTrip));
    int64_t offset = TimeSyncOffset(now, answer->sendTime, answer->serverTime);
    ModuleTrace(35, 0, TRACE_NORMAL, "Ostrale Time is local time minus %lld ms",
                static_cast<long long>(offset));
    ScopedObject<ObjInt64O> item;
    item.p = ObjInt64New(offset);
    if (answer->results == nullptr)
        answer->results = ListNewFromPool(OBJ_INT64_MAGIC, MemGetDefaultPoolId());
    if (item.p != nullptr && answer->results != nullptr)
        ListAddLastItem(answer->results, item.p);
    std::vector<int64_t> results = resultsOf(answer);
    int32_t wanted = 5;
    CfgGetInteger(&wanted, kFile, kSynch, "Synchronization Iterations", 5);
    ModuleTrace(36, 0, TRACE_NORMAL, "Need '%ld' results, have '%ld'", long(wanted), long(results.size()));
    if (int64_t(results.size()) < int64_t(wanted)) {
        ModuleTrace(37, 0, TRACE_NORMAL, "Sending another UTC request");
        if (!sendRequest(answer, exchange->machine))
            exchange->open = false;
        return eMsgWaitResultHandled;
    }
    exchange->open = false;
    ModuleTrace(38, 0, TRACE_NORMAL, "Have gathered all time delta requests");
    int64_t average = TimeSyncAverage(results.data(), int32_t(results.size()));
    ModuleTrace(39, 0, TRACE_NORMAL, "Average time delta = '%lld'", static_cast<long long>(average));
    if (consistency)
        checkConsistency(average, server);
    else
        completeUpdate(average, now, answer);
    return eMsgWaitResultHandled;
}

} /* extern "C" */
