/*
 * NAME
 *      stattables - the tables being received: announces, the common record format, posts
 *
 * DESCRIPTION
 *      Every format a table keeps is its own deep copy: merging derived fields changes the
 *      fields in place, and the announcing message's objects must stay as they came. A
 *      contributor's conversion plan goes from the format it announced to the table's
 *      current format.
 */
#include "stattables.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "reports/reptables.h"
#include "statblocks.h"
#include "statservers.h"

// Reduces what several processes report for one table to a single record format, and stores each
// record in that format. An accepted announce creates a table or joins a known one, and adds a
// contributor that keeps the announced format, a conversion plan and an announce id. A post must
// lead to its table and then to that contributor, whose plan converts the record before it goes to
// the current block. Plans aim at the table's format, so they have to be made again whenever that
// format is replaced.
HV_TRACE_MODULE("HVSTATMG")

using hv::ScopedObject;

namespace {

// Held by pointer, so a table stays at its address while the vector grows. The raw pointers from
// findTable and StatAllTables rely on this, and dangle once StatTablesRelease has run.
std::vector<std::unique_ptr<StatTabReceiving>> gTables;
int32_t gMinCache = 30;

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Null is read as an empty string, so an announce without a server and a post with an empty one
// reach the same table. A null table name finds nothing, as no table is created with an empty
// name.
StatTabReceiving* findTable(const char* table, const char* server) {
    for (auto& t : gTables)
        if (StrCompareNoCase(t->table.c_str(), orEmpty(table)) == 0 &&
            StrCompareNoCase(t->server.c_str(), orEmpty(server)) == 0)
            return t.get();
    return nullptr;
}

RepFieldO* field(ListNodeO* node) {
    return node != nullptr ? static_cast<RepFieldO*>(node->item) : nullptr;
}

RepFieldO* findField(ListO* list, const char* name) {
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (StrCompareNoCase(field(node)->name, name) == 0)
            return field(node);
    return nullptr;
}

/* isFieldList - a non-empty LIST of nothing but REP_FIELD, each named */
bool isFieldList(ListO* list) {
    if (!ObjCheckType(list, LIST_MAGIC) || list->first == nullptr)
        return false;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (!ObjCheckType(node->item, REP_FIELD_MAGIC) || field(node)->name == nullptr)
            return false;
    return true;
}

ListO* copyOf(ListO* list) {
    void* copy = nullptr;
    return ObjDuplicate(&copy, list) == 1 ? static_cast<ListO*>(copy) : nullptr;
}

// An unindexed cache is flushed whole, an indexed one a third at a time, so that late records can
// still be sorted in among those kept back. Size 30 gives a flush count of 10 when indexed and 30
// when not; an indexed size of 2 gives 2 / 3 = 0, raised to 1.
void setCacheSize(StatTabReceiving& table, int32_t size) {
    table.cacheSize = size;
    table.flushCount = table.indexed ? size / 3 : size;
    if (table.flushCount < 1)
        table.flushCount = 1;
}

bool contributesAnywhere(int32_t processId) {
    for (auto& t : gTables)
        for (const StatContributor& c : t->contributors)
            if (c.processId == processId)
                return true;
    return false;
}

/* addContributor - the process joins the table with the next announce id */
bool addContributor(StatTabReceiving& table, ListO* announced, const MsgAddressO* from, int32_t* announceId) {
    StatContributor c;
    c.processId = from != nullptr ? from->processId : 0;
    c.format = copyOf(announced);
    // The plan is made before an id is used up or the contributor is added, so a failure here
    // leaves the table's contributors and its next id as they were.
    if (c.format == nullptr || RepRecordFromRecordPreCalc(&c.plan, table.format, c.format, 0) != 1) {
        ObjRelease(&c.format);
        return false;
    }
    c.fieldCount = c.format->count;
    c.announceId = table.nextAnnounceId++;
    // Must be asked before the push_back: afterwards a table already in gTables would show this
    // very entry, and the process would not count as new. A process that already contributes to
    // some table is not registered for its death notice again.
    const bool first = !contributesAnywhere(c.processId);
    table.contributors.push_back(c);
    *announceId = c.announceId;
    if (first && from != nullptr) {
        ScopedObject<MsgAddressO> address;
        if (ObjDuplicate(reinterpret_cast<void**>(address.out()), from) == 1)
            ProcInformOnDeath(address.p);
    }
    return true;
}

/* changeFormat - the table takes the new format; every contributor's plan is made again */
bool changeFormat(StatTabReceiving& table, ListO* format) {
    // Takes over the caller's reference to format. The new format has to be in place before the
    // loop, because each plan is computed towards table.format from the format the contributor
    // announced.
    ObjRelease(&table.format);
    table.format = format;
    for (StatContributor& c : table.contributors) {
        ObjRelease(&c.plan);
        if (RepRecordFromRecordPreCalc(&c.plan, table.format, c.format, 0) != 1)
            return false;
    }
    return true;
}

bool newTable(int32_t* announceId, const char* name, const char* server, ListO* format, int32_t cacheSize,
              const MsgAddressO* from) {
    RepFieldO* first = field(format->first);
    if (first->primaryIndex && first->type != REP_TYPE_INTEGER && first->type != REP_TYPE_SYSTIME) {
        ModuleTrace(50, 1, TRACE_ALWAYS,
                    "Field type of primary index not supported. Wont accept new table '%s'", name);
        return false;
    }
    // The table joins gTables as the last step, so when the copy or the plan fails the unique_ptr
    // drops it and findTable never sees a half-made table.
    auto table = std::make_unique<StatTabReceiving>();
    table->table = name;
    table->server = orEmpty(server);
    table->format = copyOf(format);
    table->indexed = first->primaryIndex != 0;
    table->indexType = table->indexed ? first->type : 0;
    // The announced size counts only above the minimum: with a minimum of 30, a size of 10 becomes
    // 30 and 90 stays 90.
    setCacheSize(*table, cacheSize > gMinCache ? cacheSize : gMinCache);
    if (table->format == nullptr || !addContributor(*table, format, from, announceId))
        return false;
    gTables.push_back(std::move(table));
    return true;
}

bool knownTable(int32_t* announceId, StatTabReceiving& table, ListO* format, int32_t cacheSize,
                const MsgAddressO* from) {
    // The first field must match even in an unindexed table. Both ways of building a wider format
    // below keep it in front, so the field chosen as index when the table was made stays the
    // index.
    if (RepFieldsAreSame(field(table.format->first), field(format->first)) != REP_FORMATS_SAME) {
        ModuleTrace(51, 1, TRACE_ALWAYS,
                    "Cannot accept records from process id %ld in table '%s' - primary index field mismatch",
                    long(from != nullptr ? from->processId : 0), table.table.c_str());
        return false;
    }
    bool grows = false;
    // One unknown name is enough. With a table of SEQ, NAME an announce of SEQ alone does not grow
    // it, while SEQ, SIZE does.
    for (ListNodeO* node = format->first; node != nullptr && !grows; node = node->next)
        grows = findField(table.format, field(node)->name) == nullptr;
    if (!grows) {
        RepMergeDerivedFields(table.format, format);
    } else {
        // Has to come before the format changes: a new block first flushes the cached records, and
        // those are still laid out in the old format. On failure the table keeps its format.
        if (!StatNewBlock()) {
            ModuleTrace(52, 1, TRACE_ALWAYS, "Failed to move to new block - wont accept new records");
            return false;
        }
        ListO* incoming = copyOf(format);
        if (incoming == nullptr)
            return false;
        bool missing = false;
        // Looks the other way, for a table field the announce lacks. Table SEQ, NAME with announce
        // SEQ, SIZE, NAME: none is missing, and the announce's order is taken over. With announce
        // SEQ, SIZE: NAME is missing, and the result is SEQ, NAME, SIZE.
        for (ListNodeO* node = table.format->first; node != nullptr && !missing; node = node->next)
            missing = findField(incoming, field(node)->name) == nullptr;
        ListO* next = nullptr;
        if (!missing) {
            RepMergeDerivedFields(incoming, table.format);
            next = incoming;
        } else {
            /* Both have fields of their own: the table's fields first, in its order. */
            next = copyOf(table.format);
            // The added fields are shared with incoming, not copied, so next must hold its own
            // reference to each by the time incoming is released below.
            for (ListNodeO* node = incoming->first; next != nullptr && node != nullptr; node = node->next)
                if (findField(next, field(node)->name) == nullptr)
                    ListAddLastItem(next, node->item);
            if (next != nullptr)
                RepMergeDerivedFields(next, incoming);
            ObjRelease(&incoming);
        }
        if (next == nullptr || !changeFormat(table, next))
            return false;
    }
    if (!addContributor(table, format, from, announceId))
        return false;
    // A cache only grows: an announce of 60 lifts a size of 30, and one of 10 changes nothing.
    if (cacheSize > table.cacheSize)
        setCacheSize(table, cacheSize);
    return true;
}

std::string localeText(const char* dflt, int32_t id) {
    hv::PoolString text(LocaleGetString(dflt, id));
    return text.p != nullptr ? text.p : dflt;
}

void cannotAccept(const char* table, const MsgAddressO* from) {
    // The default texts give: Stats Manager on 'HOST' unable to accept records for table 'drives'
    // from local process '412'. The quotes are part of the text pieces, so a translation has to
    // carry them.
    std::string text = localeText("Stats Manager on '", 3490) + SysLocalMachineName() +
                       localeText("' unable to accept records for table '", 3491) + orEmpty(table) +
                       localeText("' from local process '", 3492) +
                       std::to_string(from != nullptr ? from->processId : 0) + localeText("'", 3493);
    AudEventMsgO* message = nullptr;
    if (AudCreateEventMsg(&message, text.c_str()) != 1)
        return;
    AudRaiseEventVa("Cannot Accept Records", "Stats Collection", 1, 0, nullptr, message, nullptr);
    ObjRelease(&message);
}

} // namespace

std::vector<StatTabReceiving*> StatAllTables() {
    std::vector<StatTabReceiving*> all;
    for (auto& t : gTables)
        all.push_back(t.get());
    return all;
}

void StatTablesInitialize(int32_t minCache) {
    gMinCache = minCache > 0 ? minCache : 30;
}

/* StatPrepareForRecords - the format rules of an announce; the announce id on success */
bool StatPrepareForRecords(int32_t* announceId, const char* table, const char* server, ListO* format,
                           int32_t cacheSize, const MsgAddressO* from) {
    bool ok = false;
    // Comes first because the later steps read the table name, compare field names and take
    // format->first for granted.
    if (table == nullptr || *table == '\0' || !isFieldList(format)) {
        ModuleTrace(53, 1, TRACE_ALWAYS, "Announce without a table name or a format - refused");
    } else if (!StatIsLeafName(table) || (server != nullptr && *server != '\0' && !StatIsLeafName(server))) {
        ModuleTrace(54, 1, TRACE_ALWAYS, "Table '%s'/server '%s' is not a leaf name - refused", table,
                    orEmpty(server));
    } else if (StatTabReceiving* known = findTable(table, server)) {
        ok = knownTable(announceId, *known, format, cacheSize, from);
    } else {
        ok = newTable(announceId, table, server, format, cacheSize, from);
    }
    if (ok)
        ModuleTrace(
            55, 0, TRACE_NORMAL,
            "Accept records for table '%s'/server '%s' from process %ld, announce id %ld (%ld fields, "
            "cache %ld)",
            table, orEmpty(server), long(from != nullptr ? from->processId : 0), long(*announceId),
            long(format->count), long(findTable(table, server)->cacheSize));
    else
        cannotAccept(table, from);
    return ok;
}

/* StatPostRecord - one posted record converted and stored; refused ones are traced */
void StatPostRecord(const StatPostRecordO* post, const MsgAddressO* from) {
    StatTabReceiving* table = findTable(post->table, post->server);
    if (table == nullptr) {
        ModuleTrace(60, 1, TRACE_ALWAYS, "Reject record - not receiving records for table '%s'/server '%s'",
                    orEmpty(post->table), orEmpty(post->server));
        return;
    }
    // Process ids are unique only within one machine, so a sender elsewhere with the same number
    // must not pass for a contributor. A null sender counts as not local, and its post is refused.
    const bool local =
        from != nullptr && StrCompareNoCase(orEmpty(from->machineName), SysLocalMachineName()) == 0;
    StatContributor* contributor = nullptr;
    for (StatContributor& c : table->contributors)
        if (local && c.processId == from->processId && c.announceId == post->announceId) {
            contributor = &c;
            break;
        }
    if (contributor == nullptr) {
        ModuleTrace(61, 1, TRACE_ALWAYS,
                    "Process ID %ld is not contributing to table '%s' - rejecting record",
                    long(from != nullptr ? from->processId : 0), table->table.c_str());
        return;
    }
    auto* record = static_cast<RepRecordO*>(post->record);
    // A malformed record yields -1, which no contributor matches, as an announced format has at
    // least one field. The count is held against the announced format, not the table's: a process
    // that announced 2 fields goes on sending 2 after the table has grown to 5.
    int32_t fields = ObjCheckType(record, REP_RECORD_MAGIC) && ObjCheckType(record->values, LIST_MAGIC)
                         ? record->values->count
                         : -1;
    if (fields != contributor->fieldCount) {
        ModuleTrace(62, 1, TRACE_ALWAYS,
                    "Process %ld, announc id %ld has sent record with %ld fields - expected %ld fields. "
                    "Reject record.",
                    long(contributor->processId), long(contributor->announceId), long(fields),
                    long(contributor->fieldCount));
        return;
    }
    RepRecordO* converted = nullptr;
    if (RepRecordFromRecord(&converted, contributor->plan, record) != 1 || converted == nullptr) {
        ModuleTrace(63, 1, TRACE_ALWAYS, "Failed to convert record of table '%s' - rejecting record",
                    table->table.c_str());
        return;
    }
    if (!StatAddRecordToBlock(*table, converted))
        ModuleTrace(64, 1, TRACE_ALWAYS,
                    "Failed to store converetd record in current data block. Record will be lost.");
}

/* StatProcessDied - the process leaves every table's contributors; tables stay */
void StatProcessDied(int32_t processId) {
    for (auto& t : gTables)
        for (auto c = t->contributors.begin(); c != t->contributors.end(); ++c)
            if (c->processId == processId) {
                // The entry holds plain pointers that erase would merely drop, so both objects are
                // released first. erase also invalidates the iterator, so the loop must be left
                // before its ++c.
                ObjRelease(&c->plan);
                ObjRelease(&c->format);
                t->contributors.erase(c);
                break;
            }
}

/* StatBuildProvidedTables - the tables for the server, then the preconfigured ones */
ListO* StatBuildProvidedTables(const char* server) {
    ListO* list = nullptr;
    if (!ListCreateFromPool(&list, STAT_PROVIDED_TABLE_MAGIC, MemGetDefaultPoolId()))
        return nullptr;
    auto add = [&](const char* name, ListO* fields) {
        ScopedObject<StatProvidedTableO> entry;
        if (!ObjCreate(entry.out(), StatProvidedTableO, STAT_PROVIDED_TABLE_MAGIC, STAT_PROVIDED_TABLE_FORMAT,
                       MemGetDefaultPoolId()))
            return;
        entry.p->table = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        entry.p->fields = fields;
        // The entry shares the fields instead of copying them, so it needs a reference of its own:
        // the table, or the scoped list in the loop below, still holds and later releases another.
        ObjIncRefCount(fields);
        ListAddLastItem(list, entry.p);
    };
    auto listed = [&](const char* name) {
        for (ListNodeO* node = list->first; node != nullptr; node = node->next)
            if (strcmp(static_cast<StatProvidedTableO*>(node->item)->table, name) == 0)
                return true;
        return false;
    };
    // Tables without a server go to every caller. A null server is read as empty and gets only
    // those.
    for (auto& t : gTables)
        if (t->server.empty() || t->server == orEmpty(server))
            add(t->table.c_str(), t->format);
    const std::string path = StatDirectory() + "/preconfiguredstats.cfg";
    FILE* stream = fopen(path.c_str(), "r");
    if (stream == nullptr) {
        ModuleTrace(70, 0, TRACE_NORMAL, "No pre-registered tables file '%s'. Just use tables being received",
                    path.c_str());
        return list;
    }
    char line[1024];
    while (fgets(line, sizeof line, stream) != nullptr) {
        line[strcspn(line, "\r\n")] = '\0';
        if (!StnzLineIsTitle(line))
            continue;
        hv::PoolString category, title;
        // Titles already listed are passed over, so a table being received wins with its current
        // format over a preconfigured one, and a title repeated in the file is added once.
        if (StnzLineToTitle(category.out(), title.out(), line) != 1 || title.p == nullptr || listed(title.p))
            continue;
        ScopedObject<ListO> fields;
        if (!ListCreateFromPool(fields.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()) ||
            RepLoadTableFields(title.p, fields.p, 0) != 1) {
            ModuleTrace(71, 1, TRACE_ALWAYS, "Cannot load fields of pre-registered table '%s'", title.p);
            continue;
        }
        add(title.p, fields.p);
    }
    fclose(stream);
    return list;
}

void StatTablesRelease() {
    gTables.clear();
}
