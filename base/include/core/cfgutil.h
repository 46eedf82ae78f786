/*
 * NAME
 *      cfgutil - where a configuration call goes, and settings read from a loaded stanza list
 *
 * SYNOPSIS
 *      int32_t CfgUtilDoRemote(char** client, char** server, const char* file, const char* altDir);
 *      int32_t CfgUtilDoRemoteFromProcContext(char** client, char** server);
 *      int32_t CfgUtilMapFileExists(const char* file, const char* altDir);
 *      char*   CfgUtilBuildPath(const char* file, const char* altDir);
 *      int32_t CfgUtilGetKeyFromList(ListO* list, const char* title, const char* keyword, StnzKeyT** out);
 *      int32_t CfgUtilGetIntegerFromList(int32_t* out, ListO* list, const char* title, const char* keyword,
 *                                        int32_t dflt);
 *
 * DESCRIPTION
 *      A call goes to a server only when the process runs a task for a virtual client (its
 *      current task context holds a CFG_UTIL_REMOTE_CONFIG_DETAILS object naming a server
 *      and a client, both non-empty) and the configuration file has a map file: with no
 *      alternative directory <home>/config/map/<file>.map, else <altDir>/<file>.map (the
 *      alternative directory used as it stands). Only the map file's existence matters.
 *
 *      A setting (file, title, keyword) is stored either in the displayable form, the key
 *      "value" of [title:keyword], or in the plain form, the key keyword of [title]. Reads
 *      try the displayable form first.
 *
 *      Typed rule, shared by every configuration getter: a key whose first value converts
 *      gives that value and 1 (a key without values converts to 0); a key whose first value
 *      does not convert, or a missing key, gives the default and 0. Booleans are TRUE and
 *      FALSE in any case; integers are decimal numbers that fill the whole value.
 *
 *      Keys got from a list stay owned by the list's stanza.
 *
 * OBJECT
 *      CFG_UTIL_REMOTE_CONFIG_DETAILS (0xca46d3ab, "s;s;o;"): server, client, spare object.
 */
#ifndef HV_CORE_CFGUTIL_H
#define HV_CORE_CFGUTIL_H

#include <stdint.h>

#include "core/list.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CfgUtilRemoteConfigDetailsO {
    char* server; /* s: machine that keeps the configuration */
    char* client; /* s: the virtual client whose configuration it is */
    void* spare;  /* o: never read here */
} CfgUtilRemoteConfigDetailsO;

/* ---- Routing ---- */
int32_t CfgUtilDoRemote(char** client, char** server, const char* file, const char* altDir);
int32_t CfgUtilDoRemoteFromProcContext(char** client, char** server);
int32_t CfgUtilDoRemoteFromMapFile(const char* file, const char* altDir);
int32_t CfgUtilMapFileExists(const char* file, const char* altDir);
char* CfgUtilBuildPath(const char* file, const char* altDir);

/* ---- Settings in a loaded stanza list ---- */
int32_t CfgUtilGetKeyFromList(ListO* list, const char* title, const char* keyword, StnzKeyT** out);
int32_t CfgUtilGetBooleanFromList(int32_t* out, ListO* list, const char* title, const char* keyword,
                                  int32_t dflt);
int32_t CfgUtilGetIntegerFromList(int32_t* out, ListO* list, const char* title, const char* keyword,
                                  int32_t dflt);
int32_t CfgUtilGetInt64FromList(int64_t* out, ListO* list, const char* title, const char* keyword,
                                int64_t dflt);
int32_t CfgUtilGetStringFromList(char** out, ListO* list, const char* title, const char* keyword,
                                 const char* dflt);
int32_t CfgUtilGetValueListFromList(ListO** out, ListO* list, const char* title, const char* keyword);
int32_t CfgUtilParseValueList(ListO** out, ListO* list);

#ifdef __cplusplus
}

/* The typed rule over one key (null: the key is missing), shared by the configuration
 * modules of the library. */
namespace hv::cfg {
int32_t KeyToBoolean(const StnzKeyT* key, int32_t* out, int32_t dflt);
int32_t KeyToInteger(const StnzKeyT* key, int32_t* out, int32_t dflt);
int32_t KeyToInt64(const StnzKeyT* key, int64_t* out, int64_t dflt);
/* *out gets a copy of the first value (null when none), or of dflt; 1 when the key was given. */
int32_t KeyToString(const StnzKeyT* key, char** out, const char* dflt);
/* *out gets a new LIST of OBJ_STRING, one per value; untouched (and 0) for a null key. */
int32_t KeyToValueList(const StnzKeyT* key, ListO** out);
} // namespace hv::cfg
#endif

#endif
