// File streams: locks against other processes, the safe rewrite, its crash safety, I/O and seeks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/filestream.h"
#include "core/filesys.h"
#include "core/objbase.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

// Drives the file stream calls on real files in a temporary home and checks both their return
// values and what they leave on disk. The usual path is to open x.cfg for update, start a rewrite
// whose output goes to a ".new" file beside it, write, and then commit or cancel. A commit renames
// the ".new" over the old file, while a cancel removes it. Locks on a separate ".lck" file keep
// other processes out meanwhile. Python scripts and forked children supply what one process cannot
// show by itself: lock contention, a write error at commit and sudden death.
constexpr int32_t kUpdate = FILE_MODE_BINARY | FILE_MODE_UPDATE;
constexpr int32_t kRead = FILE_MODE_BINARY | FILE_MODE_READ;

/* A python3 process that takes an exclusive fcntl.lockf lock on "x.lck", says so, then
 * rewrites x the way an updater does (temporary file and rename), creates a marker and
 * only then unlocks. */
const char kUpdater[] = R"(
import fcntl, os, sys, time
target, ready, released, content = sys.argv[1:5]
f = open(target + '.lck', 'a+')
fcntl.lockf(f, fcntl.LOCK_EX)
open(ready, 'w').close()
time.sleep(0.5)
with open(target + '.py', 'w') as out:
    out.write(content)
os.rename(target + '.py', target)
open(released, 'w').close()
fcntl.lockf(f, fcntl.LOCK_UN)
)";

// Reads from wherever the input stands, without seeking first, so a test can also use the result
// to check the position. A failed read ends the loop just as the end of the file does.
std::string readAll(FileStreamO* stream) {
    std::string text;
    char buffer[4096];
    int32_t got = 0;
    // Success alone cannot end the loop, since a short read also counts as success. The count must
    // be positive too, or a read of nothing could repeat forever.
    while (FileStreamRead(stream, buffer, sizeof buffer, &got) && got > 0)
        text.append(buffer, size_t(got));
    return text;
}

// The length is passed as int32_t, so the text must stay below 2 GiB.
bool writeAll(FileStreamO* stream, const std::string& text) {
    return FileStreamWrite(stream, text.data(), int32_t(text.size())) == 1;
}

/* rewrite - the whole safe-rewrite cycle on a stream opened for update */
bool rewrite(const std::string& path, const std::string& content) {
    FileStreamO* stream = nullptr;
    if (!FileStreamOpen(&stream, path.c_str(), kUpdate))
        return false;
    // Reading the old content through leaves the input at its end, so the next step seeks back to
    // the start before the rewrite begins.
    readAll(stream);
    bool ok = FileStreamSeekStart(stream) && FileStreamStartRewrite(stream);
    // Writes in pieces of at most 4096 bytes, so that a large rewrite takes many calls. The 65590
    // bytes of stanzas(c, 300) take 17 writes, the last of 54 bytes.
    for (size_t at = 0; ok && at < content.size(); at += 4096)
        ok = writeAll(stream, content.substr(at, 4096));
    ok = ok && FileStreamCloseOutput(stream);
    // Closing a stream commits a pending rewrite, so a failed write must be cancelled first or the
    // close would put half the content in place. If the rewrite never started, the cancel just
    // returns 0.
    if (!ok)
        FileStreamCancelRewrite(stream);
    // The close stands before ok in the condition so that it runs on the failure path too and the
    // lock is not kept.
    return FileStreamClose(&stream) && ok;
}

// Stanzas 0 to 9 take 217 bytes each: 11 for the header line, 204 for the key and value, 2 for the
// line ends. Ten of them make 2170 bytes. The length depends only on the count, so two fills give
// texts of equal size that differ in every stanza.
std::string stanzas(char fill, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "[Stanza " + std::to_string(i) + "]\nkey=" + std::string(200, fill) + "\n\n";
    return text;
}

class FileStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        path = home.file("x.cfg");
    }
    // Constructed with the fixture, so the directory exists before SetUp initializes the context.
    hvtest::TempHome home;
    // SetUp only names the file. A test that needs it to exist writes it first.
    std::string path;
};

} // namespace

TEST_F(FileStream, UpdateCreatesAMissingFileAndReadDoesNot) {
    FileStreamO* stream = nullptr;
    EXPECT_EQ(FileStreamOpen(&stream, path.c_str(), kRead), 0);
    EXPECT_EQ(stream, nullptr);
    EXPECT_FALSE(fs::exists(path));

    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kUpdate), 1);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    struct stat status;
    ASSERT_EQ(stat((path + ".lck").c_str(), &status), 0);
    // The mask drops the file type bits. A plain create with 0666 under a umask of 022 would leave
    // 0644, so the exact value shows that the mode does not depend on the umask. Users who could
    // not open the lock file could not take part in the locking.
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    const char* own = nullptr;
    ASSERT_EQ(FileStreamGetPath(&own, stream), 1);
    EXPECT_EQ(own, stream->path); // the stream's own text, not a copy
    EXPECT_STREQ(own, path.c_str());
    ASSERT_EQ(FileStreamClose(&stream), 1);
    EXPECT_EQ(stream, nullptr);
    // The lock file stays after the close. If it were removed, one process could hold a lock on
    // the deleted file while another locked a new one of the same name.
    EXPECT_TRUE(fs::exists(path + ".lck"));
}

TEST_F(FileStream, CancelledRewriteLeavesTheOldFileAndCommittedOneTheNew) {
    hvtest::WriteFile(path, "old content\n");
    FileStreamO* stream = nullptr;
    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kUpdate), 1);
    EXPECT_EQ(FileStreamCancelRewrite(stream), 0); // nothing pending
    EXPECT_EQ(FileStreamCloseOutput(stream), 0);   // no output

    ASSERT_EQ(FileStreamStartRewrite(stream), 1);
    EXPECT_TRUE(fs::exists(path + ".new"));
    ASSERT_TRUE(writeAll(stream, "half-written"));
    // Input and output are separate files during a rewrite: the write above went to ".new", and
    // the input has not moved from the start of the old file.
    EXPECT_EQ(readAll(stream), "old content\n"); // the old content stays readable
    ASSERT_EQ(FileStreamCancelRewrite(stream), 1);
    EXPECT_FALSE(fs::exists(path + ".new"));
    EXPECT_EQ(hvtest::ReadFile(path), "old content\n");
    EXPECT_EQ(readAll(stream), "old content\n");   // input back at the start
    EXPECT_EQ(FileStreamWrite(stream, "x", 1), 0); // the output went with the cancel

    ASSERT_EQ(FileStreamStartRewrite(stream), 1);
    // The result is 1 for success, not the number of characters as with printf.
    ASSERT_EQ(FileStreamPrintF(stream, "new %s %d\n", "content", 2), 1);
    ASSERT_EQ(FileStreamCloseOutput(stream), 1);
    EXPECT_FALSE(fs::exists(path + ".new"));
    EXPECT_EQ(hvtest::ReadFile(path), "new content 2\n");
    EXPECT_EQ(readAll(stream), "new content 2\n"); // the input reads the new content
    ASSERT_EQ(FileStreamClose(&stream), 1);
    EXPECT_TRUE(fs::exists(path + ".lck"));
}

TEST_F(FileStream, ClosingWithARewritePendingCommitsIt) {
    hvtest::WriteFile(path, "old\n");
    FileStreamO* stream = nullptr;
    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kUpdate), 1);
    ASSERT_EQ(FileStreamStartRewrite(stream), 1);
    ASSERT_TRUE(writeAll(stream, "first\n"));
    // A second rewrite commits the first one before it starts.
    ASSERT_EQ(FileStreamStartRewrite(stream), 1);
    EXPECT_EQ(hvtest::ReadFile(path), "first\n");
    ASSERT_TRUE(writeAll(stream, "second\n"));
    // No CloseOutput comes first, so the close itself has to commit. Code that wants to drop its
    // output must therefore cancel before it closes.
    ASSERT_EQ(FileStreamClose(&stream), 1);
    EXPECT_EQ(hvtest::ReadFile(path), "second\n");
    EXPECT_FALSE(fs::exists(path + ".new"));
}

TEST_F(FileStream, RewriteAndAppendNeedTheUpdateMode) {
    hvtest::WriteFile(path, "abc");
    FileStreamO* stream = nullptr;
    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kRead), 1);
    // A stream opened for reading refuses both calls, and the refusal must come before a ".new" is
    // created.
    EXPECT_EQ(FileStreamStartRewrite(stream), 0);
    EXPECT_EQ(FileStreamStartAppend(stream), 0);
    EXPECT_FALSE(fs::exists(path + ".new"));
    EXPECT_EQ(FileStreamWriteByte(stream, 'x'), 0);
    ASSERT_EQ(FileStreamClose(&stream), 1);

    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kUpdate), 1);
    // Append adds to the existing file, with no ".new" and no rename. The input still stands at
    // the start, so the read below sees the old three bytes and then the added one.
    ASSERT_EQ(FileStreamStartAppend(stream), 1);
    ASSERT_EQ(FileStreamWriteByte(stream, 'd'), 1);
    ASSERT_EQ(FileStreamCloseOutput(stream), 1);
    EXPECT_EQ(readAll(stream), "abcd");
    ASSERT_EQ(FileStreamClose(&stream), 1);
}

TEST_F(FileStream, WriteModeEmptiesTheFileAndAppendModeKeepsIt) {
    hvtest::WriteFile(path, "previous");
    FileStreamO* stream = nullptr;
    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), FILE_MODE_BINARY | FILE_MODE_WRITE), 1);
    // file_size only asks for the status. Opening and closing the file here could matter, because
    // a process loses its fcntl locks on a file when it closes any descriptor of it.
    EXPECT_EQ(fs::file_size(path), 0u);
    // Writers hold the file itself exclusively, readers and writers share the ".lck".
    EXPECT_FALSE(hvtest::PythonCanLock(path, "ex"));
    EXPECT_TRUE(hvtest::PythonCanLock(path + ".lck", "sh"));
    EXPECT_FALSE(hvtest::PythonCanLock(path + ".lck", "ex"));
    ASSERT_TRUE(writeAll(stream, "fresh"));
    ASSERT_EQ(FileStreamClose(&stream), 1);
    EXPECT_EQ(hvtest::ReadFile(path), "fresh");

    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), FILE_MODE_BINARY | FILE_MODE_APPEND), 1);
    ASSERT_TRUE(writeAll(stream, "+more"));
    ASSERT_EQ(FileStreamClose(&stream), 1);
    EXPECT_EQ(hvtest::ReadFile(path), "fresh+more");
    // The close has released the exclusive lock on the file itself, which the same probe was
    // refused while the stream was open.
    EXPECT_TRUE(hvtest::PythonCanLock(path, "ex"));
}

TEST_F(FileStream, AWriterEmptiesTheFileOnlyOnceAnotherWriterHasLetGo) {
    // The other writer holds the file itself exclusively and checks, just before it lets
    // go, that its content is still whole: a write-mode open must wait before emptying it.
    const char code[] = R"(
import fcntl, sys, time
target, ready = sys.argv[1:3]
f = open(target, 'r+')
fcntl.lockf(f, fcntl.LOCK_EX)
f.write('written by the first writer')
f.flush()
open(ready, 'w').close()
time.sleep(0.5)
intact = open(target).read() == 'written by the first writer'
fcntl.lockf(f, fcntl.LOCK_UN)
sys.exit(0 if intact else 1)
)";
    // The script opens with 'r+', which fails on a missing file, so an empty one is made first.
    hvtest::WriteFile(path, "");
    const std::string ready = home.file("ready");
    pid_t writer = hvtest::StartPython(code, {path, ready});
    // The marker appears only after the script has taken the lock and flushed its text, so the
    // open below is sure to meet a held lock.
    ASSERT_TRUE(hvtest::WaitFor([&] { return fs::exists(ready); }));
    FileStreamO* stream = nullptr;
    // Blocks until the script unlocks. Emptying the file as part of opening it, before the lock is
    // granted, would destroy the other writer's text.
    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), FILE_MODE_BINARY | FILE_MODE_WRITE), 1);
    // Exit status 0 means the script still found its text whole after the half-second pause, while
    // this process was already waiting.
    EXPECT_EQ(hvtest::WaitExit(writer), 0);
    EXPECT_EQ(fs::file_size(path), 0u);
    ASSERT_TRUE(writeAll(stream, "second"));
    ASSERT_EQ(FileStreamClose(&stream), 1);
    EXPECT_EQ(hvtest::ReadFile(path), "second");
}

TEST_F(FileStream, ReaderWaitsForAnotherProcessHoldingTheLockAndSeesItsNewContent) {
    hvtest::WriteFile(path, "before\n");
    const std::string ready = home.file("ready"), released = home.file("released");
    pid_t updater = hvtest::StartPython(kUpdater, {path, ready, released, "after\n"});
    // Once the marker exists the script holds the lock, and its rename is still about half a
    // second away.
    ASSERT_TRUE(hvtest::WaitFor([&] { return fs::exists(ready); }));

    FileStreamO* stream = nullptr;
    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kRead), 1);
    // The updater makes its marker before it unlocks, so the open cannot have come earlier.
    EXPECT_TRUE(fs::exists(released));
    // The rename puts a new file under the name. A stream that opened the file before waiting for
    // the lock would still hold the old one and read "before".
    EXPECT_EQ(readAll(stream), "after\n");
    ASSERT_EQ(FileStreamClose(&stream), 1);
    EXPECT_EQ(hvtest::WaitExit(updater), 0);
}

TEST_F(FileStream, AnUpdaterKeepsEveryOtherProcessOutUntilItCloses) {
    hvtest::WriteFile(path, "content\n");
    FileStreamO* stream = nullptr;
    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kUpdate), 1);
    // An update holds the ".lck" exclusively, so even a shared lock is refused and readers have to
    // wait as well.
    EXPECT_FALSE(hvtest::PythonCanLock(path + ".lck", "sh"));
    ASSERT_EQ(FileStreamClose(&stream), 1);
    EXPECT_TRUE(hvtest::PythonCanLock(path + ".lck", "ex"));

    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kRead), 1);
    EXPECT_TRUE(hvtest::PythonCanLock(path + ".lck", "sh")); // readers share
    EXPECT_FALSE(hvtest::PythonCanLock(path + ".lck", "ex"));
    ASSERT_EQ(FileStreamClose(&stream), 1);
}

TEST_F(FileStream, NewFileTakesTheModeAndOwnerOfTheFileItReplaces) {
    hvtest::WriteFile(path, "secret\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Only root may give a file to another user, so the owner checks are left out for other users.
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    // Under this umask a file created with mode 0640 would end up as 0600. The new file passes
    // only if its mode is set explicitly after it is created.
    umask(077);
    ASSERT_TRUE(rewrite(path, "replaced\n"));
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    }
    EXPECT_EQ(hvtest::ReadFile(path), "replaced\n");
}

TEST_F(FileStream, APlantedLinkOrStaleNewFileIsNeverWrittenThrough) {
    hvtest::WriteFile(path, "old\n");
    const std::string victim = home.file("victim");
    hvtest::WriteFile(victim, "untouched\n");
    // Opening ".new" in the ordinary way would follow this link and overwrite the victim. The
    // leftover has to be removed, or the file created exclusively, before the first write.
    fs::create_symlink(victim, path + ".new");
    ASSERT_TRUE(rewrite(path, "new\n"));
    EXPECT_EQ(hvtest::ReadFile(victim), "untouched\n");
    EXPECT_EQ(hvtest::ReadFile(path), "new\n");
    // Had the link itself been renamed over the file, the path would now lead to the victim.
    EXPECT_FALSE(fs::is_symlink(path));

    hvtest::WriteFile(path + ".new", "leftover of a writer that died\n");
    ASSERT_TRUE(rewrite(path, "newer\n"));
    EXPECT_EQ(hvtest::ReadFile(path), "newer\n");
    // With the lock held, no other writer that keeps to the lock can be using the ".new", so it
    // counts as a leftover and is replaced.
    EXPECT_FALSE(fs::exists(path + ".new"));

    // Without the lock nothing proves the ".new" stale: the rewrite is refused.
    hvtest::WriteFile(path + ".new", "someone else's\n");
    FileStreamO* stream = nullptr;
    ASSERT_EQ(FileStreamOpenTags(&stream, -2, FILE_STREAM_TAG_PATH, path.c_str(), FILE_STREAM_TAG_MODE,
                                 kUpdate, FILE_STREAM_TAG_LOCK, 0, -1),
              1);
    EXPECT_EQ(FileStreamStartRewrite(stream), 0);
    // The close must neither commit nor delete a ".new" that this stream did not create.
    ASSERT_EQ(FileStreamClose(&stream), 1);
    EXPECT_EQ(hvtest::ReadFile(path + ".new"), "someone else's\n");
    EXPECT_EQ(hvtest::ReadFile(path), "newer\n");
}

TEST_F(FileStream, AFailedRenameKeepsTheOldFileAndTheCancelRemovesTheNewOne) {
    hvtest::WriteFile(path, "old\n");
    FileStreamO* stream = nullptr;
    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kUpdate), 1);
    ASSERT_EQ(FileStreamStartRewrite(stream), 1);
    ASSERT_TRUE(writeAll(stream, "new\n"));
    // Something else takes the file's name so that the rename cannot replace it.
    fs::remove(path);
    // A file cannot be renamed over a directory, so the commit gets as far as the rename and fails
    // there.
    fs::create_directory(path);
    hvtest::WriteFile(path + "/inside", "x");
    EXPECT_EQ(FileStreamCloseOutput(stream), 0);
    // A failed rename leaves the rewrite pending with its ".new" in place, which is why the cancel
    // below still succeeds and is needed to remove it.
    EXPECT_TRUE(fs::exists(path + ".new"));
    EXPECT_TRUE(fs::is_directory(path));
    ASSERT_EQ(FileStreamCancelRewrite(stream), 1);
    EXPECT_FALSE(fs::exists(path + ".new"));
    FileStreamClose(&stream);
}

TEST_F(FileStream, AWriteErrorAtCommitAbandonsTheRewrite) {
    // These 2170 bytes are written before the limit is set, and only the child is limited, so the
    // old file can be larger than the limit.
    const std::string old = stanzas('o', 10);
    hvtest::WriteFile(path, old);
    // In a child whose file-size limit is below the new content, the flush at commit fails.
    pid_t child = fork();
    // The child reports through its exit status: 2 if opening or starting failed, 4 if the
    // buffered write failed, 3 if the commit wrongly succeeded, 0 if it was refused. _exit keeps
    // it from running the exit handlers and flushing the output buffers inherited from the test
    // process.
    if (child == 0) {
        // By default SIGXFSZ would kill the child at the limit. With the signal ignored, the write
        // fails with an error that the stream can report.
        signal(SIGXFSZ, SIG_IGN);
        // The limit of 1024 bytes lies below the 2000 bytes the child writes, so they cannot all
        // reach the disk.
        struct rlimit limit = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        FileStreamO* stream = nullptr;
        if (!FileStreamOpen(&stream, path.c_str(), kUpdate) || !FileStreamStartRewrite(stream))
            _exit(2);
        // Fits in the stream's buffer, so only the flush at commit meets the limit.
        if (!writeAll(stream, stanzas('n', 10).substr(0, 2000)))
            _exit(4);
        int committed = FileStreamCloseOutput(stream);
        // No cancel is called here. After a failed flush the truncated ".new" must be gone by the
        // time the stream is closed, and the close must not try to commit it again.
        FileStreamClose(&stream);
        _exit(committed ? 3 : 0);
    }
    EXPECT_EQ(hvtest::WaitExit(child), 0);
    EXPECT_EQ(hvtest::ReadFile(path), old);
    EXPECT_FALSE(fs::exists(path + ".new"));
}

TEST_F(FileStream, KilledRewritersAlwaysLeaveTheCompleteOldOrNewFile) {
    // Both texts are 65590 bytes long, so size alone cannot tell them apart. Only a comparison of
    // the whole content shows a mix of the two.
    const std::string a = stanzas('A', 300), b = stanzas('B', 300);
    hvtest::WriteFile(path, a);
    // Measure one rewrite, so the kills fall before, during and after commits.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(rewrite(path, b));
    // The second rewrite puts the first text back, so the rounds start from the content that last
    // is set to.
    ASSERT_TRUE(rewrite(path, a));
    auto cycle =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    // The measured time covers two rewrites, so the window spans about four, held between 200 and
    // 20000 microseconds. A measured 3000 gives 6000, 50 gives 200 and 15000 gives 20000.
    int64_t window = std::max<int64_t>(200, std::min<int64_t>(cycle.count() * 2, 20000));

    // The fixed seed gives the same random sequence in each run, though the delays also depend on
    // the measured window.
    std::mt19937 random(12345);
    int changes = 0;
    std::string last = a;
    for (int round = 0; round < 300; ++round) {
        pid_t child = fork();
        if (child == 0) {
            // The loop has no end of its own: the child rewrites until it is killed. It starts
            // with the text the file does not hold, so its first commit is a visible change.
            for (bool toB = hvtest::ReadFile(path) == a;; toB = !toB)
                rewrite(path, toB ? b : a);
        }
        ASSERT_GT(child, 0);
        usleep(useconds_t(std::uniform_int_distribution<int64_t>(0, window)(random)));
        // SIGKILL cannot be caught, so the child gets no chance to clean up. The kernel drops its
        // locks, and the next round is not blocked by them.
        kill(child, SIGKILL);
        // The child must be gone before the file is read, or it could still commit between the
        // read and the next round.
        hvtest::WaitExit(child);
        std::string now = hvtest::ReadFile(path);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": torn file of " << now.size() << " bytes";
        // Counts the rounds that ended with a different text from the round before. An even number
        // of commits in a round goes unnoticed, so this is a lower bound.
        changes += now != last;
        last = now;
    }
    EXPECT_GT(changes, 0);         // the kills did not all fall before the first commit
    ASSERT_TRUE(rewrite(path, b)); // a leftover ".new" of a killed writer is no obstacle
    EXPECT_EQ(hvtest::ReadFile(path), b);
    EXPECT_FALSE(fs::exists(path + ".new"));
}

TEST_F(FileStream, ReadsAndPositionsWorkOnTheInput) {
    hvtest::WriteFile(path, "0123456789");
    FileStreamO* stream = nullptr;
    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kRead), 1);
    uint8_t byte = 0xff;
    ASSERT_EQ(FileStreamReadByte(stream, &byte), 1);
    EXPECT_EQ(byte, '0');
    int32_t offset = -1;
    ASSERT_EQ(FileStreamGetOffsetLong(&offset, stream), 1);
    EXPECT_EQ(offset, 1);
    FileStreamPositionT mark;
    ASSERT_EQ(FileStreamGetOffset(&mark, stream), 1);
    // The offset is 1 after one byte, so moving by 3 reaches 4, where the digit '4' stands.
    ASSERT_EQ(FileStreamSeekRelative(stream, 3), 1);
    ASSERT_EQ(FileStreamReadByte(stream, &byte), 1);
    EXPECT_EQ(byte, '4');
    // Returns to the saved offset 1. SetOffset takes the position by pointer and Seek, below,
    // takes it by value.
    ASSERT_EQ(FileStreamSetOffset(stream, &mark), 1);
    ASSERT_EQ(FileStreamReadByte(stream, &byte), 1);
    EXPECT_EQ(byte, '1');
    ASSERT_EQ(FileStreamSeek(stream, mark), 1);
    ASSERT_EQ(FileStreamSeekFromLong(stream, 8), 1);
    char buffer[8] = {};
    int32_t got = -1;
    // Eight bytes are asked for at offset 8 of 10, so only two are left to read.
    ASSERT_EQ(FileStreamRead(stream, buffer, 8, &got), 1); // a short read is no failure
    EXPECT_EQ(got, 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    // At the end of the file a single byte cannot be read: the call fails and sets the byte to 0,
    // so no earlier value is left in it.
    EXPECT_EQ(FileStreamReadByte(stream, &byte), 0);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(FileStreamRead(stream, buffer, -1, &got), 0);
    EXPECT_EQ(FileStreamRead(stream, nullptr, 1, &got), 0);
    ASSERT_EQ(FileStreamSeekStart(stream), 1);
    ASSERT_EQ(FileStreamReadByte(stream, &byte), 1);
    EXPECT_EQ(byte, '0');
    ASSERT_EQ(FileStreamSeekEnd(stream), 1);
    ASSERT_EQ(FileStreamGetOffsetLong(&offset, stream), 1);
    EXPECT_EQ(offset, 10);
    EXPECT_EQ(FileStreamPrintF(stream, "x"), 0);
    ASSERT_EQ(FileStreamClose(&stream), 1);

    // A null stream is refused with 0. The last close did set the pointer to null, so closing it
    // again is refused in the same way.
    EXPECT_EQ(FileStreamSeekStart(nullptr), 0);
    EXPECT_EQ(FileStreamReadByte(nullptr, &byte), 0);
    EXPECT_EQ(FileStreamClose(&stream), 0);
}

TEST_F(FileStream, TagListsSetPathModeAndLock) {
    FileStreamO* stream = nullptr;
    // Without the leading -2 the tags are not applied: no path, so no stream.
    EXPECT_EQ(FileStreamOpenTags(&stream, FILE_STREAM_TAG_PATH, path.c_str(), -1), 0);
    EXPECT_EQ(FileStreamOpenTags(nullptr, -2, FILE_STREAM_TAG_PATH, path.c_str(), -1), 0);
    // An empty path counts as no path, even with a valid mode.
    EXPECT_EQ(FileStreamOpenTags(&stream, -2, FILE_STREAM_TAG_PATH, "", FILE_STREAM_TAG_MODE, kUpdate, -1),
              0);
    EXPECT_EQ(stream, nullptr);

    ASSERT_EQ(FileStreamOpenTags(&stream, -2, FILE_STREAM_TAG_PATH, path.c_str(), FILE_STREAM_TAG_MODE,
                                 kUpdate, FILE_STREAM_TAG_LOCK, 0, -1),
              1);
    EXPECT_EQ(stream->mode, kUpdate);
    // With the lock tag at 0 no lock file is opened, so the descriptor stays at -1 and no ".lck"
    // appears.
    EXPECT_EQ(stream->lockDescriptor, -1);
    EXPECT_FALSE(fs::exists(path + ".lck"));
    // The arguments object stays in the set-from-tags word until the next open.
    auto* args = static_cast<FileStreamOpenArgsO*>(gtHvContext.setFromTags.stepper);
    ASSERT_NE(args, nullptr);
    EXPECT_STREQ(args->path, path.c_str());
    EXPECT_EQ(args->lock, 0);
    ASSERT_EQ(FileStreamClose(&stream), 1);

    ASSERT_EQ(FileStreamOpen(&stream, path.c_str(), kRead), 1);
    // The word is read again because the second open has replaced the arguments object, and the
    // earlier pointer must no longer be used.
    args = static_cast<FileStreamOpenArgsO*>(gtHvContext.setFromTags.stepper);
    // FileStreamOpen asks for the lock without being told, in read mode too.
    EXPECT_EQ(args->lock, 1);
    EXPECT_TRUE(fs::exists(path + ".lck"));
    ASSERT_EQ(FileStreamClose(&stream), 1);
}
