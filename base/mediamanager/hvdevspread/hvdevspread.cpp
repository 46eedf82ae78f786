/*
 * NAME
 *      hvdevspread - tells every client of this server, through the client's own core
 *      plug-in, how to reach the other clients that hold drives and changers
 *
 * SYNOPSIS
 *      hvdevspread
 *
 * DESCRIPTION
 *      The device holders are the machines named by the device descriptions (field 12,
 *      DEVMGR_DEVFD) of the drive (kind number 1) and changer (kind number 2) items of the
 *      device tree, record 1 of the table "DeviceTree" of "MediaDatabase", without this
 *      server (compared without regard to case; an empty name in a stored tree is this
 *      machine) and each once (compared exactly). The clients are the client list without
 *      the server. Addresses are the "Networks" values of the holders' stanzas in
 *      etc/machines.dat.
 *
 *      For each client in list order the tool gives the client's process manager a task
 *      for "Core Plugin" (interface 1, task numbers counted from 1), completes the channel
 *      the plug-in opens back and asks it, with one CORE_PLG_FIND_MACHINE_MSG per address,
 *      to find each holder other than the client itself, address by address until one is
 *      reached (CORE_PLG_FIND_MACHINE_REPLY_MSG with a first field of 1). Once no holder is
 *      left the channel is closed; the plug-in's death notice ends the exchange. The
 *      exchange has no time limit of its own.
 *
 *      Only the answers of this exchange count: the task answer of the task number given,
 *      the connect of the process that took it, and replies on its channel.
 *
 * DIAGNOSTICS
 *      Registration failure: "Failed to connect to process manager" on standard error.
 *      Everything else is written to standard output. Exit status 0. Traced under
 *      "DEVSPREAD" to "hvdevspread.log".
 */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/cfglocal.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "devices/medmgrdatabase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "mediamanager/mediamgr.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("DEVSPREAD")

namespace {

using hv::ScopedObject;

constexpr int32_t kBrowseInterface = 1;
constexpr int32_t kKindDrive = 1;
constexpr int32_t kKindChanger = 2;
constexpr const char* kCoreService = "Core Plugin";
constexpr const char* kIndent = "      ";

using Names = std::vector<std::string>;

/* A machine of machines.dat: its title and its "Networks" values. */
struct Machine {
    std::string name;
    Names networks;
};

/* The exchange with one client's core plug-in. */
struct Exchange {
    std::string client;
    const Names* holders = nullptr;
    const std::vector<Machine>* machines = nullptr;
    size_t holder = 0;  /* the holder now tried, holders->size() when none is left */
    size_t address = 0; /* the address of the holder now tried */
    int32_t taskId = 0;
    MsgAddressO* plugin = nullptr;  /* the process that took the task, one reference */
    MsgAddressO* channel = nullptr; /* one reference once connected */
    bool done = false;
};
Exchange* gExchange = nullptr;

/* say - one line of the report on standard output, flushed at once */
void say(const char* format, const char* name) {
    printf(format, name);
    fflush(stdout);
}

/* ---- the server's own data ---- */

/* isServer - the name is this machine's (an empty name in a stored tree is too) */
bool isServer(const char* name) {
    const char* local = SysLocalMachineName();
    return name == nullptr || name[0] == '\0' || (local != nullptr && StrCompareNoCase(name, local) == 0);
}

/* collectHolders - the machines of the drive and changer items below the node */
void collectHolders(TreeNodeO* node, Names* holders) {
    for (; node != nullptr; node = node->next) {
        auto* item = static_cast<MedMgrItemO*>(node->object);
        if (ObjCheckType(item, MEDMGR_ITEM_MAGIC) &&
            (item->lKind == kKindDrive || item->lKind == kKindChanger)) {
            auto* fd = static_cast<DevMgrDevFdO*>(item->oDevFd);
            if (ObjCheckType(fd, DEVMGR_DEVFD_MAGIC) && !isServer(fd->pszMachine)) {
                bool known = false;
                for (const std::string& h : *holders)
                    known = known || h == fd->pszMachine;
                if (!known)
                    holders->push_back(fd->pszMachine);
            }
        }
        collectHolders(node->firstChild, holders);
    }
}

/* loadHolders - steps 3 and 4; false after the failure's text */
bool loadHolders(Names* holders) {
    IndxDatabaseO* database = nullptr;
    if (IndxOpenDatabase(&database, "MediaDatabase", nullptr) != 1 || database == nullptr) {
        say("%s", "Failed to open media database to get device list\n");
        return false;
    }
    bool ok = false;
    IndxTableO* table = nullptr;
    if (IndxOpenTableInternal(&table, database, "DeviceTree", "DeviceTree", MEDMGR_DEVICE_TREE_MAGIC,
                              MEDMGR_DEVICE_TREE_FORMAT, "Id;index,Tree,Extension", 0,
                              INDX_VERSION_ANY) != 1 ||
        table == nullptr) {
        say("%s", "Failed to access 'DeviceTree' Table\n");
    } else {
        MedMgrDeviceTreeO* record = nullptr;
        if (IndxGetObjectFromTable(reinterpret_cast<void**>(&record), table, "Id", 1, nullptr) != 1 ||
            !ObjCheckType(record, MEDMGR_DEVICE_TREE_MAGIC) || !ObjCheckType(record->Tree, TREE_MAGIC)) {
            say("%s", "Failed to load Device Tree\n");
        } else {
            collectHolders(record->Tree->first, holders);
            ok = true;
        }
        if (record != nullptr)
            ObjRelease(&record);
        IndxReleaseTable(&table);
    }
    IndxCloseDatabase(&database);
    return ok;
}

/* loadClients - step 2: the client list without the server; false after the failure's text */
bool loadClients(Names* clients) {
    ScopedObject<ListO> list;
    if (!CfgGetClientList(list.out()) || list.p == nullptr) {
        say("%s", "Unable to get list of clients\n");
        return false;
    }
    for (ListNodeO* node = list.p->first; node != nullptr; node = node->next) {
        const char* name = ObjCheckType(node->item, OBJ_STRING_MAGIC) ? ObjGetString(node->item) : nullptr;
        if (name != nullptr && name[0] != '\0' && !isServer(name))
            clients->push_back(name);
    }
    return true;
}

/* loadMachines - step 6: the stanzas of machines.dat */
bool loadMachines(std::vector<Machine>* machines) {
    ScopedObject<ListO> list;
    if (!CfgLocalGetStanzaList(list.out(), "machines.dat", "etc") || list.p == nullptr) {
        say("%s", "Unable to get list of details for remote machines\n");
        return false;
    }
    for (ListNodeO* node = list.p->first; node != nullptr; node = node->next) {
        auto* object = static_cast<ObjStanzaO*>(node->item);
        if (!ObjCheckType(object, OBJ_STANZA_MAGIC) || object->stanza == nullptr ||
            object->stanza->title == nullptr)
            continue;
        Machine machine;
        machine.name = object->stanza->title;
        StnzKeyT* key = nullptr;
        if (StnzGetKey(&key, object->stanza, "Networks") && key != nullptr)
            for (int32_t i = 0; i < key->valueCount; i++)
                if (key->values[i] != nullptr && key->values[i][0] != '\0')
                    machine.networks.push_back(key->values[i]);
        machines->push_back(std::move(machine));
    }
    return true;
}

/* findMachine - the machine's stanza of machines.dat, by name without regard to case */
const Machine* findMachine(const std::vector<Machine>& machines, const std::string& name) {
    for (const Machine& m : machines)
        if (StrCompareNoCase(m.name.c_str(), name.c_str()) == 0)
            return &m;
    return nullptr;
}

/* ---- one client's exchange ---- */

/* chooseHolder - the first holder from the index on that is not the client and has addresses */
size_t chooseHolder(const Exchange& e, size_t from) {
    for (size_t at = from; at < e.holders->size(); at++) {
        const std::string& name = (*e.holders)[at];
        const Machine* machine = findMachine(*e.machines, name);
        if (StrCompareNoCase(name.c_str(), e.client.c_str()) != 0 && machine != nullptr &&
            !machine->networks.empty())
            return at;
    }
    return e.holders->size();
}

/* networksOf - the addresses of the holder now tried */
const Names& networksOf(const Exchange& e) {
    return findMachine(*e.machines, (*e.holders)[e.holder])->networks;
}

/* ask - CORE_PLG_FIND_MACHINE_MSG with the current address of the current holder */
void ask(Exchange& e) {
    const std::string& address = networksOf(e)[e.address];
    ModuleTrace(1, 0, TRACE_NORMAL, "Ask '%s' to find '%s' at '%s'", e.client.c_str(),
                (*e.holders)[e.holder].c_str(), address.c_str());
    ScopedObject<ObjStringO> text(ObjStringNew(address.c_str()));
    if (text.p == nullptr || MsgSendObject(e.channel, CORE_PLG_FIND_MACHINE_MSG, text.p) != 1)
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to send find machine request to '%s'", e.client.c_str());
}

/* nextHolder - ask for the next holder's first address, or close the channel */
void nextHolder(Exchange& e) {
    e.holder = chooseHolder(e, e.holder + 1);
    e.address = 0;
    if (e.holder < e.holders->size()) {
        ask(e);
        return;
    }
    ModuleTrace(3, 0, TRACE_NORMAL, "No holder left for '%s', close channel", e.client.c_str());
    MsgChannelClose(&e.channel);
}

/* fromChannel - the message came on the channel of the exchange */
bool fromChannel(MsgMessageO* message) {
    return gExchange != nullptr && gExchange->channel != nullptr && MsgIsFrom(message, gExchange->channel);
}

/* onTaskReturn - 1003 of the task given: the plug-in's address, or the end */
int32_t onTaskReturn(MsgMessageO* message, void*) {
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (gExchange == nullptr || gExchange->plugin != nullptr ||
        !ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) || answer->taskId != gExchange->taskId)
        return eMsgWaitResultNotHandled;
    if (!answer->success || answer->started == nullptr) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Task for '%s' failed (code %ld)", gExchange->client.c_str(),
                    long(answer->errorCode));
        say("        Failed to connect to %s\n", gExchange->client.c_str());
        gExchange->done = true;
        return eMsgWaitResultHandled;
    }
    ObjIncRefCount(answer->started);
    gExchange->plugin = answer->started;
    return eMsgWaitResultHandled;
}

/* onConnect - 2704 from the started plug-in: complete its channel, the result comes as 2706 */
int32_t onConnect(MsgMessageO* message, void*) {
    if (gExchange == nullptr || gExchange->plugin == nullptr || !MsgIsFrom(message, gExchange->plugin))
        return eMsgWaitResultNotHandled;
    MsgAddressO* ignored = nullptr;
    if (!MsgChannelCompleteInternal(&ignored, message, 1, 0, 1))
        ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to complete the channel of '%s'", gExchange->client.c_str());
    if (ignored != nullptr)
        ObjRelease(&ignored);
    return eMsgWaitResultHandled;
}

/* onConnected - 2706: keep the channel and ask for the first holder, or end without one */
int32_t onConnected(MsgMessageO* message, void*) {
    auto* connected = static_cast<MsgConnectedO*>(message->body);
    if (gExchange == nullptr || gExchange->plugin == nullptr || gExchange->channel != nullptr ||
        !ObjCheckType(connected, MSG_CONNECTED_MAGIC))
        return eMsgWaitResultNotHandled;
    if (!connected->success || connected->channelAddress == nullptr) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "No channel to '%s'", gExchange->client.c_str());
        gExchange->done = true;
        return eMsgWaitResultHandled;
    }
    ObjIncRefCount(connected->channelAddress);
    gExchange->channel = connected->channelAddress;
    ask(*gExchange);
    return eMsgWaitResultHandled;
}

/* onNotFound - the current address failed: its next one, or the next holder */
void onNotFound(Exchange& e) {
    if (++e.address < networksOf(e).size()) {
        ask(e);
        return;
    }
    say("        Failed to connected to '%s'\n", (*e.holders)[e.holder].c_str());
    nextHolder(e);
}

/* onFindReply - 2124 on the channel: the holder was reached, or its next address */
int32_t onFindReply(MsgMessageO* message, void*) {
    if (!fromChannel(message) || gExchange->holder >= gExchange->holders->size())
        return eMsgWaitResultNotHandled;
    auto* result = static_cast<CoreFindMachineResultO*>(message->body);
    if (ObjCheckType(result, CORE_FIND_MACHINE_RESULT_MAGIC) && result->found == 1) {
        say("        Connected to '%s'\n", (*gExchange->holders)[gExchange->holder].c_str());
        nextHolder(*gExchange);
    } else {
        onNotFound(*gExchange);
    }
    return eMsgWaitResultHandled;
}

/* onPluginError - 1715 on the channel counts as an address not reached */
int32_t onPluginError(MsgMessageO* message, void*) {
    if (!fromChannel(message) || gExchange->holder >= gExchange->holders->size())
        return eMsgWaitResultNotHandled;
    ModuleTrace(13, 1, TRACE_ALWAYS, "Plug-in error from '%s'", gExchange->client.c_str());
    onNotFound(*gExchange);
    return eMsgWaitResultHandled;
}

/* onDied - 1006 for the started plug-in ends the exchange */
int32_t onDied(MsgMessageO* message, void*) {
    auto* died = static_cast<PmgrProcessDiedO*>(message->body);
    if (gExchange == nullptr || gExchange->plugin == nullptr ||
        !ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) || died->address == nullptr ||
        !MsgAddressEqual(died->address, gExchange->plugin))
        return eMsgWaitResultNotHandled;
    ModuleTrace(14, 0, TRACE_NORMAL, "Core plugin of '%s' ended", gExchange->client.c_str());
    gExchange->done = true;
    return eMsgWaitResultHandled;
}

/* exchangeOver - the test of the wait: the exchange has ended */
int32_t exchangeOver(int32_t* result, void*) {
    if (gExchange == nullptr || !gExchange->done)
        return 0;
    *result = eMsgWaitResultSuccess;
    return 1;
}

const struct {
    int32_t type;
    MsgWaitHandlerT handler;
} kHandlers[] = {
    {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onTaskReturn},
    {MSG_CONNECT_MSG, onConnect},
    {MSG_CONNECTED_MSG, onConnected},
    {CORE_PLG_FIND_MACHINE_REPLY_MSG, onFindReply},
    {PLUGIN_ERROR_MSG, onPluginError},
    {PMGR_PROCESS_DIED_MSG, onDied},
};

/* propagate - step 7 c and d for one client */
void propagate(Exchange& e, int32_t taskNumber) {
    say("Propagate list of clients with devices to '%s'\n", e.client.c_str());
    ScopedObject<ProcAddressO> service;
    if (!ProcCreateAddress(service.out(), e.client.c_str(), kCoreService, kBrowseInterface) ||
        !ProcGiveServiceATask(service.p, nullptr, nullptr, 0, nullptr, taskNumber)) {
        say("        Failed to connect to %s\n", e.client.c_str());
        return;
    }
    e.taskId = taskNumber;
    gExchange = &e;
    for (const auto& h : kHandlers)
        MsgWaitAddHandler(h.type, h.handler, nullptr);
    MsgWaitOnCallbackWithTimeout(exchangeOver, nullptr, nullptr);
    for (const auto& h : kHandlers)
        MsgWaitRemoveHandler(h.type, h.handler, nullptr);
    gExchange = nullptr;
    if (e.channel != nullptr)
        MsgChannelClose(&e.channel);
    ObjRelease(&e.plugin);
}

/* run - steps 2 to 7 */
void run() {
    Names clients;
    if (!loadClients(&clients))
        return;
    if (clients.empty()) {
        say("%s", "No clients\n");
        return;
    }
    Names holders;
    if (!loadHolders(&holders))
        return;
    if (holders.empty()) {
        say("%s", "no devices on clients\n");
        return;
    }
    say("%s", "Propagate following list of clients holding devices:\n");
    for (const std::string& h : holders)
        printf("%s'%s'\n", kIndent, h.c_str());
    say("%s", "to following list of clients of this server:\n");
    for (const std::string& c : clients)
        printf("%s'%s'\n", kIndent, c.c_str());
    fflush(stdout);
    std::vector<Machine> machines;
    if (!loadMachines(&machines))
        return;
    int32_t tasks = 0;
    for (const std::string& client : clients) {
        if (findMachine(machines, client) == nullptr) {
            say("Invalid client '%s'\n", client.c_str());
            continue;
        }
        Exchange e;
        e.client = client;
        e.holders = &holders;
        e.machines = &machines;
        e.holder = chooseHolder(e, 0);
        if (e.holder >= holders.size())
            continue;
        propagate(e, ++tasks);
    }
}

} // namespace

int main(int, char**) {
    if (!ProcInitializeWithTrace(nullptr, 0, "hvdevspread.log", 0)) {
        fprintf(stderr, "Failed to connect to process manager\n");
        return 0;
    }
    run();
    fflush(stdout);
    ProcRelease(0);
    return 0;
}
