/*
 * NAME
 *      msgpacket - messages to packets and back, machine ids, and the message-type names
 *
 * SYNOPSIS
 *      Packets:   MsgCreatePacket, MsgRedirectPacket, MsgMessageToPacket,
 *                 MsgMessageFromPacket, MsgObjectFromPacketInternal, MsgPacketMsgType,
 *                 MsgPacketIsFromChannel, MsgAddressFromPacketAddress
 *      Machines:  MsgMachineNameToId, MsgMachineIsServer, MsgPreferredNet,
 *                 MsgPreferredNetFromStanza, MsgNets
 *      Names:     MsgNameWithBuffer, MsgTypeFromName, MsgSetMsgName, MsgNameMapCreate,
 *                 MsgNameMapRelease
 *
 * DESCRIPTION
 *      A packet is the head below followed by the body's serialisation stream, built in one
 *      growable buffer whose writing starts behind the head, so the body is written once
 *      and never copied. The head's words are written and read one by one, little-endian.
 *
 *      Every reader checks the packet's own byte count (at least 200) before it looks at a
 *      word; the head's length word is informative only. A machine id that machines.dat
 *      does not know leaves that end of a rebuilt message null, so a packet from a machine
 *      the network manager has just forgotten still reaches its handlers.
 *
 *      The network manager rewrites machines.dat at will. What a look-up of another machine
 *      found there (its id, or the name of an id) is kept with the identity of the file
 *      (device, inode, size, modification time) and used while a stat of the file shows the
 *      same identity; a look-up that finds nothing is not kept and reads the file again.
 *
 *      The name map is kept in order of type. A look-up by name goes through an index of
 *      the same entries sorted by name without regard to case, searched by halves; it is
 *      made on the first look-up and again whenever the map, its entry count or the
 *      lead-byte state (which decides how names compare) has changed.
 *
 * PACKET LAYOUT (all words 32-bit little-endian)
 *      OFFSET  SIZE      DESCRIPTION
 *      0       4         routing word (signed): -channel id / local process id / 3
 *      4       4         total length of the packet, head included
 *      8       4         source machine id (signed): -1 channel, 1 local, >1 machines.dat "Id"
 *      12      4         source process id
 *      16      4         destination machine id (signed)
 *      20      4         destination process id
 *      24      4         message type
 *      28      4         0
 *      32      160       reserved: zero
 *      192     4         serialised length: bytes from offset 192 to the end
 *      196     4         message type again
 *      200     length-200  the body's serialisation stream (one byte 0 for no body)
 *
 * DIAGNOSTICS
 *      Traces use the tag MESSAGE. Failures are traced at LIBNORMAL with the texts the
 *      callers look for ("Unable to serialize Message object to buffer", "Failed to map
 *      machine id %ld to name", "Failed to reconstruct message object", "Wrong object wanted
 *      %ld got %ld"); arguments and results at LIBVERBOSE.
 */
#include "core/msgpacket.h"

#include <stdio.h>
#include <string.h>

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cfg.h"
#include "core/map.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/pathwrappers.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "messages/msgtypes.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("MESSAGE")

namespace {

/* ---- The built-in names, made from the one table of message types ---- */

struct BuiltInName {
    const char* name;
    int32_t type;
};

constexpr BuiltInName kBuiltInNames[] = {
#define HV_MESSAGE_TYPE(name, number) {#name, number},
#include "messages/msgtypes.def"
};

constexpr int32_t kBuiltInCount = int32_t(sizeof kBuiltInNames / sizeof kBuiltInNames[0]);

/* The map is filled in table order and its look-ups are binary searches: an out-of-order
 * row would be a name that can never be found, so the build refuses it. */
constexpr bool builtInNamesAscend() {
    for (int32_t i = 1; i < kBuiltInCount; i++)
        if (kBuiltInNames[i - 1].type >= kBuiltInNames[i].type)
            return false;
    return true;
}

static_assert(kBuiltInCount == MSG_NAME_COUNT, "msgtypes.def must hold every message type");
static_assert(MSG_TYPE_COUNT == MSG_NAME_COUNT, "msgtypes.h and msgtypes.def disagree");
static_assert(builtInNamesAscend(), "msgtypes.def must be in strictly ascending order of number");
static_assert(sizeof(MsgPacketO) == sizeof(ObjDataT), "MSG_PACKET is one d field");

constexpr const char kUnknownTypeFormat[] = "Unknown message type %ld";
constexpr const char kMachinesFile[] = "machines.dat";
constexpr uint32_t kLoopback = 0x7f000001u; /* 127.0.0.1 */
/* Room behind the head for a small body, so most packets are built without regrowth. */
constexpr int32_t kInitialPacketCapacity = 512;

/* ---- Small helpers ---- */

int32_t getSigned32(const unsigned char* at) {
    return int32_t(hv::GetLe32(at));
}

const char* truth(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

/* Held - one object reference, released when the holder goes. */
/* PoolText - one pool string, freed when the holder goes. */
struct PoolText {
    char* p = nullptr;
    PoolText() = default;
    explicit PoolText(char* text) : p(text) {}
    PoolText(const PoolText&) = delete;
    PoolText& operator=(const PoolText&) = delete;
    ~PoolText() { MemFree(&p); }
    char* take() {
        char* taken = p;
        p = nullptr;
        return taken;
    }
};

bool isAddress(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, MSG_ADDRESS_MAGIC);
}

bool isMessage(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, MSG_MESSAGE_MAGIC);
}

/* isValidPacket - a MSG_PACKET with bytes and room for the head and the serialisation head */
bool isValidPacket(const MsgPacketO* packet) {
    return packet != nullptr && ObjCheckTypeInternal(packet, MSG_PACKET_MAGIC) &&
           packet->data.data != nullptr && packet->data.size >= MSG_PACKET_MIN_SIZE;
}

const unsigned char* packetBytes(const MsgPacketO* packet) {
    return static_cast<const unsigned char*>(packet->data.data);
}

bool isLocalMachineName(const char* name) {
    const char* local = SysLocalMachineName();
    return name != nullptr && local != nullptr && StrCompareNoCase(name, local) == 0;
}

/* routingWord - where the communications manager takes a packet for this destination */
int32_t routingWord(int32_t machineId, int32_t processId) {
    if (machineId == MSG_MACHINE_ID_CHANNEL)
        return -processId;
    if (machineId == MSG_MACHINE_ID_LOCAL)
        return processId;
    return MSG_ROUTE_NETWORK_MANAGER;
}

/* ---- machines.dat ---- */

char* machinesFilePath() {
    return PathHomeBuild("etc", kMachinesFile, static_cast<const char*>(nullptr));
}

/* loadMachineStanza - the stanza without category titled with the machine's name */
bool loadMachineStanza(hv::ScopedStanza& stanza, const char* machineName) {
    PoolText path(machinesFilePath());
    if (path.p == nullptr || machineName == nullptr || machineName[0] == '\0')
        return false;
    return StnzLoadStanzaFromFile(&stanza.p, path.p, nullptr, machineName) != 0;
}

/* ---- The look-ups of machines.dat, kept while the file stays the same ----
 *
 * Every packet to or from another machine needs its id or its name; reading machines.dat
 * for each would cost two opens (the file and its lock) per message. What was found is kept
 * with the identity of the file it came from (device, inode, size, modification time), and
 * each look-up first compares that identity with a stat of the file: the network manager
 * replaces the file through a rename, so a machine it adds or changes is seen at once. What
 * was not found is never kept, so a miss always reads the file again. */
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec modified = {0, 0};
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

struct MachineCache {
    std::string path;
    FileIdentity identity;
    std::unordered_map<std::string, int32_t> idByName;
    std::unordered_map<int32_t, std::string> nameById;
};

thread_local MachineCache tMachines;

/* currentMachines - the kept look-ups, emptied when the file is no longer the one they came
 * from; null when the file cannot be looked at (nothing is kept then) */
MachineCache* currentMachines() {
    PoolText path(machinesFilePath());
    struct stat st;
    if (path.p == nullptr || stat(path.p, &st) != 0) {
        tMachines.idByName.clear();
        tMachines.nameById.clear();
        tMachines.path.clear();
        return nullptr;
    }
    FileIdentity now;
    now.device = st.st_dev;
    now.inode = st.st_ino;
    now.size = st.st_size;
    now.modified = st.st_mtim;
    if (!(now == tMachines.identity) || tMachines.path != path.p) {
        tMachines.idByName.clear();
        tMachines.nameById.clear();
        tMachines.identity = now;
        tMachines.path = path.p;
    }
    return &tMachines;
}

/* machineNameToId - null: -1; the local machine: 1; another: its positive "Id" */
bool machineNameToId(int32_t* out, const char* machineName) {
    ModuleTrace(401, 0, TRACE_LIBVERBOSE, "MsgMachineId(%s, %p)", hv::orNull(machineName),
                static_cast<void*>(out));
    int32_t id = 0;
    bool ok = true;
    if (machineName == nullptr) {
        id = MSG_MACHINE_ID_CHANNEL;
    } else if (isLocalMachineName(machineName)) {
        id = MSG_MACHINE_ID_LOCAL;
    } else {
        MachineCache* cache = currentMachines();
        auto kept = cache != nullptr ? cache->idByName.find(machineName) : tMachines.idByName.end();
        if (cache != nullptr && kept != cache->idByName.end()) {
            id = kept->second;
        } else {
            hv::ScopedStanza stanza;
            ok = loadMachineStanza(stanza, machineName) && StnzGetInteger(stanza.p, "Id", 0, &id) && id > 0;
            if (!ok)
                id = 0;
            else if (cache != nullptr)
                cache->idByName.emplace(machineName, id);
        }
    }
    *out = id;
    ModuleTrace(402, 0, TRACE_LIBVERBOSE, "%s = MsgMachineId(%s, %p) %ld", truth(ok), hv::orNull(machineName),
                static_cast<void*>(out), long(id));
    return ok;
}

/* integerValue - the first value of the cursor's current key as a whole decimal number */
bool integerValue(StnzFileO* cursor, int32_t* out) {
    StnzKeyT* key = nullptr;
    if (!StnzLoadCurrentKey(&key, cursor))
        return false;
    const char* text = StnzKeyValueCount(key) >= 1 ? StnzKeyValue(key, 1) : nullptr;
    bool ok = text != nullptr && StrToInteger(text, out);
    StnzReleaseKey(&key);
    return ok;
}

/* machineIdToName - 1: the local name; -1: no name (a channel); another: the title of the
 * first stanza without category whose "Id" is that number. *out is a new string or null. */
bool machineIdToName(char** out, int32_t id) {
    *out = nullptr;
    if (id == MSG_MACHINE_ID_CHANNEL)
        return true;
    if (id == MSG_MACHINE_ID_LOCAL) {
        const char* local = SysLocalMachineName();
        if (local == nullptr)
            return false;
        *out = StrDuplicateIntoPool(local, MemGetDefaultPoolId());
        return *out != nullptr;
    }
    MachineCache* cache = currentMachines();
    if (cache != nullptr) {
        auto kept = cache->nameById.find(id);
        if (kept != cache->nameById.end()) {
            *out = StrDuplicateIntoPool(kept->second.c_str(), MemGetDefaultPoolId());
            return *out != nullptr;
        }
    }
    PoolText path(machinesFilePath());
    hv::ScopedStanzaFile cursor;
    if (path.p == nullptr || !StnzOpenFile(&cursor.p, path.p, STNZ_FILE_MODE_READ))
        return false;
    while (StnzFindKeyword(cursor.p, "Id")) {
        int32_t value = 0;
        if (!integerValue(cursor.p, &value) || value != id)
            continue;
        PoolText category;
        PoolText title;
        if (!StnzCurrentTitle(&category.p, &title.p, cursor.p))
            continue; /* an "Id" before any title belongs to no machine */
        if (category.p != nullptr && category.p[0] != '\0')
            continue;
        if (cache != nullptr && title.p != nullptr)
            cache->nameById.emplace(id, title.p);
        *out = title.take();
        return true;
    }
    return false;
}

/* createAddress - an address that takes over the (possibly null) name */
MsgAddressO* createAddress(char** name, int32_t processId) {
    MsgAddressO* address = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&address), int32_t(sizeof(MsgAddressO)),
                           MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, nullptr, MemGetDefaultPoolId()))
        return nullptr;
    address->machineName = *name;
    *name = nullptr;
    address->processId = processId;
    return address;
}

/* rebuildBody - the body object of a valid packet: null for none; false when it cannot be read */
bool rebuildBody(void** out, const MsgPacketO* packet) {
    *out = nullptr;
    if (packet->data.size == MSG_PACKET_BODY_OFFSET)
        return true;
    return ObjReconstructFromMemorySized(out, packetBytes(packet) + MSG_PACKET_BODY_OFFSET,
                                         packet->data.size - MSG_PACKET_BODY_OFFSET) >= 0;
}

/* ---- Network addresses of machines ---- */

/* keyWithValues - the key of the keyword when it exists with at least one value */
const StnzKeyT* keyWithValues(const StnzT* stanza, const char* keyword) {
    StnzKeyT* key = nullptr;
    if (!StnzGetKey(&key, stanza, keyword) || StnzKeyValueCount(key) < 1)
        return nullptr;
    return key;
}

bool resolve(NetAddressT* out, const char* text) {
    if (text == nullptr)
        return false;
    NetAddressT address;
    memset(&address, 0, sizeof address);
    if (!NetGetHostAddress(&address, text))
        return false;
    *out = address;
    return true;
}

void loopbackAddress(NetAddressT* out) {
    memset(out, 0, sizeof *out);
    NetInitializeIpAddress(out, kLoopback, 0);
}

int32_t sameHost(void* cookie, void* item) {
    return NetAddressEqual(static_cast<const NetAddressT*>(cookie), static_cast<const NetAddressT*>(item),
                           NET_COMPARE_ADDRESS);
}

/* addAddress - a NET_ADDRESS for the record at the end of the list, unless the list has the host */
bool addAddress(ListO* list, const NetAddressT& record) {
    NetAddressT copy = record;
    if (ListSearch(list, sameHost, &copy, nullptr))
        return true;
    NetAddressT* item = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&item), int32_t(sizeof(NetAddressT)), NET_ADDRESS_MAGIC,
                           NET_ADDRESS_FORMAT, nullptr, MemGetDefaultPoolId()))
        return false;
    *item = record;
    if (ListPushLastItem(list, &item))
        return true;
    ObjRelease(&item);
    return false;
}

void addResolved(ListO* list, const char* text) {
    NetAddressT address;
    if (resolve(&address, text))
        addAddress(list, address);
}

/* ---- The name map ---- */

int32_t nameEntryCompare(const void* entry, const void* arrayEntry) {
    int32_t a = static_cast<const MsgNameEntryT*>(entry)->type;
    int32_t b = static_cast<const MsgNameEntryT*>(arrayEntry)->type;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t nameKeyCompare(const void* key, const void* entry) {
    int32_t a = *static_cast<const int32_t*>(key);
    int32_t b = static_cast<const MsgNameEntryT*>(entry)->type;
    return a < b ? -1 : (a > b ? 1 : 0);
}

void nameEntryRelease(void* entry) {
    auto* name = static_cast<MsgNameEntryT*>(entry);
    if (name->owned) {
        void* text = const_cast<char*>(name->name);
        MemFree(&text);
        name->name = nullptr;
        name->owned = 0;
    }
}

MapO* nameMap() {
    if (gtHvContext.messages.nameMap == nullptr)
        MsgNameMapCreate(&gtHvContext);
    return static_cast<MapO*>(gtHvContext.messages.nameMap);
}

const char* builtInOrAddedName(int32_t type) {
    MapO* map = nameMap();
    void* found = nullptr;
    if (map == nullptr || !MapFindEntry(&found, map, &type))
        return nullptr;
    return static_cast<const MsgNameEntryT*>(found)->name;
}

/* The look-up by name: the map's named entries sorted by name without regard to case, and of
 * equal names by type, so that the first of equal names is the one first in the map's own
 * order. It is made on the first look-up and again only after the map has changed: it
 * belongs to one map, with one count of entries, read under one lead-byte state (which
 * decides how names compare). */
struct NameIndexEntry {
    const char* name;
    int32_t type;
};

struct NameIndex {
    const MapO* map = nullptr;
    int32_t count = -1;
    int32_t leadByteState = 0;
    std::vector<NameIndexEntry> entries;
};

NameIndex gNameIndex;

void forgetNameIndex() {
    gNameIndex.map = nullptr;
    gNameIndex.count = -1;
    gNameIndex.entries.clear();
}

int32_t collectName(void* entry, void* argument) {
    const auto* name = static_cast<const MsgNameEntryT*>(entry);
    if (name->name != nullptr)
        static_cast<std::vector<NameIndexEntry>*>(argument)->push_back({name->name, name->type});
    return 1;
}

/* nameIndex - the index of the map, made anew when it belongs to another map or state */
const std::vector<NameIndexEntry>& nameIndex(MapO* map) {
    int32_t state = gtHvContext.locale.leadByteState;
    if (gNameIndex.map == map && gNameIndex.count == map->count && gNameIndex.leadByteState == state)
        return gNameIndex.entries;
    forgetNameIndex();
    std::vector<NameIndexEntry> entries;
    entries.reserve(size_t(map->count));
    MapWalk(map, collectName, &entries);
    std::sort(entries.begin(), entries.end(), [](const NameIndexEntry& a, const NameIndexEntry& b) {
        int32_t order = StrCompareNoCase(a.name, b.name);
        return order != 0 ? order < 0 : a.type < b.type;
    });
    gNameIndex.entries = std::move(entries);
    gNameIndex.map = map;
    gNameIndex.count = map->count;
    gNameIndex.leadByteState = state;
    return gNameIndex.entries;
}

int32_t nameEquals(void* entry, void* argument) {
    const char* name = static_cast<const MsgNameEntryT*>(entry)->name;
    return name != nullptr && StrCompareNoCase(name, static_cast<const char*>(argument)) == 0;
}

/* typeOfName - binary search of the index: the first entry whose name equals the name. Without
 * the memory for an index the map itself is walked in its order, which finds the same entry. */
bool typeOfName(MapO* map, const char* name, int32_t* type) {
    try {
        const std::vector<NameIndexEntry>& entries = nameIndex(map);
        auto found = std::lower_bound(entries.begin(), entries.end(), name,
                                      [](const NameIndexEntry& entry, const char* key) {
                                          return StrCompareNoCase(entry.name, key) < 0;
                                      });
        if (found == entries.end() || StrCompareNoCase(found->name, name) != 0)
            return false;
        *type = found->type;
        return true;
    } catch (const std::bad_alloc&) {
        forgetNameIndex();
    }
    void* found = nullptr;
    if (!MapSearch(&found, map, nameEquals, const_cast<char*>(name)))
        return false;
    *type = static_cast<const MsgNameEntryT*>(found)->type;
    return true;
}

} // namespace

extern "C" {

/* ======================= Packets ======================= */

/* MsgCreatePacket - the packet of a message to destination from source (destination first) */
int32_t MsgCreatePacket(MsgPacketO** out, MsgAddressO* destination, MsgAddressO* source, int32_t type,
                        void* body) {
    ModuleTrace(403, 0, TRACE_LIBVERBOSE, "MsgCreatePacket(%p, %p, %p, %ld, %p)", static_cast<void*>(out),
                static_cast<void*>(destination), static_cast<void*>(source), long(type), body);
    if (out == nullptr)
        return 0;
    *out = nullptr;
    int32_t destinationId = 0;
    int32_t sourceId = 0;
    if (!isAddress(destination) || !isAddress(source)) {
        ModuleTrace(404, 0, TRACE_LIBNORMAL, "MsgCreatePacket: destination or source is not an address");
        return 0;
    }
    if (!machineNameToId(&destinationId, destination->machineName) ||
        !machineNameToId(&sourceId, source->machineName)) {
        ModuleTrace(405, 0, TRACE_LIBNORMAL, "MsgCreatePacket: no machine id for %s or %s",
                    hv::orNull(destination->machineName), hv::orNull(source->machineName));
        return 0;
    }
    if (body != nullptr && !ObjHasValidGlobalMagic(body))
        return 0;

    hv::ScopedObject<MsgPacketO> packet;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&packet.p), int32_t(sizeof(MsgPacketO)), MSG_PACKET_MAGIC,
                           MSG_PACKET_FORMAT, nullptr, MemGetDefaultPoolId()))
        return 0;

    /* The stream goes behind the head; the descriptor replaces the block when it grows. */
    void* head = MemAllocateFromPool(kInitialPacketCapacity, MemGetDefaultPoolId());
    ObjBufferDescriptorT* descriptor = nullptr;
    if (head == nullptr ||
        !ObjBufferDescriptorCreate(&descriptor, head, kInitialPacketCapacity, MSG_PACKET_HEAD_SIZE)) {
        MemFree(&head);
        return 0;
    }
    if (!ObjSerializeToBuffer(body, type, descriptor)) {
        ModuleTrace(406, 0, TRACE_LIBNORMAL, "Unable to serialize Message object to buffer");
        ObjBufferDescriptorFree(&descriptor);
        MemFree(&head);
        return 0;
    }
    void* bytes = descriptor->buffer;
    int32_t length = descriptor->used;
    if (descriptor->owned)
        MemFree(&head); /* the stream outgrew the first block */
    descriptor->owned = 0;
    ObjBufferDescriptorFree(&descriptor);

    auto* at = static_cast<unsigned char*>(bytes);
    hv::PutLe32(at + MSG_PACKET_ROUTING_OFFSET, uint32_t(routingWord(destinationId, destination->processId)));
    hv::PutLe32(at + MSG_PACKET_LENGTH_OFFSET, uint32_t(length));
    hv::PutLe32(at + MSG_PACKET_SOURCE_OFFSET, uint32_t(sourceId));
    hv::PutLe32(at + MSG_PACKET_SOURCE_OFFSET + 4, uint32_t(source->processId));
    hv::PutLe32(at + MSG_PACKET_DESTINATION_OFFSET, uint32_t(destinationId));
    hv::PutLe32(at + MSG_PACKET_DESTINATION_OFFSET + 4, uint32_t(destination->processId));
    hv::PutLe32(at + MSG_PACKET_TYPE_OFFSET, uint32_t(type));
    hv::PutLe32(at + MSG_PACKET_TYPE_OFFSET + 4, 0);
    packet.p->data.size = length;
    packet.p->data.data = bytes;

    *out = packet.take();
    ModuleTrace(407, 0, TRACE_LIBVERBOSE, "TRUE = MsgCreatePacket(%p) %ld bytes", static_cast<void*>(*out),
                long(length));
    return 1;
}

/* MsgRedirectPacket - a new destination for the packet and the routing word that goes with it */
int32_t MsgRedirectPacket(MsgAddressO* address, MsgPacketO* packet) {
    if (!isAddress(address) || packet == nullptr || !ObjCheckTypeInternal(packet, MSG_PACKET_MAGIC))
        return 0;
    /* The head is rewritten in place: a packet too short to hold one is not touched. */
    if (!isValidPacket(packet)) {
        ModuleTrace(408, 0, TRACE_LIBNORMAL, "MsgRedirectPacket: packet of %ld bytes has no head",
                    long(packet->data.size));
        return 0;
    }
    auto* at = static_cast<unsigned char*>(packet->data.data);
    int32_t machineId = 0;
    if (machineNameToId(&machineId, address->machineName)) {
        hv::PutLe32(at + MSG_PACKET_DESTINATION_OFFSET, uint32_t(machineId));
        hv::PutLe32(at + MSG_PACKET_DESTINATION_OFFSET + 4, uint32_t(address->processId));
    }
    int32_t routing = routingWord(getSigned32(at + MSG_PACKET_DESTINATION_OFFSET),
                                  getSigned32(at + MSG_PACKET_DESTINATION_OFFSET + 4));
    hv::PutLe32(at + MSG_PACKET_ROUTING_OFFSET, uint32_t(routing));
    return 1;
}

/* MsgMessageToPacket - the packet of a message, from its own destination, source, type and body */
int32_t MsgMessageToPacket(MsgPacketO** out, MsgMessageO* message) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isMessage(message))
        return 0;
    return MsgCreatePacket(out, message->destination, message->source, message->type, message->body);
}

/* MsgMessageFromPacket - the message a packet carries */
int32_t MsgMessageFromPacket(MsgMessageO** out, MsgPacketO* packet) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isValidPacket(packet)) {
        ModuleTrace(409, 0, TRACE_LIBNORMAL, "MsgMessageFromPacket: invalid packet");
        return 0;
    }
    ModuleTrace(410, 0, TRACE_LIBVERBOSE, "Reconstruct reply");
    const unsigned char* at = packetBytes(packet);
    hv::ScopedObject<MsgMessageO> message;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&message.p), int32_t(sizeof(MsgMessageO)),
                           MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, nullptr, MemGetDefaultPoolId()))
        return 0;
    /* An end that cannot be named stays null; the message is still delivered. */
    MsgAddressFromPacketAddress(&message.p->source, at + MSG_PACKET_SOURCE_OFFSET);
    MsgAddressFromPacketAddress(&message.p->destination, at + MSG_PACKET_DESTINATION_OFFSET);
    message.p->type = getSigned32(at + MSG_PACKET_TYPE_OFFSET);
    if (!rebuildBody(&message.p->body, packet)) {
        ModuleTrace(411, 0, TRACE_LIBNORMAL, "Failed to reconstruct message object");
        return 0;
    }
    ModuleTrace(412, 0, TRACE_LIBVERBOSE, "Got message type %s from %ld:%ld",
                MsgNameWithBuffer(message.p->type, nullptr, 0),
                long(getSigned32(at + MSG_PACKET_SOURCE_OFFSET)),
                long(getSigned32(at + MSG_PACKET_SOURCE_OFFSET + 4)));
    *out = message.take();
    return 1;
}

/* MsgObjectFromPacketInternal - only the body; wanted 0 takes any, MSG_WANT_NO_BODY only none */
int32_t MsgObjectFromPacketInternal(void** out, MsgPacketO* packet, uint32_t wanted) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isValidPacket(packet))
        return 0;
    ModuleTrace(413, 0, TRACE_LIBVERBOSE, "Reconstruct %ld byte reply at %p", long(packet->data.size),
                static_cast<void*>(packet));
    void* body = nullptr;
    if (!rebuildBody(&body, packet)) {
        ModuleTrace(414, 0, TRACE_LIBNORMAL, "Failed to reconstruct message object");
        return 0;
    }
    if (wanted != 0) {
        uint32_t got = 0;
        bool matches =
            body == nullptr ? wanted == MSG_WANT_NO_BODY : (ObjGetMagic(body, &got) && got == wanted);
        if (!matches) {
            ModuleTrace(415, 0, TRACE_LIBNORMAL, "Wrong object wanted %ld got %ld", long(int32_t(wanted)),
                        body == nullptr ? -1L : long(int32_t(got)));
            ObjRelease(&body);
            return 0;
        }
    }
    *out = body;
    return 1;
}

/* MsgPacketMsgType - the type word of the head */
int32_t MsgPacketMsgType(MsgPacketO* packet) {
    return isValidPacket(packet) ? getSigned32(packetBytes(packet) + MSG_PACKET_TYPE_OFFSET) : 0;
}

/* MsgPacketIsFromChannel - whether the packet's destination is a channel address */
int32_t MsgPacketIsFromChannel(MsgPacketO* packet) {
    return isValidPacket(packet) &&
                   getSigned32(packetBytes(packet) + MSG_PACKET_DESTINATION_OFFSET) == MSG_MACHINE_ID_CHANNEL
               ? 1
               : 0;
}

/* MsgAddressFromPacketAddress - the address of one end of a head */
int32_t MsgAddressFromPacketAddress(MsgAddressO** out, const void* packetAddress) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (packetAddress == nullptr)
        return 0;
    const auto* at = static_cast<const unsigned char*>(packetAddress);
    int32_t machineId = getSigned32(at);
    int32_t processId = getSigned32(at + 4);
    char* name = nullptr;
    if (!machineIdToName(&name, machineId)) {
        ModuleTrace(416, 0, TRACE_LIBNORMAL, "Failed to map machine id %ld to name", long(machineId));
        return 0;
    }
    *out = createAddress(&name, processId);
    MemFree(&name);
    return *out != nullptr;
}

/* ======================= Machines ======================= */

/* MsgMachineNameToId - the machine id that stands in packets for the machine */
int32_t MsgMachineNameToId(int32_t* out, const char* machineName) {
    if (out == nullptr)
        return 0;
    return machineNameToId(out, machineName) ? 1 : 0;
}

/* MsgMachineIsServer - the local configuration for this machine, machines.dat for another */
int32_t MsgMachineIsServer(const char* machineName) {
    int32_t server = 0;
    if (machineName == nullptr || isLocalMachineName(machineName)) {
        CfgGetBoolean(&server, "configure.cfg", "details", "server", 0);
    } else {
        hv::ScopedStanza stanza;
        if (loadMachineStanza(stanza, machineName))
            StnzGetBoolean(stanza.p, "Server", 0, &server);
    }
    server = server ? 1 : 0;
    ModuleTrace(417, 0, TRACE_LIBVERBOSE, "%s = MsgMachineId(%s)", truth(server), hv::orNull(machineName));
    return server;
}

/* MsgPreferredNetFromStanza - the first resolvable value of the one key a machine's stanza
 * chooses: "Contact Address", else "Preferred Address", else "Networks" */
int32_t MsgPreferredNetFromStanza(StnzT* stanza, NetAddressT* out) {
    if (stanza == nullptr || out == nullptr)
        return 0;
    const StnzKeyT* key = keyWithValues(stanza, "Contact Address");
    if (key == nullptr)
        key = keyWithValues(stanza, "Preferred Address");
    if (key == nullptr)
        key = keyWithValues(stanza, "Networks");
    if (key == nullptr)
        return 0;
    int32_t count = StnzKeyValueCount(key);
    for (int32_t n = 1; n <= count; n++)
        if (resolve(out, StnzKeyValue(key, n)))
            return 1;
    return 0;
}

/* MsgPreferredNet - the network address by which to reach the address's machine */
int32_t MsgPreferredNet(MsgAddressO* address, NetAddressT* out) {
    if (!isAddress(address) || address->machineName == nullptr || out == nullptr)
        return 0;
    int32_t ok = 0;
    if (isLocalMachineName(address->machineName)) {
        loopbackAddress(out);
        ok = 1;
    } else {
        hv::ScopedStanza stanza;
        ok = loadMachineStanza(stanza, address->machineName) && MsgPreferredNetFromStanza(stanza.p, out);
    }
    ModuleTrace(418, 0, TRACE_LIBVERBOSE, "%s = MsgPreferredNet(%s)", truth(ok), address->machineName);
    return ok;
}

/* MsgNets - every network address known for the address's machine, each host once */
int32_t MsgNets(ListO** out, MsgAddressO* address) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isAddress(address) || address->machineName == nullptr)
        return 0;
    hv::ScopedObject<ListO> list;
    if (!ListCreateFromPool(&list.p, 0, MemGetDefaultPoolId()))
        return 0;
    if (isLocalMachineName(address->machineName)) {
        NetAddressT loopback;
        loopbackAddress(&loopback);
        addAddress(list.p, loopback);
    } else {
        hv::ScopedStanza stanza;
        if (loadMachineStanza(stanza, address->machineName)) {
            if (const StnzKeyT* contact = keyWithValues(stanza.p, "Contact Address"))
                addResolved(list.p, StnzKeyValue(contact, 1));
            if (const StnzKeyT* preferred = keyWithValues(stanza.p, "Preferred Address"))
                addResolved(list.p, StnzKeyValue(preferred, 1));
            if (const StnzKeyT* networks = keyWithValues(stanza.p, "Networks")) {
                int32_t count = StnzKeyValueCount(networks);
                for (int32_t n = 1; n <= count; n++)
                    addResolved(list.p, StnzKeyValue(networks, n));
            }
        }
    }
    int32_t count = 0;
    ListGetItemCount(list.p, &count);
    ModuleTrace(419, 0, TRACE_LIBVERBOSE, "MsgNets(%s) %ld addresses", address->machineName, long(count));
    if (count < 1)
        return 0;
    *out = list.take();
    return 1;
}

/* ======================= Message-type names ======================= */

/* MsgNameMapCreate - the process's map of type names, filled from the built-in table */
int32_t MsgNameMapCreate(HvContextT* context) {
    if (context == nullptr)
        return 0;
    if (context->messages.nameMap != nullptr)
        return 1;
    ModuleTrace(420, 0, TRACE_LIBVERBOSE, "Initialize %ld message names", long(kBuiltInCount));
    MapO* map = nullptr;
    if (!MapCreate(&map, int32_t(sizeof(MsgNameEntryT)), MSG_NAME_MAP_GROWTH, nameEntryCompare,
                   nameKeyCompare, nameEntryRelease))
        return 0;
    ObjRemoveFromLog(map);
    for (const BuiltInName& builtIn : kBuiltInNames) {
        MsgNameEntryT entry{builtIn.name, builtIn.type, 0};
        if (!MapInsertEntry(map, &entry)) {
            ObjRelease(&map);
            return 0;
        }
    }
    context->messages.nameMap = map;
    return 1;
}

/* MsgNameMapRelease - the map and the names added to it */
void MsgNameMapRelease(HvContextT* context) {
    if (context == nullptr)
        return;
    forgetNameIndex();
    ObjRelease(&context->messages.nameMap);
}

/* MsgNameWithBuffer - the type's name: borrowed without a buffer, else copied into it */
const char* MsgNameWithBuffer(int32_t type, char* buffer, int32_t size) {
    const char* name = builtInOrAddedName(type);
    if (buffer == nullptr) {
        if (name != nullptr)
            return name;
        char* text = gtHvContext.messages.unknownTypeName;
        snprintf(text, sizeof gtHvContext.messages.unknownTypeName, kUnknownTypeFormat, long(type));
        return text;
    }
    if (size < 1)
        return buffer;
    memset(buffer, 0, size_t(size));
    if (name != nullptr)
        strncpy(buffer, name, size_t(size - 1));
    else
        snprintf(buffer, size_t(size), kUnknownTypeFormat, long(type));
    return buffer;
}

/* MsgTypeFromName - the type whose name equals the name without regard to case */
int32_t MsgTypeFromName(int32_t* out, const char* name) {
    int32_t ok = 0;
    int32_t type = 0;
    MapO* map = nameMap();
    if (out != nullptr && name != nullptr && map != nullptr && typeOfName(map, name, &type)) {
        *out = type;
        ok = 1;
    }
    ModuleTrace(421, 0, TRACE_LIBVERBOSE, "%s = MsgTypeFromName(%p, %s) %lx", truth(ok),
                static_cast<void*>(out), hv::orNull(name), static_cast<unsigned long>(uint32_t(type)));
    return ok;
}

/* MsgSetMsgName - a name for a type that has none yet; the map keeps its own copy */
int32_t MsgSetMsgName(int32_t type, const char* name) {
    if (name == nullptr || name[0] == '\0')
        return 0;
    MapO* map = nameMap();
    if (map == nullptr)
        return 0;
    char* copy = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    if (copy == nullptr)
        return 0;
    MsgNameEntryT entry{copy, type, 1};
    forgetNameIndex();
    if (!MapInsertEntry(map, &entry)) {
        MemFree(&copy);
        return 0;
    }
    return 1;
}

} // extern "C"
