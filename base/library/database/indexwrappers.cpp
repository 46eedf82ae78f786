/*
 * NAME
 *      indexwrappers - walk a table in the order of one index; fetch, delete or replace one
 *      object found by key
 *
 * DESCRIPTION
 *      Built only from cursors and record operations. Every call owns a temporary cursor
 *      for its whole run; the walk survives changes made by its callback because a cursor
 *      that the tree changed under becomes untrusted and its next step searches its key
 *      again, landing after a deleted record.
 *
 * DIAGNOSTICS
 *      Bad arguments and a field without index end the call with 0 and a trace. A record
 *      that cannot be rebuilt is skipped by a walk, which goes on.
 */
#include <string.h>

#include "core/objbase.h"
#include "database/cursor.h"
#include "database/dbrecord.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "database/records.h"
#include "dbint.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("INDEXWRAPPERS")

namespace {

struct Cursor {
    IndxCursorO* p = nullptr;
    ~Cursor() {
        if (p != nullptr)
            IndxReleaseCursor(&p);
    }
};

bool isTable(const IndxTableO* table) {
    return ObjCheckType(table, INDX_TABLE_MAGIC) != 0;
}

/* What a walk hands over for the record under its cursor. */
struct WalkStep {
    const int32_t* selection; /* partial reads when partial is set */
    bool partial;
    bool withId;
    IndxWalkCallbackT callback;
    IndxWalkWithIdCallbackT callbackWithId;
    void* userData;
};

/* walk - the walk of every kind: BOI, then each key in order while the callback says 1 */
int32_t walk(IndxTableO* table, const char* fieldName, const WalkStep& step) {
    Cursor cursor;
    if (!IndxGetFieldCursor(&cursor.p, table, fieldName)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get field cursor for '%s'", fieldName);
        return 0;
    }
    IndxCursorBOI(cursor.p);
    int32_t last = 1;
    /* No index holds more keys than its blocks have room for: a damaged file whose links run
     * in a circle would otherwise hand out keys for ever. The bound follows the file as the
     * callbacks add to it. */
    int64_t steps = 0;
    while (last == 1 && IndxNextKey(cursor.p) == INDX_RESULT_FOUND) {
        int64_t room = (int64_t(table->indexFile->allocated) + 1) * (BLCK_BLOCK_SIZE / 4);
        if (++steps > room) {
            ModuleTrace(7, 0, TRACE_ALWAYS,
                        "Walk of '%s' passed more keys than the index has room for: "
                        "the index is damaged",
                        fieldName);
            IndxSetError(INDX_ERROR_READ);
            return 0;
        }
        void* object = nullptr;
        int32_t got = step.partial ? IndxGetPartialObjectAtCursor(&object, cursor.p, step.selection)
                                   : IndxGetObjectAtCursor(&object, cursor.p);
        if (!got) {
            ModuleTrace(2, 0, TRACE_ALWAYS, "Failed to fetch object at cursor - skip record in walk");
            continue;
        }
        int32_t id = cursor.p->keyInfo != nullptr ? cursor.p->keyInfo->recordId : 0;
        last = step.withId ? step.callbackWithId(object, step.userData, id)
                           : step.callback(object, step.userData);
        ObjRelease(&object);
    }
    return last;
}

/* findExact - a cursor on the key equal to the value (and record id when not 0) */
bool findExact(Cursor& cursor, IndxTableO* table, const char* fieldName, int32_t recordId, void* value) {
    if (!isTable(table) || fieldName == nullptr)
        return false;
    if (!IndxGetFieldCursor(&cursor.p, table, fieldName)) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "Failed to get cursor on '%s'", fieldName);
        return false;
    }
    return IndxFindKey(cursor.p, recordId, value) == INDX_RESULT_FOUND;
}

} // namespace

extern "C" {

int32_t IndxWalkTable(IndxTableO* table, const char* fieldName, IndxWalkCallbackT callback, void* userData) {
    return DbGuard<int32_t>("IndxWalkTable", 0, [&]() -> int32_t {
        if (!isTable(table) || fieldName == nullptr || callback == nullptr)
            return 0;
        return walk(table, fieldName, WalkStep{nullptr, false, false, callback, nullptr, userData});
    });
}

int32_t IndxWalkTableWithRecordId(IndxTableO* table, const char* fieldName, IndxWalkWithIdCallbackT callback,
                                  void* userData) {
    return DbGuard<int32_t>("IndxWalkTableWithRecordId", 0, [&]() -> int32_t {
        if (!isTable(table) || fieldName == nullptr || callback == nullptr) {
            ModuleTrace(4, 0, TRACE_ALWAYS, "Munged args to IndxWalkCallbackWithRecordId");
            return 0;
        }
        return walk(table, fieldName, WalkStep{nullptr, false, true, nullptr, callback, userData});
    });
}

int32_t IndxWalkTableWithPartialRecords(IndxTableO* table, const int32_t* selection, const char* fieldName,
                                        IndxWalkCallbackT callback, void* userData) {
    return DbGuard<int32_t>("IndxWalkTableWithPartialRecords", 0, [&]() -> int32_t {
        if (!isTable(table) || fieldName == nullptr || callback == nullptr)
            return 0;
        return walk(table, fieldName, WalkStep{selection, true, false, callback, nullptr, userData});
    });
}

int32_t IndxGetObjectFromTable(void** object, IndxTableO* table, const char* fieldName, int32_t recordId,
                               void* value) {
    return DbGuard<int32_t>("IndxGetObjectFromTable", 0, [&]() -> int32_t {
        if (object == nullptr)
            return 0;
        Cursor cursor;
        if (!findExact(cursor, table, fieldName, recordId, value))
            return 0;
        return IndxGetObjectAtCursor(object, cursor.p);
    });
}

int32_t IndxGetRecordFromTable(DbRecordO** record, IndxTableO* table, const char* fieldName, int32_t ignored,
                               void* value) {
    return DbGuard<int32_t>("IndxGetRecordFromTable", 0, [&]() -> int32_t {
        (void)ignored;
        if (record == nullptr)
            return 0;
        Cursor cursor;
        if (!findExact(cursor, table, fieldName, 0, value))
            return 0;
        return IndxGetRecordAtCursor(record, cursor.p);
    });
}

int32_t IndxDeleteObjectFromTable(IndxTableO* table, const char* fieldName, int32_t recordId, void* value) {
    return DbGuard<int32_t>("IndxDeleteObjectFromTable", 0, [&]() -> int32_t {
        Cursor cursor;
        if (!findExact(cursor, table, fieldName, recordId, value)) {
            if (cursor.p != nullptr)
                ModuleTrace(5, 0, TRACE_ALWAYS, "Could not find key");
            return 0;
        }
        return IndxDeleteRecord(cursor.p);
    });
}

int32_t IndxModifyObject(IndxTableO* table, void* object) {
    return DbGuard<int32_t>("IndxModifyObject", 0, [&]() -> int32_t {
        uint32_t magic = 0;
        if (!isTable(table) || object == nullptr || !ObjGetMagic(object, &magic) ||
            !OBJ_MAGIC_IS_VALID(magic)) {
            ModuleTrace(6, 0, TRACE_ALWAYS, "Invalid argument");
            return 0;
        }
        DbRecordO* record = nullptr;
        if (!DbConvertObjectToDbFormat(&record, object))
            return 0;
        int32_t ok = 0;
        const ObjDataT& blob = record->data;
        if (table->idPlace >= DB_RECORD_HEADER_SIZE && table->idPlace + 4 <= blob.size) {
            int32_t id = DbGetInt32(static_cast<unsigned char*>(blob.data) + table->idPlace);
            Cursor cursor;
            if (id > 0 && findExact(cursor, table, "Id", id, nullptr) && cursor.p->keyInfo != nullptr)
                ok = IndxModifyRecordInTable(table, cursor.p->keyInfo->recordOffset, record);
        }
        ObjRelease(&record);
        return ok;
    });
}

int32_t IndxGetFilePathAtCursor(char** path, IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxGetFilePathAtCursor", 0, [&]() -> int32_t {
        if (path == nullptr || !ObjCheckType(cursor, INDX_CURSOR_MAGIC) ||
            cursor->status != INDX_STATUS_ON_KEY || cursor->keyInfo == nullptr ||
            !ObjCheckType(cursor->field, INDX_FIELD_MAGIC))
            return 0;
        return IndxGetFilePath(path, cursor->field->table, cursor->keyInfo->recordId);
    });
}

} // extern "C"
