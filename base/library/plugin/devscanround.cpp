/*
 * devscanround - one round of a device scan over the machine's "Device" programs, shared by the
 * device scan tool and the core plug-in (the contract is in plugin/devscanround.h).
 */
#include "plugin/devscanround.h"

#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/pmgr.h"

// Names the device programs of programs.cfg, asks their services to search, and folds the messages
// that come back into a caller-supplied array of entries. The entry is the shared state: a started
// task stores its process address, a successful connection its channel address, and a list return
// its reply. A search that cannot be given, a failed start or connection, a death, a lost channel
// or a finished list all set done. The message handlers return the index of the entry they
// touched, or -1 when the message fits none, so a caller can offer them messages that are not part
// of the round.
HV_TRACE_MODULE("DEVSCAN")

namespace {

constexpr int32_t kSearchInterface = 45;

} // namespace

extern "C" {

// The caller owns the returned list and must release it. It is null only when the list itself
// could not be created; without stanzas it is merely empty.
ListO* DevScanDevicePrograms(void) {
    ListO* programs = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    hv::ScopedObject<ListO> stanzas;
    CfgGetStanzaList(stanzas.out(), "programs.cfg");
    ModuleTrace(1, 0, TRACE_NORMAL, "Got Program file as a list of stanzas");
    for (ListNodeO* n = stanzas.p != nullptr ? stanzas.p->first : nullptr;
         programs != nullptr && n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, OBJ_STANZA_MAGIC))
            continue;
        const StnzT* stanza = static_cast<ObjStanzaO*>(n->item)->stanza;
        int32_t device = 0;
        // A stanza counts only if it has a title and its Device value reads as true; a negative
        // result from the lookup skips it, as does a value of 0.
        if (stanza == nullptr || stanza->title == nullptr ||
            StnzGetBoolean(stanza, "Device", 0, &device) < 0 || !device)
            continue;
        ModuleTrace(2, 0, TRACE_NORMAL, "Add %s to list of dev mgrs", stanza->title);
        ObjStringO* title = ObjStringNew(stanza->title);
        ListAddLastItem(programs, title);
        ObjRelease(&title);
    }
    ModuleTrace(3, 0, TRACE_NORMAL, "Got list of device mgrs stnzs");
    return programs;
}

// Returns 1 when the task was given and 0 otherwise. The index must be the position of entry in
// the array later passed to the handlers, as it comes back as the task id: with 3 entries, index 2
// returns to entries[2], while 3 would be rejected.
int32_t DevScanGiveSearch(DevScanEntryT* entry, const char* program, void* search, int32_t index) {
    ModuleTrace(4, 0, TRACE_NORMAL, "Ask %s for device list", program);
    ProcAddressO* service = nullptr;
    // The steps short-circuit, so without a search no address is created and service is still null
    // at the release below.
    int32_t given = search != nullptr &&
                    ProcCreateAddress(&service, SysLocalMachineName(), program, kSearchInterface) == 1 &&
                    ProcGiveServiceATask(service, nullptr, nullptr, 0, search, index) == 1;
    ObjRelease(&service);
    if (!given)
        entry->done = 1;
    return given;
}

// Before a channel is stored an entry can match by its process address alone, afterwards by
// either. The first match wins, and a null address gives -1.
int32_t DevScanEntryOf(DevScanEntryT* entries, int32_t count, const MsgAddressO* address) {
    for (int32_t i = 0; address != nullptr && i < count; ++i) {
        DevScanEntryT* e = &entries[i];
        if ((e->process != nullptr && MsgAddressEqual(address, e->process)) ||
            (e->channel != nullptr && MsgAddressEqual(address, e->channel)))
            return i;
    }
    return -1;
}

// A failed start still returns the entry's index, with done set; -1 means only a body of another
// type or a task id out of range.
int32_t DevScanOnTaskReturn(DevScanEntryT* entries, int32_t count, MsgMessageO* message) {
    if (!ObjCheckType(message->body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC))
        return -1;
    auto* result = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    /* The task id given with each task is the index of its entry. */
    if (result->taskId < 0 || result->taskId >= count)
        return -1;
    DevScanEntryT* entry = &entries[result->taskId];
    if (result->success && result->started != nullptr) {
        ObjRelease(&entry->process);
        // The entry takes its own reference, because the address belongs to the message body and
        // must outlive it. Later messages are matched against it.
        ObjIncRefCount(result->started);
        entry->process = result->started;
        ProcInformOnDeath(entry->process);
    } else {
        const char* why = ProcErrorString(result->errorCode);
        ModuleTrace(5, 0, TRACE_NORMAL, "Failed to start process (%s)", why != nullptr ? why : "");
        entry->done = 1;
    }
    return result->taskId;
}

int32_t DevScanOnProcessDied(DevScanEntryT* entries, int32_t count, MsgMessageO* message) {
    if (!ObjCheckType(message->body, PMGR_PROCESS_DIED_MAGIC))
        return -1;
    const MsgAddressO* dead = static_cast<PmgrProcessDiedO*>(message->body)->address;
    if (dead == nullptr)
        return -1;
    ModuleTrace(6, 0, TRACE_NORMAL, "Process %s:%ld has died",
                dead->machineName != nullptr ? dead->machineName : "", long(dead->processId));
    // The dead process is looked up by the address in the body, not by the message's source as in
    // the connection handlers.
    int32_t i = DevScanEntryOf(entries, count, dead);
    if (i >= 0)
        entries[i].done = 1;
    return i;
}

int32_t DevScanOnConnect(DevScanEntryT* entries, int32_t count, MsgMessageO* message) {
    int32_t i = DevScanEntryOf(entries, count, message->source);
    // Success changes nothing in the entry; its channel is stored only when DevScanOnConnected
    // gets the result.
    if (i >= 0 && MsgChannelCompleteInternal(nullptr, message, 1, 0, 1) != 1) {
        ModuleTrace(7, 0, TRACE_NORMAL, "Failed to complete channel");
        entries[i].done = 1;
    }
    return i;
}

int32_t DevScanOnConnected(DevScanEntryT* entries, int32_t count, MsgMessageO* message) {
    int32_t i = DevScanEntryOf(entries, count, message->source);
    if (i < 0)
        return -1;
    ModuleTrace(8, 0, TRACE_NORMAL, "Got connected");
    DevScanEntryT* entry = &entries[i];
    auto* connected = ObjCheckType(message->body, MSG_CONNECTED_MAGIC)
                          ? static_cast<MsgConnectedO*>(message->body)
                          : nullptr;
    if (connected != nullptr && connected->success && connected->channelAddress != nullptr) {
        ObjRelease(&entry->channel);
        ObjIncRefCount(connected->channelAddress);
        entry->channel = connected->channelAddress;
    } else {
        entry->done = 1;
    }
    return i;
}

int32_t DevScanOnListReturn(DevScanEntryT* entries, int32_t count, MsgMessageO* message) {
    int32_t i = DevScanEntryOf(entries, count, message->source);
    if (i < 0)
        return -1;
    ModuleTrace(9, 0, TRACE_NORMAL, "Finished a device scan");
    DevScanEntryT* entry = &entries[i];
    // A later list replaces an earlier one. The body is kept whatever its type, and a null body
    // still finishes the entry.
    ObjRelease(&entry->reply);
    if (message->body != nullptr) {
        ObjIncRefCount(message->body);
        entry->reply = message->body;
    }
    entry->done = 1;
    return i;
}

int32_t DevScanOnChannelDown(DevScanEntryT* entries, int32_t count, MsgMessageO* message) {
    int32_t i = DevScanEntryOf(entries, count, message->source);
    if (i < 0)
        return -1;
    DevScanEntryT* entry = &entries[i];
    entry->done = 1;
    // Compared before the close below, which is handed the entry's own pointer and so may change
    // it.
    bool sameChannel = entry->channel != nullptr && MsgAddressEqual(entry->channel, message->source);
    if (entry->channel != nullptr)
        MsgChannelClose(&entry->channel);
    // The source may have matched by process address, or the entry may have no channel yet; then
    // it is closed separately, through a local pointer with its own reference, leaving the
    // message's field untouched.
    if (!sameChannel) {
        MsgAddressO* source = message->source;
        ObjIncRefCount(source);
        MsgChannelClose(&source);
    }
    return i;
}

// Gives up what the entry holds, but neither frees the entry nor resets done.
void DevScanReleaseEntry(DevScanEntryT* entry) {
    ObjRelease(&entry->reply);
    ObjRelease(&entry->process);
    if (entry->channel != nullptr)
        MsgChannelClose(&entry->channel);
}
}
