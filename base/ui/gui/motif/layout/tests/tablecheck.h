/*
 * NAME
 *      tablecheck - compares what Motif built for a layout with the layout's table
 *
 * SYNOPSIS
 *      const CheckedLayoutT* CheckedLayouts(int* count);
 *      const CheckedLayoutT* CheckedLayoutNamed(const char* function);
 *      Widget* CheckedLayoutShow(const CheckedLayoutT* layout, Widget top, Widget* shown);
 *      int     CheckLayoutTable(const LayoutTableT* table, Widget parent, const Widget* record,
 *                               bool shown, FILE* out);
 *
 * DESCRIPTION
 *      CheckedLayouts lists the create functions the check covers, each with its table and
 *      the kind of parent it takes. CheckedLayoutShow makes one under a realised top: a
 *      top-level shell is popped up, a dialog shows by managing its form, a page goes into
 *      a form of a top-level shell of its own and is managed; *shown is the shell to wait
 *      for.
 *
 *      CheckLayoutTable finds each row's widget in the built tree on its own (by name under
 *      the widget of the row's parent, through the scrolled window of a list or text and the
 *      menu shell of a pulldown, the n-th of a name for the n-th row of it) and compares it
 *      with the row: class, real parent, slot, managed, mappedWhenManaged and, once shown,
 *      the window's map state; the form attachments read back with XtGetValues; the plain
 *      resources set at creation, read back at the size of the class's resource; strings
 *      (userData), pictures and cascade sub-menus. It writes one "fault FUNCTION ROW: what"
 *      line per difference and returns the number of faults.
 */
#ifndef HV_GUI_MOTIF_TESTS_TABLECHECK_H
#define HV_GUI_MOTIF_TESTS_TABLECHECK_H

#include <cstdio>

#include "layout.h"

enum CheckedParentE { CP_WIDGET, CP_PAGE };

typedef struct CheckedLayoutT {
    const LayoutTableT* table;
    Widget* (*create)(Widget parent);
    int parent; /* CheckedParentE: a shell's or dialog's parent widget, or a page container */
} CheckedLayoutT;

const CheckedLayoutT* CheckedLayouts(int* count);
const CheckedLayoutT* CheckedLayoutNamed(const char* function);
Widget* CheckedLayoutShow(const CheckedLayoutT* layout, Widget top, Widget* shown);
int CheckLayoutTable(const LayoutTableT* table, Widget parent, const Widget* record, bool shown, FILE* out);

#endif
