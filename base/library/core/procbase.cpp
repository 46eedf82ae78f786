/*
 * NAME
 *      procbase - process identity, status, titles, clean-up and the crash switch
 *
 * DESCRIPTION
 *      A process joins its machine's process family in ProcInitializeTags: context,
 *      connection to the communications manager, initial status to the process manager,
 *      then a wait for the attach message that names its slot in the process manager's
 *      block. Everything else that arrives during that wait is held back and handed to
 *      the receive queue afterwards in arrival order, so nothing sent early is lost.
 *
 *      The offsets of the attach message come from another process: each is checked
 *      against the size of the segment before anything is read or written through it.
 *      Once attached, the slot takes the displayed title, the memory and object counters
 *      (the "details" address) and the trace ring buffer at slot byte 104.
 *
 *      SIGTERM never runs clean-up inside the handler: it only marks the termination as
 *      pending, and the wait loop calls ProcCleanup on its next turn. ProcCleanup runs
 *      once; the counter keeps a second entry (from a clean-up routine, say) from doing
 *      anything.
 *
 *      States that must not occur call ProcCrash and then go on with their own failure
 *      path. The call ends the process only when the caller forces it or crashing is
 *      switched on for the process. Between the trace line and the signal nothing is
 *      flushed, closed or released, so the ring buffer shows the state as it was.
 *
 * ATTACH BODY (PMGR_ATTACH_TO_UNIX_SHM, "i;i;i;i;i;")
 *      FIELD  DESCRIPTION
 *      1      shared-memory id of the block
 *      2      shared-memory id of the process table (viewers)
 *      3      byte offset of this process's slot (ShmSlotT, shm.h) in the block
 *      4      byte offset of its progress buffer, 0 = none
 *      5      byte offset of the 48-byte time area
 */
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/shm.h>
#include <unistd.h>

#include <string>

#include "core/cfg.h"
#include "core/context.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "core/sig.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "messages/msgtypes.h"
#include "modules.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PROCESS")

namespace {

int32_t gCrashSwitch = 0;
volatile sig_atomic_t gTerminationPending = 0;

constexpr int32_t kTitleMax = PROC_TITLE_SIZE - 1;
constexpr int32_t kTraceNameMax = 99;

ContextProcessT& proc() {
    return ContextGet()->process;
}

const char* yesNo(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

using hv::orNull;

/* A reference that is given back however the function ends. */
/* replaceString - keeps a pool copy of text (null or empty text clears) in *field */
void replaceString(char** field, const char* text) {
    MemFree(field);
    if (text != nullptr && *text != '\0')
        *field = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* copyBounded - at most max characters of text and the zero into to */
void copyBounded(char* to, const char* text, int32_t max) {
    size_t n = strnlen(text, size_t(max));
    memcpy(to, text, n);
    to[n] = '\0';
}

/* onTerminate - SIGTERM of a process started by the process manager: only note it */
void onTerminate(int) {
    gTerminationPending = 1;
}

/* ---- The start-up tag list ---- */

struct StartTags {
    long traceValue = 0;
    int32_t newStyleTasks = 0;
    int32_t waitsForTask = 0;
    int32_t progress = 0;
    int32_t viewer = 0;
    const char* traceFile = nullptr;
    const char* idText = nullptr;
    const char* title = nullptr;
    const char* name = nullptr;
    int32_t traceBaseName = 0;
    int32_t proxy = 0;
    void** processTableOut = nullptr;
    void** shmBaseOut = nullptr;
};

/* readTags - the pairs up to -1; false for an undefined tag or tag 13 with 1 */
bool readTags(StartTags& tags, va_list args) {
    for (;;) {
        int32_t tag = va_arg(args, int32_t);
        switch (tag) {
        case PROC_TAG_END:
            return true;
        case PROC_TAG_TRACE_VALUE:
            tags.traceValue = va_arg(args, int32_t);
            break;
        case PROC_TAG_NEW_STYLE_TASKS:
            tags.newStyleTasks = va_arg(args, int32_t) != 0;
            break;
        case PROC_TAG_WAITS_FOR_TASK:
            tags.waitsForTask = va_arg(args, int32_t) != 0;
            break;
        case PROC_TAG_PROGRESS_BUFFER:
            tags.progress = va_arg(args, int32_t) != 0;
            break;
        case PROC_TAG_VIEWER:
            tags.viewer = va_arg(args, int32_t) != 0;
            break;
        case PROC_TAG_TRACE_FILE:
            tags.traceFile = va_arg(args, const char*);
            break;
        case PROC_TAG_ID_TEXT:
            tags.idText = va_arg(args, const char*);
            break;
        case PROC_TAG_TITLE:
            tags.title = va_arg(args, const char*);
            break;
        case PROC_TAG_NAME:
            tags.name = va_arg(args, const char*);
            break;
        case PROC_TAG_TRACE_BASE_NAME:
            tags.traceBaseName = va_arg(args, int32_t) != 0;
            break;
        case PROC_TAG_PROXY:
            tags.proxy = va_arg(args, int32_t) != 0;
            break;
        case PROC_TAG_FAIL:
            if (va_arg(args, int32_t) == 1)
                return false;
            break;
        case PROC_TAG_PROCESS_TABLE_OUT:
            tags.processTableOut = va_arg(args, void**);
            break;
        case PROC_TAG_SHM_BASE_OUT:
            tags.shmBaseOut = va_arg(args, void**);
            break;
        default: /* 1, 8 and anything outside -1 to 15 */
            return false;
        }
    }
}

/* parseId - "%ld%c" with exactly one conversion; -N names a waiting parent N */
bool parseId(const char* text, int32_t* id, int32_t* parent) {
    long value = 0;
    char extra = 0;
    if (sscanf(text, "%ld%c", &value, &extra) != 1 || value < INT32_MIN + 1 || value > INT32_MAX)
        return false;
    *parent = value < 0 ? int32_t(-value) : 0;
    *id = value < 0 ? 0 : int32_t(value);
    return true;
}

/* startTraceFile - step 6 of the start-up: tag 6, optionally a base name */
void startTraceFile(const StartTags& tags) {
    if (tags.traceFile == nullptr)
        return;
    if (tags.traceBaseName) {
        replaceString(&proc().traceBaseName, tags.traceFile);
        char name[kTraceNameMax + 1];
        snprintf(name, sizeof name, "%s.log", tags.traceFile);
        TraceToFile(name);
    } else if (strlen(tags.traceFile) <= size_t(kTraceNameMax)) {
        TraceToFile(tags.traceFile);
    }
}

/* sendInitialStatus - PMGR_PROCESS_INITIAL_STATUS_MSG to the process manager */
bool sendInitialStatus(const StartTags& tags) {
    ContextProcessT& p = proc();
    hv::ScopedObject<PmgrProcessInitialStatusO> initial;
    hv::ScopedObject<PmgrProcessStatusO> status;
    if (!ObjCreate(initial.out(), PmgrProcessInitialStatusO, PMGR_PROCESS_INITIAL_STATUS_MAGIC,
                   PMGR_PROCESS_INITIAL_STATUS_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(status.out(), PmgrProcessStatusO, PMGR_PROCESS_STATUS_MAGIC, PMGR_PROCESS_STATUS_FORMAT,
                   MemGetDefaultPoolId())) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "failed to create status object");
        return false;
    }
    bool several = ContextHasMultipleContexts() != 0;
    if (!p.startedOutside)
        status.p->state = PROC_START_BY_PROCESS_MANAGER;
    else
        status.p->state = several ? PROC_START_OUTSIDE_MULTIPLE_CONTEXTS : PROC_START_OUTSIDE;
    if (p.startedOutside)
        status.p->osPid = int32_t(getpid());
    if (p.startedOutside && several)
        status.p->threadId = ProcGetThreadId();
    status.p->progress = tags.progress;
    status.p->viewer = tags.viewer;
    initial.p->status = status.p;
    status.p = nullptr; /* the initial status holds it now */
    if (p.newStyleTasks) {
        initial.p->flags |= PROC_INITIAL_STATUS_NEW_STYLE_TASKS;
        ModuleTrace(11, 0, TRACE_LIBNORMAL, "This process will expect new style tasks");
    }
    ModuleTrace(12, 0, TRACE_LIBNORMAL, "Send initial status obj");
    if (!MsgSendObject(MsgProcMgrAddress(), PMGR_PROCESS_INITIAL_STATUS_MSG, initial.p)) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "Failed to send initial status");
        return false;
    }
    return true;
}

/* setLocaleFrom - PMGR_SET_LOCALE_MSG during the start-up wait */
void setLocaleFrom(MsgPacketO* packet) {
    hv::ScopedObject<PmgrSetLocaleO> body;
    if (!MsgObjectFromPacket(body.out(), packet, PMGR_SET_LOCALE_MAGIC) || body.p == nullptr) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Bad/No object in PMGR_SET_LOCALE_MSG");
        return;
    }
    if (body.p->locale == nullptr) {
        ModuleTrace(15, 1, TRACE_ALWAYS, "No locale in PMGR_SET_LOCALE_MSG");
        return;
    }
    if (!LocaleSetLocale(body.p->locale))
        ModuleTrace(16, 1, TRACE_ALWAYS, "Failed to set '%s' from PMGR_SET_LOCALE_MSG", body.p->locale);
}

/* waitForAttach - step 11: true once attached and the first state is reported */
bool waitForAttach(const StartTags& tags, TimeTimeoutO* never, ListO* deferred) {
    for (;;) {
        hv::ScopedObject<MsgPacketO> packet;
        if (!MsgReceivePacket(packet.out(), never)) {
            if (gTerminationPending) {
                ModuleTrace(17, 0, TRACE_ALWAYS, "Terminated while waiting for shared memory");
                return false;
            }
            continue;
        }
        int32_t type = MsgPacketMsgType(packet.p);
        if (type == PMGR_ATTACH_TO_SHM_MSG) {
            if (!ProcAttachSharedMemory(packet.p, tags.viewer)) {
                ModuleTrace(18, 1, TRACE_ALWAYS, "Failed to attach shared memory");
                return false;
            }
            return ProcSendStatus(tags.waitsForTask ? PROC_STATE_WAITING_FOR_TASK : PROC_STATE_BUSY) != 0;
        }
        if (type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= 6) {
            ModuleTrace(19, 1, TRACE_ALWAYS, "Message subsystem has failed (%ld)", long(type));
            return false;
        }
        if (type == PMGR_SET_LOCALE_MSG) {
            setLocaleFrom(packet.p);
            continue;
        }
        ModuleTrace(20, 0, TRACE_LIBNORMAL, "Defer message type %ld for later processing", long(type));
        /* Newest first: the receive queue takes them to its front one by one, which puts
         * them back in arrival order. */
        ListPushFirstItem(deferred, packet.out());
    }
}

/* tellParent - MSG_CHILD_INITIALIZED_MSG to the parent that waits, and a death notice */
void tellParent(int32_t parent) {
    hv::ScopedObject<MsgAddressO> address;
    hv::ScopedObject<MsgChildInitializedO> body;
    if (!MsgCreateAddress(address.out(), MsgGetMachineName(MsgLocalAddress()), parent) ||
        !ObjCreate(body.out(), MsgChildInitializedO, MSG_CHILD_INITIALIZED_MAGIC,
                   MSG_CHILD_INITIALIZED_FORMAT, MemGetDefaultPoolId())) {
        ModuleTrace(21, 1, TRACE_ALWAYS, "Failed to tell parent %ld of the start", long(parent));
        return;
    }
    body.p->systemId = ProcGetId();
    body.p->osPid = int32_t(getpid());
    if (!MsgSendObject(address.p, MSG_CHILD_INITIALIZED_MSG, body.p))
        ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to tell parent %ld of the start", long(parent));
    ProcInformOnDeath(address.p);
}

/* startProcessTraceFile - the per-process trace file after a successful start-up */
void startProcessTraceFile() {
    ContextProcessT& p = proc();
    if (p.processId == -1)
        return;
    char* configured = nullptr;
    if (p.name != nullptr)
        CfgGetString(&configured, "programs.cfg", p.name, "Trace to File", "");
    bool fromConfig = configured != nullptr && *configured != '\0';
    const char* base = fromConfig ? configured : p.traceBaseName;
    if (base != nullptr) {
        unsigned long number = p.processId > 99 ? (unsigned long)p.processId : (unsigned long)TimeNow();
        char name[256];
        snprintf(name, sizeof name, "%s%lu.log", base, number);
        if (fromConfig)
            TraceToFileNoConfig(name);
        else
            TraceToFile(name);
    }
    MemFree(&configured);
}

/* matchesCleanup - whether an entry has the routine and argument wanted */
int32_t matchesCleanup(void* cookie, void* item) {
    auto* wanted = static_cast<ProcCleanupO*>(cookie);
    auto* entry = static_cast<ProcCleanupO*>(item);
    return entry->routine == wanted->routine && entry->argument == wanted->argument;
}

ListO* cleanupList() {
    return static_cast<ListO*>(proc().cleanupRoutines);
}

/* Bytes of the attached block of the process manager, 0 when none is attached: readers of
 * offsets that other processes wrote into the block check them against it. */
size_t gShmSize = 0;

/* segmentSize - bytes of a shared-memory segment, 0 when it cannot be examined */
size_t segmentSize(int32_t id) {
    struct shmid_ds status;
    if (shmctl(id, IPC_STAT, &status) != 0)
        return 0;
    return status.shm_segsz;
}

/* offsetsFit - every offset of the attach body lies inside the block, with room for what
 * is read or written there; the trace capacity is the one the process manager wrote */
bool offsetsFit(const PmgrAttachToUnixShmO* body, const char* base, size_t size) {
    auto fits = [size](int64_t offset, int64_t length) {
        return offset >= 0 && length >= 0 && offset + length <= int64_t(size);
    };
    int64_t traceAt = int64_t(body->slotOffset) + SHM_SLOT_TRACE_AT;
    if (!fits(body->slotOffset, SHM_SLOT_TRACE_AT + TRACE_BUFFER_HEAD))
        return false;
    int32_t capacity = 0;
    memcpy(&capacity, base + traceAt, sizeof capacity);
    if (capacity < 0 || !fits(traceAt, TRACE_BUFFER_HEAD + int64_t(capacity)))
        return false;
    if (body->progressOffset != 0 && !fits(body->progressOffset, 1))
        return false;
    return fits(body->timeAreaOffset, SHM_TIME_AREA_SIZE);
}

/* traceBufferInBlock - whether the active trace buffer lies in the attached block */
bool traceBufferInBlock() {
    ContextProcessT& p = proc();
    return p.shmAddress != nullptr && p.titleAddress != nullptr &&
           reinterpret_cast<char*>(TraceGetBuffer()) == p.titleAddress + SHM_SLOT_TRACE_AT;
}

void detachAll(ContextProcessT& p) {
    if (p.processTable != nullptr) {
        void* table = p.processTable;
        ShmDetach(&table);
        p.processTable = nullptr;
    }
    if (p.shmAddress != nullptr) {
        void* base = p.shmAddress;
        ShmDetach(&base);
        p.shmAddress = nullptr;
    }
    gShmSize = 0;
    p.titleAddress = nullptr;
    p.progressBuffer = nullptr;
    p.serverTimeArea = nullptr;
    p.slot = nullptr;
}

} // namespace

extern "C" {

/* ===== Start-up ===== */

/* ProcInitializeTags - joins the process family; 1 on success */
int32_t ProcInitializeTags(int32_t first, ...) {
    if (first != PROC_TAG_START)
        return 0;
    StartTags tags;
    va_list args;
    va_start(args, first);
    bool valid = readTags(tags, args);
    va_end(args);
    if (!valid)
        return 0;

    bool ok = ContextInitialize() != 0;
    ContextProcessT& p = proc();
    int32_t parent = 0;
    int32_t id = 0;
    const char* idText = tags.idText != nullptr ? tags.idText : "0";
    if (ok && !parseId(idText, &id, &parent)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Invalid process id '%s'", idText);
        ok = false;
    }
    if (ok) {
        p.startedOutside = tags.idText == nullptr || parent != 0;
        p.newStyleTasks = tags.newStyleTasks;
        p.proxy = tags.proxy;
        p.processId = id;
        startTraceFile(tags);
        ModuleTrace(3, 0, TRACE_ALWAYS, "ProcInitializeTags(%ld, %s, %s, %s, %s, %s, %s, %s, %d)",
                    tags.traceValue, idText, orNull(tags.traceFile), yesNo(tags.waitsForTask),
                    yesNo(tags.progress), yesNo(tags.viewer), yesNo(tags.newStyleTasks), yesNo(tags.proxy),
                    int(p.startedOutside));
        ProcSetCrash();
        ok = MsgCreateLocalAddress() != 0;
    }
    hv::ScopedObject<TimeTimeoutO> never;
    if (ok)
        ok = TimeCreateTimeout(never.out()) && TimeSetTimeoutNever(never.p);
    if (ok && !p.startedOutside && !ContextHasMultipleContexts())
        SigSet(SIGTERM, onTerminate);
    if (ok)
        ok = MsgIpcConnect(ContextHasMultipleContexts() ? MSG_IPC_CONNECT_THREAD : MSG_IPC_CONNECT_PROCESS) !=
             0;

    hv::ScopedObject<ListO> deferred;
    if (ok)
        ok = ListCreateFromPool(deferred.out(), MSG_PACKET_MAGIC, MemGetDefaultPoolId()) != 0;
    if (ok && id == MSG_COMMMGR_PROCESS_ID)
        ProcSetName("Communication Manager");
    else if (ok)
        ok = sendInitialStatus(tags) && waitForAttach(tags, never.p, deferred.p);

    if (ok) {
        MsgPushPackets(deferred.p);
        if (tags.title != nullptr && *tags.title != '\0')
            ProcSetTitle(tags.title);
        if (tags.name != nullptr && *tags.name != '\0')
            ProcSetName(tags.name);
        if (parent != 0)
            tellParent(parent);
        ModuleTrace(4, 0, TRACE_ALWAYS, "%s = ProcInitializeTags(%ld, %s, %s, %s, %s, %s, %d)", yesNo(1),
                    tags.traceValue, idText, orNull(tags.traceFile), yesNo(tags.waitsForTask),
                    yesNo(tags.progress), yesNo(tags.viewer), int(p.processId));
        startProcessTraceFile();
        if (tags.processTableOut != nullptr)
            *tags.processTableOut = p.processTable;
        if (tags.shmBaseOut != nullptr)
            *tags.shmBaseOut = p.shmAddress;
        MemFree(&p.objectCounts);
        ObjGetObjectCounts(&p.objectCounts);
        return 1;
    }
    ProcRelease(1);
    return 0;
}

int32_t ProcInitialize(const char* idText, int32_t waitsForTask) {
    return ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, idText, PROC_TAG_WAITS_FOR_TASK, waitsForTask,
                              PROC_TAG_END);
}

int32_t ProcInitializeWithTrace(const char* idText, int32_t waitsForTask, const char* traceFile,
                                int32_t value) {
    return ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, idText, PROC_TAG_WAITS_FOR_TASK, waitsForTask,
                              PROC_TAG_TRACE_FILE, traceFile, PROC_TAG_TRACE_VALUE, value, PROC_TAG_END);
}

int32_t ProcInitializeWithProgress(const char* idText, int32_t waitsForTask, const char* traceFile,
                                   int32_t value) {
    return ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, idText, PROC_TAG_WAITS_FOR_TASK, waitsForTask,
                              PROC_TAG_PROGRESS_BUFFER, 1, PROC_TAG_TRACE_FILE, traceFile,
                              PROC_TAG_TRACE_VALUE, value, PROC_TAG_END);
}

int32_t ProcInitializeViewer(void** processTable, void** shmBase, const char* traceFile, int32_t value) {
    return ProcInitializeTags(PROC_TAG_START, PROC_TAG_VIEWER, 1, PROC_TAG_TRACE_FILE, traceFile,
                              PROC_TAG_TRACE_VALUE, value, PROC_TAG_PROCESS_TABLE_OUT, processTable,
                              PROC_TAG_SHM_BASE_OUT, shmBase, PROC_TAG_END);
}

int32_t ProcInitializeThread(const char* traceFile, int32_t value) {
    if (!ContextMultipleContextsAllowed())
        return 0;
    return ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, traceFile, PROC_TAG_TRACE_VALUE, value,
                              PROC_TAG_END);
}

int32_t ProcInitializeThreadWithProgress(const char* traceFile, int32_t value) {
    if (!ContextMultipleContextsAllowed())
        return 0;
    return ProcInitializeTags(PROC_TAG_START, PROC_TAG_PROGRESS_BUFFER, 1, PROC_TAG_TRACE_FILE, traceFile,
                              PROC_TAG_TRACE_VALUE, value, PROC_TAG_END);
}

/* ===== Identity ===== */

int32_t ProcGetId(void) {
    return gtHvContext.process.processId;
}

int32_t ProcSetId(int32_t id) {
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "ProcSetId(%ld)", long(id));
    proc().processId = id;
    return MsgCreateLocalAddress();
}

int32_t ProcGetRealId(void) {
    return int32_t(getpid());
}

int32_t ProcGetThreadId(void) {
    return -1;
}

int32_t ProcSetName(const char* name) {
    if (name == nullptr)
        return 0;
    char* copy = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    if (copy == nullptr)
        return 0;
    MemFree(&proc().name);
    proc().name = copy;
    return 1;
}

const char* ProcName(void) {
    return proc().name;
}

/* ProcSetTitle - keeps the title and shows it, with its extension, in the slot */
void ProcSetTitle(const char* title) {
    if (title == nullptr)
        return;
    ContextProcessT& p = proc();
    char kept[PROC_TITLE_SIZE];
    copyBounded(kept, title, kTitleMax); /* title may be the title buffer itself */
    memcpy(p.title, kept, sizeof kept);
    if (p.titleAddress == nullptr)
        return;
    std::string shown = kept;
    auto* extension = static_cast<ProcTitleExtensionO*>(p.titleExtension);
    if (extension != nullptr) {
        bool prefix = extension->prefix != nullptr && *extension->prefix != '\0';
        bool suffix = extension->suffix != nullptr && *extension->suffix != '\0';
        if (prefix)
            shown = std::string(extension->prefix) + " " + shown;
        if (suffix)
            shown += std::string(" ") + extension->suffix;
    }
    copyBounded(p.titleAddress, shown.c_str(), kTitleMax);
}

char* ProcTitle(void) {
    return proc().titleAddress;
}

/* ProcSetTitleExtension - null or a PROC_TITLE_EXTENSION; re-applies the kept title */
int32_t ProcSetTitleExtension(void* extension) {
    if (extension != nullptr && !ObjCheckTypeInternal(extension, PROC_TITLE_EXTENSION_MAGIC))
        return 0;
    ContextProcessT& p = proc();
    if (extension != nullptr)
        ObjIncRefCount(extension);
    ObjRelease(&p.titleExtension);
    p.titleExtension = extension;
    ProcSetTitle(p.title);
    return 1;
}

void ProcSetDetails(void* address) {
    proc().slot = static_cast<ShmSlotT*>(address);
}

int32_t ProcIsThreadedGui(void) {
    return 0;
}

/* ===== Status ===== */

int32_t ProcSendStatus(int32_t state) {
    hv::ScopedObject<PmgrProcessStatusO> status;
    if (!ObjCreate(status.out(), PmgrProcessStatusO, PMGR_PROCESS_STATUS_MAGIC, PMGR_PROCESS_STATUS_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    status.p->state = state;
    ModuleTrace(6, 0, TRACE_LIBNORMAL, "Send status %s", ProcProcessStateDescription(state));
    return MsgSendObject(MsgProcMgrAddress(), PMGR_PROCESS_STATUS_MSG, status.p);
}

int32_t ProcSendSODReady(int32_t status) {
    hv::ScopedObject<PmgrStartOfDayReadyO> ready;
    int32_t ok = ObjCreate(ready.out(), PmgrStartOfDayReadyO, PMGR_START_OF_DAY_READY_MAGIC,
                           PMGR_START_OF_DAY_READY_FORMAT, MemGetDefaultPoolId());
    if (ok) {
        ready.p->status = status;
        ok = MsgSendObject(MsgProcMgrAddress(), PMGR_START_OF_DAY_READY_MSG, ready.p);
    }
    if (ok)
        ModuleTrace(7, 0, TRACE_LIBNORMAL, "Sent start of day ready message with status %ld", long(status));
    else
        ModuleTrace(8, 1, TRACE_ALWAYS, "Failed to send start of day ready msg");
    return ok;
}

const char* ProcProcessStateDescription(int32_t state) {
    static const char* const kTexts[] = {"Unknown", "Creating", "Initializing", "Waiting for task",
                                         "Busy",    "Exiting",  "Zombie",       "Restart Service"};
    if (state < PROC_STATE_UNKNOWN || state > PROC_STATE_RESTART_SERVICE)
        return "Invalid";
    return kTexts[state + 1];
}

/* ===== Clean-up and exit ===== */

int32_t ProcAddCleanupRoutine(ProcCleanupRoutineT routine, void* argument) {
    ListO* list = cleanupList();
    if (list == nullptr)
        return 0;
    ProcCleanupO* entry = nullptr;
    if (!ObjCreate(&entry, ProcCleanupO, PROC_CLEANUP_MAGIC, PROC_CLEANUP_FORMAT, MemGetDefaultPoolId()))
        return 0;
    entry->routine = routine;
    entry->argument = argument;
    if (!ListPushFirstItem(list, &entry)) {
        ObjRelease(&entry);
        return 0;
    }
    return 1;
}

/* ProcRemoveCleanupRoutine - a null routine drops the newest entry and gives 0 */
int32_t ProcRemoveCleanupRoutine(ProcCleanupRoutineT routine, void* argument) {
    ListO* list = cleanupList();
    if (list == nullptr)
        return 0;
    if (routine == nullptr) {
        if (list->count > 0)
            ListRemoveFirstItem(list);
        return 0;
    }
    ProcCleanupO wanted{routine, argument};
    ListNodeO* node = nullptr;
    if (!ListSearch(list, matchesCleanup, &wanted, &node) || node == nullptr)
        return 0;
    ListRemoveItem(node);
    return 1;
}

/* ProcRelease - last status, clean-up routines newest first, then every module */
void ProcRelease(int32_t exitCode) {
    ModuleTrace(9, 0, TRACE_LIBNORMAL, "ProcRelease(%ld)", long(exitCode));
    ContextProcessT& p = proc();
    p.serverTimeArea = nullptr;
    if (p.processId != MSG_PROCMGR_PROCESS_ID && p.processId != MSG_COMMMGR_PROCESS_ID)
        ProcSendStatus(exitCode == PROC_EXIT_RESTART ? PROC_STATE_RESTART_SERVICE : PROC_STATE_EXITING);
    /* Each entry leaves the list before it runs, so a routine may add or remove others. */
    ListO* list = cleanupList();
    ProcCleanupO* entry = nullptr;
    while (list != nullptr && ListPopFirstItem(list, &entry) && entry != nullptr) {
        if (entry->routine != nullptr)
            entry->routine(entry->argument, exitCode);
        ObjRelease(&entry);
    }
    TraceSetBuffer(TRACE_PRIVATE_BUFFER);
    ContextReleaseThread();
}

/* ProcCleanup - the one way out; only the first call does anything */
void ProcCleanup(int32_t exitCode) {
    ContextProcessT& p = proc();
    if (p.cleanupCount++ > 0)
        return;
    int32_t logMemory = 0;
    if (p.name != nullptr)
        CfgGetBoolean(&logMemory, "monitor.cfg", "Log Memory on Exit", p.name, 0);
    if (logMemory)
        ProcMemoryUsage();
    if (exitCode == PROC_EXIT_QUICK) {
        MsgQuickExit(1);
        exitCode = 0;
    }
    ProcRelease(exitCode);
    if (!ContextHasMultipleContexts())
        exit(exitCode == 0 ? 0 : 1);
}

void ProcMemoryUsage(void) {
    ObjMonitorLog(TRACE_ALWAYS, proc().objectCounts);
}

int32_t ProcTerminationPending(void) {
    return gTerminationPending ? 1 : 0;
}

/* ===== Crash switch ===== */

void ProcSetCrash(void) {
    if (ContextHasMultipleContexts())
        return;
    int32_t doCrash = 0;
    CfgGetBoolean(&doCrash, "configure.cfg", "Trace", "Do Crash", 0);
    gCrashSwitch = doCrash != 0 ? 1 : 0;
}

void ProcCrash(int32_t force) {
    if (force == 0 && gCrashSwitch == 0)
        return;
    ModuleTrace(1, 0, TRACE_ALWAYS, "Crash program");
    kill(getpid(), SIGSEGV);
}

/* ===== Operating-system helpers ===== */

int32_t ProcKill(int32_t pid) {
    return pid > 1 && kill(pid_t(pid), SIGKILL) == 0 ? 1 : 0;
}

int32_t ProcTerminate(int32_t pid) {
    return pid > 1 && kill(pid_t(pid), SIGTERM) == 0 ? 1 : 0;
}

/* ProcAlive - a process we may not signal is still alive; only ESRCH means gone */
int32_t ProcAlive(int32_t* pid, const char* what) {
    if (pid == nullptr || *pid <= 1)
        return 0;
    ModuleTrace(23, 0, TRACE_LIBVERBOSE, "ProcAlive(%ld, %s)", long(*pid), orNull(what));
    if (kill(pid_t(*pid), 0) == 0 || errno != ESRCH)
        return 1;
    *pid = -1;
    return 0;
}

/* ===== Shared memory of the process manager ===== */

/* ProcAttachSharedMemory - the slot, trace buffer, time area and (viewers) process table */
int32_t ProcAttachSharedMemory(struct MsgPacketO* packet, int32_t tableFlag) {
    hv::ScopedObject<PmgrAttachToUnixShmO> body;
    if (!MsgObjectFromPacket(body.out(), packet, PMGR_ATTACH_TO_UNIX_SHM_MAGIC) || body.p == nullptr)
        return 0;
    void* base = nullptr;
    if (!ShmAttach(&base, body.p->shmId)) {
        ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to attach to shared memory");
        return 0;
    }
    char* block = static_cast<char*>(base);
    if (!offsetsFit(body.p, block, segmentSize(body.p->shmId))) {
        ModuleTrace(25, 1, TRACE_ALWAYS, "Offsets (%ld, %ld, %ld) lie outside shared memory %ld",
                    long(body.p->slotOffset), long(body.p->progressOffset), long(body.p->timeAreaOffset),
                    long(body.p->shmId));
        ShmDetach(&base);
        return 0;
    }
    void* table = nullptr;
    if (tableFlag && !ShmAttachReadOnly(&table, body.p->tableShmId)) {
        ModuleTrace(26, 1, TRACE_ALWAYS, "Failed to attach to process table");
        ShmDetach(&base);
        return 0;
    }
    ContextProcessT& p = proc();
    if (p.shmAddress != nullptr) {
        if (traceBufferInBlock())
            TraceSetBuffer(TRACE_PRIVATE_BUFFER);
        detachAll(p);
    }
    char* slot = block + body.p->slotOffset;
    TraceSetBuffer(reinterpret_cast<TraceBufferT*>(slot + SHM_SLOT_TRACE_AT));
    if (body.p->progressOffset != 0) {
        ModuleTrace(27, 0, TRACE_LIBNORMAL, "Progress buffer is at offset %ld", long(body.p->progressOffset));
        p.progressBuffer = block + body.p->progressOffset;
    }
    p.titleAddress = slot;
    copyBounded(p.title, slot, kTitleMax);
    if (p.title[0] != '\0')
        ProcSetName(p.title);
    p.serverTimeArea = block + body.p->timeAreaOffset;
    p.processTable = table;
    p.slot = reinterpret_cast<ShmSlotT*>(slot);
    p.shmAddress = base;
    gShmSize = segmentSize(body.p->shmId);
    return 1;
}

void* ProcGetProgressBuffer(void) {
    return proc().progressBuffer;
}

void* ProcGetTarnTimeArea(void) {
    return proc().serverTimeArea;
}

int64_t ProcShmSize(void) {
    return proc().shmAddress != nullptr ? int64_t(gShmSize) : 0;
}

void* ProcShmAddress(int32_t offset) {
    char* base = static_cast<char*>(proc().shmAddress);
    return base != nullptr ? base + offset : nullptr;
}

/* ===== Module ===== */

/* ProcessInitialize - the templates of the bodies and records this unit makes */
int32_t ProcessInitialize(void) {
    struct Kind {
        int32_t size;
        uint32_t magic;
        const char* format;
    };
    const Kind kinds[] = {
        {int32_t(sizeof(PmgrProcessStatusO)), PMGR_PROCESS_STATUS_MAGIC, PMGR_PROCESS_STATUS_FORMAT},
        {int32_t(sizeof(PmgrProcessInitialStatusO)), PMGR_PROCESS_INITIAL_STATUS_MAGIC,
         PMGR_PROCESS_INITIAL_STATUS_FORMAT},
        {int32_t(sizeof(PmgrAttachToUnixShmO)), PMGR_ATTACH_TO_UNIX_SHM_MAGIC,
         PMGR_ATTACH_TO_UNIX_SHM_FORMAT},
        {int32_t(sizeof(PmgrStartOfDayReadyO)), PMGR_START_OF_DAY_READY_MAGIC,
         PMGR_START_OF_DAY_READY_FORMAT},
        {int32_t(sizeof(PmgrSetLocaleO)), PMGR_SET_LOCALE_MAGIC, PMGR_SET_LOCALE_FORMAT},
        {int32_t(sizeof(ProcCleanupO)), PROC_CLEANUP_MAGIC, PROC_CLEANUP_FORMAT},
        {int32_t(sizeof(ProcTitleExtensionO)), PROC_TITLE_EXTENSION_MAGIC, PROC_TITLE_EXTENSION_FORMAT},
        {int32_t(sizeof(MsgChildInitializedO)), MSG_CHILD_INITIALIZED_MAGIC, MSG_CHILD_INITIALIZED_FORMAT},
    };
    for (const Kind& kind : kinds) {
        ObjTemplateT* created = nullptr;
        if (!ObjTemplateCreateInternal(&created, kind.size, kind.magic, kind.format, nullptr))
            return 0;
    }
    return 1;
}

int32_t ProcessInitializeThread(HvContextT* context) {
    ListO* list = nullptr;
    if (!ListCreateFromPool(&list, PROC_CLEANUP_MAGIC, MemGetDefaultPoolId()))
        return 0;
    context->process.cleanupRoutines = list;
    return 1;
}

/* ProcessReleaseThread - the clean-up list, snapshot, strings and the block's mappings */
void ProcessReleaseThread(HvContextT* context) {
    ContextProcessT& p = context->process;
    /* Modules released after this one still trace: never into a block about to go. */
    if (traceBufferInBlock())
        TraceSetBuffer(TRACE_PRIVATE_BUFFER);
    detachAll(p);
    ObjRelease(&p.cleanupRoutines);
    ObjRelease(&p.titleExtension);
    ObjRelease(&p.taskContext);
    MemFree(&p.objectCounts);
    MemFree(&p.name);
    MemFree(&p.traceBaseName);
}

} // extern "C"
