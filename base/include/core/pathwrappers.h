/*
 * NAME
 *      pathwrappers - paths made from components held in a key's values or a string list
 *
 * SYNOPSIS
 *      char* PathRelativeFromKey(const StnzKeyT* key);
 *      char* PathRelativeFromValueList(ListO* list);
 *      char* PathHomeBuild(const char* component, ...);      ended by a null pointer
 *      char* PathHomeBuildFromValueList(ListO* list);
 *
 * DESCRIPTION
 *      A configuration file may give a path as a list of components (the values of one key,
 *      or a LIST of OBJ_STRING items); these helpers join them with "/". The relative forms
 *      give an empty string when there is nothing to join. The home forms put the
 *      installation's home directory first and give null when no home directory is set.
 *
 *      PathHomeBuild puts a "/" before each component unless the component begins with one;
 *      PathHomeBuildFromValueList puts a "/" before every item, even one that begins with
 *      "/". Results are new strings from the default pool, owned by the caller.
 */
#ifndef HV_CORE_PATHWRAPPERS_H
#define HV_CORE_PATHWRAPPERS_H

#include <stdint.h>

#include "core/list.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

char* PathRelativeFromKey(const StnzKeyT* key);
char* PathRelativeFromValueList(ListO* list);
char* PathHomeBuild(const char* component, ...) __attribute__((sentinel));
char* PathHomeBuildFromValueList(ListO* list);

#ifdef __cplusplus
}
#endif

#endif
