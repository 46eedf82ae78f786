/*
 * NAME
 *      aboutlayout - the administration GUI's about dialog
 *
 * SYNOPSIS
 *      extern Widget AB_aboutShell, AB_aboutDialog, AB_logo, AB_versionText;
 *      void create_AB_aboutShell(Widget parent);
 *
 * DESCRIPTION
 *      create_AB_aboutShell makes the DialogShell "About Halvoren" with its Form (auto
 *      unmanaged by its OK button), the logo, the name lines, a read-only version text and
 *      the warning. Every child is managed; the form is not, so the dialog shows when the
 *      caller manages AB_aboutDialog.
 */
#ifndef HV_GUI_MOTIF_ABOUTLAYOUT_H
#define HV_GUI_MOTIF_ABOUTLAYOUT_H

#include <X11/Intrinsic.h>

#ifdef __cplusplus
extern "C" {
#endif

extern Widget AB_aboutShell, AB_aboutDialog, AB_logo, AB_versionText;

void create_AB_aboutShell(Widget parent);

#ifdef __cplusplus
}
#endif

#endif
