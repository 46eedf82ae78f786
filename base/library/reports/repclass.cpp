/*
 * NAME
 *      repclass - the class list, nice names, and class tables built from class statements
 *
 * DESCRIPTION
 *      Nothing is cached: every call reads the classes directory, the class file and the
 *      table registry again. A build keeps the tables of its earlier statements (the local
 *      tables) only while it runs; any failure of a statement ends the build and nothing
 *      partial is returned.
 *
 *      The fields taken from one table are those the statement selects, plus those that
 *      are keys of a join still to come, so that the merge of a later table finds its key
 *      even when the report does not want it.
 */
#include "reports/repclass.h"

#include <string.h>

#include <string>
#include <vector>

#include "core/dirscan.h"
#include "core/filewrap.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"
#include "reports/repparams.h"
#include "reports/reptabfetch.h"
#include "reports/reptabprov.h"
#include "reports/reputil.h"

// Lists the class files that parse as SQL, and turns the SELECT statements of one class into a
// single table, either of fields alone or with records. The class text is found by nice name or by
// file name, then buildClassTable parses it and passes its requests in order to runRequest. For
// each table of a request, getTable describes the table, fieldsToTake picks its fields and, in
// production mode, getTable is called again for the records. Finished tables collect in
// Build::locals, where later statements look before a table provider is asked, and the last one
// must be named "result". The exported functions with an int32_t result return 0 on success and 1
// on failure, the reverse of several helpers they call.
HV_TRACE_MODULE("REPCLASS")

namespace {

using hv::PoolString;
using hv::ScopedObject;

constexpr char kResult[] = "result";

// The copy lives in the default pool, so it outlasts the std::string it was made from.
char* copyOut(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

// A null name matches nothing, not even another null, so entries with unset names never pair up by
// accident.
bool sameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && StrCompareNoCase(a, b) == 0;
}

bool startsWithStar(const char* text) {
    return text != nullptr && text[0] == '*';
}

const char* shown(const char* text) {
    return hv::orNull(text);
}

/* leafName - a caller's file name that names a file of the classes directory itself */
bool leafName(const char* name) {
    // Both kinds of slash are refused as well as the two dot names, because the name is later
    // joined to the directory with a plain "/". "sales" passes; "../sales" and "sub\sales" do not.
    return name != nullptr && *name != '\0' && strchr(name, '/') == nullptr &&
           strchr(name, '\\') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

std::string classesDir() {
    PoolString path;
    // An empty string stands for failure here, and the callers test for it before they build a
    // path.
    if (!RepPathBuild(&path.p, "classes", nullptr) || path.p == nullptr)
        return std::string();
    return path.p;
}

// The output is assigned only after a successful load, so a failed call leaves it as it was.
bool loadText(std::string& out, const std::string& path) {
    PoolString text;
    if (LoadTextFile(&text.p, path.c_str()) != 1 || text.p == nullptr)
        return false;
    out = text.p;
    return true;
}

/* niceNameOf - the nice name of a class text; empty when the file name stands for it */
std::string niceNameOf(const char* fileName, const char* text) {
    static const char kMark[] = "%NICENAME";
    // sizeof counts the terminating zero as well, so one is taken off and the comparison covers
    // the 9 characters of the mark.
    const size_t markLength = sizeof kMark - 1;
    // The mark counts only at the very first byte of the text, in either case. A text without it
    // is normal and leaves no trace, since the file name then serves as the nice name.
    if (text == nullptr || strncasecmp(text, kMark, markLength) != 0)
        return std::string();
    const char* p = text + markLength;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p != '=') {
        ModuleTrace(1, 1, TRACE_NORMAL,
                    "Missing equal sign after %%NICENAME in class '%s'. Use real name as nice name.",
                    shown(fileName));
        return std::string();
    }
    p++;
    while (*p == ' ' || *p == '\t')
        p++;
    std::string value;
    // A quoted value ends at the next quote of the same kind, so the other kind may appear inside:
    // %NICENAME = "Bob's list" gives Bob's list.
    if (*p == '"' || *p == '\'') {
        const char* close = strchr(p + 1, *p);
        value = close != nullptr ? std::string(p + 1, size_t(close - p - 1)) : std::string(p + 1);
    } else {
        const char* end = strpbrk(p, "\r\n");
        if (end != nullptr)
            value.assign(p, size_t(end - p));
    }
    if (value.empty())
        ModuleTrace(2, 1, TRACE_NORMAL, "Empty nice name for class '%s'. Use real name as nice name.",
                    shown(fileName));
    return value;
}

// Gives callers one name to show or compare, whether or not the class text declares one. It is an
// empty string only when the file name is missing or empty too.
std::string niceNameOrFile(const char* fileName, const char* text) {
    const std::string nice = niceNameOf(fileName, text);
    return nice.empty() ? std::string(fileName != nullptr ? fileName : "") : nice;
}

/* ---- the class list ---- */

struct ListScan {
    std::string directory;
    // Borrowed: RepGetAvailClasses owns the list through its ScopedObject and hands it out only if
    // the whole scan succeeds.
    ListO* list;
    // Tells a failure inside the callback from one of the directory scan, since the callback can
    // only answer 0 to stop.
    bool failed;
};

// Keeps the list sorted as it grows, so no sort is needed after the scan.
int32_t insertByNiceName(ListO* list, RepClassInfoO* entry) {
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* present = static_cast<RepClassInfoO*>(node->item);
        // The comparison is strict, so entries with equal nice names stay in the order the scan
        // met them. Inserting "pear" into Apple, Pear, Plum passes Pear and stops before Plum.
        if (StrCompareNoCase(present->niceName, entry->niceName) > 0)
            return ListInsertBefore(node, entry);
    }
    return ListAddLastItem(list, entry);
}

int32_t onClassFile(const char*, const char* name, void* cookie) {
    auto* scan = static_cast<ListScan*>(cookie);
    std::string text;
    // Returning 1 continues the scan and 0 stops it. A file that cannot be loaded or parsed is
    // merely left out, while a failure to create, fill or insert an entry sets failed and stops,
    // so that no incomplete list is returned.
    if (!loadText(text, scan->directory + "/" + name)) {
        ModuleTrace(10, 0, TRACE_LIBNORMAL, "Failed to load '%s' as text file. Assume is not a class.", name);
        return 1;
    }
    ScopedObject<RepSqlOpListO> ops;
    // The op list is made only to learn whether the text parses; it is dropped when this call
    // ends, and a build parses the text afresh.
    if (RepSQLTextToOpList(ops.out(), text.c_str()) != REP_SQL_OK) {
        ModuleTrace(11, 0, TRACE_LIBNORMAL,
                    "Failed to convert text in class file '%s' to SQL op list. Miss out class.", name);
        return 1;
    }
    ScopedObject<RepClassInfoO> entry;
    if (!ObjCreate(entry.out(), RepClassInfoO, REP_CLASS_INFO_MAGIC, REP_CLASS_INFO_FORMAT,
                   MemGetDefaultPoolId())) {
        scan->failed = true;
        return 0;
    }
    entry.p->fileName = copyOut(name);
    entry.p->niceName = RepGetClassNiceName(name, text.c_str());
    if (entry.p->fileName == nullptr || entry.p->niceName == nullptr ||
        insertByNiceName(scan->list, entry.p) != 1) {
        scan->failed = true;
        return 0;
    }
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Class file '%s' contains valid SQL. Include in class list", name);
    return 1;
}

/* ---- loading one class ---- */

struct NiceScan {
    std::string directory;
    // The context's text member points at a PoolString in loadByNiceName, so this scan must not
    // outlive that function's locals.
    RepLoadClassContextO* context;
    std::string fileName;
};

int32_t onNiceCandidate(const char*, const char* name, void* cookie) {
    auto* scan = static_cast<NiceScan*>(cookie);
    std::string text;
    if (!loadText(text, scan->directory + "/" + name)) {
        ModuleTrace(20, 0, TRACE_LIBNORMAL, "Warning - failed to load class '%s'. Will ignore it", name);
        return 1;
    }
    // A class that declares no nice name is compared by its file name, so a file "sales" without
    // the mark answers to "SALES".
    if (!sameName(niceNameOrFile(name, text.c_str()).c_str(), scan->context->niceName))
        return 1;
    *scan->context->text = copyOut(text);
    // If the copy could not be made, found stays 0 and loadByNiceName reports the class as not
    // loaded, although the scan stops here all the same.
    scan->context->found = *scan->context->text != nullptr ? 1 : 0;
    scan->fileName = name;
    // Stops the scan, so when several files share a nice name the first one the directory scan
    // delivers is used.
    return 0;
}

/* loadByNiceName - the text of the first class whose nice name is niceName */
bool loadByNiceName(std::string& text, const char* niceName) {
    // The class files are read again for each lookup, because the nice name is stored inside the
    // text and not in the file name.
    const std::string directory = classesDir();
    ScopedObject<RepLoadClassContextO> context;
    if (directory.empty() || niceName == nullptr ||
        !ObjCreate(context.out(), RepLoadClassContextO, REP_LOAD_CLASS_CONTEXT_MAGIC,
                   REP_LOAD_CLASS_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return false;
    PoolString loaded;
    // Must be set before the scan: the callback writes its copy through this pointer, and the
    // PoolString then owns it.
    context.p->text = &loaded.p;
    context.p->niceName = copyOut(niceName);
    NiceScan scan{directory, context.p, std::string()};
    // The scan's own result is not examined, since a match ends it early; the found flag decides
    // instead.
    DirScan(directory.c_str(), onNiceCandidate, &scan);
    if (!context.p->found) {
        ModuleTrace(21, 1, TRACE_NORMAL, "Failed to load class with nice name '%s'", niceName);
        return false;
    }
    // Copied into the caller's string while the PoolString still holds the text.
    text = loaded.p;
    return true;
}

bool loadByFileName(std::string& text, const char* fileName) {
    // The check comes before any path is built, so a refused name never reaches the file system.
    if (!leafName(fileName)) {
        ModuleTrace(22, 1, TRACE_NORMAL, "Refusing class file name '%s': not a plain file name",
                    shown(fileName));
        return false;
    }
    const std::string directory = classesDir();
    if (directory.empty() || !loadText(text, directory + "/" + fileName)) {
        ModuleTrace(23, 1, TRACE_NORMAL, "Failed to load class file '%s'", fileName);
        return false;
    }
    return true;
}

/* ---- building a class table ---- */

void progressAdapter(void* cookie, int32_t) {
    // The cookie is the build's progress context, not the caller's cookie. The number reported by
    // the fetch, copy or merge is dropped and the caller's callback receives 0, because a class
    // build consists of many such steps.
    auto* context = static_cast<RepClassProgressContextO*>(cookie);
    // Field mode passes a null callback, which makes progress reports do nothing.
    if (context != nullptr && context->callback != nullptr)
        context->callback(context->cookie, 0);
}

// Counts from 0 and gives null for something that is not a list or for an index past the end.
// runRequest relies on this when a statement has fewer filters or restrictions than tables. The
// cast is unchecked, so T must be the type the list really holds.
template <typename T> T* nth(ListO* list, int32_t index) {
    if (!ObjCheckType(list, LIST_MAGIC))
        return nullptr;
    ListNodeO* node = list->first;
    for (int32_t i = 0; node != nullptr && i < index; i++)
        node = node->next;
    return node != nullptr ? static_cast<T*>(node->item) : nullptr;
}

// Passing null for the field asks only whether it exists; RepFindFieldInList then takes no
// reference that would have to be released.
bool hasFieldNamed(ListO* fields, const char* name) {
    return RepFindFieldInList(nullptr, name, fields) == 1;
}

bool selectMatches(ListO* select, const char* table, const RepFieldO* field) {
    if (!ObjCheckType(select, LIST_MAGIC))
        return false;
    for (ListNodeO* node = select->first; node != nullptr; node = node->next) {
        auto* item = static_cast<RepSqlSelectFieldO*>(node->item);
        // An entry without a table takes the field by name from whichever table has it. A star as
        // the table takes everything, and a named table takes either its one field or, with a star
        // as the field, all of its fields.
        if (item->table == nullptr) {
            if (sameName(item->field, field->name))
                return true;
        } else if (startsWithStar(item->table)) {
            return true;
        } else if (sameName(item->table, table) &&
                   (startsWithStar(item->field) || sameName(item->field, field->name))) {
            return true;
        }
    }
    return false;
}

/* joinKeyToCome - the field is a key of the merge at or after entry first */
bool joinKeyToCome(ListO* merges, int32_t first, const char* table, const RepFieldO* field) {
    // merges is a list of lists: each entry holds the key pairs for joining one more table, so
    // entry 0 joins the second table of the statement and entry 1 the third.
    if (!ObjCheckType(merges, LIST_MAGIC))
        return false;
    int32_t at = 0;
    for (ListNodeO* entry = merges->first; entry != nullptr; entry = entry->next, at++) {
        // Skipped entries still advance the count, which keeps it in step with the entry's place
        // in the list.
        if (at < first || !ObjCheckType(entry->item, LIST_MAGIC))
            continue;
        for (ListNodeO* node = static_cast<ListO*>(entry->item)->first; node != nullptr; node = node->next) {
            auto* m = static_cast<RepSqlMergeFieldsO*>(node->item);
            // Either side of a pair may name this table, so both are compared.
            if ((sameName(m->firstTable, table) && sameName(m->firstField, field->name)) ||
                (sameName(m->secondTable, table) && sameName(m->secondField, field->name)))
                return true;
        }
    }
    return false;
}

/* fieldsToTake - the fields of one table that its statement takes, in table order */
bool fieldsToTake(ScopedObject<ListO>& out, const char* table, ListO* fields, RepSqlTableRequestO* request,
                  ListO* have, int32_t position, bool production) {
    if (ListCreateFromPool(out.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()) != 1)
        return false;
    // A table without a field list yields an empty selection and not a failure.
    if (!ObjCheckType(fields, LIST_MAGIC))
        return true;
    // The merge that brings this table in is included, because its key must be present on both
    // sides. Table 0 starts at entry 0, table 1 also at entry 0, and table 2 at entry 1, since
    // entry 0 was finished before it arrives.
    const int32_t firstMerge = position > 0 ? position - 1 : 0;
    for (ListNodeO* node = fields->first; node != nullptr; node = node->next) {
        auto* field = static_cast<RepFieldO*>(node->item);
        // In field mode a name already in the composite table is not offered twice. In production
        // the field stays in the selection, so that the table's own copy of a join key is still
        // requested from its source.
        if (!production && have != nullptr && hasFieldNamed(have, field->name))
            continue;
        if ((selectMatches(request->select, table, field) ||
             joinKeyToCome(request->merges, firstMerge, table, field)) &&
            ListAddLastItem(out.p, field) != 1)
            return false;
    }
    return true;
}

// The state shared by all statements of one build. Apart from the tables in locals, its pointers
// are borrowed from buildClassTable and its callers.
struct Build {
    const char* className;
    // True fetches records as well; false works out fields only.
    bool production;
    // The report's fields in the order it wants them; null in field mode.
    ListO* wanted;
    ListO* registry;
    std::vector<RepTableO*> locals; /* one reference each, released by the destructor */
    RepClassProgressContextO* progress;

    // Runs on success and on failure alike. The table that is returned survives because
    // buildClassTable takes an extra reference to it first.
    ~Build() {
        for (RepTableO*& table : locals)
            ObjRelease(&table);
    }
};

// A filter object with null or empty text counts as no filter at all.
bool filterText(const RepSqlFilterO* filter) {
    return filter != nullptr && filter->text != nullptr && filter->text[0] != '\0';
}

/* fromLocal - a local table of the name: 1 found (out set), 0 failed, -1 no local table so named */
int32_t fromLocal(ScopedObject<RepTableO>& out, Build& build, const char* name, ListO* take,
                  RepSqlFilterO* filter) {
    // Separates a local table that cannot serve the request (0) from no local table of that name
    // (-1). Only the second lets getTable go on to a provider.
    bool named = false;
    for (RepTableO* local : build.locals) {
        if (!sameName(local->name, name))
            continue;
        named = true;
        // A describing call passes no field list, so the first local table of that name is enough.
        if (take == nullptr || take->count == 0) {
            ModuleTrace(30, 0, TRACE_LIBVERBOSE,
                        "Table '%s' is a local table. No requirements for fields, so use local copy.", name);
            // The caller's ScopedObject will release this table, so it needs its own reference
            // besides the one in locals.
            ObjIncRefCount(local);
            out.p = local;
            return 1;
        }
        // Each wanted field must be provided by this table; the loop ends at the first one that is
        // not.
        bool all = true;
        for (ListNodeO* node = take->first; node != nullptr && all; node = node->next)
            all = RepCheckProvideFieldsCB(local->fields, node) == 1;
        if (!all) {
            ModuleTrace(31, 0, TRACE_LIBNORMAL,
                        "Table '%s' is a local table, but does NOT have all needed fields. Give up.", name);
            // A later local table of the same name may still have the fields; if none does, the
            // function ends with 0.
            continue;
        }
        ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Table '%s' is a local table. Has all needed fields so use it.",
                    name);
        if (!build.production || !filterText(filter)) {
            ModuleTrace(33, 0, TRACE_LIBVERBOSE, "Local table does not need filtering");
            ObjIncRefCount(local);
            out.p = local;
            return 1;
        }
        // The filter text is resolved against the local table's own fields, so it can refer to
        // fields that are not in the take list.
        ScopedObject<TreeO> tree(RepMakeFilterTree(filter->text, local->fields));
        if (tree.p == nullptr) {
            ModuleTrace(34, 1, TRACE_NORMAL, "Cannot make filter tree for filtering local table");
            return 0;
        }
        ScopedObject<RepTableO> filtered;
        // The matching records go into a new table, because the local one must stay whole for
        // later statements that use it with another filter or none.
        if (!ObjCreate(filtered.out(), RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId()) ||
            ListCreateFromPool(&filtered.p->records, REP_RECORD_MAGIC, MemGetDefaultPoolId()) != 1)
            return 0;
        filtered.p->name = copyOut(shown(local->name));
        // The field list is shared and not copied, so the reference is added before the new table
        // starts to count it as its own.
        ObjIncRefCount(local->fields);
        filtered.p->fields = local->fields;
        if (ObjCheckType(local->records, LIST_MAGIC))
            for (ListNodeO* node = local->records->first; node != nullptr; node = node->next)
                if (RepFilterCatchesRecord(static_cast<RepRecordO*>(node->item), tree.p) == 1 &&
                    ListAddLastItem(filtered.p->records, node->item) != 1)
                    return 0;
        ModuleTrace(35, 0, TRACE_LIBNORMAL, "Done filtering of local table. %ld records left",
                    long(filtered.p->records->count));
        out.p = filtered.take();
        return 1;
    }
    return named ? 0 : -1;
}

/* getTable - one table of a statement: a local table, or the provider's */
bool getTable(ScopedObject<RepTableO>& out, Build& build, const char* name, bool withRecords, ListO* take,
              ListO* restrictions, RepSqlFilterO* filter) {
    // Without records only the description matters, so the wanted fields are withheld and
    // fromLocal does not check for them.
    const int32_t local = fromLocal(out, build, name, withRecords ? take : nullptr, filter);
    // A local table hides a registered one of the same name: if it lacks a field or its filter
    // fails, the provider is not tried.
    if (local >= 0)
        return local == 1;
    ModuleTrace(40, 0, TRACE_LIBNORMAL,
                "Table '%s' is NOT available locally. Going to get it from its table provider.", name);
    ScopedObject<RepTableInfoO> info;
    if (!RepFindTableInfo(info.out(), build.registry, name)) {
        ModuleTrace(41, 1, TRACE_NORMAL, "Failed to get process for table '%s'. Table not registered.", name);
        return false;
    }
    if (withRecords) {
        // An empty restriction list is passed on as null, so the fetch sees a single form of "no
        // restrictions". The filter gets the same treatment in the call below.
        ListO* restricted =
            ObjCheckType(restrictions, LIST_MAGIC) && restrictions->count > 0 ? restrictions : nullptr;
        // This call and RepGetTableFieldsFromProc report success as 0, unlike the list and object
        // calls here. The output pointer is tested too, so success without a table also counts as
        // failure.
        if (RepGetTableFromProc(out.out(), info.p, take, restricted, filterText(filter) ? filter : nullptr,
                                progressAdapter, build.progress) != 0 ||
            out.p == nullptr) {
            ModuleTrace(42, 1, TRACE_NORMAL,
                        "Failed to get table '%s' with records from proc '%s' on machine '%s'", name,
                        shown(info.p->process), shown(info.p->machine));
            return false;
        }
        ModuleTrace(43, 0, TRACE_LIBNORMAL, "Got table '%s' with records from proc '%s' on machine '%s'",
                    name, shown(info.p->process), shown(info.p->machine));
        return true;
    }
    ScopedObject<ListO> fields;
    if (RepGetTableFieldsFromProc(fields.out(), info.p->process, info.p->machine, name) != 0 ||
        fields.p == nullptr) {
        ModuleTrace(44, 1, TRACE_NORMAL,
                    "Failed to get fields from process '%s' on machine '%s' for table '%s'",
                    shown(info.p->process), shown(info.p->machine), name);
        return false;
    }
    ModuleTrace(45, 0, TRACE_LIBNORMAL, "Got fields OK from process '%s' on machine '%s' for table '%s'",
                shown(info.p->process), shown(info.p->machine), name);
    // Wraps the bare field list in a table so that both modes hand runRequest the same type. No
    // record list is made, which is why later code checks records for null.
    if (!ObjCreate(out.out(), RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId()))
        return false;
    out.p->name = copyOut(name);
    out.p->fields = fields.take();
    return true;
}

/* runRequest - one statement into a new local table */
bool runRequest(Build& build, RepSqlTableRequestO* request) {
    // Only the statement that makes the final table gets the report's field order; intermediate
    // tables get none.
    ListO* order = sameName(request->result, kResult) ? build.wanted : nullptr;
    ScopedObject<RepTableO> result;
    int32_t position = 0;
    // The position ties the statement's parallel lists together: table n uses filter n and
    // restriction n, and, from the second table on, merge n - 1. A skipped table would shift these
    // pairs, so a failure ends the request.
    for (ListNodeO* node = ObjCheckType(request->tables, LIST_MAGIC) ? request->tables->first : nullptr;
         node != nullptr; node = node->next, position++) {
        const char* name = ObjGetString(node->item);
        auto* filter = nth<RepSqlFilterO>(request->filters, position);
        auto* restrictions = nth<ListO>(request->restrictions, position);
        ScopedObject<RepTableO> described;
        // The table is described first even in production, since the fields to request can be
        // chosen only once its field list is known.
        if (!getTable(described, build, name, false, nullptr, nullptr, nullptr)) {
            ModuleTrace(50, 1, TRACE_NORMAL, "Failed to get table '%s'", name);
            return false;
        }
        ScopedObject<ListO> take;
        if (!fieldsToTake(take, name, described.p->fields, request,
                          result.p != nullptr ? result.p->fields : nullptr, position, build.production)) {
            ModuleTrace(51, 1, TRACE_NORMAL, "Failed to get join fields");
            return false;
        }
        ModuleTrace(52, 0, TRACE_LIBNORMAL, "Add %ld fields to composite table from table '%s'",
                    long(take.p->count), name);
        ScopedObject<RepTableO> source;
        // Production asks for the same table a second time, now with records, the chosen fields,
        // the restrictions and the filter.
        if (build.production) {
            if (!getTable(source, build, name, true, take.p, restrictions, filter)) {
                ModuleTrace(53, 1, TRACE_NORMAL, "Failed to get table '%s' with selected fields.", name);
                return false;
            }
        } else {
            // The description itself is enough to compose fields. After take, described is empty
            // and must not be used again in this round.
            source.p = described.take();
        }
        const int32_t copy = build.production ? 1 : 0;
        // The first table creates the composite table, and each later one is merged into that same
        // table. With three tables there is one creation, then a merge with entry 0 and another
        // with entry 1.
        if (position == 0) {
            if (RepTableFromTable(result.out(), source.p, take.p, order, copy, progressAdapter,
                                  build.progress) != 1) {
                ModuleTrace(54, 1, TRACE_NORMAL,
                            "Failed to make result table from table '%s' for class '%s'.", name,
                            shown(build.className));
                return false;
            }
            ModuleTrace(55, 0, TRACE_LIBNORMAL, "Table from table OK - have %ld records",
                        long(result.p->records != nullptr ? result.p->records->count : 0));
        } else {
            auto* conditions = nth<ListO>(request->merges, position - 1);
            if (RepMergeTables(result.p, source.p, take.p, order, conditions, copy, progressAdapter,
                               build.progress) != 1) {
                ModuleTrace(56, 1, TRACE_NORMAL, "Failed to merge table '%s' into results table", name);
                return false;
            }
            ModuleTrace(57, 0, TRACE_LIBNORMAL, "Table merge OK");
        }
    }
    // A statement without tables has produced nothing, and that is a failure.
    if (result.p == nullptr)
        return false;
    // The table must carry the statement's result name, since later statements find it in locals
    // by that name. The name it already has is freed first.
    if (result.p->name != nullptr)
        MemFree(&result.p->name);
    result.p->name = copyOut(shown(request->result));
    ModuleTrace(58, 0, TRACE_LIBNORMAL,
                "Got all fields OK for table '%s' in select statement for class '%s'. %ld fields.",
                shown(request->result), shown(build.className), long(result.p->fields->count));
    // The reference passes to locals. The order of the entries matters, because buildClassTable
    // takes the last one as the class table.
    build.locals.push_back(result.take());
    return true;
}

/* buildClassTable - the class table of a class text, in field or production mode */
bool buildClassTable(ScopedObject<RepTableO>& out, const char* className, const char* text, bool production,
                     ListO* wanted, RepProgressCallbackT callback, void* cookie) {
    // The registry and the progress context start as null and are filled in once they exist. The
    // build only borrows them; the ScopedObjects below release them.
    Build build{className, production, wanted, nullptr, {}, nullptr};
    ScopedObject<ListO> registry;
    // Read once per build, so all statements look up their providers in the same list.
    if (RepGetTableList(registry.out()) != 1)
        return false;
    build.registry = registry.p;
    ScopedObject<RepSqlOpListO> ops;
    if (RepSQLTextToOpList(ops.out(), text) != REP_SQL_OK) {
        ModuleTrace(60, 1, TRACE_NORMAL, "Failed to convert SQL text to op list for class '%s'",
                    shown(className));
        return false;
    }
    ScopedObject<RepClassProgressContextO> progress;
    if (!ObjCreate(progress.out(), RepClassProgressContextO, REP_CLASS_PROGRESS_CONTEXT_MAGIC,
                   REP_CLASS_PROGRESS_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return false;
    progress.p->callback = callback;
    progress.p->cookie = cookie;
    build.progress = progress.p;
    // Must happen before the requests run, because fieldsToTake reads the select list. Field mode
    // leaves the list alone, so wildcards still offer every field of their tables.
    if (production)
        RepTrimResultSelect(ops.p, wanted);
    bool stopped = false;
    // The text's order is kept because a statement may read the tables made by those before it.
    // The first failure ends the loop.
    for (ListNodeO* node = ops.p->requests->first; node != nullptr && !stopped; node = node->next)
        if (!runRequest(build, static_cast<RepSqlTableRequestO*>(node->item))) {
            ModuleTrace(61, 1, TRACE_NORMAL,
                        "Failed to get all fields for one SELECT statement for class '%s'", shown(className));
            stopped = true;
        }
    if (stopped) {
        ModuleTrace(62, 1, TRACE_NORMAL,
                    "Failed to carry out all select requests in get fields operation for class '%s'",
                    shown(className));
        return false;
    }
    if (build.locals.empty()) {
        ModuleTrace(63, 1, TRACE_NORMAL,
                    "Get fields op for class '%s' failed because no tables resulted from SQL query",
                    shown(className));
        return false;
    }
    // Only the last table counts: a table named "result" made by an earlier statement does not
    // satisfy this check.
    RepTableO* last = build.locals.back();
    if (!sameName(last->name, kResult)) {
        ModuleTrace(64, 1, TRACE_NORMAL,
                    "Get fields op for class '%s' failed becuase last table is not result table",
                    shown(className));
        return false;
    }
    // The build's destructor will drop the reference in locals, so the caller needs one of its
    // own.
    ObjIncRefCount(last);
    out.p = last;
    ModuleTrace(65, 0, TRACE_LIBNORMAL, "Suceeded in getting table for class '%s'. %ld fields, %ld records.",
                shown(className), long(last->fields->count),
                long(last->records != nullptr ? last->records->count : 0));
    return true;
}

bool newSelectItem(ScopedObject<RepSqlSelectFieldO>& out, const char* field, int32_t position) {
    if (!ObjCreate(out.out(), RepSqlSelectFieldO, REP_SQL_SELECT_FIELD_MAGIC, REP_SQL_SELECT_FIELD_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    // No table is named here; selectMatches lets an entry with a null table match the field in any
    // table of the statement.
    out.p->field = copyOut(shown(field));
    out.p->position = position;
    return true;
}

int32_t byPosition(void* a, void* b) {
    const int32_t x = static_cast<RepSqlSelectFieldO*>(a)->position;
    const int32_t y = static_cast<RepSqlSelectFieldO*>(b)->position;
    return x < y ? -1 : 1;
}

} // namespace

extern "C" {

/* RepGetClassNiceName - the nice name of a class file */
char* RepGetClassNiceName(const char* fileName, const char* text) {
    // Without a file name there is nothing to fall back on, so the answer is null. A null text is
    // accepted and gives a copy of the file name.
    if (fileName == nullptr)
        return nullptr;
    return copyOut(niceNameOrFile(fileName, text));
}

/* RepGetAvailClasses - the class list of the classes directory, by nice name */
int32_t RepGetAvailClasses(ListO** list) {
    if (list == nullptr)
        return 1;
    *list = nullptr;
    const std::string directory = classesDir();
    if (directory.empty())
        return 1;
    ScopedObject<ListO> classes;
    if (ListCreateFromPool(classes.out(), REP_CLASS_INFO_MAGIC, MemGetDefaultPoolId()) != 1)
        return 1;
    ListScan scan{directory, classes.p, false};
    const int32_t scanned = DirScan(directory.c_str(), onClassFile, &scan);
    // Tested before the scan's result, because the callback's early stop has already settled the
    // outcome and is not a fault of the directory.
    if (scan.failed)
        return 1;
    if (scanned != 1) {
        ModuleTrace(70, 1, TRACE_NORMAL, "Failed to scan classes directory.");
        return 1;
    }
    *list = classes.take();
    // A successful scan that finds no valid class still returns 0, with an empty list.
    return 0;
}

/* RepGetClassFields - the class table in field mode of the class with that nice name */
int32_t RepGetClassFields(RepTableO** table, const char* niceName) {
    if (table == nullptr)
        return 1;
    *table = nullptr;
    std::string text;
    ScopedObject<RepTableO> built;
    // With production false and no wanted list, the statements stay untrimmed and no records are
    // fetched from providers.
    if (!loadByNiceName(text, niceName) ||
        !buildClassTable(built, niceName, text.c_str(), false, nullptr, nullptr, nullptr)) {
        ModuleTrace(71, 1, TRACE_NORMAL, "Failed to get fields for class '%s'", shown(niceName));
        return 1;
    }
    ModuleTrace(72, 0, TRACE_LIBNORMAL, "Got fields for class '%s' OK", niceName);
    *table = built.take();
    return 0;
}

/* RepGetClassFieldsRealName - the class table in field mode of the class file */
int32_t RepGetClassFieldsRealName(RepTableO** table, const char* fileName) {
    if (table == nullptr)
        return 1;
    *table = nullptr;
    std::string text;
    ScopedObject<RepTableO> built;
    bool ok = loadByFileName(text, fileName);
    if (ok) {
        // The nice name serves only the traces of the build; the class itself has already been
        // found by its file name.
        const std::string nice = niceNameOrFile(fileName, text.c_str());
        ok = buildClassTable(built, nice.c_str(), text.c_str(), false, nullptr, nullptr, nullptr);
    }
    if (!ok) {
        ModuleTrace(73, 1, TRACE_NORMAL, "Failed to get fields for real name class '%s'", shown(fileName));
        return 1;
    }
    ModuleTrace(74, 0, TRACE_LIBNORMAL, "Got fields for real name class '%s' OK", fileName);
    *table = built.take();
    return 0;
}

/* RepProduceClassTable - the class table with records of the report being produced */
int32_t RepProduceClassTable(RepControlO* control, RepProgressCallbackT callback, void* cookie) {
    // The class name comes from the control's parameters and the wanted fields from the control
    // itself, so both must be set before this call.
    if (!ObjCheckType(control, REP_CONTROL_MAGIC) || !ObjCheckType(control->params, REP_PARAMS_MAGIC))
        return 1;
    const char* niceName = RepParamsGetClass(control->params);
    std::string text;
    ScopedObject<RepTableO> built;
    if (!loadByNiceName(text, niceName) ||
        !buildClassTable(built, niceName, text.c_str(), true, control->neededFields, callback, cookie)) {
        ModuleTrace(75, 1, TRACE_NORMAL, "Failed to produce table of records for class '%s'",
                    shown(niceName));
        return 1;
    }
    // The previous table is released only after the new one is complete, so a failed build leaves
    // the control with the table it had.
    if (control->classTable != nullptr)
        ObjRelease(&control->classTable);
    control->classTable = built.take();
    ModuleTrace(76, 0, TRACE_LIBNORMAL, "Produced table of records for class '%s' OK", niceName);
    return 0;
}

// Searches a list that the caller already holds, without reading the directory. The entry carries
// an added reference for the caller to release; it is null when nothing matches, and the first
// match wins among equal nice names.
int32_t RepFindClassFromNiceName(RepClassInfoO** entry, const char* niceName, ListO* list) {
    if (entry == nullptr)
        return 1;
    *entry = nullptr;
    if (ObjCheckType(list, LIST_MAGIC))
        for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
            auto* info = static_cast<RepClassInfoO*>(node->item);
            if (ObjCheckType(info, REP_CLASS_INFO_MAGIC) && sameName(info->niceName, niceName)) {
                ObjIncRefCount(info);
                *entry = info;
                return 0;
            }
        }
    return 1;
}

// The same search by file name. Case is ignored here too, and the reference is handed over in the
// same way.
int32_t RepFindClassFromRealName(RepClassInfoO** entry, const char* fileName, ListO* list) {
    if (entry == nullptr)
        return 1;
    *entry = nullptr;
    if (ObjCheckType(list, LIST_MAGIC))
        for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
            auto* info = static_cast<RepClassInfoO*>(node->item);
            if (ObjCheckType(info, REP_CLASS_INFO_MAGIC) && sameName(info->fileName, fileName)) {
                ObjIncRefCount(info);
                *entry = info;
                return 0;
            }
        }
    return 1;
}

/* RepTrimResultSelect - the result statement selects exactly the wanted fields, in their order */
int32_t RepTrimResultSelect(RepSqlOpListO* ops, ListO* wanted) {
    // With wanted fields Date, Name, Cost and a select list of a wildcard, Cost and Total, the
    // wildcard goes first. Then Cost is kept with position 3 and Total is removed, Date and Name
    // are added with positions 1 and 2, and the sort gives Date, Name, Cost.
    if (!ObjCheckType(ops, REP_SQL_OP_LIST_MAGIC) || !ObjCheckType(ops->requests, LIST_MAGIC) ||
        ops->requests->last == nullptr)
        return 1;
    // Only the last statement is trimmed, since earlier ones make tables whose fields it may need
    // for joins or filters.
    auto* request = static_cast<RepSqlTableRequestO*>(ops->requests->last->item);
    if (!ObjCheckType(request, REP_SQL_TABLE_REQUEST_MAGIC) || !sameName(request->result, kResult) ||
        !ObjCheckType(request->select, LIST_MAGIC)) {
        ModuleTrace(80, 1, TRACE_NORMAL,
                    "RepTrimResultSelect() - Could not find result table select op. Failing.");
        return 1;
    }
    ListO* select = request->select;
    for (ListNodeO* node = select->first; node != nullptr;) {
        // Read before the removal, because the node cannot be relied on afterwards.
        ListNodeO* next = node->next;
        auto* item = static_cast<RepSqlSelectFieldO*>(node->item);
        // Wildcards go because they would bring in every field again; the wanted fields they
        // covered are added by name further down.
        if (startsWithStar(item->table) || startsWithStar(item->field)) {
            ModuleTrace(81, 0, TRACE_LIBVERBOSE, "Binning wildcard '%s:%s'", shown(item->table),
                        shown(item->field));
            ListRemoveItem(node);
        }
        node = next;
    }
    for (ListNodeO* node = select->first; node != nullptr;) {
        ListNodeO* next = node->next;
        auto* item = static_cast<RepSqlSelectFieldO*>(node->item);
        // Positions count from 1, so 0 can mean that the field is not wanted. Without a valid
        // wanted list each entry stays at 0 and is removed.
        int32_t position = 0;
        int32_t at = 1;
        if (ObjCheckType(wanted, LIST_MAGIC))
            for (ListNodeO* w = wanted->first; w != nullptr && position == 0; w = w->next, at++)
                if (sameName(static_cast<RepFieldO*>(w->item)->name, item->field))
                    position = at;
        if (position > 0) {
            item->position = position;
            ModuleTrace(82, 0, TRACE_LIBVERBOSE, "Keeping '%s' - user wanted it.", shown(item->field));
        } else {
            ModuleTrace(83, 0, TRACE_LIBVERBOSE, "Binning '%s' - user didn't want it", shown(item->field));
            ListRemoveItem(node);
        }
        node = next;
    }
    // Counts in the same way as the pass above, and advances past names already present, so added
    // and kept entries share one numbering.
    int32_t position = 1;
    if (ObjCheckType(wanted, LIST_MAGIC))
        for (ListNodeO* w = wanted->first; w != nullptr; w = w->next, position++) {
            const char* name = static_cast<RepFieldO*>(w->item)->name;
            bool named = false;
            for (ListNodeO* node = select->first; node != nullptr && !named; node = node->next)
                named = sameName(static_cast<RepSqlSelectFieldO*>(node->item)->field, name);
            if (named)
                continue;
            ScopedObject<RepSqlSelectFieldO> item;
            if (!newSelectItem(item, name, position) || ListPushLastItem(select, &item.p) != 1)
                return 1;
            ModuleTrace(84, 0, TRACE_LIBVERBOSE, "Add '%s' to select list - user wants it.", shown(name));
        }
    // Added entries stand behind the kept ones until this sort puts both into the report's order.
    ListSort(select, byPosition);
    return 0;
}

} // extern "C"
