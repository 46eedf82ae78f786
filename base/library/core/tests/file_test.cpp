// Files: mode codes and exact permissions, 64-bit offsets, streams, status records,
// operations by name, copy and move, and advisory locks judged by a second process
// (python3's fcntl).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <thread>

#include "core/context.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/memory.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hvtest.h"

namespace {

// Each test gets a new fixture object and with it a TempHome of its own. The umask belongs to the
// process, however: a test that changes it leaves it changed for the tests that run later in the
// same process.
class File : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        TraceSetLevelInternal(TRACE_LIBVERBOSE); // every trace line runs, errno must survive them
    }
    std::string path(const std::string& name) const { return home.file(name); }
    hvtest::TempHome home;
};

// Follows links, and keeps the set-id and sticky bits along with the nine permission bits. The -1
// for a failed stat cannot equal a real mode.
int permissionsOf(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? int(s.st_mode & 07777) : -1;
}

// Goes through env so that python3 is found on the PATH. With -c, sys.argv[0] is "-c" itself, so
// the first element of args arrives as sys.argv[1].
hvtest::RunResult python(const std::string& code, const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = {"python3", "-c", code};
    all.insert(all.end(), args.begin(), args.end());
    return hvtest::RunProgram("/usr/bin/env", all);
}

// Another process tries a lock without waiting and prints "locked" or "busy".
const char kTryLock[] = R"(
import fcntl, sys
f = open(sys.argv[1], 'r+')
kind = fcntl.LOCK_EX if sys.argv[2] == 'ex' else fcntl.LOCK_SH
try:
    fcntl.lockf(f, kind | fcntl.LOCK_NB)
    print('locked')
except OSError:
    print('busy')
)";

// Record locks taken through fcntl do not conflict within one process, so only another process can
// tell whether a lock is held. The result keeps the newline that print adds, which is why callers
// compare with "locked\n" and "busy\n".
std::string otherProcessTries(const std::string& file, const char* kind) {
    auto run = python(kTryLock, {file, kind});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Another process takes a lock, says so in a file, holds it a while, leaves a marker and
// lets go.
const char kHoldLock[] = R"(
import fcntl, sys, time
f = open(sys.argv[1], 'r+')
fcntl.lockf(f, fcntl.LOCK_EX if sys.argv[2] == 'ex' else fcntl.LOCK_SH)
open(sys.argv[3], 'w').close()
time.sleep(0.3)
open(sys.argv[4], 'w').close()
f.close()
)";

// Keeps a lock in another process for about 0.3 seconds. The constructor waits for the ready file,
// which the script creates after it has the lock, so the lock is in place once construction has
// succeeded. The destructor joins the thread and so waits for the script to end. The two marker
// files have fixed names, so two holders must not share a directory.
struct LockHolder {
    LockHolder(const std::string& file, const char* kind, const std::string& dir)
        : ready(dir + "/ready"), released(dir + "/released") {
        // The file name is copied into the lambda because a caller may pass a temporary, such as
        // file + ".new", which is gone before the thread has finished. The markers are reached
        // through this, which outlives the thread thanks to the join.
        worker = std::thread([=, this] { result = python(kHoldLock, {file, kind, ready, released}); });
        EXPECT_TRUE(hvtest::WaitFor([&] { return access(ready.c_str(), F_OK) == 0; })) << result.err;
    }
    ~LockHolder() { worker.join(); }
    // The script creates this marker before it closes the locked file. Whoever gets the lock by
    // waiting for the holder must therefore find the marker there.
    bool hasReleased() const { return access(released.c_str(), F_OK) == 0; }
    std::string ready, released;
    hvtest::RunResult result;
    std::thread worker;
};

// cmp exits with 0 for equal files only, so a missing or unreadable file counts as different.
bool sameBytes(const std::string& a, const std::string& b) {
    return hvtest::RunProgram("/usr/bin/cmp", {"-s", a, b}).status == 0;
}

// i * 7 alone repeats after 256 bytes and would look the same in each block. The slow term i / 251
// shifts it: byte 0 is 0, while byte 32768 is 0 + 130 = 130, so a block that is repeated, lost or
// out of place shows up.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace

TEST_F(File, ExistsIsFalseForADirectoryWhichIsDir) {
    hvtest::WriteFile(path("plain"), "x");
    mkdir(path("dir").c_str(), 0700);
    symlink(path("dir").c_str(), path("dirlink").c_str());
    // Both calls are expected to look through the link, so dirlink gives the same answers as dir.
    struct Case {
        std::string name;
        int32_t exists, isDir;
    } cases[] = {{"plain", 1, 0}, {"dir", 0, 1}, {"dirlink", 0, 1}, {"missing", 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(path(c.name).c_str()), c.exists) << c.name;
        EXPECT_EQ(FileIsDir(path(c.name).c_str()), c.isDir) << c.name;
    }
    EXPECT_EQ(FileExists(nullptr), 0);
    EXPECT_EQ(FileIsDir(nullptr), 0);
}

TEST_F(File, OpenModesGiveExactPermissionsAndCloseOnExec) {
    // With this mask an ordinary creation with 0644 would end up as 0600, so the modes expected
    // below hold only if the open does not leave them to the umask.
    umask(077);
    struct Case {
        int32_t mode;
        int permissions;
        bool canWrite, canRead;
    } cases[] = {{2, 0644, true, false}, {3, 0644, true, false}, {4, 0644, true, true},
                 {5, 0644, true, true},  {6, 0666, true, true},  {0x102, 0644, true, false}};
    int n = 0;
    for (const auto& c : cases) {
        std::string file = path("m" + std::to_string(n++));
        // Neither a valid descriptor nor the -1 that stands for closed, so a value left unset
        // would be noticed.
        int32_t fd = -7;
        ASSERT_EQ(FileSysOpen(&fd, file.c_str(), c.mode), 1) << c.mode;
        EXPECT_EQ(permissionsOf(file), c.permissions) << c.mode;
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << c.mode;
        // The access mode is a small number within the flags and not a set of independent bits, so
        // it is masked out and compared as a whole.
        int access = fcntl(fd, F_GETFL) & O_ACCMODE;
        EXPECT_EQ(access == O_WRONLY || access == O_RDWR, c.canWrite) << c.mode;
        EXPECT_EQ(access == O_RDONLY || access == O_RDWR, c.canRead) << c.mode;
        EXPECT_EQ(FileSysClose(&fd), 1);
        EXPECT_EQ(fd, -1);
    }
    EXPECT_EQ(FileSysClose(nullptr), 0);
}

TEST_F(File, TruncateAppendAndUnknownModes) {
    std::string file = path("data");
    hvtest::WriteFile(file, "old content");
    int32_t fd = -1;
    int32_t count = 0;
    // Mode 3 appends: the five bytes land behind the eleven already there.
    ASSERT_EQ(FileSysOpen(&fd, file.c_str(), 3), 1);
    EXPECT_EQ(FileSysWrite(&count, fd, "+more", 5), 1);
    EXPECT_EQ(count, 5);
    FileSysClose(&fd);
    EXPECT_EQ(hvtest::ReadFile(file), "old content+more");

    ASSERT_EQ(FileSysOpen(&fd, file.c_str(), 4), 1); // read-write, no truncation
    EXPECT_EQ(FileSysWrite(&count, fd, "OLD", 3), 1);
    FileSysClose(&fd);
    EXPECT_EQ(hvtest::ReadFile(file), "OLD content+more");

    // Mode 2 truncates on opening, so the file is empty although nothing is written.
    ASSERT_EQ(FileSysOpen(&fd, file.c_str(), 2), 1);
    FileSysClose(&fd);
    EXPECT_EQ(hvtest::ReadFile(file), "");

    // An unknown code opens read only, so the file is not created nor written.
    for (int32_t mode : {0, 7, 15}) {
        // The missing file tells whether the code creates: ENOENT means it does not.
        EXPECT_EQ(FileSysOpen(&fd, path("nothing").c_str(), mode), 0) << mode;
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(fd, -1);
        hvtest::WriteFile(file, "keep");
        ASSERT_EQ(FileSysOpen(&fd, file.c_str(), mode), 1);
        EXPECT_EQ(FileSysWrite(&count, fd, "x", 1), 0);
        // EBADF is what a write gets from a descriptor that was opened for reading only.
        EXPECT_EQ(errno, EBADF);
        FileSysClose(&fd);
        EXPECT_EQ(hvtest::ReadFile(file), "keep");
    }
    EXPECT_EQ(FileSysOpen(&fd, nullptr, 1), 0);
    EXPECT_EQ(FileSysClose(&fd), 0); // holds -1: nothing to close
}

// A sealed memory file can be written but not shrunk: the truncating open is refused and
// the second try, without truncation, writes over the content in place.
TEST_F(File, TruncatingOpenFallsBackToWritingInPlace) {
    int sealed = memfd_create("hv-sealed", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    ASSERT_GE(sealed, 0);
    ASSERT_EQ(write(sealed, "abcdef", 6), 6);
    // The seal refuses any reduction in size, and truncating six bytes to none is one, while
    // writes within the six bytes stay possible.
    ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    // Opening this name opens the same memory file again, with a file position of its own that
    // starts at 0.
    std::string name = "/proc/self/fd/" + std::to_string(sealed);
    int32_t fd = -1;
    ASSERT_EQ(FileSysOpen(&fd, name.c_str(), 0x102), 1);
    int32_t count = 0;
    EXPECT_EQ(FileSysWrite(&count, fd, "XY", 2), 1);
    FileSysClose(&fd);
    char back[7] = {};
    ASSERT_EQ(pread(sealed, back, 6, 0), 6);
    // Only the first two bytes have changed. An emptied file would have held XY alone, and then
    // the pread above would not have returned 6.
    EXPECT_STREQ(back, "XYcdef");
    close(sealed);
}

TEST_F(File, ReadWriteSeekAndSizeWorkBeyondFourGigabytes) {
    std::string file = path("sparse");
    int32_t fd = -1;
    ASSERT_EQ(FileSysOpen(&fd, file.c_str(), 4), 1);
    // 5 * 2^30 + 3 = 5368709123, beyond what 32 bits can hold. The seek leaves a hole, so the file
    // takes up little disk space.
    const int64_t far = (int64_t(5) << 30) + 3;
    ASSERT_EQ(FileSysSeek(fd, far), 1);
    int32_t count = 0;
    ASSERT_EQ(FileSysWrite(&count, fd, "tail", 4), 1);
    int64_t value = 0;
    EXPECT_EQ(FileSysGetOffset(&value, fd), 1);
    EXPECT_EQ(value, far + 4);
    EXPECT_EQ(FileSysSize(&value, fd), 1);
    EXPECT_EQ(value, far + 4);
    int32_t low = 0;
    EXPECT_EQ(FileSize(&low, file.c_str()), 1);
    // The end is at 5368709127; taking away 2^32 leaves 1073741831, which is what the 32-bit call
    // gives while still returning 1.
    EXPECT_EQ(uint32_t(low), uint32_t(far + 4)); // the low 32 bits only

    EXPECT_EQ(FileSysSeekRelative(fd, -4), 1);
    char buffer[8] = {};
    // Asking for 8 bytes with 4 left is a success, and the count tells how many came. The end of
    // the file is likewise a success with count 0, so a read loop has to look at count and not at
    // the result alone.
    EXPECT_EQ(FileSysRead(&count, fd, buffer, sizeof buffer), 1);
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(buffer, "tail");
    EXPECT_EQ(FileSysRead(&count, fd, buffer, sizeof buffer), 1); // end of file
    EXPECT_EQ(count, 0);

    EXPECT_EQ(FileSysSeekStart(fd), 1);
    EXPECT_EQ(FileSysSkip(fd, 10), 1);
    // Cuts the file at the current position and takes no length, so the seek to the start and the
    // skip of 10 decide the new size.
    EXPECT_EQ(FileSysTruncate(fd), 1);
    EXPECT_EQ(FileSysSize(&value, fd), 1);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(FileSysSeekEnd(fd), 1);
    EXPECT_EQ(FileSysGetOffset(&value, fd), 1);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(FileSysSeek(fd, -1), 0);
    EXPECT_EQ(errno, EINVAL);
    FileSysClose(&fd);

    // FileSysClose has set fd to -1, so the calls from here on run with an invalid descriptor.
    EXPECT_EQ(FileSysRead(&count, fd, buffer, 1), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(FileSysSeekStart(fd), 0);
    EXPECT_EQ(FileSysSize(&value, fd), 0);
}

TEST_F(File, SynchronousSwitchTakesEffectOnTheSameDescriptor) {
    std::string file = path("sync");
    int32_t fd = -1;
    ASSERT_EQ(FileSysOpen(&fd, file.c_str(), 4), 1);
    int32_t count = 0;
    FileSysWrite(&count, fd, "head", 4);
    int32_t before = fd;
    // Linux does not let fcntl turn O_SYNC on for an open file, so the switch takes more than
    // setting a flag. The checks that follow cover what must survive it: the descriptor number,
    // close-on-exec and the file position.
    ASSERT_EQ(FileSysSynchronous(fd), 1);
    EXPECT_EQ(fd, before);
    // O_SYNC consists of more than one bit on Linux, so the masked value is compared with the
    // whole constant; a test for non-zero would accept O_DSYNC alone.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_SYNC, O_SYNC);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    int64_t offset = 0;
    EXPECT_EQ(FileSysGetOffset(&offset, fd), 1);
    EXPECT_EQ(offset, 4); // the position is kept
    EXPECT_EQ(FileSysWrite(&count, fd, "+body", 5), 1);
    FileSysClose(&fd);
    EXPECT_EQ(hvtest::ReadFile(file), "head+body");
    EXPECT_EQ(FileSysSynchronous(-1), 0);
}

TEST_F(File, StreamsFollowTheModeTable) {
    std::string file = path("stream");
    FILE* stream = nullptr;
    EXPECT_EQ(FileSysFOpen(&stream, file.c_str(), 0x101), 0); // read: missing file
    EXPECT_EQ(errno, ENOENT);
    // The low digit 6 is a valid code for FileSysOpen but has no stream form here, so the two
    // functions do not accept the same set of codes.
    EXPECT_EQ(FileSysFOpen(&stream, file.c_str(), 0x106), 0); // not in the table
    EXPECT_EQ(FileSysFOpen(&stream, file.c_str(), 4), 0);     // no stream bits

    // Masks all owner bits as well as group and other write. Under it 0644 would shrink to 0044,
    // so the expected 0644 shows that the mask has no say in the result.
    umask(022 | 0700);
    ASSERT_EQ(FileSysFOpen(&stream, file.c_str(), 0x104), 1); // rb+ creates
    EXPECT_EQ(permissionsOf(file), 0644);
    // The two lines take 9 bytes each and the digits 10, so the digits start at offset 18 and the
    // stream ends at 28. The positions checked below rest on these numbers.
    EXPECT_EQ(FileSysFPutString(stream, "line one\nline two\n"), 1);
    EXPECT_EQ(FileSysFWrite(stream, "0123456789", 10), 1);
    EXPECT_EQ(FileSysFSeekStart(stream), 1);
    char line[64];
    EXPECT_EQ(FileSysFGetString(stream, line, sizeof line), 1);
    EXPECT_STREQ(line, "line one\n");
    int64_t position = 0;
    EXPECT_EQ(FileSysFGetPosition(stream, &position), 1);
    EXPECT_EQ(position, 9);

    // An offset past the end is refused here, although fseek itself would allow it. Zero and
    // negative offsets are accepted.
    EXPECT_EQ(FileSysFSeekFromEnd(stream, 1), 0);
    EXPECT_EQ(FileSysFSeekFromEnd(stream, 0), 1);
    EXPECT_EQ(FileSysFGetPosition(stream, &position), 1);
    EXPECT_EQ(position, 28);
    EXPECT_EQ(FileSysFSeekFromEnd(stream, -3), 1);
    char tail[8] = {};
    int32_t got = -1;
    // Unlike FileSysRead, a short stream read returns 0. The bytes that did arrive are still in
    // the buffer and counted in got: from 25 to 28 there are three.
    EXPECT_EQ(FileSysFRead(stream, tail, 5, &got), 0); // short: only 3 bytes left
    EXPECT_EQ(got, 3);
    EXPECT_STREQ(tail, "789");

    EXPECT_EQ(FileSysFSetPosition(stream, -1), 0);
    EXPECT_EQ(FileSysFSetPosition(stream, 18), 1);
    // The count pointer may be null when the caller needs only the full-or-not answer.
    EXPECT_EQ(FileSysFRead(stream, tail, 2, nullptr), 1);
    EXPECT_EQ(std::string(tail, 2), "01");
    EXPECT_EQ(FileSysFSeekRelative(stream, 3), 1);
    // An absolute seek: the stream stands at 18 + 2 + 3 = 23, and offset 22 holds the fifth digit,
    // '4'. Taken as relative it would have gone past the end.
    EXPECT_EQ(FileSysFSeekShort(stream, 22), 1);
    EXPECT_EQ(FileSysFRead(stream, tail, 1, &got), 1);
    EXPECT_EQ(tail[0], '4');

    int fd = FileHandleFromFILE(stream);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // The close also clears the caller's pointer, so the second close gets a null stream and
    // returns 0 instead of closing twice.
    EXPECT_EQ(FileSysFClose(&stream), 1);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(FileSysFClose(&stream), 0);
    EXPECT_EQ(FileHandleFromFILE(nullptr), -1);

    ASSERT_EQ(FileSysFOpen(&stream, file.c_str(), 0x203), 1); // "a"
    EXPECT_EQ(FileSysFPutString(stream, "!"), 1);
    FileSysFClose(&stream);
    ASSERT_EQ(FileSysFOpen(&stream, file.c_str(), 0x202), 1); // "w" empties
    FileSysFClose(&stream);
    EXPECT_EQ(hvtest::ReadFile(file), "");
}

TEST_F(File, StatRecordAgreesWithPython) {
    std::string file = path("data");
    hvtest::WriteFile(file, std::string(3000, 'z'));
    ASSERT_EQ(utime(file.c_str(), nullptr), 0);
    SysStatT record = {};
    ASSERT_EQ(FileStat(&record, file.c_str(), 1), 1);
    // Python supplies an independent reading of the same file. The inode is cut to 32 bits and the
    // times to whole seconds, to match the way the record's values are printed below. Both sides
    // end in a newline, as print adds one.
    auto run = python("import os,sys; s=os.stat(sys.argv[1]); "
                      "print(s.st_size, s.st_blocks, s.st_mode, s.st_ino & 0xffffffff, s.st_nlink, s.st_uid, "
                      "s.st_gid, int(s.st_atime), int(s.st_mtime), int(s.st_ctime))",
                      {file});
    char mine[256];
    // The format has to keep the order of the fields in the script above, since the two lines are
    // compared as text.
    snprintf(mine, sizeof mine, "%lld %lld %d %u %d %d %d %d %d %d\n", (long long)record.size,
             (long long)record.blocks, record.mode, uint32_t(record.inode), record.links, record.owner,
             record.group, record.accessTime, record.modifyTime, record.changeTime);
    EXPECT_EQ(std::string(mine), run.out);
    EXPECT_EQ(record.blockSize, 512);
    EXPECT_EQ(record.attributes, 0);

    // The record may be null when only the result matters.
    EXPECT_EQ(FileStat(nullptr, file.c_str(), 1), 1); // an existence test
    EXPECT_EQ(FileStat(&record, path("missing").c_str(), 1), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FileStat(&record, nullptr, 1), 0); // crash switch off: a plain failure

    int fd = open(file.c_str(), O_RDONLY);
    SysStatT byHandle = {};
    EXPECT_EQ(FileStatHandle(&byHandle, fd), 1);
    EXPECT_EQ(byHandle.inode, record.inode);
    EXPECT_EQ(byHandle.size, 3000);
    close(fd);
    EXPECT_EQ(FileStatHandle(&byHandle, -1), 0);
    // fd still has its old number, but the descriptor was closed just above, so this is the
    // stale-handle case next to the plain -1.
    EXPECT_EQ(FileStatHandle(&byHandle, fd), 0);
}

TEST_F(File, AccessReadOnlyModeOwnerAndTimes) {
    std::string file = path("data");
    hvtest::WriteFile(file, "x");
    // The file is read-only by its mode bits while the caller stays its owner, so the answer has
    // to come from the mode and not from who asks.
    ASSERT_EQ(FileChangeMode(file.c_str(), 0444), 1);
    EXPECT_EQ(permissionsOf(file), 0444);
    EXPECT_EQ(FileIsReadOnly(file.c_str()), 1);
    int fd = open(file.c_str(), O_RDONLY);
    EXPECT_EQ(FileHandleIsReadOnly(fd), 1);
    close(fd);
    EXPECT_EQ(FileChangeMode(file.c_str(), 0640), 1);
    EXPECT_EQ(FileIsReadOnly(file.c_str()), 0);
    EXPECT_EQ(FileIsReadOnly(path("missing").c_str()), 0);
    EXPECT_EQ(FileChangeMode(nullptr, 0640), 0);

    // Code 3 asks for execute permission. The system grants that to root only if the file has at
    // least one execute bit, so the result is the same for any user.
    EXPECT_EQ(FileHaveAccess(file.c_str(), 3), 0); // no execute bit, even for root
    EXPECT_EQ(FileChangeMode(file.c_str(), 0), 1);
    // With all permission bits gone, code 0 still succeeds because it asks only whether the file
    // exists. The unlisted code 42 also gives 1 here.
    EXPECT_EQ(FileHaveAccess(file.c_str(), 0), 1); // existence only
    EXPECT_EQ(FileHaveAccess(file.c_str(), 42), 1);
    EXPECT_EQ(FileHaveAccess(path("missing").c_str(), 0), 0);
    EXPECT_EQ(FileHaveAccess(path("missing").c_str(), 1), 0);
    FileChangeMode(file.c_str(), 0755);
    EXPECT_EQ(FileHaveAccess(file.c_str(), 3), 1);

    // The access time comes before the modification time. Two different values make sure that a
    // swap would be noticed.
    EXPECT_EQ(FileChangeTimes(file.c_str(), 1000000000, 1234567890), 1);
    struct stat s;
    stat(file.c_str(), &s);
    EXPECT_EQ(s.st_atime, 1000000000);
    EXPECT_EQ(s.st_mtime, 1234567890);

    // Giving a file to another user needs privileges, so this part runs as root only. The missing
    // path below fails for any user.
    if (geteuid() == 0) {
        EXPECT_EQ(FileChangeOwner(file.c_str(), 1234, 5678), 1);
        stat(file.c_str(), &s);
        EXPECT_EQ(s.st_uid, 1234u);
        EXPECT_EQ(s.st_gid, 5678u);
    }
    EXPECT_EQ(FileChangeOwner(path("missing").c_str(), 0, 0), 0);
}

TEST_F(File, DeleteAndDestroyFilesAndDirectories) {
    std::string file = path("data");
    hvtest::WriteFile(file, "x");
    EXPECT_EQ(FileDelete(file.c_str()), 1);
    EXPECT_EQ(access(file.c_str(), F_OK), -1);
    EXPECT_EQ(FileDelete(file.c_str()), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FileDelete(nullptr), 0);
    hvtest::WriteFile(file, "x");
    EXPECT_EQ(FileDestroy(file.c_str()), 1);
    EXPECT_EQ(FileDestroy(file.c_str()), 0);
    EXPECT_EQ(FileDestroy(nullptr), 0);

    std::string dir = path("dir");
    mkdir(dir.c_str(), 0700);
    // One file inside is enough to make both directory calls fail. It has to be unlinked before
    // the directory can go, as neither call empties a directory.
    hvtest::WriteFile(dir + "/inside", "x");
    EXPECT_EQ(FileDelete(dir.c_str()), 0);    // not a file
    EXPECT_EQ(FileDirDelete(dir.c_str()), 0); // not empty
    EXPECT_EQ(FileDirDestroy(dir.c_str()), 0);
    unlink((dir + "/inside").c_str());
    EXPECT_EQ(FileDirDelete(dir.c_str()), 1);
    mkdir(dir.c_str(), 0700);
    EXPECT_EQ(FileDirDestroy(dir.c_str()), 1);
    EXPECT_EQ(FileIsDir(dir.c_str()), 0);
    EXPECT_EQ(FileDirDelete(nullptr), 0);
    EXPECT_EQ(FileDirDestroy(nullptr), 0);
}

TEST_F(File, CopyAtBlockBoundaries) {
    umask(077);
    // Sizes on and around 32768: empty, a single byte, one short of it, exactly one, exactly two,
    // and 3 * 32768 + 1697 = 100001. With an exact multiple the end of the file comes after a full
    // block, and with 0 there is no block at all.
    for (size_t size : {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(65536), size_t(100001)}) {
        std::string source = path("source" + std::to_string(size));
        std::string copy = path("copy" + std::to_string(size));
        hvtest::WriteFile(source, pattern(size));
        // The old target is longer than any of the sources, so a copy that failed to empty it
        // would leave a tail of 'o' bytes and cmp would report a difference.
        hvtest::WriteFile(copy, std::string(200000, 'o')); // emptied first
        ASSERT_EQ(FileCopy(source.c_str(), copy.c_str()), 1) << size;
        EXPECT_TRUE(sameBytes(source, copy)) << size;
        EXPECT_EQ(access(source.c_str(), F_OK), 0);
    }
    std::string fresh = path("fresh");
    // The target does not exist yet, and its mode is 0644 in spite of the 077 mask set above.
    ASSERT_EQ(FileCopy(path("source1").c_str(), fresh.c_str()), 1);
    EXPECT_EQ(permissionsOf(fresh), 0644);
    EXPECT_EQ(FileCopy(path("missing").c_str(), path("never").c_str()), 0);
    // A missing source must be noticed before the target is created, or an empty file would be
    // left behind.
    EXPECT_EQ(access(path("never").c_str(), F_OK), -1);
}

TEST_F(File, CopyOntoItselfIsRefusedAndKeepsTheData) {
    std::string file = path("data");
    hvtest::WriteFile(file, "precious");
    // The two names differ but lead to the same file, so comparing the path texts is not enough to
    // detect this case. Emptying the target first would destroy the source.
    symlink(file.c_str(), path("alias").c_str());
    EXPECT_EQ(FileCopy(file.c_str(), file.c_str()), 0);
    EXPECT_EQ(FileCopy(file.c_str(), path("alias").c_str()), 0);
    // Appending a file to itself is refused as well; the copy would otherwise read back what it
    // has just written.
    EXPECT_EQ(FileCopyMoveAppendInternal(file.c_str(), file.c_str(), 1, 0), 0);
    EXPECT_EQ(hvtest::ReadFile(file), "precious");
}

TEST_F(File, AppendAndDeleteSourceVariants) {
    std::string source = path("source");
    std::string target = path("target");
    hvtest::WriteFile(source, "tail");
    hvtest::WriteFile(target, "head-");
    // The target comes first here, the reverse of FileCopy. The third argument asks for appending
    // and the fourth for deleting the source afterwards.
    ASSERT_EQ(FileCopyMoveAppendInternal(target.c_str(), source.c_str(), 1, 0), 1);
    EXPECT_EQ(hvtest::ReadFile(target), "head-tail");
    // Without appending the old target content is replaced, so "head-" is gone and the result is
    // the source alone.
    ASSERT_EQ(FileCopyMoveAppendInternal(target.c_str(), source.c_str(), 0, 1), 1);
    EXPECT_EQ(hvtest::ReadFile(target), "tail");
    EXPECT_EQ(access(source.c_str(), F_OK), -1);
    EXPECT_EQ(FileCopyMoveAppendInternal(nullptr, source.c_str(), 0, 0), 0);
}

TEST_F(File, MoveRenamesOrCopiesAcrossFileSystems) {
    std::string source = path("source");
    hvtest::WriteFile(source, pattern(70000));
    std::string moved = path("moved");
    // Both names are in the same home directory, so a plain rename can do this move.
    ASSERT_EQ(FileRenameAndMove(source.c_str(), moved.c_str()), 1);
    EXPECT_EQ(access(source.c_str(), F_OK), -1);
    EXPECT_EQ(hvtest::ReadFile(moved), pattern(70000));

    // /dev/shm is another file system: the rename fails and copy + delete moves the file.
    if (access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no /dev/shm";
    // The process id keeps test runs at the same time apart. The file lies outside the temporary
    // home, so the test has to unlink it itself.
    std::string other = "/dev/shm/hvfile-" + std::to_string(getpid());
    ASSERT_EQ(FileRenameAndMove(moved.c_str(), other.c_str()), 1);
    EXPECT_EQ(access(moved.c_str(), F_OK), -1);
    EXPECT_EQ(hvtest::ReadFile(other), pattern(70000));
    unlink(other.c_str());
    EXPECT_EQ(FileRenameAndMove(path("missing").c_str(), path("nowhere").c_str()), 0);
}

// When the original cannot be deleted, the move fails and leaves no copy behind.
TEST_F(File, MoveThatCannotDeleteTheOriginalRemovesTheCopy) {
    std::string locked = path("locked");
    mkdir(locked.c_str(), 0700);
    std::string source = locked + "/source";
    hvtest::WriteFile(source, "stay");
    // An immutable directory lets no entry be added, renamed or removed, not even by root, whom
    // permission bits would not stop. The source can still be read, so the copy can succeed and
    // the delete after it cannot. Setting the flag needs privileges and a file system that
    // supports it, hence the skip.
    if (hvtest::RunProgram("/usr/bin/chattr", {"+i", locked}).status != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    // Clears the flag however the test ends. As a local object it is destroyed before the
    // fixture's home, and it has to be: the directory could not be cleared away while it is
    // immutable.
    struct Unlock {
        std::string dir;
        ~Unlock() { hvtest::RunProgram("/usr/bin/chattr", {"-i", dir}); }
    } unlock{locked};
    std::string target = path("target");
    EXPECT_EQ(FileRenameAndMove(source.c_str(), target.c_str()), 0);
    EXPECT_EQ(access(target.c_str(), F_OK), -1);
    EXPECT_EQ(hvtest::ReadFile(source), "stay");
}

TEST_F(File, LocksAsSeenFromAnotherProcess) {
    std::string file = path("shared");
    hvtest::WriteFile(file, "content");
    int32_t fd = -1;
    // Mode 4 opens for reading and writing. A record lock needs the matching access: read for a
    // shared one and write for an exclusive one.
    ASSERT_EQ(FileSysOpen(&fd, file.c_str(), 4), 1);

    // Neither number is a lock kind, so both the waiting and the non-waiting call refuse it before
    // any lock is taken.
    EXPECT_EQ(FileLockSet(fd, 124), 0);
    EXPECT_EQ(FileLockSetNoWait(fd, 0), 0);

    ASSERT_EQ(FileLockSetNoWait(fd, FILE_LOCK_SHARED), 1);
    EXPECT_EQ(otherProcessTries(file, "sh"), "locked\n");
    EXPECT_EQ(otherProcessTries(file, "ex"), "busy\n");

    // The process replaces its own shared lock without letting go of it first. No other process
    // holds one at this point, as each script gives up its lock when it exits.
    ASSERT_EQ(FileLockSet(fd, FILE_LOCK_EXCLUSIVE), 1);
    EXPECT_EQ(otherProcessTries(file, "sh"), "busy\n");

    // Closing the descriptor lets the lock go.
    FileSysClose(&fd);
    EXPECT_EQ(otherProcessTries(file, "ex"), "locked\n");
}

TEST_F(File, NoWaitFailsAtOnceWhileSetWaitsForTheHolder) {
    std::string file = path("shared");
    hvtest::WriteFile(file, "content");
    int32_t fd = -1;
    ASSERT_EQ(FileSysOpen(&fd, file.c_str(), 4), 1);
    // Only a shared lock is held, which is enough to stand in the way of the exclusive one asked
    // for below.
    LockHolder holder(file, "sh", home.path());
    EXPECT_EQ(FileLockSetNoWait(fd, FILE_LOCK_EXCLUSIVE), 0);
    // POSIX allows either error number for a lock that is held elsewhere.
    EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;
    // The holder still has its lock, so the refusal above did not come from waiting until the end.
    EXPECT_FALSE(holder.hasReleased());
    ASSERT_EQ(FileLockSet(fd, FILE_LOCK_EXCLUSIVE), 1);
    EXPECT_TRUE(holder.hasReleased()); // it waited for the other process to let go
    FileSysClose(&fd);
}

TEST_F(File, OpenLockedForReadingTakesASharedLock) {
    std::string file = path("config");
    hvtest::WriteFile(file, "settings");
    int32_t fd = -1;
    ASSERT_EQ(FileSysOpenLocked(&fd, file.c_str(), 0x101), 1);
    // Shared lets other readers in and keeps writers out, so both tries are needed to tell it from
    // an exclusive lock or none.
    EXPECT_EQ(otherProcessTries(file, "sh"), "locked\n");
    EXPECT_EQ(otherProcessTries(file, "ex"), "busy\n");
    FileSysClose(&fd);
    EXPECT_EQ(FileSysOpenLocked(&fd, path("missing").c_str(), 1), 0);
    // Appending is refused even though the file exists; only reading and replacing are shown to
    // work with a locked open. fd keeps the -1 from the close above.
    EXPECT_EQ(FileSysOpenLocked(&fd, file.c_str(), 3), 0);
    EXPECT_EQ(fd, -1);
}

TEST_F(File, OpenLockedForWritingGivesANewEmptyFileUnderThePath) {
    std::string file = path("config");
    hvtest::WriteFile(file, "old settings");
    int32_t fd = -1;
    ASSERT_EQ(FileSysOpenLocked(&fd, file.c_str(), 2), 1);
    // The temporary name is gone, as the new file has taken over the real path. A lock belongs to
    // the file and not to its name, so it stays in force across the rename.
    EXPECT_EQ(access((file + ".new").c_str(), F_OK), -1);
    // Checked before this process opens the file again: closing any descriptor of the file
    // here would let the lock go.
    EXPECT_EQ(otherProcessTries(file, "sh"), "busy\n");
    EXPECT_EQ(hvtest::ReadFile(file), "");
    int32_t count = 0;
    // The descriptor still refers to the file now found under the path, so what is written here is
    // what later readers see.
    EXPECT_EQ(FileSysWrite(&count, fd, "new", 3), 1);
    FileSysClose(&fd);
    EXPECT_EQ(hvtest::ReadFile(file), "new");
    EXPECT_EQ(permissionsOf(file), 0644);
}

// Another writer is filling the ".new" file under its lock: the second writer fails and
// leaves that file as it was.
TEST_F(File, OpenLockedForWritingLeavesAnotherWritersNewFileAlone) {
    std::string file = path("config");
    hvtest::WriteFile(file, "current");
    hvtest::WriteFile(file + ".new", "being written");
    LockHolder holder(file + ".new", "ex", home.path());
    int32_t fd = -1;
    // The holder lets go after about 0.3 seconds, so an open that waited for the lock would
    // succeed. The expected 0 means it gives up at once.
    EXPECT_EQ(FileSysOpenLocked(&fd, file.c_str(), 2), 0);
    EXPECT_EQ(fd, -1);
    // Opening the .new file with truncation before having its lock would have emptied it. The
    // content shows that the lock is tried first.
    EXPECT_EQ(hvtest::ReadFile(file + ".new"), "being written");
    EXPECT_EQ(hvtest::ReadFile(file), "current");
}

TEST_F(File, FailuresKeepErrnoAcrossTheirTraces) {
    int32_t fd = -1;
    // Cleared so that an ENOENT left by earlier code cannot pass for the result of this open. The
    // fixture has tracing at its most verbose, so trace calls get their chance to overwrite errno.
    errno = 0;
    EXPECT_EQ(FileSysOpen(&fd, path("no/such/file").c_str(), 1), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FileStat(nullptr, path("missing").c_str(), 0), 0);
    EXPECT_EQ(errno, ENOENT);
    int32_t size = 0;
    EXPECT_EQ(FileSize(&size, path("missing").c_str()), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FileSize(&size, ""), 0);

    // The returned memory belongs to the caller, who gives it back with MemFree.
    void* dummy = FileSysDummy();
    EXPECT_NE(dummy, nullptr);
    MemFree(&dummy);
}
