/*
 * NAME
 *      fmtscript - the data plug-in's operations through the media-format calls
 *
 * DESCRIPTION
 *      Backing up: one MEDIA_FORMAT on the run's backup stream, in the format fmtbegin names.
 *      Every entry of a tree goes through MediaFormatWriteFileHeader with its own status (a
 *      symbolic link not followed); a file's bytes, or a link's target, follow as the data
 *      stream, and a file trailer ends each entry. Names are relative to the tree's root, which
 *      is itself not written, so that an archive unpacks into any directory. Where each entry
 *      lies ("KIND START END NAME", END just past its file trailer) is appended to
 *      $HVHOME/dataplugin/fmtindex, the plug-in's backup index. A tree is walked a directory
 *      at a time: a regular file is opened by its leaf name in its directory and its status
 *      taken from the descriptor its bytes are then read from; a directory that cannot be
 *      listed fails the walk, named in the job's log.
 *      A FIFO or a device node is its header alone (never opened); a socket, which the
 *      archive cannot hold, is left out and named in the job's log, and the run ends with
 *      warnings. The header's modification time is 32 bits unsigned: a time before 1970 or
 *      past 2106 is stored as the nearest one it holds, and named in the job's log as a
 *      warning; fractions of a second are not stored.
 *      Restoring: each index line is read back with the media-format parsers from a restore
 *      stream positioned at [START, END - 1] and the entry is made under OUTDIR with the name
 *      from the index, its owner (when run as root), mode and modification time (the header's
 *      field read unsigned); a second name of a file with several links becomes a hard link
 *      to the first one restored. A file's data is written as it arrives through one buffer,
 *      its runs of zero blocks left as holes. Anything but a directory is made beside its
 *      path and renamed into place, so that what stood there (an older copy) is replaced
 *      whole or not at all. Each entry is made by its leaf name in its directory, held open
 *      while the entries of that directory follow each other, so no path is walked again; a
 *      regular file gets its owner, mode and time through its descriptor before it takes its
 *      place, every other entry once everything is made (contents before their directory).
 *      An entry that cannot be made is named in the job's log with the system's reason and
 *      the restore goes on with the next one, which is then sought at its own start (the
 *      stream stopped somewhere inside the failed entry); the restore ends failed. An entry
 *      whose bytes could not be read from the media is told apart from one that could not be
 *      made here, so that the job's end blames the right one.
 *      Nothing is made outside OUTDIR: a name with an empty, "." or ".." component fails, and
 *      the directories below OUTDIR are reached a component at a time without following a
 *      symbolic link (one standing where a directory is wanted fails the entry).
 */
#include "fmtscript.h"

#include "filesend.h"
#include "fmtindexline.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <iomanip>
#include <map>
#include <mutex>
#include <set>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/file.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "hv/bytes.h"
#include "plugin/mediafmt.h"
#include "plugin/mtf.h"
#include "plugin/ontapewrite.h"

namespace {

namespace fs = std::filesystem;

MediaFormatO* gWriting = nullptr;
TapeDataO* gDummyTrailer = nullptr; /* the end of set of the last fmtdummy */
std::vector<uint8_t> gBuffer(1 << 16);
std::string gUnread; /* the first entry a restore could not read back */
std::string gUnmade; /* the first entry a restore read but could not make, and why */
int gUnmadeCount = 0;

std::string flag(int32_t r) {
    return r == 1 ? "1" : "0";
}

int64_t backupAt(BackupStreamO* stream) {
    int64_t at = -1;
    BackupStreamCurrentPosition(stream, &at);
    return at;
}

const char* kindOf(int32_t mode) {
    switch (mode & 0xf000) {
    case 0x4000:
        return "dir";
    case 0xa000:
        return "link";
    default:
        return "file";
    }
}

/* sendData - the entry's data stream: a file's bytes, as many as its header gives (from
 * opened when the file is open already), or a link's target whole */
bool sendData(BackupStreamO* stream, const std::string& local, int32_t mode, int64_t size, int opened) {
    if ((mode & 0xf000) == 0xa000) {
        std::string target = fs::read_symlink(local).string();
        return target.empty() || BackupStreamSendData(stream, target.data(), int32_t(target.size())) == 1;
    }
    return opened >= 0 ? FileSendFrom(stream, opened, local, size) : FileSendBytes(stream, local, size);
}

/* carriesData - whether entries of the type have a data stream: a regular file's bytes or a
 * link's target; a directory, a FIFO or a device node is its header alone (opening a FIFO to
 * read it would wait for a writer) */
bool carriesData(int32_t mode) {
    int32_t type = mode & 0xf000;
    return type == 0x8000 || type == 0xa000;
}

/* storedTime - the modification time the header holds for the entry: its own when the
 * archive's unsigned 32-bit field holds it, else the nearest one it does, the change named in
 * the job's log (the status's own field, 32 bits signed, cannot tell a date before 1970 from
 * one past 2038, so seconds is the time whole) */
int32_t storedTime(const std::string& local, int32_t given, int64_t seconds) {
    if (seconds >= 0 && seconds <= int64_t(UINT32_MAX))
        return given;
    const bool early = seconds < 0;
    FileSendAdjusted(local, ("its modification time (" + std::to_string(seconds) +
                             " s from 1970) is outside what the archive holds, 1970 to 2106; stored as " +
                             (early ? "1970-01-01 00:00:00 UTC" : "2106-02-07 06:28:15 UTC"))
                                .c_str());
    return early ? 0 : int32_t(UINT32_MAX);
}

/* openRegular - a regular file of a directory being walked opened by its leaf name, with its
 * status from the descriptor: one lookup of the name for its status and its bytes alike. -1
 * when it is something else by now or cannot be opened: the entry then takes the way by its
 * path, which says why. A device or a FIFO is never opened (O_NOFOLLOW, and the directory's
 * own word that the leaf is a regular file, checked again on the descriptor). */
int openRegular(int dir, const char* leaf, SysStatT* status, int64_t* seconds) {
    int fd = openat(dir, leaf, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat whole;
    /* the file is read as any other, its reads waiting for their bytes */
    if (fstat(fd, &whole) != 0 || !S_ISREG(whole.st_mode) || FileStatHandle(status, fd) != 1 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    *seconds = int64_t(whole.st_mtime);
    return fd;
}

/* Walked - where an entry of a tree walk stands: its directory's descriptor and its leaf name
 * there, and whether the directory said it is a regular file */
struct Walked {
    int dir = -1;
    const char* leaf = nullptr;
    bool regular = false;
};

/* entry - one item of the tree written under its name, its index line appended; a socket,
 * which the archive cannot hold, is logged and left out. The entry's mode goes to *mode. */
bool entry(BackupStreamO* stream, const std::string& local, const std::string& name, std::ofstream& index,
           const Walked& walked = {}, int32_t* mode = nullptr) {
    SysStatT status{};
    int64_t seconds = 0;
    int opened = walked.regular ? openRegular(walked.dir, walked.leaf, &status, &seconds) : -1;
    if (opened < 0) {
        if (FileStat(&status, local.c_str(), 0) != 1) {
            FileSendFailed(local, "its status cannot be read");
            return false;
        }
        struct stat whole;
        seconds = lstat(local.c_str(), &whole) == 0 ? int64_t(whole.st_mtime) : 0;
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0)
                close(fd);
        }
    } closer{opened};
    if (mode != nullptr)
        *mode = status.mode;
    if ((status.mode & 0xf000) == 0xc000) {
        FileSendSkipped(local, "a socket cannot be stored in the archive");
        return true;
    }
    SysStatT* object = nullptr;
    if (!ObjCreate(&object, SysStatT, SYS_STAT_MAGIC, SYS_STAT_FORMAT, MemGetDefaultPoolId()))
        return false;
    *object = status;
    object->modifyTime = storedTime(local, status.modifyTime, seconds);
    int64_t start = -1;
    bool ok = MediaFormatWriteFileHeader(&start, gWriting, name.c_str(), object) == 1;
    ObjRelease(&object);
    if (ok && carriesData(status.mode)) {
        MediaFormatDataStreamO* d = nullptr;
        int32_t skip = 1;
        ok = MtfDataStreamCreate(&d) == 1;
        if (ok) {
            d->length = status.size;
            d->standard = 1;
            hv::PutLe32(static_cast<uint8_t*>(d->desc.data) + MTF_DESC_TYPE_AT, MTF_STREAM_TYPE_STANDARD);
            hv::PutLe64(static_cast<uint8_t*>(d->desc.data) + MTF_DESC_LENGTH_AT, uint64_t(status.size));
            ok = MediaFormatWriteStreamHeader(&skip, gWriting, d) == 1;
        }
        ObjRelease(&d);
        if (ok && skip == 0)
            ok = sendData(stream, local, status.mode, status.size, opened) &&
                 MediaFormatWriteStreamTrailer(gWriting) == 1;
    }
    ok = ok && MediaFormatWriteFileTrailer(gWriting) == 1;
    if (ok)
        FmtIndexWrite(index, kindOf(status.mode), start, backupAt(stream), name);
    else
        FileSendFailed(local, "it could not be written to the backup stream");
    return ok;
}

/* tree - everything below the directory local (named relative as below the tree's root, ""
 * for the root itself), a directory before its entries, the entries of each directory by
 * name; a directory whose entries cannot be read fails the walk, named in the job's log. A
 * directory below the root is opened by its leaf name in its parent, never through a link. */
bool tree(BackupStreamO* stream, const std::string& local, const std::string& relative,
          const std::string& prefix, std::ofstream& index, int* count, int parent = AT_FDCWD,
          const char* leafName = nullptr) {
    int fd = leafName == nullptr ? open(local.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : openat(parent, leafName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        if (fd >= 0)
            close(fd);
        FileSendFailed(local, "its entries cannot be read");
        return false;
    }
    struct Leaf {
        std::string name;
        bool regular;
    };
    std::vector<Leaf> leaves;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(listing);
        if (e == nullptr)
            break;
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            leaves.push_back({e->d_name, e->d_type == DT_REG});
    }
    if (errno != 0) {
        closedir(listing);
        FileSendFailed(local, "its entries cannot be read");
        return false;
    }
    std::sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.name < b.name; });
    const std::string dir = local.empty() || local.back() == '/' ? local : local + "/";
    bool ok = true;
    for (const Leaf& leaf : leaves) {
        const std::string path = dir + leaf.name;
        const std::string name = relative.empty() ? leaf.name : relative + "/" + leaf.name;
        int32_t mode = 0;
        ok = entry(stream, path, prefix + name, index, {dirfd(listing), leaf.name.c_str(), leaf.regular},
                   &mode);
        if (!ok)
            break;
        ++*count;
        if ((mode & 0xf000) == 0x4000 &&
            !(ok = tree(stream, path, name, prefix, index, count, dirfd(listing), leaf.name.c_str())))
            break;
    }
    closedir(listing);
    return ok;
}

/* WriteBehind - the write-back of the restored files' bytes started while the restore goes
 * on. Written bytes go to the page cache, and the kernel on its own writes them out only
 * when there is much of them or they have waited long, so that without this the disk would
 * stand still during the restore and have every byte to write at its end. Each file's bytes
 * are handed over by a duplicate of its descriptor as they are written (in runs of 8 MiB,
 * and the rest when the file is done); a thread of the restore's own asks the kernel to
 * start their write-back (sync_file_range with SYNC_FILE_RANGE_WRITE, which waits for no
 * write to end but may wait for room in the disk's queue) and closes the duplicate. The
 * restore's thread never waits for it: while it has 256 descriptors to get to, one more is
 * closed at once and its bytes are left to the kernel. It changes nothing of what is
 * written or when an entry counts as made, and costs a call or two a file. */
class WriteBehind {
public:
    static constexpr int64_t kRun = 8 << 20;

    WriteBehind() = default;
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ending_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable())
            worker_.join();
        for (const Run& r : queued_)
            close(r.fd);
    }

    /* hand - the length bytes at from of the file open as fd, just written */
    void hand(int fd, int64_t from, int64_t length) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (failed_ || queued_.size() >= kMostQueued)
                return;
            int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (copy < 0)
                return;
            queued_.push_back({copy, from, length});
            due_ += length;
            // The thread is woken for a batch, not for every file.
            if (idle_ && due()) {
                wake = true;
                idle_ = false;
            }
        }
        if (worker_.joinable()) {
            if (wake)
                wake_.notify_one();
            return;
        }
        try {
            worker_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the kernel writes the bytes out on its own, as it would
            // without this.
            std::lock_guard<std::mutex> hold(lock_);
            failed_ = true;
        }
    }

private:
    struct Run {
        int fd;
        int64_t from, length;
    };
    static constexpr size_t kMostQueued = 256;

    /* due - whether what waits makes a batch: 8 MiB, or many small files (under the lock) */
    bool due() const { return due_ >= kRun || queued_.size() >= kMostQueued / 2; }

    void run() {
        std::vector<Run> batch;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            if (!due()) { // what came during the last batch may already make the next one
                idle_ = true;
                wake_.wait(hold, [this] { return ending_ || !idle_; });
            }
            // What is left at the end is closed by the destructor: the sync that follows a
            // restore writes it anyway.
            if (ending_)
                return;
            batch.swap(queued_);
            due_ = 0;
            hold.unlock();
            for (const Run& r : batch) {
                sync_file_range(r.fd, off_t(r.from), off_t(r.length), SYNC_FILE_RANGE_WRITE);
                close(r.fd);
            }
            batch.clear();
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Run> queued_;
    int64_t due_ = 0;
    bool idle_ = false; /* the thread waits to be woken */
    bool ending_ = false;
    bool failed_ = false; /* no thread could be started */
    std::thread worker_;
};

/* Sink - where an entry's data goes as it arrives: a file written in place of its runs of
 * zero blocks as holes, a link's target kept whole, or nowhere */
struct Sink {
    int fd = -1;            /* a regular file's descriptor */
    std::string* text = {}; /* a link's target */
    int64_t size = 0;       /* bytes taken so far */
    int64_t written = 0;    /* the end of the last bytes written: beyond it lies a hole */
    WriteBehind* behind = nullptr; /* where each run of the file's bytes is handed when written */
    int64_t handed = 0;            /* the end of the bytes handed to it so far */

    /* take - n bytes at the sink's end; a zero block of a file is skipped over, not written,
     * and each run of other blocks goes out in one write */
    bool take(const uint8_t* bytes, int32_t n) {
        if (text != nullptr)
            text->append(reinterpret_cast<const char*>(bytes), size_t(n));
        for (int32_t at = 0; fd >= 0 && at < n;) {
            int32_t end = at;
            bool zero = false;
            while (end < n && !zero) {
                int32_t block = std::min<int32_t>(n - end, kHoleBlock);
                zero = block == kHoleBlock && memcmp(bytes + end, gZeros, size_t(kHoleBlock)) == 0;
                if (!zero)
                    end += block;
            }
            if (end > at) {
                if (!writeAll(bytes + at, end - at, size + at))
                    return false;
                written = size + end;
            }
            at = zero ? end + kHoleBlock : end;
        }
        size += n;
        if (behind != nullptr && fd >= 0 && size - handed >= WriteBehind::kRun) {
            behind->hand(fd, handed, size - handed);
            handed = size;
        }
        return true;
    }

    /* handOver - the bytes written since the last run handed over, at the file's end */
    void handOver() {
        if (behind != nullptr && fd >= 0 && size > handed)
            behind->hand(fd, handed, size - handed);
        handed = size;
    }

    /* writeAll - n bytes at the offset, a short write (a disk filling up) taken up again so
     * that a failure leaves errno saying why */
    bool writeAll(const uint8_t* from, int32_t n, int64_t offset) const {
        while (n > 0) {
            ssize_t done = pwrite(fd, from, size_t(n), off_t(offset));
            if (done <= 0) {
                if (done == 0)
                    errno = EIO;
                return false;
            }
            from += done;
            n -= int32_t(done);
            offset += done;
        }
        return true;
    }

    /* finish - a file's holes up to its end made part of it */
    bool finish() const { return fd < 0 || written == size || ftruncate(fd, off_t(size)) == 0; }

    static constexpr int32_t kHoleBlock = 4096;
    static const uint8_t gZeros[kHoleBlock];
};
const uint8_t Sink::gZeros[Sink::kHoleBlock] = {};

/* Read - how reading an entry's streams ended: whole, its bytes not read from the media, or
 * not written here (errno says why) */
enum class Read { Whole, Unread, Unwritten };

/* readStreams - the entry's streams up to its end; the data stream's bytes into the sink */
Read readStreams(MediaFormatO* context, RestoreStreamO* restore, Sink& out) {
    for (;;) {
        MediaFormatDataStreamO* s = nullptr;
        if (MediaFormatParseStreamHeader(&s, context) != 1) {
            ObjRelease(&s);
            return Read::Unread;
        }
        bool padding = s->padding != 0, standard = s->standard != 0;
        int64_t length = s->length;
        ObjRelease(&s);
        if (padding)
            return out.finish() ? Read::Whole : Read::Unwritten;
        for (int64_t left = length; left > 0;) {
            int32_t n = int32_t(std::min<int64_t>(left, int64_t(gBuffer.size())));
            if (RestoreStreamReadData(restore, gBuffer.data(), n) != 1)
                return Read::Unread;
            if (standard && !out.take(gBuffer.data(), n))
                return Read::Unwritten;
            left -= n;
        }
        if (MediaFormatParseStreamTrailer(context) != 1)
            return Read::Unread;
    }
}

/* because - why, with the system's reason for the last call that failed */
std::string because(const char* why, int error = errno) {
    return std::string(why) + ": " + strerror(error);
}

/* Failure - why an entry was not restored ("" when it was), and whether it is its bytes that
 * could not be read from the media rather than a local refusal to make it */
struct Failure {
    std::string why;
    bool unread = false;
};

/* asideOf - a free leaf name beside leaf for the entry made before it takes leaf's place:
 * the leaf's own name hidden and marked, or, where that would pass the file system's limit on
 * a name, limit (a leaf near that limit itself), a short hidden name numbered for the run */
std::string asideOf(long limit, const std::string& leaf) {
    static unsigned count = 0;
    static const std::string mark = ".hvrestore-" + std::to_string(getpid());
    std::string aside = "." + leaf + mark;
    return aside.size() <= size_t(limit > 0 ? limit : NAME_MAX) ? aside
                                                                : mark + "-" + std::to_string(++count);
}

/* Made - one entry made by its leaf name in a directory below the restore's root, with the
 * owner, mode and time it is given */
struct Made {
    std::string dir, leaf; /* dir relative to the root, "" for the root itself */
    int32_t mode, owner, group;
    uint32_t mtime; /* the archive's field is unsigned: dates past 2038 are not before 1970 */
};

/* components - the components of a name from the index, or none when one of them ("", ".",
 * "..") would leave the directory it is made in; a trailing slash names the same entry */
std::vector<std::string> components(std::string name) {
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t slash = name.find('/', from);
        std::string part = name.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (part.empty() || part == "." || part == "..")
            return {};
        parts.push_back(part);
        if (slash == std::string::npos)
            return parts;
        from = slash + 1;
    }
}

/* Parent - the directory entries are made in, held open while the entries of one directory
 * follow each other (the tree is written a directory before its entries), so that each is
 * made, renamed and linked by its leaf name instead of by a walk of its whole path. A
 * directory below the root is reached one component at a time from the root's descriptor,
 * made where it is missing, and never through a symbolic link, so that no entry lands
 * outside the root whatever stands below it. */
struct Parent {
    int root = -1;
    int rootError = 0; /* why the root could not be opened */
    std::string path;  /* relative to the root */
    int fd = -1;
    long nameMax = -1; /* the longest leaf name the file system of fd takes, -1 unknown */

    explicit Parent(const std::string& dir) {
        std::error_code error;
        fs::create_directories(dir, error);
        root = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        rootError = errno;
    }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    ~Parent() {
        if (fd >= 0 && fd != root)
            close(fd);
        if (root >= 0)
            close(root);
    }

    /* at - a descriptor of dir (relative to the root, "" for the root), made with what leads
     * to it; -1 when it cannot be opened or a component of it is not a directory, errno
     * saying why */
    int at(const std::string& dir) {
        if (fd >= 0 && dir == path)
            return fd;
        if (fd >= 0 && fd != root)
            close(fd);
        fd = -1;
        path = dir;
        if (root < 0) {
            errno = rootError;
            return -1;
        }
        int here = root;
        for (const std::string& part : dir.empty() ? std::vector<std::string>{} : components(dir)) {
            mkdirat(here, part.c_str(), 0777);
            int next = openat(here, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            int error = errno;
            if (here != root)
                close(here);
            if (next < 0) {
                errno = error;
                return -1;
            }
            here = next;
        }
        if (!dir.empty() && here == root) {
            errno = EINVAL;
            return -1; /* a name that components() refused */
        }
        fd = here;
        nameMax = fpathconf(fd, _PC_NAME_MAX);
        return fd;
    }
};

/* setAttributes - a regular file's owner (when run as root), mode and time, set through its
 * descriptor: the owner before the mode, which a change of owner would strip of its set-id
 * bits */
void setAttributes(int fd, const Made& m) {
    static const bool root = geteuid() == 0;
    if (root)
        fchown(fd, uid_t(m.owner), gid_t(m.group));
    fchmod(fd, mode_t(m.mode & 07777));
    struct timespec times[2] = {{time_t(m.mtime), 0}, {time_t(m.mtime), 0}};
    futimens(fd, times);
}

/* restoreEntry - the entry whose header is read made as leaf in the directory dir (whose file
 * system takes leaf names of up to nameMax bytes, -1 unknown), its data
 * read as it arrives; anything but a directory is made aside and renamed into place, so that
 * an older copy there is replaced whole or left as it was; a regular file (not a further name
 * of one) gets the attributes of m before it takes its place */
Failure restoreEntry(MediaFormatO* context, RestoreStreamO* restore, const SysStatT& status, int dir,
                     long nameMax, const std::string& leaf, const std::string* linkTo, const Made& m,
                     WriteBehind& behind) {
    int32_t type = status.mode & 0xf000;
    Sink sink;
    std::string target;
    if (type == 0x4000) {
        if (readStreams(context, restore, sink) != Read::Whole)
            return {"its data cannot be read from the media", true};
        struct stat made;
        if (mkdirat(dir, leaf.c_str(), 0777) != 0 && errno != EEXIST)
            return {because("the directory cannot be made")};
        if (fstatat(dir, leaf.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0)
            return {because("the directory cannot be made")};
        if (!S_ISDIR(made.st_mode))
            return {because("the directory cannot be made, something else stands in its place", EEXIST)};
        return {};
    }
    std::string aside = asideOf(nameMax, leaf);
    /* make - the entry made aside by made(), a leftover of an earlier run under that name
     * removed first when there is one */
    auto make = [&](auto made) {
        int r = made();
        if (r < 0 && errno == EEXIST) {
            if (unlinkat(dir, aside.c_str(), 0) == 0)
                r = made();
            else
                errno = EEXIST; /* the reason given is the make's, not the removal's */
        }
        return r;
    };
    Failure failed;
    /* readThenMake - the entry's data read, then the entry made aside by made(); what failed
     * named by what */
    auto readThenMake = [&](const char* what, auto made) {
        if (readStreams(context, restore, sink) != Read::Whole)
            failed = {"its data cannot be read from the media", true};
        else if (make(made) != 0)
            failed = {because(what)};
    };
    if (linkTo != nullptr) {
        readThenMake("the hard link cannot be made",
                     [&] { return linkat(AT_FDCWD, linkTo->c_str(), dir, aside.c_str(), 0); });
    } else if (type == 0xa000) {
        sink.text = &target;
        readThenMake("the symbolic link cannot be made",
                     [&] { return symlinkat(target.c_str(), dir, aside.c_str()); });
    } else if (type == 0x1000 || type == 0x2000 || type == 0x6000) {
        uint32_t device = uint32_t(status.specialDevice);
        readThenMake("the special file cannot be made", [&] {
            return mknodat(dir, aside.c_str(), mode_t(type | 0600),
                           makedev((device >> 8) & 0xff, device & 0xff));
        });
    } else {
        sink.fd =
            make([&] { return openat(dir, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
        sink.behind = &behind;
        Read read = Read::Whole;
        if (sink.fd < 0)
            failed = {because("the file cannot be created")};
        else if ((read = readStreams(context, restore, sink)) == Read::Unread)
            failed = {"its data cannot be read from the media", true};
        else if (read == Read::Unwritten)
            failed = {because("its data cannot be written")};
        else {
            sink.handOver();
            setAttributes(sink.fd, m);
        }
        if (sink.fd >= 0 && close(sink.fd) != 0 && failed.why.empty())
            failed = {because("the file cannot be written")};
    }
    if (failed.why.empty() && renameat(dir, aside.c_str(), dir, leaf.c_str()) != 0)
        failed = {because("it cannot take the place of what is there")};
    if (!failed.why.empty())
        unlinkat(dir, aside.c_str(), 0);
    return failed;
}

std::string restoreIndex(RestoreStreamO* restore, int32_t format, const std::string& indexPath,
                         const std::string& outDir) {
    MediaFormatO* context = nullptr;
    int32_t r = restore != nullptr && MediaFormatInitialize(&context, restore, format) == 1 ? 1 : 0;
    struct Entry {
        std::string kind, name;
        int64_t start, end;
    };
    std::vector<Entry> entries;
    {
        std::ifstream index(indexPath);
        Entry e;
        while (FmtIndexRead(index, e.kind, e.start, e.end, e.name))
            entries.push_back(e);
    }
    std::vector<Made> made; /* what gets its attributes once everything is made */
    size_t count = 0;
    Parent parent(outDir);
    WriteBehind behind;
    std::map<std::pair<int32_t, int32_t>, std::string> linked; /* (device, inode) -> first path */
    const bool ready = r == 1;
    bool lost = false; /* the stream stopped inside an entry that failed: the next is sought */
    for (size_t i = 0; ready && i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        /* One read of the stream for each run of entries that follow each other on it, not
         * one a file: the next entry's header comes where the last one's data ended. */
        bool seek = i == 0 || lost || entries[i].start != entries[i - 1].end;
        lost = false;
        size_t last = i;
        while (seek && last + 1 < entries.size() && entries[last + 1].start == entries[last].end)
            ++last;
        SysStatT* status = nullptr;
        std::string path = outDir + "/" + name;
        std::vector<std::string> parts = components(name);
        Failure failed;
        /* A stream that cannot be positioned any more (its device gone) would fail every entry
         * after this one the same way: the restore ends there, that entry named. */
        bool streamLost = false;
        if (parts.empty())
            failed = {"its name leaves the directory it is restored to"};
        else if ((streamLost =
                      seek && RestoreStreamSeek(restore, entries[i].start, entries[last].end - 1) != 1))
            failed = {"the media cannot be positioned at it", true};
        else if (MediaFormatParseFileHeader(&status, context, 1) != 1)
            failed = {"its header cannot be read from the media", true};
        int32_t type = failed.why.empty() ? status->mode & 0xf000 : 0;
        bool several = failed.why.empty() && type != 0x4000 && status->links > 1;
        auto first = several ? linked.find({status->device, status->inode}) : linked.end();
        Made m;
        if (failed.why.empty()) {
            std::string dir;
            for (size_t k = 0; k + 1 < parts.size(); ++k)
                dir += (k == 0 ? "" : "/") + parts[k];
            m = {dir, parts.back(), status->mode, status->owner, status->group, uint32_t(status->modifyTime)};
            int at = parent.at(dir);
            failed = at < 0 ? Failure{because("its directory cannot be made")}
                            : restoreEntry(context, restore, *status, at, parent.nameMax, m.leaf,
                                           first != linked.end() ? &first->second : nullptr, m, behind);
        }
        if (!failed.why.empty()) {
            /* The rest of the restore goes on: every entry that can be made is, and each one
             * that cannot is named. */
            FileSendFailed(path, failed.why.c_str());
            if (failed.unread && gUnread.empty())
                gUnread = name; /* nothing of it was made: its bytes never came back whole */
            if (!failed.unread && gUnmadeCount++ == 0)
                gUnmade = "'" + name + "' (" + failed.why + ")";
            r = 0;
            lost = true;
            if (streamLost) {
                ObjRelease(&status);
                break;
            }
        } else if (first == linked.end()) { /* another name of a file made is done */
            count += 1;
            if (type != 0x8000)
                made.push_back(m);
            if (several)
                linked[{status->device, status->inode}] = path;
        }
        ObjRelease(&status);
    }
    MediaFormatRelease(&context);
    /* Contents before their directory (a regular file has its attributes already); the owner
     * before the mode, which a change of owner would strip of its set-id bits; a link's own
     * owner and time, its mode being none. Each is reached from the root again, never through
     * a symbolic link. */
    bool root = geteuid() == 0;
    for (auto m = made.rbegin(); m != made.rend(); ++m) {
        int at = parent.at(m->dir);
        struct stat now;
        if (at < 0 || fstatat(at, m->leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (root)
            fchownat(at, m->leaf.c_str(), uid_t(m->owner), gid_t(m->group), AT_SYMLINK_NOFOLLOW);
        if (!S_ISLNK(now.st_mode))
            fchmodat(at, m->leaf.c_str(), mode_t(m->mode & 07777), 0);
        struct timespec times[2] = {{time_t(m->mtime), 0}, {time_t(m->mtime), 0}};
        utimensat(at, m->leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return "fmtrestore " + flag(r) + " " + std::to_string(count);
}

/* list - the entries from the start of the stream to its trailer, "entry MODE SIZE MTIME" */
std::string list(RestoreStreamO* restore, int32_t format, int64_t last) {
    MediaFormatO* context = nullptr;
    int32_t r = restore != nullptr && MediaFormatInitialize(&context, restore, format) == 1 &&
                        RestoreStreamSeek(restore, 0, last) == 1
                    ? 1
                    : 0;
    std::string lines;
    int count = 0;
    while (r == 1) {
        SysStatT* status = nullptr;
        Sink data;
        r = MediaFormatParseFileHeader(&status, context, 1);
        bool end = r == 1 && status->mode == 0 && status->size == 0; /* the archive's trailer */
        if (r == 1 && !end) {
            lines += "entry " + std::to_string(status->mode) + " " + std::to_string(status->size) + " " +
                     std::to_string(uint32_t(status->modifyTime)) + "\n";
            ++count;
            r = readStreams(context, restore, data) == Read::Whole ? 1 : 0;
        }
        ObjRelease(&status);
        if (end)
            break;
    }
    MediaFormatRelease(&context);
    return lines + "fmtlist " + flag(r) + " " + std::to_string(count);
}

/* bigHeader - a regular file's header claiming size bytes, with no data after it */
std::string bigHeader(int64_t size, const std::string& name) {
    SysStatT* status = nullptr;
    int64_t at = -1;
    int32_t r = 0;
    if (gWriting != nullptr &&
        ObjCreate(&status, SysStatT, SYS_STAT_MAGIC, SYS_STAT_FORMAT, MemGetDefaultPoolId())) {
        status->mode = 0100644;
        status->links = 1;
        status->size = size;
        r = MediaFormatWriteFileHeader(&at, gWriting, name.c_str(), status);
        ObjRelease(&status);
    }
    return "fmtbig " + flag(r) + " " + std::to_string(at);
}

/* header - the size in the header at AT as the restore parser reads it */
std::string header(RestoreStreamO* restore, int32_t format, int64_t at, int64_t last) {
    MediaFormatO* context = nullptr;
    SysStatT* status = nullptr;
    int32_t r = restore != nullptr && MediaFormatInitialize(&context, restore, format) == 1 &&
                        RestoreStreamSeek(restore, at, last) == 1 &&
                        MediaFormatParseFileHeader(&status, context, 1) == 1
                    ? 1
                    : 0;
    std::string size = r == 1 ? std::to_string(status->size) : "-";
    ObjRelease(&status);
    MediaFormatRelease(&context);
    return "fmtheader " + flag(r) + " " + size;
}

} // namespace

std::string FmtScriptStep(const std::string& op, std::istringstream& words, BackupStreamO* backup,
                          RestoreStreamO* restore, const std::string& dir) {
    if (op == "fmtbegin") { /* a writing context of the format and its saveset header */
        int32_t format = 0;
        words >> format;
        MediaFormatRelease(&gWriting);
        int32_t r = MediaFormatInitialize(&gWriting, backup, format) == 1 &&
                            MediaFormatWriteSavesetHeader(gWriting) == 1
                        ? 1
                        : 0;
        return op + " " + flag(r);
    }
    if (op == "fmttree") {
        std::string root, prefix;
        words >> std::quoted(root) >> std::quoted(prefix);
        std::ofstream index(dir + "/fmtindex", std::ios::app);
        int count = 0;
        bool ok = gWriting != nullptr && tree(backup, root, "", prefix, index, &count);
        return op + " " + flag(ok ? 1 : 0) + " " + std::to_string(count) + " " +
               std::to_string(backupAt(backup));
    }
    if (op == "fmtentry") { /* one entry under its name, a directory without what it holds */
        std::string local, name;
        words >> std::quoted(local) >> std::quoted(name);
        std::ofstream index(dir + "/fmtindex", std::ios::app);
        bool ok = gWriting != nullptr && !name.empty() && entry(backup, local, name, index);
        return op + " " + flag(ok ? 1 : 0) + " " + std::to_string(backupAt(backup));
    }
    if (op == "fmtbig") {
        int64_t size = 0;
        std::string name;
        words >> size >> name;
        return bigHeader(size, name);
    }
    if (op == "fmtend") {
        int32_t r = MediaFormatWriteSavesetTrailer(gWriting);
        return op + " " + flag(r);
    }
    if (op == "fmtindex") /* the job's index onto the media */
        return op + " " + flag(BackupStreamWriteIndex(backup));
    if (op == "fmtdummy") { /* a dummy saveset header in the media's format */
        std::string saveset, file;
        words >> saveset >> file;
        return op + " " +
               flag(BackupStreamWriteDummyHeader(&gDummyTrailer, backup, saveset.c_str(), file.c_str()));
    }
    if (op == "fmtdummyend") {
        int32_t r =
            BackupStreamWriteTrailer(backup, gDummyTrailer != nullptr ? &gDummyTrailer->data : nullptr);
        ObjRelease(&gDummyTrailer);
        return op + " " + flag(r);
    }
    if (op == "fmtrestore") {
        int32_t format = 0;
        std::string index, outDir;
        words >> format >> std::quoted(index) >> std::quoted(outDir);
        return restoreIndex(restore, format, index, outDir);
    }
    if (op == "fmtlist") {
        int32_t format = 0;
        int64_t last = 0;
        words >> format >> last;
        return list(restore, format, last);
    }
    if (op == "fmtheader") {
        int32_t format = 0;
        int64_t at = 0, last = 0;
        words >> format >> at >> last;
        return header(restore, format, at, last);
    }
    return {};
}

const std::string& FmtScriptUnreadEntry() {
    return gUnread;
}

std::string FmtScriptUnmadeEntries() {
    if (gUnmadeCount == 0)
        return "";
    if (gUnmadeCount == 1)
        return gUnmade + " could not be made where it is restored to";
    return std::to_string(gUnmadeCount) +
           " entries could not be made where they are restored to, the first " + gUnmade;
}

void FmtScriptEnd() {
    MediaFormatRelease(&gWriting);
    ObjRelease(&gDummyTrailer);
}
