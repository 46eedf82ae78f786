// Local configuration files: every edit checked byte for byte against fixture files (cmp),
// the getters' defaults, the alternative directory, and concurrent edits from several processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/cfglocal.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = std::string(HV_SOURCE_DIR) + "/base/library/core/tests/data/config/";

// Builds a list with one string object per text, in the given order. The caller releases the list;
// the items are not released here, as they are handed over to it.
ListO* strings(const std::vector<const char*>& texts) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* t : texts) {
        ObjStringO* item = ObjStringNew(t);
        ListPushLastItem(list, &item);
    }
    return list;
}

// Copies the strings out, so the result can still be used after the list is released. A null list
// reads as empty.
std::vector<std::string> texts(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list ? list->first : nullptr; node != nullptr; node = node->next) {
        const char* t = ObjGetString(node->item);
        out.push_back(t ? t : "<absent>");
    }
    return out;
}

// Each test gets a temporary home of its own and calls the local functions directly, with no task
// context or routing in between.
class CfgLocal : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ContextInitialize(), 1); }

    // The directory is relative to the home: config("x.cfg", "config/vmachines/vm1") gives
    // <home>/config/vmachines/vm1/x.cfg.
    std::string config(const std::string& name, const std::string& dir = "config") const {
        return home.file(dir + "/" + name);
    }
    // Puts a fixture in place as <home>/<dir>/<name>, or removes the file for a null fixture.
    void install(const char* fixture, const std::string& name, const std::string& dir = "config") const {
        // The form of remove that takes an error code does not throw, and a file that is not there
        // is fine here.
        std::error_code ec;
        fs::remove(config(name, dir), ec);
        // For a null fixture the directory is still created, so that an edit which has to make the
        // file finds a place for it.
        if (fixture != nullptr)
            home.write(dir + "/" + name, hvtest::ReadFile(kFixtures + fixture));
        else
            fs::create_directories(home.file(dir));
    }
    // cmp judges whether the file holds exactly the fixture's bytes.
    static bool sameBytes(const std::string& path, const std::string& fixture) {
        return hvtest::RunProgram("/usr/bin/cmp", {"-s", kFixtures + fixture, path}).status == 0;
    }

    hvtest::TempHome home; // set before the context starts: HVHOME is read once
};

} // namespace

TEST_F(CfgLocal, EditsRewriteTheFileExactly) {
    // One row holds one edit with the file before and after it. The edit is a function and not a
    // result, because it may run only after the row's input has been installed.
    struct Case {
        const char* name;
        const char* input; // fixture installed as config/x.cfg; null: no file
        std::function<int32_t()> edit;
        int32_t result;
        const char* expected; // fixture the file must equal; null: the input, unchanged
    };
    // The lambda in the value list row copies just the pointer, so the list has to live until the
    // loop is done.
    ListO* ab = strings({"a", "b"});
    // Each row starts from a freshly installed x.cfg, so no row depends on another. values.cfg
    // holds K=a,b,a,b and L=x in [S]. Removing "b" takes out both of them, while "B" matches
    // nothing, as values are compared exactly. Adding "a" gives K a fifth value and moves the key
    // behind L. In the entry rows the argument before the last null chooses the comparison: 1
    // ignores case, 0 does not. So "ALPHA" is refused with 1 and added with 0, and "C" is removed
    // with 1 and not found with 0.
    const Case cases[] = {
        {"a set keeps the displayable form and leaves the plain one", "jobs.cfg",
         [] { return CfgLocalSetInteger("x.cfg", "Jobs", "Timeout", 7, nullptr); }, 1,
         "jobs-set-displayable.cfg"},
        {"a set creates a missing file", nullptr,
         [] { return CfgLocalSetInteger("x.cfg", "Jobs", "Timeout", 7, nullptr); }, 1, "new-file-set.cfg"},
        {"a set leaves one key, at the end of its stanza, in the letters of the call", "twice.cfg",
         [] { return CfgLocalSetInteger("x.cfg", "jobs", "TIMEOUT", 7, nullptr); }, 1, "twice-set.cfg"},
        {"a string is written escaped", nullptr,
         [] { return CfgLocalSetString("x.cfg", "Jobs", "Name", "  a,b!  ", nullptr); }, 1,
         "escaped-set.cfg"},
        {"a value list goes to the existing displayable form", "hosts.cfg",
         [ab] { return CfgLocalSetValueList("x.cfg", "Jobs", "Hosts", ab, nullptr); }, 1, "hosts-set.cfg"},
        {"every equal value is removed", "values.cfg",
         [] { return CfgLocalRemoveValueFromKey("x.cfg", "S", "K", "b", nullptr); }, 1,
         "values-removed-b.cfg"},
        {"removing an absent value writes nothing", "values.cfg",
         [] { return CfgLocalRemoveValueFromKey("x.cfg", "S", "K", "B", nullptr); }, 0, nullptr},
        {"adding to a missing key creates it", "values.cfg",
         [] { return CfgLocalAddValueToKey("x.cfg", "S", "New", "z", nullptr); }, 1, "values-new-key.cfg"},
        {"an added value is appended again and its key moves last", "values.cfg",
         [] { return CfgLocalAddValueToKey("x.cfg", "S", "K", "a", nullptr); }, 1, "values-added-a.cfg"},
        {"adding to a missing stanza fails", "values.cfg",
         [] { return CfgLocalAddValueToKey("x.cfg", "Nope", "K", "a", nullptr); }, 0, nullptr},
        {"a duplicate entry without regard to case is refused", "entries.cfg",
         [] { return CfgLocalAddEntryToValueList(nullptr, "x.cfg", "Cat", "List", "ALPHA", 1, 1, nullptr); },
         0, nullptr},
        {"compared exactly the entry is new", "entries.cfg",
         [] { return CfgLocalAddEntryToValueList(nullptr, "x.cfg", "Cat", "List", "ALPHA", 1, 0, nullptr); },
         1, "entries-added.cfg"},
        {"an entry creates its file and stanza", nullptr,
         [] { return CfgLocalAddEntryToValueList(nullptr, "x.cfg", "New", "List", "first", 1, 1, nullptr); },
         1, "entries-created.cfg"},
        {"the first equal entry is removed", "entries-abcd.cfg",
         [] { return CfgLocalRemoveEntryFromValueList(nullptr, "x.cfg", "Cat", "List", "C", 1, nullptr); }, 1,
         "entries-removed-c.cfg"},
        {"removing a missing entry writes nothing", "entries-abcd.cfg",
         [] { return CfgLocalRemoveEntryFromValueList(nullptr, "x.cfg", "Cat", "List", "C", 0, nullptr); }, 0,
         nullptr},
        {"remove key takes the first plain key only", "remove.cfg",
         [] { return CfgLocalRemoveKey("x.cfg", "Jobs", "Timeout", nullptr); }, 1, "remove-first-plain.cfg"},
        {"remove key needs its stanza", "remove.cfg",
         [] { return CfgLocalRemoveKey("x.cfg", "Nope", "Timeout", nullptr); }, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install(c.input, "x.cfg");
        EXPECT_EQ(c.edit(), c.result);
        // A row without an expected fixture falls back to its input, which must then be unchanged
        // byte for byte. If the input is null as well, the edit must not have created a file.
        const char* expected = c.expected ? c.expected : c.input;
        if (expected == nullptr) {
            EXPECT_FALSE(fs::exists(config("x.cfg")));
        } else {
            // cmp tells only that the bytes differ, so the file's content is added to the failure
            // message.
            EXPECT_TRUE(sameBytes(config("x.cfg"), expected)) << hvtest::ReadFile(config("x.cfg"));
        }
        // No x.cfg.new may be left behind, neither after an edit that wrote the file nor after one
        // that was refused.
        EXPECT_FALSE(fs::exists(config("x.cfg.new")));
    }
    ObjRelease(&ab);
}

TEST_F(CfgLocal, GettersGiveTheDefaultForWhatIsMissingOrDoesNotConvert) {
    install("getters.cfg", "x.cfg");
    install("jobs.cfg", "jobs.cfg");
    struct Case {
        const char* file;
        const char* title;
        const char* keyword;
        int32_t value; // default 30
        int32_t result;
    };
    const Case cases[] = {
        {"none.cfg", "Settings", "Timeout", 30, 0}, // missing file
        {"x.cfg", "Nothing", "Timeout", 30, 0},     // missing stanza
        {"x.cfg", "Settings", "Missing", 30, 0},    // missing key
        {"x.cfg", "Settings", "Word", 30, 0},       // abc does not convert
        {"x.cfg", "settings", "timeout", 12, 1},    // a blank before 12
        {"x.cfg", "Settings", "Delay", 0, 1},       // nothing after "="
        {"jobs.cfg", "Jobs", "Timeout", 5, 1},      // the displayable form wins over Timeout=9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.title + " " + c.keyword);
        // The getter must overwrite the -1 in each row, also when it fails and gives the default.
        int32_t value = -1;
        EXPECT_EQ(CfgLocalGetInteger(&value, c.file, c.title, c.keyword, nullptr, 30), c.result);
        EXPECT_EQ(value, c.value);
    }

    struct BooleanCase {
        const char* keyword;
        int32_t dflt, value, result;
    };
    // "Yes" is tried with both defaults and gives back each of them with result 0, so it is not
    // read as a boolean. "On" and "Off" run against the opposite default, so their values must
    // come from the file. Delay, with nothing after "=", reads as 0 and counts as found.
    const BooleanCase booleans[] = {
        {"Yes", 1, 1, 0}, {"Yes", 0, 0, 0},   {"On", 0, 1, 1},
        {"Off", 1, 0, 1}, {"Delay", 1, 0, 1}, {"None", 1, 1, 0},
    };
    for (const BooleanCase& c : booleans) {
        SCOPED_TRACE(c.keyword);
        int32_t value = -1;
        EXPECT_EQ(CfgLocalGetBoolean(&value, "x.cfg", "Settings", c.keyword, nullptr, c.dflt), c.result);
        EXPECT_EQ(value, c.value);
    }

    int64_t big = 0;
    EXPECT_EQ(CfgLocalGetInt64(&big, "x.cfg", "Settings", "Big", nullptr, 1), 1);
    EXPECT_EQ(big, int64_t(1) << 40);

    char* text = nullptr;
    // Name has two values, "a value" and "second"; the string getter gives the first one.
    EXPECT_EQ(CfgLocalGetString(&text, "x.cfg", "Settings", "Name", nullptr, "d"), 1);
    EXPECT_STREQ(text, "a value");
    MemFree(&text);
    // A key with nothing after "=" counts as found: the result is 1 and the text is null, not the
    // default "d". A caller must be ready for a null string even on success.
    EXPECT_EQ(CfgLocalGetString(&text, "x.cfg", "Settings", "Delay", nullptr, "d"), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(CfgLocalGetString(&text, "x.cfg", "Settings", "Missing", nullptr, "d"), 0);
    EXPECT_STREQ(text, "d");
    MemFree(&text);
    // A null default is allowed; a missing key then gives 0 and a null text.
    EXPECT_EQ(CfgLocalGetString(&text, "x.cfg", "Settings", "Missing", nullptr, nullptr), 0);
    EXPECT_EQ(text, nullptr);

    ListO* values = nullptr;
    ASSERT_EQ(CfgLocalGetValueList(&values, "x.cfg", "Settings", "Name", nullptr), 1);
    EXPECT_EQ(texts(values), (std::vector<std::string>{"a value", "second"}));
    // A failed call leaves the caller's pointer as it was. The list from the call before is
    // therefore still held and is released once, below.
    ListO* kept = values;
    EXPECT_EQ(CfgLocalGetValueList(&values, "x.cfg", "Settings", "Missing", nullptr), 0);
    EXPECT_EQ(values, kept);
    ObjRelease(&values);
}

// Writes one value of each type into a file that does not exist yet, reads them back and then
// checks the text itself.
TEST_F(CfgLocal, TypedSetsReadBack) {
    install(nullptr, "x.cfg");
    EXPECT_EQ(CfgLocalSetInt64("x.cfg", "T", "Big", int64_t(1) << 40, nullptr), 1);
    EXPECT_EQ(CfgLocalSetBoolean("x.cfg", "T", "Flag", 1, nullptr), 1);
    EXPECT_EQ(CfgLocalSetInteger("x.cfg", "T", "Negative", -5, nullptr), 1);
    int64_t big = 0;
    int32_t flag = 0, negative = 0;
    EXPECT_EQ(CfgLocalGetInt64(&big, "x.cfg", "T", "Big", nullptr, 0), 1);
    EXPECT_EQ(big, int64_t(1) << 40);
    EXPECT_EQ(CfgLocalGetBoolean(&flag, "x.cfg", "T", "Flag", nullptr, 0), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(CfgLocalGetInteger(&negative, "x.cfg", "T", "Negative", nullptr, 0), 1);
    EXPECT_EQ(negative, -5);
    // The keys stand in the order of the calls, the boolean is written as "true" in small letters,
    // and a blank line ends the stanza.
    EXPECT_EQ(hvtest::ReadFile(config("x.cfg")), "[T]\nBig=1099511627776\nFlag=true\nNegative=-5\n\n");
    // An empty title and a null file name are refused with 0.
    EXPECT_EQ(CfgLocalSetInteger("x.cfg", "", "K", 1, nullptr), 0);
    EXPECT_EQ(CfgLocalSetInteger(nullptr, "T", "K", 1, nullptr), 0);
}

TEST_F(CfgLocal, StanzaOperations) {
    install("values.cfg", "x.cfg");
    StnzT* stanza = nullptr;
    // The file has the title as "S"; "s" finds it as well. The two keys counted below are K and L.
    ASSERT_EQ(CfgLocalGetStanza(&stanza, "x.cfg", "s", nullptr), 1);
    EXPECT_EQ(stanza->keyCount, 2);
    // Adding a stanza whose identity is in the file writes nothing.
    EXPECT_EQ(CfgLocalAddStanza(stanza, "x.cfg", nullptr), 0);
    EXPECT_TRUE(sameBytes(config("x.cfg"), "values.cfg"));
    StnzRelease(&stanza);

    // The stanza stays the caller's: it is added to the file, used again for the replacement
    // further down and released at the end of the test.
    StnzT* other = nullptr;
    ASSERT_EQ(StnzCreate(&other, "Cat", "Other", 1), 1);
    ASSERT_EQ(StnzSetKeywordFromString(&other, "k", "v", 0), 1);
    EXPECT_EQ(CfgLocalAddStanza(other, "x.cfg", nullptr), 1);
    // The new stanza goes behind [S], and a category and a name are written together as
    // [Cat:Other].
    EXPECT_EQ(hvtest::ReadFile(config("x.cfg")), "[S]\nK=a,b,a,b\nL=x\n[Cat:Other]\nk=v\n\n");
    EXPECT_EQ(CfgLocalRemoveStanza(nullptr, "x.cfg", "S", nullptr), 1);
    // Removing [S] also drops the blank line at the end of the file, and the replacement that
    // follows writes it again. The two expected texts differ by just that newline.
    EXPECT_EQ(hvtest::ReadFile(config("x.cfg")), "[Cat:Other]\nk=v\n");
    EXPECT_EQ(CfgLocalReplaceStanza(other, "x.cfg", nullptr), 1);
    EXPECT_EQ(hvtest::ReadFile(config("x.cfg")), "[Cat:Other]\nk=v\n\n");

    ListO* list = nullptr;
    ASSERT_EQ(CfgLocalGetStanzaList(&list, "x.cfg", nullptr), 1);
    // [S] was removed above, so [Cat:Other] is the one stanza left.
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(CfgLocalReplaceStanzaList("y.cfg", list, nullptr), 1);
    EXPECT_EQ(hvtest::ReadFile(config("y.cfg")), "[Cat:Other]\nk=v\n\n");
    // An empty file name gives 0. The list read before must survive this call, as it is released
    // below.
    EXPECT_EQ(CfgLocalGetStanzaList(&list, "", nullptr), 0);
    EXPECT_EQ(CfgLocalReplaceStanzaList("y.cfg", nullptr, nullptr), 0);
    ObjRelease(&list);
    StnzRelease(&other);
    EXPECT_EQ(CfgLocalGetStanza(&stanza, "missing.cfg", "S", nullptr), 0);
}

// The directory is given relative to the home. That differs from the map file check of the front
// end, which takes its directory as it is.
TEST_F(CfgLocal, AnAlternativeDirectoryIsUnderTheHome) {
    const std::string vm1 = "config/vmachines/vm1";
    install("values.cfg", "x.cfg", vm1);
    EXPECT_EQ(CfgLocalRemoveValueFromKey("x.cfg", "S", "K", "b", vm1.c_str()), 1);
    EXPECT_TRUE(sameBytes(config("x.cfg", vm1), "values-removed-b.cfg"));
    // The edit must not have touched config/, where a file of the same name would normally be.
    EXPECT_FALSE(fs::exists(config("x.cfg")));
    // N is written to the file of vm1. Reading it with the same directory gives 4, while a null
    // directory means config/, where there is no such file, and gives the default 9.
    EXPECT_EQ(CfgLocalSetInteger("x.cfg", "S", "N", 4, vm1.c_str()), 1);
    int32_t n = 0;
    EXPECT_EQ(CfgLocalGetInteger(&n, "x.cfg", "S", "N", vm1.c_str(), 0), 1);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(CfgLocalGetInteger(&n, "x.cfg", "S", "N", nullptr, 9), 0); // not in config/
    EXPECT_EQ(n, 9);
    EXPECT_FALSE(fs::exists(config("x.cfg")));

    char* path = CfgLocalBuildPath("x.cfg");
    EXPECT_EQ(std::string(path), home.file("config/x.cfg"));
    MemFree(&path);
}

// Adding a value reads the file and writes it anew. If two processes did this at the same time,
// both could start from the same content and the later write would drop the other's value. Four
// children add 20 values each, so 80 must be there at the end.
TEST_F(CfgLocal, EditsFromSeveralProcessesAreNeverLost) {
    install("values.cfg", "x.cfg");
    constexpr int kChildren = 4;
    constexpr int kEach = 20;
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; c++) {
        // The child inherits the started context and the home of the parent, so all the children
        // edit the same x.cfg.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int ok = 1;
            for (int i = 0; i < kEach; i++) {
                std::string value = "c" + std::to_string(c) + "-" + std::to_string(i);
                // One failed add makes ok 0 for good, and the child reports it through its exit
                // status. The loop still goes on to the last value.
                ok &= CfgLocalAddValueToKey("x.cfg", "S", "Added", value.c_str(), nullptr);
            }
            // _exit ends the child on the spot. Leaving by a return would run the fixture's
            // cleanup and the rest of the test program in the child as well.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // The file is read only after the last child has ended. A child killed by a signal fails the
    // check too, since it did not exit normally.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ListO* values = nullptr;
    ASSERT_EQ(CfgLocalGetValueList(&values, "x.cfg", "S", "Added", nullptr), 1);
    std::vector<std::string> got = texts(values);
    ObjRelease(&values);
    // The count also catches a value written twice, which the search below would pass over.
    EXPECT_EQ(got.size(), size_t(kChildren * kEach));
    for (int c = 0; c < kChildren; c++) {
        // Each child's values appear in the order that child wrote them.
        size_t at = 0;
        // The search starts where the child's previous value was found, so a value standing before
        // it is not found and fails the test. Values of other children may lie between: c0-0,
        // c1-0, c0-1 is in order. Whole strings are compared, so c0-1 does not match c0-10.
        for (int i = 0; i < kEach; i++) {
            std::string value = "c" + std::to_string(c) + "-" + std::to_string(i);
            auto found = std::find(got.begin() + at, got.end(), value);
            ASSERT_NE(found, got.end()) << value;
            at = size_t(found - got.begin());
        }
    }
    EXPECT_FALSE(fs::exists(config("x.cfg.new")));
}
