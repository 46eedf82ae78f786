// The device screens' helpers in-process on synthetic device trees: templates applied to a
// device configuration, drive counts, shared drives in the overview, automatic
// configuration (device choice, bays, drives by serial number, performance options, the
// skip list) and template details.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "coretest.h"
#include "gui/guidev.h"
#include "hvtest.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"

namespace {

// The new object comes back with one reference, which belongs to the caller. Every test has to
// give it up, either by handing the object to add() or with ObjRelease at the end. ObjCreate takes
// the type itself as an argument, so the type, magic and format at a call have to belong together.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

// Null stays null, so a Device field left out, such as the serial number of a group node, is not
// turned into an empty string. Other texts are copied into the default pool because the tests pass
// string literals.
char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// Building a std::string from a null pointer is undefined, so a missing text becomes "(null)" and
// shows up as an ordinary mismatch in the assertion.
std::string str(const char* text) {
    return text != nullptr ? text : "(null)";
}

ListO* stanzaList() {
    return ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
}

// Category and name pick the stanza, and the text goes under its "Value" keyword, the same place
// optionValue() reads from.
void setOption(ListO* config, const char* category, const char* name, const char* value) {
    StnzListSetKeywordFromString(config, category, name, "Value", value, 1);
}

ListO* strings(std::vector<const char*> values) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* v : values) {
        // ListPushLastItem gets the address of the pointer and no release follows. Elsewhere
        // ListAddLastItem gets the pointer itself and the test still releases its own reference
        // afterwards.
        ObjStringO* s = ObjStringNew(v);
        ListPushLastItem(list, &s);
    }
    return list;
}

/* A device node: a drive (DRIVE_FD) or, with a drive count of 0 or more, a library (CHG_FD). */
struct Device {
    const char* server;
    const char* name;
    const char* vendor;
    const char* product;
    const char* serial;
    int32_t type = 1005100;
    int32_t deviceType = 1;
    // The count also selects the kind of node: device() builds a drive handle for -1, while 0
    // already gives a library with no drives.
    int32_t drives = -1;
    const char* ndmp = nullptr;
};

// Builds the three layers the helpers walk through: the node data, the device record in its
// object2, and the library or drive handle in the record's oDeviceFd. Server and name are stored
// in both node data and record. The caller owns the one reference returned.
GuiTreeDataO* device(const Device& d) {
    auto* data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    data->view.value = d.type;
    data->view.text = dup(d.name);
    data->server = dup(d.server);
    auto* devfd = make<DevMgrDevFdO>(DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT);
    devfd->oOptions = stanzaList();
    devfd->pszName = dup(d.name);
    devfd->lType = d.deviceType;
    devfd->pszMachine = dup(d.server);
    // Without a serial number or NDMP name the stanza is left out altogether rather than stored
    // empty, so the helpers see a device that really lacks the option.
    if (d.serial != nullptr)
        setOption(devfd->oOptions, "Device", "Serial Number", d.serial);
    if (d.ndmp != nullptr)
        setOption(devfd->oOptions, "NDMP", "Name", d.ndmp);
    if (d.drives >= 0) {
        auto* chg = make<ChgFdO>(CHG_FD_MAGIC, CHG_FD_FORMAT);
        chg->pszVendor = dup(d.vendor);
        chg->pszProduct = dup(d.product);
        chg->bOnline = 1;
        chg->lDrives = d.drives;
        devfd->oDeviceFd = chg;
    } else {
        auto* drive = make<DevDriveFdO>(DRIVE_FD_MAGIC, DRIVE_FD_FORMAT);
        drive->vendor = dup(d.vendor);
        drive->product = dup(d.product);
        devfd->oDeviceFd = drive;
    }
    data->object2 = devfd;
    return data;
}

// The list still belongs to the device record. What a test sets through it changes the node
// itself, and it must not be released.
ListO* configOf(GuiTreeDataO* data) {
    return static_cast<DevMgrDevFdO*>(data->object2)->oOptions;
}

// Takes over the caller's reference, which lets a fresh device() be passed straight in. A test
// that needs the data afterwards must call ObjIncRefCount first or reach it through the returned
// node. A null parent makes the node a root of the tree.
TreeNodeO* add(TreeO* tree, TreeNodeO* parent, GuiTreeDataO* data) {
    TreeNodeO* node =
        parent != nullptr ? TreeAddItem(data, parent, TREE_LAST_CHILD) : TreeAddRootItem(data, tree);
    ObjRelease(&data);
    return node;
}

GuiTreeDataO* dataOf(TreeNodeO* node) {
    return static_cast<GuiTreeDataO*>(node->object);
}

// Names come in sibling order, so comparing the result with a list checks the order of the
// children as well as which ones are there.
std::vector<std::string> childNames(TreeNodeO* node) {
    std::vector<std::string> names;
    for (TreeNodeO* c = node->firstChild; c != nullptr; c = c->next)
        names.push_back(str(dataOf(c)->view.text));
    return names;
}

// A missing stanza or value gives -1, which none of the tests sets, so -1 can be read as "not
// set".
int32_t optionValue(ListO* config, const char* name) {
    int32_t value = -1;
    StnzListGetInteger(&value, config, "Device", name, "Value", -1);
    return value;
}

// One temporary home serves the whole suite, so a file written by one test is still there for the
// tests that run after it. The home is created before the first test and deleted after the last.
class GuiDev : public hvtest::CoreTest {
protected:
    GuiDev() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    static void SetUpTestSuite() { home_ = new hvtest::TempHome; }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    static hvtest::TempHome* home_;
};

hvtest::TempHome* GuiDev::home_ = nullptr;

TEST_F(GuiDev, DefaultPerformanceOptionsComeFromTheDeviceThenDrivesTplThenTheDefaults) {
    int32_t block = -1, total = -1;
    // No drives.tpl has been written yet and no device is given, so both numbers are the built-in
    // defaults, 257 and 32.
    ASSERT_EQ(GuiAutoConfGetDefaultPerformanceOptions(&block, &total, nullptr), 1);
    EXPECT_EQ(total, 257);
    EXPECT_EQ(block, 32);
    EXPECT_EQ(GuiAutoConfGetDefaultPerformanceOptions(nullptr, &total, nullptr), 0);

    home_->write("devices/drives/drives.tpl", "[Device]\nType=SCSI Tape\n\n"
                                              "[Device:Total Buffer Size]\nValue=263168\nMultiplier=1024\n\n"
                                              "[Device:Block Size]\nValue=64\n\n");
    // The template's 263168 divided by its multiplier 1024 is 257, the same as the default, so it
    // is the block size of 64 that shows the template was read. That stanza has no multiplier and
    // its value is taken as it is.
    ASSERT_EQ(GuiAutoConfGetDefaultPerformanceOptions(&block, &total, nullptr), 1);
    EXPECT_EQ(total, 257);
    EXPECT_EQ(block, 64);

    /* The device's own options stand as they are; only a missing one is looked up. */
    ListO* config = stanzaList();
    // A device keeps both numbers as keywords of one "Performance Options" stanza, unlike
    // drives.tpl, which has a stanza per option. With only the total set, the result is 1000 from
    // the device and 64 from the template.
    StnzListSetKeywordFromInteger(config, "Device", "Performance Options", "Total Buffer Size", 1000, 1);
    ASSERT_EQ(GuiAutoConfGetDefaultPerformanceOptions(&block, &total, config), 1);
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(block, 64);
    StnzListSetKeywordFromInteger(config, "Device", "Performance Options", "Block Size", 128, 1);
    ASSERT_EQ(GuiAutoConfGetDefaultPerformanceOptions(&block, &total, config), 1);
    EXPECT_EQ(block, 128);
    ObjRelease(&config);
    // A template that exists but lacks both option stanzas gives the same defaults as no template
    // at all.
    home_->write("devices/drives/drives.tpl", "[Device]\n\n");
    ASSERT_EQ(GuiAutoConfGetDefaultPerformanceOptions(&block, &total, nullptr), 1);
    EXPECT_EQ(total, 257);
    EXPECT_EQ(block, 32);
}

TEST_F(GuiDev, ATemplateReplacesTheStanzasOfTheTemplateBefore) {
    GuiTreeDataO* data = device({"srv", "drive0", "HP", "Ultrium", "S1"});
    ListO* config = configOf(data);
    // Builds a template's stanza list from category and title pairs. Each title doubles as the
    // value, since only the presence of a stanza matters here. A null category is allowed and is
    // looked up as null again by has().
    auto stanzas = [](std::vector<std::pair<const char*, const char*>> list) {
        ListO* out = stanzaList();
        for (auto [category, title] : list)
            StnzListSetKeywordFromString(out, category, title, "Value", title, 1);
        return out;
    };
    // The type is more than a label: the chosen path is later found in the configuration under a
    // keyword of that name.
    auto item = [](const char* type, std::vector<const char*> path) {
        auto* i = make<GuiTemplateItemO>(GUI_TEMPLATE_ITEM_MAGIC, GUI_TEMPLATE_ITEM_FORMAT);
        i->type = dup(type);
        i->path = strings(path);
        return i;
    };
    auto has = [&](const char* category, const char* title) {
        StnzT* found = nullptr;
        return StnzListFindStanza(&found, config, category, title) == 1 && found != nullptr;
    };
    ListO* first = stanzas({{"Device", "Block Size"}, {nullptr, "Tape Options"}});
    ListO* second = stanzas({{"Device", "Compression"}});
    GuiTemplateItemO* lto = item("Drive", {"devices", "drives", "lto.tpl"});
    GuiTemplateItemO* dlt = item("Drive", {"devices", "drives", "dlt.tpl"});

    ASSERT_EQ(GuiSetDeviceTemplate(data, lto, first), 1);
    EXPECT_TRUE(has("Device", "Block Size"));
    EXPECT_TRUE(has(nullptr, "Tape Options"));
    EXPECT_TRUE(has("Device", "Serial Number"));
    char* type = nullptr;
    // Each stanza looked at here tells which kind of template it came from: "Block Size" now
    // carries the item's type, "Drive", under "Template Type". The serial number was set by
    // device() without that keyword, and it outlives every change of template below.
    StnzListGetString(&type, config, "Device", "Block Size", "Template Type", "");
    EXPECT_EQ(str(type), "Drive");
    MemFree(&type);
    const int32_t count = config->count;

    /* The same template again changes nothing. */
    ASSERT_EQ(GuiSetDeviceTemplate(data, lto, second), 1);
    EXPECT_TRUE(hvtest::Traced("Template not changed, not reload"));
    EXPECT_EQ(config->count, count);
    EXPECT_FALSE(has("Device", "Compression"));

    /* Another template takes the first one's stanzas away. */
    ASSERT_EQ(GuiSetDeviceTemplate(data, dlt, second), 1);
    EXPECT_FALSE(has("Device", "Block Size"));
    EXPECT_FALSE(has(nullptr, "Tape Options"));
    EXPECT_TRUE(has("Device", "Compression"));
    EXPECT_TRUE(has("Device", "Serial Number"));
    ListO* chosen = nullptr;
    // The choice is remembered as a value list in the "TEMPLATES" stanza, which has no category,
    // under the item's type. The three values are the parts of the path, with the file name last.
    // The list handed out has to be released.
    ASSERT_EQ(StnzListGetValueList(&chosen, config, nullptr, "TEMPLATES", "Drive"), 1);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->count, 3);
    EXPECT_EQ(str(ObjGetString(chosen->last->item)), "dlt.tpl");
    ObjRelease(&chosen);
    EXPECT_TRUE(hvtest::Traced("TRUE = GuiSetDeviceTemplate"));

    /* A master template is found by its own key. */
    EXPECT_EQ(GuiFindDriveNodeWithNoTemplate(nullptr, data), 1);
    GuiTemplateItemO* master = item("Master", {"devices", "master.tpl"});
    ASSERT_EQ(GuiSetDeviceTemplate(data, master, nullptr), 1);
    GuiTemplateItemO* found = nullptr;
    ASSERT_EQ(GuiNodeGetTemplateItem(&found, data), 1);
    EXPECT_EQ(str(found->type), "Master");
    EXPECT_EQ(found->path->count, 2);
    EXPECT_EQ(GuiFindDriveNodeWithNoTemplate(nullptr, data), 0);
    EXPECT_EQ(GuiNodeHasTempate(data), 1);

    /* Node data without a device record cannot take a template. */
    auto* bare = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    EXPECT_EQ(GuiSetDeviceTemplate(bare, dlt, second), 0);
    EXPECT_TRUE(hvtest::Traced("Cannot set template - no DEVMGR_DEVFD"));
    EXPECT_TRUE(hvtest::Traced("FALSE = GuiSetDeviceTemplate"));
    EXPECT_EQ(GuiSetNodeName(bare, "x"), 0);
    EXPECT_EQ(GuiGetConfigStanzaList(bare), nullptr);
    ASSERT_EQ(GuiSetNodeName(data, "Bay drive"), 1);
    char* name = nullptr;
    /* read as the media manager reads a device's name */
    ASSERT_EQ(StnzOptionGetString(&name, GuiGetConfigStanzaList(data), "Node Information", "Name", ""), 1);
    EXPECT_EQ(str(name), "Bay drive");
    MemFree(&name);
    // A second name replaces the first: reading the name back gives "Renamed" and not the earlier
    // "Bay drive".
    ASSERT_EQ(GuiSetNodeName(data, "Renamed"), 1);
    ASSERT_EQ(StnzOptionGetString(&name, GuiGetConfigStanzaList(data), "Node Information", "Name", ""), 1);
    EXPECT_EQ(str(name), "Renamed");
    MemFree(&name);
    // The loop releases through copies of the pointers held in the vector, so the named variables
    // are not updated and must not be used after it.
    for (void* o : std::vector<void*>{bare, found, master, dlt, lto, second, first, data})
        ObjRelease(&o);
}

TEST_F(GuiDev, OnlyLibrariesWhoseHandleKnowsItHaveADriveCount) {
    struct Case {
        int32_t deviceType;
        int32_t drives;
        bool known;
        int32_t result;
    } const cases[] = {
        {5, 4, true, 1}, {7, 2, true, 1}, {8, 6, true, 1}, {5, 4, false, 0}, {6, 4, true, 0}, {1, 4, true, 0},
    };
    for (const Case& k : cases) {
        Device d{"srv", "lib", "HP", "MSL", nullptr, 1005020, k.deviceType, k.drives};
        GuiTreeDataO* data = device(d);
        // The casts hold because each case has a drive count of 0 or more, so device() has built a
        // library handle.
        static_cast<ChgFdO*>(static_cast<DevMgrDevFdO*>(data->object2)->oDeviceFd)->bOnline = k.known ? 1 : 0;
        int32_t count = -1;
        EXPECT_EQ(GuiGetLibraryDriveCount(&count, data), k.result) << "type " << k.deviceType;
        // On failure the caller's variable must be left alone, so it still holds the -1 it was set
        // to.
        EXPECT_EQ(count, k.result == 1 ? k.drives : -1) << "type " << k.deviceType;
        EXPECT_EQ(GuiGetLibraryDriveCount(nullptr, data), 0);
        ObjRelease(&data);
    }
    EXPECT_TRUE(hvtest::Traced("Invalid count pointer"));
    ObjStringO* other = ObjStringNew("x");
    int32_t count = -1;
    // A string object passed as tree data must be refused by its object type before any field is
    // read. The trace then names what it was given.
    EXPECT_EQ(GuiGetLibraryDriveCount(&count, reinterpret_cast<GuiTreeDataO*>(other)), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("Invald Tree Data object, is a "));
    ObjRelease(&other);
}

TEST_F(GuiDev, ALibraryGetsItsBaysAndEachSerialNumberItsDrives) {
    /* Two servers' device trees; server b sees the second drive too. */
    TreeO* a = TreeNewFromPool(MemGetDefaultPoolId());
    TreeO* b = TreeNewFromPool(MemGetDefaultPoolId());
    Device libDevice{"a", "lib0", "HP", "MSL", nullptr, 1005020, 5, 5};
    GuiTreeDataO* libData = device(libDevice);
    // The position in this list is the bay: the first serial number belongs to bay 1 and the fifth
    // to bay 5. The empty fourth entry leaves bay 4 without a known drive, although d4 with "S4"
    // is in the tree.
    ListO* serials = strings({"S1", "S2", "S3", "", "S5"});
    StnzListSetKeywordFromValueList(configOf(libData), "Library", "Drive Serial Numbers", "Value", serials,
                                    1);
    ObjRelease(&serials);
    // add() gives one reference away, and libData is still needed for building the device tree
    // below, so the test takes a second one here and releases it at the end.
    ObjIncRefCount(libData);
    TreeNodeO* libNode = add(a, nullptr, libData);
    for (auto [name, serial] : {std::pair{"d1", "S1"}, std::pair{"d2", "S2"}, std::pair{"d3", "S3"},
                                std::pair{"d4", "S4"}, std::pair{"d5", "S5"}})
        add(a, libNode, device({"a", name, "HP", "Ultrium", serial}));
    TreeNodeO* group = add(b, nullptr, device({"b", "drives", "", "", nullptr, 1005010}));
    add(b, group, device({"b", "tape2", "HP", "Ultrium", "S2"}));
    ListO* trees = ListNewFromPool(TREE_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(trees, a);
    ListAddLastItem(trees, b);

    TreeO* tree = nullptr;
    GuiTreeDataO* top = nullptr;
    // The last argument is 1 for this library and 0 for the single drive of the next test. Tree
    // and top are both handed out with a reference, and both are released at the end. The top data
    // is a copy, so changes to the new tree do not reach libData.
    ASSERT_EQ(GuiAutoConfBuildDeviceTree(&tree, &top, libData, "a", 1), 1);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top, dataOf(tree->first));
    EXPECT_NE(top, libData);
    EXPECT_EQ(childNames(tree->first), (std::vector<std::string>{"Drive Bay 1", "Drive Bay 2", "Drive Bay 3",
                                                                 "Drive Bay 4", "Drive Bay 5"}));
    GuiTreeDataO* bay5 = dataOf(tree->first->lastChild);
    EXPECT_EQ(bay5->view.value, 1005171);
    EXPECT_EQ(str(bay5->server), "a");
    // Bay nodes carry a GuiDriveBayO in object2 and not a device record, so configOf() must not be
    // used on them. Bays are numbered from 1.
    EXPECT_EQ(static_cast<GuiDriveBayO*>(bay5->object2)->bay, 5);

    ListO* placed = ListNewFromPool(0, MemGetDefaultPoolId());
    // Drives are matched to bays by serial number across all the trees, and their names gain the
    // server as a prefix. "S2" is known to both servers, so bay 2 gets "a: d2" and then "b:
    // tape2", in the order of the trees. The placed list counts drives and not bays: 1 + 2 + 1 + 0
    // + 1 = 5.
    ASSERT_EQ(GuiAutoConfGetDrives(tree, trees, placed), 1);
    std::vector<std::vector<std::string>> bays;
    for (TreeNodeO* bay = tree->first->firstChild; bay != nullptr; bay = bay->next)
        bays.push_back(childNames(bay));
    EXPECT_EQ(bays, (std::vector<std::vector<std::string>>{
                        {"a: d1"}, {"a: d2", "b: tape2"}, {"a: d3"}, {}, {"a: d5"}}));
    EXPECT_EQ(placed->count, 5);

    /* Performance options go to the drives in the bays, times each stanza's multiplier. */
    ListO* d1 = configOf(dataOf(tree->first->firstChild->firstChild));
    // Only the total buffer size of d1 is given a multiplier, so it is stored as 257 * 1024 =
    // 263168, while the block size stays 64 on every drive looked at.
    StnzListSetKeywordFromInteger(d1, "Device", "Total Buffer Size", "Multiplier", 1024, 1);
    ASSERT_EQ(GuiAutoConfSetPerformanceOptions(tree, 257, 64), 1);
    EXPECT_EQ(optionValue(d1, "Total Buffer Size"), 257 * 1024);
    EXPECT_EQ(optionValue(d1, "Block Size"), 64);
    EXPECT_EQ(optionValue(configOf(dataOf(tree->first->lastChild->firstChild)), "Block Size"), 64);
    /* The drives of the servers' own trees are left as they were. */
    EXPECT_EQ(optionValue(configOf(dataOf(libNode->firstChild)), "Block Size"), -1);
    TreeO* empty = TreeNewFromPool(MemGetDefaultPoolId());
    EXPECT_EQ(GuiAutoConfSetPerformanceOptions(empty, 257, 64), 0);

    /* The library and its drives are skipped from now on. */
    ListO* skip = ListNewFromPool(0, MemGetDefaultPoolId());
    // The library goes in by name and the drives by serial number. "S2" is listed once although
    // two drives in bay 2 have it, and the empty bay 4 adds no entry.
    ASSERT_EQ(GuiAutoConfAddDeviceToSkipList(skip, "a: lib0", tree, 1), 1);
    std::vector<std::string> entries;
    for (ListNodeO* n = skip->first; n != nullptr; n = n->next) {
        auto* e = static_cast<GuiSkipDeviceO*>(n->item);
        entries.push_back(std::string(e->serial ? "serial " : "name ") + e->text);
    }
    EXPECT_EQ(entries,
              (std::vector<std::string>{"name a: lib0", "serial S1", "serial S2", "serial S3", "serial S5"}));
    EXPECT_EQ(GuiAutoConfAddDeviceToSkipList(nullptr, "x", tree, 0), 0);
    for (void* o : std::vector<void*>{skip, empty, placed, top, tree, trees, a, b, libData})
        ObjRelease(&o);
}

TEST_F(GuiDev, AStandaloneDriveSitsInTheOneBayOfItsGroup) {
    GuiTreeDataO* drive = device({"c", "tape0", "IBM", "ULT3580", "SX"});
    TreeO* tree = nullptr;
    GuiTreeDataO* copy = nullptr;
    // For a single drive the second output is the copy of the drive itself, two levels below the
    // root: group, bay, drive. For a library it was the data of the root.
    ASSERT_EQ(GuiAutoConfBuildDeviceTree(&tree, &copy, drive, "c", 0), 1);
    GuiTreeDataO* top = dataOf(tree->first);
    EXPECT_EQ(top->view.value, 1005010);
    EXPECT_EQ(str(top->view.text), "Standalone Drives");
    EXPECT_EQ(str(top->server), "c");
    EXPECT_EQ(tree->first->open, 1);
    ListO* serials = nullptr;
    ASSERT_EQ(GuiAutoConfGetDriveSerialsFromTree(&serials, tree), 1);
    ASSERT_EQ(serials->count, 1);
    EXPECT_EQ(str(ObjGetString(serials->first->item)), "SX");
    ObjRelease(&serials);
    EXPECT_EQ(childNames(tree->first), (std::vector<std::string>{"Drive Bay"}));
    EXPECT_EQ(static_cast<GuiDriveBayO*>(dataOf(tree->first->firstChild)->object2)->bay, 1);
    ASSERT_NE(tree->first->firstChild->firstChild, nullptr);
    EXPECT_EQ(dataOf(tree->first->firstChild->firstChild), copy);
    EXPECT_NE(copy, drive);
    EXPECT_EQ(str(copy->view.text), "tape0");
    // Both outputs are required: without a place for the node data the call returns 0.
    EXPECT_EQ(GuiAutoConfBuildDeviceTree(&tree, nullptr, drive, "c", 0), 0);
    for (void* o : std::vector<void*>{copy, tree, drive})
        ObjRelease(&o);
}

TEST_F(GuiDev, TheNextDeviceToConfigureIsNotSkippedAndHasWhatItNeeds) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* root = add(tree, nullptr, device({"a", "group", "", "", nullptr, 1005010}));
    // Returns the data it was given so that it can be wrapped around device() inside add(). The
    // path stored here is the one GuiAutoConfGetDevice later hands out as the template path.
    auto withTemplate = [](GuiTreeDataO* data) {
        ListO* path = strings({"devices", "lto.tpl"});
        StnzListSetKeywordFromValueList(configOf(data), "Device", "Auto Scan Template", "Value", path, 1);
        ObjRelease(&path);
        return data;
    };
    add(tree, root, device({"a", "plain", "HP", "Ultrium", "S0"})); /* no template */
    add(tree, root, withTemplate(device({"a", "lib", "HP", "MSL", nullptr, 1005020, 5, 2}))); /* no serials */
    // Nothing but its serial number is on the skip list, so this drive is passed over whatever its
    // name is. That leaves tape3, the fourth candidate, as the first one with a template, a serial
    // number and no skip entry.
    add(tree, root, withTemplate(device({"a", "renamed", "HP", "Ultrium", "S9"})));
    add(tree, root, withTemplate(device({"a", "tape3", "HP", "Ultrium", "S3"})));
    ListO* trees = ListNewFromPool(TREE_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(trees, tree);
    ListO* skip = ListNewFromPool(0, MemGetDefaultPoolId());
    auto* bySerial = make<GuiSkipDeviceO>(GUI_SKIP_DEVICE_MAGIC, GUI_SKIP_DEVICE_FORMAT);
    bySerial->text = dup("S9");
    bySerial->serial = 1;
    ListAddLastItem(skip, bySerial);
    ObjRelease(&bySerial);

    GuiTreeDataO* chosen = nullptr;
    char* name = nullptr;
    ListO* path = nullptr;
    // The name handed out has the form "server: name". It is the form a skip entry by name must
    // have, which is why "a: tape3" is added below and not "tape3".
    ASSERT_EQ(GuiAutoConfGetDevice(&chosen, &name, &path, trees, skip), 1);
    EXPECT_EQ(str(name), "a: tape3");
    EXPECT_EQ(str(chosen->view.text), "tape3");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(str(ObjGetString(path->last->item)), "lto.tpl");
    MemFree(&name);
    ObjRelease(&chosen);

    /* Skipped by its name too, nothing is left. */
    ASSERT_EQ(GuiAutoConfAddDeviceToSkipList(skip, "a: tape3", nullptr, 0), 1);
    EXPECT_EQ(GuiAutoConfGetDevice(&chosen, &name, &path, trees, skip), 0);
    EXPECT_EQ(chosen, nullptr);
    /* Without the skip list the renamed drive is the first. */
    ASSERT_EQ(GuiAutoConfGetDevice(&chosen, &name, &path, trees, nullptr), 1);
    EXPECT_EQ(str(name), "a: renamed");
    MemFree(&name);
    ObjRelease(&chosen);
    ObjStringO* notAList = ObjStringNew("x");
    // A skip list that is missing is accepted, but an object of another type in its place makes
    // the call fail.
    EXPECT_EQ(GuiAutoConfGetDevice(&chosen, &name, &path, trees, reinterpret_cast<ListO*>(notAList)), 0);
    for (void* o : std::vector<void*>{notAList, path, skip, trees, tree})
        ObjRelease(&o);
}

TEST_F(GuiDev, ADriveSeenByTwoServersAppearsOncePerServerInTheOverview) {
    TreeO* overview = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* top = add(overview, nullptr, device({"a", "Overview", "", "", nullptr, 1005000}));
    TreeNodeO* library = add(overview, top, device({"a", "a: lib0", "HP", "MSL", nullptr, 1005020, 5, 2}));
    add(overview, library, device({"a", "a: d1", "HP", "Ultrium", "S1"}));
    TreeNodeO* ndmpLibrary =
        add(overview, top, device({"a", "a: lib1", "HP", "MSL", nullptr, 1005020, 5, 1}));
    // The NDMP name given here, "filer", is compared with those of the drives seen by servers b
    // and c.
    add(overview, ndmpLibrary, device({"a", "a: n1", "HP", "Ultrium", "N1", 1005100, 1, -1, "filer"}));

    TreeO* devices = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* servers = add(devices, nullptr, device({"", "servers", "", "", nullptr, 1}));
    add(devices, servers, device({"a", "d1", "HP", "Ultrium", "S1"}));
    add(devices, servers, device({"b", "tape1", "HP", "Ultrium", "S1"}));
    add(devices, servers, device({"c", "tape1", "HP", "Ultrium 2", "S1"})); /* another product */
    add(devices, servers, device({"c", "tape9", "HP", "Ultrium", "S9"}));
    // The names "filer" and "FILER" differ only in case and count as the same, so this drive is
    // not added. Server c's "other" is a different name, so "c: n1" is.
    add(devices, servers, device({"b", "n1", "HP", "Ultrium", "N1", 1005100, 1, -1, "FILER"}));
    add(devices, servers, device({"c", "n1", "HP", "Ultrium", "N1", 1005100, 1, -1, "other"}));

    char* message = nullptr;
    ASSERT_EQ(GuiAddSharedDevicesToOverviewTree(&message, overview, devices), 1);
    EXPECT_EQ(str(message), "Device Scan Completed");
    // Only "b: tape1" joins: it has the vendor, product and serial number of "a: d1" but another
    // server. Server a's own drive is already shown, and the two drives of server c differ in
    // product or serial number.
    EXPECT_EQ(childNames(library), (std::vector<std::string>{"a: d1", "b: tape1"}));
    EXPECT_EQ(childNames(ndmpLibrary), (std::vector<std::string>{"a: n1", "c: n1"}));
    /* Run again, every server's drive is already shown. */
    ASSERT_EQ(GuiAddSharedDevicesToOverviewTree(&message, overview, devices), 1);
    EXPECT_EQ(childNames(library), (std::vector<std::string>{"a: d1", "b: tape1"}));
    EXPECT_EQ(childNames(ndmpLibrary), (std::vector<std::string>{"a: n1", "c: n1"}));
    MemFree(&message);
    // The message is set on failure as well, so it has to be freed in either case. Without a place
    // for the message the call fails even with good trees.
    EXPECT_EQ(GuiAddSharedDevicesToOverviewTree(&message, overview, nullptr), 0);
    EXPECT_EQ(str(message), "Error in overview or device tree");
    MemFree(&message);
    EXPECT_EQ(GuiAddSharedDevicesToOverviewTree(nullptr, overview, devices), 0);

    /* A device tree node the overview shows is disabled; the overview node enables it again. */
    static std::vector<std::pair<std::string, int32_t>> redrawn;
    redrawn.clear();
    GuiDeviceTreesT record{devices, devices, overview, [](TreeNodeO* node, int32_t enabled) {
                               redrawn.emplace_back(str(dataOf(node)->view.text), enabled);
                           }};
    TreeNodeO* tape1 = servers->firstChild->next;
    // The return value says that the check was made, not what it found: tape9 is not in the
    // overview and still gives 1. The answer is in flag4, which is 1 for a node that is shown
    // there.
    ASSERT_EQ(GuiIsNodeInOverview(&record, tape1), 1);
    EXPECT_EQ(dataOf(tape1)->flag4, 1);
    ASSERT_EQ(GuiIsNodeInOverview(&record, servers->lastChild->previous->previous), 1); /* c: tape9 */
    EXPECT_EQ(dataOf(servers->lastChild->previous->previous)->flag4, 0);
    // The last child of the library is the "b: tape1" added above. Looking it up clears flag4 on
    // the matching device node and redraws it as enabled. tape9 was never changed, so there are
    // just two redraws.
    ASSERT_EQ(GuiIsNodeInDeviceTrees(&record, library->lastChild), 1);
    EXPECT_EQ(dataOf(tape1)->flag4, 0);
    EXPECT_EQ(redrawn, (std::vector<std::pair<std::string, int32_t>>{{"tape1", 0}, {"tape1", 1}}));
    ObjRelease(&devices);
    ObjRelease(&overview);
}

TEST_F(GuiDev, TemplateDetailsHaveTheirDefaults) {
    auto* item = make<GuiTemplateItemO>(GUI_TEMPLATE_ITEM_MAGIC, GUI_TEMPLATE_ITEM_FORMAT);
    item->path = strings({"devices", "x.tpl"});
    // The device stanza starts without keywords, so the label and the details fall back to their
    // placeholders, while the bitmap path has none and fails.
    StnzCreate(&item->device, nullptr, "Device", 4);
    char* text = nullptr;
    ASSERT_EQ(GuiGetDeviceLabel(&text, item), 1);
    EXPECT_EQ(str(text), "<Unknown>");
    MemFree(&text);
    ASSERT_EQ(GuiGetDeviceDetails(&text, item), 1);
    EXPECT_EQ(str(text), "<None>");
    MemFree(&text);
    ListO* bitmap = nullptr;
    EXPECT_EQ(GuiGetDeviceBitmapPath(&bitmap, item), 0);
    StnzSetKeywordFromString(&item->device, "Label", "LTO drive", 1);
    StnzSetKeywordFromString(&item->device, "image", "images,lto.bmp", 1);
    ASSERT_EQ(GuiGetDeviceLabel(&text, item), 1);
    EXPECT_EQ(str(text), "LTO drive");
    MemFree(&text);
    ASSERT_EQ(GuiGetDeviceBitmapPath(&bitmap, item), 1);
    ASSERT_NE(bitmap, nullptr);
    ObjRelease(&bitmap);
    ListO* path = nullptr;
    ASSERT_EQ(GuiGetDeviceTemplatePathList(&path, item), 1);
    // The path is the item's own list and not a copy. It comes with a reference of its own, so the
    // release below leaves the item's list in place, but changing the list would change the item.
    EXPECT_EQ(path, item->path);
    ObjRelease(&path);
    ObjStringO* other = ObjStringNew("x");
    // With an object of the wrong type the label call still returns 1 and only the null text shows
    // that there is no label, while the path call returns 0. A caller of the label function has to
    // check the text.
    EXPECT_EQ(GuiGetDeviceLabel(&text, reinterpret_cast<GuiTemplateItemO*>(other)), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(GuiGetDeviceTemplatePathList(&path, reinterpret_cast<GuiTemplateItemO*>(other)), 0);
    ObjRelease(&other);
    ObjRelease(&item);

    const std::string file = home_->file("bitmap.bmp");
    ASSERT_EQ(GuiWriteBitmapToFile(file.c_str(), 4, "BM\x01\x02"), 1);
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The length is given explicitly on both sides, since the data is binary and its end is not
    // marked by a terminator.
    EXPECT_EQ(bytes.str(), std::string("BM\x01\x02", 4));
    // A missing directory is not created on the way; the write fails.
    EXPECT_EQ(GuiWriteBitmapToFile(home_->file("no/such/dir/x.bmp").c_str(), 4, "BM\x01\x02"), 0);
    /* A link where the picture goes is not followed: what it names stays as it was. */
    const std::string target = home_->file("elsewhere.txt");
    home_->write("elsewhere.txt", "kept");
    const std::string link = home_->file("linked.bmp");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(GuiWriteBitmapToFile(link.c_str(), 4, "BM\x01\x02"), 0);
    std::ifstream kept(target, std::ios::binary);
    std::stringstream still;
    still << kept.rdbuf();
    EXPECT_EQ(still.str(), "kept");
    EXPECT_EQ(GuiIsDeviceShareable(), 1);
}

} // namespace
