/*
 * NAME
 *      medmgmtlayout - the media management window
 *
 * SYNOPSIS
 *      Widget* create_MED_mediaMgmntShell(Widget parent);   29 handles; free_MED_mediaMgmntShell
 *      void    init_MED_mediaMgmntShell_pixmaps(Widget any);
 *
 * DESCRIPTION
 *      Slot 15 holds the server list's scrolled window (unmapped until the screen maps it), slot
 *      16 the list. The shell and the two pulldown menus stay unmanaged; no callback is installed.
 */
#ifndef HV_GUI_MOTIF_MEDMGMTLAYOUT_H
#define HV_GUI_MOTIF_MEDMGMTLAYOUT_H

#include "layout.h"

#define MED_MEDIA_MGMNT_SHELL_WIDGET_COUNT 29

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gMediaMgmntShellLayout;
extern LayoutUnitT gMediaMgmntShellUnit;

Widget* create_MED_mediaMgmntShell(Widget parent);
void free_MED_mediaMgmntShell(Widget* record);
void init_MED_mediaMgmntShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
