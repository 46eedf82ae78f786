/*
 * NAME
 *      guijobcols - a view tree shown as a multi-column list: its columns made once from the
 *                   root's column definitions, its rows filled from the root's children
 *
 * SYNOPSIS
 *      int32_t GuiJobCreateWizzyColumns(GuiWizzyT** slot, TreeO* tree, Widget parent, int32_t viewType,
 *                                       GuiWizzyRowRoutineT methods, int32_t slotIndex,
 *                                       GuiWizzyRowRoutineT sorted, void* sortArgument, ListO* criteria,
 *                                       int32_t multiRow);
 *      int32_t GuiJobFillWizzyList(GuiWizzyT* list, TreeO* tree, int32_t sort);
int32_t GuiJobAddDefaultSortCriterion(int32_t viewType, ListO* list);
int32_t GuiJobSaveListColumns(GuiWizzyT* list, int32_t viewType);
 *      int32_t GuiJobAddDefaultSortCriterion(int32_t viewType, ListO* list);
 *      int32_t GuiJobSaveListColumns(GuiWizzyT* list, int32_t viewType);
 *
 * DESCRIPTION
 *      The view tree's first node is the root; its GUI_TREE_DATA's second object field holds
 *      the LIST of GUI_SCHED_COLUMN, and each child (a row) holds its GUI_SCHED_ROW there.
 *      A column's pixel width is the parent's width less 25, times its percentage, over 100
 *      (0 for a percentage of 0 or less). The list is made once (a filled slot is left
 *      alone); the status (1000006) and jobs (1000008) views then take their saved column
 *      settings from <home>/gui/jobcolumn.status and <home>/gui/jobcolumn.job.
 *
 *      A fill shows one row a child, its texts formatted by GuiFormatCellText, its colour set
 *      by its row kind (1, 4, 5 scheduled; 2 running; 3 completed; others none), its row data
 *      the child node (a reference, released when the row goes). Rows whose row ids were
 *      selected before the fill are selected again wherever they now stand; when none of
 *      them is left, the row with the last selected row's id is, or else the first row.
 *
 *      Sorting: the list keeps the first SORT_CRITERION of the criteria it was made with (its
 *      column counted from 0, as the list's columns are): by the cells' texts, or for a column
 *      whose sort type is 8 by the rows' "sortvalue_<column>" integers of their stanzas. A fill
 *      with its sort flag 1 shows the rows in that order, equal ones in the tree's; later
 *      criteria are not used, and the list's columns offer no re-sort to the user, so the sort
 *      routine and its argument are kept for the caller's sake only.
 *
 *      GuiJobAddDefaultSortCriterion appends a view's default SORT_CRITERION: the status view
 *      {1, column 4, descending}, the jobs view {1, column 1, ascending}; 0 for other views.
 *      GuiJobSaveListColumns writes a list's column settings to its view's file (1, or 0
 *      without a list, a known view or a home directory).
 *
 * DIAGNOSTICS
 *      Traced under "GUIJOB". A tree without column definitions makes no list.
 */
#ifndef HV_GUI_MOTIF_GUIJOBCOLS_H
#define HV_GUI_MOTIF_GUIJOBCOLS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/tree.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SORT_CRITERION "i;i;b;o;" */
typedef struct SortCriterionO {
    int32_t kind;      /* i: 1 in the job views */
    int32_t column;    /* i: counted from 0 */
    int32_t ascending; /* b */
    void* extension;   /* o: null */
} SortCriterionO;

int32_t GuiJobCreateWizzyColumns(GuiWizzyT** slot, TreeO* tree, Widget parent, int32_t viewType,
                                 GuiWizzyRowRoutineT methods, int32_t slotIndex, GuiWizzyRowRoutineT sorted,
                                 void* sortArgument, ListO* criteria, int32_t multiRow);
int32_t GuiJobFillWizzyList(GuiWizzyT* list, TreeO* tree, int32_t sort);
int32_t GuiJobAddDefaultSortCriterion(int32_t viewType, ListO* list);
int32_t GuiJobSaveListColumns(GuiWizzyT* list, int32_t viewType);

#ifdef __cplusplus
}
#endif

#endif
