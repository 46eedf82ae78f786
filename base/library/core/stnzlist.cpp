/*
 * NAME
 *      stnzlist - stanza lists: find, remove, replace, typed getters and setters, filters
 *      and a walk over a LIST of OBJ_STANZA items
 *
 * DESCRIPTION
 *      The list holds one reference to each OBJ_STANZA item and each item owns its StnzT.
 *      Operations that grow a stanza may move it, so they are handed the address of the
 *      item's stanza field, never a copy of the pointer: the item always holds the current
 *      address.
 *
 *      Items of other kinds are passed over by the searches and refused by the filters and
 *      the walk. Identity is (category, title): case of a to z ignored, an absent category
 *      equal to an empty one. The first stanza of an identity in list order is the one
 *      found, read and changed.
 *
 * DIAGNOSTICS
 *      Wrong arguments fail the call without changing the list. The walk traces its outcome.
 */
#include <string.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("STANZA")

namespace {

const char* truth(int32_t result) {
    return result ? "TRUE" : "FALSE";
}

using hv::orNull;

bool isList(ListO* list) {
    uint32_t magic = 0;
    return list != nullptr && ObjGetMagic(list, &magic) == 1 && magic == LIST_MAGIC;
}

bool present(const char* text) {
    return text != nullptr && text[0] != '\0';
}

/* stanzaOf - the stanza an item holds, or null for an item of another kind */
StnzT* stanzaOf(void* item) {
    return item != nullptr ? ObjGetStanza(item) : nullptr;
}

bool sameIdentity(const StnzT* stanza, const char* category, const char* title) {
    return stanza != nullptr && StrCompareNoCase(stanza->category, category) == 0 &&
           StrCompareNoCase(stanza->title, title) == 0;
}

/* findNode - the node of the first stanza of that identity */
ListNodeO* findNode(ListO* list, const char* category, const char* title) {
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (sameIdentity(stanzaOf(node->item), category, title))
            return node;
    return nullptr;
}

/* stanzaSlot - the item's own stanza field, which growth operations update in place */
StnzT** stanzaSlot(ListNodeO* node) {
    return &static_cast<ObjStanzaO*>(node->item)->stanza;
}

/* findStanza - the first stanza of an identity, after the argument checks of the getters */
StnzT* findStanza(ListO* list, const char* category, const char* title) {
    if (!isList(list) || !present(title))
        return nullptr;
    ListNodeO* node = findNode(list, category, title);
    return node != nullptr ? *stanzaSlot(node) : nullptr;
}

/* appendNew - a new stanza holding the key, wrapped and appended to the list */
bool appendNew(ListO* list, const char* category, const char* title, StnzKeyT** key) {
    StnzT* stanza = nullptr;
    if (!StnzCreate(&stanza, category, title, 1))
        return false;
    ObjStanzaO* item = ObjStanzaNew(stanza);
    if (item == nullptr) {
        StnzRelease(&stanza);
        return false;
    }
    if (!StnzAddKeyToStanza(&item->stanza, key) || !ListPushLastItem(list, &item)) {
        ObjRelease(&item);
        return false;
    }
    return true;
}

/* placeKey - adds or (replace) replaces the key in the first stanza of the identity */
int32_t placeKey(ListO* list, const char* category, const char* title, StnzKeyT** key, bool replace) {
    if (!isList(list) || !present(title) || key == nullptr || *key == nullptr)
        return 0;
    ListNodeO* node = findNode(list, category, title);
    if (node == nullptr)
        return appendNew(list, category, title, key) ? 1 : 0;
    StnzT** slot = stanzaSlot(node);
    return replace ? StnzReplaceKeyInStanza(slot, key) : StnzAddKeyToStanza(slot, key);
}

/* setKey - places a freshly built key; a key that was not placed is released */
int32_t setKey(ListO* list, const char* category, const char* title, StnzKeyT* key, int32_t replace) {
    if (key == nullptr)
        return 0;
    int32_t placed = placeKey(list, category, title, &key, replace != 0);
    if (key != nullptr)
        StnzReleaseKey(&key);
    return placed;
}

bool keyArgumentsValid(ListO* list, const char* title, const char* keyword) {
    return isList(list) && present(title) && present(keyword);
}

} // namespace

extern "C" {

/* ---- Finding and editing stanzas ---- */

int32_t StnzListFindStanzaObject(ObjStanzaO** out, ListO* list, const char* category, const char* title) {
    int32_t result = 0;
    if (isList(list) && present(title)) {
        ListNodeO* node = findNode(list, category, title);
        if (node != nullptr) {
            result = 1;
            if (out != nullptr) {
                ObjIncRefCount(node->item);
                *out = static_cast<ObjStanzaO*>(node->item);
            }
        }
    }
    ModuleTrace(201, 0, TRACE_LIBVERBOSE, "%s = StnzListFindStanzaObject(%p, %p, '%s', '%s')", truth(result),
                static_cast<void*>(out), static_cast<void*>(list), orNull(category), orNull(title));
    return result;
}

int32_t StnzListFindStanza(StnzT** out, ListO* list, const char* category, const char* title) {
    int32_t result = 0;
    StnzT* stanza = findStanza(list, category, title);
    if (stanza != nullptr && out != nullptr) {
        *out = stanza;
        result = 1;
    }
    ModuleTrace(202, 0, TRACE_LIBVERBOSE, "%s = StnzListFindStanza(%p, %p, '%s', '%s')", truth(result),
                static_cast<void*>(out), static_cast<void*>(list), orNull(category), orNull(title));
    return result;
}

int32_t StnzListRemoveStanza(ListO* list, const char* category, const char* title) {
    if (!isList(list) || !present(title))
        return 0;
    ListNodeO* node = findNode(list, category, title);
    return node != nullptr ? ListRemoveItem(node) : 0;
}

int32_t StnzListReplaceStanza(ListO* list, StnzT* stanza) {
    if (!isList(list) || stanza == nullptr || !present(stanza->title))
        return 0;
    /* Wrap first: if that fails the list is unchanged and the caller still owns the stanza. */
    ObjStanzaO* item = ObjStanzaNew(stanza);
    if (item == nullptr)
        return 0;
    ListNodeO* node = findNode(list, stanza->category, stanza->title);
    if (node != nullptr) {
        /* A caller may hand back the very stanza the list holds (got from a find): the old
           item must then let go of it, or releasing the item would free the new one. */
        StnzT** slot = stanzaSlot(node);
        if (*slot == stanza)
            *slot = nullptr;
        ListRemoveItem(node);
    }
    if (!ListPushLastItem(list, &item)) {
        item->stanza = nullptr;
        ObjRelease(&item);
        return 0;
    }
    return 1;
}

/* ---- Keys ---- */

int32_t StnzListGetKey(StnzKeyT** out, ListO* list, const char* category, const char* title,
                       const char* keyword) {
    int32_t result = 0;
    if (out != nullptr && keyArgumentsValid(list, title, keyword)) {
        StnzT* stanza = findStanza(list, category, title);
        StnzKeyT* key = nullptr;
        if (stanza != nullptr && StnzGetKey(&key, stanza, keyword)) {
            *out = key;
            result = 1;
        }
    }
    ModuleTrace(203, 0, TRACE_LIBVERBOSE, "%s = StnzListGetKey(%p, %p, %s, %s, %s)", truth(result),
                static_cast<void*>(out), static_cast<void*>(list), orNull(category), orNull(title),
                orNull(keyword));
    return result;
}

int32_t StnzListAddKey(ListO* list, const char* category, const char* title, StnzKeyT** key) {
    return placeKey(list, category, title, key, false);
}

int32_t StnzListReplaceKey(ListO* list, const char* category, const char* title, StnzKeyT** key) {
    return placeKey(list, category, title, key, true);
}

int32_t StnzListDeleteKeywordFromStanza(ListO* list, const char* category, const char* title,
                                        const char* keyword) {
    if (!keyArgumentsValid(list, title, keyword))
        return 0;
    StnzT* stanza = findStanza(list, category, title);
    return stanza != nullptr ? StnzDeleteKeywordFromStanza(stanza, keyword, 1) : 0;
}

/* ---- Typed getters ---- */

int32_t StnzListGetInteger(int32_t* out, ListO* list, const char* category, const char* title,
                           const char* keyword, int32_t dflt) {
    if (out == nullptr)
        return 0;
    *out = dflt;
    StnzT* stanza = keyArgumentsValid(list, title, keyword) ? findStanza(list, category, title) : nullptr;
    if (stanza != nullptr)
        StnzGetInteger(stanza, keyword, dflt, out);
    return 1;
}

int32_t StnzListGetInt64(int64_t* out, ListO* list, const char* category, const char* title,
                         const char* keyword, uint32_t dfltLow, int32_t dfltHigh) {
    if (out == nullptr)
        return 0;
    *out = int64_t((uint64_t(uint32_t(dfltHigh)) << 32) | dfltLow);
    StnzT* stanza = keyArgumentsValid(list, title, keyword) ? findStanza(list, category, title) : nullptr;
    if (stanza != nullptr)
        StnzGetInt64(stanza, keyword, dfltLow, dfltHigh, out);
    return 1;
}

int32_t StnzListGetBoolean(int32_t* out, ListO* list, const char* category, const char* title,
                           const char* keyword, int32_t dflt) {
    if (out == nullptr)
        return 0;
    *out = dflt;
    StnzT* stanza = keyArgumentsValid(list, title, keyword) ? findStanza(list, category, title) : nullptr;
    if (stanza != nullptr)
        StnzGetBoolean(stanza, keyword, dflt, out);
    return 1;
}

int32_t StnzListGetString(char** out, ListO* list, const char* category, const char* title,
                          const char* keyword, const char* dflt) {
    if (out == nullptr)
        return 0;
    StnzT* stanza = keyArgumentsValid(list, title, keyword) ? findStanza(list, category, title) : nullptr;
    if (stanza != nullptr)
        return StnzGetString(stanza, keyword, dflt, out);
    *out = StrDuplicateIntoPool(dflt, MemGetDefaultPoolId());
    return 1;
}

int32_t StnzListGetValueList(ListO** out, ListO* list, const char* category, const char* title,
                             const char* keyword) {
    if (out == nullptr || !keyArgumentsValid(list, title, keyword))
        return 0;
    StnzT* stanza = findStanza(list, category, title);
    return stanza != nullptr ? StnzGetValueList(stanza, keyword, out) : 0;
}

/* ---- Typed setters ---- */

int32_t StnzListSetKeywordFromInteger(ListO* list, const char* category, const char* title,
                                      const char* keyword, int32_t value, int32_t replace) {
    StnzKeyT* key = nullptr;
    if (!keyArgumentsValid(list, title, keyword) || !StnzCreateKeyFromInteger(&key, keyword, value))
        return 0;
    return setKey(list, category, title, key, replace);
}

int32_t StnzListSetKeywordFromBoolean(ListO* list, const char* category, const char* title,
                                      const char* keyword, int32_t value, int32_t replace) {
    StnzKeyT* key = nullptr;
    if (!keyArgumentsValid(list, title, keyword) || !StnzCreateKeyFromBoolean(&key, keyword, value))
        return 0;
    return setKey(list, category, title, key, replace);
}

int32_t StnzListSetKeywordFromString(ListO* list, const char* category, const char* title,
                                     const char* keyword, const char* value, int32_t replace) {
    StnzKeyT* key = nullptr;
    if (!keyArgumentsValid(list, title, keyword) || !StnzCreateKeyFromString(&key, keyword, value))
        return 0;
    return setKey(list, category, title, key, replace);
}

int32_t StnzListSetKeywordFromValueList(ListO* list, const char* category, const char* title,
                                        const char* keyword, ListO* value, int32_t replace) {
    StnzKeyT* key = nullptr;
    if (!keyArgumentsValid(list, title, keyword) || !isList(value) ||
        !StnzCreateKeyFromValueList(&key, keyword, value))
        return 0;
    return setKey(list, category, title, key, replace);
}

/* ---- Filters and walk ---- */

} // extern "C"

namespace {

/* filter - a new list of new references to the stanza items that keep() accepts */
template <typename Keep> int32_t filter(ListO** out, ListO* list, Keep keep) {
    if (out == nullptr || !isList(list))
        return 0;
    ListO* result = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    if (result == nullptr)
        return 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        StnzT* stanza = stanzaOf(node->item);
        if (stanza == nullptr || (keep(stanza) && !ListAddLastItem(result, node->item))) {
            ObjRelease(&result);
            return 0;
        }
    }
    *out = result;
    return 1;
}

} // namespace

extern "C" {

int32_t StnzListFilterByKeyword(ListO** out, ListO* list, const char* keyword) {
    if (!present(keyword))
        return 0;
    return filter(out, list, [keyword](StnzT* stanza) { return StnzGetKey(nullptr, stanza, keyword) == 1; });
}

int32_t StnzListFilterByBooleanKeyword(ListO** out, ListO* list, const char* keyword, int32_t wanted,
                                       int32_t dflt) {
    if (!present(keyword))
        return 0;
    return filter(out, list, [keyword, wanted, dflt](StnzT* stanza) {
        int32_t value = dflt;
        StnzGetBoolean(stanza, keyword, dflt, &value);
        return (value != 0) == (wanted != 0);
    });
}

int32_t StnzListWalk(ListO* list, StnzListWalkFunctionT callback, void* cookie) {
    if (!isList(list) || callback == nullptr) {
        ModuleTrace(204, 1, TRACE_ALWAYS, "StnzListWalk not given valid list");
        return 0;
    }
    if (list->first == nullptr) {
        ModuleTrace(205, 0, TRACE_LIBVERBOSE, "Stnz list suceeding, but with empty list");
        return 1;
    }
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        StnzT* stanza = stanzaOf(node->item);
        if (stanza == nullptr) {
            ModuleTrace(206, 1, TRACE_ALWAYS, "StnzListWalk failing as bad object type in stanza list");
            return 0;
        }
        if (!callback(cookie, stanza))
            return 0;
    }
    ModuleTrace(207, 0, TRACE_LIBVERBOSE, "StnzListWalk suceeded");
    return 1;
}

} // extern "C"
