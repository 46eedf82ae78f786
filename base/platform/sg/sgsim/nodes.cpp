/*
 * nodes - what the Linux drivers do between a program's call and the device
 *
 * Generic nodes (/dev/sgN): SG_IO (refused below driver version 30000), the 36-byte read/write
 * interface of older drivers with its reserved buffer (a transfer larger than the reserve is
 * refused with ENOMEM below version 30000), SG_GET_VERSION_NUM, the reserve, time-out and id
 * ioctls, SCSI_IOCTL_SEND_COMMAND.
 *
 * Tape nodes (/dev/nstN): the non-rewinding tape driver. read() and write() are one block each
 * in variable mode, whole blocks in fixed mode; a filemark reads as 0 bytes once, the end of
 * recorded data reads as 0 bytes once and then EIO; a block longer than the read is ENOMEM.
 * After a write, close writes one filemark. MTIOCTOP, MTIOCGET, MTIOCPOS; SG_IO and
 * SCSI_IOCTL_SEND_COMMAND pass straight to the device.
 *
 * Raw nodes (/dev/raw/rawN): reads and writes of whole 512-byte sectors at sector offsets;
 * SG_IO and SCSI_IOCTL_SEND_COMMAND reach the disk (INQUIRY, READ CAPACITY ...); BLKFLSBUF and
 * fsync go to the block device behind it, so they are the kernel's. /dev/rawctl answers
 * RAW_GETBIND with a raw node's block device.
 *
 * Every command a node carries is logged to "<logdir>/<node>.log" as "CDB xx xx ..."; tape
 * operations as "MT <name> <count>"; settings as "<ioctl name> <value>". The node's fault script
 * is played before the device sees a command: the first entry matching the operation code
 * answers (status and sense, data of its own, or EIO), after an optional delay, while its
 * count lasts.
 */
#include "sgsim.h"

#include <errno.h>
#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <linux/fs.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../sgwire.h"

namespace sgsim {

namespace {
// 16 MiB. Bounds the transfer lengths a caller gives before a buffer is sized from them, and caps
// the reserve that SG_SET_RESERVED_SIZE stores.
constexpr uint32_t kMaxTransfer = 16u << 20;

// A six-byte TEST UNIT READY becomes "CDB 00 00 00 00 00 00". The buffer holds a space, two hex
// digits and the terminating zero.
std::string hexCdb(const std::vector<uint8_t>& cdb) {
    std::string s = "CDB";
    char b[4];
    for (uint8_t x : cdb) {
        snprintf(b, sizeof b, " %02x", x);
        s += b;
    }
    return s;
}
} // namespace

// Takes no lock itself: the callers in this file hold sim.lock, which keeps two threads from both
// opening logFd. An empty logFile turns logging off.
void Log(Sim& sim, Node& node, const std::string& line) {
    (void)sim;
    if (node.logFile.empty())
        return;
    /* Opened once and kept: appends from every connection land whole, in order. */
    if (node.logFd < 0)
        node.logFd = ::open(node.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A failed open drops this line and leaves logFd negative, so the next call tries again.
    if (node.logFd < 0)
        return;
    // The newline is joined on first so that the whole line goes out in one write. The result is
    // dropped: a log that cannot be written does not fail the command.
    std::string l = line + "\n";
    (void)!::write(node.logFd, l.data(), l.size());
}

// An open log is truncated, not unlinked: logFd stays in use, and after an unlink later lines
// would go to a file without a name. O_APPEND puts the next line at the start of the emptied file.
void ClearLog(Sim& sim, Node& node) {
    (void)sim;
    if (node.logFd >= 0)
        (void)!ftruncate(node.logFd, 0);
    else if (!node.logFile.empty())
        ::unlink(node.logFile.c_str());
}

// Carries one command: log, fault script, delay, device. Takes sim.lock itself, twice, so a caller
// must not hold it. The outcome is left in c: err for a failed call, else status, sense and host.
void Execute(Sim& sim, Node& node, Cmd& c) {
    Fault f;
    bool faulted = false;
    {
        std::lock_guard<std::mutex> hold(sim.lock);
        Log(sim, node, hexCdb(c.cdb));
        // A negative op matches any operation code. The first match ends the search, whether it
        // answers or not.
        for (auto it = node.faults.begin(); it != node.faults.end(); ++it) {
            if (it->op >= 0 && it->op != c.cdb[0])
                continue;
            // With after = 2 the first two matching commands pass and the third gets the fault.
            // The break keeps later entries from answering while this one is still counting down.
            if (it->after > 0) {
                --it->after;
                break;
            }
            // Copied, because the entry may be erased just below and f is still needed once the
            // lock is released.
            f = *it;
            faulted = true;
            // A count of 1 answers once and the entry is gone. A count of 0 or less is not
            // decremented, so that entry stays in the script.
            if (it->count > 0 && --it->count == 0)
                node.faults.erase(it);
            break;
        }
    }
    // Sleeps without the lock, so commands on other nodes go on during the delay.
    if (faulted && f.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
    if (faulted && f.eio) {
        c.err = EIO;
        return;
    }
    // An entry with a status or data answers in place of the device. Data with a negative status
    // comes back as GOOD (0). Status, sense and host are set after Reply so that the script's
    // values stand.
    if (faulted && (f.status >= 0 || !f.data.empty())) {
        Reply(c, f.data);
        c.status = uint8_t(f.status >= 0 ? f.status : 0);
        c.sense = f.sense;
        c.host = uint16_t(f.host);
        return;
    }
    std::lock_guard<std::mutex> hold(sim.lock);
    node.device->exec(c);
    // An entry with neither status, data nor EIO still lets the device do the work; its host code
    // then replaces the one in c.
    if (faulted)
        c.host = uint16_t(f.host);
}

namespace {

/* rawFault - a raw node's read or write as its fault script has it: -EIO, else 0 (lock held) */
int32_t rawFault(Node& node, int op) {
    // Raw reads and writes do not pass through Execute, so the script is consulted here. The
    // operation code must match exactly, and of the answer just the eio flag counts: an entry
    // without it uses up its count and lets the transfer go on.
    for (auto it = node.faults.begin(); it != node.faults.end(); ++it) {
        if (it->op != op)
            continue;
        if (it->after > 0) {
            --it->after;
            return 0;
        }
        // Read before the erase, which destroys the entry.
        bool eio = it->eio;
        if (it->count > 0 && --it->count == 0)
            node.faults.erase(it);
        return eio ? -EIO : 0;
    }
    return 0;
}

// Null when the node's device is not a Tape.
Tape* tapeOf(Node& n) {
    return dynamic_cast<Tape*>(n.device);
}

Cmd cdb(std::initializer_list<uint8_t> bytes) {
    Cmd c;
    c.cdb.assign(bytes);
    return c;
}

// Fills the 24-bit big-endian field in CDB bytes 2 to 4. The mask keeps two's complement, so -1
// becomes FF FF FF, which SPACE takes as one step backwards.
void put24(Cmd& c, int32_t v) {
    PutBe24(&c.cdb[2], uint32_t(v) & 0xFFFFFF);
}

/* stResult - the tape driver's errno for a completed command */
int32_t stResult(const Cmd& c) {
    if (c.err)
        return -c.err;
    if (c.status == 0 && c.host == 0)
        return 0;
    // Fixed-format sense: the key is in byte 2, the additional code and qualifier are in bytes 12
    // and 13, hence at least 14 bytes.
    if (c.status == 2 && c.sense.size() > 13) {
        uint8_t key = c.sense[2] & 0x0F;
        // The mask keeps the filemark, end-of-medium and incorrect-length bits; 0x40 means
        // end-of-medium alone. With 00/02 the command did its work, so it counts as success.
        if (key == 0 && (c.sense[2] & 0xE0) == 0x40 && c.sense[12] == 0 && c.sense[13] == 0x02)
            return 0; /* early warning: done, EOT reported by MTIOCGET */
        // Data protect: the medium refuses the write.
        if (key == 0x07)
            return -EACCES;
        // Volume overflow: the tape is full.
        if (key == 0x0D)
            return -ENOSPC;
        if (key == 0x02 && c.sense[12] == 0x3A)
            return -ENOMEDIUM;
    }
    return -EIO;
}

// The index is the MT operation number of <sys/mtio.h>, so the order matters: MT17 to MT19 fill
// unused numbers and keep MTSETBLK at 20.
const char* mtName(int op) {
    static const char* names[] = {
        "MTRESET",      "MTFSF",    "MTBSF",   "MTFSR",          "MTBSR",         "MTWEOF",    "MTREW",
        "MTOFFL",       "MTNOP",    "MTRETEN", "MTBSFM",         "MTFSFM",        "MTEOM",     "MTERASE",
        "MTRAS1",       "MTRAS2",   "MTRAS3",  "MT17",           "MT18",          "MT19",      "MTSETBLK",
        "MTSETDENSITY", "MTSEEK",   "MTTELL",  "MTSETDRVBUFFER", "MTFSS",         "MTBSS",     "MTWSM",
        "MTLOCK",       "MTUNLOCK", "MTLOAD",  "MTUNLOAD",       "MTCOMPRESSION", "MTSETPART", "MTMKPART"};
    return op >= 0 && op < int(sizeof names / sizeof names[0]) ? names[op] : "MT?";
}

// Sends SPACE. Code 0 counts blocks, 1 filemarks, 3 goes to the end of data; a negative count
// moves towards the beginning of the tape.
int32_t space(Sim& sim, Node& n, uint8_t code, int32_t count) {
    Cmd c = cdb({0x11, code, 0, 0, 0, 0});
    put24(c, count);
    Execute(sim, n, c);
    return stResult(c);
}

// Runs one MTIOCTOP operation and returns 0 or a negative errno. Operations either return from the
// switch or fill c and break, to be sent by the common code at the end.
int32_t mtOp(Sim& sim, Open& o, int op, int count) {
    Node& n = *o.node;
    Tape* t = tapeOf(n);
    {
        // The lock ends with this block because Execute takes it again. Clearing lastWrite keeps
        // NodeClose from adding a filemark of its own, for example after a write that was followed
        // by MTWEOF.
        std::lock_guard<std::mutex> hold(sim.lock);
        Log(sim, n, std::string("MT ") + mtName(op) + " " + std::to_string(count));
        n.lastWrite = false;
        n.atEod = false;
        n.eof = false;
    }
    if (!t)
        return -ENOTTY;
    // Direction comes from the operation, not from the sign. Refusing negative counts also keeps
    // the negations below from overflowing.
    if (count < 0 && op != MTSETDRVBUFFER)
        return -EINVAL;
    Cmd c;
    switch (op) {
    case MTFSF:
        return space(sim, n, 1, count);
    case MTBSF:
        return space(sim, n, 1, -count);
    case MTFSR:
        return space(sim, n, 0, count);
    case MTBSR:
        return space(sim, n, 0, -count);
    case MTFSFM: {
        int32_t r = space(sim, n, 1, count);
        // The step back is made only if the filemarks were passed; its own result is dropped and r
        // is the answer.
        if (r == 0)
            space(sim, n, 0, -1); /* stops on the beginning side of the filemark */
        return r;
    }
    case MTBSFM: {
        // Back over the filemarks, then forward over one, which leaves the tape on the end side of
        // the last mark passed. With count = 1 that is one back and one forward.
        int32_t r = space(sim, n, 1, -count);
        return r == 0 ? space(sim, n, 1, 1) : r;
    }
    case MTEOM:
        return space(sim, n, 3, 0);
    case MTWEOF:
        c = cdb({0x10, 0, 0, 0, 0, 0});
        put24(c, count);
        break;
    // Retension and reset are plain rewinds here.
    case MTREW:
    case MTRETEN:
    case MTRESET:
        c = cdb({0x01, 0, 0, 0, 0, 0});
        break;
    // LOAD UNLOAD: bit 0 of byte 4 is clear to unload and set to load.
    case MTOFFL:
    case MTUNLOAD:
        c = cdb({0x1B, 0, 0, 0, 0x00, 0});
        break;
    case MTLOAD:
        c = cdb({0x1B, 0, 0, 0, 0x01, 0});
        break;
    case MTERASE:
        // Bit 0 of byte 1 asks for a long erase, to the end of the tape.
        c = cdb({0x19, 0x01, 0, 0, 0, 0});
        break;
    case MTLOCK:
    case MTUNLOCK:
        c = cdb({0x1E, 0, 0, 0, uint8_t(op == MTLOCK ? 1 : 0), 0});
        break;
    case MTSEEK:
        c = cdb({0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        // LOCATE(10) carries the block address big-endian in bytes 3 to 6.
        PutBe32(&c.cdb[3], uint32_t(count));
        break;
    case MTSETBLK:
    case MTSETDENSITY: {
        // The READ and WRITE CDBs of this driver have 24-bit length fields, so a block size must
        // fit in 24 bits.
        if (op == MTSETBLK && uint32_t(count) > 0xFFFFFF)
            return -EINVAL;
        // No command is sent: the setting is stored in the Tape, where NodeRead and NodeWrite look
        // up the block size. Returning here matters, since Execute must not be called with the
        // lock held.
        std::lock_guard<std::mutex> hold(sim.lock);
        if (op == MTSETBLK)
            t->blockSize = uint32_t(count);
        else
            t->density = uint8_t(count);
        return 0;
    }
    // Accepted without effect, so that programs which set these carry on.
    case MTNOP:
    case MTSETDRVBUFFER:
    case MTCOMPRESSION:
        return 0;
    default:
        return -EINVAL;
    }
    Execute(sim, n, c);
    return stResult(c);
}

std::vector<uint8_t> mtGet(Sim& sim, Open& o) {
    sgwire::Writer w(0);
    Tape* t = tapeOf(*o.node);
    if (!t)
        return w.i32(-ENOTTY).frame();
    std::lock_guard<std::mutex> hold(sim.lock);
    Tape::Position p = t->position();
    // The GMT_ macros mask their argument with one status bit, so -1 yields exactly that bit.
    long gstat = GMT_IM_REP_EN(-1);
    if (!p.present)
        gstat |= GMT_DR_OPEN(-1);
    if (p.online)
        gstat |= GMT_ONLINE(-1);
    if (p.bot)
        gstat |= GMT_BOT(-1);
    if (p.eod)
        gstat |= GMT_EOD(-1);
    if (p.eof)
        gstat |= GMT_EOF(-1);
    if (p.eot)
        gstat |= GMT_EOT(-1);
    if (p.wp)
        gstat |= GMT_WR_PROT(-1);
    // Block size in the low 24 bits, density in the top 8: 32768 bytes with density 0x46 gives
    // 0x46008000.
    long dsreg = long((t->blockSize & MT_ST_BLKSIZE_MASK) | (uint32_t(t->density) << MT_ST_DENSITY_SHIFT));
    w.i32(0).i64(0x72 /* MT_ISSCSI2 */).i64(0).i64(dsreg).i64(gstat).i64(0);
    // File and block number are -1 while the drive is not online, meaning unknown.
    w.i64(p.online ? p.fileno : -1).i64(p.online ? p.blkno : -1);
    return w.frame();
}

// The request holds the fixed fields, then the CDB, then any data out. They must be read in this
// order, including those not used, because each read moves r forward.
std::vector<uint8_t> sgIo(Sim& sim, Open& o, sgwire::Reader& r) {
    sgwire::Writer w(0);
    int32_t dir = r.i32();
    uint8_t cmdLen = r.u8();
    uint8_t maxSense = r.u8();
    uint32_t len = r.u32();
    uint32_t timeout = r.u32();
    r.u32(); /* flags */
    r.i32(); /* pack id */
    (void)timeout;
    bool generic = o.node->kind == NodeKind::Generic;
    // Only generic nodes depend on the driver version; tape and raw nodes take SG_IO at any
    // version.
    if (generic && sim.version < 30000)
        return w.i32(-EINVAL).frame();
    // Must come before the CDB and data buffers are sized from these lengths.
    if (!r.ok() || cmdLen < 6 || cmdLen > 16 || len > kMaxTransfer)
        return w.i32(-EINVAL).frame();
    Cmd c;
    c.cdb.resize(cmdLen);
    if (!r.bytes(c.cdb.data(), cmdLen))
        return w.i32(-EINVAL).frame();
    bool out = dir == SG_DXFER_TO_DEV || dir == SG_DXFER_TO_FROM_DEV;
    bool in = dir == SG_DXFER_FROM_DEV || dir == SG_DXFER_TO_FROM_DEV;
    // A TO_FROM transfer does both: len bytes go to the device and up to len may come back.
    if (out) {
        if (r.left() < len)
            return w.i32(-EINVAL).frame();
        c.out.assign(r.rest(), r.rest() + len);
    }
    if (in)
        c.inLen = len;
    auto start = std::chrono::steady_clock::now();
    Execute(sim, *o.node, c);
    if (c.err)
        return w.i32(-c.err).frame();
    uint32_t ms = uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
    // Sense goes back with CHECK CONDITION alone, cut to the caller's limit: 18 bytes of sense
    // with a limit of 8 gives 8.
    uint8_t sb = uint8_t(c.status == 2 ? std::min<size_t>(c.sense.size(), maxSense) : 0);
    uint16_t driver = c.status == 2 ? 0x08 /* DRIVER_SENSE */ : 0;
    // The bytes asked for but not delivered: 96 requested and 36 returned leaves 60.
    int32_t resid = in ? int32_t(len - c.in.size()) : 0;
    uint32_t info = (c.status != 0 || c.host != 0 || driver != 0) ? SG_INFO_CHECK : 0;
    // The second status byte is the shifted form of older SCSI headers: CHECK CONDITION 2 becomes
    // 1. The sense must precede the data, since sb tells the receiver where the data starts.
    w.i32(0).u8(c.status).u8(uint8_t((c.status >> 1) & 0x7F)).u8(sb).u16(c.host).u16(driver);
    w.i32(resid).u32(ms).u32(info).bytes(c.sense.data(), sb);
    if (in)
        w.bytes(c.in.data(), c.in.size());
    return w.frame();
}

// The names are seen from the device, as in the kernel's interface: inLen bytes go to it and
// outLen is the room for what it returns.
std::vector<uint8_t> sendCommand(Sim& sim, Open& o, sgwire::Reader& r) {
    sgwire::Writer w(0);
    uint32_t inLen = r.u32();
    uint32_t outLen = r.u32();
    // At least one byte must be left, because the operation code decides the CDB's length.
    if (!r.ok() || r.left() < 1 || inLen > kMaxTransfer || outLen > kMaxTransfer)
        return w.i32(-EINVAL).frame();
    Cmd c;
    int cdbLen = sgwire::CdbLength(r.rest()[0]);
    if (r.left() < size_t(cdbLen) + inLen)
        return w.i32(-EINVAL).frame();
    c.cdb.assign(r.rest(), r.rest() + cdbLen);
    c.out.assign(r.rest() + cdbLen, r.rest() + cdbLen + inLen);
    c.inLen = outLen;
    Execute(sim, *o.node, c);
    if (c.err)
        return w.i32(-c.err).frame();
    if (c.status == 0 && c.host == 0)
        return w.i32(0).bytes(c.in.data(), c.in.size()).frame();
    /* The kernel answers with the result word and puts the sense where the data went. */
    int32_t result = int32_t((c.status == 2 ? 0x08u << 24 : 0) | uint32_t(c.host) << 16 | c.status);
    // For CHECK CONDITION with host 0 the result word is 0x08000002. At most 16 sense bytes follow
    // it.
    return w.i32(result).bytes(c.sense.data(), std::min<size_t>(c.sense.size(), 16)).frame();
}

} // namespace

int32_t NodeOpen(Sim& sim, Open& o) {
    if (o.node->kind == NodeKind::Tape) {
        /* As the tape driver does on open: a TEST UNIT READY takes a pending unit attention. */
        Cmd c = cdb({0x00, 0, 0, 0, 0, 0});
        // The result is dropped, so a drive that is not ready can still be opened. This runs
        // before the lock is taken, as Execute needs it.
        Execute(sim, *o.node, c);
    }
    std::lock_guard<std::mutex> hold(sim.lock);
    // Applies to opens for writing only. Without a medium there is nothing to protect and the open
    // succeeds.
    if (o.node->kind == NodeKind::Tape && (o.flags & O_ACCMODE) != O_RDONLY) {
        Tape* t = tapeOf(*o.node);
        if (t && t->medium() && t->medium()->writeProtect)
            return -EROFS;
    }
    // These flags belong to the node, not to the open, so a new open resets them for the other
    // opens too.
    o.node->lastWrite = false;
    o.node->atEod = false;
    return 0;
}

void NodeClose(Sim& sim, Open& o) {
    if (o.node->kind != NodeKind::Tape)
        return;
    bool wrote;
    {
        std::lock_guard<std::mutex> hold(sim.lock);
        // Fetched and cleared under one lock, so two closes cannot both write a filemark.
        wrote = o.node->lastWrite;
        o.node->lastWrite = false;
    }
    if (wrote) {
        // Count 1 in the low byte of bytes 2 to 4. A failure is not reported, since this function
        // returns nothing.
        Cmd c = cdb({0x10, 0, 0, 0, 1, 0});
        Execute(sim, *o.node, c);
    }
}

// Returns the byte count or a negative errno, with the bytes in data. The three node kinds work
// differently: a generic node hands out queued replies, a raw node reads the disk directly, a tape
// node sends a READ.
int32_t NodeRead(Sim& sim, Open& o, uint32_t n, std::vector<uint8_t>& data) {
    Node& node = *o.node;
    if (node.kind == NodeKind::Generic) {
        std::lock_guard<std::mutex> hold(sim.lock);
        // Does not wait for a reply. NodeWrite queues one after its command has finished, and they
        // are handed out oldest first.
        if (o.replies.empty())
            return -EAGAIN;
        data = std::move(o.replies.front());
        o.replies.pop_front();
        // The reply has already left the queue, so what does not fit is lost.
        if (data.size() > n)
            data.resize(n);
        return int32_t(data.size());
    }
    if (node.kind == NodeKind::Raw) {
        auto* d = dynamic_cast<Disk*>(node.device);
        if (!d || o.offset % 512 != 0 || n % 512 != 0)
            return -EINVAL;
        std::lock_guard<std::mutex> hold(sim.lock);
        if (int32_t e = rawFault(node, 0x28))
            return e;
        // A read is shortened at the end of the disk and gives 0 bytes past it: 1024 bytes at
        // offset 512 of a 1024-byte disk gives 512.
        uint64_t left = uint64_t(o.offset) < d->bytes ? d->bytes - uint64_t(o.offset) : 0;
        data.assign(std::min<uint64_t>(n, left), 0);
        int64_t k = d->pread(data.data(), data.size(), uint64_t(o.offset));
        if (k < 0)
            return int32_t(k);
        data.resize(size_t(k));
        o.offset += k;
        return int32_t(k);
    }
    Tape* t = tapeOf(node);
    if (n == 0 || !t)
        return 0;
    uint32_t bs;
    {
        std::lock_guard<std::mutex> hold(sim.lock);
        bs = t->blockSize;
        node.lastWrite = false;
        // Set by the read that met the end of data. Further reads fail without a command until a
        // write, an MT operation or a new open clears it.
        if (node.atEod)
            return -EIO;
    }
    if (bs != 0 && n % bs != 0)
        return -EINVAL;
    // Fixed mode counts blocks, variable mode bytes: with 1024-byte blocks a read of 10240 sends
    // count 10 and sets the fixed bit, while in variable mode the count is 10240.
    uint32_t count = bs ? n / bs : std::min<uint32_t>(n, 0xFFFFFF);
    Cmd c = cdb({0x08, uint8_t(bs ? 1 : 0), 0, 0, 0, 0});
    put24(c, int32_t(count));
    c.inLen = bs ? count * bs : count;
    Execute(sim, node, c);
    if (c.err)
        return -c.err;
    // Kept even when the command ends in CHECK CONDITION, because blocks read before a filemark or
    // the end of data still count.
    data = c.in;
    if (c.status == 0)
        return int32_t(data.size());
    if (c.status != 2 || c.sense.size() < 14)
        return -EIO;
    uint8_t key = c.sense[2] & 0x0F;
    // The information field is signed: requested minus actual length. Reading 1024 bytes of a
    // 4096-byte block gives -3072.
    int32_t info = int32_t(GetBe32(&c.sense[3]));
    // Blank check is the end of recorded data: this read returns what came before it, possibly 0,
    // and the next one fails.
    if (key == 0x08) {
        std::lock_guard<std::mutex> hold(sim.lock);
        node.atEod = true;
        return int32_t(data.size());
    }
    if (key != 0)
        return -EIO;
    if (c.sense[2] & 0x80) /* filemark: the data before it, or 0 */
        return int32_t(data.size());
    // Incorrect length. In variable mode a block shorter than the read is normal and returns its
    // own length.
    if (c.sense[2] & 0x20) {
        if (bs) /* a block of another length than the fixed one: the tape driver fails the read */
            return -EIO;
        if (info < 0) /* the block was longer than the read */
            return -ENOMEM;
        return int32_t(data.size());
    }
    return int32_t(data.size());
}

// Returns the bytes taken or a negative errno. On a generic node success means the command was
// carried out and its reply queued, not that the device accepted it.
int32_t NodeWrite(Sim& sim, Open& o, const uint8_t* p, size_t n) {
    Node& node = *o.node;
    if (node.kind == NodeKind::Generic) {
        /* The 36-byte header interface: header, CDB, data out; the answer waits for read(). */
        if (n < 36 + 6)
            return -EINVAL;
        int32_t replyLen = int32_t(hv::GetLe32(p + 4));
        uint32_t bits = hv::GetLe32(p + 16);
        // A length set by SG_NEXT_CMD_LEN wins, then the header's twelve-byte flag, then the
        // length implied by the operation code.
        int cdbLen = o.nextCmdLen ? o.nextCmdLen : (bits & 1) ? 12 : sgwire::CdbLength(p[36]);
        // Holds for one write, and is used up even if the checks below refuse it.
        o.nextCmdLen = 0;
        // The test against 36 also catches negative lengths, which makes the cast after it sound.
        if (n < size_t(36 + cdbLen) || replyLen < 36 || uint32_t(replyLen) > kMaxTransfer + 36)
            return -EINVAL;
        Cmd c;
        c.cdb.assign(p + 36, p + 36 + cdbLen);
        // What follows the CDB is data out: a write of 554 bytes with a 6-byte CDB sends 512.
        c.out.assign(p + 36 + cdbLen, p + n);
        c.inLen = uint32_t(replyLen - 36);
        {
            std::lock_guard<std::mutex> hold(sim.lock);
            // Both directions share the one reserved buffer, so the larger of the two must fit.
            size_t transfer = std::max<size_t>(c.out.size(), c.inLen);
            if (sim.version < 30000 && transfer > size_t(node.reserved))
                return -ENOMEM;
        }
        Execute(sim, node, c);
        // The reply has the full length asked for, zero-filled where the device returned less.
        std::vector<uint8_t> reply(36 + c.inLen, 0);
        memcpy(reply.data(), p, 12); /* packet length, reply length, pack id */
        // A command that failed with an errno is reported here, in the reply; the write itself
        // still succeeds.
        hv::PutLe32(&reply[12], uint32_t(c.err));
        uint32_t replyBits = (bits & 1) | uint32_t((c.status >> 1) & 0x1F) << 1 |
                             uint32_t(c.host & 0xFF) << 6 | uint32_t(c.status == 2 ? 0x08 : 0) << 14;
        // Bit 0 is the twelve-byte flag, bits 1 to 5 the shifted status, 6 to 13 the host code,
        // and the driver code starts at 14. CHECK CONDITION with host 0 and the flag clear gives
        // 0x20002.
        hv::PutLe32(&reply[16], replyBits);
        if (c.status == 2)
            memcpy(&reply[20], c.sense.data(), std::min<size_t>(16, c.sense.size()));
        if (!c.in.empty())
            memcpy(&reply[36], c.in.data(), std::min<size_t>(c.in.size(), c.inLen));
        std::lock_guard<std::mutex> hold(sim.lock);
        o.replies.push_back(std::move(reply));
        return int32_t(n);
    }
    if (node.kind == NodeKind::Raw) {
        auto* d = dynamic_cast<Disk*>(node.device);
        if (!d || o.offset % 512 != 0 || n % 512 != 0)
            return -EINVAL;
        std::lock_guard<std::mutex> hold(sim.lock);
        if (int32_t e = rawFault(node, 0x2A))
            return e;
        // A write that would cross the end is refused whole, unlike a read, which is shortened.
        if (uint64_t(o.offset) + n > d->bytes)
            return -ENOSPC;
        int64_t k = d->pwrite(p, n, uint64_t(o.offset));
        if (k < 0)
            return int32_t(k);
        o.offset += k;
        return int32_t(k);
    }
    Tape* t = tapeOf(node);
    if (!t)
        return -EIO;
    if ((o.flags & O_ACCMODE) == O_RDONLY)
        return -EBADF;
    if (n == 0)
        return 0;
    uint32_t bs;
    {
        std::lock_guard<std::mutex> hold(sim.lock);
        bs = t->blockSize;
        node.atEod = false;
    }
    // In variable mode the whole write is one block, so its length must fit the CDB's 24-bit
    // field.
    if ((bs != 0 && n % bs != 0) || (bs == 0 && n > 0xFFFFFF))
        return -EINVAL;
    Cmd c = cdb({0x0A, uint8_t(bs ? 1 : 0), 0, 0, 0, 0});
    put24(c, int32_t(bs ? n / bs : n));
    c.out.assign(p, p + n);
    Execute(sim, node, c);
    // Early warning gives 0 here, so such a write counts as done.
    int32_t r = stResult(c);
    if (r < 0)
        return r;
    std::lock_guard<std::mutex> hold(sim.lock);
    // Set after success only; it makes NodeClose write the filemark.
    node.lastWrite = true;
    return int32_t(n);
}

int32_t NodeSync(Sim& sim, Open& o) {
    auto* d = dynamic_cast<Disk*>(o.node->device);
    if (o.node->kind != NodeKind::Raw || !d)
        return -EINVAL;
    std::lock_guard<std::mutex> hold(sim.lock);
    return fsync(d->fd) == 0 ? 0 : -errno;
}

int64_t NodeLseek(Sim& sim, Open& o, int64_t offset, int whence) {
    if (o.node->kind != NodeKind::Raw)
        return -ESPIPE;
    auto* d = dynamic_cast<Disk*>(o.node->device);
    std::lock_guard<std::mutex> hold(sim.lock);
    // An unknown whence gives -1 and is refused below. A position past the end is allowed: reads
    // there give 0 bytes and writes ENOSPC.
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? o.offset
                   : whence == SEEK_END ? int64_t(d->bytes)
                                        : -1;
    if (base < 0 || base + offset < 0)
        return -EINVAL;
    o.offset = base + offset;
    return o.offset;
}

// The body is the request number followed by its arguments, and the answer starts with the result.
// Requests not tied to generic nodes come first, without a common lock, because sgIo, sendCommand
// and mtOp lock for themselves; the generic-only ones follow under one lock.
std::vector<uint8_t> NodeIoctl(Sim& sim, Open& o, const uint8_t* body, size_t n) {
    sgwire::Reader r(body, n);
    uint32_t req = r.u32();
    Node& node = *o.node;
    sgwire::Writer w(0);
    bool generic = node.kind == NodeKind::Generic;
    Device* dev = node.device;
    if (node.kind == NodeKind::RawCtl && req != sgwire::kRawGetBind)
        return w.i32(-ENOTTY).frame();
    switch (req) {
    case SG_IO:
        if (node.kind == NodeKind::RawCtl)
            return w.i32(-ENOTTY).frame();
        return sgIo(sim, o, r);
    case SCSI_IOCTL_SEND_COMMAND:
        if (node.kind == NodeKind::RawCtl)
            return w.i32(-ENOTTY).frame();
        return sendCommand(sim, o, r);
    case BLKFLSBUF: {
        auto* d = dynamic_cast<Disk*>(dev);
        if (node.kind != NodeKind::Raw || !d)
            return w.i32(-ENOTTY).frame();
        std::lock_guard<std::mutex> hold(sim.lock);
        struct stat st {};
        if (fstat(d->fd, &st) != 0 || !S_ISBLK(st.st_mode))
            return w.i32(0).frame(); /* data in an image file: nothing is buffered here */
        return w.i32(ioctl(d->fd, BLKFLSBUF, 0) == 0 ? 0 : -errno).frame();
    }
    case sgwire::kRawGetBind: {
        if (node.kind != NodeKind::RawCtl)
            return w.i32(-ENOTTY).frame();
        uint32_t rawMinor = uint32_t(r.i32());
        std::lock_guard<std::mutex> hold(sim.lock);
        // A raw node on a block device answers with that device's numbers, one on an image file
        // with 0 and 0, and a minor without a raw node with EINVAL.
        for (auto& n : sim.nodes) {
            auto* d = dynamic_cast<Disk*>(n->device);
            if (n->kind != NodeKind::Raw || n->minor != rawMinor || !d)
                continue;
            struct stat st {};
            if (fstat(d->fd, &st) == 0 && S_ISBLK(st.st_mode))
                return w.i32(0).i64(major(st.st_rdev)).i64(minor(st.st_rdev)).frame();
            return w.i32(0).i64(0).i64(0).frame();
        }
        return w.i32(-EINVAL).frame();
    }
    case MTIOCTOP: {
        if (node.kind != NodeKind::Tape)
            return w.i32(-ENOTTY).frame();
        // Read into locals first: the order in which function arguments are evaluated is
        // unspecified, and the operation must be read before the count.
        int op = r.i32();
        int count = r.i32();
        return w.i32(mtOp(sim, o, op, count)).frame();
    }
    case MTIOCGET:
        if (node.kind != NodeKind::Tape)
            return w.i32(-ENOTTY).frame();
        return mtGet(sim, o);
    case MTIOCPOS: {
        if (node.kind != NodeKind::Tape)
            return w.i32(-ENOTTY).frame();
        std::lock_guard<std::mutex> hold(sim.lock);
        return w.i32(0).i64(tapeOf(node)->position().lba).frame();
    }
    case SCSI_IOCTL_GET_IDLUN: {
        const Address& a = dev->address;
        // One byte each for id, lun, channel and host, from the low end up. Host 2, channel 0, id
        // 5, lun 1 gives 0x02000105, and the second word is 0x305.
        uint32_t word0 = uint32_t(a.id & 0xFF) | uint32_t(a.lun & 0xFF) << 8 |
                         uint32_t(a.channel & 0xFF) << 16 | uint32_t(a.host & 0xFF) << 24;
        return w.i32(0).u32(word0).u32(uint32_t(a.host + 1) << 8 | uint32_t(a.id)).frame();
    }
    case SCSI_IOCTL_GET_BUS_NUMBER:
        return w.i32(0).i32(dev->address.host).frame();
    default:
        break;
    }
    if (!generic)
        return w.i32(-ENOTTY).frame();
    std::lock_guard<std::mutex> hold(sim.lock);
    switch (req) {
    case SG_GET_VERSION_NUM:
        return w.i32(0).i32(sim.version).frame();
    case SG_GET_RESERVED_SIZE:
        return w.i32(0).i32(node.reserved).frame();
    case SG_SET_RESERVED_SIZE: {
        int32_t v = r.i32();
        if (v < 0)
            return w.i32(-EINVAL).frame();
        // A larger request is capped silently at kMaxTransfer; the log line shows the value asked
        // for.
        node.reserved = std::min<int32_t>(v, int32_t(kMaxTransfer));
        Log(sim, node, "SG_SET_RESERVED_SIZE " + std::to_string(v));
        return w.i32(0).frame();
    }
    case SG_SET_TIMEOUT: {
        int32_t v = r.i32();
        if (v < 0)
            return w.i32(-EIO).frame();
        node.timeout = v;
        Log(sim, node, "SG_SET_TIMEOUT " + std::to_string(v));
        return w.i32(0).frame();
    }
    case SG_GET_TIMEOUT:
        // The time-out is the call's result itself, as with the sg driver, not a value behind a 0.
        return w.i32(node.timeout).frame();
    case SG_GET_SCSI_ID: {
        const Address& a = dev->address;
        return w.i32(0).i32(a.host).i32(a.channel).i32(a.id).i32(a.lun).i32(dev->type).u16(1).u16(1).frame();
    }
    case SG_NEXT_CMD_LEN: {
        int32_t v = r.i32();
        if (v < 0 || v > 16)
            return w.i32(-EINVAL).frame();
        // 0 returns the choice to NodeWrite's own rules.
        o.nextCmdLen = v;
        return w.i32(0).frame();
    }
    case SG_EMULATED_HOST:
    case SG_GET_LOW_DMA:
    case SG_GET_KEEP_ORPHAN:
    case SG_GET_COMMAND_Q:
        return w.i32(0).i32(0).frame();
    case SG_GET_SG_TABLESIZE:
        return w.i32(0).i32(128).frame();
    case SG_GET_PACK_ID:
        return w.i32(0).i32(-1).frame();
    case SG_GET_NUM_WAITING:
        return w.i32(0).i32(int32_t(o.replies.size())).frame();
    // Accepted without changing anything, SG_SCSI_RESET included.
    case SG_SET_COMMAND_Q:
    case SG_SET_FORCE_PACK_ID:
    case SG_SET_KEEP_ORPHAN:
    case SG_SET_DEBUG:
    case SG_SCSI_RESET:
    case SG_SET_FORCE_LOW_DMA:
        return w.i32(0).frame();
    default:
        return w.i32(-ENOTTY).frame();
    }
}

} // namespace sgsim
