/*
 * NAME
 *      guiwinpos - the window size and position store: top-level windows come back where
 *                  the user left them, in this run and the next, scaled to the screen
 *
 * SYNOPSIS
 *      void GuiRegisterSizePosition(Widget shell);
 *      void GuiRestoreSizePositionCB(Widget shell, XtPointer record, XtPointer call);
 *      void GuiSizePositionEH(Widget shell, XtPointer record, XEvent* event, Boolean* go_on);
 *      void GuiStoreSizePosition(Widget shell, GuiUxWinSizeO* record);
 *
 * DESCRIPTION
 *      Records (GUIUXWINSIZE) are keyed by the shell's title, compared ignoring case, and
 *      kept in one list for the process, read from <home>/gui/uxwin.pos at the first
 *      registration and written whole (a rewrite renamed into place) at every ConfigureNotify
 *      of a registered shell. A file that does not read back as an object is deleted. A move
 *      within gui.cfg [Window Positioning] "X Step Factor" (4) or "Y Step Factor" (24) pixels
 *      keeps the stored place. A record is applied at each popup once it is valid, its position
 *      scaled by the ratio of the current screen size to the stored one; a record whose
 *      stored screen size is 0 is applied unscaled.
 */
#ifndef HV_GUI_MOTIF_GUIWINPOS_H
#define HV_GUI_MOTIF_GUIWINPOS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#ifdef __cplusplus
extern "C" {
#endif

/* GUIUXWINSIZE "s;b;i;i;i;i;i;i;o;" */
typedef struct GuiUxWinSizeO {
    char* title;          /* s: the shell's title; the key */
    int32_t valid;        /* b: stored at least once */
    int32_t x, y;         /* i;i: as last stored, after the step rule */
    int32_t screenWidth;  /* i: the default screen's size when stored */
    int32_t screenHeight; /* i */
    int32_t height;       /* i */
    int32_t width;        /* i */
    void* last;           /* o: null */
} GuiUxWinSizeO;

void GuiRegisterSizePosition(Widget shell);
void GuiRestoreSizePositionCB(Widget shell, XtPointer record, XtPointer call);
void GuiSizePositionEH(Widget shell, XtPointer record, XEvent* event, Boolean* go_on);
void GuiStoreSizePosition(Widget shell, GuiUxWinSizeO* record);

#ifdef __cplusplus
}
#endif

#endif
