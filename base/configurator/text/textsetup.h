/*
 * NAME
 *      textsetup - the configurator's dialogue on a terminal
 *
 * SYNOPSIS
 *      int32_t TextSetupRun(FILE* in, FILE* out);
 *
 * DESCRIPTION
 *      TextSetupRun builds the menu (cfgmenu.h) and runs the dialogue: it starts on the first
 *      page, clears the screen with the program "clear" before each page is shown, reads
 *      commands a line at a time (up to 4095 characters, the rest of a longer line dropped)
 *      and returns once "q" is accepted or the input ends. Nothing is written but by a save.
 *
 *      Commands on a page, by the line's first character: q quit (asking to save first when
 *      options changed), s save, p change page, ? help ("?N": the help of item N), a number:
 *      act on that item. A string is edited, a combo's choice or a range's value asked for
 *      until valid, a checkbox flipped, a tab shown as a page of its own until one of its
 *      items was acted on, a push button's action run: stop the services (ServiceStopHalvoren),
 *      start them (<home>/etc/startup.sh run with "restart", no shell between), install a
 *      package file (PlgAddModule) or remove installed software (PlgInstallRemovePlugin).
 *
 * DIAGNOSTICS
 *      Traced under "TEXTSETUP". The result is 1 when the dialogue ran, 0 when the menu could
 *      not be built.
 */
#ifndef HV_CONFIGURATOR_TEXT_TEXTSETUP_H
#define HV_CONFIGURATOR_TEXT_TEXTSETUP_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t TextSetupRun(FILE* in, FILE* out);

#ifdef __cplusplus
}
#endif

#endif
