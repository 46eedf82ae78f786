/*
 * guistrchoose - the string chooser (see guistrchoose.h).
 */
#include "guistrchoose.h"

#include <cstdlib>

#include <Xm/DialogS.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/tracemodule.h"
#include "xcontrols/xcontrols.h"

HV_TRACE_MODULE("STRCHOOSE")

namespace {

/* TextOf - a new reference to the string a node shows, or null */
ObjStringO* TextOf(GuiStringChooser* chooser, ListNodeO* node) {
    ObjStringO* text = nullptr;
    if (chooser->extractor != nullptr) {
        text = chooser->extractor(node);
    } else if (node->item != nullptr && ObjIncRefCount(node->item)) {
        text = static_cast<ObjStringO*>(node->item);
    }
    if (text != nullptr && !ObjCheckType(text, OBJ_STRING_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Expecting ObjStringO got something else");
        void* held = text;
        ObjRelease(&held);
        return nullptr;
    }
    return text;
}

void Fill(GuiStringChooser* chooser) {
    if (chooser == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to set list for null string chooser");
        return;
    }
    if (chooser->list == nullptr)
        return;
    for (ListNodeO* node = chooser->list->first; node != nullptr; node = node->next) {
        ObjStringO* text = TextOf(chooser, node);
        if (text == nullptr)
            continue;
        XmString item = XmStringCreateLocalized(text->text != nullptr ? text->text : const_cast<char*>(""));
        XmListAddItemUnselected(chooser->widgets->list, item, 0);
        XmStringFree(item);
        ObjRelease(&text);
    }
    if (chooser->selectedPosition > 0)
        XmListSelectPos(chooser->widgets->list, chooser->selectedPosition, False);
}

/* Close - unbusies the parent, destroys the dialog and frees the chooser */
void Close(GuiStringChooser* chooser) {
    GuiUnbusyWindow(chooser->parent, chooser->busyParam);
    XtPopdown(chooser->widgets->shell);
    XtDestroyWidget(chooser->widgets->shell);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Destroying chooser");
    free(chooser->widgets);
    ObjRelease(&chooser->list);
    free(chooser);
}

void Ok(Widget, XtPointer data, XtPointer) {
    auto* chooser = static_cast<GuiStringChooser*>(data);
    if (chooser == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Chooser OK callback got null data");
        return;
    }
    int* positions = nullptr;
    int count = 0;
    if (XmListGetSelectedPos(chooser->widgets->list, &positions, &count) && count > 0) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "position %d selected", positions[0]);
        /* Rows are only the nodes that showed a string: find the node of the row. */
        int row = 0;
        ListNodeO* chosen = nullptr;
        for (ListNodeO* node = chooser->list != nullptr ? chooser->list->first : nullptr; node != nullptr;
             node = node->next) {
            ObjStringO* text = TextOf(chooser, node);
            if (text == nullptr)
                continue;
            ObjRelease(&text);
            if (++row == positions[0]) {
                chosen = node;
                break;
            }
        }
        void* item = chosen != nullptr && chosen->item != nullptr && ObjIncRefCount(chosen->item)
                         ? chosen->item
                         : nullptr;
        if (item != nullptr && chooser->okCallback != nullptr)
            chooser->okCallback(chooser->clientData, item, chooser->list);
        if (item != nullptr)
            ObjRelease(&item);
    } else {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No chooser strings selected");
    }
    XtFree(reinterpret_cast<char*>(positions));
    Close(chooser);
}

void Cancel(Widget, XtPointer data, XtPointer) {
    if (data != nullptr)
        Close(static_cast<GuiStringChooser*>(data));
}

} // namespace

extern "C" {

/* GuiDisplayStringChooser - shows a list of strings to choose from over a busied parent */
GuiStringChooser* GuiDisplayStringChooser(Widget parent, int32_t* busyParam, void* clientData,
                                          const char* title, ListO* list, GuiStringExtractorT extractor,
                                          GuiStringChosenT okCallback, int32_t selectedPosition) {
    auto* chooser = static_cast<GuiStringChooser*>(calloc(1, sizeof(GuiStringChooser)));
    if (chooser == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to allocate memory for String Chooser");
        return nullptr;
    }
    auto* w = static_cast<GuiStringChooserWidgets*>(calloc(1, sizeof(GuiStringChooserWidgets)));
    if (parent != nullptr && w != nullptr) {
        w->shell =
            XtVaCreatePopupShell("stringChooseShell", xmDialogShellWidgetClass, parent, XmNallowShellResize,
                                 True, XmNtitle, title != nullptr ? title : "", nullptr);
        w->box = XtVaCreateWidget("stringChooseDialog", xmMessageBoxWidgetClass, w->shell, XmNautoUnmanage,
                                  False, XmNdialogType, XmDIALOG_TEMPLATE, nullptr);
        w->ok = XtCreateManagedWidget(LocaleGetStaticString("OK", 4457), xmPushButtonWidgetClass, w->box,
                                      nullptr, 0);
        w->cancel = XtCreateManagedWidget(LocaleGetStaticString("Cancel", 4456), xmPushButtonWidgetClass,
                                          w->box, nullptr, 0);
        Arg args[3];
        XtSetArg(args[0], XmNvisibleItemCount, 10);
        XtSetArg(args[1], XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE);
        XtSetArg(args[2], XmNselectionPolicy, XmSINGLE_SELECT);
        w->list = XmCreateScrolledList(w->box, const_cast<char*>("input"), args, 3);
        if (w->list != nullptr)
            XtManageChild(w->list);
    }
    if (w == nullptr || w->shell == nullptr || w->box == nullptr || w->list == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to allocate memory for string chooser widgets");
        if (w != nullptr && w->shell != nullptr)
            XtDestroyWidget(w->shell);
        free(w);
        free(chooser);
        return nullptr;
    }
    chooser->parent = parent;
    chooser->busyParam = busyParam;
    chooser->clientData = clientData;
    chooser->widgets = w;
    chooser->okCallback = okCallback;
    if (list != nullptr && ObjIncRefCount(list))
        chooser->list = list;
    chooser->extractor = extractor;
    chooser->selectedPosition = selectedPosition;
    XtAddCallback(w->ok, XmNactivateCallback, Ok, chooser);
    XtAddCallback(w->cancel, XmNactivateCallback, Cancel, chooser);
    XtVaSetValues(w->shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom deleteWindow = XmInternAtom(XtDisplay(w->shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(w->shell, deleteWindow, Cancel, chooser);
    Fill(chooser);
    XtManageChild(w->box);
    GuiBusyWindow(parent, busyParam);
    return chooser;
}

} // extern "C"
