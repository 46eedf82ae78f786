/*
 * mmc - sgsim's MMC optical drive (DVD-RAM, or DVD-ROM) and its disc
 *
 * Table line (table.cpp):
 *   mmc NAME sg=N btl=H:C:I:L serial=S image=PATH [size=BYTES rom=1 disc=0 spinup=N
 *       loadspinup=N loadfail=1 wp=1 wce=0|1 frcvfy=0|1 recorded=1]
 *   size       the disc's bytes (default: the image's length), whole 2048-byte blocks
 *   rom=1      a DVD-ROM drive: page 0x2A without DVD-RAM, WRITE(10) refused (05/20/00)
 *   disc=0     no disc in the drive: media commands answer 02/3A/00, a load too
 *   spinup=N   the first N media commands (START STOP UNIT load, TEST UNIT READY, READ
 *              CAPACITY, READ, WRITE) answer 02/04/01 (becoming ready)
 *   loadspinup=N  the same after every load of an ejected disc
 *   loadfail=1 START STOP UNIT with LoEj and Start answers 02/53/00 (load failed)
 *   wp=1       write-protected disc: mode header byte 2 bit 7; WRITE answers 07/27/00
 *   wce, frcvfy  the initial WCE bit of page 0x08 and FrcVfy bit of page 0x20 (default 0)
 *   recorded=1 the image counts as recorded everywhere (default: a blank disc)
 *   writeerrors=N, readerrors=N  the total uncorrected errors (parameter 0006h) of the write
 *              and read error counter pages
 *
 * Commands: TEST UNIT READY, START STOP UNIT (load, eject: refused with 05/53/02 while
 * removal is prevented), PREVENT ALLOW MEDIUM REMOVAL, READ CAPACITY(10), READ(10),
 * WRITE(10), SYNCHRONIZE CACHE, MODE SENSE(6) (pages 0x08, 0x20, 0x2A, 0x3F; current and
 * changeable values; the block descriptor unless DBD), MODE SELECT(6) of pages 0x08 and 0x20
 * (a page cut short by the parameter list length keeps the bytes it has), GET CONFIGURATION
 * (current profile 0x0012 DVD-RAM, 0x0010 DVD-ROM, 0 without a disc), LOG SENSE (pages 0x00,
 * 0x02 and 0x03), and those every device answers (scsidev.cpp).
 *
 * Log pages (LOG SENSE, 10 bytes): a 4-byte header (page code, subpage 0, page length), then
 * parameters of 4-byte header (code, control 0x00: a bounded data counter, length 8) and an
 * 8-byte big-endian value, from the parameter pointer on. Page 0x00 lists 0x00, 0x02 and 0x03.
 * Pages 0x02 (write) and 0x03 (read) hold parameters 0000h to 0006h: errors corrected without
 * and with delay, rewrites or rereads, errors corrected, correction runs, bytes processed
 * (counted by every WRITE and READ that moves data) and uncorrected errors. The page control
 * gives the cumulative values (1) or zeros (0, 2 and 3: thresholds and defaults); a subpage,
 * another page or a pointer past the last parameter answer 05/24/00. The "counter" control
 * line of sgsim sets any of these counters.
 *
 * Mode data (6-byte header):
 *   OFFSET  SIZE  DESCRIPTION
 *   0       1     mode data length
 *   2       1     bit 7: write protected
 *   3       1     block descriptor length (8, or 0 with DBD)
 *   page 0x08 byte 2 bit 2 WCE; page 0x20 byte 2 bit 0 FrcVfy; page 0x2A byte 2 bit 5
 *   DVD-RAM read, byte 3 bit 5 DVD-RAM write, byte 2 bit 3 DVD-ROM read
 */
#include "mmc.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace sgsim {

namespace {

constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kIllegal = 0x05;

bool flagKey(const std::map<std::string, std::string>& keys, const char* key) {
    auto it = keys.find(key);
    return it != keys.end() && it->second == "1";
}

} // namespace

Mmc::Mmc() {
    type = 5;
    removable = true;
    product = "SIMDVDRAM";
}

Mmc::~Mmc() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool Mmc::configure(const std::map<std::string, std::string>& keys,
                    const std::map<std::string, uint64_t>& numbers, std::string& note) {
    auto image = keys.find("image");
    if (image == keys.end() || image->second.empty()) {
        note = "missing image";
        return false;
    }
    for (const char* key : {"size", "spinup", "loadspinup"})
        if (keys.count(key) && !numbers.count(key)) {
            note = std::string("bad ") + key;
            return false;
        }
    fd_ = ::open(image->second.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    off_t have = fd_ >= 0 ? lseek(fd_, 0, SEEK_END) : -1;
    uint64_t size = numbers.count("size") ? numbers.at("size") : uint64_t(have);
    if (fd_ < 0 || have < 0 || (uint64_t(have) < size && ftruncate(fd_, off_t(size)) != 0)) {
        note = image->second + ": " + strerror(errno);
        return false;
    }
    blocks_ = size / kBlock;
    if (blocks_ == 0 || blocks_ > 0xFFFFFFFFu) {
        note = "bad size";
        return false;
    }
    rom_ = flagKey(keys, "rom");
    if (rom_ && !keys.count("product"))
        product = "SIMDVDROM";
    disc_ = !(keys.count("disc") && keys.at("disc") == "0");
    spinup_ = numbers.count("spinup") ? int(numbers.at("spinup")) : 0;
    spinupAfterLoad_ = numbers.count("loadspinup") ? int(numbers.at("loadspinup")) : 0;
    loadFails_ = flagKey(keys, "loadfail");
    writeProtect_ = flagKey(keys, "wp");
    wce_ = flagKey(keys, "wce");
    frcvfy_ = flagKey(keys, "frcvfy");
    written_.assign(size_t(blocks_), flagKey(keys, "recorded"));
    for (const char* key : {"writeerrors", "readerrors"}) {
        if (keys.count(key) && !numbers.count(key)) {
            note = std::string("bad ") + key;
            return false;
        }
    }
    if (numbers.count("writeerrors"))
        writeCounters_[kUncorrected] = numbers.at("writeerrors");
    if (numbers.count("readerrors"))
        readCounters_[kUncorrected] = numbers.at("readerrors");
    return true;
}

bool Mmc::setCounter(uint8_t page, uint16_t code, uint64_t value) {
    if ((page != 0x02 && page != 0x03) || code >= kCounters)
        return false;
    (page == 0x02 ? writeCounters_ : readCounters_)[code] = value;
    return true;
}

/* ready - a disc that answers media commands; else NOT READY with why */
bool Mmc::ready(Cmd& c) {
    if (!disc_) {
        SetCheck(c, kNotReady, 0x3A, 0x00);
        return false;
    }
    if (spinup_ > 0) {
        --spinup_;
        SetCheck(c, kNotReady, 0x04, 0x01);
        return false;
    }
    return true;
}

void Mmc::startStop(Cmd& c) {
    bool start = (c.cdb[4] & 0x01) != 0, loej = (c.cdb[4] & 0x02) != 0;
    if (loej && !start) {
        if (prevent_) {
            SetCheck(c, kIllegal, 0x53, 0x02);
            return;
        }
        if (disc_)
            disc_ = false, discOut_ = true;
        return;
    }
    if (loej && loadFails_) {
        SetCheck(c, kNotReady, 0x53, 0x00);
        return;
    }
    if (loej && !disc_ && discOut_) {
        disc_ = true;
        discOut_ = false;
        spinup_ = spinupAfterLoad_;
    }
    if (start)
        ready(c);
}

void Mmc::readWrite(Cmd& c, bool write) {
    if (!ready(c))
        return;
    uint64_t lba = GetBe32(&c.cdb[2]);
    uint64_t count = GetBe16(&c.cdb[7]);
    if (lba > blocks_ || count > blocks_ - lba) {
        IllegalRequest(c, 0x21, 0x00);
        return;
    }
    uint64_t n = count * kBlock;
    if (write) {
        if (rom_) {
            IllegalRequest(c, 0x20, 0x00);
            return;
        }
        if (writeProtect_) {
            SetCheck(c, 0x07, 0x27, 0x00);
            return;
        }
        if (c.out.size() < n) {
            IllegalRequest(c, 0x24, 0x00);
            return;
        }
        if (::pwrite(fd_, c.out.data(), n, off_t(lba * kBlock)) != ssize_t(n)) {
            SetCheck(c, 0x03, 0x0C, 0x00);
            return;
        }
        for (uint64_t k = 0; k < count; ++k)
            written_[size_t(lba + k)] = true;
        writeCounters_[kBytesProcessed] += n;
        return;
    }
    if (n > c.inLen) {
        IllegalRequest(c, 0x24, 0x00);
        return;
    }
    for (uint64_t k = 0; k < count; ++k)
        if (!written_[size_t(lba + k)]) {
            SetCheck(c, 0x08, 0x00, 0x05);
            return;
        }
    c.in.assign(n, 0);
    if (::pread(fd_, c.in.data(), n, off_t(lba * kBlock)) != ssize_t(n))
        SetCheck(c, 0x03, 0x11, 0x00);
    else
        readCounters_[kBytesProcessed] += n;
}

/* page - one mode page's current values */
std::vector<uint8_t> Mmc::page(uint8_t code) const {
    std::vector<uint8_t> p;
    switch (code) {
    case 0x08:
        p.assign(20, 0);
        p[1] = 0x12;
        p[2] = wce_ ? 0x04 : 0x00;
        break;
    case 0x20:
        p.assign(12, 0);
        p[1] = 0x0A;
        p[2] = frcvfy_ ? 0x01 : 0x00;
        break;
    case 0x2A:
        p.assign(32, 0);
        p[1] = 0x1E;
        /* CD-R, CD-RW and DVD-ROM read; DVD-R and DVD-RAM read and write on a recorder */
        p[2] = rom_ ? 0x0B : 0x3B;
        p[3] = rom_ ? 0x00 : 0x33;
        p[6] = 0x29; /* lock, eject, tray */
        PutBe16(&p[8], 5540);
        PutBe16(&p[10], 256);
        break;
    default:
        return p;
    }
    p[0] = code;
    return p;
}

void Mmc::modeSense(Cmd& c) {
    bool dbd = (c.cdb[1] & 0x08) != 0;
    uint8_t control = uint8_t(c.cdb[2] >> 6), code = c.cdb[2] & 0x3F;
    std::vector<uint8_t> d(4, 0);
    d[2] = writeProtect_ ? 0x80 : 0x00;
    if (!dbd) {
        d[3] = 8;
        d.resize(12, 0);
        PutBe24(&d[5], blocks_ > 0xFFFFFF ? 0 : uint32_t(blocks_));
        PutBe24(&d[9], kBlock);
    }
    std::vector<uint8_t> codes;
    if (code == 0x3F)
        codes = {0x08, 0x20, 0x2A};
    else if (code != 0x00)
        codes = {code};
    for (uint8_t one : codes) {
        std::vector<uint8_t> p = page(one);
        if (p.empty()) {
            IllegalRequest(c, 0x24, 0x00);
            return;
        }
        if (control == 1) { /* changeable: only the two bits MODE SELECT takes */
            uint8_t mask = one == 0x08 ? 0x04 : one == 0x20 ? 0x01 : 0x00;
            std::fill(p.begin() + 2, p.end(), uint8_t(0));
            p[2] = mask;
        }
        d.insert(d.end(), p.begin(), p.end());
    }
    d[0] = uint8_t(d.size() - 1);
    Reply(c, d);
}

void Mmc::modeSelect(Cmd& c) {
    const std::vector<uint8_t>& o = c.out;
    if ((c.cdb[1] & 0x10) == 0 || o.size() < 4 || 4u + o[3] > o.size()) {
        IllegalRequest(c, o.size() < 4 ? 0x1A : 0x26, 0x00);
        return;
    }
    bool wce = wce_, frcvfy = frcvfy_;
    for (size_t at = 4u + o[3]; at + 2 <= o.size(); at += 2u + o[at + 1]) {
        uint8_t code = o[at] & 0x3F;
        bool hasFlags = at + 2 < o.size();
        if (code == 0x08) {
            if (hasFlags)
                wce = (o[at + 2] & 0x04) != 0;
        } else if (code == 0x20) {
            if (hasFlags)
                frcvfy = (o[at + 2] & 0x01) != 0;
        } else {
            IllegalRequest(c, 0x26, 0x00);
            return;
        }
    }
    wce_ = wce;
    frcvfy_ = frcvfy;
}

void Mmc::configuration(Cmd& c) {
    std::vector<uint8_t> d(8, 0);
    PutBe32(&d[0], 4);
    PutBe16(&d[6], !disc_ ? 0 : rom_ ? 0x0010 : 0x0012);
    Reply(c, d);
}

void Mmc::logSense(Cmd& c) {
    const uint8_t* b = c.cdb.data();
    uint8_t control = uint8_t(b[2] >> 6), code = b[2] & 0x3F;
    uint16_t pointer = uint16_t(GetBe16(&b[5]));
    if (b[3] != 0) {
        IllegalRequest(c, 0x24, 0x00);
        return;
    }
    std::vector<uint8_t> d(4, 0);
    d[0] = code;
    if (code == 0x00) {
        for (uint8_t supported : {0x00, 0x02, 0x03})
            d.push_back(supported);
    } else if (code == 0x02 || code == 0x03) {
        if (pointer >= kCounters) {
            IllegalRequest(c, 0x24, 0x00);
            return;
        }
        const uint64_t* counters = code == 0x02 ? writeCounters_ : readCounters_;
        for (uint16_t p = pointer; p < kCounters; ++p) {
            uint8_t param[12] = {};
            PutBe16(&param[0], p);
            param[3] = 8;
            uint64_t value = control == 1 ? counters[p] : 0;
            PutBe32(&param[4], uint32_t(value >> 32));
            PutBe32(&param[8], uint32_t(value));
            d.insert(d.end(), param, param + sizeof param);
        }
    } else {
        IllegalRequest(c, 0x24, 0x00);
        return;
    }
    PutBe16(&d[2], uint32_t(d.size() - 4));
    Reply(c, d);
}

void Mmc::exec(Cmd& c) {
    const uint8_t* b = c.cdb.data();
    switch (b[0]) {
    case 0x00: /* TEST UNIT READY */
        ready(c);
        return;
    case 0x1B:
        startStop(c);
        return;
    case 0x1E: /* PREVENT ALLOW MEDIUM REMOVAL */
        prevent_ = (b[4] & 0x01) != 0;
        return;
    case 0x25: { /* READ CAPACITY(10) */
        if (!ready(c))
            return;
        std::vector<uint8_t> d(8, 0);
        PutBe32(&d[0], uint32_t(blocks_ - 1));
        PutBe32(&d[4], kBlock);
        Reply(c, d);
        return;
    }
    case 0x28:
    case 0x2A:
        readWrite(c, b[0] == 0x2A);
        return;
    case 0x35: /* SYNCHRONIZE CACHE */
        if (ready(c))
            fdatasync(fd_);
        return;
    case 0x1A:
        modeSense(c);
        return;
    case 0x15:
        modeSelect(c);
        return;
    case 0x46:
        configuration(c);
        return;
    case 0x4D:
        logSense(c);
        return;
    default:
        Device::exec(c);
    }
}

} // namespace sgsim
