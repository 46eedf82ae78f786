/*
 * NAME
 *      plgpush - push plug-ins: a master, its hooks and their progress slots
 *
 * SUMMARY
 *      The push records of a process (master, hook or walker) live in one structure under
 *      the plug-in data area, released by a clean-up routine. The master writes slot
 *      owners into its own progress buffer; hooks and walkers in other processes reach it
 *      through the process manager's attachment. Every number read from the buffer or from
 *      an answer (slot offset, slot count, slot size, size field) is checked against the
 *      buffer before a slot is touched: they come from another process.
 *
 * DESCRIPTION
 *      A walker copies the master's buffer once per walk and works on the copy; each hook
 *      slot it has seen keeps a monitor on a private copy of the slot, so a hook that goes
 *      leaves a monitor marked complete rather than one that reads freed memory.
 */
#include "plugin/plgpush.h"

#include <string.h>

#include <memory>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgdata.h"

// Lets a master plug-in share its progress buffer as slots among hooks, and lets a walker follow
// those slots. The master registers message handlers, and PlgPushMonitorInitialize divides its
// buffer; a hook connects, asks for a value, which also registers it with the master, and then
// requests a slot. The master answers with an offset that the hook applies to its own view of the
// buffer. Owner numbers tie these parts together: the master hands them out, hooks return them on
// detach, and the walker uses them to tell one slot user from the next.
HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

// Ties an owner number to a monitor that reads the private copy. The copy is a separate heap
// array, so its address, which the monitor holds, stays the same when the list of walked slots
// grows.
struct WalkedSlot {
    ScopedObject<PlgMonitorO> monitor;
    std::unique_ptr<uint8_t[]> copy; /* the slot as last seen */
    int32_t owner = 0;
};

// One structure serves all three roles, and a process may fill more than one part. dropMaster
// gives up only the master's objects; the hook's connection has its own lifetime.
struct PushState {
    /* master */
    bool master = false;
    MsgAddressO* jobMgr = nullptr;
    ObjUniqueO* backupId = nullptr;
    ObjUniqueO* sessionId = nullptr;
    void* backupInfo = nullptr;
    ListO* hooks = nullptr;
    // The last owner number handed out. Master clean-up does not reset it, so a master initialized
    // again in the same process goes on counting and does not repeat numbers a walker may
    // remember.
    int32_t owners = 0;
    /* hook */
    MsgAddressO* masterAddress = nullptr;
    /* walker */
    std::vector<std::unique_ptr<WalkedSlot>> walked;
    // Snapshot of the master's whole buffer, kept between walks so that its storage can be reused.
    std::vector<uint8_t> copy;
};

void cleanup(void*, int32_t);

// Creates the structure on first use and registers its clean-up at that moment. PlgData() must not
// be null here, as it is dereferenced without a test; entry points check it first. Those that only
// want to look also test pushMaster, so that asking does not create the structure.
PushState& state() {
    auto*& p = reinterpret_cast<PushState*&>(PlgData()->pushMaster);
    if (p == nullptr) {
        p = new PushState;
        ProcAddCleanupRoutine(cleanup, nullptr);
    }
    return *p;
}

void dropMaster(PushState& s) {
    ObjRelease(&s.jobMgr);
    ObjRelease(&s.backupId);
    ObjRelease(&s.sessionId);
    ObjRelease(&s.backupInfo);
    ObjRelease(&s.hooks);
    s.master = false;
}

void cleanup(void*, int32_t) {
    if (PlgData() == nullptr)
        return;
    // A reference to the pointer in the plug-in data area, so that setting it to null below is
    // seen by state(), which would otherwise hand out the deleted structure.
    auto*& p = reinterpret_cast<PushState*&>(PlgData()->pushMaster);
    if (p == nullptr)
        return;
    dropMaster(*p);
    ObjRelease(&p->masterAddress);
    delete p;
    p = nullptr;
}

/* ---- The master's buffer ---- */

uint8_t* ownBuffer() {
    // The buffer goes through the bounds check each time it is asked for, so callers need a null
    // test and must not keep an old result in place of a new call.
    auto* own = static_cast<uint8_t*>(ProcGetProgressBuffer());
    auto* base = static_cast<uint8_t*>(ProcShmAddress(0));
    return own != nullptr && base != nullptr ? PlgMonitorBufferAtInternal(own - base) : nullptr;
}

/* Layout - the slots of a laid-out buffer, when they fit the buffer's size field */
struct Layout {
    // The defaults describe an unusable layout. Count and slot size may be relied on only when
    // valid is true.
    int32_t count = 0;
    int32_t slotSize = 0;
    bool valid = false;
};

Layout layoutOf(const uint8_t* buffer) {
    Layout l;
    // The marker tells a slotted buffer from a plain progress buffer, and the ready field tells
    // whether PlgPushMonitorInitialize found room for at least one slot.
    if (buffer == nullptr || hv::GetLe32(buffer + PLG_PUSH_MARKER_AT) != PUSH_MAGIC ||
        hv::GetLe32(buffer + PLG_PUSH_READY_AT) != 1)
        return l;
    int64_t size = hv::GetLe32(buffer);
    // The cast to int32_t makes a stored value of 2^31 or more negative, so the range test below
    // refuses it. The product of two such numbers still fits in 64 bits.
    int64_t count = int32_t(hv::GetLe32(buffer + PLG_PUSH_COUNT_AT));
    int64_t slot = int32_t(hv::GetLe32(buffer + PLG_PUSH_SLOT_SIZE_AT));
    // The size field leaves out the first 8 bytes, hence size + 8 for the whole buffer. With slots
    // of 100 bytes and a count of 3, PLG_PUSH_SLOTS_AT + 300 must not exceed that total.
    if (count < 1 || slot < PLG_PROGRESS_USER_AT || PLG_PUSH_SLOTS_AT + count * slot > size + 8)
        return l;
    l.count = int32_t(count);
    l.slotSize = int32_t(slot);
    l.valid = true;
    return l;
}

// Needs a valid layout and an index from 0 to count - 1. The index is widened before multiplying,
// so a large buffer does not overflow 32 bits.
uint8_t* slotAt(uint8_t* buffer, const Layout& l, int32_t i) {
    return buffer + PLG_PUSH_SLOTS_AT + int64_t(i) * l.slotSize;
}

/* ---- The master's handlers ---- */

PlgPushHookO* findHook(ListO* hooks, MsgAddressO* address) {
    // A message source is first reduced to its sender address, the same conversion registerHook
    // used for the stored one, so the two can be compared. The hook returned still belongs to the
    // list and must not be used once it has been removed from it.
    ScopedObject<MsgAddressO> sender;
    if (hooks == nullptr || !MsgSenderAddressFromSourceAddress(sender.out(), address) || sender.p == nullptr)
        return nullptr;
    for (ListNodeO* n = hooks->first; n != nullptr; n = n->next) {
        auto* hook = static_cast<PlgPushHookO*>(n->item);
        if (MsgAddressEqual(hook->address, sender.p))
            return hook;
    }
    return nullptr;
}

void registerHook(MsgMessageO* message) {
    PushState& s = state();
    // A hook may ask for several values, but only its first request adds an entry; a second entry
    // would split its owner numbers between two records.
    if (s.hooks == nullptr || findHook(s.hooks, message->source) != nullptr)
        return;
    ScopedObject<PlgPushHookO> hook;
    if (!ObjCreate(hook.out(), PlgPushHookO, PLGPUSH_HOOK_MAGIC, PLGPUSH_HOOK_FORMAT,
                   MemGetDefaultPoolId()) ||
        !MsgSenderAddressFromSourceAddress(&hook.p->address, message->source) ||
        !ListCreateFromPool(&hook.p->owners, OBJ_INTEGER_MAGIC, MemGetDefaultPoolId()))
        return;
    ListAddLastItem(s.hooks, hook.p);
    ProcInformOnDeath(hook.p->address);
}

// Asking for a value doubles as registration: the reply is sent first, then the sender is added to
// the hooks. A hook that has asked for nothing is unknown to onGetBuffer and gets offset 0.
int32_t answerValue(MsgMessageO* message, int32_t type, void* value, const char* trace, int id) {
    ModuleTrace(id, 0, TRACE_LIBNORMAL, trace, value);
    MsgSendReply(message, type, value);
    registerHook(message);
    return eMsgWaitResultHandled;
}

// In this and the next three handlers the cookie is the value itself, as registered by
// PlgPushMasterInitialize. It may be null, and is then sent as a null body.
int32_t onJmgrAddress(MsgMessageO* m, void* value) {
    return answerValue(m, PUSH_JMGR_ADDRESS_MSG, value, "Sent Jmgr address (%p)", 601);
}
int32_t onBackupId(MsgMessageO* m, void* value) {
    return answerValue(m, PUSH_BACKUP_ID_MSG, value, "Sent backup id (%p)", 602);
}
int32_t onSessionId(MsgMessageO* m, void* value) {
    return answerValue(m, PUSH_SESSION_ID_MSG, value, "Sent session id (%p)", 603);
}
int32_t onBackupInfo(MsgMessageO* m, void* value) {
    return answerValue(m, PUSH_BACKUP_INFO_MSG, value, "Sent backup info (%p)", 604);
}

/* freeSlots - every slot owned by the number (or by any of the list's numbers) is free again */
void freeOwner(int32_t owner) {
    // Only the owner field is cleared. The counters stay in place until onGetBuffer hands the slot
    // out again and wipes it.
    uint8_t* buffer = ownBuffer();
    Layout l = layoutOf(buffer);
    for (int32_t i = 0; l.valid && i < l.count; i++)
        if (int32_t(hv::GetLe32(slotAt(buffer, l, i) + PLG_PUSH_OWNER_AT)) == owner)
            hv::PutLe32(slotAt(buffer, l, i) + PLG_PUSH_OWNER_AT, 0);
}

int32_t onDisconnect(MsgMessageO* message, void* cookie) {
    auto* hooks = static_cast<ListO*>(cookie);
    PlgPushHookO* hook = findHook(hooks, message->source);
    // A sender that is not a known hook gets no reply from here, and the message is left for other
    // handlers.
    if (hook == nullptr)
        return eMsgWaitResultNotHandled;
    // The slots are freed while the hook is still in the list, because its owner numbers are
    // needed and the removal below may end its life.
    for (ListNodeO* n = hook->owners->first; n != nullptr; n = n->next)
        freeOwner(ObjGetInteger(n->item));
    MsgSendReply(message, PUSH_MASTER_DISCONNECTED_MSG, nullptr);
    for (ListNodeO* n = hooks->first; n != nullptr; n = n->next)
        if (n->item == hook) {
            // The loop must stop here: once removed, the node can no longer be used to reach the
            // next one.
            ListRemoveItem(n);
            break;
        }
    return eMsgWaitResultHandled;
}

// Hands the first free slot to a registered hook. The reply is sent in each case, so the hook does
// not wait in vain; offset 0 means that it is not registered, that the buffer has no valid layout
// or that no slot is free.
int32_t onGetBuffer(MsgMessageO* message, void* cookie) {
    auto* hooks = static_cast<ListO*>(cookie);
    PlgPushHookO* hook = findHook(hooks, message->source);
    uint8_t* buffer = ownBuffer();
    Layout l = layoutOf(buffer);
    int32_t offset = 0;
    if (hook != nullptr && l.valid) {
        ModuleTrace(605, 0, TRACE_LIBNORMAL, "Scan %ld %ld byte buffers (%lx, %s)", long(l.count),
                    long(l.slotSize), static_cast<unsigned long>(PUSH_MAGIC), "PUSH");
        // The loop ends as soon as an offset is set, so a request takes at most one slot.
        for (int32_t i = 0; i < l.count && offset == 0; i++) {
            uint8_t* slot = slotAt(buffer, l, i);
            int32_t owner = int32_t(hv::GetLe32(slot + PLG_PUSH_OWNER_AT));
            ModuleTrace(606, 0, TRACE_LIBVERBOSE, "Check slot %ld at %p (%ld) used by %ld", long(i),
                        static_cast<void*>(slot), long(slot - buffer), long(owner));
            if (owner != 0)
                continue;
            PushState& s = state();
            // Wiping the slot removes the previous user's counts and complete flag, which would
            // otherwise show up as the new hook's progress.
            memset(slot, 0, size_t(l.slotSize));
            // The slot carries its own size field and so can be read like a small progress buffer;
            // as in the large one, the first 8 bytes are not counted.
            hv::PutLe32(slot, uint32_t(l.slotSize - 8));
            // A reused slot gets a new number. If hooks hold 1 and 2 and the first releases its
            // slot, the next request gets 3 in that slot, and a walker sees that instance 1 has
            // gone and a new one has come.
            hv::PutLe32(slot + PLG_PUSH_OWNER_AT, uint32_t(++s.owners));
            ScopedObject<ObjIntegerO> number(ObjIntegerNew(s.owners));
            ListAddLastItem(hook->owners, number.p);
            // The offset counts from the start of the master's buffer, not from the shared block;
            // the hook adds it to its own pointer to that buffer.
            offset = int32_t(slot - buffer);
        }
    }
    ModuleTrace(607, 0, TRACE_LIBNORMAL, "Assign monitor buffer at offset %ld", long(offset));
    ScopedObject<ObjIntegerO> answer(ObjIntegerNew(offset));
    MsgSendReply(message, PUSH_GET_MONITOR_BUFFER_RETURN_MSG, answer.p);
    return eMsgWaitResultHandled;
}

// A number is honoured only if it is in the sender's own list, so one hook cannot free another's
// slot by naming it. The reply goes out even when nothing was freed, since the hook waits for it.
int32_t onReleaseBuffer(MsgMessageO* message, void* cookie) {
    auto* hooks = static_cast<ListO*>(cookie);
    PlgPushHookO* hook = findHook(hooks, message->source);
    if (hook != nullptr && ObjCheckType(message->body, OBJ_INTEGER_MAGIC)) {
        int32_t owner = ObjGetInteger(message->body);
        for (ListNodeO* n = hook->owners->first; n != nullptr; n = n->next)
            if (ObjGetInteger(n->item) == owner) {
                freeOwner(owner);
                ListRemoveItem(n);
                break;
            }
    }
    MsgSendReply(message, PUSH_RELEASE_MONITOR_BUFFER_RETURN_MSG, nullptr);
    return eMsgWaitResultHandled;
}

int32_t onAbort(MsgMessageO* message, void* cookie) {
    auto* hooks = static_cast<ListO*>(cookie);
    PushState& s = state();
    /* Only the job manager aborts the job. */
    if (s.jobMgr != nullptr && MsgIsFrom(message, s.jobMgr) && hooks != nullptr) {
        for (ListNodeO* n = hooks->first; n != nullptr; n = n->next)
            MsgSendObject(static_cast<PlgPushHookO*>(n->item)->address, JMGR_ABORT_JOB_MSG, nullptr);
        if (hooks->first != nullptr)
            ModuleTrace(608, 0, TRACE_LIBNORMAL, "Forwarded JMGR abort message to hooklib");
    }
    // The message is reported as not handled even after forwarding, so that this handler does not
    // claim the abort for itself.
    return eMsgWaitResultNotHandled;
}

struct Registered {
    int32_t type;
    MsgWaitHandlerT handler;
};
// The order must match the array in valueOf, since registration and removal pair the two by index.
const Registered kValueHandlers[] = {{PUSH_GET_JMGR_ADDRESS_MSG, onJmgrAddress},
                                     {PUSH_GET_BACKUP_ID_MSG, onBackupId},
                                     {PUSH_GET_SESSION_ID_MSG, onSessionId},
                                     {PUSH_GET_BACKUP_INFO_MSG, onBackupInfo}};
// These handlers take the hook list as their cookie, where the table above uses one value per
// handler.
const Registered kHookHandlers[] = {{PUSH_MASTER_DISCONNECT_MSG, onDisconnect},
                                    {PUSH_GET_MONITOR_BUFFER_MSG, onGetBuffer},
                                    {PUSH_RELEASE_MONITOR_BUFFER_MSG, onReleaseBuffer},
                                    {JMGR_ABORT_JOB_MSG, onAbort}};

// The index must be 0 to 3. The pointers must be the same at removal as they were at registration,
// so they may not change while the handlers are installed.
void* valueOf(PushState& s, int index) {
    void* values[] = {s.jobMgr, s.backupId, s.sessionId, s.backupInfo};
    return values[index];
}

/* ---- Hook side ---- */

bool toMaster(void** out, int32_t type, void* body, int32_t answer, uint32_t kind) {
    // PlgData() is tested first because state() dereferences it. Callers pass a null out and a
    // kind of 0 when they expect no object back, only the answer message.
    if (PlgData() == nullptr || state().masterAddress == nullptr) {
        ModuleTrace(609, 1, TRACE_ALWAYS, "Not connected to master plugin!");
        return false;
    }
    return MsgWaitInterchangeInternal(out, state().masterAddress, type, body, answer, kind) == 1;
}

/* attachedMaster - the master's buffer in this process, or null */
uint8_t* attachedMaster(MsgAddressO* master) {
    ScopedObject<PmgrAttachProgressO> request;
    ScopedObject<MsgAddressO> manager;
    if (!MsgCreateAddress(manager.out(), SysLocalMachineName(), 1) ||
        !ObjCreate(request.out(), PmgrAttachProgressO, PMGR_ATTACH_PROGRESS_MAGIC,
                   PMGR_ATTACH_PROGRESS_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    ObjIncRefCount(master);
    request.p->address = master;
    ScopedObject<PmgrAttachResultO> answer;
    if (!MsgWaitInterchangeInternal(reinterpret_cast<void**>(answer.out()), manager.p,
                                    PMGR_ATTACH_TO_PROGRESS_MSG, request.p, PMGR_ATTACH_RESULT_MSG,
                                    PMGR_ATTACH_RESULT_MAGIC) ||
        answer.p->success != 1) {
        ModuleTrace(610, 1, TRACE_ALWAYS, "Failed to get attachment information");
        return nullptr;
    }
    // The offset is checked here against the block attached in this process, so the result can be
    // null even though the process manager reported success.
    return PlgMonitorBufferAtInternal(answer.p->offset);
}

void detachFrom(MsgAddressO* address) {
    ScopedObject<PmgrDetachProgressO> request;
    ScopedObject<MsgAddressO> manager;
    if (!MsgCreateAddress(manager.out(), SysLocalMachineName(), 1) ||
        !ObjCreate(request.out(), PmgrDetachProgressO, PMGR_DETACH_PROGRESS_MAGIC,
                   PMGR_DETACH_PROGRESS_FORMAT, MemGetDefaultPoolId()))
        return;
    ObjIncRefCount(address);
    request.p->address = address;
    MsgSendObject(manager.p, PMGR_DETACH_FROM_PROGRESS_MSG, request.p);
}

} // namespace

extern "C" {

/* ===== Master side ===== */

int32_t PlgPushMasterInitialize(MsgAddressO* jobMgr, const UniqueT* backupId, const UniqueT* sessionId,
                                void* backupInfo) {
    ModuleTrace(611, 0, TRACE_LIBNORMAL, "Initializing as master push plugin");
    if (PlgData() == nullptr)
        return 0;
    PushState& s = state();
    // A second initialization takes the first one down, so that handlers still holding the old
    // list and values are removed before those are replaced.
    if (s.master)
        PlgPushMasterCleanup();
    if (!ListCreateFromPool(&s.hooks, PLGPUSH_HOOK_MAGIC, MemGetDefaultPoolId()))
        return 0;
    // Without a usable address jobMgr stays null: hooks that ask for it get a null body, and
    // onAbort forwards nothing.
    if (ObjCheckType(jobMgr, MSG_ADDRESS_MAGIC)) {
        ObjIncRefCount(jobMgr);
        s.jobMgr = jobMgr;
    }
    s.backupId = backupId != nullptr ? ObjUniqueNewInternal(backupId) : nullptr;
    s.sessionId = sessionId != nullptr ? ObjUniqueNewInternal(sessionId) : nullptr;
    if (backupInfo != nullptr && ObjCheck(backupInfo)) {
        ObjIncRefCount(backupInfo);
        s.backupInfo = backupInfo;
    }
    // The handlers go in only after the four values are set, because the current pointers are what
    // gets registered as cookies.
    for (int i = 0; i < 4; i++)
        MsgWaitAddHandler(kValueHandlers[i].type, kValueHandlers[i].handler, valueOf(s, i));
    for (const Registered& r : kHookHandlers)
        MsgWaitAddHandler(r.type, r.handler, s.hooks);
    s.master = true;
    return 1;
}

void PlgPushMasterCleanup(void) {
    ModuleTrace(612, 0, TRACE_LIBNORMAL, "Cleaning up as master push plugin");
    if (PlgData() == nullptr || PlgData()->pushMaster == nullptr)
        return;
    PushState& s = state();
    if (s.master) {
        // Removal passes the same cookies as registration, so it has to run before dropMaster
        // gives up the values and the list.
        for (int i = 0; i < 4; i++)
            MsgWaitRemoveHandler(kValueHandlers[i].type, kValueHandlers[i].handler, valueOf(s, i));
        for (const Registered& r : kHookHandlers)
            MsgWaitRemoveHandler(r.type, r.handler, s.hooks);
    }
    dropMaster(s);
    // What the walker remembers goes as well, so a later walk starts with new monitors and new
    // rate history. The address of a connected master is kept.
    s.walked.clear();
    s.copy.clear();
}

// Divides the buffer this process owns into equal slots, each with room for the standard fields
// and hookDataSize bytes of the hook's own. Until this succeeds, onGetBuffer has no slot to give.
// Returns 0 if there is no buffer, the size is out of range or not one slot fits.
int32_t PlgPushMonitorInitialize(int32_t hookDataSize) {
    uint8_t* buffer = ownBuffer();
    if (buffer == nullptr || hookDataSize < 0 || hookDataSize > (1 << 24))
        return 0;
    int64_t size = hv::GetLe32(buffer);
    // The hook's data is rounded up to a multiple of 4: 5 bytes become (5 + 3) / 4 * 4 = 8, and 8
    // stays 8. The upper limit above keeps this sum within 32 bits.
    int32_t slot = (hookDataSize + 3) / 4 * 4 + PLG_PROGRESS_USER_AT;
    // Whole slots only; a remainder is left unused. A size of 350 with slots of 100 gives 334 /
    // 100 = 3. A very small buffer can give 0 or less, which is stored as 0 and leaves the ready
    // field at 0.
    int64_t count = (size - 16) / slot;
    hv::PutLe32(buffer + PLG_PUSH_MARKER_AT, PUSH_MAGIC);
    hv::PutLe32(buffer + PLG_PUSH_COUNT_AT, uint32_t(count > 0 ? count : 0));
    hv::PutLe32(buffer + PLG_PUSH_SLOT_SIZE_AT, uint32_t(slot));
    for (int64_t i = 0; i < count; i++)
        memset(buffer + PLG_PUSH_SLOTS_AT + i * slot, 0, size_t(slot));
    hv::PutLe32(buffer + PLG_PUSH_READY_AT, count >= 1 ? 1 : 0);
    return count >= 1 ? 1 : 0;
}

// Gives the hook that registered first among those still in the list. No reference is added for
// the caller, so the address is only good while that hook stays registered.
MsgAddressO* PlgPushHookAddress(void) {
    if (PlgData() == nullptr || PlgData()->pushMaster == nullptr || state().hooks == nullptr ||
        state().hooks->first == nullptr)
        return nullptr;
    return static_cast<PlgPushHookO*>(state().hooks->first->item)->address;
}

int32_t PlgPushIsHookAddress(MsgAddressO* address) {
    if (PlgData() == nullptr || PlgData()->pushMaster == nullptr || !ObjCheckType(address, MSG_ADDRESS_MAGIC))
        return 0;
    return findHook(state().hooks, address) != nullptr ? 1 : 0;
}

/* ===== Hook side ===== */

int32_t PlgPushMasterConnect(MsgAddressO* master) {
    ModuleTrace(613, 0, TRACE_LIBNORMAL, "Setting master plugin address (%p)", static_cast<void*>(master));
    if (PlgData() == nullptr || !ObjCheckType(master, MSG_ADDRESS_MAGIC))
        return 0;
    ObjRelease(&state().masterAddress);
    ObjIncRefCount(master);
    state().masterAddress = master;
    return 1;
}

int32_t PlgPushMasterDisconnect(void) {
    ModuleTrace(614, 0, TRACE_LIBNORMAL, "Disconnecting from master plugin");
    // The address is dropped only after the master has confirmed. If the exchange fails the
    // connection stays, and the call can be repeated.
    if (!toMaster(nullptr, PUSH_MASTER_DISCONNECT_MSG, nullptr, PUSH_MASTER_DISCONNECTED_MSG, 0))
        return 0;
    ObjRelease(&state().masterAddress);
    return 1;
}

// Succeeds only while connected. Like the three getters below, it also makes the master register
// this process as a hook, which has to happen before PlgPushMonitorAttach can get a slot.
int32_t PlgPushGetJmgrAddress(MsgAddressO** out) {
    return out != nullptr && toMaster(reinterpret_cast<void**>(out), PUSH_GET_JMGR_ADDRESS_MSG, nullptr,
                                      PUSH_JMGR_ADDRESS_MSG, MSG_ADDRESS_MAGIC)
               ? 1
               : 0;
}

int32_t PlgPushGetBackupId(void** out) {
    return out != nullptr &&
                   toMaster(out, PUSH_GET_BACKUP_ID_MSG, nullptr, PUSH_BACKUP_ID_MSG, OBJ_UNIQUE_MAGIC)
               ? 1
               : 0;
}

int32_t PlgPushGetSessionId(void** out) {
    return out != nullptr &&
                   toMaster(out, PUSH_GET_SESSION_ID_MSG, nullptr, PUSH_SESSION_ID_MSG, OBJ_UNIQUE_MAGIC)
               ? 1
               : 0;
}

int32_t PlgPushGetBackupInfo(void** out) {
    return out != nullptr && toMaster(out, PUSH_GET_BACKUP_INFO_MSG, nullptr, PUSH_BACKUP_INFO_MSG,
                                      BROWSE_BACKUP_INFO_MAGIC)
               ? 1
               : 0;
}

// Waits until the master confirms the entries; PlgPushSendIndexInfoNoHandshake returns once the
// message is sent and cannot tell whether they were taken in.
int32_t PlgPushSendIndexInfo(void* entries) {
    return toMaster(nullptr, PUSH_INDEX_ENTRIES_MSG, entries, PUSH_GOT_INDEX_ENTRIES_MSG, 0) ? 1 : 0;
}

int32_t PlgPushSendIndexInfoNoHandshake(void* entries) {
    if (PlgData() == nullptr || state().masterAddress == nullptr) {
        ModuleTrace(609, 1, TRACE_ALWAYS, "Not connected to master plugin!");
        return 0;
    }
    return MsgSendObject(state().masterAddress, PUSH_INDEX_ENTRIES_MSG, entries) ? 1 : 0;
}

// Asks the given address directly, so it works without a prior PlgPushMasterConnect.
int32_t PlgPushGetHookAddress(MsgAddressO** out, MsgAddressO* address) {
    if (out == nullptr || !ObjCheckType(address, MSG_ADDRESS_MAGIC))
        return 0;
    return MsgWaitInterchangeInternal(reinterpret_cast<void**>(out), address, PUSH_GET_HOOK_ADDRESS_MSG,
                                      nullptr, PUSH_HOOK_ADDRESS_MSG, MSG_ADDRESS_MAGIC) == 1
               ? 1
               : 0;
}

// Takes two steps: the master assigns a slot and answers with its offset, then the process manager
// attaches this process to the master's buffer. The hook's monitor points straight into that
// shared slot, unlike a walker's, which reads a copy.
PlgMonitorO* PlgPushMonitorAttach(void) {
    ScopedObject<ObjIntegerO> offset;
    if (!toMaster(reinterpret_cast<void**>(offset.out()), PUSH_GET_MONITOR_BUFFER_MSG, nullptr,
                  PUSH_GET_MONITOR_BUFFER_RETURN_MSG, OBJ_INTEGER_MAGIC) ||
        ObjGetInteger(offset.p) < 1) {
        ModuleTrace(615, 1, TRACE_ALWAYS, "Failed to get monitor buffer from master");
        return nullptr;
    }
    MsgAddressO* master = state().masterAddress;
    uint8_t* buffer = attachedMaster(master);
    int64_t at = ObjGetInteger(offset.p);
    // An invalid layout has slot size 0, so valid has to be tested before the remainder and
    // division below. With slots of 100 bytes, PLG_PUSH_SLOTS_AT + 200 is index 2 and needs a
    // count of at least 3, while PLG_PUSH_SLOTS_AT + 250 falls inside a slot and is refused.
    Layout l = layoutOf(buffer);
    /* The slot must be one of the master's slots, whole. */
    if (!l.valid || at < PLG_PUSH_SLOTS_AT || (at - PLG_PUSH_SLOTS_AT) % l.slotSize != 0 ||
        (at - PLG_PUSH_SLOTS_AT) / l.slotSize >= l.count) {
        ModuleTrace(616, 1, TRACE_ALWAYS, "Monitor buffer at offset %ld does not fit the master's", long(at));
        if (buffer != nullptr)
            detachFrom(master);
        return nullptr;
    }
    ModuleTrace(617, 0, TRACE_LIBNORMAL, "Allocate push monitor buffer at offset %ld", long(at));
    // The last argument leaves out the rate statistics, so PlgMonitorProgressUpdate returns null
    // for this monitor.
    PlgMonitorO* monitor = PlgMonitorCreateInternal(master, buffer + at, 0);
    if (monitor == nullptr)
        detachFrom(master);
    return monitor;
}

// The counterpart of PlgPushMonitorAttach. It also returns the slot to the master, which
// PlgMonitorDetach does not do.
void PlgPushMonitorDetach(PlgMonitorO** monitor) {
    if (monitor == nullptr || *monitor == nullptr)
        return;
    PlgMonitorO* m = *monitor;
    if (ObjCheckType(m, PLG_MONITOR_MAGIC) && m->address != nullptr) {
        // The owner number is read from the shared slot and sent to the master before the detach,
        // while the attachment still stands.
        if (m->buffer != nullptr) {
            ScopedObject<ObjIntegerO> owner(
                ObjIntegerNew(int32_t(hv::GetLe32(m->buffer + PLG_PUSH_OWNER_AT))));
            toMaster(nullptr, PUSH_RELEASE_MONITOR_BUFFER_MSG, owner.p,
                     PUSH_RELEASE_MONITOR_BUFFER_RETURN_MSG, 0);
        }
        detachFrom(m->address);
    }
    ObjRelease(monitor);
}

/* ===== Monitoring side ===== */

int32_t PlgPushIsPushMonitor(PlgMonitorO* monitor) {
    if (!ObjCheckType(monitor, PLG_MONITOR_MAGIC)) {
        ModuleTrace(618, 1, TRACE_ALWAYS, "Not a monitor object, is a %s",
                    monitor != nullptr ? hv::orNull(ObjNameFromObject(monitor)) : "(null)");
        return 0;
    }
    // Only the marker is compared, and a monitor without a buffer counts as marker 0. Whether the
    // slots fit is left to layoutOf during the walk.
    uint32_t marker = monitor->buffer != nullptr ? hv::GetLe32(monitor->buffer + PLG_PUSH_MARKER_AT) : 0;
    if (marker != PUSH_MAGIC) {
        ModuleTrace(619, 1, TRACE_ALWAYS, "Invalid Push magic %lx not %lx",
                    static_cast<unsigned long>(marker), static_cast<unsigned long>(PUSH_MAGIC));
        return 0;
    }
    return 1;
}

// Brings the remembered slots up to date with one snapshot of the master's buffer, then calls the
// routine for each. Owners that have gone are marked first, then those present are refreshed or
// added. Monitors persist from walk to walk, which is what gives PlgMonitorProgressUpdate the
// history it needs for rates.
void PlgPushMonitorWalk(PlgMonitorO* master, PlgPushWalkRoutineT routine, void* cookie) {
    if (PlgData() == nullptr || !PlgPushIsPushMonitor(master))
        return;
    PushState& s = state();
    /* The master may have rewritten its size field since the attach: checked again. */
    size_t size = hv::GetLe32(master->buffer);
    auto* base = static_cast<uint8_t*>(ProcShmAddress(0));
    if (base == nullptr || master->buffer < base || master->buffer + 8 + size > base + ProcShmSize())
        return;
    s.copy.assign(size + 8, 0);
    memcpy(s.copy.data(), master->buffer, size + 8);
    // The master can change the field between the check and the copy. If 1000 was checked and the
    // copy then held 5000, layoutOf could accept slots beyond the 1008 bytes held here, so the
    // checked number is put back.
    hv::PutLe32(s.copy.data(), uint32_t(size)); /* the copy is read as it was taken */
    Layout l = layoutOf(s.copy.data());
    if (!l.valid)
        return;
    auto ownerAt = [&](int32_t i) {
        return int32_t(hv::GetLe32(slotAt(s.copy.data(), l, i) + PLG_PUSH_OWNER_AT));
    };
    for (auto& w : s.walked) {
        ModuleTrace(620, 0, TRACE_LIBVERBOSE, "Look for instance %ld", long(w->owner));
        bool found = false;
        for (int32_t i = 0; i < l.count && !found; i++)
            found = ownerAt(i) == w->owner;
        ModuleTrace(621, 0, TRACE_LIBVERBOSE, "Slave %ld bFound %s", long(w->owner),
                    found ? "TRUE" : "FALSE");
        // Only the complete flag is set; the counts stay as last seen. The entry is kept, so the
        // routine also receives this monitor on later walks, with a current rate of 0 after an
        // update.
        if (!found) {
            ModuleTrace(622, 0, TRACE_LIBNORMAL, "Mark instance closed");
            hv::PutLe32(w->copy.get() + PLG_PROGRESS_COMPLETE_AT, 1);
        }
    }
    for (int32_t i = 0; i < l.count; i++) {
        int32_t owner = ownerAt(i);
        // Owner numbers start at 1 and 0 marks a free slot, so neither 0 nor a negative number
        // gets a monitor.
        if (owner <= 0)
            continue;
        ModuleTrace(623, 0, TRACE_LIBVERBOSE, "Check if instance %ld has a monitor", long(owner));
        WalkedSlot* seen = nullptr;
        for (auto& w : s.walked)
            if (w->owner == owner)
                seen = w.get();
        if (seen == nullptr) {
            auto made = std::make_unique<WalkedSlot>();
            made->copy = std::make_unique<uint8_t[]>(size_t(l.slotSize));
            made->owner = owner;
            // The null address means that releasing this monitor involves no process manager.
            // Statistics are requested so that the routine can ask for rates.
            made->monitor.p = PlgMonitorCreateInternal(nullptr, made->copy.get(), 1);
            // This owner is left out of the present walk only; since it was not remembered, the
            // next walk tries again.
            if (made->monitor.p == nullptr)
                continue;
            seen = made.get();
            s.walked.push_back(std::move(made));
        }
        memcpy(seen->copy.get(), slotAt(s.copy.data(), l, i), size_t(l.slotSize));
    }
    // Calls start only when all copies are up to date. The routine must not start another walk or
    // clean up the master, as either can change the list being stepped through. With a null
    // routine the walk just refreshes the copies.
    if (routine != nullptr)
        for (auto& w : s.walked)
            routine(w->monitor.p, cookie);
}

} // extern "C"
