/*
 * devdiskcomp - block compression of disk segments: each user block is squeezed on its own,
 * the results are packed densely into units of N blocks, and block tables record where
 * each block went, so that a restore reaches any block from its unit (and at most one
 * block of the next) without reading what comes before it.
 *
 * The layout of a compressed data area and of a table entry is written out in devdisk.h.
 * The state (DEV_DISK_COMPRESS) is made on first use and kept until the device closes; its
 * buffers grow and never shrink. A control object, table or entry read from the medium is
 * checked against the state's buffers before any byte is copied or expanded.
 *
 * SQUEEZING ON SEVERAL CORES
 *      Each block is squeezed on its own (SqueezeAloneCompress, core/squeeze.h): what it
 *      stores depends on its own bytes only, never on the blocks before it. On a machine of
 *      more than one core the writer squeezes blocks on a pool of worker threads, two fewer
 *      than the process has cores (its affinity: what the machine gives it), and two at
 *      least: the two cores left are for what feeds the workers, the caller's thread, which
 *      takes each block from the data channel and packs the results, and the plug-in that
 *      reads the files on the same machine. With a worker on every core both would wait
 *      behind the workers for a core at each of their wake-ups, and they are the stage the
 *      whole transfer waits for. The caller packs the results in the blocks' order: the
 *      medium is byte for byte the one a single core writes. A window of blocks (two batches of up to four per worker,
 *      fewer for large blocks, so that it holds at most 64 MB) is in flight; WriteData
 *      copies its block into a free place of the window, hands the workers a batch once it
 *      has one (one wake-up for its blocks; blocks that take a worker less time than a
 *      wake-up, as those that cannot shrink do, go in batches of a quarter of the window;
 *      each worker squeezes on tables of its own, which stay in its cache) and packs every
 *      block already squeezed, waiting for the oldest only when the window is full. Only
 *      packing writes to the device, on the caller's thread. Near the early warning
 *      position, where the next blocks could reach it, each block is packed before
 *      WriteData answers, so that the warning comes with the block that reaches it, as on
 *      one core. A failed write of a block still in the window is answered by the WriteData
 *      call that packs it (or by the close): the position is lost, the blocks behind it are
 *      dropped, and every later call fails until the next positioning. Closing a segment
 *      packs the whole window first; a new segment, a read and the device's release drop
 *      what is left in it.
 */
#include <sched.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/stnzoption.h"
#include "devdisk.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DEVDISK")

namespace {

constexpr int32_t kEntrySize = 16;
/* Bounds for N and for a control object taken from the medium. */
constexpr int32_t kLargestBlocksPerUnit = 4096;
constexpr int64_t kLargestControl = 64 * 1024 * 1024;

uint8_t* bytes(ObjDataT& d) {
    return static_cast<uint8_t*>(d.data);
}

/* grow - the data field holds at least size bytes, its old bytes kept */
bool grow(ObjDataT& d, int64_t size) {
    if (d.size >= size)
        return true;
    if (size > INT32_MAX)
        return false;
    auto* made = static_cast<uint8_t*>(MemTryAllocateFromPool(size, MemGetDefaultPoolId()));
    if (made == nullptr)
        return false;
    memset(made, 0, size_t(size));
    if (d.data != nullptr) {
        memcpy(made, d.data, size_t(d.size));
        MemFree(&d.data);
    }
    d.data = made;
    d.size = int32_t(size);
    return true;
}

/* appendTable - the table just written at position goes on the list */
bool appendTable(DevDiskContextO* context, DevDiskCompressO* state, int64_t position) {
    if (state->tableCount >= state->listCapacity) {
        if (!grow(state->tableList, int64_t(state->tableList.size) + context->blockSize))
            return false;
        state->listCapacity = state->tableList.size / 8;
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Expand Tables buffer to %ld bytes, %ld entries",
                    long(state->tableList.size), long(state->listCapacity));
    }
    hv::PutLe64(bytes(state->tableList) + int64_t(state->tableCount) * 8, uint64_t(position));
    state->tableCount += 1;
    return true;
}

/* writeTable - the table buffer at the write position, listed */
int32_t writeTable(DevMgrDevFdO* device, DevDiskContextO* context, DevDiskCompressO* state) {
    int64_t at = context->header->position;
    int32_t status = context->rawWrite(device, at, bytes(state->tableBuffer), context->blockSize, 1);
    if (status != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Data failed to compressed entries block");
        return status;
    }
    if (!appendTable(context, state, at))
        return DEV_FAILED;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Table %ld at %lld", long(state->tableCount - 1), (long long)at);
    context->header->position += context->blockSize;
    state->entriesUsed = 0;
    return DEV_SUCCESS;
}

/* writeBlocks - count blocks of the unit buffer at the write position, in one write */
int32_t writeBlocks(DevMgrDevFdO* device, DevDiskContextO* context, DevDiskCompressO* state, int32_t count) {
    const int64_t length = int64_t(count) * context->blockSize;
    if (length == 0)
        return DEV_SUCCESS;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Write %ld blocks of %ld bytes to %lld", long(count),
                long(context->blockSize), (long long)context->header->position);
    int32_t status =
        context->rawWrite(device, context->header->position, bytes(state->unitBuffer), int32_t(length), 1);
    if (status != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Data failed to write compressed data block");
        return status;
    }
    context->header->position += length;
    return DEV_SUCCESS;
}

int64_t tablePosition(DevDiskCompressO* state, int32_t t) {
    return int64_t(hv::GetLe64(bytes(state->tableList) + int64_t(t) * 8));
}

/* unitPosition - where unit u lies: behind its predecessors and every table written before it */
int64_t unitPosition(DevDiskContextO* context, DevDiskCompressO* state, int64_t u) {
    int64_t at = context->dataStart + u * state->unitSize;
    for (int32_t t = 0; t < state->tableCount && tablePosition(state, t) <= at; ++t)
        at += context->blockSize;
    return at;
}

/* readFailed - a failed compressed read loses the position */
int32_t readFailed(DevDiskContextO* context, int32_t status) {
    DevDiskLosePosition(context);
    return status;
}

struct Entry {
    int64_t unit;
    int32_t offset;
    bool compressed;
    bool continued;
};

/* entryUsable - the entry points inside what its units hold */
bool entryUsable(const DevDiskCompressO* state, const Entry& e, int32_t b) {
    if (e.unit < 0 || e.unit > state->lastUnit || e.offset < 0 || e.offset >= state->unitSize)
        return false;
    if (e.continued && e.unit + 1 > state->lastUnit)
        return false;
    int64_t held = e.unit == state->lastUnit ? int64_t(state->lastUnitBlocks) * b : state->unitSize;
    if (e.continued)
        held = state->unitSize + b;
    return e.offset < held && (e.compressed || e.offset + int64_t(b) <= held);
}

/* Workers of the squeezing pool when a test sets them; 0: as many as workersFor gives. */
int32_t gWorkers = 0;
/* The block size for which no window could be made (one core, or blocks too large). */
int32_t gNoWindowFor = 0;
constexpr int64_t kLargestWindow = 64LL * 1024 * 1024;
/* Blocks handed to a worker at once: one wake-up and one worker's turn for all of them. */
constexpr int32_t kLargestBatch = 4;
/* A block that takes a worker less than this is quicker than the wake-up of a worker for it
 * (the system call on the caller's thread, the sleeper's way back). */
constexpr int64_t kQuickBlockNs = 20000;

/* coresOf - the cores this process may run on (its affinity), or the machine's */
int32_t coresOf() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int32_t(std::max(1u, std::thread::hardware_concurrency()));
}

/* workersFor - the squeezing workers for a process of cores cores: all but the caller's
 * thread and the plug-in that feed them, two at least; one (no pool) on one core */
int32_t workersFor(int32_t cores) {
    return cores <= 1 ? 1 : std::max(2, cores - 2);
}

/* SqueezeWindow - the blocks in flight between WriteData and the packing, and the workers.
 * The caller's thread fills places in a ring and hands them out in batches of consecutive
 * places; a worker squeezes a batch block by block on tables of its own (a scratch) and marks
 * each place done as it finishes it. The caller packs the places in the ring's order; it
 * reads the marks without the lock and is woken only when it waits. */
class SqueezeWindow {
public:
    struct Place {
        std::vector<uint8_t> input;
        std::vector<uint8_t> output;
        int32_t produced = 0;          // what the squeeze gave (set before done)
        std::atomic<bool> done{false}; // squeezed: no worker holds it any more
    };

    /* make - a window for blocks of b bytes, or null where one core squeezes */
    static std::unique_ptr<SqueezeWindow> make(int32_t b) {
        const int32_t workers = gWorkers > 0 ? gWorkers : workersFor(coresOf());
        // Each place: the block and its output.
        const int64_t perPlace = 2 * int64_t(b) + 4096;
        const int64_t most = kLargestWindow / perPlace;
        const int32_t batch = int32_t(std::clamp<int64_t>(most / std::max(2 * workers, 1), 1, kLargestBatch));
        const int32_t places = int32_t(std::min<int64_t>(2 * int64_t(workers) * batch, most));
        if (workers <= 1 || places < 2)
            return nullptr;
        std::unique_ptr<SqueezeWindow> made(new (std::nothrow) SqueezeWindow(b, batch));
        if (made == nullptr)
            return nullptr;
        try {
            made->places_ = std::vector<Place>(size_t(places));
            made->quickBatch_ = std::max<size_t>(size_t(batch), size_t(places) / 4);
            for (Place& p : made->places_) {
                p.input.resize(size_t(b));
                p.output.resize(size_t(SqueezeBuffer(b)));
            }
            made->scratch_.assign(size_t(workers), nullptr);
            for (SqueezeScratchT*& t : made->scratch_)
                if (SqueezeScratchCreate(&t, b) != 1)
                    return nullptr;
            for (int32_t t = 0; t < workers; t++)
                made->threads_.emplace_back([w = made.get(), t] { w->work(w->scratch_[size_t(t)]); });
        } catch (const std::exception&) {
            return nullptr;
        }
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    "Squeezing on %ld workers, %ld blocks of %ld bytes in flight, %ld at a time",
                    long(workers), long(places), long(b), long(batch));
        return made;
    }

    ~SqueezeWindow() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            t.join();
        for (SqueezeScratchT*& t : scratch_)
            SqueezeScratchRelease(&t);
    }

    size_t pending() const { return count_; }
    bool full() const { return count_ == places_.size(); }

    /* submit - a copy of the block goes into the window, behind the blocks already in it; a
     * whole batch goes to the workers */
    void submit(const uint8_t* data) {
        Place& p = places_[(head_ + count_) % places_.size()];
        memcpy(p.input.data(), data, size_t(blockSize_));
        p.done.store(false, std::memory_order_relaxed);
        count_++;
        // Blocks that go quicker than a wake-up (those that cannot shrink are given up on
        // after a short scan) go in larger batches: a wake-up a quarter of the window.
        const bool quick = blockNs_.load(std::memory_order_relaxed) < kQuickBlockNs;
        if (++unsent_ >= (quick ? quickBatch_ : batch_))
            send();
    }

    /* oldest - the oldest block in flight once it is squeezed; null when there is none, or
     * it is not squeezed yet and wait is false */
    Place* oldest(bool wait) {
        if (count_ == 0)
            return nullptr;
        Place& p = places_[head_];
        if (p.done.load(std::memory_order_acquire))
            return &p;
        if (!wait)
            return nullptr;
        send();
        std::unique_lock<std::mutex> hold(lock_);
        waiting_.store(true);
        done_.wait(hold, [&p] { return p.done.load(); });
        waiting_.store(false);
        return &p;
    }

    /* pop - the oldest block leaves the window */
    void pop() {
        head_ = (head_ + 1) % places_.size();
        count_--;
    }

    /* drop - every block in flight leaves the window unpacked, once no worker squeezes it */
    void drop() {
        std::unique_lock<std::mutex> hold(lock_);
        queue_.clear();
        unsent_ = 0;
        waiting_.store(true);
        done_.wait(hold, [this] { return busy_ == 0; });
        waiting_.store(false);
        head_ = 0;
        count_ = 0;
    }

private:
    /* Batch - count consecutive places of the ring from first */
    struct Batch {
        size_t first;
        size_t count;
    };

    SqueezeWindow(int32_t b, int32_t batch) : blockSize_(b), batch_(batch) {}

    /* send - the places filled since the last batch go to the workers as one */
    void send() {
        if (unsent_ == 0)
            return;
        const size_t first = (head_ + count_ - unsent_) % places_.size();
        {
            std::lock_guard<std::mutex> hold(lock_);
            queue_.push_back(Batch{first, unsent_});
        }
        unsent_ = 0;
        wake_.notify_one();
    }

    void work(SqueezeScratchT* scratch) {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            const Batch batch = queue_.front();
            queue_.pop_front();
            busy_++;
            hold.unlock();
            const auto started = std::chrono::steady_clock::now();
            for (size_t k = 0; k < batch.count; k++) {
                Place& p = places_[(batch.first + k) % places_.size()];
                p.produced = SqueezeAloneCompress(scratch, p.input.data(), blockSize_, p.output.data());
                // The caller reads the mark without the lock and is woken only if it waits
                // (it sets waiting_ before it reads the mark, here waiting_ is read after the
                // mark is set, so one of the two sees the other).
                p.done.store(true);
                if (waiting_.load()) {
                    std::lock_guard<std::mutex> wake(lock_);
                    done_.notify_all();
                }
            }
            const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count();
            hold.lock();
            // A running mean of the time a block of the last batches took (updated under
            // the lock, read by the caller without it).
            const int64_t mean = blockNs_.load(std::memory_order_relaxed);
            blockNs_.store(mean + (took / int64_t(batch.count) - mean) / 8, std::memory_order_relaxed);
            busy_--;
            if (waiting_.load())
                done_.notify_all();
        }
    }

    const int32_t blockSize_;
    const size_t batch_;
    std::vector<Place> places_;
    std::vector<SqueezeScratchT*> scratch_; // one a worker
    size_t head_ = 0;                       // the oldest block in flight (the caller's thread only)
    size_t count_ = 0;                      // blocks in flight (the caller's thread only)
    size_t unsent_ = 0; // the newest of them, not yet handed out (the caller's thread only)
    std::mutex lock_;
    std::condition_variable wake_; // a batch to squeeze, or the end
    std::condition_variable done_; // a block squeezed, or a worker idle, while the caller waits
    std::deque<Batch> queue_;      // batches waiting for a worker
    size_t busy_ = 0;              // workers squeezing a batch
    size_t quickBatch_ = 0;        // the batch of blocks that go quicker than a wake-up
    std::atomic<int64_t> blockNs_{kQuickBlockNs}; // a block's time on a worker, as of late
    std::atomic<bool> waiting_{false};
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

/* Squeezing - what a device squeezes blocks of one size with: a window of workers, or, on
 * one core (or where no window can be had), tables for the caller's thread */
struct Squeezing {
    int32_t blockSize = 0;
    std::unique_ptr<SqueezeWindow> window;
    SqueezeScratchT* scratch = nullptr; // null with a window, or when no tables could be had
    ~Squeezing() {
        if (window != nullptr)
            window->drop();
        SqueezeScratchRelease(&scratch);
    }
};

Squeezing* squeezingOf(DevDiskContextO* context) {
    return static_cast<Squeezing*>(context->squeezeWindow);
}

SqueezeWindow* windowOf(DevDiskContextO* context) {
    Squeezing* s = squeezingOf(context);
    return s != nullptr ? s->window.get() : nullptr;
}

/* dropWindow - what is left in the window goes, unwritten */
void dropWindow(DevDiskContextO* context) {
    if (SqueezeWindow* w = windowOf(context); w != nullptr && w->pending() > 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Drop %ld squeezed blocks not written", long(w->pending()));
        w->drop();
    }
}

/* tableRoom - a full table written out before the next entry */
int32_t tableRoom(DevMgrDevFdO* device, DevDiskContextO* context, DevDiskCompressO* state) {
    if (state->entriesUsed != state->entriesPerTable)
        return DEV_SUCCESS;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Entry list full write it out");
    return writeTable(device, context, state);
}

/* packBlock - one block into the unit buffer, as squeezed to produced bytes at squeezed;
 * the unit is written when it fills */
int32_t packBlock(DevMgrDevFdO* device, DevDiskContextO* context, DevDiskCompressO* state,
                  const uint8_t* data, int32_t produced, const uint8_t* squeezed) {
    const int32_t b = context->blockSize;
    if (int32_t status = tableRoom(device, context, state); status != DEV_SUCCESS)
        return status;
    uint8_t* start = bytes(state->unitBuffer);
    uint8_t* out = state->output;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Squeezed to %ld bytes at %p (%p)", long(produced),
                static_cast<void*>(out), static_cast<void*>(start));
    uint8_t* entry = bytes(state->tableBuffer) + int64_t(state->entriesUsed) * kEntrySize;
    memset(entry, 0, kEntrySize);
    hv::PutLe64(entry, uint64_t(state->currentUnit));
    hv::PutLe32(entry + 8, uint32_t(out - start));
    const bool compressed =
        produced > 0 && int64_t(produced) < int64_t(b) * context->minimumCompression / 100;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, compressed ? "Use compressed data" : "Copy existing data");
    const int32_t stored = compressed ? produced : b;
    if (compressed && squeezed != out)
        memcpy(out, squeezed, size_t(stored));
    entry[12] = compressed ? 1 : 0;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Table %ld Entry %ld block %lld offset %ld (%ld) %s",
                long(state->tableCount), long(state->entriesUsed), (long long)state->currentUnit,
                long(out - start), long(stored), compressed ? "TRUE" : "FALSE");
    /* The stored bytes still to be placed at the output pointer. */
    const uint8_t* pending = compressed ? nullptr : data;
    int32_t pendingLength = compressed ? 0 : stored;
    int32_t advance = compressed ? stored : 0;
    if (stored >= state->bytesFree) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "%ld bytes available in output buffer, output block %lld",
                    long(state->bytesFree), (long long)state->currentUnit);
        const int32_t fits = state->bytesFree;
        if (!compressed)
            memcpy(out, data, size_t(fits));
        const int32_t rest = stored - fits;
        entry[13] = rest > 0 ? 1 : 0;
        int32_t status = writeBlocks(device, context, state, state->blocksPerUnit);
        if (status != DEV_SUCCESS) {
            DevDiskLosePosition(context);
            return status;
        }
        state->currentUnit += 1;
        state->output = start;
        state->bytesFree = state->unitSize;
        /* What ran past the unit's end starts the next unit. */
        if (compressed)
            memmove(start, start + state->unitSize, size_t(rest));
        else
            pending = data + fits;
        pendingLength = compressed ? 0 : rest;
        advance = compressed ? rest : 0;
    }
    if (pendingLength > 0) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Copy the data");
        memcpy(state->output, pending, size_t(pendingLength));
        advance = pendingLength;
    }
    state->output += advance;
    state->bytesFree -= advance;
    state->entriesUsed += 1;
    return DEV_SUCCESS;
}

/* squeezeNear - whether the blocks in flight and one more could bring the write position to
 * the early warning: each block stores at most its own size, or what the minimum
 * compression lets through, and a table goes with every E of them */
bool squeezeNear(DevDiskContextO* context, DevDiskCompressO* state, size_t pending) {
    const int64_t b = context->blockSize;
    const int64_t blocks = int64_t(pending) + 1;
    const int64_t most = std::max<int64_t>(b, b * context->minimumCompression / 100) + SQUEEZE_OVERHEAD;
    const int64_t reach = context->header->position + state->unitSize + blocks * most +
                          (blocks / std::max(state->entriesPerTable, 1) + 2) * b;
    return reach >= context->earlyWarningPosition;
}

/* packOldest - the oldest block in flight, squeezed, packed; a failure
 * loses the position and drops the blocks behind it */
int32_t packOldest(DevMgrDevFdO* device, DevDiskContextO* context, DevDiskCompressO* state, SqueezeWindow* w,
                   bool wait, bool* packed) {
    *packed = false;
    SqueezeWindow::Place* p = w->oldest(wait);
    if (p == nullptr)
        return DEV_SUCCESS;
    const int32_t produced = p->produced;
    int32_t status = context->header != nullptr
                         ? packBlock(device, context, state, p->input.data(), produced, p->output.data())
                         : DEV_FAILED;
    w->pop();
    if (status != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Data failed for a block in flight: status %ld",
                    long(status));
        DevDiskLosePosition(context);
        w->drop();
        return status;
    }
    *packed = true;
    return DEV_SUCCESS;
}

/* packWindow - every block in flight packed, in order */
int32_t packWindow(DevMgrDevFdO* device, DevDiskContextO* context, DevDiskCompressO* state) {
    SqueezeWindow* w = windowOf(context);
    bool packed = false;
    while (w != nullptr && w->pending() > 0)
        if (int32_t status = packOldest(device, context, state, w, true, &packed); status != DEV_SUCCESS)
            return status;
    return DEV_SUCCESS;
}

/* squeezingFor - what squeezes the context's blocks, made on first use for its block size;
 * null when nothing could be made */
Squeezing* squeezingFor(DevDiskContextO* context) {
    Squeezing* s = squeezingOf(context);
    if (s != nullptr && s->blockSize == context->blockSize)
        return s;
    delete s;
    context->squeezeWindow = nullptr;
    s = new (std::nothrow) Squeezing;
    if (s == nullptr)
        return nullptr;
    s->blockSize = context->blockSize;
    if (gNoWindowFor != context->blockSize) {
        s->window = SqueezeWindow::make(context->blockSize);
        if (s->window == nullptr)
            gNoWindowFor = context->blockSize;
    }
    if (s->window == nullptr && SqueezeScratchCreate(&s->scratch, context->blockSize) != 1)
        s->scratch = nullptr;
    context->squeezeWindow = s;
    return s;
}
} // namespace

DevDiskCompressO* DevDiskCompressInitialize(DevMgrDevFdO* device, int32_t blocksPerUnit) {
    DevDiskContextO* context = DevDiskContextOf(device);
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevDiskCompressInitialize(%p, %ld) %p",
                static_cast<void*>(device), long(blocksPerUnit),
                context != nullptr ? static_cast<void*>(context->compress) : nullptr);
    if (context == nullptr)
        return nullptr;
    if (context->compress == nullptr) {
        DevDiskCompressO* made = nullptr;
        if (ObjCreate(&made, DevDiskCompressO, DEV_DISK_COMPRESS_MAGIC, DEV_DISK_COMPRESS_FORMAT,
                      MemGetDefaultPoolId()) != 1)
            return nullptr;
        if (SqueezeCreate(&made->compressor) != 1) {
            ObjRelease(&made);
            return nullptr;
        }
        made->currentUnit = -1;
        made->loadedTable = -1;
        context->compress = made;
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Created DevDiskCompressO at %p", static_cast<void*>(made));
        ListO* options = device->oOptions;
        StnzOptionGetInteger(&context->minimumCompression, options, "Disk", "Minimum Compression", 100);
        StnzOptionGetInteger(&context->blocksPerUnit, options, "Disk", "Blocks per compression unit", 8);
        StnzOptionGetBoolean(&context->compressData, options, "Disk", "Compress Data", 1);
    }
    DevDiskCompressO* state = context->compress;
    const int32_t n = blocksPerUnit != 0 ? blocksPerUnit : context->blocksPerUnit;
    const int32_t b = context->blockSize;
    if (n < 1 || n > kLargestBlocksPerUnit || b < kEntrySize ||
        (int64_t(n) + 1) * b + SQUEEZE_OVERHEAD > INT32_MAX) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No compression with %ld blocks of %ld bytes per unit",
                    long(n), long(b));
        return nullptr;
    }
    if (b != state->blockSize || n != state->blocksPerUnit) {
        if (!grow(state->tableBuffer, b) || !grow(state->unitBuffer, (int64_t(n) + 1) * b + SQUEEZE_OVERHEAD))
            return nullptr;
        state->blockSize = b;
        state->blocksPerUnit = n;
        state->entriesPerTable = b / kEntrySize;
        state->unitSize = n * b;
    }
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "%p = DevDiskCompressInitialize(%p, %ld)",
                static_cast<void*>(state), static_cast<void*>(device), long(n));
    return state;
}

int32_t DevDiskStartCompressedWrite(DevMgrDevFdO* device) {
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    dropWindow(context);
    DevDiskCompressO* state = DevDiskCompressInitialize(device, 0);
    if (state == nullptr)
        return DEV_FAILED;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Initialize compression engine for writing");
    state->output = bytes(state->unitBuffer);
    state->bytesFree = state->unitSize;
    state->entriesUsed = 0;
    state->tableCount = 0;
    state->currentUnit = 0;
    return DEV_SUCCESS;
}

int32_t DevDiskCompressIsEmpty(DevMgrDevFdO* device) {
    DevDiskContextO* context = DevDiskContextOf(device);
    DevDiskCompressO* state = context != nullptr ? context->compress : nullptr;
    if (SqueezeWindow* w = context != nullptr ? windowOf(context) : nullptr; w != nullptr && w->pending() > 0)
        return 0;
    return state == nullptr || (state->entriesUsed == 0 && state->tableCount == 0);
}

int32_t DevDiskCompressWriteBlock(DevMgrDevFdO* device, const uint8_t* data) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Write a compressed entry");
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr || context->header == nullptr)
        return DEV_FAILED;
    const int32_t b = context->blockSize;
    DevDiskCompressO* state = context->compress;
    /* The block size may have been set again at the segment's start: size the buffers for it. */
    if (state == nullptr || state->blockSize != b) {
        if (context->segmentOffset != 0 || DevDiskStartCompressedWrite(device) != DEV_SUCCESS)
            return DEV_FAILED;
        state = context->compress;
    }
    Squeezing* squeezing = squeezingFor(context);
    SqueezeWindow* w = squeezing != nullptr ? squeezing->window.get() : nullptr;
    if (w == nullptr) {
        if (int32_t status = tableRoom(device, context, state); status != DEV_SUCCESS)
            return status;
        // Without tables to squeeze on, the block is stored as it is.
        SqueezeScratchT* scratch = squeezing != nullptr ? squeezing->scratch : nullptr;
        int32_t produced = scratch != nullptr ? SqueezeAloneCompress(scratch, data, b, state->output) : b;
        if (int32_t status = packBlock(device, context, state, data, produced, state->output);
            status != DEV_SUCCESS)
            return status;
        context->segmentOffset += b;
        return DEV_SUCCESS;
    }
    bool packed = false;
    if (w->full())
        if (int32_t status = packOldest(device, context, state, w, true, &packed); status != DEV_SUCCESS)
            return status;
    w->submit(data);
    context->segmentOffset += b;
    const bool near = squeezeNear(context, state, w->pending());
    // Every block already squeezed; near the early warning, every one.
    do {
        if (int32_t status = packOldest(device, context, state, w, near, &packed); status != DEV_SUCCESS)
            return status;
    } while (packed && w->pending() > 0);
    return DEV_SUCCESS;
}

int32_t DevDiskCompressCloseSegment(DevMgrDevFdO* device) {
    DevDiskContextO* context = DevDiskContextOf(device);
    DevDiskCompressO* state = context != nullptr ? context->compress : nullptr;
    if (state == nullptr || context->header == nullptr)
        return DEV_FAILED;
    if (int32_t status = packWindow(device, context, state); status != DEV_SUCCESS)
        return status;
    const int32_t b = context->blockSize;
    if (state->entriesUsed > 0) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Write remaining entries");
        if (int32_t status = writeTable(device, context, state); status != DEV_SUCCESS)
            return status;
    }
    const int64_t filled = state->output - bytes(state->unitBuffer);
    const int32_t last = int32_t((filled + b - 1) / b);
    memset(state->output, 0, size_t(int64_t(last) * b - filled));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Write out last %ld blocks", long(last));
    if (int32_t status = writeBlocks(device, context, state, last); status != DEV_SUCCESS)
        return status;

    DevDiskCompressControlO* control = nullptr;
    if (ObjCreate(&control, DevDiskCompressControlO, DEV_DISK_COMPRESS_CONTROL_MAGIC,
                  DEV_DISK_COMPRESS_CONTROL_FORMAT, MemGetDefaultPoolId()) != 1)
        return DEV_FAILED;
    control->lastUnit = state->currentUnit;
    control->version = 1;
    control->blocksPerUnit = state->blocksPerUnit;
    control->lastUnitBlocks = last;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Save %ld table entries", long(state->tableCount));
    if (state->tableCount > 0) {
        if (!grow(control->tablePositions, int64_t(state->tableCount) * 8)) {
            ObjRelease(&control);
            return DEV_FAILED;
        }
        memcpy(control->tablePositions.data, state->tableList.data, size_t(state->tableCount) * 8);
    }
    const int64_t size = ObjSerializedSize(control);
    const int64_t padded = (size + b - 1) / b * b;
    std::vector<uint8_t> buffer(size_t(std::max<int64_t>(padded, 0)), 0);
    int32_t written = 0;
    bool serialised = size > 0 && ObjSerializeToMemory(control, buffer.data(), &written) == 1;
    ObjRelease(&control);
    if (!serialised)
        return DEV_FAILED;
    context->header->controlPosition = context->header->position;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Set CompressionControlPosition to %lld",
                (long long)context->header->controlPosition);
    for (int64_t at = 0; at < padded; at += b) {
        int32_t status = context->rawWrite(device, context->header->position, buffer.data() + at, b, 1);
        if (status != DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Data failed to write compressed control block");
            return status;
        }
        context->header->controlBlocks += 1;
        context->header->position += b;
    }
    return DEV_SUCCESS;
}

int32_t DevDiskLoadCompressControl(DevMgrDevFdO* device) {
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr || context->header == nullptr)
        return DEV_FAILED;
    dropWindow(context);
    DevDiskSegmentHeaderO* header = context->header;
    const int32_t b = context->blockSize;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Get CompressionControl at %lld",
                (long long)header->controlPosition);
    const int64_t size = int64_t(header->controlBlocks) * b;
    if (header->controlBlocks < 1 || size > kLargestControl || header->controlPosition <= 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read compress control data");
        return DEV_FAILED;
    }
    std::vector<uint8_t> buffer(size_t(size), 0);
    int32_t status = context->rawRead(device, header->controlPosition, buffer.data(), int32_t(size), 1);
    if (status != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read compress control data");
        return status;
    }
    void* object = nullptr;
    ObjReconstructFromMemorySized(&object, buffer.data(), int32_t(size));
    auto* control = static_cast<DevDiskCompressControlO*>(object);
    DevDiskCompressO* state = nullptr;
    bool usable = control != nullptr && ObjCheckType(control, DEV_DISK_COMPRESS_CONTROL_MAGIC) &&
                  control->version == 1 && control->tablePositions.size % 8 == 0 && control->lastUnit >= 0 &&
                  control->lastUnitBlocks >= 0 && control->lastUnitBlocks <= control->blocksPerUnit &&
                  (state = DevDiskCompressInitialize(device, control->blocksPerUnit)) != nullptr;
    if (usable && !grow(state->tableList, control->tablePositions.size))
        usable = false;
    if (!usable) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to reconstruct compress control object");
        ObjRelease(&object);
        return DEV_FAILED;
    }
    if (control->tablePositions.size > 0)
        memcpy(state->tableList.data, control->tablePositions.data, size_t(control->tablePositions.size));
    state->listCapacity = state->tableList.size / 8;
    state->tableCount = control->tablePositions.size / 8;
    state->lastUnit = control->lastUnit;
    state->lastUnitBlocks = control->lastUnitBlocks;
    state->loadedTable = -1;
    state->currentUnit = -1;
    ObjRelease(&object);
    return DEV_SUCCESS;
}

int32_t DevDiskCompressReadBlock(DevMgrDevFdO* device, uint8_t* data) {
    DevDiskContextO* context = DevDiskContextOf(device);
    DevDiskCompressO* state = context != nullptr ? context->compress : nullptr;
    if (state == nullptr || state->blockSize != context->blockSize)
        return readFailed(context, DEV_FAILED);
    const int32_t b = context->blockSize;
    const int64_t n = context->segmentOffset / b;
    const int64_t t = n / state->entriesPerTable;
    const int32_t e = int32_t(n % state->entriesPerTable);
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Read table %lld entry %ld", (long long)t, long(e));
    if (t != state->loadedTable) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Load table %lld", (long long)t);
        int32_t status = t < state->tableCount ? context->rawRead(device, tablePosition(state, int32_t(t)),
                                                                  bytes(state->tableBuffer), b, 1)
                                               : DEV_FAILED;
        if (status != DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read block table %lld", (long long)t);
            state->loadedTable = -1;
            return readFailed(context, status);
        }
        state->loadedTable = int32_t(t);
    }
    const uint8_t* entry = bytes(state->tableBuffer) + int64_t(e) * kEntrySize;
    Entry en{int64_t(hv::GetLe64(entry)), int32_t(hv::GetLe32(entry + 8)), entry[12] != 0, entry[13] != 0};
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Block %lld Offset %ld Compressed %s Partial %s",
                (long long)en.unit, long(en.offset), en.compressed ? "TRUE" : "FALSE",
                en.continued ? "TRUE" : "FALSE");
    if (!entryUsable(state, en, b)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Block table entry %ld of table %lld is damaged", long(e),
                    (long long)t);
        return readFailed(context, DEV_FAILED);
    }
    uint8_t* start = bytes(state->unitBuffer);
    if (en.unit != state->currentUnit) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Load Compress data block %lld", (long long)en.unit);
        int32_t count = en.unit == state->lastUnit ? state->lastUnitBlocks : state->blocksPerUnit;
        int64_t at = unitPosition(context, state, en.unit);
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Read %ld blocks of compress data at %lld", long(count),
                    (long long)at);
        state->currentUnit = -1;
        int32_t status = count > 0 ? context->rawRead(device, at, start, count * b, 1) : DEV_SUCCESS;
        if (status != DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read compressed data");
            return readFailed(context, status);
        }
        state->currentUnit = en.unit;
    }
    if (en.continued) {
        int64_t at = unitPosition(context, state, en.unit + 1);
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Load partial compress data block %lld",
                    (long long)(en.unit + 1));
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Read extra compress data at %lld", (long long)at);
        int32_t status = context->rawRead(device, at, start + state->unitSize, b, 1);
        if (status != DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read compressed data");
            return readFailed(context, status);
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Data at Offset %ld", long(en.offset));
    if (en.compressed) {
        if (SqueezeExpandBuffer(state->compressor, data, b, start + en.offset) != b) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Compressed block %lld does not expand", (long long)n);
            return readFailed(context, DEV_FAILED);
        }
    } else {
        memcpy(data, start + en.offset, size_t(b));
    }
    context->segmentOffset += b;
    return DEV_SUCCESS;
}

void DevDiskCompressRelease(DevDiskContextO* context) {
    if (context == nullptr)
        return;
    dropWindow(context);
    delete squeezingOf(context);
    context->squeezeWindow = nullptr;
}

void DevDiskCompressSetWorkers(int32_t workers) {
    gWorkers = std::max(workers, 0);
    gNoWindowFor = 0;
}
