/*
 * NAME
 *      rdbclients - gathering statistics from the clients: the window, the client list, the contacts
 *
 * DESCRIPTION
 *      Times of day are compared in whole seconds of the local day. The next window start
 *      is found through mktime on the candidate's own date, so that a change of daylight
 *      saving time between the two still gives the start's local time.
 *
 *      clients.bin is rewritten through a ".new" file, so that a crash leaves the old list
 *      or the new one. Entries read from it are checked before they are kept: a file that
 *      holds anything but client entries with names starts a new list.
 *
 *      The reports library holds its receive cookie as an object, so a receive's cookie is
 *      its RDB_SREC_RECEIVE_CHANNEL, and the block state that rdbtrans keeps for it is found
 *      by that object. A contact's time-out alarm has the contact as its cookie and is
 *      cancelled whenever the contact ends, before the contact can be released.
 */
#include "repdbmanager/rdbclients.h"

#include <ctype.h>
#include <strings.h>
#include <string.h>
#include <time.h>

#include <map>
#include <string>

#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/cmgr.h"
#include "messages/msgtypes.h"
#include "messages/statsmgr.h"
#include "reports/repsrecs.h"
#include "repdbmanager/rdbstore.h"
#include "repdbmanager/rdbtrans.h"
#include "stats/statconnect.h"
#include "repdbmanager/repdbmngr.h"

HV_TRACE_MODULE("RDBCCOMM")

namespace {

constexpr int32_t kDayEnd = 23 * 3600 + 59 * 60 + 59;

int32_t gWindowStart = 0;
int32_t gWindowEnd = kDayEnd;

ListO* gClients = nullptr; /* LIST of RDB_CLIENT_INFO, in polling order */
bool gHandlerAdded = false;

constexpr int32_t kContactTimeout = 40;
constexpr int32_t kStatsManagerProcess = 9;

ListO* gContacts = nullptr; /* LIST of RDB_CONTACT, newest first */
int32_t gNextContactId = 10;
int32_t gFrequency = 300;
int32_t gLastPoll = 0;
bool gPollAlarmSet = false;
bool gContactHandlersAdded = false;
std::string gFirstTried; /* the first client tried in the current poll, "" for none */
/* the rdbtrans block state of each receive, by its cookie */
std::map<RdbSRecReceiveChannelO*, RdbSRecReceive> gReceives;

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
        ModuleTrace(10, 1, TRACE_ALWAYS, "Warning: Failed to serialize clients list");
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

} // extern "C"

namespace {

void contactNextClient();

/* clientName - the contact's client name, never null */
const char* clientName(RdbContactO* contact) {
    return contact != nullptr && contact->client != nullptr && contact->client->name != nullptr
               ? contact->client->name
               : "";
}

/* findContactById - the contact of the id, or null */
RdbContactO* findContactById(int32_t id) {
    if (gContacts == nullptr)
        return nullptr;
    for (ListNodeO* node = gContacts->first; node != nullptr; node = node->next)
        if (static_cast<RdbContactO*>(node->item)->id == id)
            return static_cast<RdbContactO*>(node->item);
    return nullptr;
}

/* findContactByMachine - the contact with the machine's client, ignoring case, or null */
RdbContactO* findContactByMachine(const char* machine) {
    if (gContacts == nullptr || machine == nullptr)
        return nullptr;
    for (ListNodeO* node = gContacts->first; node != nullptr; node = node->next)
        if (strcasecmp(clientName(static_cast<RdbContactO*>(node->item)), machine) == 0)
            return static_cast<RdbContactO*>(node->item);
    return nullptr;
}

/* onContactTimeout - no answer within the time-out: the contact is given up */
void onContactTimeout(void* cookie);

/* cancelContactTimeout - the contact's pending time-out, if any, removed */
void cancelContactTimeout(RdbContactO* contact) {
    TimrResetAlarm(onContactTimeout, contact);
}

/* setContactTimeout - the 40-second time-out of a task given */
bool setContactTimeout(RdbContactO* contact) {
    hv::ScopedObject<TimeTimeoutO> due;
    return TimeCreateAndSetTimeout(due.out(), kContactTimeout, 0) == 1 &&
           TimrSetAlarm(onContactTimeout, contact, due.p) == 1;
}

/* endContact - the contact's time-out cancelled and the contact removed by its id */
void endContact(RdbContactO* contact) {
    if (contact == nullptr || gContacts == nullptr)
        return;
    cancelContactTimeout(contact);
    const int32_t id = contact->id;
    for (ListNodeO* node = gContacts->first; node != nullptr; node = node->next)
        if (static_cast<RdbContactO*>(node->item)->id == id) {
            ListRemoveItem(node);
            return;
        }
}

/* endAndSchedule - the usual end of a contact: removed, and the next poll scheduled */
void endAndSchedule(RdbContactO* contact) {
    endContact(contact);
    RDBSetAlarmForNextPoll();
}

/* giveTask - a task of the interface to the client's "Stats Manager", the contact id as task id */
bool giveTask(RdbContactO* contact, int32_t interfaceType, void* body) {
    hv::ScopedObject<ProcAddressO> address;
    if (ProcCreateAddress(address.out(), clientName(contact), STAT_MANAGER_SERVICE, interfaceType) != 1)
        return false;
    return ProcGiveServiceATask(address.p, nullptr, nullptr, 0, body, contact->id) == 1;
}

/* askForStats - the give-statistics task: state 2 and the time-out, or the contact ended */
void askForStats(RdbContactO* contact) {
    hv::ScopedObject<StatGiveStatsRequestO> give;
    if (ObjCreate(give.out(), StatGiveStatsRequestO, STAT_GIVE_STATS_REQUEST_MAGIC,
                  STAT_GIVE_STATS_REQUEST_FORMAT, pool()) == 1) {
        give.p->contactId = contact->id;
        if (giveTask(contact, PROC_INTERFACE_GIVE_STATS, give.p)) {
            contact->state = RDB_CONTACT_ASKED;
            setContactTimeout(contact);
            ModuleTrace(30, 0, TRACE_NORMAL, "Gave give stats task to stats mngr on '%s'",
                        clientName(contact));
            return;
        }
    }
    ModuleTrace(31, 1, TRACE_ALWAYS, "Cannot give give stats task to stats mngr on '%s'",
                clientName(contact));
    endAndSchedule(contact);
}

/* askToRegister - the registration task, table list wanted: state 1, or the contact ended */
bool askToRegister(RdbContactO* contact) {
    hv::ScopedObject<StatServerRegRequestO> reg;
    if (ObjCreate(reg.out(), StatServerRegRequestO, STAT_SERVER_REG_REQUEST_MAGIC,
                  STAT_SERVER_REG_REQUEST_FORMAT, pool()) == 1) {
        reg.p->contactId = contact->id;
        reg.p->wantTables = 1;
        if (giveTask(contact, PROC_INTERFACE_STATS_SERVER_REG, reg.p)) {
            contact->state = RDB_CONTACT_REGISTERING;
            setContactTimeout(contact);
            return true;
        }
    }
    ModuleTrace(32, 1, TRACE_ALWAYS, "Cannot give registration task to stats mngr on '%s'",
                clientName(contact));
    endAndSchedule(contact);
    return false;
}

void onContactTimeout(void* cookie) {
    auto* contact = static_cast<RdbContactO*>(cookie);
    if (findContactById(contact->id) != contact)
        return;
    ModuleTrace(33, 0, TRACE_NORMAL,
                "Have not heard from client '%s' in timeout period. Abort and move onto next client.",
                clientName(contact));
    endAndSchedule(contact);
}

/* onPollAlarm - the poll alarm: the next client, or the next poll when there are none */
void onPollAlarm(void*) {
    gPollAlarmSet = false;
    gFirstTried.clear();
    if (gClients == nullptr || gClients->first == nullptr) {
        ModuleTrace(34, 0, TRACE_NORMAL, "No clients to contact");
        RDBSetAlarmForNextPoll();
        return;
    }
    contactNextClient();
}

/* giveUp - every client of the poll was tried: the client back at the end, the next poll */
void giveUp(RdbClientInfoO* client) {
    ModuleTrace(
        35, 0, TRACE_NORMAL,
        "Have now unsucesfully tried to contact all clients. Give up and schedule next client contact "
        "alarm.");
    gFirstTried.clear();
    if (client != nullptr)
        ListAddLastItem(gClients, client);
    RDBSetAlarmForNextPoll();
}

/* contactNextClient - the head of the list asked about, rotated to the end */
void contactNextClient() {
    if (RDBIsQuitting()) {
        ModuleTrace(36, 0, TRACE_NORMAL, "Quiting, so dont contact a client");
        return;
    }
    if (gClients == nullptr || gClients->first == nullptr) {
        ModuleTrace(37, 0, TRACE_NORMAL, "No client to contact");
        RDBSetAlarmForNextPoll();
        return;
    }
    /* the entry taken off the list is held here until it is put back */
    hv::ScopedObject<RdbClientInfoO> client(static_cast<RdbClientInfoO*>(gClients->first->item));
    ObjIncRefCount(client.p);
    ListRemoveItem(gClients->first);
    for (;;) {
        if (!gFirstTried.empty() && gFirstTried == client.p->name) {
            giveUp(client.p);
            return;
        }
        if (gFirstTried.empty())
            gFirstTried = client.p->name;
        if (MachInfoHVVersionMajor(client.p->name) >= 7)
            break;
        ModuleTrace(38, 0, TRACE_NORMAL,
                    "Client '%s' is pre quillon, dont try to contact it. Try next client.", client.p->name);
        if (gClients->first == nullptr) {
            giveUp(client.p);
            return;
        }
        hv::ScopedObject<RdbClientInfoO> next(static_cast<RdbClientInfoO*>(gClients->first->item));
        ObjIncRefCount(next.p);
        ListRemoveItem(gClients->first);
        ListAddLastItem(gClients, client.p);
        std::swap(client.p, next.p);
    }
    hv::ScopedObject<NmgrGetCurrentMachineDetailsRequestO> request;
    hv::ScopedObject<MsgAddressO> nmgr;
    bool sent = false;
    if (ObjCreate(request.out(), NmgrGetCurrentMachineDetailsRequestO,
                  NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC,
                  NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT, pool()) == 1 &&
        MsgCreateAddress(nmgr.out(), SysLocalMachineName(), 3) == 1) {
        request.p->machineName = StrDuplicateIntoPool(client.p->name, pool());
        sent = MsgSendObject(nmgr.p, NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG, request.p) == 1;
    }
    ListAddLastItem(gClients, client.p);
    saveClients();
    if (!sent) {
        ModuleTrace(39, 1, TRACE_ALWAYS, "Cannot ask network manager about client '%s'", client.p->name);
        RDBSetAlarmForNextPoll();
    }
}

/* onMachineDetails - NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MSG: a contact with an up client */
int32_t onMachineDetails(MsgMessageO* message, void*) {
    auto* details = static_cast<NmgrGetCurrentMachineDetailsResponseO*>(message->body);
    if (!ObjCheckType(details, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC) ||
        details->machineName == nullptr) {
        ModuleTrace(40, 1, TRACE_ALWAYS,
                    "Bad reply object on machine details msg. Schedule next client poll.");
        RDBSetAlarmForNextPoll();
        return eMsgWaitResultHandled;
    }
    if (RDBIsQuitting()) {
        ModuleTrace(36, 0, TRACE_NORMAL, "Quiting, so dont contact a client");
        return eMsgWaitResultHandled;
    }
    if (details->details != 1) {
        ModuleTrace(41, 0, TRACE_NORMAL, "Client '%s' - down. Will not ask for stats. Try next client.",
                    details->machineName);
        contactNextClient();
        return eMsgWaitResultHandled;
    }
    ListNodeO* node = findClient(details->machineName);
    if (node == nullptr) {
        ModuleTrace(42, 0, TRACE_NORMAL,
                    "Failed to find internal list info on client '%s'. Dont contact it. Move to next client",
                    details->machineName);
        contactNextClient();
        return eMsgWaitResultHandled;
    }
    hv::ScopedObject<RdbContactO> contact;
    if (ObjCreate(contact.out(), RdbContactO, RDB_CONTACT_MAGIC, RDB_CONTACT_FORMAT, pool()) != 1) {
        RDBSetAlarmForNextPoll();
        return eMsgWaitResultHandled;
    }
    contact.p->client = static_cast<RdbClientInfoO*>(node->item);
    ObjIncRefCount(contact.p->client);
    contact.p->id = gNextContactId++;
    contact.p->state = RDB_CONTACT_MADE;
    if (ListAddFirstItem(gContacts, contact.p) != 1) {
        RDBSetAlarmForNextPoll();
        return eMsgWaitResultHandled;
    }
    if (contact.p->client->registered)
        askForStats(contact.p);
    else
        askToRegister(contact.p);
    return eMsgWaitResultHandled;
}

/* onRegReply - STAT_SERVER_REG_REPLY_MSG: the tables made, then the statistics asked for */
int32_t onRegReply(MsgMessageO* message, void*) {
    auto* reply = static_cast<StatServerRegReplyO*>(message->body);
    if (!ObjCheckType(reply, STAT_SERVER_REG_REPLY_MAGIC)) {
        ModuleTrace(43, 1, TRACE_ALWAYS, "Bad server reg reply object. Ignore msg.");
        return eMsgWaitResultHandled;
    }
    RdbContactO* contact = findContactById(reply->contactId);
    if (contact == nullptr) {
        ModuleTrace(44, 0, TRACE_NORMAL, "No contact with id %ld for server reg reply. Ignore msg.",
                    long(reply->contactId));
        return eMsgWaitResultHandled;
    }
    if (contact->state != RDB_CONTACT_REGISTERING) {
        ModuleTrace(45, 1, TRACE_ALWAYS, "Server reg reply for client '%s' in wrong state %ld",
                    clientName(contact), long(contact->state));
        endAndSchedule(contact);
        return eMsgWaitResultHandled;
    }
    cancelContactTimeout(contact);
    if (reply->tables != nullptr)
        RDBCreateStatsProvidedTables(reply->tables);
    if (!reply->success) {
        ModuleTrace(46, 0, TRACE_NORMAL,
                    "Failed to register with client '%s'. Wont ask for stats. Schedule next client poll.",
                    clientName(contact));
        endAndSchedule(contact);
        return eMsgWaitResultHandled;
    }
    contact->client->registered = 1;
    saveClients();
    askForStats(contact);
    return eMsgWaitResultHandled;
}

/* onWontGive - STAT_WONT_GIVE_STATS_MSG: nothing to give, or registration first */
int32_t onWontGive(MsgMessageO* message, void*) {
    auto* wont = static_cast<StatWontGiveStatsO*>(message->body);
    if (!ObjCheckType(wont, STAT_WONT_GIVE_STATS_MAGIC)) {
        ModuleTrace(47, 1, TRACE_ALWAYS, "Bad object attached to wont-give-stats msg from. Ignore it.");
        return eMsgWaitResultHandled;
    }
    RdbContactO* contact = findContactById(wont->contactId);
    if (contact == nullptr)
        return eMsgWaitResultHandled;
    if (contact->state != RDB_CONTACT_ASKED) {
        ModuleTrace(48, 1, TRACE_ALWAYS, "Wont-give-stats for client '%s' in wrong state %ld",
                    clientName(contact), long(contact->state));
        endAndSchedule(contact);
        return eMsgWaitResultHandled;
    }
    cancelContactTimeout(contact);
    if (wont->reason == STAT_WONT_NO_DATA) {
        ModuleTrace(49, 0, TRACE_NORMAL,
                    "Stats manager on '%s' has nothing to give. Schedule next client poll.",
                    clientName(contact));
        endAndSchedule(contact);
    } else if (wont->reason == STAT_WONT_NOT_REGISTERED) {
        contact->client->registered = 0;
        saveClients();
        if (askToRegister(contact))
            ModuleTrace(50, 0, TRACE_NORMAL,
                        "No registration with client '%s'. Sent request to register with client now.",
                        clientName(contact));
    } else {
        ModuleTrace(51, 0, TRACE_NORMAL,
                    "Stats not available from '%s' for unknown/other reason. Schedile next client poll",
                    clientName(contact));
        endAndSchedule(contact);
    }
    return eMsgWaitResultHandled;
}

/* onTaskReturn - PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG of a task given to a client */
int32_t onTaskReturn(MsgMessageO* message, void*) {
    auto* done = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(done, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        ModuleTrace(52, 1, TRACE_ALWAYS, "Munged object on give-service-a-task return msg");
        return eMsgWaitResultNotHandled;
    }
    RdbContactO* contact = findContactById(done->taskId);
    if (contact == nullptr)
        return eMsgWaitResultNotHandled;
    if (contact->state != RDB_CONTACT_REGISTERING && contact->state != RDB_CONTACT_ASKED) {
        if (!done->success)
            endAndSchedule(contact);
        return eMsgWaitResultHandled;
    }
    if (!done->success) {
        ModuleTrace(53, 1, TRACE_ALWAYS,
                    "Could not give task to client '%s' with id %ld - error code %ld. Schedule next poll",
                    clientName(contact), long(done->taskId), long(done->errorCode));
        endAndSchedule(contact);
    } else {
        ModuleTrace(54, 0, TRACE_VERBOSE, "Task given to client '%s' with id %ld", clientName(contact),
                    long(done->taskId));
    }
    return eMsgWaitResultHandled;
}

/* receive callbacks: the block state of rdbtrans, found by the cookie object */
int32_t onBlock(RepSRecordsInfoO* info, void* cookie, char** dumpName) {
    return RDBSRecNewBlock(info, &gReceives[static_cast<RdbSRecReceiveChannelO*>(cookie)], dumpName);
}

int32_t onRecord(const void* bytes, int32_t length, void* cookie) {
    return RDBSRecRecord(bytes, length, &gReceives[static_cast<RdbSRecReceiveChannelO*>(cookie)]);
}

void onReceiveEnd(int32_t success, void* cookie) {
    auto* channel = static_cast<RdbSRecReceiveChannelO*>(cookie);
    auto found = gReceives.find(channel);
    if (found != gReceives.end()) {
        RDBSRecEnd(success, &found->second);
        gReceives.erase(found);
    }
    RdbContactO* contact = channel->contact;
    if (success)
        ModuleTrace(55, 0, TRACE_NORMAL, "Succesfully received srecords from client '%s'",
                    clientName(contact));
    else
        ModuleTrace(56, 1, TRACE_ALWAYS, "Failed when receiving srecords from client '%s'",
                    clientName(contact));
    if (contact != nullptr && findContactById(contact->id) == contact)
        endAndSchedule(contact);
}

/* onDataChannel - DATA_CHANNEL_CONNECT_MSG: the client's s-records, received into the store */
int32_t onDataChannel(MsgMessageO* message, void*) {
    const char* machine = message->source != nullptr ? message->source->machineName : nullptr;
    RdbContactO* contact = findContactByMachine(machine);
    if (contact == nullptr) {
        ModuleTrace(57, 0, TRACE_NORMAL,
                    "Cannot find contact record for channel connect msg from '%s'. Ignore msg",
                    machine != nullptr ? machine : "");
        return eMsgWaitResultNotHandled;
    }
    if (contact->state != RDB_CONTACT_ASKED) {
        ModuleTrace(58, 1, TRACE_ALWAYS, "Channel connect from client '%s' in wrong state %ld",
                    clientName(contact), long(contact->state));
        endAndSchedule(contact);
        return eMsgWaitResultNotHandled;
    }
    cancelContactTimeout(contact);
    hv::ScopedObject<RdbSRecReceiveChannelO> channel;
    if (ObjCreate(channel.out(), RdbSRecReceiveChannelO, RDB_SREC_RECEIVE_CHANNEL_MAGIC,
                  RDB_SREC_RECEIVE_CHANNEL_FORMAT, pool()) != 1) {
        endAndSchedule(contact);
        return eMsgWaitResultHandled;
    }
    channel.p->sender = static_cast<MsgAddressO*>(message->source);
    ObjIncRefCount(channel.p->sender);
    channel.p->contact = contact;
    ObjIncRefCount(contact);
    gReceives[channel.p] = RdbSRecReceive{};
    const int32_t id = contact->id;
    /* the state is set first: a receive that cannot start ends the contact in its callback */
    contact->state = RDB_CONTACT_RECEIVING;
    if (RepInitSRecordsReceive(onBlock, onRecord, onReceiveEnd, message, channel.p) == 1) {
        if (findContactById(id) == contact)
            ModuleTrace(59, 0, TRACE_NORMAL, "Started s-record receive OK for client '%s' with id %ld",
                        clientName(contact), long(id));
    } else if (findContactById(id) == contact) {
        /* a receive that failed before it had an end callback */
        gReceives.erase(channel.p);
        ModuleTrace(56, 1, TRACE_ALWAYS, "Failed when receiving srecords from client '%s'",
                    clientName(contact));
        endAndSchedule(contact);
    }
    return eMsgWaitResultHandled;
}

/* unreachable - a message to a client's statistics manager did not arrive */
int32_t unreachable(MsgAddressO* destination) {
    if (destination == nullptr || destination->processId != kStatsManagerProcess) {
        ModuleTrace(60, 0, TRACE_VERBOSE, "Ignore machine unreachable msg not relating to stats mngr");
        return eMsgWaitResultNotHandled;
    }
    RdbContactO* contact = findContactByMachine(destination->machineName);
    if (contact == nullptr)
        return eMsgWaitResultNotHandled;
    ModuleTrace(
        61, 0, TRACE_NORMAL,
        "Machine/process unreachable response when gathering stats from client '%s'. Abort and move to "
        "next client.",
        clientName(contact));
    endAndSchedule(contact);
    return eMsgWaitResultHandled;
}

int32_t onMachineUnreachable(MsgMessageO* message, void*) {
    auto* body = static_cast<NmgrMachineUnreachableO*>(message->body);
    if (!ObjCheckType(body, NMGR_MACHINE_UNREACHABLE_MAGIC)) {
        ModuleTrace(62, 1, TRACE_ALWAYS, "Munged object attached to machine unreachable message");
        return eMsgWaitResultNotHandled;
    }
    return unreachable(body->destination);
}

int32_t onProcessUnreachable(MsgMessageO* message, void*) {
    auto* body = static_cast<CmgrProcessUnreachableO*>(message->body);
    if (!ObjCheckType(body, CMGR_PROCESS_UNREACHABLE_MAGIC)) {
        ModuleTrace(63, 1, TRACE_ALWAYS, "Munged object attached to process unreachable message");
        return eMsgWaitResultNotHandled;
    }
    return unreachable(body->destination);
}

struct ContactHandler {
    int32_t type;
    MsgWaitHandlerT handler;
};
const ContactHandler kContactHandlers[] = {
    {NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MSG, onMachineDetails},
    {STAT_SERVER_REG_REPLY_MSG, onRegReply},
    {STAT_WONT_GIVE_STATS_MSG, onWontGive},
    {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onTaskReturn},
    {DATA_CHANNEL_CONNECT_MSG, onDataChannel},
    {NMGR_MACHINE_UNREACHABLE_MSG, onMachineUnreachable},
    {CMGR_PROCESS_UNREACHABLE_MSG, onProcessUnreachable},
};

} // namespace

extern "C" {

/* RDBSetAlarmForNextPoll - the poll alarm at the next poll time; while quitting, the end of
 * the contact told to the process instead */
int32_t RDBSetAlarmForNextPoll(void) {
    if (RDBIsQuitting()) {
        MsgSendObjectToSelf(RDB_CLIENT_CONTACT_OVER_MSG, nullptr);
        return 1;
    }
    if (gPollAlarmSet) {
        ModuleTrace(64, 1, TRACE_ALWAYS, "Error - attempt to set poll alarm which is allready set");
        return 0;
    }
    const int32_t now = int32_t(TimeNow());
    const int32_t at = RDBNextPollTime(gLastPoll, now, gFrequency);
    gLastPoll = at;
    hv::ScopedObject<TimeTimeoutO> due;
    if (TimeCreateAndSetTimeout(due.out(), at > now ? at - now : 0, 0) != 1 ||
        TimrSetAlarm(onPollAlarm, nullptr, due.p) != 1) {
        ModuleTrace(65, 1, TRACE_ALWAYS, "Failed to set next stats poll alarm");
        return 0;
    }
    gPollAlarmSet = true;
    char text[64] = "";
    const time_t when = at;
    struct tm local;
    if (localtime_r(&when, &local) != nullptr)
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    ModuleTrace(66, 0, TRACE_NORMAL, "Have set next alarm for '%s'", text);
    return 1;
}

/* RDBContactInProgress - whether a contact with a client is running */
int32_t RDBContactInProgress(void) {
    return gContacts != nullptr && gContacts->first != nullptr ? 1 : 0;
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
    hv::PoolString start, end;
    CfgGetInteger(&gFrequency, "reports.cfg", "Reports", "GatherFrequency", 300);
    CfgGetString(start.out(), "reports.cfg", "Reports", "GatherWindowStart", "00:00:00");
    CfgGetString(end.out(), "reports.cfg", "Reports", "GatherWindowEnd", "23:59:59");
    RDBSetGatherWindow(start.p, end.p);
    gLastPoll = int32_t(TimeNow());
    ObjRelease(&gContacts);
    gContacts = ListNewFromPool(RDB_CONTACT_MAGIC, pool());
    if (gContacts == nullptr)
        return 0;
    const int32_t scheduled = RDBSetAlarmForNextPoll();
    for (const ContactHandler& h : kContactHandlers)
        MsgWaitAddHandler(h.type, h.handler, nullptr);
    gContactHandlersAdded = true;
    return scheduled;
}

/* RDBClientsStop - the handler removed and the list released. The event registrations are
 * not cancelled: a cancel waits for the auditor's answer without a limit, and at a shutdown
 * of the machine the auditor may already be gone; it drops the registrations of a process
 * that has ended. */
void RDBClientsStop(void) {
    if (gContactHandlersAdded)
        for (const ContactHandler& h : kContactHandlers)
            MsgWaitRemoveHandler(h.type, h.handler, nullptr);
    gContactHandlersAdded = false;
    if (gPollAlarmSet)
        TimrResetAlarm(onPollAlarm, nullptr);
    gPollAlarmSet = false;
    if (gContacts != nullptr)
        while (gContacts->first != nullptr)
            endContact(static_cast<RdbContactO*>(gContacts->first->item));
    ObjRelease(&gContacts);
    if (gHandlerAdded)
        MsgWaitRemoveHandler(AUD_EVENT_RAISED_MSG, RDBClientsEvent, nullptr);
    gHandlerAdded = false;
    ObjRelease(&gClients);
}

} // extern "C"
