/*
 * NAME
 *      reppoptscr - the output options screens of the browse session and their reading back
 *
 * SYNOPSIS
 *      void    RepPMakeOutputOptionsScreens(ListO** screens, ListO* instances, RepOutputTypeInfoO* info);
 *      int32_t RepPParamsFromOutputOptionsScreens(ListO** instances, ListO* screens, int32_t typeId);
 *      void    RepPSetOptionsScreenKind(PlgScreenO* screen, int32_t kind);
 *      int32_t RepPGetOptionsScreenKind(PlgScreenO* screen);
 *      int32_t RepPParamFromScreen(ListO* instances, PlgScreenO* screen, int32_t tag,
 *                                  RepOutputTypeInfoO* info, const char* name);
 *
 * DESCRIPTION
 *      One screen per output type (plain text, HTML text, comma separated values) shows
 *      the type's output options, each item under a fixed user tag (18 to 35) by which the
 *      value is read back. The advanced items start hidden and are shown by the GUI while
 *      "Advanced Options" is ticked; they are read back all the same.
 *
 *      A screen is built only when every parameter it shows has a value in the instances
 *      given; otherwise the list stays empty. The kind of a screen (REPP_OPTS_SCREEN_DATA in
 *      its user data) must match the output type it is read back as.
 */
#ifndef HV_PLUGINS_REPORT_REPPOPTSCR_H
#define HV_PLUGINS_REPORT_REPPOPTSCR_H

#include <stdint.h>

#include "core/list.h"
#include "plugin/plgscreen.h"
#include "reports/repouttypes.h"

#ifdef __cplusplus
extern "C" {
#endif

void RepPMakeOutputOptionsScreens(ListO** screens, ListO* instances, RepOutputTypeInfoO* info);
int32_t RepPParamsFromOutputOptionsScreens(ListO** instances, ListO* screens, int32_t typeId);
void RepPSetOptionsScreenKind(PlgScreenO* screen, int32_t kind);
int32_t RepPGetOptionsScreenKind(PlgScreenO* screen);
int32_t RepPParamFromScreen(ListO* instances, PlgScreenO* screen, int32_t tag, RepOutputTypeInfoO* info,
                            const char* name);

#ifdef __cplusplus
}
#endif

#endif
