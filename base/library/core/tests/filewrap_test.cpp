// Whole-file load and save, and file comparison checked against cmp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/context.h"
#include "core/filewrap.h"
#include "core/memory.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

// The home member is constructed with the fixture, so it exists before SetUp calls
// ContextInitialize.
class FileWrap : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ContextInitialize(), 1); }
    hvtest::TempHome home;
};

// With -s, cmp prints nothing and answers by its exit status alone: 0 for identical files, 1 for a
// difference, 2 for trouble. A file it cannot read therefore also counts as different here.
bool cmpSays(const std::string& a, const std::string& b) {
    return hvtest::RunProgram("/usr/bin/cmp", {"-s", a, b}).status == 0;
}

} // namespace

TEST_F(FileWrap, LoadsGiveTheWholeFileAndTheTextFormIsTerminated) {
    // The length must be given: built from the literal alone, the string would end at the nul
    // after "bytes" and hold 5 bytes instead of 25.
    const std::string content("bytes\0with a nul\nand more", 25);
    home.write("f", content);
    char* text = nullptr;
    ASSERT_EQ(LoadTextFile(&text, home.file("f").c_str()), 1);
    EXPECT_EQ(std::string(text, content.size()), content);
    // The terminator sits at index 25, one past the content, so the loaded block needs room for 26
    // bytes.
    EXPECT_EQ(text[content.size()], '\0');
    MemFree(&text);

    void* block = nullptr;
    // Starting at -1 makes sure that a matching size was really written by the call.
    int32_t size = -1;
    ASSERT_EQ(LoadBinaryFile(&block, &size, home.file("f").c_str()), 1);
    EXPECT_EQ(size, int32_t(content.size()));
    EXPECT_EQ(std::string(static_cast<char*>(block), size_t(size)), content);
    MemFree(&block);

    home.write("empty", "");
    ASSERT_EQ(LoadTextFile(&text, home.file("empty").c_str()), 1);
    EXPECT_STREQ(text, "");
    MemFree(&text);

    EXPECT_EQ(LoadTextFile(&text, home.file("missing").c_str()), 0);
    EXPECT_EQ(LoadBinaryFile(&block, &size, home.file("missing").c_str()), 0);
    EXPECT_EQ(LoadTextFile(nullptr, home.file("f").c_str()), 0);
    EXPECT_EQ(LoadBinaryFile(&block, nullptr, home.file("f").c_str()), 0);
    // A file that holds more than its size says (it grew, or it is a kernel file) is no whole load.
    EXPECT_EQ(LoadTextFile(&text, "/proc/self/status"), 0);
    // None of the failed loads may leave a pointer behind that a caller would try to free.
    EXPECT_EQ(text, nullptr);
}

TEST_F(FileWrap, SavesWriteTheWholeLengthWithPermissions0644) {
    // Under this umask a file created with mode 0644 would end up as 0600, so the check below
    // passes only if the save gets its mode despite the umask.
    umask(077);
    const std::string content = "saved\ncontent";
    ASSERT_EQ(FileSaveText(content.c_str(), int32_t(content.size()), home.file("t").c_str()), 1);
    hvtest::WriteFile(home.file("expected"), content);
    EXPECT_TRUE(cmpSays(home.file("t"), home.file("expected")));
    struct stat status;
    ASSERT_EQ(stat(home.file("t").c_str(), &status), 0);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    // Saving over a longer file empties it first.
    hvtest::WriteFile(home.file("b"), std::string(100, 'z'));
    // Without truncation the file would read "abc" followed by the 97 remaining z characters.
    ASSERT_EQ(FileSaveBinary("abc", 3, home.file("b").c_str()), 1);
    EXPECT_EQ(hvtest::ReadFile(home.file("b")), "abc");

    // A length of 0 is refused before the file is created, so no empty file appears.
    EXPECT_EQ(FileSaveText("x", 0, home.file("zero").c_str()), 0);
    EXPECT_FALSE(fs::exists(home.file("zero")));
    EXPECT_EQ(FileSaveBinary(nullptr, 3, home.file("null").c_str()), 0);
    EXPECT_EQ(FileSaveBinary("abc", 3, home.file("no/such/dir").c_str()), 0);
}

TEST_F(FileWrap, FilesMatchAgreesWithCmp) {
    const std::string big(20000, 'q');
    std::string bigChanged = big;
    // The change lies deep in the file, so a comparison that looked only at the first few thousand
    // bytes would miss it.
    bigChanged[15000] = 'r';
    struct Case {
        std::string a, b;
        bool expected;
    };
    // "abc" against "abcd" catches a comparison that stops at the end of the shorter file, and two
    // empty files must count as equal.
    const Case cases[] = {
        {"same", "same", true}, {"", "", true},           {"abcd", "abce", false}, {"abc", "abcd", false},
        {big, big, true},       {big, bigChanged, false}, {"x", "y", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string a = home.file("a" + std::to_string(n)), b = home.file("b" + std::to_string(n));
        hvtest::WriteFile(a, c.a);
        hvtest::WriteFile(b, c.b);
        EXPECT_EQ(FilesMatch(a.c_str(), b.c_str()), c.expected ? 1 : 0) << "case " << n;
        EXPECT_EQ(cmpSays(a, b), c.expected) << "case " << n;
        ++n;
    }
    // a0 is left over from the first case and does exist, so the 0 comes from the missing partner.
    EXPECT_EQ(FilesMatch(home.file("a0").c_str(), home.file("missing").c_str()), 0);
}
