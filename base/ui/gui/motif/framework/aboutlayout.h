/*
 * NAME
 *      aboutlayout - the administration GUI's about dialog
 *
 * SYNOPSIS
 *      extern Widget AB_aboutShell, AB_aboutDialog, AB_logo, AB_versionText;
 *      void create_AB_aboutShell(Widget parent);
 *      void init_AB_aboutShell_pixmaps(Widget any);
 *
 * DESCRIPTION
 *      create_AB_aboutShell makes the DialogShell "AB_aboutShell" with its Form (auto
 *      unmanaged by its OK button), the logo, the name lines, a read-only version text and
 *      the warning, from the table gAboutShellLayout. It keeps no record: the four handles the
 *      main window reads go into the global variables (AB_versionText is the text itself, not
 *      its scrolled window). Every child is managed; the form is not, so the dialog shows
 *      when the caller manages AB_aboutDialog. The texts and the title come from the
 *      fallback table's AB_ rows.
 *
 *      init_AB_aboutShell_pixmaps makes the application icon, the shell's iconPixmap, on the
 *      first call; later calls return at once.
 */
#ifndef HV_GUI_MOTIF_ABOUTLAYOUT_H
#define HV_GUI_MOTIF_ABOUTLAYOUT_H

#include "layout.h"

/* The slots of the table's rows, which name the global each handle goes to. */
#define AB_WIDGET_COUNT 4

#ifdef __cplusplus
extern "C" {
#endif

extern Widget AB_aboutShell, AB_aboutDialog, AB_logo, AB_versionText;
extern const LayoutTableT gAboutShellLayout;
extern LayoutUnitT gAboutShellUnit;

void create_AB_aboutShell(Widget parent);
void init_AB_aboutShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
