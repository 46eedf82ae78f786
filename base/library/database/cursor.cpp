/*
 * NAME
 *      cursor - cursors on an indexed field
 *
 * SYNOPSIS
 *      IndxGetCursor, IndxGetFieldCursor, IndxReleaseCursor, IndxFindKey, IndxFirstKey,
 *      IndxLastKey, IndxNextKey, IndxPreviousKey, IndxNextMatchingKey, IndxCurrentKey,
 *      IndxCursorBOI, IndxCursorEOI, IndxCursorStatus, IndxCursorResult, IndxCursorGetId
 *      (internal: IndxUpdateCursor, IndxInvalidateCursors)
 *
 * DESCRIPTION
 *      A cursor stands before the first key (BOI), after the last (EOI) or on a key, whose
 *      copy (INDX_KEY_INFO) it keeps. Every insert into or removal from the field's tree
 *      turns the field's cursors that stand on a key into untrusted ones; their next move
 *      first searches the remembered key again. A deleted key is then replaced by the key
 *      after it, which counts as the forward step, so a walk may delete as it goes.
 *
 *      A positioning call that finds the block cache empty ends its own operation when it
 *      is done; inside an open operation (the record layer's) it leaves the cache alone.
 *
 * DIAGNOSTICS
 *      The positioning calls report through the result word and never fail otherwise.
 */
#include "core/list.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "dbint.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("INDXCURSOR");

namespace {

bool isCursor(const void* cursor) {
    return cursor != nullptr && ObjCheckType(cursor, INDX_CURSOR_MAGIC);
}

/* Usable: the cursor's field still belongs to an open table. */
bool usable(const IndxCursorO* cursor) {
    const IndxFieldO* f = cursor->field;
    return f != nullptr && f->table != nullptr && f->table->indexFile != nullptr;
}

/* The operation of a positioning call that found no operation open. */
struct ReadScope {
    BlckControlO* control = nullptr;
    explicit ReadScope(const IndxCursorO* cursor) {
        if (usable(cursor) && !BlckInOperation(cursor->field->table->indexFile))
            control = cursor->field->table->indexFile;
    }
    ~ReadScope() {
        if (control != nullptr && BlckInOperation(control))
            BlckReleaseAll(control);
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
};

void dropKey(IndxCursorO* cursor) {
    if (cursor->keyInfo != nullptr)
        ObjRelease(&cursor->keyInfo);
}

int32_t countOf(const unsigned char* node) {
    return DbGetInt32(node + INDX_NODE_COUNT);
}

int32_t link(const unsigned char* node, int32_t offset) {
    return DbGetInt32(node + offset);
}

/* standOn - the cursor on a key; EOI (forward) or BOI (back) when the node is unusable */
int32_t standOn(IndxCursorO* cursor, int32_t block, int32_t position, int32_t result) {
    cursor->result = result;
    return IndxUpdateCursor(cursor, INDX_STATUS_ON_KEY, block, position);
}

int32_t runOff(IndxCursorO* cursor, int32_t status) {
    cursor->result = INDX_RESULT_NOTHING;
    IndxUpdateCursor(cursor, status, -1, 0);
    return cursor->result;
}

/* firstKey / lastKey of the field, result 6; result 8 at the given end when empty */
int32_t toFirst(IndxCursorO* cursor, int32_t emptyStatus) {
    IndxFieldO* field = cursor->field;
    unsigned char* node = nullptr;
    if (field->root < 0 || !IndxGetNode(&node, field, field->firstLeaf) || countOf(node) < 1)
        return runOff(cursor, emptyStatus);
    standOn(cursor, field->firstLeaf, 0, INDX_RESULT_FOUND);
    return cursor->result;
}

int32_t toLast(IndxCursorO* cursor, int32_t emptyStatus) {
    IndxFieldO* field = cursor->field;
    unsigned char* node = nullptr;
    if (field->root < 0 || !IndxGetNode(&node, field, field->lastLeaf) || countOf(node) < 1)
        return runOff(cursor, emptyStatus);
    standOn(cursor, field->lastLeaf, countOf(node) - 1, INDX_RESULT_FOUND);
    return cursor->result;
}

/* stepForward - from a key to the next one; the result word stays unless it runs off */
int32_t stepForward(IndxCursorO* cursor) {
    IndxFieldO* field = cursor->field;
    unsigned char* node = nullptr;
    if (!IndxGetNode(&node, field, cursor->block))
        return runOff(cursor, INDX_STATUS_EOI);
    int32_t block = cursor->block;
    int32_t position = cursor->position + 1;
    /* Nodes are never empty; the bound only keeps a damaged file's links from looping. */
    for (int32_t hops = 0; position >= countOf(node); hops++) {
        block = link(node, INDX_NODE_RIGHT);
        if (block < 0 || hops > field->table->indexFile->allocated || !IndxGetNode(&node, field, block))
            return runOff(cursor, INDX_STATUS_EOI);
        position = 0;
    }
    standOn(cursor, block, position, cursor->result);
    return cursor->result;
}

int32_t stepBack(IndxCursorO* cursor) {
    IndxFieldO* field = cursor->field;
    unsigned char* node = nullptr;
    if (!IndxGetNode(&node, field, cursor->block))
        return runOff(cursor, INDX_STATUS_BOI);
    int32_t block = cursor->block;
    int32_t position = cursor->position - 1;
    for (int32_t hops = 0; position < 0 || position >= countOf(node); hops++) {
        block = link(node, INDX_NODE_LEFT);
        if (block < 0 || hops > field->table->indexFile->allocated || !IndxGetNode(&node, field, block))
            return runOff(cursor, INDX_STATUS_BOI);
        position = countOf(node) - 1;
    }
    standOn(cursor, block, position, cursor->result);
    return cursor->result;
}

/* revalidate - an untrusted cursor searches its key again; true when it is still there.
 * An emptied index leaves the cursor at EOI (empty is set). */
bool revalidate(IndxCursorO* cursor, bool* empty) {
    *empty = false;
    if (cursor->field->root < 0) {
        *empty = true;
        dropKey(cursor);
        cursor->status = INDX_STATUS_EOI;
        cursor->block = -1;
        return false;
    }
    IndxKeyInfoO* remembered = cursor->keyInfo;
    ObjIncRefCount(remembered);
    int32_t result = IndxFind(cursor, remembered);
    ObjRelease(&remembered);
    bool found = result == INDX_RESULT_FOUND;
    if (!found)
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Cursor was Untrusted, bFound = %s", found ? "TRUE" : "FALSE");
    return found;
}

/* stepNext - IndxNextKey without the scope */
int32_t stepNext(IndxCursorO* cursor) {
    switch (cursor->status) {
    case INDX_STATUS_EOI:
        cursor->result = INDX_RESULT_NOTHING;
        return cursor->result;
    case INDX_STATUS_BOI:
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Cursor is at beginning of index");
        return toFirst(cursor, INDX_STATUS_EOI);
    case INDX_STATUS_ON_KEY:
        return stepForward(cursor);
    case INDX_STATUS_UNTRUSTED: {
        bool empty = false;
        if (revalidate(cursor, &empty))
            return stepForward(cursor);
        if (cursor->status == INDX_STATUS_ON_KEY) {
            cursor->result = INDX_RESULT_FOUND;
            return cursor->result;
        }
        cursor->result = INDX_RESULT_NOTHING;
        return cursor->result;
    }
    default:
        cursor->result = INDX_RESULT_NOT_POSITIONED;
        return cursor->result;
    }
}

int32_t stepPrevious(IndxCursorO* cursor) {
    switch (cursor->status) {
    case INDX_STATUS_EOI:
        return toLast(cursor, INDX_STATUS_BOI);
    case INDX_STATUS_BOI:
        cursor->result = INDX_RESULT_NOTHING;
        return cursor->result;
    case INDX_STATUS_ON_KEY:
        return stepBack(cursor);
    case INDX_STATUS_UNTRUSTED: {
        bool empty = false;
        if (revalidate(cursor, &empty))
            return stepBack(cursor);
        if (cursor->status == INDX_STATUS_ON_KEY) {
            /* On the key after the deleted one: the key before it is one step back. */
            cursor->result = INDX_RESULT_FOUND;
            return stepBack(cursor);
        }
        if (empty)
            return runOff(cursor, INDX_STATUS_BOI);
        return toLast(cursor, INDX_STATUS_BOI);
    }
    default:
        cursor->result = INDX_RESULT_NOT_POSITIONED;
        return cursor->result;
    }
}

/* searchInfo - the search key of IndxFindKey; 0 with the cursor result when refused */
int32_t searchInfo(IndxKeyInfoO** out, IndxCursorO* cursor, int32_t recordId, void* value) {
    const IndxFieldO* field = cursor->field;
    IndxKeyInfoO* info = nullptr;
    int32_t kind = field->keyKind;
    switch (kind) {
    case INDX_KEY_ID:
        if (value != nullptr)
            return 0;
        break;
    case INDX_KEY_INTEGER:
        if (!ObjCheckType(value, OBJ_INTEGER_MAGIC))
            return 0;
        break;
    case INDX_KEY_INT64:
        if (!ObjCheckType(value, OBJ_INT64_MAGIC))
            return 0;
        break;
    case INDX_KEY_STRING:
    case INDX_KEY_STRING_NC: {
        if (!ObjCheckType(value, OBJ_STRING_MAGIC))
            return 0;
        const char* text = ObjGetString(value);
        if (text == nullptr) {
            cursor->result = INDX_RESULT_NULL_STRING;
            return 0;
        }
        if (StrSize(text) > field->largestKey) {
            cursor->result = INDX_RESULT_TOO_LONG;
            return 0;
        }
        break;
    }
    case INDX_KEY_UNIQUE:
        if (!ObjCheckType(value, OBJ_UNIQUE_MAGIC))
            return 0;
        break;
    default:
        cursor->result = INDX_RESULT_NOT_SEARCHABLE;
        return 0;
    }
    if (!IndxKeyInfoCreate(&info, kind))
        return 0;
    info->recordId = recordId;
    switch (kind) {
    case INDX_KEY_INTEGER:
        info->value = ObjIntegerNew(ObjGetInteger(value));
        break;
    case INDX_KEY_INT64:
        info->value = ObjInt64New(ObjGetInt64(value));
        break;
    case INDX_KEY_STRING:
    case INDX_KEY_STRING_NC: {
        const char* text = ObjGetString(value);
        info->value = ObjDataFieldNew(text, StrSize(text));
        break;
    }
    case INDX_KEY_UNIQUE:
        info->value = ObjDataFieldNew(ObjGetUnique(value), 32);
        break;
    default:
        break;
    }
    if (kind != INDX_KEY_ID && info->value == nullptr) {
        ObjRelease(&info);
        return 0;
    }
    *out = info;
    return 1;
}

} // namespace

extern "C" {

/* IndxUpdateCursor - set the status; on a key, keep a copy of the key it stands on */
int32_t IndxUpdateCursor(IndxCursorO* cursor, int32_t status, int32_t block, int32_t position) {
    return DbGuard<int32_t>("IndxUpdateCursor", 0, [&]() -> int32_t {
        dropKey(cursor);
        cursor->status = status;
        cursor->block = block;
        cursor->position = position;
        if (status != INDX_STATUS_ON_KEY)
            return 1;
        unsigned char* node = nullptr;
        if (!IndxGetNode(&node, cursor->field, block) ||
            !IndxKeyInfoFromEntry(&cursor->keyInfo, cursor->field, node, position)) {
            cursor->status = INDX_STATUS_EOI;
            cursor->block = -1;
            return 0;
        }
        return 1;
    });
}

/* IndxInvalidateCursors - the field's tree changed: cursors on a key become untrusted */
int32_t IndxInvalidateCursors(IndxFieldO* field) {
    return DbGuard<int32_t>("IndxInvalidateCursors", 0, [&]() -> int32_t {
        if (field == nullptr || field->cursors == nullptr)
            return 1;
        for (ListNodeO* node = field->cursors->first; node != nullptr; node = node->next) {
            auto* cursor = static_cast<IndxCursorO*>(node->item);
            if (cursor->status == INDX_STATUS_ON_KEY)
                cursor->status = INDX_STATUS_UNTRUSTED;
        }
        return 1;
    });
}

/* IndxGetCursor - a new unpositioned cursor on an indexed field */
int32_t IndxGetCursor(IndxCursorO** cursor, IndxFieldO* field) {
    return DbGuard<int32_t>("IndxGetCursor", 0, [&]() -> int32_t {
        if (cursor == nullptr || field == nullptr || !ObjCheckType(field, INDX_FIELD_MAGIC)) {
            ModuleTrace(3, 1, TRACE_ALWAYS, "Invalid argument to GetCursor");
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        if (!field->indexed) {
            ModuleTrace(4, 1, TRACE_ALWAYS, "Field is not indexed");
            IndxSetError(INDX_ERROR_NOT_INDEXED);
            return 0;
        }
        if (field->cursors == nullptr || field->table == nullptr) {
            ModuleTrace(5, 1, TRACE_ALWAYS, "Invalid argument to GetCursor");
            IndxSetError(INDX_ERROR_ARGUMENT);
            return 0;
        }
        IndxRegisterKinds();
        IndxCursorO* c = nullptr;
        if (!ObjCreateInternal(reinterpret_cast<void**>(&c), int32_t(sizeof(IndxCursorO)), INDX_CURSOR_MAGIC,
                               INDX_CURSOR_FORMAT, nullptr, MemGetDefaultPoolId()))
            return 0;
        c->status = INDX_STATUS_NEW;
        c->block = -1;
        ObjIncRefCount(field);
        c->field = field;
        if (!ListAddLastItem(field->cursors, c)) {
            ObjRelease(&c);
            return 0;
        }
        ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Got cursor to field     '%s' of '%s'", field->name,
                    field->table->name);
        *cursor = c;
        return 1;
    });
}

int32_t IndxGetFieldCursor(IndxCursorO** cursor, IndxTableO* table, const char* fieldName) {
    return DbGuard<int32_t>("IndxGetFieldCursor", 0, [&]() -> int32_t {
        IndxFieldO* field = nullptr;
        if (!IndxGetField(&field, table, fieldName))
            return 0;
        int32_t ok = IndxGetCursor(cursor, field);
        ObjRelease(&field);
        return ok;
    });
}

/* IndxReleaseCursor - out of the field's list, and the caller's reference released */
int32_t IndxReleaseCursor(IndxCursorO** cursor) {
    return DbGuard<int32_t>("IndxReleaseCursor", 0, [&]() -> int32_t {
        if (cursor == nullptr || !isCursor(*cursor))
            return 0;
        IndxCursorO* c = *cursor;
        IndxFieldO* field = c->field;
        if (field != nullptr) {
            ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Release cursor to field '%s' of '%s'", field->name,
                        field->table != nullptr ? field->table->name : "(closed)");
            ListNodeO* node = nullptr;
            if (field->cursors != nullptr && ListFindNode(&node, field->cursors, c) && node != nullptr)
                ListRemoveItem(node);
        }
        dropKey(c);
        ObjRelease(cursor);
        return 1;
    });
}

/* IndxFindKey - the first key equal to the value (and the record id, when not 0) */
int32_t IndxFindKey(IndxCursorO* cursor, int32_t recordId, void* value) {
    return DbGuard<int32_t>("IndxFindKey", INDX_RESULT_NOTHING, [&]() -> int32_t {
        if (!isCursor(cursor))
            return INDX_RESULT_NOT_CURSOR;
        cursor->result = INDX_RESULT_WRONG_VALUE;
        if (!usable(cursor))
            return cursor->result;
        IndxKeyInfoO* key = nullptr;
        if (!searchInfo(&key, cursor, recordId, value))
            return cursor->result;
        ReadScope scope(cursor);
        int32_t result = IndxFind(cursor, key);
        ObjRelease(&key);
        return result;
    });
}

int32_t IndxFirstKey(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxFirstKey", INDX_RESULT_NOTHING, [&]() -> int32_t {
        if (!isCursor(cursor))
            return INDX_RESULT_NOT_CURSOR;
        if (!usable(cursor))
            return runOff(cursor, INDX_STATUS_EOI);
        ReadScope scope(cursor);
        return toFirst(cursor, INDX_STATUS_EOI);
    });
}

int32_t IndxLastKey(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxLastKey", INDX_RESULT_NOTHING, [&]() -> int32_t {
        if (!isCursor(cursor))
            return INDX_RESULT_NOT_CURSOR;
        if (!usable(cursor))
            return runOff(cursor, INDX_STATUS_BOI);
        ReadScope scope(cursor);
        return toLast(cursor, INDX_STATUS_BOI);
    });
}

int32_t IndxNextKey(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxNextKey", INDX_RESULT_NOTHING, [&]() -> int32_t {
        if (!isCursor(cursor))
            return INDX_RESULT_NOT_CURSOR;
        if (!usable(cursor))
            return runOff(cursor, INDX_STATUS_EOI);
        ReadScope scope(cursor);
        return stepNext(cursor);
    });
}

int32_t IndxPreviousKey(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxPreviousKey", INDX_RESULT_NOTHING, [&]() -> int32_t {
        if (!isCursor(cursor))
            return INDX_RESULT_NOT_CURSOR;
        if (!usable(cursor))
            return runOff(cursor, INDX_STATUS_BOI);
        ReadScope scope(cursor);
        return stepPrevious(cursor);
    });
}

/* IndxNextMatchingKey - the next key when its value equals the current one */
int32_t IndxNextMatchingKey(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxNextMatchingKey", INDX_RESULT_NOTHING, [&]() -> int32_t {
        if (!isCursor(cursor))
            return INDX_RESULT_NOT_CURSOR;
        if (!usable(cursor))
            return runOff(cursor, INDX_STATUS_EOI);
        IndxFieldO* field = cursor->field;
        if (field->unique)
            return INDX_RESULT_NOT_FOUND;
        ReadScope scope(cursor);
        IndxKeyInfoO* current = cursor->keyInfo;
        if (current != nullptr)
            ObjIncRefCount(current);
        int32_t result = stepNext(cursor);
        if (result == INDX_RESULT_FOUND && current != nullptr && cursor->keyInfo != nullptr) {
            if (field->keyKind == INDX_KEY_ID) {
                ModuleTrace(8, 1, TRACE_ALWAYS, "Unexpected key type");
                ProcCrash(0);
                cursor->result = INDX_RESULT_NOT_FOUND;
            } else if (IndxCompareKeyValues(field, current, cursor->keyInfo) != 0) {
                cursor->result = INDX_RESULT_NOT_FOUND;
            }
            result = cursor->result;
        }
        if (current != nullptr)
            ObjRelease(&current);
        return result;
    });
}

/* IndxCurrentKey - revalidate an untrusted cursor without stepping */
int32_t IndxCurrentKey(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxCurrentKey", INDX_RESULT_NOTHING, [&]() -> int32_t {
        if (!isCursor(cursor))
            return INDX_RESULT_NOT_CURSOR;
        if (cursor->status != INDX_STATUS_UNTRUSTED || !usable(cursor))
            return cursor->result;
        ReadScope scope(cursor);
        bool empty = false;
        revalidate(cursor, &empty);
        return cursor->result;
    });
}

int32_t IndxCursorBOI(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxCursorBOI", 0, [&]() -> int32_t {
        if (!isCursor(cursor))
            return 0;
        runOff(cursor, INDX_STATUS_BOI);
        return 1;
    });
}

int32_t IndxCursorEOI(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxCursorEOI", 0, [&]() -> int32_t {
        if (!isCursor(cursor))
            return 0;
        runOff(cursor, INDX_STATUS_EOI);
        return 1;
    });
}

int32_t IndxCursorStatus(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxCursorStatus", 0, [&]() -> int32_t {
        if (!isCursor(cursor)) {
            ModuleTrace(9, 1, TRACE_ALWAYS, "Not an index cursor");
            return 5;
        }
        return cursor->status;
    });
}

int32_t IndxCursorResult(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxCursorResult", 0, [&]() -> int32_t {
        if (!isCursor(cursor)) {
            ModuleTrace(10, 1, TRACE_ALWAYS, "Not an index cursor");
            return INDX_RESULT_WRONG_VALUE;
        }
        return cursor->result;
    });
}

int32_t IndxCursorGetId(int32_t* id, IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxCursorGetId", 0, [&]() -> int32_t {
        if (id != nullptr && isCursor(cursor) && cursor->keyInfo != nullptr)
            *id = cursor->keyInfo->recordId;
        return 0;
    });
}

} /* extern "C" */
