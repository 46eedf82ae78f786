/*
 * NAME
 *      xdump - the widget dump of every X program of the system
 *
 * SYNOPSIS
 *      void GuiStartWidgetDump(Widget top);
 *      int  GuiWriteWidgetDump(Widget top, const char* path);
 *
 * DESCRIPTION
 *      GuiStartWidgetDump is called once, when the top shell exists. Without HVGUI_DUMP in the
 *      environment it does nothing. When HVGUI_DUMP names a file, each SIGUSR1 rewrites that
 *      file (".new" and rename, so a reader never sees half of it) from the Xt loop, with one
 *      line per widget of the top shell's tree and of its popups, tab-separated:
 *
 *          path  class  managed  map  sensitive  x  y  width  height  window  key=value...
 *
 *      path is the resource names from the top shell down, joined by '.'; map is "viewable",
 *      "unviewable", "unmapped" or "none" (a gadget, or a widget not realised); x and y are
 *      root coordinates; window is 0x-hex (0 for none). The key=value fields follow: label=
 *      (and pixmap=1 for a label that shows a picture), value=, set= where the widget has one, items= (the rows, joined by newlines) and
 *      selected= (the selected positions from 1, joined by commas) and rows= (position:x,y,
 *      width,height within the list of each row on show, joined by semicolons) of a list, then the
 *      fields of the X control it carries
 *      (combo items and choice, current tab, list rows, dialog text). Tabs, newlines and
 *      backslashes in values are written \t, \n and \\.
 *
 *      GuiWriteWidgetDump writes the same file at once: 1 when written.
 */
#ifndef HV_XCONTROLS_XDUMP_H
#define HV_XCONTROLS_XDUMP_H

#include <X11/Intrinsic.h>

#ifdef __cplusplus
extern "C" {
#endif

void GuiStartWidgetDump(Widget top);
int GuiWriteWidgetDump(Widget top, const char* path);

#ifdef __cplusplus
}
#endif

#endif
