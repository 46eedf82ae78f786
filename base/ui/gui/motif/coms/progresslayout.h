/*
 * NAME
 *      progresslayout - the progress dialog of a running plug-in operation
 *
 * SYNOPSIS
 *      Widget* create_PRG_progressShell(Widget parent);   7 handles; free_PRG_progressShell
 *
 * DESCRIPTION
 *      The record: 0 the dialog shell, 1 its form, 2 the progress label, 3 the scrolled
 *      window of the error details, 4 the error details text (read-only, no cursor, 10
 *      rows), 5 the separator, 6 the Cancel button. Unmanaging slot 3 hides the error area.
 *      The shell and the form stay unmanaged: managing the form shows the dialog. No
 *      callback is installed here.
 */
#ifndef HV_GUI_MOTIF_PROGRESSLAYOUT_H
#define HV_GUI_MOTIF_PROGRESSLAYOUT_H

#include "layout.h"

#define PRG_WIDGET_COUNT 7

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gProgressShellLayout;

Widget* create_PRG_progressShell(Widget parent);
void free_PRG_progressShell(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
