/*
 * NAME
 *      guibasic - the basic screen: the common window frame (menus, toolbar, server combo,
 *                 job title, content form, status line) most screens are built in
 *
 * SYNOPSIS
 *      GuiBasicScreenT* GuiBasicScreenCreate(Widget parent, void* owner, const char* title);
 *      GuiBasicScreenT* GuiBasicScreenCreateWithHelp(Widget parent, void* owner, const char* title,
 *                                                    const char* helpPage);
 *      void GuiBasicScreenDisplay(GuiBasicScreenT* screen);
 *      void GuiBasicScreenClose(GuiBasicScreenT* screen, int32_t keepCallback);
 *      void GuiBasicScreenDestroy(GuiBasicScreenT** screen);
 *      void GuiBasicScreenModifyLoadButton(GuiBasicScreenT* screen, int32_t mode);   and the others
 *      void GuiBasicScreenRedrawToolbar(GuiBasicScreenT* screen);
 *      void GuiBasicScreenSetButtonIcon(GuiBasicScreenT* screen, int32_t index, char** xpmData);
 *      Widget GuiBasicScreenAddToolbarButton(GuiBasicScreenT* screen, Widget after, char** xpmData,
 *                                            const char* name, XtCallbackProc callback, const char* tip);
 *
 * DESCRIPTION
 *      Modes: 0 hide (unmap, the place stays), 1 remove (unmanage and destroy; a standard
 *      button's in-use flag becomes 0), 2 disable, 3 show (map and sensitive), 4 enable.
 *      The frame owns the choice of server: a server picked in its combo is logged on to
 *      (GuiLogonToServer) and the server callback called once the logon succeeded; until
 *      then the screen's server, last server and user stay. A screen holds at most one
 *      switch in the logon table (capacity 256): a new switch, a close or a destroy takes
 *      out the one before, so abandoned logons never fill the table. The record and its
 *      widgets live until GuiBasicScreenDestroy; a close only pops the shell down and
 *      clears the names. A switch's logon dialog still up goes with the screen: a close
 *      ends it as its Quit would (the combo back, the shell no longer busy), a destroy
 *      takes it with the shell.
 *
 *      An extra toolbar button sits 5 pixels right of the given widget or, without one, of
 *      the rightmost standard button in use; with every standard button removed there is
 *      no anchor and no button is made. Icons are XPM data, made into a pixmap for the
 *      screen's top-level widget (closeness 40000); a button keeps its icon when that fails.
 *      The server combo's modes: 0 unmanages its frame, label and list, 1 also lets the
 *      control go (the screen then has no combo), 2 stops the user's typing in it, 3
 *      manages the three again, 4 lets the user type again. GuiBasicScreenSelectServer
 *      shows a server in the combo: without the flag the screen takes it as its server at
 *      once, with the flag it is a switch like the user's choice (logon, then the server
 *      callback, the names changing only when the logon succeeded).
 *      A job title removed (mode 1) takes its label and field with it: the screen forgets
 *      them, the title's other calls then do nothing and GuiBasicScreenGetJobTitle gives
 *      an empty text.
 *
 * DIAGNOSTICS
 *      Traced under "GUIBASIC"; null screens, titles, callbacks and names are traced and
 *      ignored.
 */
#ifndef HV_GUI_MOTIF_GUIBASIC_H
#define HV_GUI_MOTIF_GUIBASIC_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    eGuiWidgetHide = 0,
    eGuiWidgetRemove = 1,
    eGuiWidgetDisable = 2,
    eGuiWidgetShow = 3,
    eGuiWidgetEnable = 4
};

typedef struct GuiBasicScreenT {
    int32_t displayed;
    Widget parent;
    Widget* widgets; /* the DEF_ record */
    Widget shell;
    char* title;
    char* server;
    char* lastServer;
    char* user;
    GuiComboT* combo;
    int32_t busy;
    void* owner;
    int32_t newInUse, loadInUse, saveInUse, submitInUse;
    XtCallbackProc serverCallback;
    XtCallbackProc closeCallback;
    int32_t noClose;
    char* helpPage;
    int32_t pendingLogon; /* this screen's item in the logon table, -1 for none */
} GuiBasicScreenT;

GuiBasicScreenT* GuiBasicScreenCreate(Widget parent, void* owner, const char* title);
GuiBasicScreenT* GuiBasicScreenCreateWithHelp(Widget parent, void* owner, const char* title,
                                              const char* helpPage);
void GuiBasicScreenDisplay(GuiBasicScreenT* screen);
void GuiBasicScreenClose(GuiBasicScreenT* screen, int32_t keepCallback);
void GuiBasicScreenDestroy(GuiBasicScreenT** screen);
void GuiBasicScreenSetNoClose(GuiBasicScreenT* screen, int32_t flag);
void GuiBasicScreenSetCloseCallback(GuiBasicScreenT* screen, XtCallbackProc callback);
void GuiBasicScreenSetServerCallback(GuiBasicScreenT* screen, XtCallbackProc callback);

int32_t GuiBasicScreenGetContentPane(Widget* form, GuiBasicScreenT* screen);
int32_t* GuiBasicScreenGetBusyCount(GuiBasicScreenT* screen);
Widget* GuiBasicScreenGetShell(GuiBasicScreenT* screen);
const char* GuiBasicScreenGetUserName(GuiBasicScreenT* screen);
const char* GuiBasicScreenGetServerName(GuiBasicScreenT* screen);
const char* GuiBasicScreenGetLastServerName(GuiBasicScreenT* screen);
int32_t GuiBasicScreenGetVisibility(GuiBasicScreenT* screen);
void GuiBasicScreenSetSize(GuiBasicScreenT* screen, int32_t width, int32_t height);
void GuiBasicScreenSetTitle(GuiBasicScreenT* screen, const char* text);
char* GuiBasicScreenGetTitle(GuiBasicScreenT* screen);

void GuiBasicScreenApplyMode(Widget widget, int32_t mode);
Widget GuiBasicScreenAddMenuItem(GuiBasicScreenT* screen, const char* title, XtCallbackProc callback,
                                 const char* tip, Widget menu);
Widget GuiBasicScreenAddFileMenuItem(GuiBasicScreenT* screen, const char* title, XtCallbackProc callback,
                                     const char* tip);
Widget GuiBasicScreenAddEditMenuItem(GuiBasicScreenT* screen, const char* title, XtCallbackProc callback,
                                     const char* tip);
Widget GuiBasicScreenAddViewMenuItem(GuiBasicScreenT* screen, const char* title, XtCallbackProc callback,
                                     const char* tip);
Widget GuiBasicScreenAddAcceptMenuItem(GuiBasicScreenT* screen, const char* title, XtCallbackProc callback,
                                       const char* tip);
void GuiBasicScreenModifyMenuItem(GuiBasicScreenT* screen, int32_t mode, Widget item);
void GuiBasicScreenModifyEditMenu(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenModifyViewMenu(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenModifyAcceptMenu(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenModifyNewMenuItem(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenModifyLoadMenuItem(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenModifySaveMenuItem(GuiBasicScreenT* screen, int32_t mode);

void GuiBasicScreenAddNewCallback(GuiBasicScreenT* screen, XtCallbackProc callback, const char* tip);
void GuiBasicScreenAddLoadCallback(GuiBasicScreenT* screen, XtCallbackProc callback, const char* tip);
void GuiBasicScreenAddSaveCallback(GuiBasicScreenT* screen, XtCallbackProc callback, const char* tip);
void GuiBasicScreenAddRunCallback(GuiBasicScreenT* screen, XtCallbackProc callback, const char* tip);
void GuiBasicScreenModifyNewButton(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenModifyLoadButton(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenModifySaveButton(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenModifyRunButton(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenModifyAllButtons(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenRedrawToolbar(GuiBasicScreenT* screen);
void GuiBasicScreenAddToolbarCallback(GuiBasicScreenT* screen, int32_t index, XtCallbackProc callback,
                                      const char* tip);
void GuiBasicScreenRemoveSaveCallbacks(GuiBasicScreenT* screen);
void GuiBasicScreenRemoveRunCallbacks(GuiBasicScreenT* screen);
void GuiBasicScreenSetButtonIcon(GuiBasicScreenT* screen, int32_t index, char** xpmData);
Widget GuiBasicScreenAddToolbarButton(GuiBasicScreenT* screen, Widget after, char** xpmData, const char* name,
                                      XtCallbackProc callback, const char* tip);

void GuiBasicScreenRefreshServers(GuiBasicScreenT* screen);
int32_t GuiBasicScreenSelectServer(GuiBasicScreenT* screen, const char* name, int32_t flag);
void GuiBasicScreenDisableServerCombo(GuiBasicScreenT* screen);
void GuiBasicScreenModifyServerCombo(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenSetAcceptMenuLabel(GuiBasicScreenT* screen, const char* text);
void GuiBasicScreenSetViewMenuLabel(GuiBasicScreenT* screen, const char* text);
void GuiBasicScreenSetJobTitleLabel(GuiBasicScreenT* screen, const char* text);
void GuiBasicScreenModifyJobTitle(GuiBasicScreenT* screen, int32_t mode);
void GuiBasicScreenSetJobTitle(GuiBasicScreenT* screen, const char* text);
char* GuiBasicScreenGetJobTitle(GuiBasicScreenT* screen);
void GuiBasicScreenDisable(GuiBasicScreenT* screen);
void GuiBasicScreenEnable(GuiBasicScreenT* screen);

#ifdef __cplusplus
}
#endif

#endif
