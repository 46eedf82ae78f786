/*
 * NAME
 *      stnz - stanzas and keys in memory: records, key and value editing, typed getters
 *      and setters, and the scan of a directory for stanza files
 *
 * SYNOPSIS
 *      int32_t StnzCreate(StnzT** out, const char* category, const char* title, int32_t capacity);
 *      int32_t StnzRelease(StnzT** variable);
 *      int32_t StnzCreateKey(StnzKeyT** out, const char* keyword, int32_t capacity);
 *      int32_t StnzAddKeyToStanza(StnzT** stanza, StnzKeyT** key);
 *      int32_t StnzAddValueToKey(StnzKeyT** key, const char* value);
 *      int32_t StnzGetInteger(const StnzT* stanza, const char* keyword, int32_t dflt, int32_t* out);
 *      int32_t StnzSetKeywordFromString(StnzT** stanza, const char* keyword, const char* value,
 *                                       int32_t replace);
 *
 * DESCRIPTION
 *      A stanza is a plain pool record, not an object: an optional category, a title and an
 *      array of keys kept inline after the header; a key is a keyword and an inline array of
 *      string values, any of which may be null (an empty value of the file). The stanza owns
 *      its strings and keys, a key its keyword and values; every string is a private copy in
 *      the default pool.
 *
 *      Operations that grow a record may move it: they take the caller's variable and store
 *      the new address there. A full stanza grows by one slot, a full key by four.
 *
 *      Keywords are compared without regard to the case of the ASCII letters a to z; values
 *      are compared exactly. Every typed getter returns 1 whenever its output is given: a
 *      missing key or a value that does not convert yields the default.
 *
 * MEMORY LAYOUT (ours, 64-bit; the serialised form is the object serialisation's)
 *      StnzT:    category (char*), title (char*), keyCount (int32), keyCapacity (int32),
 *                keys[keyCapacity] (StnzKeyT*), one pool block.
 *      StnzKeyT: keyword (char*), valueCount (int32), valueCapacity (int32),
 *                values[valueCapacity] (char*), one pool block.
 */
#ifndef HV_CORE_STNZ_H
#define HV_CORE_STNZ_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StnzKeyT {
    char* keyword;         /* always present */
    int32_t valueCount;    /* values in use */
    int32_t valueCapacity; /* slots in values, at least 1 */
    char* values[];        /* valueCapacity entries; an entry may be null */
} StnzKeyT;

/* StnzT is declared (typedef struct StnzT StnzT) in objbase.h. */
struct StnzT {
    char* category;      /* null for a stanza without category */
    char* title;         /* the stanza's title */
    int32_t keyCount;    /* keys in use */
    int32_t keyCapacity; /* slots in keys, at least 1 */
    StnzKeyT* keys[];    /* keyCapacity entries, the first keyCount in use, in file order */
};

/* callback(cookie, address of the key's slot): 0 stops the walk. */
typedef int32_t (*StnzWalkFunctionT)(void* cookie, StnzKeyT** slot);

/* ---- Records ---- */
int32_t StnzCreate(StnzT** out, const char* category, const char* title, int32_t capacity);
int32_t StnzRelease(StnzT** variable);
int32_t StnzCreateKey(StnzKeyT** out, const char* keyword, int32_t capacity);
int32_t StnzReleaseKey(StnzKeyT** variable);
int32_t StnzKeyCopy(StnzKeyT** out, const StnzKeyT* key);
int32_t StnzCopy(StnzT** out, const StnzT* stanza);
char* StnzKeyValue(const StnzKeyT* key, int32_t n); /* n from 1; the value belongs to the key */
int32_t StnzKeyValueCount(const StnzKeyT* key);     /* -1 for a null key */
int32_t StnzWalk(StnzT* stanza, StnzWalkFunctionT callback, void* cookie);

/* ---- Keys in a stanza ---- */
int32_t StnzGetKey(StnzKeyT** out, const StnzT* stanza, const char* keyword);
int32_t StnzAddKeyToStanza(StnzT** stanza, StnzKeyT** key);
int32_t StnzReplaceKeyInStanza(StnzT** stanza, StnzKeyT** key);
int32_t StnzDeleteKeywordFromStanza(StnzT* stanza, const char* keyword, int32_t all);
int32_t StnzRemoveKeyFromStanza(StnzT* stanza, StnzKeyT* key);

/* ---- Values in a key ---- */
int32_t StnzAddValueToKey(StnzKeyT** key, const char* value);
int32_t StnzDeleteValueFromKey(StnzKeyT* key, const char* value, int32_t all);
int32_t StnzRemoveValueFromKey(StnzKeyT* key, int32_t n);

/* ---- Typed getters: 1 whenever out is given ---- */
int32_t StnzGetInteger(const StnzT* stanza, const char* keyword, int32_t dflt, int32_t* out);
/* The default is given as its low and high 32-bit halves. */
int32_t StnzGetInt64(const StnzT* stanza, const char* keyword, uint32_t dfltLow, int32_t dfltHigh,
                     int64_t* out);
int32_t StnzGetBoolean(const StnzT* stanza, const char* keyword, int32_t dflt, int32_t* out);
/* *out is a new string owned by the caller (null when the key has no value). */
int32_t StnzGetString(const StnzT* stanza, const char* keyword, const char* dflt, char** out);
int32_t StnzKeyGetValueList(const StnzKeyT* key, ListO** out);
int32_t StnzGetValueList(const StnzT* stanza, const char* keyword, ListO** out);

/* ---- Key builders ---- */
int32_t StnzCreateKeyFromInteger(StnzKeyT** out, const char* keyword, int32_t value);
int32_t StnzCreateKeyFromInt64(StnzKeyT** out, const char* keyword, int64_t value);
int32_t StnzCreateKeyFromBoolean(StnzKeyT** out, const char* keyword, int32_t value);
int32_t StnzCreateKeyFromString(StnzKeyT** out, const char* keyword, const char* value);
int32_t StnzCreateKeyFromValueList(StnzKeyT** out, const char* keyword, ListO* list);

/* ---- Setters: append, or with replace set replace every key of the keyword ---- */
int32_t StnzSetKeywordFromInteger(StnzT** stanza, const char* keyword, int32_t value, int32_t replace);
int32_t StnzSetKeywordFromBoolean(StnzT** stanza, const char* keyword, int32_t value, int32_t replace);
int32_t StnzSetKeywordFromString(StnzT** stanza, const char* keyword, const char* value, int32_t replace);
int32_t StnzSetKeywordFromValueList(StnzT** stanza, const char* keyword, ListO* list, int32_t replace);

/* ---- Directory of stanza files: a list (any kind) of stanza lists ---- */
int32_t StnzScanDirForStnzLists(ListO** out, const char* directory, const char* suffix,
                                int32_t continueOnError);

#ifdef __cplusplus
}
#endif

#endif
