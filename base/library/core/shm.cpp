/*
 * NAME
 *      shm - System V shared-memory segments and the process manager's block
 *
 * DESCRIPTION
 *      A thin layer over shmget, shmat, shmdt and shmctl. Segments that the process creates
 *      are recorded as SHM_SEGMENT objects in a list in its context, so that releasing the
 *      context removes every one of them; key indexes come from one per-process counter.
 *
 *      A removal that the system refuses with EPERM is tried again once a second, a few
 *      times, and then given up with a trace: the segment stays, its id is kept.
 *
 *      The guarded copy takes over SIGSEGV for the length of one copy and jumps back out
 *      of the handler when the source vanished; the process is single-threaded, so no
 *      other code can fault while the binding is in place.
 *
 * DIAGNOSTICS
 *      Failures are traced and returned; nothing here ends the process.
 */
#include "core/shm.h"

#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "core/ipc.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/sig.h"
#include "modules.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("SHM")

static_assert(sizeof(ShmSlotT) == SHM_SLOT_TRACE_AT, "the trace buffer follows the slot head");
static_assert(SHM_SLOT_SIZE(SHM_DEFAULT_TRACE_BUFFER_SIZE) == 7296, "default slot size");

namespace {

constexpr int32_t kProcessManagerId = 1;
/* Viewers of other users read the process manager's segments; nobody else's. */
constexpr int kProcessManagerMode = 0644;
constexpr int kPrivateMode = 0600;
/* Attempts of a removal refused with EPERM, one second apart. */
constexpr int kRemoveAttempts = 5;

ObjTemplateT* gSegmentTemplate = nullptr;
/* Key index of the next ShmAllocate of this process. */
int32_t gNextIndex = 0;

int32_t systemProcessId() {
    return ProcGetId();
}

ListO* segments() {
    return static_cast<ListO*>(gtHvContext.sharedMemory.segments);
}

/* removeSegment - IPC_RMID, tried again while refused with EPERM; 0 or the errno */
int removeSegment(int32_t id) {
    for (int attempt = 1;; ++attempt) {
        if (shmctl(id, IPC_RMID, nullptr) == 0)
            return 0;
        int error = errno;
        if (error != EPERM || attempt == kRemoveAttempts)
            return error;
        sleep(1);
    }
}

/* forget - takes the id's record out of the process's list */
void forget(int32_t id) {
    ListO* list = segments();
    if (list == nullptr)
        return;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (static_cast<ShmSegmentO*>(node->item)->id == id) {
            ListRemoveItem(node);
            return;
        }
}

/* record - adds the id to the process's list */
bool record(int32_t id) {
    ShmSegmentO* segment = nullptr;
    if (!ObjTemplateCreateInstanceFromPool(reinterpret_cast<void**>(&segment), gSegmentTemplate,
                                           MemGetDefaultPoolId()))
        return false;
    segment->id = id;
    if (ListPushLastItem(segments(), &segment) == 1)
        return true;
    ObjRelease(&segment);
    return false;
}

int32_t attach(void** out, int32_t id, int flags) {
    if (out == nullptr || id == -1)
        return 0;
    void* address = shmat(id, nullptr, flags);
    if (address == SHM_NO_ADDRESS) {
        int error = errno;
        ModuleTrace(1, error, TRACE_LIBNORMAL, "shmat(%ld) failed: %s", long(id), strerror(error));
        return 0;
    }
    *out = address;
    return 1;
}

/* clearIndex - removes the index's segment when nothing is attached; 0 when it is in use */
int32_t clearIndex(int32_t index) {
    int32_t key = 0;
    if (!IpcGetKey(&key, index))
        return 1;
    /* Existence only: asking for permission bits the segments do not grant (0777 on a 0644
     * segment) would hide a left-over segment from a process manager that is not root. */
    int id = shmget(key_t(key), 0, 0);
    if (id == -1)
        return 1;
    struct shmid_ds status {};
    if (shmctl(id, IPC_STAT, &status) != 0) {
        int error = errno;
        ModuleTrace(2, error, TRACE_ALWAYS,
                    "ShmInitialize: failed to get status of shared memory block 0x%x, (%d) %s", unsigned(key),
                    error, strerror(error));
        return 0;
    }
    if (status.shm_nattch > 0) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "ShmInitialize: Halvoren shared memory key 0x%x is in use",
                    unsigned(key));
        return 0;
    }
    ModuleTrace(4, 0, TRACE_NORMAL, "ShmInitialize: Removing unused shared memory with key 0x%x",
                unsigned(key));
    int error = removeSegment(id);
    if (error != 0)
        ModuleTrace(5, error, TRACE_ALWAYS, "ShmInitialize: failed to remove shared memory with key 0x%x: %s",
                    unsigned(key), strerror(error));
    return 1;
}

/* ---- Guarded copy ---- */

sigjmp_buf gCopyJump;

void copyFault(int) {
    siglongjmp(gCopyJump, 1);
}

} // namespace

extern "C" {

/* ShmAllocate - creates a new segment under the process's next key index */
int32_t ShmAllocate(int32_t* out, int32_t size) {
    if (out == nullptr || size <= 0 || segments() == nullptr)
        return 0;
    int32_t index = gNextIndex++;
    int32_t key = 0;
    if (!IpcGetKey(&key, index))
        return 0;
    int mode = systemProcessId() == kProcessManagerId ? kProcessManagerMode : kPrivateMode;
    int id = shmget(key_t(key), size_t(size), IPC_CREAT | IPC_EXCL | mode);
    if (id == -1) {
        int error = errno;
        ModuleTrace(6, error, TRACE_ALWAYS, "failed to get %ld byes of shared memory: (%d) %s", long(size),
                    error, strerror(error));
        return 0;
    }
    if (!record(id)) {
        ModuleTrace(7, 1, TRACE_ALWAYS, "ShmAllocate: cannot record shared memory %ld", long(id));
        removeSegment(id);
        return 0;
    }
    ModuleTrace(8, 0, TRACE_LIBNORMAL, "ShmAllocate: %ld bytes, key 0x%x, id %ld", long(size), unsigned(key),
                long(id));
    *out = id;
    return 1;
}

/* ShmFree - removes the segment and clears the caller's id */
void ShmFree(int32_t* id) {
    if (id == nullptr || *id == -1)
        return;
    int error = removeSegment(*id);
    if (error == EPERM) {
        ModuleTrace(9, error, TRACE_ALWAYS, "ShmFree: shared memory %ld not removed: %s", long(*id),
                    strerror(error));
        return;
    }
    forget(*id);
    *id = -1;
}

int32_t ShmAttach(void** out, int32_t id) {
    return attach(out, id, 0);
}

int32_t ShmAttachReadOnly(void** out, int32_t id) {
    return attach(out, id, SHM_RDONLY);
}

/* ShmDetach - detaches the segment and marks the caller's address as detached */
int32_t ShmDetach(void** address) {
    if (address == nullptr || *address == SHM_NO_ADDRESS)
        return 0;
    if (shmdt(*address) != 0)
        return 0;
    *address = SHM_NO_ADDRESS;
    return 1;
}

/* ShmCopy - copies bytes that may vanish; 0 when a segmentation fault cut the copy short */
int32_t ShmCopy(void* destination, const void* source, int32_t count) {
    if (destination == nullptr || source == nullptr || count < 0)
        return 0;
    SigHandlerT former = SigSet(SIGSEGV, copyFault);
    if (former == SIG_ERR)
        return 0;
    volatile int32_t result = 0;
    if (sigsetjmp(gCopyJump, 1) == 0) {
        memcpy(destination, source, size_t(count));
        result = 1;
    } else {
        ModuleTrace(10, 1, TRACE_LIBNORMAL, "ShmCopy: source %p vanished", source);
    }
    SigSet(SIGSEGV, former);
    return result;
}

void ShmSetId(int32_t* field, int32_t id) {
    if (field != nullptr)
        *field = id;
}

/* ShmInitialize - in the process manager, clears the segments an earlier one left */
int32_t ShmInitialize(void) {
    if (gSegmentTemplate == nullptr &&
        !ObjTemplateCreateInternal(&gSegmentTemplate, int32_t(sizeof(ShmSegmentO)), SHM_SEGMENT_MAGIC,
                                   SHM_SEGMENT_FORMAT, nullptr))
        return 0;
    if (systemProcessId() != kProcessManagerId)
        return 1;
    int32_t result = 1;
    for (int32_t index = 0; index <= IPC_KEY_INDEX_MAX && result == 1; ++index)
        result = clearIndex(index);
    return result;
}

int32_t ShmInitializeThread(HvContextT* context) {
    if (context->sharedMemory.segments != nullptr)
        return 1;
    ListO* list = nullptr;
    if (!ListCreateFromPool(&list, SHM_SEGMENT_MAGIC, MemGetDefaultPoolId()))
        return 0;
    context->sharedMemory.segments = list;
    return 1;
}

/* ShmReleaseThread - removes every segment the process created, then the list */
void ShmReleaseThread(HvContextT* context) {
    auto* list = static_cast<ListO*>(context->sharedMemory.segments);
    if (list == nullptr)
        return;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        int32_t id = static_cast<ShmSegmentO*>(node->item)->id;
        int error = removeSegment(id);
        if (error != 0 && error != EINVAL && error != EIDRM)
            ModuleTrace(11, error, TRACE_ALWAYS, "ShmReleaseThread: shared memory %ld not removed: %s",
                        long(id), strerror(error));
    }
    ObjRelease(&list);
    context->sharedMemory.segments = nullptr;
}

} // extern "C"
