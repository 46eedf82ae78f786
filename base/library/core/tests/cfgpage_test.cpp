// Configurator pages collected from the config directory, the release name, the product
// version line and the operating-system description (judged against uname(1)).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cfgpage.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "hvtest.h"

namespace fs = std::filesystem;
using namespace hvtest;

namespace {

// Global because the trace callback gets no pointer to the fixture. Lines pile up through a whole
// test, so a check that nothing was traced has to come before the first step that traces.
std::vector<std::string> gTraces;

// The message text starts TRACE_ENTRY_HEAD bytes into the entry and is read up to its terminating
// NUL. It is copied into a std::string, so the entry need not outlive the call.
int32_t collectTrace(const TraceEntryT* entry, int32_t, int32_t) {
    gTraces.emplace_back(reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD);
    return 1;
}

// Matches a substring, so callers need not know the rest of the line. A hit may stem from any call
// made since SetUp, not just the latest one.
bool traced(const std::string& part) {
    for (const std::string& line : gTraces)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// A by-value copy of one page. It lets a test release the object list first and then compare whole
// vectors with ==.
struct PageView {
    std::string name;
    int32_t id;
    std::vector<std::string> files;
    int32_t scrollbars;
    bool operator==(const PageView&) const = default;
};

// Keeps the list's order. A null list gives an empty vector just as an empty list does, so a test
// that cares about the difference must check the pointer itself.
std::vector<PageView> view(const ListO* pages) {
    std::vector<PageView> out;
    for (ListNodeO* node = pages ? pages->first : nullptr; node != nullptr; node = node->next) {
        const CfgPageO* page = static_cast<const CfgPageO*>(node->item);
        // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which does not compile
        // in a function that returns a vector.
        EXPECT_TRUE(ObjCheckType(page, CFG_PAGE_MAGIC));
        PageView v{page->pageName ? page->pageName : "<absent>", page->pageNameId, {}, page->addScrollbars};
        for (ListNodeO* f = page->files ? page->files->first : nullptr; f != nullptr; f = f->next)
            v.files.push_back(ObjGetString(f->item));
        out.push_back(v);
    }
    return out;
}

// Takes over a pool string: copies it, then frees it. The pointer comes in by value, so the
// caller's variable still holds the old address and must be filled again before it is read.
std::string take(char* text) {
    std::string out = text != nullptr ? text : "<absent>";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

// Strips trailing newlines as the shell's own $(...) does. The exit status is not looked at; a
// failing command shows up as text that does not match.
std::string shell(const std::string& command) {
    RunResult r = RunProgram("/bin/sh", {"-c", command}, {});
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class CfgPage : public ::testing::Test {
protected:
    // The callback is installed after ContextInitialize, so traces from start-up do not count. The
    // clear drops lines left by an earlier test in the same process.
    void SetUp() override {
        fs::create_directories(home.file("config"));
        ASSERT_EQ(ContextInitialize(), 1);
        gTraces.clear();
        TraceSetCallback(collectTrace);
    }
    void TearDown() override { TraceSetCallback(nullptr); }

    // The .cfg names of the config directory in the order the system lists them.
    std::vector<std::string> scanOrder(const std::vector<std::string>& among) const {
        // Directory order is unspecified and may differ between file systems, so expectations are
        // built from a real scan instead of a sorted list. The order of the names in the argument
        // has no effect.
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(home.file("config")))
            for (const std::string& name : among)
                if (entry.path().filename() == name)
                    out.push_back(name);
        return out;
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so the home exists
    // for the whole life of the test.
    TempHome home;
};

TEST_F(CfgPage, PagesGroupFilesAndSafeListDropsEncryption) {
    home.write("config/a.cfg",
               "[Configurator]\nPage Name=Devices\nPage Name Id=41\nAdd Scrollbars=FALSE\n\n");
    home.write("config/b.cfg", "[Configurator]\nPage Name=Devices\nPage Name Id=99\n\n");
    home.write("config/c.cfg", "[Configurator]\nPage Name=encryption\n\n");
    home.write("config/d.cfg", "[Configurator]\nPage Name Id=5\n\n");    // no page name: no page
    home.write("config/e.cfg", "[Other]\nPage Name=Other\n\n");          // no [Configurator]
    home.write("config/f.cfg", "[Configurator]\nPage Name=devices\n\n"); // names match exactly
    home.write("config/g.cfg", "[Configurator]\nPage Name=ENCRYPTION\n\n");

    ListO* pages = nullptr;
    ASSERT_EQ(CfgGetPages(&pages), 1);
    std::vector<PageView> got = view(pages);
    ObjRelease(&pages);

    // Pages come in the order their names were first met; the first file gives id and flag.
    std::vector<std::string> order = scanOrder({"a.cfg", "b.cfg", "c.cfg", "f.cfg", "g.cfg"});
    // Replays the grouping rule over the scanned order. If a.cfg is listed before b.cfg, Devices
    // is {41, files a and b, scrollbars 0}; the other way round it is {99, files b and a,
    // scrollbars 1}.
    std::vector<PageView> want;
    for (const std::string& file : order) {
        std::string name = file == "c.cfg"   ? "encryption"
                           : file == "f.cfg" ? "devices"
                           : file == "g.cfg" ? "ENCRYPTION"
                                             : "Devices";
        bool seen = false;
        for (PageView& p : want)
            if (p.name == name) {
                p.files.push_back(file);
                seen = true;
            }
        // Without the keys, the id is 0 and scrollbars are on (1), which is what c.cfg, f.cfg and
        // g.cfg show.
        if (!seen)
            want.push_back({name,
                            file == "a.cfg"   ? 41
                            : file == "b.cfg" ? 99
                                              : 0,
                            {file},
                            file == "a.cfg" ? 0 : 1});
    }
    EXPECT_EQ(got, want);

    ListO* safe = nullptr;
    ASSERT_EQ(CfgGetSafeRemotePages(&safe), 1);
    std::vector<PageView> safeGot = view(safe);
    ObjRelease(&safe);
    // Both spellings drop out here although they form two separate pages above: grouping heeds
    // case, this filter does not. The remaining pages keep their order.
    std::vector<PageView> safeWant;
    for (const PageView& p : want)
        if (p.name != "encryption" && p.name != "ENCRYPTION")
            safeWant.push_back(p);
    EXPECT_EQ(safeGot, safeWant);
}

TEST_F(CfgPage, OnlyNamesEndingExactlyInCfgAreConfigFiles) {
    struct Case {
        const char* name;
        bool config;
    } cases[] = {{"x.cfg", true},      {"x.y.cfg", true},    {".cfg", true},  {"x.CFG", false},
                 {"x.cfg.new", false}, {"x.cfg.lck", false}, {"xcfg", false}, {"x.cfgx", false}};
    for (const Case& c : cases) {
        ListO* files = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        // The call returns 1 for accepted and rejected names alike, so the list's count alone
        // tells them apart. The list is new for each case, which makes that count 0 or 1.
        EXPECT_EQ(CfgIsConfigFile("/nowhere", c.name, files), 1) << c.name;
        EXPECT_EQ(files->count, c.config ? 1 : 0) << c.name;
        if (c.config) {
            // The list holds the bare file name, without the directory passed in.
            EXPECT_STREQ(ObjGetString(files->first->item), c.name);
        }
        ObjRelease(&files);
    }
}

TEST_F(CfgPage, ScanSkipsNonConfigFilesAndEmptyDirectoryGivesEmptyList) {
    // An empty directory is a success with a real, empty list; a missing directory, tested below,
    // fails and leaves the pointer null.
    ListO* pages = nullptr;
    ASSERT_EQ(CfgGetPages(&pages), 1);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->count, 0);
    ObjRelease(&pages);

    home.write("config/x.cfg.new", "[Configurator]\nPage Name=New\n\n");
    home.write("config/x.CFG", "[Configurator]\nPage Name=Upper\n\n");
    home.write("config/x.y.cfg", "[Configurator]\nPage Name=Dotted\n\n");
    ASSERT_EQ(CfgGetPages(&pages), 1);
    std::vector<PageView> want{{"Dotted", 0, {"x.y.cfg"}, 1}};
    EXPECT_EQ(view(pages), want);
    ObjRelease(&pages);
}

TEST_F(CfgPage, MissingConfigDirectoryFails) {
    fs::remove_all(home.file("config"));
    ListO* pages = nullptr;
    EXPECT_EQ(CfgGetPages(&pages), 0);
    EXPECT_EQ(pages, nullptr);
    EXPECT_EQ(CfgGetSafeRemotePages(&pages), 0);
    EXPECT_EQ(pages, nullptr);
}

TEST_F(CfgPage, ReleaseNameFromFirstLine) {
    char* release = nullptr;
    EXPECT_EQ(CfgGetRelease(&release), 0); // no RELEASEDEF: silent failure
    EXPECT_TRUE(gTraces.empty());
    EXPECT_EQ(CfgGetHalvorenVersion(&release), 0);
    EXPECT_EQ(release, nullptr);

    fs::create_directory(home.file("RELEASEDEF")); // a directory is no release file
    EXPECT_EQ(CfgGetRelease(&release), 0);
    EXPECT_TRUE(gTraces.empty());
    fs::remove(home.file("RELEASEDEF"));

    // An empty file can be opened but has no first line, and unlike the two cases above this
    // failure is traced. Those silent cases must run first, since their checks need gTraces to be
    // empty.
    home.write("RELEASEDEF", "");
    EXPECT_EQ(CfgGetRelease(&release), 0);
    EXPECT_TRUE(traced("Failed to read release name"));

    home.write("RELEASEDEF", "R1\nsecond line\n");
    ASSERT_EQ(CfgGetRelease(&release), 1);
    EXPECT_EQ(take(release), "R1");

    // A first line longer than the buffer is cut; the rest of the file is never read.
    home.write("RELEASEDEF", std::string(3000, 'r') + "\nnext\n");
    ASSERT_EQ(CfgGetRelease(&release), 1);
    // 1023 characters and the terminating NUL fill 1024 bytes.
    EXPECT_EQ(take(release), std::string(1023, 'r'));
}

TEST_F(CfgPage, VersionLine) {
    // The version number splits at the thousands, with the remainder padded to two digits: 8005
    // gives 8 and 5, printed 8.05, while 7040 gives 7 and 40, printed 7.40.
    struct Case {
        int32_t version;
        int32_t build;
        const char* line;
    } cases[] = {{8005, 12, "Version 8.05 Build 12 Release R1"},
                 {6003, 0, "Version 6.03 Build 0 Release R1"},
                 {7040, 3, "Version 7.40 Build 3 Release R1"}};
    home.write("RELEASEDEF", "R1\n");
    for (const Case& c : cases) {
        // Rewritten for each case within one process, so the call must see the file's current
        // values, not those of an earlier round.
        home.write("config/version.cfg", "[Details]\nHVVersion=" + std::to_string(c.version) +
                                             "\nHVBuildLevel=" + std::to_string(c.build) + "\n\n");
        char* line = nullptr;
        ASSERT_EQ(CfgGetHalvorenVersion(&line), 1) << c.version;
        EXPECT_EQ(take(line), c.line);
    }
}

TEST_F(CfgPage, SystemDescriptionMatchesUname) {
    char* text = nullptr;
    ASSERT_EQ(CfgGetSystemVersion(&text), 1);
    EXPECT_EQ(take(text),
              shell("echo \"$(uname -s) Release $(uname -r) Version $(uname -v) on a $(uname -m)\""));

    char* name = nullptr;
    char* release = nullptr;
    // Null for the third result means the caller does not want it; the call still succeeds and
    // fills the other two.
    ASSERT_EQ(CfgGetSystemVersionInfo(&name, &release, nullptr), 1);
    EXPECT_EQ(take(name), shell("uname -s"));
    EXPECT_EQ(take(release), shell("uname -r"));
}

TEST_F(CfgPage, MachineNameAndHostDetails) {
    char* name = nullptr;
    ASSERT_EQ(CfgGetHalvorenName(&name), 1);
    EXPECT_FALSE(take(name).empty());

    EXPECT_EQ(CfgGetHostDetails(nullptr), 0);
    HostDetailsO* details = nullptr;
    ASSERT_EQ(CfgGetHostDetails(&details), 1);
    ASSERT_TRUE(ObjCheckType(details, HOST_DETAILS_MAGIC));
    // Host names and aliases differ between machines, so the test checks that the list exists and
    // not what it holds.
    EXPECT_NE(details->aliases, nullptr);
    ObjRelease(&details);
}

} // namespace
