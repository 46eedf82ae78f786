/*
 * NAME
 *      backindxpack - compressed backup indexes, validation, repair and sending an index
 *
 * DESCRIPTION
 *      Compression writes "<index>.new" and renames it over the index only when every block
 *      was written; the input is never touched. Expansion writes "<index>.<pid>" beside the
 *      compressed file, one bounded block at a time: a block longer than 32,768 bytes, one
 *      that does not expand to exactly its stated length, or blocks that do not add up to
 *      the length in the header fail it, and the partial copy is deleted. The copy is
 *      installed over the compressed file by a rename, never by deleting the file first.
 *      Files of 4 GiB or more are refused: the header keeps the length in 32 bits.
 */
#include "plugin/backindxpack.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backindxint.h"
#include "core/cfg.h"
#include "core/file.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/squeeze.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/backindxread.h"
#include "plugin/plgfilexfer.h"

// Squeezes an index into a chain of framed blocks and expands it again, checks an index's header,
// rebuilds an index whose header offsets are bad, and sends an index to a peer.
// BackupIndexCompress and expandBlocks are the two ends of one format: a fixed header text, the
// plain length in 4 bytes, then blocks that each start with their plain and stored lengths, so a
// change to one needs the same change to the other. Repair and sending work on a handle from the
// shared open code. During a send, gSending remembers each handle's peer until sendCompleted
// releases everything.
HV_TRACE_MODULE("BACKINDX")

using hv::orNull;

namespace {

constexpr int64_t kBlock = BACKUP_INDEX_COMPRESS_BLOCK;
// A file of 4294967295 bytes still fits the header; one byte more would be written as length 0.
constexpr int64_t kLargest = int64_t(1) << 32; /* the header's length is 32-bit */

// Closes its stream when it goes out of scope, so early returns need no clean-up of their own.
// Copying is disabled because two owners would close the same stream twice.
struct File {
    FILE* p = nullptr;
    File() = default;
    explicit File(FILE* f) : p(f) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (p != nullptr)
            fclose(p);
    }
    // Reports whether the close worked, since buffered data may fail to be written only at this
    // point. The pointer is cleared either way: a stream is unusable after fclose even if that
    // failed, and the destructor must not close it again.
    bool close() {
        bool ok = p != nullptr && fclose(p) == 0;
        p = nullptr;
        return ok;
    }
};

/* The compressor's tables, for one compression or expansion. */
struct Squeezer {
    SqueezeO* p = nullptr;
    // A null p is the only sign that creation failed, so users test it before the first block.
    Squeezer() { SqueezeCreate(&p); }
    Squeezer(const Squeezer&) = delete;
    Squeezer& operator=(const Squeezer&) = delete;
    ~Squeezer() {
        if (p != nullptr)
            ObjRelease(&p);
    }
};

/* The work buffer for compressed blocks, made once per process. */
std::vector<uint8_t>& workBuffer() {
    // Sized for a full block, with 8 bytes more because the compressor's output is written from
    // offset 8.
    static std::vector<uint8_t> buffer(size_t(SqueezeBuffer(int32_t(kBlock)) + 8));
    return buffer;
}

// Runs as a process clean-up routine and owns the path string it was registered with. Once
// InstallCopy has renamed the copy, unlink finds nothing under that name and its failure is
// ignored.
void deleteCopy(void* argument, int32_t) {
    char* path = static_cast<char*>(argument);
    if (path != nullptr) {
        unlink(path);
        MemFree(&path);
    }
}

// Returns -1 when the free space cannot be found out; Decompress then goes on without its space
// check.
int64_t freeSpaceFor(const char* path) {
    int64_t bytes = -1;
    int32_t percent = 0;
    return SysGetDiskFreeSpace(&bytes, &percent, path) == 1 ? bytes : -1;
}

// Starts at the current position of in, which must be just past the length word. Nothing is undone
// here on failure, because the caller deletes the output.
bool expandBlocks(FILE* in, FILE* out, int64_t length, const char* path) {
    std::vector<uint8_t> stored(static_cast<size_t>(kBlock)), plain(static_cast<size_t>(kBlock));
    Squeezer squeezer;
    if (squeezer.p == nullptr)
        return false;
    int64_t total = 0;
    for (;;) {
        uint8_t head[8];
        size_t got = fread(head, 1, 8, in);
        // The end of the file is accepted only between blocks: 1 to 7 bytes are a head that was
        // cut off. A file cut exactly between two blocks passes here and is caught by the total
        // after the loop.
        if (got == 0)
            break;
        if (got < 8) {
            ModuleTrace(1, 1, TRACE_ALWAYS, "Short read (%ld) uncompressed from '%s", long(got), path);
            return false;
        }
        int64_t plainLength = hv::GetLe32(head), storedLength = hv::GetLe32(head + 4);
        // The lengths are tested before fread, so the read stays within the kBlock bytes of the
        // buffer. For an index of 40000 bytes the first block takes 32768; a second block that
        // states 7232 fits exactly, while one that states 8000 would make 40768 and is refused.
        if (plainLength > kBlock || storedLength > plainLength || total + plainLength > length ||
            fread(stored.data(), 1, size_t(storedLength), in) != size_t(storedLength)) {
            ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to read %ld uncompressed from '%s", long(plainLength),
                        path);
            return false;
        }
        const uint8_t* bytes = stored.data();
        // Equal lengths mean that the block was stored as it is, so its bytes go straight to the
        // output; only a shorter stored length goes through the expander.
        if (plainLength > storedLength) {
            if (SqueezeExpandBufferBounded(squeezer.p, plain.data(), int32_t(plainLength), stored.data(),
                                           int32_t(storedLength)) != int32_t(plainLength)) {
                ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to read %ld uncompressed from '%s", long(plainLength),
                            path);
                return false;
            }
            bytes = plain.data();
        }
        if (fwrite(bytes, 1, size_t(plainLength), out) != size_t(plainLength)) {
            ModuleTrace(4, errno, TRACE_ALWAYS, "Failed to write uncompressed data to '%s'", path);
            return false;
        }
        total += plainLength;
    }
    if (total != length) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to read %ld uncompressed from '%s", long(length - total),
                    path);
        return false;
    }
    // Flushing brings late write errors to light while the caller can still delete the copy.
    return fflush(out) == 0;
}

} // namespace

namespace hv::backindx {

// False covers both a missing copy and a failed rename. The rename replaces the old file in one
// step, so there is no moment without a file under the index's name.
bool InstallCopy(const char* path) {
    std::string copy = CopyPath(path);
    if (FileExists(copy.c_str()) != 1)
        return false;
    return rename(copy.c_str(), path) == 0;
}

// Owns *file from the call on: each path closes the stream passed in, and the caller gets back
// either the copy's stream or null.
bool Decompress(FILE** file, const char* path, const UniqueT* session) {
    ModuleTrace(10, 0, TRACE_LIBNORMAL, "BackupIndexUncompress(%s)", path);
    std::string copy = CopyPath(path);
    // The copy's name belongs to this process, so an index opened again is not expanded again. If
    // the copy exists but cannot be opened, the code goes on to a new expansion.
    if (FileExists(copy.c_str()) == 1) {
        FILE* reused = fopen(copy.c_str(), "rb+");
        if (reused != nullptr) {
            fclose(*file);
            *file = reused;
            return true;
        }
    }
    uint8_t word[4];
    // Reading the length word leaves the stream at the first block, where expandBlocks has to
    // start.
    if (fseeko(*file, BACKUP_INDEX_COMPRESSED_HEADER_SIZE, SEEK_SET) != 0 || fread(word, 1, 4, *file) != 4) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to decompress '%s' No uncompressed file size", path);
        fclose(*file);
        *file = nullptr;
        return false;
    }
    int64_t length = GetLe32(word);
    int32_t minimum = 0;
    CfgGetInteger(&minimum, "mediamgr.cfg", "Defaults", "Minimum Space for Decompress", 0);
    int64_t space = freeSpaceFor(path);
    if (space >= 0) {
        ModuleTrace(12, 0, TRACE_LIBNORMAL, "Need %ld bytes, got %lld", long(length), (long long)space);
        // The minimum is in units of 1048576 bytes and must remain free after the expansion. With
        // a minimum of 100, an index of 50 units and 140 free, only 90 would remain and the index
        // is refused. The product is taken in 64 bits so that a large setting does not overflow.
        if (space - length < int64_t(minimum) * 1048576) {
            ModuleTrace(13, 0, TRACE_ALWAYS, "Will not decompress index - insufficient space");
            LogMessage(100112, 96, session, "Insufficient disk space remaining to decompress index file");
            ModuleTrace(14, 1, TRACE_ALWAYS, "Failed to decompress '%s' - insufficient space", path);
            fclose(*file);
            *file = nullptr;
            return false;
        }
    }
    // Opened for reading as well, because this same stream becomes the caller's index file.
    FILE* out = fopen(copy.c_str(), "wb+");
    if (out == nullptr) {
        ModuleTrace(15, errno, TRACE_ALWAYS, "Failed to open '%s' for decompressed index", copy.c_str());
        fclose(*file);
        *file = nullptr;
        return false;
    }
    ModuleTrace(16, 0, TRACE_LIBNORMAL, "Decompress %ld bytes from '%s'", long(length), path);
    if (!expandBlocks(*file, out, length, path)) {
        ModuleTrace(17, 1, TRACE_ALWAYS, "Failed to decompress '%s'", path);
        fclose(out);
        fclose(*file);
        *file = nullptr;
        unlink(copy.c_str());
        return false;
    }
    fclose(*file);
    *file = out;
    rewind(out);
    // Registered only after a successful expansion, as the failure path has already deleted its
    // partial copy. The path is duplicated because the routine runs long after the local string is
    // gone.
    ProcAddCleanupRoutine(deleteCopy, StrDuplicateIntoPool(copy.c_str(), MemGetDefaultPoolId()));
    return true;
}

} // namespace hv::backindx

using namespace hv::backindx;

namespace {

/* The transfer handles' peers (the handle's format has no place for one). */
struct Sending {
    BackupIndexXferHandleO* handle;
    // Holds a reference of its own, or null, which sendCompleted releases after the callback has
    // run.
    MsgAddressO* peer;
};
std::vector<Sending> gSending;

// Ends a transfer begun by BackupIndexFileSend. The cookie is the handle, and this function takes
// over its release along with that of the index and the peer.
void sendCompleted(int32_t status, int32_t, void* cookie) {
    auto* handle = static_cast<BackupIndexXferHandleO*>(cookie);
    MsgAddressO* peer = nullptr;
    for (auto at = gSending.begin(); at != gSending.end(); ++at)
        if (at->handle == handle) {
            peer = at->peer;
            gSending.erase(at);
            break;
        }
    int64_t bytes = 0;
    // The size has to be read before the index is released below. The stat structure hides the
    // status parameter only inside this block; the callback's test further down sees the
    // transfer's status again.
    if (handle->index != nullptr && handle->index->file != nullptr) {
        struct stat status;
        if (fstat(fileno(handle->index->file), &status) == 0)
            bytes = status.st_size;
    }
    ModuleTrace(20, 0, TRACE_LIBNORMAL, "BackupIndexSend transfered '%s', size %ld bytes ",
                orNull(handle->path), long(bytes));
    BackupIndexRelease(&handle->index);
    /* A transfer that failed is reported as -1 bytes, never as the file's size. */
    if (handle->callback != nullptr)
        handle->callback(peer, status == 1 ? int32_t(bytes) : -1, handle->argument);
    ObjRelease(&peer);
    ObjRelease(&handle);
}

} // namespace

extern "C" {

// Answers 1 only for a file that starts with the whole header text. A missing, unreadable or
// shorter file gives 0, so 0 does not prove that a plain index is there.
int32_t BackupIndexIsCompressed(const char* path, int32_t keepTimes) {
    if (path == nullptr)
        return 0;
    // Taken before the file is read, because reading can change the access time that is put back
    // below.
    struct stat status;
    if (stat(path, &status) != 0)
        return 0;
    File file(fopen(path, "rb"));
    if (file.p == nullptr)
        return 0;
    char head[BACKUP_INDEX_COMPRESSED_HEADER_SIZE];
    bool compressed = fread(head, 1, sizeof head, file.p) == sizeof head &&
                      memcmp(head, BACKUP_INDEX_COMPRESSED_HEADER, sizeof head) == 0;
    file.close();
    if (!compressed && keepTimes == 1)
        FileChangeTimes(path, int64_t(status.st_atime), int64_t(status.st_mtime));
    return compressed ? 1 : 0;
}

// Returns 1 only when the compressed file has taken the index's name. The size and the first block
// are checked before the new file is created, so a refused index leaves nothing behind.
int32_t BackupIndexCompress(const char* path) {
    ModuleTrace(30, 0, TRACE_LIBNORMAL, "BackupIndexCompress(%s)", orNull(path));
    if (path == nullptr)
        return 0;
    File in(fopen(path, "rb"));
    struct stat status;
    if (in.p == nullptr || fstat(fileno(in.p), &status) != 0) {
        ModuleTrace(31, errno, TRACE_ALWAYS, "IndexCompress Failed to open index for compression");
        return 0;
    }
    if (int64_t(status.st_size) >= kLargest) {
        ModuleTrace(32, 1, TRACE_ALWAYS, "IndexCompress index of %lld bytes too large to compress",
                    (long long)status.st_size);
        return 0;
    }
    std::vector<uint8_t> block(static_cast<size_t>(kBlock));
    // This first block serves two ends: it is tested for the header text, and it is then the first
    // one the loop below compresses.
    size_t got = fread(block.data(), 1, block.size(), in.p);
    if (got < BACKUP_INDEX_COMPRESSED_HEADER_SIZE ||
        memcmp(block.data(), BACKUP_INDEX_COMPRESSED_HEADER, BACKUP_INDEX_COMPRESSED_HEADER_SIZE) == 0) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "IndexCompress Failed to read/index already compressed");
        return 0;
    }
    std::string newPath = std::string(path) + ".new";
    File out(fopen(newPath.c_str(), "wb"));
    if (out.p == nullptr) {
        ModuleTrace(34, errno, TRACE_ALWAYS, "IndexCompress Failed to open index for compression");
        return 0;
    }
    // The new file is to replace the index, so it takes over the index's permission bits.
    fchmod(fileno(out.p), status.st_mode & 07777);
    uint8_t word[4];
    hv::PutLe32(word, uint32_t(status.st_size));
    if (fwrite(BACKUP_INDEX_COMPRESSED_HEADER, 1, BACKUP_INDEX_COMPRESSED_HEADER_SIZE, out.p) !=
        BACKUP_INDEX_COMPRESSED_HEADER_SIZE) {
        ModuleTrace(35, errno, TRACE_ALWAYS, "IndexCompress failed to compressed header string");
        return 0;
    }
    if (fwrite(word, 1, 4, out.p) != 4) {
        ModuleTrace(36, errno, TRACE_ALWAYS, "IndexCompress failed to write uncompressed file length");
        return 0;
    }
    std::vector<uint8_t>& work = workBuffer();
    Squeezer squeezer;
    if (squeezer.p == nullptr)
        return 0;
    while (got > 0) {
        int32_t squeezed = SqueezeCompressBuffer(squeezer.p, block.data(), int32_t(got), work.data() + 8);
        // A block that does not shrink is stored as it is, with both lengths equal, which is the
        // mark expandBlocks goes by. 32768 bytes squeezed to 12000 get the head 32768, 12000;
        // squeezed to 32768 or more, they get 32768, 32768 and the plain bytes. The test must
        // include equality, or squeezed data of the same length would be read back as plain.
        bool keep = squeezed <= 0 || squeezed >= int32_t(got);
        const uint8_t* data = keep ? block.data() : work.data() + 8;
        uint32_t stored = keep ? uint32_t(got) : uint32_t(squeezed);
        uint8_t head[8];
        hv::PutLe32(head, uint32_t(got));
        hv::PutLe32(head + 4, stored);
        if (fwrite(head, 1, 8, out.p) != 8 || fwrite(data, 1, stored, out.p) != stored) {
            ModuleTrace(37, errno, TRACE_ALWAYS, "IndexCompress failed to write block to index");
            return 0;
        }
        got = fread(block.data(), 1, block.size(), in.p);
        // Zero bytes mean either the end or an error; without this test a failed read would pass
        // for the end and cut the index short.
        if (got == 0 && ferror(in.p)) {
            ModuleTrace(38, errno, TRACE_ALWAYS, "IndexCompress failed to read block from index");
            return 0;
        }
    }
    // All three must succeed before the rename: data may still be in the stream's buffer or the
    // system's cache, and the close can report an error of its own.
    if (fflush(out.p) != 0 || fsync(fileno(out.p)) != 0 || !out.close()) {
        ModuleTrace(37, errno, TRACE_ALWAYS, "IndexCompress failed to write block to index");
        return 0;
    }
    in.close();
    return FileRenameAndMove(newPath.c_str(), path) == 1 ? 1 : 0;
}

// Judges by the file size and the first 120 bytes and reads no records. Three reads of 32 bytes
// lead up to the header block at offset 96.
int32_t BackupIndexValidateIndexFile(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        ModuleTrace(40, 1, TRACE_ALWAYS, "NULL arguments to BackupIndexValidateIndexFile");
        return BACKUP_INDEX_VALID_NOT_NEW;
    }
    ModuleTrace(41, 0, TRACE_LIBNORMAL, "Opening index file for validation: '%s'", path);
    struct stat status;
    if (stat(path, &status) != 0) {
        ModuleTrace(42, 0, TRACE_ALWAYS, "Index file is offline");
        return BACKUP_INDEX_VALID_OFFLINE;
    }
    // An empty file is reported like a missing one, as offline and not as damaged.
    if (status.st_size == 0) {
        ModuleTrace(43, 0, TRACE_ALWAYS, "Zero length index file. It is offline");
        return BACKUP_INDEX_VALID_OFFLINE;
    }
    File file(fopen(path, "rb"));
    if (file.p == nullptr) {
        ModuleTrace(44, errno, TRACE_ALWAYS, "Failed to open '%s'", path);
        return BACKUP_INDEX_VALID_NOT_NEW;
    }
    uint8_t bytes[32];
    if (fread(bytes, 1, 32, file.p) != 32) {
        ModuleTrace(45, 1, TRACE_ALWAYS, "Corrupt index file, unable to read backup id");
        return BACKUP_INDEX_VALID_NO_ID;
    }
    // A new-style index begins with 32 zero bytes, so a single other byte settles the matter.
    for (uint8_t b : bytes)
        if (b != 0)
            return BACKUP_INDEX_VALID_NOT_NEW;
    if (fread(bytes, 1, 32, file.p) != 32 || memcmp(bytes, BACKUP_INDEX_MAGIC_TEXT, 32) != 0)
        return BACKUP_INDEX_VALID_NOT_NEW;
    ModuleTrace(46, 0, TRACE_LIBVERBOSE, "New Style Index");
    // Only the presence of these 32 bytes is checked; their value plays no part in the result.
    if (fread(bytes, 1, 32, file.p) != 32) {
        ModuleTrace(45, 1, TRACE_ALWAYS, "Corrupt index file, unable to read backup id");
        return BACKUP_INDEX_VALID_NO_ID;
    }
    uint8_t block[24];
    if (fread(block, 1, 24, file.p) != 24) {
        ModuleTrace(47, 1, TRACE_ALWAYS, "Corrupt index file, unable to read object pointers");
        return BACKUP_INDEX_VALID_NO_HEADER;
    }
    int32_t limit = 4;
    CfgGetInteger(&limit, "jobmgr.cfg", "Index File Size GB", "Limit", 4);
    // A setting outside 1 to 4 falls back to 4, the most that the header's 32-bit offsets can
    // span.
    if (limit < 1 || limit > 4)
        limit = 4;
    ModuleTrace(48, 0, TRACE_LIBNORMAL, "Max Index Size is %ldGB", long(limit));
    // Version, delimiter rules and first record fill the first 12 bytes of the block and are not
    // examined here.
    uint32_t meta = hv::GetLe32(block + 12), extensions = hv::GetLe32(block + 16),
             end = hv::GetLe32(block + 20);
    ModuleTrace(49, 0, TRACE_LIBVERBOSE, "Index File Size    %lu", (unsigned long)status.st_size);
    ModuleTrace(50, 0, TRACE_LIBVERBOSE, "MetaTreeOffset     %lu", (unsigned long)meta);
    ModuleTrace(51, 0, TRACE_LIBVERBOSE, "ExtensionsOffset   %lu", (unsigned long)extensions);
    ModuleTrace(52, 0, TRACE_LIBVERBOSE, "EndOfRecordsOffset %lu", (unsigned long)end);
    // Tested ahead of the size and the end offset, so that offsets never filled in are reported as
    // such, the condition BackupIndexRepair handles.
    if (meta == BACKUP_INDEX_BAD_OFFSET || extensions == BACKUP_INDEX_BAD_OFFSET ||
        end == BACKUP_INDEX_BAD_OFFSET) {
        ModuleTrace(53, 1, TRACE_ALWAYS, "Corrupt index file - detected offsets set to '-1'");
        return BACKUP_INDEX_VALID_BAD_OFFSETS;
    }
    // With a limit of 2 the bound is 2147483648 bytes, and a file of exactly that size already
    // fails. The shift is done in 64 bits because 4 << 30 does not fit in 32.
    if (int64_t(status.st_size) >= int64_t(limit) << 30) {
        ModuleTrace(54, 1, TRACE_ALWAYS, "Corrupt index file - maximum size of %ldGB exceeded", long(limit));
        return BACKUP_INDEX_VALID_TOO_LARGE;
    }
    // An end equal to the file size is accepted.
    if (int64_t(end) > int64_t(status.st_size)) {
        ModuleTrace(55, 1, TRACE_ALWAYS, "Corrupt index file - End of record offset > file size");
        return BACKUP_INDEX_VALID_END_BEYOND_FILE;
    }
    if (fseeko(file.p, off_t(end), SEEK_SET) != 0) {
        ModuleTrace(56, 1, TRACE_ALWAYS,
                    "Unsupported index file size - Could not seek to End of record offset");
        return BACKUP_INDEX_VALID_CANNOT_SEEK;
    }
    return BACKUP_INDEX_VALID_OK;
}

// Copies the records of an index with bad header offsets into a new file and puts that in its
// place. An index that opens normally gives 1 with no rebuild; any other open result gives 0.
int32_t BackupIndexRepair(const char* path) {
    BackupIndexO* damaged = nullptr;
    int32_t code = OpenIndex(&damaged, path, nullptr, nullptr, true);
    if (code == BACKUP_INDEX_OPEN_OK) {
        BackupIndexRelease(&damaged);
        return 1;
    }
    if (code != BACKUP_INDEX_OPEN_BAD_OFFSETS) {
        ModuleTrace(60, 1, TRACE_ALWAYS, "Unexpected open result while repairing index (%ld)", long(code));
        ObjRelease(&damaged);
        return 0;
    }
    ListO* rules = nullptr;
    BackupIndexGetDelimiterRules(&rules, damaged);
    std::string newPath = std::string(path) + ".new";
    BackupIndexO* repaired = nullptr;
    int32_t created = BackupIndexCreateNoCrypto(&repaired, newPath.c_str(), nullptr, rules);
    ObjRelease(&rules);
    if (created != 1) {
        BackupIndexRelease(&damaged);
        return 0;
    }
    int32_t markers = 0;
    BackupIndexEntry entry{};
    // A record of depth 0 is a marker, and the second marker ends the copy: depths 0, 1, 2, 0 give
    // four records. If reading or adding fails earlier, markers stays below 2 and the repair
    // fails.
    while (markers < 2 && BackupIndexReadEntry(damaged, &entry) == 1) {
        // Noted now because the entry's contents are released before the marker is counted.
        bool marker = entry.lDepth == 0;
        bool added = BackupIndexAddEntry(repaired, &entry) == 1;
        BackupIndexEntryRelease(&entry);
        if (!added)
            break;
        if (marker)
            markers++;
    }
    bool ok = markers == 2;
    // The next record offset is now just past the second marker, where the extensions list is
    // looked for. Finding none does not fail the repair. The key-hash block is kept in this list,
    // so an encrypted index carries it over here.
    if (ok && damaged->file != nullptr && fseeko(damaged->file, damaged->nextRecord, SEEK_SET) == 0) {
        void* extensions = nullptr;
        if (ObjReconstructFromFP(&extensions, damaged->file) == 1 && extensions != nullptr &&
            ObjCheckType(extensions, LIST_MAGIC)) {
            ObjRelease(&repaired->extensions);
            repaired->extensions = static_cast<ListO*>(extensions);
            // The repaired index owns the list now, so the pointer is cleared to keep the release
            // below from dropping it.
            extensions = nullptr;
        }
        ObjRelease(&extensions);
    }
    if (!ok) {
        // The flag is cleared and the file closed before the release, so that an incomplete index
        // has neither fix-ups pending nor an open file.
        repaired->needsFixups = 0;
        fclose(repaired->file);
        repaired->file = nullptr;
        FileDelete(newPath.c_str());
    }
    BackupIndexRelease(&damaged);
    // The result of this release counts as part of the repair: the new file may replace the
    // damaged one only after a 1.
    if (BackupIndexRelease(&repaired) != 1)
        ok = false;
    if (!ok) {
        FileDelete(newPath.c_str());
        return 0;
    }
    std::string kept = std::string(path) + ".needsrepair";
    // The damaged index is kept under this name, taking the place of one left by an earlier
    // repair.
    FileDelete(kept.c_str());
    if (rename(path, kept.c_str()) != 0 || rename(newPath.c_str(), path) != 0)
        return 0;
    return 1;
}

// Returns the open's code if the index cannot be opened, otherwise 1 when the transfer was
// accepted and 0 when it was not. argument must be null or a reference-counted object, as the
// handle takes a reference to it.
int32_t BackupIndexFileSend(MsgAddressO* peer, const char* destination, const char* path,
                            BackupIndexSendCallbackT callback, void* argument, const UniqueT* session) {
    ModuleTrace(70, 0, TRACE_LIBNORMAL, "BackupIndexFileSend(%s,%s)", orNull(destination), orNull(path));
    BackupIndexO* index = nullptr;
    int32_t code = BackupIndexOpenIndex(&index, path, nullptr, session);
    if (code != BACKUP_INDEX_OPEN_OK)
        return code;
    ModuleTrace(71, 0, TRACE_LIBNORMAL, "Index opened, now initiate transfer");
    int32_t result = 0;
    BackupIndexXferHandleO* handle = nullptr;
    // Opening reads from the file, so it is set back to the start; the transfer has to send it
    // from byte 0.
    if (fseeko(index->file, 0, SEEK_SET) == 0 &&
        ObjCreate(&handle, BackupIndexXferHandleO, BACKUP_INDEX_XFER_HANDLE_MAGIC,
                  BACKUP_INDEX_XFER_HANDLE_FORMAT, MemGetDefaultPoolId())) {
        handle->path = StrDuplicateIntoPool(path, MemGetDefaultPoolId());
        handle->index = index;
        // The handle owns the index from here, and clearing the local pointer keeps the release at
        // the end from dropping it too.
        index = nullptr;
        handle->callback = callback;
        if (argument != nullptr && ObjIncRefCount(argument))
            handle->argument = argument;
        MsgAddressO* kept = nullptr;
        if (peer != nullptr && ObjIncRefCount(peer))
            kept = peer;
        // Entered before the request is made, so that sendCompleted finds the peer however soon it
        // runs.
        gSending.push_back({handle, kept});
        if (PlgFileXferRequestByHandle(peer, "PUT", destination, path, handle->index->file, sendCompleted,
                                       handle) == 1) {
            result = 1;
        } else {
            gSending.pop_back();
            ObjRelease(&kept);
            BackupIndexRelease(&handle->index);
            ObjRelease(&handle);
        }
    }
    if (index != nullptr)
        BackupIndexRelease(&index);
    ModuleTrace(72, 0, TRACE_LIBNORMAL, "%ld=BackupInedxFileSend()", long(result));
    return result;
}

} // extern "C"
