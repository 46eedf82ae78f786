/*
 * scsidev - what every simulated device answers, and the disks and the iSCSI pass-through
 *
 * Identification: standard INQUIRY (36 bytes, more when asked: zeros), VPD pages 0x00 (the list),
 * 0x80 (unit serial number) and 0x83 (one T10 vendor-id descriptor "vendor + product + serial"
 * and one vendor-specific descriptor holding the serial). TEST UNIT READY, REQUEST SENSE,
 * RESERVE and RELEASE complete at once; unknown operations end in ILLEGAL REQUEST, 20/00.
 *
 * Disk: READ CAPACITY (10, 16), READ and WRITE (6, 10, 16), SYNCHRONIZE CACHE; the DVD-RAM form
 * adds GET CONFIGURATION (current profile 0x0012), START STOP UNIT and PREVENT ALLOW with
 * 2048-byte blocks. Data goes to a loop device bound to the image when one can be set up,
 * else to the image file itself.
 */
#include "sgsim.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>

namespace sgsim {

void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void PutBe24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v);
}
void PutBe64(uint8_t* p, uint64_t v) {
    PutBe32(p, uint32_t(v >> 32));
    PutBe32(p + 4, uint32_t(v));
}
uint32_t GetBe16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t GetBe24(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | GetBe16(p + 1);
}
uint32_t GetBe32(const uint8_t* p) {
    return GetBe16(p) << 16 | GetBe16(p + 2);
}
uint64_t GetBe64(const uint8_t* p) {
    return uint64_t(GetBe32(p)) << 32 | GetBe32(p + 4);
}

void SetCheck(Cmd& c, uint8_t key, uint8_t asc, uint8_t ascq, uint8_t flags, int32_t info, bool infoValid) {
    c.status = 2;
    c.sense.assign(18, 0);
    c.sense[0] = infoValid ? 0xF0 : 0x70;
    c.sense[2] = uint8_t(flags | (key & 0x0F));
    PutBe32(&c.sense[3], uint32_t(info));
    c.sense[7] = 10;
    c.sense[12] = asc;
    c.sense[13] = ascq;
}

void Reply(Cmd& c, const std::vector<uint8_t>& data) {
    size_t n = data.size() < c.inLen ? data.size() : c.inLen;
    c.in.assign(data.begin(), data.begin() + long(n));
}

namespace {
void putText(uint8_t* p, const std::string& s, size_t width) {
    memset(p, ' ', width);
    memcpy(p, s.data(), s.size() < width ? s.size() : width);
}

uint32_t allocation(const Cmd& c) {
    return c.cdb.size() >= 6 ? GetBe16(&c.cdb[3]) : 0;
}
} // namespace

void Device::inquiry(Cmd& c) {
    uint32_t alloc = allocation(c);
    (void)alloc;
    if (c.cdb[1] & 0x01) {
        std::vector<uint8_t> page(4, 0);
        page[0] = type;
        page[1] = c.cdb[2];
        switch (c.cdb[2]) {
        case 0x00:
            page.insert(page.end(), {0x00, 0x80, 0x83});
            break;
        case 0x80:
            page.insert(page.end(), serial.begin(), serial.end());
            break;
        case 0x83: {
            std::string t10 = vendor;
            t10.resize(8, ' ');
            t10 += product;
            t10.resize(24, ' ');
            t10 += serial;
            page.insert(page.end(), {0x02, 0x01, 0x00, uint8_t(t10.size())});
            page.insert(page.end(), t10.begin(), t10.end());
            page.insert(page.end(), {0x02, 0x00, 0x00, uint8_t(serial.size())});
            page.insert(page.end(), serial.begin(), serial.end());
            break;
        }
        default:
            IllegalRequest(c);
            return;
        }
        PutBe16(&page[2], uint32_t(page.size() - 4));
        Reply(c, page);
        return;
    }
    if (c.cdb[2] != 0) {
        IllegalRequest(c);
        return;
    }
    std::vector<uint8_t> d(96, 0);
    d[0] = type;
    d[1] = removable ? 0x80 : 0;
    d[2] = 0x05;
    d[3] = 0x02;
    d[4] = uint8_t(d.size() - 5);
    d[7] = 0x02;
    putText(&d[8], vendor, 8);
    putText(&d[16], product, 16);
    putText(&d[32], revision, 4);
    putText(&d[36], serial, 20);
    Reply(c, d);
}

bool Device::common(Cmd& c) {
    switch (c.cdb[0]) {
    case 0x00: /* TEST UNIT READY */
    case 0x16: /* RESERVE */
    case 0x17: /* RELEASE */
        return true;
    case 0x03: { /* REQUEST SENSE */
        std::vector<uint8_t> s(18, 0);
        s[0] = 0x70;
        s[7] = 10;
        Reply(c, s);
        return true;
    }
    case 0x12:
        inquiry(c);
        return true;
    case 0xA0: { /* REPORT LUNS */
        std::vector<uint8_t> d(16, 0);
        PutBe32(&d[0], 8);
        Reply(c, d);
        return true;
    }
    default:
        return false;
    }
}

void Device::exec(Cmd& c) {
    if (!common(c))
        IllegalRequest(c, 0x20, 0x00);
}

/* ---- Disk ---- */

Disk::~Disk() {
    if (fd >= 0)
        ::close(fd);
}

/* attachLoop - binds the image to a free loop device that goes away with its last close */
static int attachLoop(int imageFd, std::string& device, std::string& why) {
    int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        why = std::string("/dev/loop-control: ") + strerror(errno);
        return -1;
    }
    int n = ioctl(control, LOOP_CTL_GET_FREE);
    ::close(control);
    if (n < 0) {
        why = std::string("LOOP_CTL_GET_FREE: ") + strerror(errno);
        return -1;
    }
    device = "/dev/loop" + std::to_string(n);
    int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (loop < 0) {
        why = device + ": " + strerror(errno);
        return -1;
    }
    if (ioctl(loop, LOOP_SET_FD, imageFd) != 0) {
        why = "LOOP_SET_FD: " + std::string(strerror(errno));
        ::close(loop);
        return -1;
    }
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    ioctl(loop, LOOP_SET_STATUS64, &info);
    return loop;
}

bool Disk::open(const std::string& image, uint64_t size, bool loop, std::string& note) {
    int file = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) {
        note = image + ": " + strerror(errno);
        return false;
    }
    off_t have = lseek(file, 0, SEEK_END);
    if (size == 0)
        size = uint64_t(have);
    if (uint64_t(have) < size && ftruncate(file, off_t(size)) != 0) {
        note = image + ": " + strerror(errno);
        ::close(file);
        return false;
    }
    bytes = size / blockLen * blockLen;
    backing = image;
    fd = file;
    if (loop) {
        std::string device, why;
        int l = -1;
        /* Another process may take the free device between asking and binding: ask again. */
        for (int attempt = 0; attempt < 8 && l < 0; ++attempt)
            l = attachLoop(file, device, why);
        if (l >= 0) {
            ::close(file);
            fd = l;
            backing = device;
            note = "disk " + name + ": data on " + device;
        } else {
            note = "disk " + name + ": no loop device (" + why + "), data in the image file " + image;
        }
    }
    return true;
}

bool Disk::openDevice(const std::string& device, std::string& note) {
    int d = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    uint64_t size = 0;
    struct stat st {};
    if (d < 0 || fstat(d, &st) != 0 || !S_ISBLK(st.st_mode) || ioctl(d, BLKGETSIZE64, &size) != 0) {
        note = device + ": not a usable block device (" + strerror(errno) + ")";
        if (d >= 0)
            ::close(d);
        return false;
    }
    bytes = size / blockLen * blockLen;
    backing = device;
    fd = d;
    note = "disk " + name + ": data on " + device;
    return true;
}

int64_t Disk::pread(uint8_t* p, size_t n, uint64_t offset) {
    ssize_t k = ::pread(fd, p, n, off_t(offset));
    return k < 0 ? -errno : k;
}

int64_t Disk::pwrite(const uint8_t* p, size_t n, uint64_t offset) {
    ssize_t k = ::pwrite(fd, p, n, off_t(offset));
    if (k < 0)
        return -errno;
    /* A raw device writes through: the block device's cache must not hold back the image. */
    if (backing.compare(0, 9, "/dev/loop") == 0 && fdatasync(fd) != 0)
        return -errno;
    return k;
}

void Disk::readWrite(Cmd& c, bool write, uint64_t lba, uint32_t count) {
    uint64_t blocks = bytes / blockLen;
    if (lba > blocks || count > blocks - lba) {
        IllegalRequest(c, 0x21, 0x00);
        return;
    }
    uint64_t n = uint64_t(count) * blockLen;
    if (write) {
        if (c.out.size() < n) {
            IllegalRequest(c, 0x24, 0x00);
            return;
        }
        if (pwrite(c.out.data(), n, lba * blockLen) != int64_t(n))
            SetCheck(c, 0x03, 0x0C, 0x00);
        return;
    }
    if (n > c.inLen) {
        IllegalRequest(c, 0x24, 0x00);
        return;
    }
    c.in.assign(n, 0);
    if (pread(c.in.data(), n, lba * blockLen) != int64_t(n))
        SetCheck(c, 0x03, 0x11, 0x00);
}

void Disk::exec(Cmd& c) {
    const uint8_t* b = c.cdb.data();
    uint64_t blocks = bytes / blockLen;
    switch (b[0]) {
    case 0x25: { /* READ CAPACITY(10) */
        std::vector<uint8_t> d(8, 0);
        PutBe32(&d[0], blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(blocks - 1));
        PutBe32(&d[4], blockLen);
        Reply(c, d);
        return;
    }
    case 0x9E: { /* READ CAPACITY(16) */
        if ((b[1] & 0x1F) != 0x10) {
            IllegalRequest(c);
            return;
        }
        std::vector<uint8_t> d(32, 0);
        PutBe64(&d[0], blocks - 1);
        PutBe32(&d[8], blockLen);
        Reply(c, d);
        return;
    }
    case 0x08:
    case 0x0A: {
        uint32_t count = b[4] ? b[4] : 256;
        readWrite(c, b[0] == 0x0A, GetBe24(&b[1]) & 0x1FFFFF, count);
        return;
    }
    case 0x28:
    case 0x2A:
        readWrite(c, b[0] == 0x2A, GetBe32(&b[2]), GetBe16(&b[7]));
        return;
    case 0x88:
    case 0x8A:
        readWrite(c, b[0] == 0x8A, GetBe64(&b[2]), GetBe32(&b[10]));
        return;
    case 0x35: /* SYNCHRONIZE CACHE */
        fdatasync(fd);
        return;
    case 0x1B: /* START STOP UNIT */
    case 0x1E: /* PREVENT ALLOW */
        return;
    case 0x1A: { /* MODE SENSE(6): header and block descriptor */
        std::vector<uint8_t> d(12, 0);
        d[0] = 11;
        d[3] = 8;
        PutBe24(&d[5], blocks > 0xFFFFFF ? 0 : uint32_t(blocks));
        PutBe24(&d[9], blockLen);
        Reply(c, d);
        return;
    }
    case 0x46: /* GET CONFIGURATION */
        if (optical) {
            std::vector<uint8_t> d(8, 0);
            PutBe32(&d[0], 4);
            PutBe16(&d[6], 0x0012);
            Reply(c, d);
            return;
        }
        break;
    default:
        break;
    }
    Device::exec(c);
}

/* ---- Remote (iSCSI) ---- */

Remote::~Remote() {
    if (ctx_) {
        auto* iscsi = static_cast<iscsi_context*>(ctx_);
        iscsi_logout_sync(iscsi);
        iscsi_destroy_context(iscsi);
    }
}

bool Remote::connect() {
    if (ctx_)
        return true;
    iscsi_context* iscsi = iscsi_create_context("iqn.2026-12.org.halvoren:sgsim");
    if (!iscsi)
        return false;
    iscsi_set_targetname(iscsi, target.c_str());
    iscsi_set_session_type(iscsi, ISCSI_SESSION_NORMAL);
    iscsi_set_header_digest(iscsi, ISCSI_HEADER_DIGEST_NONE);
    if (iscsi_full_connect_sync(iscsi, portal.c_str(), remoteLun) != 0) {
        iscsi_destroy_context(iscsi);
        return false;
    }
    ctx_ = iscsi;
    return true;
}

/* selectBlockLength - a tape LUN's MODE SELECT(6) of a header and one block descriptor and
 * nothing else is answered here: targets without MODE SELECT would refuse the block length a
 * driver sets at every open. The length shows in MODE SENSE's descriptor from then on. */
bool Remote::selectBlockLength(Cmd& c) {
    if (type != 1 || c.cdb[0] != 0x15 || c.out.size() != 12 || c.out[3] != 8)
        return false;
    blockLen_ = GetBe24(&c.out[9]);
    blockSet_ = true;
    return true;
}

/* fixedTransfer - a tape LUN's fixed-block READ(6) or WRITE(6) in the block length set here,
 * carried to the target (whose own mode stays variable) as one variable-length command per
 * block. A block that fails ends the transfer with its status and sense, the information
 * field then counting the blocks not transferred. */
bool Remote::fixedTransfer(Cmd& c) {
    if (type != 1 || !blockSet_ || blockLen_ == 0 || (c.cdb[0] != 0x08 && c.cdb[0] != 0x0A) ||
        !(c.cdb[1] & 1))
        return false;
    bool write = c.cdb[0] == 0x0A;
    uint32_t count = GetBe24(&c.cdb[2]);
    for (uint32_t i = 0; i < count; ++i) {
        Cmd one;
        one.cdb = {c.cdb[0], 0, 0, 0, 0, c.cdb[5]};
        PutBe24(&one.cdb[2], blockLen_);
        if (write) {
            size_t from = size_t(i) * blockLen_;
            if (from + blockLen_ > c.out.size()) {
                IllegalRequest(c, 0x1A, 0x00);
                return true;
            }
            one.out.assign(c.out.begin() + long(from), c.out.begin() + long(from + blockLen_));
        } else {
            one.inLen = blockLen_;
        }
        send(one);
        if (!write)
            c.in.insert(c.in.end(), one.in.begin(), one.in.end());
        if (one.status != 0 || one.err != 0 || one.host != 0) {
            c.status = one.status;
            c.err = one.err;
            c.host = one.host;
            c.sense = one.sense;
            if (c.sense.size() >= 7) {
                c.sense[0] |= 0x80;
                c.sense[2] &= uint8_t(~0x20); /* no ILI: the residue is in blocks */
                PutBe32(&c.sense[3], count - i);
            }
            return true;
        }
    }
    return true;
}

void Remote::exec(Cmd& c) {
    if (selectBlockLength(c) || fixedTransfer(c))
        return;
    send(c);
}

void Remote::send(Cmd& c) {
    if (!connect()) {
        c.host = 0x01; /* DID_NO_CONNECT */
        return;
    }
    auto* iscsi = static_cast<iscsi_context*>(ctx_);
    scsi_task* task = static_cast<scsi_task*>(calloc(1, sizeof(scsi_task)));
    if (!task) {
        c.err = ENOMEM;
        return;
    }
    task->cdb_size = int(c.cdb.size());
    memcpy(task->cdb, c.cdb.data(), c.cdb.size());
    iscsi_data data{};
    if (!c.out.empty()) {
        task->xfer_dir = SCSI_XFER_WRITE;
        task->expxferlen = int(c.out.size());
        data.size = c.out.size();
        data.data = c.out.data();
    } else if (c.inLen > 0) {
        task->xfer_dir = SCSI_XFER_READ;
        task->expxferlen = int(c.inLen);
    } else {
        task->xfer_dir = SCSI_XFER_NONE;
    }
    if (iscsi_scsi_command_sync(iscsi, remoteLun, task, c.out.empty() ? nullptr : &data) == nullptr) {
        /* The session is gone: the next command logs in again. */
        iscsi_destroy_context(iscsi);
        ctx_ = nullptr;
        c.host = 0x07; /* DID_ERROR */
        c.status = 0;
        c.err = EIO;
        scsi_free_scsi_task(task);
        return;
    }
    c.status = uint8_t(task->status == SCSI_STATUS_CHECK_CONDITION ? 2 : task->status);
    if (task->status == SCSI_STATUS_CHECK_CONDITION && task->datain.size >= 2) {
        /* datain holds the sense data behind a two-byte length. */
        size_t n = size_t(task->datain.size) - 2;
        c.sense.assign(task->datain.data + 2, task->datain.data + 2 + (n > 32 ? 32 : n));
    } else if (task->datain.size > 0) {
        size_t n = size_t(task->datain.size) < c.inLen ? size_t(task->datain.size) : c.inLen;
        c.in.assign(task->datain.data, task->datain.data + n);
        if (blockSet_ && c.status == 0 && c.cdb[0] == 0x1A && c.in.size() >= 12 && c.in[3] >= 8)
            PutBe24(&c.in[9], blockLen_);
    }
    scsi_free_scsi_task(task);
}

} // namespace sgsim
