/*
 * NAME
 *      cliopts - a command-line tool's options: the getopt_long family, parameter files, an
 *      object filled from one delimited text, the build date and the out-of-date PIT text
 *
 * SYNOPSIS
 *      int     HVGetOpt(int argc, char* const argv[], const char* options);
 *      int     HVGetOptLong(int argc, char* const argv[], const char* options,
 *                           const struct option* longOptions, int* index);
 *      int     HVGetOptLongOnly(int argc, char* const argv[], const char* options,
 *                               const struct option* longOptions, int* index);
 *      int     HVGetOptIndex(void);
 *      int     HVIncrementOptIndex(void);
 *      char*   HVGetOptArg(void);
 *      int32_t GetOptionFromParamFile(FILE* file, int* argc, char** argv);
 *      int32_t UpdatePluginInfo(void* object, const char* text, int delimiter);
 *      char*   BuildDate(void);
 *      int32_t DisplayPitErrorMessage(void);
 *
 * DESCRIPTION
 *      The three parsers are glibc's getopt, getopt_long and getopt_long_only; optind,
 *      optarg, opterr and optopt are glibc's own, so a tool and these calls share one parser
 *      state. Setting optind to 0 restarts the parser on a new argv.
 *
 *      GetOptionFromParamFile reads the next option line of a parameter file: lines of at
 *      most CLI_PARAM_LINE_MAX characters (a longer one is read in such pieces, each a
 *      line), cut at the first line feed or carriage return; blank lines and lines whose
 *      first non-blank is "#" are skipped. The first word, with a "-" put in front when it
 *      has none, becomes argv[1]; the rest of the line after the blanks that follow it,
 *      inner blanks kept, becomes argv[2]. argv[argc] is null, argv[0] is the caller's,
 *      and optind is set to 0. The words live in the library's storage until the next call,
 *      so argv must have room for four pointers. Result 1 for an option line, 0 at the end
 *      of the file or for a null file.
 *
 *      UpdatePluginInfo takes the values of the text, split at the delimiter, one per field
 *      of the object in its kind's format order: an empty value leaves its field, a value
 *      sets a b field (TRUE, FALSE or a number), an i field (a decimal number) or an s field
 *      (a copy; "NULL" empties it). A value for a field of another letter, or a value more
 *      than the kind has fields, prints its text to standard output and gives 0; so does a
 *      value that its field cannot take.
 *
 *      BuildDate gives a new pool string, e.g. "Dec 29 2026 19:53:48" (the day padded to
 *      two places by a blank). DisplayPitErrorMessage prints its two lines to standard
 *      error and gives 2, the exit status of the tool.
 */
#ifndef HV_CLI_CLIOPTS_H
#define HV_CLI_CLIOPTS_H

#include <getopt.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The longest line, or piece of a line, that a parameter file gives at once. */
#define CLI_PARAM_LINE_MAX 2047

int HVGetOpt(int argc, char* const argv[], const char* options);
int HVGetOptLong(int argc, char* const argv[], const char* options, const struct option* longOptions,
                 int* index);
int HVGetOptLongOnly(int argc, char* const argv[], const char* options, const struct option* longOptions,
                     int* index);
int HVGetOptIndex(void);
int HVIncrementOptIndex(void);
char* HVGetOptArg(void);

int32_t GetOptionFromParamFile(FILE* file, int* argc, char** argv);
int32_t UpdatePluginInfo(void* object, const char* text, int delimiter);
char* BuildDate(void);
int32_t DisplayPitErrorMessage(void);

#ifdef __cplusplus
}
#endif

#endif
