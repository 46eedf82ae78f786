/*
 * sgshim - LD_PRELOAD stand-in for the generic SCSI, SCSI tape and raw device nodes
 *
 * SYNOPSIS
 *   HV_SGSIM_SOCKET=<socket of a running sgsim> LD_PRELOAD=libsgshim.so program ...
 *
 * DESCRIPTION
 *   The machine has no SCSI subsystem. This library takes the calls a program makes on the
 *   nodes listed in sgsim's table (/dev/sgN, /dev/nstN, /dev/raw/rawN): open, close, read, write,
 *   lseek, fcntl, ioctl, fsync, the stat family, and the /dev and /dev/raw directory listings, and
 *   carries each over the sgsim socket (wire format in sgwire.h). Every other path and
 *   descriptor goes to the C library untouched. The descriptor a program gets for a node is
 *   the socket of its own connection, so the kernel keeps descriptor numbers unique and a
 *   close ends the connection.
 *
 *   Requests whose arguments hold pointers (SG_IO, the SG_IO header written to a node, the
 *   MT ioctls) are taken apart here and sent field by field; sgsim never sees an address.
 *
 * DIAGNOSTICS
 *   Without HV_SGSIM_SOCKET the library passes everything through. A node whose daemon has
 *   gone answers every call with EIO.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../sgwire.h"

namespace {

/* real - the C library's functions behind ours */
template <typename F> F real(const char* name) {
    // RTLD_NEXT starts the search after this library in load order, so the lookup finds the C
    // library's function and not the wrapper of the same name below. A null result is not checked
    // here.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

/* NEXT - the same, looked up once per call site */
#define NEXT(F, name)                                                                                        \
    ([] {                                                                                                    \
        static F f = real<F>(name);                                                                          \
        return f;                                                                                            \
    }())

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using LseekFn = off_t (*)(int, off_t, int);
using FcntlFn = int (*)(int, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using StatFn = int (*)(const char*, struct stat*);
using FstatFn = int (*)(int, struct stat*);
using FstatatFn = int (*)(int, const char*, struct stat*, int);
using XstatFn = int (*)(int, const char*, struct stat*);
using FxstatFn = int (*)(int, int, struct stat*);
using FxstatatFn = int (*)(int, int, const char*, struct stat*, int);
using OpendirFn = DIR* (*)(const char*);
using ReaddirFn = struct dirent* (*)(DIR*);
using ClosedirFn = int (*)(DIR*);
using DirfdFn = int (*)(DIR*);
using RewinddirFn = void (*)(DIR*);
using AccessFn = int (*)(const char*, int);
using Readdir64Fn = struct dirent64* (*)(DIR*);
using DupFn = int (*)(int);
using FsyncFn = int (*)(int);
using Dup2Fn = int (*)(int, int);
using Dup3Fn = int (*)(int, int, int);

// One row of sgsim's table. The path is kept whole, such as /dev/raw/raw1, because findNode
// compares complete strings and the directory code cuts the leaf name from it.
struct Node {
    std::string path;
    uint32_t major;
    uint32_t minor;
};

// State of one descriptor number, found by using the number as index into gFds. The other fields
// mean something only while used is set; openNode and copyFd set it, close clears it.
struct SimFd {
    bool used = false;
    uint32_t major = 0;
    uint32_t minor = 0;
    // What F_GETFL reports: the open flags without the creation ones, later changed by F_SETFL.
    // They are kept here because the socket's own status flags say nothing about the node.
    int flags = 0;
    std::deque<sg_io_hdr_t> done; /* SG_IO headers written and answered, waiting for read() */
};

// Bound of gFds. openNode refuses a descriptor at or above it with EMFILE, since without a slot
// here the later calls on it would reach the kernel as calls on a plain socket.
constexpr int kMaxFd = 4096;
// Guards the loading of the node table, gFds and gDirs. It is not recursive: code that holds it
// must not call nodes(), simFd() or fakeDir(), nor the close wrapper, or the thread blocks on
// itself.
std::mutex gLock;
// A plain pointer is null before any constructor has run, so a call made early in program start
// finds a usable state. The vector is allocated on first use and not freed.
std::vector<Node>* gNodes;
bool gNodesLoaded;
SimFd gFds[kMaxFd];

// An unset variable and an empty one count the same. findNode and isSimDir ask this first, so
// without a socket no path leads to a connection attempt.
const char* socketPath() {
    const char* p = getenv("HV_SGSIM_SOCKET");
    return p && *p ? p : nullptr;
}

/* connectDaemon - a new connection to sgsim, or -1 */
int connectDaemon() {
    const char* path = socketPath();
    if (!path)
        return -1;
    // Close-on-exec means that a program started by exec does not inherit this descriptor.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The zeroed struct and the size - 1 bound below keep the path terminated: sun_path has 108
    // bytes on Linux, so at most 107 are copied.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The C library's close is called directly because nodes() holds gLock while it connects.
        // The close wrapper would take the same lock again through simFd and hang.
        NEXT(CloseFn, "close")(fd);
        return -1;
    }
    return fd;
}

/* call - one request and its reply body on a connection */
bool call(int fd, sgwire::Writer& request, std::vector<uint8_t>& reply) {
    const auto& frame = request.frame();
    if (!sgwire::SendAll(fd, frame.data(), frame.size()))
        return false;
    // A reply starts with a 4-byte little-endian length and one more byte that is read but not
    // examined. The length counts that fifth byte, so a reply holding just an int32 result has
    // length 5 and leaves 4 bytes in the reply vector.
    uint8_t head[5];
    if (!sgwire::RecvAll(fd, head, sizeof head))
        return false;
    uint32_t len = hv::GetLe32(head);
    // Zero has to be refused before len - 1 is formed, since the unsigned subtraction would wrap
    // to a huge size. The upper bound limits what a bad length can make resize allocate.
    if (len < 1 || len > sgwire::kMaxFrame)
        return false;
    reply.resize(len - 1);
    return sgwire::RecvAll(fd, reply.data(), reply.size());
}

/* nodes - sgsim's node table, asked for once per process */
const std::vector<Node>& nodes() {
    // The lock is held through the whole exchange, so two threads making their first call together
    // cannot both append the table.
    std::lock_guard<std::mutex> hold(gLock);
    if (!gNodes)
        gNodes = new std::vector<Node>;
    if (!gNodesLoaded) {
        /* Asked again on the next call when the daemon did not answer yet. */
        int fd = connectDaemon();
        if (fd >= 0) {
            sgwire::Writer request(sgwire::LIST);
            std::vector<uint8_t> reply;
            if (call(fd, request, reply)) {
                // Set before the rows are parsed: a reply that ends early keeps the rows read so
                // far and is not asked for again. Only a failed connection or exchange leads to
                // another attempt.
                gNodesLoaded = true;
                sgwire::Reader r(reply.data(), reply.size());
                uint32_t count = r.u32();
                for (uint32_t i = 0; i < count && r.ok(); ++i) {
                    Node n;
                    n.major = r.u32();
                    n.minor = r.u32();
                    uint16_t len = r.u16();
                    // rest() gives a bare pointer into the reply, so the length must be checked
                    // against the bytes left before assign copies from it.
                    if (len > r.left())
                        break;
                    n.path.assign(reinterpret_cast<const char*>(r.rest()), len);
                    r.skip(len);
                    gNodes->push_back(n);
                }
            }
            NEXT(CloseFn, "close")(fd);
        }
    }
    return *gNodes;
}

// Matches the exact spelling in the table: /dev/sg0 is found, /dev//sg0 or a relative sg0 is not.
// The prefix test keeps calls on other paths from contacting the daemon. The pointer returned
// stays good because the vector no longer changes once the table is loaded.
const Node* findNode(const char* path) {
    if (!path || !socketPath() || strncmp(path, "/dev/", 5) != 0)
        return nullptr;
    for (const auto& n : nodes())
        if (n.path == path)
            return &n;
    return nullptr;
}

// Decides for the descriptor wrappers whether a call is ours; null sends it to the C library. The
// lock covers just the lookup and is released on return, which lets callers such as close and
// simRead take it again.
SimFd* simFd(int fd) {
    if (fd < 0 || fd >= kMaxFd)
        return nullptr;
    std::lock_guard<std::mutex> hold(gLock);
    return gFds[fd].used ? &gFds[fd] : nullptr;
}

/* openNode - a connection that holds the node open in sgsim */
int openNode(const Node& node, int flags) {
    int fd = connectDaemon();
    if (fd < 0) {
        errno = EIO;
        return -1;
    }
    // The kernel has already given out the number, so the connection must be closed again before
    // the open is refused.
    if (fd >= kMaxFd) {
        NEXT(CloseFn, "close")(fd);
        errno = EMFILE;
        return -1;
    }
    sgwire::Writer request(sgwire::OPEN);
    request.u32(uint32_t(flags)).text(node.path);
    std::vector<uint8_t> reply;
    if (!call(fd, request, reply)) {
        NEXT(CloseFn, "close")(fd);
        errno = EIO;
        return -1;
    }
    sgwire::Reader r(reply.data(), reply.size());
    // The daemon answers with zero or more for success and a negated errno for failure: -2 ends as
    // errno 2, ENOENT. errno is set after the close in these branches because close may change it.
    int32_t result = r.i32();
    if (result < 0) {
        NEXT(CloseFn, "close")(fd);
        errno = -result;
        return -1;
    }
    // Taken after the exchange is finished, so other threads are not held up while the daemon
    // handles the open.
    std::lock_guard<std::mutex> hold(gLock);
    SimFd& s = gFds[fd];
    s.used = true;
    s.major = node.major;
    s.minor = node.minor;
    // The creation flags matter at open time and Linux does not report them through F_GETFL.
    // O_RDWR | O_NONBLOCK | O_CREAT is stored as O_RDWR | O_NONBLOCK, while the daemon was sent
    // the full set.
    s.flags = flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_NOCTTY);
    s.done.clear();
    return fd;
}

// Builds the answer for stat, lstat, fstat and fstatat from the device numbers alone, without
// asking the daemon. Programs that look for a character device with a given major and minor find
// what they expect.
void fillStat(struct stat* st, uint32_t major, uint32_t minor) {
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    st->st_nlink = 1;
    st->st_rdev = makedev(major, minor);
    st->st_dev = makedev(0, 5);
    // The same formula gives d_ino in openSimDir, so a listing and a stat of one node agree. For
    // major 21 and minor 2 it is 0x5a000000 + 86018 = 0x5a015002. Inode numbers stay distinct as
    // long as minors are below 4096.
    st->st_ino = 0x5a000000u + major * 4096u + minor;
    st->st_blksize = 4096;
    // All three times are the moment of the call, so two stats of one node normally differ in
    // them.
    clock_gettime(CLOCK_REALTIME, &st->st_mtim);
    st->st_atim = st->st_ctim = st->st_mtim;
}

// True for /dev and /dev/raw when the table has at least one node below them. With /dev/sg0 alone
// in the table, /dev qualifies and /dev/raw does not.
bool isSimDir(const char* path) {
    if (!path || !socketPath())
        return false;
    std::string p(path);
    // Trailing slashes are dropped, so /dev/raw// is treated as /dev/raw. The size test keeps a
    // lone / from becoming empty.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p != "/dev" && p != "/dev/raw")
        return false;
    // The slash is part of the compared prefix. Without it a node called /dev/rawctl would count
    // as an entry of /dev/raw.
    for (const auto& n : nodes())
        if (n.path.compare(0, p.size() + 1, p + "/") == 0)
            return true;
    return false;
}

// Callers must look at handled and not at the return value, which is 0 in both cases. When handled
// is false, st has not been touched.
int statPath(const char* path, struct stat* st, bool& handled) {
    handled = false;
    if (const Node* n = findNode(path)) {
        handled = true;
        fillStat(st, n->major, n->minor);
        return 0;
    }
    return 0;
}

/* A missing /dev/raw directory exists for programs when the table has raw nodes. */
bool statSimDir(const char* path, struct stat* st) {
    if (!isSimDir(path))
        return false;
    // stat and lstat come here after the C library's call has failed, so a directory that exists
    // keeps its real attributes. Fields not set below, such as the inode and the times, read as
    // zero.
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return true;
}

/* rpcInt - sends an ioctl with an optional integer and returns its result and integer */
int rpcIoctl(int fd, sgwire::Writer& request, std::vector<uint8_t>& reply) {
    // Zero means only that the exchange was completed. The driver's own result is still the first
    // int32 of the reply, and each caller has to read it and pass a failure on.
    if (!call(fd, request, reply)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// Turns the daemon's convention into that of the C library: -12 becomes -1 with errno 12. Zero and
// positive values pass unchanged, which carries the byte count of a write and the value of
// SG_GET_TIMEOUT.
int failWith(int32_t result) {
    if (result < 0) {
        errno = -result;
        return -1;
    }
    return result;
}

/* sgIo - one SG_IO request: fields out, status, sense and data back */
int sgIo(int fd, sg_io_hdr_t* h) {
    if (h->interface_id != 'S') {
        errno = ENOSYS;
        return -1;
    }
    // Refused before anything is sent: scatter lists, a missing CDB, and CDBs longer than 16
    // bytes.
    if (h->iovec_count != 0 || h->cmd_len == 0 || h->cmd_len > 16 || !h->cmdp) {
        errno = EINVAL;
        return -1;
    }
    // SG_DXFER_TO_FROM_DEV sets both flags, so its buffer is sent with the request and filled
    // again from the reply. A direction that sets neither sends no data and copies none back.
    bool out = h->dxfer_direction == SG_DXFER_TO_DEV || h->dxfer_direction == SG_DXFER_TO_FROM_DEV;
    bool in = h->dxfer_direction == SG_DXFER_FROM_DEV || h->dxfer_direction == SG_DXFER_TO_FROM_DEV;
    if ((out || in) && h->dxfer_len > 0 && !h->dxferp) {
        errno = EFAULT;
        return -1;
    }
    sgwire::Writer request(sgwire::IOCTL);
    request.u32(SG_IO)
        .i32(h->dxfer_direction)
        .u8(h->cmd_len)
        .u8(h->mx_sb_len)
        .u32(h->dxfer_len)
        .u32(h->timeout)
        .u32(h->flags)
        .i32(h->pack_id)
        .bytes(h->cmdp, h->cmd_len);
    if (out)
        request.bytes(h->dxferp, h->dxfer_len);
    std::vector<uint8_t> reply;
    if (rpcIoctl(fd, request, reply) < 0)
        return -1;
    sgwire::Reader r(reply.data(), reply.size());
    int32_t result = r.i32();
    // The driver refused the request itself, so the caller's header stays as it was. A command
    // that reached the device and failed there comes back with result 0 and its status in the
    // header.
    if (result < 0)
        return failWith(result);
    h->status = r.u8();
    h->masked_status = r.u8();
    h->msg_status = 0;
    uint8_t sbWritten = r.u8();
    h->host_status = r.u16();
    h->driver_status = r.u16();
    h->resid = r.i32();
    h->duration = r.u32();
    h->info = r.u32();
    if (sbWritten > h->mx_sb_len)
        sbWritten = h->mx_sb_len;
    // Stays 0 unless sense bytes were really copied to the caller, so a caller without a sense
    // buffer is not told that it has sense data.
    h->sb_len_wr = 0;
    if (sbWritten > 0 && h->sbp && r.bytes(h->sbp, sbWritten))
        h->sb_len_wr = sbWritten;
    if (in && h->dxfer_len > 0) {
        // Bounded by the reply and by the caller's buffer. When the device returned less than was
        // asked, the tail of the buffer keeps its old contents.
        size_t n = r.left() < h->dxfer_len ? r.left() : h->dxfer_len;
        r.bytes(h->dxferp, n);
    }
    return 0;
}

/* intIoctl - the ioctls whose argument is one int in or out */
enum IntKind { NONE, IN, OUT };
// OUT requests store one int through the argument, IN requests read one from it. NONE leaves the
// request to the switch in simIoctl, so a request in neither list needs its own case there or
// fails with ENOTTY.
IntKind intIoctl(unsigned long req) {
    switch (req) {
    case SG_GET_VERSION_NUM:
    case SG_GET_RESERVED_SIZE:
    case SG_GET_TIMEOUT:
    case SG_EMULATED_HOST:
    case SG_GET_SG_TABLESIZE:
    case SG_GET_COMMAND_Q:
    case SG_GET_PACK_ID:
    case SG_GET_NUM_WAITING:
    case SG_GET_LOW_DMA:
    case SG_GET_KEEP_ORPHAN:
    case SCSI_IOCTL_GET_BUS_NUMBER:
        return OUT;
    case SG_SET_RESERVED_SIZE:
    case SG_SET_TIMEOUT:
    case SG_SET_COMMAND_Q:
    case SG_SET_FORCE_PACK_ID:
    case SG_SET_KEEP_ORPHAN:
    case SG_SET_DEBUG:
    case SG_SCSI_RESET:
    case SG_NEXT_CMD_LEN:
    case SG_SET_FORCE_LOW_DMA:
        return IN;
    default:
        return NONE;
    }
}

int simIoctl(int fd, unsigned long req, void* arg) {
    std::vector<uint8_t> reply;
    if (req == SG_IO)
        return sgIo(fd, static_cast<sg_io_hdr_t*>(arg));
    sgwire::Writer request(sgwire::IOCTL);
    // The request number goes first for every ioctl; the cases below append their own fields to
    // this same frame before rpcIoctl sends it.
    request.u32(uint32_t(req));
    IntKind kind = intIoctl(req);
    if (kind != NONE) {
        /* SG_GET_TIMEOUT answers in the return value and ignores its argument. */
        if (kind == IN)
            request.i32(*static_cast<int*>(arg));
        if (rpcIoctl(fd, request, reply) < 0)
            return -1;
        sgwire::Reader r(reply.data(), reply.size());
        int32_t result = r.i32();
        // The caller's int is written on success only, so a failed request leaves it alone.
        if (result >= 0 && kind == OUT && req != SG_GET_TIMEOUT)
            *static_cast<int*>(arg) = r.i32();
        return failWith(result);
    }
    switch (req) {
    case SCSI_IOCTL_SEND_COMMAND: {
        // The argument is inlen, outlen and then the CDB followed directly by inlen bytes of data.
        // No field gives the CDB's length, so it is worked out from the operation code at p[8].
        auto* p = static_cast<uint8_t*>(arg);
        uint32_t inlen = hv::GetLe32(p);
        uint32_t outlen = hv::GetLe32(p + 4);
        // Checked before the lengths are used in the sum below, which decides how many bytes are
        // read from the caller's memory.
        if (inlen > sgwire::kMaxFrame || outlen > sgwire::kMaxFrame) {
            errno = EINVAL;
            return -1;
        }
        int cdbLen = sgwire::CdbLength(p[8]);
        request.u32(inlen).u32(outlen).bytes(p + 8, size_t(cdbLen) + inlen);
        if (rpcIoctl(fd, request, reply) < 0)
            return -1;
        sgwire::Reader r(reply.data(), reply.size());
        int32_t result = r.i32();
        size_t n = r.left();
        // The answer overwrites the caller's buffer from the CDB on. At least 16 bytes are allowed
        // because sense data comes back in this place when a command fails, even if no output was
        // asked for: outlen 36 gives room for 36, outlen 0 for 16.
        size_t room = outlen > 16 ? outlen : 16;
        r.bytes(p + 8, n < room ? n : room);
        return failWith(result);
    }
    case MTIOCTOP: {
        auto* op = static_cast<mtop*>(arg);
        request.i32(op->mt_op).i32(op->mt_count);
        if (rpcIoctl(fd, request, reply) < 0)
            return -1;
        sgwire::Reader r(reply.data(), reply.size());
        return failWith(r.i32());
    }
    case MTIOCGET: {
        if (rpcIoctl(fd, request, reply) < 0)
            return -1;
        sgwire::Reader r(reply.data(), reply.size());
        int32_t result = r.i32();
        if (result == 0) {
            auto* g = static_cast<mtget*>(arg);
            // The values travel as 64-bit integers and must be read in the order they were sent,
            // which differs from nothing but position: there are no field names on the wire.
            g->mt_type = long(r.i64());
            g->mt_resid = long(r.i64());
            g->mt_dsreg = long(r.i64());
            g->mt_gstat = long(r.i64());
            g->mt_erreg = long(r.i64());
            g->mt_fileno = int(r.i64());
            g->mt_blkno = int(r.i64());
        }
        return failWith(result);
    }
    case MTIOCPOS: {
        if (rpcIoctl(fd, request, reply) < 0)
            return -1;
        sgwire::Reader r(reply.data(), reply.size());
        int32_t result = r.i32();
        if (result == 0)
            static_cast<mtpos*>(arg)->mt_blkno = long(r.i64());
        return failWith(result);
    }
    case SG_GET_SCSI_ID: {
        if (rpcIoctl(fd, request, reply) < 0)
            return -1;
        sgwire::Reader r(reply.data(), reply.size());
        int32_t result = r.i32();
        if (result == 0) {
            auto* id = static_cast<struct sg_scsi_id*>(arg);
            // Clears the members that the reply does not carry, so the caller does not see
            // leftovers in them.
            memset(id, 0, sizeof *id);
            id->host_no = r.i32();
            id->channel = r.i32();
            id->scsi_id = r.i32();
            id->lun = r.i32();
            id->scsi_type = r.i32();
            id->h_cmd_per_lun = short(r.u16());
            id->d_queue_depth = short(r.u16());
        }
        return failWith(result);
    }
    case SCSI_IOCTL_GET_IDLUN: {
        if (rpcIoctl(fd, request, reply) < 0)
            return -1;
        sgwire::Reader r(reply.data(), reply.size());
        int32_t result = r.i32();
        if (result == 0) {
            // The argument is two ints. The first packs the address one byte each, id lowest, then
            // lun, channel and host: host 1, channel 2, id 6, lun 3 gives 0x01020306.
            auto* words = static_cast<int*>(arg);
            words[0] = r.i32();
            words[1] = r.i32();
        }
        return failWith(result);
    }
    case BLKFLSBUF:
        if (rpcIoctl(fd, request, reply) < 0)
            return -1;
        return failWith(sgwire::Reader(reply.data(), reply.size()).i32());
    case sgwire::kRawGetBind: {
        /* struct raw_config_request: int raw_minor; __u64 block_major; __u64 block_minor. */
        auto* p = static_cast<uint8_t*>(arg);
        // Alignment of the 64-bit members puts 4 bytes of padding after raw_minor, so block_major
        // is at offset 8 and block_minor at 16. memcpy is used because arg is handled as plain
        // bytes here.
        int32_t rawMinor;
        memcpy(&rawMinor, p, 4);
        request.i32(rawMinor);
        if (rpcIoctl(fd, request, reply) < 0)
            return -1;
        sgwire::Reader r(reply.data(), reply.size());
        int32_t result = r.i32();
        if (result == 0) {
            uint64_t blockMajor = uint64_t(r.i64()), blockMinor = uint64_t(r.i64());
            memcpy(p + 8, &blockMajor, 8);
            memcpy(p + 16, &blockMinor, 8);
        }
        return failWith(result);
    }
    default:
        // Answered without asking the daemon. This is also the normal reply of a device that is
        // not a terminal, so a TCGETS on a node fails as a program expects.
        errno = ENOTTY;
        return -1;
    }
}

/* simSync - fsync and fdatasync of a node: the device behind a raw node is flushed */
int simSync(int fd) {
    // The request has no fields: the daemon knows which node is meant from the connection it
    // arrives on.
    sgwire::Writer request(sgwire::SYNC);
    std::vector<uint8_t> reply;
    if (!call(fd, request, reply)) {
        errno = EIO;
        return -1;
    }
    return failWith(sgwire::Reader(reply.data(), reply.size()).i32());
}

ssize_t simRead(int fd, SimFd* s, void* buf, size_t n) {
    {
        // Finished SG_IO headers are handed out first, oldest first. The block ends before the
        // daemon is called, so gLock is not held during that exchange.
        std::lock_guard<std::mutex> hold(gLock);
        if (!s->done.empty()) {
            // The header stays queued when the buffer is too small, so the program can repeat the
            // read with a larger one.
            if (n < sizeof(sg_io_hdr_t)) {
                errno = EINVAL;
                return -1;
            }
            memcpy(buf, &s->done.front(), sizeof(sg_io_hdr_t));
            s->done.pop_front();
            return ssize_t(sizeof(sg_io_hdr_t));
        }
    }
    // Leaves 64 bytes of the largest frame for the fields around the data. A longer read is
    // shortened, which read() permits; simWrite refuses instead.
    if (n > sgwire::kMaxFrame - 64)
        n = sgwire::kMaxFrame - 64;
    sgwire::Writer request(sgwire::READ);
    request.u32(uint32_t(n));
    std::vector<uint8_t> reply;
    if (!call(fd, request, reply)) {
        errno = EIO;
        return -1;
    }
    sgwire::Reader r(reply.data(), reply.size());
    int32_t result = r.i32();
    if (result < 0)
        return failWith(result);
    size_t got = r.left() < n ? r.left() : n;
    r.bytes(buf, got);
    return ssize_t(got);
}

ssize_t simWrite(int fd, SimFd* s, const void* buf, size_t n) {
    /* The SG_IO header written to a generic node: carried out now, answered by the next read. */
    if (s->major == sgwire::kSgMajor && n >= sizeof(sg_io_hdr_t) &&
        static_cast<const sg_io_hdr_t*>(buf)->interface_id == 'S') {
        // sgIo stores status and lengths in the header, and buf is const, so it works on a copy.
        // Sense and data go straight to the caller's buffers during this write; the later read
        // delivers just the header.
        sg_io_hdr_t h;
        memcpy(&h, buf, sizeof h);
        if (sgIo(fd, &h) < 0)
            return -1;
        std::lock_guard<std::mutex> hold(gLock);
        s->done.push_back(h);
        return ssize_t(n);
    }
    // Refused and not split, because one write is one tape block or one command, and two smaller
    // writes would mean something else.
    if (n > sgwire::kMaxFrame - 64) {
        errno = EINVAL;
        return -1;
    }
    sgwire::Writer request(sgwire::WRITE);
    request.bytes(buf, n);
    std::vector<uint8_t> reply;
    if (!call(fd, request, reply)) {
        errno = EIO;
        return -1;
    }
    sgwire::Reader r(reply.data(), reply.size());
    return failWith(r.i32());
}

/* copyFd - a duplicated descriptor shares the node's open (as dup of a device descriptor does) */
int copyFd(int from, int to) {
    // A negative number is a failed duplication whose errno must be kept. Equal numbers are dup2
    // onto itself, where clearing the slot would lose the node.
    if (to < 0 || from == to)
        return to;
    std::lock_guard<std::mutex> hold(gLock);
    if (to < kMaxFd) {
        // dup2 closes whatever the target was without passing through the close wrapper. The slot
        // is therefore cleared even when the source is an ordinary file, or that file would be
        // taken for the old node.
        gFds[to].done.clear();
        gFds[to].used = false;
        if (from >= 0 && from < kMaxFd && gFds[from].used) {
            gFds[to].used = true;
            gFds[to].major = gFds[from].major;
            gFds[to].minor = gFds[from].minor;
            gFds[to].flags = gFds[from].flags;
        }
    }
    return to;
}

off_t simLseek(int fd, off_t offset, int whence) {
    sgwire::Writer request(sgwire::LSEEK);
    request.i64(offset).u32(uint32_t(whence));
    std::vector<uint8_t> reply;
    if (!call(fd, request, reply)) {
        errno = EIO;
        return -1;
    }
    sgwire::Reader r(reply.data(), reply.size());
    // The position is a 64-bit value, so failWith with its int32 does not fit and the sign is
    // handled here. A position of 3 GiB comes through whole.
    int64_t result = r.i64();
    if (result < 0) {
        errno = int(-result);
        return -1;
    }
    return off_t(result);
}

int doOpen(const char* path, int flags, mode_t mode) {
    if (const Node* n = findNode(path))
        return openNode(*n, flags);
    return NEXT(OpenFn, "open")(path, flags, mode);
}

/* FakeDir - a /dev listing: the table's nodes first, then the real directory's entries */
struct FakeDir {
    // Null when the machine has no such directory, as may be the case for /dev/raw. The listing
    // then consists of the table's entries.
    DIR* real = nullptr;
    std::vector<struct dirent> entries;
    // Names already listed from the table. readSimDir skips real entries with these names, so a
    // node that also exists in the real /dev appears once.
    std::set<std::string> names;
    size_t next = 0;
};
// Addresses of the FakeDir objects handed out as DIR*. Membership is how the directory wrappers
// tell them from the C library's own streams, which must not be given one of ours.
std::set<void*> gDirs;

// The pointer is compared and not followed, so a real DIR* can be passed in.
FakeDir* fakeDir(DIR* d) {
    std::lock_guard<std::mutex> hold(gLock);
    return gDirs.count(d) ? reinterpret_cast<FakeDir*>(d) : nullptr;
}

DIR* openSimDir(const char* path) {
    std::string dir(path);
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    auto* f = new FakeDir;
    f->real = NEXT(OpendirFn, "opendir")(path);
    for (const auto& n : nodes()) {
        if (n.path.compare(0, dir.size() + 1, dir + "/") != 0)
            continue;
        // Only direct children belong in the listing. Under /dev the node /dev/raw/raw1 gives
        // raw/raw1 and is skipped; under /dev/raw it gives raw1 and is listed.
        std::string leaf = n.path.substr(dir.size() + 1);
        if (leaf.find('/') != std::string::npos || leaf.size() >= sizeof(dirent::d_name))
            continue;
        struct dirent e {};
        e.d_ino = 0x5a000000u + n.major * 4096u + n.minor;
        e.d_type = DT_CHR;
        e.d_reclen = sizeof e;
        memcpy(e.d_name, leaf.c_str(), leaf.size() + 1);
        f->entries.push_back(e);
        f->names.insert(leaf);
    }
    // Nodes below /dev/raw were skipped above, so the directory itself is added once. A program
    // that walks /dev can then find its way to them.
    if (dir == "/dev" && !f->names.count("raw")) {
        bool raw = false;
        for (const auto& n : nodes())
            raw = raw || n.path.compare(0, 9, "/dev/raw/") == 0;
        if (raw) {
            struct dirent e {};
            e.d_type = DT_DIR;
            e.d_reclen = sizeof e;
            strcpy(e.d_name, "raw");
            f->entries.push_back(e);
            f->names.insert("raw");
        }
    }
    // Taken this late because nodes(), used above, takes the same lock.
    std::lock_guard<std::mutex> hold(gLock);
    gDirs.insert(f);
    return reinterpret_cast<DIR*>(f);
}

struct dirent* readSimDir(FakeDir* f) {
    // The entry returned lives in the FakeDir, so it is valid until closedir deletes that object.
    if (f->next < f->entries.size())
        return &f->entries[f->next++];
    while (f->real) {
        // A null entry is the end of the real directory or an error in it, and is passed on as it
        // is.
        struct dirent* e = NEXT(ReaddirFn, "readdir")(f->real);
        if (!e || !f->names.count(e->d_name))
            return e;
    }
    return nullptr;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // A caller passes a mode only with these flags. Reading the argument without them would pick
    // up a value that was not given.
    if (flags & (O_CREAT | __O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    // The wrappers are called from C code, so no C++ exception may leave them. What can be thrown
    // here is mostly a failed allocation, hence ENOMEM.
    try {
        return doOpen(path, flags, mode);
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | __O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    try {
        return doOpen(path, flags, mode);
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

// The C library's fortified headers call this form when open has no mode argument, so there is
// none to pass on.
int __open_2(const char* path, int flags) {
    return open(path, flags);
}

int __open64_2(const char* path, int flags) {
    return open(path, flags);
}

int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | __O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    try {
        // findNode accepts absolute /dev/ paths only, and openat ignores dirfd for an absolute
        // path, so dirfd need not be looked at.
        if (const Node* n = findNode(path))
            return openNode(*n, flags);
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    return NEXT(OpenatFn, "openat")(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | __O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    return openat(dirfd, path, flags, mode);
}

int close(int fd) {
    // The slot is cleared before the kernel closes the descriptor. Afterwards another thread may
    // be given the same number at once, and clearing then would erase its new entry.
    if (SimFd* s = simFd(fd)) {
        std::lock_guard<std::mutex> hold(gLock);
        s->used = false;
        s->done.clear();
    }
    return NEXT(CloseFn, "close")(fd);
}

ssize_t read(int fd, void* buf, size_t n) {
    if (SimFd* s = simFd(fd)) {
        try {
            return simRead(fd, s, buf, n);
        } catch (...) {
            errno = ENOMEM;
            return -1;
        }
    }
    return NEXT(ReadFn, "read")(fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
    if (SimFd* s = simFd(fd)) {
        try {
            return simWrite(fd, s, buf, n);
        } catch (...) {
            errno = ENOMEM;
            return -1;
        }
    }
    return NEXT(WriteFn, "write")(fd, buf, n);
}

off_t lseek(int fd, off_t offset, int whence) noexcept {
    if (simFd(fd)) {
        try {
            return simLseek(fd, offset, whence);
        } catch (...) {
            errno = ENOMEM;
            return -1;
        }
    }
    return NEXT(LseekFn, "lseek")(fd, offset, whence);
}

off_t lseek64(int fd, off_t offset, int whence) noexcept {
    return lseek(fd, offset, whence);
}

int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    // An unsigned long is wide enough for the int and the pointer arguments on Linux, so one read
    // serves all commands.
    unsigned long arg = va_arg(ap, unsigned long);
    va_end(ap);
    if (SimFd* s = simFd(fd)) {
        /* The socket itself stays blocking: the file status flags are the node's. */
        if (cmd == F_GETFL)
            return s->flags;
        if (cmd == F_SETFL) {
            // F_SETFL cannot change the access mode. With O_RDWR | O_NONBLOCK stored, setting 0
            // leaves O_RDWR.
            int keep = O_ACCMODE;
            s->flags = (s->flags & keep) | (int(arg) & ~keep);
            try {
                sgwire::Writer request(sgwire::FLAGS);
                // The daemon performs the reads and writes, so it must learn a change of
                // O_NONBLOCK; the merged flags are sent, not the raw argument.
                request.u32(uint32_t(s->flags));
                std::vector<uint8_t> reply;
                if (!call(fd, request, reply)) {
                    errno = EIO;
                    return -1;
                }
            } catch (...) {
                errno = ENOMEM;
                return -1;
            }
            return 0;
        }
    }
    // Other commands, such as those for close-on-exec, act on the socket, which is the descriptor
    // the program really holds.
    int rc = NEXT(FcntlFn, "fcntl")(fd, cmd, arg);
    if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC)
        copyFd(fd, rc);
    return rc;
}

int fsync(int fd) {
    if (simFd(fd))
        return simSync(fd);
    return NEXT(FsyncFn, "fsync")(fd);
}

int fdatasync(int fd) {
    if (simFd(fd))
        return simSync(fd);
    return NEXT(FsyncFn, "fdatasync")(fd);
}

int dup(int fd) noexcept {
    return copyFd(fd, NEXT(DupFn, "dup")(fd));
}

int dup2(int fd, int to) noexcept {
    // The C library's call comes first, because the slots may change only when the kernel has
    // really replaced the descriptor.
    int rc = NEXT(Dup2Fn, "dup2")(fd, to);
    return rc < 0 ? rc : copyFd(fd, rc);
}

int dup3(int fd, int to, int flags) noexcept {
    int rc = NEXT(Dup3Fn, "dup3")(fd, to, flags);
    return rc < 0 ? rc : copyFd(fd, rc);
}

// Programs built for 64-bit file offsets may have their fcntl calls bound to this name by the C
// library's headers.
int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    unsigned long arg = va_arg(ap, unsigned long);
    va_end(ap);
    return fcntl(fd, cmd, arg);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (simFd(fd)) {
        try {
            return simIoctl(fd, request, arg);
        } catch (...) {
            errno = ENOMEM;
            return -1;
        }
    }
    return NEXT(IoctlFn, "ioctl")(fd, request, arg);
}

int stat(const char* path, struct stat* st) noexcept {
    bool handled;
    try {
        int rc = statPath(path, st, handled);
        if (handled)
            return rc;
        int real_rc = NEXT(StatFn, "stat")(path, st);
        // The order is table node, real file, simulated directory. The last is tried only after
        // the real call failed, which lets /dev/raw appear on a machine without it.
        if (real_rc != 0 && statSimDir(path, st))
            return 0;
        return real_rc;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

int stat64(const char* path, struct stat64* st) noexcept {
    // The cast relies on struct stat and struct stat64 having one layout, as they do on 64-bit
    // Linux.
    return stat(path, reinterpret_cast<struct stat*>(st));
}

int lstat(const char* path, struct stat* st) noexcept {
    bool handled;
    try {
        int rc = statPath(path, st, handled);
        if (handled)
            return rc;
        int real_rc = NEXT(StatFn, "lstat")(path, st);
        if (real_rc != 0 && statSimDir(path, st))
            return 0;
        return real_rc;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

int lstat64(const char* path, struct stat64* st) noexcept {
    return lstat(path, reinterpret_cast<struct stat*>(st));
}

// Without this a program would see a socket here. It gets the character device and numbers that a
// stat of the path reports.
int fstat(int fd, struct stat* st) noexcept {
    if (SimFd* s = simFd(fd)) {
        fillStat(st, s->major, s->minor);
        return 0;
    }
    return NEXT(FstatFn, "fstat")(fd, st);
}

int fstat64(int fd, struct stat64* st) noexcept {
    return fstat(fd, reinterpret_cast<struct stat*>(st));
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) noexcept {
    // An empty path with this flag means the descriptor itself, which may be a node, so the
    // question goes to the fstat wrapper.
    if (*path == '\0' && (flags & AT_EMPTY_PATH))
        return fstat(dirfd, st);
    try {
        if (const Node* n = findNode(path)) {
            fillStat(st, n->major, n->minor);
            return 0;
        }
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    return NEXT(FstatatFn, "fstatat")(dirfd, path, st, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) noexcept {
    return fstatat(dirfd, path, reinterpret_cast<struct stat*>(st), flags);
}

/* The versioned entry points of programs built against a C library older than 2.33. */
int __xstat(int, const char* path, struct stat* st) noexcept {
    // The unnamed first argument is the structure version that such programs pass along; it is not
    // used.
    return stat(path, st);
}
int __xstat64(int, const char* path, struct stat64* st) noexcept {
    return stat64(path, st);
}
int __lxstat(int, const char* path, struct stat* st) noexcept {
    return lstat(path, st);
}
int __lxstat64(int, const char* path, struct stat64* st) noexcept {
    return lstat64(path, st);
}
int __fxstat(int, int fd, struct stat* st) noexcept {
    return fstat(fd, st);
}
int __fxstat64(int, int fd, struct stat64* st) noexcept {
    return fstat64(fd, st);
}

// Nodes and simulated directories are reported accessible for any mode, without asking the daemon.
int access(const char* path, int mode) noexcept {
    try {
        if (findNode(path) || isSimDir(path))
            return 0;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    return NEXT(AccessFn, "access")(path, mode);
}

DIR* opendir(const char* path) {
    try {
        if (isSimDir(path))
            return openSimDir(path);
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
    return NEXT(OpendirFn, "opendir")(path);
}

struct dirent* readdir(DIR* d) {
    if (FakeDir* f = fakeDir(d))
        return readSimDir(f);
    return NEXT(ReaddirFn, "readdir")(d);
}

struct dirent64* readdir64(DIR* d) {
    if (FakeDir* f = fakeDir(d))
        return reinterpret_cast<struct dirent64*>(readSimDir(f));
    return NEXT(Readdir64Fn, "readdir64")(d);
}

int closedir(DIR* d) {
    if (FakeDir* f = fakeDir(d)) {
        {
            std::lock_guard<std::mutex> hold(gLock);
            // Removed from the set before the object is deleted. A later real DIR could be
            // allocated at the same address and would otherwise be taken for ours.
            gDirs.erase(d);
        }
        int rc = f->real ? NEXT(ClosedirFn, "closedir")(f->real) : 0;
        delete f;
        return rc;
    }
    return NEXT(ClosedirFn, "closedir")(d);
}

int dirfd(DIR* d) noexcept {
    if (FakeDir* f = fakeDir(d)) {
        if (f->real)
            return NEXT(DirfdFn, "dirfd")(f->real);
        // A listing made from the table alone has no descriptor behind it.
        errno = ENOTSUP;
        return -1;
    }
    return NEXT(DirfdFn, "dirfd")(d);
}

void rewinddir(DIR* d) noexcept {
    if (FakeDir* f = fakeDir(d)) {
        // Both halves start over, or a second pass would miss the table's entries or the real
        // ones.
        f->next = 0;
        if (f->real)
            NEXT(RewinddirFn, "rewinddir")(f->real);
        return;
    }
    NEXT(RewinddirFn, "rewinddir")(d);
}

} // extern "C"
