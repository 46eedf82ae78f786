/*
 * NAME
 *      nmgrtable - the network manager's machine table, the local machine's stanza,
 *      machines.dat, taking in machine information, up and down notices, discovery
 *
 * SYNOPSIS
 *      NmgrMachineT* NmgrFindByName(const char* name);
 *      NmgrMachineT* NmgrFindById(int32_t id);
 *      int32_t NmgrBuildLocalStanza(StnzT** out);
 *      NmgrMachineT* NmgrNewMachine(const StnzT* stanza, int32_t machineId);
 *      int32_t NmgrLoadMachineInfo(void);
 *      int32_t NmgrUpdateMachineInfo(NmgrMachineT* machine);
 *      int32_t NmgrUpdateMachineStanza(ListO* stanzas, NmgrMachineT* machine);
 *      int32_t NmgrUpdateMachineData(NmgrMachineInfoO* info, const NetAddressT* sender,
 *                                    int32_t tcpExchange);
 *      int32_t NmgrMachineUp(NmgrMachineT* machine);
 *      int32_t NmgrMachineDown(NmgrMachineT* machine);
 *      int32_t NmgrBroadcast(void);
 *      int32_t NmgrRemoveMachine(NmgrMachineT* machine);
 *      NmgrMachineInfoO* NmgrLocalInfo(void);
 *      int32_t NmgrMachineIsServer(const NmgrMachineT* machine);
 *      int32_t NmgrMachineIsLoopback(const NmgrMachineT* machine);
 *
 * DESCRIPTION
 *      Every machine the network manager knows has one record in gNmgr.machines (owned
 *      there, in order of creation) and is found through the name map (any case) and the
 *      id map. Id 1 is the local machine; the others get ids from gNmgr.nextMachineId,
 *      which after machines.dat is read lies above every id in the file.
 *
 *      machines.dat (<home>/etc) is what every process of this machine reads to turn the
 *      machine ids of packets into names, so it is only ever rewritten through the core's
 *      locked stanza files (".lck" held from load to save, ".new" and rename): wholly at
 *      start-up, one stanza whenever a machine's version or contact address changes.
 *
 * FILE FORMAT (machines.dat: one stanza without category per machine other than the
 *      local one and the virtual clients, titled with the machine's name)
 *      KEY                  VALUE
 *      Id                   the machine id, 2 or more
 *      Version              the version (change mark) of the machine's information
 *      Networks             its addresses: host names, or dotted for don't-resolve ones
 *      Preferred Address    one host name or dotted address
 *      Contact Address      one host name or dotted address
 *      Fixed entry          TRUE keeps the three address keys as they stand
 *      UDP Fragment Size    the largest frame the machine takes (1400)
 *      Loopback             TRUE: the name is an alias of the local machine
 *      ClusterClient        TRUE: a virtual client
 *      any other key        as the machine's own stanza last carried it
 *
 * DIAGNOSTICS
 *      Machine-table inconsistencies (a machine added twice) call ProcCrash(0).
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "core/cfg.h"
#include "core/file.h"
#include "core/firewall.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/vapp.h"

#include "messages/msgtypes.h"

#include "nmgr.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "util.h"

HV_TRACE_MODULE("NMGR")

using hv::PoolString;
using hv::ScopedObject;
using hv::ScopedStanza;

namespace {

constexpr const char kNetworkFile[] = "hvnmgr.cfg";
constexpr const char kNetworkStanza[] = "Network";
constexpr const char kMachinesFile[] = "machines.dat";

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

const char* localName() {
    if (!gNmgr.localName.empty())
        return gNmgr.localName.c_str();
    const char* name = SysLocalMachineName();
    return name != nullptr ? name : "";
}

/* The three parts of an address as the traces show them. */
long family(const NetAddressT* a) {
    return a != nullptr ? long(NetGetFamily(a)) : 0L;
}
unsigned long host(const NetAddressT* a) {
    return a != nullptr ? (unsigned long)NetGetIpAddress(a) : 0UL;
}
long port(const NetAddressT* a) {
    return a != nullptr ? long(NetGetIpPort(a)) : 0L;
}

std::string dotted(const NetAddressT* a) {
    char text[32];
    snprintf(text, sizeof text, "%u.%u.%u.%u", a->address[0], a->address[1], a->address[2], a->address[3]);
    return text;
}

bool sameHost(const NetAddressT* a, const NetAddressT* b) {
    return a != nullptr && b != nullptr && NetAddressEqual(a, b, NET_COMPARE_ADDRESS) != 0;
}

bool sameHostAndPort(const NetAddressT* a, const NetAddressT* b) {
    return sameHost(a, b) && NetGetIpPort(a) == NetGetIpPort(b);
}

/* A new NET_ADDRESS object holding the address. */
NetAddressT* newAddress(const NetAddressT& address) {
    NetAddressT* object = nullptr;
    if (!ObjCreate(&object, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, pool()))
        return nullptr;
    *object = address;
    return object;
}

bool listHasHost(const ListO* list, const NetAddressT* address) {
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next)
        if (sameHost(static_cast<const NetAddressT*>(node->item), address))
            return true;
    return false;
}

/* Appends a copy of the address to the list of NET_ADDRESS objects. */
bool appendAddress(ListO* list, const NetAddressT& address) {
    NetAddressT* object = newAddress(address);
    if (object == nullptr)
        return false;
    if (!ListPushLastItem(list, &object)) {
        ObjRelease(&object);
        return false;
    }
    return true;
}

NmgrMachineInfoO* newInfo() {
    NmgrMachineInfoO* info = nullptr;
    if (!ObjCreate(&info, NmgrMachineInfoO, NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT, pool()))
        return nullptr;
    if (!ListCreateFromPool(&info->networks, NET_ADDRESS_MAGIC, pool()))
        ObjRelease(&info);
    return info;
}

bool stanzaBoolean(const StnzT* stanza, const char* keyword) {
    int32_t value = 0;
    StnzGetBoolean(stanza, keyword, 0, &value);
    return value != 0;
}

int32_t fragmentFrom(const StnzT* stanza) {
    int32_t size = NMGR_DEFAULT_FRAGMENT;
    StnzGetInteger(stanza, "UDP Fragment Size", NMGR_DEFAULT_FRAGMENT, &size);
    return std::min(size, gNmgr.fragmentSize);
}

/* resolveValue - the value as an address with the UDP port, when it resolves */
bool resolveValue(NetAddressT* out, const char* value) {
    if (value == nullptr || value[0] == '\0' || !NetGetHostAddress(out, value))
        return false;
    NetSetIpPort(out, gNmgr.udpPort);
    return true;
}

bool firstValueResolves(NetAddressT* out, const StnzT* stanza, const char* keyword) {
    StnzKeyT* key = nullptr;
    return StnzGetKey(&key, stanza, keyword) && key != nullptr && StnzKeyValueCount(key) >= 1 &&
           resolveValue(out, StnzKeyValue(key, 1));
}

/* ---- machines.dat ---- */

std::string machinesPath() {
    PoolString etc;
    etc.p = PathHomeBuild("etc", static_cast<const char*>(nullptr));
    if (etc.p == nullptr)
        return {};
    if (!FileIsDir(etc.p))
        PathCreateDirectory(etc.p);
    return std::string(etc.p) + "/" + kMachinesFile;
}

/* A machines.dat cursor opened for update (exclusive lock until it goes). */
struct MachinesFile {
    StnzFileO* cursor = nullptr;
    bool existed = false;
    MachinesFile() {
        std::string path = machinesPath();
        if (path.empty())
            return;
        existed = FileExists(path.c_str()) != 0;
        if (!StnzOpenFile(&cursor, path.c_str(), STNZ_FILE_MODE_UPDATE))
            cursor = nullptr;
    }
    ~MachinesFile() {
        if (cursor != nullptr)
            StnzCloseFile(&cursor);
    }
    MachinesFile(const MachinesFile&) = delete;
    MachinesFile& operator=(const MachinesFile&) = delete;
};

/* addressName - how machines.dat names an address: dotted when it must not be resolved */
std::string addressName(const NetAddressT* address, ListO* dontResolve) {
    ModuleTrace(401, 0, TRACE_VERBOSE, "Get name of address %ld:0x%08lx:%ld", family(address), host(address),
                port(address));
    for (ListNodeO* node = dontResolve != nullptr ? dontResolve->first : nullptr; node != nullptr;
         node = node->next) {
        if (NetCheckResolveAddress(address, static_cast<ObjStringO*>(node->item))) {
            ModuleTrace(402, 0, TRACE_VERBOSE, "Refusing to resolve address %ld:0x%08lx:%ld", family(address),
                        host(address), port(address));
            return dotted(address);
        }
    }
    PoolString name;
    if (!NetGetHostName(&name.p, address) || name.p == nullptr)
        return dotted(address);
    return name.p;
}

bool setOrDelete(StnzT** stanza, const char* keyword, const NetAddressT* address, ListO* dontResolve) {
    if (address == nullptr)
        return StnzDeleteKeywordFromStanza(*stanza, keyword, 1) || true;
    return StnzSetKeywordFromString(stanza, keyword, addressName(address, dontResolve).c_str(), 1) != 0;
}

/* ---- Up and down notices ---- */

bool tellLogDaemon(NmgrMachineT* machine, int32_t messageType, uint32_t magic, const char* format) {
    CmgrMachineNameO* body = nullptr;
    ScopedObject<MsgAddressO> daemon;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&body), int32_t(sizeof(CmgrMachineNameO)), magic, format,
                           nullptr, pool()))
        return false;
    ScopedObject<CmgrMachineNameO> held;
    held.p = body;
    body->machineName = StrDuplicateIntoPool(machine->name.c_str(), pool());
    return body->machineName != nullptr &&
           MsgCreateAddress(&daemon.p, localName(), MSG_LOGDAEMON_PROCESS_ID) &&
           NmgrSendObjectTo(daemon.p, messageType, body);
}

/* ---- Discovery ---- */

/* configuredAddresses - the entries of an hvnmgr.cfg [Network] list that resolve, each once */
std::vector<NetAddressT> configuredAddresses(const char* keyword) {
    std::vector<NetAddressT> result;
    ScopedObject<ListO> values;
    ScopedObject<ListO> entries;
    if (!CfgGetValueList(&values.p, kNetworkFile, kNetworkStanza, keyword) || values.p == nullptr ||
        !ListCreateFromPool(&entries.p, OBJ_STRING_MAGIC, pool()))
        return result;
    for (ListNodeO* node = values.p->first; node != nullptr; node = node->next)
        NetParseDontResolveAddresses(entries.p, node);
    for (ListNodeO* node = entries.p->first; node != nullptr; node = node->next) {
        NetAddressT address;
        if (!resolveValue(&address, ObjGetString(node->item)))
            continue;
        bool seen = std::any_of(result.begin(), result.end(),
                                [&](const NetAddressT& known) { return sameHost(&known, &address); });
        if (!seen)
            result.push_back(address);
    }
    return result;
}

void refreshBarred() {
    gNmgr.barred.clear();
    ScopedObject<ListO> barred;
    if (NetBarredAddresses(&barred.p) && barred.p != nullptr) {
        for (ListNodeO* node = barred.p->first; node != nullptr; node = node->next) {
            const auto* address = static_cast<const NetAddressT*>(node->item);
            bool seen = std::any_of(gNmgr.barred.begin(), gNmgr.barred.end(),
                                    [&](const NetAddressT& known) { return sameHost(&known, address); });
            if (!seen)
                gNmgr.barred.push_back(*address);
        }
    }
    ModuleTrace(403, 0, TRACE_VERBOSE, "Have %ld Barred addresses", long(gNmgr.barred.size()));
}

bool sameInterface(const NetInterfaceT& a, const NetInterfaceT& b) {
    return sameHostAndPort(&a.address, &b.address) &&
           memcmp(b.broadcast.address, a.broadcast.address, sizeof a.broadcast.address) == 0;
}

/* currentInterfaces - the machine's IPv4 interfaces, loopback and barred ones left out */
std::vector<NetInterfaceT> currentInterfaces() {
    std::vector<NetInterfaceT> result;
    ScopedObject<ListO> excluded;
    ScopedObject<ListO> found;
    if (!ListCreateFromPool(&excluded.p, NET_ADDRESS_MAGIC, pool()))
        return result;
    for (const NetAddressT& barred : gNmgr.barred)
        appendAddress(excluded.p, barred);
    int32_t socket = gNmgr.udpSocket;
    int32_t own = -1;
    if (socket < 0 && NetOpen(&own, NET_SOCKET_UDP))
        socket = own; /* the look-up needs some socket; before start-up there is none */
    if (socket >= 0 && NetGetInterfaces(&found.p, socket, gNmgr.udpPort, excluded.p) && found.p != nullptr)
        for (ListNodeO* node = found.p->first; node != nullptr; node = node->next)
            result.push_back(*static_cast<const NetInterfaceT*>(node->item));
    if (own >= 0)
        NetClose(&own);
    return result;
}

void updateInterfaces(NmgrMachineInfoO* info) {
    std::vector<NetInterfaceT> now = currentInterfaces();
    bool changed = now.size() != gNmgr.interfaces.size();
    for (const NetInterfaceT& known : gNmgr.interfaces)
        if (!std::any_of(now.begin(), now.end(),
                         [&](const NetInterfaceT& i) { return sameInterface(i, known); }))
            changed = true;
    if (!changed)
        return;
    ModuleTrace(404, 0, TRACE_NORMAL, "Update info on %ld Interfaces", long(now.size()));
    ListReleaseAll(info->networks);
    for (const NetInterfaceT& item : now) {
        if (listHasHost(info->networks, &item.address))
            continue;
        ModuleTrace(405, 0, TRACE_VERBOSE, "Add IP Address %ld:%08lx:%ld", family(&item.address),
                    host(&item.address), port(&item.address));
        ModuleTrace(406, 0, TRACE_VERBOSE, "With Broadcast %ld:%08lx:%ld", family(&item.broadcast),
                    host(&item.broadcast), port(&item.broadcast));
        appendAddress(info->networks, item.address);
    }
    gNmgr.interfaces = now;
    info->version = int32_t(TimeNow());
    ModuleTrace(407, 0, TRACE_NORMAL, "Now have %ld Networks", long(info->networks->count));
}

void choosePreferred(NmgrMachineT* local) {
    NmgrMachineInfoO* info = local->info;
    NetAddressT chosen;
    bool have = false;
    ScopedObject<ListO> values;
    if (CfgGetValueList(&values.p, kNetworkFile, kNetworkStanza, "Preferred Address") &&
        values.p != nullptr && values.p->first != nullptr &&
        resolveValue(&chosen, ObjGetString(values.p->first->item)) && listHasHost(info->networks, &chosen))
        have = true;
    if (!have && NetGetLocalHostAddress(&chosen)) {
        chosen.length = NET_ADDRESS_LENGTH; /* the host look-up fills a short record */
        NetSetIpPort(&chosen, gNmgr.udpPort);
        have = listHasHost(info->networks, &chosen);
    }
    if (!have && info->networks->first != nullptr) {
        chosen = *static_cast<const NetAddressT*>(info->networks->first->item);
        have = true;
    }
    ObjRelease(&info->preferred);
    local->hasContact = have;
    if (!have) {
        memset(&local->contact, 0, sizeof local->contact);
        ModuleTrace(408, 0, TRACE_VERBOSE, "No local preferred address for %s", local->name.c_str());
        return;
    }
    info->preferred = newAddress(chosen);
    local->contact = chosen;
    ModuleTrace(409, 0, TRACE_VERBOSE, "Local Preferred address for %s is %ld:0x%08x:%ld",
                local->name.c_str(), family(&chosen), unsigned(host(&chosen)), port(&chosen));
}

/* sendInfoPacket - one packet with the local information by UDP, outside any connection */
bool sendInfoPacket(NmgrMachineT* machine, int32_t packetType, const NetAddressT* to) {
    ScopedObject<NmgrMachineInfoO> info;
    info.p = NmgrLocalInfo();
    NmgrMessageT record;
    return info.p != nullptr && NmgrCreateMessage(&record, machine, packetType, 0, info.p) &&
           NmgrWriteHeader(&record) && NmgrSendUdpPacket(&record, to);
}

void broadcastInfo() {
    int32_t broadcast = 1;
    int32_t each = 1;
    CfgGetBoolean(&broadcast, kNetworkFile, kNetworkStanza, "Broadcast", 1);
    CfgGetBoolean(&each, kNetworkFile, kNetworkStanza, "Broadcast Each", 1);
    if (!broadcast)
        return;
    if (each) {
        ModuleTrace(410, 0, TRACE_VERBOSE, "bBroadcastEach %s Networks %ld", "TRUE",
                    long(gNmgr.interfaces.size()));
        for (const NetInterfaceT& item : gNmgr.interfaces) {
            if (item.broadcast.family != NET_ADDRESS_FAMILY_IPV4 || NetGetIpAddress(&item.broadcast) == 0)
                continue;
            NetAddressT to = item.broadcast;
            NetSetIpPort(&to, gNmgr.udpPort);
            ModuleTrace(411, 0, TRACE_VERBOSE, "Broadcast to %ld:%08lx:%ld", family(&to), host(&to),
                        port(&to));
            sendInfoPacket(nullptr, NMGR_PACKET_INFO, &to);
        }
        return;
    }
    NetAddressT all;
    memset(&all, 0, sizeof all);
    NetInitializeIpAddress(&all, 0xffffffffu, gNmgr.udpPort);
    ModuleTrace(412, 0, TRACE_VERBOSE, "Global Broadcast to %ld:%08lx:%ld", family(&all), host(&all),
                port(&all));
    sendInfoPacket(nullptr, NMGR_PACKET_INFO, &all);
}

} // namespace

/* ===== Records ===== */

NmgrMachineT::NmgrMachineT() {
    for (TimeTimeoutO** timeout : {&connectionTimeout, &retryTimeout, &nakTimeout, &keepAliveTimeout})
        if (!TimeCreateTimeout(timeout))
            ProcCrash(1);
}

NmgrMachineT::~NmgrMachineT() {
    connection.reset(); /* the connection points at our connection time-out */
    pings.clear();
    for (TimeTimeoutO** timeout : {&connectionTimeout, &retryTimeout, &nakTimeout, &keepAliveTimeout})
        ObjRelease(timeout);
    ObjRelease(&info);
}

bool NmgrNameLess::operator()(const std::string& a, const std::string& b) const {
    return StrCompareNoCase(a.c_str(), b.c_str()) < 0;
}

extern "C" {

/* NmgrFindByName - the machine of that name, any case */
NmgrMachineT* NmgrFindByName(const char* name) {
    if (name == nullptr)
        return nullptr;
    auto found = gNmgr.nameMap.find(name);
    if (found == gNmgr.nameMap.end())
        return nullptr;
    NmgrMarkBusy(found->second); /* what is looked up may be changed */
    return found->second;
}

/* NmgrFindById - the machine of that id */
NmgrMachineT* NmgrFindById(int32_t id) {
    auto found = gNmgr.idMap.find(id);
    if (found == gNmgr.idMap.end())
        return nullptr;
    NmgrMarkBusy(found->second);
    return found->second;
}

/* NmgrBuildLocalStanza - the local machine's own stanza from configure.cfg and version.cfg */
int32_t NmgrBuildLocalStanza(StnzT** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ScopedStanza stanza;
    ScopedStanza details;
    ScopedStanza version;
    if (!StnzCreate(&stanza.p, nullptr, localName(), 8) ||
        !StnzSetKeywordFromString(&stanza.p, "Type", "unix", 1) ||
        !StnzSetKeywordFromInteger(&stanza.p, "UDP Fragment Size", gNmgr.fragmentSize, 1))
        return 0;
    if (!CfgGetStanza(&details.p, "configure.cfg", "details") || details.p == nullptr) {
        ModuleTrace(413, 0, TRACE_ALWAYS, "Failed to read configure.cfg [details]");
        return 0;
    }
    if (!CfgGetStanza(&version.p, "version.cfg", "Details") || version.p == nullptr) {
        ModuleTrace(414, 0, TRACE_ALWAYS, "Failed to read version.cfg [Details]");
        return 0;
    }
    for (const StnzT* source : {details.p, version.p}) {
        for (int32_t i = 0; i < source->keyCount; ++i) {
            StnzKeyT* key = nullptr;
            if (!StnzKeyCopy(&key, source->keys[i]))
                return 0;
            if (!StnzReplaceKeyInStanza(&stanza.p, &key)) {
                StnzReleaseKey(&key);
                return 0;
            }
        }
    }
    *out = stanza.p;
    stanza.p = nullptr;
    return 1;
}

/* NmgrNewMachine - a new record from the stanza, in the table under the id */
NmgrMachineT* NmgrNewMachine(const StnzT* stanza, int32_t machineId) {
    if (stanza == nullptr || stanza->title == nullptr)
        return nullptr;
    ModuleTrace(415, 0, TRACE_NORMAL, "New machine '%s'", stanza->title);
    auto machine = std::make_unique<NmgrMachineT>();
    machine->name = stanza->title;
    machine->id = machineId;
    machine->info = newInfo();
    if (machine->info == nullptr || !StnzCopy(&machine->info->stanza, stanza))
        return nullptr;
    for (const char* keyword : {"Default Network index", "Id", "Version"})
        StnzDeleteKeywordFromStanza(machine->info->stanza, keyword, 1);
    machine->info->version = 0;
    if (stanzaBoolean(stanza, "Loopback")) {
        machine->state = NMGR_STATE_CONNECTED;
        machine->status = NMGR_STATUS_UP;
        ModuleTrace(416, 0, TRACE_NORMAL, "New machine is alias for local machine therefore is connected");
    } else {
        machine->state = NMGR_STATE_DISCONNECTED;
        ModuleTrace(417, 0, TRACE_VERBOSE, "New machine initial state DISCONNECTED");
    }
    machine->clusterClient = stanzaBoolean(stanza, "ClusterClient");
    machine->fragmentSize = gNmgr.fragmentSize;

    /* Checked before the record goes into the maps, so a refused add never disturbs the
     * record already known under that name or id. */
    /* The maps hold every listed record, so they answer without a walk of the list. */
    bool sameId = gNmgr.idMap.count(machineId) != 0;
    if (sameId)
        ModuleTrace(418, 0, TRACE_ALWAYS, "Duplicate machine id! ('%ld')", long(machineId));
    bool sameName = gNmgr.nameMap.count(machine->name) != 0;
    if (sameName)
        ModuleTrace(419, 0, TRACE_ALWAYS, "Duplicate machine name! ('%s')", machine->name.c_str());
    if (sameId || sameName) {
        ModuleTrace(420, 0, TRACE_ALWAYS, "Machine already in machine list!");
        ProcCrash(0);
        return nullptr;
    }
    NmgrMachineT* record = machine.get();
    record->serial = gNmgr.nextSerial++;
    gNmgr.nameMap[record->name] = record;
    gNmgr.idMap[machineId] = record;
    gNmgr.machines.push_back(std::move(machine));
    NmgrMarkBusy(record);
    return record;
}

/* NmgrUpdateMachineStanza - the machine's stanza as machines.dat keeps it, into the list */
int32_t NmgrUpdateMachineStanza(ListO* stanzas, NmgrMachineT* machine) {
    if (stanzas == nullptr || machine == nullptr || machine->info == nullptr)
        return 0;
    NmgrMachineInfoO* info = machine->info;
    ScopedStanza fresh;
    if (info->stanza != nullptr ? !StnzCopy(&fresh.p, info->stanza)
                                : !StnzCreate(&fresh.p, nullptr, machine->name.c_str(), 8))
        return 0;
    ScopedObject<ListO> dontResolve;
    if (!NetDontResolveAddresses(&dontResolve.p))
        dontResolve.p = nullptr;
    if (!info->fixedEntry) {
        ScopedObject<ListO> names;
        if (!ListCreateFromPool(&names.p, OBJ_STRING_MAGIC, pool()))
            return 0;
        for (ListNodeO* node = info->networks != nullptr ? info->networks->first : nullptr; node != nullptr;
             node = node->next) {
            std::string name = addressName(static_cast<const NetAddressT*>(node->item), dontResolve.p);
            ModuleTrace(421, 0, TRACE_VERBOSE, "Add network '%s'", name.c_str());
            ObjStringO* value = ObjStringNew(name.c_str());
            if (value == nullptr || !ListPushLastItem(names.p, &value)) {
                ObjRelease(&value);
                return 0;
            }
        }
        /* An empty "Networks" is still written: a stanza without it would stop the next
         * start-up of the network manager. */
        StnzKeyT* key = nullptr;
        if (!StnzCreateKeyFromValueList(&key, "Networks", names.p))
            return 0;
        if (!StnzReplaceKeyInStanza(&fresh.p, &key)) {
            StnzReleaseKey(&key);
            return 0;
        }
        if (!setOrDelete(&fresh.p, "Preferred Address", info->preferred, dontResolve.p) ||
            !setOrDelete(&fresh.p, "Contact Address", machine->hasContact ? &machine->contact : nullptr,
                         dontResolve.p))
            return 0;
    }
    if (!StnzSetKeywordFromBoolean(&fresh.p, "Fixed entry", info->fixedEntry, 1) ||
        !StnzSetKeywordFromInteger(&fresh.p, "Id", machine->id, 1) ||
        !StnzSetKeywordFromInteger(&fresh.p, "Version", info->version, 1))
        return 0;
    StnzT* copy = nullptr;
    if (!StnzCopy(&copy, fresh.p))
        return 0;
    StnzRelease(&info->stanza);
    info->stanza = copy;
    if (!StnzListReplaceStanza(stanzas, fresh.p))
        return 0;
    fresh.p = nullptr;
    return 1;
}

/* NmgrLoadMachineInfo - the table from machines.dat at start-up; the file rewritten */
int32_t NmgrLoadMachineInfo(void) {
    MachinesFile file;
    if (file.cursor == nullptr) {
        ModuleTrace(422, 0, TRACE_ALWAYS, "Failed to load machines stanza list");
        return 0;
    }
    ScopedObject<ListO> stanzas;
    if (!StnzFileLoadStanzaList(&stanzas.p, file.cursor) || stanzas.p == nullptr) {
        ModuleTrace(422, 0, TRACE_ALWAYS, "Failed to load machines stanza list");
        return 0;
    }
    if (!file.existed)
        ModuleTrace(423, 0, TRACE_NORMAL, "Starting new machines list");

    for (ListNodeO* node = stanzas.p->first; node != nullptr; node = node->next) {
        int32_t id = 0;
        StnzGetInteger(ObjGetStanza(node->item), "Id", 0, &id);
        if (id >= gNmgr.nextMachineId)
            gNmgr.nextMachineId = id + 1;
    }

    ListNodeO* node = stanzas.p->first;
    while (node != nullptr) {
        ListNodeO* next = node->next;
        auto* item = static_cast<ObjStanzaO*>(node->item);
        StnzT* stanza = item->stanza;
        const char* title = stanza != nullptr && stanza->title != nullptr ? stanza->title : "";
        ModuleTrace(424, 0, TRACE_VERBOSE, "Local Machine is %s title %s", localName(), title);
        if (StrCompareNoCase(title, localName()) == 0) {
            ListRemoveItem(node);
            node = next;
            continue;
        }
        int32_t id = 0;
        StnzGetInteger(stanza, "Id", 0, &id);
        if (id <= NMGR_LOCAL_MACHINE_ID) {
            id = gNmgr.nextMachineId++;
            StnzSetKeywordFromInteger(&item->stanza, "Id", id, 1);
            stanza = item->stanza;
        }
        NmgrMachineT* machine = NmgrNewMachine(stanza, id);
        if (machine == nullptr) {
            ModuleTrace(425, 0, TRACE_ALWAYS, "Failed to add machine '%s' - aborting", title);
            return 0;
        }
        StnzKeyT* networks = nullptr;
        if (!StnzGetKey(&networks, stanza, "Networks") || networks == nullptr) {
            ModuleTrace(426, 0, TRACE_ALWAYS, "Failed to get networks key for machine '%s' - aborting",
                        title);
            return 0;
        }
        NmgrMachineInfoO* info = machine->info;
        StnzGetInteger(stanza, "Version", 0, &info->version);
        StnzGetInteger(stanza, "UDP Fragment Size", NMGR_DEFAULT_FRAGMENT, &machine->fragmentSize);
        if (machine->fragmentSize > gNmgr.fragmentSize) {
            machine->fragmentSize = gNmgr.fragmentSize;
            ModuleTrace(427, 0, TRACE_VERBOSE, "UDP Fragment Size %ld", long(machine->fragmentSize));
        }
        int32_t fixed = 0;
        StnzGetBoolean(stanza, "Fixed entry", 0, &fixed);
        info->fixedEntry = fixed ? 1 : 0;
        for (int32_t n = 1; n <= StnzKeyValueCount(networks); ++n) {
            const char* value = StnzKeyValue(networks, n);
            ModuleTrace(428, 0, TRACE_VERBOSE, "Lookup %s", value != nullptr ? value : "");
            NetAddressT address;
            if (resolveValue(&address, value) && !listHasHost(info->networks, &address))
                appendAddress(info->networks, address);
        }
        if (info->networks->count == 0)
            ModuleTrace(429, 0, TRACE_NORMAL, "Machine '%s' has no networks!", title);
        NetAddressT address;
        if (firstValueResolves(&address, stanza, "Contact Address")) {
            machine->contact = address;
            machine->hasContact = true;
        }
        if (firstValueResolves(&address, stanza, "Preferred Address"))
            info->preferred = newAddress(address);
        node = next;
    }

    ScopedObject<ListO> vapps;
    if (!VAppGetVAppList(&vapps.p) || vapps.p == nullptr || vapps.p->count == 0)
        ModuleTrace(430, 0, TRACE_VERBOSE, "No virtual applications to add");
    else
        for (ListNodeO* item = vapps.p->first; item != nullptr; item = item->next)
            NmgrAddVApp(static_cast<VAppO*>(item->item));

    for (const auto& [id, machine] : gNmgr.idMap)
        if (id != NMGR_LOCAL_MACHINE_ID && !machine->clusterClient)
            NmgrUpdateMachineStanza(stanzas.p, machine);
    if (!StnzFileSaveStanzaList(stanzas.p, file.cursor)) {
        ModuleTrace(431, 0, TRACE_ALWAYS, "Failed to save machines stanza list");
        return 0;
    }
    return 1;
}

/* NmgrUpdateMachineInfo - rewrites the machine's stanza of machines.dat */
int32_t NmgrUpdateMachineInfo(NmgrMachineT* machine) {
    if (machine == nullptr)
        return 0;
    if (machine->clusterClient || machine == gNmgr.local)
        return 1;
    MachinesFile file;
    ScopedObject<ListO> stanzas;
    if (file.cursor == nullptr || !StnzFileLoadStanzaList(&stanzas.p, file.cursor) || stanzas.p == nullptr) {
        ModuleTrace(432, 0, TRACE_ALWAYS, "Failed to load machines stanza list");
        return 0;
    }
    return NmgrUpdateMachineStanza(stanzas.p, machine) && StnzFileSaveStanzaList(stanzas.p, file.cursor) ? 1
                                                                                                         : 0;
}

namespace {

/* takeContact - the sender's address becomes the machine's contact address when its
 * networks list that host; true when the contact changed */
bool takeContact(NmgrMachineT* machine, const NmgrMachineInfoO* info, const NetAddressT* sender,
                 int32_t tcpExchange) {
    if (info->fixedEntry || sender == nullptr)
        return false;
    NetAddressT from = *sender;
    NetSetIpPort(&from, gNmgr.udpPort);
    if (!tcpExchange && machine->hasContact && sameHostAndPort(&machine->contact, &from))
        return false;
    ModuleTrace(438, 0, TRACE_VERBOSE, "Update contact address, preferred %p, contact %p",
                static_cast<void*>(machine->info->preferred),
                machine->hasContact ? static_cast<void*>(&machine->contact) : nullptr);
    /* A datagram does not move a contact that is the machine's own preferred address. */
    bool keep = !tcpExchange && machine->hasContact && machine->info->preferred != nullptr &&
                sameHostAndPort(machine->info->preferred, &machine->contact);
    if (keep)
        return false;
    ModuleTrace(439, 0, TRACE_VERBOSE, "Check %ld Nets",
                long(info->networks != nullptr ? info->networks->count : 0));
    if (!listHasHost(info->networks, &from))
        return false;
    bool changed = !machine->hasContact || !sameHostAndPort(&machine->contact, &from);
    machine->contact = from;
    machine->hasContact = true;
    return changed;
}

/* noticePreferredChange - tells every server that a machine moved its preferred address */
void noticePreferredChange(const std::string& name, const NetAddressT* before, const NetAddressT* after) {
    PoolString beforeName;
    PoolString afterName;
    if (before != nullptr)
        NetGetHostName(&beforeName.p, before);
    NetGetHostName(&afterName.p, after);
    const char* none = LocaleGetStaticString("<NONE>", 3069);
    const char* bad = LocaleGetStaticString("Bad Address", 3068);
    char text[512];
    snprintf(text, sizeof text,
             LocaleGetStaticString("%s has changed it's preferred address from %s to %s", 3070), name.c_str(),
             beforeName.p != nullptr ? beforeName.p : none, afterName.p != nullptr ? afterName.p : bad);
    UtilLogToAllServers(text, 16, nullptr);
}

/* storeInfo - the record takes the information (unless it is a fixed entry), a known
 * machine's move of its preferred address is told, and machines.dat is rewritten */
void storeInfo(NmgrMachineT* machine, const std::string& name, NmgrMachineInfoO* info, bool isNew) {
    if (!info->fixedEntry) {
        ScopedObject<NetAddressT> oldPreferred;
        oldPreferred.p = machine->info->preferred;
        if (oldPreferred.p != nullptr)
            ObjIncRefCount(oldPreferred.p);
        ObjIncRefCount(info);
        ObjRelease(&machine->info);
        machine->info = info;
        if (info->preferred != nullptr) {
            const NetAddressT* now = info->preferred;
            ModuleTrace(442, 0, TRACE_VERBOSE, "Preferred address for %s is %ld:0x%08x:%ld", name.c_str(),
                        family(now), unsigned(host(now)), port(now));
            if (oldPreferred.p != nullptr)
                ModuleTrace(443, 0, TRACE_VERBOSE, "Old address for %s is %ld:0x%08x:%ld", name.c_str(),
                            family(oldPreferred.p), unsigned(host(oldPreferred.p)), port(oldPreferred.p));
            if (!isNew && (oldPreferred.p == nullptr || !sameHostAndPort(oldPreferred.p, now)))
                noticePreferredChange(name, oldPreferred.p, now);
        } else {
            ModuleTrace(444, 0, TRACE_VERBOSE, "No preferred address for %s", name.c_str());
        }
    }
    NmgrUpdateMachineInfo(machine);
    ModuleTrace(445, 0, TRACE_VERBOSE, "Local Version now %ld", long(machine->info->version));
}

} // namespace

/* NmgrUpdateMachineData - takes in a machine's information (INFO, REQUEST INFO, OPEN,
 * OPEN ACK, answers to name requests) */
int32_t NmgrUpdateMachineData(NmgrMachineInfoO* info, const NetAddressT* sender, int32_t tcpExchange) {
    if (info == nullptr || info->stanza == nullptr) {
        ModuleTrace(433, 0, TRACE_NORMAL, "Have been sent machine information without a stanza");
        return 0;
    }
    const char* title = info->stanza->title;
    if (title == nullptr || !SysValidMachineName(title)) {
        ModuleTrace(434, 0, TRACE_NORMAL, "Invalid machine name");
        return 0;
    }
    std::string name = title;
    ModuleTrace(435, 0, TRACE_VERBOSE, "Machine info from '%s'", name.c_str());
    StnzDeleteKeywordFromStanza(info->stanza, "Id", 1);

    NmgrMachineT* machine = NmgrFindByName(name.c_str());
    bool isNew = machine == nullptr;
    if (isNew)
        machine = NmgrNewMachine(info->stanza, gNmgr.nextMachineId++);
    if (machine == nullptr) {
        ModuleTrace(436, 0, TRACE_ALWAYS, "Unable to add/update network connections for %s", name.c_str());
        return 0;
    }
    NmgrMachineUp(machine);
    ModuleTrace(437, 0, TRACE_VERBOSE, "Process machine %s info", name.c_str());
    if (machine == gNmgr.local)
        return 0;

    bool contactChanged = takeContact(machine, info, sender, tcpExchange);
    ModuleTrace(440, 0, TRACE_VERBOSE, "set status to UP");
    NmgrMachineUp(machine);
    machine->fragmentSize = fragmentFrom(info->stanza);

    ModuleTrace(441, 0, TRACE_VERBOSE, "Local Version %ld received version %ld", long(machine->info->version),
                long(info->version));
    /* A machine first heard of now is written whatever its version says: every process of
     * this machine needs its id in machines.dat. */
    if (contactChanged || isNew || info->version != machine->info->version)
        storeInfo(machine, name, info, isNew);
    return 1;
}

/* NmgrMachineUp - status up; a server tells its log daemon when it was not */
int32_t NmgrMachineUp(NmgrMachineT* machine) {
    if (machine == nullptr)
        return 0;
    if (machine->status != NMGR_STATUS_UP && NmgrMachineIsServer(gNmgr.local)) {
        ModuleTrace(446, 0, TRACE_NORMAL, "Inform logdaemon that connection to %s has come up",
                    machine->name.c_str());
        tellLogDaemon(machine, NMGR_MACHINE_UP_MSG, NMGR_MACHINE_UP_MAGIC, NMGR_MACHINE_UP_FORMAT);
    }
    machine->status = NMGR_STATUS_UP;
    return 1;
}

/* NmgrMachineDown - status down; a server tells its log daemon when it was up */
int32_t NmgrMachineDown(NmgrMachineT* machine) {
    if (machine == nullptr)
        return 0;
    if (machine->status == NMGR_STATUS_UP && NmgrMachineIsServer(gNmgr.local)) {
        ModuleTrace(447, 0, TRACE_NORMAL, "Inform logdaemon that connection to %s is down",
                    machine->name.c_str());
        tellLogDaemon(machine, NMGR_MACHINE_DOWN_MSG, NMGR_MACHINE_DOWN_MAGIC, NMGR_MACHINE_DOWN_FORMAT);
    }
    machine->status = NMGR_STATUS_DOWN;
    return 1;
}

/* NmgrBroadcast - discovery: local addresses brought up to date, INFO broadcast, silent
 * machines asked with REQUEST INFO */
int32_t NmgrBroadcast(void) {
    NmgrMachineT* local = gNmgr.local;
    if (local == nullptr || local->info == nullptr)
        return 0;
    if (gNmgr.broadcastTimeout != nullptr && gNmgr.broadcastOffset != nullptr)
        NmgrSetFromNow(gNmgr.broadcastTimeout, gNmgr.broadcastOffset);
    refreshBarred();
    ModuleTrace(448, 0, TRACE_VERBOSE, "Get current interfaces (have %ld)", long(gNmgr.interfaces.size()));
    updateInterfaces(local->info);

    std::vector<NetAddressT> fallback = configuredAddresses("Fallback Addresses");
    for (const NetAddressT& address : fallback)
        if (!listHasHost(local->info->networks, &address))
            appendAddress(local->info->networks, address);
    ModuleTrace(449, 0, TRACE_VERBOSE, "Have %ld Fallback addresses", long(fallback.size()));

    choosePreferred(local);
    broadcastInfo();

    ModuleTrace(450, 0, TRACE_VERBOSE, "%ld items in machine list", long(gNmgr.machines.size()));
    ModuleTrace(451, 0, TRACE_VERBOSE, "%ld items in name map", long(gNmgr.nameMap.size()));
    ModuleTrace(452, 0, TRACE_VERBOSE, "%ld items in id map", long(gNmgr.idMap.size()));
    for (const auto& machine : gNmgr.machines) {
        NmgrMarkBusy(machine.get());
        if (machine.get() == local || machine->status == NMGR_STATUS_UP ||
            machine->status == NMGR_STATUS_REFUSED || !machine->hasContact)
            continue;
        sendInfoPacket(machine.get(), NMGR_PACKET_REQUEST_INFO, &machine->contact);
    }
    return 1;
}

/* NmgrRemoveMachine - disconnects the machine and takes it out of the table and machines.dat */
int32_t NmgrRemoveMachine(NmgrMachineT* machine) {
    if (machine == nullptr || machine == gNmgr.local || machine->id == NMGR_LOCAL_MACHINE_ID)
        return 0;
    NmgrDoDisconnect(machine);
    std::string name = machine->name;
    bool clusterClient = machine->clusterClient;
    gNmgr.idMap.erase(machine->id);
    gNmgr.busy.erase(machine->serial);
    auto named = gNmgr.nameMap.find(name);
    if (named != gNmgr.nameMap.end() && named->second == machine)
        gNmgr.nameMap.erase(named);
    auto listed = std::find_if(gNmgr.machines.begin(), gNmgr.machines.end(),
                               [&](const std::unique_ptr<NmgrMachineT>& m) { return m.get() == machine; });
    if (listed == gNmgr.machines.end())
        ModuleTrace(453, 0, TRACE_ALWAYS, "Can't find machine in machines list to remove!");
    else
        gNmgr.machines.erase(listed); /* the record is gone from here on */
    if (clusterClient)
        return 1;
    MachinesFile file;
    if (file.cursor == nullptr || !StnzFileRemoveStanza(file.cursor, nullptr, name.c_str())) {
        ModuleTrace(454, 0, TRACE_ALWAYS, "Failed to remove '%s' from machines.dat", name.c_str());
        return 0;
    }
    return 1;
}

/* NmgrLocalInfo - a copy of the local machine's information */
NmgrMachineInfoO* NmgrLocalInfo(void) {
    NmgrMachineInfoO* copy = nullptr;
    if (gNmgr.local == nullptr || gNmgr.local->info == nullptr ||
        !ObjDuplicateObject(&copy, gNmgr.local->info, 0))
        return nullptr;
    return copy;
}

int32_t NmgrMachineIsServer(const NmgrMachineT* machine) {
    return machine != nullptr && machine->info != nullptr && stanzaBoolean(machine->info->stanza, "Server");
}

int32_t NmgrMachineIsLoopback(const NmgrMachineT* machine) {
    return machine != nullptr && machine->info != nullptr && stanzaBoolean(machine->info->stanza, "Loopback");
}

} /* extern "C" */
