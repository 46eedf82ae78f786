/*
 * NAME
 *      guiservices - services the GUI's screens share: the server combo, opening a page in
 *                    a browser, the auditor's privilege check and widget helpers
 *
 * SYNOPSIS
 *      void    GuiFillServerCombo(GuiComboT* combo, Widget parent, int32_t* busy, int32_t flag);
 *      void    GuiReplaceComboFromList(ListO* list, GuiComboT* combo);
 *      void    GuiLaunchBrowser(Widget parent, const char* browser, const char* page,
 *                               GuiBrowserClosedT closed, XtCallbackProc failed, void* object,
 *                               const char* extra);
 *      int32_t GuiNoBrowserWindowOpen(void);
 *      void    GuiCheckPrivilege(int32_t context, const char* server, const char* privilege,
 *                                void* data, GuiPrivilegeCallbackT callback, Widget* shell,
 *                                int32_t* busy);
 *      int32_t GuiRequestJobProgress(const char* server, void* nodeData, int32_t context,
 *                                    GuiAsyncCallbackT callback);
 *      Widget  GuiGetShellOfWidget(Widget widget);
 *      void    GuiDestroyShellOfWidget(Widget widget);
 *      int32_t GuiGetToggleState(Widget toggle);
 *      void    GuiSetLogoPixmap(Widget label);
 *      extern Pixmap gGuiLogoPixmap;
 *
 * DESCRIPTION
 *      GuiLaunchBrowser opens a page with the given browser, else gui.cfg [Browser] "Unix
 *      default web browser" with its "Browser switches" (the first 20), else $BROWSER, else
 *      the one the user chooses (written back to gui.cfg). The browser's output fills a
 *      sub-window whose Close button turns sensitive one second after the output ends.
 *      The child gets /dev/null as its standard input, the pipe as its standard output and
 *      error, and no other descriptor of the GUI (foreman channel, X connection, plug-in
 *      sockets).
 *
 *      GuiCheckPrivilege answers callback(context, allowed, privilege, data): 0 at once
 *      without a server or privilege, 1 at once for a legacy server, else the answer of the
 *      server's Auditor (4029/4030), the caller's window busy while it is asked.
 *
 *      GuiRequestJobProgress asks the server's "Schedule Manager" on its progress interface
 *      (9) for the monitor screen of the job whose node (a GUI_TREE_DATA) holds the job's
 *      status row as its eleventh field, at gui.cfg's monitor refresh rate; the scheduler
 *      hands the request on to the job's job manager, whose replies (the screen, 1707, and
 *      its updates) reach the callback with the context value as the request's context, an
 *      OBJ_INTEGER. It returns 1 when the request went out.
 *
 * DIAGNOSTICS
 *      Traced under "GUIUTIL".
 */
#ifndef HV_GUI_MOTIF_GUISERVICES_H
#define HV_GUI_MOTIF_GUISERVICES_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*GuiBrowserClosedT)(void* object);
typedef void (*GuiPrivilegeCallbackT)(int32_t context, int32_t allowed, const char* privilege, void* data);

/* PRIV_CHECK_USER_DATA "i;p;p;p;p;" */
typedef struct PrivCheckUserDataO {
    int32_t context;                /* i */
    Widget* shell;                  /* p: the caller's shell variable */
    int32_t* busy;                  /* p: the caller's busy counter */
    void* data;                     /* p */
    GuiPrivilegeCallbackT callback; /* p */
} PrivCheckUserDataO;

extern Pixmap gGuiLogoPixmap;

void GuiFillServerCombo(GuiComboT* combo, Widget parent, int32_t* busy, int32_t flag);
void GuiReplaceComboFromList(ListO* list, GuiComboT* combo);
void GuiLaunchBrowser(Widget parent, const char* browser, const char* page, GuiBrowserClosedT closed,
                      XtCallbackProc failed, void* object, const char* extra);
int32_t GuiNoBrowserWindowOpen(void);
void GuiCheckPrivilege(int32_t context, const char* server, const char* privilege, void* data,
                       GuiPrivilegeCallbackT callback, Widget* shell, int32_t* busy);
int32_t GuiRequestJobProgress(const char* server, void* nodeData, int32_t context,
                              GuiAsyncCallbackT callback);
Widget GuiGetShellOfWidget(Widget widget);
void GuiDestroyShellOfWidget(Widget widget);
int32_t GuiGetToggleState(Widget toggle);
void GuiSetLogoPixmap(Widget label);

#ifdef __cplusplus
}
#endif

#endif
