/*
 * sgwire - the messages between the preload shim (libsgshim.so) and the device daemon (sgsim)
 *
 * Every open of a node in sgsim's table is one Unix stream connection to sgsim's socket; the
 * descriptor the program sees is that socket, so closing it ends the connection and sgsim
 * releases the open. A connection that starts with LIST or CTL carries only that one request.
 *
 * Frame (both directions):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    length of what follows (little-endian)
 *   4      1    operation (requests) or 0 (replies)
 *   5      n    body, fields written one by one through hv/bytes.h
 *
 * Request bodies:
 *   OPEN   u32 open flags, path bytes            reply: i32 result (0 or -errno), u32 major, u32 minor
 *   LIST   -                                     reply: u32 count, then per node u32 major, u32 minor,
 *                                                       u16 path length, path
 *   CTL    command text                          reply: i32 result, reply text
 *   READ   u32 count                             reply: i32 result (bytes or -errno), data
 *   WRITE  data                                  reply: i32 result
 *   IOCTL  u32 request, argument fields          reply: i32 result, result fields (request-specific)
 *   LSEEK  i64 offset, u32 whence                reply: i64 result
 *   FLAGS  u32 file status flags (after F_SETFL) reply: i32 result
 *   SYNC   -  (fsync or fdatasync of a raw node)  reply: i32 result
 *
 * IOCTL bodies by request:
 *   SG_IO                  i32 direction, u8 CDB length, u8 max sense, u32 transfer length,
 *                          u32 timeout ms, u32 flags, i32 pack id, CDB, data out
 *                reply:    i32 result, u8 status, u8 masked status, u8 sense written, u16 host,
 *                          u16 driver, i32 resid, u32 duration, u32 info, sense, data in
 *   SCSI_IOCTL_SEND_COMMAND  u32 in length, u32 out length, CDB (length by group), data in
 *                reply:    i32 result, out bytes (out length, sense on a failure)
 *   MTIOCTOP               i32 op, i32 count                   reply: i32 result
 *   MTIOCGET               -    reply: i32 result, i64 type, resid, dsreg, gstat, erreg, fileno, blkno
 *   MTIOCPOS               -    reply: i32 result, i64 block
 *   SG_GET_SCSI_ID         -    reply: i32 result, i32 host, channel, id, lun, type, i16 cmd/lun,
 *                                      i16 queue depth
 *   SCSI_IOCTL_GET_IDLUN   -    reply: i32 result, i32 word0, i32 word1
 *   integer ioctls         i32 value (setters)    reply: i32 result, i32 value (getters)
 *   BLKFLSBUF              -    reply: i32 result (raw nodes: the bound block device is flushed)
 *   RAW_GETBIND            i32 raw minor   reply: i32 result, i64 block major, i64 block minor
 *                               (/dev/rawctl; 0, 0 for a raw node not bound to a block device)
 */
#ifndef HV_PLATFORM_SG_SGWIRE_H
#define HV_PLATFORM_SG_SGWIRE_H

#include "hv/bytes.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace sgwire {

enum Op : uint8_t { OPEN = 1, LIST = 2, CTL = 3, READ = 4, WRITE = 5, IOCTL = 6, LSEEK = 7, FLAGS = 8, SYNC = 9 };

/* Device numbers the shim reports for the nodes (those of the Linux drivers). */
constexpr uint32_t kSgMajor = 21;
constexpr uint32_t kTapeMajor = 9;
constexpr uint32_t kRawMajor = 162;
constexpr uint32_t kMaxFrame = 64u << 20;
/* The raw driver's bind query (linux/raw.h, which the C library no longer ships). */
constexpr unsigned long kRawGetBind = (0xacu << 8) | 1u;

/* Writer - appends little-endian fields to a frame body */
class Writer {
public:
    explicit Writer(uint8_t op) : buf_(5, 0) { buf_[4] = op; }
    Writer& u8(uint8_t v) {
        buf_.push_back(v);
        return *this;
    }
    Writer& u16(uint16_t v) {
        size_t at = grow(2);
        hv::PutLe16(&buf_[at], v);
        return *this;
    }
    Writer& u32(uint32_t v) {
        size_t at = grow(4);
        hv::PutLe32(&buf_[at], v);
        return *this;
    }
    Writer& i32(int32_t v) { return u32(uint32_t(v)); }
    Writer& i64(int64_t v) {
        size_t at = grow(8);
        hv::PutLe64(&buf_[at], uint64_t(v));
        return *this;
    }
    Writer& bytes(const void* p, size_t n) {
        if (n > 0) {
            size_t at = grow(n);
            memcpy(&buf_[at], p, n);
        }
        return *this;
    }
    Writer& text(const std::string& s) { return bytes(s.data(), s.size()); }
    /* The finished frame, its length word filled in. */
    const std::vector<uint8_t>& frame() {
        hv::PutLe32(buf_.data(), uint32_t(buf_.size() - 4));
        return buf_;
    }

private:
    size_t grow(size_t n) {
        size_t at = buf_.size();
        buf_.resize(at + n);
        return at;
    }
    std::vector<uint8_t> buf_;
};

/* Reader - takes fields from a received body; reading past its end yields zeros and marks it bad */
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    uint8_t u8() { return take(1) ? p_[at_ - 1] : 0; }
    uint16_t u16() { return take(2) ? hv::GetLe16(p_ + at_ - 2) : 0; }
    uint32_t u32() { return take(4) ? hv::GetLe32(p_ + at_ - 4) : 0; }
    int32_t i32() { return int32_t(u32()); }
    int64_t i64() { return take(8) ? int64_t(hv::GetLe64(p_ + at_ - 8)) : 0; }
    /* Copies n bytes out; false (and nothing copied) when fewer are left. */
    bool bytes(void* to, size_t n) {
        if (!take(n))
            return false;
        if (n > 0)
            memcpy(to, p_ + at_ - n, n);
        return true;
    }
    const uint8_t* rest() const { return p_ + at_; }
    size_t left() const { return n_ - at_; }
    void skip(size_t n) { take(n); }
    bool ok() const { return ok_; }

private:
    bool take(size_t n) {
        if (n > n_ - at_) {
            ok_ = false;
            at_ = n_;
            return false;
        }
        at_ += n;
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

/* CDB length of an operation code by its group, as the kernel's command-size table has it. */
inline int CdbLength(uint8_t op) {
    static const int bygroup[8] = {6, 10, 10, 12, 16, 12, 10, 10};
    return bygroup[op >> 5];
}

/* SendAll / RecvAll - the whole of n bytes over a stream socket, through interruptions; false
 * when the connection fails or ends first */
inline bool SendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

inline bool RecvAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t k = recv(fd, p, n, 0);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

} // namespace sgwire

#endif
