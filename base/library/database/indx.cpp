/*
 * NAME
 *      indx - databases and table definitions
 *
 * SYNOPSIS
 *      IndxOpenDatabase, IndxCloseDatabase, IndxOpenTableInternal, IndxCloseTable,
 *      IndxReleaseTable, IndxLoadTable, IndxRecordsOpen, IndxUpdateTable,
 *      IndxFindTableInList, IndxGetField, IndxGetFieldNumber, IndxGetFieldTypeByNumber,
 *      IndxGetTableVersion, IndxSetTableVersion, IndxTableVersionString, IndxError
 *
 * DESCRIPTION
 *      A database N is the directory N under the database home with four subdirectories:
 *      Indexes/F (the table's block file), Records/F (its records), Files/T (side files) and
 *      Attributes/T (the stanza "Versioning", key "Version"). The table description, an
 *      INDX_TABLE with its INDX_FIELD list, is stored serialised in the block file's user
 *      data; local fields (index file, database, cursor lists) are written as null, and so
 *      is each field's reference to its table, which the loader gives back.
 *
 *      The table registers an operation hook with its block file: when an operation
 *      touches its first block the fields' tree words (root, first leaf, last leaf, depth)
 *      are remembered, and a back-out puts them back with the blocks, so an index never
 *      names a node that was never written. The highest id is not put back: a failed add
 *      keeps the id it consumed.
 *
 *      The error code is one library-wide word that failures set and nothing clears.
 *
 * FIELD NAMES
 *      entry {"," entry}, one per format field; entry = name {";" word}; a word is any
 *      beginning of "Indexed", "Unique" or "Case Sensitive", ignoring case; blanks and tabs
 *      around names and words are ignored.
 */
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/dirscan.h"
#include "core/file.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "database/dbconfig.h"
#include "database/dbrecord.h"
#include "dbint.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

// Turns a directory into a set of open tables and moves table descriptions between memory and the
// user data of their block files. IndxOpenDatabase scans Indexes and loads what it finds through
// IndxLoadTable; IndxOpenTableInternal hands out a loaded table, loads one that is missing from
// the list, or builds a new one with defineFields and stores it with IndxUpdateTable. Loaded and
// new tables both pass through adopt, which ties the fields to the table and installs the
// operation hook, and dismantle undoes this. The block file has to be open before either step that
// depends on it, the hook and the records file. Tables and fields refer to each other, so a table
// must be dismantled before its last release. The error word and the map of saved tree words are
// shared by the whole process.
HV_TRACE_MODULE("INDX");

namespace {

// Some failing paths leave this word alone, for instance loading a table that is already loaded,
// so the return value tells whether a call failed and this word at best tells why.
int32_t gError = 0;

const char* truth(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

// Makes an object of kind T from the default pool and returns null on failure. The members of T
// have to agree with the format string in order and size, because the object library works from
// the format and sizeof(T) alone.
template <typename T> T* create(uint32_t magic, const char* format) {
    T* object = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                           MemGetDefaultPoolId()))
        return nullptr;
    return object;
}

// A null text stays null. The copy belongs to whatever it is stored in, or to the caller where it
// is returned, as IndxTableVersionString does.
char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

bool isTable(const void* object) {
    return object != nullptr && ObjCheckType(object, INDX_TABLE_MAGIC);
}

bool isDatabase(const void* object) {
    return object != nullptr && ObjCheckType(object, INDX_DATABASE_MAGIC);
}

/* The fields of a table; an item of another kind (a damaged description) is never one. */
template <typename F> void forEachField(IndxTableO* table, F visit) {
    if (table->fields == nullptr)
        return;
    // The next node is read after visit returns, so visit must not remove the node it is called
    // for. A skipped item is not reported to the visitor, so a counter kept inside visit counts
    // fields and not list nodes.
    for (ListNodeO* node = table->fields->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, INDX_FIELD_MAGIC))
            visit(static_cast<IndxFieldO*>(node->item));
}

/* ---- back-out of the fields' tree words ---- */

using TreeWords = std::array<int32_t, 4>;
// The map is created on first use and deliberately not deleted, so a table closed while the
// process is ending still finds it. The key is a bare address: dismantle has to erase the entry,
// or a later table at the same address could meet the words of a dead one.
std::unordered_map<const IndxTableO*, std::vector<TreeWords>>& snapshots() {
    static auto* map = new std::unordered_map<const IndxTableO*, std::vector<TreeWords>>();
    return *map;
}

// The block file calls this with the table as cookie. The begin event saves four words per field
// in list order, the back-out event writes them back, and any other event just forgets them. If an
// operation takes a field from root 5, leaves 2 and 4, depth 2 to root 9, leaves 2 and 8, depth 3
// and is then backed out, the field holds 5, 2, 4, 2 again, which matches the restored blocks.
void operationHook(void* cookie, int32_t event) {
    auto* table = static_cast<IndxTableO*>(cookie);
    if (event == BLCK_OP_BEGIN) {
        std::vector<TreeWords>& words = snapshots()[table];
        words.clear();
        forEachField(table, [&](IndxFieldO* f) {
            words.push_back({f->root, f->firstLeaf, f->lastLeaf, f->depth});
        });
        return;
    }
    // Without a snapshot there is nothing to put back or forget. This happens when the hook was
    // installed with an operation already under way, or when dismantle has erased the entry.
    auto it = snapshots().find(table);
    if (it == snapshots().end())
        return;
    if (event == BLCK_OP_BACKOUT) {
        size_t i = 0;
        forEachField(table, [&](IndxFieldO* f) {
            // Position i pairs a field with its saved words, so the field list must keep its order
            // between the begin and the back-out. A field beyond the saved ones keeps its present
            // words.
            if (i < it->second.size()) {
                const TreeWords& w = it->second[i];
                if (f->root != w[0] || f->firstLeaf != w[1] || f->lastLeaf != w[2] || f->depth != w[3])
                    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Back out tree of field '%s'", f->name);
                f->root = w[0];
                f->firstLeaf = w[1];
                f->lastLeaf = w[2];
                f->depth = w[3];
            }
            i++;
        });
    }
    // The snapshot ends with the operation, whichever way that went; the next begin event takes a
    // fresh one.
    snapshots().erase(it);
}

/* ---- paths ---- */

char* indexPath(const IndxDatabaseO* database, const char* fileName) {
    return PathBuild(database->indexesPath, fileName, nullptr);
}

/* A file or table name is one component: never a path out of the database directory. */
bool plainName(const char* name) {
    // Whole names are compared with the two dot entries, so "Media" and "..x" pass, while "",
    // "..", and "a/b" are refused.
    return name != nullptr && *name != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

/* ---- serialised description ---- */

/* The fields' references to their table would make the stream a cycle, which no reader
 * accepts: they are written as null and given back by the loader. */
template <typename F> int32_t withoutBackReferences(IndxTableO* table, F body) {
    // The pointers are set aside without touching reference counts, so the fields still own their
    // references to the table in the meantime. The body must neither add nor remove fields, since
    // the second walk hands the pointers back by position.
    std::vector<IndxTableO*> saved;
    forEachField(table, [&](IndxFieldO* f) {
        saved.push_back(f->table);
        f->table = nullptr;
    });
    int32_t result = body();
    size_t i = 0;
    forEachField(table, [&](IndxFieldO* f) { f->table = saved[i++]; });
    return result;
}

// The description is serialised into a scratch buffer first. If it does not fit or cannot be
// written, the function returns 0 and the user data of the block file still holds the previous
// description.
int32_t storeDescription(IndxTableO* table) {
    std::vector<unsigned char> image(BLCK_USER_DATA_SIZE);
    int32_t written = withoutBackReferences(
        table, [&] { return ObjSerializeToMemorySized(table, image.data(), BLCK_USER_DATA_SIZE); });
    if (written <= 0)
        return 0;
    void* user = BlckUserData(table->indexFile);
    if (user == nullptr)
        return 0;
    // The whole area is copied, not just the written bytes. The buffer starts out zeroed, so when
    // an image of 700 bytes follows one of 900, the last 200 bytes of the old one do not stay
    // behind.
    memcpy(user, image.data(), BLCK_USER_DATA_SIZE);
    // The bytes were changed through a bare pointer, which the block file cannot notice by itself;
    // this call tells it that they have to be written.
    return BlckUserDataModified(table->indexFile);
}

// Measures with the table references set aside, just as storeDescription writes, so both see the
// same stream.
int32_t describedSize(IndxTableO* table) {
    return withoutBackReferences(table, [&] { return ObjSerializedSize(table); });
}

/* ---- taking a table apart ---- */

void emptyCursorList(IndxFieldO* field) {
    if (field->cursors == nullptr)
        return;
    /* A cursor still open keeps its own reference to the field; it no longer finds the
     * field's list. */
    ListReleaseAll(field->cursors);
}

/* dismantle - close the table's files and break every reference cycle through it */
int32_t dismantle(IndxTableO* table) {
    int32_t ok = 1;
    // The snapshot goes before the back-out below. That back-out may still call the hook, which
    // then finds no entry and leaves alone the fields of a table that is being taken apart anyway.
    snapshots().erase(table);
    // The block file is dealt with before the records file, because IndxRecordsOpen gave it the
    // descriptor of the records file and a back-out may still need it.
    if (table->indexFile != nullptr) {
        if (BlckInOperation(table->indexFile))
            BlckBackoutAll(table->indexFile);
        // The hook's cookie is this table. Clearing it before the close leaves the block file no
        // pointer to an object that may soon be released.
        BlckSetOperationHook(table->indexFile, nullptr, nullptr);
        if (!BlckFileClose(&table->indexFile))
            ok = 0;
        // Cleared even when the close failed. IndxUpdateTable tests this pointer, so someone who
        // still holds the table gets a refusal instead of using a closed file.
        table->indexFile = nullptr;
    }
    if (table->recordsFile != nullptr && !ObjFileHandleClose(&table->recordsFile))
        ok = 0;
    table->recordsFile = nullptr;
    // Gives back the reference that adopt took for each field: with five fields, five references
    // go. The caller must hold one of its own, or the table could disappear in the middle of the
    // walk.
    forEachField(table, [&](IndxFieldO* f) {
        emptyCursorList(f);
        if (f->table != nullptr)
            ObjRelease(&f->table);
    });
    if (table->fields != nullptr)
        ObjRelease(&table->fields);
    if (table->database != nullptr)
        ObjRelease(&table->database);
    return ok;
}

/* adopt - give a described table its files' bookkeeping: fields' table and cursor lists */
int32_t adopt(IndxTableO* table) {
    int32_t ok = 1;
    forEachField(table, [&](IndxFieldO* f) {
        // A field that already points here is left alone, so a second run of adopt takes no
        // further references. dismantle relies on exactly one reference per field.
        if (f->table != table) {
            if (f->table != nullptr)
                ObjRelease(&f->table);
            ObjIncRefCount(table);
            f->table = table;
        }
        // Fields without an index get no cursor list, which leaves the pointer null and is why
        // emptyCursorList tests for it.
        if (f->indexed && f->cursors == nullptr) {
            f->cursors = ListNewFromPool(INDX_CURSOR_MAGIC, MemGetDefaultPoolId());
            if (f->cursors == nullptr)
                ok = 0;
        }
    });
    // The hook is installed last, and only on a table whose fields are complete. When adopt
    // returns 0 some fields may already hold references, so the callers pass the table to
    // dismantle.
    if (ok && table->indexFile != nullptr)
        BlckSetOperationHook(table->indexFile, operationHook, table);
    return ok;
}

// Returns a borrowed pointer. A caller that hands the table on must take a reference itself, as
// IndxOpenTableInternal does. Names are compared without regard to case, so "media" finds "Media".
IndxTableO* findLoaded(IndxDatabaseO* database, const char* name) {
    if (database->tables == nullptr)
        return nullptr;
    for (ListNodeO* node = database->tables->first; node != nullptr; node = node->next) {
        auto* table = static_cast<IndxTableO*>(node->item);
        if (table->name != nullptr && StrCompareNoCase(table->name, name) == 0)
            return table;
    }
    return nullptr;
}

void removeFromDatabase(IndxTableO* table) {
    IndxDatabaseO* database = table->database;
    if (database == nullptr || database->tables == nullptr)
        return;
    // A table that is not in the list, such as one that IndxCloseDatabase has just popped, is
    // simply not found. The caller's own reference has to keep the table alive after its node is
    // gone.
    ListNodeO* node = nullptr;
    if (ListFindNode(&node, database->tables, table) && node != nullptr)
        ListRemoveItem(node);
}

/* ---- a stored description checked before use ---- */

/* Bytes a field of that table type takes in the fixed part of a record. */
int32_t slotWidth(int32_t tableType) {
    switch (tableType) {
    case INDX_TYPE_ID:
    case INDX_TYPE_INTEGER:
    case INDX_TYPE_BOOLEAN:
        return 4;
    case INDX_TYPE_INT64:
    case INDX_TYPE_STRING:
    case INDX_TYPE_STRING_NC:
    case INDX_TYPE_STANZA:
    case INDX_TYPE_DATA:
    case INDX_TYPE_OBJECT:
        return 8;
    case INDX_TYPE_UNIQUE:
        return 32;
    default:
        // Zero marks a type that no record can hold; possibleDescription refuses a field whose
        // width comes out as zero.
        return 0;
    }
}

// Must stay in step with typeOf, which picks the key kind when a field is defined.
// possibleDescription compares the two for indexed fields, so a type added in one place only would
// give tables that can be created but not loaded again.
int32_t keyKindOf(int32_t tableType) {
    switch (tableType) {
    case INDX_TYPE_ID:
        return INDX_KEY_ID;
    case INDX_TYPE_INTEGER:
        return INDX_KEY_INTEGER;
    case INDX_TYPE_INT64:
        return INDX_KEY_INT64;
    case INDX_TYPE_STRING:
        return INDX_KEY_STRING;
    case INDX_TYPE_STRING_NC:
        return INDX_KEY_STRING_NC;
    case INDX_TYPE_UNIQUE:
        return INDX_KEY_UNIQUE;
    default:
        return -1;
    }
}

/* possibleDescription - every size, place and tree word of a loaded description fits the
 * records and the block file it describes; the reason of the first that does not */
const char* possibleDescription(IndxTableO* table, int32_t allocated) {
    // Caps the fixed part at 1048576 bytes, so a damaged size is refused before later steps rely
    // on it.
    constexpr int32_t kLargestFixed = 1 << 20;
    // The order of the checks matters. The field list is proved to be a list before its count is
    // used, and the fixed size is proved to be in range before places are measured against it.
    if (table->name == nullptr || table->format == nullptr || table->fieldNames == nullptr ||
        !ObjCheckType(table->fields, LIST_MAGIC) || table->fields->count < 1)
        return "no fields";
    if (table->fixedSize < DB_RECORD_HEADER_SIZE || table->fixedSize > kLargestFixed)
        return "fixed size";
    // The id takes four bytes, so with a fixed size of 48 its place may be at most 44, where it
    // fills bytes 44 to 47. IndxModifyObject reads the id of a record at this place.
    if (table->idPlace < DB_RECORD_HEADER_SIZE || table->idPlace > table->fixedSize - 4)
        return "Id place";
    if (table->highestId < 0)
        return "highest id";
    // There is one four-byte flag per field, so five fields need exactly 20 bytes.
    if (table->indexedFlags.size != 4 * table->fields->count || table->indexedFlags.data == nullptr)
        return "indexed flags";
    const char* reason = nullptr;
    bool sawId = false;
    // The first reason found is kept and the remaining fields are passed over. The tree words of
    // an indexed field must agree with each other: root -1 goes with depth 0 and both leaves -1,
    // while a root of 0 or more needs a depth from 1 to 64 and two leaves, all below the number of
    // allocated blocks. Root 5 with depth 0 is refused, and so is root 5 in a file of five blocks,
    // whose last block is number 4.
    forEachField(table, [&](IndxFieldO* f) {
        if (reason != nullptr)
            return;
        // The place may be at most the fixed size less the width: an eight-byte field in a fixed
        // part of 48 bytes may start at 40 but not at 41. If the width exceeds the fixed part the
        // limit is negative and no place passes. The largest key is held to a size at which two of
        // them fit in a block with 32 bytes left over.
        int32_t width = slotWidth(f->tableType);
        if (!ObjCheckType(f, INDX_FIELD_MAGIC) || f->name == nullptr)
            reason = "field";
        else if (width == 0 || f->place < DB_RECORD_HEADER_SIZE || f->place > table->fixedSize - width)
            reason = "field place";
        else if (f->indexed && (keyKindOf(f->tableType) != f->keyKind || f->largestKey < 1 ||
                                f->largestKey > (BLCK_BLOCK_SIZE - 32) / 2))
            reason = "key kind";
        else if (f->indexed && (f->root < -1 || f->root >= allocated || f->firstLeaf < -1 ||
                                f->firstLeaf >= allocated || f->lastLeaf < -1 || f->lastLeaf >= allocated ||
                                f->depth < 0 || f->depth > 64 || (f->root < 0) != (f->depth == 0) ||
                                (f->root < 0) != (f->firstLeaf < 0) || (f->root < 0) != (f->lastLeaf < 0)))
            reason = "tree";
        else if (f->tableType == INDX_TYPE_ID) {
            sawId = true;
            // The table and its Id field both record where the id lies, and the two must agree:
            // IndxModifyObject reads the id at the table's place and then looks it up through the
            // index of the field.
            if (f->place != table->idPlace || !f->indexed)
                reason = "Id field";
        }
    });
    // defineFields refuses a new table without an Id field, so a description without one did not
    // come from there intact.
    if (reason == nullptr && !sawId)
        reason = "Id field";
    return reason;
}

/* holdsDescription - whether the block file holds a stored description at all (a table whose
 * creation failed leaves a block file with none, and may be created again over it) */
bool holdsDescription(const IndxDatabaseO* database, const char* fileName) {
    hv::PoolString path{indexPath(database, fileName)};
    std::vector<unsigned char> image(BLCK_CONTROL_SIZE);
    int32_t descriptor = -1, got = 0;
    // When the file cannot be opened or read the answer is true. The caller takes false as leave
    // to build a new table over the file, so doubt has to count as a stored description.
    if (path.p == nullptr || !FileSysOpen(&descriptor, path.p, FILE_MODE_READ))
        return true;
    bool read = DbReadAt(descriptor, 0, image.data(), BLCK_CONTROL_SIZE, &got) != 0;
    FileSysClose(&descriptor);
    if (!read)
        return true;
    // Looks for a non-zero byte from byte 28 up to what was read. A file of 28 bytes or fewer
    // gives an empty range because of the min, so the answer is false and no byte beyond the end
    // is touched.
    return std::any_of(image.begin() + std::min<int32_t>(got, 28), image.begin() + got,
                       [](unsigned char c) { return c != 0; });
}

/* ---- field definitions ---- */

std::string trimmed(const std::string& text) {
    // "\t Mid " becomes "Mid". Text made only of blanks and tabs becomes empty, which the callers
    // report as an empty attribute or a missing field name.
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The zeros are what a bare field name means: no index, not unique, and strings compared without
// regard to case.
struct Attributes {
    int32_t indexed = 0;
    int32_t unique = 0;
    int32_t caseSensitive = 0;
};

/* parseWords - the attribute words after a field name; 0 with the error code set */
int32_t parseWords(const std::string& words, Attributes* out) {
    // The position in this array decides which attribute is set further down, so the order of the
    // names has to match that choice.
    static const char* const names[] = {"Indexed", "Unique", "Case Sensitive"};
    size_t start = 0;
    // The test is "<=" so that a trailing semicolon is caught. For "index;" the second round
    // starts at 6, which equals the length, finds an empty word and fails; with "<" the semicolon
    // would pass unnoticed.
    while (start <= words.size()) {
        size_t end = words.find(';', start);
        std::string word =
            trimmed(words.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // This has to come before the comparison below, because an empty word is a beginning of
        // any name and would be taken for "Indexed".
        if (word.empty()) {
            ModuleTrace(2, 1, TRACE_ALWAYS, "Empty attribute");
            IndxSetError(INDX_ERROR_EMPTY_ATTRIBUTE);
            return 0;
        }
        // A word matches when it is no longer than the name and equals its beginning. "i" and
        // "index" give Indexed and "case s" gives Case Sensitive, while "indexes" has the right
        // length but differs in its last letter. The three names start with different letters, so
        // a single letter is enough to tell them apart.
        int32_t which = -1;
        for (int32_t i = 0; i < 3 && which < 0; i++)
            if (word.size() <= strlen(names[i]) &&
                StrCompareRangeNoCase(word.c_str(), names[i], int32_t(word.size())) == 0)
                which = i;
        if (which < 0) {
            ModuleTrace(3, 1, TRACE_ALWAYS, "Unknown attribute '%s'", word.c_str());
            IndxSetError(INDX_ERROR_UNKNOWN_ATTRIBUTE);
            return 0;
        }
        (which == 0 ? out->indexed : which == 1 ? out->unique : out->caseSensitive) = 1;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return 1;
}

/* Table type and key kind of a field by its format letter; 0 when it cannot be stored. */
int32_t typeOf(const ObjFieldT& field, bool isId, int32_t caseSensitive, int32_t* keyKind) {
    *keyKind = -1;
    // The name Id only changes the result for an integer. For other letters the field keeps its
    // ordinary type, and defineField then refuses it as an Id. Types without an order for keys
    // (stanza, data, object, boolean) leave the key kind at -1.
    switch (field.type) {
    case OBJ_FIELD_INTEGER:
        *keyKind = isId ? INDX_KEY_ID : INDX_KEY_INTEGER;
        return isId ? INDX_TYPE_ID : INDX_TYPE_INTEGER;
    case OBJ_FIELD_INT64:
        *keyKind = INDX_KEY_INT64;
        return INDX_TYPE_INT64;
    case OBJ_FIELD_STRING:
    case OBJ_FIELD_INLINE:
        *keyKind = caseSensitive ? INDX_KEY_STRING : INDX_KEY_STRING_NC;
        // Case sensitivity is part of the type and of the key kind, so it is stored with the
        // table, and a reopened index compares strings in the way it was built.
        return caseSensitive ? INDX_TYPE_STRING : INDX_TYPE_STRING_NC;
    case OBJ_FIELD_STANZA:
        return INDX_TYPE_STANZA;
    case OBJ_FIELD_DATA:
        return INDX_TYPE_DATA;
    case OBJ_FIELD_OBJECT:
        return INDX_TYPE_OBJECT;
    case OBJ_FIELD_UNIQUE:
        *keyKind = INDX_KEY_UNIQUE;
        return INDX_TYPE_UNIQUE;
    case OBJ_FIELD_BOOLEAN:
        return INDX_TYPE_BOOLEAN;
    default:
        return 0;
    }
}

// These are the types to which typeOf gives a key kind. The word "index" on any other field is no
// error: defineField just leaves the field without an index.
bool mayBeIndexed(int32_t tableType) {
    return tableType == INDX_TYPE_ID || tableType == INDX_TYPE_INTEGER || tableType == INDX_TYPE_INT64 ||
           tableType == INDX_TYPE_STRING || tableType == INDX_TYPE_STRING_NC || tableType == INDX_TYPE_UNIQUE;
}

// Ignores case because IndxGetField does too; of two fields named "Mid" and "mid", the second
// could not be reached by name.
bool hasField(IndxTableO* table, const char* name) {
    bool found = false;
    forEachField(table, [&](IndxFieldO* f) { found = found || StrCompareNoCase(f->name, name) == 0; });
    return found;
}

/* defineField - one entry of the field-names string for format field k; 0 on failure */
int32_t defineField(IndxTableO* table, const std::string& entry, const ObjFieldT& slot, int32_t k,
                    bool* sawId) {
    // The entry "Barcode;index;unique;case sensitive" gives the name "Barcode" here and the words
    // "index;unique;case sensitive" further down. Without a semicolon the whole entry is the name.
    std::string name = trimmed(entry.substr(0, entry.find(';')));
    if (name.empty()) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Null field name");
        IndxSetError(INDX_ERROR_NULL_FIELD_NAME);
        return 0;
    }
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Process '%s'", name.c_str());
    Attributes attributes;
    size_t semicolon = entry.find(';');
    if (semicolon != std::string::npos && !parseWords(entry.substr(semicolon + 1), &attributes))
        return 0;
    if (hasField(table, name.c_str())) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "duplicate field name");
        IndxSetError(INDX_ERROR_DUPLICATE_FIELD);
        return 0;
    }
    bool isId = StrCompareNoCase(name.c_str(), "Id") == 0;
    int32_t keyKind = -1;
    int32_t type = typeOf(slot, isId, attributes.caseSensitive, &keyKind);
    if (type == 0 || (isId && type != INDX_TYPE_ID)) {
        ModuleTrace(7, 1, TRACE_ALWAYS,
                    isId && type != 0 ? "Index must be type 'i'" : "Field '%s' cannot be stored",
                    name.c_str());
        IndxSetError(INDX_ERROR_FIELD_TYPE);
        return 0;
    }
    // The object is created after the checks above, so none of their failures has a field to
    // release. Fields already pushed onto the list by earlier entries are released when the caller
    // dismantles the table.
    auto* field = create<IndxFieldO>(INDX_FIELD_MAGIC, INDX_FIELD_FORMAT);
    if (field == nullptr)
        return 0;
    field->name = dup(name.c_str());
    field->tableType = type;
    field->place = slot.dbOffset;
    // Id gets an index whether or not the entry asks for one, since fetching and changing records
    // by id go through it.
    field->indexed = isId || (attributes.indexed && mayBeIndexed(type));
    // Uniqueness counts only together with an index, so "Barcode;unique" gives a field that is not
    // unique. On Id the word is accepted and dropped.
    field->unique = isId ? 0 : (field->indexed ? attributes.unique : 0);
    // Taken from the type and not from the word, so "case sensitive" on an integer field has no
    // effect.
    field->caseSensitive = (type == INDX_TYPE_STRING) ? 1 : 0;
    field->largestKey = INDX_LARGEST_KEY;
    // With depth 0 below, this is the empty tree in the form that possibleDescription accepts.
    field->root = field->firstLeaf = field->lastLeaf = -1;
    field->keyKind = keyKind;
    field->depth = 0;
    if (isId) {
        table->idPlace = slot.dbOffset;
        *sawId = true;
    }
    // A key kind of -1 has all its bits set and would pass the mask test. Testing for an index
    // first keeps it out, because the types that may be indexed have a real kind.
    if (field->indexed && (keyKind & INDX_KEY_HEAP))
        table->variableKeys = 1;
    // The flags run parallel to the fields of the format: the third field has k = 2 and fills
    // bytes 8 to 11.
    DbPut32(static_cast<unsigned char*>(table->indexedFlags.data) + 4 * k, uint32_t(field->indexed));
    ModuleTrace(8, 0, TRACE_LIBVERBOSE, "Field %ld '%s' offset %ld indexed %s unique %s case sensitive %s",
                long(k + 1), field->name, long(field->place), truth(field->indexed), truth(field->unique),
                truth(field->caseSensitive));
    // The list takes over the reference, which is why nothing here releases the field. Entries are
    // pushed in format order, so the position in the list is the number that IndxGetFieldNumber
    // reports.
    ListPushLastItem(table->fields, &field);
    return 1;
}

/* defineFields - the fields of a new table from its format and field-names string */
int32_t defineFields(IndxTableO* table, uint32_t recordKind, const char* format, const char* fieldNames) {
    if (format == nullptr || *format == '\0') {
        ModuleTrace(9, 1, TRACE_ALWAYS, "Invalid format length %ld", 0L);
        IndxSetError(INDX_ERROR_FORMAT_LENGTH);
        return 0;
    }
    if (fieldNames == nullptr || *fieldNames == '\0') {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Invalid Fields length %ld", 0L);
        IndxSetError(INDX_ERROR_FIELDS_LENGTH);
        return 0;
    }
    // The template works out the stored layout from the format. Its database data gives the number
    // of fields, the offset of each in the record's fixed part, and the size of that part.
    ObjTemplateT* kind = nullptr;
    if (!ObjTemplateCreateInternal(&kind, OBJ_SIZE_UNSPECIFIED, recordKind, format, nullptr) ||
        kind == nullptr) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "No template for kind %lx", static_cast<unsigned long>(recordKind));
        return 0;
    }
    const ObjDbDataT* db = ObjGetDbDataFromTemplate(kind);
    if (db == nullptr || db->fieldCount < 1)
        return 0;
    // From here on a failure leaves the table partly filled. Nothing is undone in this function;
    // the caller has to dismantle and release the table.
    table->format = dup(format);
    table->fieldNames = dup(fieldNames);
    table->indexedFlags.size = 4 * db->fieldCount;
    table->indexedFlags.data = MemAllocateFromPool(table->indexedFlags.size, MemGetDefaultPoolId());
    table->fields = ListNewFromPool(INDX_FIELD_MAGIC, MemGetDefaultPoolId());
    if (table->fields == nullptr || table->indexedFlags.data == nullptr)
        return 0;
    std::string names(fieldNames);
    size_t start = 0;
    int32_t k = 0;
    bool sawId = false;
    bool ended = false;
    // Takes one comma-separated entry per format field and notes whether the string ran out at the
    // same time as the fields.
    while (k < db->fieldCount) {
        size_t comma = names.find(',', start);
        std::string entry =
            names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!defineField(table, entry, db->fields[k], k, &sawId))
            return 0;
        k++;
        if (comma == std::string::npos) {
            ended = true;
            break;
        }
        start = comma + 1;
    }
    // Both counts must match. For a format of two fields, "Id" ends with k = 1 and is refused.
    // "Id,Status,Mid" is refused as well, and so is "Id,Status,", because a comma follows the
    // second entry and ended stays false.
    if (k != db->fieldCount || !ended) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Field names do not match the %ld fields of '%s'",
                    long(db->fieldCount), format);
        return 0;
    }
    if (!sawId) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "Table has no 'Id' field");
        return 0;
    }
    table->recordKind = recordKind;
    table->highestId = 0;
    table->fixedSize = db->dbSize;
    // Needs the finished field list and the open block file, since adopt walks the one and hooks
    // into the other.
    if (!adopt(table))
        return 0;
    // Measured with everything filled in. A table with too many or too long field names is refused
    // here, while nothing has been stored, instead of failing in storeDescription at each update.
    int32_t size = describedSize(table);
    if (size <= 0 || size > BLCK_USER_DATA_SIZE) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Table too large MAX %ld, table %ld", long(BLCK_USER_DATA_SIZE),
                    long(size));
        return 0;
    }
    return 1;
}

// Formats count as equal when they differ only by one closing semicolon: "s;i" matches "s;i;" but
// not "s;i;;" or "s;ii". Otherwise a caller that writes the last semicolon differently would be
// told that the table's shape has changed.
bool sameFormat(const char* a, const char* b) {
    size_t la = strlen(a), lb = strlen(b);
    if (la == lb)
        return strcmp(a, b) == 0;
    if (la + 1 == lb)
        return b[la] == ';' && strncmp(a, b, la) == 0;
    if (lb + 1 == la)
        return a[lb] == ';' && strncmp(a, b, lb) == 0;
    return false;
}

// Brings a table object of the legacy format into the present one. It returns 1 when the object is
// already current, 2 when *variable was replaced, and 0 when the format is unknown or no new
// object could be made, in which case *variable is untouched.
int32_t tableTranslator(void** variable) {
    void* old = *variable;
    const char* format = ObjGetDescriptor(old);
    if (format != nullptr && strcmp(format, INDX_TABLE_FORMAT) == 0)
        return 1;
    if (format == nullptr || strcmp(format, INDX_TABLE_LEGACY_FORMAT) != 0) {
        ModuleTrace(15, 1, TRACE_ALWAYS, "IndxTableTranslator - munged format");
        return 0;
    }
    // Mirrors the legacy format member by member. The old object is read through this struct, so
    // its order and types must stay as they are even when IndxTableO changes.
    struct LegacyTable {
        char* name;
        int32_t recordsFile;
        BlckControlO* indexFile;
        IndxDatabaseO* database;
        char* format;
        char* fieldNames;
        uint32_t recordKind;
        int32_t highestId;
        int32_t fixedSize;
        int32_t idPlace;
        ObjDataT indexedFlags;
        int32_t variableKeys;
        int32_t modified;
        int32_t keepsSideFiles;
        ListO* fields;
    };
    auto* legacy = static_cast<LegacyTable*>(old);
    auto* table = create<IndxTableO>(INDX_TABLE_MAGIC, INDX_TABLE_FORMAT);
    if (table == nullptr)
        return 0;
    // Pointers are swapped, not copied, so each has one owner and releasing the old object does
    // not free what the new one now holds. The old records file number is left behind, because the
    // loader opens that file anew.
    std::swap(table->name, legacy->name);
    std::swap(table->indexFile, legacy->indexFile);
    std::swap(table->database, legacy->database);
    std::swap(table->format, legacy->format);
    std::swap(table->fieldNames, legacy->fieldNames);
    table->recordKind = legacy->recordKind;
    table->highestId = legacy->highestId;
    table->fixedSize = legacy->fixedSize;
    table->idPlace = legacy->idPlace;
    std::swap(table->indexedFlags, legacy->indexedFlags);
    table->variableKeys = legacy->variableKeys;
    table->modified = legacy->modified;
    table->keepsSideFiles = legacy->keepsSideFiles;
    std::swap(table->fields, legacy->fields);
    // The old object goes only after its contents have moved out, and before the variable is
    // overwritten with the new one.
    ObjReleaseInternal(variable);
    *variable = table;
    return 2;
}

/* ensureDirectory - create the directory when missing; 1 when it is a directory */
bool ensureDirectory(const char* path) {
    if (path == nullptr)
        return false;
    // The result of the creation is not used, as the test below settles the matter. A directory
    // that someone else made in the meantime is accepted, and a plain file of that name is
    // refused.
    if (!FileExists(path))
        PathCreateDirectory(path);
    return FileIsDir(path) != 0;
}

struct ScanContext {
    IndxDatabaseO* database;
    ListO* names;
};

// Returns 1 for a skipped, a loaded and a failed table alike, so one table that cannot be loaded
// does not keep the database from opening. A null list of names means that all tables are wanted.
int32_t scanIndexes(const char*, const char* name, void* cookie) {
    auto* scan = static_cast<ScanContext*>(cookie);
    // Dot entries, names with ".new" anywhere in them and rollback journals share the directory
    // with the block files but are not loaded as tables.
    if (name[0] == '.' || strstr(name, ".new") != nullptr || IndxIsJournalName(name))
        return 1;
    if (scan->names != nullptr) {
        ListNodeO* node = nullptr;
        if (!ListSearch(scan->names, IndxFindTableInList, const_cast<char*>(name), &node) || node == nullptr)
            return 1;
    }
    IndxTableO* table = nullptr;
    if (IndxLoadTable(&table, scan->database, name, name) && table != nullptr)
        ListPushLastItem(scan->database->tables, &table);
    else
        ModuleTrace(16, 1, TRACE_NORMAL, "Skip table '%s' that failed to load", name);
    return 1;
}

} // namespace

extern "C" {

/* IndxIsJournalName - a block file's rollback journal, never a table */
int32_t IndxIsJournalName(const char* name) {
    return DbGuard<int32_t>("IndxIsJournalName", 0, [&]() -> int32_t {
        size_t n = strlen(name), k = strlen(INDX_JOURNAL_SUFFIX);
        // The name must be longer than the suffix: a file called just like the suffix has no block
        // file name in front of it and is not taken for a journal.
        return n > k && strcmp(name + n - k, INDX_JOURNAL_SUFFIX) == 0 ? 1 : 0;
    });
}

void IndxSetError(int32_t code) {
    DbGuardVoid("IndxSetError", [&]() { gError = code; });
}

int32_t IndxError(void) {
    return DbGuard<int32_t>("IndxError", 0, [&]() -> int32_t { return gError; });
}

/* IndxIsNameList - null, or a LIST whose every item is an OBJ_STRING */
int32_t IndxIsNameList(ListO* names) {
    return DbGuard<int32_t>("IndxIsNameList", 0, [&]() -> int32_t {
        if (names == nullptr)
            return 1;
        if (!ObjCheckType(names, LIST_MAGIC))
            return 0;
        for (ListNodeO* node = names->first; node != nullptr; node = node->next)
            if (!ObjCheckType(node->item, OBJ_STRING_MAGIC))
                return 0;
        return 1;
    });
}

/* IndxRegisterKinds - the library's templates, once per process */
int32_t IndxRegisterKinds(void) {
    return DbGuard<int32_t>("IndxRegisterKinds", 0, [&]() -> int32_t {
        // Set only when all registrations worked, so after a failure the next call tries again
        // from the start.
        static bool done = false;
        if (done)
            return 1;
        ObjTemplateT* t = nullptr;
        // Tables get a translator where the other kinds get a plain template, because a stored
        // table may still be in the legacy format.
        int32_t ok = ObjSetTranslatorInternal(int32_t(sizeof(IndxTableO)), INDX_TABLE_MAGIC,
                                              INDX_TABLE_FORMAT, nullptr, tableTranslator);
        ok = ok && ObjTemplateCreateInternal(&t, int32_t(sizeof(IndxDatabaseO)), INDX_DATABASE_MAGIC,
                                             INDX_DATABASE_FORMAT, nullptr);
        ok = ok && ObjTemplateCreateInternal(&t, int32_t(sizeof(IndxFieldO)), INDX_FIELD_MAGIC,
                                             INDX_FIELD_FORMAT, nullptr);
        ok = ok && ObjTemplateCreateInternal(&t, int32_t(sizeof(IndxCursorO)), INDX_CURSOR_MAGIC,
                                             INDX_CURSOR_FORMAT, nullptr);
        ok = ok && ObjTemplateCreateInternal(&t, int32_t(sizeof(IndxKeyInfoO)), INDX_KEY_INFO_MAGIC,
                                             INDX_KEY_INFO_FORMAT, nullptr);
        ok = ok && ObjTemplateCreateInternal(&t, int32_t(sizeof(DbRecordO)), DB_RECORD_MAGIC,
                                             DB_RECORD_FORMAT, nullptr);
        done = ok != 0;
        return ok;
    });
}

/* IndxOpenDatabase - open (creating) the database directory and load its tables */
int32_t IndxOpenDatabase(IndxDatabaseO** database, const char* name, ListO* tableNames) {
    return DbGuard<int32_t>("IndxOpenDatabase", 0, [&]() -> int32_t {
        if (database == nullptr || name == nullptr || *name == '\0' || !IndxIsNameList(tableNames)) {
            ModuleTrace(17, 1, TRACE_ALWAYS, "Invalid argument");
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        // The kinds have to be known before the scan below, which rebuilds table objects from
        // stored bytes.
        IndxRegisterKinds();
        BlckInitialize();
        hv::PoolString home;
        DbGetHomeDir(&home.p);
        if (!ensureDirectory(home.p)) {
            ModuleTrace(18, errno, TRACE_ALWAYS, "Database home '%s' is not a directory",
                        home.p ? home.p : "(null)");
            IndxSetError(INDX_ERROR_NOT_DIRECTORY);
            return 0;
        }
        hv::PoolString directory{PathBuild(home.p, name, nullptr)};
        if (!ensureDirectory(directory.p)) {
            ModuleTrace(19, errno, TRACE_ALWAYS, "Database '%s' is not a directory",
                        directory.p ? directory.p : name);
            IndxSetError(INDX_ERROR_NOT_DIRECTORY);
            return 0;
        }
        auto* db = create<IndxDatabaseO>(INDX_DATABASE_MAGIC, INDX_DATABASE_FORMAT);
        if (db == nullptr)
            return 0;
        db->name = dup(name);
        // The two arrays run in parallel, so a new subdirectory needs an entry in both and a
        // higher loop bound. If one cannot be made, the handle is released but the directories
        // already created stay.
        char** paths[] = {&db->indexesPath, &db->recordsPath, &db->filesPath, &db->attributesPath};
        const char* leaves[] = {"Indexes", "Records", "Files", "Attributes"};
        for (int32_t i = 0; i < 4; i++) {
            *paths[i] = PathBuild(directory.p, leaves[i], nullptr);
            if (!ensureDirectory(*paths[i])) {
                ModuleTrace(20, errno, TRACE_ALWAYS, "Failed to create directory '%s'",
                            *paths[i] ? *paths[i] : leaves[i]);
                IndxSetError(INDX_ERROR_MAKE_DIRECTORY);
                ObjRelease(&db);
                return 0;
            }
        }
        // The list must exist before the scan, as scanIndexes searches it through findLoaded and
        // pushes the loaded tables onto it.
        db->tables = ListNewFromPool(INDX_TABLE_MAGIC, MemGetDefaultPoolId());
        ScanContext scan{db, tableNames};
        DirScan(db->indexesPath, scanIndexes, &scan);
        ModuleTrace(21, 0, TRACE_VERBOSE, "Opened database '%s' with %ld tables", name,
                    long(db->tables->count));
        *database = db;
        return 1;
    });
}

/* IndxCloseDatabase - close every table of the handle and release it */
int32_t IndxCloseDatabase(IndxDatabaseO** database) {
    return DbGuard<int32_t>("IndxCloseDatabase", 0, [&]() -> int32_t {
        if (database == nullptr || !isDatabase(*database))
            return 0;
        IndxDatabaseO* db = *database;
        IndxTableO* table = nullptr;
        // Popping first moves the list's reference into the local variable, which IndxCloseTable
        // then gives up. Tables that callers still hold lose their files too. Closing also
        // releases each table's reference to the database, without which the release below could
        // not be the last one.
        while (db->tables != nullptr && ListPopFirstItem(db->tables, &table) && table != nullptr)
            IndxCloseTable(&table);
        ObjRelease(database);
        return 1;
    });
}

/* IndxRecordsOpen - open Records/F for reading and writing, creating it */
int32_t IndxRecordsOpen(IndxTableO* table, const char* fileName) {
    return DbGuard<int32_t>("IndxRecordsOpen", 0, [&]() -> int32_t {
        if (!isTable(table) || !isDatabase(table->database) || !plainName(fileName)) {
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        hv::PoolString path{PathBuild(table->database->recordsPath, fileName, nullptr)};
        int32_t descriptor = -1;
        if (path.p == nullptr || !FileSysOpen(&descriptor, path.p, FILE_MODE_UPDATE_CREATE)) {
            ModuleTrace(22, errno, TRACE_ALWAYS, "Failed to open records file '%s'",
                        path.p ? path.p : fileName);
            return 0;
        }
        // The old handle is closed only once the new file is open, so a failed open leaves the
        // table with the file it had.
        if (table->recordsFile != nullptr)
            ObjFileHandleClose(&table->recordsFile);
        table->recordsFile = ObjFileHandleNew(descriptor);
        // No handle took over the descriptor, so it has to be closed by hand here. After this
        // point closing the handle takes care of it.
        if (table->recordsFile == nullptr) {
            FileSysClose(&descriptor);
            return 0;
        }
        /* The block file keeps the records file's end, and puts back what an operation cut
         * short by a crash wrote into it. */
        if (table->indexFile != nullptr && !BlckAttachRecords(table->indexFile, descriptor)) {
            ModuleTrace(50, errno, TRACE_ALWAYS, "Failed to roll back records file '%s'", path.p);
            ObjFileHandleClose(&table->recordsFile);
            table->recordsFile = nullptr;
            return 0;
        }
        return 1;
    });
}

/* IndxLoadTable - a table from its block file and records file */
int32_t IndxLoadTable(IndxTableO** table, IndxDatabaseO* database, const char* fileName,
                      const char* tableName) {
    return DbGuard<int32_t>("IndxLoadTable", 0, [&]() -> int32_t {
        if (!isDatabase(database) || !plainName(fileName) || tableName == nullptr) {
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        // Two table objects on one block file would each keep their own tree words and highest id,
        // so a second load of the same name is refused.
        if (findLoaded(database, tableName) != nullptr) {
            ModuleTrace(23, 1, TRACE_NORMAL, "Table '%s' is already loaded", tableName);
            return 0;
        }
        hv::PoolString path{indexPath(database, fileName)};
        BlckControlO* control = nullptr;
        if (path.p == nullptr || !BlckFileOpen(&control, path.p)) {
            ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to open blck file when opening indx '%s'", fileName);
            ModuleTrace(25, 1, TRACE_ALWAYS, "Failed to open index file");
            return 0;
        }
        void* object = nullptr;
        if (ObjReconstructFromMemorySized(&object, BlckUserData(control), BLCK_USER_DATA_SIZE) <= 0 ||
            object == nullptr) {
            ModuleTrace(26, 1, TRACE_ALWAYS, "Failed to reconstruct table");
            IndxSetError(INDX_ERROR_READ);
            if (object != nullptr)
                ObjRelease(&object);
            BlckFileClose(&control);
            return 0;
        }
        if (!isTable(object)) {
            ModuleTrace(27, 1, TRACE_ALWAYS, "Wrong object, %s", ObjNameFromObject(object));
            IndxSetError(INDX_ERROR_READ);
            ObjRelease(&object);
            BlckFileClose(&control);
            return 0;
        }
        auto* t = static_cast<IndxTableO*>(object);
        // These members are local to a process and are stored as null. Anything a stream supplies
        // for them is released before the real values go in.
        if (t->indexFile != nullptr)
            ObjRelease(&t->indexFile);
        // From here on the table owns the block file. Failures above close it directly, while
        // those below go through dismantle.
        t->indexFile = control;
        if (t->database != nullptr)
            ObjRelease(&t->database);
        // The table holds its own reference to the database, which dismantle gives back.
        ObjIncRefCount(database);
        t->database = database;
        if (t->recordsFile != nullptr)
            ObjRelease(&t->recordsFile);
        if (t->name == nullptr)
            t->name = dup(tableName);
        // Runs before adopt and before the records file is opened, so neither works on sizes,
        // places or block numbers that do not fit the file.
        const char* impossible = possibleDescription(t, control->allocated);
        if (impossible != nullptr) {
            ModuleTrace(51, 1, TRACE_ALWAYS, "Table '%s' has a damaged description (%s)", tableName,
                        impossible);
            IndxSetError(INDX_ERROR_READ);
        }
        bool ok = impossible == nullptr && adopt(t);
        if (!ok)
            ModuleTrace(28, 1, TRACE_ALWAYS, "Failed to reconstruct table");
        if (ok && !IndxRecordsOpen(t, fileName)) {
            ModuleTrace(29, 1, TRACE_ALWAYS, "Failed to open records file");
            ok = false;
        }
        if (!ok) {
            // dismantle closes the files and breaks the cycle between table and fields; the
            // release then drops the one reference left from loading.
            dismantle(t);
            ObjRelease(&t);
            return 0;
        }
        ModuleTrace(30, 0, TRACE_VERBOSE, "Loaded table '%s' highest id %ld", t->name, long(t->highestId));
        if (table != nullptr)
            *table = t;
        else {
            // A null table argument asks only whether the table can be loaded, so everything is
            // closed again and the answer is still 1.
            dismantle(t);
            ObjRelease(&t);
        }
        return 1;
    });
}

/* IndxOpenTableInternal - the loaded table of that name, or a new one */
int32_t IndxOpenTableInternal(IndxTableO** table, IndxDatabaseO* database, const char* tableName,
                              const char* fileName, uint32_t recordKind, const char* format,
                              const char* fieldNames, int32_t keepsSideFiles, int32_t requiredVersion) {
    return DbGuard<int32_t>("IndxOpenTableInternal", 0, [&]() -> int32_t {
        if (!isDatabase(database) || tableName == nullptr || fileName == nullptr || format == nullptr ||
            fieldNames == nullptr || !plainName(fileName) || !plainName(tableName)) {
            ModuleTrace(31, 1, TRACE_ALWAYS, "Invalid argument");
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        int32_t version = 0;
        if (!IndxGetTableVersion(&version, fileName, database)) {
            ModuleTrace(32, 1, TRACE_ALWAYS, "Failed when discovering table version");
            return 0;
        }
        // A table that does not exist yet has no version to disagree with, so the required one is
        // written further down when the table is created.
        if (version != INDX_VERSION_NO_TABLE && requiredVersion != INDX_VERSION_ANY &&
            requiredVersion != version) {
            hv::PoolString wanted{IndxTableVersionString(requiredVersion)};
            hv::PoolString is{IndxTableVersionString(version)};
            ModuleTrace(33, 1, TRACE_ALWAYS, "Wrong table version - wanted '%s', is '%s'", wanted.p, is.p);
            return 0;
        }
        IndxTableO* found = findLoaded(database, tableName);
        /* A table whose files exist but which this handle did not load (a handle opened with a
         * list of names) is loaded now: building a new one would overwrite its description. */
        if (found == nullptr && version != INDX_VERSION_NO_TABLE) {
            IndxTableO* loaded = nullptr;
            int32_t before = IndxError();
            if (IndxLoadTable(&loaded, database, fileName, tableName) && loaded != nullptr) {
                // The reference goes to the database's list, and found stays valid as a borrowed
                // pointer because the list now keeps the table.
                found = loaded;
                ListPushLastItem(database->tables, &loaded);
            } else if (holdsDescription(database, fileName)) {
                /* Its files exist but cannot be loaded: building a new table over them would
                 * throw its records away. */
                ModuleTrace(52, 1, TRACE_ALWAYS, "Table '%s' exists but cannot be loaded", tableName);
                if (IndxError() == 0)
                    IndxSetError(INDX_ERROR_READ);
                return 0;
            } else {
                IndxSetError(before); /* nothing was stored: the table is created after all */
            }
        }
        if (found != nullptr) {
            // Kind and format must match what is stored. The caller's field names are not
            // compared, so an existing table keeps the names and attributes it was created with. A
            // table just loaded stays in the list even when it is refused here.
            if (found->recordKind != recordKind || found->format == nullptr ||
                !sameFormat(found->format, format)) {
                ModuleTrace(34, 1, TRACE_ALWAYS, "Shape of table has changed");
                IndxSetError(INDX_ERROR_SHAPE);
                return 0;
            }
            if (table != nullptr) {
                // The list keeps its own reference, and the caller gets a second one to give up
                // with IndxReleaseTable or IndxCloseTable.
                ObjIncRefCount(found);
                *table = found;
            }
            return 1;
        }
        ModuleTrace(35, 0, TRACE_VERBOSE, "Table does not exist yet");
        ModuleTrace(36, 0, TRACE_VERBOSE, "Create a new table");
        // When no particular version is asked for, no version file is written, and
        // IndxGetTableVersion then reports INDX_VERSION_NONE.
        if (requiredVersion != INDX_VERSION_ANY && requiredVersion != INDX_VERSION_NONE &&
            !IndxSetTableVersion(tableName, database, requiredVersion)) {
            ModuleTrace(37, 1, TRACE_ALWAYS, "Failed to set table version when creating new table '%s'",
                        tableName);
            return 0;
        }
        auto* t = create<IndxTableO>(INDX_TABLE_MAGIC, INDX_TABLE_FORMAT);
        if (t == nullptr)
            return 0;
        t->name = dup(tableName);
        ObjIncRefCount(database);
        t->database = database;
        // Makes the IndxUpdateTable call below store the description, which a new block file does
        // not hold yet.
        t->modified = 1;
        t->keepsSideFiles = keepsSideFiles ? 1 : 0;
        hv::PoolString path{indexPath(database, fileName)};
        // The block file comes first, since defineFields hooks into it through adopt and
        // IndxRecordsOpen attaches the records file to it.
        bool ok = path.p != nullptr && BlckFileOpen(&t->indexFile, path.p);
        if (!ok)
            ModuleTrace(38, 1, TRACE_ALWAYS, "Failed to open index file");
        if (ok && !defineFields(t, recordKind, format, fieldNames)) {
            ModuleTrace(39, 1, TRACE_ALWAYS, "Failed to create table");
            ok = false;
        }
        if (ok && !IndxRecordsOpen(t, fileName)) {
            ModuleTrace(40, 1, TRACE_ALWAYS, "Failed to open records");
            ok = false;
        }
        if (!ok) {
            dismantle(t);
            ObjRelease(&t);
            return 0;
        }
        // Unlike the push used for loaded tables, this leaves the creator's reference in place, to
        // be handed to the caller or released below.
        ListAddLastItem(database->tables, t);
        // The result of storing becomes the return value, but the caller receives the table either
        // way, so a 0 from here can come with a table that still has to be closed or released.
        int32_t stored = IndxUpdateTable(t);
        if (table != nullptr)
            *table = t;
        else
            ObjRelease(&t);
        return stored;
    });
}

/* IndxCloseTable - close the table's files, take it apart, release the caller's reference */
int32_t IndxCloseTable(IndxTableO** table) {
    return DbGuard<int32_t>("IndxCloseTable", 0, [&]() -> int32_t {
        if (table == nullptr || !isTable(*table))
            return 0;
        IndxTableO* t = *table;
        // Must come before dismantle, which releases the table's reference to the database that
        // this step goes through.
        removeFromDatabase(t);
        dismantle(t);
        ObjRelease(table);
        return 1;
    });
}

/* IndxReleaseTable - only the caller's reference */
int32_t IndxReleaseTable(IndxTableO** table) {
    return DbGuard<int32_t>("IndxReleaseTable", 0, [&]() -> int32_t {
        if (table == nullptr || !isTable(*table))
            return 0;
        // The files stay open and the table stays in the database's list, so the next
        // IndxOpenTableInternal finds it without reading it again.
        ObjRelease(table);
        return 1;
    });
}

/* IndxUpdateTable - store the description when modified, then end the operation */
int32_t IndxUpdateTable(IndxTableO* table) {
    return DbGuard<int32_t>("IndxUpdateTable", 0, [&]() -> int32_t {
        if (!isTable(table) || table->indexFile == nullptr) {
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        int32_t ok = 1;
        if (table->modified) {
            // Cleared before the table is serialised, because the flag is a member of the stored
            // object and a table loaded later should start as unmodified. If storing fails it is
            // set again, so the next update repeats the attempt.
            table->modified = 0;
            if (!storeDescription(table)) {
                table->modified = 1;
                ModuleTrace(41, 1, TRACE_ALWAYS, "Failed to update table");
                LogMessage(100092, DB_LOG_ERROR, nullptr, "Failed to update table '%s'", table->name);
                ok = 0;
            }
        }
        // Comes after storing, so that a changed description is written in the same operation as
        // the blocks it describes. It also runs when storing failed, and the function then still
        // returns 0.
        if (!BlckReleaseAll(table->indexFile)) {
            ModuleTrace(42, 1, TRACE_ALWAYS, "Failed to write the index of table '%s'", table->name);
            ok = 0;
        }
        return ok;
    });
}

// Search callback for a list of wanted names: name is a plain C string and item an OBJ_STRING.
// Returns 1 on a match that ignores case, and 0 for an item of another kind.
int32_t IndxFindTableInList(void* name, void* item) {
    return DbGuard<int32_t>("IndxFindTableInList", 0, [&]() -> int32_t {
        if (name == nullptr || item == nullptr || !ObjCheckType(item, OBJ_STRING_MAGIC))
            return 0;
        const char* text = ObjGetString(item);
        return text != nullptr && StrCompareNoCase(static_cast<const char*>(name), text) == 0 ? 1 : 0;
    });
}

/* IndxGetField - the field of that name, with a reference */
int32_t IndxGetField(IndxFieldO** field, IndxTableO* table, const char* name) {
    return DbGuard<int32_t>("IndxGetField", 0, [&]() -> int32_t {
        if (field == nullptr || !isTable(table) || name == nullptr) {
            ModuleTrace(43, 1, TRACE_ALWAYS, "Invalid argument");
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        IndxFieldO* found = nullptr;
        forEachField(table, [&](IndxFieldO* f) {
            if (found == nullptr && StrCompareNoCase(f->name, name) == 0)
                found = f;
        });
        if (found == nullptr) {
            ModuleTrace(44, 1, TRACE_NORMAL, "Field does not exist");
            IndxSetError(INDX_ERROR_NO_FIELD);
            return 0;
        }
        // The caller owns this reference and has to release it. It keeps the field alive even
        // after dismantle has released the table's field list.
        ObjIncRefCount(found);
        *field = found;
        return 1;
    });
}

/* IndxGetFieldNumber - the 1-based position of the named field */
int32_t IndxGetFieldNumber(int32_t* number, IndxTableO* table, const char* name) {
    return DbGuard<int32_t>("IndxGetFieldNumber", 0, [&]() -> int32_t {
        if (number == nullptr) {
            ModuleTrace(45, 1, TRACE_ALWAYS, "NULL plNumber");
            return 0;
        }
        if (!isTable(table)) {
            ModuleTrace(46, 1, TRACE_ALWAYS, "Not a INDEX_TABLE, is a %s",
                        table ? ObjNameFromObject(table) : "(null)");
            return 0;
        }
        if (name == nullptr || *name == '\0') {
            ModuleTrace(47, 1, TRACE_ALWAYS, "Empty field name");
            return 0;
        }
        // Zero can stand for "not found" because positions start at 1. In
        // "Barcode,Status,Mid,Id,Extension" the name "mid" gives 3.
        int32_t position = 0, result = 0;
        forEachField(table, [&](IndxFieldO* f) {
            position++;
            if (result == 0 && StrCompareNoCase(f->name, name) == 0)
                result = position;
        });
        if (result == 0) {
            IndxSetError(INDX_ERROR_NO_FIELD);
            return 0;
        }
        *number = result;
        return 1;
    });
}

/* IndxGetFieldTypeByNumber - the table type of the field at a 1-based position */
int32_t IndxGetFieldTypeByNumber(int32_t* type, IndxTableO* table, int32_t number) {
    return DbGuard<int32_t>("IndxGetFieldTypeByNumber", 0, [&]() -> int32_t {
        if (type == nullptr || !isTable(table) || table->fields == nullptr || number < 1 ||
            number > table->fields->count) {
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        void* item = nullptr;
        if (!ListGetNthItem(&item, table->fields, number) || item == nullptr)
            return 0;
        *type = static_cast<IndxFieldO*>(item)->tableType;
        // The item came with a reference of its own, so it is released once the type has been
        // copied out.
        ObjRelease(&item);
        return 1;
    });
}

/* IndxGetTableVersion - -3 without an index file, -2 without a version file */
int32_t IndxGetTableVersion(int32_t* version, const char* fileName, IndxDatabaseO* database) {
    return DbGuard<int32_t>("IndxGetTableVersion", 0, [&]() -> int32_t {
        if (version == nullptr || !isDatabase(database) || !plainName(fileName)) {
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        hv::PoolString index{indexPath(database, fileName)};
        // The block file decides whether a table exists. A version file without one does not
        // count, and the answer is still a success.
        if (index.p == nullptr || !FileExists(index.p)) {
            *version = INDX_VERSION_NO_TABLE;
            return 1;
        }
        hv::PoolString attributes{PathBuild(database->attributesPath, fileName, nullptr)};
        if (attributes.p == nullptr || !FileExists(attributes.p)) {
            *version = INDX_VERSION_NONE;
            return 1;
        }
        StnzT* stanza = nullptr;
        if (!StnzLoadStanzaFromFile(&stanza, attributes.p, nullptr, "Versioning") || stanza == nullptr) {
            ModuleTrace(48, 1, TRACE_ALWAYS, "Failed to load version stanza for table '%s'", fileName);
            return 0;
        }
        int32_t value = INDX_VERSION_NONE;
        int32_t ok = StnzGetInteger(stanza, "Version", INDX_VERSION_NONE, &value);
        // Released before the result is tested, so the failing path does not leak the stanza.
        StnzRelease(&stanza);
        if (!ok) {
            ModuleTrace(49, 1, TRACE_ALWAYS, "Failed to get version integer from stnz for '%s'", fileName);
            return 0;
        }
        *version = value;
        return 1;
    });
}

/* IndxSetTableVersion - replace the stanza "Versioning" of Attributes/T */
int32_t IndxSetTableVersion(const char* tableName, IndxDatabaseO* database, int32_t version) {
    return DbGuard<int32_t>("IndxSetTableVersion", 0, [&]() -> int32_t {
        if (!isDatabase(database) || !plainName(tableName)) {
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        hv::PoolString path{PathBuild(database->attributesPath, tableName, nullptr)};
        StnzT* stanza = nullptr;
        // The chain stops at the first failure, so the file is replaced only by a stanza that
        // already carries its version.
        int32_t ok = path.p != nullptr && StnzCreate(&stanza, nullptr, "Versioning", 1) &&
                     StnzSetKeywordFromInteger(&stanza, "Version", version, 1) &&
                     StnzReplaceStanzaInFile(stanza, path.p);
        StnzRelease(&stanza);
        return ok ? 1 : 0;
    });
}

// The caller owns the returned string. The three special values become words and other numbers are
// written out, so 7 gives "7".
char* IndxTableVersionString(int32_t version) {
    return DbGuard<char*>("IndxTableVersionString", nullptr, [&]() -> char* {
        switch (version) {
        case INDX_VERSION_NO_TABLE:
            return dup("Does not exist");
        case INDX_VERSION_NONE:
            return dup("None");
        case INDX_VERSION_ANY:
            return dup("Any");
        default:
            return dup(std::to_string(version).c_str());
        }
    });
}

} /* extern "C" */
