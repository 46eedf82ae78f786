/*
 * NAME
 *      dbconfig - where the databases live
 *
 * SYNOPSIS
 *      int32_t DbGetHomeDir(char** path);
 *
 * DESCRIPTION
 *      The database home is configure.cfg [Directories] "database", or the directory db
 *      under the product's home directory when that key is missing. The path is a new pool
 *      string the caller frees. Always returns 1.
 */
#ifndef HV_DATABASE_DBCONFIG_H
#define HV_DATABASE_DBCONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t DbGetHomeDir(char** path);

#ifdef __cplusplus
}
#endif

#endif
