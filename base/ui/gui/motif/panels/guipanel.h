/*
 * NAME
 *      guipanel - tree panels: one server's items as a tree (or a multi-column list) that
 *                 fills itself from the view's default method, refreshes on a timer and
 *                 performs the methods chosen on its nodes
 *
 * SYNOPSIS
 *      GuiTreePanel* GuiTreePanelCreate(Widget parent, int32_t view, void* ownerData, const char* server,
 *                                       Widget* busyWidget, int32_t* busyParam, GuiPanelMethodT guiMethod,
 *                                       int32_t reserved, const char* screenName, void* userData);
 *      GuiTreePanel* GuiTreePanelCreateAsList(... the same ten ..., int32_t sortListGiven, ListO* sortList,
 *                                             int32_t multiSelect);
 *      void    GuiTreePanelDestroy(GuiTreePanel** panel);
 *      int32_t GuiTreePanelFillAndStartTimer(GuiTreePanel* panel, int32_t view, int32_t emptySelection,
 *                                            int32_t startTimer, int32_t interval);
 *      void    GuiTreePanelReplyCB(GuiAsyncReturnO* reply);
 *      ... and the further operations below.
 *
 * DESCRIPTION
 *      Every request of a panel carries the panel's index in the process-wide tree panel
 *      list, never a pointer: a reply after the panel was destroyed finds no panel and is
 *      dropped, and a panel that took the index since takes a tree update only when it shows
 *      the same view of the same server.
 *
 *      Tree mode: the panel owns the tree shown by its holder and a separate selection tree
 *      that keeps the user's ticks; updates are applied by the tree updates of guitreeupd.h.
 *      List mode: the panel's tree is the data tree; action 2 replaces the branch of the
 *      request's node, action 3 the whole tree, and the first of them makes the list
 *      (GuiJobCreateWizzyColumns) and restores its column settings from the file named by
 *      GuiTreePanelHideColumns, once.
 *
 *      GuiTreePanelAddSelectionCallback hands a routine to the panel's tree holder, which calls
 *      it after each press that selects a node; a list panel has no holder and takes none.
 *
 *      The refresh performs the view's default method again, from the cached plug-in table,
 *      with the kept request and update context, without busying the window, and re-arms
 *      itself; a default method missing from the cache ends the cycle. The final reply of a
 *      refresh leaves the window's busy word as it is, whatever replies came before it.
 *
 * DIAGNOSTICS
 *      Traced under "TREEPANEL"; null handles are traced and ignored.
 */
#ifndef HV_GUI_MOTIF_GUIPANEL_H
#define HV_GUI_MOTIF_GUIPANEL_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*GuiPanelMethodT)(GuiAsyncRequestO* request, PitMethodO* method, void* ownerData);
typedef void (*GuiPanelUpdateT)(void* unused, void* ownerData, void* unused2);

typedef struct GuiTreePanelWidgets {
    Widget form, frame, area, vScroll, hScroll;
} GuiTreePanelWidgets;

typedef struct GuiTreePanel {
    Widget parent;
    TreeO* tree; /* tree mode: the selection tree; list mode: the data tree */
    GuiTreeHolderT* holder;
    GuiTreePanelWidgets* widgets;
    int32_t index;
    void* ownerData;
    int32_t view;
    char* server;
    int32_t* busyParam;
    Widget* busyWidget;
    GuiPanelMethodT guiMethodCallback;
    char* screenName;
    void* userData;
    int32_t asList;
    GuiWizzyT* list;
    int32_t sortListGiven;
    ListO* sortList;
    int32_t multiSelect;
    char* columnFile;
    XtIntervalId timerId;
    int32_t timerOn;
    int32_t interval;
    void* updateContext;
    GuiPanelUpdateT updateCallback;
    GuiAsyncRequestO* defaultMethodRequest;
    int32_t openCloseEnabled;
    int32_t noTicks;
    int32_t unbusyOnReply;
    int32_t startTimerOnReply;
    TreeO* display; /* tree mode: the tree the holder shows, the panel's own */
} GuiTreePanel;

GuiTreePanel* GuiTreePanelCreate(Widget parent, int32_t view, void* ownerData, const char* server,
                                 Widget* busyWidget, int32_t* busyParam, GuiPanelMethodT guiMethod,
                                 int32_t reserved, const char* screenName, void* userData);
GuiTreePanel* GuiTreePanelCreateAsList(Widget parent, int32_t view, void* ownerData, const char* server,
                                       Widget* busyWidget, int32_t* busyParam, GuiPanelMethodT guiMethod,
                                       int32_t reserved, const char* screenName, void* userData,
                                       int32_t sortListGiven, ListO* sortList, int32_t multiSelect);
void GuiTreePanelDestroy(GuiTreePanel** panel);
int32_t GuiTreePanelFill(GuiTreePanel* panel, int32_t view, int32_t emptySelection);
int32_t GuiTreePanelFillAndStartTimer(GuiTreePanel* panel, int32_t view, int32_t emptySelection,
                                      int32_t startTimer, int32_t interval);
void GuiTreePanelSetServer(GuiTreePanel* panel, const char* server);
void GuiTreePanelSetServerIfGiven(GuiTreePanel* panel, const char* server);
void GuiTreePanelChangeServer(GuiTreePanel* panel, const char* server);
void GuiTreePanelSetView(GuiTreePanel* panel, int32_t view);
void GuiTreePanelSetUserData(GuiTreePanel* panel, void* userData);
int32_t GuiTreePanelSetSelectionTree(GuiTreePanel* panel, TreeO* tree);
TreeO* GuiTreePanelGetSelectionTree(GuiTreePanel* panel);
TreeO* GuiTreePanelGetDisplayTree(GuiTreePanel* panel);
TreeNodeO* GuiTreePanelGetSelectedNode(GuiTreePanel* panel);
TreeNodeO* GuiTreePanelGetFirstTickedNode(GuiTreePanel* panel);
void GuiTreePanelShowTree(GuiTreePanel* panel, TreeO* tree);
void GuiTreePanelHide(GuiTreePanel* panel);
void GuiTreePanelShow(GuiTreePanel* panel);
void GuiTreePanelDecUpdateContext(GuiTreePanel* panel);
void GuiTreePanelSetTimer(GuiTreePanel* panel, int32_t interval);
void GuiTreePanelStopTimer(GuiTreePanel* panel);
int32_t GuiTreePanelIsTimerOn(GuiTreePanel* panel);
void GuiTreePanelRefreshNow(GuiTreePanel* panel);
void GuiTreePanelSetUpdateCallback(GuiTreePanel* panel, GuiPanelUpdateT callback);
void GuiTreePanelAddSelectionCallback(GuiTreePanel* panel, GuiTreeSelectionRoutineT callback, void* data);
void GuiTreePanelHideColumns(GuiTreePanel* panel, const char* path);
void GuiTreePanelEnableOpenClose(GuiTreePanel* panel);
void GuiTreePanelSetNoTicks(GuiTreePanel* panel);
GuiTreePanel* GuiTreePanelFromIndex(int32_t index);
void GuiTreePanelReplyCB(GuiAsyncReturnO* reply);

#ifdef __cplusplus
}
#endif

#endif
