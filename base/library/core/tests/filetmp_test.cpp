// Temporary files: the directory, valid names, unique names, owned and own-file removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/context.h"
#include "core/filetmp.h"
#include "core/memory.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

// Exercises the temporary file calls in a fresh home: where the directory comes from, which names
// are accepted, how text is read back, how unique names are formed and which files a deletion may
// touch. The strings the library hands out belong to the caller, so this helper copies the text
// and frees the original, turning null into a visible marker so that a comparison fails instead of
// crashing. Expected unique names are formatted by Python, independently of the library. The
// fixture fixes the process id at 105, which makes those names predictable.
std::string take(char* text) {
    std::string copy = text != nullptr ? text : "<null>";
    MemFree(&text);
    return copy;
}

/* The unique name as python's printf-style formatting writes it. */
std::string pythonUniqueName(long owner, long process, unsigned long counter) {
    // The widths 5, 5 and 10 always give twenty digits for values that fit. Owner 42, process 105
    // and counter 1 give 00042, 00105 and 0000000001 in a row.
    auto run = hvtest::RunProgram("/usr/bin/env", {"python3", "-c",
                                                   "import sys; sys.stdout.write('%05d%05d%010d' % (" +
                                                       std::to_string(owner) + "," + std::to_string(process) +
                                                       "," + std::to_string(counter) + "))"});
    return run.out;
}

class FileTmp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        tmp = home.file("tmp");
        // The tests also write into this directory directly, so it must exist before the library
        // is called.
        fs::create_directories(tmp);
        // The system process id that ProcGetId reports (the process unit sets it at start).
        gtHvContext.process.processId = 105;
    }
    hvtest::TempHome home;
    std::string tmp;
};

} // namespace

TEST_F(FileTmp, DirectoryIsTheConfiguredOneReadOnceForPaths) {
    EXPECT_EQ(take(FileGetTmpDir()), tmp); // default: tmp under the home directory
    home.write("config/configure.cfg", "[directories]\ntmp=" + home.file("scratch") + "\n");
    EXPECT_EQ(take(FileGetTmpDir()), home.file("scratch"));
    // This is the first FileTmpBuildPath call in the test, so it fixes the directory for the later
    // ones. A null name gives the directory itself.
    EXPECT_EQ(take(FileTmpBuildPath(nullptr)), home.file("scratch"));
    EXPECT_EQ(take(FileTmpBuildPath("a.tmp")), home.file("scratch/a.tmp"));
    // FileTmpBuildPath keeps what it read first; FileGetTmpDir reads anew.
    home.write("config/configure.cfg", "[directories]\ntmp=" + home.file("other") + "\n");
    EXPECT_EQ(take(FileTmpBuildPath(nullptr)), home.file("scratch"));
    EXPECT_EQ(take(FileGetTmpDir()), home.file("other"));
}

TEST_F(FileTmp, OnlyLettersDigitsAndDotsAreNames) {
    // Lies one level above the temporary directory, exactly where "../outside" would lead.
    hvtest::WriteFile(home.file("outside"), "keep");
    for (const char* valid : {"abc.tmp", "0001", "A.b.C9"}) {
        FileTmpT* handle = nullptr;
        ASSERT_EQ(FileTmpOpenOutput(&handle, valid), 1) << valid;
        EXPECT_STREQ(handle->name, valid);
        ASSERT_EQ(FileTmpClose(&handle), 1);
        EXPECT_EQ(handle, nullptr);
        // Closing keeps the file, and removing it takes a separate delete by name.
        EXPECT_TRUE(fs::exists(tmp + "/" + valid));
        EXPECT_EQ(FileTmpDelete(valid), 1);
        EXPECT_FALSE(fs::exists(tmp + "/" + valid));
    }
    // "." and ".." consist only of allowed characters, so checking characters is not enough: they
    // and the empty name must be refused separately, since they stand for directories.
    for (const char* invalid : {"a-b", "sub/x", "", ".", "..", "../outside", "a b"}) {
        FileTmpT* handle = nullptr;
        EXPECT_EQ(FileTmpOpenOutput(&handle, invalid), 0) << invalid;
        EXPECT_EQ(FileTmpOpenInput(&handle, invalid), 0) << invalid;
        EXPECT_EQ(FileTmpDelete(invalid), 0) << invalid;
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_EQ(hvtest::ReadFile(home.file("outside")), "keep");
    FileTmpT* handle = nullptr;
    // The name is valid, but input does not create a missing file.
    EXPECT_EQ(FileTmpOpenInput(&handle, "missing"), 0);
    EXPECT_EQ(FileTmpOpenUnique(), 0);
}

TEST_F(FileTmp, StringsAreWrittenAndReadBackInPieces) {
    FileTmpT* handle = nullptr;
    ASSERT_EQ(FileTmpOpenOutput(&handle, "text.tmp"), 1);
    EXPECT_EQ(FileTmpWriteString(handle, "line1\nline2\n"), 1);
    EXPECT_EQ(FileTmpWriteString(handle, nullptr), 0);
    ASSERT_EQ(FileTmpClose(&handle), 1);

    ASSERT_EQ(FileTmpOpenInput(&handle, "text.tmp"), 1);
    char buffer[8];
    // On entry the size is the room in the buffer, and on return it is the number of bytes used,
    // terminator included.
    int32_t size = sizeof buffer;
    ASSERT_EQ(FileTmpReadString(handle, buffer, &size), 1);
    // The text has 12 characters. Seven fit beside the terminator, so the reads return 7, then 5,
    // then none, with sizes 8, 6 and 1. A line end does not stop a read.
    EXPECT_STREQ(buffer, "line1\nl");
    EXPECT_EQ(size, 8);
    size = sizeof buffer;
    ASSERT_EQ(FileTmpReadString(handle, buffer, &size), 1);
    EXPECT_STREQ(buffer, "ine2\n");
    EXPECT_EQ(size, 6);
    // The last call set the size to 6, so it has to be put back to the full room before the next
    // one.
    size = sizeof buffer;
    // The end of the file is a success with an empty string, so a reading loop must stop at size 1
    // and not wait for a failure.
    ASSERT_EQ(FileTmpReadString(handle, buffer, &size), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(size, 1);
    ASSERT_EQ(FileTmpClose(&handle), 1);
    EXPECT_EQ(FileTmpClose(&handle), 0);
}

TEST_F(FileTmp, UniqueNamesAreOwnerProcessAndCounterInTwentyDigits) {
    char* name = nullptr;
    ASSERT_EQ(FileTmpCreateUniqueName(&name, 42), 1);
    EXPECT_EQ(take(name), pythonUniqueName(42, 105, 1));
    // The counter moves on although no file was made under the first name, so two calls in a row
    // never give the same name.
    ASSERT_EQ(FileTmpCreateUniqueName(&name, 42), 1);
    EXPECT_EQ(take(name), pythonUniqueName(42, 105, 2));

    // A name already taken (even by a dangling link) is passed over.
    hvtest::WriteFile(tmp + "/" + pythonUniqueName(42, 105, 3), "");
    // A check that follows links would find nothing here and call the name free. Creating the file
    // would then go through the link to its target.
    fs::create_symlink(home.file("nowhere"), tmp + "/" + pythonUniqueName(42, 105, 4));
    char* path = nullptr;
    // Counters 1 and 2 were used above, and 3 and 4 are taken, so the search stops at 5.
    ASSERT_EQ(FileTmpCreateUniquePath(&path, 42), 1);
    EXPECT_EQ(take(path), tmp + "/" + pythonUniqueName(42, 105, 5));
}

TEST_F(FileTmp, OwnedFilesAreExactlyTheTwentyDigitNamesOfTheOwner) {
    // Process 777 is not the current one, so deletion by owner must look at the first five digits
    // alone.
    const std::string mine = pythonUniqueName(42, 777, 9);
    // Each name misses the rule in its own way: something after the twenty digits, another owner,
    // the right owner digits but too short, and no digits at all.
    const std::string kept[] = {mine + ".x", pythonUniqueName(43, 777, 9), "00042", "note.txt"};
    hvtest::WriteFile(tmp + "/" + mine, "");
    for (const auto& name : kept)
        hvtest::WriteFile(tmp + "/" + name, "");
    // Owner 0 and owner 10000 are refused outright.
    EXPECT_EQ(FileTmpDeleteOwnedFiles(0), 0);
    EXPECT_EQ(FileTmpDeleteOwnedFiles(10000), 0);
    ASSERT_EQ(FileTmpDeleteOwnedFiles(42), 1);
    EXPECT_FALSE(fs::exists(tmp + "/" + mine));
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(tmp + "/" + name)) << name;
}

TEST_F(FileTmp, DeleteAllRemovesOnlyTheProcesssOwnFiles) {
    // Ours: a file opened for output here, and unique names carrying our system id.
    FileTmpT* handle = nullptr;
    ASSERT_EQ(FileTmpOpenOutput(&handle, "mine.tmp"), 1);
    // Opening for output is what marks the file as ours, and the mark has to outlive the handle.
    ASSERT_EQ(FileTmpClose(&handle), 1);
    char* path = nullptr;
    ASSERT_EQ(FileTmpCreateUniquePath(&path, 7), 1);
    hvtest::WriteFile(path, "x");
    // Copied because the path is freed on the next line but checked after the deletion.
    const std::string ownUnique = path;
    MemFree(&path);
    // The library never handed out this name, so only the digits 00105 in its middle mark it as
    // ours.
    const std::string leftByPredecessor = tmp + "/" + pythonUniqueName(3, 105, 99);
    // A directory with another inside it can only go if the removal is recursive.
    fs::create_directories(leftByPredecessor + "/inner");
    // Somebody else's: another process's unique name, files and a directory we never made.
    const std::string others[] = {tmp + "/" + pythonUniqueName(7, 777, 1), tmp + "/foreign.txt",
                                  tmp + "/otherdir/f"};
    // home.write takes names relative to the home directory, so the full paths are converted back.
    for (const auto& other : others)
        home.write(fs::relative(other, home.path()).string(), "theirs");

    EXPECT_EQ(FileTmpDeleteAll(), 1);
    EXPECT_FALSE(fs::exists(tmp + "/mine.tmp"));
    EXPECT_FALSE(fs::exists(ownUnique));
    EXPECT_FALSE(fs::exists(leftByPredecessor));
    for (const auto& other : others)
        EXPECT_EQ(hvtest::ReadFile(other), "theirs") << other;
}
