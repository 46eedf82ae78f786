/*
 * guirephdr - the header and footer panel (see guirephdr.h). Panels live in one indexed list;
 * the index is the owner data of both trees and the context of every request, so a reply or
 * a tree method for a panel that has gone finds none.
 */
#include "guirephdr.h"

#include <string>

#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>

#include "core/filewrap.h"
#include "core/locale.h"
#include "core/path.h"
#include "gui/guicfg.h"
#include "guireply.h"
#include "guirepkit.h"
#include "guiscreenkit.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("HEADFOOT")

using hv::PoolString;
using hv::ScopedObject;

namespace {

constexpr int32_t kHeaderView = 1000034;
constexpr int32_t kFooterView = 1000035;
constexpr int32_t kAddImageMethod = 53;

IndexedListO* gPanels = nullptr;

GuiHeaderFooterPanel* PanelAt(int32_t index) {
    return gPanels != nullptr ? static_cast<GuiHeaderFooterPanel*>(GuiIndexedListGetItem(gPanels, index))
                              : nullptr;
}

Widget Shell(GuiHeaderFooterPanel* p) {
    return p->shell != nullptr ? *p->shell : nullptr;
}

ReppHeaderFooterQualifierO* Qualifier(const char* name, int32_t kind) {
    ReppHeaderFooterQualifierO* q = nullptr;
    ObjCreate(&q, ReppHeaderFooterQualifierO, REPP_HEADER_FOOTER_QUALIFIER_MAGIC,
              REPP_HEADER_FOOTER_QUALIFIER_FORMAT, MemGetDefaultPoolId());
    if (q != nullptr) {
        q->name = rk::Copy(name);
        q->job = kind;
    }
    return q;
}

void SetQualifiers(GuiHeaderFooterPanel* p, const char* header, const char* footer) {
    ScopedObject<ReppHeaderFooterQualifierO> h(Qualifier(header, p->kind));
    ScopedObject<ReppHeaderFooterQualifierO> f(Qualifier(footer, p->kind));
    GuiTreePanelSetUserData(p->headerTree, h.p);
    GuiTreePanelSetUserData(p->footerTree, f.p);
}

/* TickedName - the name of the first ticked node of a tree, or null */
const char* TickedName(GuiTreePanel* tree) {
    TreeNodeO* node = GuiTreePanelGetFirstTickedNode(tree);
    GuiTreeDataO* data = gsk::NodeData(node);
    return data != nullptr ? data->view.text : nullptr;
}

/* Frame - a titled frame with a form for its tree and a New button below */
void Frame(GuiHeaderFooterPanel* p, bool header) {
    GuiHeaderFooterWidgets* w = p->widgets;
    Widget frame = XtVaCreateManagedWidget(
        header ? "headerFrame" : "footerFrame", xmFrameWidgetClass, w->panelForm, XmNtopAttachment,
        XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 40, XmNleftAttachment,
        XmATTACH_POSITION, XmNleftPosition, header ? 1 : 51, XmNrightAttachment, XmATTACH_POSITION,
        XmNrightPosition, header ? 49 : 99, nullptr);
    XmString title =
        XmStringCreateLocalized(const_cast<char*>(header ? LocaleGetStaticString("Choose header", 4190)
                                                         : LocaleGetStaticString("Choose footer", 4191)));
    XtVaCreateManagedWidget("title", xmLabelWidgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD,
                            XmNlabelString, title, nullptr);
    XmStringFree(title);
    Widget form = XtVaCreateManagedWidget("treeForm", xmFormWidgetClass, frame, nullptr);
    XmString label = XmStringCreateLocalized(const_cast<char*>(LocaleGetStaticString("New", 4189)));
    Widget button =
        XtVaCreateManagedWidget("New", xmPushButtonWidgetClass, w->panelForm, XmNlabelString, label,
                                XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, frame, XmNtopOffset, 5,
                                XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, frame, nullptr);
    XmStringFree(label);
    (header ? w->headerFrame : w->footerFrame) = frame;
    (header ? w->headerForm : w->footerForm) = form;
    (header ? w->headerNew : w->footerNew) = button;
}

void NewHeader(Widget, XtPointer data, XtPointer) {
    if (GuiHeaderFooterPanel* p = PanelAt(gsk::IndexOf(data)))
        GuiHeaderFooterRequestNew(p, 1);
}

void NewFooter(Widget, XtPointer data, XtPointer) {
    if (GuiHeaderFooterPanel* p = PanelAt(gsk::IndexOf(data)))
        GuiHeaderFooterRequestNew(p, 0);
}

/* The file selection of Add image: the panel and the node the method was chosen on. */
struct ImageChoice {
    int32_t index;
    TreeNodeO* node; /* one reference */
    Widget dialog;
    int32_t* busy;
};

void EndChoice(ImageChoice* choice) {
    XtDestroyWidget(XtParent(choice->dialog));
    if (choice->node != nullptr)
        ObjRelease(&choice->node);
    delete choice;
}

void ImageOk(Widget, XtPointer data, XtPointer call) {
    auto* choice = static_cast<ImageChoice*>(data);
    auto* cbs = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
    char* file = nullptr;
    if (cbs != nullptr && cbs->value != nullptr)
        XmStringGetLtoR(cbs->value, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &file);
    if (GuiHeaderFooterPanel* p = PanelAt(choice->index))
        GuiHeaderFooterOnImageChosen(p, file, choice->node);
    XtFree(file);
    EndChoice(choice);
}

void ImageCancel(Widget, XtPointer data, XtPointer) {
    EndChoice(static_cast<ImageChoice*>(data));
}

} // namespace

extern "C" {

/* GuiHeaderFooterPanelCreate - the panel, its two trees filled for the names given */
GuiHeaderFooterPanel* GuiHeaderFooterPanelCreate(Widget parent, int32_t screenIndex, const char* server,
                                                 Widget* shell, int32_t* busy, const char* header,
                                                 const char* footer, int32_t kind) {
    if (parent == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to create panel, null parent");
        return nullptr;
    }
    if (gPanels == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Creating new header footer list");
        gPanels = GuiIndexedListCreate();
    }
    auto* p = static_cast<GuiHeaderFooterPanel*>(
        MemAllocateFromPool(sizeof(GuiHeaderFooterPanel), MemGetDefaultPoolId()));
    if (p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to allocate memory for panel");
        return nullptr;
    }
    *p = GuiHeaderFooterPanel{};
    p->index = GuiIndexedListAddItem(gPanels, p);
    if (p->index < 1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to add to header footer list");
        MemFree(&p);
        return nullptr;
    }
    p->screenIndex = screenIndex;
    p->shell = shell;
    p->busy = busy;
    p->kind = kind;
    p->server = rk::Copy(server);
    p->widgets = new GuiHeaderFooterWidgets{};
    p->widgets->panelForm =
        XtVaCreateManagedWidget("panelForm", xmFormWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                                XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                XmNrightAttachment, XmATTACH_FORM, XmNfractionBase, 100, nullptr);
    Frame(p, true);
    Frame(p, false);
    XtAddCallback(p->widgets->headerNew, XmNactivateCallback, NewHeader, gsk::IndexData(p->index));
    XtAddCallback(p->widgets->footerNew, XmNactivateCallback, NewFooter, gsk::IndexData(p->index));
    ScopedObject<ReppHeaderFooterQualifierO> h(Qualifier(header, kind));
    ScopedObject<ReppHeaderFooterQualifierO> f(Qualifier(footer, kind));
    p->headerTree = GuiTreePanelCreate(p->widgets->headerForm, kHeaderView, gsk::IndexData(p->index), server,
                                       shell, busy, GuiHeaderFooterLocalMethod, 0, "HeaderFooter panel", h.p);
    p->footerTree = GuiTreePanelCreate(p->widgets->footerForm, kFooterView, gsk::IndexData(p->index), server,
                                       shell, busy, GuiHeaderFooterLocalMethod, 0, "HeaderFooter panel", f.p);
    if (p->headerTree == nullptr || p->footerTree == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create tree panel");
        GuiHeaderFooterPanelDestroy(&p);
        return nullptr;
    }
    GuiTreePanelEnableOpenClose(p->headerTree);
    GuiTreePanelEnableOpenClose(p->footerTree);
    GuiTreePanelFill(p->headerTree, kHeaderView, 1);
    GuiTreePanelFill(p->footerTree, kFooterView, 1);
    p->refreshRate = 5000;
    GuiGetJobsRefreshRate(&p->refreshRate);
    GuiTreePanelSetTimer(p->headerTree, p->refreshRate);
    GuiTreePanelSetTimer(p->footerTree, p->refreshRate);
    return p;
}

/* GuiHeaderFooterPanelSetContext - new current names: both trees refilled for them */
int32_t GuiHeaderFooterPanelSetContext(GuiHeaderFooterPanel* panel, void* context) {
    if (panel == nullptr || !ObjCheckType(context, GUI_HEADER_FOOTER_CONTEXT_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Wrong type of context object given to header / footer tab");
        return 0;
    }
    rk::Hold(&panel->context, context);
    auto* c = static_cast<GuiHeaderFooterContextO*>(context);
    GuiTreePanelStopTimer(panel->headerTree);
    GuiTreePanelStopTimer(panel->footerTree);
    SetQualifiers(panel, c->header, c->footer);
    int32_t result = 1;
    if (GuiTreePanelFill(panel->headerTree, kHeaderView, 1) != 1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to fill Header tree panel");
        result = 0;
    } else if (GuiTreePanelFill(panel->footerTree, kFooterView, 1) != 1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to fill Footer tree panel");
        result = 0;
    }
    GuiTreePanelSetTimer(panel->headerTree, panel->refreshRate);
    GuiTreePanelSetTimer(panel->footerTree, panel->refreshRate);
    return result;
}

/* GuiHeaderFooterPanelGetHeader - the ticked header's name, when one is ticked */
void GuiHeaderFooterPanelGetHeader(char** name, GuiHeaderFooterPanel* panel) {
    if (name != nullptr && panel != nullptr)
        if (const char* ticked = TickedName(panel->headerTree))
            *name = rk::Copy(ticked);
}

/* GuiHeaderFooterPanelGetFooter - the ticked footer's name, when one is ticked */
void GuiHeaderFooterPanelGetFooter(char** name, GuiHeaderFooterPanel* panel) {
    if (name != nullptr && panel != nullptr)
        if (const char* ticked = TickedName(panel->footerTree))
            *name = rk::Copy(ticked);
}

/* GuiHeaderFooterPanelChangeServer - both trees and later requests on another server */
void GuiHeaderFooterPanelChangeServer(GuiHeaderFooterPanel* panel, const char* server) {
    if (panel == nullptr || server == nullptr || *server == '\0') {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to change to invalid server %s", rk::Safe(server));
        return;
    }
    rk::SetString(&panel->server, server);
    GuiTreePanelChangeServer(panel->headerTree, server);
    GuiTreePanelChangeServer(panel->footerTree, server);
}

void GuiHeaderFooterPanelDisable(GuiHeaderFooterPanel* panel) {
    if (panel != nullptr && panel->widgets != nullptr)
        XtSetSensitive(panel->widgets->panelForm, False);
}

void GuiHeaderFooterPanelEnable(GuiHeaderFooterPanel* panel) {
    if (panel != nullptr && panel->widgets != nullptr)
        XtSetSensitive(panel->widgets->panelForm, True);
}

/* GuiHeaderFooterPanelDestroy - out of the list, the trees, the widgets and the context */
void GuiHeaderFooterPanelDestroy(GuiHeaderFooterPanel** panel) {
    if (panel == nullptr || *panel == nullptr)
        return;
    GuiHeaderFooterPanel* p = *panel;
    if (gPanels != nullptr)
        GuiIndexedListRemoveItem(gPanels, p->index);
    GuiTreePanelDestroy(&p->headerTree);
    GuiTreePanelDestroy(&p->footerTree);
    if (p->server != nullptr)
        MemFree(&p->server);
    if (p->widgets != nullptr && p->widgets->panelForm != nullptr)
        XtDestroyWidget(p->widgets->panelForm);
    delete p->widgets;
    if (p->context != nullptr)
        ObjRelease(&p->context);
    MemFree(panel);
}

/* GuiHeaderFooterRequestNew - asks the server for its new header (1) or footer (0) screen */
void GuiHeaderFooterRequestNew(GuiHeaderFooterPanel* panel, int32_t header) {
    if (panel == nullptr)
        return;
    if (panel->context == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No job loaded");
        return;
    }
    ScopedObject<ReppNewHeaderFooterRequestO> body;
    if (!ObjCreate(body.out(), ReppNewHeaderFooterRequestO, REPP_NEW_HEADER_FOOTER_REQUEST_MAGIC,
                   REPP_NEW_HEADER_FOOTER_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    body.p->header = header ? 1 : 0;
    body.p->job = panel->kind == 1 ? 1 : 0;
    rk::Send(body.p, panel->server, GuiHeaderFooterProcessResults, panel->index,
             REPP_NEW_HEADER_FOOTER_REQUEST_MSG, panel->shell, panel->busy);
}

/* GuiHeaderFooterLocalMethod - a method the GUI performs on a node: 53 adds an image */
void GuiHeaderFooterLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* ownerData) {
    GuiHeaderFooterPanel* p = PanelAt(gsk::IndexOf(ownerData));
    if (p == nullptr || method == nullptr)
        return;
    if (method->methodId != kAddImageMethod) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unrecognised local method on header/footer tab");
        return;
    }
    Arg args[1];
    XmString title =
        XmStringCreateLocalized(const_cast<char*>(LocaleGetStaticString("Select image file", 4194)));
    XtSetArg(args[0], XmNdialogTitle, title);
    Widget dialog = XmCreateFileSelectionDialog(Shell(p), const_cast<char*>("imageFileDialog"), args, 1);
    XmStringFree(title);
    XtSetSensitive(XmFileSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON), False);
    auto* choice = new ImageChoice{p->index, gsk::FirstNode(request), dialog, p->busy};
    if (choice->node != nullptr)
        ObjIncRefCount(choice->node);
    XtAddCallback(dialog, XmNokCallback, ImageOk, choice);
    XtAddCallback(dialog, XmNcancelCallback, ImageCancel, choice);
    XtManageChild(dialog);
}

/* GuiHeaderFooterOnImageChosen - the file's bytes to the server for the node's header or footer */
void GuiHeaderFooterOnImageChosen(GuiHeaderFooterPanel* panel, const char* file, TreeNodeO* node) {
    if (panel == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "image file %s selected", rk::Safe(file));
    void* bytes = nullptr;
    int32_t size = 0;
    if (file == nullptr || LoadBinaryFile(&bytes, &size, file) != 1) {
        GuiDisplayDialogBox(GUI_DIALOG_FAILURE, Shell(panel),
                            LocaleGetStaticString("Failed to read file", 4193), panel->busy);
        return;
    }
    GuiTreeDataO* data = gsk::NodeData(node);
    ScopedObject<ReppAddImageRequestO> body;
    if (!ObjCreate(body.out(), ReppAddImageRequestO, REPP_ADD_IMAGE_REQUEST_MAGIC,
                   REPP_ADD_IMAGE_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        MemFree(&bytes);
        return;
    }
    body.p->data.data = bytes;
    body.p->data.size = size;
    body.p->name = rk::Copy(data != nullptr ? data->view.text : "");
    PathLeaf(&body.p->image, file);
    body.p->job = panel->kind == 1 ? 1 : 0;
    body.p->nodeType = data != nullptr ? data->view.value : 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending request to add image '%s' to header/footer",
                rk::Safe(body.p->name));
    rk::Send(body.p, panel->server, GuiHeaderFooterProcessResults, panel->index, REPP_ADD_IMAGE_REQUEST_MSG,
             panel->shell, panel->busy);
}

/* GuiHeaderFooterProcessResults - the panel's replies */
void GuiHeaderFooterProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) != 0;
    GuiHeaderFooterPanel* p = PanelAt(rk::ReplyIndex(reply));
    if (p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get screen in incoming message");
        return;
    }
    auto* success = static_cast<ReppSuccessReplyO*>(reply->body);
    if (reply->type == REPP_NEW_HEADER_FOOTER_REPLY_MSG) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got new header/footer reply msg. Success = '%s'",
                    success != nullptr && success->success ? "TRUE" : "FALSE");
    } else if (reply->type == REPP_ADD_IMAGE_REPLY_MSG) {
        const bool ok = ObjCheckType(success, REPP_ADD_IMAGE_REPLY_MAGIC) && success->success;
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Get add image reply message. Success = '%s'",
                    ok ? "TRUE" : "FALSE");
        if (ok)
            GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, Shell(p),
                                LocaleGetStaticString("Image added successfully", 4192), p->busy);
    } else {
        GuiHandlePluginReply(reply, Shell(p), p->busy);
    }
    if (final)
        GuiUnbusyWindow(Shell(p), p->busy);
}

} // extern "C"
