/*
 * NAME
 *      hvrcmdline - the report tool's command-line words: parameters, their values and flags
 *
 * SYNOPSIS
 *      const char* HvrGetParam(int argc, char** argv, const char* name);
 *      int32_t     HvrParamGiven(int argc, char** argv, const char* name);
 *      int32_t     HvrFlagGiven(int argc, char** argv, const char* name);
 *
 * DESCRIPTION
 *      A parameter is a word of a dash and its name (lower case, compared exactly); its value
 *      is the next word. HvrGetParam gives the value of the first occurrence of the name, or
 *      null when that occurrence is the last word or the next word begins with "-" (the
 *      parameter then counts as not given). HvrParamGiven tells whether the name occurs at
 *      all, value or not; HvrFlagGiven is the same for the flags "-help" and "-appendoutput".
 *
 * DIAGNOSTICS
 *      Trace tag HVRCMDLINE.
 */
#ifndef HV_UI_CLI_HVREPORT_HVRCMDLINE_H
#define HV_UI_CLI_HVREPORT_HVRCMDLINE_H

#include <stdint.h>

const char* HvrGetParam(int argc, char** argv, const char* name);
int32_t HvrParamGiven(int argc, char** argv, const char* name);
int32_t HvrFlagGiven(int argc, char** argv, const char* name);

#endif
