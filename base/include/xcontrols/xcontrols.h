/*
 * NAME
 *      xcontrols - the composite Motif controls of the system's X programs (libhv6xctl)
 *
 * SYNOPSIS
 *      void    GuiBusyWindow(Widget shell, int32_t* busy);
 *      void    GuiUnbusyWindow(Widget shell, int32_t* busy);
 *      Widget  GuiDisplayDialogBox(int32_t kind, Widget shell, const char* text, int32_t* counter);
 *      Widget  GuiDisplayOkBox(const char* text, GuiBoxRoutineT routine, void* data, Widget shell,
 *                              int32_t* counter);
 *      Widget  GuiDisplayOkCancelBox(const char* text, GuiBoxRoutineT ok, GuiBoxRoutineT cancel,
 *                                    void* data, Widget shell, int32_t* counter);
 *      Widget  GuiDisplayErrorDetails(Widget shell, const char* summary, const char* details,
 *                                     int32_t* counter);
 *      GuiComboT* GuiManageCombo(Widget text, Widget arrow, Widget list);
 *      GuiTabsT*  GuiCreateTabs(Widget form, int32_t count, const char** titles);
 *      GuiNumInputT* GuiManageNumInput(Widget field, Widget up, Widget down, int32_t maximum,
 *                                      int32_t minimum, int32_t initial, int32_t step, int32_t wrap);
 *      GuiWizzyT* GuiCreateWizzyLines(Widget parent, int32_t columns, const int32_t* widths,
 *                                     const char** titles, int32_t maximumRows);
 *      int32_t GuiReadBmpFile(Pixmap* out, const char* path);
 *      int32_t GuiUpdatePlgScreen(PlgScreenO* shown, PlgScreenO* update, int32_t kind);
 *      void    InitPluginScreens(GuiPlgScreenClosedT closed, GuiContinueJobT send);
 *      ... and the further operations of each family below.
 *
 * DESCRIPTION
 *      Busy windows: a window's busy word counts its outstanding requests and open dialogs.
 *      While it is above 0 the window takes no input (its shell is insensitive and shows the
 *      watch cursor); the word never goes below 0, so a window closed with requests still out
 *      comes back to life at the next unbusy.
 *
 *      Dialog boxes: kind 1 failure (error box), 2 information or success, 5 warning or
 *      refusal; any other kind shows an information box. Each busies the given counter while
 *      it is up and unbusies it once when it goes, however it goes. The routines of the OK
 *      boxes are called at most once, with their data; GuiDisplayDialogBoxWithOkCB is a notice
 *      whose OK calls a routine.
 *
 *      Combos: an edit field, an arrow button and a list of texts numbered from 1. The arrow
 *      drops the list down; choosing an item puts its text in the field and calls the
 *      selection routine with its number. A refill with the notify flag calls the routine
 *      with the re-selected item (0 and a null text when the selection is gone).
 *      GuiChangeComboSelection shows an item by number, notifying on request; a combo can be
 *      made insensitive as a whole and its field closed to typing. GuiDestroyCombo releases
 *      a combo whose widgets stay: they no longer drop down, choose or notify.
 *
 *      Tabs: pages numbered from 1, one content form each, one shown at a time.
 *
 *      Numeric inputs: the arrows step the value by step; past the maximum (minimum) the
 *      value stays at the bound, or with wrap goes to the other bound. Text typed in the
 *      field is taken on activation or loss of focus and held within the bounds. The change
 *      routine receives the address of the new 32-bit value.
 *
 *      Multi-column lists ("wizzy lines"): rows of one text per column, an icon, a colour
 *      set and the caller's row data; rows are numbered from 0 in the order they are shown.
 *      Sort kind 1 compares the texts of a column, kind 8 the rows' "sortvalue_%d" integers
 *      (columns from 0). A row added to a sorted list goes to its sorted place; a list that
 *      was never sorted takes new rows at the end. The destructor runs once per row that
 *      leaves the list. Column settings are a stanza file ([Columns], "Width N" keys)
 *      rewritten through ".new", fsync and rename.
 *
 *      Multi-column list rows show their icons (any depth of the screen, or bitmaps) on a strip
 *      left of the rows, cut to the strip's width and the row's height.
 *
 *      Start-up: GuiCreateGcsAndFonts, GuiInitProgress, GuiInitWizzyLines and GuiInitTree make
 *      once for a display what its controls share; tree rows then take the height of the
 *      label's font. Each is kept until the display closes.
 *
 *      Tree holders: a TREE of GUI_TREE_DATA drawn on a drawing area, one node a row under
 *      open nodes, with its open box, tick box and name; a double press on a node calls the node
 *      routine with 1, button 3 with 0 and the pointer's root position, where the caller pops up
 *      GuiPopupCreateMenu (each item's userData its PIT_METHOD). The selection routines of
 *      GuiTreeAddSelectionCB run after every press that selects a node (button 1 on its row or
 *      button 3), before the node routine; a press on an open box selects nothing. A holder
 *      given its owner's selection tree (GuiTreeHolderSetSelection) takes a press of button 1
 *      on a node's tick box as a tick, a cross or a mark taken away (GuiProcessTickAreaSelected)
 *      and draws the changed states; a disabled node's box, or any box of a holder without a
 *      selection tree, takes no press.
 *
 *      Pictures: GuiReadBmpFile reads an uncompressed Windows bitmap (1, 4, 8, 24 or 32 bits
 *      a pixel). Its header sizes, depth and palette are checked against the file's length
 *      and the picture against the screen's size before any pixel is read; a damaged or
 *      oversized file gives 0 and no pixmap.
 *
 *      Every control keeps its state on its widgets and is released with them. Texts are
 *      copied on every store. Copies handed out (GuiGetComboSelection, the selection of a
 *      list) are released by the caller with free().
 *
 * DIAGNOSTICS
 *      Nothing is reported to the operator; wrong arguments give 0, -1 or null.
 */
#ifndef HV_XCONTROLS_XCONTROLS_H
#define HV_XCONTROLS_XCONTROLS_H

#include <stddef.h>
#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Dialog kinds. */
#define GUI_DIALOG_FAILURE 1
#define GUI_DIALOG_INFORMATION 2
#define GUI_DIALOG_WARNING 5

/* Sort kinds of a multi-column list. */
#define GUI_SORT_TEXT 1
#define GUI_SORT_VALUE 8

/* Colour sets of list rows (0 is the list's own colours). */
#define gcWizzyScheduledJobs 1
#define gcWizzyRunningJobs 2
#define gcWizzyCompletedJobs 3

typedef struct GuiCombo GuiComboT;
typedef struct GuiTabs GuiTabsT;
typedef struct GuiNumInput GuiNumInputT;
typedef struct GuiDateInput GuiDateInputT;
typedef struct GuiTimeInput GuiTimeInputT;
typedef struct GuiWizzy GuiWizzyT;
typedef struct GuiTreeHolder GuiTreeHolderT;

typedef void (*GuiBoxRoutineT)(void* data);
typedef void (*GuiComboRoutineT)(GuiComboT* combo, int32_t item, const char* text, void* data);
typedef void (*GuiTabRoutineT)(GuiTabsT* tabs, int32_t tab, void* data);
typedef void (*GuiNumRoutineT)(int32_t* value, void* data);
typedef void (*GuiWizzyRowRoutineT)(GuiWizzyT* wizzy, int32_t row, void* rowData, void* data);
typedef void (*GuiWizzyDestructorT)(void* rowData);
/* action 1: the default action (a double press), 0: the methods menu (button 3); x, y on the root */
typedef void (*GuiTreeNodeRoutineT)(TreeNodeO* node, int32_t viewType, int32_t ownerIndex, int32_t x,
                                    int32_t y, int32_t action);
typedef void (*GuiMethodRoutineT)(PitMethodO* method, void* data);
/* A press of the pointer made node the holder's selected node. */
typedef void (*GuiTreeSelectionRoutineT)(GuiTreeHolderT* holder, TreeNodeO* node, void* data);
/* The GUI's routine that closes a job's plug-in screen (flag object null: close). */
typedef void (*GuiPlgScreenClosedT)(int32_t job, void* flag);
/* The GUI's routine that sends one more message of a type to a job's plug-in; it borrows the body
   (taking a reference of its own to keep it). 1 when the job is active. */
typedef int32_t (*GuiContinueJobT)(int32_t job, int32_t type, void* body);

/* One selected row of a list: its number and its data. */
typedef struct GuiWizzySelectedRow {
    int32_t row;
    void* rowData;
} GuiWizzySelectedRowT;

/* Start-up, once each: what the controls of a display share is made for the widget's display
   (the tree holders' font and GC in the label's font, the busy windows' cursor, the colour
   sets of the lists, the tree holders' box pictures). Controls made before take their own. */
void GuiInitLoadBmps(Widget top);
int32_t GuiLocaleLoadResources(Display* display, const char* className);
void GuiCreateGcsAndFonts(Widget label);
void GuiInitProgress(Widget shell);

/* Busy windows */
void GuiBusyWindow(Widget shell, int32_t* busy);
void GuiUnbusyWindow(Widget shell, int32_t* busy);

/* Dialog boxes */
Widget GuiDisplayDialogBox(int32_t kind, Widget shell, const char* text, int32_t* counter);
Widget GuiDisplayDialogBoxWithOkCB(int32_t kind, Widget shell, const char* text, int32_t* counter,
                                   GuiBoxRoutineT routine, void* data);
Widget GuiDisplayOkBox(const char* text, GuiBoxRoutineT routine, void* data, Widget shell, int32_t* counter);
Widget GuiDisplayOkCancelBox(const char* text, GuiBoxRoutineT ok, GuiBoxRoutineT cancel, void* data,
                             Widget shell, int32_t* counter);
/* A failure notice of a summary with the details below it in a scrolled, read-only text. */
Widget GuiDisplayErrorDetails(Widget shell, const char* summary, const char* details, int32_t* counter);

/* Tips */
void GuiAddTipControl(Widget menu, Widget tipFrame, Widget tipBar);
void GuiAddMenuTip(Widget item, const char* text);
void GuiAddTip(Widget widget, const char* text);

/* Combos */
GuiComboT* GuiManageCombo(Widget text, Widget arrow, Widget list);
GuiComboT* GuiCreateComboAndWidgets(Widget form, Widget parent, const char* label);
void GuiAddComboCallback(GuiComboT* combo, GuiComboRoutineT routine, void* data);
int32_t GuiReplaceComboList(GuiComboT* combo, const char** texts, int32_t count, int32_t notify);
void GuiComboSetEmpty(GuiComboT* combo);
int32_t GuiComboSelectItem(GuiComboT* combo, const char* text);
int32_t GuiComboSelectDefault(GuiComboT* combo);
int32_t GuiChangeComboSelection(GuiComboT* combo, int32_t item, int32_t notify);
void GuiComboSetSensitive(GuiComboT* combo, int32_t sensitive);
void GuiDisableComboUserEntry(GuiComboT* combo);
void GuiEnableComboUserEntry(GuiComboT* combo);
void GuiDestroyCombo(GuiComboT* combo);
char* GuiGetComboSelection(GuiComboT* combo);
GuiComboT* GuiComboFromWidget(Widget widget);

/* Tabs */
GuiTabsT* GuiCreateTabs(Widget form, int32_t count, const char** titles);
GuiTabsT* GuiCreateStackingTabs(Widget form, int32_t count, const char** titles);
void GuiAddTabCallback(GuiTabsT* tabs, GuiTabRoutineT routine, void* data);
int32_t GuiSelectTab(GuiTabsT* tabs, int32_t tab);
int32_t GuiAddTabsToExistingTabHolder(GuiTabsT* tabs, int32_t count, const char** titles);
int32_t GuiDeleteTabsFrom(GuiTabsT* tabs, int32_t first);
/* Destroys the pages after the first keep, with their tabs; the number of pages left. */
int32_t GuiRemoveTabsAfter(GuiTabsT* tabs, int32_t keep);
Widget GuiGetTabForm(GuiTabsT* tabs, int32_t tab);
int32_t GuiGetCurrentTab(GuiTabsT* tabs);
/* A tab's title made sensitive (1) or insensitive (0): an insensitive tab cannot be chosen. */
int32_t GuiSetTabSensitive(GuiTabsT* tabs, int32_t tab, int32_t sensitive);
int32_t GuiGetTabCount(GuiTabsT* tabs);
GuiTabsT* GuiTabsFromWidget(Widget widget);

/* Numeric, date and time inputs */
GuiNumInputT* GuiManageNumInput(Widget field, Widget up, Widget down, int32_t maximum, int32_t minimum,
                                int32_t initial, int32_t step, int32_t wrap);
void GuiAddNumInputCallback(GuiNumInputT* input, GuiNumRoutineT routine, void* data);
int32_t GuiGetNumInput(GuiNumInputT* input);
void GuiSetNumInput(GuiNumInputT* input, int32_t value);
/* New bounds; the value is held within them, the owner not told. */
void GuiSetNumInputRange(GuiNumInputT* input, int32_t maximum, int32_t minimum);
GuiNumInputT* GuiNumInputFromWidget(Widget widget);
GuiDateInputT* GuiManageDateInput(Widget year, Widget month, Widget day, Widget up, Widget down);
void GuiGetDateInput(GuiDateInputT* input, int32_t* year, int32_t* month, int32_t* day);
int32_t GuiSetDateInput(GuiDateInputT* input, int32_t year, int32_t month, int32_t day);
void GuiSetDateInputNow(GuiDateInputT* input);
GuiTimeInputT* GuiManageTimeInput(Widget hour, Widget minute, Widget up, Widget down);
void GuiGetTimeInput(GuiTimeInputT* input, int32_t* hour, int32_t* minute);
int32_t GuiSetTimeInput(GuiTimeInputT* input, int32_t hour, int32_t minute);
void GuiSetTimeInputNow(GuiTimeInputT* input);

/* Password fields (XmTextField): the field shows a '*' a character, the control keeps the text */
void GuiSetPassword(Widget field, const char* text);
char* GuiGetPassword(Widget field);

/* Multi-column lists */
void GuiInitWizzyLines(Widget top);
GuiWizzyT* GuiCreateWizzyLines(Widget parent, int32_t columns, const int32_t* widths, const char** titles,
                               int32_t maximumRows);
/* After the icon and colour set come one text per column, then optional pairs of a
   "sortvalue_%d" name and its int value, ended by a null pointer. The row's number, -1 when the
   list is full. */
int32_t GuiVaAddWizzyRow(GuiWizzyT* wizzy, void* rowData, Pixmap icon, int32_t colourSet, ...);
int32_t GuiEmptyWizzy(GuiWizzyT* wizzy);
int32_t GuiWizzySwitchRows(GuiWizzyT* wizzy, int32_t first, int32_t second);
int32_t GuiWizzyRowCount(GuiWizzyT* wizzy);
const char* GuiWizzyRowText(GuiWizzyT* wizzy, int32_t row, int32_t column);
void* GuiWizzyRowData(GuiWizzyT* wizzy, int32_t row);
int32_t GuiSelectWizzyRow(GuiWizzyT* wizzy, int32_t row);
/* The selected rows in a new array of *count entries, or null when none is selected. */
GuiWizzySelectedRowT* GuiGetSelectedWizzyRows(GuiWizzyT* wizzy, int32_t* count);
void GuiWizzyAddDestructor(GuiWizzyT* wizzy, GuiWizzyDestructorT destructor);
void GuiAddWizzyActionCallback(GuiWizzyT* wizzy, GuiWizzyRowRoutineT routine, void* data);
void GuiWizzyEnableMethods(GuiWizzyT* wizzy, GuiWizzyRowRoutineT routine, void* data);
int32_t GuiWizzySort(GuiWizzyT* wizzy, int32_t kind, int32_t column, int32_t ascending);
/* The criterion of the last GuiWizzySort: 1, or 0 for a list never sorted. */
int32_t GuiWizzyGetSort(GuiWizzyT* wizzy, int32_t* kind, int32_t* column, int32_t* ascending);
int32_t GuiSetWizzyColumnWidth(GuiWizzyT* wizzy, int32_t column, int32_t width);
int32_t GuiGetWizzyColumnWidth(GuiWizzyT* wizzy, int32_t column);
int32_t GuiSaveWizzyColumnSettings(GuiWizzyT* wizzy, const char* path);
int32_t GuiRestoreWizzyColSettings(GuiWizzyT* wizzy, const char* path);
/* Refresh off: rows taken in without being shown, until GuiWizzyRefresh shows them in one go
   (scroll 1: from the first row; 0: the top row kept). */
void GuiDisableWizzyRefresh(GuiWizzyT* wizzy);
void GuiEnableWizzyRefresh(GuiWizzyT* wizzy);
void GuiWizzyRefresh(GuiWizzyT* wizzy, int32_t scroll);
Widget GuiWizzyListWidget(GuiWizzyT* wizzy);
GuiWizzyT* GuiWizzyFromWidget(Widget widget);

/* Tree holders and the methods menu */
void GuiInitTree(Widget top);
GuiTreeHolderT* GuiCreateTreeHolder(Widget area, Widget hScroll, Widget vScroll, int32_t viewType,
                                    int32_t ownerIndex, TreeO* tree, GuiTreeNodeRoutineT routine);
void GuiTreeHolderSetTree(GuiTreeHolderT* holder, TreeO* tree);
TreeO* GuiTreeHolderTree(GuiTreeHolderT* holder);
int32_t GuiTreeHolderViewType(GuiTreeHolderT* holder);
void GuiTreeRefresh(GuiTreeHolderT* holder);
TreeNodeO* GuiFindSelectedNode(GuiTreeHolderT* holder);
/* Selects a node of the holder's tree (1), or does nothing for a node it does not hold (0). */
int32_t GuiSelectNode(GuiTreeHolderT* holder, TreeNodeO* node);
/* A tree walk routine (TreeWalk) that opens every node it is given. */
int32_t GuiOpenNode(void* cookie, TreeNodeO* node);
GuiTreeHolderT* GuiTreeHolderFromWidget(Widget widget);
/* Adds a routine called, in the order added, after each press that selects a node. */
void GuiTreeAddSelectionCB(GuiTreeHolderT* holder, GuiTreeSelectionRoutineT routine, void* data);
/* The selection tree the holder's tick boxes mark (the owner's; null: the boxes take no press). */
void GuiTreeHolderSetSelection(GuiTreeHolderT* holder, TreeO* selection);
Widget GuiPopupCreateMenu(ListO* methods, Widget parent, int32_t x, int32_t y, GuiMethodRoutineT routine,
                          void* data);

/* Plug-in screens: items become widgets "item<id>"; what the user changes is written back into
   the items, where the screen's readers find it. The context of GuiCreatePlgScreen is the job
   number (intptr_t) of the screen, 0 for a configure dialog. A press of a button or toggle with
   an action of type PLG_ACTION_CALLBACK or PLG_ACTION_CLOSE is sent to the job as
   PLUGIN_SCREEN_CALLBACK_MSG {0, the action's code, the item's user tag, the item tree}; a
   closing action then closes the screen through the routine of InitPluginScreens. A stanza
   screen (its tree's cookie is the screen itself) answers instead with
   PLUGIN_STANZA_SCREEN_CALLBACK_MSG {0, the button's place in its row, the stanza list}, the
   first button's entries written into the stanzas first; a mismatching confirmation shows its
   reason and sends nothing. */
void InitPluginScreens(GuiPlgScreenClosedT closed, GuiContinueJobT send);
int32_t GuiCreatePlgScreen(Widget form, PlgScreenO* screen, void* context);
/* A screen sent again over a shown one: kind PLG_SCREEN_DISPLAY replaces its items and title,
   PLG_SCREEN_UPDATE the shown items of the same ids; the update keeps what was replaced. */
int32_t GuiUpdatePlgScreen(PlgScreenO* shown, PlgScreenO* update, int32_t kind);
void GuiFreeScreenDefAndWidgets(PlgScreenO** variable);
void GuiFreeScreenDef(PlgScreenO** variable);
Widget GuiPlgScreenWidget(PlgScreenO* screen, int32_t id);

/* Pictures */
int32_t GuiReadBmpFile(Pixmap* out, const char* path);

/* Widget dump: the tab-separated fields of a control's own state, in a new string, or null for a
   widget that carries no control. */
char* GuiDescribeControl(Widget widget);

#ifdef __cplusplus
}
#endif

#endif
