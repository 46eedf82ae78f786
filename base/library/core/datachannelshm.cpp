/*
 * NAME
 *      datachannelshm - data channels over a ring of System V shared-memory sections
 *
 * SYNOPSIS
 *      int32_t DataSemaphoreRaise(DataChannelShmemQualifierO* qualifier, int32_t semaphore);
 *      int32_t DataSemaphoreWait(DataChannelShmemQualifierO* qualifier, int32_t semaphore,
 *                                int32_t* waited, int64_t* elapsed);
 *      int32_t DataChannelSetEOM(DataChannelO* channel, int32_t value);
 *      int32_t DataChannelGetSectionNumber(DataChannelO* channel);
 *      int32_t DataChannelSetSectionNumber(DataChannelO* channel, int32_t index);
 *      void*   DataChannelGetLastSection(DataChannelO* channel);
 *
 * DESCRIPTION
 *      Both ends of a type 1 channel run on one machine. The creator makes a private
 *      segment of n sections and a set of two semaphores (both mode 0600: only the owner's
 *      processes may attach or signal), registers the set with the process manager (1030)
 *      for itself and for its peer, and tells the peer the ids in its connect message.
 *      Blocks are filled and read in place; nothing is copied between the processes.
 *
 *      Semaphore 0 counts free sections (the sender takes, the receiver gives back),
 *      semaphore 1 full ones (the sender gives, the receiver takes). During the handshake
 *      semaphore 0 carries the acceptor's "attached" signal; the creator then marks the
 *      segment for removal, so it cannot outlive the two processes, and puts n free
 *      sections on semaphore 0. Each end keeps its own current-section index; both start
 *      at 0 and advance alike.
 *
 *      The semaphores stay the exact counts and the only thing a transfer relies on. Beside
 *      them, in the unused bytes before section 0's header area, each end keeps a running
 *      count that the other end only reads: how many blocks the sender has handed over and
 *      how many the receiver has given back. When the other end's count shows several
 *      sections ready, an end takes them all from the semaphore in one operation and hands
 *      them out one by one; what it has so claimed and not yet used is kept beside the
 *      counts, so every section is always either on its semaphore or claimed by the end that
 *      will use it next. The counts are hints: a wrong or stale one costs only time.
 *
 *      An end that finds nothing for it sleeps on the semaphore: it never polls the counts.
 *      The ends run at different speeds for long stretches (a drive that compresses, a disk
 *      that is slower than the reader), and a poll before each sleep then burns the waiting
 *      end's processor for every block while changing nothing about when the block comes;
 *      the ring of sections, not a spin, is what keeps the faster end from waiting on every
 *      block.
 *
 *      Waits inside a transfer end at the channel's heartbeat time-out with DC_RETRY, so a
 *      dead peer is noticed by the next heartbeat's probe even when nobody removes the set.
 *      A block whose sequence number is not the expected one fails the transfer (log
 *      100076): a skipped or repeated block would corrupt the stream. A block whose
 *      offset and bytes used run past its data area is refused likewise (log 100075).
 *
 * SEGMENT (n sections of S = block size + 592 bytes, then the control area)
 *      OFFSET      SIZE  DESCRIPTION
 *      0           8     blocks handed over by the sender (its hint; see below), native
 *      64          8     blocks given back by the receiver (its hint)
 *      128         8     free sections the sender has claimed, in all (its own)
 *      192         8     full sections the receiver has claimed, in all (its own)
 *                        (all four lie in the 432 bytes before section 0's header area,
 *                        which no block uses: the segment is attached on a page boundary)
 *      i * S       S     section i; its data area starts at the largest multiple of 512
 *                        not above the section start + 592 (computed from this process's
 *                        attach address), its 80-byte header area lies just before it
 *      n * S       8     acceptor's system process id, 64-bit little-endian, sign-extended
 *      n * S + 8   8     zero
 *      n * S + 16  8     end-of-media flag, 64-bit; any value but 0 means set
 *
 * DIAGNOSTICS
 *      Failure to get the segment (log 100065), to lock it (log 100064) or to get the
 *      semaphores makes the creator fall back to TCP. A failed semaphore wait (the set was
 *      removed) gives DC_FAILED.
 *
 *      KIND                          MAGIC       FORMAT              BODY (ours, 64-bit)
 *      DATA_CHANNEL_SHMEM_QUALIFIER  0xcf000005  i;i;p;i;i;i;i;i;p;  DataChannelShmemQualifierO  48
 */
#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "core/datachannel.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/shm.h"
#include "core/timeout.h"
#include "datachannelint.h"
#include "messages/datachannel.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DATA")

namespace {

/* Segments and semaphore sets are the owner's alone. */
constexpr int kIpcMode = 0600;
constexpr int64_t kControlArea = 24;
constexpr int32_t kControlPidAt = 0;
constexpr int32_t kControlZeroAt = 8;
constexpr int32_t kControlEomAt = 16;
constexpr int32_t kFreeSemaphore = 0;
constexpr int32_t kFullSemaphore = 1;
/* A semaphore counts to 32767 at most (SEMVMX), and the free-section count is one. */
constexpr int64_t kMaxSections = 32767;

constexpr char kNoMemoryExplanation[] =
    "The system does not have enough resources to allocate the required memory.\n"
    "Ensure that your operating system's shared memory settings are high enough to\n"
    "accomodate this setting or reduce the amount of memory assigned to the device\n"
    "with the 'Amount of memory assigned to transfer buffers' option.\n"
    "See your operating system's reference for information on how to change the system's\n"
    "shared memory setting.\n"
    "\n"
    "As a failover, the data transfer is being routed through the machine's loopback\n"
    "network interface and performance may be impaired.\n"
    "Note that the data will not go to your actual network.";

/* Where the ends' hint counts lie in the segment. */
constexpr int64_t kSentHintAt = 0;
constexpr int64_t kReturnedHintAt = 64;
constexpr int64_t kSenderClaimedAt = 128;
constexpr int64_t kReceiverClaimedAt = 192;
constexpr int64_t kHintBytes = 256;

/* What a semaphore wait came to; the public results fold timed-out into interrupted. */
enum class Wait { Taken, TakenAtEom, Interrupted, TimedOut, Failed };

bool isChannel(const DataChannelO* channel) {
    return channel != nullptr && ObjCheckType(channel, DATA_CHANNEL_MAGIC);
}

/* shmQualifier - the qualifier of a shared-memory channel, or null */
DataChannelShmemQualifierO* shmQualifier(DataChannelO* channel) {
    if (!isChannel(channel) || channel->type != DATA_CHANNEL_SHMEM)
        return nullptr;
    auto* q = static_cast<DataChannelShmemQualifierO*>(channel->qualifier);
    return q != nullptr && ObjCheckType(q, DATA_CHANNEL_SHMEM_QUALIFIER_MAGIC) ? q : nullptr;
}

uint8_t* controlArea(const DataChannelShmemQualifierO* q) {
    return q->address + int64_t(q->sections) * q->sectionSize;
}

/* blockAt - the header address of the block in section i */
uint8_t* blockAt(const DataChannelShmemQualifierO* q, int32_t i) {
    return DataChannelBlockInBuffer(q->address + int64_t(i) * q->sectionSize);
}

/* hint - one end's running count in the segment, or null when section 0 leaves no room */
uint64_t* hint(const DataChannelShmemQualifierO* q, int64_t at) {
    if (q->address == nullptr || blockAt(q, 0) - q->address < kHintBytes)
        return nullptr;
    return reinterpret_cast<uint64_t*>(q->address + at);
}

uint64_t readHint(const uint64_t* word) {
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

/* bumpHint - the end that owns a count moves it on, after the raise it stands for */
void bumpHint(DataChannelShmemQualifierO* q, int64_t at) {
    if (uint64_t* word = hint(q, at))
        __atomic_store_n(word, *word + 1, __ATOMIC_RELEASE);
}

void advance(DataChannelShmemQualifierO* q) {
    q->current = q->current + 1 >= q->sections ? 0 : q->current + 1;
}

/* semAdd - adds delta to a semaphore, repeating while interrupted; the errno, or 0 */
int semAdd(int32_t set, int32_t semaphore, int32_t delta) {
    sembuf op{};
    op.sem_num = static_cast<unsigned short>(semaphore);
    op.sem_op = static_cast<short>(delta);
    while (semop(set, &op, 1) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool eomIsSet(const DataChannelShmemQualifierO* q) {
    return q->eomFlag != nullptr && DataGet64(q->eomFlag) != 0;
}

/* semWait - takes 1 from a semaphore; sleeps on it at most until limit (null: without end).
 * The set's removal (the peer's process manager removes it when the peer dies) ends the
 * sleep at once; a peer that dies while the set stays is found by the heartbeat that limit
 * leads to. */
Wait semWait(DataChannelShmemQualifierO* q, int32_t semaphore, int32_t* waited, int64_t* elapsed,
             const TimeTimeoutO* limit) {
    if (q == nullptr || q->semaphoreId == -1)
        return Wait::Failed;
    sembuf op{};
    op.sem_num = static_cast<unsigned short>(semaphore);
    op.sem_op = -1;
    op.sem_flg = IPC_NOWAIT;
    int rc = semop(q->semaphoreId, &op, 1);
    if (rc == 0) {
        ModuleTrace(400, 0, TRACE_LIBVERBOSE, "Decrement semaphore %d", int(semaphore));
    } else if (errno == EAGAIN) {
        op.sem_flg = 0;
        int64_t start = DataChannelClockMs();
        if (limit == nullptr || TimeTimeoutIsNever(limit)) {
            rc = semop(q->semaphoreId, &op, 1);
        } else {
            int32_t left = TimeTimeoutLeft(limit);
            if (left <= 0)
                return Wait::TimedOut;
            timespec span{left / 1000, long(left % 1000) * 1000000L};
            rc = semtimedop(q->semaphoreId, &op, 1, &span);
        }
        int error = errno;
        if (elapsed != nullptr) {
            if (waited != nullptr)
                *waited = 1;
            *elapsed += DataChannelClockMs() - start;
        }
        errno = error;
        if (rc == 0)
            ModuleTrace(401, 0, TRACE_LIBVERBOSE, "Decrement semaphore %d, after wait", int(semaphore));
    }
    if (rc != 0) {
        if (errno == EINTR)
            return Wait::Interrupted;
        if (errno == EAGAIN)
            return Wait::TimedOut;
        ModuleTrace(402, errno, TRACE_LIBNORMAL, "wait on semaphore %ld failed: %s", long(semaphore),
                    strerror(errno));
        return Wait::Failed;
    }
    if (eomIsSet(q)) {
        ModuleTrace(403, 0, TRACE_LIBNORMAL, "Got a EOM flag");
        return Wait::TakenAtEom;
    }
    return Wait::Taken;
}

/* takeSection - one section for this end (the sender's free one, the receiver's full one).
 * An end takes from its semaphore all the sections the other end's count shows at once, in
 * one operation, and hands them out one by one from what it so claimed; only when it has
 * none left does it wait. claimedAt is its own claim count, sequence the blocks it has
 * handed out, available what the other end's count offers beyond its claims. */
Wait takeSection(DataChannelShmemQualifierO* q, int32_t semaphore, int32_t* waited, int64_t* elapsed,
                 const TimeTimeoutO* limit, int64_t claimedAt, uint32_t sequence, int32_t available) {
    uint64_t* claimed = hint(q, claimedAt);
    if (claimed == nullptr || q->semaphoreId == -1) /* no set: semWait says why */
        return semWait(q, semaphore, waited, elapsed, limit);
    if (int32_t(uint32_t(*claimed) - sequence) > 0) { // one claimed before is still there
        if (eomIsSet(q)) {
            ModuleTrace(403, 0, TRACE_LIBNORMAL, "Got a EOM flag");
            return Wait::TakenAtEom;
        }
        return Wait::Taken;
    }
    if (available >= 2 && available <= q->sections) {
        sembuf op{};
        op.sem_num = static_cast<unsigned short>(semaphore);
        op.sem_op = static_cast<short>(-available);
        op.sem_flg = IPC_NOWAIT;
        if (semop(q->semaphoreId, &op, 1) == 0) {
            ModuleTrace(407, 0, TRACE_LIBVERBOSE, "Decrement semaphore %d by %d", int(semaphore),
                        int(available));
            *claimed = sequence + uint32_t(available);
            if (eomIsSet(q)) {
                ModuleTrace(403, 0, TRACE_LIBNORMAL, "Got a EOM flag");
                return Wait::TakenAtEom;
            }
            return Wait::Taken;
        }
        /* the count ran ahead of the semaphore (or lied): take one the usual way */
    }
    Wait w = semWait(q, semaphore, waited, elapsed, limit);
    if (w == Wait::Taken || w == Wait::TakenAtEom)
        *claimed = sequence + 1;
    return w;
}

/* publicResult - a wait as the transfer results name it: 1, 2, 4 or 0 */
int32_t publicResult(Wait w) {
    switch (w) {
    case Wait::Taken:
        return DC_OK;
    case Wait::TakenAtEom:
        return DC_EOM;
    case Wait::Interrupted:
    case Wait::TimedOut:
        return DC_RETRY;
    case Wait::Failed:
        break;
    }
    return DC_FAILED;
}

/* tellProcessManager - 1030 or 1031 for the set; nobody answers them */
void tellProcessManager(int32_t type, MsgAddressO* address, int32_t set) {
    if (address == nullptr)
        return;
    hv::ScopedObject<PmgrRegisterUnixSemO> body;
    if (!ObjCreate(&body.p, PmgrRegisterUnixSemO, PMGR_REGISTER_UNIX_SEM_MAGIC, PMGR_REGISTER_UNIX_SEM_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    ObjIncRefCount(address);
    body.p->address = address;
    body.p->semaphoreId = set;
    if (!MsgSendObject(MsgProcMgrAddress(), type, body.p))
        ModuleTrace(404, 0, TRACE_LIBNORMAL, "Could not tell the process manager about semaphore set %ld",
                    long(set));
}

/* removeSet - removes the semaphore set and withdraws its registration */
void removeSet(DataChannelShmemQualifierO* q) {
    if (q->semaphoreId == -1)
        return;
    if (semctl(q->semaphoreId, 0, IPC_RMID) != 0 && errno != EINVAL && errno != EIDRM)
        ModuleTrace(405, errno, TRACE_LIBNORMAL, "Failed to remove semaphore set %ld: %s",
                    long(q->semaphoreId), strerror(errno));
    tellProcessManager(PMGR_UNREGISTER_UNIX_SEM_MSG, MsgLocalAddress(), q->semaphoreId);
    q->semaphoreId = -1;
}

/* removeSegment - marks the segment for removal: it goes when the last process detaches */
bool removeSegment(DataChannelShmemQualifierO* q) {
    if (q->segmentId == -1)
        return true;
    if (shmctl(q->segmentId, IPC_RMID, nullptr) != 0 && errno != EINVAL && errno != EIDRM)
        return false;
    q->segmentId = -1;
    return true;
}

void detach(DataChannelShmemQualifierO* q) {
    if (q->address == nullptr)
        return;
    ModuleTrace(406, 0, TRACE_LIBVERBOSE, "Detaching from shared memory");
    void* address = q->address;
    ShmDetach(&address);
    q->address = nullptr;
    q->eomFlag = nullptr;
}

int32_t newQualifier(DataChannelShmemQualifierO** out, int32_t segment, int32_t set, int32_t sections,
                     int32_t blockSize) {
    if (!ObjCreate(out, DataChannelShmemQualifierO, DATA_CHANNEL_SHMEM_QUALIFIER_MAGIC,
                   DATA_CHANNEL_SHMEM_QUALIFIER_FORMAT, MemGetDefaultPoolId()))
        return 0;
    (*out)->segmentId = segment;
    (*out)->semaphoreId = set;
    (*out)->sections = sections;
    (*out)->headerArea = DATA_BLOCK_HEADER_AREA;
    (*out)->sectionSize = blockSize + DATA_BLOCK_OVERHEAD;
    return 1;
}

void logNoMemory(DataChannelO* channel, int64_t total) {
    ObjStringO* explanation = ObjStringNew(LocaleGetStaticString(kNoMemoryExplanation, 608));
    LogMessageWithContext(DATA_LOG_SHM_ALLOCATE_FAILED, 80 | DATA_LOG_OPERATOR, &channel->channelId,
                          explanation, "Unable to allocate %ldKb bytes of shared memory", long(total / 1024));
    if (explanation != nullptr)
        ObjRelease(&explanation);
}

/* ---- Creator ---- */

int32_t shmCreate(DataChannelO* channel, const DataChannelOptionsT* options) {
    const int64_t sectionSize = int64_t(channel->blockSize) + DATA_BLOCK_OVERHEAD;
    int64_t total = options->totalBuffer > 0 ? options->totalBuffer : sectionSize * 4 + kControlArea;
    const int64_t n = total > kControlArea ? (total - kControlArea) / sectionSize : 0;
    if (n < 2) {
        ModuleTrace(410, 0, TRACE_LIBNORMAL, "Room for %ld sections only: using a network socket", long(n));
        return 0;
    }
    total = n * sectionSize + kControlArea;
    ModuleTrace(411, 0, TRACE_LIBNORMAL, "Allocate %ld bytes of shared memory in %ld sections", long(total),
                long(n));
    int segment = -1;
    if (n <= kMaxSections)
        segment = shmget(IPC_PRIVATE, size_t(total), IPC_CREAT | IPC_EXCL | kIpcMode);
    else
        errno = ERANGE; /* more free sections than a semaphore can count */
    if (segment == -1) {
        ModuleTrace(412, errno, TRACE_ALWAYS, "Could not allocate shared memory (%s)", strerror(errno));
        logNoMemory(channel, total);
        return 0;
    }
    ModuleTrace(413, 0, TRACE_LIBNORMAL, "Allocated shared memory");
    if (options->lockMemory && shmctl(segment, SHM_LOCK, nullptr) != 0) {
        int error = errno;
        DataChannelLog(channel, DATA_LOG_LOCK_FAILED, 32, "Unable to lock shared memory");
        ModuleTrace(414, error, TRACE_LIBNORMAL, "Failed to lock shared memory: %s", strerror(error));
    }
    int set = semget(IPC_PRIVATE, 2, IPC_CREAT | IPC_EXCL | kIpcMode);
    hv::ScopedObject<DataChannelShmemQualifierO> q;
    if (set == -1 || !newQualifier(&q.p, segment, set, int32_t(n), channel->blockSize)) {
        if (set == -1)
            ModuleTrace(415, errno, TRACE_ALWAYS, "Failed to allocate semaphores (%s)", strerror(errno));
        else
            semctl(set, 0, IPC_RMID);
        if (shmctl(segment, IPC_RMID, nullptr) != 0)
            ModuleTrace(416, errno, TRACE_ALWAYS, "Failed to release shared memory (%s)", strerror(errno));
        return 0;
    }
    tellProcessManager(PMGR_REGISTER_UNIX_SEM_MSG, MsgLocalAddress(), set);
    tellProcessManager(PMGR_REGISTER_UNIX_SEM_MSG, channel->peer, set);
    ModuleTrace(417, 0, TRACE_LIBNORMAL, "Shared memory id: %d", segment);
    ModuleTrace(418, 0, TRACE_LIBNORMAL, "Semaphore set id: %d", set);
    channel->qualifier = q.p;
    q.p = nullptr;
    channel->type = DATA_CHANNEL_SHMEM;
    channel->state = DATA_CHANNEL_STATE_CREATED;
    channel->compressed = 0;
    DataChannelRegister(channel);
    return 1;
}

/* startHandshake - sends the connect message with the segment attached and the semaphores at 0 */
void startHandshake(DataChannelO* channel, DataChannelShmemQualifierO* q) {
    void* keys = nullptr;
    if (ObjCreate(&keys, DataConnectShmemQualifierO, DATA_CONNECT_SHMEM_QUALIFIER_MAGIC,
                  DATA_CONNECT_SHMEM_QUALIFIER_FORMAT, MemGetDefaultPoolId())) {
        auto* k = static_cast<DataConnectShmemQualifierO*>(keys);
        k->segmentId = q->segmentId;
        k->semaphoreId = q->semaphoreId;
        k->sections = q->sections;
    }
    channel->state = DATA_CHANNEL_STATE_CONNECT_SENT;
    ModuleTrace(420, 0, TRACE_LIBVERBOSE, "Zeroing semaphores");
    unsigned short zero[2] = {0, 0};
    semctl(q->semaphoreId, 0, SETALL, zero);
    ModuleTrace(421, 0, TRACE_LIBVERBOSE, "Attaching to shared memory");
    void* address = nullptr;
    if (ShmAttach(&address, q->segmentId)) {
        q->address = static_cast<uint8_t*>(address);
        q->eomFlag = controlArea(q) + kControlEomAt;
    }
    ModuleTrace(422, 0, TRACE_LIBNORMAL, "Shared memory connection with %ld sections", long(q->sections));
    /* The acceptor must not be waited for without end: its wait is bounded like a TCP
     * acceptor's connection. */
    TimeSetTimeout(channel->heartbeatTimeout, int32_t(time(nullptr)) + DATA_CHANNEL_CONNECT_TIMEOUT);
    if (keys == nullptr || !DataChannelSendConnect(channel, DATA_CHANNEL_SHMEM, &keys))
        ModuleTrace(423, 1, TRACE_LIBNORMAL, "Failed to send the shared memory connect message");
}

/* peerPidFrom - the acceptor's id from the control area; 0 (no probe) for a value no process has */
int32_t peerPidFrom(const DataChannelShmemQualifierO* q) {
    auto pid = int64_t(DataGet64(controlArea(q) + kControlPidAt));
    if (pid < 1 || pid > INT32_MAX) {
        ModuleTrace(424, 1, TRACE_LIBNORMAL, "Ignoring process id %lld in the control area",
                    static_cast<long long>(pid));
        return 0;
    }
    return int32_t(pid);
}

int32_t shmConnect(DataChannelO* channel) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr)
        return DC_FAILED;
    if (channel->state == DATA_CHANNEL_STATE_CONNECTED)
        return DC_OK;
    if (channel->state != DATA_CHANNEL_STATE_CONNECT_SENT)
        startHandshake(channel, q);
    if (q->address == nullptr) {
        ModuleTrace(425, 1, TRACE_ALWAYS, "Not attached to shared memory");
        return DC_FAILED;
    }
    Wait w = semWait(q, kFreeSemaphore, nullptr, nullptr, channel->heartbeatTimeout);
    if (w == Wait::Interrupted) {
        ModuleTrace(426, 0, TRACE_LIBVERBOSE, "Got a message - try again later");
        return DC_RETRY;
    }
    if (w != Wait::Taken && w != Wait::TakenAtEom) {
        ModuleTrace(427, 1, TRACE_ALWAYS, "Synchronization failure");
        return DC_FAILED;
    }
    ModuleTrace(428, 0, TRACE_LIBNORMAL, "Synchronized connection");
    q->peerPid = peerPidFrom(q);
    channel->state = DATA_CHANNEL_STATE_CONNECTED;
    if (!removeSegment(q))
        ModuleTrace(429, errno, TRACE_LIBNORMAL, "Failed to remove shmid");
    ModuleTrace(430, 0, TRACE_LIBVERBOSE, "Set semaphore %d to %ld", kFreeSemaphore, long(q->sections));
    if (int error = semAdd(q->semaphoreId, kFreeSemaphore, q->sections)) {
        ModuleTrace(431, error, TRACE_ALWAYS, "Failed to raise sempahore %ld: %s", long(kFreeSemaphore),
                    strerror(error));
        return DC_FAILED;
    }
    TimeSetTimeoutImmediate(channel->heartbeatTimeout);
    return DC_OK;
}

/* ---- Acceptor ---- */

/* segmentFits - the segment and the set are what the connect message says they are */
bool segmentFits(const DataConnectShmemQualifierO* keys, int32_t blockSize) {
    if (keys->sections < 1 || keys->sections > kMaxSections || keys->segmentId < 0 || keys->semaphoreId < 0)
        return false;
    shmid_ds segment{};
    if (shmctl(keys->segmentId, IPC_STAT, &segment) != 0)
        return false;
    const int64_t needed =
        int64_t(keys->sections) * (int64_t(blockSize) + DATA_BLOCK_OVERHEAD) + kControlArea;
    if (int64_t(segment.shm_segsz) < needed)
        return false;
    semid_ds set{};
    if (semctl(keys->semaphoreId, 0, IPC_STAT, &set) != 0)
        return false;
    return set.sem_nsems == 2;
}

int32_t shmAccept(DataChannelO** out, MsgMessageO* /*message*/, DataChannelConnectO* body) {
    auto* keys = static_cast<DataConnectShmemQualifierO*>(body->qualifier);
    if (keys == nullptr || !ObjCheckType(keys, DATA_CONNECT_SHMEM_QUALIFIER_MAGIC)) {
        ModuleTrace(440, 1, TRACE_ALWAYS, "No keys passed with shmem connect message");
        return 0;
    }
    ModuleTrace(441, 0, TRACE_LIBNORMAL, "Shared memory id: %ld", long(keys->segmentId));
    ModuleTrace(442, 0, TRACE_LIBNORMAL, "Semaphore set id: %ld", long(keys->semaphoreId));
    ModuleTrace(443, 0, TRACE_LIBNORMAL, "Section count   : %ld", long(keys->sections));
    if (!segmentFits(keys, body->blockSize)) {
        ModuleTrace(444, 1, TRACE_ALWAYS, "Shared memory does not match the connect message");
        return 0;
    }
    void* address = nullptr;
    if (!ShmAttach(&address, keys->segmentId)) {
        ModuleTrace(445, 1, TRACE_ALWAYS, "Could not attach to shared memory");
        return 0;
    }
    hv::ScopedObject<DataChannelO> channel;
    DataChannelShmemQualifierO* q = nullptr;
    if (!newQualifier(&q, keys->segmentId, keys->semaphoreId, keys->sections, body->blockSize) ||
        !DataChannelNew(&channel.p, DATA_CHANNEL_SHMEM, &body->channelId, body->sends, body->blockSize, 0,
                        nullptr)) {
        if (q != nullptr)
            ObjRelease(&q);
        ShmDetach(&address);
        return 0;
    }
    channel.p->qualifier = q;
    q->address = static_cast<uint8_t*>(address);
    uint8_t* control = controlArea(q);
    DataPut64(control + kControlPidAt, uint64_t(int64_t(getpid())));
    DataPut64(control + kControlZeroAt, 0);
    DataPut64(control + kControlEomAt, 0);
    q->eomFlag = control + kControlEomAt;
    if (!DataSemaphoreRaise(q, kFreeSemaphore)) {
        ModuleTrace(446, 1, TRACE_ALWAYS, "DataSemaphoreRaise channel failed");
        q->semaphoreId = -1; /* the creator's to remove */
        q->segmentId = -1;
        detach(q);
        return 0;
    }
    ModuleTrace(447, 0, TRACE_LIBNORMAL, "Accepted shared memory connection");
    channel.p->state = DATA_CHANNEL_STATE_CONNECTED;
    if (removeSegment(q))
        ModuleTrace(448, 0, TRACE_LIBVERBOSE, "Removed shmid from system");
    else
        ModuleTrace(449, errno, TRACE_LIBNORMAL, "Failed to remove shmid");
    DataChannelRegister(channel.p);
    *out = channel.p;
    channel.p = nullptr;
    return 1;
}

/* ---- Transfers ---- */

/* acceptorSignalPending - the acceptor's own "attached" signal still sits on semaphore 0:
 * taking it as a free section would leave the creator's handshake waiting for nothing */
bool acceptorSignalPending(const DataChannelO* channel, const DataChannelShmemQualifierO* q) {
    if (channel->sequence != 0 || channel->peer != nullptr) /* only the acceptor has no peer address */
        return false;
    return semctl(q->semaphoreId, kFreeSemaphore, GETPID) == getpid();
}

void countWait(DataChannelO* channel, int32_t waited, int64_t elapsed) {
    if (waited)
        DataChannelStatsWait(channel, elapsed);
}

int32_t shmGetSendBuffer(void** block, DataChannelO* channel) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr || q->address == nullptr) {
        ModuleTrace(450, 1, TRACE_ALWAYS, "Not attached to shared memory");
        return DC_FAILED;
    }
    int32_t beat = DataChannelHeartbeat(channel, q->peerPid);
    if (beat != DC_OK)
        return beat;
    if (acceptorSignalPending(channel, q)) {
        timespec pause{0, 1000000L};
        nanosleep(&pause, nullptr);
        return DC_RETRY;
    }
    DataChannelStatsRequest(channel);
    int32_t waited = 0;
    int64_t elapsed = 0;
    /* A free section: the receiver has given back all but n - 1 of the blocks handed out. */
    const uint32_t sequence = uint32_t(channel->sequence);
    const uint64_t* returned = hint(q, kReturnedHintAt);
    const int32_t available =
        returned != nullptr ? int32_t(uint32_t(readHint(returned)) - sequence + uint32_t(q->sections)) : 0;
    Wait w = takeSection(q, kFreeSemaphore, &waited, &elapsed, channel->heartbeatTimeout, kSenderClaimedAt,
                         sequence, available);
    countWait(channel, waited, elapsed);
    int32_t result = publicResult(w);
    if (result == DC_OK)
        channel->bytesTransferred += channel->blockSize;
    if (result == DC_OK || result == DC_EOM) {
        uint8_t* header = blockAt(q, q->current);
        ModuleTrace(451, 0, TRACE_LIBVERBOSE, "Found write buffer %ld", long(q->current));
        advance(q);
        DataChannelStampBlock(channel, header);
        *block = header;
    } else if (result == DC_FAILED) {
        ModuleTrace(452, 1, TRACE_ALWAYS, "Connection dropped by peer");
    }
    return result;
}

int32_t shmSendBuffer(void** block, DataChannelO* channel) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr || !DataSemaphoreRaise(q, kFullSemaphore))
        return DC_FAILED;
    bumpHint(q, kSentHintAt);
    *block = nullptr;
    return DC_OK;
}

/* checkBlock - the received block is the next one and stays inside its data area */
bool checkBlock(DataChannelO* channel, const uint8_t* header) {
    if (int32_t(DataGet32(header + DATA_BLOCK_SEQUENCE_AT)) != channel->sequence) {
        ModuleTrace(460, 1, TRACE_ALWAYS, "Data channel has lost syncronization");
        DataChannelLog(channel, DATA_LOG_LOST_SYNC, 96, "Channel has lost syncronization");
        return false;
    }
    const int64_t used = DataGet32(header + DATA_BLOCK_BYTES_USED_AT);
    const int64_t offset = DataGet32(header + DATA_BLOCK_OFFSET_AT);
    if (used + offset > channel->blockSize) {
        ModuleTrace(461, 1, TRACE_ALWAYS, "Block of %lld bytes at %lld does not fit its data area",
                    static_cast<long long>(used), static_cast<long long>(offset));
        DataChannelLog(channel, DATA_LOG_INVALID_LENGTH, 96, "Invalid length (%ld) transferring data",
                       long(used + offset));
        return false;
    }
    return true;
}

int32_t shmGetReceiveBuffer(void** block, DataChannelO* channel) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr || q->address == nullptr) {
        ModuleTrace(462, 1, TRACE_ALWAYS, "Not attached to shared memory");
        return DC_FAILED;
    }
    int32_t beat = DataChannelHeartbeat(channel, q->peerPid);
    if (beat != DC_OK)
        return beat;
    DataChannelStatsRequest(channel);
    int32_t waited = 0;
    int64_t elapsed = 0;
    /* A full section: the sender has handed over the block this end expects next. */
    const uint32_t sequence = uint32_t(channel->sequence);
    const uint64_t* sent = hint(q, kSentHintAt);
    const int32_t available = sent != nullptr ? int32_t(uint32_t(readHint(sent)) - sequence) : 0;
    Wait w = takeSection(q, kFullSemaphore, &waited, &elapsed, channel->heartbeatTimeout, kReceiverClaimedAt,
                         sequence, available);
    countWait(channel, waited, elapsed);
    int32_t result = publicResult(w);
    if (result != DC_OK && result != DC_EOM)
        return result;
    if (result == DC_EOM)
        ModuleTrace(463, 0, TRACE_LIBNORMAL, "At EOM");
    uint8_t* header = blockAt(q, q->current);
    const uint32_t used = DataGet32(header + DATA_BLOCK_BYTES_USED_AT);
    ModuleTrace(464, 0, TRACE_LIBVERBOSE, "Got receive buffer %lu (%ld), with %ld bytes",
                static_cast<unsigned long>(DataGet32(header + DATA_BLOCK_SEQUENCE_AT)), long(q->current),
                long(used));
    if (!checkBlock(channel, header))
        return DC_FAILED;
    channel->sequence++;
    advance(q);
    if (header[DATA_BLOCK_FLAGS_AT + DATA_BLOCK_FLAG_CLOSE] == 1) {
        ModuleTrace(465, 0, TRACE_LIBNORMAL, "Close channel flag received");
        channel->state = DATA_CHANNEL_STATE_PEER_CLOSED;
        result = DC_CLOSED;
    }
    if (used != 0)
        channel->bytesTransferred += channel->blockSize;
    *block = header;
    return result;
}

int32_t shmReleaseBuffer(void* /*block*/, DataChannelO* channel) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr || !DataSemaphoreRaise(q, kFreeSemaphore))
        return 0;
    bumpHint(q, kReturnedHintAt);
    return 1;
}

int32_t shmSetFlag(DataChannelO* /*channel*/, void* block, int32_t index, int32_t value) {
    return DataChannelSetBlockFlag(block, index, value);
}

int32_t shmReadAhead(int64_t* out, DataChannelO* channel) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr)
        return 0;
    *out = int64_t(q->sections) * q->sectionSize;
    return 1;
}

/* ---- Release ---- */

void shmRelease(DataChannelO* channel) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr)
        return;
    if (channel->state == DATA_CHANNEL_STATE_CONNECTED) {
        ModuleTrace(470, 0, TRACE_LIBVERBOSE, "Releasing semaphore set (%p)", static_cast<void*>(q));
        ModuleTrace(471, 0, TRACE_LIBVERBOSE, "Semaphore Id = '%ld'", long(q->semaphoreId));
        removeSet(q);
    } else if (channel->state != DATA_CHANNEL_STATE_PEER_CLOSED) {
        /* Never synchronised: nothing else will ever remove what the creator made. */
        removeSet(q);
    }
    if (channel->state != DATA_CHANNEL_STATE_PEER_CLOSED && !removeSegment(q))
        ModuleTrace(472, errno, TRACE_LIBNORMAL, "Failed to remove shmid");
    detach(q);
}

void shmCleanup(DataChannelO* channel) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr)
        return;
    removeSet(q);
    if (!removeSegment(q))
        ModuleTrace(473, errno, TRACE_LIBNORMAL, "Failed to remove shmid");
}

int32_t shmInitialize(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(DataChannelShmemQualifierO)),
                                     DATA_CHANNEL_SHMEM_QUALIFIER_MAGIC, DATA_CHANNEL_SHMEM_QUALIFIER_FORMAT,
                                     nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(PmgrRegisterUnixSemO)), PMGR_REGISTER_UNIX_SEM_MAGIC,
                                     PMGR_REGISTER_UNIX_SEM_FORMAT, nullptr);
}

} // namespace

extern const DataChannelOpsT gDataChannelShmOps = {
    .type = DATA_CHANNEL_SHMEM,
    .name = "shm",
    .create = shmCreate,
    .connect = shmConnect,
    .accept = shmAccept,
    .getSendBuffer = shmGetSendBuffer,
    .sendBuffer = shmSendBuffer,
    .getReceiveBuffer = shmGetReceiveBuffer,
    .releaseBuffer = shmReleaseBuffer,
    .setFlag = shmSetFlag,
    .readAhead = shmReadAhead,
    .release = shmRelease,
    .cleanup = shmCleanup,
    .initialize = shmInitialize,
};

extern "C" {

int32_t DataSemaphoreRaise(DataChannelShmemQualifierO* qualifier, int32_t semaphore) {
    if (qualifier == nullptr || qualifier->semaphoreId == -1)
        return 0;
    if (int error = semAdd(qualifier->semaphoreId, semaphore, 1)) {
        ModuleTrace(480, error, TRACE_ALWAYS, "Failed to raise sempahore %ld: %s", long(semaphore),
                    strerror(error));
        return 0;
    }
    ModuleTrace(481, 0, TRACE_LIBVERBOSE, "Increment semaphore %d", int(semaphore));
    return 1;
}

int32_t DataSemaphoreWait(DataChannelShmemQualifierO* qualifier, int32_t semaphore, int32_t* waited,
                          int64_t* elapsed) {
    return publicResult(semWait(qualifier, semaphore, waited, elapsed, nullptr));
}

int32_t DataChannelSetEOM(DataChannelO* channel, int32_t value) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr || q->eomFlag == nullptr)
        return 0;
    DataPut64(q->eomFlag, uint64_t(int64_t(value)));
    return 1;
}

int32_t DataChannelGetSectionNumber(DataChannelO* channel) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    return q != nullptr ? q->current : -1;
}

int32_t DataChannelSetSectionNumber(DataChannelO* channel, int32_t index) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr || index < 0 || index >= q->sections)
        return 0;
    q->current = index;
    return 1;
}

void* DataChannelGetLastSection(DataChannelO* channel) {
    DataChannelShmemQualifierO* q = shmQualifier(channel);
    if (q == nullptr || q->address == nullptr)
        return nullptr;
    q->current = q->current == 0 ? q->sections - 1 : q->current - 1;
    return blockAt(q, q->current);
}

} // extern "C"
