/*
 * NAME
 *      guirepsort - the report component editor's sort order panel: the class fields not
 *                   sorted on, and the sort order, each field ascending or descending
 *
 * SYNOPSIS
 *      GuiSortPanel* GuiSortPanelCreate(Widget tab);
 *      int32_t GuiSortPanelSetContext(GuiSortPanel* panel, void** context);
 *      char*   GuiSortPanelGetSortString(GuiSortPanel* panel);
 *      void    GuiSortPanelDestroy(GuiSortPanel** panel);
 *
 * DESCRIPTION
 *      The sort text is, for each field in order, "%", the field's name and "+ " (ascending)
 *      or "- " (descending); a "-" right after a name reads as descending, anything else as
 *      ascending, and a name the class lacks is dropped. The available fields stand in the
 *      alphabetical order of their nice names; a field added to the sort order goes last and
 *      one taken out goes back to its alphabetical place. Both list controls are refilled from
 *      the two lists after every move, so rows and items always match by position.
 *      GuiSortPanelGetSortString writes the text into the context too (a new pool string).
 *
 * DIAGNOSTICS
 *      Traced under "SORTPANEL".
 */
#ifndef HV_GUI_MOTIF_GUIREPSORT_H
#define HV_GUI_MOTIF_GUIREPSORT_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guireportshow.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiReportSortContextO GuiReportSortContextO;

typedef struct GuiSortPanel {
    HSplitPanel* split;
    ListO* order;     /* LIST of GUI_REP_SORT_ITEM, in sort order */
    ListO* available; /* LIST of GUI_REP_SORT_ITEM, by nice name */
    GuiWizzyT* availableList;
    GuiWizzyT* orderList;
    GuiReportSortContextO* context; /* one reference */
} GuiSortPanel;

GuiSortPanel* GuiSortPanelCreate(Widget tab);
int32_t GuiSortPanelSetContext(GuiSortPanel* panel, void** context);
char* GuiSortPanelGetSortString(GuiSortPanel* panel);
void GuiSortPanelDestroy(GuiSortPanel** panel);

/* The sort text of a list of GUI_REP_SORT_ITEM, a new pool string. */
char* GuiSortPanelTextOf(ListO* order);

#ifdef __cplusplus
}
#endif

#endif
