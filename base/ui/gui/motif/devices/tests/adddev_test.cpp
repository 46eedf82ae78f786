// The add device screen on an Xvfb of the case's own, its replies handed in as the request
// machinery hands them: a library's overview holds one numbered bay per drive bay the library
// reports, or the library alone when its geometry cannot be read; drives go into bays, a second
// one only as shared; removing the root empties the bay selector; closing with changes asks.
// Templates: the last best match is preselected; a picture missing locally is fetched once,
// written under the home and shown (its centre pixel read back by ImageMagick); a picture name
// that leaves the home shows "No Picture Available" and fetches nothing. Saving a stand-alone
// drive and editing it say what the media manager answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <Xm/Label.h>
#include <Xm/TextF.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/tree.h"
#include "coretest.h"
#include "gui/guidev.h"
#include "guiactions.h"
#include "guiadddev.h"
#include "guibkschedtab.h"
#include "hvtest.h"
#include "mediamanager/mediamgr.h"
#include "messages/coreplg.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plgdevices.h"
#include "devicekit.h"
#include "replykit.h"
#include "xctltest.h"

namespace {

using namespace devicekit;
using replykit::Pool;
using replykit::Reply;

/* Own - the GUI's own action on a node, as the node's methods menu runs it */
void Own(int32_t action, TreeNodeO* node, int32_t view) {
    // The node travels as a list of one, and the view says which tree it was picked from. In these
    // cases action 5 puts a library into the overview, 6 a drive into the chosen bay, 27 a drive
    // as shared, 7 removes a node and 28 starts the shared scan.
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, node);
    GuiAsyncRequestO* request = nullptr;
    GuiBuildMethodRequest(&request, nodes, view, 0, 10, 10, 0, "testhost", GuiAddDevProcessResults);
    PitMethodO* method = GuiMethod(action);
    GuiAddDevDoOwnAction(request, method);
    ObjRelease(&method);
    ObjRelease(&request);
    ObjRelease(&nodes);
}

// Builds one template entry as the server would offer it. A best of 1 marks it as a best match,
// and image holds the parts of the picture's path. The caller owns the result and normally hands
// it to Templates.
GuiTemplateItemO* Template(const char* label, int32_t best, std::initializer_list<const char*> image) {
    GuiTemplateItemO* item = nullptr;
    ObjCreate(&item, GuiTemplateItemO, GUI_TEMPLATE_ITEM_MAGIC, GUI_TEMPLATE_ITEM_FORMAT,
              MemGetDefaultPoolId());
    item->type = Pool("Disk");
    item->flag = best;
    item->path = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* part : {"devices", "disk.tpl"}) {
        ObjStringO* s = ObjStringNew(part);
        ListAddLastItem(item->path, s);
        ObjRelease(&s);
    }
    StnzCreate(&item->device, nullptr, "Device", 4);
    StnzSetKeywordFromString(&item->device, "Label", label, 1);
    // With no parts the "image" keyword is left out altogether rather than set to an empty list,
    // so a case can add a value of its own afterwards.
    if (image.size() > 0) {
        ListO* values = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (const char* part : image) {
            ObjStringO* s = ObjStringNew(part);
            ListAddLastItem(values, s);
            ObjRelease(&s);
        }
        StnzSetKeywordFromValueList(&item->device, "image", values, 1);
        ObjRelease(&values);
    }
    return item;
}

// Takes over the items: each one is released once it is in the list, so the caller must not
// release them again. The order given is the order in the combo, which matters when the last best
// match is looked for.
ListO* Templates(std::initializer_list<GuiTemplateItemO*> items) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (GuiTemplateItemO* item : items) {
        ListAddLastItem(list, item);
        ObjRelease(&item);
    }
    return list;
}

// Returns the label's text in plain form, with an empty string when there is none. Motif hands out
// a copy of the compound string and the unparsed text is allocated too, so both are freed here.
std::string LabelText(Widget label) {
    XmString s = nullptr;
    XtVaGetValues(label, XmNlabelString, &s, nullptr);
    char* text = static_cast<char*>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    XmStringFree(s);
    return out;
}

// The variable has to be an unsigned char, because XtVaGetValues writes a value of the resource's
// own size through the pointer. XmSTRING means that text is shown, XmPIXMAP a picture.
unsigned char LabelType(Widget label) {
    unsigned char type = 0;
    XtVaGetValues(label, XmNlabelType, &type, nullptr);
    return type;
}

// A missing node, object or text gives an empty string, so a wrong tree shows up as a failed
// comparison and not as a crash.
std::string Name(TreeNodeO* node) {
    auto* d = node != nullptr ? static_cast<GuiTreeDataO*>(node->object) : nullptr;
    return d != nullptr && d->view.text != nullptr ? d->view.text : "";
}

/* BayRange - the bay input's bounds, read by holding values outside them */
std::pair<int32_t, int32_t> BayRange(GuiNumInputT* input) {
    // Works because the input pulls values back into its bounds: with four bays, -1000 reads back
    // as 1 and 1000 as 4, while an empty selector gives 0 for both. The former value is put back,
    // so the bay chosen for the next drive stays the same.
    const int32_t was = GuiGetNumInput(input);
    GuiSetNumInput(input, -1000);
    const int32_t low = GuiGetNumInput(input);
    GuiSetNumInput(input, 1000);
    const int32_t high = GuiGetNumInput(input);
    GuiSetNumInput(input, was);
    return {low, high};
}

// The fixture gives each case a home, a screen and the add device window. Requests stay unanswered
// until the case hands in a reply through Send, Offer or Answer, which call the window's result
// handler directly, so the effects can be checked right after the call.
class AddDevice : public hvtest::CoreTest, public XScreen {
protected:
    // The shared scan is checked through its trace lines, which need the verbose level. The block
    // check is off because the screen record outlives the case.
    AddDevice() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false;
    }
    // The configuration is written first, so that whatever reads it later finds testhost as this
    // machine and as the one server. The screen has to be open and realized before
    // GuiInitAddDevMgmnt, which builds its window under top.
    void SetUp() override {
        home.write("config/configure.cfg", "[Machine]\nName=testhost\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=7000\n\n");
        home.write("config/gui.cfg", "[Servers]\nNames=testhost\nLegacy Servers=testhost\n\n");
        hvtest::CoreTest::SetUp();
        OpenScreen();
        Realize();
        GuiInitAddDevMgmnt(top);
        s = GuiAddDevScreenRecord();
        ASSERT_NE(s, nullptr);
        shell = s->widgets[0];
    }
    void TearDown() override {
        // The expected object count is moved to the present one before the base class finishes, so
        // that the objects held by the surviving screen are not held against the case.
        objects_ = ObjCount(); /* the screen lives for the process, as in the GUI */
        CloseScreen();
        hvtest::CoreTest::TearDown();
    }
    // Takes over the reply and releases it after the handler has run, so a caller must not touch
    // it afterwards.
    void Send(GuiAsyncReturnO* r) {
        GuiAddDevProcessResults(r);
        ObjRelease(&r);
    }
    /* Offer - a templates answer to the last templates request of the combo */
    void Offer(GuiComboT* combo, ListO* list) {
        // The context travels in the request and tells the handler which combo to fill and which
        // function to call for the selection. The library combo gets LibraryChosen, any other
        // DriveChosen.
        GuiDeviceDetailsContextO* context = nullptr;
        ObjCreate(&context, GuiDeviceDetailsContextO, GUI_DEVICE_DETAILS_CONTEXT_MAGIC,
                  GUI_DEVICE_DETAILS_CONTEXT_FORMAT, MemGetDefaultPoolId());
        context->combo = combo;
        context->callback = reinterpret_cast<void*>(combo == s->libraryCombo ? LibraryChosen : DriveChosen);
        GuiAsyncRequestO* request = replykit::Request(context, "testhost", nullptr);
        Send(Reply(CORE_PLG_DEVICE_TEMPLATES_MSG, request, list));
        ObjRelease(&request);
    }
    // The qualified name is needed, since this member hides the function of the same name in
    // devicekit and would otherwise call itself.
    void Answer(int32_t type, int32_t code, const char* text) {
        devicekit::Answer(GuiAddDevProcessResults, type, code, text);
    }
    // Static because it is called as a plain function, without the fixture. It therefore fetches
    // the screen record itself, and the templates come in through the last argument. The
    // overview's root is passed along when there is one.
    static void LibraryChosen(GuiComboT* combo, int32_t, const char*, void* list) {
        GuiAddDevScreen* s = GuiAddDevScreenRecord();
        GuiAddDevTemplateSelected(combo, static_cast<ListO*>(list), s->library[4], s->library[9],
                                  s->overviewTree != nullptr ? s->overviewTree->first : nullptr);
    }
    // The counterpart for drives: it names the drive page's picture label and passes no overview
    // node.
    static void DriveChosen(GuiComboT* combo, int32_t, const char*, void* list) {
        GuiAddDevScreen* s = GuiAddDevScreenRecord();
        GuiAddDevTemplateSelected(combo, static_cast<ListO*>(list), s->drives[12], s->drives[16], nullptr);
    }

    // Holds the configuration written in SetUp and the pictures the screen saves. The two pointers
    // after it are borrowed from the screen and never released here.
    hvtest::TempHome home;
    GuiAddDevScreen* s = nullptr;
    Widget shell = nullptr;
};

// Runs one window through several libraries in turn, so later checks build on earlier steps, and
// the request counts add up over the whole case.
TEST_F(AddDevice, TheLibraryOverviewHoldsOneNumberedBayPerReportedDriveBay) {
    GuiOpenAddLibraryScreen("testhost", "admin");
    ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
    EXPECT_EQ(Requested(DBPLG_GET_DEFAULT_METHOD_MSG, "Core Plugin"), 0)
        << "default methods are traced apart";
    EXPECT_EQ(LabelText(s->drives[12]), "Drive Bay Empty");
    EXPECT_EQ(LabelText(s->library[4]), "No Library Selected");

    /* A drive before any library is refused. */
    TreeO* drives = Tree({Drive("disk0"), Drive("disk1")});
    Own(6, drives->first, GUI_VIEW_ADDDEV_DRIVES);
    EXPECT_TRUE(Said(shell, "Select Library Before Drives")) << AllSaid(shell);

    // The number of drives is what the library reports, and -1 stands for a geometry that cannot
    // be read. The other fields are the expected bays, the bounds of the bay selector and the text
    // of the bay count.
    struct Case {
        const char* name;
        int32_t drives;
        int bays;
        std::pair<int32_t, int32_t> range;
        const char* count;
    };
    for (const Case& c : {Case{"vlib4", 4, 4, {1, 4}, "4"}, Case{"doorlib", -1, 0, {0, 0}, "0"}}) {
        SCOPED_TRACE(c.name);
        TreeO* libraries = Tree({Library(c.name, c.drives)});
        Own(5, libraries->first, GUI_VIEW_ADDDEV_LIBRARIES);
        ASSERT_NE(s->overviewTree, nullptr);
        // Read again on each pass, because the second library takes the place of the first in the
        // overview.
        TreeNodeO* root = s->overviewTree->first;
        EXPECT_EQ(Name(root), std::string("testhost: ") + c.name);
        EXPECT_EQ(xctltest_text(s->widgets[21]), std::string("testhost: ") + c.name) << "the name field";
        EXPECT_EQ(TreeNodeChildCount(root), c.bays);
        // Bays count from 1 in sibling order. The label and the bay number in object2 are checked
        // separately, so a label that no longer agrees with its number is noticed.
        int number = 1;
        for (TreeNodeO* bay = root->firstChild; bay != nullptr; bay = bay->next, number++) {
            auto* d = static_cast<GuiTreeDataO*>(bay->object);
            EXPECT_EQ(Name(bay), "Drive Bay " + std::to_string(number));
            EXPECT_EQ(d->view.value, 1005171);
            // Checked with an ASSERT because the cast on the next line is valid only for this
            // type.
            ASSERT_TRUE(ObjCheckType(d->object2, MED_DUMMY_DRIVE_BAY_MAGIC));
            EXPECT_EQ(static_cast<GuiDriveBayO*>(d->object2)->bay, number);
        }
        EXPECT_EQ(BayRange(s->bayInput), c.range);
        EXPECT_EQ(LabelText(s->drives[11]), c.count);
        // The total is 1 after vlib4 and 2 after doorlib: templates are requested even for a
        // library without readable geometry.
        EXPECT_EQ(Requested(CORE_PLG_GET_DEVICE_TEMPLATES_MSG, "Core Plugin"), c.drives >= 0 ? 1 : 2)
            << "the library's templates are asked for";
        ObjRelease(&libraries);
    }
    EXPECT_TRUE(Said(shell, "Library Geometry Unavailable\nCheck the door is closed")) << AllSaid(shell);

    /* Back to four bays: a drive into bay 2, a second one refused there unless shared. */
    TreeO* libraries = Tree({Library("vlib4", 4)});
    Own(5, libraries->first, GUI_VIEW_ADDDEV_LIBRARIES);
    // The selector decides where the next drive goes, so 2 means the second child of the root.
    GuiSetNumInput(s->bayInput, 2);
    Own(6, drives->first, GUI_VIEW_ADDDEV_DRIVES);
    TreeNodeO* bay2 = s->overviewTree->first->firstChild->next;
    ASSERT_EQ(TreeNodeChildCount(bay2), 1);
    EXPECT_EQ(Name(bay2->firstChild), "testhost: disk0");
    // Action 6 does not replace the drive in an occupied bay: it reports the conflict and the
    // count stays at 1. Action 27 below adds the same drive as a shared one.
    Own(6, drives->first->next, GUI_VIEW_ADDDEV_DRIVES);
    EXPECT_TRUE(Said(shell, "Drive already added to bay, remove before adding")) << AllSaid(shell);
    EXPECT_EQ(TreeNodeChildCount(bay2), 1);
    EXPECT_TRUE(Sensitive(s->drives[17]));
    Own(27, drives->first->next, GUI_VIEW_ADDDEV_DRIVES);
    EXPECT_EQ(TreeNodeChildCount(bay2), 2);
    EXPECT_FALSE(Sensitive(s->drives[17])) << "Remove Drive stays open on a shared bay";
    // Removing a named drive node still works while the button is insensitive. With one drive left
    // in the bay the button opens again.
    Own(7, bay2->firstChild->next, GUI_VIEW_ADDDEV_OVERVIEW);
    EXPECT_EQ(TreeNodeChildCount(bay2), 1);
    EXPECT_TRUE(Sensitive(s->drives[17]));

    /* Removing the root empties the bay selector. */
    Own(7, s->overviewTree->first, GUI_VIEW_ADDDEV_OVERVIEW);
    // From here on bay2 and the earlier root must not be used, since they pointed into the tree
    // that is gone.
    EXPECT_EQ(s->overviewTree, nullptr);
    EXPECT_EQ(BayRange(s->bayInput), std::make_pair(0, 0));
    EXPECT_EQ(LabelText(s->drives[11]), "0");
    EXPECT_EQ(LabelText(s->library[4]), "No Library Selected");

    /* Changed and not saved: closing asks and keeps the window. */
    GuiCloseAddDevScreen(nullptr, nullptr, nullptr);
    EXPECT_TRUE(Said(shell, "Are you sure you wish to quit without saving any changes ?")) << AllSaid(shell);
    // Pending events are handled before looking, because a window that was closed would only be
    // seen as gone after that.
    Settle();
    EXPECT_TRUE(Viewable(shell));
    xs.Screenshot("adddev-library");
    ObjRelease(&libraries);
    ObjRelease(&drives);
}

/* DrivesViewReply - a drives view answer of client nodes, the second one faulty */
GuiAsyncReturnO* DrivesViewReply(std::initializer_list<std::pair<const char*, int32_t>> clients) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    for (auto it = std::rbegin(clients); it != std::rend(clients); ++it) {
        GuiTreeDataO* d = Data(it->first, 2, "testhost");
        // The integer is the client's state: in the scan 1 is a client that can be opened and 2 a
        // faulty one that is skipped.
        d->integer = it->second;
        TreeAddRootItem(d, tree);
        ObjRelease(&d);
    }
    PluginDoActionO* sent = nullptr;
    ObjCreate(&sent, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    // The action stored in the request names the view that was asked for, which marks the tree as
    // an answer for the drives view.
    sent->method = GUI_VIEW_ADDDEV_DRIVES;
    GuiAsyncRequestO* request = replykit::Request(nullptr, "testhost", sent);
    GuiAsyncReturnO* r = Reply(PLUGIN_UPDATE_TREE_MSG, request, replykit::Update(2, tree));
    ObjRelease(&request);
    ObjRelease(&tree);
    return r;
}

// Three replies carry the scan through: the first is the client list, the other two answer for
// clienta and clientc. The faulty clientb is not opened and so needs no reply. The same tree
// serves for all three, as the case looks at the steps and not at the drives found.
TEST_F(AddDevice, TheSharedScanOpensEveryClientButTheFaultyOne) {
    GuiOpenAddLibraryScreen("testhost", "admin");
    ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
    TreeO* libraries = Tree({Library("vlib2", 2)});
    Own(5, libraries->first, GUI_VIEW_ADDDEV_LIBRARIES);
    Own(28, s->overviewTree->first, GUI_VIEW_ADDDEV_OVERVIEW);
    EXPECT_EQ(s->sharedScan, 1);
    /* The clients, then each opened client's drives, as the tree replies of the scan. */
    for (int step = 0; step < 3; step++)
        Send(DrivesViewReply({{"clienta", 1}, {"clientb", 2}, {"clientc", 1}}));
    EXPECT_TRUE(hvtest::Traced("Just got the clients list, now open them all"));
    EXPECT_TRUE(hvtest::Traced("Opening client clienta for shared drives"));
    EXPECT_TRUE(hvtest::Traced("skip faulty Client clientb for auto config"));
    EXPECT_FALSE(hvtest::Traced("Opening client clientb for shared drives"));
    EXPECT_TRUE(hvtest::Traced("Opening client clientc for shared drives"));
    EXPECT_TRUE(Said(shell, "Device Scan Completed")) << AllSaid(shell);
    EXPECT_EQ(s->sharedScan, 0) << "no drive is left without a template";
    EXPECT_EQ(GuiTreeHolderTree(s->drivesHolder)->first, nullptr) << "the drives tree is not the scan's";
    ObjRelease(&libraries);
}

TEST_F(AddDevice, TheBestMatchIsPreselectedAndAPictureIsFetchedOnceAndKept) {
    GuiOpenAddLibraryScreen("testhost", "admin");
    ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
    TreeO* libraries = Tree({Library("vlib2", 2)});
    Own(5, libraries->first, GUI_VIEW_ADDDEV_LIBRARIES);

    // Two entries are marked as best, so the case tells the last best match, "Third", from the
    // first one, "Second".
    Offer(s->libraryCombo, Templates({Template("First", 0, {"devices", "first.bmp"}),
                                      Template("Second", 1, {"devices", "second.bmp"}),
                                      Template("Third", 1, {"devices", "third.bmp"})}));
    // The selection comes back as allocated text that the caller frees.
    char* chosen = GuiGetComboSelection(s->libraryCombo);
    EXPECT_STREQ(chosen, "Third");
    free(chosen);
    // One request of each kind shows that only the preselected template was followed up, not every
    // template offered.
    EXPECT_EQ(Requested(CORE_PLG_GET_FULL_DEVICE_TEMPLATE_MSG, "Core Plugin"), 1);
    EXPECT_EQ(Requested(CORE_PLG_GET_DEVICE_PICTURE_MSG, "Core Plugin"), 1) << "third.bmp is not at home";

    /* The server's picture: written under the home and shown. */
    const std::string bmp = home.file("source.bmp");
    // A single flat colour makes the later pixel check independent of where the picture sits in
    // the label: #20C040 is 32, 192, 64 in decimal.
    ASSERT_EQ(xs.Tool("convert", {"-size", "40x40", "xc:#20C040", "BMP3:" + bmp}).status, 0);
    std::string bytes = hvtest::ReadFile(bmp);
    ASSERT_FALSE(bytes.empty());
    BitmapFileO* picture = nullptr;
    ObjCreate(&picture, BitmapFileO, BITMAP_FILE_MAGIC, BITMAP_FILE_FORMAT, MemGetDefaultPoolId());
    picture->data.data = MemAllocateFromPool(int64_t(bytes.size()), MemGetDefaultPoolId());
    memcpy(picture->data.data, bytes.data(), bytes.size());
    picture->data.size = int32_t(bytes.size());
    // The request carries the label as its context, which is how the answer finds the widget that
    // is to show the picture.
    GuiWidgetItemO* label = nullptr;
    ObjCreate(&label, GuiWidgetItemO, GUI_WIDGET_MAGIC, GUI_WIDGET_FORMAT, MemGetDefaultPoolId());
    label->widget = s->library[4];
    // These path parts also decide where the picture is kept: "devices" and "third.bmp" become
    // devices/third.bmp under the home.
    ListO* asked = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* part : {"devices", "third.bmp"}) {
        ObjStringO* str = ObjStringNew(part);
        ListAddLastItem(asked, str);
        ObjRelease(&str);
    }
    GuiAsyncRequestO* request = replykit::Request(label, "testhost", asked);
    Send(Reply(CORE_PLG_DEVICE_PICTURE_MSG, request, picture));
    ObjRelease(&request);
    EXPECT_EQ(hvtest::ReadFile(home.file("devices/third.bmp")), bytes);
    EXPECT_EQ(LabelType(s->library[4]), XmPIXMAP);

    /* Its centre pixel is the picture's colour. */
    GuiSelectTab(s->tabs, 1);
    Settle();
    /* The requests the case leaves unanswered keep the window busy, its picture stippled. */
    while (s->busy > 0)
        GuiUnbusyWindow(shell, &s->busy);
    Settle();
    int cx = 0, cy = 0;
    Centre(s->library[4], &cx, &cy);
    // Crops a single pixel at the label's centre. The txt format prints its colour as text, which
    // can then be searched for.
    const std::string at = "1x1+" + std::to_string(cx) + "+" + std::to_string(cy);
    hvtest::RunResult probe = xs.Tool("import", {"-window", "root", "-crop", at, "txt:-"});
    EXPECT_NE(probe.out.find("srgb(32,192,64)"), std::string::npos)
        << "[" << probe.out << "][" << probe.err << "] " << probe.status;
    xs.Screenshot("adddev-picture");

    /* Shown again: read from the home, not fetched. */
    GuiChangeComboSelection(s->libraryCombo, 3, 1);
    // The count is still the 1 from the first fetch, so this display did not ask the server again.
    EXPECT_EQ(Requested(CORE_PLG_GET_DEVICE_PICTURE_MSG, "Core Plugin"), 1);
    EXPECT_EQ(LabelType(s->library[4]), XmPIXMAP);

    /* Names that leave the home show no picture and fetch nothing. */
    for (auto image :
         {std::vector<const char*>{"devices", "..", "x.bmp"}, std::vector<const char*>{"/tmp/x.bmp"}}) {
        SCOPED_TRACE(image.back());
        // Made without an image because Template takes an initializer list and the loop holds a
        // vector. The parts are added below under the same keyword.
        GuiTemplateItemO* item = Template("Odd", 1, {});
        ListO* values = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (const char* part : image) {
            ObjStringO* str = ObjStringNew(part);
            ListAddLastItem(values, str);
            ObjRelease(&str);
        }
        StnzSetKeywordFromValueList(&item->device, "image", values, 1);
        ObjRelease(&values);
        Offer(s->libraryCombo, Templates({item}));
        // The label has to change back from the picture to text, so both its string and its type
        // are checked. The unchanged request count shows that the name was turned down before any
        // fetch.
        EXPECT_EQ(LabelText(s->library[4]), "No Picture Available");
        EXPECT_EQ(LabelType(s->library[4]), XmSTRING);
        EXPECT_EQ(Requested(CORE_PLG_GET_DEVICE_PICTURE_MSG, "Core Plugin"), 1);
    }

    /* No template at all. */
    Offer(s->libraryCombo, Templates({}));
    EXPECT_EQ(LabelText(s->library[4]), "No Template");
    ObjRelease(&libraries);
}

// Follows one drive from a refused save through adding to editing, in the same window. The request
// counts add up across both halves.
TEST_F(AddDevice, AStandaloneDriveIsSavedAndEditedWithTheMediaManagersAnswer) {
    GuiOpenAddStandaloneScreen("testhost", "admin");
    ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
    ASSERT_NE(s->overviewTree, nullptr);
    TreeNodeO* root = s->overviewTree->first;
    EXPECT_EQ(Name(root), "Standalone Drive");
    // A stand-alone drive has one bay from the start, so the selector is fixed at 1 and drives can
    // be added without choosing a library.
    ASSERT_EQ(TreeNodeChildCount(root), 1);
    EXPECT_EQ(Name(root->firstChild), "Drive Bay");
    EXPECT_EQ(BayRange(s->bayInput), std::make_pair(1, 1));
    EXPECT_FALSE(Sensitive(s->widgets[9])) << "View > Library Selection";

    /* Two drives in the bay, shared: no name, no save. */
    TreeO* drives = Tree({Drive("disk0"), Drive("disk0b")});
    Own(6, drives->first, GUI_VIEW_ADDDEV_DRIVES);
    Own(27, drives->first->next, GUI_VIEW_ADDDEV_DRIVES);
    EXPECT_FALSE(Sensitive(s->drives[17]));
    // With two drives in the bay no default name is offered. The save ends with a message, and the
    // count of 0 shows that nothing was sent.
    GuiAddDevSave(nullptr, nullptr, nullptr);
    EXPECT_TRUE(Said(shell, "No device name specified.\nUnable to save device")) << AllSaid(shell);
    EXPECT_EQ(Requested(MMGR_SIMPLE_DRIVE_CONFIG_MSG, "Media Manager"), 0);

    /* One drive: its name is offered. */
    Own(7, root->firstChild->firstChild->next, GUI_VIEW_ADDDEV_OVERVIEW);
    // With one drive left, its name is proposed in a question instead.
    GuiAddDevSave(nullptr, nullptr, nullptr);
    EXPECT_TRUE(Said(shell, "Use default device name\n'testhost: disk0'")) << AllSaid(shell);

    XmTextFieldSetString(s->widgets[21], const_cast<char*>("disk0"));
    GuiAddDevSave(nullptr, nullptr, nullptr);
    // A total of 1 also shows that the save before, which only asked about the name, sent no
    // request.
    EXPECT_EQ(Requested(MMGR_SIMPLE_DRIVE_CONFIG_MSG, "Media Manager"), 1);
    // The mark is already cleared when the request goes out, before an answer has come in.
    EXPECT_EQ(s->modified, 0);
    // Tries the refusal first and then the success. For a code other than 0 the media manager's
    // own text is shown, while 0 gives the screen's own message.
    for (int32_t code : {3, 0})
        Answer(MMGR_SIMPLE_DRIVE_CONFIG_REPLY_MSG, code,
               code != 0 ? "A device with this name already exists" : "");
    EXPECT_TRUE(Said(shell, "A device with this name already exists")) << AllSaid(shell);
    EXPECT_TRUE(Said(shell, "Device added successfully")) << AllSaid(shell);
    xs.Screenshot("adddev-saved");

    /* Edit: the name is the path's first component, the device loaded from the media manager. */
    GuiCloseAddDevScreen(nullptr, nullptr, nullptr);
    ListO* path = ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId());
    PathComponentO* first = nullptr;
    PathComponentCreate(&first, "disk0", 1005111);
    ListAddLastItem(path, first);
    ObjRelease(&first);
    GuiOpenEditDeviceScreen("testhost", path, 1, "admin");
    EXPECT_EQ(xctltest_text(s->widgets[21]), "disk0");
    // The name identifies the device being edited, so it is shown but cannot be changed.
    EXPECT_FALSE(Sensitive(s->widgets[21]));
    EXPECT_EQ(Requested(MMGR_GET_DEVICE_CONFIG_MSG, "Media Manager"), 1);
    // Builds the stored device in the shape the add screen uses: a root, one bay below it and the
    // drive below the bay.
    TreeO* stored = Tree({Data("Standalone Drive", 1005010, "testhost")});
    GuiTreeDataO* bay = Data("Drive Bay", 1005140, "testhost");
    TreeNodeO* storedBay = TreeAddItem(bay, stored->first, TREE_LAST_CHILD);
    ObjRelease(&bay);
    GuiTreeDataO* drive = Drive("disk0");
    TreeAddItem(drive, storedBay, TREE_LAST_CHILD);
    ObjRelease(&drive);
    GuiAsyncRequestO* load = replykit::Request(nullptr, "testhost", nullptr);
    Send(Reply(MMGR_GET_DEVICE_CONFIG_REPLY_MSG, load, stored));
    ObjRelease(&load);
    // The same pointer is expected, as the screen takes over the tree from the reply and makes no
    // copy. The case's own reference is released at the end.
    ASSERT_EQ(s->overviewTree, stored);
    EXPECT_EQ(BayRange(s->bayInput), std::make_pair(1, 1));
    GuiAddDevSave(nullptr, nullptr, nullptr);
    EXPECT_EQ(Requested(MMGR_SIMPLE_DRIVE_CONFIG_MSG, "Media Manager"), 2);
    Answer(MMGR_SIMPLE_DRIVE_CONFIG_REPLY_MSG, 0, "");
    // The reply is of the same type and code as the one after adding. The wording differs because
    // the window was opened for editing.
    EXPECT_TRUE(Said(shell, "Device modified successfully")) << AllSaid(shell);
    ObjRelease(&stored);
    ObjRelease(&path);
    ObjRelease(&drives);
}

} // namespace
