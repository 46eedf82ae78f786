/*
 * tape - an SSC tape drive whose cartridges are image files
 *
 * Image file of a cartridge (created empty when missing):
 *   OFFSET SIZE DESCRIPTION
 *   0      8    "HVSGTAPE"
 *   8      ...  records, from the beginning of the tape:
 *                 u32 (little-endian) 0xFFFFFFFF: a filemark
 *                 u32 n < 0xFFFFFFFF, then n bytes: a data block of n bytes
 *   end of the records is the end of recorded data.
 * Writing at a position drops every record behind it (as a tape overwrites).
 *
 * Positions count records (blocks and filemarks) from the beginning: that is the logical block
 * address of READ POSITION and LOCATE. Early warning: once the data written exceeds capacity
 * minus earlyWarning a WRITE or WRITE FILEMARKS completes with CHECK CONDITION, NO SENSE, EOM,
 * 00/02; a write that does not fit ends in VOLUME OVERFLOW. A cleaning cartridge answers NOT
 * READY 30/03 while it has uses left, else 30/07. A loaded cartridge raises a unit attention
 * that the first command other than INQUIRY and REPORT LUNS takes. The counters of log page
 * 0x0C are the data bytes of WRITE and READ since the load or a log reset, framing not counted.
 */
#include "sgsim.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "hv/bytes.h"

namespace sgsim {

namespace {
// Its size is also the offset of the first record, so sizes and positions in the image are counted
// from behind it.
constexpr char kMagic[8] = {'H', 'V', 'S', 'G', 'T', 'A', 'P', 'E'};
// Takes the place of a length word, so no data block may have this length. The 24-bit counts of
// the write commands stay far below it.
constexpr uint32_t kFilemark = 0xFFFFFFFFu;

// Extends the sign of a 24-bit count: 0xFFFFFF becomes 16777215 - 16777216 = -1, and 0x7FFFFF
// stays positive.
int32_t signed24(const uint8_t* p) {
    int32_t v = int32_t(GetBe24(p));
    return v & 0x800000 ? v - 0x1000000 : v;
}
} // namespace

Tape::Tape() {
    type = 1;
    removable = true;
    product = "SIMTAPE";
}

// Reads only the length words and builds recs_, the index through which all later positioning and
// reading goes. medium_ must be set. A false return leaves the tape unthreaded in insert, and
// ready then answers 02/04/02.
bool Tape::load() {
    recs_.clear();
    pos_ = 0;
    end_ = sizeof kMagic;
    // A cleaning cartridge has no image to read; it counts as loaded with no records, and ready
    // turns it away by its cleanUses.
    if (medium_->cleanUses >= 0)
        return true;
    int fd = ::open(medium_->image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char magic[8] = {};
    ssize_t got = ::pread(fd, magic, sizeof magic, 0);
    // Only an empty or newly created file gets the magic. A file with other contents is refused
    // and left untouched.
    if (got == 0) {
        bool ok = ::pwrite(fd, kMagic, sizeof kMagic, 0) == ssize_t(sizeof kMagic);
        ::close(fd);
        return ok;
    }
    if (got != ssize_t(sizeof magic) || memcmp(magic, kMagic, sizeof magic) != 0) {
        ::close(fd);
        return false;
    }
    off_t size = lseek(fd, 0, SEEK_END);
    uint64_t at = sizeof kMagic;
    uint8_t word[4];
    /* A torn last record (shorter than its length word says) ends the recorded data. */
    while (at + 4 <= uint64_t(size) && ::pread(fd, word, 4, off_t(at)) == 4) {
        uint32_t len = hv::GetLe32(word);
        if (len == kFilemark) {
            // The offset kept is that of the length word, so the data begins 4 bytes later. A
            // 5-byte block at offset 8 puts the next record at 8 + 4 + 5 = 17.
            recs_.push_back({true, 0, at});
            at += 4;
            continue;
        }
        if (at + 4 + len > uint64_t(size))
            break;
        recs_.push_back({false, len, at});
        at += 4 + uint64_t(len);
    }
    // end_ is behind the last whole record. A torn tail stays in the file until the next append or
    // erase cuts it off there.
    end_ = at;
    ::close(fd);
    return true;
}

// False means only that a cartridge is already in the drive. An image that cannot be loaded still
// counts as inserted, but unthreaded. medium_ has to be set before load, which reads it.
bool Tape::insert(Medium* m) {
    if (medium_)
        return false;
    medium_ = m;
    threaded_ = load();
    unitAttention_ = true;
    bytesWritten_ = 0;
    bytesRead_ = 0;
    // Taken before the use is deducted: a cartridge with one use left still cleans now and drops
    // to 0, and its next insertion is the expired one. At 0 it is still recognised as a cleaning
    // cartridge.
    cleanExpired_ = m->cleanUses == 0;
    if (m->cleanUses > 0) {
        --m->cleanUses;
        needsCleaning = false;
    }
    return true;
}

// Hands the cartridge back to the caller, or null from an empty drive. The index goes with it,
// since it describes that cartridge's image.
Medium* Tape::eject() {
    Medium* m = medium_;
    medium_ = nullptr;
    threaded_ = false;
    recs_.clear();
    pos_ = 0;
    return m;
}

// The cartridge stays in the drive and its index is kept, so a later LOAD only has to thread it
// again.
void Tape::unload() {
    pos_ = 0;
    threaded_ = false;
}

// Counts the 4-byte length words as well as the data, so one 512-byte block uses 516 bytes.
// Without a cartridge it is 0.
uint64_t Tape::used() const {
    return medium_ && end_ > sizeof kMagic ? end_ - sizeof kMagic : 0;
}

// Works out file and block numbers by walking the records before the position, so nothing has to
// be kept up to date as the tape moves. With a filemark and then one block before the position,
// blkno is 1. Without a threaded data cartridge only present and online are filled in.
Tape::Position Tape::position() const {
    Position p;
    p.present = medium_ != nullptr;
    p.online = threaded_ && medium_ && medium_->cleanUses < 0;
    if (!p.online)
        return p;
    p.wp = medium_->writeProtect;
    p.lba = long(pos_);
    for (size_t i = 0; i < pos_; ++i) {
        if (recs_[i].filemark) {
            ++p.fileno;
            p.blkno = 0;
        } else {
            ++p.blkno;
        }
    }
    p.bot = pos_ == 0;
    // A blank tape reports the beginning but not the end of data, though pos_ equals the record
    // count there.
    p.eod = pos_ == recs_.size() && !recs_.empty();
    p.eof = pos_ > 0 && recs_[pos_ - 1].filemark;
    uint64_t at = pos_ < recs_.size() ? recs_[pos_].offset : end_;
    // Written as a sum because capacity - earlyWarning would wrap if the warning zone were the
    // larger. With capacity 1000 and a zone of 200 it holds from byte 800 on.
    p.eot = at - sizeof kMagic + earlyWarning >= capacity;
    return p;
}

// exec calls this before the commands that touch the tape, so their handlers may use medium_ and
// its image without checking. The cleaning test comes before the threading test because a cleaning
// cartridge counts as threaded after insert.
bool Tape::ready(Cmd& c) {
    if (!medium_) {
        SetCheck(c, 0x02, 0x3A, 0x00);
        return false;
    }
    if (medium_->cleanUses >= 0) {
        SetCheck(c, 0x02, 0x30, cleanExpired_ ? 0x07 : 0x03);
        return false;
    }
    if (!threaded_) {
        SetCheck(c, 0x02, 0x04, 0x02);
        return false;
    }
    return true;
}

// index must name a data block within recs_. A short read from the image counts as failure, which
// READ reports as a medium error.
bool Tape::readBlock(size_t index, std::vector<uint8_t>& data) {
    const Rec& r = recs_[index];
    data.assign(r.len, 0);
    int fd = ::open(medium_->image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::pread(fd, data.data(), r.len, off_t(r.offset + 4)) == ssize_t(r.len);
    ::close(fd);
    return ok;
}

// The index is cut only after the file has been, so a failed ftruncate leaves both as they were.
// The position does not move and is then the end of data.
bool Tape::truncateHere() {
    uint64_t at = pos_ < recs_.size() ? recs_[pos_].offset : end_;
    int fd = ::open(medium_->image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ftruncate(fd, off_t(at)) == 0;
    ::close(fd);
    if (ok) {
        recs_.resize(pos_);
        end_ = at;
    }
    return ok;
}

// Cuts the file at the position and writes length word and data in one go, then brings recs_, end_
// and pos_ into line. These change only on success. For a filemark data may be null and len is
// ignored.
bool Tape::appendRecord(const uint8_t* data, uint32_t len, bool filemark) {
    uint64_t at = pos_ < recs_.size() ? recs_[pos_].offset : end_;
    int fd = ::open(medium_->image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<uint8_t> rec(4 + (filemark ? 0 : len));
    hv::PutLe32(rec.data(), filemark ? kFilemark : len);
    if (!filemark && len > 0)
        memcpy(rec.data() + 4, data, len);
    bool ok = ftruncate(fd, off_t(at)) == 0 &&
              ::pwrite(fd, rec.data(), rec.size(), off_t(at)) == ssize_t(rec.size());
    ::close(fd);
    if (!ok)
        return false;
    recs_.resize(pos_);
    recs_.push_back({filemark, filemark ? 0 : len, at});
    end_ = at + rec.size();
    ++pos_;
    return true;
}

// In fixed mode the count is a number of blocks of blockSize; in variable mode it is the byte
// length wanted from one block. Data gathered before a filemark, the end of data or an odd-sized
// block stays in c.in beside the sense.
void Tape::read6(Cmd& c) {
    bool fixed = c.cdb[1] & 0x01;
    bool sili = c.cdb[1] & 0x02;
    uint32_t count = GetBe24(&c.cdb[2]);
    if (fixed && blockSize == 0) {
        IllegalRequest(c);
        return;
    }
    uint64_t want = fixed ? uint64_t(count) * blockSize : count; /* 24-bit times 24-bit: no wrap in 64 */
    if (want > c.inLen) {
        IllegalRequest(c);
        return;
    }
    c.in.clear();
    std::vector<uint8_t> block;
    uint32_t units = fixed ? count : 1;
    // The test of count makes a zero-length variable read do nothing, since units is 1 in that
    // mode.
    for (uint32_t i = 0; i < units && count > 0; ++i) {
        // The residue for the sense information field, in blocks for fixed mode and bytes for
        // variable mode. It still includes the block about to be read.
        int32_t left = int32_t(fixed ? units - i : count);
        if (pos_ >= recs_.size()) {
            SetCheck(c, 0x08, 0x00, 0x05, 0, left, true);
            return;
        }
        if (recs_[pos_].filemark) {
            // The position moves past the filemark before it is reported, so the next READ starts
            // in the following file.
            ++pos_;
            SetCheck(c, 0x00, 0x00, 0x01, 0x80, left, true);
            return;
        }
        if (!readBlock(pos_, block)) {
            SetCheck(c, 0x03, 0x11, 0x00);
            return;
        }
        ++pos_;
        uint32_t expect = fixed ? blockSize : count;
        uint32_t n = uint32_t(block.size()) < expect ? uint32_t(block.size()) : expect;
        c.in.insert(c.in.end(), block.begin(), block.begin() + n);
        bytesRead_ += n;
        if (block.size() != expect) {
            // SILI silences only a block shorter than asked for; a longer one is still reported
            // because its tail is lost to the reader. Asking for 1024 bytes gives information 512
            // for a 512-byte block and -1024 for a 2048-byte one.
            if (!fixed && sili && block.size() < expect)
                return;
            int32_t info = fixed ? left : int32_t(expect) - int32_t(block.size());
            SetCheck(c, 0x00, 0x00, 0x00, 0x20, info, true);
            return;
        }
    }
}

// All checks on the request come before the first append, so a refused command leaves the tape
// unchanged. Blocks are then appended one by one, and those written before a failure remain.
void Tape::write6(Cmd& c) {
    if (medium_->writeProtect) {
        SetCheck(c, 0x07, 0x27, 0x00);
        return;
    }
    bool fixed = c.cdb[1] & 0x01;
    uint32_t count = GetBe24(&c.cdb[2]);
    if (fixed && blockSize == 0) {
        IllegalRequest(c);
        return;
    }
    uint64_t len = fixed ? uint64_t(count) * blockSize : count;
    if (c.out.size() < len) {
        IllegalRequest(c);
        return;
    }
    uint32_t units = fixed ? count : (count > 0 ? 1 : 0);
    uint32_t each = fixed ? blockSize : count;
    for (uint32_t i = 0; i < units; ++i) {
        uint64_t at = (pos_ < recs_.size() ? recs_[pos_].offset : end_) - sizeof kMagic;
        if (at + each > capacity) {
            // The residue counts what was not written: if 10 blocks are sent and the eighth does
            // not fit, i is 7 and 3 is reported.
            SetCheck(c, 0x0D, 0x00, 0x02, 0x40, int32_t(fixed ? units - i : count), true);
            return;
        }
        if (!appendRecord(c.out.data() + size_t(i) * each, each, false)) {
            SetCheck(c, 0x03, 0x0C, 0x00);
            return;
        }
        bytesWritten_ += each;
    }
    // The data is already on the tape when this is set, so the caller must take it as a warning
    // and not write the blocks again.
    if (used() + earlyWarning >= capacity)
        SetCheck(c, 0x00, 0x00, 0x02, 0x40);
}

// No capacity test is made here, so a program can still end its file with a filemark after a write
// was refused for lack of room.
void Tape::writeFilemarks(Cmd& c) {
    if (medium_->writeProtect) {
        SetCheck(c, 0x07, 0x27, 0x00);
        return;
    }
    uint32_t count = GetBe24(&c.cdb[2]);
    for (uint32_t i = 0; i < count; ++i) {
        if (!appendRecord(nullptr, 0, true)) {
            SetCheck(c, 0x03, 0x0C, 0x00);
            return;
        }
    }
    if (count == 0) /* a flush: nothing behind the position changes */
        return;
    if (used() + earlyWarning >= capacity)
        SetCheck(c, 0x00, 0x00, 0x02, 0x40);
}

// Code 0 spaces over blocks, 1 over filemarks and 3 to the end of data. A negative count goes
// backwards, and zero moves nothing. Every early stop reports in left how many units were still to
// go.
void Tape::space(Cmd& c) {
    int code = c.cdb[1] & 0x07;
    int32_t count = signed24(&c.cdb[2]);
    if (code == 3) {
        pos_ = recs_.size();
        return;
    }
    if (code != 0 && code != 1) {
        IllegalRequest(c);
        return;
    }
    bool marks = code == 1;
    int32_t done = 0;
    int32_t want = count < 0 ? -count : count;
    while (done < want) {
        int32_t left = want - done;
        if (count > 0) {
            if (pos_ >= recs_.size()) {
                SetCheck(c, 0x08, 0x00, 0x05, 0, left, true);
                return;
            }
            bool fm = recs_[pos_].filemark;
            ++pos_;
            // Spacing over blocks stops at a filemark on the side it was heading for: behind the
            // mark going forward, in front of it going back.
            if (!marks && fm) {
                SetCheck(c, 0x00, 0x00, 0x01, 0x80, left, true);
                return;
            }
            // When filemarks are wanted, the blocks in between are passed without being counted.
            if (!marks || fm)
                ++done;
        } else {
            if (pos_ == 0) {
                SetCheck(c, 0x00, 0x00, 0x04, 0x40, left, true);
                return;
            }
            --pos_;
            bool fm = recs_[pos_].filemark;
            if (!marks && fm) {
                SetCheck(c, 0x00, 0x00, 0x01, 0x80, left, true);
                return;
            }
            if (!marks || fm)
                ++done;
        }
    }
}

// Answers without a cartridge too, since exec calls it before ready. Page 0x3F returns both pages,
// and page 0 gives just the header and block descriptor.
void Tape::modeSense(Cmd& c) {
    bool dbd = c.cdb[1] & 0x08;
    int page = c.cdb[2] & 0x3F;
    std::vector<uint8_t> d(4, 0);
    d[2] = uint8_t((medium_ && medium_->writeProtect ? 0x80 : 0) | 0x10);
    if (!dbd) {
        d[3] = 8;
        uint8_t bd[8] = {density, 0, 0, 0, 0, 0, 0, 0};
        PutBe24(&bd[5], blockSize);
        d.insert(d.end(), bd, bd + 8);
    }
    if (page == 0x0F || page == 0x3F) {
        // The second byte is the page length without the two header bytes: 0x0E is 14, which makes
        // 16 in all.
        uint8_t p[16] = {0x0F, 0x0E, 0xC0, 0x80};
        PutBe32(&p[4], 1);
        PutBe32(&p[8], 1);
        d.insert(d.end(), p, p + 16);
    }
    if (page == 0x10 || page == 0x3F) {
        uint8_t p[16] = {0x10, 0x0E};
        p[8] = 0x40;  /* report early warning */
        p[10] = 0x18; /* EOD defined, synchronise at early warning */
        p[14] = 0x01; /* select data compression algorithm */
        d.insert(d.end(), p, p + 16);
    }
    if (page != 0 && page != 0x0F && page != 0x10 && page != 0x3F) {
        IllegalRequest(c);
        return;
    }
    // The length byte does not count itself: header 4, descriptor 8 and one page of 16 make 28, so
    // it says 27.
    d[0] = uint8_t(d.size() - 1);
    Reply(c, d);
}

void Tape::modeSelect(Cmd& c) {
    if (c.out.size() < 4)
        return;
    // Header byte 3 is the length of the block descriptor, which starts at byte 4 with the density
    // and has the block length in bytes 9 to 11. Length 0 selects variable blocks; density 0 keeps
    // the current one. Mode pages behind it are not looked at.
    size_t bdl = c.out[3];
    if (bdl >= 8 && c.out.size() >= 12) {
        uint32_t len = GetBe24(&c.out[9]);
        if (len > 0x00FFFFFF) {
            IllegalRequest(c, 0x26, 0x00);
            return;
        }
        blockSize = len;
        if (c.out[4] != 0)
            density = c.out[4];
    }
}

void Tape::logSense(Cmd& c) {
    int page = c.cdb[2] & 0x3F;
    std::vector<uint8_t> d(4, 0);
    d[0] = uint8_t(page);
    // Appends one log parameter: code, control byte, width, then the value with its high byte
    // first. param(1, 0x1234, 4) gives 00 01 60 04 00 00 12 34.
    auto param = [&d](uint16_t code, uint64_t value, int width) {
        d.push_back(uint8_t(code >> 8));
        d.push_back(uint8_t(code));
        d.push_back(0x60);
        d.push_back(uint8_t(width));
        for (int i = width - 1; i >= 0; --i)
            d.push_back(uint8_t(value >> (8 * i)));
    };
    switch (page) {
    case 0x00:
        for (uint8_t supported : {0x00, 0x02, 0x03, 0x0C, 0x2E, 0x31})
            d.push_back(supported);
        break;
    case 0x02:
    case 0x03:
        for (uint16_t code : {0, 1, 2, 3, 4, 5, 6})
            param(code, 0, 4);
        break;
    case 0x0C: /* from the host, to the medium, from the medium, to the host: no compression */
        param(0, bytesWritten_, 8);
        param(1, bytesWritten_, 8);
        param(2, bytesRead_, 8);
        param(3, bytesRead_, 8);
        break;
    case 0x2E:
        // The TapeAlert page carries all 64 flags, one byte each. Flag 20 asks for cleaning now
        // and follows needsCleaning, which inserting a usable cleaning cartridge clears.
        for (uint16_t flag = 1; flag <= 64; ++flag)
            param(flag, flag == 20 && needsCleaning ? 1 : 0, 1);
        break;
    case 0x31: {
        // used can pass capacity, as filemarks are written without a capacity test, so the
        // difference is held at 0 instead of wrapping. Shifting by 20 gives units of 1 MiB.
        uint64_t left = capacity > used() ? (capacity - used()) >> 20 : 0;
        param(1, left, 4);
        param(2, 0, 4);
        param(3, capacity >> 20, 4);
        param(4, 0, 4);
        break;
    }
    default:
        IllegalRequest(c);
        return;
    }
    PutBe16(&d[2], uint32_t(d.size() - 4));
    Reply(c, d);
}

void Tape::reportDensity(Cmd& c) {
    std::vector<uint8_t> d(4, 0);
    uint8_t e[52] = {};
    e[0] = density;
    e[1] = density;
    e[2] = 0xA0; /* WRTOK, DEFLT */
    PutBe24(&e[5], 15142);
    PutBe16(&e[8], 127);
    PutBe16(&e[10], 1280);
    PutBe32(&e[12], uint32_t(capacity >> 20));
    // These fields have fixed widths, and the spaces in the strings fill them; a shorter string
    // would make memcpy read past its end.
    memcpy(&e[16], "HVSIM   ", 8);
    memcpy(&e[24], "SIMTAPE ", 8);
    memcpy(&e[32], "Simulated tape      ", 20);
    d.insert(d.end(), e, e + sizeof e);
    // The length leaves out its own two bytes: 4 + 52 - 2 = 54.
    PutBe16(&d[0], uint32_t(d.size() - 2));
    Reply(c, d);
}

// First and last block location are the same, because writes go to the image at once and no blocks
// wait in a buffer.
void Tape::readPosition(Cmd& c) {
    std::vector<uint8_t> d(20, 0);
    d[0] = uint8_t((pos_ == 0 ? 0x80 : 0) | (position().eot ? 0x40 : 0));
    PutBe32(&d[4], uint32_t(pos_));
    PutBe32(&d[8], uint32_t(pos_));
    Reply(c, d);
}

// Control passes three gates: a pending unit attention, then commands that work without a ready
// tape, then ready, and behind it the commands that move or use the tape. Put a new command on the
// right side of ready, since handlers behind it rely on a data cartridge being threaded.
void Tape::exec(Cmd& c) {
    const uint8_t op = c.cdb[0];
    /* A drive reports a cartridge change on the first command after it, whatever that is; only
     * INQUIRY and REPORT LUNS pass, and REQUEST SENSE hands the condition over as its data. */
    if (unitAttention_ && op != 0x12 && op != 0xA0) {
        unitAttention_ = false;
        if (op == 0x03) {
            std::vector<uint8_t> s(18, 0);
            s[0] = 0x70;
            s[2] = 0x06;
            // Additional sense length: 10 more bytes follow the first 8, making 18.
            s[7] = 10;
            s[12] = 0x28;
            Reply(c, s);
            return;
        }
        SetCheck(c, 0x06, 0x28, 0x00);
        return;
    }
    switch (op) {
    case 0x12:
    case 0x03:
    case 0x16:
    case 0x17:
    case 0xA0:
        Device::exec(c);
        return;
    case 0x05: { /* READ BLOCK LIMITS */
        std::vector<uint8_t> d(6, 0);
        PutBe24(&d[1], 0x00FFFFFF);
        PutBe16(&d[4], 1);
        Reply(c, d);
        return;
    }
    case 0x1A:
        modeSense(c);
        return;
    case 0x15:
        modeSelect(c);
        return;
    case 0x4D:
        logSense(c);
        return;
    case 0x4C: /* LOG SELECT: a parameter code reset clears the counters */
        if (c.cdb[1] & 0x02) {
            bytesWritten_ = 0;
            bytesRead_ = 0;
        }
        return;
    case 0x44:
        reportDensity(c);
        return;
    case 0x1E:
        prevent = c.cdb[4] & 0x01;
        return;
    // Stands before ready, which refuses an unthreaded tape; behind it a LOAD could not undo an
    // UNLOAD.
    case 0x1B: /* LOAD/UNLOAD */
        if (!medium_) {
            SetCheck(c, 0x02, 0x3A, 0x00);
            return;
        }
        if (c.cdb[4] & 0x01) {
            threaded_ = true;
            pos_ = 0;
        } else {
            unload();
        }
        return;
    default:
        break;
    }
    if (!ready(c))
        return;
    switch (op) {
    case 0x00:
        return;
    case 0x01:
        pos_ = 0;
        return;
    case 0x08:
        read6(c);
        return;
    case 0x0A:
        write6(c);
        return;
    case 0x10:
        writeFilemarks(c);
        return;
    case 0x11:
        space(c);
        return;
    case 0x19: /* ERASE: everything from the position on */
        if (medium_->writeProtect) {
            SetCheck(c, 0x07, 0x27, 0x00);
            return;
        }
        if (!truncateHere())
            SetCheck(c, 0x03, 0x0C, 0x00);
        return;
    case 0x2B: { /* LOCATE(10) */
        uint32_t lba = GetBe32(&c.cdb[3]);
        // An address equal to the record count is allowed, being the end of data where appending
        // goes on. With 5 records, 5 succeeds, while 6 stops at 5 with BLANK CHECK.
        if (lba > recs_.size()) {
            pos_ = recs_.size();
            SetCheck(c, 0x08, 0x00, 0x05);
            return;
        }
        pos_ = lba;
        return;
    }
    case 0x34:
        readPosition(c);
        return;
    default:
        IllegalRequest(c, 0x20, 0x00);
        return;
    }
}

} // namespace sgsim
