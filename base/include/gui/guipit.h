/*
 * NAME
 *      guipit - the GUI's cache of each server's plug-in information table
 *
 * SYNOPSIS
 *      int32_t GuiPitHasClientPlugin(const char* server, int32_t nodeType);
 *
 * DESCRIPTION
 *      FILES (relative to the home directory)
 *      PATH                              CONTENT
 *      gui/CachedPits/<server>/PitMethods  LIST of PIT_METHOD_RULE_EXT, the cached method rules
 *
 *      GuiPitHasClientPlugin is true when some cached method rule of the server has the
 *      node type as its item node type (the rule's second field). A server name is used
 *      only when it is a leaf name (a machine name: not empty, not "." or "..", no
 *      separator), so no path is ever built from anything else.
 *
 * DIAGNOSTICS
 *      Trace tag GUIPIT. An unreadable cache answers false.
 */
#ifndef HV_GUI_GUIPIT_H
#define HV_GUI_GUIPIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t GuiPitHasClientPlugin(const char* server, int32_t nodeType);

#ifdef __cplusplus
}
#endif

#endif
