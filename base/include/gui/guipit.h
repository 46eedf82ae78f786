/*
 * NAME
 *      guipit - the GUI's cache of each server's plug-in information table
 *
 * SYNOPSIS
 *      int32_t PitUpdate(const char* server, void* raw);
 *      int32_t PitGetVersion(int32_t* out, const char* server);
 *      int32_t PitGetMethods(ListO** out, const char* server, int32_t contextType, ListO* selected,
 *                            int32_t several, int32_t interfaceType);
 *      int32_t PitGetDefaultMethod(PitMethodO** out, const char* server, int32_t contextType,
 *                                  ListO* selected, int32_t several, int32_t interfaceType);
 *      int32_t PitGetIconId(int32_t* out, const char* server, int32_t nodeType, int32_t q1, int32_t q2,
 *                           int32_t q3);
 *      int32_t PitGetIconName(char** out, int32_t iconId);
 *      int32_t PitMethodConfirmMessage(char** text, char** title, PitMethodO* method);
 *      int32_t PitUpdateLocaleFiles(const char* server, ListO* files);
 *      int32_t GuiPitHasClientPlugin(const char* server, int32_t nodeType);
 *
 * DESCRIPTION
 *      FILES (relative to the home directory)
 *      PATH                              CONTENT
 *      gui/CachedPits/<server>/TimeStamp   "%ld\n": the cached table's version
 *      gui/CachedPits/<server>/PitMethods  LIST of PIT_METHOD_RULE_EXT, the cached method rules
 *      gui/CachedPits/<server>/PitIcons    LIST of PIT_ICON_RULE
 *      gui/CachedPits/Icons/<id>.bmp       icon bitmaps of all servers
 *      help/<path>/<file>                  help files sent with a table
 *      locale/<path>/<file>                locale catalogues sent by a server
 *      pit/IconsAndMethods, pit/version    the local table, which takes remote icon rules
 *
 *      Every file is rewritten safely (".new", flush, rename), the local table included, so
 *      that a crash never leaves the machine without its table. Help and locale path
 *      components and file names from a server are leaf names, and every directory written
 *      resolves (links followed) below the home's gui, help or locale directory.
 *
 *      Returns follow the callers' contract: PitGetMethods and PitGetIconId give 0 on
 *      success, PitGetMethods 1 for unreadable rules and 2 for no cached table.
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

#include "core/list.h"
#include "gui/guitree.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t PitUpdate(const char* server, void* raw);
int32_t PitGetVersion(int32_t* out, const char* server);
int32_t PitGetMethods(ListO** out, const char* server, int32_t contextType, ListO* selected, int32_t several,
                      int32_t interfaceType);
int32_t PitGetDefaultMethod(PitMethodO** out, const char* server, int32_t contextType, ListO* selected,
                            int32_t several, int32_t interfaceType);
int32_t PitGetIconId(int32_t* out, const char* server, int32_t nodeType, int32_t q1, int32_t q2, int32_t q3);
int32_t PitGetIconName(char** out, int32_t iconId);
int32_t PitMethodConfirmMessage(char** text, char** title, PitMethodO* method);
int32_t PitUpdateLocaleFiles(const char* server, ListO* files);
int32_t GuiPitHasClientPlugin(const char* server, int32_t nodeType);

#ifdef __cplusplus
}
#endif

#endif
