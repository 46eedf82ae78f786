/*
 * guirestoresearch - the restore screen's search of the backup indexes and its Restore Options tab.
 *
 * The GUI's action 18 opens the search dialog for a node of the selection tree. "Search" sends
 * CORE_RESTORE_SEARCH (2138) to the server's "Core Plugin": the view, the node's path, the date
 * range as the filter has it (-1 for both ends when "By Date Range" is not ticked), the string
 * and the two checks (ignore case is set when "Case Sensitive" is not ticked). The results
 * (2151) are shown in the selection holder under the view "Search Results" (1000024), which is
 * added to "Selection Method" without choosing it through the combo; the filter frame greys
 * while they are shown. A reply whose tree carries a plug-in screen shows that screen instead.
 * Choosing a real view again takes "Search Results" out of the combo.
 *
 * The Restore Options tab shows one plug-in restore options screen at a time: the one a plug-in
 * sends while the tree is browsed (1716), the one a loaded selection carries, or the one of the
 * backup node of the search results. A new screen frees the old one's widgets first.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/treewalk.h"
#include "gui/guitree.h"
#include "guibksubmit.h"
#include "guiplgscreen.h"
#include "guireply.h"
#include "guirestore.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plgloop.h"
#include "plugin/plgscreen.h"

HV_TRACE_MODULE("GUI")

namespace {

/* RESTORE_VIEW "i;i;s;", one view of the media manager */
struct ViewEntry {
    int32_t id;
    int32_t zero;
    char* name;
};

const char* SearchResultsName() {
    return "Search Results";
}

XtPointer SlotData(int32_t slot) {
    return reinterpret_cast<XtPointer>(static_cast<intptr_t>(slot));
}

GuiRestoreScreen* ScreenOf(XtPointer data) {
    return GuiRestoreScreenAt(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
}

Widget Shell(GuiRestoreScreen* s) {
    return s->shell[RS_restoreShell];
}

/* ViewNames - the media manager's view names in list order */
std::vector<const char*> ViewNames(GuiRestoreScreen* s) {
    std::vector<const char*> names;
    if (s->views != nullptr)
        for (ListNodeO* n = s->views->first; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, RESTORE_VIEW_MAGIC) && static_cast<ViewEntry*>(n->item)->name != nullptr)
                names.push_back(static_cast<ViewEntry*>(n->item)->name);
    return names;
}

/* CloseSearch - the dialog down, its node let go and the busy count it took returned */
void CloseSearch(GuiRestoreScreen* s) {
    if (s->searchNode == nullptr)
        return;
    XtUnmanageChild(s->searchDialog[RS_searchDialog]);
    ObjRelease(&s->searchNode);
    GuiUnbusyWindow(Shell(s), &s->busy);
}

void SearchCancelCB(Widget, XtPointer client, XtPointer) {
    if (GuiRestoreScreen* s = ScreenOf(client))
        CloseSearch(s);
}

/* NewSearch - the dialog's CORE_RESTORE_SEARCH below the kept node, or null */
CoreRestoreSearchO* NewSearch(GuiRestoreScreen* s, const char* server) {
    CoreRestoreSearchO* body = nullptr;
    if (!ObjCreate(&body, CoreRestoreSearchO, CORE_RESTORE_SEARCH_MAGIC, CORE_RESTORE_SEARCH_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    Widget* w = s->searchDialog;
    body->viewKind = s->viewId;
    ListO* path = nullptr;
    if (GuiTreeGetPath(&path, s->searchNode) == 1)
        body->selection = path;
    body->server = StrDuplicateIntoPool(server, MemGetDefaultPoolId());
    GuiRestoreDateRange(s->index, &body->from, &body->to);
    body->maximum = 0;
    char* text = XmTextFieldGetString(w[RS_searchStringInput]);
    body->pattern = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
    XtFree(text);
    body->ignoreCase = XmToggleButtonGetState(w[RS_caseSensitiveChk]) ? 0 : 1;
    body->regExp = XmToggleButtonGetState(w[RS_regexSearchChk]) ? 1 : 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Restore search '%s' (ignore case %ld, expression %ld) from %ld to %ld",
                body->pattern, static_cast<long>(body->ignoreCase), static_cast<long>(body->regExp),
                static_cast<long>(body->from), static_cast<long>(body->to));
    return body;
}

/* SearchOkCB - the search sent to the server's core plug-in; the dialog closes */
void SearchOkCB(Widget, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = ScreenOf(client);
    if (s == nullptr || s->searchNode == nullptr)
        return;
    char* server = s->serverCombo != nullptr ? GuiGetComboSelection(s->serverCombo) : nullptr;
    GuiAsyncRequestO* request = nullptr;
    CoreRestoreSearchO* body = server != nullptr ? NewSearch(s, server) : nullptr;
    if (body != nullptr && ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC,
                                     GUI_ASYNC_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        request->callback = GuiRestoreProcessResults;
        request->context = ObjIntegerNew(s->index);
        GuiCreatePluginAddress(&request->address, server, server, "Core Plugin", PROC_INTERFACE_BROWSE, nullptr);
        request->type = CORE_PLG_RESTORE_SEARCH_MSG;
        ObjIncRefCount(body);
        request->body = body;
        int32_t job = 0;
        if (GuiGetInfo(&job, request) == 1)
            GuiBusyWindow(Shell(s), &s->busy);
        else
            ModuleTrace(1, 0, TRACE_ALWAYS, "The restore search could not be queued");
    }
    ObjRelease(&request);
    ObjRelease(&body);
    free(server);
    CloseSearch(s);
}

/* ShowResults - the result tree in the selection holder under "Search Results" */
void ShowResults(GuiRestoreScreen* s, TreeO* results) {
    std::vector<const char*> names = ViewNames(s);
    names.push_back(SearchResultsName());
    GuiReplaceComboList(s->methodCombo, names.data(), static_cast<int32_t>(names.size()), 0);
    GuiComboSelectItem(s->methodCombo, SearchResultsName());
    s->viewId = GUI_RESTORE_SEARCH_VIEW;
    XtSetSensitive(s->selectionsTab[RST_filterOpts], False);
    TreeWalk(results, GuiInitNodeDisplayData, nullptr, 0);
    GuiTreeHolderSetTree(s->selectionHolder, nullptr);
    if (s->selectionDisplay != nullptr)
        TreeReplaceTreeWithTree(s->selectionDisplay, results);
    GuiTreeHolderSetTree(s->selectionHolder, s->selectionDisplay);
    if (s->selectionTree != nullptr)
        TreeDeleteContents(s->selectionTree);
    GuiTreeRefresh(s->selectionHolder);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Search results shown");
}

/* OptionsTabChosen - the Restore Options tab shows the results' backup screen while they are shown */
void OptionsTabChosen(GuiTabsT*, int32_t tab, void* data) {
    const int32_t kRestoreOptionsTab = 2;
    if (tab == kRestoreOptionsTab)
        GuiRestoreTakeOptionsFromSearch(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
}

} // namespace

extern "C" {

/* GuiRestoreBuildSearchDialog - the search dialog's callbacks */
void GuiRestoreBuildSearchDialog(int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || s->searchDialog == nullptr)
        return;
    Widget* w = s->searchDialog;
    XtPointer data = SlotData(slot);
    XtVaSetValues(w[RS_searchShell], XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom close = XmInternAtom(XtDisplay(w[RS_searchShell]), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(w[RS_searchShell], close, SearchCancelCB, data);
    XtAddCallback(w[RS_searchOkBut], XmNactivateCallback, SearchOkCB, data);
    XtAddCallback(w[RS_searchCancelBut], XmNactivateCallback, SearchCancelCB, data);
    if (s->tabs != nullptr)
        GuiAddTabCallback(s->tabs, OptionsTabChosen, data);
}

/* GuiRestoreOpenSearch - the search dialog for a node, its string empty and both checks clear */
void GuiRestoreOpenSearch(int32_t slot, TreeNodeO* node) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || s->searchDialog == nullptr || node == nullptr || s->searchNode != nullptr)
        return;
    ObjIncRefCount(node);
    s->searchNode = node;
    Widget* w = s->searchDialog;
    XmTextFieldSetString(w[RS_searchStringInput], const_cast<char*>(""));
    XmToggleButtonSetState(w[RS_regexSearchChk], False, False);
    XmToggleButtonSetState(w[RS_caseSensitiveChk], False, False);
    GuiBusyWindow(Shell(s), &s->busy);
    XtManageChild(w[RS_searchDialog]);
}

/* GuiRestoreCloseSearch - the dialog closed as Cancel does (a reset or a close of the screen) */
void GuiRestoreCloseSearch(int32_t slot) {
    if (GuiRestoreScreen* s = GuiRestoreScreenAt(slot))
        CloseSearch(s);
}

/* GuiRestoreSearchReply - the results of a search, or the screen the core plug-in sent with them */
void GuiRestoreSearchReply(int32_t slot, void* body) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || s->selectionHolder == nullptr)
        return;
    if (!ObjCheckType(body, TREE_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "The restore search reply holds no tree");
        return;
    }
    auto* results = static_cast<TreeO*>(body);
    if (ObjCheckType(results->cookie, PLG_SCREEN_MAGIC)) {
        GuiHandlePluginScreen(Shell(s), 0, static_cast<PlgScreenO*>(results->cookie), &s->busy, 0);
        return;
    }
    ShowResults(s, results);
}

/* GuiRestoreLeaveSearch - "Search Results" taken out of the combo when a real view is chosen */
void GuiRestoreLeaveSearch(int32_t slot, const char* chosen) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || s->methodCombo == nullptr)
        return;
    /* the chosen text may be the combo's own, which the new list frees */
    std::string kept = chosen != nullptr ? chosen : "";
    std::vector<const char*> names = ViewNames(s);
    GuiReplaceComboList(s->methodCombo, names.data(), static_cast<int32_t>(names.size()), 0);
    if (!kept.empty() && kept != SearchResultsName())
        GuiComboSelectItem(s->methodCombo, kept.c_str());
}

/* GuiRestoreShowOptionsScreen - a plug-in's restore options screen replaces the shown one */
void GuiRestoreShowOptionsScreen(int32_t slot, PlgScreenO* screen) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || !ObjCheckType(screen, PLG_SCREEN_MAGIC) || s->optionsForm == nullptr)
        return;
    /* the tab shows a copy, which takes the user's choices */
    void* shown = nullptr;
    if (!ObjDuplicate(&shown, screen) || shown == nullptr)
        return;
    GuiShowPluginOptionsScreen(shown, &s->optionsScreen, s->optionsForm, nullptr);
    ObjRelease(&shown);
}

/* GuiRestoreFreeOptionsScreen - the shown options screen's widgets gone and the form shrunk */
void GuiRestoreFreeOptionsScreen(int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || s->optionsScreen == nullptr)
        return;
    PlgScreenO* shown = s->optionsScreen;
    s->optionsScreen = nullptr;
    GuiFreeScreenDefAndWidgets(&shown);
    ObjRelease(&shown);
    if (s->optionsForm != nullptr)
        XtVaSetValues(s->optionsForm, XmNwidth, 1, XmNheight, 1, nullptr);
}

/* GuiRestoreTakeOptionsFromSearch - the backup node's options screen shown while results are */
void GuiRestoreTakeOptionsFromSearch(int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || s->viewId != GUI_RESTORE_SEARCH_VIEW)
        return;
    PlgScreenO* screen = GuiGetOptionsScreenFromBackupNode(GuiTreeHolderTree(s->selectionHolder));
    if (screen == nullptr)
        return;
    GuiRestoreShowOptionsScreen(slot, screen);
    ObjRelease(&screen);
}

} // extern "C"
