/*
 * NAME
 *      cfg - the configuration front end: every read and write of a setting, with defaults,
 *      and the machine's client list
 *
 * SYNOPSIS
 *      char*   CfgBuildPath(const char* file);
 *      int32_t CfgGetInteger(int32_t* out, const char* file, const char* title, const char* keyword,
 *                            int32_t dflt);
 *      int32_t CfgGetString(char** out, const char* file, const char* title, const char* keyword,
 *                           const char* dflt);
 *      int32_t CfgSetInteger(const char* file, const char* title, const char* keyword, int32_t value);
 *      int32_t CfgGetClientList(ListO** out);
 *
 * DESCRIPTION
 *      A setting is addressed by (file, title, keyword); file is a plain configuration file
 *      name such as "configure.cfg". Each call decides anew, from the process's current task
 *      context and the file's map file, whether it works on the local file in the config
 *      directory or on the copy a server keeps for a virtual client (see cfgutil.h), which
 *      it reaches through the configuration manager (cfgsvr.h). A remote call that fails
 *      (no answer within 30 seconds, a refusal) gives what a missing setting gives.
 *
 *      Getters always pass a default: a missing file, stanza or key, or a value that does
 *      not convert, gives the default and the result 0; a setting that converts gives its
 *      value and 1. Callers rely on the output, not on the result. Writes are safe rewrites
 *      that replace every earlier key of the keyword.
 *
 *      CfgRemoveKey always works on the local file. The client list lives in
 *      <home>/config/clientlist.txt, one name a line; when that file is missing the legacy
 *      list configure.cfg [machine] "clients" is moved into it.
 *
 *      Out parameters receive new strings, keys, stanzas or objects owned by the caller,
 *      except keys got from a loaded list, which stay owned by the list.
 */
#ifndef HV_CORE_CFG_H
#define HV_CORE_CFG_H

#include <stdint.h>

#include "core/list.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

char* CfgBuildPath(const char* file);

/* ---- Stanzas ---- */
int32_t CfgGetStanza(StnzT** out, const char* file, const char* title);
int32_t CfgGetStanzaList(ListO** out, const char* file);
int32_t CfgReplaceStanzaList(const char* file, ListO* stanzaList);
int32_t CfgAddStanza(StnzT* stanza, const char* file);
int32_t CfgReplaceStanza(StnzT* stanza, const char* file);
int32_t CfgRemoveStanza(const char* category, const char* title, const char* file);

/* ---- Settings ---- */
int32_t CfgGetKey(const char* file, const char* title, const char* keyword, StnzKeyT** out);
int32_t CfgGetBoolean(int32_t* out, const char* file, const char* title, const char* keyword, int32_t dflt);
int32_t CfgGetInteger(int32_t* out, const char* file, const char* title, const char* keyword, int32_t dflt);
int32_t CfgGetInt64(int64_t* out, const char* file, const char* title, const char* keyword, int64_t dflt);
int32_t CfgGetString(char** out, const char* file, const char* title, const char* keyword, const char* dflt);
int32_t CfgGetValueList(ListO** out, const char* file, const char* title, const char* keyword);

int32_t CfgSetBoolean(const char* file, const char* title, const char* keyword, int32_t value);
int32_t CfgSetInteger(const char* file, const char* title, const char* keyword, int32_t value);
int32_t CfgSetInt64(const char* file, const char* title, const char* keyword, int64_t value);
int32_t CfgSetString(const char* file, const char* title, const char* keyword, const char* value);
int32_t CfgSetValueList(const char* file, const char* title, const char* keyword, ListO* value);

int32_t CfgRemoveKey(const char* file, const char* title, const char* keyword);
int32_t CfgAddValueToKey(const char* file, const char* title, const char* keyword, const char* value);
int32_t CfgRemoveValueFromKey(const char* file, const char* title, const char* keyword, const char* value);
int32_t CfgAddEntryToValueList(ListO** out, const char* file, const char* category, const char* title,
                               const char* value, int32_t noDuplicates, int32_t ignoreCase);
int32_t CfgRemoveEntryFromValueList(ListO** out, const char* file, const char* category, const char* title,
                                    const char* value, int32_t ignoreCase);

/* ---- Settings in a loaded stanza list (no file access) ---- */
int32_t CfgGetKeyFromList(ListO* list, const char* title, const char* keyword, StnzKeyT** out);
int32_t CfgGetBooleanFromList(int32_t* out, ListO* list, const char* title, const char* keyword,
                              int32_t dflt);
int32_t CfgGetIntegerFromList(int32_t* out, ListO* list, const char* title, const char* keyword,
                              int32_t dflt);
int32_t CfgGetInt64FromList(int64_t* out, ListO* list, const char* title, const char* keyword, int64_t dflt);
int32_t CfgGetStringFromList(char** out, ListO* list, const char* title, const char* keyword,
                             const char* dflt);
int32_t CfgGetValueListFromList(ListO** out, ListO* list, const char* title, const char* keyword);
int32_t CfgParseValueList(ListO** out, ListO* list);

/* ---- Client list ---- */
int32_t CfgGetClientList(ListO** out);
int32_t CfgSaveClientList(ListO* list);
int32_t CfgGetRealClientList(ListO** out);

#ifdef __cplusplus
}
#endif

#endif
