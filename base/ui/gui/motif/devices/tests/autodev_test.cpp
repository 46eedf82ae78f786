// The automatic device configuration on an Xvfb of the case's own, its replies handed in as
// the request machinery hands them: a second start while one runs is refused with its text; a
// first scan that finds nothing says so and its OK ends the run; "No" asks the media manager to
// ignore the device only with "Do not ask again", and either way scans again; a drive seen from
// its own client and a second one is added with its bay of two drives sent whole, a faulty
// third client passed over, the performance panel skipped and the OEM defaults on the drives.
#include <gtest/gtest.h>

#include <string>

#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/tree.h"
#include "coretest.h"
#include "devicekit.h"
#include "gui/guidev.h"
#include "guiassist.h"
#include "guiautodev.h"
#include "hvtest.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "replykit.h"
#include "xctltest.h"

namespace {

using namespace devicekit;
using replykit::Reply;

/* ScanReply - DEVSCAN_DEVICE_LIST_REPLY "o;o;" */
struct ScanReply {
    ListO* trees;
    void* spare;
};

/* Found - a drive as a client's device scan reports it: its serial and automatic template */
GuiTreeDataO* Found(const char* name, const char* machine, const char* serial) {
    GuiTreeDataO* d = Data(name, 1005111, machine);
    DevMgrDevFdO* fd = nullptr;
    ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    fd->lType = 0;
    fd->oOptions = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    StnzListSetKeywordFromString(fd->oOptions, "Device", "Serial Number", "Value", serial, 1);
    ListO* path = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* part : {"devices", "drives", "vdisk.tpl"}) {
        ObjStringO* s = ObjStringNew(part);
        ListAddLastItem(path, s);
        ObjRelease(&s);
    }
    StnzListSetKeywordFromValueList(fd->oOptions, "Device", "Auto Scan Template", "Value", path, 1);
    ObjRelease(&path);
    d->object2 = fd;
    return d;
}

ListO* Trees(std::initializer_list<GuiTreeDataO*> devices) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (GuiTreeDataO* d : devices) {
        TreeO* tree = Tree({d});
        ListAddLastItem(list, tree);
        ObjRelease(&tree);
    }
    return list;
}

GuiAsyncRequestO* ViewRequest(int32_t view) {
    PluginDoActionO* sent = nullptr;
    ObjCreate(&sent, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    sent->method = view;
    return replykit::Request(nullptr, "testhost", sent);
}

/* Clients - a clients view answer, every client ticked */
GuiAsyncReturnO* Clients(int32_t view, std::initializer_list<const char*> names) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    for (auto it = std::rbegin(names); it != std::rend(names); ++it) {
        GuiTreeDataO* d = Data(*it, 2, "testhost");
        d->flag2 = 1;
        TreeAddRootItem(d, tree);
        ObjRelease(&d);
    }
    GuiAsyncRequestO* request = ViewRequest(view);
    GuiAsyncReturnO* r = Reply(PLUGIN_UPDATE_TREE_MSG, request, replykit::Update(2, tree));
    ObjRelease(&request);
    ObjRelease(&tree);
    return r;
}

/* Template - the full template of a drive: its [Device] stanza with its picture's name */
ListO* FullTemplate() {
    ListO* stanzas = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    StnzListSetKeywordFromString(stanzas, nullptr, "Device", "Type", "Disk", 1);
    ListO* image = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* part : {"devices", "vdisk.bmp"}) {
        ObjStringO* s = ObjStringNew(part);
        ListAddLastItem(image, s);
        ObjRelease(&s);
    }
    StnzListSetKeywordFromValueList(stanzas, nullptr, "Device", "Image", image, 1);
    ObjRelease(&image);
    return stanzas;
}

class AutoConfig : public hvtest::CoreTest, public XScreen {
protected:
    AutoConfig() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false;
    }
    void SetUp() override {
        home.write("config/configure.cfg", "[Machine]\nName=testhost\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=7000\n\n");
        home.write("devices/vdisk.bmp", std::string("BM", 2));
        hvtest::CoreTest::SetUp();
        OpenScreen();
        Realize();
    }
    void TearDown() override {
        if (GuiAutoConfRecord()->running)
            GuiAssistantCancelCB(nullptr, reinterpret_cast<XtPointer>(A()), nullptr);
        objects_ = ObjCount(); /* Motif's and the assistant's first uses stay */
        CloseScreen();
        hvtest::CoreTest::TearDown();
    }
    GuiAssistant* A() { return &GuiAutoConfRecord()->assistant; }
    Widget P(int panel, int slot) { return GuiAutoConfRecord()->panels[panel][slot]; }
    void Send(GuiAsyncCallbackT callback, GuiAsyncReturnO* r) {
        callback(r);
        ObjRelease(&r);
    }
    void Next() { GuiAssistantNextCB(nullptr, reinterpret_cast<XtPointer>(A()), nullptr); }
    /* Filtered - the media manager's filtered list of the devices */
    void Filtered(GuiAsyncCallbackT callback, ListO* devices) {
        MedMgrFilterDeviceListReplyO* answer = nullptr;
        ObjCreate(&answer, MedMgrFilterDeviceListReplyO, MEDMGR_FILTER_DEVICE_LIST_REPLY_MAGIC,
                  MEDMGR_FILTER_DEVICE_LIST_REPLY_FORMAT, MemGetDefaultPoolId());
        answer->success = 1;
        answer->devices = devices;
        Send(callback, Reply(MMGR_FILTER_DEVICE_LIST_REPLY_MSG, nullptr, answer));
    }
    /* Scanned - a client's device scan answer */
    void Scanned(GuiAsyncCallbackT callback, ListO* devices) {
        auto* answer = static_cast<ScanReply*>(
            ObjNewInternal(sizeof(ScanReply), DEVSCAN_DEVICE_LIST_REPLY_MAGIC,
                           DEVSCAN_DEVICE_LIST_REPLY_FORMAT, nullptr, MemGetDefaultPoolId()));
        answer->trees = devices;
        Send(callback, Reply(DEVSCAN_DEVICE_LIST_REPLY_MSG, nullptr, answer));
    }
    /* StartOnDrives - an interactive run on testhost, panel 0 answered, stand-alone drives of
       the first client scanned */
    void StartOnDrives() {
        ASSERT_EQ(GuiStartDeviceConfig(top, 0, "testhost", 1, 0), 1);
        EXPECT_EQ(Requested(CORE_PLG_GET_OEM_CONFIG_MSG, "Core Plugin"), 1);
        ListO* oem = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
        StnzListSetKeywordFromInteger(oem, "Device", "Performance Options", "Total Buffer Size", 512, 1);
        StnzListSetKeywordFromInteger(oem, "Device", "Performance Options", "Block Size", 64, 1);
        Send(GuiAutoConfProcessResults, Reply(CORE_PLG_OEM_CONFIG_MSG, nullptr, oem));
        Send(GuiAutoConfProcessResults, Clients(GUI_VIEW_AUTOCONF_CLIENTS, {"clientc", "clientd"}));
        XmToggleButtonSetState(P(0, 8), False, False);
        XmToggleButtonSetState(P(0, 9), True, False);
        Next();
        EXPECT_TRUE(hvtest::Traced("device type is standalone"));
        EXPECT_TRUE(hvtest::Traced("default client is clientc"));
        EXPECT_EQ(Requested(DEVSCAN_DEVICE_LIST_REQUEST_MSG, "Device Scan"), 1);
    }
    /* Offer - the scan of panel 1 answered with one drive of clientc, shown with its picture */
    void Offer() {
        const int filters = Requested(MMGR_FILTER_DEVICE_LIST_REQUEST_MSG, "Media Manager");
        Scanned(GuiAutoConfScanReply, Trees({Found("vdisk", "clientc", "S1")}));
        EXPECT_EQ(Requested(MMGR_FILTER_DEVICE_LIST_REQUEST_MSG, "Media Manager"), filters + 1);
        const int templates = Requested(CORE_PLG_GET_FULL_DEVICE_TEMPLATE_MSG, "Core Plugin");
        Filtered(GuiAutoConfScanReply, Trees({Found("vdisk", "clientc", "S1")}));
        EXPECT_EQ(Requested(CORE_PLG_GET_FULL_DEVICE_TEMPLATE_MSG, "Core Plugin"), templates + 1);
        Send(GuiAutoConfScanReply, Reply(CORE_PLG_FULL_DEVICE_TEMPLATE_MSG, nullptr, FullTemplate()));
        EXPECT_EQ(Requested(CORE_PLG_GET_DEVICE_PICTURE_MSG, "Core Plugin"), 0) << "the picture is at home";
        EXPECT_EQ(GuiAutoConfRecord()->pictureFile, home.file("devices/vdisk.bmp"));
        EXPECT_STREQ(GuiAutoConfRecord()->displayedName, "clientc: vdisk");
    }
    hvtest::TempHome home;
};

TEST_F(AutoConfig, ASecondStartIsRefusedAndAFirstEmptyScanSaysSo) {
    StartOnDrives();
    EXPECT_EQ(GuiStartDeviceConfig(top, 0, "testhost", 1, 0), 0);
    EXPECT_TRUE(Said(top, "Automatic Device Configuration was started when the Device Management window\nwas "
                          "opened and is currently running. Please try again later."))
        << AllSaid(top);
    EXPECT_EQ(Requested(CORE_PLG_GET_OEM_CONFIG_MSG, "Core Plugin"), 1) << "the second start started nothing";

    Scanned(GuiAutoConfScanReply, Trees({}));
    Filtered(GuiAutoConfScanReply, Trees({}));
    EXPECT_TRUE(hvtest::Traced("No devices to configure"));
    GuiAutoConfContext* c = GuiAutoConfRecord();
    ASSERT_NE(c->message, nullptr);
    EXPECT_TRUE(Said(top, "No unassigned automatically configurable devices found")) << AllSaid(top);
    Settle();
    xs.Screenshot("autoconf-nothing-found");
    XtCallCallbacks(c->message, XmNokCallback, nullptr);
    EXPECT_EQ(c->running, 0) << "its OK ends the run";
    EXPECT_TRUE(hvtest::Traced("Scanning cancelled"));

    /* A late answer finds no assistant. */
    Filtered(GuiAutoConfScanReply, Trees({}));
    EXPECT_TRUE(hvtest::Traced("Assistant no longer exists, message discarded"));
}

TEST_F(AutoConfig, NoIgnoresTheDeviceOnlyWhenNotToBeAskedAgainAndScansAgain) {
    StartOnDrives();
    Offer();
    Settle();
    xs.Screenshot("autoconf-offered");
    /* "Do not ask again" set: the media manager is told, the client scanned again. */
    XmToggleButtonSetState(P(1, 7), True, False);
    GuiDontConfigDeviceCB(1);
    EXPECT_EQ(Requested(MMGR_IGNORE_DEVICE_REQUEST_MSG, "Media Manager"), 1);
    EXPECT_EQ(Requested(DEVSCAN_DEVICE_LIST_REQUEST_MSG, "Device Scan"), 2);
    Offer();
    /* Not set: only skipped for the run, so the same device found again is not offered. */
    XmToggleButtonSetState(P(1, 7), False, False);
    GuiDontConfigDeviceCB(1);
    EXPECT_EQ(Requested(MMGR_IGNORE_DEVICE_REQUEST_MSG, "Media Manager"), 1);
    EXPECT_EQ(Requested(DEVSCAN_DEVICE_LIST_REQUEST_MSG, "Device Scan"), 3);
    Scanned(GuiAutoConfScanReply, Trees({Found("vdisk", "clientc", "S1")}));
    Filtered(GuiAutoConfScanReply, Trees({Found("vdisk", "clientc", "S1")}));
    EXPECT_TRUE(hvtest::Traced("No devices to configure"));
    EXPECT_EQ(GuiAutoConfRecord()->running, 0) << "a later empty scan ends the run silently";
    EXPECT_FALSE(Said(top, "No unassigned automatically configurable devices found"));
}

TEST_F(AutoConfig, ADriveSharedWithASecondClientIsAddedWithItsBayWhole) {
    StartOnDrives();
    Offer();
    Next(); /* panel 2 */
    EXPECT_EQ(Requested(DBPLG_GET_DEFAULT_METHOD_MSG, "Core Plugin"), 0) << "methods requests are not traced";
    EXPECT_EQ(xctltest_text(P(2, 9)), "clientc: vdisk");
    XmTextFieldSetString(P(2, 9), const_cast<char*>("shared vdisk"));
    XmToggleButtonSetState(P(2, 11), True, True);
    EXPECT_TRUE(hvtest::Traced("Displaying shared drive clients"));
    Send(GuiAutoConfProcessResults,
         Clients(GUI_VIEW_AUTOCONF_SHARED_CLIENTS, {"clientc", "clientd", "cliente"}));
    Next(); /* panel 3 is skipped: configure performance is clear */
    EXPECT_TRUE(hvtest::Traced("Skipping performance options"));
    EXPECT_TRUE(hvtest::Traced("Scanning client clientd for drives"))
        << "its own client is not scanned again";
    EXPECT_FALSE(hvtest::Traced("Scanning client clientc for drives"));

    Scanned(GuiAutoConfAddReply, Trees({Found("vdisk", "clientd", "S1")}));
    Filtered(GuiAutoConfAddReply, Trees({Found("vdisk", "clientd", "S1"), Found("other", "clientd", "S9")}));
    EXPECT_TRUE(hvtest::Traced("Scanning client cliente for drives"));
    GuiJobFailedO* failed = nullptr;
    ObjCreate(&failed, GuiJobFailedO, GUI_JOB_FAILED_MAGIC, GUI_JOB_FAILED_FORMAT, MemGetDefaultPoolId());
    Send(GuiAutoConfAddReply, Reply(PLUGIN_JOB_FAILED_MSG, nullptr, failed));
    EXPECT_TRUE(hvtest::Traced("Passing over client cliente"));
    const int templates = Requested(CORE_PLG_GET_FULL_DEVICE_TEMPLATE_MSG, "Core Plugin");
    EXPECT_EQ(templates, 2) << "the device's and clientd's copy's";
    Send(GuiAutoConfAddReply, Reply(CORE_PLG_FULL_DEVICE_TEMPLATE_MSG, nullptr, FullTemplate()));
    EXPECT_TRUE(hvtest::Traced("Sending the bay of 2 drives whole"));
    EXPECT_EQ(Requested(MMGR_SIMPLE_DRIVE_CONFIG_MSG, "Media Manager"), 1);

    /* The tree sent: the bay named, both drives with the OEM performance defaults. */
    GuiAutoConfContext* c = GuiAutoConfRecord();
    ASSERT_NE(c->deviceTree, nullptr);
    TreeNodeO* bay = c->deviceTree->first->firstChild;
    ASSERT_EQ(TreeNodeChildCount(bay), 2);
    for (TreeNodeO* drive = bay->firstChild; drive != nullptr; drive = drive->next) {
        auto* fd = static_cast<DevMgrDevFdO*>(static_cast<GuiTreeDataO*>(drive->object)->object2);
        int32_t total = 0, block = 0;
        StnzListGetInteger(&total, fd->oOptions, "Device", "Total Buffer Size", "Value", 0);
        StnzListGetInteger(&block, fd->oOptions, "Device", "Block Size", "Value", 0);
        EXPECT_EQ(total, 512);
        EXPECT_EQ(block, 64);
    }
    Answer(GuiAutoConfAddReply, MMGR_SIMPLE_DRIVE_CONFIG_REPLY_MSG, 0, "");
    EXPECT_EQ(c->drivesAdded, 2);
    Settle();
    xs.Screenshot("autoconf-added");
    /* Finish looks for the next device. */
    GuiAssistantFinishCB(nullptr, reinterpret_cast<XtPointer>(A()), nullptr);
    EXPECT_EQ(Requested(DEVSCAN_DEVICE_LIST_REQUEST_MSG, "Device Scan"), 4);
}

} // namespace
