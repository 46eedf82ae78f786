/*
 * NAME
 *      guiclock - the status lines' clock, in the domain's server time, and help pages
 *
 * SYNOPSIS
 *      void GuiStartClock(void);
 *      void GuiRegisterTimeWidget(Widget label);
 *      void GuiUnregisterTimeWidget(Widget label);
 *      void GuiCheckClock(void);
 *      void GuiOpenHelpPage(Widget widget, XtPointer page, XtPointer call);
 *
 * DESCRIPTION
 *      One time-out updates every registered label every 10 s with "HH:MM" of the local time
 *      less timeserver.cfg [Ostrale Time] "Offset From Server" (ms), or the local time on the
 *      time server ([Time Synch] "Am Time Server"); "Age of Offset" -1 shows "??????". A
 *      label's string is set only when it changes. GuiCheckClock, called at each plug-in
 *      read, re-arms a chain that has not ticked for 60 s; the pending tick is removed
 *      first, so one chain runs however long the loop was blocked.
 *
 *      GuiOpenHelpPage (an Xt callback whose client data is a file name) opens
 *      <home>/help/<name> with GuiLaunchBrowser.
 */
#ifndef HV_GUI_MOTIF_GUICLOCK_H
#define HV_GUI_MOTIF_GUICLOCK_H

#include <X11/Intrinsic.h>

#ifdef __cplusplus
extern "C" {
#endif

void GuiStartClock(void);
void GuiRegisterTimeWidget(Widget label);
void GuiUnregisterTimeWidget(Widget label);
void GuiCheckClock(void);
void GuiOpenHelpPage(Widget widget, XtPointer page, XtPointer call);

#ifdef __cplusplus
}
#endif

#endif
