// The GUI's cache of servers' plug-in tables, in-process with a home of the suite's own:
// storing a table, merging icon rules into the local table, methods, icons, help and locale
// files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "coretest.h"
#include "gui/guipit.h"
#include "gui/guitree.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "plugin/plgpath.h"
#include "plugin/plgpit.h"

namespace {

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

// Null passes through, so a rule can leave its description out.
char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// Hands the item over to the list. The pointer is passed by value, so the caller's copy is not
// cleared and must not be released again.
void push(ListO* list, void* item) {
    ListAddLastItem(list, item);
    ObjRelease(&item);
}

ListO* newList() {
    return ListNewFromPool(0, MemGetDefaultPoolId());
}

// Four values to match, then the icon number. A -1 matches anything: the rule 1000005, -1, -1, -1,
// 7 answers a lookup of 1000005, 3, 4, 5 with icon 7.
PitIconRuleO* iconRule(int32_t a, int32_t b, int32_t c, int32_t d, int32_t icon) {
    auto* r = make<PitIconRuleO>(PIT_ICON_RULE_MAGIC, PIT_ICON_RULE_FORMAT);
    int32_t values[5] = {a, b, c, d, icon};
    for (int i = 0; i < 5; ++i)
        r->values[i] = values[i];
    return r;
}

// The tables below fill this by position, so the order of the fields matters. In the four leading
// numbers -1 stands for any value. A flags value of 1 asks for confirmation and 2 allows several
// selected nodes.
struct Rule {
    int32_t itemType, status, open, tick;
    const char* name;
    const char* description;
    const char* service;
    int32_t id, flags;
};

PitMethodRuleExtO* methodRule(const Rule& rule) {
    auto* r = make<PitMethodRuleExtO>(PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT);
    // Left open for each rule, so a match rests on the item type, status, open and tick values.
    r->nodeType = -1;
    r->qualifier1 = rule.itemType;
    r->qualifier2 = rule.status;
    r->qualifier3 = rule.open;
    r->condition = rule.tick;
    r->label = dup(rule.name);
    r->text1 = dup(rule.description);
    r->service = dup(rule.service);
    r->action = rule.id;
    r->flags = rule.flags;
    return r;
}

/* A small BMP: the file header, an info header and one pixel. */
std::string bitmap() {
    std::string b = "BM";
    // Shifting writes the low byte first whatever the host's byte order: 58 becomes 3a 00 00 00.
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto le16 = [&](uint16_t v) {
        b.push_back(static_cast<char>(v & 0xff));
        b.push_back(static_cast<char>(v >> 8));
    };
    // The total is 14 bytes of file header, 40 of info header and 4 of pixel data, which makes 58.
    // The pixels start after both headers, at 54.
    le32(58);
    le32(0);
    le32(54);
    le32(40);
    le32(1);
    le32(1);
    le16(1);
    le16(24);
    le32(0);
    // One pixel at 24 bits takes 3 bytes, and a BMP row is padded to a multiple of 4.
    le32(4);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    // The length is given because the bytes contain zeros; without it the string would end at the
    // first one.
    b += std::string("\xff\x00\x00\x00", 4);
    return b;
}

// Copies by length, not as text, since bitmaps and serialised tables contain zero bytes. The copy
// comes from the pool and belongs to the object that holds data.
void setData(ObjDataT* data, const std::string& bytes) {
    data->size = static_cast<int32_t>(bytes.size());
    data->data = MemAllocateFromPool(static_cast<int64_t>(bytes.size()), MemGetDefaultPoolId());
    memcpy(data->data, bytes.data(), bytes.size());
}

// The directory is kept as a list of components, one for each entry of dirs, so a test can put
// ".." in as a component of its own.
HelpFileO* helpFile(const char* name, std::vector<const char*> dirs, const std::string& bytes) {
    auto* h = make<HelpFileO>(HELP_FILE_MAGIC, HELP_FILE_FORMAT);
    h->name = dup(name);
    h->directory = newList();
    for (const char* d : dirs) {
        PathComponentO* c = nullptr;
        PathComponentCreate(&c, d, 0);
        push(h->directory, c);
    }
    setData(&h->data, bytes);
    return h;
}

/* rawTable - a serialised table with one icon rule, the given method rules, one icon and help files */
RawPitFileO* rawTable(int32_t version, std::vector<Rule> rules, std::vector<HelpFileO*> help = {}) {
    auto* table = make<PitIconsAndMethodsO>(PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT);
    table->version = version;
    table->iconRules = newList();
    // The rule names icon 7, the number of the one bitmap added below, so rule and icon belong
    // together.
    push(table->iconRules, iconRule(1000005, -1, -1, -1, 7));
    table->methodRules = newList();
    for (const Rule& r : rules)
        push(table->methodRules, methodRule(r));
    table->icons = newList();
    auto* icon = make<PitIconO>(PIT_ICON_MAGIC, PIT_ICON_FORMAT);
    icon->number = 7;
    setData(&icon->bitmap, bitmap());
    push(table->icons, icon);
    table->helpFiles = newList();
    // The table takes over the help files, so a caller passes fresh ones and does not release
    // them.
    for (HelpFileO* h : help)
        push(table->helpFiles, h);
    auto* raw = make<RawPitFileO>(RAW_PIT_FILE_MAGIC, RAW_PIT_FILE_FORMAT);
    // The size is measured first, so the buffer fits exactly and the write must report the same
    // count.
    const int32_t size = ObjSerializedSize(table);
    raw->data.data = MemAllocateFromPool(size, MemGetDefaultPoolId());
    raw->data.size = size;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(ObjSerializeToMemorySized(table, raw->data.data, size), size);
    // From here on raw holds plain bytes that no longer depend on the table.
    ObjRelease(&table);
    return raw;
}

// Returns standard output only, and an empty string if the command cannot be started. The callers
// look for expected words in it, so such a failure shows up as a failed check.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

class GuiPit : public hvtest::CoreTest {
protected:
    GuiPit() {
        checkBlocks_ = false;
        // Set before SetUp runs, for the tests that look for trace lines.
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    static void SetUpTestSuite() { home_ = new hvtest::TempHome; }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    /* The local machine's own table, as an installed package leaves it. */
    void writeLocalTable() {
        auto* local = make<PitIconsAndMethodsO>(PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT);
        local->version = 5;
        local->iconRules = newList();
        push(local->iconRules, iconRule(1000001, -1, -1, -1, 3));
        local->methodRules = newList();
        // The version is kept in a file beside the table as well as inside it. Both start at 5, so
        // a later change of the file shows that the table was rewritten.
        home_->write("pit/version", "5\n");
        ASSERT_EQ(ObjSerializeToFile(local, home_->file("pit/IconsAndMethods").c_str()), 1);
        ObjRelease(&local);
    }
    // Reads the table back from disk, so it shows what was really stored. A table that cannot be
    // read gives an empty list, which fails a comparison with expected rules.
    std::vector<std::vector<int32_t>> localIconRules() {
        PitIconsAndMethodsO* table = nullptr;
        std::vector<std::vector<int32_t>> rules;
        if (ObjReconstructFromFile(reinterpret_cast<void**>(&table),
                                   home_->file("pit/IconsAndMethods").c_str()) == 1)
            for (ListNodeO* n = table->iconRules->first; n != nullptr; n = n->next) {
                auto* r = static_cast<PitIconRuleO*>(n->item);
                // Copies the five numbers out, because the table is released before the function
                // returns.
                rules.emplace_back(r->values, r->values + 5);
            }
        ObjRelease(&table);
        return rules;
    }
    static hvtest::TempHome* home_;
};

hvtest::TempHome* GuiPit::home_ = nullptr;

TEST_F(GuiPit, StoresARemoteTableAndMergesItsIconRulesOnce) {
    writeLocalTable();
    // One good help file and two that try to leave the help directory, one through its directories
    // and one through its name.
    RawPitFileO* raw = rawTable(1234, {{-1, -1, -1, -1, "Open", nullptr, "GUI", 1, 0}},
                                {helpFile("h.html", {".", "sub"}, "<p>help</p>"),
                                 helpFile("x", {"..", "x"}, "bad"), helpFile("../y", {"."}, "bad")});
    ASSERT_EQ(PitUpdate("remote1", raw), 1);
    int32_t version = 0;
    EXPECT_EQ(PitGetVersion(&version, "remote1"), 1);
    EXPECT_EQ(version, 1234);
    // The number comes from inside the serialised table and ends up in the server's TimeStamp
    // file.
    EXPECT_EQ(hvtest::ReadFile(home_->file("gui/CachedPits/remote1/TimeStamp")), "1234\n");
    // The file command judges by content, so this checks the stored bytes and not just the name.
    EXPECT_NE(run("file -b " + home_->file("gui/CachedPits/Icons/7.bmp")).find("PC bitmap"),
              std::string::npos);
    EXPECT_EQ(hvtest::ReadFile(home_->file("help/sub/h.html")), "<p>help</p>");
    /* Help names and directories from a server stay leaf names below help. */
    EXPECT_NE(access(home_->file("x/x").c_str(), F_OK), 0);
    // Joined to help as it stands, "../y" would land at y in the home, and the directories ".."
    // and "x" would put the other file at x/x.
    EXPECT_NE(access(home_->file("y").c_str(), F_OK), 0);
    EXPECT_NE(access(home_->file("help/../y").c_str(), F_OK), 0);

    // The order counts in this comparison: the remote rule goes in front of the local one.
    const std::vector<std::vector<int32_t>> merged{{1000005, -1, -1, -1, 7}, {1000001, -1, -1, -1, 3}};
    EXPECT_EQ(localIconRules(), merged);
    EXPECT_TRUE(hvtest::Traced("Local Pit updated with remote icon rules"));
    ASSERT_EQ(PitUpdate("remote1", raw), 1);
    EXPECT_EQ(localIconRules(), merged); /* the same table again adds nothing */
    // The merge gave the local table a version of its own in place of 5.
    EXPECT_NE(hvtest::ReadFile(home_->file("pit/version")), "5\n");

    /* The local machine's own table is cached but not merged into itself. */
    home_->write("before", hvtest::ReadFile(home_->file("pit/IconsAndMethods")));
    ASSERT_EQ(PitUpdate(SysLocalMachineName(), raw), 1);
    EXPECT_EQ(
        run("cmp " + home_->file("before") + " " + home_->file("pit/IconsAndMethods") + " && echo same"),
        "same\n");

    /* Unsafe server names and damaged tables write nothing. */
    EXPECT_EQ(PitUpdate("../evil", raw), 0);
    EXPECT_NE(access(home_->file("gui/evil").c_str(), F_OK), 0);
    // Shortening the size cuts the table off after 10 bytes while the buffer itself stays whole.
    raw->data.size = 10;
    EXPECT_EQ(PitUpdate("remote2", raw), 0);
    // The damaged table was refused before anything was cached, so there is no version to find.
    EXPECT_EQ(PitGetVersion(&version, "remote2"), 0);
    raw->data.size = 0;
    ObjRelease(&raw);
}

TEST_F(GuiPit, TheTableAnInstalledPackageWroteIsCachedAsItStands) {
    /* The plug-in framework's merge writes pit/IconsAndMethods as a package install does. */
    hvtest::RunProgram("/bin/rm", {"-rf", home_->file("pit")});
    hvpack::Package package;
    package.plugins = {{1000, "Files"}};
    package.rules = {{1, 1000005, "Open", "Files", 1}};
    package.iconRules = {{1000005, -1, -1, -1, 21}};
    package.icons = {{21, bitmap()}};
    PitIconsAndMethodsO* table = nullptr;
    ListO* plugins = nullptr;
    ASSERT_TRUE(hvpack::BuildTable(package, &table, &plugins));
    ASSERT_EQ(PitMerge(plugins, table), 1);
    ObjRelease(&table);
    ObjRelease(&plugins);
    // Taken before PitUpdate, which rewrites this very file when it merges the remote icon rules.
    const std::string bytes = hvtest::ReadFile(home_->file("pit/IconsAndMethods"));
    /* the version the merge gave the table: caching a remote table then merges its icon rules
     * into the local one, which takes a new version of its own */
    const std::string merged = hvtest::ReadFile(home_->file("pit/version"));
    auto* raw = make<RawPitFileO>(RAW_PIT_FILE_MAGIC, RAW_PIT_FILE_FORMAT);
    // The file's bytes are passed on unchanged, as the raw table of a server.
    setData(&raw->data, bytes);

    ASSERT_EQ(PitUpdate("pkgserver", raw), 1);
    // The cached time stamp is the version the merge wrote, not the newer one that the local table
    // has by now.
    EXPECT_EQ(hvtest::ReadFile(home_->file("gui/CachedPits/pkgserver/TimeStamp")), merged);
    EXPECT_NE(run("file -b " + home_->file("gui/CachedPits/Icons/21.bmp")).find("PC bitmap"),
              std::string::npos);
    // The package's method rule names 1000005, and that is what makes the server count as having
    // the plug-in.
    EXPECT_EQ(GuiPitHasClientPlugin("pkgserver", 1000005), 1);

    /* For the local machine the cache is written and the local table left byte for byte. */
    home_->write("before", hvtest::ReadFile(home_->file("pit/IconsAndMethods")));
    ASSERT_EQ(PitUpdate(SysLocalMachineName(), raw), 1);
    EXPECT_EQ(
        run("cmp " + home_->file("before") + " " + home_->file("pit/IconsAndMethods") + " && echo same"),
        "same\n");
    ObjRelease(&raw);
}

// The status and tick given here are what the status and tick columns of a Rule are matched
// against.
GuiSelectedNodeInfoO* selectedNode(int32_t type, int32_t status, int32_t ticked) {
    auto* info = make<GuiSelectedNodeInfoO>(GUI_SELECTED_NODE_INFO_MAGIC, GUI_SELECTED_NODE_INFO_FORMAT);
    info->data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    info->data->view.value = type;
    info->data->integer = status;
    info->data->flag2 = ticked;
    return info;
}

// Joins name and id and keeps the list's order, so one comparison covers content and sequence. A
// null list gives no names.
std::vector<std::string> methodNames(ListO* methods) {
    std::vector<std::string> names;
    for (ListNodeO* n = methods != nullptr ? methods->first : nullptr; n != nullptr; n = n->next) {
        auto* m = static_cast<PitMethodO*>(n->item);
        names.push_back(std::string(m->name) + ":" + std::to_string(m->methodId));
    }
    return names;
}

TEST_F(GuiPit, MethodsForASelectionFollowTheRules) {
    RawPitFileO* raw =
        rawTable(77, {
                         {5, -1, -1, -1, "Backup", "backs up", "Files", 10, 1},
                         {5, -1, -1, -1, "Backup", nullptr, "Files", 11, 0},  /* same name: the first wins */
                         {5, -1, -1, 1, "Restore", nullptr, "Files", 12, 2},  /* ticked nodes only */
                         {6, -1, -1, -1, "Restore", nullptr, "Files", 12, 2}, /* completes the count */
                         {-1, -1, -1, -1, "Properties", nullptr, "Files", 14, 0},
                         {-1, -1, -1, -1, "Default", nullptr, "Files", 14, 0},
                         {-1, -1, -1, -1, "Hidden", nullptr, "GUI", 58, 2},
                     });
    ASSERT_EQ(PitUpdate("server1", raw), 1);
    ObjRelease(&raw);

    ListO* selected = newList();
    ListO* methods = nullptr;
    EXPECT_EQ(PitGetMethods(&methods, "server1", 1, selected, 0, 1), 0);
    EXPECT_EQ(methodNames(methods), std::vector<std::string>{}); /* nothing selected: not even Help */
    ObjRelease(&methods);

    push(selected, selectedNode(5, 1, 0));
    EXPECT_EQ(PitGetMethods(&methods, "server1", 1, selected, 0, 5), 0);
    // For an unticked node of type 5, the first Backup rule wins over the second, and both Restore
    // rules drop out, one for the tick and one for type 6. Properties leads although it stands
    // later in the table. Default and Hidden are not listed, and Help comes last without a rule in
    // the table.
    EXPECT_EQ(methodNames(methods), (std::vector<std::string>{"Properties:14", "Backup:10", "Help:13"}));
    // The second entry is Backup, whose flags of 1 show up as confirm.
    auto* first = static_cast<PitMethodO*>(methods->first->next->item);
    EXPECT_EQ(first->confirm, 1);
    EXPECT_STREQ(first->address->machineName, "server1");
    EXPECT_STREQ(first->address->serviceName, "Files");
    // The last argument of PitGetMethods, 5 in this call, is carried into the method's address.
    EXPECT_EQ(first->address->interfaceType, 5);
    char* text = nullptr;
    char* title = nullptr;
    ASSERT_EQ(PitMethodConfirmMessage(&text, &title, first), 1);
    // The method name "Backup" appears in lower case in both title and text. The two strings
    // belong to the caller.
    EXPECT_STREQ(title, "Confirm \"backup\" operation");
    EXPECT_STREQ(text, "Are you sure you wish to perform the method \"backup\" on the selected item(s)?");
    MemFree(&text);
    MemFree(&title);
    // Properties has no confirm flag, so the call answers 0 and leaves the text null.
    EXPECT_EQ(PitMethodConfirmMessage(&text, &title, static_cast<PitMethodO*>(methods->first->item)), 0);
    EXPECT_EQ(text, nullptr);
    ObjRelease(&methods);

    /* Two nodes, several selected: only rules allowed for several nodes; a rule for part of
     * the selection is completed by another of the same service and method id. */
    push(selected, selectedNode(6, 1, 0));
    // With the tick set, the first node meets the Restore rule for type 5, and the new node meets
    // the one for type 6. Together they cover the selection and give a single entry. Backup is
    // out, as it covers type 5 alone.
    static_cast<GuiSelectedNodeInfoO*>(selected->first->item)->data->flag2 = 1;
    EXPECT_EQ(PitGetMethods(&methods, "server1", 1, selected, 1, 1), 0);
    EXPECT_EQ(methodNames(methods), (std::vector<std::string>{"Restore:12"}));
    ObjRelease(&methods);

    PitMethodO* method = nullptr;
    // The Default rule is found here by its id 14, though the method list leaves it out. With the
    // several-nodes argument at 1, the next lookup finds no default and answers 4.
    EXPECT_EQ(PitGetDefaultMethod(&method, "server1", 1, selected, 0, 1), 0);
    EXPECT_EQ(method->methodId, 14);
    ObjRelease(&method);
    EXPECT_EQ(PitGetDefaultMethod(&method, "server1", 1, selected, 1, 1), 4);

    // The results tell two cases apart: 2 when nothing is cached for the server, and 1 when its
    // directory exists but holds no method rules.
    EXPECT_EQ(PitGetMethods(&methods, "unknown", 1, selected, 0, 1), 2);
    home_->write("gui/CachedPits/empty/TimeStamp", "1\n");
    EXPECT_EQ(PitGetMethods(&methods, "empty", 1, selected, 0, 1), 1);
    EXPECT_EQ(GuiPitHasClientPlugin("server1", 6), 1);
    // The rules with item type -1 match any node but do not count as knowing a plug-in, so 1099000
    // is not found.
    EXPECT_EQ(GuiPitHasClientPlugin("server1", 1099000), 0);
    ObjRelease(&selected);
}

TEST_F(GuiPit, IconsAreLookedUpByRuleAndNamedByTheirId) {
    RawPitFileO* raw = rawTable(88, {});
    ASSERT_EQ(PitUpdate("server2", raw), 1);
    ObjRelease(&raw);
    int32_t icon = 0;
    // The last three values are covered by the -1 entries of the rule, so the item type alone
    // decides.
    EXPECT_EQ(PitGetIconId(&icon, "server2", 1000005, 3, 4, 5), 0);
    EXPECT_EQ(icon, 7);
    // An item type without a rule gives 1, and a server without a cached table gives 2.
    EXPECT_EQ(PitGetIconId(&icon, "server2", 1000006, 0, 0, 0), 1);
    EXPECT_EQ(PitGetIconId(&icon, "nowhere", 1000005, 0, 0, 0), 2);
    char* path = nullptr;
    // The path is made from the icon number alone, with no server name, so servers share one icon
    // directory. The caller frees the path.
    ASSERT_EQ(PitGetIconName(&path, 7), 1);
    EXPECT_EQ(std::string(path), home_->file("gui/CachedPits/Icons/7.bmp"));
    MemFree(&path);
}

TEST_F(GuiPit, LocaleFilesSkipPluginsInstalledHereAndOldServers) {
    const char* local = SysLocalMachineName();
    ListO* plugins = newList();
    auto* installed = make<PitPluginDetailsO>(PIT_PLUGIN_DETAILS_MAGIC, PIT_PLUGIN_DETAILS_FORMAT);
    // The id 12000 matches the 12 in locale12.ctl: the file name carries the id divided by 1000,
    // as the trace line at the end shows.
    installed->id = 12000;
    installed->name = dup("Twelve");
    push(plugins, installed);
    home_->write("pit/InstalledPlugins", "");
    ASSERT_EQ(ObjSerializeToFile(plugins, home_->file("pit/InstalledPlugins").c_str()), 1);
    ObjRelease(&plugins);

    ListO* files = newList();
    // Of the six files two should arrive, locale13.ctl and logs.ctl. The others fall out for an
    // installed plug-in, a name that is not a .ctl file, a directory of just "." and a directory
    // that climbs up.
    push(files, helpFile("locale12.ctl", {".", "english"}, "twelve"));
    push(files, helpFile("locale13.ctl", {".", "english"}, "thirteen"));
    push(files, helpFile("logs.ctl", {".", "english"}, "logs"));
    push(files, helpFile("readme.txt", {".", "english"}, "no"));
    push(files, helpFile("locale14.ctl", {"."}, "garbage"));
    push(files, helpFile("locale15.ctl", {".", ".."}, "escape"));
    home_->write("config/version.cfg", "[Details]\nHVVersion=7039\n");
    // With version 7039 the call still answers 1, but writes nothing; 7040 is the first of the two
    // values that lets files through.
    EXPECT_EQ(PitUpdateLocaleFiles(local, files), 1);
    EXPECT_NE(access(home_->file("locale/english/locale13.ctl").c_str(), F_OK), 0);
    home_->write("config/version.cfg", "[Details]\nHVVersion=7040\n");
    // The same list is passed again, so the files must be left intact by the first call.
    EXPECT_EQ(PitUpdateLocaleFiles(local, files), 1);
    EXPECT_EQ(hvtest::ReadFile(home_->file("locale/english/locale13.ctl")), "thirteen");
    EXPECT_EQ(hvtest::ReadFile(home_->file("locale/english/logs.ctl")), "logs");
    EXPECT_NE(access(home_->file("locale/english/locale12.ctl").c_str(), F_OK), 0);
    EXPECT_NE(access(home_->file("locale/english/readme.txt").c_str(), F_OK), 0);
    EXPECT_NE(access(home_->file("locale15.ctl").c_str(), F_OK), 0);
    EXPECT_TRUE(hvtest::Traced("Garbage dir received '.'"));
    EXPECT_TRUE(hvtest::TracedContaining("Server has own install of plugin id 12. Ignoring 'locale12.ctl'"));
    ObjRelease(&files);
}

} // namespace
