/*
 * NAME
 *      stnzlist - stanza lists: a whole stanza file in memory, searched and edited by
 *      (category, title)
 *
 * SYNOPSIS
 *      int32_t StnzListFindStanza(StnzT** out, ListO* list, const char* category, const char* title);
 *      int32_t StnzListReplaceStanza(ListO* list, StnzT* stanza);
 *      int32_t StnzListGetKey(StnzKeyT** out, ListO* list, const char* category, const char* title,
 *                             const char* keyword);
 *      int32_t StnzListGetInteger(int32_t* out, ListO* list, const char* category, const char* title,
 *                                 const char* keyword, int32_t dflt);
 *      int32_t StnzListSetKeywordFromString(ListO* list, const char* category, const char* title,
 *                                           const char* keyword, const char* value, int32_t replace);
 *      int32_t StnzListWalk(ListO* list, StnzListWalkFunctionT callback, void* cookie);
 *
 * DESCRIPTION
 *      A stanza list is a LIST whose items are OBJ_STANZA objects, each owning one StnzT, in
 *      file order. Every operation checks that its list argument is a LIST. Stanzas are
 *      identified by category and title, compared without regard to the case of the ASCII
 *      letters a to z, an absent category equal to an empty one; the first stanza of an
 *      identity in list order is the one found.
 *
 *      A stanza or key handed out by a find or a get stays owned by the list. Removing an
 *      item releases the item and its stanza. StnzListReplaceStanza drops only the first
 *      stanza of the identity (the file operation drops all) and appends the new one.
 *
 *      The typed getters read the first value of the first key of the keyword by the rules
 *      of the stanza getters and return 1 whenever their output is given: a missing key or a
 *      value that does not convert yields the default. The setters create the stanza at the
 *      end of the list when it is missing.
 */
#ifndef HV_CORE_STNZLIST_H
#define HV_CORE_STNZLIST_H

#include <stdint.h>

#include "core/list.h"
#include "core/objwrappers.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

/* callback(cookie, stanza): 0 stops the walk with failure. */
typedef int32_t (*StnzListWalkFunctionT)(void* cookie, StnzT* stanza);

/* ---- Finding and editing stanzas ---- */
int32_t StnzListFindStanzaObject(ObjStanzaO** out, ListO* list, const char* category, const char* title);
int32_t StnzListFindStanza(StnzT** out, ListO* list, const char* category, const char* title);
int32_t StnzListRemoveStanza(ListO* list, const char* category, const char* title);
/* The list takes the stanza over on success; on failure the caller still owns it. */
int32_t StnzListReplaceStanza(ListO* list, StnzT* stanza);

/* ---- Keys ---- */
int32_t StnzListGetKey(StnzKeyT** out, ListO* list, const char* category, const char* title,
                       const char* keyword);
int32_t StnzListAddKey(ListO* list, const char* category, const char* title, StnzKeyT** key);
int32_t StnzListReplaceKey(ListO* list, const char* category, const char* title, StnzKeyT** key);
int32_t StnzListDeleteKeywordFromStanza(ListO* list, const char* category, const char* title,
                                        const char* keyword);

/* ---- Typed getters: 1 whenever out is given ---- */
int32_t StnzListGetInteger(int32_t* out, ListO* list, const char* category, const char* title,
                           const char* keyword, int32_t dflt);
/* The default is given as its low and high 32-bit halves. */
int32_t StnzListGetInt64(int64_t* out, ListO* list, const char* category, const char* title,
                         const char* keyword, uint32_t dfltLow, int32_t dfltHigh);
int32_t StnzListGetBoolean(int32_t* out, ListO* list, const char* category, const char* title,
                           const char* keyword, int32_t dflt);
/* *out is a new string owned by the caller (null when the key has no value). */
int32_t StnzListGetString(char** out, ListO* list, const char* category, const char* title,
                          const char* keyword, const char* dflt);
int32_t StnzListGetValueList(ListO** out, ListO* list, const char* category, const char* title,
                             const char* keyword);

/* ---- Typed setters: append, or with replace set replace every key of the keyword ---- */
int32_t StnzListSetKeywordFromInteger(ListO* list, const char* category, const char* title,
                                      const char* keyword, int32_t value, int32_t replace);
int32_t StnzListSetKeywordFromBoolean(ListO* list, const char* category, const char* title,
                                      const char* keyword, int32_t value, int32_t replace);
int32_t StnzListSetKeywordFromString(ListO* list, const char* category, const char* title,
                                     const char* keyword, const char* value, int32_t replace);
int32_t StnzListSetKeywordFromValueList(ListO* list, const char* category, const char* title,
                                        const char* keyword, ListO* value, int32_t replace);

/* ---- Filters and walk ---- */
int32_t StnzListFilterByKeyword(ListO** out, ListO* list, const char* keyword);
int32_t StnzListFilterByBooleanKeyword(ListO** out, ListO* list, const char* keyword, int32_t wanted,
                                       int32_t dflt);
int32_t StnzListWalk(ListO* list, StnzListWalkFunctionT callback, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
