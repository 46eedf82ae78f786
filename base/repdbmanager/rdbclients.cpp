/*
 * NAME
 *      rdbclients - gathering statistics from the clients: the daily gather window
 *
 * DESCRIPTION
 *      Times of day are compared in whole seconds of the local day. The next window start
 *      is found through mktime on the candidate's own date, so that a change of daylight
 *      saving time between the two still gives the start's local time.
 *
 *      clients.bin is rewritten through a ".new" file, so that a crash leaves the old list
 *      or the new one. Entries read from it are checked before they are kept: a file that
 *      holds anything but client entries with names starts a new list.
 */
#include "repdbmanager/rdbclients.h"

#include <ctype.h>
#include <strings.h>
#include <string.h>
#include <time.h>

#include <string>

#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "repdbmanager/rdbstore.h"
#include "repdbmanager/repdbmngr.h"

HV_TRACE_MODULE("RDBCCOMM")

namespace {

constexpr int32_t kDayEnd = 23 * 3600 + 59 * 60 + 59;

int32_t gWindowStart = 0;
int32_t gWindowEnd = kDayEnd;

ListO* gClients = nullptr; /* LIST of RDB_CLIENT_INFO, in polling order */
bool gHandlerAdded = false;

/* CORE_CLIENT_EVENT_DETAILS, format "s;i;o;": the detail of a client event */
typedef struct ClientEventDetailsO {
    char* client;    /* s */
    int32_t version; /* i */
    void* spare;     /* o */
} ClientEventDetailsO;

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

std::string clientsFile() {
    return std::string(RDBGetDatabaseDir() != nullptr ? RDBGetDatabaseDir() : ".") + "/clients.bin";
}

/* newClient - an unregistered entry of the client list (one reference taken) */
RdbClientInfoO* newClient(const char* name, int32_t fromEvent) {
    RdbClientInfoO* client = nullptr;
    if (ObjCreate(&client, RdbClientInfoO, RDB_CLIENT_INFO_MAGIC, RDB_CLIENT_INFO_FORMAT, pool()) != 1)
        return nullptr;
    client->name = StrDuplicateIntoPool(name, pool());
    client->fromEvent = fromEvent;
    return client;
}

/* findClient - the first entry of the name, ignoring case, or null */
ListNodeO* findClient(const char* name) {
    if (gClients == nullptr || name == nullptr)
        return nullptr;
    for (ListNodeO* node = gClients->first; node != nullptr; node = node->next)
        if (strcasecmp(static_cast<RdbClientInfoO*>(node->item)->name, name) == 0)
            return node;
    return nullptr;
}

/* saveClients - rewrites clients.bin with the whole list */
int32_t saveClients() {
    if (gClients == nullptr || RDBSafeSerializeToFile(gClients, clientsFile()) != 1) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Cannot save clients list to '%s'", clientsFile().c_str());
        return 0;
    }
    return 1;
}

/* loadedList - clients.bin when it is a list of named client entries, else null */
ListO* loadedList() {
    hv::ScopedObject<void> object;
    if (ObjReconstructFromFile(object.out(), clientsFile().c_str()) != 1 ||
        !ObjCheckType(object.p, LIST_MAGIC))
        return nullptr;
    auto* list = static_cast<ListO*>(object.p);
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* client = static_cast<RdbClientInfoO*>(node->item);
        if (!ObjCheckType(client, RDB_CLIENT_INFO_MAGIC) || client->name == nullptr ||
            client->name[0] == '\0')
            return nullptr;
    }
    object.p = nullptr;
    return list;
}

/* listedIn - whether the name is in a LIST of OBJ_STRING, ignoring case */
bool listedIn(ListO* names, const char* name) {
    if (names == nullptr)
        return false;
    for (ListNodeO* node = names->first; node != nullptr; node = node->next) {
        const char* other = ObjGetString(node->item);
        if (other != nullptr && strcasecmp(other, name) == 0)
            return true;
    }
    return false;
}

/* eventClient - the client name of a client event's details, or null */
const char* eventClient(AudEventRaisedO* event) {
    if (!ObjCheckType(event->objects, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* node = static_cast<ListO*>(event->objects)->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, CORE_CLIENT_EVENT_DETAILS_MAGIC))
            return static_cast<ClientEventDetailsO*>(node->item)->client;
    return nullptr;
}

/* twoDigits - the number of two digits at text, moving past them; -1 when there are none */
int32_t twoDigits(const char*& text) {
    if (!isdigit(static_cast<unsigned char>(text[0])) || !isdigit(static_cast<unsigned char>(text[1])))
        return -1;
    const int32_t value = (text[0] - '0') * 10 + (text[1] - '0');
    text += 2;
    return value;
}

} // namespace

extern "C" {

/* RDBParseTimeOfDay - "HH:MM:SS" or "HHMMSS" as seconds of the day */
int32_t RDBParseTimeOfDay(const char* text, int32_t* seconds) {
    if (text == nullptr || seconds == nullptr)
        return 0;
    const char* at = text;
    const int32_t hour = twoDigits(at);
    if (*at == ':')
        at++;
    const int32_t minute = twoDigits(at);
    if (*at == ':')
        at++;
    const int32_t second = twoDigits(at);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || *at != '\0')
        return 0;
    *seconds = hour * 3600 + minute * 60 + second;
    return 1;
}

/* RDBSetGatherWindow - the window's start and end, defaults for what does not parse */
void RDBSetGatherWindow(const char* start, const char* end) {
    if (RDBParseTimeOfDay(start, &gWindowStart) != 1) {
        ModuleTrace(1, 1, TRACE_ALWAYS,
                    "Cannot convert gather window start string '%s'. Using default of 00:00:00",
                    start != nullptr ? start : "");
        gWindowStart = 0;
    }
    if (RDBParseTimeOfDay(end, &gWindowEnd) != 1) {
        ModuleTrace(2, 1, TRACE_ALWAYS,
                    "Cannot convert gather window end string '%s'. Using default of 23:59:59",
                    end != nullptr ? end : "");
        gWindowEnd = kDayEnd;
    }
}

/* RDBGetGatherWindow - the window in seconds of the day */
void RDBGetGatherWindow(int32_t* start, int32_t* end) {
    if (start != nullptr)
        *start = gWindowStart;
    if (end != nullptr)
        *end = gWindowEnd;
}

/* RDBNextPollTime - the candidate time of the next poll, moved to the window's next start */
int32_t RDBNextPollTime(int32_t lastPoll, int32_t now, int32_t frequency) {
    int32_t candidate = lastPoll + frequency;
    if (now > candidate)
        candidate = now;
    const time_t at = candidate;
    struct tm local;
    if (localtime_r(&at, &local) == nullptr)
        return candidate;
    const int32_t day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const bool inWindow = gWindowStart <= gWindowEnd ? gWindowStart <= day && day <= gWindowEnd
                                                     : day <= gWindowEnd || day >= gWindowStart;
    if (inWindow)
        return candidate;
    if (day > gWindowStart)
        local.tm_mday += 1;
    local.tm_hour = gWindowStart / 3600;
    local.tm_min = gWindowStart / 60 % 60;
    local.tm_sec = gWindowStart % 60;
    local.tm_isdst = -1;
    const time_t start = mktime(&local);
    return start == time_t(-1) ? candidate : int32_t(start);
}

/* RDBClientsLoad - clients.bin kept to the server's clients, new ones appended */
int32_t RDBClientsLoad(ListO* clients) {
    ObjRelease(&gClients);
    gClients = loadedList();
    if (gClients == nullptr) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Cannot load existing clients list. Create new one.");
        gClients = ListNewFromPool(RDB_CLIENT_INFO_MAGIC, pool());
        if (gClients == nullptr)
            return 0;
    }
    for (ListNodeO* node = gClients->first; node != nullptr;) {
        ListNodeO* next = node->next;
        auto* client = static_cast<RdbClientInfoO*>(node->item);
        if (!listedIn(clients, client->name)) {
            ModuleTrace(12, 0, TRACE_NORMAL,
                        "Stats client '%s' is no longer a client of this server. Forget about client.",
                        client->name);
            ListRemoveItem(node);
        }
        node = next;
    }
    if (clients != nullptr)
        for (ListNodeO* node = clients->first; node != nullptr; node = node->next) {
            const char* name = ObjGetString(node->item);
            if (name == nullptr || name[0] == '\0' || findClient(name) != nullptr)
                continue;
            hv::ScopedObject<RdbClientInfoO> client(newClient(name, 0));
            if (client.p == nullptr || ListAddLastItem(gClients, client.p) != 1)
                return 0;
        }
    saveClients();
    return 1;
}

/* RDBGetClients - the client list, in polling order (not a new reference) */
ListO* RDBGetClients(void) {
    return gClients;
}

/* RDBClientAdded - a new client, polled next */
int32_t RDBClientAdded(const char* name) {
    if (gClients == nullptr || name == nullptr || name[0] == '\0')
        return 0;
    if (ListNodeO* node = findClient(name))
        ListRemoveItem(node);
    hv::ScopedObject<RdbClientInfoO> client(newClient(name, 1));
    if (client.p == nullptr || ListAddFirstItem(gClients, client.p) != 1)
        return 0;
    ModuleTrace(13, 0, TRACE_NORMAL, "Added new stats client '%s'", name);
    return saveClients();
}

/* RDBClientRemoved - a client no longer polled */
int32_t RDBClientRemoved(const char* name) {
    ListNodeO* node = findClient(name);
    if (node == nullptr) {
        ModuleTrace(14, 0, TRACE_NORMAL, "Removed client '%s' is not a stats client. Ignoring.",
                    name != nullptr ? name : "");
        return 0;
    }
    ListRemoveItem(node);
    ModuleTrace(15, 0, TRACE_NORMAL, "Removed stats client '%s'", name);
    return saveClients();
}

/* RDBClientsEvent - AUD_EVENT_RAISED_MSG: client additions and removals */
int32_t RDBClientsEvent(MsgMessageO* message, void*) {
    auto* event = static_cast<AudEventRaisedO*>(message != nullptr ? message->body : nullptr);
    if (!ObjCheckType(event, AUD_EVENT_RAISED_MAGIC) || event->name == nullptr) {
        ModuleTrace(16, 1, TRACE_ALWAYS, "Bad event raised object");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(17, 0, TRACE_NORMAL, "Heard event '%s'", event->name);
    AudAcknowledgeEvent(event);
    const bool added = strcmp(event->name, "Client Added") == 0;
    if (!added && strcmp(event->name, "Client Removed") != 0) {
        ModuleTrace(18, 0, TRACE_NORMAL, "Wasn't expecting to hear about event '%s'. Ignoring.", event->name);
        return eMsgWaitResultHandled;
    }
    const char* name = eventClient(event);
    if (name == nullptr) {
        ModuleTrace(19, 1, TRACE_ALWAYS, "Event '%s' names no client", event->name);
        return eMsgWaitResultHandled;
    }
    if (added)
        RDBClientAdded(name);
    else
        RDBClientRemoved(name);
    return eMsgWaitResultHandled;
}

/* RDBClientsStart - the client list and its events */
int32_t RDBClientsStart(void) {
    hv::ScopedObject<ListO> clients;
    if (CfgGetRealClientList(clients.out()) != 1)
        ModuleTrace(20, 0, TRACE_NORMAL, "No real clients in the client list");
    if (RDBClientsLoad(clients.p) != 1)
        return 0;
    if (AudInformOnEvent("Client Added", "Machines") != 1)
        ModuleTrace(21, 1, TRACE_ALWAYS,
                    "Warning - cannot register to hear about new clients. Wont collect stats from any new "
                    "clients.");
    if (AudInformOnEvent("Client Removed", "Machines") != 1)
        ModuleTrace(22, 1, TRACE_ALWAYS, "Warning - cannot register to hear about removed clients.");
    gHandlerAdded = MsgWaitAddHandler(AUD_EVENT_RAISED_MSG, RDBClientsEvent, nullptr) == 1;
    return 1;
}

/* RDBClientsStop - the handler removed and the list released. The event registrations are
 * not cancelled: a cancel waits for the auditor's answer without a limit, and at a shutdown
 * of the machine the auditor may already be gone; it drops the registrations of a process
 * that has ended. */
void RDBClientsStop(void) {
    if (gHandlerAdded)
        MsgWaitRemoveHandler(AUD_EVENT_RAISED_MSG, RDBClientsEvent, nullptr);
    gHandlerAdded = false;
    ObjRelease(&gClients);
}

} // extern "C"
