/*
 * NAME
 *      guiprogress - the progress windows of running plug-in requests, one per job
 *
 * SYNOPSIS
 *      void GuiHandleProgress(Widget parent, int32_t jobNumber, void* body, int32_t* busy);
 *      void GuiCloseProgressWindow(int32_t jobNumber);
 *      void GuiCloseOwnedProgressWindows(Widget parent);
 *
 * DESCRIPTION
 *      GuiHandleProgress takes a PLUGIN_PROGRESS_MSG body, an OBJ_STRING text or a
 *      PLG_MULTI_ITEM_PROGRESS (text, details text, object). The job's first progress makes
 *      its "Halvoren Progress" window over the parent and busies the parent once; later ones
 *      set the label of the same window. Details show the error area, make Cancel
 *      insensitive, and later details are appended to it. Cancel cancels the job
 *      (GuiCancelJob) and unbusies the parent twice, its own busy and the request's; the
 *      window manager's close and GuiCloseProgressWindow (a final reply) unbusy it once, as
 *      does GuiCloseOwnedProgressWindows for every window over a closing owner.
 *
 * DIAGNOSTICS
 *      Traces under "GUIUTIL".
 */
#ifndef HV_GUI_MOTIF_GUIPROGRESS_H
#define HV_GUI_MOTIF_GUIPROGRESS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#ifdef __cplusplus
extern "C" {
#endif

/* PROGRESS_DIALOG "i;p;p;p;b;" */
typedef struct ProgressDialogO {
    int32_t jobNumber; /* i: the key */
    Widget parent;     /* p: the requesting window */
    int32_t* busy;     /* p: its busy word */
    Widget* widgets;   /* p: the PRG_ record */
    int32_t details;   /* b: the error area laid out for later details */
} ProgressDialogO;

/* PLG_MULTI_ITEM_PROGRESS "s;s;o;" */
typedef struct PlgMultiItemProgressO {
    char* text;
    char* details;
    void* object;
} PlgMultiItemProgressO;

void GuiHandleProgress(Widget parent, int32_t jobNumber, void* body, int32_t* busy);
void GuiCloseProgressWindow(int32_t jobNumber);
void GuiCloseOwnedProgressWindows(Widget parent);

#ifdef __cplusplus
}
#endif

#endif
