/*
 * NAME
 *      guiplgscreen - the plug-in screens of running requests, kept by job number
 *
 * SYNOPSIS
 *      void GuiHandlePluginScreen(Widget parent, int32_t jobNumber, PlgScreenO* screen,
 *                                 int32_t* busy, int32_t disposable);
 *      void GuiHandleStanzaScreen(Widget parent, int32_t jobNumber, PluginStanzaScreenO* body,
 *                                 int32_t* busy);
 *      void GuiUpdatePluginScreen(int32_t jobNumber, PlgScreenO* screen);
 *      void GuiPluginScreenClosed(int32_t jobNumber, void* flag);
 *      void GuiCloseOwnedPluginScreens(Widget parent);
 *
 * DESCRIPTION
 *      A screen shows in a dialog shell over the requesting window, centred on it and kept
 *      on the display (a top above it becomes 30, a left edge past it 0). A screen wider or
 *      higher than the display is shown in a scrolled window cut to three quarters of the
 *      display in each dimension that overflows. Unless the screen's own flag says it does
 *      not busy, the parent is busied while it is open.
 *
 *      A stanza screen is made from the body's option stanzas for the GUI's user level, with
 *      the body's buttons under them, and shown as above; its item tree's cookie is the
 *      screen itself, which marks it as a stanza screen: its buttons answer the job with
 *      PLUGIN_STANZA_SCREEN_CALLBACK_MSG (the X controls library) and so does its window
 *      manager's close, {1, 0, none}.
 *
 *      The plug-in closes a screen (GuiPluginScreenClosed; a flag object holding 0 leaves it
 *      open), the window manager's close takes it down and, unless it was sent disposable,
 *      tells the job PLUGIN_SCREEN_CALLBACK_MSG {1, 0, 0, the item tree} through
 *      GuiContinueJob; that close gives back the request's busy as well as the screen's own.
 *      Updates and closes act on the job's first screen.
 *
 * DIAGNOSTICS
 *      Traces under "GUIUTIL"; updates and closes for a job without a screen are traced.
 */
#ifndef HV_GUI_MOTIF_GUIPLGSCREEN_H
#define HV_GUI_MOTIF_GUIPLGSCREEN_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "plugin/plggui.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GUI_PLUGIN_SCREEN "i;p;p;p;p;o;b;b;" */
typedef struct GuiPluginScreenO {
    int32_t jobNumber;  /* i: the key */
    Widget parent;      /* p: the requesting window */
    int32_t* busy;      /* p: its busy word */
    Widget shell;       /* p: the dialog shell */
    Widget form;        /* p: the form the items are rendered into */
    PlgScreenO* screen; /* o: the shown screen, a reference */
    int32_t noBusy;     /* b: the screen's own flag: 1 leaves the parent usable */
    int32_t disposable; /* b: closing it tells the plug-in nothing */
} GuiPluginScreenO;

void GuiHandlePluginScreen(Widget parent, int32_t jobNumber, PlgScreenO* screen, int32_t* busy,
                           int32_t disposable);
void GuiHandleStanzaScreen(Widget parent, int32_t jobNumber, PluginStanzaScreenO* body, int32_t* busy);
void GuiUpdatePluginScreen(int32_t jobNumber, PlgScreenO* screen);
void GuiPluginScreenClosed(int32_t jobNumber, void* flag);
void GuiCloseOwnedPluginScreens(Widget parent);

#ifdef __cplusplus
}
#endif

#endif
