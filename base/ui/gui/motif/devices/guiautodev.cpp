/*
 * guiautodev - the automatic device configuration assistant (see guiautodev.h). One context
 * for the GUI; "running" says an assistant exists, and every reply checks it first, so that
 * answers to a run that was cancelled are dropped. Panels: 0 server, kind and client; 1 the
 * device found; 2 its name and shared clients; 3 performance options; 4 adding and summary.
 */
#include "guiautodev.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/treewalk.h"
#include "devconflayout.h"
#include "gui/guicfg.h"
#include "gui/guidev.h"
#include "guiactions.h"
#include "guiadddev.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/plgdevices.h"

HV_TRACE_MODULE("AUTOCONF")

namespace {

enum {
    P0_server = 2,
    P0_force = 3,
    P0_library = 8,
    P0_standalone = 9,
    P0_area = 13,
    P0_vScroll = 14,
    P0_hScroll = 15
};
enum { P1_server = 4, P1_client = 5, P1_device = 6, P1_dontAsk = 7, P1_kind = 8 };
enum {
    P2_server = 5,
    P2_client = 6,
    P2_device = 7,
    P2_name = 9,
    P2_performance = 10,
    P2_scanShared = 11,
    P2_force = 12
};
enum {
    P3_name = 6,
    P3_server = 7,
    P3_client = 8,
    P3_device = 9,
    P3_bufferField = 14,
    P3_bufferUp = 15,
    P3_bufferDown = 16,
    P3_blockField = 19,
    P3_blockUp = 20,
    P3_blockDown = 21,
    P3_advice = 22
};
enum { P4_name = 6, P4_server = 7, P4_client = 8, P4_device = 9, P4_drives = 10, P4_added = 11 };
enum { SC_form = 0, SC_area = 4, SC_vScroll = 5, SC_hScroll = 6 };

constexpr int32_t kScanLibraries = 1;
constexpr int32_t kScanDrives = 2;

/* DEVSCAN_DEVICE_LIST_REQUEST "i;b;o;" and DEVSCAN_DEVICE_LIST_REPLY "o;o;". */
struct ScanRequestO {
    int32_t type;
    int32_t force;
    void* spare;
};
struct ScanReplyO {
    ListO* trees;
    void* spare;
};

GuiAutoConfContext& C() {
    static GuiAutoConfContext context{};
    return context;
}

GuiAssistant* A() {
    return &C().assistant;
}

const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

const char* Str(const char* text) {
    return text != nullptr ? text : "";
}

void SetLabel(Widget label, const char* text) {
    if (label == nullptr)
        return;
    XmString s = XmStringCreateLocalized(const_cast<char*>(Str(text)));
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

Widget P(int panel, int slot) {
    return C().panels[panel] != nullptr ? C().panels[panel][slot] : nullptr;
}

/* Send - a request to a service on a machine, reached through the server */
bool Send(GuiAsyncCallbackT callback, const char* machine, const char* service, int32_t type, void* body,
          void* context = nullptr) {
    GuiAutoConfContext& c = C();
    hv::ScopedObject<ObjIntegerO> none;
    if (context == nullptr) {
        none.p = ObjIntegerNew(1);
        context = none.p;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request %ld to %s", static_cast<long>(type), service);
    GuiAsyncRequestO* request = gsk::NewRequest(callback, context, c.server, machine, service, 1, type, body);
    int32_t job = 0;
    const bool sent = request != nullptr && GuiGetInfo(&job, request) == 1;
    if (!sent)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to send plugin request");
    ObjRelease(&request);
    return sent;
}

void RemoveMessage() {
    GuiAutoConfContext& c = C();
    if (c.message != nullptr)
        XtDestroyWidget(XtParent(c.message));
    c.message = nullptr;
    c.dialogShown = 0;
}

void MessageDestroyed(Widget, XtPointer, XtPointer) {
    C().message = nullptr;
    C().dialogShown = 0;
}

void MessageButton(Widget, XtPointer action, XtPointer) {
    RemoveMessage();
    if (action != nullptr)
        reinterpret_cast<GuiAutoConfActionT>(action)();
}

void Cancel() {
    if (C().running)
        GuiAssistantCancelCB(nullptr, reinterpret_cast<XtPointer>(A()), nullptr);
}

void Nothing() {}

/* PrivateFile - a new file of the run's private directory, mode 0600, its descriptor */
int PrivateFile(std::string* path, const char* stem) {
    GuiAutoConfContext& c = C();
    if (c.privateDir == nullptr) {
        char* home = nullptr;
        if (PathGetHomeDir(&home) != 1 || home == nullptr)
            return -1;
        std::string tmp = std::string(home) + "/tmp";
        MemFree(&home);
        struct stat st {};
        if (lstat(tmp.c_str(), &st) != 0 && mkdir(tmp.c_str(), 0700) != 0)
            return -1;
        if (lstat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return -1;
        std::string dir = tmp + "/autoconf.XXXXXX";
        if (mkdtemp(dir.data()) == nullptr)
            return -1;
        c.privateDir = gsk::Copy(dir.c_str());
    }
    *path = std::string(c.privateDir) + "/" + stem + "XXXXXX";
    return mkstemp(path->data());
}

bool WriteAll(int fd, const void* bytes, int32_t size) {
    for (int32_t done = 0; done < size;) {
        const ssize_t n = write(fd, static_cast<const char*>(bytes) + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += int32_t(n);
    }
    return true;
}

/* WritePrivate - the data in a new private file; its path, or empty */
std::string WritePrivate(const char* stem, const ObjDataFieldO* data) {
    std::string path;
    const int fd = PrivateFile(&path, stem);
    if (fd < 0)
        return "";
    const bool ok = WriteAll(fd, data->data, data->size);
    if (close(fd) != 0 || !ok) {
        unlink(path.c_str());
        return "";
    }
    return path;
}

void ReleaseTree(TreeO** tree) {
    ObjRelease(tree);
}

/* Cleanup - everything the run held let go; later replies find no assistant */
void Cleanup() {
    GuiAutoConfContext& c = C();
    RemoveMessage();
    if (c.adviceFile != nullptr)
        unlink(c.adviceFile);
    if (c.privateDir != nullptr)
        rmdir(c.privateDir);
    for (char** text : {&c.server, &c.client, &c.splashFile, &c.displayedName, &c.deviceName, &c.pictureFile,
                        &c.name, &c.adviceText, &c.adviceFile, &c.clientInScan, &c.privateDir})
        gsk::Free(text);
    for (ListO** list : {&c.oemConfig, &c.skip, &c.chosenClients, &c.driveQueue, &c.templatePath})
        ObjRelease(list);
    ObjRelease(&c.deviceNode);
    for (TreeO** tree :
         {&c.deviceTree, &c.clientsTree, &c.sharedTree, &c.clientsSelection, &c.sharedSelection})
        ReleaseTree(tree);
    c.clientsHolder = nullptr;
    c.sharedHolder = nullptr;
    void (*const frees[5])(Widget*) = {free_ADC_firstPageForm, free_ADC_secondPageForm,
                                       free_ADC_thirdPageForm, free_ADC_fourthPageForm,
                                       free_ADC_fifthPageForm};
    for (int i = 0; i < 5; i++) {
        if (c.panels[i] != nullptr)
            frees[i](c.panels[i]);
        c.panels[i] = nullptr;
    }
    if (c.sharedPage != nullptr)
        free_ADC_sepClientMainForm(c.sharedPage);
    c.sharedPage = nullptr;
    c.bufferInput = c.blockInput = nullptr;
    c.running = 0;
}

void CancelCB() {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Scanning cancelled");
    Cleanup();
}

void Scan();

void FinishCB() {
    GuiAssistantGoToPanel(A(), 1);
}

/* Ignore - the device told to the media manager as one never to offer again */
void Ignore() {
    GuiAutoConfContext& c = C();
    hv::ScopedObject<MedMgrIgnoreDeviceRequestO> body;
    if (!ObjCreate(body.out(), MedMgrIgnoreDeviceRequestO, MEDMGR_IGNORE_DEVICE_REQUEST_MAGIC,
                   MEDMGR_IGNORE_DEVICE_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    body.p->machine = gsk::Copy(c.client);
    body.p->device = gsk::Copy(c.deviceName);
    body.p->type = c.deviceClass;
    if (c.library)
        GuiAutoConfGetDriveSerialsFromTree(&body.p->serials, c.deviceTree);
    Send(GuiAutoConfProcessResults, c.server, "Media Manager", MMGR_IGNORE_DEVICE_REQUEST_MSG, body.p);
}

bool Toggled(Widget toggle) {
    return toggle != nullptr && XmToggleButtonGetState(toggle) == True;
}

void SetToggle(Widget toggle, bool on) {
    if (toggle != nullptr)
        XmToggleButtonSetState(toggle, on ? True : False, False);
}

void Shown(Widget w, bool shown) {
    if (w != nullptr)
        shown ? XtManageChild(w) : XtUnmanageChild(w);
}

std::string Typed(Widget field) {
    char* text = field != nullptr ? XmTextFieldGetString(field) : nullptr;
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    return out;
}

void ClientNodeCB(TreeNodeO* node, int32_t viewType, int32_t index, int32_t x, int32_t y, int32_t action) {
    GuiAutoConfContext& c = C();
    if (!c.running || node == nullptr)
        return;
    GuiAsyncRequestO* request =
        gsk::MethodRequest(node, viewType, index, x, y, action, c.server, GuiAutoConfProcessResults);
    int32_t job = 0;
    if (request == nullptr || GuiGetInfo(&job, request) != 1)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to send plugin request");
    ObjRelease(&request);
}

bool DefaultMethod(int32_t view) {
    GuiAsyncRequestO* request = nullptr;
    hv::ScopedObject<ObjIntegerO> context(ObjIntegerNew(1));
    GuiBuildDefaultMethodRequest(&request, view, GuiAutoConfProcessResults, C().server, context.p);
    int32_t job = 0;
    /* GuiGetInfo gives 0 for a request the GUI's copy of the method table answered at once */
    if (request != nullptr && GuiGetInfo(&job, request) != 1)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Default method of view %ld answered from the method table",
                    static_cast<long>(view));
    const bool sent = request != nullptr;
    ObjRelease(&request);
    return sent;
}

/* Holder - a tree holder on a drawing area, made once, its tree and selection emptied */
void Holder(GuiTreeHolderT** holder, TreeO** tree, TreeO** selection, Widget area, Widget h, Widget v,
            int32_t view) {
    if (*holder == nullptr) {
        *tree = TreeNewFromPool(MemGetDefaultPoolId());
        *holder = GuiCreateTreeHolder(area, h, v, view, 0, *tree, ClientNodeCB);
    }
    TreeO* fresh = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeHolderSetTree(*holder, fresh);
    ObjRelease(tree);
    *tree = fresh;
    ObjRelease(selection);
    *selection = TreeNewFromPool(MemGetDefaultPoolId());
    /* the ticks of the clients go into the selection: without it no client could be ticked */
    GuiTreeHolderSetSelection(*holder, *selection);
}

/* Panel 0: server, kind, force scan and the clients */
void EnterServer() {
    GuiAutoConfContext& c = C();
    RemoveMessage();
    SetLabel(P(0, P0_server), c.server);
    SetToggle(P(0, P0_library), true);
    SetToggle(P(0, P0_standalone), false);
    Holder(&c.clientsHolder, &c.clientsTree, &c.clientsSelection, P(0, P0_area), P(0, P0_hScroll),
           P(0, P0_vScroll), GUI_VIEW_AUTOCONF_CLIENTS);
    DefaultMethod(GUI_VIEW_AUTOCONF_CLIENTS);
}

void StopAssistant() {
    GuiAssistantStop(A());
    Cancel();
}

void NextServer() {
    GuiAutoConfContext& c = C();
    c.library = Toggled(P(0, P0_library)) ? 1 : 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, c.library ? "device type is library" : "device type is standalone");
    c.forceScan = Toggled(P(0, P0_force)) ? 1 : 0;
    TreeO* clients = GuiTreeHolderTree(c.clientsHolder);
    TreeNodeO* ticked = nullptr;
    if (clients != nullptr && GuiFindFirstTickedTreeNode(&ticked, clients) != 1)
        ticked = nullptr;
    hv::ScopedObject<TreeNodeO> held(ticked);
    GuiTreeDataO* data = gsk::NodeData(ticked != nullptr    ? ticked
                                       : clients != nullptr ? clients->first
                                                            : nullptr);
    if (data == nullptr) {
        GuiAutoConfShowMessage(c.parent, StopAssistant,
                               Text("Unable to find client machines, cancelling device scan", 3864), 0);
        GuiAssistantStop(A());
        return;
    }
    gsk::Free(&c.client);
    c.client = gsk::Copy(data->view.text);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "default client is %s", Str(c.client));
}

/* Panel 1: the device found */
void EnterDevice() {
    GuiAssistantSetWaiting(A());
    GuiAssistantHide(A());
    GuiAutoConfShowMessage(C().parent, Cancel, Text("Scanning devices...", 3865), 1);
    Scan();
}

void DisplayDevice() {
    GuiAutoConfContext& c = C();
    GuiAssistantPopupModal(A());
    SetLabel(P(1, P1_server), c.server);
    SetLabel(P(1, P1_client), c.client);
    SetLabel(P(1, P1_device), c.displayedName);
    SetLabel(P(1, P1_kind), c.library ? Text("Library", 3866) : Text("Drive", 3867));
    SetToggle(P(1, P1_dontAsk), false);
    GuiAssistantSetOptionalPicture(A(), 1, c.pictureFile, 0);
    GuiAssistantEndWaiting(A());
}

void NextDevice() {
    if (Toggled(P(1, P1_dontAsk)))
        Ignore();
}

/* Panel 2: naming and shared clients */
void EnterName() {
    GuiAutoConfContext& c = C();
    const bool shared = Toggled(P(2, P2_scanShared));
    Shown(P(2, P2_force), shared);
    if (c.sharedPage != nullptr)
        Shown(c.sharedPage[SC_form], shared);
    SetLabel(P(2, P2_server), c.server);
    SetLabel(P(2, P2_client), c.client);
    SetLabel(P(2, P2_device), c.displayedName);
    if (P(2, P2_name) != nullptr)
        XmTextFieldSetString(P(2, P2_name), const_cast<char*>(Str(c.displayedName)));
    GuiAssistantSetOptionalPicture(A(), 2, c.pictureFile, 0);
    if (c.sharedPage != nullptr)
        Holder(&c.sharedHolder, &c.sharedTree, &c.sharedSelection, c.sharedPage[SC_area],
               c.sharedPage[SC_hScroll], c.sharedPage[SC_vScroll], GUI_VIEW_AUTOCONF_SHARED_CLIENTS);
    if (!DefaultMethod(GUI_VIEW_AUTOCONF_SHARED_CLIENTS))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to send VIEW_SHARED_DRIVES_CLIENTS message");
}

void ScanSharedToggled(Widget, XtPointer, XtPointer) {
    GuiAutoConfContext& c = C();
    const bool shared = Toggled(P(2, P2_scanShared));
    ModuleTrace(1, 0, TRACE_LIBNORMAL,
                shared ? "Displaying shared drive clients" : "Hiding shared drive clients");
    Shown(P(2, P2_force), shared);
    if (c.sharedPage != nullptr)
        Shown(c.sharedPage[SC_form], shared);
}

void NextName() {
    GuiAutoConfContext& c = C();
    gsk::Free(&c.name);
    c.name = gsk::Copy(Typed(P(2, P2_name)).c_str());
    c.sharedForceScan = Toggled(P(2, P2_force)) ? 1 : 0;
    c.configurePerformance = Toggled(P(2, P2_performance)) ? 1 : 0;
    ObjRelease(&c.chosenClients);
    c.chosenClients = ListNewFromPool(0, MemGetDefaultPoolId());
    if (Toggled(P(2, P2_scanShared)))
        GuiAddRootNodesToList(c.chosenClients, GuiTreeHolderTree(c.sharedHolder), 1, 0);
    GuiAutoConfGetDefaultPerformanceOptions(&c.blockSize, &c.bufferMemory, c.oemConfig);
}

/* Panel 3: performance options */
void EnterPerformance() {
    GuiAutoConfContext& c = C();
    if (!c.configurePerformance) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Skipping performance options");
        GuiAssistantSkipPanel(A());
        return;
    }
    SetLabel(P(3, P3_name), c.name);
    SetLabel(P(3, P3_server), c.server);
    SetLabel(P(3, P3_client), c.client);
    SetLabel(P(3, P3_device), c.displayedName);
    GuiAssistantSetOptionalPicture(A(), 3, c.pictureFile, 0);
    if (c.bufferInput == nullptr) {
        c.bufferInput = GuiManageNumInput(P(3, P3_bufferField), P(3, P3_bufferUp), P(3, P3_bufferDown), 99999,
                                          0, 0, 1, 0);
        c.blockInput =
            GuiManageNumInput(P(3, P3_blockField), P(3, P3_blockUp), P(3, P3_blockDown), 99999, 0, 0, 1, 0);
    }
    GuiSetNumInput(c.bufferInput, c.bufferMemory);
    GuiSetNumInput(c.blockInput, c.blockSize);
    gsk::Free(&c.adviceText);
    char* advice = nullptr;
    if (c.oemConfig != nullptr &&
        StnzListGetString(&advice, c.oemConfig, "Device", "Performance Options", "Advice", nullptr) == 1 &&
        advice != nullptr && *advice != '\0')
        c.adviceText = advice;
    else if (advice != nullptr)
        MemFree(&advice);
    Shown(P(3, P3_advice), c.adviceText != nullptr);
}

void AdviceCB(Widget, XtPointer, XtPointer) {
    GuiAutoConfContext& c = C();
    if (!c.running || c.adviceText == nullptr)
        return;
    if (c.adviceFile != nullptr && access(c.adviceFile, R_OK) == 0) {
        GuiLaunchBrowser(c.parent, nullptr, c.adviceFile, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    hv::ScopedObject<ObjStringO> file(ObjStringNew(c.adviceText));
    hv::ScopedObject<ObjStringO> marker(ObjStringNew("advice"));
    Send(GuiAutoConfProcessResults, c.server, "Core Plugin", CORE_PLG_GET_HALVOREN_FILE_MSG, file.p,
         marker.p);
}

void NextPerformance() {
    C().bufferMemory = GuiGetNumInput(C().bufferInput);
    C().blockSize = GuiGetNumInput(C().blockInput);
}

const char* ChosenName(void* item) {
    if (ObjCheckType(item, GUI_NODE_OPEN_INFO_MAGIC))
        return static_cast<GuiNodeOpenInfoO*>(item)->name;
    if (ObjCheckType(item, GUI_TREE_DATA_MAGIC))
        return static_cast<GuiTreeDataO*>(item)->view.text;
    if (ObjCheckType(item, TREENODE_MAGIC))
        return gsk::NodeData(static_cast<TreeNodeO*>(item)) != nullptr
                   ? gsk::NodeData(static_cast<TreeNodeO*>(item))->view.text
                   : nullptr;
    return nullptr;
}

/* Panel 4: the drives looked for on the chosen clients, then the device added */
void EnterAdding() {
    GuiAutoConfContext& c = C();
    GuiAssistantHide(A());
    GuiAutoConfShowMessage(c.parent, Cancel, Text("Scanning devices...", 3868), 1);
    ObjRelease(&c.driveQueue);
    c.driveQueue = ListNewFromPool(0, MemGetDefaultPoolId());
    if (c.chosenClients == nullptr)
        c.chosenClients = ListNewFromPool(0, MemGetDefaultPoolId());
    if (c.library && c.chosenClients->first == nullptr) {
        hv::ScopedObject<GuiNodeOpenInfoO> own;
        if (ObjCreate(own.out(), GuiNodeOpenInfoO, GUI_NODE_OPEN_INFO_MAGIC, GUI_NODE_OPEN_INFO_FORMAT,
                      MemGetDefaultPoolId())) {
            own.p->name = gsk::Copy(c.client);
            own.p->nodeType = 2;
            ListAddLastItem(c.chosenClients, own.p);
        }
        c.sharedForceScan = 1;
    } else if (!c.library) {
        /* The drive's own client already gave the drive: it is not scanned again. */
        ListO* others = ListNewFromPool(0, MemGetDefaultPoolId());
        for (ListNodeO* at = c.chosenClients->first; at != nullptr; at = at->next) {
            if (std::strcmp(Str(ChosenName(at->item)), Str(c.client)) != 0)
                ListAddLastItem(others, at->item);
        }
        ObjRelease(&c.chosenClients);
        c.chosenClients = others;
    }
    GuiAutoConfScanNextClient();
}

void Summary() {
    GuiAutoConfContext& c = C();
    RemoveMessage();
    GuiAssistantPopupModal(A());
    SetLabel(P(4, P4_name), c.name);
    SetLabel(P(4, P4_server), c.server);
    SetLabel(P(4, P4_client), c.client);
    SetLabel(P(4, P4_device), c.displayedName);
    char count[24];
    snprintf(count, sizeof count, "%ld", static_cast<long>(c.drivesAdded));
    SetLabel(P(4, P4_drives), count);
    GuiAssistantSetOptionalPicture(A(), 4, c.pictureFile, 0);
    GuiAssistantEndWaiting(A());
}

void SkipAndRescan() {
    GuiAutoConfContext& c = C();
    GuiAutoConfAddDeviceToSkipList(c.skip, c.displayedName, c.deviceTree, c.library);
    GuiAssistantGoToPanel(A(), 1);
}

/* TemplateOf - a queued drive's automatic template path, or null */
ListO* TemplateOf(void* drive) {
    GuiTreeDataO* data =
        ObjCheckType(drive, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(drive) : nullptr;
    ListO* config = GuiGetConfigStanzaList(data); /* the node's own */
    ListO* path = nullptr;
    if (config == nullptr ||
        StnzListGetValueList(&path, config, "Device", "Auto Scan Template", "Value") != 1 ||
        path == nullptr || path->first == nullptr) {
        ObjRelease(&path);
        return nullptr;
    }
    return path;
}

bool AskDriveTemplate(int32_t id) {
    GuiAutoConfContext& c = C();
    hv::ScopedObject<ListO> path(TemplateOf(c.driveQueue->first->item));
    if (path.p == nullptr) {
        GuiAutoConfShowMessage(c.parent, SkipAndRescan,
                               Text("Failed to find template for one or more devices", id), 0);
        return false;
    }
    return Send(GuiAutoConfAddReply, c.server, "Core Plugin", CORE_PLG_GET_FULL_DEVICE_TEMPLATE_MSG, path.p);
}

/* Item - a template item of a path and the full template's type, for GuiSetDeviceTemplate */
GuiTemplateItemO* Item(ListO* path, ListO* stanzas, bool library) {
    GuiTemplateItemO* item = nullptr;
    if (!ObjCreate(&item, GuiTemplateItemO, GUI_TEMPLATE_ITEM_MAGIC, GUI_TEMPLATE_ITEM_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    if (path != nullptr && ObjIncRefCount(path))
        item->path = path;
    char* type = nullptr;
    if (StnzListGetString(&type, stanzas, nullptr, "Device", "Type", nullptr) == 1 && type != nullptr &&
        *type)
        item->type = type;
    else {
        if (type != nullptr)
            MemFree(&type);
        item->type = gsk::Copy(library ? "Library" : "Drive");
    }
    return item;
}

void AttachTemplate(void* node, ListO* path, ListO* stanzas, bool library) {
    GuiTreeDataO* data = ObjCheckType(node, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(node) : nullptr;
    hv::ScopedObject<GuiTemplateItemO> item(Item(path, stanzas, library));
    if (data != nullptr && item.p != nullptr)
        GuiSetDeviceTemplate(data, item.p, stanzas);
}

/* ScanOutcome - what a scan of panel 1 came to */
enum class Outcome { nothing, show, rescan };

void Outcome(enum Outcome outcome) {
    GuiAutoConfContext& c = C();
    RemoveMessage();
    if (!c.interactive) {
        if (outcome == Outcome::nothing && c.library && GuiGetScanAll() == 1) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "starting drive scan");
            c.library = 0;
            Scan();
        } else if (outcome == Outcome::nothing) {
            Cancel();
        } else if (outcome == Outcome::show) {
            GuiAssistantPopup(A());
            DisplayDevice();
        } else {
            Scan();
        }
        return;
    }
    if (outcome == Outcome::show) {
        c.devicesShown++;
        DisplayDevice();
    } else if (outcome == Outcome::nothing && c.devicesShown == 0) {
        GuiAutoConfShowMessage(c.parent, Cancel,
                               Text("No unassigned automatically configurable devices found", 3873), 0);
    } else if (outcome == Outcome::nothing) {
        Cancel();
    } else {
        Scan();
    }
}

/* FilteredDevice - 6275: the first device not skipped, its tree built and its template asked */
void FilteredDevice(GuiAsyncReturnO* reply) {
    GuiAutoConfContext& c = C();
    auto* answer = ObjCheckType(reply->body, MEDMGR_FILTER_DEVICE_LIST_REPLY_MAGIC)
                       ? static_cast<MedMgrFilterDeviceListReplyO*>(reply->body)
                       : nullptr;
    if (answer == nullptr || answer->success != 1 || answer->devices == nullptr) {
        Outcome(Outcome::nothing);
        return;
    }
    GuiTreeDataO* device = nullptr;
    char* name = nullptr;
    ObjRelease(&c.templatePath);
    if (GuiAutoConfGetDevice(&device, &name, &c.templatePath, answer->devices, c.skip) != 1 ||
        device == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No devices to configure");
        if (name != nullptr)
            MemFree(&name);
        Outcome(Outcome::nothing);
        return;
    }
    gsk::Free(&c.displayedName);
    c.displayedName = name;
    gsk::Free(&c.deviceName);
    c.deviceName = gsk::Copy(device->view.text);
    c.deviceClass = device->view.value;
    ReleaseTree(&c.deviceTree);
    ObjRelease(&c.deviceNode);
    GuiTreeDataO* node = nullptr;
    GuiAutoConfBuildDeviceTree(&c.deviceTree, &node, device, c.client, c.library);
    c.deviceNode = node;
    ObjRelease(&device);
    Send(GuiAutoConfScanReply, c.server, "Core Plugin", CORE_PLG_GET_FULL_DEVICE_TEMPLATE_MSG,
         c.templatePath);
}

/* DeviceTemplate - 2133 on panel 1: the template on the device, its picture found or fetched */
void DeviceTemplate(GuiAsyncReturnO* reply) {
    GuiAutoConfContext& c = C();
    ListO* stanzas = ObjCheckType(reply->body, LIST_MAGIC) ? static_cast<ListO*>(reply->body) : nullptr;
    AttachTemplate(c.deviceNode, c.templatePath, stanzas, c.library);
    ListO* image = nullptr;
    if (stanzas == nullptr || StnzListGetValueList(&image, stanzas, nullptr, "Device", "Image") != 1 ||
        image == nullptr || image->first == nullptr) {
        ObjRelease(&image);
        GuiAutoConfAddDeviceToSkipList(c.skip, c.displayedName, c.deviceTree, c.library);
        Outcome(Outcome::rescan);
        return;
    }
    hv::ScopedObject<ListO> path(image);
    char* file = nullptr;
    gsk::Free(&c.pictureFile);
    if (GuiAddDevPicturePath(&file, path.p) != 1) {
        /* A name that would leave the home: the device is shown without a picture. */
        Outcome(Outcome::show);
        return;
    }
    if (access(file, F_OK) == 0) {
        c.pictureFile = gsk::Copy(file);
        MemFree(&file);
        Outcome(Outcome::show);
        return;
    }
    MemFree(&file);
    Send(GuiAutoConfScanReply, c.server, "Core Plugin", CORE_PLG_GET_DEVICE_PICTURE_MSG, path.p);
}

void DevicePicture(GuiAsyncReturnO* reply) {
    GuiAutoConfContext& c = C();
    auto* bitmap =
        ObjCheckType(reply->body, BITMAP_FILE_MAGIC) ? static_cast<BitmapFileO*>(reply->body) : nullptr;
    ListO* asked =
        ObjCheckType(reply->request->body, LIST_MAGIC) ? static_cast<ListO*>(reply->request->body) : nullptr;
    char* file = nullptr;
    if (bitmap != nullptr && GuiAddDevPicturePath(&file, asked) == 1 &&
        GuiAddDevWritePicture(file, bitmap->data.size, bitmap->data.data) == 1) {
        gsk::Free(&c.pictureFile);
        c.pictureFile = gsk::Copy(file);
    }
    if (file != nullptr)
        MemFree(&file);
    Outcome(Outcome::show);
}

void Scan() {
    GuiAutoConfContext& c = C();
    hv::ScopedObject<ScanRequestO> body;
    if (!ObjCreate(body.out(), ScanRequestO, DEVSCAN_DEVICE_LIST_REQUEST_MAGIC,
                   DEVSCAN_DEVICE_LIST_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    body.p->type = c.library ? kScanLibraries : kScanDrives;
    body.p->force = c.forceScan;
    c.forceScan = 0;
    Send(GuiAutoConfScanReply, c.client, "Device Scan", DEVSCAN_DEVICE_LIST_REQUEST_MSG, body.p);
}

void FilterList(ListO* devices, GuiAsyncCallbackT callback) {
    hv::ScopedObject<MedMgrFilterDeviceListRequestO> body;
    if (!ObjCreate(body.out(), MedMgrFilterDeviceListRequestO, MEDMGR_FILTER_DEVICE_LIST_REQUEST_MAGIC,
                   MEDMGR_FILTER_DEVICE_LIST_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    if (ObjIncRefCount(devices))
        body.p->devices = devices;
    Send(callback, C().server, "Media Manager", MMGR_FILTER_DEVICE_LIST_REQUEST_MSG, body.p);
}

ListO* ScannedList(GuiAsyncReturnO* reply) {
    auto* answer = ObjCheckType(reply->body, DEVSCAN_DEVICE_LIST_REPLY_MAGIC)
                       ? static_cast<ScanReplyO*>(reply->body)
                       : nullptr;
    return answer != nullptr && ObjCheckType(answer->trees, LIST_MAGIC) ? answer->trees : nullptr;
}

void EnterPanel(long panel) {
    switch (panel) {
    case 0:
        EnterServer();
        break;
    case 1:
        EnterDevice();
        break;
    case 2:
        EnterName();
        break;
    case 3:
        EnterPerformance();
        break;
    case 4:
        EnterAdding();
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Enter of panel %ld", panel);
        break;
    }
}

void NextPanel(long panel) {
    switch (panel) {
    case 0:
        NextServer();
        break;
    case 1:
        NextDevice();
        break;
    case 2:
        NextName();
        break;
    case 3:
        NextPerformance();
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Next of panel %ld", panel);
        break;
    }
}

void BackPanel(long) {}

void StartPanel(long) {
    GuiAutoConfContext& c = C();
    Send(GuiAutoConfProcessResults, c.server, "Core Plugin", CORE_PLG_GET_OEM_CONFIG_MSG, nullptr);
    ObjRelease(&c.skip);
    c.skip = ListNewFromPool(0, MemGetDefaultPoolId());
    Widget details = GuiAssistantGetDetailsForm(A(), 2);
    if (details != nullptr && c.sharedPage == nullptr) {
        c.sharedPage = create_ADC_sepClientMainForm(details);
        if (c.sharedPage != nullptr && c.panels[2] != nullptr)
            XtVaSetValues(c.sharedPage[SC_form], XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                          c.panels[2][P2_force], XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                          XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    }
    ObjRelease(&c.chosenClients);
    c.running = 1;
    if (c.interactive)
        GuiAutoConfShowMessage(c.parent, Cancel, Text("Scanning clients...", 3869), 1);
}

Widget* (*const kPages[5])(Widget) = {create_ADC_firstPageForm, create_ADC_secondPageForm,
                                      create_ADC_thirdPageForm, create_ADC_fourthPageForm,
                                      create_ADC_fifthPageForm};

} // namespace

extern "C" {

GuiAutoConfContext* GuiAutoConfRecord(void) {
    return &C();
}

/* GuiAutoConfShowMessage - the assistant's one message box, its one button running action */
void GuiAutoConfShowMessage(Widget parent, GuiAutoConfActionT action, const char* text, int32_t cancel) {
    GuiAutoConfContext& c = C();
    RemoveMessage();
    if (parent == nullptr)
        return;
    Widget box = XmCreateInformationDialog(parent, const_cast<char*>("ADC_message"), nullptr, 0);
    XmString title = XmStringCreateLocalized(const_cast<char*>(Text("Automatic Device Configuration", 3857)));
    XmString message = XmStringCreateLocalized(const_cast<char*>(Str(text)));
    XmString button = XmStringCreateLocalized(const_cast<char*>(cancel ? "Cancel" : "OK"));
    XtVaSetValues(box, XmNdialogTitle, title, XmNmessageString, message, XmNokLabelString, button, nullptr);
    XmStringFree(title);
    XmStringFree(message);
    XmStringFree(button);
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    XtAddCallback(box, XmNokCallback, MessageButton,
                  reinterpret_cast<XtPointer>(action != nullptr ? action : Nothing));
    XtAddCallback(box, XmNdestroyCallback, MessageDestroyed, nullptr);
    c.message = box;
    c.dialogShown = 1;
    XtManageChild(box);
}

/* GuiStartDeviceConfig - the assistant made and started; 1 when it started */
int32_t GuiStartDeviceConfig(Widget parent, int32_t, const char* server, int32_t interactive, int32_t) {
    GuiAutoConfContext& c = C();
    if (c.running) {
        GuiDisplayDialogBox(
            GUI_DIALOG_INFORMATION, parent,
            Text("Automatic Device Configuration was started when the Device Management window\nwas "
                 "opened and is currently running. Please try again later.",
                 3872),
            &c.busy);
        return 0;
    }
    c = GuiAutoConfContext{};
    c.running = 1;
    c.parent = parent;
    c.server = gsk::Copy(server);
    c.client = gsk::Copy(server);
    c.interactive = interactive ? 1 : 0;
    GuiAssistant* a = A();
    if (GuiAssistantCreate(a, parent, 5, "ADC_assistant", 0) != 1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "assistant initialisation failed");
        Cleanup();
        return 0;
    }
    XtVaSetValues(a->shell, XmNtitle, Text("Automatic Device Configuration", 3870), nullptr);
    GuiAssistantAddOptionalButton(a, Text("No", 3871), 1, GuiDontConfigDeviceCB, 5);
    GuiAssistantCreatePanels(a, 5);
    if (GuiAssistantSetAllEnterCallbacks(a, EnterPanel) != 1 ||
        GuiAssistantSetAllNextCallbacks(a, NextPanel) != 1 ||
        GuiAssistantSetAllBackCallbacks(a, BackPanel) != 1 ||
        GuiAssistantSetCancelCallback(a, CancelCB) != 1 || GuiAssistantSetFinishCallback(a, FinishCB) != 1 ||
        GuiAssistantSetStartCallback(a, StartPanel) != 1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to register callbacks with assistant");
        Cancel();
        Cleanup();
        return 0;
    }
    for (int i = 0; i < 5; i++) {
        c.panels[i] = kPages[i](GuiAssistantGetDetailsForm(a, i));
        if (c.panels[i] != nullptr)
            XtManageChild(c.panels[i][0]);
    }
    if (P(2, P2_scanShared) != nullptr)
        XtAddCallback(P(2, P2_scanShared), XmNvalueChangedCallback, ScanSharedToggled, nullptr);
    if (P(3, P3_advice) != nullptr)
        XtAddCallback(P(3, P3_advice), XmNactivateCallback, AdviceCB, nullptr);
    GuiAssistantStart(a, c.interactive);
    return c.running ? 1 : 0;
}

/* GuiDeviceConfigOnScreenStartup - the server scanned for libraries when gui.cfg asks */
void GuiDeviceConfigOnScreenStartup(Widget parent, const char* server) {
    if (server == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Device auto config passed null server name");
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Device configuration at start-up for %s", server);
    if (GuiGetDoAutoDeviceScan() != 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Nothing to configure");
        return;
    }
    if (C().running || GuiStartDeviceConfig(parent, 0, server, 0, 0) != 1)
        return;
    GuiAutoConfContext& c = C();
    c.library = 1;
    c.forceScan = 0;
    gsk::Free(&c.client);
    c.client = gsk::Copy(server);
    Scan();
    GuiAssistantSetCurrentPanel(A(), 1);
}

/* GuiDontConfigDeviceCB - "No": ignored for good or skipped for the run, then the next device */
void GuiDontConfigDeviceCB(long) {
    GuiAutoConfContext& c = C();
    if (Toggled(P(1, P1_dontAsk)))
        Ignore();
    else
        GuiAutoConfAddDeviceToSkipList(c.skip, c.displayedName, c.deviceTree, c.library);
    GuiAssistantGoToPanel(A(), 1);
}

/* GuiAutoConfProcessResults - the assistant's general replies */
void GuiAutoConfProcessResults(GuiAsyncReturnO* reply) {
    GuiAutoConfContext& c = C();
    if (!c.running) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Assistant no longer exists, message discarded");
        return;
    }
    if (reply == nullptr)
        return;
    switch (reply->type) {
    case CORE_PLG_OEM_CONFIG_MSG: {
        gsk::KeepBody(reinterpret_cast<void**>(&c.oemConfig),
                      ObjCheckType(reply->body, LIST_MAGIC) ? reply->body : nullptr);
        char* splash = nullptr;
        if (c.oemConfig != nullptr &&
            (StnzListGetString(&splash, c.oemConfig, nullptr, "auto config", "Splash", nullptr) != 1 ||
             splash == nullptr))
            StnzListGetString(&splash, c.oemConfig, "auto config", "Splash", "Value", nullptr);
        if (splash != nullptr && *splash != '\0') {
            hv::ScopedObject<ObjStringO> file(ObjStringNew(splash));
            Send(GuiAutoConfProcessResults, c.server, "Core Plugin", CORE_PLG_GET_HALVOREN_FILE_MSG, file.p);
        }
        if (splash != nullptr)
            MemFree(&splash);
        break;
    }
    case CORE_PLG_HALVOREN_FILE_REPLY_MSG: {
        auto* data = ObjCheckType(reply->body, OBJ_DATA_FIELD_MAGIC)
                         ? static_cast<ObjDataFieldO*>(reply->body)
                         : nullptr;
        const bool advice =
            reply->request != nullptr && ObjCheckType(reply->request->context, OBJ_STRING_MAGIC);
        if (advice) {
            const std::string path = data != nullptr ? WritePrivate("advice", data) : "";
            if (path.empty()) {
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to write help file");
                break;
            }
            if (c.adviceFile != nullptr)
                unlink(c.adviceFile);
            gsk::Free(&c.adviceFile);
            c.adviceFile = gsk::Copy(path.c_str());
            GuiLaunchBrowser(c.parent, nullptr, c.adviceFile, nullptr, nullptr, nullptr, nullptr);
            break;
        }
        if (data == nullptr) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "splash file not obtained");
        } else {
            const std::string path = WritePrivate("splash", data);
            if (path.empty()) {
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "failed to write splash file");
            } else {
                GuiAssistantSetPanelPicture(A(), 0, path.c_str(), 0);
                unlink(path.c_str());
            }
        }
        if (c.interactive)
            GuiAssistantEndWaiting(A());
        else
            GuiAssistantPopup(A());
        break;
    }
    case PLUGIN_UPDATE_TREE_MSG: {
        const int32_t view = gsk::RequestView(reply->request);
        if (view == GUI_VIEW_AUTOCONF_CLIENTS && c.clientsHolder != nullptr) {
            GuiHandleTreeUpdate(reply, c.clientsHolder, &c.clientsSelection, nullptr);
            if (c.interactive && c.message != nullptr && A()->current == 0)
                RemoveMessage();
        } else if (view == GUI_VIEW_AUTOCONF_SHARED_CLIENTS && c.sharedHolder != nullptr) {
            GuiHandleTreeUpdate(reply, c.sharedHolder, &c.sharedSelection, nullptr);
        }
        break;
    }
    case DBPLG_DEFAULT_METHOD_MSG: {
        auto* method =
            ObjCheckType(reply->body, PIT_METHOD_MAGIC) ? static_cast<PitMethodO*>(reply->body) : nullptr;
        if (method != nullptr && gsk::ForGui(method))
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
        else if (method != nullptr)
            GuiDoPluginMethod(reply->request, method, c.server, GuiAutoConfProcessResults, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
        break;
    }
    case DBPLG_METHODS_MSG:
        if (P(0, P0_area) != nullptr)
            GuiPopupMethodsMenu(reply, P(0, P0_area), [](PitMethodO* method, void* data) {
                auto* menu = static_cast<GuiAsyncReturnO*>(data);
                if (!C().running || method == nullptr || menu == nullptr)
                    return;
                if (!gsk::ForGui(method)) {
                    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got unexpected DBPLG message");
                    return;
                }
                if (method->methodId != 29) {
                    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
                    return;
                }
                GuiTreeDataO* client = gsk::FirstData(menu->request);
                hv::ScopedObject<MedMgrDiscardIgnoredDevicesRequestO> body;
                if (client == nullptr ||
                    !ObjCreate(body.out(), MedMgrDiscardIgnoredDevicesRequestO,
                               MEDMGR_DISCARD_IGNORED_DEVICES_REQUEST_MAGIC,
                               MEDMGR_DISCARD_IGNORED_DEVICES_REQUEST_FORMAT, MemGetDefaultPoolId()))
                    return;
                body.p->machine = gsk::Copy(client->view.text);
                Send(GuiAutoConfProcessResults, C().server, "Media Manager",
                     MMGR_DISCARD_IGNORED_DEVICES_REQUEST_MSG, body.p);
            });
        break;
    case MMGR_IGNORE_DEVICE_REPLY_MSG:
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got unidentified message");
        break;
    }
}

/* GuiAutoConfScanReply - the replies of panel 1's scan */
void GuiAutoConfScanReply(GuiAsyncReturnO* reply) {
    GuiAutoConfContext& c = C();
    if (!c.running || reply == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Assistant no longer exists, message discarded");
        return;
    }
    switch (reply->type) {
    case DEVSCAN_DEVICE_LIST_REPLY_MSG:
        if (ListO* devices = ScannedList(reply)) {
            FilterList(devices, GuiAutoConfScanReply);
        } else {
            GuiDisplayDialogBox(GUI_DIALOG_FAILURE, c.parent, Text("Device scan failed", 3859), &c.busy);
            Outcome(Outcome::nothing);
        }
        break;
    case MMGR_FILTER_DEVICE_LIST_REPLY_MSG:
        FilteredDevice(reply);
        break;
    case CORE_PLG_FULL_DEVICE_TEMPLATE_MSG:
        DeviceTemplate(reply);
        break;
    case CORE_PLG_DEVICE_PICTURE_MSG:
        DevicePicture(reply);
        break;
    case PLUGIN_JOB_FAILED_MSG:
        RemoveMessage();
        GuiAssistantPopupModal(A());
        GuiAssistantGoToPanel(A(), 0);
        GuiAssistantEndWaiting(A());
        GuiAutoConfShowMessage(c.parent, nullptr, Text("Unable to connect to client", 3858), 0);
        break;
    default:
        break;
    }
}

/* GuiAutoConfScanNextClient - the next chosen client scanned for drives, or the templates, or the add */
void GuiAutoConfScanNextClient(void) {
    GuiAutoConfContext& c = C();
    if (c.chosenClients != nullptr && c.chosenClients->first != nullptr) {
        void* item = nullptr;
        ListGetNthItem(&item, c.chosenClients, 1);
        hv::ScopedObject<void> held(item);
        ListRemoveFirstItem(c.chosenClients);
        gsk::Free(&c.clientInScan);
        c.clientInScan = gsk::Copy(ChosenName(item));
        hv::ScopedObject<ScanRequestO> body;
        if (!ObjCreate(body.out(), ScanRequestO, DEVSCAN_DEVICE_LIST_REQUEST_MAGIC,
                       DEVSCAN_DEVICE_LIST_REQUEST_FORMAT, MemGetDefaultPoolId()))
            return;
        body.p->type = kScanDrives;
        body.p->force = c.sharedForceScan;
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "bForceScan = %ld, type = %ld", static_cast<long>(body.p->force),
                    static_cast<long>(body.p->type));
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Scanning client %s for drives", Str(c.clientInScan));
        Send(GuiAutoConfAddReply, c.clientInScan, "Device Scan", DEVSCAN_DEVICE_LIST_REQUEST_MSG, body.p);
        return;
    }
    if (c.driveQueue != nullptr && c.driveQueue->first != nullptr) {
        AskDriveTemplate(3874);
        return;
    }
    GuiAutoConfAddDevice();
}

/* GuiAutoConfAddReply - the replies of the drive scans, the drive templates and the add */
void GuiAutoConfAddReply(GuiAsyncReturnO* reply) {
    GuiAutoConfContext& c = C();
    if (!c.running || reply == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "message received after assistant finished");
        return;
    }
    switch (reply->type) {
    case DEVSCAN_DEVICE_LIST_REPLY_MSG:
        if (ListO* devices = ScannedList(reply)) {
            FilterList(devices, GuiAutoConfAddReply);
        } else {
            GuiDisplayDialogBox(GUI_DIALOG_FAILURE, c.parent, Text("Failed to scan for devices", 3862),
                                &c.busy);
            Summary();
        }
        break;
    case MMGR_FILTER_DEVICE_LIST_REPLY_MSG: {
        auto* answer = ObjCheckType(reply->body, MEDMGR_FILTER_DEVICE_LIST_REPLY_MAGIC)
                           ? static_cast<MedMgrFilterDeviceListReplyO*>(reply->body)
                           : nullptr;
        if (answer != nullptr && answer->success == 1 && answer->devices != nullptr)
            GuiAutoConfGetDrives(c.deviceTree, answer->devices, c.driveQueue);
        GuiAutoConfScanNextClient();
        break;
    }
    case CORE_PLG_FULL_DEVICE_TEMPLATE_MSG: {
        if (c.driveQueue == nullptr || c.driveQueue->first == nullptr)
            break;
        void* drive = nullptr;
        ListGetNthItem(&drive, c.driveQueue, 1);
        hv::ScopedObject<void> held(drive);
        ListRemoveFirstItem(c.driveQueue);
        hv::ScopedObject<ListO> path(TemplateOf(drive));
        AttachTemplate(drive, path.p,
                       ObjCheckType(reply->body, LIST_MAGIC) ? static_cast<ListO*>(reply->body) : nullptr,
                       false);
        if (c.driveQueue->first != nullptr)
            AskDriveTemplate(3863);
        else
            GuiAutoConfAddDevice();
        break;
    }
    case PLUGIN_JOB_FAILED_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unexpected method response to Add device");
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Passing over client %s", Str(c.clientInScan));
        GuiAutoConfScanNextClient();
        break;
    case MMGR_LIBRARY_CONFIG_REPLY_MSG:
    case MMGR_SIMPLE_DRIVE_CONFIG_REPLY_MSG: {
        auto* answer = ObjCheckType(reply->body, MEDMGR_CONFIG_REPLY_MAGIC)
                           ? static_cast<GuiMedMgrConfigReplyO*>(reply->body)
                           : nullptr;
        if (answer != nullptr && answer->code == 0) {
            Summary();
            break;
        }
        std::string text = answer != nullptr && answer->text != nullptr ? answer->text : "";
        if (text.empty())
            text = c.library ? Text("Error adding library or a library with this name already exists", 3861)
                             : Text("Error while adding standalone drive", 3860);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Error adding device : '%s'", text.c_str());
        GuiAutoConfShowMessage(c.parent, SkipAndRescan, text.c_str(), 0);
        break;
    }
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unexpected method response to Add device");
        break;
    }
}

/* GuiAutoConfAddDevice - the device tree, with its performance values, to the media manager */
void GuiAutoConfAddDevice(void) {
    GuiAutoConfContext& c = C();
    if (c.deviceTree == nullptr || c.deviceTree->first == nullptr)
        return;
    GuiAutoConfSetPerformanceOptions(c.deviceTree, c.bufferMemory, c.blockSize);
    TreeNodeO* root = c.deviceTree->first;
    c.drivesAdded = 0;
    for (TreeNodeO* bay = root->firstChild; bay != nullptr; bay = bay->next)
        c.drivesAdded += TreeNodeChildCount(bay);
    if (c.library) {
        GuiSetNodeName(gsk::NodeData(root), Str(c.name));
        hv::ScopedObject<GuiMedMgrLibraryConfigO> body;
        if (!ObjCreate(body.out(), GuiMedMgrLibraryConfigO, MEDMGR_LIBRARY_CONFIG_MAGIC,
                       MEDMGR_LIBRARY_CONFIG_FORMAT, MemGetDefaultPoolId()) ||
            !ObjIncRefCount(c.deviceTree))
            return;
        body.p->tree = c.deviceTree;
        Send(GuiAutoConfAddReply, c.server, "Media Manager", MMGR_LIBRARY_CONFIG_MSG, body.p);
        return;
    }
    TreeNodeO* bay = root->firstChild;
    hv::ScopedObject<TreeO> tree;
    if (bay != nullptr && TreeNodeChildCount(bay) == 1) {
        GuiSetNodeName(gsk::NodeData(bay->firstChild), Str(c.name));
        tree.p = TreeNewFromPool(MemGetDefaultPoolId());
        TreeAddRootItem(bay->firstChild->object, tree.p);
    } else if (bay != nullptr) {
        GuiSetNodeName(gsk::NodeData(bay), Str(c.name));
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending the bay of %ld drives whole",
                    static_cast<long>(TreeNodeChildCount(bay)));
        if (ObjIncRefCount(c.deviceTree))
            tree.p = c.deviceTree;
    }
    hv::ScopedObject<GuiMedMgrModifySimpleDeviceO> modify;
    if (tree.p == nullptr ||
        !ObjCreate(modify.out(), GuiMedMgrModifySimpleDeviceO, MEDMGR_MODIFY_SIMPLE_DEVICE_MAGIC,
                   MEDMGR_MODIFY_SIMPLE_DEVICE_FORMAT, MemGetDefaultPoolId()))
        return;
    TreeSetCookie(tree.p, modify.p);
    Send(GuiAutoConfAddReply, c.server, "Media Manager", MMGR_SIMPLE_DRIVE_CONFIG_MSG, tree.p);
}

} // extern "C"
