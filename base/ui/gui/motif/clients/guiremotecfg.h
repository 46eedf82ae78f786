/*
 * NAME
 *      guiremotecfg - the remote configurator: a machine's configuration pages, built by its
 *                     Core Plugin, edited and sent back
 *
 * SYNOPSIS
 *      GuiRemoteConfigT* GuiCreateRemoteConfigScreen(Widget parent, int32_t* busy, const char* user,
 *                                                   const char* server, const char* machine);
 *      void GuiRemoteConfigReply(GuiAsyncReturnO* reply);
 *      void GuiRemoteConfigSave(GuiRemoteConfigT* screen);
 *      void GuiRemoteConfigClose(Widget widget, GuiRemoteConfigT* screen);
 *      GuiRemoteConfigT* GuiRemoteConfigOpen(void);
 *
 * DESCRIPTION
 *      One configurator at a time: a second opening returns null and leaves the first as it
 *      is. The opening asks the machine's Core Plugin (through the server) for its pages
 *      (2156) under the title "Halvoren - Working...."; a 2158 that succeeds renders its
 *      plug-in screen and gives the title back, one that fails shows its error text over the
 *      caller's window and closes the configurator. OK and Apply write the values back into
 *      the screen's stanza lists and send the screen (2157); a value that cannot be written
 *      back shows "Failed to save" and sends nothing. After the Core Plugin's 2159 Apply stays
 *      open and OK closes. The content form follows the window's width, 32 pixels narrower.
 *      GuiRemoteConfigOpen gives the open configurator, or null.
 *
 * DIAGNOSTICS
 *      Traced under "REMCONF".
 */
#ifndef HV_GUI_MOTIF_GUIREMOTECFG_H
#define HV_GUI_MOTIF_GUIREMOTECFG_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "guicoms.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiRemoteConfigT {
    Widget parent;       /* the caller's shell */
    int32_t* callerBusy; /* the caller's busy count */
    Widget* widgets;     /* create_WS_winShell's 15 handles */
    Widget buttonForm;
    Widget ok, apply, cancel;
    Widget plgScreenForm; /* where the pages are rendered */
    char* user;           /* pool copies */
    char* machine;
    char* server;
    int32_t busy;           /* the configurator's own shell's */
    PlgScreenO* screen;     /* the pages shown, a reference; null until they arrive */
    int32_t closeAfterSave; /* 1 after OK, 0 after Apply */
    char* title;            /* the shell's title while the pages load */
} GuiRemoteConfigT;

GuiRemoteConfigT* GuiCreateRemoteConfigScreen(Widget parent, int32_t* busy, const char* user,
                                              const char* server, const char* machine);
void GuiRemoteConfigReply(GuiAsyncReturnO* reply);
void GuiRemoteConfigSave(GuiRemoteConfigT* screen);
void GuiRemoteConfigClose(Widget widget, GuiRemoteConfigT* screen);
GuiRemoteConfigT* GuiRemoteConfigOpen(void);

#ifdef __cplusplus
}
#endif

#endif
