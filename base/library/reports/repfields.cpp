/*
 * NAME
 *      repfields - report fields: fields files, field references, lookups and list
 *      operations
 *
 * DESCRIPTION
 *      A fields file is read whole as a stanza list and examined twice: first its own
 *      [field:NAME] stanzas, then its [borrow:TABLE] stanzas, each of which loads another
 *      table's file from the same directory into this file's list. The caller's list is
 *      touched only once the whole load has succeeded.
 *
 *      The loader keeps the names of the files it is loading; a borrow that leads back to
 *      one of them fails the load with a trace, so a borrowing loop costs one level per file
 *      and never runs the stack out. A table name is used as a file name only when it is a
 *      leaf name.
 *
 *      Field references are scanned byte by byte: a name is a run of ASCII letters and
 *      digits, so no character of another encoding can ever be part of one.
 */
#include "reports/repfields.h"

#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/reputil.h"

HV_TRACE_MODULE("RPTFIELDS")

namespace {

using hv::PoolString;
using hv::ScopedObject;

struct TypeName {
    const char* keyword;
    const char* longName;
    int32_t longId;
    const char* shortName;
    int32_t shortId;
};

/* Note the crossed catalogue ids of the long names of types 13 and 14. */
const TypeName kTypes[REP_TYPE_COUNT] = {
    {"integer", "Integer", 960, "Integer", 977},
    {"string", "String", 961, "String", 978},
    {"boolean", "Boolean", 962, "Boolean", 979},
    {"date", "Date", 963, "Date", 980},
    {"time", "Time", 964, "Time", 981},
    {"timepassed", "Time passed", 965, "Time passed", 982},
    {"hdwmycount", "Hour/day/week/month/year count", 966, "HDWMY count", 983},
    {"selectiontree", "Selection tree", 967, "Selection tree", 984},
    {"daysinweek", "Days in a week", 968, "Days in week", 985},
    {"daysinmonth", "Days in a month", 969, "Days in month", 986},
    {"weeksinmonth", "Weeks in a month", 970, "Weeks in month", 987},
    {"pluginscreen", "Plugin screen", 971, "Plugin screen", 988},
    {"int64", "Large integer", 972, "Large integer", 989},
    {"systime", "System time", 974, "System time", 990},
    {"unique", "Unique ID", 973, "Unique", 991},
    {"datacount", "Data Count", 975, "Data count", 992},
};

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

size_t nameRun(const char* text) {
    size_t n = 0;
    while (isNameChar(text[n]))
        n++;
    return n;
}

std::string lower(const char* text) {
    std::string out(text != nullptr ? text : "");
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool sameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && StrCompareNoCase(a, b) == 0;
}

/* spells - the field's whole name is the n characters at text, without regard to case */
bool spells(const RepFieldO* field, const char* text, size_t n) {
    return field->name != nullptr && strlen(field->name) == n &&
           StrCompareRangeNoCase(field->name, text, int32_t(n)) == 0;
}

bool isField(const void* item) {
    return ObjCheckType(item, REP_FIELD_MAGIC) != 0;
}

/* findRange - the first field of the list whose whole name is the n characters at text */
RepFieldO* findRange(ListO* list, const char* text, size_t n, int32_t* index) {
    if (!ObjCheckType(list, LIST_MAGIC) || n == 0)
        return nullptr;
    int32_t i = 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next, i++) {
        auto* field = static_cast<RepFieldO*>(node->item);
        if (isField(field) && spells(field, text, n)) {
            if (index != nullptr)
                *index = i;
            return field;
        }
    }
    return nullptr;
}

RepFieldO* findName(ListO* list, const char* name) {
    return name != nullptr ? findRange(list, name, strlen(name), nullptr) : nullptr;
}

/* FieldIndex - a list's fields by their names with every ASCII letter folded, each bucket in
   list order, for many lookups in one list: a lookup answers as findRange does, since a name
   that spells a text folds to the same key, and the bucket is then searched with spells. The
   index is made at its first lookup; fields appended to the list later are given with add. */
class FieldIndex {
public:
    explicit FieldIndex(ListO* list) : list_(list) {}

    RepFieldO* find(const char* text, size_t n) {
        if (!ObjCheckType(list_, LIST_MAGIC) || n == 0)
            return nullptr;
        if (!built_) {
            for (ListNodeO* node = list_->first; node != nullptr; node = node->next)
                add(static_cast<RepFieldO*>(node->item));
            built_ = true;
        }
        auto bucket = buckets_.find(key(text, n));
        if (bucket != buckets_.end())
            for (RepFieldO* field : bucket->second)
                if (spells(field, text, n))
                    return field;
        return nullptr;
    }

    RepFieldO* find(const char* name) { return name != nullptr ? find(name, strlen(name)) : nullptr; }
    RepFieldO* operator()(const char* text, size_t n) { return find(text, n); }

    /* add - a field appended to the list after the index was made (or while it is made) */
    void add(RepFieldO* field) {
        if (isField(field) && field->name != nullptr && field->name[0] != '\0')
            buckets_[key(field->name, strlen(field->name))].push_back(field);
    }

    bool built() const { return built_; }

private:
    static std::string key(const char* text, size_t n) {
        std::string out(text, n);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        return out;
    }

    ListO* list_;
    bool built_ = false;
    std::unordered_map<std::string, std::vector<RepFieldO*>> buckets_;
};

/* skipAt - at "%": the position after a sequence that is never a reference, or null */
const char* skipNonReference(const char* at) {
    const char next = at[1];
    if (next == '%' || next == '"' || next == '\'')
        return at + 2;
    if (next == '\\')
        return at[2] != '\0' ? at + 3 : at + 2;
    return nullptr;
}

/* ---- the loader ---- */

struct Loader {
    std::string directory;
    bool flat = false;
    std::set<std::string> loading; /* lower-case names of the files being loaded */
};

bool hasKey(const StnzT* stanza, const char* keyword) {
    return StnzGetKey(nullptr, stanza, keyword) == 1;
}

std::string stringKey(const StnzT* stanza, const char* keyword) {
    PoolString value;
    StnzGetString(stanza, keyword, nullptr, &value.p);
    return value.p != nullptr ? std::string(value.p) : std::string();
}

int32_t integerKey(const StnzT* stanza, const char* keyword) {
    int32_t value = 0;
    StnzGetInteger(stanza, keyword, 0, &value);
    return value;
}

char* localised(const std::string& text, int32_t id) {
    return LocaleGetString(text.c_str(), id);
}

/* fieldFromStanza - the field a [field:NAME] stanza describes; false ends the load */
bool fieldFromStanza(ScopedObject<RepFieldO>& out, const StnzT* stanza, const std::string& name) {
    const char* title = stanza->title != nullptr ? stanza->title : "";
    const std::string niceName = stringKey(stanza, "nicename");
    if (niceName.empty()) {
        ModuleTrace(1, 1, TRACE_NORMAL, "Missing nice name string for field '%s'", title);
        return false;
    }
    if (!hasKey(stanza, "nicenameid")) {
        ModuleTrace(2, 1, TRACE_NORMAL, "Missing nice name id for field '%s'", title);
        return false;
    }
    const std::string description = stringKey(stanza, "description");
    if (description.empty()) {
        ModuleTrace(3, 1, TRACE_NORMAL, "Missing description string for field '%s'", title);
        return false;
    }
    if (!hasKey(stanza, "descriptionid")) {
        ModuleTrace(4, 1, TRACE_NORMAL, "Missing description id for field '%s'", title);
        return false;
    }
    const int32_t characters = integerKey(stanza, "characters");
    if (characters == 0) {
        ModuleTrace(5, 1, TRACE_NORMAL, "Failed to get char count for field '%s'", title);
        return false;
    }
    const std::string typeName = stringKey(stanza, "type");
    if (typeName.empty()) {
        ModuleTrace(6, 1, TRACE_NORMAL, "Failed to get field type for '%s'", title);
        return false;
    }
    int32_t type = -1;
    for (int32_t i = 0; i < REP_TYPE_COUNT && type < 0; i++)
        if (StrCompareNoCase(typeName.c_str(), kTypes[i].keyword) == 0)
            type = i;
    if (type < 0) {
        ModuleTrace(7, 1, TRACE_NORMAL, "Failed to convert type '%s' for field '%s'", typeName.c_str(),
                    title);
        return false;
    }
    int32_t mustStartLine = 0, primaryIndex = 0;
    StnzGetBoolean(stanza, "muststartline", 0, &mustStartLine);
    StnzGetBoolean(stanza, "primaryindex", 0, &primaryIndex);
    std::string compactName = stringKey(stanza, "compactname");
    int32_t compactId = integerKey(stanza, "nicenameid");
    if (!compactName.empty()) {
        if (!hasKey(stanza, "compactnameid")) {
            ModuleTrace(8, 1, TRACE_NORMAL, "Compact name id missing for field '%s'", title);
            return false;
        }
        compactId = integerKey(stanza, "compactnameid");
    } else {
        compactName = niceName;
    }
    const std::string group = stringKey(stanza, "group");
    if (!group.empty() && !hasKey(stanza, "groupid")) {
        ModuleTrace(9, 1, TRACE_NORMAL, "Missing group ID for field '%s'", title);
        return false;
    }
    if (!ObjCreate(out.out(), RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()))
        return false;
    RepFieldO* field = out.p;
    field->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    field->niceName = localised(niceName, integerKey(stanza, "nicenameid"));
    field->compactName = localised(compactName, compactId);
    field->group = group.empty() ? nullptr : localised(group, integerKey(stanza, "groupid"));
    field->description = localised(description, integerKey(stanza, "descriptionid"));
    field->characters = characters;
    field->type = type;
    field->nameLength = StrCharCount(field->name);
    field->mustStartLine = mustStartLine != 0;
    field->primaryIndex = primaryIndex != 0;
    return field->name != nullptr;
}

bool isCategory(const StnzT* stanza, const char* category) {
    return stanza->category != nullptr && StrCompareNoCase(stanza->category, category) == 0;
}

bool loadFile(Loader& loader, const char* table, const std::string& prefix, ListO* into, ListO* gathered);

/* ownFields - the first pass: the file's own field stanzas into list */
bool ownFields(Loader& loader, ListO* stanzas, const std::string& prefix, ListO* list, ListO* gathered) {
    for (ListNodeO* node = stanzas->first; node != nullptr; node = node->next) {
        const StnzT* stanza = ObjGetStanza(node->item);
        if (stanza == nullptr || !isCategory(stanza, "field"))
            continue;
        const std::string name = prefix + (stanza->title != nullptr ? stanza->title : "");
        ScopedObject<RepFieldO> field;
        if (!fieldFromStanza(field, stanza, name))
            return false;
        if (findName(list, name.c_str()) != nullptr ||
            (gathered != nullptr && findName(gathered, name.c_str()) != nullptr)) {
            ModuleTrace(10, 0, TRACE_LIBNORMAL, "Reject duplicate field '%s'", name.c_str());
            continue;
        }
        RepFieldO* base = nullptr;
        const std::string derivedFrom = loader.flat ? std::string() : stringKey(stanza, "derivedfrom");
        if (!derivedFrom.empty()) {
            base = findName(list, (prefix + derivedFrom).c_str());
            if (base == nullptr)
                ModuleTrace(11, 0, TRACE_LIBNORMAL,
                            "Failed to find derived-from field '%s' in list of allready loaded fields",
                            (prefix + derivedFrom).c_str());
        }
        if (field.p->primaryIndex && list->first != nullptr &&
            static_cast<RepFieldO*>(list->first->item)->primaryIndex) {
            ModuleTrace(
                12, 0, TRACE_LIBNORMAL,
                "Warning - field '%s' cannot be primary index field. Allready have primary index field "
                "'%s' in file",
                name.c_str(), static_cast<RepFieldO*>(list->first->item)->name);
            field.p->primaryIndex = 0;
        }
        bool added = false;
        if (base != nullptr) {
            if (base->derivedFields == nullptr &&
                !ListCreateFromPool(&base->derivedFields, REP_FIELD_MAGIC, MemGetDefaultPoolId()))
                return false;
            added = ListPushLastItem(base->derivedFields, &field.p) == 1;
        } else if (field.p->primaryIndex) {
            added = ListPushFirstItem(list, &field.p) == 1;
        } else {
            added = ListPushLastItem(list, &field.p) == 1;
        }
        if (!added)
            return false;
    }
    return true;
}

/* borrowedFields - the second pass: every borrow stanza's file into list */
bool borrowedFields(Loader& loader, ListO* stanzas, const std::string& prefix, ListO* list) {
    for (ListNodeO* node = stanzas->first; node != nullptr; node = node->next) {
        const StnzT* stanza = ObjGetStanza(node->item);
        if (stanza == nullptr || !isCategory(stanza, "borrow"))
            continue;
        if (!hasKey(stanza, "prepend"))
            return false;
        const std::string inner = prefix + stringKey(stanza, "prepend");
        if (!loadFile(loader, stanza->title, inner, list, list)) {
            ModuleTrace(13, 1, TRACE_NORMAL, "Failed to load borrowed fields");
            return false;
        }
    }
    return true;
}

bool loadFile(Loader& loader, const char* table, const std::string& prefix, ListO* into, ListO* gathered) {
    if (!hv::IsLeafName(table)) {
        ModuleTrace(14, 1, TRACE_NORMAL, "Refusing fields of table '%s': not a plain table name",
                    hv::orNull(table));
        return false;
    }
    const std::string name = lower(table);
    if (!loader.loading.insert(name).second) {
        ModuleTrace(15, 1, TRACE_NORMAL, "Fields file '%sfields' borrows from itself; not loaded again",
                    name.c_str());
        return false;
    }
    struct Leave {
        Loader& loader;
        const std::string& name;
        ~Leave() { loader.loading.erase(name); }
    } leave{loader, name};

    const std::string path = loader.directory + "/" + name + "fields";
    ScopedObject<ListO> stanzas;
    if (StnzLoadStanzaListFromFile(stanzas.out(), path.c_str()) != 1) {
        ModuleTrace(16, 1, TRACE_NORMAL, "Could not open file '%s' containing possible fields for table",
                    (name + "fields").c_str());
        return false;
    }
    ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()))
        return false;
    if (!ownFields(loader, stanzas.p, prefix, list.p, gathered) || list.p->count == 0) {
        ModuleTrace(17, 1, TRACE_NORMAL, "Failed to load/process poss fields list");
        return false;
    }
    auto* first = static_cast<RepFieldO*>(list.p->first->item);
    if (first->primaryIndex)
        ModuleTrace(18, 0, TRACE_LIBVERBOSE, "Loaded primary index field '%s'", first->name);
    if (!borrowedFields(loader, stanzas.p, prefix, list.p))
        return false;
    return ListAppend(into, list.p) == 1;
}

/* ---- scanning ---- */

/* scan - the next reference in the text: REP_FIELD_FOUND, REP_FIELD_BAD or REP_FIELD_NONE */
template <typename Lookup>
int32_t scan(const char* text, Lookup&& lookup, RepFieldO** field, const char** position, size_t* length) {
    for (const char* at = strchr(text, '%'); at != nullptr; at = strchr(at, '%')) {
        if (const char* after = skipNonReference(at)) {
            at = after;
            continue;
        }
        const size_t n = nameRun(at + 1);
        *position = at + 1;
        *length = n;
        *field = lookup(at + 1, n);
        return *field != nullptr ? REP_FIELD_FOUND : REP_FIELD_BAD;
    }
    return REP_FIELD_NONE;
}

const char* sortKey(const RepFieldO* field, bool byNiceName) {
    const char* key = byNiceName ? field->niceName : field->name;
    return key != nullptr ? key : "";
}

} // namespace

extern "C" {

/* ---- loading ---- */

/* RepLoadTableFieldsFromDir - a table's fields from the fields file in a directory */
int32_t RepLoadTableFieldsFromDir(const char* table, const char* directory, ListO* list, int32_t flat) {
    if (directory == nullptr || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    Loader loader;
    loader.directory = directory;
    loader.flat = flat != 0;
    return loadFile(loader, table, std::string(), list, nullptr) ? 1 : 0;
}

/* RepLoadTableFields - a table's fields from the reports directory's fields directory */
int32_t RepLoadTableFields(const char* table, ListO* list, int32_t flat) {
    PoolString directory;
    if (!RepPathBuild(&directory.p, "fields", nullptr))
        return 0;
    return RepLoadTableFieldsFromDir(table, directory.p, list, flat);
}

/* RepGetFieldTypeInfo - the sixteen type ids with their short names */
int32_t RepGetFieldTypeInfo(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), REP_FIELD_TYPE_INFO_MAGIC, MemGetDefaultPoolId()))
        return 0;
    for (int32_t type = 0; type < REP_TYPE_COUNT; type++) {
        ScopedObject<RepFieldTypeInfoO> info;
        if (!ObjCreate(info.out(), RepFieldTypeInfoO, REP_FIELD_TYPE_INFO_MAGIC, REP_FIELD_TYPE_INFO_FORMAT,
                       MemGetDefaultPoolId()))
            return 0;
        info.p->type = type;
        info.p->shortName = LocaleGetString(kTypes[type].shortName, kTypes[type].shortId);
        if (info.p->shortName == nullptr || ListPushLastItem(list.p, &info.p) != 1)
            return 0;
    }
    *out = list.take();
    return 1;
}

/* RepGetFieldTypeInfoFromList - the entry of a type id */
int32_t RepGetFieldTypeInfoFromList(RepFieldTypeInfoO** info, ListO* list, int32_t type) {
    if (info == nullptr || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    *info = nullptr;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<RepFieldTypeInfoO*>(node->item);
        if (ObjCheckType(entry, REP_FIELD_TYPE_INFO_MAGIC) && entry->type == type) {
            ObjIncRefCount(entry);
            *info = entry;
            return 1;
        }
    }
    return 0;
}

/* RepGetFieldTypeString - the long name of a type */
const char* RepGetFieldTypeString(int32_t type) {
    if (type < 0 || type >= REP_TYPE_COUNT)
        return LocaleGetStaticString("Unknown", 976);
    return LocaleGetStaticString(kTypes[type].longName, kTypes[type].longId);
}

/* ---- lookups ---- */

/* RepFindFieldInList - a field by its whole name */
int32_t RepFindFieldInList(RepFieldO** field, const char* name, ListO* list) {
    RepFieldO* found = findName(list, name);
    if (found == nullptr)
        return 0;
    if (field != nullptr) {
        ObjIncRefCount(found);
        *field = found;
    }
    return 1;
}

/* RepFindFieldInListFromNiceName - a field by its nice name */
int32_t RepFindFieldInListFromNiceName(RepFieldO** field, const char* niceName, ListO* list) {
    if (niceName == nullptr || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* candidate = static_cast<RepFieldO*>(node->item);
        if (isField(candidate) && sameName(candidate->niceName, niceName)) {
            if (field != nullptr) {
                ObjIncRefCount(candidate);
                *field = candidate;
            }
            return 1;
        }
    }
    return 0;
}

/* RepGetFieldIndexAndType - index and type of the field named at the start of the text */
int32_t RepGetFieldIndexAndType(int32_t* index, int32_t* type, const char* text, ListO* list) {
    if (text == nullptr)
        return 0;
    if (*text == '%')
        text++;
    int32_t at = 0;
    RepFieldO* field = findRange(list, text, nameRun(text), &at);
    if (field == nullptr)
        return 0;
    if (index != nullptr)
        *index = at;
    if (type != nullptr)
        *type = field->type;
    return 1;
}

/* RepGetFieldIndex - index of the field named at the start of the text */
int32_t RepGetFieldIndex(int32_t* index, const char* text, ListO* list) {
    return RepGetFieldIndexAndType(index, nullptr, text, list);
}

/* RepGetAllFieldsString - every field name followed by a line feed */
char* RepGetAllFieldsString(ListO* list) {
    std::string all;
    if (ObjCheckType(list, LIST_MAGIC))
        for (ListNodeO* node = list->first; node != nullptr; node = node->next)
            if (isField(node->item))
                all.append(hv::orNull(static_cast<RepFieldO*>(node->item)->name)).push_back('\n');
    return StrDuplicateIntoPool(all.c_str(), MemGetDefaultPoolId());
}

/* ---- references ---- */

/* RepFindField - the next field reference of the text */
int32_t RepFindField(RepFieldO** field, const char* text, const char** position, int32_t* length,
                     ListO* list) {
    if (text == nullptr)
        return REP_FIELD_NONE;
    RepFieldO* found = nullptr;
    const char* at = nullptr;
    size_t n = 0;
    const int32_t result = scan(
        text, [list](const char* name, size_t length) { return findRange(list, name, length, nullptr); },
        &found, &at, &n);
    if (result == REP_FIELD_NONE)
        return result;
    if (position != nullptr)
        *position = at;
    if (result == REP_FIELD_FOUND) {
        if (length != nullptr)
            *length = int32_t(n);
        if (field != nullptr) {
            ObjIncRefCount(found);
            *field = found;
        }
    }
    return result;
}

/* RepGetFieldChars - the width suffix of the reference whose name starts at the position */
int32_t RepGetFieldChars(const char* position) {
    if (position == nullptr)
        return 0;
    const char* at = position + nameRun(position);
    if (at[0] != ':' || at[1] != ':')
        return 0;
    int64_t width = 0;
    for (at += 2; *at >= '0' && *at <= '9'; at++) {
        width = width * 10 + (*at - '0');
        /* A width no output could use counts as no width at all. */
        if (width > 0xffff)
            return 0;
    }
    return int32_t(width);
}

/* RepMoveAfterField - the position after a name, its width suffix and one blank */
const char* RepMoveAfterField(const char* position) {
    if (position == nullptr)
        return nullptr;
    const char* at = position + nameRun(position);
    if (at[0] == ':' && at[1] == ':') {
        at += 2;
        while (*at >= '0' && *at <= '9')
            at++;
    } else if (at[0] == ':') {
        at++;
    }
    if (*at == ' ')
        at++;
    return at;
}

/* RepFieldsInString - the fields referred to in a text, setting each one's width in use */
int32_t RepFieldsInString(ListO** out, const char* text, ListO* fields) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()))
        return 0;
    FieldIndex index(fields);
    for (const char* at = text; at != nullptr && *at != '\0';) {
        RepFieldO* field = nullptr;
        const char* name = nullptr;
        size_t n = 0;
        const int32_t result = scan(at, index, &field, &name, &n);
        if (result == REP_FIELD_NONE)
            break;
        if (result == REP_FIELD_BAD) {
            ModuleTrace(20, 1, TRACE_NORMAL, "String contains bad field.  at '%s'", name - 1);
            return REP_FIELD_BAD;
        }
        const int32_t width = RepGetFieldChars(name);
        field->widthInUse = width != 0 ? width : field->characters;
        if (ListAddLastItem(list.p, field) != 1)
            return 0;
        at = RepMoveAfterField(name);
    }
    *out = list.take();
    return REP_FIELD_FOUND;
}

/* RepFieldAt - a reference to a field of the list starts at the position */
int32_t RepFieldAt(RepFieldO** field, const char* position, ListO* list) {
    if (position == nullptr || position[0] != '%' || position[1] == '%' || position[1] == '\\')
        return 0;
    RepFieldO* found = findRange(list, position + 1, nameRun(position + 1), nullptr);
    if (found == nullptr)
        return 0;
    if (field != nullptr) {
        ObjIncRefCount(found);
        *field = found;
    }
    return 1;
}

/* RepAtFieldName - the same test without the field */
int32_t RepAtFieldName(const char* position, ListO* list) {
    return RepFieldAt(nullptr, position, list);
}

/* RepSkipControlSequence - at "%", the position after the whole sequence */
const char* RepSkipControlSequence(const char* position) {
    if (position == nullptr || *position != '%')
        return position;
    if (position[1] == '%')
        return position + 2;
    if (position[1] == '\\')
        return position[2] != '\0' ? position + 3 : position + 2;
    return position + 1;
}

/* RepCheckInvalidFields - every unknown name the text refers to, joined by blank lines */
int32_t RepCheckInvalidFields(char** bad, const char* text, ListO* list) {
    if (bad != nullptr)
        *bad = nullptr;
    if (!ObjCheckType(list, LIST_MAGIC) || list->count == 0) {
        ModuleTrace(21, 1, TRACE_NORMAL, "List of possible fileds was invalid");
        return 0;
    }
    if (text == nullptr || *text == '\0') {
        ModuleTrace(22, 1, TRACE_NORMAL, "Selection string is NULL");
        return 0;
    }
    std::string names;
    bool found = false;
    FieldIndex index(list);
    for (const char* at = text; *at != '\0';) {
        RepFieldO* field = nullptr;
        const char* name = nullptr;
        size_t n = 0;
        const int32_t result = scan(at, index, &field, &name, &n);
        if (result == REP_FIELD_NONE)
            break;
        if (result == REP_FIELD_BAD) {
            if (found)
                names += "\n\n";
            names.append(name, n);
            found = true;
        }
        at = name + n;
    }
    ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Finished with Invalid Fields '%s'", names.c_str());
    if (found && bad != nullptr)
        *bad = StrDuplicateIntoPool(names.c_str(), MemGetDefaultPoolId());
    return found ? 1 : 0;
}

/* ---- list operations ---- */

/* RepSortFieldsAlphabetically - a new list of the fields in name or nice-name order */
int32_t RepSortFieldsAlphabetically(ListO** out, ListO* list, int32_t byNiceName) {
    if (out == nullptr || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    *out = nullptr;
    std::vector<RepFieldO*> fields;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (!isField(node->item)) {
            ModuleTrace(30, 1, TRACE_NORMAL, "Bad field object when sorting fields list. Obj is of type '%s'",
                        hv::orNull(ObjNameFromObject(node->item)));
            return 0;
        }
        fields.push_back(static_cast<RepFieldO*>(node->item));
    }
    const bool nice = byNiceName == 1;
    std::stable_sort(fields.begin(), fields.end(), [nice](const RepFieldO* a, const RepFieldO* b) {
        return StrCompareNoCase(sortKey(a, nice), sortKey(b, nice)) < 0;
    });
    ScopedObject<ListO> sorted;
    if (!ListCreateFromPool(sorted.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()))
        return 0;
    for (RepFieldO* field : fields)
        if (ListAddLastItem(sorted.p, field) != 1)
            return 0;
    *out = sorted.take();
    return 1;
}

/* RepFieldInsertAlphabetically - inserts a field by display key; its 1-based position */
int32_t RepFieldInsertAlphabetically(ListO* list, RepFieldO* field) {
    if (!ObjCheckType(list, LIST_MAGIC) || !isField(field))
        return 0;
    auto key = [](const RepFieldO* f) { return f->niceName != nullptr ? f->niceName : hv::orNull(f->name); };
    int32_t position = 1;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next, position++) {
        auto* item = static_cast<RepFieldO*>(node->item);
        if (isField(item) && StrCompareNoCase(key(item), key(field)) > 0)
            return ListInsertBefore(node, field) == 1 ? position : 0;
    }
    return ListAddLastItem(list, field) == 1 ? position : 0;
}

/* RepAddAnyNewFields - copies of the source fields that neither have nor result holds */
int32_t RepAddAnyNewFields(ListO* result, ListO* have, ListO* source) {
    if (!ObjCheckType(result, LIST_MAGIC) || !ObjCheckType(source, LIST_MAGIC))
        return 0;
    FieldIndex had(have), added(result);
    for (ListNodeO* node = source->first; node != nullptr; node = node->next) {
        auto* field = static_cast<RepFieldO*>(node->item);
        if (!isField(field) || had.find(field->name) != nullptr || added.find(field->name) != nullptr)
            continue;
        ModuleTrace(31, 0, TRACE_LIBVERBOSE, "RepAddAnyNewFields() - adding field '%s' to results list",
                    field->name);
        ScopedObject<RepFieldO> copy;
        if (ObjDuplicateObject(copy.out(), field, 0) != 1)
            return 0;
        RepFieldO* kept = copy.p;
        if (ListPushLastItem(result, &copy.p) != 1)
            return 0;
        if (added.built())
            added.add(kept);
    }
    return 1;
}

/* RepCountAbsentFields - the fields of b whose names a lacks */
int32_t RepCountAbsentFields(ListO* a, ListO* b) {
    int32_t absent = 0;
    FieldIndex inA(a);
    if (ObjCheckType(b, LIST_MAGIC))
        for (ListNodeO* node = b->first; node != nullptr; node = node->next)
            if (isField(node->item) && inA.find(static_cast<RepFieldO*>(node->item)->name) == nullptr)
                absent++;
    return absent;
}

/* RepFieldsAreSame - same name, type and primary-index flag */
int32_t RepFieldsAreSame(const RepFieldO* a, const RepFieldO* b) {
    if (!isField(a) || !isField(b))
        return REP_FORMATS_DIFFERENT;
    return sameName(a->name, b->name) && a->type == b->type &&
                   (a->primaryIndex != 0) == (b->primaryIndex != 0)
               ? REP_FORMATS_SAME
               : REP_FORMATS_DIFFERENT;
}

/* RepCompareFormats - how two field lists relate */
int32_t RepCompareFormats(ListO* a, ListO* b) {
    if (!ObjCheckType(a, LIST_MAGIC) || !ObjCheckType(b, LIST_MAGIC))
        return REP_FORMATS_UNRELATED;
    int32_t found = 0;
    bool inStep = true;
    ListNodeO* other = b->first;
    for (ListNodeO* node = a->first; node != nullptr; node = node->next) {
        auto* field = static_cast<RepFieldO*>(node->item);
        if (!isField(field)) {
            inStep = false;
            continue;
        }
        if (inStep && other != nullptr && isField(other->item) &&
            sameName(field->name, static_cast<RepFieldO*>(other->item)->name)) {
            found++;
            other = other->next;
            continue;
        }
        inStep = false;
        if (RepGetFieldIndex(nullptr, field->name, b))
            found++;
    }
    const int32_t countA = a->count, countB = b->count;
    if (found == countA && countA == countB)
        return inStep ? REP_FORMATS_SAME : REP_FORMATS_REORDERED;
    if (found == countA && countB > countA)
        return REP_FORMATS_SECOND_LONGER;
    if (found == countB && countA > countB)
        return REP_FORMATS_FIRST_LONGER;
    return REP_FORMATS_UNRELATED;
}

/* RepExpandDerivedFields - a new list in which every field is followed by its derived fields */
int32_t RepExpandDerivedFields(ListO** out, ListO* list) {
    if (out == nullptr || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    *out = nullptr;
    ScopedObject<ListO> expanded;
    if (!ListCreateFromPool(expanded.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()))
        return 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* field = static_cast<RepFieldO*>(node->item);
        if (!isField(field) || ListAddLastItem(expanded.p, field) != 1)
            return 0;
        if (field->derivedFields != nullptr && ListAppend(expanded.p, field->derivedFields) != 1)
            return 0;
    }
    *out = expanded.take();
    return 1;
}

/* RepMergeDerivedFields - gives target fields the derived fields their source namesakes have */
int32_t RepMergeDerivedFields(ListO* target, ListO* source) {
    if (!ObjCheckType(target, LIST_MAGIC) || !ObjCheckType(source, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = source->first; node != nullptr; node = node->next) {
        auto* from = static_cast<RepFieldO*>(node->item);
        RepFieldO* to = isField(from) ? findName(target, from->name) : nullptr;
        if (to == nullptr || from->derivedFields == nullptr)
            continue;
        for (ListNodeO* d = from->derivedFields->first; d != nullptr; d = d->next) {
            auto* derived = static_cast<RepFieldO*>(d->item);
            if (to->derivedFields != nullptr && findName(to->derivedFields, derived->name) != nullptr)
                continue;
            if (to->derivedFields == nullptr &&
                !ListCreateFromPool(&to->derivedFields, REP_FIELD_MAGIC, MemGetDefaultPoolId()))
                return 0;
            ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Add derived field '%s' to field '%s'", derived->name,
                        to->name);
            if (ListAddLastItem(to->derivedFields, derived) != 1)
                return 0;
        }
    }
    return 1;
}

} // extern "C"
