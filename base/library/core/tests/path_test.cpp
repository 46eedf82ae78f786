// Home directory, path building and splitting, directory removal, locks and mount points.
#include <sched.h>
#include <sys/mount.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/file.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

/* Takes a pool string and gives it back as std::string ("<null>" for none). */
std::string take(char* text) {
    // The characters are copied before the pool block is freed. "<null>" keeps a missing result
    // apart from an empty text, which several path calls return on purpose.
    std::string copy = text != nullptr ? text : "<null>";
    // This clears or frees through the local parameter, so the caller's own variable still holds
    // the old address and must be assigned again before its next use.
    MemFree(&text);
    return copy;
}

// Copies the texts of a list in order, so the result stays usable after the list is released. The
// items must be string objects holding a text, because ObjGetString gives null for other kinds and
// std::string cannot be built from null.
std::vector<std::string> items(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        out.push_back(ObjGetString(node->item));
    return out;
}

/* A python3 process that takes an fcntl.lockf lock on a file, says so by creating a
 * marker, holds it for a while, creates a second marker and only then unlocks. */
const char kLockHolder[] = R"(
import fcntl, sys, time
lock, kind, ready, hold, released = sys.argv[1:6]
f = open(lock, 'a+')
fcntl.lockf(f, fcntl.LOCK_EX if kind == 'ex' else fcntl.LOCK_SH)
open(ready, 'w').close()
time.sleep(float(hold))
open(released, 'w').close()
fcntl.lockf(f, fcntl.LOCK_UN)
)";

// Fixture for the path tests. The home member is constructed before SetUp runs, so the temporary
// home is in place when ContextInitialize picks the home directory. The tests put their files
// under that home and compare the results of the path calls with the file system, with fixed
// expectations or with what a separate Python process sees.
class Path : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ContextInitialize(), 1); }
    hvtest::TempHome home;
};

} // namespace

TEST_F(Path, HomeDirectoryComesFromTheEnvironmentOnceAtStartUp) {
    // If the call set nothing, the pointer stays null and the comparison fails with "<null>" in
    // the message instead of crashing.
    EXPECT_EQ(take([] {
                  char* out = nullptr;
                  PathGetHomeDir(&out);
                  return out;
              }()),
              home.path());
    char* registered = nullptr;
    ASSERT_EQ(PathGetRegisteredHomeDir(&registered), 1);
    EXPECT_EQ(take(registered), home.path());

    // Changing HVHOME later changes nothing: the home was chosen at start-up.
    setenv("HVHOME", "/elsewhere", 1);
    char* again = nullptr;
    ASSERT_EQ(PathGetHomeDir(&again), 1);
    EXPECT_EQ(take(again), home.path());
}

// A set variable wins even when it is empty, so the first row gives "" and not the file's path.
// Without the variable the first line of the file counts, with or without a newline. An empty
// first line, a missing file or a line of 1024 characters falls back to /usr/hv, while 1023
// characters are still accepted.
TEST_F(Path, HomeRuleTakesEnvironmentThenFirstLineThenDefault) {
    struct Case {
        const char* environment;                // null: HVHOME unset
        std::optional<std::string> fileContent; // none: no file
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", "/from/file\n", ""},
        {"/from/env", "/from/file\n", "/from/env"},
        {nullptr, "/opt/hv\n/second/line\n", "/opt/hv"},
        {nullptr, "/no/newline", "/no/newline"},
        {nullptr, "\n/second/line\n", "/usr/hv"},
        {nullptr, std::nullopt, "/usr/hv"},
        {nullptr, std::string(1023, 'y') + "\n", std::string(1023, 'y')},
        {nullptr, std::string(1024, 'x') + "\n", "/usr/hv"},
    };
    const std::string file = home.file("hv6_home");
    for (const Case& c : cases) {
        // This copy serves the writing and the failure message; whether a file exists at all is
        // decided by fileContent, since an empty file and no file are different cases.
        std::string content = c.fileContent.value_or("");
        if (c.environment != nullptr)
            setenv("HVHOME", c.environment, 1);
        else
            unsetenv("HVHOME");
        // The file of the previous row has to go first, or the row without a file would read old
        // content.
        fs::remove(file);
        if (c.fileContent)
            hvtest::WriteFile(file, content);
        // The rule takes the file's path as a parameter, which lets the test use a file in the
        // temporary home.
        EXPECT_EQ(take(hv::path::HomeFromRule(file.c_str())), c.expected)
            << "environment " << (c.environment ? c.environment : "(unset)") << ", file "
            << content.substr(0, 20);
    }
}

// The argument list ends at the first null. A component that already ends in a slash gets no
// second one, so "/a/" and "b" join as "/a/b".
TEST_F(Path, BuildJoinsComponentsWithOneSeparator) {
    EXPECT_EQ(take(PathBuild("/a/", "b", "c", nullptr)), "/a/b/c");
    // An empty component still gets its separator, which leaves two slashes in a row here and a
    // leading slash in the case of "" and "b".
    EXPECT_EQ(take(PathBuild("a", "", "b", nullptr)), "a//b");
    EXPECT_EQ(take(PathBuild("a", nullptr)), "a");
    // A null in first place ends the list at once, and the result is an empty text, not null.
    EXPECT_EQ(take(PathBuild(nullptr, nullptr)), "");
    EXPECT_EQ(take(PathBuild("", "b", nullptr)), "/b");
    char* out = nullptr;
    ASSERT_EQ(PathAddDir(&out, "/x", "y"), 1);
    EXPECT_EQ(take(out), "/x/y");
    // PathAddFilename adds its slash without looking at the end of the directory, so "/x/" yields
    // a double slash where PathBuild would not. The old address in out was freed by take and is
    // simply overwritten.
    ASSERT_EQ(PathAddFilename(&out, "/x/", "y"), 1);
    EXPECT_EQ(take(out), "/x//y");
}

// The cut is made at the last slash. "/a/b/" therefore splits into "/a/b" and an empty leaf, and
// "/x" has an empty parent, the same as "abc". The two differ in PathLastComponent, which needs a
// slash and fails without one.
TEST_F(Path, SplitLeafAndLastComponent) {
    struct Case {
        const char* path;
        const char* split;
        const char* leaf;
        const char* last; // null: PathLastComponent fails
    };
    const Case cases[] = {
        {"a/b/c", "a/b", "c", "c"}, {"/x", "", "x", "x"}, {"abc", "", "abc", nullptr},
        {"/a/b/", "/a/b", "", ""},  {"/", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(take(PathSplit(c.path)), c.split) << c.path;
        char* leaf = nullptr;
        ASSERT_EQ(PathLeaf(&leaf, c.path), 1) << c.path;
        EXPECT_EQ(take(leaf), c.leaf) << c.path;
        char* last = nullptr;
        EXPECT_EQ(PathLastComponent(&last, c.path), c.last != nullptr ? 1 : 0) << c.path;
        // The out variable is read only where success is expected; a failed call promises no text
        // to take.
        if (c.last != nullptr) {
            EXPECT_EQ(take(last), c.last) << c.path;
        }
    }
    EXPECT_EQ(PathSplit(nullptr), nullptr);
    char* out = nullptr;
    EXPECT_EQ(PathLeaf(&out, nullptr), 0);
    EXPECT_EQ(PathLastComponent(&out, nullptr), 0);
}

// The check compares components as text and does not resolve the path: "a/../b" is refused
// although it would end up inside, while "a/..b/c" and "..." pass because no component is exactly
// two dots. The empty path passes as well.
TEST_F(Path, DescendingRefusesOnlyWholeDotDotComponents) {
    const std::pair<const char*, int> cases[] = {
        {"../a", 0}, {"a/..", 0}, {"a/../b", 0}, {"..", 0},  {"/x/y/../z", 0}, {"a/..b/c", 1},
        {"..x", 1},  {"a..b", 1}, {"a/b", 1},    {"...", 1}, {"a/.../b", 1},   {"", 1},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(PathIsDescending(path), expected) << path;
}

TEST_F(Path, ComponentListsRoundTrip) {
    ListO* list = nullptr;
    ASSERT_EQ(PathToComponentList(&list, "/usr/local/"), 1);
    // The leading slash becomes a component of its own, and the trailing slash adds no empty one.
    EXPECT_EQ(items(list), (std::vector<std::string>{"/", "usr", "local"}));
    char* joined = nullptr;
    ASSERT_EQ(PathFromComponentList(&joined, list), 1);
    // Joining puts a slash after each component but the last, including the root "/", so an
    // absolute path comes back with two leading slashes. The relative "a/b" below comes back
    // unchanged.
    EXPECT_EQ(take(joined), "//usr/local");
    ObjRelease(&list);

    ASSERT_EQ(PathToComponentList(&list, "a/b"), 1);
    ASSERT_EQ(PathFromComponentList(&joined, list), 1);
    EXPECT_EQ(take(joined), "a/b");
    ObjRelease(&list);

    ListO* untouched = nullptr;
    // An empty component in the middle makes the split fail, and the out variable stays null, so
    // there is no partial list to release.
    EXPECT_EQ(PathToComponentList(&untouched, "a//b"), 0);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(PathToComponentList(nullptr, "a"), 0);
    EXPECT_EQ(PathToComponentList(&untouched, nullptr), 0);
    EXPECT_EQ(PathFromComponentList(&joined, nullptr), 0);
}

TEST_F(Path, CreateChangeAndReadDirectories) {
    const std::string made = home.file("made");
    // The mask removes the rights of group and others, so the expected mode 0700 does not depend
    // on the mask the test was started with.
    umask(077);
    ASSERT_EQ(PathCreateDirectory(made.c_str()), 1);
    struct stat status;
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(PathIsADirectory(made.c_str()), 1);
    EXPECT_EQ(PathCreateDirectory(home.file("missing/child").c_str()), 0); // parents are not made
    EXPECT_EQ(PathCreateDirectory(nullptr), 0);

    ASSERT_EQ(PathSetDirectory(made.c_str()), 1);
    char* current = nullptr;
    ASSERT_EQ(PathGetCurrentDirectory(&current), 1);
    // The system reports the working directory with links resolved, so the expected path must be
    // resolved too in case the temporary home is reached through a link.
    EXPECT_EQ(take(current), fs::canonical(made).string());
    EXPECT_EQ(PathSetDirectory(home.file("nowhere").c_str()), 0);
    EXPECT_EQ(PathSetDirectory(nullptr), 0);
    // Moves out of the temporary home so that the process does not end the test standing in a
    // directory below it.
    ASSERT_EQ(PathSetDirectory("/"), 1);
}

TEST_F(Path, RemovalDeletesTheTreeButNeverFollowsALinkOutOfIt) {
    const std::string outside = home.file("outside");
    home.write("outside/keep.txt", "precious");
    home.write("tree/a.txt", "a");
    home.write("tree/sub/b.txt", "b");
    home.write("tree/sub/deeper/c.txt", "c");
    fs::create_symlink(outside, home.file("tree/sub/link-to-outside"));
    fs::create_symlink(home.file("outside/keep.txt"), home.file("tree/file-link"));

    // Both removal functions must meet the same expectations. Each round deletes the tree, so its
    // files are written again at the start.
    for (auto remove : {PathRemoveDirectory, PathDestroyDirectory}) {
        home.write("tree/a.txt", "a");
        home.write("tree/sub/b.txt", "b");
        home.write("tree/sub/deeper/c.txt", "c");
        // Creating a link that is already there would throw, as in the first round. is_symlink
        // looks at the link itself and not at its target.
        if (!fs::is_symlink(home.file("tree/sub/link-to-outside")))
            fs::create_symlink(outside, home.file("tree/sub/link-to-outside"));
        ASSERT_EQ(remove(home.file("tree").c_str()), 1);
        // symlink_status does not follow links, so even a dangling link left at this place would
        // count as still existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.file("tree"))));
        EXPECT_EQ(hvtest::ReadFile(home.file("outside/keep.txt")), "precious");
    }

    // A root that is itself a link, a plain file, a missing path: refused, nothing removed.
    fs::create_symlink(outside, home.file("root-link"));
    // Following this root would empty the outside directory, so both functions have to refuse
    // before deleting; the file read at the end confirms that nothing was lost.
    EXPECT_EQ(PathRemoveDirectory(home.file("root-link").c_str()), 0);
    EXPECT_EQ(PathDestroyDirectory(home.file("root-link").c_str()), 0);
    EXPECT_EQ(PathRemoveDirectory(home.file("outside/keep.txt").c_str()), 0);
    EXPECT_EQ(PathRemoveDirectory(home.file("missing").c_str()), 0);
    EXPECT_EQ(PathRemoveDirectory(nullptr), 0);
    EXPECT_EQ(hvtest::ReadFile(home.file("outside/keep.txt")), "precious");
}

TEST_F(Path, ExclusiveLockWaitsForAnotherProcessAndLockFileStays) {
    const std::string directory = home.file("locked");
    fs::create_directory(directory);
    // The lock file lies beside the directory, with its name extended by ".lck", and not inside
    // it.
    const std::string lockFile = directory + ".lck";
    const std::string ready = home.file("ready"), released = home.file("released");

    pid_t holder = hvtest::StartPython(kLockHolder, {lockFile, "ex", ready, "0.5", released});
    // The holder must have its lock before we ask for ours. Without this wait PathLock could win
    // at once and the test would show nothing about waiting.
    ASSERT_TRUE(hvtest::WaitFor([&] { return fs::exists(ready); }));
    PathLockO* lock = nullptr;
    // This call blocks for the rest of the holder's half second and returns 1 once the lock is
    // free.
    ASSERT_EQ(PathLock(&lock, directory.c_str(), FILE_LOCK_EXCLUSIVE), 1);
    // The holder creates its marker before it unlocks: we cannot have the lock earlier.
    EXPECT_TRUE(fs::exists(released));
    EXPECT_EQ(hvtest::WaitExit(holder), 0);

    // While we hold it exclusively, another process gets neither kind at once.
    EXPECT_FALSE(hvtest::PythonCanLock(lockFile, "ex"));
    EXPECT_FALSE(hvtest::PythonCanLock(lockFile, "sh"));
    ASSERT_EQ(PathUnLock(&lock), 1);
    EXPECT_EQ(lock, nullptr);
    // Were the file deleted on unlock, a waiter with the old file open and a newcomer creating a
    // fresh one could both believe they hold the lock.
    EXPECT_TRUE(fs::exists(lockFile));
    EXPECT_TRUE(hvtest::PythonCanLock(lockFile, "ex"));

    // A shared lock lets other readers in but keeps writers out.
    ASSERT_EQ(PathLock(&lock, directory.c_str(), FILE_LOCK_SHARED), 1);
    EXPECT_TRUE(hvtest::PythonCanLock(lockFile, "sh"));
    EXPECT_FALSE(hvtest::PythonCanLock(lockFile, "ex"));
    ASSERT_EQ(PathUnLock(&lock), 1);
}

// The results separate two kinds of refusal: 2 when the path is not an existing directory, 0 when
// an argument is unusable, such as a null pointer or the lock kind 1.
TEST_F(Path, LockRefusesWhatIsNotALockableDirectory) {
    PathLockO* lock = nullptr;
    home.write("plain", "x");
    EXPECT_EQ(PathLock(&lock, home.file("plain").c_str(), FILE_LOCK_EXCLUSIVE), 2);
    EXPECT_EQ(PathLock(&lock, home.file("missing").c_str(), FILE_LOCK_SHARED), 2);
    EXPECT_EQ(PathLock(&lock, home.path().c_str(), 1), 0);
    EXPECT_EQ(PathLock(nullptr, home.path().c_str(), FILE_LOCK_SHARED), 0);
    EXPECT_EQ(PathLock(&lock, nullptr, FILE_LOCK_SHARED), 0);
    EXPECT_EQ(lock, nullptr);
    // The directory check comes before the lock file is made, so a refused path leaves no stray
    // file behind.
    EXPECT_FALSE(fs::exists(home.file("plain.lck")));

    EXPECT_EQ(PathUnLock(&lock), 0);
    ObjStringO* notALock = ObjStringNew("x");
    // An object of another kind is refused without being released, so the caller still owns the
    // string and releases it itself.
    EXPECT_EQ(PathUnLock(reinterpret_cast<PathLockO**>(&notALock)), 0);
    EXPECT_NE(notALock, nullptr);
    ObjRelease(&notALock);
}

// Seven table rows give six mount points, because the type "ignore" is skipped. Types are compared
// with case: "nfs" is a network mount, while "NFS" matches no known name and counts as local.
TEST_F(Path, MountPointsKeepTableOrderAndClassifyTypesExactly) {
    home.write("mtab", "/dev/sda1 / ext4 rw 0 0\n"
                       "server:/export /mnt/nfs nfs rw 0 0\n"
                       "proc /proc proc rw 0 0\n"
                       "none /ignored ignore rw 0 0\n"
                       "//host/share /mnt/smb smbfs rw 0 0\n"
                       "devpts /dev/pts devpts rw 0 0\n"
                       "x /mnt/upper NFS rw 0 0\n");
    ListO* list = nullptr;
    ASSERT_EQ(hv::path::MountPointsFrom(&list, home.file("mtab").c_str()), 1);
    std::vector<std::pair<std::string, int>> seen;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* point = static_cast<PathUnixMountPointO*>(node->item);
        // The directory is copied into a std::string here, so the comparison can run after the
        // list and its items are released.
        seen.emplace_back(point->directory, point->kind);
    }
    ObjRelease(&list);
    const std::vector<std::pair<std::string, int>> expected = {
        {"/", PATH_MOUNT_LOCAL},          {"/mnt/nfs", PATH_MOUNT_NETWORK}, {"/proc", PATH_MOUNT_PSEUDO},
        {"/mnt/smb", PATH_MOUNT_NETWORK}, {"/dev/pts", PATH_MOUNT_PSEUDO},  {"/mnt/upper", PATH_MOUNT_LOCAL},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(hv::path::MountPointsFrom(&list, home.file("no-such-table").c_str()), 0);
}

TEST_F(Path, SystemMountTableMatchesWhatPythonReads) {
    /* A mount namespace of its own, cut off from propagation, so that mounts other tests
     * make meanwhile (network namespaces) cannot change the table between the two reads. */
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    // A new namespace copies the propagation settings of the old one, so shared mounts would still
    // pass on changes until the whole tree is made private.
    ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ListO* list = nullptr;
    ASSERT_EQ(PathUnixMountPoints(&list), 1);
    std::string ours;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        ours += std::string(static_cast<PathUnixMountPointO*>(node->item)->directory) + "\n";
    ObjRelease(&list);

    // mkstemp writes the chosen name into this array, so it cannot be a string literal. The
    // descriptor is closed at once because Python opens the file by name.
    char outName[] = "/tmp/pathmtab-XXXXXX";
    int fd = mkstemp(outName);
    ASSERT_GE(fd, 0);
    close(fd);
    // The script undoes the octal escapes of the table, with the backslash last. A directory
    // literally named \040 is stored as \134040; decoding \134 first would produce \040 and then
    // wrongly turn it into a space.
    const char code[] = R"(
import sys
out = []
for line in open('/etc/mtab'):
    f = line.split()
    if len(f) >= 3 and f[2] != 'ignore':
        out.append(f[1].replace('\\040', ' ').replace('\\011', '\t').replace('\\012', '\n').replace('\\134', '\\'))
open(sys.argv[1], 'w').write(''.join(d + '\n' for d in out))
)";
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartPython(code, {outName})), 0);
    /* The network namespaces of lab tests running alongside still come and go between the two
     * reads (their mounts are detached everywhere when a lab is swept), so they are left out. */
    auto withoutLabs = [](const std::string& text) {
        std::string out;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(at, end - at);
            // Searching backwards from position 0 can match just at the start, which makes this a
            // prefix test.
            if (line.rfind("/run/netns/hvnet-", 0) != 0)
                out += line;
            at = end;
        }
        return out;
    };
    // The texts must match exactly, so this checks the order of the mounts and the decoding of
    // their names as well as which ones are present.
    EXPECT_EQ(withoutLabs(ours), withoutLabs(hvtest::ReadFile(outName)));
    unlink(outName);
}
