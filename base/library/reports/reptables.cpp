/*
 * NAME
 *      reptables - the report table registry, table extraction and merge, and record
 *      conversion between field layouts
 *
 * DESCRIPTION
 *      The registry lives only in reptables.cfg: every call reads the file anew and a
 *      registration rewrites it whole through the stanza files' safe rewrite, so a failed
 *      save leaves the old file.
 *
 *      Every conversion resolves field positions once, into copy entries (which source
 *      value) and placement entries (where it goes), and then converts each record in one
 *      forward pass over its source values. A merge reads the key items of every merged
 *      record once, before the nested scan, so that the scan only compares values.
 */
#include "reports/reptables.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("REPTABLL")

namespace {

using hv::PoolString;
using hv::ScopedObject;

// Counts copied records in RepTableFromTable but examined candidate records in RepMergeTables, so
// the callback interval means different amounts of work in the two.
constexpr int32_t kProgressEvery = 5000;

// One step of a conversion: which source value to take. fillRecord walks the source values forward
// once, so a series of entries must have ascending source positions; several entries may share one
// position, for instance a field and its derived fields.
struct CopyEntry {
    int32_t source;      /* 1-based position in the source layout */
    int32_t parentType;  /* type of the source field (derived entries) */
    int32_t derived;     /* 0 the field itself, k its k-th derived field */
    int32_t derivedType; /* type of the derived field */
};

// Where the value of the copy entry with the same index goes. The position is valid at the moment
// of that step, after the earlier steps have already inserted their items, so placements must be
// replayed in the order in which placeFields produced them.
struct Placement {
    int32_t kind;     /* 0 first, 1 last, 2 before position, 3 replace at position */
    int32_t position; /* 1-based, kinds 2 and 3 */
    int32_t rank;     /* order rank of the placed field */
};

// A conversion plan keeps both arrays as raw bytes in data fields, and RepRecordFromRecord casts
// them back to these types, so the layouts must hold no padding or pointers.
static_assert(sizeof(CopyEntry) == 16 && sizeof(Placement) == 12, "entries are 32-bit words");

// A null text becomes an empty string, and the result is a separate pool string that does not
// depend on the source text staying alive.
char* copyOut(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

// Folds ASCII letters alone and leaves other bytes as they are, so the result does not depend on
// the locale.
std::string lower(const char* text) {
    std::string out(text != nullptr ? text : "");
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// A null name matches nothing, not even another null, so unnamed items can never be taken for each
// other.
bool sameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && StrCompareNoCase(a, b) == 0;
}

/* itemName - the name an item of a wanted or order list carries as its first field */
const char* itemName(const void* item) {
    // Wanted and order lists may hold different object types, so the item is checked at run time
    // instead of being cast to one type.
    if (item == nullptr || !ObjHasValidGlobalMagic(item))
        return nullptr;
    const char* format = ObjGetDescriptor(item);
    // The first member is read as a string pointer only when the descriptor starts with 's';
    // without this test another kind of first member would be dereferenced as text.
    if (format == nullptr || format[0] != 's')
        return nullptr;
    return *static_cast<char* const*>(item);
}

// The vector borrows the field pointers without adding references, so the list must outlive it.
// Index i holds the field at 1-based position i + 1. A list that fails the type check gives an
// empty vector.
std::vector<RepFieldO*> fieldsOf(ListO* list) {
    std::vector<RepFieldO*> fields;
    if (ObjCheckType(list, LIST_MAGIC))
        for (ListNodeO* node = list->first; node != nullptr; node = node->next)
            fields.push_back(static_cast<RepFieldO*>(node->item));
    return fields;
}

// The rank is the 1-based position of the first matching item, and items without a readable name
// still use up a number. With order B, A the field A gets rank 2. Without a valid order list every
// field gets the same unlisted rank and so keeps the order in which it was added.
int32_t rankOf(ListO* order, const char* name) {
    if (ObjCheckType(order, LIST_MAGIC)) {
        int32_t rank = 1;
        for (ListNodeO* node = order->first; node != nullptr; node = node->next, rank++)
            if (sameName(itemName(node->item), name))
                return rank;
    }
    return REP_RANK_UNLISTED;
}

// Stores the value pointer without adding a reference, so the caller hands over the one it holds.
bool newRecordField(ScopedObject<RepRecordFieldO>& out, int32_t state, void* value) {
    if (!ObjCreate(out.out(), RepRecordFieldO, REP_RECORD_FIELD_MAGIC, REP_RECORD_FIELD_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    out.p->state = state;
    out.p->value = value;
    return true;
}

bool newRecord(ScopedObject<RepRecordO>& out) {
    return ObjCreate(out.out(), RepRecordO, REP_RECORD_MAGIC, REP_RECORD_FORMAT, MemGetDefaultPoolId()) &&
           ListCreateFromPool(&out.p->values, REP_RECORD_FIELD_MAGIC, MemGetDefaultPoolId());
}

bool newTable(ScopedObject<RepTableO>& out) {
    return ObjCreate(out.out(), RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId()) &&
           ListCreateFromPool(&out.p->fields, REP_FIELD_MAGIC, MemGetDefaultPoolId()) &&
           ListCreateFromPool(&out.p->records, REP_RECORD_MAGIC, MemGetDefaultPoolId());
}

/* sourceField - the field a copy entry takes: the source field or one of its derived fields */
RepFieldO* sourceField(const std::vector<RepFieldO*>& source, const CopyEntry& entry) {
    // The position is 1-based and must already have been resolved against this same layout; there
    // is no range check here.
    RepFieldO* field = source[size_t(entry.source - 1)];
    if (entry.derived == 0)
        return field;
    void* derived = nullptr;
    if (field->derivedFields == nullptr || ListGetNthItem(&derived, field->derivedFields, entry.derived) != 1)
        return nullptr;
    auto* found = static_cast<RepFieldO*>(derived);
    ObjRelease(&derived); /* the derived list keeps its own reference */
    return found;
}

/* placeFields - puts the fields of the copy entries into the layout by order rank */
bool placeFields(ListO* layout, ListO* order, const std::vector<CopyEntry>& copies,
                 const std::vector<RepFieldO*>& source, std::vector<Placement>& placements) {
    // Adds exactly one placement per copy entry, at the same index, while building the layout.
    // Example with order A, B, C and copies arriving as C, A, B: C goes last into the empty
    // layout, A (rank 1) goes first, and B (rank 2) stops at C (rank 3) in position 2, giving kind
    // 2, position 2. The layout is then A, B, C, and replaying the three steps on a record puts
    // its values in the same order.
    for (const CopyEntry& entry : copies) {
        RepFieldO* field = sourceField(source, entry);
        if (field == nullptr)
            return false;
        const int32_t rank = rankOf(order, field->name);
        ScopedObject<RepFieldO> copy;
        // The layout receives a duplicate because the rank is written into it; the source table's
        // own field keeps its rank.
        if (ObjDuplicateObject(copy.out(), field, 0) != 1)
            return false;
        copy.p->orderRank = rank;
        // The ranks in the layout are taken to be ascending, so a field ranked below the first one
        // can go to the front without a walk. An equal rank must walk, since the field may already
        // be present and need replacing.
        const bool walk =
            layout->first == nullptr || static_cast<RepFieldO*>(layout->first->item)->orderRank <= rank;
        if (!walk) {
            if (ListPushFirstItem(layout, &copy.p) != 1)
                return false;
            placements.push_back({0, 0, rank});
            continue;
        }
        int32_t position = 1;
        bool placed = false;
        for (ListNodeO* node = layout->first; node != nullptr && !placed; node = node->next, position++) {
            auto* present = static_cast<RepFieldO*>(node->item);
            // A field already in the layout is not added again: the layout stays as it is and just
            // the value is to be replaced, so a name supplied twice ends up with the value of the
            // later copy entry.
            if (present->orderRank == rank && sameName(present->name, field->name)) {
                placements.push_back({3, position, rank});
                placed = true;
            } else if (present->orderRank > rank) {
                // The walk stops at the first higher rank, so fields of equal rank but different
                // names stay in the order they arrived.
                if (ListInsertBefore(node, copy.p) != 1)
                    return false;
                placements.push_back({2, position, rank});
                placed = true;
            }
        }
        if (!placed) {
            if (ListPushLastItem(layout, &copy.p) != 1)
                return false;
            placements.push_back({1, 0, rank});
        }
    }
    return true;
}

/* applyPlacement - puts one new value item into a record's value list */
bool applyPlacement(ListO* values, const Placement& place, int32_t state, void* value) {
    // Replacing keeps the number of items unchanged, so the positions in later placements stay
    // valid.
    if (place.kind == 3) {
        void* item = nullptr;
        if (ListGetNthItem(&item, values, place.position) != 1)
            return false;
        auto* present = static_cast<RepRecordFieldO*>(item);
        // The old value is released before it is overwritten, because the item is about to hold
        // the reference passed in by the caller.
        if (present->value != nullptr)
            ObjRelease(&present->value);
        present->state = state;
        present->value = value;
        // ListGetNthItem returned an added reference; the list still holds the item after this
        // release.
        ObjRelease(&item);
        return true;
    }
    ScopedObject<RepRecordFieldO> made;
    if (!newRecordField(made, state, value))
        return false;
    switch (place.kind) {
    case 0:
        return ListPushFirstItem(values, &made.p) == 1;
    case 1:
        return ListPushLastItem(values, &made.p) == 1;
    default: {
        ListNodeO* node = nullptr;
        // Kind 2 counts positions in the list as it stands now, with the items of the earlier
        // placements already in it.
        return ListGetNthNode(&node, values, place.position) == 1 && ListInsertBefore(node, made.p) == 1;
    }
    }
}

/* fillRecord - the values of the copy entries from a source record, placed into values */
bool fillRecord(ListO* values, const RepRecordO* source, const CopyEntry* copies, const Placement* places,
                int32_t count) {
    // Both cursors move forward together and are never reset. With source positions 1, 1, 3 the
    // first two entries read the first value and the third entry moves on by two nodes.
    ListNodeO* node = source->values != nullptr ? source->values->first : nullptr;
    int32_t at = 1;
    for (int32_t i = 0; i < count; i++) {
        while (node != nullptr && at < copies[i].source) {
            node = node->next;
            at++;
        }
        // A record with fewer values than the layout promises fails the conversion instead of
        // being filled up with Unknown items.
        if (node == nullptr)
            return false;
        auto* item = static_cast<const RepRecordFieldO*>(node->item);
        int32_t state = item->state;
        void* value = nullptr;
        if (copies[i].derived == 0) {
            // The value is shared with the source record by reference count, not duplicated, so it
            // must not be changed in place through either record.
            if (item->value != nullptr && ObjIncRefCount(item->value))
                value = item->value;
        } else if (item->state == REP_STATE_NORMAL) {
            // A value is derived only from a Normal source item; any other state is carried over
            // with a null value. When deriving fails, the field becomes Unknown and the record is
            // still converted.
            if (RepDeriveValue(&value, copies[i].derivedType, item->value, copies[i].parentType) != 1) {
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to derive value object. Mark field as unknown");
                state = REP_STATE_UNKNOWN;
                value = nullptr;
            }
        }
        if (!applyPlacement(values, places[i], state, value)) {
            // The reference taken or created above still belongs to this function when the
            // placement fails.
            if (value != nullptr)
                ObjRelease(&value);
            return false;
        }
    }
    return true;
}

/* blankFill - Unknown items where a merge found no record */
bool blankFill(ListO* values, const std::vector<Placement>& places) {
    // Replace steps are skipped so that a record without a match keeps the value it already had in
    // that field. Since they add no item, the positions of the remaining steps still hold.
    for (const Placement& place : places)
        if (place.kind != 3 && !applyPlacement(values, place, REP_STATE_UNKNOWN, nullptr))
            return false;
    return true;
}

/* wantedCopies - copy entries of the wanted fields, in ascending source position */
bool wantedCopies(std::vector<CopyEntry>& copies, ListO* wanted, RepTableO* table, bool merge) {
    // No valid wanted list means no copies, which counts as success. One name that is not found
    // fails the whole request.
    if (ObjCheckType(wanted, LIST_MAGIC))
        for (ListNodeO* node = wanted->first; node != nullptr; node = node->next) {
            const char* name = itemName(node->item);
            int32_t position = 0;
            if (!RepFindTableFieldIndex(&position, name, table)) {
                if (merge)
                    ModuleTrace(2, 1, TRACE_NORMAL,
                                "Cannot merge tables - field '%s' not present in merge from table '%s'",
                                hv::orNull(name), hv::orNull(table->name));
                else
                    ModuleTrace(
                        3, 1, TRACE_NORMAL,
                        "Cannot make table from table '%s' as cannot find field '%s' in source table.",
                        hv::orNull(table->name), hv::orNull(name));
                return false;
            }
            copies.push_back({position, 0, 0, 0});
        }
    // Source order is what lets fillRecord read each record in one pass. The sort is stable, so a
    // field wanted twice keeps its entries in the order asked for. The order of the resulting
    // columns does not come from here but from the ranks.
    std::stable_sort(copies.begin(), copies.end(),
                     [](const CopyEntry& a, const CopyEntry& b) { return a.source < b.source; });
    return true;
}

void progress(RepProgressCallbackT callback, void* cookie) {
    if (callback != nullptr)
        callback(cookie, 0);
}

/* ---- registry ---- */

std::string registryPath() {
    // An empty string means that no path could be built, and the callers treat that as failure.
    PoolString path(CfgBuildPath("reptables.cfg"));
    return path.p != nullptr ? std::string(path.p) : std::string();
}

// Any failure of stat gives false, not just a missing file; the callers then start from an empty
// registry.
bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Text other than "true" in any letter case, and a value that stays null, count as false.
// stanzaFromInfo writes TRUE or FALSE to match.
bool isTrue(const StnzT* stanza, const char* keyword) {
    PoolString value;
    StnzGetString(stanza, keyword, nullptr, &value.p);
    return value.p != nullptr && StrCompareNoCase(value.p, "true") == 0;
}

bool infoFromStanza(ScopedObject<RepTableInfoO>& out, const StnzT* stanza) {
    PoolString process;
    StnzGetString(stanza, "Process", nullptr, &process.p);
    // Title and Process are the two parts an entry cannot do without. The rest have defaults: the
    // local machine name, false, and index type 0.
    if (stanza->title == nullptr || *stanza->title == '\0' || process.p == nullptr) {
        ModuleTrace(10, 0, TRACE_NORMAL,
                    "RepGetTablesCB - Warning, encountered bad table '%s' in stnz file. Ignoring.",
                    hv::orNull(stanza->title));
        return false;
    }
    if (!ObjCreate(out.out(), RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    out.p->name = copyOut(stanza->title);
    // The string moves into the info object, so the scoped holder no longer releases it.
    out.p->process = process.take();
    StnzGetString(stanza, "Machine", SysLocalMachineName(), &out.p->machine);
    // Makes sure the machine name is set even when the lookup above leaves it null.
    if (out.p->machine == nullptr)
        out.p->machine = copyOut(SysLocalMachineName());
    out.p->serialised = isTrue(stanza, "Serialized Records");
    out.p->indexed = isTrue(stanza, "Indexed");
    StnzGetInteger(stanza, "Index Type", 0, &out.p->indexType);
    return true;
}

bool stanzaFromInfo(hv::ScopedStanza& out, const RepTableInfoO* info) {
    // The title is stored in lower case, so registering ORDERS and later Orders addresses the same
    // stanza title, orders. Lookups ignore case and are not affected. A null or empty name fails
    // here, and with it the whole registration.
    const std::string title = lower(info->name);
    if (title.empty() || StnzCreate(&out.p, nullptr, title.c_str(), 5) != 1)
        return false;
    // A null process is written as an empty string, but a null machine leaves the keyword out, so
    // that whoever reads the entry fills in its own local machine name.
    return StnzSetKeywordFromString(&out.p, "Process", info->process != nullptr ? info->process : "", 1) ==
               1 &&
           (info->machine == nullptr || StnzSetKeywordFromString(&out.p, "Machine", info->machine, 1) == 1) &&
           StnzSetKeywordFromString(&out.p, "Serialized Records", info->serialised ? "TRUE" : "FALSE", 1) ==
               1 &&
           StnzSetKeywordFromString(&out.p, "Indexed", info->indexed ? "TRUE" : "FALSE", 1) == 1 &&
           StnzSetKeywordFromInteger(&out.p, "Index Type", info->indexType, 1) == 1;
}

} // namespace

extern "C" {

/* RepRegisterProcessTables - writes the entries into reptables.cfg */
int32_t RepRegisterProcessTables(ListO* tables) {
    // Changes are collected in memory and written once at the end, so an invalid entry anywhere in
    // the list returns before the save and none of the entries is registered.
    if (!ObjCheckType(tables, LIST_MAGIC))
        return 0;
    const std::string path = registryPath();
    if (path.empty())
        return 0;
    ScopedObject<ListO> stanzas;
    if (fileExists(path)) {
        // An existing file that cannot be loaded stops the registration; going on with an empty
        // list would overwrite the entries of other processes.
        if (StnzLoadStanzaListFromFile(stanzas.out(), path.c_str()) != 1) {
            ModuleTrace(11, 1, TRACE_NORMAL, "Failed to load report tables stnz file '%s'.", path.c_str());
            return 0;
        }
    } else if (!ListCreateFromPool(stanzas.out(), 0, MemGetDefaultPoolId())) {
        return 0;
    }
    for (ListNodeO* node = tables->first; node != nullptr; node = node->next) {
        auto* info = static_cast<RepTableInfoO*>(node->item);
        if (!ObjCheckType(info, REP_TABLE_INFO_MAGIC))
            return 0;
        hv::ScopedStanza stanza;
        if (!stanzaFromInfo(stanza, info) || StnzListReplaceStanza(stanzas.p, stanza.p) != 1)
            return 0;
        // The list now holds the stanza, so the scoped holder must let go of it or it would be
        // freed while still in the list.
        stanza.take();
    }
    if (StnzSaveStanzaListToFile(stanzas.p, path.c_str()) != 1) {
        ModuleTrace(12, 1, TRACE_NORMAL, "Failed to save tables stanza back to file '%s'", path.c_str());
        return 0;
    }
    ModuleTrace(13, 0, TRACE_LIBNORMAL, "Successfully updated reports tables for process");
    return 1;
}

/* RepGetTableList - every valid entry of reptables.cfg, in file order */
int32_t RepGetTableList(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ScopedObject<ListO> infos;
    if (!ListCreateFromPool(infos.out(), REP_TABLE_INFO_MAGIC, MemGetDefaultPoolId()))
        return 0;
    const std::string path = registryPath();
    if (path.empty())
        return 0;
    // A registry that does not exist yet is not an error: the result is an empty list and success.
    if (!fileExists(path)) {
        *out = infos.take();
        return 1;
    }
    ScopedObject<ListO> stanzas;
    if (StnzLoadStanzaListFromFile(stanzas.out(), path.c_str()) != 1) {
        ModuleTrace(14, 1, TRACE_NORMAL, "Failed to load registered tables stanza file '%s'", path.c_str());
        return 0;
    }
    for (ListNodeO* node = stanzas.p->first; node != nullptr; node = node->next) {
        const StnzT* stanza = ObjGetStanza(node->item);
        if (stanza == nullptr) {
            ModuleTrace(15, 1, TRACE_NORMAL, "Failed to walk stnz list");
            return 0;
        }
        ScopedObject<RepTableInfoO> info;
        // An entry that infoFromStanza rejects is skipped and the walk goes on, while a failed
        // push gives up the whole list. The caller's pointer stays null on that path, since it is
        // set just before the successful return.
        if (infoFromStanza(info, stanza) && ListPushLastItem(infos.p, &info.p) != 1)
            return 0;
    }
    *out = infos.take();
    return 1;
}

/* RepFindTableInfo - the first entry of the table */
int32_t RepFindTableInfo(RepTableInfoO** info, ListO* list, const char* table) {
    if (info == nullptr || !ObjCheckType(list, LIST_MAGIC) || table == nullptr)
        return 0;
    *info = nullptr;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<RepTableInfoO*>(node->item);
        if (ObjCheckType(entry, REP_TABLE_INFO_MAGIC) && sameName(entry->name, table)) {
            // The caller receives its own reference and must release it, independently of the
            // list.
            ObjIncRefCount(entry);
            *info = entry;
            return 1;
        }
    }
    return 0;
}

/* RepGetProcessForTable - the process and machine that provide a table: 1, 2 unknown, 0 */
int32_t RepGetProcessForTable(char** process, char** machine, const char* table, ListO* list) {
    // An empty list gives 0, whereas a filled list without the table gives 2. In both cases the
    // output strings are left untouched.
    if (process == nullptr || machine == nullptr || !ObjCheckType(list, LIST_MAGIC) || list->count == 0)
        return 0;
    ScopedObject<RepTableInfoO> info;
    // A null table name also ends up here as 2, because RepFindTableInfo rejects it.
    if (!RepFindTableInfo(info.out(), list, table))
        return 2;
    *process = copyOut(info.p->process);
    *machine = copyOut(info.p->machine);
    return 1;
}

/* RepFindTableFieldIndex - the 1-based position of a field of the table */
int32_t RepFindTableFieldIndex(int32_t* position, const char* name, RepTableO* table) {
    // The position is written only on success, so callers can preset it. A null name is refused
    // here, which is how an unreadable item in a wanted list turns into a field that is not found.
    if (position == nullptr || name == nullptr || !ObjCheckType(table, REP_TABLE_MAGIC) ||
        !ObjCheckType(table->fields, LIST_MAGIC) || table->fields->count == 0)
        return 0;
    int32_t at = 1;
    for (ListNodeO* node = table->fields->first; node != nullptr; node = node->next, at++)
        if (sameName(static_cast<RepFieldO*>(node->item)->name, name)) {
            *position = at;
            return 1;
        }
    return 0;
}

/* RepTableFromTable - a new table of the wanted fields of the source, in rank order */
int32_t RepTableFromTable(RepTableO** out, RepTableO* source, ListO* wanted, ListO* order,
                          int32_t copyRecords, RepProgressCallbackT callback, void* cookie) {
    if (out == nullptr || !ObjCheckType(source, REP_TABLE_MAGIC))
        return 0;
    *out = nullptr;
    ScopedObject<RepTableO> result;
    if (!newTable(result))
        return 0;
    // A source without fields gives an empty table and success, whatever fields were wanted.
    if (!ObjCheckType(source->fields, LIST_MAGIC) || source->fields->count == 0) {
        *out = result.take();
        return 1;
    }
    std::vector<CopyEntry> copies;
    std::vector<Placement> places;
    // The layout is built completely before any record is read. Both the layout and each new
    // record's value list start empty, which is why the placements recorded for the fields fit the
    // values as well.
    if (!wantedCopies(copies, wanted, source, false) ||
        !placeFields(result.p->fields, order, copies, fieldsOf(source->fields), places))
        return 0;
    if (copyRecords == 1 && ObjCheckType(source->records, LIST_MAGIC)) {
        int32_t sinceProgress = 0;
        for (ListNodeO* node = source->records->first; node != nullptr; node = node->next) {
            ScopedObject<RepRecordO> record;
            // One record that cannot be filled makes the whole call fail, and the caller's pointer
            // stays null.
            if (!newRecord(record) ||
                !fillRecord(record.p->values, static_cast<RepRecordO*>(node->item), copies.data(),
                            places.data(), int32_t(copies.size())) ||
                ListPushLastItem(result.p->records, &record.p) != 1)
                return 0;
            if (++sinceProgress >= kProgressEvery) {
                progress(callback, cookie);
                sinceProgress = 0;
            }
        }
    }
    *out = result.take();
    return 1;
}

/* RepMergeTables - adds the wanted fields of merged to target, filled by key */
int32_t RepMergeTables(RepTableO* target, RepTableO* merged, ListO* wanted, ListO* order, ListO* conditions,
                       int32_t copyRecords, RepProgressCallbackT callback, void* cookie) {
    // At least one condition is required: with no keys the comparison below would find every
    // candidate equal, and each record would take the first one.
    if (!ObjCheckType(conditions, LIST_MAGIC) || conditions->count == 0 ||
        !ObjCheckType(target, REP_TABLE_MAGIC) || !ObjCheckType(merged, REP_TABLE_MAGIC))
        return 0;
    struct Key {
        int32_t merged; /* 1-based position in the merged table */
        int32_t target; /* 1-based position in the target table */
        int32_t type;   /* type of the merged key field */
    };
    std::vector<Key> keys;
    for (ListNodeO* node = conditions->first; node != nullptr; node = node->next) {
        auto* condition = static_cast<RepSqlMergeFieldsO*>(node->item);
        if (!ObjCheckType(condition, REP_SQL_MERGE_FIELDS_MAGIC))
            return 0;
        Key key{0, 0, 0};
        // The first field of a condition belongs to the target and the second to the merged table.
        // Target positions are resolved before placeFields adds fields, so they describe the
        // records as they still are when their keys are read.
        if (!RepFindTableFieldIndex(&key.target, condition->firstField, target)) {
            ModuleTrace(20, 1, TRACE_NORMAL,
                        "Table merge failed as cannot find field '%s' in merge to table '%s'.",
                        hv::orNull(condition->firstField), hv::orNull(target->name));
            ModuleTrace(21, 1, TRACE_NORMAL, "Errrrr");
            return 0;
        }
        if (!RepFindTableFieldIndex(&key.merged, condition->secondField, merged)) {
            ModuleTrace(22, 1, TRACE_NORMAL,
                        "Table merge failed as cannot find field '%s' in merge from table '%s'.",
                        hv::orNull(condition->secondField), hv::orNull(merged->name));
            ModuleTrace(21, 1, TRACE_NORMAL, "Errrrr");
            return 0;
        }
        keys.push_back(key);
    }
    std::vector<CopyEntry> copies;
    if (!wantedCopies(copies, wanted, merged, true))
        return 0;
    // Ascending merged positions let the key items of a record be collected in one forward pass.
    // This order also fixes the columns of candidateKeys, so the keys must not be reordered
    // afterwards.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return a.merged < b.merged; });
    const std::vector<RepFieldO*> mergedFields = fieldsOf(merged->fields);
    // The merged field's type is used to compare both values. The index is in range because the
    // position was found in this same field list.
    for (Key& key : keys)
        key.type = mergedFields[size_t(key.merged - 1)]->type;
    std::vector<Placement> places;
    // From here on the target itself is modified, which is why every key and wanted name is
    // resolved first. The new ranks are compared with those already stored in the target's fields,
    // so both must follow the same order list.
    if (!placeFields(target->fields, order, copies, mergedFields, places))
        return 0;
    // Without record copying just the layout is extended; the target's records are left as they
    // are.
    if (copyRecords != 1 || !ObjCheckType(target->records, LIST_MAGIC))
        return 1;

    /* The key items of every merged record, read once: records x keys. */
    std::vector<const RepRecordO*> candidates;
    // A flat table with one row per merged record and one column per key: record c, key k is at c
    // * keys.size() + k. With two keys, the second key of the third record is at 2 * 2 + 1 = 5.
    // The pointers are borrowed from the merged records.
    std::vector<const RepRecordFieldO*> candidateKeys;
    if (ObjCheckType(merged->records, LIST_MAGIC))
        for (ListNodeO* node = merged->records->first; node != nullptr; node = node->next) {
            auto* record = static_cast<const RepRecordO*>(node->item);
            candidates.push_back(record);
            ListNodeO* value = record->values != nullptr ? record->values->first : nullptr;
            int32_t at = 1;
            for (const Key& key : keys) {
                while (value != nullptr && at < key.merged) {
                    value = value->next;
                    at++;
                }
                // A record too short for a key gets a null entry, which keeps the rows equally
                // long and makes that record match nothing.
                candidateKeys.push_back(value != nullptr ? static_cast<const RepRecordFieldO*>(value->item)
                                                         : nullptr);
            }
        }
    std::vector<const RepRecordFieldO*> targetKeys(keys.size());
    int64_t examined = 0;
    for (ListNodeO* node = target->records->first; node != nullptr; node = node->next) {
        auto* record = static_cast<RepRecordO*>(node->item);
        bool usable = true;
        for (size_t k = 0; k < keys.size() && usable; k++) {
            void* item = nullptr;
            usable = ListGetNthItem(&item, record->values, keys[k].target) == 1;
            targetKeys[k] = static_cast<const RepRecordFieldO*>(item);
            if (item != nullptr)
                ObjRelease(&item); /* the record keeps its own reference */
            // A target record with a missing, non-Normal or null key skips the scan and is filled
            // as having no match; two Unknown keys therefore do not count as equal.
            usable = usable && targetKeys[k]->state == REP_STATE_NORMAL && targetKeys[k]->value != nullptr;
        }
        const RepRecordO* match = nullptr;
        // The scan stops at the first match, so further merged records with the same key are
        // ignored and the target neither gains nor loses records.
        for (size_t c = 0; usable && c < candidates.size() && match == nullptr; c++) {
            examined++;
            bool equal = true;
            for (size_t k = 0; k < keys.size() && equal; k++) {
                const RepRecordFieldO* item = candidateKeys[c * keys.size() + k];
                equal = item != nullptr && item->state == REP_STATE_NORMAL && item->value != nullptr &&
                        RepCompareData(targetKeys[k]->value, item->value, keys[k].type) == 0;
            }
            if (equal)
                match = candidates[c];
        }
        // The keys have been read and compared by now; filling can shift the values, after which
        // the old target positions would no longer apply to this record.
        const bool filled = match != nullptr ? fillRecord(record->values, match, copies.data(), places.data(),
                                                          int32_t(copies.size()))
                                             : blankFill(record->values, places);
        if (!filled)
            return 0;
        // Checked once per target record, so the count can overshoot. With 3000 candidates and no
        // match, the first record brings it to 3000 and the second to 6000, which calls back and
        // starts again from 0.
        if (examined >= kProgressEvery) {
            progress(callback, cookie);
            examined = 0;
        }
    }
    ModuleTrace(23, 0, TRACE_LIBNORMAL, "Merge over");
    return 1;
}

/* RepRecordFromRecordPreCalc - the plan that converts records of source into target */
int32_t RepRecordFromRecordPreCalc(RepRecordFromRecordPreCalcO** plan, ListO* target, ListO* source,
                                   int32_t expandDerived) {
    if (plan == nullptr || !ObjCheckType(target, LIST_MAGIC) || !ObjCheckType(source, LIST_MAGIC))
        return 0;
    *plan = nullptr;
    ScopedObject<RepRecordFromRecordPreCalcO> made;
    if (!ObjCreate(made.out(), RepRecordFromRecordPreCalcO, REP_RECORD_FROM_RECORD_PRE_CALC_MAGIC,
                   REP_RECORD_FROM_RECORD_PRE_CALC_FORMAT, MemGetDefaultPoolId()))
        return 0;
    // The plan holds its own reference to the source layout, added before the pointer is stored.
    ObjIncRefCount(source);
    made.p->sourceLayout = source;
    const std::vector<RepFieldO*> targetFields = fieldsOf(target);
    const std::vector<RepFieldO*> sourceFields = fieldsOf(source);
    bool identical = targetFields.size() == sourceFields.size();
    // Layouts count as identical when the same names stand in the same positions; types are not
    // compared.
    for (size_t i = 0; identical && i < targetFields.size(); i++)
        identical = sameName(targetFields[i]->name, sourceFields[i]->name);
    if (identical) {
        // An identical plan ends here without a base layout, copies or placements, so the flag
        // must be tested before any of those are used.
        made.p->identical = 1;
        ModuleTrace(30, 0, TRACE_LIBVERBOSE, "RepRecordFromRecord - identical formats, no action");
        *plan = made.take();
        return 1;
    }
    auto inTarget = [&](const char* name) {
        return std::any_of(targetFields.begin(), targetFields.end(),
                           [&](const RepFieldO* f) { return sameName(f->name, name); });
    };
    // Derived fields count as a supply only with expandDerived set to 1, the same condition under
    // which the copy loop below creates entries for them. The two must agree, or a target field
    // would get neither a base item nor a copy.
    auto supplied = [&](const char* name) {
        for (const RepFieldO* f : sourceFields) {
            if (sameName(f->name, name))
                return true;
            if (expandDerived == 1 && f->derivedFields != nullptr)
                for (ListNodeO* d = f->derivedFields->first; d != nullptr; d = d->next)
                    if (sameName(static_cast<RepFieldO*>(d->item)->name, name))
                        return true;
        }
        return false;
    };
    if (!ListCreateFromPool(&made.p->baseLayout, REP_FIELD_MAGIC, MemGetDefaultPoolId()))
        return 0;
    // The base layout collects the target fields that nothing supplies, in target order. Records
    // start with one Unknown item for each of them.
    for (size_t i = 0; i < targetFields.size(); i++) {
        if (supplied(targetFields[i]->name))
            continue;
        ScopedObject<RepFieldO> base;
        if (ObjDuplicateObject(base.out(), targetFields[i], 0) != 1)
            return 0;
        // The same 1-based number that rankOf gives for the target list, so base fields and copied
        // fields can be ranked against each other.
        base.p->orderRank = int32_t(i + 1);
        if (ListPushLastItem(made.p->baseLayout, &base.p) != 1)
            return 0;
    }
    std::vector<CopyEntry> copies;
    // Walking the source in order, with each field followed by its derived fields, yields
    // ascending positions without a sort. A name supplied both directly and as a derived field
    // gets two entries, and the later one replaces the earlier value.
    for (size_t p = 0; p < sourceFields.size(); p++) {
        RepFieldO* field = sourceFields[p];
        if (inTarget(field->name))
            copies.push_back({int32_t(p + 1), 0, 0, 0});
        if (expandDerived != 1 || field->derivedFields == nullptr)
            continue;
        int32_t k = 1;
        for (ListNodeO* d = field->derivedFields->first; d != nullptr; d = d->next, k++) {
            auto* derived = static_cast<RepFieldO*>(d->item);
            if (!inTarget(derived->name))
                continue;
            ModuleTrace(31, 0, TRACE_LIBVERBOSE,
                        "Identified that derived field %ld of field '%s' is required in result records",
                        long(k), field->name);
            copies.push_back({int32_t(p + 1), field->type, k, derived->type});
        }
    }
    // A working layout that exists to compute the placements and is dropped afterwards. The base
    // layout must keep its own fields unchanged, because its count tells RepRecordFromRecord how
    // many Unknown items to start with.
    ScopedObject<ListO> layout;
    if (!ListCreateFromPool(layout.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()) ||
        (made.p->baseLayout->count > 0 && ListAppend(layout.p, made.p->baseLayout) != 1))
        return 0;
    std::vector<Placement> places;
    // The target serves as the order list. Example with target A, B, C, D and source D, B: the
    // base is A, C; D (rank 4) goes last, then B (rank 2) goes before position 2, where C stands.
    // The result is A, B, C, D.
    if (!placeFields(layout.p, target, copies, sourceFields, places))
        return 0;
    made.p->placements = ObjDataFieldNew(places.data(), int32_t(places.size() * sizeof(Placement)));
    made.p->copies = ObjDataFieldNew(copies.data(), int32_t(copies.size() * sizeof(CopyEntry)));
    if (made.p->placements == nullptr || made.p->copies == nullptr)
        return 0;
    made.p->placementCount = int32_t(places.size());
    made.p->copyCount = int32_t(copies.size());
    *plan = made.take();
    return 1;
}

/* RepRecordFromRecord - one record converted with a plan */
int32_t RepRecordFromRecord(RepRecordO** out, RepRecordFromRecordPreCalcO* plan, RepRecordO* source) {
    if (out == nullptr || !ObjCheckType(plan, REP_RECORD_FROM_RECORD_PRE_CALC_MAGIC) ||
        !ObjCheckType(source, REP_RECORD_MAGIC))
        return 0;
    *out = nullptr;
    if (plan->identical) {
        // The caller gets the source record itself with an added reference, not a copy, so a
        // change to the result would also change the source.
        ObjIncRefCount(source);
        *out = source;
        return 1;
    }
    ScopedObject<RepRecordO> record;
    if (!newRecord(record))
        return 0;
    // These items must be in place before the copies, since the placements were computed against a
    // layout that already held the base fields.
    for (int32_t i = 0; i < plan->baseLayout->count; i++) {
        ScopedObject<RepRecordFieldO> item;
        if (!newRecordField(item, REP_STATE_UNKNOWN, nullptr) ||
            ListPushLastItem(record.p->values, &item.p) != 1)
            return 0;
    }
    // Read back as the arrays stored by RepRecordFromRecordPreCalc. Both hold copyCount entries,
    // one placement per copy, so one count serves for the two. With no copies the record consists
    // of the Unknown items alone.
    const auto* copies = static_cast<const CopyEntry*>(ObjGetDataFieldData(plan->copies));
    const auto* places = static_cast<const Placement*>(ObjGetDataFieldData(plan->placements));
    if (plan->copyCount > 0 && !fillRecord(record.p->values, source, copies, places, plan->copyCount))
        return 0;
    *out = record.take();
    return 1;
}

} // extern "C"
