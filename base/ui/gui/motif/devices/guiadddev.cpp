/*
 * guiadddev - the add device screen (see guiadddev.h). One record for the GUI; the window is
 * built hidden at start-up and shown in one of its three forms. The overview tree is the
 * screen's own; the drives, libraries and shared trees are the plug-in's, merged by the tree
 * updates into the holders, each with a selection tree beside it.
 */
#include "guiadddev.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Xm/Label.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "adddevlayout.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/sys.h"
#include "core/treewalk.h"
#include "gui/guidev.h"
#include "gui/guistanza.h"
#include "guiactions.h"
#include "guibkschedtab.h"
#include "guiconfig.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plgdevices.h"

// Runs the window in which a library or stand-alone drive is put together, edited and sent to the
// media manager. One static record, reached through R(), holds the widgets, trees, combos and
// pending state, and GuiInitAddDevMgmnt must have filled it before an opening function has an
// effect. Clicks on tree nodes become requests, their replies come back through
// GuiAddDevProcessResults, and methods meant for the GUI end in GuiAddDevDoOwnAction, which
// changes the overview tree. That tree, with an entry at its root, bays below it and drives below
// the bays, is what GuiAddDevSave sends. A shared scan is a chain of replies: each drives update
// opens the next client, and afterwards missing templates are fetched one by one.
HV_TRACE_MODULE("ADDDEV")

void AddDevBayChanged(int32_t* value, void* data);

namespace {

const char kHelpPage[] = "halvoren.html";

// Indexes into the array that create_AD_addDevShell returns. They must agree with that layout's
// slot numbers, as a wrong one compiles and then reaches another widget.
enum {
    AD_shell = 0,
    AD_logo = 2,
    AD_fileMenu = 5,
    AD_menuClose = 6,
    AD_viewMenu = 8,
    AD_menuLibSelection = 9,
    AD_menuDriveSelection = 10,
    AD_menuOverview = 11,
    AD_helpMenu = 13,
    AD_menuCurrentTopic = 14,
    AD_menuHelp = 15,
    AD_toolButton = 17,
    AD_currentServerLab = 19,
    AD_libNameLab = 20,
    AD_libNameInput = 21,
    AD_tabForm = 22,
    AD_menuTipFrame = 24,
    AD_tipBar = 25,
    AD_logonNameLabel = 27,
    AD_timeDate = 29
};
// Slots of the library page; the number 7 is skipped because this code does not use that slot.
enum {
    LT_form = 0,
    LT_area = 1,
    LT_hScroll = 2,
    LT_vScroll = 3,
    LT_picture = 4,
    LT_comboText = 5,
    LT_comboArrow = 6,
    LT_list = 8,
    LT_details = 9
};
// Slots of the drives page, which carries two tree areas: the visible drives tree and the one that
// collects clients during a shared scan.
enum {
    DT_form = 0,
    DT_area = 1,
    DT_hScroll = 2,
    DT_vScroll = 3,
    DT_bayLabel = 5,
    DT_spinFrame = 6,
    DT_bayField = 7,
    DT_bayUp = 8,
    DT_bayDown = 9,
    DT_ofLabel = 10,
    DT_bayCount = 11,
    DT_picture = 12,
    DT_comboText = 13,
    DT_comboArrow = 14,
    DT_list = 15,
    DT_details = 16,
    DT_remove = 17,
    DT_sharedArea = 19,
    DT_sharedH = 20,
    DT_sharedV = 21
};
// Here the vertical scroll bar comes before the horizontal one, the reverse of the other two
// pages, so the numbers cannot be copied across.
enum { OT_form = 0, OT_warning = 1, OT_area = 2, OT_vScroll = 3, OT_hScroll = 4 };

// Node types kept in view.value. The two entry types mark the root of an overview, and RemoveNode
// relies on them to tell the removal of the whole device from that of one drive.
constexpr int32_t kStandaloneEntry = 1005010;
constexpr int32_t kLibraryEntry = 1005020;
constexpr int32_t kStandaloneBay = 1005140;
constexpr int32_t kLibraryBay = 1005171;
// Longest bay name in characters, without the closing zero. "Drive Bay 12" has 12 and fits, while
// a long translation is cut at 20 and may lose its number, which stands at the end.
constexpr size_t kBayNameLimit = 20;

GuiAddDevScreen& R() {
    static GuiAddDevScreen screen{};
    return screen;
}

/* ScanClient - the name of the client the shared scan opened last, empty before the first */
std::string& ScanClient() {
    // Kept as text and apart from scanPosition, because a node pointer may be out of date by the
    // time the next reply arrives, whereas a name can be looked up again.
    static std::string name;
    return name;
}

// Null until the window has been created, so code that can run earlier has to check the result.
Widget Shell() {
    return R().widgets != nullptr ? R().widgets[AD_shell] : nullptr;
}

// Callers here use the returned text without freeing it.
const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Setting the type together with the string turns a label that showed a picture back to text. The
// label widget keeps its own copy of the string, hence the immediate free. A pixmap shown before
// is not released here, so picture labels go through ShowText or call DropPixmap first.
void SetLabel(Widget label, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    XtVaSetValues(label, XmNlabelType, XmSTRING, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

/* DropPixmap - the pixmap a label showed freed, the label back to text */
void DropPixmap(Widget label) {
    Pixmap shown = XmUNSPECIFIED_PIXMAP;
    unsigned char type = XmSTRING;
    XtVaGetValues(label, XmNlabelType, &type, XmNlabelPixmap, &shown, nullptr);
    // Neither 0 nor XmUNSPECIFIED_PIXMAP is a pixmap of the server, and freeing one would raise an
    // X error.
    if (type == XmPIXMAP && shown != XmUNSPECIFIED_PIXMAP && shown != 0) {
        // The label lets go of the pixmap before it is freed; in the other order a redraw could
        // use an identifier that no longer exists.
        XtVaSetValues(label, XmNlabelType, XmSTRING, XmNlabelPixmap, XmUNSPECIFIED_PIXMAP, nullptr);
        XFreePixmap(XtDisplay(label), shown);
    }
}

void ShowText(Widget label, const char* text, int32_t id) {
    DropPixmap(label);
    SetLabel(label, Text(text, id));
}

Widget DrivePicture() {
    return R().drives[DT_picture];
}
Widget LibraryPicture() {
    return R().library[LT_picture];
}

void Dialog(int32_t kind, const char* text, int32_t id) {
    GuiDisplayDialogBox(kind, Shell(), Text(text, id), &R().busy);
}

/* Send - a request to a service of the screen's server, the window busied when it was queued */
bool Send(const char* service, int32_t type, void* body, void* context) {
    GuiAddDevScreen& s = R();
    hv::ScopedObject<ObjIntegerO> none;
    // A caller without a context of its own gets an integer object. Reply handlers check the type
    // of the context they expect, so this one is recognised as foreign and not misread.
    if (context == nullptr) {
        none.p = ObjIntegerNew(1);
        context = none.p;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request %ld to %s", static_cast<long>(type), service);
    return gsk::Send(GuiAddDevProcessResults, context, s.server, s.server, service, 1, type, body, Shell(),
                     &s.busy);
}

GuiTreeDataO* DataOf(TreeNodeO* node) {
    return gsk::NodeData(node);
}

TreeNodeO* Root() {
    return R().overviewTree != nullptr ? R().overviewTree->first : nullptr;
}

/* Bay - the overview's bay at a position from 1, or null */
TreeNodeO* Bay(int32_t position) {
    TreeNodeO* bay = Root() != nullptr ? Root()->firstChild : nullptr;
    // Position 3 follows next twice from the first bay; a position beyond the last bay runs off
    // the list and gives null.
    for (int32_t i = 1; bay != nullptr && i < position; i++)
        bay = bay->next;
    // For 0 or a negative position the loop does not run and would leave the first bay selected,
    // so the range is checked here. An input of 0 thus means no bay.
    return position >= 1 ? bay : nullptr;
}

TreeNodeO* SelectedBay() {
    return Bay(GuiGetNumInput(R().bayInput));
}

// New drives are appended, so this is the drive put into a bay most recently.
TreeNodeO* LastChild(TreeNodeO* node) {
    TreeNodeO* last = node != nullptr ? node->firstChild : nullptr;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    return last;
}

GuiDeviceTreesT Trees() {
    GuiAddDevScreen& s = R();
    // The order is libraries, drives, overview, and TreeReply uses the first two by position. The
    // device trees are taken from their holders and not from the record, because an update may
    // have put another tree there; for the same reason callers fetch this again after an update.
    return GuiDeviceTreesT{GuiTreeHolderTree(s.librariesHolder), GuiTreeHolderTree(s.drivesHolder),
                           s.overviewTree, nullptr};
}

// Walks over a device tree use this routine to look each node up in the overview. InDeviceTrees is
// its counterpart for walks over the overview, and both fit the void pointer that a tree walk
// hands on.
int32_t InOverview(void* trees, TreeNodeO* node) {
    return GuiIsNodeInOverview(static_cast<GuiDeviceTreesT*>(trees), node);
}
int32_t InDeviceTrees(void* trees, TreeNodeO* node) {
    return GuiIsNodeInDeviceTrees(static_cast<GuiDeviceTreesT*>(trees), node);
}

void RedrawAll() {
    GuiAddDevScreen& s = R();
    for (GuiTreeHolderT* h : {s.overviewHolder, s.drivesHolder, s.librariesHolder})
        GuiTreeRefresh(h);
}

/* ReleaseBranchFlags - the device tree nodes a branch of the overview names enabled again */
void ReleaseBranchFlags(TreeNodeO* node) {
    // The branch must still be in place, since its nodes are what identifies the entries in the
    // device trees. Callers therefore run this before they prune.
    GuiDeviceTreesT trees = Trees();
    if (node != nullptr)
        TreeWalkBranch(node, InDeviceTrees, &trees, 0);
}

void SetBayRange(int32_t count) {
    GuiAddDevScreen& s = R();
    // The routine is taken off while range and value change and put back at the end. Otherwise
    // AddDevBayChanged could run in the middle of a rebuild and look up a bay in the tree that is
    // about to be replaced.
    GuiAddNumInputCallback(s.bayInput, nullptr, nullptr);
    // With 8 bays the input runs from 1 to 8 and starts at 1. With none, both limits and the value
    // are 0, which Bay answers with null.
    GuiSetNumInputRange(s.bayInput, count, count > 0 ? 1 : 0);
    GuiSetNumInput(s.bayInput, count > 0 ? 1 : 0);
    s.bays = count;
    char text[24];
    snprintf(text, sizeof text, "%ld", static_cast<long>(count));
    SetLabel(s.drives[DT_bayCount], text);
    GuiAddNumInputCallback(s.bayInput, AddDevBayChanged, nullptr);
}

/* ShowOverview - a new overview tree in the holder, the old one released */
void ShowOverview(TreeO* fresh) {
    GuiAddDevScreen& s = R();
    // The display data is set up before the holder gets the tree, and the holder has the new tree
    // before the old one is released, so it is not left pointing to a freed one. The function
    // takes over the caller's reference to the new tree.
    TreeWalk(fresh, GuiInitNodeDisplayData, nullptr, 0);
    GuiTreeHolderSetTree(s.overviewHolder, fresh);
    ObjRelease(&s.overviewTree);
    s.overviewTree = fresh;
    GuiTreeRefresh(s.overviewHolder);
}

void UpdateRemoveButton(TreeNodeO* bay) {
    // With several drives in a bay the button is greyed out; RemoveNode turns it on again once
    // fewer than two remain.
    XtSetSensitive(R().drives[DT_remove], TreeNodeChildCount(bay) > 1 ? False : True);
}

std::string MachineName(TreeNodeO* node, GuiTreeDataO* data) {
    // The name found for the node comes first and the server stored in its data second; with
    // neither the result is empty. The data must not be null.
    const char* machine = GuiNodeMachineName(node);
    if (machine == nullptr)
        machine = data->server;
    return machine != nullptr ? machine : "";
}

GuiTreeDataO* CopyNamed(GuiTreeDataO* data, const std::string& name) {
    void* copy = nullptr;
    // A duplicate is renamed so that the entry in the device tree keeps its plain name while the
    // overview shows "host: name". The caller owns the result, and null means that the copy
    // failed.
    if (ObjDuplicate(&copy, data) != 1 || copy == nullptr)
        return nullptr;
    auto* made = static_cast<GuiTreeDataO*>(copy);
    if (made->view.text != nullptr)
        MemFree(&made->view.text);
    made->view.text = gsk::Copy(name.c_str());
    return made;
}

GuiTreeDataO* NewBay(int32_t type, const char* name, int32_t number, const char* machine) {
    // Both objects are held by scoped owners until the end, so if the second cannot be created the
    // first is released on return. The bay number travels in the info object, which the node data
    // takes over as object2.
    hv::ScopedObject<GuiTreeDataO> bay;
    hv::ScopedObject<GuiDriveBayO> info;
    if (!ObjCreate(bay.out(), GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(info.out(), GuiDriveBayO, MED_DUMMY_DRIVE_BAY_MAGIC, MED_DUMMY_DRIVE_BAY_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    bay.p->view.value = type;
    bay.p->view.text = gsk::Copy(name);
    bay.p->server = gsk::Copy(machine);
    info.p->bay = number;
    bay.p->object2 = info.take();
    return bay.take();
}

// Consumes the caller's reference to the data, whether or not the node could be made. Null data is
// accepted, so the result of NewBay or CopyNamed can be passed in unchecked. The tree is needed
// just when there is no parent, that is for a root.
TreeNodeO* AddChild(GuiTreeDataO* data, TreeNodeO* parent, TreeO* tree) {
    if (data == nullptr)
        return nullptr;
    TreeNodeO* node =
        parent != nullptr ? TreeAddItem(data, parent, TREE_LAST_CHILD) : TreeAddRootItem(data, tree);
    ObjRelease(&data);
    if (node != nullptr)
        node->open = 1;
    return node;
}

/* BuildLibraryOverview - action 5: the library and its bays, in physical order */
void BuildLibraryOverview(TreeNodeO* node) {
    GuiAddDevScreen& s = R();
    GuiTreeDataO* data = DataOf(node);
    if (data == nullptr)
        return;
    s.modified = 1;
    // Replacing a library first enables again the entries the old overview had taken, while its
    // nodes still exist to name them. The holder is then emptied, and the old tree itself goes in
    // ShowOverview.
    if (s.overviewTree != nullptr) {
        GuiDeviceTreesT trees = Trees();
        TreeWalk(s.overviewTree, InDeviceTrees, &trees, 0);
        GuiTreeHolderSetTree(s.overviewHolder, nullptr);
    }
    const std::string machine = MachineName(node, data);
    const std::string name = machine + ": " + (data->view.text != nullptr ? data->view.text : "");
    TreeO* fresh = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* root = AddChild(CopyNamed(data, name), nullptr, fresh);
    // When editing, the name field is locked and keeps the name of the device being edited.
    if (!s.edit)
        XmTextFieldSetString(s.widgets[AD_libNameInput], const_cast<char*>(name.c_str()));
    // Marks the library in its own tree as used by the overview; the refresh makes the change
    // visible.
    data->flag4 = 1;
    GuiTreeRefresh(s.librariesHolder);
    int32_t count = 0;
    // A library that cannot report its drives still becomes the root, but with no bays below it,
    // so drives cannot be added until it is chosen again.
    if (GuiGetLibraryDriveCount(&count, data) != 1 || count < 0) {
        Dialog(GUI_DIALOG_FAILURE, "Library Geometry Unavailable\nCheck the door is closed", 3802);
        count = 0;
    }
    // Runs while the old tree is still in the record, which is why SetBayRange has to keep the bay
    // routine silent.
    SetBayRange(count);
    const char* bayText = Text("Drive Bay", 3803);
    for (int32_t i = 1; root != nullptr && i <= count; i++) {
        char bayName[64];
        snprintf(bayName, sizeof bayName, "%s %ld", bayText, static_cast<long>(i));
        // The buffer has 64 bytes, so index 20 is within it, and for a shorter name this zero lies
        // behind the closing one and changes nothing.
        bayName[kBayNameLimit] = '\0';
        AddChild(NewBay(kLibraryBay, bayName, i, machine.c_str()), root, nullptr);
    }
    ShowOverview(fresh);
}

/* PutDrive - actions 6 and 27: a copy of the drive into the selected bay */
bool PutDrive(TreeNodeO* node, bool shared) {
    GuiAddDevScreen& s = R();
    GuiTreeDataO* data = DataOf(node);
    if (Root() == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No Library selected so can't add drive to overview");
        return false;
    }
    if (data == nullptr)
        return false;
    s.modified = 1;
    // The drive goes to the bay the number input shows, not to one clicked in the overview. For a
    // stand-alone device the input is set to 1 on opening, so its one bay is used without a choice
    // by the user.
    const int32_t position = GuiGetNumInput(s.bayInput);
    TreeNodeO* bay = position >= 1 && position <= TreeNodeChildCount(Root()) ? Bay(position) : nullptr;
    if (bay == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Invalid drive bay selected");
        return false;
    }
    // A plain add allows one drive per bay. A shared add may place further drives beside the
    // first, provided that GuiIsDeviceShareable returns 1.
    if (!shared && bay->firstChild != nullptr) {
        Dialog(GUI_DIALOG_FAILURE, "Drive already added to bay, remove before adding", 3804);
        return false;
    }
    if (shared && GuiIsDeviceShareable() != 1) {
        Dialog(GUI_DIALOG_WARNING, "Unable to share device", 3805);
        return false;
    }
    const std::string name =
        MachineName(node, data) + ": " + (data->view.text != nullptr ? data->view.text : "");
    GuiTreeDataO* copy = CopyNamed(data, name);
    if (copy == nullptr)
        return false;
    // The copy is consumed here even on failure, so it must not be used afterwards. The drive
    // becomes the bay's last child, which is where the caller looks for it when it asks for
    // templates.
    TreeNodeO* added = AddChild(copy, bay, nullptr);
    if (added != nullptr)
        GuiInitNodeDisplayData(nullptr, added);
    UpdateRemoveButton(bay);
    data->flag4 = 1;
    GuiTreeRefresh(s.drivesHolder);
    GuiTreeRefresh(s.overviewHolder);
    // True tells the caller that a drive is there to ask templates for; the refusals above return
    // false.
    return added != nullptr;
}

/* RemoveNode - action 7 and the Remove Drive button */
void RemoveNode(TreeNodeO* node) {
    GuiAddDevScreen& s = R();
    GuiTreeDataO* data = DataOf(node);
    if (node == nullptr || data == nullptr)
        return;
    s.modified = 1;
    TreeNodeO* bay = node->parent;
    // Removing the entry at the root removes the device as a whole, so both pictures are reset and
    // the bay input goes to 0.
    if (data->view.value == kStandaloneEntry || data->view.value == kLibraryEntry) {
        ShowText(DrivePicture(), "Drive Bay Empty", 3806);
        ShowText(LibraryPicture(), "No Library Selected", 3807);
        SetBayRange(0);
        bay = nullptr;
    } else if (bay != nullptr && bay == SelectedBay() && TreeNodeChildCount(bay) == 1) {
        ShowText(DrivePicture(), "Drive Bay Empty", 3808);
    }
    ReleaseBranchFlags(node);
    // Compared before pruning, because afterwards the node pointer may not be used and the root
    // may be gone.
    const bool root = node == Root();
    TreePruneBranch(node);
    // Without its root the tree has nothing to show, and a null overviewTree is how the other
    // functions recognise that no device is selected. The holder is cleared before the tree is
    // released.
    if (root) {
        GuiTreeHolderSetTree(s.overviewHolder, nullptr);
        ObjRelease(&s.overviewTree);
    }
    if (bay != nullptr && TreeNodeChildCount(bay) < 2)
        XtSetSensitive(s.drives[DT_remove], True);
    RedrawAll();
}

void ConfigureNode(TreeNodeO* node) {
    ListO* stanzas = GuiGetConfigStanzaList(DataOf(node)); /* the node's own */
    PlgScreenO* screen = nullptr;
    int32_t last = -1;
    // A missing list, an empty one and a screen that cannot be built lead to the same message. The
    // release that follows covers a screen that was made in part before the failure.
    if (stanzas == nullptr || stanzas->first == nullptr ||
        GuiCreateScreenFromStnzList(&screen, stanzas, 0, &last) == 0 || screen == nullptr) {
        Dialog(GUI_DIALOG_INFORMATION, "No Items to configure", 3813);
        ObjRelease(&screen);
        return;
    }
    GuiDisplayConfigScreen(Shell(), screen, &R().busy);
    ObjRelease(&screen);
}

// The list is the one TemplatesReply kept in the record and registered with the combo. The
// template chosen is stored at the overview's root, whereas DriveTemplateChosen stores it at the
// last drive of the selected bay.
void LibraryTemplateChosen(GuiComboT* combo, int32_t, const char*, void* list) {
    GuiAddDevTemplateSelected(combo, static_cast<ListO*>(list), LibraryPicture(), R().library[LT_details],
                              Root());
}

void DriveTemplateChosen(GuiComboT* combo, int32_t, const char*, void* list) {
    // The bay is looked up when a template is chosen, not when the templates were asked for, so
    // the number input at that moment decides which drive gets it.
    GuiAddDevTemplateSelected(combo, static_cast<ListO*>(list), DrivePicture(), R().drives[DT_details],
                              LastChild(SelectedBay()));
}

/* TemplatesReply - 2131: the combo filled, the best match (the last flagged) chosen */
void TemplatesReply(GuiAsyncReturnO* reply) {
    GuiAddDevScreen& s = R();
    auto* context = ObjCheckType(reply->request->context, GUI_DEVICE_DETAILS_CONTEXT_MAGIC)
                        ? static_cast<GuiDeviceDetailsContextO*>(reply->request->context)
                        : nullptr;
    if (context == nullptr)
        return;
    auto* combo = static_cast<GuiComboT*>(context->combo);
    // One reply type serves both pages; the combo remembered in the request's context tells which
    // page's list, details and picture to fill.
    const bool library = combo == s.libraryCombo;
    ListO* list = ObjCheckType(reply->body, LIST_MAGIC) ? static_cast<ListO*>(reply->body) : nullptr;
    ListO** kept = library ? &s.libraryTemplates : &s.driveTemplates;
    // The record keeps a reference of its own, since the combo's routine gets the bare list
    // pointer and will use it long after the reply is gone.
    ObjRelease(kept);
    if (list != nullptr && ObjIncRefCount(list))
        *kept = list;
    GuiAddComboCallback(combo, reinterpret_cast<GuiComboRoutineT>(context->callback), *kept);
    std::vector<std::string> labels;
    int32_t chosen = 1;
    for (ListNodeO* at = list != nullptr ? list->first : nullptr; at != nullptr; at = at->next) {
        char* label = nullptr;
        auto* item = ObjCheckType(at->item, GUI_TEMPLATE_ITEM_MAGIC)
                         ? static_cast<GuiTemplateItemO*>(at->item)
                         : nullptr;
        GuiGetDeviceLabel(&label, item);
        // An item without a label gets an empty line instead of being left out, so positions in
        // the combo stay equal to positions in the list.
        labels.emplace_back(label != nullptr ? label : "");
        if (label != nullptr)
            MemFree(&label);
        // Positions count from 1. With flags on the second and fourth of four items the result is
        // 4; without a flag the first stays chosen.
        if (item != nullptr && item->flag)
            chosen = static_cast<int32_t>(labels.size());
    }
    if (labels.empty()) {
        XmTextSetString(library ? s.library[LT_details] : s.drives[DT_details], const_cast<char*>(""));
        ShowText(library ? LibraryPicture() : DrivePicture(), "No Template", 3810);
        return;
    }
    // These pointers lead into the strings of labels, which must stay unchanged until the combo
    // has taken them.
    std::vector<const char*> texts;
    for (const std::string& l : labels)
        texts.push_back(l.c_str());
    GuiReplaceComboList(combo, texts.data(), static_cast<int32_t>(texts.size()), 0);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Template %ld of %ld preselected", static_cast<long>(chosen),
                static_cast<long>(labels.size()));
    // Comes last, when the routine, the kept list and the entries are in place for the new
    // selection.
    GuiChangeComboSelection(combo, chosen, 1);
}

void FullTemplateReply(GuiAsyncReturnO* reply) {
    auto* context = ObjCheckType(reply->request->context, REQUEST_FULL_TEMPLATE_CONTEXT_MAGIC)
                        ? static_cast<RequestFullTemplateContextO*>(reply->request->context)
                        : nullptr;
    if (context == nullptr || !ObjCheckType(reply->body, LIST_MAGIC))
        return;
    GuiTreeDataO* data = DataOf(context->node);
    auto* item = ObjCheckType(context->item, GUI_TEMPLATE_ITEM_MAGIC)
                     ? static_cast<GuiTemplateItemO*>(context->item)
                     : nullptr;
    // The node may have been given no data or the item may be of another type; the answer is then
    // dropped without a message.
    if (data != nullptr && item != nullptr)
        GuiSetDeviceTemplate(data, item, static_cast<ListO*>(reply->body));
    // During a shared scan each full template received sets off the search for the next drive that
    // lacks one.
    if (R().sharedScan)
        GuiEnsureAllOverviewNodeHaveTemplates();
}

void RequestFullTemplate(TreeNodeO* node, GuiTemplateItemO* item) {
    hv::ScopedObject<ListO> path;
    hv::ScopedObject<RequestFullTemplateContextO> context;
    if (GuiGetDeviceTemplatePathList(path.out(), item) != 1 ||
        !ObjCreate(context.out(), RequestFullTemplateContextO, REQUEST_FULL_TEMPLATE_CONTEXT_MAGIC,
                   REQUEST_FULL_TEMPLATE_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return;
    // The answer comes later, and by then the user may have removed the drive or closed the
    // window. The references in the context keep node and item valid until it arrives.
    if (node != nullptr && ObjIncRefCount(node))
        context.p->node = node;
    if (ObjIncRefCount(item))
        context.p->item = item;
    Send("Core Plugin", CORE_PLG_GET_FULL_DEVICE_TEMPLATE_MSG, path.p, context.p);
}

/* PictureReply - 2135: the picture written under the home directory and shown */
void PictureReply(GuiAsyncReturnO* reply) {
    auto* context = ObjCheckType(reply->request->context, GUI_WIDGET_MAGIC)
                        ? static_cast<GuiWidgetItemO*>(reply->request->context)
                        : nullptr;
    auto* bitmap =
        ObjCheckType(reply->body, BITMAP_FILE_MAGIC) ? static_cast<BitmapFileO*>(reply->body) : nullptr;
    // Without a context there is no label to show anything on. A missing bitmap, in contrast,
    // still goes on to put the "No Picture Available" text there.
    if (context == nullptr)
        return;
    char* file = nullptr;
    /* The name is the one the request asked for, checked again: the answer cannot move it. */
    ListO* asked =
        ObjCheckType(reply->request->body, LIST_MAGIC) ? static_cast<ListO*>(reply->request->body) : nullptr;
    if (bitmap == nullptr || GuiAddDevPicturePath(&file, asked) != 1 ||
        GuiAddDevWritePicture(file, bitmap->data.size, bitmap->data.data) != 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Device picture not written");
        GuiLoadDevicePicture(context->widget, nullptr);
    } else {
        GuiLoadDevicePicture(context->widget, file);
    }
    if (file != nullptr)
        MemFree(&file);
}

void EditLoaded(GuiAsyncReturnO* reply) {
    GuiAddDevScreen& s = R();
    // ShowOverview takes over one reference while the reply keeps its own, so another is added
    // first.
    if (!ObjCheckType(reply->body, TREE_MAGIC) || !ObjIncRefCount(reply->body))
        return;
    auto* tree = static_cast<TreeO*>(reply->body);
    ShowOverview(tree);
    int32_t count = 1;
    // A stand-alone device has one bay. For a library the drive count is asked for, and if that
    // fails the bays in the loaded tree are counted: a root with 3 children gives a range of 1 to
    // 3.
    if (!s.standalone && (GuiGetLibraryDriveCount(&count, DataOf(Root())) != 1 || count < 0))
        count = TreeNodeChildCount(Root());
    SetBayRange(count);
}

void SaveReply(GuiAsyncReturnO* reply) {
    auto* answer = ObjCheckType(reply->body, MEDMGR_CONFIG_REPLY_MAGIC)
                       ? static_cast<GuiMedMgrConfigReplyO*>(reply->body)
                       : nullptr;
    if (answer == nullptr)
        return;
    // A code of 0 means success. Other codes show the text that came with the answer and not a
    // message of this screen.
    if (answer->code != 0)
        GuiDisplayDialogBox(GUI_DIALOG_FAILURE, Shell(), answer->text != nullptr ? answer->text : "",
                            &R().busy);
    else if (R().edit)
        Dialog(GUI_DIALOG_INFORMATION, "Device modified successfully", 3816);
    else
        Dialog(GUI_DIALOG_INFORMATION, "Device added successfully", 3817);
}

Widget AreaOfView(int32_t view) {
    // A view that is not on this screen gives null, and Methods then opens no menu.
    GuiAddDevScreen& s = R();
    return view == GUI_VIEW_ADDDEV_DRIVES      ? s.drives[DT_area]
           : view == GUI_VIEW_ADDDEV_LIBRARIES ? s.library[LT_area]
           : view == GUI_VIEW_ADDDEV_OVERVIEW  ? s.overview[OT_area]
                                               : nullptr;
}

void TreeReply(GuiAsyncReturnO* reply) {
    GuiAddDevScreen& s = R();
    const int32_t view = gsk::RequestView(reply->request);
    GuiDeviceTreesT trees{};
    switch (view) {
    case GUI_VIEW_ADDDEV_DRIVES:
        // The drives tree and the shared tree use the same view number, so the scan flag decides
        // where an update goes. While it is set, updates go to the shared tree and each moves the
        // scan on by one step.
        if (s.sharedScan) {
            GuiHandleTreeUpdate(reply, s.sharedHolder, &s.sharedSelection, nullptr);
            GuiAddDevSharedScanStep();
            return;
        }
        GuiHandleTreeUpdate(reply, s.drivesHolder, &s.drivesSelection, nullptr);
        // Read after the update, which may have put a new tree in the holder. The walk then
        // compares the fresh nodes with the overview, so a drive already placed there is
        // recognised after a reload too.
        trees = Trees();
        TreeWalk(trees.second, InOverview, &trees, 0);
        GuiTreeRefresh(s.drivesHolder);
        break;
    case GUI_VIEW_ADDDEV_LIBRARIES:
        GuiHandleTreeUpdate(reply, s.librariesHolder, &s.librariesSelection, nullptr);
        trees = Trees();
        TreeWalk(trees.first, InOverview, &trees, 0);
        GuiTreeRefresh(s.librariesHolder);
        break;
    case GUI_VIEW_ADDDEV_OVERVIEW: {
        // The overview has no separate selection tree, so its own tree is passed in that place.
        // Through the local copy the pointer in the record stays as it is, even if the call
        // changes its argument.
        TreeO* shown = s.overviewTree;
        GuiHandleTreeUpdate(reply, s.overviewHolder, &shown, nullptr);
        break;
    }
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a view %ld that is not for the add device screen",
                    static_cast<long>(view));
        break;
    }
}

void MethodChosen(PitMethodO* method, void* data) {
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    if (reply == nullptr || method == nullptr || R().widgets == nullptr)
        return;
    if (gsk::ForGui(method)) {
        GuiAddDevDoOwnAction(reply->request, method);
        return;
    }
    GuiDoPluginMethod(reply->request, method, R().server, GuiAddDevProcessResults, nullptr, nullptr, Shell(),
                      &R().busy, nullptr);
}

void Methods(GuiAsyncReturnO* reply) {
    // The method list is kept because the help actions 13 and 14 need it later, after the menu has
    // been used.
    gsk::KeepBody(&R().methodsReply, reply->body);
    Widget area = AreaOfView(gsk::RequestView(reply->request));
    if (area != nullptr)
        GuiPopupMethodsMenu(reply, area, MethodChosen);
}

void NodeCB(TreeNodeO* node, int32_t viewType, int32_t index, int32_t x, int32_t y, int32_t action) {
    GuiAddDevScreen& s = R();
    // DoClose frees the server name, so a click or scan step that comes after closing ends here
    // without a request.
    if (node == nullptr || s.server == nullptr)
        return;
    GuiAsyncRequestO* request =
        gsk::MethodRequest(node, viewType, index, x, y, action, s.server, GuiAddDevProcessResults);
    gsk::Start(request, Shell(), &s.busy);
    ObjRelease(&request);
}

void DefaultMethods(int32_t view) {
    GuiAddDevScreen& s = R();
    GuiAsyncRequestO* request = nullptr;
    hv::ScopedObject<ObjIntegerO> context(ObjIntegerNew(1));
    GuiBuildDefaultMethodRequest(&request, view, GuiAddDevProcessResults, s.server, context.p);
    int32_t job = 0;
    if (request == nullptr)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Default method of view %ld not asked", static_cast<long>(view));
    else if (GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(Shell(), &s.busy);
    else /* the GUI's copy of the method table answered it at once: nothing to wait for */
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Default method of view %ld answered from the method table",
                    static_cast<long>(view));
    ObjRelease(&request);
}

void ResetCombo(GuiComboT* combo, ListO** list) {
    // The routine is removed before the list is released, because the combo holds a bare pointer
    // to that list.
    GuiAddComboCallback(combo, nullptr, nullptr);
    GuiComboSetEmpty(combo);
    ObjRelease(list);
}

/* EmptyHolder - a new empty tree shown and kept, the old one and the selection let go */
void EmptyHolder(GuiTreeHolderT* holder, TreeO** shown, TreeO** selection) {
    TreeO* fresh = TreeNewFromPool(MemGetDefaultPoolId());
    // The holder gets the fresh tree before the old one is released, so at no point does it show a
    // freed tree.
    GuiTreeHolderSetTree(holder, fresh);
    ObjRelease(shown);
    *shown = fresh;
    ObjRelease(selection);
    *selection = TreeNewFromPool(MemGetDefaultPoolId());
}

/* DoClose - the window popped down and emptied */
void DoClose() {
    GuiAddDevScreen& s = R();
    XtPopdown(Shell());
    gsk::Free(&s.server);
    // Replies may still be outstanding, each with its own busy count, so the count is worked down
    // here to let the window open unblocked next time.
    while (s.busy > 0)
        GuiUnbusyWindow(Shell(), &s.busy);
    s.busy = 0;
    ShowText(DrivePicture(), "Drive Bay Empty", 3828);
    ShowText(LibraryPicture(), "No Library Selected", 3829);
    ResetCombo(s.libraryCombo, &s.libraryTemplates);
    ResetCombo(s.driveCombo, &s.driveTemplates);
    EmptyHolder(s.drivesHolder, &s.drivesTree, &s.drivesSelection);
    EmptyHolder(s.librariesHolder, &s.librariesTree, &s.librariesSelection);
    EmptyHolder(s.sharedHolder, &s.sharedTree, &s.sharedSelection);
    GuiTreeHolderSetTree(s.overviewHolder, nullptr);
    ObjRelease(&s.overviewTree);
    // Ends a running scan; the position and the name are cleared together, since
    // GuiAddDevSharedScanStep treats an empty name with no position as the start of a new scan.
    s.sharedScan = 0;
    s.scanPosition = nullptr;
    ScanClient().clear();
    XmTextFieldSetString(s.widgets[AD_libNameInput], const_cast<char*>(""));
}

void CloseConfirmed(void*) {
    R().modified = 0;
    DoClose();
}

// Holds the suggested name until the question is answered, which happens after GuiAddDevSave has
// returned and its local strings are gone.
std::string& DefaultName() {
    static std::string name;
    return name;
}

void SaveWithDefaultName(void*) {
    // With the field filled, the second run of GuiAddDevSave finds a name and goes on to send
    // instead of asking again.
    XmTextFieldSetString(R().widgets[AD_libNameInput], const_cast<char*>(DefaultName().c_str()));
    GuiAddDevSave(nullptr, nullptr, nullptr);
}

void ViewCB(Widget w, XtPointer, XtPointer) {
    GuiAddDevScreen& s = R();
    // Tabs count from 1; the overview item is the one left when the other two do not match.
    GuiSelectTab(s.tabs, w == s.widgets[AD_menuLibSelection]     ? 1
                         : w == s.widgets[AD_menuDriveSelection] ? 2
                                                                 : 3);
}

void RemoveDriveCB(Widget, XtPointer, XtPointer) {
    // In a bay with one drive this is that drive; an empty bay or no selected bay gives null and
    // nothing happens.
    TreeNodeO* drive = LastChild(SelectedBay());
    if (drive != nullptr)
        RemoveNode(drive);
}

Widget* Page(Widget* (*create)(Widget), Widget form) {
    Widget* page = create(form);
    if (page == nullptr)
        return nullptr;
    // The layout returns the page's form unmanaged. It is fixed to the four sides of the tab first
    // and managed afterwards, so it appears at its full size at once.
    XtVaSetValues(page[0], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(page[0]);
    return page;
}

/* Open - the common part of the three openings */
void Open(const char* server, int32_t standalone, const char* user) {
    GuiAddDevScreen& s = R();
    Widget* w = s.widgets;
    s.busy = 0;
    // Cleared for the three openings; GuiOpenEditDeviceScreen sets it again after this function
    // returns, so that order has to stay.
    s.edit = 0;
    s.modified = 0;
    SetLabel(s.drives[DT_bayCount], "0");
    XtSetSensitive(w[AD_libNameInput], True);
    gsk::Free(&s.server);
    // Must be set before the default methods are asked for further down, since those requests go
    // to this server.
    s.server = gsk::Copy(server);
    gsk::Free(&s.user);
    s.user = gsk::Copy(user);
    GuiSetLogonLabel(w[AD_logonNameLabel], user);
    XtPopup(Shell(), XtGrabNone);
    ShowText(DrivePicture(), "Drive Bay Empty", 3818);
    ShowText(LibraryPicture(), "No Library Selected", 3819);
    GuiSelectTab(s.tabs, 1);
    DefaultMethods(GUI_VIEW_ADDDEV_LIBRARIES);
    DefaultMethods(GUI_VIEW_ADDDEV_DRIVES);
    SetLabel(w[AD_currentServerLab], server != nullptr ? server : "");
    s.standalone = standalone ? 1 : 0;
    const char* title = standalone ? Text("Add Standalone Device", 3821) : Text("Add Library", 3823);
    XtVaSetValues(Shell(), XmNtitle, title, nullptr);
    SetLabel(w[AD_libNameLab], standalone ? Text("Drive Name", 3820) : Text("Library Name", 3822));
    // A stand-alone device has no library, so that tab is disabled and the drives tab is shown.
    // The menu item leading to the same tab is disabled further down, as it would otherwise still
    // open it.
    GuiSetTabSensitive(s.tabs, 1, standalone ? 0 : 1);
    GuiSelectTab(s.tabs, standalone ? 2 : 1);
    // With a single bay there is nothing to count or choose, so the bay controls disappear; for a
    // library they are managed again, as the last opening may have hidden them.
    for (int b : {DT_bayLabel, DT_spinFrame, DT_ofLabel, DT_bayCount})
        standalone ? XtUnmanageChild(s.drives[b]) : XtManageChild(s.drives[b]);
    standalone ? XtUnmanageChild(s.overview[OT_warning]) : XtManageChild(s.overview[OT_warning]);
    XtSetSensitive(w[AD_menuLibSelection], standalone ? False : True);
    // A range of one bay also selects bay 1. A library starts with 0 bays until one is chosen and
    // reports its drives.
    if (standalone)
        SetBayRange(1);
    else
        SetBayRange(0);
}

void NewStandaloneOverview() {
    const char* machine = SysLocalMachineName();
    // Gives a stand-alone device the same shape as a library, an entry with one bay below it. Bay,
    // PutDrive and RemoveNode can then treat both kinds alike.
    TreeO* fresh = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* entry = NewBay(kStandaloneEntry, Text("Standalone Drive", 3824), 0, machine);
    if (entry != nullptr)
        ObjRelease(&entry->object2); /* the entry is no bay */
    TreeNodeO* root = AddChild(entry, nullptr, fresh);
    if (root != nullptr)
        AddChild(NewBay(kStandaloneBay, Text("Drive Bay", 3825), 1, machine), root, nullptr);
    ShowOverview(fresh);
}

// Each part must be a single file or directory name: "drive.bmp" passes, while "..", an empty part
// or "a/b" does not, since it would change the level in the path.
bool PlainComponent(const char* text) {
    return text != nullptr && *text != '\0' && std::strcmp(text, ".") != 0 && std::strcmp(text, "..") != 0 &&
           std::strchr(text, '/') == nullptr;
}

/* MakeParents - the directories of a file under the home made, none of them a link */
bool MakeParents(const std::string& file) {
    // Starts behind the leading slash and treats each further slash as the end of a directory:
    // "/a/b/c.bmp" checks "/a" and then "/a/b", and leaves the file name itself alone.
    for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
        const std::string dir = file.substr(0, at);
        struct stat st {};
        // lstat reports a link as a link, so an existing link in the path makes the function fail
        // even when it points to a directory.
        if (lstat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

/* AddDevBayChanged - the bay input's routine: the templates of the bay's first drive */
void AddDevBayChanged(int32_t* value, void*) {
    GuiAddDevScreen& s = R();
    const long number = value != nullptr ? *value : 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Drive %ld selected", number);
    // A null value counts as 0, for which Bay gives null, and the text for an empty bay is shown.
    TreeNodeO* bay = Bay(static_cast<int32_t>(number));
    if (bay != nullptr && bay->firstChild != nullptr)
        GuiAddDevRequestTemplates(s.driveCombo, bay->firstChild, DriveTemplateChosen);
    else if (bay != nullptr)
        ShowText(DrivePicture(), "Drive Bay Empty", 3814);
    else
        ShowText(DrivePicture(), "Drive Bay Empty", 3815);
}

extern "C" {

GuiAddDevScreen* GuiAddDevScreenRecord(void) {
    // Null before the window is complete, so callers do not get a record with trees or holders
    // still missing.
    return R().built ? &R() : nullptr;
}

/* GuiInitAddDevMgmnt - the window built hidden with its tabs, trees, combos and bay input */
void GuiInitAddDevMgmnt(Widget parent) {
    GuiAddDevScreen& s = R();
    // Clears the whole record, including the flag for a finished build. The steps below fill it
    // again in an order in which each uses the results of the ones before.
    s = GuiAddDevScreen{};
    s.widgets = create_AD_addDevShell(parent);
    if (s.widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create the add device screen");
        return;
    }
    Widget* w = s.widgets;
    gsk::HookFrame(w, AD_logo, AD_timeDate, AD_menuTipFrame, AD_tipBar,
                   {AD_fileMenu, AD_viewMenu, AD_helpMenu});
    gsk::AddMenuTips(w, {{AD_menuClose, "Closes the screen", 3836},
                         {AD_menuLibSelection, "Select libraries", 3839},
                         {AD_menuDriveSelection, "Select standalone drives", 3838},
                         {AD_menuOverview, "Configure drives", 3840},
                         {AD_menuCurrentTopic, "View help on the current page", 3841},
                         {AD_menuHelp, "View help contents", 3842}});
    GuiAddTip(w[AD_toolButton], Text("Save", 3837));
    for (int b : {AD_menuCurrentTopic, AD_menuHelp})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    XtAddCallback(w[AD_menuClose], XmNactivateCallback, GuiCloseAddDevScreen, nullptr);
    gsk::HookWindowClose(Shell(), GuiCloseAddDevScreen, nullptr);
    for (int b : {AD_menuLibSelection, AD_menuDriveSelection, AD_menuOverview})
        XtAddCallback(w[b], XmNactivateCallback, ViewCB, nullptr);
    XtAddCallback(w[AD_toolButton], XmNactivateCallback, GuiAddDevSave, nullptr);
    const char* titles[3] = {Text("Library Selection", 3830), Text("Drive Selection", 3831),
                             Text("Configure", 3832)};
    s.tabs = GuiCreateTabs(w[AD_tabForm], 3, titles);
    if (s.tabs == nullptr)
        return;
    s.library = Page(create_librayTab, GuiGetTabForm(s.tabs, 1));
    s.drives = Page(create_drivesTab, GuiGetTabForm(s.tabs, 2));
    s.overview = Page(create_ADT_overviewTab, GuiGetTabForm(s.tabs, 3));
    // An early return leaves built at 0, and the functions that open, save, close or handle
    // replies then do nothing instead of reaching for missing widgets.
    if (s.library == nullptr || s.drives == nullptr || s.overview == nullptr)
        return;
    XtAddCallback(s.drives[DT_remove], XmNactivateCallback, RemoveDriveCB, nullptr);
    s.drivesSelection = TreeNewFromPool(MemGetDefaultPoolId());
    s.librariesSelection = TreeNewFromPool(MemGetDefaultPoolId());
    s.sharedSelection = TreeNewFromPool(MemGetDefaultPoolId());
    s.drivesTree = TreeNewFromPool(MemGetDefaultPoolId());
    s.librariesTree = TreeNewFromPool(MemGetDefaultPoolId());
    s.sharedTree = TreeNewFromPool(MemGetDefaultPoolId());
    s.librariesHolder = GuiCreateTreeHolder(s.library[LT_area], s.library[LT_hScroll], s.library[LT_vScroll],
                                            GUI_VIEW_ADDDEV_LIBRARIES, 0, s.librariesTree, NodeCB);
    s.drivesHolder = GuiCreateTreeHolder(s.drives[DT_area], s.drives[DT_hScroll], s.drives[DT_vScroll],
                                         GUI_VIEW_ADDDEV_DRIVES, 0, s.drivesTree, NodeCB);
    // Uses the same view number as the drives tree, so its replies look the same and are told
    // apart by the sharedScan flag.
    s.sharedHolder = GuiCreateTreeHolder(s.drives[DT_sharedArea], s.drives[DT_sharedH], s.drives[DT_sharedV],
                                         GUI_VIEW_ADDDEV_DRIVES, 0, s.sharedTree, NodeCB);
    // Starts without a tree, since an overview exists only once a library is chosen, a stand-alone
    // device is opened or a configuration is loaded.
    s.overviewHolder =
        GuiCreateTreeHolder(s.overview[OT_area], s.overview[OT_hScroll], s.overview[OT_vScroll],
                            GUI_VIEW_ADDDEV_OVERVIEW, 0, nullptr, NodeCB);
    s.libraryCombo = GuiManageCombo(s.library[LT_comboText], s.library[LT_comboArrow], s.library[LT_list]);
    s.driveCombo = GuiManageCombo(s.drives[DT_comboText], s.drives[DT_comboArrow], s.drives[DT_list]);
    s.bayInput =
        GuiManageNumInput(s.drives[DT_bayField], s.drives[DT_bayUp], s.drives[DT_bayDown], 0, 0, 0, 1, 0);
    GuiAddNumInputCallback(s.bayInput, AddDevBayChanged, nullptr);
    // Set last, as it tells the other functions that every widget, tree and input used by them
    // exists.
    s.built = 1;
}

void GuiOpenAddLibraryScreen(const char* server, const char* user) {
    if (!R().built)
        return;
    Open(server, 0, user);
}

void GuiOpenAddStandaloneScreen(const char* server, const char* user) {
    if (!R().built)
        return;
    // Open sets the range to one bay first; the overview with that bay is built afterwards.
    Open(server, 1, user);
    NewStandaloneOverview();
}

void GuiOpenEditDeviceScreen(const char* server, ListO* path, int32_t standalone, const char* user) {
    GuiAddDevScreen& s = R();
    if (!s.built)
        return;
    Open(server, standalone, user);
    s.edit = 1;
    XtVaSetValues(Shell(), XmNtitle, Text("Edit Device", 3826), nullptr);
    // The name shown is the first part of the path; a missing path or a first item of another type
    // leaves the field empty.
    auto* first =
        path != nullptr && path->first != nullptr && ObjCheckType(path->first->item, PATH_COMPONENT_MAGIC)
            ? static_cast<PathComponentO*>(path->first->item)
            : nullptr;
    XmTextFieldSetString(s.widgets[AD_libNameInput],
                         const_cast<char*>(first != nullptr && first->name != nullptr ? first->name : ""));
    XtSetSensitive(s.widgets[AD_libNameInput], False);
    GuiSelectTab(s.tabs, 3);
    // The overview stays as it was until the answer arrives and EditLoaded puts the configured
    // tree in place.
    Send("Media Manager", MMGR_GET_DEVICE_CONFIG_MSG, path, nullptr);
}

/* GuiAddDevProcessResults - every reply of the screen's requests */
void GuiAddDevProcessResults(GuiAsyncReturnO* reply) {
    GuiAddDevScreen& s = R();
    if (reply == nullptr || reply->request == nullptr || !s.built)
        return;
    // A job can bring several replies, and just the last one releases its busy count. The release
    // comes after the handler, so a follow-up request queued by the handler raises the count
    // first, say from 1 to 2 and back to 1, and the window stays busy in between.
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) == 1;
    switch (reply->type) {
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        if (ObjCheckType(reply->body, PLUGIN_UPDATE_TREE_MAGIC))
            TreeReply(reply);
        break;
    case DBPLG_DEFAULT_METHOD_MSG: {
        auto* method =
            ObjCheckType(reply->body, PIT_METHOD_MAGIC) ? static_cast<PitMethodO*>(reply->body) : nullptr;
        // A default method is carried out at once without a menu, either by this screen or by the
        // plug-in it belongs to.
        if (method != nullptr && gsk::ForGui(method))
            GuiAddDevDoOwnAction(reply->request, method);
        else if (method != nullptr)
            GuiDoPluginMethod(reply->request, method, s.server, GuiAddDevProcessResults, nullptr, nullptr,
                              Shell(), &s.busy, nullptr);
        break;
    }
    case DBPLG_METHODS_MSG:
        Methods(reply);
        break;
    case CORE_PLG_DEVICE_TEMPLATES_MSG:
        TemplatesReply(reply);
        break;
    case CORE_PLG_FULL_DEVICE_TEMPLATE_MSG:
        FullTemplateReply(reply);
        break;
    case CORE_PLG_DEVICE_PICTURE_MSG:
        PictureReply(reply);
        break;
    case MMGR_GET_DEVICE_CONFIG_REPLY_MSG:
        EditLoaded(reply);
        break;
    case MMGR_LIBRARY_CONFIG_REPLY_MSG:
    case MMGR_SIMPLE_DRIVE_CONFIG_REPLY_MSG:
        SaveReply(reply);
        break;
    default:
        GuiHandlePluginReply(reply, Shell(), &s.busy);
        break;
    }
    if (final)
        GuiUnbusyWindow(Shell(), &s.busy);
}

/* GuiAddDevDoOwnAction - the GUI's own methods on the screen's trees */
void GuiAddDevDoOwnAction(GuiAsyncRequestO* request, PitMethodO* method) {
    GuiAddDevScreen& s = R();
    if (method == nullptr || !s.built)
        return;
    TreeNodeO* node = gsk::FirstNode(request);
    switch (method->methodId) {
    case 5:
        BuildLibraryOverview(node);
        if (Root() != nullptr)
            GuiAddDevRequestTemplates(s.libraryCombo, Root(), LibraryTemplateChosen);
        break;
    case 6:
    case 27:
        // Checked before PutDrive, which would refuse as well but leaves just a trace line and no
        // message for the user.
        if (Root() == nullptr) {
            Dialog(GUI_DIALOG_INFORMATION, "Select Library Before Drives",
                   method->methodId == 6 ? 3811 : 3812);
            break;
        }
        // Templates are asked for only if a drive was added; otherwise the last child would be an
        // older drive or none.
        if (PutDrive(node, method->methodId == 27))
            GuiAddDevRequestTemplates(s.driveCombo, LastChild(SelectedBay()), DriveTemplateChosen);
        break;
    case 7:
        RemoveNode(node);
        break;
    case 10:
        ConfigureNode(node);
        break;
    case 13:
    case 14:
        gsk::ShowHelp(method, Shell(), s.methodsReply);
        break;
    case 28:
        // The flag goes up before the default method is asked for, so that the client list in the
        // answer lands in the emptied shared tree and not in the visible drives tree.
        s.sharedScan = 1;
        s.scanPosition = nullptr;
        ScanClient().clear();
        EmptyHolder(s.sharedHolder, &s.sharedTree, &s.sharedSelection);
        DefaultMethods(GUI_VIEW_ADDDEV_DRIVES);
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
        break;
    }
}

/* GuiCloseAddDevScreen - asks first when the overview changed since the last save */
void GuiCloseAddDevScreen(Widget, XtPointer, XtPointer) {
    GuiAddDevScreen& s = R();
    if (!s.built)
        return;
    if (s.modified) {
        // The box does not wait here: closing goes on in CloseConfirmed if the user agrees, and
        // cancelling leaves the window as it is.
        GuiDisplayOkCancelBox(Text("Are you sure you wish to quit without saving any changes ?", 3827),
                              CloseConfirmed, nullptr, nullptr, Shell(), &s.busy);
        return;
    }
    DoClose();
}

/* GuiAddDevRequestTemplates - the node's templates asked for the combo */
void GuiAddDevRequestTemplates(GuiComboT* combo, TreeNodeO* node, GuiComboRoutineT chosen) {
    GuiAddDevScreen& s = R();
    GuiTreeDataO* data = DataOf(node);
    // The old choices go before the request is made, so a template of the previous node cannot be
    // picked for this one while the answer is on its way. If the node has no data the combo simply
    // stays empty.
    ResetCombo(combo, combo == s.libraryCombo ? &s.libraryTemplates : &s.driveTemplates);
    hv::ScopedObject<GuiDeviceDetailsContextO> context;
    if (data == nullptr ||
        !ObjCreate(context.out(), GuiDeviceDetailsContextO, GUI_DEVICE_DETAILS_CONTEXT_MAGIC,
                   GUI_DEVICE_DETAILS_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return;
    context.p->combo = combo;
    context.p->callback = reinterpret_cast<void*>(chosen);
    Send("Core Plugin", CORE_PLG_GET_DEVICE_TEMPLATES_MSG, data, context.p);
}

/* GuiAddDevTemplateSelected - the chosen template asked in full, its picture and details shown */
void GuiAddDevTemplateSelected(GuiComboT* combo, ListO* list, Widget label, Widget details, TreeNodeO* node) {
    // The combo gives back text, so the template is found by comparing labels. The position counts
    // from 1 and 0 means not found; the first equal label ends the search.
    int32_t position = 0;
    char* text = GuiGetComboSelection(combo);
    int32_t i = 1;
    for (ListNodeO* at = list != nullptr ? list->first : nullptr; at != nullptr && text != nullptr;
         at = at->next, i++) {
        char* l = nullptr;
        auto* it = ObjCheckType(at->item, GUI_TEMPLATE_ITEM_MAGIC) ? static_cast<GuiTemplateItemO*>(at->item)
                                                                   : nullptr;
        GuiGetDeviceLabel(&l, it);
        const bool same = l != nullptr && std::strcmp(l, text) == 0;
        if (l != nullptr)
            MemFree(&l);
        if (same) {
            position = i;
            break;
        }
    }
    free(text);
    void* object = nullptr;
    if (position > 0)
        ListGetNthItem(&object, list, position);
    hv::ScopedObject<void> held(object); /* the list keeps the item alive */
    auto* item =
        ObjCheckType(object, GUI_TEMPLATE_ITEM_MAGIC) ? static_cast<GuiTemplateItemO*>(object) : nullptr;
    if (item == nullptr) {
        XmTextSetString(details, const_cast<char*>(""));
        ShowText(label, "Invalid Template", 3809);
        return;
    }
    // Two things are fetched for one choice: the full template for the node, and below it the
    // picture for the label. They are separate requests, so neither depends on the other's answer.
    RequestFullTemplate(node, item);
    DropPixmap(label);
    hv::ScopedObject<ListO> path;
    char* file = nullptr;
    if (GuiGetDeviceBitmapPath(path.out(), item) != 1 || GuiAddDevPicturePath(&file, path.p) != 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Template names no usable picture");
        GuiLoadDevicePicture(label, nullptr);
    } else if (access(file, F_OK) == 0) {
        GuiLoadDevicePicture(label, file);
    } else {
        hv::ScopedObject<GuiWidgetItemO> context;
        if (ObjCreate(context.out(), GuiWidgetItemO, GUI_WIDGET_MAGIC, GUI_WIDGET_FORMAT,
                      MemGetDefaultPoolId())) {
            // The label is remembered in the context because the reply does not say where its
            // picture belongs; PictureReply takes it from there.
            context.p->widget = label;
            Send("Core Plugin", CORE_PLG_GET_DEVICE_PICTURE_MSG, path.p, context.p);
        }
    }
    if (file != nullptr)
        MemFree(&file);
    char* about = nullptr;
    GuiGetDeviceDetails(&about, item);
    XmTextSetString(details, about != nullptr ? about : const_cast<char*>(""));
    if (about != nullptr)
        MemFree(&about);
}

/* GuiLoadDevicePicture - a BMP file on a label, or "No Picture Available" */
void GuiLoadDevicePicture(Widget label, const char* file) {
    Pixmap picture = 0;
    DropPixmap(label);
    if (file != nullptr && GuiReadBmpFile(&picture, file) == 1 && picture != 0) {
        // The pixmap now belongs to the label and is freed by DropPixmap when the label next
        // changes.
        XtVaSetValues(label, XmNlabelType, XmPIXMAP, XmNlabelPixmap, picture, nullptr);
        return;
    }
    SetLabel(label, Text("No Picture Available", 3801));
}

/* GuiAddDevSave - the tool button: the overview to the media manager */
void GuiAddDevSave(Widget, XtPointer, XtPointer) {
    GuiAddDevScreen& s = R();
    if (!s.built)
        return;
    TreeNodeO* root = Root();
    if (root == nullptr) {
        Dialog(GUI_DIALOG_FAILURE, "No Library selected.\nUnable to save library", 3833);
        return;
    }
    char* typed = XmTextFieldGetString(s.widgets[AD_libNameInput]);
    std::string name = typed != nullptr ? typed : "";
    XtFree(typed);
    TreeNodeO* bay = root->firstChild;
    if (name.empty()) {
        // A default name can be offered just for a stand-alone device with exactly one drive in
        // its bay. Otherwise a missing name is an error, and in both cases nothing is sent in this
        // run.
        GuiTreeDataO* only = s.standalone && TreeNodeChildCount(bay) == 1 ? DataOf(bay->firstChild) : nullptr;
        if (only != nullptr && only->view.text != nullptr) {
            std::string question =
                std::string(Text("Use default device name", 3834)) + "\n'" + only->view.text + "'";
            DefaultName() = only->view.text;
            GuiDisplayOkCancelBox(question.c_str(), SaveWithDefaultName, nullptr, nullptr, Shell(), &s.busy);
        } else {
            Dialog(GUI_DIALOG_FAILURE, "No device name specified.\nUnable to save device", 3835);
        }
        return;
    }
    s.modified = 0;
    GuiSetNodeName(DataOf(root), name.c_str());
    if (!s.standalone) {
        hv::ScopedObject<GuiMedMgrLibraryConfigO> body;
        if (!ObjCreate(body.out(), GuiMedMgrLibraryConfigO, MEDMGR_LIBRARY_CONFIG_MAGIC,
                       MEDMGR_LIBRARY_CONFIG_FORMAT, MemGetDefaultPoolId()) ||
            !ObjIncRefCount(s.overviewTree))
            return;
        body.p->tree = s.overviewTree;
        body.p->modify = s.edit;
        Send("Media Manager", MMGR_LIBRARY_CONFIG_MSG, body.p, nullptr);
        return;
    }
    hv::ScopedObject<TreeO> tree;
    // With one drive the entry and the bay are left out, and a new tree with the drive as its root
    // is sent. With any other number, such as two shared drives, the bay gets the name and the
    // whole overview is sent.
    if (TreeNodeChildCount(bay) == 1) {
        GuiSetNodeName(DataOf(bay->firstChild), name.c_str());
        tree.p = TreeNewFromPool(MemGetDefaultPoolId());
        TreeAddRootItem(bay->firstChild->object, tree.p);
    } else {
        GuiSetNodeName(DataOf(bay), name.c_str());
        if (ObjIncRefCount(s.overviewTree))
            tree.p = s.overviewTree;
    }
    hv::ScopedObject<GuiMedMgrModifySimpleDeviceO> modify;
    if (tree.p == nullptr ||
        !ObjCreate(modify.out(), GuiMedMgrModifySimpleDeviceO, MEDMGR_MODIFY_SIMPLE_DEVICE_MAGIC,
                   MEDMGR_MODIFY_SIMPLE_DEVICE_FORMAT, MemGetDefaultPoolId()))
        return;
    modify.p->modify = s.edit;
    // The body of this message is the tree itself, so the flag that tells an edit from an addition
    // travels as the tree's cookie.
    TreeSetCookie(tree.p, modify.p);
    Send("Media Manager", MMGR_SIMPLE_DRIVE_CONFIG_MSG, tree.p, nullptr);
}

/* GuiAddDevSharedScanStep - the next client of the shared tree opened, faulty ones passed over */
void GuiAddDevSharedScanStep(void) {
    GuiAddDevScreen& s = R();
    TreeO* shared = GuiTreeHolderTree(s.sharedHolder);
    /* A tree update may have replaced the client nodes: the position is found again by name. */
    s.scanPosition = nullptr;
    if (!ScanClient().empty())
        for (TreeNodeO* at = shared != nullptr ? shared->first : nullptr; at != nullptr; at = at->next)
            if (DataOf(at) != nullptr &&
                ScanClient() == (DataOf(at)->view.text != nullptr ? DataOf(at)->view.text : ""))
                s.scanPosition = at;
    // Each turn moves on by one client. With clients A, B and C, where B is faulty, the first call
    // opens A, the next skips B and opens C, and the one after that finds no successor and goes on
    // to the merging. If the client opened last has vanished from the tree, the scan ends there
    // and merges what was found.
    for (;;) {
        if (s.scanPosition == nullptr && ScanClient().empty()) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Just got the clients list, now open them all");
            s.scanPosition = shared != nullptr ? shared->first : nullptr;
        } else if (s.scanPosition != nullptr) {
            s.scanPosition = s.scanPosition->next;
        } else {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Client %s is gone, the scan ends", ScanClient().c_str());
        }
        if (s.scanPosition == nullptr)
            break;
        GuiTreeDataO* client = DataOf(s.scanPosition);
        ScanClient() = client != nullptr && client->view.text != nullptr ? client->view.text : "";
        if (client != nullptr && client->integer == 2) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "skip faulty Client %s for auto config",
                        client->view.text != nullptr ? client->view.text : "");
            continue;
        }
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Opening client %s for shared drives",
                    client != nullptr && client->view.text != nullptr ? client->view.text : "");
        // Expands the client as a click would. The function returns here, and the update that
        // answers the request calls it again through TreeReply.
        NodeCB(s.scanPosition, GUI_VIEW_ADDDEV_DRIVES, 0, 0, 0, 1);
        return;
    }
    // An empty name makes the next scan begin at the first client.
    ScanClient().clear();
    char* message = nullptr;
    if (GuiAddSharedDevicesToOverviewTree(&message, s.overviewTree, shared) != 1) {
        GuiDisplayDialogBox(GUI_DIALOG_FAILURE, Shell(), message != nullptr ? message : "", &s.busy);
    } else {
        // The merge may have added drives without display data, so the tree is gone through before
        // it is drawn again.
        TreeWalk(s.overviewTree, GuiInitNodeDisplayData, nullptr, 0);
        GuiTreeRefresh(s.overviewHolder);
        GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, Shell(), message != nullptr ? message : "", &s.busy);
    }
    if (message != nullptr)
        MemFree(&message);
    GuiEnsureAllOverviewNodeHaveTemplates();
}

/* GuiEnsureAllOverviewNodeHaveTemplates - a drive without a template takes its bay mate's */
void GuiEnsureAllOverviewNodeHaveTemplates(void) {
    GuiAddDevScreen& s = R();
    TreeNodeO* bare = nullptr;
    // No overview or no drive without a template means that the work is done, and the scan flag
    // comes down so that drives updates go to the visible tree again.
    if (s.overviewTree == nullptr ||
        TreeSearch(&bare, s.overviewTree, GuiFindDriveNodeWithNoTemplate, nullptr, 0) != 1 ||
        bare == nullptr) {
        s.sharedScan = 0;
        s.scanPosition = nullptr;
        return;
    }
    for (TreeNodeO* mate = bare->parent != nullptr ? bare->parent->firstChild : nullptr; mate != nullptr;
         mate = mate->next) {
        GuiTemplateItemO* item = nullptr;
        if (mate != bare && GuiNodeGetTemplateItem(&item, DataOf(mate)) == 1 && item != nullptr) {
            // One request at a time: its answer calls this function again from FullTemplateReply,
            // which then finds the next drive without a template. The request holds its own
            // reference to the item, so this one can be released.
            RequestFullTemplate(bare, item);
            ObjRelease(&item);
            return;
        }
        ObjRelease(&item);
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "No template in the bay of a shared drive");
    // With no template in the bay to copy, the search stops here, since repeating it would find
    // the same drive again.
    s.sharedScan = 0;
    s.scanPosition = nullptr;
}

/* GuiAddDevPicturePath - the picture file under the home, its components plain names only */
int32_t GuiAddDevPicturePath(char** out, ListO* components) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!ObjCheckType(components, LIST_MAGIC) || components->first == nullptr)
        return 0;
    for (ListNodeO* at = components->first; at != nullptr; at = at->next) {
        const char* text = ObjCheckType(at->item, OBJ_STRING_MAGIC) ? ObjGetString(at->item) : nullptr;
        // One bad part refuses the whole path, and the output stays null. On success the caller
        // owns the path and frees it with MemFree.
        if (!PlainComponent(text)) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Refusing picture name component '%s'",
                        text != nullptr ? text : "");
            return 0;
        }
    }
    *out = PathHomeBuildFromValueList(components);
    return *out != nullptr ? 1 : 0;
}

/* GuiAddDevWritePicture - a fetched picture kept under the home directory */
int32_t GuiAddDevWritePicture(const char* file, int32_t size, const void* bytes) {
    // The null test has to come first, since building a std::string from a null pointer is
    // undefined. The directories must exist before the file can be written, so a failure there
    // ends the call.
    if (file == nullptr || !MakeParents(file))
        return 0;
    return GuiWriteBitmapToFile(file, size, bytes);
}

} // extern "C"
