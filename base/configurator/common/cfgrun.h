/*
 * NAME
 *      cfgrun - a program run by the configurators and waited for
 *
 * SYNOPSIS
 *      int ConfigRunProgram(const char* program, const char* argument);
 *
 * DESCRIPTION
 *      The program is started directly with its argument vector (the program and the one
 *      argument, none when null), never through a shell, so a path that holds blanks or
 *      shell characters names the program it says; a name without "/" is found on PATH. The
 *      caller waits until it ends; it shares the caller's terminal and environment.
 *
 * DIAGNOSTICS
 *      The program's exit status, or -1 when it could not be started or did not exit.
 *      Traced under "CFGRUN".
 */
#ifndef HV_CONFIGURATOR_COMMON_CFGRUN_H
#define HV_CONFIGURATOR_COMMON_CFGRUN_H

#ifdef __cplusplus
extern "C" {
#endif

int ConfigRunProgram(const char* program, const char* argument);

#ifdef __cplusplus
}
#endif

#endif
