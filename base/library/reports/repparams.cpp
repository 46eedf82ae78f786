/*
 * NAME
 *      repparams - parameter definitions, parameters with values and the parameter set
 *
 * DESCRIPTION
 *      Definitions are static arrays; RepParamArrayToList turns one into REP_PARAM
 *      objects with typed defaults, reading a configuration value where the definition
 *      names one. The first default that cannot be had fails the whole conversion, so a
 *      caller never sees a half list.
 */
#include "reports/repparams.h"

#include <string.h>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"

// Turns static definition arrays into reference-counted parameter objects, pairs those with values
// as instances, and keeps a report's settings in one parameter set. Data runs from definition to
// parameter to instance: the text of a default or a given value is encoded by the parameter's
// type, and the instance then shares the encoded object instead of copying it. Names are compared
// without regard to case, and the first match wins. Text read from a set is borrowed from it,
// while the objects handed out through an output pointer carry a reference that the caller must
// release.
HV_TRACE_MODULE("REPPARAM")

namespace {

using hv::PoolString;
using hv::ScopedObject;

// The row with the null name ends the table, and the loops over definitions stop on it, so it has
// to stay last. Short names repeat ("c" stands for both class and condition, "t" for both template
// and outputtype), which is why lookups go by the long name.
const RepParamDefT kStandard[] = {
    {REP_TYPE_STRING, "template", "t", 0, 0, "", nullptr},
    {REP_TYPE_STRING, "class", "c", 1, 0, "", nullptr},
    {REP_TYPE_STRING, "include", "i", 1, 0, "", nullptr},
    {REP_TYPE_STRING, "exclude", "e", 1, 0, "", nullptr},
    {REP_TYPE_STRING, "condition", "c", 1, 0, "", nullptr},
    {REP_TYPE_STRING, "sort", "s", 1, 0, "", nullptr},
    {REP_TYPE_INTEGER, "outputtype", "t", 0, 0, "1", nullptr},
    {REP_TYPE_INTEGER, "conditionhits", "n", 0, 0, "1", nullptr},
    {REP_TYPE_STRING, "otherfields", "l", 1, 0, "", nullptr},
    {REP_TYPE_STRING, "server", "s", 0, 0, "", nullptr},
    {REP_TYPE_STRING, "format", "f", 1, 0, "", nullptr},
    {REP_TYPE_STRING, "headername", "h", 1, 0, "Default", nullptr},
    {REP_TYPE_STRING, "footername", "o", 1, 0, "Default", nullptr},
    {REP_TYPE_STRING, "headertext", "", 1, 0, "", nullptr},
    {REP_TYPE_STRING, "footertext", "", 1, 0, "", nullptr},
    {0, nullptr, "", 0, 0, nullptr, nullptr},
};

// Null stays null, so a caller that must tell "no text" from a failed copy has to look at its own
// input as well.
char* copyOut(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// A null name matches nothing, not even another null, so an unnamed parameter cannot be found by
// accident.
bool sameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && StrCompareNoCase(a, b) == 0;
}

// Shared by the text setters; the pointer to member picks the field. Null text clears the field
// and counts as success.
int32_t setText(RepParamsO* params, char* RepParamsO::*field, const char* text) {
    if (!ObjCheckType(params, REP_PARAMS_MAGIC))
        return 0;
    // The copy is made before the old text is freed. That lets a caller pass in the pointer it got
    // from the matching getter, and a failed copy leaves the old value in place.
    char* copy = copyOut(text);
    if (text != nullptr && copy == nullptr)
        return 0;
    char*& slot = params->*field;
    if (slot != nullptr)
        MemFree(&slot);
    slot = copy;
    return 1;
}

// The result points into the set itself: it must not be freed, and it is gone once the same field
// is set again.
const char* getText(RepParamsO* params, char* RepParamsO::*field) {
    return ObjCheckType(params, REP_PARAMS_MAGIC) ? params->*field : nullptr;
}

int32_t setObject(RepParamsO* params, void* RepParamsO::*field, void* value) {
    if (!ObjCheckType(params, REP_PARAMS_MAGIC))
        return 0;
    // The new object gains its reference before the old one loses its own. If both are the same
    // object with a count of 1, the count goes to 2 and back to 1; the other order would destroy
    // it before it was stored.
    if (value != nullptr)
        ObjIncRefCount(value);
    void* old = params->*field;
    params->*field = value;
    if (old != nullptr)
        ObjRelease(&old);
    return 1;
}

/* defaultValue - the typed default of one definition */
bool defaultValue(void** value, const RepParamDefT& entry) {
    // With source 0 the definition's text is itself the value, null being read as empty. For
    // outputtype the text "1" is encoded as REP_TYPE_INTEGER.
    if (entry.defaultSource == 0) {
        if (RepEncodeData(value, entry.defaultText != nullptr ? entry.defaultText : "", entry.type) == 1)
            return true;
        ModuleTrace(1, 1, TRACE_NORMAL, "Cannot encode default quoted value for param '%s' (Value was '%s')",
                    entry.name, hv::orNull(entry.defaultText));
        return false;
    }
    // For any other source the definition's text says which configuration value to read, and what
    // is read there is encoded by the same type rule.
    PoolString text;
    if (RepExtractQuotedCfgValue(&text.p, entry.defaultText) != 1) {
        ModuleTrace(2, 1, TRACE_NORMAL, "Failed to get textual default file-read value for param '%s'",
                    entry.name);
        return false;
    }
    if (RepEncodeData(value, text.p, entry.type) == 1)
        return true;
    ModuleTrace(3, 1, TRACE_NORMAL, "Cannot encode default file-read value for param '%s' (Value was '%s')",
                entry.name, text.p);
    return false;
}

// The instance returned is borrowed from the list, so callers that pass it on add a reference
// first. Items of another type and instances without a parameter are passed over.
RepParamInstanceO* findInstance(ListO* list, const char* name) {
    if (!ObjCheckType(list, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* instance = static_cast<RepParamInstanceO*>(node->item);
        if (ObjCheckType(instance, REP_PARAM_INSTANCE_MAGIC) && instance->param != nullptr &&
            sameName(instance->param->name, name))
            return instance;
    }
    return nullptr;
}

} // namespace

extern "C" {

const RepParamDefT* RepGetStdParamInformation(void) {
    return kStandard;
}

// The array must end in a row with a null name. A null entry pointer turns the call into a plain
// test for existence, and on a miss the caller's pointer is left as it was.
int32_t RepFindParamInfo(const RepParamDefT** entry, const RepParamDefT* array, const char* name) {
    if (array == nullptr || name == nullptr)
        return 0;
    for (const RepParamDefT* e = array; e->name != nullptr; e++)
        if (sameName(e->name, name)) {
            if (entry != nullptr)
                *entry = e;
            return 1;
        }
    return 0;
}

// The caller owns the copy. An empty short name is still a success: headertext gives 1 and an
// empty string, whereas a null short name gives 0.
int32_t RepGetShortParamName(char** shortName, const RepParamDefT* array, const char* name) {
    const RepParamDefT* entry = nullptr;
    if (shortName == nullptr || RepFindParamInfo(&entry, array, name) != 1)
        return 0;
    *shortName = copyOut(entry->shortName);
    return *shortName != nullptr ? 1 : 0;
}

int32_t RepParamArrayToList(ListO** list, const RepParamDefT* array) {
    if (list == nullptr || array == nullptr)
        return 0;
    *list = nullptr;
    // The list stays in this scoped holder until take() hands it over, so an early return releases
    // it together with the parameters already in it, and the caller's pointer remains null.
    ScopedObject<ListO> out;
    if (ListCreateFromPool(out.out(), REP_PARAM_MAGIC, MemGetDefaultPoolId()) != 1)
        return 0;
    for (const RepParamDefT* e = array; e->name != nullptr; e++) {
        ScopedObject<RepParamO> param;
        if (!ObjCreate(param.out(), RepParamO, REP_PARAM_MAGIC, REP_PARAM_FORMAT, MemGetDefaultPoolId()))
            return 0;
        param.p->type = e->type;
        param.p->name = copyOut(e->name);
        param.p->shortName = copyOut(e->shortName);
        param.p->description = copyOut(e->description);
        param.p->multiWord = e->multiWord;
        if (!defaultValue(&param.p->defaultValue, *e) || ListPushLastItem(out.p, &param.p) != 1)
            return 0;
    }
    *list = out.take();
    return 1;
}

// A hit gives the caller a reference of its own to release. With a null param the call just
// reports whether the name is there.
int32_t RepFindParamInList(RepParamO** param, ListO* list, const char* name) {
    if (!ObjCheckType(list, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* p = static_cast<RepParamO*>(node->item);
        if (ObjCheckType(p, REP_PARAM_MAGIC) && sameName(p->name, name)) {
            if (param != nullptr) {
                ObjIncRefCount(p);
                *param = p;
            }
            return 1;
        }
    }
    return 0;
}

// The instance takes its own references to the parameter and the value, so the caller keeps and
// later releases those it came with. Both may be null.
int32_t RepParamInstanceCreate(RepParamInstanceO** instance, RepParamO* param, void* value) {
    if (instance == nullptr)
        return 0;
    ScopedObject<RepParamInstanceO> made;
    if (!ObjCreate(made.out(), RepParamInstanceO, REP_PARAM_INSTANCE_MAGIC, REP_PARAM_INSTANCE_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    if (param != nullptr)
        ObjIncRefCount(param);
    if (value != nullptr)
        ObjIncRefCount(value);
    made.p->param = param;
    made.p->value = value;
    *instance = made.take();
    return 1;
}

// The text is encoded by the parameter's own type, so the same text can give different value
// objects for two parameters.
int32_t RepParamInstanceCreateString(RepParamInstanceO** instance, RepParamO* param, const char* text) {
    if (instance == nullptr || !ObjCheckType(param, REP_PARAM_MAGIC))
        return 0;
    void* value = nullptr;
    if (RepEncodeData(&value, text, param->type) != 1) {
        ModuleTrace(4, 1, TRACE_NORMAL, "Cannot encode value for parameter '%s' (Value was '%s')",
                    hv::orNull(param->name), hv::orNull(text));
        return 0;
    }
    int32_t made = RepParamInstanceCreate(instance, param, value);
    // The instance holds its own reference by now, so the one from encoding is dropped here. If
    // the creation failed, this is what frees the value.
    ObjRelease(&value);
    return made;
}

// Each instance shares the default value object of its parameter. Merging options later swaps the
// pointer in the instance and leaves that object alone, so the parameter keeps its default.
int32_t RepCreateDefaultParamInstances(ListO** list, ListO* params) {
    if (list == nullptr || !ObjCheckType(params, LIST_MAGIC))
        return 0;
    ScopedObject<ListO> out;
    if (ListCreateFromPool(out.out(), REP_PARAM_INSTANCE_MAGIC, MemGetDefaultPoolId()) != 1)
        return 0;
    for (ListNodeO* node = params->first; node != nullptr; node = node->next) {
        auto* param = static_cast<RepParamO*>(node->item);
        RepParamInstanceO* instance = nullptr;
        if (!ObjCheckType(param, REP_PARAM_MAGIC) ||
            RepParamInstanceCreate(&instance, param, param->defaultValue) != 1 ||
            ListPushLastItem(out.p, &instance) != 1)
            return 0;
    }
    *list = out.take();
    return 1;
}

int32_t RepFindParamInstanceInList(RepParamInstanceO** instance, ListO* list, const char* name) {
    RepParamInstanceO* found = findInstance(list, name);
    if (found == nullptr)
        return 0;
    if (instance != nullptr) {
        ObjIncRefCount(found);
        *instance = found;
    }
    return 1;
}

// The set starts with an empty option list, which gives a later merge something to add to.
RepParamsO* RepParamsAlloc(void) {
    ScopedObject<RepParamsO> params;
    if (!ObjCreate(params.out(), RepParamsO, REP_PARAMS_MAGIC, REP_PARAMS_FORMAT, MemGetDefaultPoolId()) ||
        ListCreateFromPool(&params.p->outputOptions, REP_PARAM_INSTANCE_MAGIC, MemGetDefaultPoolId()) != 1)
        return nullptr;
    // -1 marks an output type that has not been set; the getter returns the same number for an
    // object that is not a parameter set.
    params.p->outputType = -1;
    return params.take();
}

// Makes a getter and a setter for one text field. Both go through getText and setText, so the
// rules on borrowing and on null text hold for all the fields below.
#define HV_REP_PARAMS_TEXT(Name, field)                                                                      \
    const char* RepParamsGet##Name(RepParamsO* params) {                                                     \
        return getText(params, &RepParamsO::field);                                                          \
    }                                                                                                        \
    int32_t RepParamsSet##Name(RepParamsO* params, const char* text) {                                       \
        return setText(params, &RepParamsO::field, text);                                                    \
    }
HV_REP_PARAMS_TEXT(Class, className)
HV_REP_PARAMS_TEXT(Include, include)
HV_REP_PARAMS_TEXT(Exclude, exclude)
HV_REP_PARAMS_TEXT(Condition, condition)
HV_REP_PARAMS_TEXT(Sort, sort)
HV_REP_PARAMS_TEXT(Format, format)
HV_REP_PARAMS_TEXT(Server, server)
HV_REP_PARAMS_TEXT(OtherFields, otherFields)
HV_REP_PARAMS_TEXT(HeaderName, headerName)
HV_REP_PARAMS_TEXT(FooterName, footerName)
HV_REP_PARAMS_TEXT(HeaderText, headerText)
HV_REP_PARAMS_TEXT(FooterText, footerText)
#undef HV_REP_PARAMS_TEXT

#define HV_REP_PARAMS_VALUE(Name, field)                                                                     \
    int32_t RepParamsGet##Name(RepParamsO* params) {                                                         \
        return ObjCheckType(params, REP_PARAMS_MAGIC) ? params->field : 0;                                   \
    }                                                                                                        \
    int32_t RepParamsSet##Name(RepParamsO* params, int32_t value) {                                          \
        if (!ObjCheckType(params, REP_PARAMS_MAGIC))                                                         \
            return 0;                                                                                        \
        params->field = value;                                                                               \
        return 1;                                                                                            \
    }
HV_REP_PARAMS_VALUE(ConditionHits, conditionHits)
HV_REP_PARAMS_VALUE(KeepFiltered, keepFiltered)
#undef HV_REP_PARAMS_VALUE

int32_t RepParamsGetOutputType(RepParamsO* params) {
    // Failure is -1 here, unlike the other integer getters, which return 0.
    return ObjCheckType(params, REP_PARAMS_MAGIC) ? params->outputType : -1;
}

int32_t RepParamsSetOutputType(RepParamsO* params, int32_t type) {
    if (!ObjCheckType(params, REP_PARAMS_MAGIC))
        return 0;
    params->outputType = type;
    return 1;
}

// This setter and the two after it share setObject: the set holds a reference of its own, and null
// clears the field.
int32_t RepParamsSetIncludeIValues(RepParamsO* params, void* values) {
    return setObject(params, &RepParamsO::includeValues, values);
}

int32_t RepParamsSetExcludeIValues(RepParamsO* params, void* values) {
    return setObject(params, &RepParamsO::excludeValues, values);
}

int32_t RepParamsSetConditionIValues(RepParamsO* params, void* values) {
    return setObject(params, &RepParamsO::conditionValues, values);
}

// The caller must release the list. Success with a null list is possible, since a replacing call
// of the setter accepts null. The list is the set's own and not a copy, so changes made to it show
// in the set.
int32_t RepParamsGetOutputOptions(RepParamsO* params, ListO** options) {
    if (options == nullptr || !ObjCheckType(params, REP_PARAMS_MAGIC))
        return 0;
    if (params->outputOptions != nullptr)
        ObjIncRefCount(params->outputOptions);
    *options = params->outputOptions;
    return 1;
}

// Any merge value other than 1 replaces the whole list, and null is then allowed. A merge needs a
// real list and works name by name: options the set holds but the given list lacks keep their
// values.
int32_t RepParamsSetOutputOptions(RepParamsO* params, ListO* options, int32_t merge) {
    if (!ObjCheckType(params, REP_PARAMS_MAGIC))
        return 0;
    if (merge != 1) {
        // The set shares the caller's list from here on, so a later merge into this set alters
        // that same list. Taking the reference first also covers a caller that passes the list
        // already held.
        if (options != nullptr)
            ObjIncRefCount(options);
        ListO* old = params->outputOptions;
        params->outputOptions = options;
        if (old != nullptr)
            ObjRelease(&old);
        return 1;
    }
    if (!ObjCheckType(options, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = options->first; node != nullptr; node = node->next) {
        auto* given = static_cast<RepParamInstanceO*>(node->item);
        if (!ObjCheckType(given, REP_PARAM_INSTANCE_MAGIC) || given->param == nullptr)
            continue;
        // The search runs again for each given option, so one added earlier in this loop is found
        // too. If the given list names an option twice, the second value replaces the first.
        RepParamInstanceO* present = findInstance(params->outputOptions, given->param->name);
        if (present != nullptr) {
            ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Replace value of param '%s'",
                        hv::orNull(given->param->name));
            // The value is shared between both instances. Its count goes up before the old value
            // is released, because the two may be the same object.
            if (given->value != nullptr)
                ObjIncRefCount(given->value);
            void* old = present->value;
            present->value = given->value;
            if (old != nullptr)
                ObjRelease(&old);
        } else {
            ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Add new param '%s'", hv::orNull(given->param->name));
            // A failed add ends the merge halfway: the options handled before it stay changed.
            if (ListAddLastItem(params->outputOptions, given) != 1)
                return 0;
        }
    }
    return 1;
}

} // extern "C"
