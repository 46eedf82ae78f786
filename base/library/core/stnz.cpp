/*
 * NAME
 *      stnz - stanzas and keys in memory
 *
 * SUMMARY
 *      Records, copies and release; keys in a stanza and values in a key; typed getters,
 *      key builders and setters; the scan of a directory for stanza files.
 *
 * DESCRIPTION
 *      StnzT and StnzKeyT are single pool blocks with their pointer arrays inline, so a
 *      record that grows is reallocated as a whole: the new block is filled, the old one
 *      freed and the caller's variable updated. A failed allocation leaves the record and
 *      the variable as they were. The layouts are in core/stnz.h.
 *
 *      Ownership: a stanza owns its category, title and keys; a key its keyword and values.
 *      The stanza takes a key over from the caller's variable when it is added.
 *
 * DIAGNOSTICS
 *      Bad arguments make a call fail without a trace, except where a trace text is named
 *      below. Getters never fail on content: a missing key or an unreadable number yields
 *      the default.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "core/dirscan.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("STANZA")

namespace {

/* Growth steps: a full stanza gains one slot, a full key four. */
constexpr int32_t kStanzaGrowth = 1;
constexpr int32_t kKeyGrowth = 4;

MemPoolId gPool = nullptr;

MemPoolId Pool() {
    if (gPool == nullptr) {
        gPool = MemGetDefaultPoolId();
    }
    return gPool;
}

int64_t StanzaBytes(int32_t capacity) {
    return (int64_t)offsetof(StnzT, keys) + (int64_t)capacity * (int64_t)sizeof(StnzKeyT*);
}

int64_t KeyBytes(int32_t capacity) {
    return (int64_t)offsetof(StnzKeyT, values) + (int64_t)capacity * (int64_t)sizeof(char*);
}

/* Copy of a string, null staying null. */
char* Duplicate(const char* text) {
    return text == nullptr ? nullptr : StrDuplicateIntoPool(text, Pool());
}

int32_t SameKeyword(const char* a, const char* b) {
    return StrCompareNoCase(a, b) == 0;
}

/* Values compare exactly; an absent value equals only an absent value. */
int32_t SameValue(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return strcmp(a, b) == 0;
}

/* StnzGrow - moves the stanza into a block with more slots; 0 leaves it as it was. */
int32_t StnzGrow(StnzT** variable, int32_t slots) {
    StnzT* old = *variable;
    int32_t capacity = old->keyCapacity + slots;
    StnzT* grown = (StnzT*)MemAllocateFromPool(StanzaBytes(capacity), Pool());
    if (grown == nullptr) {
        return 0;
    }
    grown->category = old->category;
    grown->title = old->title;
    grown->keyCount = old->keyCount;
    grown->keyCapacity = capacity;
    for (int32_t i = 0; i < old->keyCount; i++) {
        grown->keys[i] = old->keys[i];
    }
    MemFree(&old);
    *variable = grown;
    return 1;
}

/* KeyGrow - moves the key into a block with more slots; 0 leaves it as it was. */
int32_t KeyGrow(StnzKeyT** variable, int32_t slots) {
    StnzKeyT* old = *variable;
    int32_t capacity = old->valueCapacity + slots;
    StnzKeyT* grown = (StnzKeyT*)MemAllocateFromPool(KeyBytes(capacity), Pool());
    if (grown == nullptr) {
        return 0;
    }
    grown->keyword = old->keyword;
    grown->valueCount = old->valueCount;
    grown->valueCapacity = capacity;
    for (int32_t i = 0; i < old->valueCount; i++) {
        grown->values[i] = old->values[i];
    }
    MemFree(&old);
    *variable = grown;
    return 1;
}

/* FirstValue - the key's first value; found is 0 when the stanza has no such key. */
const char* FirstValue(const StnzT* stanza, const char* keyword, int32_t* found) {
    StnzKeyT* key = nullptr;
    *found = StnzGetKey(&key, stanza, keyword);
    if (!*found || key->valueCount < 1) {
        return nullptr;
    }
    return key->values[0];
}

/* PlaceKey - appends or replaces, releasing a key that could not be placed. */
int32_t PlaceKey(StnzT** stanza, StnzKeyT** key, int32_t replace) {
    int32_t placed = replace ? StnzReplaceKeyInStanza(stanza, key) : StnzAddKeyToStanza(stanza, key);
    if (!placed) {
        StnzReleaseKey(key);
    }
    return placed;
}

/* CreateKeyWithValue - a key of one slot holding one value. */
int32_t CreateKeyWithValue(StnzKeyT** out, const char* keyword, const char* value) {
    if (out == nullptr || keyword == nullptr || keyword[0] == '\0') {
        return 0;
    }
    StnzKeyT* key = nullptr;
    if (!StnzCreateKey(&key, keyword, 1)) {
        return 0;
    }
    if (!StnzAddValueToKey(&key, value)) {
        StnzReleaseKey(&key);
        return 0;
    }
    *out = key;
    return 1;
}

} // namespace

/* ---- Records ---- */

/* StnzCreate - a new empty stanza with copies of category and title */
extern "C" int32_t StnzCreate(StnzT** out, const char* category, const char* title, int32_t capacity) {
    if (out == nullptr || capacity < 0) {
        return 0;
    }
    if (capacity == 0) {
        capacity = 1;
    }
    StnzT* stanza = (StnzT*)MemAllocateFromPool(StanzaBytes(capacity), Pool());
    if (stanza == nullptr) {
        return 0;
    }
    stanza->category = Duplicate(category);
    stanza->title = Duplicate(title);
    stanza->keyCount = 0;
    stanza->keyCapacity = capacity;
    *out = stanza;
    return 1;
}

/* StnzRelease - frees the stanza with everything it owns and clears the variable */
extern "C" int32_t StnzRelease(StnzT** variable) {
    if (variable == nullptr || *variable == nullptr) {
        return 0;
    }
    StnzT* stanza = *variable;
    MemFree(&stanza->title);
    MemFree(&stanza->category);
    for (int32_t i = 0; i < stanza->keyCount; i++) {
        StnzReleaseKey(&stanza->keys[i]);
    }
    MemFree(&stanza);
    *variable = nullptr;
    return 1;
}

/* StnzCreateKey - a new key without values */
extern "C" int32_t StnzCreateKey(StnzKeyT** out, const char* keyword, int32_t capacity) {
    if (out == nullptr || keyword == nullptr || capacity < 0) {
        return 0;
    }
    if (capacity == 0) {
        capacity = 1;
    }
    StnzKeyT* key = (StnzKeyT*)MemAllocateFromPool(KeyBytes(capacity), Pool());
    if (key == nullptr) {
        return 0;
    }
    key->keyword = Duplicate(keyword);
    if (key->keyword == nullptr) {
        MemFree(&key);
        return 0;
    }
    key->valueCount = 0;
    key->valueCapacity = capacity;
    *out = key;
    return 1;
}

/* StnzReleaseKey - frees the key's values, keyword and block; clears the variable */
extern "C" int32_t StnzReleaseKey(StnzKeyT** variable) {
    if (variable == nullptr || *variable == nullptr) {
        return 0;
    }
    StnzKeyT* key = *variable;
    for (int32_t i = 0; i < key->valueCount; i++) {
        MemFree(&key->values[i]);
    }
    MemFree(&key->keyword);
    MemFree(&key);
    *variable = nullptr;
    return 1;
}

/* StnzKeyCopy - deep copy with the same value capacity */
extern "C" int32_t StnzKeyCopy(StnzKeyT** out, const StnzKeyT* key) {
    if (out == nullptr || key == nullptr) {
        return 0;
    }
    StnzKeyT* copy = nullptr;
    if (!StnzCreateKey(&copy, key->keyword, key->valueCapacity)) {
        return 0;
    }
    for (int32_t i = 0; i < key->valueCount; i++) {
        copy->values[i] = Duplicate(key->values[i]);
        copy->valueCount = i + 1;
    }
    *out = copy;
    return 1;
}

/* StnzCopy - deep copy with the same key capacity; a failed key drops the whole copy */
extern "C" int32_t StnzCopy(StnzT** out, const StnzT* stanza) {
    if (out == nullptr || stanza == nullptr) {
        return 0;
    }
    StnzT* copy = nullptr;
    if (!StnzCreate(&copy, stanza->category, stanza->title, stanza->keyCapacity)) {
        return 0;
    }
    for (int32_t i = 0; i < stanza->keyCount; i++) {
        if (!StnzKeyCopy(&copy->keys[i], stanza->keys[i])) {
            StnzRelease(&copy);
            return 0;
        }
        copy->keyCount = i + 1;
    }
    *out = copy;
    return 1;
}

/* StnzKeyValue - value n (from 1), or null */
extern "C" char* StnzKeyValue(const StnzKeyT* key, int32_t n) {
    if (key == nullptr || n < 1 || n > key->valueCount) {
        return nullptr;
    }
    return key->values[n - 1];
}

/* StnzKeyValueCount - the number of values, -1 for a null key */
extern "C" int32_t StnzKeyValueCount(const StnzKeyT* key) {
    return key == nullptr ? -1 : key->valueCount;
}

/* StnzWalk - calls the callback for each key slot in order until it returns 0 */
extern "C" int32_t StnzWalk(StnzT* stanza, StnzWalkFunctionT callback, void* cookie) {
    int32_t result = 0;
    if (stanza != nullptr && callback != nullptr) {
        result = 1;
        for (int32_t i = 0; i < stanza->keyCount && result; i++) {
            result = callback(cookie, &stanza->keys[i]);
        }
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s = StnzWalk(%p, %p, %p)", result ? "TRUE" : "FALSE", (void*)stanza,
                (void*)callback, cookie);
    return result;
}

/* ---- Keys in a stanza ---- */

/* StnzGetKey - the first key of the keyword (still owned by the stanza) */
extern "C" int32_t StnzGetKey(StnzKeyT** out, const StnzT* stanza, const char* keyword) {
    if (stanza == nullptr || keyword == nullptr) {
        return 0;
    }
    for (int32_t i = 0; i < stanza->keyCount; i++) {
        if (SameKeyword(stanza->keys[i]->keyword, keyword)) {
            if (out != nullptr) {
                *out = stanza->keys[i];
            }
            return 1;
        }
    }
    return 0;
}

/* StnzAddKeyToStanza - appends the key, taking it over from the caller's variable */
extern "C" int32_t StnzAddKeyToStanza(StnzT** stanza, StnzKeyT** key) {
    if (stanza == nullptr || *stanza == nullptr || key == nullptr || *key == nullptr) {
        return 0;
    }
    if ((*stanza)->keyCount >= (*stanza)->keyCapacity && !StnzGrow(stanza, kStanzaGrowth)) {
        return 0;
    }
    StnzT* target = *stanza;
    target->keys[target->keyCount++] = *key;
    *key = nullptr;
    return 1;
}

/* StnzReplaceKeyInStanza - drops every key of the keyword, then appends the new key */
extern "C" int32_t StnzReplaceKeyInStanza(StnzT** stanza, StnzKeyT** key) {
    if (stanza == nullptr || *stanza == nullptr || key == nullptr || *key == nullptr) {
        return 0;
    }
    StnzDeleteKeywordFromStanza(*stanza, (*key)->keyword, 1);
    return StnzAddKeyToStanza(stanza, key);
}

/* StnzDeleteKeywordFromStanza - releases the first (or every) key of the keyword */
extern "C" int32_t StnzDeleteKeywordFromStanza(StnzT* stanza, const char* keyword, int32_t all) {
    if (stanza == nullptr || keyword == nullptr) {
        return 0;
    }
    int32_t kept = 0;
    int32_t removed = 0;
    for (int32_t i = 0; i < stanza->keyCount; i++) {
        StnzKeyT* key = stanza->keys[i];
        if ((all || removed == 0) && SameKeyword(key->keyword, keyword)) {
            StnzReleaseKey(&key);
            removed++;
        } else {
            stanza->keys[kept++] = key;
        }
    }
    for (int32_t i = kept; i < stanza->keyCount; i++) {
        stanza->keys[i] = nullptr;
    }
    stanza->keyCount = kept;
    return removed > 0;
}

/* StnzRemoveKeyFromStanza - takes the key (by identity) out; the caller owns it then */
extern "C" int32_t StnzRemoveKeyFromStanza(StnzT* stanza, StnzKeyT* key) {
    if (stanza == nullptr || key == nullptr) {
        return 0;
    }
    for (int32_t i = 0; i < stanza->keyCount; i++) {
        if (stanza->keys[i] == key) {
            for (int32_t j = i + 1; j < stanza->keyCount; j++) {
                stanza->keys[j - 1] = stanza->keys[j];
            }
            stanza->keys[--stanza->keyCount] = nullptr;
            return 1;
        }
    }
    return 0;
}

/* ---- Values in a key ---- */

/* StnzAddValueToKey - appends a copy of the value (null stays null) */
extern "C" int32_t StnzAddValueToKey(StnzKeyT** key, const char* value) {
    if (key == nullptr || *key == nullptr) {
        return 0;
    }
    char* copy = nullptr;
    if (value != nullptr && (copy = Duplicate(value)) == nullptr) {
        return 0;
    }
    if ((*key)->valueCount >= (*key)->valueCapacity && !KeyGrow(key, kKeyGrowth)) {
        MemFree(&copy);
        return 0;
    }
    StnzKeyT* target = *key;
    target->values[target->valueCount++] = copy;
    return 1;
}

/* StnzDeleteValueFromKey - removes the first (or every) value equal to the given one */
extern "C" int32_t StnzDeleteValueFromKey(StnzKeyT* key, const char* value, int32_t all) {
    if (key == nullptr || value == nullptr) {
        return 0;
    }
    int32_t kept = 0;
    int32_t removed = 0;
    for (int32_t i = 0; i < key->valueCount; i++) {
        char* entry = key->values[i];
        if ((all || removed == 0) && SameValue(entry, value)) {
            MemFree(&entry);
            removed++;
        } else {
            key->values[kept++] = entry;
        }
    }
    for (int32_t i = kept; i < key->valueCount; i++) {
        key->values[i] = nullptr;
    }
    key->valueCount = kept;
    return removed > 0;
}

/* StnzRemoveValueFromKey - removes value n (from 1), closing the gap */
extern "C" int32_t StnzRemoveValueFromKey(StnzKeyT* key, int32_t n) {
    if (key == nullptr || n < 1 || n > key->valueCount) {
        return 0;
    }
    MemFree(&key->values[n - 1]);
    for (int32_t i = n; i < key->valueCount; i++) {
        key->values[i - 1] = key->values[i];
    }
    key->values[--key->valueCount] = nullptr;
    return 1;
}

/* ---- Typed getters ---- */

/* StnzGetInteger - the first value as a whole decimal number, else the default */
extern "C" int32_t StnzGetInteger(const StnzT* stanza, const char* keyword, int32_t dflt, int32_t* out) {
    if (out == nullptr) {
        return 0;
    }
    int32_t found = 0;
    const char* value = FirstValue(stanza, keyword, &found);
    int32_t number = 0;
    /* A key without a value converts to 0; StrToInteger gives 0 for a null text. */
    *out = (found && StrToInteger(value, &number)) ? number : dflt;
    return 1;
}

/* StnzGetInt64 - the same for 64 bits; the default comes as two 32-bit halves */
extern "C" int32_t StnzGetInt64(const StnzT* stanza, const char* keyword, uint32_t dfltLow, int32_t dfltHigh,
                                int64_t* out) {
    if (out == nullptr) {
        return 0;
    }
    int64_t dflt = (int64_t)(((uint64_t)(uint32_t)dfltHigh << 32) | (uint64_t)dfltLow);
    int32_t found = 0;
    const char* value = FirstValue(stanza, keyword, &found);
    int64_t number = 0;
    *out = (found && StrToInt64(value, &number)) ? number : dflt;
    return 1;
}

/* StnzGetBoolean - true exactly for "true" in any case; the default for a missing key */
extern "C" int32_t StnzGetBoolean(const StnzT* stanza, const char* keyword, int32_t dflt, int32_t* out) {
    if (out == nullptr) {
        return 0;
    }
    int32_t found = 0;
    const char* value = FirstValue(stanza, keyword, &found);
    if (!found) {
        *out = dflt;
    } else {
        *out = value != nullptr && StrCompareNoCase(value, "true") == 0;
    }
    return 1;
}

/* StnzGetString - a copy of the first value, or of the default for a missing key */
extern "C" int32_t StnzGetString(const StnzT* stanza, const char* keyword, const char* dflt, char** out) {
    if (out == nullptr) {
        return 0;
    }
    int32_t found = 0;
    const char* value = FirstValue(stanza, keyword, &found);
    *out = Duplicate(found ? value : dflt);
    return 1;
}

/* StnzKeyGetValueList - a new OBJ_STRING list of the key's values */
extern "C" int32_t StnzKeyGetValueList(const StnzKeyT* key, ListO** out) {
    if (key == nullptr || out == nullptr) {
        return 0;
    }
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, Pool());
    if (list == nullptr) {
        return 0;
    }
    for (int32_t i = 0; i < key->valueCount; i++) {
        ObjStringO* item = ObjStringNew(key->values[i]);
        if (item == nullptr || !ListPushLastItem(list, &item)) {
            ObjRelease(&item);
            ObjRelease(&list);
            return 0;
        }
    }
    *out = list;
    return 1;
}

/* StnzGetValueList - the value list of the first key of the keyword */
extern "C" int32_t StnzGetValueList(const StnzT* stanza, const char* keyword, ListO** out) {
    StnzKeyT* key = nullptr;
    if (out == nullptr || !StnzGetKey(&key, stanza, keyword)) {
        return 0;
    }
    return StnzKeyGetValueList(key, out);
}

/* ---- Key builders ---- */

/* StnzCreateKeyFromInteger - a key holding the number as "%ld" */
extern "C" int32_t StnzCreateKeyFromInteger(StnzKeyT** out, const char* keyword, int32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%ld", (long)value);
    return CreateKeyWithValue(out, keyword, text);
}

/* StnzCreateKeyFromInt64 - a key holding the 64-bit number in decimal */
extern "C" int32_t StnzCreateKeyFromInt64(StnzKeyT** out, const char* keyword, int64_t value) {
    char* text = nullptr;
    if (!StrFromInt64(&text, value)) {
        return 0;
    }
    int32_t result = CreateKeyWithValue(out, keyword, text);
    MemFree(&text);
    return result;
}

/* StnzCreateKeyFromBoolean - a key holding "true" or "false" */
extern "C" int32_t StnzCreateKeyFromBoolean(StnzKeyT** out, const char* keyword, int32_t value) {
    return CreateKeyWithValue(out, keyword, value ? "true" : "false");
}

/* StnzCreateKeyFromString - a key holding a copy of the string (null: one absent value) */
extern "C" int32_t StnzCreateKeyFromString(StnzKeyT** out, const char* keyword, const char* value) {
    return CreateKeyWithValue(out, keyword, value);
}

/* StnzCreateKeyFromValueList - a key holding the texts of the list's OBJ_STRING items */
extern "C" int32_t StnzCreateKeyFromValueList(StnzKeyT** out, const char* keyword, ListO* list) {
    if (out == nullptr || keyword == nullptr || keyword[0] == '\0' || !ObjCheckType(list, LIST_MAGIC)) {
        return 0;
    }
    StnzKeyT* key = nullptr;
    if (!StnzCreateKey(&key, keyword, list->count)) {
        return 0;
    }
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        uint32_t magic = 0;
        if (!ObjGetMagic(node->item, &magic) || magic != OBJ_STRING_MAGIC) {
            ModuleTrace(2, 0, TRACE_LIBNORMAL, "Not an ObjStringO");
            continue;
        }
        if (!StnzAddValueToKey(&key, ObjGetString(node->item))) {
            StnzReleaseKey(&key);
            return 0;
        }
    }
    *out = key;
    return 1;
}

/* ---- Setters ---- */

/* StnzSetKeywordFromInteger - appends or replaces an integer key */
extern "C" int32_t StnzSetKeywordFromInteger(StnzT** stanza, const char* keyword, int32_t value,
                                             int32_t replace) {
    StnzKeyT* key = nullptr;
    if (stanza == nullptr || *stanza == nullptr || !StnzCreateKeyFromInteger(&key, keyword, value)) {
        return 0;
    }
    return PlaceKey(stanza, &key, replace);
}

/* StnzSetKeywordFromBoolean - appends or replaces a boolean key */
extern "C" int32_t StnzSetKeywordFromBoolean(StnzT** stanza, const char* keyword, int32_t value,
                                             int32_t replace) {
    StnzKeyT* key = nullptr;
    if (stanza == nullptr || *stanza == nullptr || !StnzCreateKeyFromBoolean(&key, keyword, value)) {
        return 0;
    }
    return PlaceKey(stanza, &key, replace);
}

/* StnzSetKeywordFromString - appends or replaces a string key */
extern "C" int32_t StnzSetKeywordFromString(StnzT** stanza, const char* keyword, const char* value,
                                            int32_t replace) {
    StnzKeyT* key = nullptr;
    if (stanza == nullptr || *stanza == nullptr || !StnzCreateKeyFromString(&key, keyword, value)) {
        return 0;
    }
    return PlaceKey(stanza, &key, replace);
}

/* StnzSetKeywordFromValueList - appends or replaces a key of the list's texts */
extern "C" int32_t StnzSetKeywordFromValueList(StnzT** stanza, const char* keyword, ListO* list,
                                               int32_t replace) {
    StnzKeyT* key = nullptr;
    if (stanza == nullptr || *stanza == nullptr || !StnzCreateKeyFromValueList(&key, keyword, list)) {
        return 0;
    }
    return PlaceKey(stanza, &key, replace);
}

/* ---- Directory of stanza files ---- */

namespace {

/* STNZ_SCAN_FOR_STNZ_LISTS_CONTEXT, format "o;s;b;". */
struct ScanContextO {
    ListO* lists;            /* o: the result, a list of stanza lists */
    char* suffix;            /* s: copy of the suffix, or null */
    int32_t continueOnError; /* b: go on past a file that does not load */
};

/* NameEndsWith - the last occurrence of the suffix ends the name */
int32_t NameEndsWith(const char* name, const char* suffix) {
    size_t nameLength = strlen(name);
    size_t suffixLength = strlen(suffix);
    return nameLength >= suffixLength && memcmp(name + nameLength - suffixLength, suffix, suffixLength) == 0;
}

/* StnzScanForStnzListsCB - loads one directory entry as a stanza list */
int32_t StnzScanForStnzListsCB(const char* directory, const char* name, void* cookie) {
    ScanContextO* context = (ScanContextO*)cookie;
    char* path = StrCat(directory, "/", name, (const char*)nullptr);
    if (path == nullptr) {
        return 0;
    }
    const char* dot = strrchr(name, '.');
    int32_t result = 1;
    if (dot != nullptr && strcmp(dot, ".lck") == 0) {
        ModuleTrace(3, 0, TRACE_LIBVERBOSE, "StnzScanForStnzListsCB() - Ignore .lck file '%s'", path);
    } else if (context->suffix != nullptr && context->suffix[0] != '\0' &&
               !NameEndsWith(name, context->suffix)) {
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "StnzScanForStnzListsCB() - Ignore file '%s'", path);
    } else {
        ListO* stanzas = nullptr;
        if (StnzLoadStanzaListFromFile(&stanzas, path) && ListPushLastItem(context->lists, &stanzas)) {
            ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Loaded stanz list file '%s'", path);
        } else {
            ObjRelease(&stanzas);
            if (context->continueOnError) {
                ModuleTrace(6, 0, TRACE_LIBNORMAL,
                            "Could not interpret file as stanza list. Continuing scan. ('%s')", path);
            } else {
                ModuleTrace(7, 0, TRACE_LIBNORMAL, "Could not interpret file as stanza list. Failing. ('%s')",
                            path);
                result = 0;
            }
        }
    }
    MemFree(&path);
    return result;
}

void ReleaseScanContext(ScanContextO** context) {
    ObjRelease(context);
}

} // namespace

/* StnzScanDirForStnzLists - one stanza list per stanza file of the directory */
extern "C" int32_t StnzScanDirForStnzLists(ListO** out, const char* directory, const char* suffix,
                                           int32_t continueOnError) {
    if (out == nullptr || directory == nullptr || directory[0] == '\0') {
        ModuleTrace(8, 0, TRACE_ALWAYS, "StnzScanDirForStnzLists() - bad params %p %s %s", (void*)out,
                    directory ? directory : "(null)", suffix ? suffix : "(null)");
        return 0;
    }
    ScanContextO* context = nullptr;
    if (!ObjCreate(&context, ScanContextO, STNZ_SCAN_FOR_STNZ_LISTS_CONTEXT_MAGIC,
                   STNZ_SCAN_FOR_STNZ_LISTS_CONTEXT_FORMAT, Pool())) {
        return 0;
    }
    context->lists = ListNewFromPool(0, Pool());
    context->suffix = Duplicate(suffix);
    context->continueOnError = continueOnError ? 1 : 0;
    if (context->lists == nullptr || !DirScan(directory, StnzScanForStnzListsCB, context)) {
        ModuleTrace(9, 1, TRACE_LIBNORMAL, "Failed to scan dir '%s' for stanza lists", directory);
        ReleaseScanContext(&context);
        return 0;
    }
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "Found %ld stnz list files in '%s'", (long)context->lists->count,
                directory);
    ListO* lists = context->lists;
    ObjIncRefCount(lists);
    ReleaseScanContext(&context);
    *out = lists;
    return 1;
}
