/*
 * NAME
 *      pmgrtable - the process manager's shared-memory block, process handles, process
 *      ids and the process map
 *
 * SYNOPSIS
 *      int32_t PmgrInitSharedMem(void);
 *      void    PmgrReleaseSharedMem(void);
 *      int32_t PmgrGetFreeProcessSlot(void);
 *      int32_t PmgrGetProcessId(const char* name);
 *      int32_t PmgrAssignSlot(int32_t processId, const char* name);
 *      int32_t PmgrAssignProgressSlot(void);
 *      int32_t PmgrFillAttach(PmgrProcControlT* record, int32_t table, PmgrAttachToUnixShmO* out);
 *      PmgrProcControlT* PmgrNewRecord(int32_t processId, const char* name, const char* locale);
 *      void    PmgrReleaseProcess(PmgrProcControlT* record);
 *
 * DESCRIPTION
 *      PmgrInitSharedMem sizes the block from procmgr.cfg [process table], removes a block
 *      that an earlier process manager left behind (ShmInitialize), creates and attaches a
 *      new one and makes handle 1 and its slot the process manager's own details and trace
 *      ring. PmgrReleaseSharedMem, run at an orderly end, detaches and removes the block and
 *      the shared handle table, so that no run leaves a segment behind.
 *
 *      The handle table stays in private memory until a process viewer asks for it; it is
 *      then copied into a segment of its own, which viewers attach read-only, and kept
 *      there. Handles and the block are written only through put32, little-endian.
 *
 *      Ids: fixed ids for the well-known names; every other name draws the next id of the
 *      counter kept in etc/nextpid.dat (100 .. 9999, then 100 again). The file is opened
 *      once and kept open; a file that cannot be opened keeps the counter in memory.
 *
 *      The process map owns its records. A record leaves it only through
 *      PmgrReleaseProcess, which frees its progress buffer and handle as well.
 *
 *      A process with a progress buffer holds one reference to it; each viewer attached to
 *      it (PMGR_ATTACH_TO_PROGRESS_MSG, answered with PMGR_ATTACH_RESULT_MSG {success,
 *      offset, 0} in every case) holds another, named in the viewer's attach list. A dead
 *      process whose buffer is still read stays in the map as a Zombie; the last detach
 *      (PMGR_DETACH_FROM_PROGRESS_MSG) or the last viewer's death releases it.
 *
 * MAIN BLOCK (offsets from its start; D = slot size, M = slots, P = progress buffer size)
 *      OFFSET            SIZE   DESCRIPTION
 *      0                 M * D  details slots; handle h at (h - 1) * D
 *      M * D             48     system-time area
 *      M * D + 48 + i*P  P      progress buffer i, i = 0 .. count - 1
 *
 * DETAILS SLOT (D bytes = trace buffer size + 135 rounded down to 16)
 *      OFFSET  SIZE     DESCRIPTION
 *      0       80       title, at most 79 characters and a zero
 *      80      24       six counters written by the owning process
 *      104     16       trace ring header: capacity D - 120, then three zero words
 *      120     D - 120  trace ring data
 *
 * PROCESS-HANDLE TABLE (4 + 16 * M bytes)
 *      OFFSET          SIZE  DESCRIPTION
 *      0               4     M
 *      4 + (h-1)*16    4     process id, 0 when the handle is free
 *      + 4             4     state (0 Creating .. 6 Restart Service)
 *      + 8             4     details offset of the handle's slot
 *      + 12            4     real pid, 0 until known
 *
 * PROGRESS BUFFER (P bytes): first word P - 8 when assigned, all zero when free.
 *
 * NEXTPID.DAT
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     the next counter id to give, 32-bit little-endian
 *
 * DIAGNOSTICS
 *      Failures are traced and returned; nothing here ends the process.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/sem.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "hv/bytes.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "messages/msgtypes.h"
#include "pmgr.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PMGRTAB")

namespace {

constexpr const char kConfigFile[] = "procmgr.cfg";
constexpr const char kTableStanza[] = "process table";
constexpr int32_t kDefaultBlockSize = SHM_DEFAULT_BLOCK_SIZE;
constexpr int32_t kDefaultTraceSize = SHM_DEFAULT_TRACE_BUFFER_SIZE;
constexpr int32_t kDefaultProgressSize = SHM_DEFAULT_PROGRESS_BUFFER_SIZE;
constexpr int32_t kDefaultProgressCount = SHM_DEFAULT_PROGRESS_BUFFER_COUNT;
constexpr int32_t kTitleMax = SHM_SLOT_TITLE_SIZE - 1;

/* The block and its private tables. */
struct Block {
    int32_t id = -1;                         /* main block */
    char* base = nullptr;                    /* attached address, null when not attached */
    int32_t size = 0;                        /* bytes of the main block */
    int32_t slotSize = 0;                    /* D */
    int32_t maxProcesses = 0;                /* M */
    int32_t progressSize = 0;                /* P */
    int32_t timeAreaAt = 0;                  /* M * D */
    int32_t tableId = -1;                    /* shared handle table, -1 while private */
    unsigned char* table = nullptr;          /* the handle table in use (private or shared) */
    std::vector<unsigned char> privateTable; /* backing store while private */
    std::vector<bool> progressInUse;         /* one entry per progress buffer */
};

Block gBlock;
std::map<int32_t, PmgrProcControlT*> gMap;

/* The counter of nextpid.dat. */
int gPidFile = -1;
bool gCounterRead = false;
int32_t gCounter = PMGR_FIRST_COUNTER_ID;

/* Fixed ids of the well-known names. */
struct FixedId {
    const char* name;
    int32_t id;
};
const FixedId kFixedIds[] = {
    {"Process Manager", 1}, {"Communication Manager", 2}, {"Network Manager", 3},
    {"Media Manager", 4},   {"Schedule Manager", 5},      {"Logging Daemon", 7},
    {"Auditor", 8},         {"Stats Manager", 9},         {"Reports DB Manager", 10},
    {"Config Manager", 13}, {"VadoRozor Listener", 50},   {"VadoRozor Manager", 51},
};

void put32(void* at, int32_t value) {
    hv::PutLe32(at, uint32_t(value));
}

int32_t get32(const void* at) {
    return int32_t(hv::GetLe32(at));
}

enum HandleField {
    kHandleId = SHM_ENTRY_PROCESS_ID,
    kHandleState = SHM_ENTRY_STATE,
    kHandleOffset = SHM_ENTRY_SLOT_OFFSET,
    kHandleRealPid = SHM_ENTRY_REAL_PID
};

bool validHandle(int32_t handle) {
    return gBlock.table != nullptr && handle >= 1 && handle <= gBlock.maxProcesses;
}

unsigned char* handleAt(int32_t handle) {
    return gBlock.table + SHM_TABLE_ENTRIES_AT + (handle - 1) * PMGR_HANDLE_SIZE;
}

void setHandle(int32_t handle, int32_t id, int32_t state, int32_t offset, int32_t realPid) {
    unsigned char* h = handleAt(handle);
    put32(h + kHandleId, id);
    put32(h + kHandleState, state);
    put32(h + kHandleOffset, offset);
    put32(h + kHandleRealPid, realPid);
}

/* readSize - one key of [process table], traced with its default */
int32_t readSize(const char* key, int32_t dflt) {
    int32_t value = dflt;
    CfgGetInteger(&value, kConfigFile, kTableStanza, key, dflt);
    ModuleTrace(1, 0, TRACE_VERBOSE, "%s = %ld (default %ld)", key, long(value), long(dflt));
    return value;
}

/* setUpSlot - a zeroed slot with its ring header and title */
void setUpSlot(int32_t offset, const char* name) {
    char* slot = gBlock.base + offset;
    memset(slot, 0, size_t(gBlock.slotSize));
    put32(slot + SHM_SLOT_TRACE_AT, gBlock.slotSize - PMGR_SLOT_HEADER_SIZE);
    if (name != nullptr) {
        size_t n = strnlen(name, kTitleMax);
        memcpy(slot, name, n);
    }
}

/* shareTable - moves the handle table into a segment of its own, once */
bool shareTable() {
    if (gBlock.tableId != -1)
        return true;
    int32_t size = SHM_TABLE_SIZE(gBlock.maxProcesses);
    int32_t id = -1;
    if (!ShmAllocate(&id, size)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "failed to get shared memory for process table");
        return false;
    }
    void* address = nullptr;
    if (!ShmAttach(&address, id)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "failed to attach to shared memory for process table");
        ShmFree(&id);
        return false;
    }
    memcpy(address, gBlock.table, size_t(size));
    gBlock.table = static_cast<unsigned char*>(address);
    gBlock.tableId = id;
    std::vector<unsigned char>().swap(gBlock.privateTable);
    return true;
}

void writeCounter();

/* readCounter - opens etc/nextpid.dat once, reads the counter and writes it back */
void readCounter() {
    if (gCounterRead)
        return;
    gCounterRead = true;
    hv::PoolString path;
    path.p = PathHomeBuild("etc", "nextpid.dat", static_cast<const char*>(nullptr));
    if (path.p != nullptr)
        gPidFile = open(path.p, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (gPidFile == -1) {
        ModuleTrace(4, errno, TRACE_ALWAYS, "Cannot open '%s', process ids are kept in memory only",
                    hv::orNull(path.p));
        return;
    }
    unsigned char word[4];
    if (pread(gPidFile, word, sizeof word, 0) == ssize_t(sizeof word))
        gCounter = get32(word);
    else
        gCounter = PMGR_FIRST_COUNTER_ID;
    writeCounter();
}

void writeCounter() {
    if (gPidFile == -1)
        return;
    unsigned char word[4];
    put32(word, gCounter);
    if (pwrite(gPidFile, word, sizeof word, 0) != ssize_t(sizeof word))
        ModuleTrace(5, errno, TRACE_ALWAYS, "Failed to write nextpid.dat");
}

int32_t nextCounterId() {
    readCounter();
    /* A counter out of range (a damaged file) starts again at the bottom. */
    if (gCounter > PMGR_LAST_COUNTER_ID || gCounter < PMGR_FIRST_COUNTER_ID)
        gCounter = PMGR_FIRST_COUNTER_ID;
    int32_t id = gCounter++;
    writeCounter();
    return id;
}

void freeRecord(PmgrProcControlT* record) {
    ObjRelease(&record->address);
    MemFree(&record->name);
    MemFree(&record->locale);
    ObjRelease(&record->pendingTask);
    ObjRelease(&record->registeredFiles);
    ObjRelease(&record->notifyList);
    ObjRelease(&record->attachList);
    ObjRelease(&record->pendingRequestMessage);
    ObjRelease(&record->pendingRequest);
    ObjRelease(&record->reserved1);
    ObjRelease(&record->semaphoreSets);
    delete record;
}

bool newList(ListO** out, uint32_t kind) {
    return ListCreateFromPool(out, kind, MemGetDefaultPoolId()) == 1;
}

/* semaphoreRequest - the body of 1030/1031 from a local sender and its record, or false */
bool semaphoreRequest(MsgMessageO* message, PmgrRegisterUnixSemO** body, PmgrProcControlT** record) {
    /* Registered sets are removed at the owner's death: only this machine's processes may
     * name them, or a remote peer could have any set of the machine removed. */
    if (!PmgrIsLocalSender(message)) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Semaphore registration from another machine refused");
        return false;
    }
    if (!MsgGetObject(body, message, PMGR_REGISTER_UNIX_SEM_MAGIC) || *body == nullptr) {
        ModuleTrace(7, 0, TRACE_ALWAYS, "Bad object");
        return false;
    }
    *record = PmgrFindByAddress((*body)->address);
    if (*record == nullptr) {
        ModuleTrace(8, 0, TRACE_NORMAL, "Semaphore set %ld for a process I don't know",
                    long((*body)->semaphoreId));
        ObjRelease(body);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

/* PmgrInitSharedMem - sizes, creates and attaches the block; sets up handle 1 */
int32_t PmgrInitSharedMem(void) {
    int32_t blockSize = readSize("shared memory size", kDefaultBlockSize);
    int32_t traceSize = readSize("trace buffer size", kDefaultTraceSize);
    int32_t progressSize = readSize("progress buffer size", kDefaultProgressSize);
    int32_t progressCount = readSize("progress buffer count", kDefaultProgressCount);
    if (traceSize < 0 || progressSize < 0 || progressCount < 0 || blockSize <= 0) {
        ModuleTrace(9, 1, TRACE_ALWAYS, "failed to initialize shared memory for process manager");
        return 0;
    }
    int64_t p = (int64_t(progressSize) + 15) / 16 * 16;
    int64_t d = (int64_t(traceSize) + 135) / 16 * 16;
    int64_t m = (int64_t(blockSize) - p * progressCount - SHM_TIME_AREA_SIZE) / d;
    /* A block too small for its own parts would hand out offsets outside it. */
    if (m < 1 || m * d + SHM_TIME_AREA_SIZE + p * progressCount > blockSize) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "failed to initialize shared memory for process manager");
        return 0;
    }
    gBlock.size = blockSize;
    gBlock.slotSize = int32_t(d);
    gBlock.progressSize = int32_t(p);
    gBlock.maxProcesses = int32_t(m);
    gBlock.timeAreaAt = int32_t(m * d);
    if (!ShmInitialize()) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "failed to initialize shared memory for process manager");
        return 0;
    }
    if (!ShmAllocate(&gBlock.id, blockSize)) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "failed to get shared memory for process manager");
        return 0;
    }
    void* base = nullptr;
    if (!ShmAttach(&base, gBlock.id)) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "failed to attach to shared memory for process manager");
        ShmFree(&gBlock.id);
        return 0;
    }
    gBlock.base = static_cast<char*>(base);
    memset(gBlock.base, 0, size_t(blockSize));
    gBlock.privateTable.assign(size_t(SHM_TABLE_SIZE(m)), 0);
    gBlock.table = gBlock.privateTable.data();
    put32(gBlock.table, gBlock.maxProcesses);
    gBlock.progressInUse.assign(size_t(progressCount), false);

    setHandle(1, PMGR_PROCESS_ID, PROC_STATE_BUSY, 0, int32_t(getpid()));
    setUpSlot(0, "Process Manager");
    ProcSetDetails(gBlock.base);
    TraceSetBuffer(reinterpret_cast<TraceBufferT*>(gBlock.base + SHM_SLOT_TRACE_AT));

    ModuleTrace(14, 0, TRACE_NORMAL, "shared mem size is %ld", long(blockSize));
    ModuleTrace(15, 0, TRACE_NORMAL, "process handle size set to %ld", long(PMGR_HANDLE_SIZE));
    ModuleTrace(16, 0, TRACE_NORMAL, "trace buffer size set to %ld", long(traceSize));
    ModuleTrace(17, 0, TRACE_NORMAL, "progress buffer size set to %ld", long(p));
    ModuleTrace(18, 0, TRACE_NORMAL, "Details shared memory required per progress is %ld", long(d));
    ModuleTrace(19, 0, TRACE_NORMAL, "Max number of processes is %ld", long(m));
    for (int32_t i = 0; i < progressCount; i++)
        ModuleTrace(20, 0, TRACE_VERBOSE, "Progress buffer %ld at offset %ld", long(i + 1),
                    long(PmgrProgressOffset(i + 1)));
    return 1;
}

/* PmgrReleaseSharedMem - detaches and removes both segments */
void PmgrReleaseSharedMem(void) {
    if (gBlock.base != nullptr) {
        /* Nothing of this process may write into the block once it is gone. */
        TraceSetBuffer(TRACE_PRIVATE_BUFFER);
        ProcSetDetails(nullptr);
    }
    if (gBlock.tableId != -1) {
        void* table = gBlock.table;
        ShmDetach(&table);
        ShmFree(&gBlock.tableId);
    }
    gBlock.table = nullptr;
    if (gBlock.base != nullptr) {
        void* base = gBlock.base;
        ShmDetach(&base);
        gBlock.base = nullptr;
    }
    if (gBlock.id != -1) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Removing shared memory %ld", long(gBlock.id));
        ShmFree(&gBlock.id);
    }
}

int32_t PmgrShmId(void) {
    return gBlock.id;
}

int32_t PmgrTimeAreaOffset(void) {
    return gBlock.timeAreaAt;
}

/* PmgrTimeArea - the time area of the block, or null before the block exists */
void* PmgrTimeArea(void) {
    return gBlock.base != nullptr ? gBlock.base + gBlock.timeAreaAt : nullptr;
}

int32_t PmgrMaxProcesses(void) {
    return gBlock.maxProcesses;
}

/* PmgrGetFreeProcessSlot - the first handle from 2 up whose process id is 0; 0 when none */
int32_t PmgrGetFreeProcessSlot(void) {
    for (int32_t h = 2; validHandle(h); h++)
        if (get32(handleAt(h) + kHandleId) == 0)
            return h;
    return 0;
}

/* PmgrAssignSlot - a free handle set up for the id, its slot cleared and titled */
int32_t PmgrAssignSlot(int32_t processId, const char* name) {
    int32_t h = PmgrGetFreeProcessSlot();
    if (h == 0 || gBlock.base == nullptr)
        return 0;
    int32_t offset = (h - 1) * gBlock.slotSize;
    setHandle(h, processId, PROC_STATE_CREATING, offset, 0);
    setUpSlot(offset, name);
    return h;
}

void PmgrFreeSlot(int32_t handle) {
    if (!validHandle(handle) || handle == 1)
        return;
    put32(handleAt(handle) + kHandleId, 0);
    put32(handleAt(handle) + kHandleRealPid, 0);
}

void PmgrSetState(PmgrProcControlT* record, int32_t state) {
    if (record == nullptr || !validHandle(record->handle))
        return;
    put32(handleAt(record->handle) + kHandleState, state);
    ModuleTrace(22, 0, TRACE_NORMAL, "Process %ld in slot %ld set to state %d", long(record->processId),
                long(record->handle), int(state));
}

int32_t PmgrGetState(const PmgrProcControlT* record) {
    if (record == nullptr || !validHandle(record->handle))
        return PROC_STATE_UNKNOWN;
    return get32(handleAt(record->handle) + kHandleState);
}

void PmgrSetHandleRealPid(int32_t handle, int32_t realPid) {
    if (validHandle(handle))
        put32(handleAt(handle) + kHandleRealPid, realPid);
}

void* PmgrSlotTraceBuffer(int32_t handle) {
    if (!validHandle(handle) || gBlock.base == nullptr)
        return nullptr;
    return gBlock.base + get32(handleAt(handle) + kHandleOffset) + SHM_SLOT_TRACE_AT;
}

/* PmgrAssignProgressSlot - marks the first free buffer in use; its number, 0 when none */
int32_t PmgrAssignProgressSlot(void) {
    if (gBlock.base == nullptr)
        return 0;
    for (size_t i = 0; i < gBlock.progressInUse.size(); i++) {
        if (gBlock.progressInUse[i])
            continue;
        gBlock.progressInUse[i] = true;
        int32_t slot = int32_t(i + 1);
        char* buffer = gBlock.base + PmgrProgressOffset(slot);
        memset(buffer, 0, size_t(gBlock.progressSize));
        put32(buffer, gBlock.progressSize - 8);
        return slot;
    }
    return 0;
}

int32_t PmgrProgressOffset(int32_t slot) {
    if (slot < 1 || size_t(slot) > gBlock.progressInUse.size())
        return 0;
    return gBlock.timeAreaAt + SHM_TIME_AREA_SIZE + (slot - 1) * gBlock.progressSize;
}

void PmgrReleaseProgressSlot(int32_t slot) {
    if (gBlock.base == nullptr || slot < 1 || size_t(slot) > gBlock.progressInUse.size())
        return;
    gBlock.progressInUse[size_t(slot - 1)] = false;
    memset(gBlock.base + PmgrProgressOffset(slot), 0, size_t(gBlock.progressSize));
    ModuleTrace(23, 0, TRACE_NORMAL, "Release Progress Slot %ld", long(slot));
}

/* PmgrFillAttach - the attach body of a record */
int32_t PmgrFillAttach(PmgrProcControlT* record, int32_t table, PmgrAttachToUnixShmO* out) {
    if (record == nullptr || out == nullptr || gBlock.base == nullptr || !validHandle(record->handle))
        return 0;
    out->shmId = gBlock.id;
    out->tableShmId = 0;
    if (table) {
        if (!shareTable())
            return 0;
        out->tableShmId = gBlock.tableId;
    }
    out->slotOffset = get32(handleAt(record->handle) + kHandleOffset);
    out->progressOffset = PmgrProgressOffset(record->progressSlot);
    out->timeAreaOffset = gBlock.timeAreaAt;
    return 1;
}

/* PmgrGetProcessId - the fixed id of a well-known name, else the next counter id */
int32_t PmgrGetProcessId(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return 0;
    for (const FixedId& fixed : kFixedIds)
        if (strcasecmp(fixed.name, name) == 0)
            return fixed.id;
    return nextCounterId();
}

/* ---- The process map ---- */

PmgrProcControlT* PmgrNewRecord(int32_t processId, const char* name, const char* locale) {
    auto* record = new PmgrProcControlT{};
    record->processId = processId;
    bool ok = MsgCreateAddress(&record->address, PmgrMachineName(), processId) == 1 &&
              newList(&record->registeredFiles, OBJ_STRING_MAGIC) &&
              newList(&record->notifyList, MSG_ADDRESS_MAGIC) &&
              newList(&record->attachList, MSG_ADDRESS_MAGIC);
    if (ok && name != nullptr)
        ok = (record->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId())) != nullptr;
    if (ok && locale != nullptr && locale[0] != '\0')
        ok = (record->locale = StrDuplicateIntoPool(locale, MemGetDefaultPoolId())) != nullptr;
    if (!ok) {
        freeRecord(record);
        return nullptr;
    }
    return record;
}

void PmgrDeleteRecord(PmgrProcControlT* record) {
    if (record == nullptr)
        return;
    auto found = gMap.find(record->processId);
    if (found != gMap.end() && found->second == record)
        gMap.erase(found);
    freeRecord(record);
}

int32_t PmgrMapInsert(PmgrProcControlT* record) {
    if (record == nullptr || record->processId == PMGR_PROCESS_ID || gMap.count(record->processId) != 0)
        return 0;
    gMap[record->processId] = record;
    return 1;
}

PmgrProcControlT* PmgrFindProcess(int32_t processId) {
    auto found = gMap.find(processId);
    return found != gMap.end() ? found->second : nullptr;
}

PmgrProcControlT* PmgrFindByAddress(const MsgAddressO* address) {
    if (address == nullptr || !ObjCheckType(address, MSG_ADDRESS_MAGIC) || !MsgIsLocalMachine(address))
        return nullptr;
    return PmgrFindProcess(MsgGetProcessId(address));
}

int32_t PmgrProcessCount(void) {
    return int32_t(gMap.size());
}

/* PmgrReleaseProcess - progress slot, handle and map entry go, and the record */
void PmgrReleaseProcess(PmgrProcControlT* record) {
    if (record == nullptr)
        return;
    if (record->progressSlot != 0) {
        PmgrReleaseProgressSlot(record->progressSlot);
        record->progressSlot = 0;
    }
    PmgrFreeSlot(record->handle);
    record->handle = 0;
    ModuleTrace(24, 0, TRACE_NORMAL, "Remove process %ld from map", long(record->processId));
    PmgrDeleteRecord(record);
}

void PmgrReleaseAllProcesses(void) {
    while (!gMap.empty())
        PmgrReleaseProcess(gMap.begin()->second);
}

/* PmgrDropProgressReference - one reference fewer; released at 0 or below */
int32_t PmgrDropProgressReference(PmgrProcControlT* record) {
    if (record == nullptr)
        return 0;
    record->progressReferences--;
    if (record->progressReferences > 0)
        return 0;
    PmgrReleaseProcess(record);
    return 1;
}

/* ---- Requests of the block ---- */

/* PmgrAttachToProgress - a viewer asks for the progress buffer of another process; the
 * answer PMGR_ATTACH_RESULT {success, offset, 0} goes back in every case */
int32_t PmgrAttachToProgress(MsgMessageO* message, void*) {
    hv::ScopedObject<PmgrAttachResultO> answer;
    if (!ObjCreate(&answer.p, PmgrAttachResultO, PMGR_ATTACH_RESULT_MAGIC, PMGR_ATTACH_RESULT_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    hv::ScopedObject<PmgrAttachProgressO> body;
    PmgrProcControlT* sender = PmgrFindByAddress(message->source);
    PmgrProcControlT* named = nullptr;
    if (sender == nullptr || MsgIsFromAChannel(message)) {
        ModuleTrace(25, 0, TRACE_NORMAL, "Cannot find source process in list");
    } else if (!MsgGetObject(&body.p, message, PMGR_ATTACH_PROGRESS_MAGIC) || body.p == nullptr ||
               !ObjCheckType(body.p->address, MSG_ADDRESS_MAGIC)) {
        ModuleTrace(29, 0, TRACE_NORMAL, "Bad object");
    } else if ((named = PmgrFindByAddress(body.p->address)) == nullptr) {
        ModuleTrace(30, 0, TRACE_NORMAL, "Could not find required message in list");
    } else if (named->progressSlot == 0) {
        ModuleTrace(31, 0, TRACE_NORMAL, "Process does not have a progress buffer");
    } else {
        hv::ScopedObject<MsgAddressO> copy;
        if (ObjDuplicate(reinterpret_cast<void**>(&copy.p), body.p->address) &&
            ListAddLastItem(sender->attachList, copy.p)) {
            named->progressReferences++;
            answer.p->success = 1;
            answer.p->offset = PmgrProgressOffset(named->progressSlot);
            ModuleTrace(32, 0, TRACE_NORMAL, "Process %ld, progress slot %ld, at offset %ld",
                        long(named->processId), long(named->progressSlot), long(answer.p->offset));
        }
    }
    ModuleTrace(33, 0, TRACE_NORMAL, "Sending PMGR_ATTACH_RESULT_MSG, bSuccess=%s",
                answer.p->success ? "TRUE" : "FALSE");
    if (message->source != nullptr)
        MsgSendObject(message->source, PMGR_ATTACH_RESULT_MSG, answer.p);
    return 0;
}

/* PmgrDetachFromProgress - gives back one attachment; the named process's entry goes when
 * it was the last reference (a dead process kept as a Zombie for its viewers) */
int32_t PmgrDetachFromProgress(MsgMessageO* message, void*) {
    hv::ScopedObject<PmgrDetachProgressO> body;
    PmgrProcControlT* sender = MsgIsFromAChannel(message) ? nullptr : PmgrFindByAddress(message->source);
    if (sender == nullptr || !MsgGetObject(&body.p, message, PMGR_DETACH_PROGRESS_MAGIC) ||
        body.p == nullptr || !ObjCheckType(body.p->address, MSG_ADDRESS_MAGIC))
        return 0;
    PmgrProcControlT* named = PmgrFindByAddress(body.p->address);
    if (named == nullptr)
        return 0;
    for (ListNodeO* n = sender->attachList != nullptr ? sender->attachList->first : nullptr; n != nullptr;
         n = n->next)
        if (MsgAddressEqual(static_cast<MsgAddressO*>(n->item), body.p->address)) {
            ListRemoveItem(n);
            PmgrDropProgressReference(named);
            break;
        }
    return 0;
}

/* PmgrRegisterUnixSem - records the set on the named process, without duplicates */
int32_t PmgrRegisterUnixSem(MsgMessageO* message, void*) {
    PmgrRegisterUnixSemO* body = nullptr;
    PmgrProcControlT* record = nullptr;
    if (!semaphoreRequest(message, &body, &record))
        return 0;
    if (record->semaphoreSets == nullptr)
        newList(&record->semaphoreSets, PMGR_REGISTER_UNIX_SEM_MAGIC);
    bool known = false;
    for (ListNodeO* n = record->semaphoreSets != nullptr ? record->semaphoreSets->first : nullptr;
         n != nullptr; n = n->next)
        known = known || static_cast<PmgrRegisterUnixSemO*>(n->item)->semaphoreId == body->semaphoreId;
    if (!known && record->semaphoreSets != nullptr) {
        ListAddLastItem(record->semaphoreSets, body);
        ModuleTrace(27, 0, TRACE_VERBOSE, "Registered semaphore set %ld for process %ld",
                    long(body->semaphoreId), long(record->processId));
    }
    ObjRelease(&body);
    return 0;
}

/* PmgrUnregisterUnixSem - forgets the first entry with the set id */
int32_t PmgrUnregisterUnixSem(MsgMessageO* message, void*) {
    PmgrRegisterUnixSemO* body = nullptr;
    PmgrProcControlT* record = nullptr;
    if (!semaphoreRequest(message, &body, &record))
        return 0;
    for (ListNodeO* n = record->semaphoreSets != nullptr ? record->semaphoreSets->first : nullptr;
         n != nullptr; n = n->next)
        if (static_cast<PmgrRegisterUnixSemO*>(n->item)->semaphoreId == body->semaphoreId) {
            ListRemoveItem(n);
            break;
        }
    ObjRelease(&body);
    return 0;
}

/* PmgrRemoveSemaphores - removes every set recorded on the record */
void PmgrRemoveSemaphores(PmgrProcControlT* record) {
    if (record == nullptr || record->semaphoreSets == nullptr)
        return;
    for (ListNodeO* n = record->semaphoreSets->first; n != nullptr; n = n->next) {
        int32_t set = static_cast<PmgrRegisterUnixSemO*>(n->item)->semaphoreId;
        if (semctl(set, 0, IPC_RMID) != 0 && errno != EINVAL && errno != EIDRM)
            ModuleTrace(28, errno, TRACE_NORMAL, "Failed to remove semaphore set %ld", long(set));
    }
    ListReleaseAll(record->semaphoreSets);
}

} /* extern "C" */

std::vector<PmgrProcControlT*> PmgrAllProcesses() {
    std::vector<PmgrProcControlT*> all;
    all.reserve(gMap.size());
    for (auto& entry : gMap)
        all.push_back(entry.second);
    return all;
}
