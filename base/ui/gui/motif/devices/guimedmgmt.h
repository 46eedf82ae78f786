/*
 * NAME
 *      guimedmgmt - the media management screens: five records, each one server's media tree
 *                   with a details area for the selected item's screen, refreshed on demand
 *
 * SYNOPSIS
 *      void    GuiInitMediaMgmnt(Widget parent);
 *      void    GuiOpenMediaMgmntScreen(Widget widget, XtPointer show, XtPointer call);
 *      void    GuiCloseMediaMgmntScreen(Widget widget, XtPointer index, XtPointer call);
 *      void    GuiCloseAllMediaMgmntScreens(void);
 *      void    GuiMediaMgmntProcessResults(GuiAsyncReturnO* reply);
 *      int32_t GuiMediaMgmntSameNode(TreeNodeO* a, TreeNodeO* b);
 *
 * DESCRIPTION
 *      The tree comes from the media view's default method (the server's "Core Plugin" names
 *      it, the media manager answers). "Refresh View" sends the tree shown to the "Media
 *      Manager" (6299), which answers with a fresh tree (6300); the selected node is found in
 *      it again (media by their unique id, other nodes by name) and stays selected, and the
 *      details screen is rebuilt for it. A reply without a tree changes nothing. A close is
 *      refused while a plug-in screen started from the window is up.
 *
 * DIAGNOSTICS
 *      Traced under "MEDMGMT". Replies for a record that is not shown are dropped.
 */
#ifndef HV_GUI_MOTIF_GUIMEDMGMT_H
#define HV_GUI_MOTIF_GUIMEDMGMT_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/tree.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#define GUI_MEDMGMT_SCREENS 5
#define VIEW_MEDIA 1000020

#ifdef __cplusplus
extern "C" {
#endif

void GuiInitMediaMgmnt(Widget parent);
void GuiOpenMediaMgmntScreen(Widget widget, XtPointer show, XtPointer call);
void GuiCloseMediaMgmntScreen(Widget widget, XtPointer index, XtPointer call);
void GuiCloseAllMediaMgmntScreens(void);
void GuiMediaMgmntProcessResults(GuiAsyncReturnO* reply);
void GuiMediaMgmntRefreshCB(Widget widget, XtPointer index, XtPointer call);
void GuiMediaMgmntServerChangedCB(GuiComboT* combo, int32_t item, const char* text, void* index);
void GuiMediaMgmntLogonDone(const char* user, const char* server, void* index);
/* 1 when a node of a refreshed tree stands for the same item as a shown one. */
int32_t GuiMediaMgmntSameNode(TreeNodeO* a, TreeNodeO* b);

#ifdef __cplusplus
}
#endif

#endif
