// The plug-in information table in a temporary home: merges that create, refuse or update
// the table, the ownership of method rules, removal, older method rules, a saved table
// merged back, virtual-client tables (and the client names refused before any path is
// made), a failed write that leaves the old table, and the locale files for the GUI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "core/strbase.h"
#include "pkgtest.h"
#include "plugin/plgpath.h"
#include "plugin/plgpit.h"

namespace {

using pkgtest::PkgTest;

class PlgPit : public PkgTest {
protected:
    int merge(const hvpack::Package& package) {
        PitIconsAndMethodsO* table = nullptr;
        ListO* plugins = nullptr;
        hvpack::BuildTable(package, &table, &plugins);
        if (package.appendMethods == 1) {
            PlgInstallValueO* append = nullptr;
            ObjCreate(&append, PlgInstallValueO, APPEND_METHODS_MAGIC, APPEND_METHODS_FORMAT,
                      MemGetDefaultPoolId());
            append->value = 1;
            ListSetCookie(table->methodRules, append);
            ObjRelease(&append);
        }
        int result = PitMerge(plugins, table);
        ObjRelease(&table);
        ObjRelease(&plugins);
        return result;
    }
    /* The labels of the table's method rules, in order. */
    std::vector<std::string> labels(const std::string& dir = "pit") {
        std::vector<std::string> out;
        void* table = nullptr;
        if (PlgInstallReadObjectFile(&table, home.file(dir + "/IconsAndMethods").c_str(),
                                     PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT))
            for (ListNodeO* n = static_cast<PitIconsAndMethodsO*>(table)->methodRules->first; n; n = n->next)
                out.push_back(static_cast<PitMethodRuleExtO*>(n->item)->label);
        ObjRelease(&table);
        return out;
    }
    /* Plug-in names with their versions, in order. */
    std::vector<std::string> plugins(const std::string& dir = "pit") {
        std::vector<std::string> out;
        void* list = nullptr;
        if (PlgInstallReadObjectFile(&list, home.file(dir + "/InstalledPlugins").c_str(), LIST_MAGIC,
                                     LIST_FORMAT))
            for (ListNodeO* n = static_cast<ListO*>(list)->first; n; n = n->next) {
                auto* p = static_cast<PitPluginDetailsO*>(n->item);
                out.push_back(std::string(p->name) + " " + std::to_string(p->major) + "." +
                              std::to_string(p->minor));
            }
        ObjRelease(&list);
        return out;
    }
};

hvpack::Package alphaAndBeta() {
    hvpack::Package package;
    package.plugins = {{100, "Alpha"}, {200, "Beta"}};
    package.rules = {{1, -1, "alpha old", "Alpha", 1},
                     {1, 100 + 999, "gui 1099", "GUI", 14},
                     {1, 100 + 1000, "gui 1100", "GUI", 14},
                     {1, 100, "gui action 13", "GUI", 13},
                     {1, -1, "beta", "Beta", 1}};
    package.iconRules = {{1, 2, 3, 4, 5}};
    package.icons = {{7, "seven"}};
    return package;
}

hvpack::Package alphaAgain() {
    hvpack::Package package;
    package.plugins = {{100, "Alpha", 2, 3}};
    package.rules = {{1, -1, "alpha new", "Alpha", 1}};
    package.iconRules = {{1, 2, 3, 4, 5}};
    package.icons = {{7, "seven again"}};
    return package;
}

TEST_F(PlgPit, MergeCreatesThenUpdatesKeepingPlacesAndOwnership) {
    ASSERT_EQ(merge(alphaAndBeta()), 1);
    EXPECT_TRUE(exists("pit/IconsAndMethods") && exists("pit/InstalledPlugins") && exists("pit/version"));
    EXPECT_TRUE(hvtest::Traced("No pit files exist. Creating a brand new pit."));
    EXPECT_EQ(plugins(), (std::vector<std::string>{"Alpha 1.0", "Beta 1.0"}));
    // Re-installed Alpha keeps its place and takes the new versions; its rules are replaced,
    // the "GUI" rule of action 14 at id + 999 with them, the one at id + 1000 is not Alpha's.
    ASSERT_EQ(merge(alphaAgain()), 1);
    EXPECT_EQ(plugins(), (std::vector<std::string>{"Alpha 2.3", "Beta 1.0"}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"alpha new", "gui 1100", "gui action 13", "beta"}));
    // Asked to append, the package's rules come first and nothing is taken away.
    hvpack::Package append = alphaAgain();
    append.rules = {{1, -1, "alpha appended", "Alpha", 1}};
    append.appendMethods = 1;
    ASSERT_EQ(merge(append), 1);
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"alpha appended", "alpha new", "gui 1100", "gui action 13", "beta"}));
    // The plug-in's name is matched without regard to case; the entry keeps its own name.
    hvpack::Package upper;
    upper.plugins = {{100, "ALPHA", 3, 0}};
    upper.appendMethods = 1;
    ASSERT_EQ(merge(upper), 1);
    EXPECT_EQ(plugins(), (std::vector<std::string>{"Alpha 3.0", "Beta 1.0"}));
    // The version file holds the table's version, and the copies were taken.
    void* table = nullptr;
    ASSERT_EQ(PlgInstallReadObjectFile(&table, home.file("pit/IconsAndMethods").c_str(),
                                       PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT),
              1);
    auto* read = static_cast<PitIconsAndMethodsO*>(table);
    EXPECT_EQ(text("pit/version"), std::to_string(read->version) + "\n");
    EXPECT_EQ(read->iconRules->count, 1); /* the same rule once */
    ASSERT_EQ(read->icons->count, 1);
    ObjRelease(&table);
    EXPECT_NE(
        hvtest::RunProgram("/bin/sh", {"-c", "ls \"$0\"/pit.old", home.path()}).out.find("IconsAndMethods."),
        std::string::npos);
    // Removal takes the plug-in and every rule that belongs to it.
    ASSERT_EQ(PitRemovePlugin(100), 1);
    EXPECT_EQ(plugins(), (std::vector<std::string>{"Beta 1.0"}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"gui 1100", "gui action 13", "beta"}));
}

TEST_F(PlgPit, MergeWithOnlyAVersionFileFailsAndChangesNothing) {
    home.write("pit/version", "12\n");
    const std::string before = listing();
    EXPECT_EQ(merge(alphaAndBeta()), 0);
    EXPECT_EQ(listing(), before);
    EXPECT_TRUE(hvtest::TracedContaining("Failed to read existing PIT from '"));
    EXPECT_TRUE(hvtest::Traced("Failed to get pit objects. Merged failed."));
}

// A write that fails part-way leaves the table that was there, whole and readable.
TEST_F(PlgPit, FailedWriteLeavesTheOldTable) {
    ASSERT_EQ(merge(alphaAndBeta()), 1);
    const std::string icons = text("pit/IconsAndMethods");
    const std::string list = text("pit/InstalledPlugins");
    const std::string version = text("pit/version");
    ASSERT_EQ(mkdir(home.file("pit/InstalledPlugins.new").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(home.file("pit/InstalledPlugins.new/x").c_str(), 0700), 0);
    EXPECT_EQ(merge(alphaAgain()), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to create new pit"));
    EXPECT_EQ(text("pit/IconsAndMethods"), icons);
    EXPECT_EQ(text("pit/InstalledPlugins"), list);
    EXPECT_EQ(text("pit/version"), version);
    EXPECT_EQ(plugins(), (std::vector<std::string>{"Alpha 1.0", "Beta 1.0"}));
}

TEST_F(PlgPit, OlderMethodRulesAndASavedTable) {
    // Older rules: fields move down by one, the cookie's booleans add the multiple-selection bit.
    ListO* rules = nullptr;
    ASSERT_EQ(ListCreateFromPool(&rules, 0, MemGetDefaultPoolId()), 1);
    ListO* multiple = nullptr;
    ASSERT_EQ(ListCreateFromPool(&multiple, OBJ_BOOLEAN_MAGIC, MemGetDefaultPoolId()), 1);
    for (int i = 0; i < 2; ++i) {
        PitMethodRuleO* old = nullptr;
        ASSERT_EQ(ObjCreate(&old, PitMethodRuleO, PIT_METHOD_RULE_MAGIC, PIT_METHOD_RULE_FORMAT,
                            MemGetDefaultPoolId()),
                  1);
        old->dropped = 99;
        for (int v = 0; v < 5; ++v)
            old->values[v] = 10 * i + v;
        old->label = StrDuplicateIntoPool(i == 0 ? "Default" : "Other", MemGetDefaultPoolId());
        old->service = StrDuplicateIntoPool("Gamma", MemGetDefaultPoolId());
        old->action = 5;
        old->flags = 1;
        ListAddLastItem(rules, old);
        ObjRelease(&old);
        ObjBooleanO* flag = nullptr;
        ObjBooleanCreate(&flag, i == 1);
        ListAddLastItem(multiple, flag);
        ObjRelease(&flag);
    }
    ListSetCookie(rules, multiple);
    ObjRelease(&multiple);
    ASSERT_EQ(PitConvertMethodsToNewFormat(&rules), 1);
    ASSERT_EQ(rules->count, 2);
    auto* first = static_cast<PitMethodRuleExtO*>(rules->first->item);
    auto* second = static_cast<PitMethodRuleExtO*>(rules->last->item);
    EXPECT_TRUE(PlgInstallHasShape(first, PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT));
    EXPECT_EQ(first->nodeType, 0);
    EXPECT_EQ(second->condition, 14);
    EXPECT_STREQ(first->service, "Gamma");
    EXPECT_EQ(first->flags, 1);
    EXPECT_EQ(second->flags, 3);
    ObjRelease(&rules);

    // A saved table merged into the machine's: its plug-in and missing rules come across,
    // rules of node type -1 and of the core plug-in do not, nor rules the new table holds.
    hvpack::Package saved;
    saved.plugins = {{300, "Gamma"}, {200, "Beta"}};
    saved.rules = {{4, -1, "gamma", "Gamma", 2},
                   {-1, -1, "any node", "Gamma", 2},
                   {4, -1, "core", "Core Plugin", 2},
                   {1, -1, "beta", "Beta", 1}};
    saved.icons = {{9, "nine"}, {7, "old seven"}};
    ASSERT_EQ(merge(saved), 1);
    ASSERT_EQ(hvtest::RunProgram("/bin/cp", {"-r", home.file("pit"), home.file("saved")}).status, 0);
    ASSERT_EQ(hvtest::RunProgram("/bin/rm", {"-r", home.file("pit")}).status, 0);
    ASSERT_EQ(merge(alphaAndBeta()), 1);
    ASSERT_EQ(PitAddInstalledPluginsAndMethods(home.file("saved").c_str()), 1);
    EXPECT_EQ(plugins(), (std::vector<std::string>{"Alpha 1.0", "Beta 1.0", "Gamma 1.0"}));
    std::vector<std::string> now = labels();
    EXPECT_EQ(now.front(), "gamma");
    EXPECT_EQ(std::count(now.begin(), now.end(), "beta"), 1);
    EXPECT_EQ(std::count(now.begin(), now.end(), "any node"), 0);
    EXPECT_EQ(std::count(now.begin(), now.end(), "core"), 0);
    // A saved directory that cannot be read changes nothing.
    const std::string before = listing();
    EXPECT_EQ(PitAddInstalledPluginsAndMethods(home.file("missing").c_str()), 0);
    EXPECT_EQ(listing(), before);
}

// Virtual clients: a good name gets its table, configuration files and icons; a name that
// is not a machine name (or such a name with a number in parentheses) is refused before any
// path is made from it.
TEST_F(PlgPit, VirtualClientTablesAndRefusedNames) {
    hvpack::Package package = alphaAndBeta();
    package.table = true;
    package.files = {{"config/alpha.cfg", "[A]\nk=1\n"}, {"bin/alpha", "program"}};
    package.configFiles = {{"cfg/beta.cfg", "[B]\nk=2\n"}};
    DistributionModuleExO* module = nullptr;
    ASSERT_TRUE(hvpack::BuildEx(package, &module));
    const std::string before = listing();
    for (const char* bad : {"../x", "..", ".", "a/b", "", "x y"}) {
        EXPECT_EQ(PitInstallClusterPluginConfig(module, bad), 0) << bad;
        EXPECT_EQ(listing(), before) << bad;
    }
    ASSERT_EQ(PitInstallClusterPluginConfig(module, "vc-1.example_a"), 1);
    /* a second virtual client of a name in use is told apart by "(2)" */
    ASSERT_EQ(PitInstallClusterPluginConfig(module, "Mail_Server(2)"), 1);
    EXPECT_EQ(text("config/vmachines/Mail_Server(2)/alpha.cfg"), "[A]\nk=1\n");
    ObjRelease(&module);
    const std::string dir = "pit/vmachines/vc-1.example_a";
    for (const char* file : {"IconsAndMethods", "InstalledPlugins", "PitMethods", "PitIcons", "version"})
        EXPECT_TRUE(exists(dir + "/" + file)) << file;
    EXPECT_EQ(text("config/vmachines/vc-1.example_a/alpha.cfg"), "[A]\nk=1\n");
    EXPECT_EQ(text("config/vmachines/vc-1.example_a/beta.cfg"), "[B]\nk=2\n");
    EXPECT_FALSE(exists("config/vmachines/vc-1.example_a/alpha"));
    EXPECT_EQ(text("gui/CachedPits/Icons/7.bmp"), "seven");
    EXPECT_EQ(plugins(dir), (std::vector<std::string>{"Alpha 1.0", "Beta 1.0"}));
    EXPECT_FALSE(exists("pit/IconsAndMethods")); /* the machine's own table is not touched */
}

TEST_F(PlgPit, LocaleFilesAndBrowseDetails) {
    home.write("locale/English/locale5000.ctl", "500001 \"text\"\n");
    home.write("locale/English/help/deep.hlp", "deep");
    home.write("locale/English/locale.ctl", "2 \"system\"\n");
    home.write("locale/logs.ctl", "2 \"logs\"\n");
    home.write("locale/empty.ctl", "");
    ListO* files = nullptr;
    ASSERT_EQ(PlgBuildLocaleFilesObject(&files), 1);
    std::vector<std::string> found;
    for (ListNodeO* n = files->first; n; n = n->next) {
        auto* file = static_cast<HelpFileO*>(n->item);
        char* dir = nullptr;
        ConvertComponentListToPath(&dir, file->directory);
        found.push_back(std::string(dir) + " " + file->name + " " + std::to_string(file->data.size));
        MemFree(&dir);
    }
    ObjRelease(&files);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"./English locale5000.ctl 14", "./English/help deep.hlp 4"}));

    // Browse details ride in the extension list of the plug-in list.
    ListO* list = nullptr;
    ASSERT_EQ(ListCreateFromPool(&list, PIT_PLUGIN_DETAILS_MAGIC, MemGetDefaultPoolId()), 1);
    PitBrowseSystemListExtO* ext = nullptr;
    ASSERT_EQ(ObjCreate(&ext, PitBrowseSystemListExtO, PIT_BROWSE_SYSTEM_LIST_EXT_MAGIC,
                        PIT_BROWSE_SYSTEM_LIST_EXT_FORMAT, MemGetDefaultPoolId()),
              1);
    ListCreateFromPool(&ext->list, PIT_BROWSE_SYSTEM_MAGIC, MemGetDefaultPoolId());
    PitBrowseSystemO* browse = nullptr;
    ObjCreate(&browse, PitBrowseSystemO, PIT_BROWSE_SYSTEM_MAGIC, PIT_BROWSE_SYSTEM_FORMAT,
              MemGetDefaultPoolId());
    browse->id = 42;
    ListAddLastItem(ext->list, browse);
    ObjRelease(&browse);
    ListO* extensions = nullptr;
    ListSetExtensionItem(&extensions, ext);
    ObjRelease(&ext);
    ListSetCookie(list, extensions);
    ObjRelease(&extensions);
    PitBrowseSystemO* got = nullptr;
    EXPECT_EQ(PitGetPluginBrowseDetails(&got, list, 42), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->id, 42);
    ObjRelease(&got);
    EXPECT_EQ(PitGetPluginBrowseDetails(&got, list, 43), 0);
    EXPECT_EQ(PitPluginInstalled(list, 42, nullptr, nullptr), 0);
    ObjRelease(&list);
}

} // namespace
