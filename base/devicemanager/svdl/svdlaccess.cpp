/*
 * svdlaccess - the virtual disk library on its raw device: device I/O, format, open, drives,
 * media with their chunk chains, segments, and the scan of the machine's raw devices.
 *
 * Layout in svdlformat.h. The device is reached with plain read and write at B-aligned
 * offsets; a transfer whose buffer, offset or length is not aligned to B goes through the
 * handle's bounce buffer (edge blocks read first), since a raw device takes whole blocks only.
 * RawLibWriteMediaChunks is the only writer of chains and media entries; every change ends
 * with RawLibDeviceSync.
 *
 * Safe forms: a write that exactly fills the last free chunk succeeds (only a write with bytes
 * left and no chunk to take them fails); a device whose block device, or a partition of it,
 * is mounted (/proc/self/mountinfo) is never offered by the scan; a format holds the block
 * device open O_EXCL, so a device in use is refused; chunks freed by a delete keep whole
 * blocks, so neighbours merge; a format clears any earlier header before it writes the tables.
 */
#include "svdlaccess.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "core/memory.h"
#include "core/objbase.h"
#include "hv/tracemodule.h"
#include "scsi/scsicmd.h"
#include "scsi/scsicmdset.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"

// Presents a raw block device as a library of drives and media, where a medium's data is a list of
// numbered segments built from chunks. Opening reads the header, the drive table and the media
// table, then links drives to their loaded media; chunk chains are read later, by
// RawLibMediaRefresh. Segment calls reach a medium through the drive holding it, and a new segment
// joins the chains on disk when its handle is closed. Status calls return 1 for success and 0 for
// failure, except RawLibReadChunk and RawLibReadFromSegment, where 0 is success. A device handle
// carries one position and one bounce buffer, so its users must take turns.
HV_TRACE_MODULE("RAWLIBFO")

namespace {

using svdl::Up;

/* The raw driver's bind query (linux/raw.h). */
constexpr unsigned long kRawGetBind = (0xacu << 8) | 1u;
// Passed to the raw driver by address in blockDeviceOf, so the order and types of the fields are a
// kernel interface and must stay as they are.
struct RawConfigRequest {
    int rawMinor;
    uint64_t blockMajor;
    uint64_t blockMinor;
};

// Rounds a byte count up to whole device blocks, so with 512-byte blocks 1000 becomes 1024 and
// 1024 stays. Headers, table strides and the space taken from free chunks all go through this.
int64_t up(const RawLibT* lib, int64_t x) {
    return Up(x, lib->blockSize);
}

int64_t up(const RawLibMediaT* m, int64_t x) {
    return Up(x, m->lib->blockSize);
}

/* ---- Device ---- */

bool bounceFor(RawLibHandleT* h, int64_t size, const char* who) {
    // The buffer only grows and is kept for later transfers. Its old contents are not carried
    // over, so callers must ask for the size before they put anything in it.
    if (size <= h->bounceSize)
        return true;
    // A handle whose block size is not yet known gets 512-byte alignment.
    const int64_t b = h->blockSize > 0 ? h->blockSize : 512;
    ModuleTrace(20, 0, TRACE_NORMAL, "RawLibDevicAllocBuffer: allocating %ld byte long %ld-aligned buffer",
                long(size), long(b));
    // One extra block is allocated so that an aligned start with size bytes after it fits wherever
    // malloc places the memory.
    auto* fresh = static_cast<uint8_t*>(malloc(size_t(size + b)));
    if (fresh == nullptr) {
        ModuleTrace(21, 1, TRACE_ALWAYS, "%s: failed to get %ld byte buffer for transfer", who, long(size));
        return false;
    }
    free(h->bounceAlloc);
    h->bounceAlloc = fresh;
    // Rounds the address up to a multiple of b, which works with a mask because b is a power of
    // two: with b 4096, 0x1010 becomes 0x2000. bounceAlloc keeps the address that free needs.
    h->bounce = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(fresh) + uintptr_t(b - 1)) &
                                           ~uintptr_t(b - 1));
    h->bounceSize = size;
    return true;
}

/* Whole-block transfers at the handle's (aligned) position. */
bool readAll(RawLibHandleT* h, int64_t at, uint8_t* p, int64_t n) {
    // The file offset is set afresh from the given position on every call, so nothing depends on
    // where an earlier transfer left it.
    if (lseek(h->fd, off_t(at), SEEK_SET) != off_t(at)) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "RawLibDeviceSeek(): failed to seek to %lld", (long long)at);
        return false;
    }
    while (n > 0) {
        // read may return fewer bytes than asked, so the loop goes on with the rest; a signal
        // before any data arrived just repeats the call.
        ssize_t k = read(h->fd, p, size_t(n));
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0) {
            ModuleTrace(23, 1, TRACE_ALWAYS, "RawLibDeviceRead(): failed to read %d bytes", int(n));
            return false;
        }
        // Zero means the device ended before n bytes came. It has to be a failure, since the loop
        // would otherwise never finish.
        if (k == 0) {
            ModuleTrace(24, 1, TRACE_ALWAYS, "RawLibDeviceRead(): hit end of device.");
            return false;
        }
        p += k, n -= k;
    }
    return true;
}

// Counterpart of readAll with the same demands on alignment. A failure part way leaves the blocks
// already written changed on the device.
bool writeAll(RawLibHandleT* h, int64_t at, const uint8_t* p, int64_t n) {
    if (lseek(h->fd, off_t(at), SEEK_SET) != off_t(at)) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "RawLibDeviceSeek(): failed to seek to %lld", (long long)at);
        return false;
    }
    while (n > 0) {
        ssize_t k = write(h->fd, p, size_t(n));
        if (k < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure too, because repeating it could loop for ever.
        if (k <= 0) {
            ModuleTrace(25, 1, TRACE_ALWAYS, "RawLibDeviceWrite(): failed to write %d bytes", int(n));
            return false;
        }
        p += k, n -= k;
    }
    return true;
}

// All three must be block multiples for a direct transfer: the position, the length and the memory
// address. With 512-byte blocks, a 512-byte read at 1024 into a buffer at an odd address still
// goes through the bounce buffer.
bool aligned(const RawLibHandleT* h, int64_t at, int64_t n, const void* p) {
    const int64_t b = h->blockSize;
    return at % b == 0 && n % b == 0 && reinterpret_cast<uintptr_t>(p) % uintptr_t(b) == 0;
}

/* ---- Library objects ---- */

int64_t mediaStride(const RawLibT* lib) {
    return up(lib, RAWLIB_MEDIA_BYTES);
}

int64_t driveStride(const RawLibT* lib) {
    return up(lib, RAWLIB_DRIVE_BYTES);
}

// Sets the handle's position and reads from there; on success the position ends up n bytes further
// on.
bool seekRead(RawLibHandleT* h, int64_t at, int64_t n, void* p) {
    return RawLibDeviceSeek(h, at) && RawLibDeviceRead(h, n, p);
}

bool seekWrite(RawLibHandleT* h, int64_t at, int64_t n, const void* p) {
    return RawLibDeviceSeek(h, at) && RawLibDeviceWrite(h, n, p);
}

// The medium's back link is cleared only if it still names this drive, so a medium that was
// meanwhile linked to another drive keeps that link. The drive's loadedOffset is left to the
// caller, which sets it right afterwards.
void releaseMedia(RawLibDriveT* d) {
    if (d->media != nullptr && d->media->drive == d->number)
        d->media->drive = -1;
    d->media = nullptr;
}

// The loaded offset is a parameter rather than taken from the drive, so that a load or unload can
// write the new value to disk before the object in memory changes.
svdl::DriveEntry driveEntryOf(const RawLibDriveT* d, int64_t loaded) {
    svdl::DriveEntry e;
    e.id = d->id;
    e.name = d->name;
    e.number = d->number;
    e.loaded = loaded;
    return e;
}

// Builds the disk form from the object in memory. The heads, free space and stamp must already be
// up to date, which is why RawLibWriteMediaChunks calls this after it has set them.
svdl::MediaEntry mediaEntryOf(const RawLibMediaT* m) {
    svdl::MediaEntry e;
    e.version = m->version;
    e.id = m->id;
    e.barcode = m->barcode;
    e.writeProtected = m->writeProtected ? 1 : 0;
    e.reservedFlag = m->reservedFlag ? 1 : 0;
    e.dataStart = m->dataStart;
    e.capacity = m->capacity;
    e.freeSpace = m->freeSpace;
    e.segments = int64_t(m->segments.size());
    e.usedHead = m->usedHead;
    e.freeHead = m->freeHead;
    e.stamp = m->stamp;
    return e;
}

/* A chunk offset that lies inside the medium's area with room for a header block. */
bool inArea(const RawLibMediaT* m, int64_t offset, int64_t size) {
    // Offsets and sizes come from disk and may be damaged. Comparing size with end - offset avoids
    // adding two unchecked numbers. For an area from 8192 to 16384, a chunk at 12288 may be 4096
    // bytes long but not 4608.
    const int64_t end = m->dataStart + m->capacity;
    return offset >= m->dataStart && offset < end && offset % m->lib->blockSize == 0 && size > 0 &&
           size <= end - offset;
}

std::string hexList(const uint8_t* p, int n) {
    std::string s;
    // Room for two hex digits, the comma and the terminating zero.
    char b[4];
    for (int i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x,", p[i]);
        s += b;
    }
    return s;
}

// The first segment with the number wins. The pointer leads into m->segments and is dead once that
// vector is changed or rebuilt, for example by a refresh, so it should not be kept between calls.
RawLibSegmentT* findSegment(RawLibMediaT* m, int32_t number) {
    for (auto& s : m->segments)
        if (s.number == number)
            return &s;
    return nullptr;
}

// Shared by the read and overwrite opens, which differ only in the mode that later calls check.
// The medium is refreshed first so that the segment is looked up in the chains now on disk.
RawLibSegHandleT* openForReading(RawLibDriveT* drive, int32_t segment, int32_t mode) {
    RawLibMediaT* m = drive != nullptr ? drive->media : nullptr;
    if (m == nullptr) {
        ModuleTrace(90, 1, TRACE_ALWAYS, "RawLibOpenSegment: no media in drive");
        return nullptr;
    }
    if (!RawLibMediaRefresh(m)) {
        ModuleTrace(91, 1, TRACE_ALWAYS, "RawLibOpenSegment(): failed to refresh media %s",
                    m->barcode.c_str());
        return nullptr;
    }
    RawLibSegmentT* s = findSegment(m, segment);
    // A segment without chunks is refused here, since the code below starts at chunks[0].
    if (s == nullptr || s->chunks.empty()) {
        ModuleTrace(92, 1, TRACE_ALWAYS, "RawLibOpenSegment: seg %d does not exist on media item %s",
                    int(segment), m->barcode.c_str());
        return nullptr;
    }
    auto* h = new RawLibSegHandleT;
    h->mode = mode;
    h->media = m;
    h->segment = segment;
    // Counts data only: every chunk begins with a header rounded up to whole blocks, which is
    // taken off. With a 512-byte header, chunks of 4096 and 1512 bytes give 3584 + 1000 = 4584.
    h->dataLength = 0;
    for (const auto& c : s->chunks)
        h->dataLength += c.size - up(m, RAWLIB_USED_CHUNK_BYTES);
    h->chunk = 0;
    h->chunkStart = s->chunks[0].offset;
    h->chunkEnd = s->chunks[0].offset + s->chunks[0].size;
    // Data starts behind the chunk header, so reading and overwriting never begin on the header
    // itself.
    h->position = h->chunkStart + up(m, RAWLIB_USED_CHUNK_BYTES);
    return h;
}

/* The segment a read or overwrite handle walks, or null when it went away. */
RawLibSegmentT* handleSegment(RawLibSegHandleT* h) {
    // Looked up by number on each call because a refresh rebuilds the segment list. The chunk
    // index is checked as well, since the rebuilt segment may have fewer chunks than before.
    RawLibSegmentT* s = findSegment(h->media, h->segment);
    return s != nullptr && h->chunk < s->chunks.size() ? s : nullptr;
}

/* Moves a read or overwrite handle to the next chunk of its segment; false at the last. */
bool nextChunk(RawLibSegHandleT* h, RawLibSegmentT* s) {
    // At the last chunk the handle is left untouched, so its position stays at the end of the data
    // and a further call gives the same answer.
    if (h->chunk + 1 >= s->chunks.size())
        return false;
    ++h->chunk;
    const RawLibUsedChunkT& c = s->chunks[h->chunk];
    h->chunkStart = c.offset;
    h->chunkEnd = c.offset + c.size;
    h->position = c.offset + up(h->media, RAWLIB_USED_CHUNK_BYTES);
    return true;
}

/* Takes the first free chunk for a write handle. */
bool takeFreeChunk(RawLibSegHandleT* h) {
    RawLibMediaT* m = h->media;
    // The chunk stays at the front of the free list while it is being filled. It leaves the list
    // in retireFullChunk, or is shortened in RawLibCloseSegment, so the list must not be changed
    // by others while a write handle is open.
    if (m->freeChunks.empty())
        return false;
    const RawLibFreeChunkT& f = m->freeChunks.front();
    h->chunkStart = f.offset;
    h->chunkEnd = f.offset + f.size;
    // Space for the used header is set aside now and written at close. The minimum keeps the
    // position from passing the end of a chunk smaller than that header.
    const int64_t head = std::min(up(m, RAWLIB_USED_CHUNK_BYTES), f.size);
    h->position = f.offset + head;
    // inChunk counts the header as well as the data, since it later becomes the chunk's size on
    // disk.
    h->inChunk = head;
    h->consumed += head;
    h->haveChunk = true;
    return true;
}

/* The free chunk being filled is full: it becomes a used chunk of the segment, whole. */
void retireFullChunk(RawLibSegHandleT* h) {
    RawLibMediaT* m = h->media;
    RawLibUsedChunkT u;
    u.offset = h->chunkStart;
    // The full extent is taken, so no rest is left to give back. Only memory changes here; rewrite
    // makes RawLibWriteMediaChunks put the used header on disk at close.
    u.size = h->chunkEnd - h->chunkStart;
    u.segment = h->built.number;
    u.rewrite = true;
    h->built.chunks.push_back(u);
    // Removes the front entry, which must still be the chunk that takeFreeChunk chose.
    m->freeChunks.erase(m->freeChunks.begin());
    h->haveChunk = false;
    h->inChunk = 0;
}

/* The block device behind a path: itself, or what a raw node is bound to. */
bool blockDeviceOf(const std::string& path, dev_t& out) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    if (S_ISBLK(st.st_mode)) {
        // For a block node st_rdev is the device it stands for; st_dev would be the file system
        // that holds the node.
        out = st.st_rdev;
        return true;
    }
    if (!S_ISCHR(st.st_mode))
        return false;
    // The control node can live in either place, so both are tried and one that cannot be opened
    // is passed over.
    for (const char* ctl : {"/dev/rawctl", "/dev/raw/rawctl"}) {
        int fd = open(ctl, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        RawConfigRequest q{};
        // The minor number of a raw node is the number the driver knows it by.
        q.rawMinor = int(minor(st.st_rdev));
        int rc = ioctl(fd, kRawGetBind, &q);
        close(fd);
        // A raw node that is bound to nothing reports 0:0, which must not be taken for a device.
        if (rc == 0 && (q.blockMajor != 0 || q.blockMinor != 0)) {
            out = makedev(unsigned(q.blockMajor), unsigned(q.blockMinor));
            return true;
        }
    }
    return false;
}

/* The whole disk of a block device (a partition's parent, else itself), through sysfs. */
dev_t wholeDisk(dev_t dev) {
    char link[64];
    snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(dev), minor(dev));
    // In sysfs only partitions have a file called partition, so without one the device is already
    // the whole disk.
    if (access((std::string(link) + "/partition").c_str(), F_OK) != 0)
        return dev;
    // The link leads to the partition's directory, which lies inside that of its disk, so one step
    // up gives the disk. For 8:1 this reads the dev file of the parent, 8:0.
    std::ifstream in(std::string(link) + "/../dev");
    unsigned ma = 0, mi = 0;
    char colon = 0;
    if (in >> ma >> colon >> mi && colon == ':')
        return makedev(ma, mi);
    return dev;
}

/* Whether the block device, or a partition of it, is mounted in this mount namespace. */
bool mountedDevice(dev_t dev) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    // The third field of a mountinfo line is the major:minor pair of the mounted file system.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majmin;
        if (!(fields >> id >> parent >> majmin))
            continue;
        unsigned ma = 0, mi = 0;
        // Major 0 marks file systems with no block device behind them, such as proc and tmpfs,
        // which cannot match.
        if (sscanf(majmin.c_str(), "%u:%u", &ma, &mi) != 2 || ma == 0)
            continue;
        dev_t mounted = makedev(ma, mi);
        // Tests the mounted device and its whole disk: if 8:1 is mounted, asking about 8:0 also
        // gives true.
        if (mounted == dev || wholeDisk(mounted) == dev)
            return true;
    }
    return false;
}

/* The block device's path (its DEVNAME in sysfs), for an exclusive open. */
std::string blockDevicePath(dev_t dev) {
    // Goes by device number, so the result does not depend on which name the caller used.
    // DEVNAME=sda becomes /dev/sda, and an empty string means that no name was found.
    char uevent[64];
    snprintf(uevent, sizeof uevent, "/sys/dev/block/%u:%u/uevent", major(dev), minor(dev));
    std::ifstream in(uevent);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 8, "DEVNAME=") == 0)
            return "/dev/" + line.substr(8);
    return "";
}

bool readHeaderAt(RawLibHandleT* h, svdl::LibHeader& header) {
    // The header's place is computed from the device size alone. RawLibFormat uses the same
    // function, so a change to RawLibReservedSize would make existing libraries impossible to
    // find.
    const int64_t r = RawLibReservedSize(h->deviceSize);
    const int64_t n = Up(RAWLIB_HEADER_BYTES, h->blockSize);
    std::vector<uint8_t> buf(size_t(std::max<int64_t>(n, RAWLIB_HEADER_BYTES)), 0);
    if (!RawLibDeviceSeek(h, r)) {
        ModuleTrace(60, 1, TRACE_ALWAYS, "RawLibReadLibHeader: seek failed");
        return false;
    }
    if (!RawLibDeviceRead(h, n, buf.data())) {
        ModuleTrace(61, 1, TRACE_ALWAYS, "RawLibReadLibHeader: read failed");
        return false;
    }
    // Failure here is also the normal answer for a device that was never formatted;
    // RawLibScanRawDevices uses it to tell the two kinds apart.
    if (!svdl::GetLibHeader(buf.data(), header)) {
        ModuleTrace(62, 1, TRACE_ALWAYS, "RawLibReadLibHeader: magic check failure");
        return false;
    }
    return true;
}

} // namespace

extern "C" {

/* ==== Device ==== */

int32_t RawLibGetDevInfo(const char* path, int32_t* blockSize, int64_t* deviceSize, char** description) {
    ScsiFdO* scsi = ScsiCreateFdObject(path, nullptr);
    if (scsi == nullptr || ScsiOpen(scsi) != 0) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "RawLibGetDevInfo(): failed to open SCSI handle");
        ObjRelease(&scsi);
        return 0;
    }
    uint8_t data[100] = {};
    auto capacity = [&](bool sixteen) {
        ScsiCmdO* c = scsi->command;
        // The command object is reused for both attempts, so it and the data buffer are cleared
        // first and nothing from the shorter command leaks into the longer one.
        memset(c, 0, sizeof *c);
        memset(data, 0, sizeof data);
        c->cdbLength = sixteen ? 16 : 10;
        // 0x25 is READ CAPACITY(10). 0x9E with service action 0x10 is READ CAPACITY(16), which
        // also needs its allocation length in the CDB; the 100 there matches the size of data.
        c->cdb[0] = sixteen ? 0x9E : 0x25;
        if (sixteen) {
            c->cdb[1] = 0x10;
            c->cdb[13] = 100;
        }
        c->data = data;
        c->dataLength = sizeof data;
        c->direction = SCSI_DIR_IN;
        c->timeout = 5;
        return ScsiCmd(scsi, 0) == 0;
    };
    int64_t blocks = 0, bsize = 0;
    bool ok = capacity(false);
    if (ok) {
        // The device answers with the big-endian number of its last block, so the count is one
        // more: 0x0003FFFF gives 262144 blocks, or 128 MiB at 512 bytes. The sum is done in 64
        // bits so that 0xFFFFFFFF does not wrap.
        blocks = int64_t((uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) |
                         data[3]) +
                 1;
        bsize = int64_t((uint32_t(data[4]) << 24) | (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) |
                        data[7]);
        // 0xFFFFFFFF in the short answer means that the size does not fit in 32 bits. Setting the
        // count to 0 sends the code on to the 16-byte command.
        if (blocks == int64_t(0x100000000LL))
            blocks = 0;
    }
    if (!ok || blocks == 0) {
        ModuleTrace(31, 0, TRACE_NORMAL, "RawLibGetDevInfo : trying READ CAPACITY(16)");
        ok = capacity(true);
        if (ok) {
            // The long form carries the last block number in 8 bytes, followed by the block length
            // in 4.
            uint64_t last = 0;
            for (int i = 0; i < 8; ++i)
                last = last << 8 | data[i];
            blocks = int64_t(last + 1);
            bsize = int64_t((uint32_t(data[8]) << 24) | (uint32_t(data[9]) << 16) |
                            (uint32_t(data[10]) << 8) | data[11]);
        }
    }
    // A command that failed and an answer with no blocks or no block length are refused alike, so
    // later code can divide by the block size.
    if (!ok || blocks <= 0 || bsize <= 0) {
        ModuleTrace(32, 1, TRACE_ALWAYS, "RawLibGetSizes(): failed to do READ CAPACITY command");
        ScsiClose(scsi);
        ObjRelease(&scsi);
        return 0;
    }
    if (blockSize != nullptr)
        *blockSize = int32_t(bsize);
    if (deviceSize != nullptr)
        *deviceSize = blocks * bsize;
    if (description != nullptr) {
        std::string d = std::string(scsi->vendor != nullptr ? scsi->vendor : "") + " " +
                        (scsi->product != nullptr ? scsi->product : "") +
                        ", rev=" + (scsi->revision != nullptr ? scsi->revision : "");
        *description = strdup(d.c_str());
    }
    ScsiClose(scsi);
    ObjRelease(&scsi);
    return 1;
}

// Opens the node and learns its geometry, or returns null with nothing left open. The SCSI lookup
// tables are set up once, before the first device is examined.
RawLibHandleT* RawLibOpenDevice(const char* path) {
    static bool tables = false;
    if (!tables) {
        ScsiInitLookupTables(nullptr);
        tables = true;
    }
    if (path == nullptr)
        return nullptr;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "RawLibOpenDevice: failed to open %s, errno == %ld", path,
                    long(errno));
        return nullptr;
    }
    auto* h = new RawLibHandleT;
    h->fd = fd;
    h->path = path;
    char* description = nullptr;
    // The block size must be a power of two for the mask in bounceFor, and at most
    // RAWLIB_ENTRY_READ, so that one table read covers at least a whole block.
    if (!RawLibGetDevInfo(path, &h->blockSize, &h->deviceSize, &description) ||
        h->blockSize > RAWLIB_ENTRY_READ || (h->blockSize & (h->blockSize - 1)) != 0) {
        ModuleTrace(34, 1, TRACE_ALWAYS,
                    "RawLibOpenDevice: Scsi passthrough device examination of '%s' failed", path);
        free(description);
        close(fd);
        delete h;
        return nullptr;
    }
    h->description = description;
    free(description);
    return h;
}

// Only records the position; the system call comes with the transfer. An offset equal to the
// device size is accepted, though a read or write of any bytes from there fails.
int32_t RawLibDeviceSeek(RawLibHandleT* h, int64_t offset) {
    if (h == nullptr || h->fd < 0 || offset < 0 || offset > h->deviceSize) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "RawLibDeviceSeek(): failed to seek to %lld", (long long)offset);
        return 0;
    }
    h->position = offset;
    return 1;
}

// Reads size bytes at the handle's position and moves it on, but only on success. After a failure
// the position is unchanged and the buffer may be partly filled.
int32_t RawLibDeviceRead(RawLibHandleT* h, int64_t size, void* buffer) {
    if (h == nullptr || h->fd < 0 || size < 0 || buffer == nullptr)
        return 0;
    if (h->position + size > h->deviceSize) {
        ModuleTrace(24, 1, TRACE_ALWAYS, "RawLibDeviceRead(): hit end of device.");
        return 0;
    }
    const int64_t b = h->blockSize;
    if (aligned(h, h->position, size, buffer)) {
        if (!readAll(h, h->position, static_cast<uint8_t*>(buffer), size))
            return 0;
    } else {
        // Widens the range to whole blocks. With 4096-byte blocks, 5000 bytes at 4196 become the
        // range 4096 to 12288, and the caller's bytes begin 100 into the bounce buffer.
        const int64_t start = h->position / b * b, end = Up(h->position + size, b);
        if (!bounceFor(h, end - start, "RawLibDeviceRead") || !readAll(h, start, h->bounce, end - start))
            return 0;
        memcpy(buffer, h->bounce + (h->position - start), size_t(size));
    }
    h->position += size;
    return 1;
}

// Same position rules as RawLibDeviceRead. An unaligned write reads the edge blocks, lays the new
// bytes over them and writes whole blocks back, so it costs extra reads and is not atomic.
int32_t RawLibDeviceWrite(RawLibHandleT* h, int64_t size, const void* buffer) {
    if (h == nullptr || h->fd < 0 || size < 0 || buffer == nullptr)
        return 0;
    if (h->position + size > h->deviceSize) {
        ModuleTrace(25, 1, TRACE_ALWAYS, "RawLibDeviceWrite(): failed to write %d bytes", int(size));
        return 0;
    }
    const int64_t b = h->blockSize;
    if (aligned(h, h->position, size, buffer)) {
        if (!writeAll(h, h->position, static_cast<const uint8_t*>(buffer), size))
            return 0;
    } else {
        const int64_t start = h->position / b * b, end = Up(h->position + size, b);
        if (!bounceFor(h, end - start, "RawLibDeviceWrite"))
            return 0;
        /* The blocks this write only partly covers keep the bytes around it. */
        if (start != h->position && !readAll(h, start, h->bounce, b))
            return 0;
        // The last block is read only if the write ends inside it. It goes to the place in the
        // bounce buffer that matches its place on disk; for the range 4096 to 12288 that is offset
        // 4096.
        if (end != h->position + size && !readAll(h, end - b, h->bounce + (end - b - start), b))
            return 0;
        memcpy(h->bounce + (h->position - start), buffer, size_t(size));
        if (!writeAll(h, start, h->bounce, end - start))
            return 0;
    }
    h->position += size;
    return 1;
}

int32_t RawLibDeviceSync(RawLibHandleT* h) {
    if (h == nullptr || h->fd < 0)
        return 0;
    int32_t ok = 1;
    // BLKFLSBUF writes out and drops the kernel's cached buffers for the block device. A failure
    // is only traced and does not change the result.
    if (ioctl(h->fd, BLKFLSBUF, 0) != 0) {
        ModuleTrace(35, 1, TRACE_ALWAYS, "RawLibDeviceSync: BLKFLSBUF ioctl failed, errno==%d", errno);
    }
    // EINVAL means that this kind of file does not support fsync, and is not counted as a failure.
    // Any other error makes the result 0.
    if (fsync(h->fd) != 0 && errno != EINVAL) {
        ModuleTrace(36, 1, TRACE_ALWAYS, "RawLibDeviceSync: fsync() failed, errno==%d", errno);
        ok = 0;
    }
    return ok;
}

// Frees the handle in every case, so it must not be used afterwards. A failed final fsync is
// traced but does not alter the return value.
int32_t RawLibCloseDevice(RawLibHandleT* h) {
    if (h == nullptr)
        return 0;
    if (h->fd >= 0) {
        if (fsync(h->fd) != 0 && errno != EINVAL)
            ModuleTrace(36, 1, TRACE_ALWAYS, "RawLibDeviceSync: fsync() failed, errno==%d", errno);
        close(h->fd);
    }
    free(h->bounceAlloc);
    delete h;
    return 1;
}

/* ==== Format ==== */

int32_t RawLibFormat(RawLibHandleT* h, int64_t header, int64_t driveTable, int64_t mediaTable, int32_t drives,
                     int32_t media, int64_t mediaSize, const char* name, const char* prefix) {
    if (h == nullptr || h->deviceSize <= 0 || h->blockSize <= 0) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "RawLibFormat: could not get size metrics");
        return 0;
    }
    const int64_t r = RawLibReservedSize(h->deviceSize);
    RawLibFormatSizesT sz{};
    // Fills sz with the rounded sizes of the areas, and everything below places data by those
    // numbers rather than by the raw arguments.
    if (!RawLibCheckFormatParams(h->deviceSize, h->blockSize, r, header, driveTable, mediaTable, drives,
                                 media, mediaSize, &sz)) {
        ModuleTrace(41, 1, TRACE_ALWAYS, "RawLibFormat: insufficient space (%lldbytes needed, %lldon device.",
                    (long long)sz.total, (long long)h->deviceSize);
        return 0;
    }
    /* Held for the whole format: a device that is mounted or otherwise in use is refused. */
    dev_t dev{};
    int excl = -1;
    if (blockDeviceOf(h->path, dev)) {
        std::string block = blockDevicePath(dev);
        if (!block.empty()) {
            // O_EXCL without O_CREAT has a special meaning on a block device: the open fails while
            // the system is using the device, for instance through a mount.
            excl = open(block.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
            if (excl < 0) {
                ModuleTrace(42, 1, TRACE_ALWAYS, "RawLibFormat: %s is in use (errno == %ld), not formatting",
                            block.c_str(), long(errno));
                return 0;
            }
        }
    }
    // Releases the exclusive hold on every way out, including the early returns below.
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0)
                close(fd);
        }
    } closer{excl};

    /* A header left by an earlier format goes first: cut short, this one leaves no library
     * rather than the old header over new tables. */
    {
        std::vector<uint8_t> zero(size_t(sz.header), 0);
        if (!seekWrite(h, r, sz.header, zero.data()) || !RawLibDeviceSync(h)) {
            ModuleTrace(50, 1, TRACE_ALWAYS, "RawLibFormat: failed to clear the library header");
            return 0;
        }
    }
    const std::string pfx = prefix != nullptr ? prefix : "";
    const int64_t b = h->blockSize;
    // The areas follow one another: header at r, then the drive table, the media table and the
    // data areas. Medium i begins at dataBase + i * sz.mediaSize, so the third medium lies two
    // media sizes into the data.
    const int64_t driveBase = r + sz.header, mediaBase = r + sz.header + sz.driveTable;
    const int64_t dataBase = mediaBase + sz.mediaTable;
    const int64_t dStride = Up(RAWLIB_DRIVE_BYTES, b);
    std::vector<uint8_t> buf(size_t(dStride), 0);
    for (int32_t i = 0; i < drives; ++i) {
        svdl::DriveEntry d;
        UniqueCreate(&d.id);
        char n[64];
        // Drives are numbered from 1: with the prefix LIB the first drive is called LIB-1.
        snprintf(n, sizeof n, "%s-%ld", pfx.c_str(), long(i + 1));
        d.name = n;
        d.number = i + 1;
        // The buffer is reused, so the last entry's bytes are cleared before the next one is
        // built.
        std::fill(buf.begin(), buf.end(), 0);
        svdl::PutDriveEntry(buf.data(), d);
        if (!RawLibDeviceSeek(h, driveBase + i * dStride)) {
            ModuleTrace(43, 1, TRACE_ALWAYS, "RawLibInitDriveTable: seek failed");
            return 0;
        }
        if (!RawLibDeviceWrite(h, dStride, buf.data())) {
            ModuleTrace(44, 1, TRACE_ALWAYS, "RawLibInitDriveTable: write failed");
            return 0;
        }
        ModuleTrace(45, 0, TRACE_NORMAL, "RawInitDriveTable: wrote drive %d", int(i + 1));
    }
    /* The media are blanked through a library object of their own (no header on disk yet). */
    RawLibT lib;
    // RawLibBlankMedia and the chain writer need only the device, sizes and table offsets from the
    // library, so this local object carries just those. The media point to it and are gone before
    // it is.
    lib.device = h;
    lib.blockSize = h->blockSize;
    lib.deviceSize = h->deviceSize;
    lib.media = media;
    lib.mediaTable = mediaBase;
    for (int32_t i = 0; i < media; ++i) {
        auto m = std::make_unique<RawLibMediaT>();
        m->lib = &lib;
        UniqueCreate(&m->id);
        char bc[96];
        // Three digits are a minimum width: with the prefix LIB the first barcode is LIB001 and
        // the thousandth is LIB1000.
        snprintf(bc, sizeof bc, "%s%03ld", pfx.c_str(), long(i + 1));
        m->barcode = bc;
        m->entryOffset = mediaBase + i * Up(RAWLIB_MEDIA_BYTES, b);
        m->dataStart = dataBase + i * sz.mediaSize;
        // One free chunk will span the whole area. The free space set here is replaced by the
        // chain writer, which takes the chunk header off.
        m->capacity = m->freeSpace = sz.mediaSize;
        m->address = i;
        m->number = i + 1;
        if (!RawLibBlankMedia(m.get())) {
            ModuleTrace(46, 1, TRACE_ALWAYS, "RawLibInitMedia: failed to write blank media");
            return 0;
        }
        ModuleTrace(47, 0, TRACE_NORMAL, "RawLibInitMedia: blank media %s written okay", bc);
    }
    /* Last: a format cut short leaves no valid header behind. */
    svdl::LibHeader lh;
    UniqueCreate(&lh.id);
    lh.name = name != nullptr ? name : "";
    lh.blockSize = b;
    lh.version = 1;
    lh.drives = drives;
    lh.media = media;
    // Both table offsets are stored as absolute device positions, so opening the library does not
    // have to repeat the layout arithmetic.
    lh.driveTable = driveBase;
    lh.mediaTable = mediaBase;
    lh.driveVendor = "Ostrale";
    lh.driveProduct = "SVDL Channel";
    lh.libVendor = "Ostrale";
    lh.libProduct = "SVDL";
    std::vector<uint8_t> hb(size_t(sz.header), 0);
    svdl::PutLibHeader(hb.data(), lh);
    if (!seekWrite(h, r, sz.header, hb.data()) || !RawLibDeviceSync(h)) {
        ModuleTrace(48, 1, TRACE_ALWAYS, "RawLibFormat: failed to write the library header");
        return 0;
    }
    ModuleTrace(49, 0, TRACE_NORMAL, "RawLibFormat(): Succeeded");
    return 1;
}

/* ==== Open ==== */

int32_t RawLibReadLibHeader(RawLibT* lib) {
    svdl::LibHeader h;
    if (lib == nullptr || lib->device == nullptr || !readHeaderAt(lib->device, h))
        return 0;
    const int64_t stride = Up(RAWLIB_DRIVE_BYTES, lib->device->blockSize);
    const int64_t mstride = Up(RAWLIB_MEDIA_BYTES, lib->device->blockSize);
    /* Counts and offsets must describe tables that lie on the device. */
    if (h.drives <= 0 || h.media <= 0 || h.drives > 1000000 || h.media > 1000000 || h.driveTable <= 0 ||
        h.mediaTable <= 0 || h.driveTable + h.drives * stride > lib->device->deviceSize ||
        h.mediaTable + h.media * mstride > lib->device->deviceSize) {
        ModuleTrace(63, 1, TRACE_ALWAYS, "RawLibReadLibHeader: header describes no usable tables");
        return 0;
    }
    lib->id = h.id;
    lib->name = h.name;
    // Block size and device size come from the open device, not from the stored header, and table
    // strides are worked out from that block size.
    lib->blockSize = lib->device->blockSize;
    lib->deviceSize = lib->device->deviceSize;
    lib->version = int32_t(h.version);
    lib->drives = int32_t(h.drives);
    lib->media = int32_t(h.media);
    lib->driveTable = h.driveTable;
    lib->mediaTable = h.mediaTable;
    lib->driveVendor = h.driveVendor;
    lib->driveProduct = h.driveProduct;
    lib->libVendor = h.libVendor;
    lib->libProduct = h.libProduct;
    return 1;
}

// Rebuilds the drive list from disk, which ends the life of the earlier drive objects. Needs the
// counts and offsets that RawLibReadLibHeader sets. Media links stay empty until
// RawLibResolveLoadedMedia.
int32_t RawLibReadDriveTable(RawLibT* lib) {
    lib->driveList.clear();
    std::vector<uint8_t> buf(RAWLIB_ENTRY_READ);
    for (int32_t i = 0; i < lib->drives; ++i) {
        const int64_t at = lib->driveTable + i * driveStride(lib);
        svdl::DriveEntry e;
        // RAWLIB_ENTRY_READ may reach beyond the entry, so the length is cut where the device
        // ends.
        if (!seekRead(lib->device, at, std::min<int64_t>(RAWLIB_ENTRY_READ, lib->deviceSize - at),
                      buf.data()))
            return 0;
        if (!svdl::GetDriveEntry(buf.data(), e)) {
            ModuleTrace(64, 1, TRACE_ALWAYS, "RawLibReadDrive: magic check failure at%lld", (long long)at);
            return 0;
        }
        auto d = std::make_unique<RawLibDriveT>();
        d->id = e.id;
        d->entryOffset = at;
        d->loadedOffset = e.loaded;
        d->name = e.name;
        d->number = int32_t(e.number);
        d->index = i + 1;
        // Drives are addressed after the media: with 20 media, the first drive gets address 20.
        // RawLibBuildSlotArray relies on this.
        d->address = lib->media + i;
        d->lib = lib;
        lib->driveList.push_back(std::move(d));
    }
    return 1;
}

// Rebuilds the media list from the entries only; the chunk chains are not touched, which keeps
// opening a library with many media cheap.
int32_t RawLibReadMediaTable(RawLibT* lib) {
    lib->mediaList.clear();
    std::vector<uint8_t> buf(RAWLIB_ENTRY_READ);
    for (int32_t i = 0; i < lib->media; ++i) {
        const int64_t at = lib->mediaTable + i * mediaStride(lib);
        svdl::MediaEntry e;
        if (!seekRead(lib->device, at, std::min<int64_t>(RAWLIB_ENTRY_READ, lib->deviceSize - at),
                      buf.data()))
            return 0;
        if (!svdl::GetMediaEntry(buf.data(), e)) {
            ModuleTrace(65, 1, TRACE_ALWAYS, "RawLibReadMedia: magic check failure at%lld", (long long)at);
            return 0;
        }
        auto m = std::make_unique<RawLibMediaT>();
        m->lib = lib;
        m->id = e.id;
        m->entryOffset = at;
        m->dataStart = e.dataStart;
        m->capacity = e.capacity;
        m->freeSpace = e.freeSpace;
        m->usedHead = e.usedHead;
        m->freeHead = e.freeHead;
        m->version = int32_t(e.version);
        m->barcode = e.barcode;
        m->writeProtected = e.writeProtected != 0;
        m->reservedFlag = e.reservedFlag != 0;
        m->address = i;
        m->number = i + 1;
        // An invalid stamp never counts as unchanged, so the first RawLibMediaRefresh is sure to
        // read the chains.
        UniqueInvalidate(&m->stamp);
        // The data area must lie on the device, because the later chunk checks only compare chunks
        // with this area.
        if (m->dataStart <= 0 || m->capacity <= 0 || m->dataStart + m->capacity > lib->deviceSize) {
            ModuleTrace(66, 1, TRACE_ALWAYS, "RawLibReadMedia: media %s has no usable data area",
                        m->barcode.c_str());
            return 0;
        }
        lib->mediaList.push_back(std::move(m));
    }
    return 1;
}

int32_t RawLibBuildSlotArray(RawLibT* lib) {
    // One table over both kinds: indexes below lib->media lead to media, the rest to drives. The
    // pointers are borrowed from the two lists, so the table must be built again whenever those
    // are reread.
    lib->slots.assign(size_t(lib->media + lib->drives), nullptr);
    for (auto& m : lib->mediaList)
        lib->slots[size_t(m->address)] = m.get();
    for (auto& d : lib->driveList)
        lib->slots[size_t(d->address)] = d.get();
    return 1;
}

// Turns an entry offset stored in a drive into the medium. With the table at 65536 and a stride of
// 512, offset 66560 gives index 2. Offsets outside the table or between entries return null.
RawLibMediaT* GetMediaFromOffset(RawLibT* lib, int64_t offset) {
    if (lib == nullptr || lib->mediaList.empty())
        return nullptr;
    const int64_t stride = mediaStride(lib);
    const int64_t last = lib->mediaTable + (int64_t(lib->mediaList.size()) - 1) * stride;
    if (offset < lib->mediaTable || offset > last || (offset - lib->mediaTable) % stride != 0) {
        ModuleTrace(67, 1, TRACE_ALWAYS,
                    "GetMediaFromOffset: bad offset (offset == %lld, table base == %lld, block "
                    "size == %d)",
                    (long long)offset, (long long)lib->mediaTable, int(lib->blockSize));
        return nullptr;
    }
    RawLibMediaT* m = lib->mediaList[size_t((offset - lib->mediaTable) / stride)].get();
    // Checks the result against the offset the medium was read from, in case the list and the
    // table no longer match.
    if (m->entryOffset != offset) {
        ModuleTrace(68, 1, TRACE_ALWAYS, "GetMediaFromOffset(): offset mismatch, %lld vs %lld",
                    (long long)m->entryOffset, (long long)offset);
        return nullptr;
    }
    return m;
}

// Runs after both tables have been read. An offset of 0 stands for an empty drive; one that leads
// to no medium fails the whole open.
int32_t RawLibResolveLoadedMedia(RawLibT* lib) {
    for (auto& d : lib->driveList) {
        if (d->loadedOffset == 0)
            continue;
        RawLibMediaT* m = GetMediaFromOffset(lib, d->loadedOffset);
        if (m == nullptr) {
            ModuleTrace(69, 1, TRACE_ALWAYS,
                        "RawLibResolveLoadedMedia: failed to find media offset %lld in drive %d",
                        (long long)d->loadedOffset, int(d->number));
            return 0;
        }
        d->media = m;
        m->drive = d->number;
    }
    return 1;
}

namespace {

// The order is fixed: the header gives the table positions, and linking needs both lists. Without
// media, drives still hold their loadedOffset but no media pointer.
int32_t readTables(RawLibT* lib, bool withMedia) {
    if (!RawLibReadLibHeader(lib)) {
        ModuleTrace(70, 1, TRACE_ALWAYS, "RawLibOpen : failed to get library header");
        return 0;
    }
    if (!RawLibReadDriveTable(lib)) {
        ModuleTrace(71, 1, TRACE_ALWAYS, "RawLibOpen : failed to get drive table");
        return 0;
    }
    if (withMedia &&
        (!RawLibReadMediaTable(lib) || !RawLibBuildSlotArray(lib) || !RawLibResolveLoadedMedia(lib)))
        return 0;
    return 1;
}

} // namespace

// The library owns the device handle from here on, so a failure while reading the tables is
// cleaned up by RawLibClose alone.
RawLibT* RawLibOpen(const char* path, int32_t withMedia) {
    RawLibHandleT* h = RawLibOpenDevice(path);
    if (h == nullptr) {
        ModuleTrace(72, 1, TRACE_ALWAYS, "RawLibOpen : failed to open device %s",
                    path != nullptr ? path : "");
        return nullptr;
    }
    auto* lib = new RawLibT;
    lib->device = h;
    lib->path = path;
    lib->withMedia = withMedia != 0;
    if (!readTables(lib, withMedia != 0)) {
        RawLibClose(lib);
        return nullptr;
    }
    return lib;
}

// Opens the device again after RawLibCloseLibDevice and reads the tables anew. Drive and media
// objects are built afresh, so pointers taken before this call must be dropped.
int32_t RawLibReOpen(RawLibT* lib) {
    if (lib == nullptr) {
        ModuleTrace(73, 1, TRACE_ALWAYS, "RawLibReOpen: bad library object passed");
        return 0;
    }
    if (lib->device != nullptr) {
        ModuleTrace(74, 1, TRACE_ALWAYS, "RawLibReOpen: handle already open");
        return 0;
    }
    lib->device = RawLibOpenDevice(lib->path.c_str());
    if (lib->device == nullptr)
        return 0;
    return readTables(lib, lib->withMedia);
}

// Gives up the device but keeps the library object and its path, which RawLibReOpen needs. The
// null device marks the closed state.
int32_t RawLibCloseLibDevice(RawLibT* lib) {
    if (lib == nullptr || lib->device == nullptr)
        return 0;
    RawLibCloseDevice(lib->device);
    lib->device = nullptr;
    return 1;
}

// Deletes the library along with the handle if that is still open; drives and media belong to the
// library and go with it.
int32_t RawLibClose(RawLibT* lib) {
    if (lib == nullptr)
        return 0;
    if (lib->device != nullptr)
        RawLibCloseDevice(lib->device);
    delete lib;
    return 1;
}

RawLibDriveT* RawLibFindDrive(RawLibT* lib, int32_t number) {
    if (lib == nullptr)
        return nullptr;
    for (auto& d : lib->driveList)
        if (d->number == number)
            return d.get();
    return nullptr;
}

/* ==== Drives ==== */

int32_t RawLibDriveWriteMediaOffset(RawLibDriveT* d, int64_t offset) {
    // Writes the complete entry, padded with zeros to its stride, from what is in memory plus the
    // given offset. The drive object itself is not changed; callers do that after the write has
    // succeeded.
    RawLibT* lib = d->lib;
    std::vector<uint8_t> buf(size_t(driveStride(lib)), 0);
    svdl::PutDriveEntry(buf.data(), driveEntryOf(d, offset));
    return seekWrite(lib->device, d->entryOffset, int64_t(buf.size()), buf.data()) ? 1 : 0;
}

int32_t RawLibDriveRefresh(RawLibDriveT* d) {
    if (d == nullptr || d->lib == nullptr || d->lib->device == nullptr)
        return 0;
    RawLibT* lib = d->lib;
    // Flushing first drops cached buffers, so the read below can see an entry that was changed on
    // the device by someone else.
    RawLibDeviceSync(lib->device);
    std::vector<uint8_t> buf(RAWLIB_ENTRY_READ);
    svdl::DriveEntry e;
    if (!seekRead(lib->device, d->entryOffset, RAWLIB_ENTRY_READ, buf.data()) ||
        !svdl::GetDriveEntry(buf.data(), e)) {
        ModuleTrace(80, 1, TRACE_ALWAYS, "RawLibDriveRefresh(): failed to read drive entry");
        return 0;
    }
    // Nothing to do only if the offset is the same and the object agrees with it: an offset
    // without a media pointer, or a pointer without an offset, goes through the update below.
    if (e.loaded == d->loadedOffset && (e.loaded == 0) == (d->media == nullptr)) {
        ModuleTrace(81, 0, TRACE_NORMAL, "RawLibDriveRefresh: drive %d: offset unchanged at %lld",
                    int(d->number), (long long)e.loaded);
        return 1;
    }
    ModuleTrace(82, 0, TRACE_NORMAL, "RawLibDriveRefresh: drive %d: offset changed from %lld to %lld",
                int(d->number), (long long)d->loadedOffset, (long long)e.loaded);
    releaseMedia(d);
    if (e.loaded != 0) {
        RawLibMediaT* m = GetMediaFromOffset(lib, e.loaded);
        if (m == nullptr) {
            ModuleTrace(83, 1, TRACE_ALWAYS, "RawLibDriveRefresh: failed to correlate offset %lld to media",
                        (long long)e.loaded);
            // The drive counts as empty in memory while the disk still names something, so the
            // next refresh sees a difference and tries again.
            d->loadedOffset = 0;
            return 0;
        }
        d->media = m;
        m->drive = d->number;
    }
    d->loadedOffset = e.loaded;
    return 1;
}

int32_t RawLibDriveLoadMedia(RawLibDriveT* d, RawLibMediaT* m) {
    if (d == nullptr) {
        ModuleTrace(84, 1, TRACE_ALWAYS, "RawLibDriveLoadMedia: null drive passed");
        return 0;
    }
    if (m == nullptr) {
        ModuleTrace(85, 1, TRACE_ALWAYS, "RawLibDriveLoadMedia: null media passed");
        return 0;
    }
    ModuleTrace(86, 0, TRACE_NORMAL, "RawLibDriveLoadMedia: loading %s into drive %d", m->barcode.c_str(),
                int(d->number));
    // Disk first, memory second: if the write fails, the old offset is put back on disk and the
    // objects in memory still describe the earlier state.
    if (!RawLibDriveWriteMediaOffset(d, m->entryOffset)) {
        ModuleTrace(87, 1, TRACE_ALWAYS, "RawLibDriveLoadMedia: failed to write offset");
        RawLibDriveWriteMediaOffset(d, d->loadedOffset);
        return 0;
    }
    // The medium loaded before is let go before the new one is linked, so that it does not go on
    // naming this drive.
    releaseMedia(d);
    d->loadedOffset = m->entryOffset;
    d->media = m;
    m->drive = d->number;
    RawLibDeviceSync(d->lib->device);
    return 1;
}

int32_t RawLibDriveUnloadMedia(RawLibDriveT* d) {
    if (d == nullptr || d->media == nullptr) {
        ModuleTrace(88, 1, TRACE_ALWAYS, "RawLibDriveUnloadMedia: drive %d does not contain media",
                    d != nullptr ? int(d->number) : -1);
        return 0;
    }
    ModuleTrace(89, 0, TRACE_NORMAL, "RawLibDriveUnloadMedia: unloading %s from drive %d",
                d->media->barcode.c_str(), int(d->number));
    // Writes 0, the mark for an empty drive, before the link in memory is undone; a failure puts
    // the old offset back, as in RawLibDriveLoadMedia.
    if (!RawLibDriveWriteMediaOffset(d, 0)) {
        ModuleTrace(93, 1, TRACE_ALWAYS, "RawLibDriveUnloadMedia: failed to write offset");
        RawLibDriveWriteMediaOffset(d, d->loadedOffset);
        return 0;
    }
    releaseMedia(d);
    d->loadedOffset = 0;
    RawLibDeviceSync(d->lib->device);
    return 1;
}

/* ==== Media and chains ==== */

int32_t RawLibReadChunk(RawLibMediaT* m, int64_t offset, int32_t expectUsed, void* header) {
    RawLibT* lib = m->lib;
    std::vector<uint8_t> buf(RAWLIB_ENTRY_READ);
    // Near the end of the device less than a full read is left, which is fine as long as a used
    // header still fits.
    const int64_t n = std::min<int64_t>(RAWLIB_ENTRY_READ, lib->deviceSize - offset);
    if (n < RAWLIB_USED_CHUNK_BYTES || !seekRead(lib->device, offset, n, buf.data()))
        return 1;
    if (expectUsed ? svdl::GetUsedChunk(buf.data(), *static_cast<svdl::UsedChunk*>(header))
                   : svdl::GetFreeChunk(buf.data(), *static_cast<svdl::FreeChunk*>(header)))
        return 0;
    if (expectUsed && svdl::HasMagic(buf.data(), svdl::Magic::Free)) {
        ModuleTrace(100, 1, TRACE_ALWAYS, "RawLibReadChunk: unexpected free chunk encountered at %lld",
                    (long long)offset);
        return 3;
    }
    if (!expectUsed && svdl::HasMagic(buf.data(), svdl::Magic::Used)) {
        ModuleTrace(101, 1, TRACE_ALWAYS, "RawLibReadChunk: unexpected used chunk encountered at %lld",
                    (long long)offset);
        return 2;
    }
    ModuleTrace(102, 1, TRACE_ALWAYS, "RawLibReadChunk: magic check failure for %s chunk at %lld",
                expectUsed ? "used" : "free", (long long)offset);
    int len = 0;
    const uint8_t* want = svdl::MagicBytes(expectUsed ? svdl::Magic::Used : svdl::Magic::Free, &len);
    ModuleTrace(103, 1, TRACE_ALWAYS, "Expected %s, got %s", hexList(want, len).c_str(),
                hexList(buf.data(), len).c_str());
    return 1;
}

int32_t RawLibScanFreeChunks(RawLibMediaT* m) {
    m->freeChunks.clear();
    int64_t at = m->freeHead;
    bool repairNext = false;
    /* Each chunk takes at least one block: a longer walk is a loop in the chain. */
    for (int64_t guard = m->capacity / m->lib->blockSize + 1; at != 0 && guard > 0; --guard) {
        svdl::FreeChunk f;
        int32_t rc = RawLibReadChunk(m, at, 0, &f);
        // A used chunk in the free chain can be left by an interrupted update, since chunk headers
        // are written before the media entry that holds the chain heads. The walk steps over it to
        // the chunk that lies next on the device.
        if (rc == 2) {
            svdl::UsedChunk u;
            if (RawLibReadChunk(m, at, 1, &u) != 0 || !inArea(m, at, u.size)) {
                ModuleTrace(104, 1, TRACE_ALWAYS,
                            "RawLibScanFreeChunks: could not recover from encountered used chunk");
                return 0;
            }
            // The next chunk starts on a block boundary: with 512-byte blocks, a used chunk of
            // 1512 bytes at 81920 leads on to 83456. Reaching the end of the area ends the chain.
            at += up(m, u.size);
            at = at >= m->dataStart + m->capacity ? 0 : at;
            // Two marks: the next chunk found gets its header rewritten, and RawLibMediaRefresh
            // writes the repaired chains back.
            repairNext = m->rewriteChains = true;
            continue;
        }
        if (rc != 0 || !inArea(m, at, f.size)) {
            ModuleTrace(105, 1, TRACE_ALWAYS, "RawLibScanFreeChunks: failed to read chunk %d in list",
                        int(m->freeChunks.size()));
            return 0;
        }
        RawLibFreeChunkT c;
        c.offset = at;
        c.size = f.size;
        c.next = f.next;
        // Remembers what the disk holds, so that the writer can tell whether this header has to be
        // written at all.
        c.diskNext = f.next;
        c.rewrite = repairNext;
        repairNext = false;
        m->freeChunks.push_back(c);
        at = f.next;
    }
    // A position other than 0 means that the guard ran out. A medium of 1 MiB with 512-byte blocks
    // allows 2049 steps.
    return at == 0 ? 1 : 0;
}

// Follows next within a segment, and at its last chunk follows nextSegment to the first chunk of
// the next one. Chain order, not number order, decides the order of m->segments.
int32_t RawLibScanSegments(RawLibMediaT* m) {
    m->segments.clear();
    int64_t at = m->usedHead;
    bool newSegment = true;
    bool repairNext = false;
    for (int64_t guard = m->capacity / m->lib->blockSize + 1; at != 0 && guard > 0; --guard) {
        svdl::UsedChunk u;
        int32_t rc = RawLibReadChunk(m, at, 1, &u);
        // Mirror of the case in RawLibScanFreeChunks: a free chunk in the used chain is stepped
        // over by its size and the chains are marked for rewriting.
        if (rc == 3) {
            svdl::FreeChunk f;
            if (RawLibReadChunk(m, at, 0, &f) != 0 || !inArea(m, at, f.size)) {
                ModuleTrace(106, 1, TRACE_ALWAYS,
                            "RawLibScanUsedChunks: could not recover from encountered free chunk");
                return 0;
            }
            at += up(m, f.size);
            at = at >= m->dataStart + m->capacity ? 0 : at;
            repairNext = m->rewriteChains = true;
            continue;
        }
        // Besides lying in the area, a used chunk must be large enough for its own header, or its
        // data length would come out negative.
        if (rc != 0 || !inArea(m, at, u.size) || u.size < up(m, RAWLIB_USED_CHUNK_BYTES)) {
            ModuleTrace(107, 1, TRACE_ALWAYS, "RawLibScanSegments: failed to read chunk %d in list",
                        int(m->segments.size()));
            return 0;
        }
        // newSegment starts out true, which also keeps back() from being called on an empty list.
        // A change of number starts a new segment even if the chain did not announce one.
        if (newSegment || m->segments.back().number != int32_t(u.segment)) {
            RawLibSegmentT s;
            s.number = int32_t(u.segment);
            m->segments.push_back(s);
        }
        RawLibUsedChunkT c;
        c.offset = at;
        c.size = u.size;
        c.next = u.next;
        c.nextSegment = u.nextSegment;
        c.segment = int32_t(u.segment);
        c.diskNext = u.next;
        c.diskNextSegment = u.nextSegment;
        c.rewrite = repairNext;
        repairNext = false;
        m->segments.back().chunks.push_back(c);
        // A next of 0 marks the last chunk of a segment, so the chunk reached through nextSegment
        // opens a new one.
        newSegment = u.next == 0;
        at = u.next != 0 ? u.next : u.nextSegment;
    }
    return at == 0 ? 1 : 0;
}

// Brings the chains in memory up to date with the disk. When the stamp has changed, segments and
// free chunks are rebuilt, so pointers into them do not survive this call.
int32_t RawLibMediaRefresh(RawLibMediaT* m) {
    if (m == nullptr || m->lib == nullptr || m->lib->device == nullptr)
        return 0;
    RawLibT* lib = m->lib;
    std::vector<uint8_t> buf(RAWLIB_ENTRY_READ);
    svdl::MediaEntry e;
    if (!seekRead(lib->device, m->entryOffset, RAWLIB_ENTRY_READ, buf.data()) ||
        !svdl::GetMediaEntry(buf.data(), e)) {
        ModuleTrace(110, 1, TRACE_ALWAYS, "RawLibMediaRefresh(): failed to read media entry");
        return 0;
    }
    // RawLibWriteMediaChunks puts a new stamp in the entry with each update, so equal stamps mean
    // that the chains in memory are current and the walk can be skipped.
    if (!UniqueIsInvalid(&m->stamp) && UniqueEqual(&m->stamp, &e.stamp)) {
        ModuleTrace(111, 0, TRACE_NORMAL, "RawLibMediaRefresh: media %s: free space unchanged at %lld",
                    m->barcode.c_str(), (long long)m->freeSpace);
        return 1;
    }
    m->freeSpace = e.freeSpace;
    m->usedHead = e.usedHead;
    m->freeHead = e.freeHead;
    m->writeProtected = e.writeProtected != 0;
    m->reservedFlag = e.reservedFlag != 0;
    m->rewriteChains = false;
    if (!RawLibScanFreeChunks(m)) {
        ModuleTrace(112, 1, TRACE_ALWAYS, "RawLibMediaRefresh: failed to read free chunks for item %s",
                    m->barcode.c_str());
        // The lists may be half built at this point; with the stamp invalid, the next refresh
        // reads them again instead of trusting them.
        UniqueInvalidate(&m->stamp);
        return 0;
    }
    if (!RawLibScanSegments(m)) {
        ModuleTrace(113, 1, TRACE_ALWAYS, "RawLibMediaRefresh: failed to read used chunks for item %s",
                    m->barcode.c_str());
        UniqueInvalidate(&m->stamp);
        return 0;
    }
    // Free space is counted from the chunks found rather than taken from the entry, with a
    // header's worth of blocks taken off each.
    int64_t free = 0;
    for (const auto& c : m->freeChunks)
        free += c.size - up(m, RAWLIB_FREE_CHUNK_BYTES);
    m->freeSpace = free;
    // Taken over only after both scans have succeeded, because from here on it vouches for the
    // lists in memory.
    m->stamp = e.stamp;
    if (m->rewriteChains && !RawLibWriteMediaChunks(m))
        return 0;
    return 1;
}

// Brings the disk in line with the lists in memory: free chunk headers, then used chunk headers,
// then the media entry. The entry comes last because it holds the chain heads, so new heads are
// not published before the headers they lead to.
int32_t RawLibWriteMediaChunks(RawLibMediaT* m) {
    RawLibT* lib = m->lib;
    RawLibHandleT* h = lib->device;
    const int64_t freeHead = up(m, RAWLIB_FREE_CHUNK_BYTES), usedHead = up(m, RAWLIB_USED_CHUNK_BYTES);
    auto& fc = m->freeChunks;
    // Merging needs neighbours side by side, so the list is sorted by offset. As a result new
    // segments take the free chunk with the lowest offset first.
    std::sort(fc.begin(), fc.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    std::vector<RawLibFreeChunkT> merged;
    for (const auto& c : fc) {
        // Chunks that touch become one: 8192 with size 4096 and 12288 with size 8192 turn into
        // 8192 with size 12288. The header must then be rewritten, as its size has changed.
        if (!merged.empty() && merged.back().offset + merged.back().size == c.offset) {
            merged.back().size += c.size;
            merged.back().rewrite = true;
        } else {
            merged.push_back(c);
        }
    }
    fc = std::move(merged);
    int64_t free = 0;
    std::vector<uint8_t> buf(size_t(std::max(freeHead, usedHead)), 0);
    // Goes from the last chunk to the first, so a header is written after the one it points to.
    for (size_t i = fc.size(); i-- > 0;) {
        RawLibFreeChunkT& c = fc[i];
        c.next = i + 1 < fc.size() ? fc[i + 1].offset : 0;
        // Headers that already match the disk are skipped, which keeps a small change from
        // rewriting long chains.
        if (c.rewrite || c.next != c.diskNext) {
            std::fill(buf.begin(), buf.end(), 0);
            svdl::PutFreeChunk(buf.data(), svdl::FreeChunk{c.size, c.next});
            if (!RawLibDeviceSeek(h, c.offset)) {
                ModuleTrace(120, 1, TRACE_ALWAYS,
                            "RawLibWriteMediaChunks: failed to seek to %lld for free chunk write",
                            (long long)c.offset);
                return 0;
            }
            if (!RawLibDeviceWrite(h, freeHead, buf.data())) {
                ModuleTrace(121, 1, TRACE_ALWAYS,
                            "RawLibWriteMediaChunks: failed to write free chunk header");
                return 0;
            }
            c.rewrite = false;
            c.diskNext = c.next;
        }
        free += c.size - freeHead;
    }
    auto& segs = m->segments;
    for (size_t s = segs.size(); s-- > 0;) {
        // Every segment in the list must have at least one chunk, or front() would be called on an
        // empty vector. The scan and RawLibCloseSegment both keep to this.
        const int64_t following = s + 1 < segs.size() ? segs[s + 1].chunks.front().offset : 0;
        auto& chunks = segs[s].chunks;
        for (size_t i = chunks.size(); i-- > 0;) {
            RawLibUsedChunkT& c = chunks[i];
            c.next = i + 1 < chunks.size() ? chunks[i + 1].offset : 0;
            // All chunks of a segment carry the offset of the following segment. Adding a third
            // segment therefore rewrites the chunks of the second, whose value was 0, and leaves
            // those of the first alone.
            c.nextSegment = following;
            c.segment = segs[s].number;
            if (c.rewrite || c.next != c.diskNext || c.nextSegment != c.diskNextSegment) {
                std::fill(buf.begin(), buf.end(), 0);
                svdl::PutUsedChunk(buf.data(), svdl::UsedChunk{c.segment, c.size, c.next, c.nextSegment});
                if (!seekWrite(h, c.offset, usedHead, buf.data())) {
                    ModuleTrace(122, 1, TRACE_ALWAYS,
                                "RawLibWriteMediaChunks: failed to write used chunk header");
                    return 0;
                }
                c.rewrite = false;
                c.diskNext = c.next;
                c.diskNextSegment = c.nextSegment;
            }
        }
    }
    // An offset of 0 stands for an empty chain, which cannot clash with a chunk because data areas
    // start above 0.
    m->freeHead = fc.empty() ? 0 : fc.front().offset;
    m->usedHead = segs.empty() ? 0 : segs.front().chunks.front().offset;
    m->freeSpace = free;
    m->rewriteChains = false;
    // The new stamp tells other holders of this medium to read it again. If writing the entry
    // fails, the stamp in memory differs from the one on disk, so the next refresh here rereads
    // the chains as well.
    UniqueCreate(&m->stamp);
    std::vector<uint8_t> entry(size_t(mediaStride(lib)), 0);
    svdl::PutMediaEntry(entry.data(), mediaEntryOf(m));
    if (!RawLibDeviceSeek(h, m->entryOffset)) {
        ModuleTrace(123, 1, TRACE_ALWAYS,
                    "RawLibWriteMediaChunks: failed to seek to %lld for media header write",
                    (long long)m->entryOffset);
        return 0;
    }
    if (!RawLibDeviceWrite(h, int64_t(entry.size()), entry.data())) {
        ModuleTrace(124, 1, TRACE_ALWAYS, "RawLibWriteMediaChunks: media header write failed");
        return 0;
    }
    ModuleTrace(125, 0, TRACE_NORMAL, "RawLibWriteMediaChunks: updated media %s", m->barcode.c_str());
    return RawLibDeviceSync(h);
}

// Empties a medium by making its whole area one free chunk. Only headers and the entry are
// written; the old data bytes stay until they are overwritten. dataStart, capacity and entryOffset
// must be set beforehand, as RawLibFormat does.
int32_t RawLibBlankMedia(RawLibMediaT* m) {
    if (m == nullptr)
        return 0;
    m->segments.clear();
    m->freeChunks.clear();
    RawLibFreeChunkT c;
    c.offset = m->dataStart;
    c.size = m->capacity;
    c.rewrite = true;
    m->freeChunks.push_back(c);
    m->freeSpace = m->capacity;
    if (!RawLibWriteMediaChunks(m)) {
        ModuleTrace(126, 1, TRACE_ALWAYS, "RawLibBlankMedia: Write Chunks failed for media %s",
                    m->barcode.c_str());
        return 0;
    }
    return 1;
}

/* ==== Segments ==== */

RawLibSegHandleT* RawLibCreateSegment(RawLibDriveT* drive, int32_t segment) {
    RawLibMediaT* m = drive != nullptr ? drive->media : nullptr;
    if (m == nullptr) {
        ModuleTrace(130, 1, TRACE_ALWAYS, "RawLibCreateSegment(): no media in drive %d",
                    drive != nullptr ? int(drive->number) : -1);
        return nullptr;
    }
    if (!RawLibMediaRefresh(m)) {
        ModuleTrace(131, 1, TRACE_ALWAYS, "RawLibCreateSegment(): failed to refresh media %s",
                    m->barcode.c_str());
        return nullptr;
    }
    auto* h = new RawLibSegHandleT;
    h->mode = RAWLIB_SEG_WRITE;
    h->media = m;
    if (!takeFreeChunk(h)) {
        ModuleTrace(132, 1, TRACE_ALWAYS, "RawLibCreateSegment(): no space left in drive %d",
                    int(drive->number));
        delete h;
        return nullptr;
    }
    // A negative number asks for the next one: the last segment's number plus 1, or 0 on an empty
    // medium. If the last segment is 4, the new one becomes 5.
    h->segment = segment >= 0 ? segment : m->segments.empty() ? 0 : m->segments.back().number + 1;
    h->built.number = h->segment;
    return h;
}

// Spreads the data over as many free chunks as it takes. With a 512-byte header, a free chunk of
// 2048 has room for 1536 bytes, so of 2000 bytes the other 464 go to the next chunk. A failure
// part way leaves the handle open, and it still has to be closed.
int32_t RawLibWriteToSegment(RawLibSegHandleT* h, const void* buffer, int64_t length) {
    if (h == nullptr || h->mode != RAWLIB_SEG_WRITE) {
        ModuleTrace(140, 1, TRACE_ALWAYS, "RawLibWriteToSegment: read handle passed");
        return 0;
    }
    RawLibMediaT* m = h->media;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        if (!h->haveChunk && !takeFreeChunk(h)) {
            ModuleTrace(141, 1, TRACE_ALWAYS, "RawLibWriteToSegment: media out of space on item %s",
                        m->barcode.c_str());
            return 0;
        }
        const int64_t n = std::min(length, h->chunkEnd - h->position);
        // A chunk with room for nothing but its header gives n of 0; the transfer is skipped and
        // the chunk is retired below, so the loop still moves on.
        if (n > 0) {
            if (!RawLibDeviceSeek(m->lib->device, h->position)) {
                ModuleTrace(142, 1, TRACE_ALWAYS, "RawLibWriteToSegment: failed to seek");
                return 0;
            }
            if (!RawLibDeviceWrite(m->lib->device, n, p)) {
                ModuleTrace(143, 1, TRACE_ALWAYS, "RawLibWriteToSegment: failed to write");
                return 0;
            }
        }
        p += n, length -= n;
        h->position += n;
        h->inChunk += n;
        h->consumed += n;
        // Retired as soon as it is full, but the next chunk is taken only when more bytes are
        // waiting, so a write that ends exactly here needs no further space.
        if (h->position == h->chunkEnd)
            retireFullChunk(h);
    }
    return 1;
}

// For a write handle this is the commit: the last chunk is cut to size, the segment joins the
// medium and the chains are written. Read and overwrite handles are just freed. The handle is gone
// afterwards even if the result is 0.
int32_t RawLibCloseSegment(RawLibSegHandleT* h) {
    if (h == nullptr) {
        ModuleTrace(150, 1, TRACE_ALWAYS, "RawLibCloseSegment: null handle passed");
        return 0;
    }
    int32_t ok = 1;
    if (h->mode == RAWLIB_SEG_WRITE) {
        RawLibMediaT* m = h->media;
        const int64_t head = up(m, RAWLIB_USED_CHUNK_BYTES);
        // A chunk that was taken but received no data stays free, unless the segment has no other
        // chunk: an empty segment still needs one to exist on disk.
        if (h->haveChunk && (h->inChunk > head || h->built.chunks.empty())) {
            RawLibFreeChunkT& f = m->freeChunks.front();
            RawLibUsedChunkT u;
            u.offset = f.offset;
            // The used chunk records its exact length, while the free chunk gives up whole blocks.
            // With 512-byte blocks, a 512-byte header and 1000 bytes of data make a size of 1512,
            // and the free chunk then starts 1536 bytes further on.
            u.size = h->inChunk;
            u.segment = h->built.number;
            u.rewrite = true;
            h->built.chunks.push_back(u);
            const int64_t taken = up(m, h->inChunk);
            f.offset += taken;
            f.size -= taken;
            f.rewrite = true;
            // A chunk used up by the rounding is dropped, so no free chunk of size 0 enters the
            // chain.
            if (f.size <= 0)
                m->freeChunks.erase(m->freeChunks.begin());
        }
        if (!h->built.chunks.empty())
            m->segments.push_back(std::move(h->built));
        if (!RawLibWriteMediaChunks(m)) {
            ModuleTrace(151, 1, TRACE_ALWAYS, "RawLibCloseSegment: failed to write to device");
            ok = 0;
        }
    }
    delete h;
    return ok;
}

RawLibSegHandleT* RawLibOpenSegment(RawLibDriveT* drive, int32_t segment) {
    return openForReading(drive, segment, RAWLIB_SEG_READ);
}

RawLibSegHandleT* RawLibOpenSegmentForOverwrite(RawLibDriveT* drive, int32_t segment) {
    return openForReading(drive, segment, RAWLIB_SEG_OVERWRITE);
}

// Returns 0 when all bytes were read, 258 when the data ended first and 269 on errors. lastRead
// holds the bytes delivered by this call: asking for 1000 with 300 left gives 258 and a lastRead
// of 300.
int32_t RawLibReadFromSegment(RawLibSegHandleT* h, void* buffer, int64_t length) {
    if (h == nullptr || h->mode != RAWLIB_SEG_READ) {
        ModuleTrace(160, 1, TRACE_ALWAYS, "RawLibReadFromSegment: write handle passed");
        return 269;
    }
    h->lastRead = 0;
    RawLibSegmentT* s = handleSegment(h);
    if (s == nullptr)
        return 269;
    auto* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        // Moving on is left until more bytes are wanted, so a read that ends on a chunk boundary
        // stays in its chunk.
        if (h->position >= h->chunkEnd && !nextChunk(h, s))
            break;
        const int64_t n = std::min(length, h->chunkEnd - h->position);
        // The chunk just entered holds a header and no data; the next round moves past it or ends
        // the loop.
        if (n <= 0)
            continue;
        if (!RawLibDeviceSeek(h->media->lib->device, h->position)) {
            ModuleTrace(161, 1, TRACE_ALWAYS, "RawLibReadFromSegment: failed to seek");
            return 269;
        }
        if (!RawLibDeviceRead(h->media->lib->device, n, p)) {
            ModuleTrace(162, 1, TRACE_ALWAYS, "RawLibReadFromSegment: failed to read");
            return 269;
        }
        p += n, length -= n;
        h->position += n;
        h->lastRead += n;
    }
    if (length > 0) {
        ModuleTrace(163, 0, TRACE_NORMAL, "RawLibReadFromSegment: end of data");
        return 258;
    }
    return 0;
}

// Replaces bytes inside an existing segment, starting at the handle's position. Chunk sizes,
// chains and the media entry stay as they are, so the segment can neither grow nor shrink.
int32_t RawLibOverWriteSegment(RawLibSegHandleT* h, const void* buffer, int64_t length) {
    if (h == nullptr || h->mode != RAWLIB_SEG_OVERWRITE) {
        ModuleTrace(170, 1, TRACE_ALWAYS, "RawLibOverWriteSegment: write handle passed");
        return 0;
    }
    RawLibSegmentT* s = handleSegment(h);
    if (s == nullptr)
        return 0;
    /* Refused before any byte when the segment's chunks cannot take it all. */
    int64_t room = h->chunkEnd - h->position;
    // Adds the data part of the later chunks to what is left of this one: 700 bytes here and a
    // next chunk of 4096 with a 512-byte header give 700 + 3584 = 4284.
    for (size_t i = h->chunk + 1; i < s->chunks.size(); ++i)
        room += s->chunks[i].size - up(h->media, RAWLIB_USED_CHUNK_BYTES);
    if (length > room) {
        ModuleTrace(171, 1, TRACE_ALWAYS, "RawLibOverWriteSegment: failed to write %d bytes at %lld",
                    int(length), (long long)h->position);
        return 0;
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        if (h->position >= h->chunkEnd && !nextChunk(h, s))
            return 0;
        const int64_t n = std::min(length, h->chunkEnd - h->position);
        if (n <= 0)
            continue;
        if (!RawLibDeviceSeek(h->media->lib->device, h->position)) {
            ModuleTrace(172, 1, TRACE_ALWAYS, "RawLibOverWriteSegment: failed to seek");
            return 0;
        }
        if (!RawLibDeviceWrite(h->media->lib->device, n, p)) {
            ModuleTrace(173, 1, TRACE_ALWAYS, "RawLibOverWriteSegment: failed to write %d bytes at %lld",
                        int(n), (long long)h->position);
            return 0;
        }
        p += n, length -= n;
        h->position += n;
    }
    return 1;
}

// Places a handle at an offset counted in data bytes, with chunk headers left out. The offset must
// be a multiple of the block size. The end of the data is accepted if it is such a multiple, and
// the next read from there reports 258.
int32_t RawLibSeekInSegment(RawLibSegHandleT* h, int64_t offset) {
    if (h == nullptr) {
        ModuleTrace(180, 1, TRACE_ALWAYS, "RawLibSeekInSegment: NULL seg handle passed");
        return 0;
    }
    RawLibSegmentT* s = findSegment(h->media, h->segment);
    if (s == nullptr || offset < 0 || offset > h->dataLength || offset % h->media->lib->blockSize != 0) {
        ModuleTrace(181, 1, TRACE_ALWAYS, "RawLibSeekInSegment: bad offset %lld passed", (long long)offset);
        return 0;
    }
    const int64_t head = up(h->media, RAWLIB_USED_CHUNK_BYTES);
    int64_t left = offset;
    for (size_t i = 0; i < s->chunks.size(); ++i) {
        const RawLibUsedChunkT& c = s->chunks[i];
        const int64_t data = c.size - head;
        // With a 512-byte header and chunks of 4096 and 8192 bytes, offset 5120 passes the 3584
        // data bytes of the first chunk and lands 1536 into the data of the second. The last chunk
        // takes whatever is left, since the offset was already checked against dataLength.
        if (left < data || i + 1 == s->chunks.size()) {
            h->chunk = i;
            h->chunkStart = c.offset;
            h->chunkEnd = c.offset + c.size;
            h->position = c.offset + head + left;
            return 1;
        }
        left -= data;
    }
    return 0;
}

// Answers from the list in memory without a refresh, so the result is as recent as the last time
// the chains were read or changed.
int32_t RawLibSegmentExists(RawLibMediaT* m, int32_t segment) {
    if (m == nullptr) {
        ModuleTrace(190, 1, TRACE_ALWAYS, "RawLibSegmentExists: NULL media passed");
        return 0;
    }
    return findSegment(m, segment) != nullptr ? 1 : 0;
}

int32_t RawLibDeleteSegments(RawLibMediaT* m, const int32_t* segments, int32_t count) {
    if (m == nullptr || (segments == nullptr && count > 0))
        return 0;
    // A set makes repeated numbers harmless, and numbers that the medium does not have are simply
    // not found.
    std::set<int32_t> doomed(segments, segments + count);
    std::vector<RawLibFreeChunkT> freed;
    auto& segs = m->segments;
    for (auto it = segs.begin(); it != segs.end();) {
        if (!doomed.count(it->number)) {
            ++it;
            continue;
        }
        // Each chunk goes back to the free list with its size rounded up to blocks and capped at
        // the end of the area, so 1512 bytes at 512 per block are freed as 1536.
        for (const auto& c : it->chunks) {
            RawLibFreeChunkT f;
            f.offset = c.offset;
            /* The chunk's last block is free as a whole, so it merges with its neighbour. */
            f.size = std::min(up(m, c.size), m->dataStart + m->capacity - c.offset);
            f.rewrite = true;
            freed.push_back(f);
        }
        it = segs.erase(it);
    }
    // The place in the list does not matter, because RawLibWriteMediaChunks sorts by offset and
    // merges before it writes.
    m->freeChunks.insert(m->freeChunks.begin(), freed.begin(), freed.end());
    if (!RawLibWriteMediaChunks(m))
        ModuleTrace(195, 1, TRACE_ALWAYS, "RawLibDeleteSegments: failed to update chunk data");
    return 1;
}

/* ==== Raw disk scan ==== */

RawLibDeviceInfoT** RawLibScanRawDevices(int32_t all, int32_t* count) {
    std::vector<RawLibDeviceInfoT*> found;
    std::vector<std::string> paths;
    if (DIR* d = opendir("/dev/raw")) {
        while (struct dirent* e = readdir(d)) {
            std::string leaf = e->d_name;
            // Accepts raw followed by digits only, so raw1 is taken while the control node rawctl
            // is left out.
            if (leaf.compare(0, 3, "raw") == 0 && leaf.size() > 3 &&
                leaf.find_first_not_of("0123456789", 3) == std::string::npos)
                paths.push_back("/dev/raw/" + leaf);
        }
        closedir(d);
    }
    // Sorted as text, which gives a stable order but puts raw10 before raw2.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        dev_t block{};
        // Checked before the device is opened, so nothing is sent to a disk with a mounted file
        // system.
        if (blockDeviceOf(path, block) && mountedDevice(block)) {
            ModuleTrace(200, 0, TRACE_NORMAL, "DiskCB(): %s contains a mounted partition, skipping",
                        path.c_str());
            continue;
        }
        RawLibHandleT* h = RawLibOpenDevice(path.c_str());
        if (h == nullptr)
            continue;
        auto* info = new RawLibDeviceInfoT;
        info->deviceSize = h->deviceSize;
        info->blockSize = h->blockSize;
        info->path = path;
        info->description = h->description;
        svdl::LibHeader header;
        // The header is read only to see whether it is valid; its contents are not passed on.
        info->formatted = readHeaderAt(h, header);
        RawLibCloseDevice(h);
        if (info->formatted || all != 0)
            found.push_back(info);
        else
            delete info;
    }
    if (count != nullptr)
        *count = int32_t(found.size());
    // One slot more than the entries, for the closing null pointer.
    auto** list = new RawLibDeviceInfoT*[found.size() + 1];
    std::copy(found.begin(), found.end(), list);
    list[found.size()] = nullptr;
    return list;
}

// Takes the count that the scan reported, since the loop goes by it and not by the null pointer at
// the end of the list.
void RawLibFreeDeviceInfo(RawLibDeviceInfoT** list, int32_t count) {
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        delete list[i];
    delete[] list;
}

} // extern "C"
