/*
 * NAME
 *      loglayout - the log window, its purge, source, dump, save and view context dialogs and
 *                  its filter dialog
 *
 * SYNOPSIS
 *      Widget* create_LG_logShell(Widget parent);   34 handles; free_LG_logShell
 *      Widget* create_LG_purgeShell(Widget parent);   9 handles; free_LG_purgeShell
 *      Widget* create_LG_sourceShell(Widget parent);   8 handles; free_LG_sourceShell
 *      Widget* create_LG_dumpShell(Widget parent);   7 handles; free_LG_dumpShell
 *      Widget* create_LG_saveTagShell(Widget parent);   5 handles; free_LG_saveTagShell
 *      Widget* create_LG_tagViewShell(Widget parent);   5 handles; free_LG_tagViewShell
 *      Widget* create_LG_logFilterShell(Widget parent);   55 handles; free_LG_logFilterShell
 *      void    init_LG_saveTagShell_pixmaps(Widget any);
 *
 * DESCRIPTION
 *      Every function of the unit loads the unit's pictures with its shell. Slot 24 of the window
 *      holds the server list's scrolled window (unmapped until the screen maps it), slot 25 the
 *      list. A dialog is shown by managing slot 1. No callback is installed.
 */
#ifndef HV_GUI_MOTIF_LOGLAYOUT_H
#define HV_GUI_MOTIF_LOGLAYOUT_H

#include "layout.h"

#define LG_LOG_SHELL_WIDGET_COUNT 34
#define LG_PURGE_SHELL_WIDGET_COUNT 9
#define LG_SOURCE_SHELL_WIDGET_COUNT 8
#define LG_DUMP_SHELL_WIDGET_COUNT 7
#define LG_SAVE_TAG_SHELL_WIDGET_COUNT 5
#define LG_TAG_VIEW_SHELL_WIDGET_COUNT 5
#define LG_LOG_FILTER_SHELL_WIDGET_COUNT 55

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gLogShellLayout;
extern const LayoutTableT gPurgeShellLayout;
extern const LayoutTableT gSourceShellLayout;
extern const LayoutTableT gDumpShellLayout;
extern const LayoutTableT gSaveTagShellLayout;
extern const LayoutTableT gTagViewShellLayout;
extern const LayoutTableT gLogFilterShellLayout;
extern LayoutUnitT gSaveTagShellUnit;

Widget* create_LG_logShell(Widget parent);
void free_LG_logShell(Widget* record);
Widget* create_LG_purgeShell(Widget parent);
void free_LG_purgeShell(Widget* record);
Widget* create_LG_sourceShell(Widget parent);
void free_LG_sourceShell(Widget* record);
Widget* create_LG_dumpShell(Widget parent);
void free_LG_dumpShell(Widget* record);
Widget* create_LG_saveTagShell(Widget parent);
void free_LG_saveTagShell(Widget* record);
Widget* create_LG_tagViewShell(Widget parent);
void free_LG_tagViewShell(Widget* record);
Widget* create_LG_logFilterShell(Widget parent);
void free_LG_logFilterShell(Widget* record);
void init_LG_saveTagShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
