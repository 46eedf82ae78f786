/*
 * NAME
 *      journal - the rollback journal beside a block file
 *
 * DESCRIPTION
 *      Before an operation overwrites anything in place, the old images of what it will
 *      overwrite (blocks, the control block, ranges of the records file) and the records
 *      file's length are written here and flushed. When the operation has ended and its
 *      writes are on disk, the head is overwritten with zeros and flushed; the file stays
 *      for the table's next operation, and goes when the table is closed. A journal found
 *      with a whole head when the table is opened is played back, which puts both files
 *      back as they were before the operation.
 *
 *      Every piece carries its own checksum. A head that does not check out means the
 *      process died while writing it, before anything was overwritten: the journal is
 *      simply dropped. An image that does not check out ends the journal: images are
 *      appended and flushed before the writes they cover, so no write was made past it.
 *      Each head has a salt of its own (one more than the last one written through the
 *      same file), and the images' checksums start from it: the images of an earlier
 *      operation left past the end of this one's never check out.
 *
 * FILE LAYOUT (little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     magic 0x4c4e524a; a head of 32 zero bytes is an operation that ended
 *      4       4     version 2 (1: images without the salt, as older builds wrote them)
 *      8       4     block size 16384
 *      12      4     salt (0 in version 1)
 *      16      8     records-file length when the operation began, -1 when none
 *      24      4     0
 *      28      4     CRC-32 of bytes 0-27
 *      32      ...   images, each: kind (4), block number (4), records offset (8),
 *                    byte count N (4), CRC-32 of the salt (4 bytes, version 2 only), the 20
 *                    head bytes and the N bytes (4), then the N bytes
 */
#include "journal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "dbint.h"

namespace {

constexpr uint32_t kMagic = 0x4c4e524au;
constexpr uint32_t kVersion = 2;
constexpr uint32_t kUnsaltedVersion = 1;
constexpr int32_t kHeadSize = 32;
constexpr int32_t kImageHead = 24;

/* crcTables - the CRC-32 table (reflected, polynomial 0xedb88320) and the seven derived
 * from it, so that eight bytes are folded in per step: a table operation journals whole
 * blocks, and a byte at a time this was most of what an insert cost */
struct CrcTables {
    uint32_t t[8][256];
    CrcTables() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; i++)
            for (int k = 1; k < 8; k++)
                t[k][i] = t[0][t[k - 1][i] & 0xff] ^ (t[k - 1][i] >> 8);
    }
};

/* crc32 - reads exactly the length bytes it is given, which every caller takes from the
 * buffer it checks; the sanitizers' checks of each table look-up made it the dearest part of
 * journalling in a checked build, so it runs without them */
__attribute__((no_sanitize("address", "undefined"))) uint32_t crc32(const unsigned char* data, size_t length,
                                                                    uint32_t crc = 0) {
    static const CrcTables tables;
    const auto& t = tables.t;
    crc = ~crc;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint32_t low = crc ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                              uint32_t(data[i + 3]) << 24);
        crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24] ^
              t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
    }
    for (; i < length; i++)
        crc = t[0][(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

bool syncFd(int fd) {
    DbCrashPoint();
    int rc;
    do
        rc = fdatasync(fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

/* The checksum of an image: the salt of its head (version 2), its 20 head bytes, its bytes. */
uint32_t imageCrc(uint32_t version, uint32_t salt, const unsigned char* head,
                  const std::vector<unsigned char>& bytes) {
    uint32_t crc = 0;
    if (version != kUnsaltedVersion) {
        unsigned char word[4];
        DbPut32(word, salt);
        crc = crc32(word, 4);
    }
    crc = crc32(head, 20, crc);
    return crc32(bytes.data(), bytes.size(), crc);
}

void imageHead(const DbImage& image, uint32_t salt, unsigned char* head) {
    DbPut32(head, image.kind);
    DbPut32(head + 4, uint32_t(image.number));
    DbPut64(head + 8, uint64_t(image.offset));
    DbPut32(head + 16, uint32_t(image.bytes.size()));
    DbPut32(head + 20, imageCrc(kVersion, salt, head, image.bytes));
}

/* A salt to start a file's sequence from, unlike any a process before wrote into it. */
uint32_t firstSalt() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return uint32_t(now.tv_nsec) ^ uint32_t(now.tv_sec) * 2654435761u ^ uint32_t(getpid()) << 16;
}

} // namespace

DbJournal::~DbJournal() {
    if (fd_ >= 0)
        close(fd_);
}

bool DbJournal::Begin(const std::string& path, int directory, int64_t recordsLength, bool sync) {
    if (fd_ >= 0 && path != path_) {
        close(fd_);
        fd_ = -1;
    }
    path_ = path;
    directory_ = directory;
    sync_ = sync;
    recordsLength_ = recordsLength;
    images_.clear();
    if (fd_ < 0) {
        /* Whatever an earlier process left is dropped: the table was rolled back at open. */
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return false;
        named_ = false;
        salt_ = firstSalt();
    }
    salt_++;
    unsigned char head[kHeadSize] = {};
    DbPut32(head, kMagic);
    DbPut32(head + 4, kVersion);
    DbPut32(head + 8, BLCK_BLOCK_SIZE);
    DbPut32(head + 12, salt_);
    DbPut64(head + 16, uint64_t(recordsLength));
    DbPut32(head + 28, crc32(head, 28));
    end_ = 0;
    if (!DbWriteAt(fd_, 0, head, kHeadSize)) {
        Abandon();
        unlink(path.c_str());
        return false;
    }
    end_ = kHeadSize;
    active_ = true;
    return true;
}

bool DbJournal::Append(const std::vector<DbImage>& images) {
    if (!active_)
        return false;
    std::vector<unsigned char> out;
    for (const DbImage& image : images) {
        size_t at = out.size();
        out.resize(at + kImageHead + image.bytes.size());
        imageHead(image, salt_, out.data() + at);
        if (!image.bytes.empty())
            memcpy(out.data() + at + kImageHead, image.bytes.data(), image.bytes.size());
    }
    if (!out.empty() && !DbWriteAt(fd_, end_, out.data(), int32_t(out.size())))
        return false;
    /* The journal's name must be on disk too before anything it covers is overwritten. */
    if (sync_ && !syncFd(fd_))
        return false;
    if (sync_ && !named_) {
        if (directory_ >= 0 && fsync(directory_) != 0)
            return false;
        named_ = true;
    }
    end_ += int64_t(out.size());
    images_.insert(images_.end(), images.begin(), images.end());
    return true;
}

bool DbJournal::Finish() {
    if (!active_)
        return true;
    active_ = false;
    images_.clear();
    static const unsigned char zeros[kHeadSize] = {};
    if (DbWriteAt(fd_, 0, zeros, kHeadSize) && (!sync_ || syncFd(fd_)))
        return true;
    /* The head may still be whole: the file goes, as the journal of an ended operation. */
    close(fd_);
    fd_ = -1;
    return DbJournalRemove(path_, directory_, sync_);
}

void DbJournal::Abandon() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    active_ = false;
    images_.clear();
}

bool DbJournal::Close() {
    if (active_)
        Abandon();
    if (fd_ < 0)
        return true;
    close(fd_);
    fd_ = -1;
    return DbJournalRemove(path_, directory_, sync_);
}

int32_t DbJournalRead(const std::string& path, int64_t* recordsLength, std::vector<DbImage>* images) {
    images->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct stat st;
    unsigned char head[kHeadSize];
    int32_t got = 0;
    if (fstat(fd, &st) != 0 || !DbReadAt(fd, 0, head, kHeadSize, &got)) {
        close(fd);
        return -1;
    }
    static const unsigned char zeros[kHeadSize] = {};
    if (got == kHeadSize && memcmp(head, zeros, kHeadSize) == 0) {
        close(fd);
        return 0;
    }
    uint32_t version = got == kHeadSize ? DbGet32(head + 4) : 0;
    if (got != kHeadSize || DbGet32(head) != kMagic || (version != kVersion && version != kUnsaltedVersion) ||
        DbGet32(head + 8) != BLCK_BLOCK_SIZE || DbGet32(head + 28) != crc32(head, 28)) {
        close(fd);
        return -1;
    }
    uint32_t salt = DbGet32(head + 12);
    *recordsLength = int64_t(DbGet64(head + 16));
    int64_t at = kHeadSize, size = int64_t(st.st_size);
    while (at + kImageHead <= size) {
        unsigned char ih[kImageHead];
        if (!DbReadAt(fd, at, ih, kImageHead, &got) || got != kImageHead)
            break;
        uint32_t count = DbGet32(ih + 16);
        if (int64_t(count) > size - at - kImageHead || count > 0x40000000u)
            break;
        DbImage image;
        image.kind = DbGet32(ih);
        image.number = DbGetInt32(ih + 4);
        image.offset = int64_t(DbGet64(ih + 8));
        image.bytes.resize(count);
        if (count > 0 && (!DbReadAt(fd, at + kImageHead, image.bytes.data(), int32_t(count), &got) ||
                          got != int32_t(count)))
            break;
        if (imageCrc(version, salt, ih, image.bytes) != DbGet32(ih + 20))
            break;
        images->push_back(std::move(image));
        at += kImageHead + int64_t(count);
    }
    close(fd);
    return 1;
}

bool DbJournalRestoreBlocks(int blockFd, const std::vector<DbImage>& images) {
    bool ok = true;
    for (const DbImage& image : images) {
        if (image.kind == DB_IMAGE_BLOCK && image.number >= 0 && image.bytes.size() == BLCK_BLOCK_SIZE)
            ok = DbWriteAt(blockFd, (int64_t(image.number) + 1) * BLCK_BLOCK_SIZE, image.bytes.data(),
                           BLCK_BLOCK_SIZE) &&
                 ok;
        else if (image.kind == DB_IMAGE_CONTROL && image.bytes.empty())
            ok = ftruncate(blockFd, 0) == 0 && ok;
        else if (image.kind == DB_IMAGE_CONTROL && image.bytes.size() == BLCK_CONTROL_SIZE)
            ok = DbWriteAt(blockFd, 0, image.bytes.data(), BLCK_CONTROL_SIZE) && ok;
    }
    return ok;
}

bool DbJournalRestoreRecords(int recordsFd, int64_t recordsLength, const std::vector<DbImage>& images) {
    bool ok = true;
    for (const DbImage& image : images)
        if (image.kind == DB_IMAGE_RECORDS && image.offset >= 0 && !image.bytes.empty())
            ok = DbWriteAt(recordsFd, image.offset, image.bytes.data(), int32_t(image.bytes.size())) && ok;
    if (recordsLength >= 0) {
        int rc;
        do
            rc = ftruncate(recordsFd, off_t(recordsLength));
        while (rc != 0 && errno == EINTR);
        ok = rc == 0 && ok;
    }
    return ok;
}

bool DbJournalRemove(const std::string& path, int directory, bool sync) {
    DbCrashPoint();
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    return !sync || directory < 0 || fsync(directory) == 0;
}
