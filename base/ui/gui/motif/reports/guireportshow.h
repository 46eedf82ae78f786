/*
 * NAME
 *      guireportshow - what the report screens share: the horizontal split panel, the move of
 *                      a list row with its item, and a produced report shown in a browser
 *
 * SYNOPSIS
 *      HSplitPanel* GuiHSplitPanelCreate(Widget parent, const char* topTitle, const char* bottomTitle,
 *                                        int32_t topButtons, int32_t bottomButtons, int32_t topRadio,
 *                                        int32_t bottomRadio);
 *      void    GuiHSplitPanelShow(HSplitPanel* panel);
 *      void    GuiHSplitPanelHide(HSplitPanel* panel);
 *      Widget  GuiHSplitPanelAddRadioButton(HSplitPanel* panel, const char* label, int32_t bottom,
 *                                           XtCallbackProc armed, XtPointer data);
 *      Widget  GuiHSplitPanelAddPushButton(HSplitPanel* panel, const char* label, int32_t bottom,
 *                                          XtCallbackProc activated, XtPointer data);
 *      Widget  GuiHSplitPanelGetTopContent(HSplitPanel* panel);
 *      Widget  GuiHSplitPanelGetBottomContent(HSplitPanel* panel);
 *      Widget  GuiHSplitPanelAddConditionToggle(HSplitPanel* panel);
 *      int32_t GuiHSplitPanelSetToggle(HSplitPanel* panel, int32_t flag);
 *      int32_t GuiHSplitPanelGetToggle(HSplitPanel* panel);
 *      void    GuiHSplitPanelDestroy(HSplitPanel** panel);
 *      int32_t GuiReportsMoveRow(GuiWizzyT* control, ListO* list, int32_t up);
 *      void    GuiShowReportOutput(Widget parent, const char* name, int32_t html);
 *      int32_t GuiReportOutputDirectory(char** out, const char* name);
 *
 * DESCRIPTION
 *      A split panel is a form "baseForm" filling its parent (unmapped until shown) holding
 *      two titled frames, the upper ending and the lower starting at position 48. Each
 *      frame's form holds an optional radio box at the top, an optional button row at the
 *      bottom right and the content form between them; without either the content form is
 *      attached to the frame form on that side.
 *
 *      GuiReportsMoveRow swaps the selected row of a list with the one above (up 1) or below,
 *      and the list's items at the same two positions; the moved row stays selected. 1 when
 *      it moved.
 *
 *      GuiShowReportOutput opens <reports>/output/<name>/output.html (or output.txt) in the
 *      browser and removes that directory when the browser's window is closed. The name
 *      comes from a server's reply, so it must be one plain path component; the directory is
 *      resolved and must lie below <reports>/output; it is removed without following links.
 *      GuiReportOutputDirectory makes that checked directory (a new pool string): 1, or 0.
 *
 * DIAGNOSTICS
 *      Traced under "SPLITPANEL". A refused report name is traced; nothing is shown or removed.
 */
#ifndef HV_GUI_MOTIF_GUIREPORTSHOW_H
#define HV_GUI_MOTIF_GUIREPORTSHOW_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REPP_RUN_JOB_REPLY "b;b;s;b;s;s;o;", as the reports plug-in answers a report job's run. */
typedef struct GuiRunJobReplyO {
    int32_t success;   /* b */
    int32_t cancelled; /* b: by the user */
    char* error;       /* s */
    int32_t html;      /* b */
    char* directory;   /* s: the produced report under the reports directory's output */
    char* title;       /* s */
    void* reserved;    /* o */
} GuiRunJobReplyO;

/* The widgets of a split panel, in order. */
typedef struct HSplitPanelWidgets {
    Widget base;            /* "baseForm" */
    Widget topFrame;        /* "topFrame" */
    Widget topLabel;        /* its title */
    Widget topFrameForm;    /* "topFrameForm" */
    Widget topContent;      /* "topContentForm" */
    Widget topRadioBox;     /* "topRadioBox", or null */
    Widget topButtons;      /* "topButtonRowCol", or null */
    Widget bottomFrame;     /* "bottomFrame" */
    Widget bottomLabel;     /* its title */
    Widget bottomFrameForm; /* "bottomFrameForm" */
    Widget bottomContent;   /* "bottomContentForm" */
    Widget bottomRadioBox;  /* "bottomRadioBox", or null */
    Widget bottomButtons;   /* "bottomButtonRowCol", or null */
} HSplitPanelWidgets;

typedef struct HSplitPanel {
    HSplitPanelWidgets* widgets;
    Widget toggle; /* "DF_toggle", null until added */
} HSplitPanel;

HSplitPanel* GuiHSplitPanelCreate(Widget parent, const char* topTitle, const char* bottomTitle,
                                  int32_t topButtons, int32_t bottomButtons, int32_t topRadio,
                                  int32_t bottomRadio);
void GuiHSplitPanelShow(HSplitPanel* panel);
void GuiHSplitPanelHide(HSplitPanel* panel);
Widget GuiHSplitPanelAddRadioButton(HSplitPanel* panel, const char* label, int32_t bottom,
                                    XtCallbackProc armed, XtPointer data);
Widget GuiHSplitPanelAddPushButton(HSplitPanel* panel, const char* label, int32_t bottom,
                                   XtCallbackProc activated, XtPointer data);
Widget GuiHSplitPanelGetTopContent(HSplitPanel* panel);
Widget GuiHSplitPanelGetBottomContent(HSplitPanel* panel);
Widget GuiHSplitPanelAddConditionToggle(HSplitPanel* panel);
int32_t GuiHSplitPanelSetToggle(HSplitPanel* panel, int32_t flag);
int32_t GuiHSplitPanelGetToggle(HSplitPanel* panel);
void GuiHSplitPanelDestroy(HSplitPanel** panel);

int32_t GuiReportsMoveRow(GuiWizzyT* control, ListO* list, int32_t up);

void GuiShowReportOutput(Widget parent, const char* name, int32_t html);
int32_t GuiReportOutputDirectory(char** out, const char* name);

#ifdef __cplusplus
}
#endif

#endif
