/*
 * NAME
 *      cfglocal - configuration operations on the stanza files of this machine
 *
 * SYNOPSIS
 *      char*   CfgLocalBuildPath(const char* file);
 *      int32_t CfgLocalGetKey(StnzKeyT** out, const char* file, const char* title, const char* keyword,
 *                             const char* altDir);
 *      int32_t CfgLocalGetInteger(int32_t* out, const char* file, const char* title, const char* keyword,
 *                                 const char* altDir, int32_t dflt);
 *      int32_t CfgLocalSetInteger(const char* file, const char* title, const char* keyword, int32_t value,
 *                                 const char* altDir);
 *
 * DESCRIPTION
 *      A configuration file is named by its plain file name; its path is <home>/config/<file>,
 *      or <home>/<altDir>/<file> when an alternative directory is given (the copies a server
 *      keeps for virtual clients). Every function that takes a file name takes the
 *      alternative directory last; null means the config directory.
 *
 *      A setting (file, title, keyword) is read from the displayable form (the key "value"
 *      of [title:keyword]) when that exists, else from the plain form (the key keyword of
 *      [title]). A write uses the displayable form only where the file already has it; it
 *      replaces every earlier key of the keyword, so the new key stands last in its stanza,
 *      and creates a missing stanza or file. Value-list entries live in the "value" key of
 *      [category:title].
 *
 *      Every change opens the file for update, which holds its exclusive lock from the
 *      reading of the stanza to the end of the safe rewrite; a read takes the shared lock.
 *      Nothing is kept between calls. Results are 1 for success and 0 for failure; outputs
 *      belong to the caller.
 */
#ifndef HV_CORE_CFGLOCAL_H
#define HV_CORE_CFGLOCAL_H

#include <stdint.h>

#include "core/list.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

char* CfgLocalBuildPath(const char* file);

/* ---- Stanzas ---- */
int32_t CfgLocalGetStanza(StnzT** out, const char* file, const char* title, const char* altDir);
int32_t CfgLocalGetStanzaList(ListO** out, const char* file, const char* altDir);
int32_t CfgLocalReplaceStanzaList(const char* file, ListO* stanzaList, const char* altDir);
int32_t CfgLocalAddStanza(StnzT* stanza, const char* file, const char* altDir);
int32_t CfgLocalReplaceStanza(StnzT* stanza, const char* file, const char* altDir);
int32_t CfgLocalRemoveStanza(const char* category, const char* file, const char* title, const char* altDir);

/* ---- Settings ---- */
int32_t CfgLocalGetKey(StnzKeyT** out, const char* file, const char* title, const char* keyword,
                       const char* altDir);
int32_t CfgLocalGetBoolean(int32_t* out, const char* file, const char* title, const char* keyword,
                           const char* altDir, int32_t dflt);
int32_t CfgLocalGetInteger(int32_t* out, const char* file, const char* title, const char* keyword,
                           const char* altDir, int32_t dflt);
int32_t CfgLocalGetInt64(int64_t* out, const char* file, const char* title, const char* keyword,
                         const char* altDir, int64_t dflt);
int32_t CfgLocalGetString(char** out, const char* file, const char* title, const char* keyword,
                          const char* altDir, const char* dflt);
int32_t CfgLocalGetValueList(ListO** out, const char* file, const char* title, const char* keyword,
                             const char* altDir);

int32_t CfgLocalSetInteger(const char* file, const char* title, const char* keyword, int32_t value,
                           const char* altDir);
int32_t CfgLocalSetInt64(const char* file, const char* title, const char* keyword, int64_t value,
                         const char* altDir);
int32_t CfgLocalSetString(const char* file, const char* title, const char* keyword, const char* value,
                          const char* altDir);
int32_t CfgLocalSetBoolean(const char* file, const char* title, const char* keyword, int32_t value,
                           const char* altDir);
int32_t CfgLocalSetValueList(const char* file, const char* title, const char* keyword, ListO* value,
                             const char* altDir);

/* ---- Keys and values by path ---- */
int32_t CfgLocalAddKey(const char* path, const char* category, const char* title, StnzKeyT** key,
                       int32_t replace);
int32_t CfgLocalGotCategory(const char* path, const char* category, const char* title);
int32_t CfgLocalRemoveKey(const char* file, const char* title, const char* keyword, const char* altDir);
int32_t CfgLocalAddValueToKey(const char* file, const char* title, const char* keyword, const char* value,
                              const char* altDir);
int32_t CfgLocalRemoveValueFromKey(const char* file, const char* title, const char* keyword,
                                   const char* value, const char* altDir);

/* ---- Value-list entries in the "value" key of [category:title] ---- */
int32_t CfgLocalAddEntryToValueList(ListO** out, const char* file, const char* category, const char* title,
                                    const char* value, int32_t noDuplicates, int32_t ignoreCase,
                                    const char* altDir);
int32_t CfgLocalRemoveEntryFromValueList(ListO** out, const char* file, const char* category,
                                         const char* title, const char* value, int32_t ignoreCase,
                                         const char* altDir);

#ifdef __cplusplus
}
#endif

#endif
