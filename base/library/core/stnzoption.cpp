/*
 * NAME
 *      stnzoption - options kept as option stanzas in a stanza list
 *
 * DESCRIPTION
 *      An option is a stanza with a category; its title is the option's name and the first
 *      value of its key "Value" is the option's value. Stanzas without a category (absent
 *      or empty) are never options. The first option in list order whose title matches the
 *      name (and whose category matches, when one is asked for) is the option; when that
 *      stanza has no "Value" key the option counts as missing.
 *
 *      Setting replaces the "Value" key through the item's own stanza field, because the
 *      replace may move the stanza. Options are never created here.
 *
 * DIAGNOSTICS
 *      Wrong arguments fail the call; StnzOptionSetBoolean traces its outcome.
 */
#include <string.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("STNZOPTS")

namespace {

constexpr const char kValueKey[] = "Value";

bool isList(ListO* list) {
    uint32_t magic = 0;
    return list != nullptr && ObjGetMagic(list, &magic) == 1 && magic == LIST_MAGIC;
}

bool present(const char* text) {
    return text != nullptr && text[0] != '\0';
}

/* slotOf - the item's own stanza field when the item is an option stanza, else null */
StnzT** slotOf(void* item) {
    StnzT* stanza = item != nullptr ? ObjGetStanza(item) : nullptr;
    if (stanza == nullptr || !present(stanza->category))
        return nullptr;
    return &static_cast<ObjStanzaO*>(item)->stanza;
}

/* findOption - the stanza slot of the option, or null when the option is missing */
StnzT** findOption(ListO* options, const char* category, const char* name) {
    for (ListNodeO* node = options->first; node != nullptr; node = node->next) {
        StnzT** slot = slotOf(node->item);
        if (slot == nullptr)
            continue;
        if (present(category) && StrCompareNoCase((*slot)->category, category) != 0)
            continue;
        if (StrCompareNoCase((*slot)->title, name) != 0)
            continue;
        return StnzGetKey(nullptr, *slot, kValueKey) ? slot : nullptr;
    }
    return nullptr;
}

/* optionKey - the "Value" key of the option; false on bad arguments. An absent option
   list is allowed and finds nothing. */
bool optionKey(StnzKeyT** key, ListO* options, const char* category, const char* name) {
    *key = nullptr;
    if (!present(name) || (options != nullptr && !isList(options)))
        return false;
    if (options == nullptr)
        return true;
    StnzT** slot = findOption(options, category, name);
    if (slot != nullptr)
        StnzGetKey(key, *slot, kValueKey);
    return true;
}

/* collect - appends new references to the option items that match the category */
int32_t collect(ListO* out, ListO* options, const char* category) {
    if (!isList(out) || !isList(options))
        return 0;
    for (ListNodeO* node = options->first; node != nullptr; node = node->next) {
        StnzT** slot = slotOf(node->item);
        if (slot == nullptr || (category != nullptr && StrCompareNoCase((*slot)->category, category) != 0))
            continue;
        if (!ListAddLastItem(out, node->item))
            return 0;
    }
    return 1;
}

} // namespace

extern "C" {

int32_t StnzOptionGetAll(ListO* out, ListO* options) {
    return collect(out, options, nullptr);
}

int32_t StnzOptionGetCatagory(ListO* out, ListO* options, const char* category) {
    if (!present(category))
        return 0;
    return collect(out, options, category);
}

int32_t StnzOptionGetBoolean(int32_t* out, ListO* options, const char* category, const char* name,
                             int32_t dflt) {
    StnzKeyT* key = nullptr;
    if (out == nullptr || !optionKey(&key, options, category, name))
        return 0;
    if (key == nullptr)
        *out = dflt;
    else
        *out = (key->valueCount > 0 && key->values[0] != nullptr &&
                StrCompareNoCase(key->values[0], "true") == 0)
                   ? 1
                   : 0;
    return 1;
}

int32_t StnzOptionGetInteger(int32_t* out, ListO* options, const char* category, const char* name,
                             int32_t dflt) {
    StnzKeyT* key = nullptr;
    if (out == nullptr || !optionKey(&key, options, category, name))
        return 0;
    *out = dflt;
    if (key != nullptr) {
        int32_t value = 0;
        if (key->valueCount == 0)
            *out = 0;
        else if (StrToInteger(key->values[0], &value))
            *out = value;
    }
    return 1;
}

int32_t StnzOptionGetInt64(int64_t* out, ListO* options, const char* category, const char* name,
                           uint32_t dfltLow, int32_t dfltHigh) {
    StnzKeyT* key = nullptr;
    if (out == nullptr || !optionKey(&key, options, category, name))
        return 0;
    *out = int64_t((uint64_t(uint32_t(dfltHigh)) << 32) | dfltLow);
    if (key != nullptr) {
        int64_t value = 0;
        if (key->valueCount == 0)
            *out = 0;
        else if (StrToInt64(key->values[0], &value))
            *out = value;
    }
    return 1;
}

int32_t StnzOptionGetString(char** out, ListO* options, const char* category, const char* name,
                            const char* dflt) {
    StnzKeyT* key = nullptr;
    if (out == nullptr || !optionKey(&key, options, category, name))
        return 0;
    const char* value = key == nullptr ? dflt : (key->valueCount > 0 ? key->values[0] : nullptr);
    *out = StrDuplicateIntoPool(value, MemGetDefaultPoolId());
    return 1;
}

int32_t StnzOptionGetValueList(ListO** out, ListO* options, const char* category, const char* name) {
    StnzKeyT* key = nullptr;
    if (out == nullptr || !optionKey(&key, options, category, name))
        return 0;
    if (key == nullptr)
        return 1;
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    if (list == nullptr)
        return 0;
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

int32_t StnzOptionSetBoolean(ListO* options, const char* category, const char* name, int32_t value) {
    int32_t result = 0;
    if (isList(options) && present(name)) {
        StnzT** slot = findOption(options, category, name);
        StnzKeyT* key = nullptr;
        if (slot != nullptr && StnzCreateKeyFromBoolean(&key, kValueKey, value)) {
            result = StnzReplaceKeyInStanza(slot, &key);
            if (key != nullptr)
                StnzReleaseKey(&key);
        }
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s = StnzOptionSetBoolean(%p, %p, %p, %s)",
                result ? "TRUE" : "FALSE", static_cast<void*>(options), static_cast<const void*>(category),
                static_cast<const void*>(name), value ? "true" : "false");
    return result;
}

} // extern "C"
