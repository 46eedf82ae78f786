/*
 * NAME
 *      xcfgtick - what the X configurator does on each tick of its timers: the service state
 *      polled and the installed-software list refreshed
 *
 * SYNOPSIS
 *      int32_t XConfigPollService(int32_t* shown, const char** text);
 *      int32_t XConfigRefreshSoftware(GuiWizzyT* list, long* shown);
 *      GuiWizzyT* XConfigCreateSoftwareList(Widget holder);
 *
 * DESCRIPTION
 *      XConfigPollService queries the service state (ServiceQueryHalvoren; 0 when the query
 *      fails) and, when it differs from *shown, stores it there and gives the catalogue text
 *      of the state in *text (a static string): 1 then, 0 when it is as shown.
 *
 *      XConfigCreateSoftwareList makes the list control of three columns (Description 500,
 *      Installed 200, Flags 200; at most 4000 rows) whose rows hold a reference to their
 *      entry, released with the row.
 *
 *      XConfigRefreshSoftware reads the installed software (PlgInstallGetSoftwareList) and,
 *      when that succeeds and the count differs from *shown, empties the list and adds a row
 *      per entry in register order: the title, the installation time as a readable date and
 *      "S" for an entry that is not removable. 1 when the list was rebuilt; a failed read
 *      leaves it as it was.
 */
#ifndef HV_CONFIGURATOR_MOTIF_XCFGTICK_H
#define HV_CONFIGURATOR_MOTIF_XCFGTICK_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t XConfigPollService(int32_t* shown, const char** text);
GuiWizzyT* XConfigCreateSoftwareList(Widget holder);
int32_t XConfigRefreshSoftware(GuiWizzyT* list, long* shown);

#ifdef __cplusplus
}
#endif

#endif
