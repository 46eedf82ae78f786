/*
 * NAME
 *      guidevmgmt - the device management screens: five records, each one server's "Devices"
 *                   tree, "Device Logs" and "Media Requests" queue, the periodic refresh of
 *                   both trees and the methods of their nodes
 *
 * SYNOPSIS
 *      void    GuiInitDevMgmnt(Widget parent);
 *      void    GuiOpenDevMgmntScreen(Widget widget, XtPointer show, XtPointer call);
 *      void    GuiCloseDevMgmntScreen(Widget widget, XtPointer index, XtPointer call);
 *      void    GuiCloseAllDevMgmntScreens(void);
 *      void    GuiDevMgmntProcessResults(GuiAsyncReturnO* reply);
 *      void    GuiDevMgmntRefreshReply(GuiAsyncReturnO* reply);
 *      int32_t GuiDevMgmntAutoConfigAllowed(int32_t index);
 *
 * DESCRIPTION
 *      The trees are not the GUI's: each view's default method comes from the server's "Core
 *      Plugin" and runs on the plug-in that offers it. The refresh is serial: the timer is
 *      armed after the devices view's answer (or a failed method lookup) only, so one refresh
 *      is outstanding at a time, and a reply for a server that is no longer selected is
 *      dropped without re-arming. The device logs (classes "Media" and "Devices" from
 *      "Number Days Device Logs" days back) are asked for once per set-up, when the "Device
 *      Logs" tab is first shown, and flow live until the next set-up or close. A close is
 *      refused while a plug-in screen started from the window is up. Auto-Configure Device
 *      is offered for servers above version 6049999 and stays insensitive until the device
 *      configuration assistant exists.
 *
 * DIAGNOSTICS
 *      Traced under "DEVMGMT". Replies for a record that is not shown are dropped.
 */
#ifndef HV_GUI_MOTIF_GUIDEVMGMT_H
#define HV_GUI_MOTIF_GUIDEVMGMT_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#define GUI_DEVMGMT_SCREENS 5
#define VIEW_DEVICES 1000005
#define VIEW_MEDIA_REQUESTS 1000013

#ifdef __cplusplus
extern "C" {
#endif

void GuiInitDevMgmnt(Widget parent);
void GuiOpenDevMgmntScreen(Widget widget, XtPointer show, XtPointer call);
void GuiCloseDevMgmntScreen(Widget widget, XtPointer index, XtPointer call);
void GuiCloseAllDevMgmntScreens(void);
void GuiDevMgmntProcessResults(GuiAsyncReturnO* reply);
void GuiDevMgmntRefreshReply(GuiAsyncReturnO* reply);
void GuiDevMgmntRefreshTimerCB(XtPointer index, XtIntervalId* id);
void GuiDevMgmntTreeCB(TreeNodeO* node, int32_t viewType, int32_t index, int32_t x, int32_t y,
                       int32_t action);
void GuiDevMgmntMethodSelectedCB(PitMethodO* method, void* reply);
void GuiDevMgmntAddTimer(int32_t index);
void GuiDevMgmntRemoveTimer(int32_t index);
void GuiDevMgmntServerChangedCB(GuiComboT* combo, int32_t item, const char* text, void* index);
void GuiDevMgmntLogonDone(const char* user, const char* server, void* index);
int32_t GuiDevMgmntAutoConfigAllowed(int32_t index);
void GuiDevMgmntTabCB(GuiTabsT* tabs, int32_t tab, void* index);
void GuiDevMgmntRequestLogs(int32_t index);
void GuiDevMgmntOpenCloseNode(TreeNodeO* node, int32_t index);
/* The form of the add device screen that edits a node of this device class: 1 stand-alone. */
int32_t GuiDevMgmntIsStandAlone(int32_t deviceClass);

#ifdef __cplusplus
}
#endif

#endif
