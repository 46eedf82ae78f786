/*
 * NAME
 *      dbrecord - objects to and from database records, and typed access to a record BLOB
 *
 * DESCRIPTION
 *      The index layer reads keys straight out of a BLOB's fixed part, so every field has a
 *      slot at a place fixed by the kind's format (the template's database description:
 *      ObjFieldT.dbOffset). Variable data follows the fixed part in format order without
 *      gaps; a slot that owns variable data holds its byte count and its offset from the
 *      start of the BLOB.
 *
 *      A BLOB comes back from a file, so nothing in it is trusted: the fixed part must be
 *      as long as the kind says, and every (count, offset) pair must lie inside the BLOB
 *      (an inline array's count inside the array, too) before a byte is copied. A BLOB
 *      that fails a check is refused whole; only a sub-object whose stream does not rebuild
 *      is left null ("Reconstruct failed") with the rest of the row kept.
 *
 * BLOB LAYOUT (little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     total length of the BLOB (filled by the record store; 0 here)
 *      4       12    zero
 *      16      ...   fixed part: one slot per field, in format order:
 *                      b, i    4   the value
 *                      I       8   the value, low word first
 *                      u       32  the 32 bytes as held in the object
 *                      s       8   count (length with its zero; 0 for null), offset
 *                      o, L    8   count, offset of the serialised object (a null object
 *                                  is its one-byte null reference)
 *                      d       8   count, offset
 *                      cN, nN  8   N, offset
 *                      z       8   (a stanza cannot be stored)
 *                      l, p, v 0   (the kind cannot be stored)
 *      F       ...   variable part (F = end of the fixed part): the data of each slot that
 *                    has some, in format order, back to back
 *
 * DIAGNOSTICS
 *      A non-object argument, an object without template and a stanza or viewable field
 *      are traced at ALWAYS and followed by ProcCrash(0). The accessors never trace.
 */
#include <string.h>

#include <algorithm>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "database/dbrecord.h"
#include "database/indx.h"
#include "dbint.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DBRECORD")

namespace {

int32_t get32(const void* at) {
    return DbGetInt32(at);
}
int64_t get64(const void* at) {
    return int64_t(DbGet64(at));
}
void put32(void* at, int32_t value) {
    DbPut32(at, uint32_t(value));
}
void put64(void* at, int64_t value) {
    DbPut64(at, uint64_t(value));
}

MemPoolId pool() {
    static MemPoolId id = MemGetDefaultPoolId();
    return id;
}

bool hasVariableData(int32_t type) {
    return type == OBJ_FIELD_STRING || type == OBJ_FIELD_OBJECT || type == OBJ_FIELD_DATA ||
           type == OBJ_FIELD_INLINE;
}

bool storable(int32_t type) {
    switch (type) {
    case OBJ_FIELD_BOOLEAN:
    case OBJ_FIELD_INTEGER:
    case OBJ_FIELD_INT64:
    case OBJ_FIELD_UNIQUE:
    case OBJ_FIELD_STRING:
    case OBJ_FIELD_OBJECT:
    case OBJ_FIELD_DATA:
    case OBJ_FIELD_INLINE:
        return true;
    default:
        return false;
    }
}

/* Bytes of a field's slot in the fixed part. */
int32_t slotSize(int32_t type) {
    switch (type) {
    case OBJ_FIELD_BOOLEAN:
    case OBJ_FIELD_INTEGER:
        return 4;
    case OBJ_FIELD_UNIQUE:
        return 32;
    default:
        return 8;
    }
}

template <typename T> T& member(void* body, const ObjFieldT& field) {
    return *reinterpret_cast<T*>(static_cast<char*>(body) + field.offset);
}

/* variableSize - bytes of a field's variable data; -1 when the field cannot be converted */
int64_t variableSize(void* body, const ObjFieldT& field) {
    switch (field.type) {
    case OBJ_FIELD_STRING:
        return StrSize(member<char*>(body, field));
    case OBJ_FIELD_OBJECT:
        return std::max<int64_t>(ObjSerializedSize(member<void*>(body, field)), 1);
    case OBJ_FIELD_DATA:
        return std::max<int64_t>(member<ObjDataT>(body, field).size, 0);
    case OBJ_FIELD_INLINE:
        return field.inlineSize;
    case OBJ_FIELD_BOOLEAN:
    case OBJ_FIELD_INTEGER:
    case OBJ_FIELD_INT64:
    case OBJ_FIELD_UNIQUE:
        return 0;
    default:
        return -1;
    }
}

/* The source bytes of a field with variable data (the object field writes itself). */
const void* variableSource(void* body, const ObjFieldT& field) {
    switch (field.type) {
    case OBJ_FIELD_STRING:
        return member<char*>(body, field);
    case OBJ_FIELD_DATA:
        return member<ObjDataT>(body, field).data;
    case OBJ_FIELD_INLINE:
        return static_cast<char*>(body) + field.offset;
    default:
        return nullptr;
    }
}

/* writeFixed - the slot of a field without variable data */
void writeFixed(unsigned char* slot, void* body, const ObjFieldT& field) {
    switch (field.type) {
    case OBJ_FIELD_BOOLEAN:
    case OBJ_FIELD_INTEGER:
        put32(slot, member<int32_t>(body, field));
        break;
    case OBJ_FIELD_INT64:
        put64(slot, member<int64_t>(body, field));
        break;
    case OBJ_FIELD_UNIQUE:
        memcpy(slot, static_cast<char*>(body) + field.offset, 32);
        break;
    default:
        break;
    }
}

/* writeObject - serialise a sub-object into its room; a failure leaves a null reference */
void writeObject(unsigned char* room, int64_t count, void* object) {
    int32_t written = ObjSerializeToMemorySized(object, room, int32_t(count));
    if (written != count) {
        ModuleTrace(1, 1, TRACE_LIBNORMAL, "Serialised object gave %ld bytes, expected %ld", long(written),
                    long(count));
        memset(room, 0, size_t(count));
    }
}

/* The (count, offset) of a slot when the data lie inside the BLOB; false otherwise. */
bool variableRange(const unsigned char* bytes, int32_t size, const ObjFieldT& field, int32_t* count,
                   int32_t* offset) {
    *count = get32(bytes + field.dbOffset);
    *offset = get32(bytes + field.dbOffset + 4);
    if (*count == 0)
        return true;
    return *count > 0 && *offset >= DB_RECORD_HEADER_SIZE && int64_t(*offset) + *count <= size;
}

/* readField - one field of the object from its slot; false when the BLOB is damaged */
bool readField(void* body, const ObjFieldT& field, const unsigned char* bytes, int32_t size) {
    const unsigned char* slot = bytes + field.dbOffset;
    int32_t count = 0, offset = 0;
    if (hasVariableData(field.type) && !variableRange(bytes, size, field, &count, &offset)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Field at %ld of record holds %ld bytes at %ld, record is %ld bytes",
                    long(field.dbOffset), long(count), long(offset), long(size));
        return false;
    }
    switch (field.type) {
    case OBJ_FIELD_BOOLEAN:
    case OBJ_FIELD_INTEGER:
        member<int32_t>(body, field) = get32(slot);
        return true;
    case OBJ_FIELD_INT64:
        member<int64_t>(body, field) = get64(slot);
        return true;
    case OBJ_FIELD_UNIQUE:
        memcpy(static_cast<char*>(body) + field.offset, slot, 32);
        return true;
    case OBJ_FIELD_STRING:
        if (count >= 1) {
            /* The stored zero is not trusted: the copy ends where the count says. */
            auto* text = static_cast<char*>(MemAllocateFromPool(count, pool()));
            memcpy(text, bytes + offset, size_t(count - 1));
            text[count - 1] = 0;
            member<char*>(body, field) = text;
        }
        return true;
    case OBJ_FIELD_DATA: {
        ObjDataT& data = member<ObjDataT>(body, field);
        if (count > 0) {
            data.data = MemAllocateFromPool(count, pool());
            memcpy(data.data, bytes + offset, size_t(count));
            data.size = count;
        }
        return true;
    }
    case OBJ_FIELD_INLINE:
        if (count > field.inlineSize) {
            ModuleTrace(3, 1, TRACE_ALWAYS, "Inline field of %ld bytes holds %ld in record",
                        long(field.inlineSize), long(count));
            return false;
        }
        if (count > 0)
            memcpy(static_cast<char*>(body) + field.offset, bytes + offset, size_t(count));
        return true;
    case OBJ_FIELD_OBJECT:
        if (count >= 1) {
            void* object = nullptr;
            if (ObjReconstructFromMemorySized(&object, bytes + offset, count) < 0) {
                ModuleTrace(4, 1, TRACE_LIBNORMAL, "Reconstruct failed");
                object = nullptr;
            }
            member<void*>(body, field) = object;
        }
        return true;
    default:
        return false;
    }
}

/* accessorField - the field's description when it has exactly the type and its slot fits */
const ObjFieldT* accessorField(const ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t number,
                               int32_t type) {
    if (blob == nullptr || blob->data == nullptr || objTemplate == nullptr)
        return nullptr;
    const ObjDbDataT* db = ObjGetDbDataFromTemplate(objTemplate);
    if (db == nullptr || number < 1 || number > db->fieldCount)
        return nullptr;
    const ObjFieldT* field = &db->fields[number - 1];
    if (field->type != type || field->dbOffset < DB_RECORD_HEADER_SIZE ||
        int64_t(field->dbOffset) + slotSize(type) > blob->size)
        return nullptr;
    return field;
}

/* access - apply op to the slot of a field of exactly the type; 0 when there is none or
 * when the caller's buffer is missing */
template <typename Op>
int32_t access(const ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t number, int32_t type,
               const void* buffer, Op op) {
    const ObjFieldT* field = accessorField(blob, objTemplate, number, type);
    if (field == nullptr || buffer == nullptr)
        return 0;
    op(static_cast<unsigned char*>(blob->data) + field->dbOffset);
    return 1;
}

} // namespace

extern "C" {

int32_t DbConvertObjectToDbFormat(DbRecordO** record, void* object) {
    return DbGuard<int32_t>("DbConvertObjectToDbFormat", 0, [&]() -> int32_t {
        uint32_t magic = 0;
        if (record == nullptr || object == nullptr || !ObjGetMagic(object, &magic) ||
            !OBJ_MAGIC_IS_VALID(magic)) {
            ModuleTrace(5, 1, TRACE_ALWAYS, "Invalid object at '%p'", object);
            ProcCrash(0);
            return 0;
        }
        ObjTemplateT* objTemplate = ObjGetTemplateFromObject(object);
        const ObjDbDataT* db = objTemplate != nullptr ? ObjGetDbDataFromTemplate(objTemplate) : nullptr;
        if (db == nullptr) {
            ModuleTrace(6, 1, TRACE_ALWAYS, "Corrupt object - no template at '%p'", object);
            ProcCrash(0);
            return 0;
        }
        if (db->dbUnusable)
            return 0;

        int64_t variable = 0;
        for (int32_t i = 0; i < db->fieldCount; i++) {
            int64_t size = variableSize(object, db->fields[i]);
            if (size < 0) {
                ModuleTrace(7, 1, TRACE_ALWAYS, "Should not get these");
                ProcCrash(0);
                return 0;
            }
            variable += size;
        }
        if (int64_t(db->dbSize) + variable > INT32_MAX) {
            ModuleTrace(8, 1, TRACE_ALWAYS, "Database BLOB of %lld bytes is too large",
                        static_cast<long long>(db->dbSize + variable));
            return 0;
        }

        DbRecordO* out = nullptr;
        if (!ObjCreate(&out, DbRecordO, DB_RECORD_MAGIC, DB_RECORD_FORMAT, pool()))
            return 0;
        out->kind = magic;
        out->format = StrDuplicateIntoPool(db->format, pool());
        int32_t total = int32_t(db->dbSize + variable);
        out->data.size = total;
        out->data.data = MemAllocateFromPool(total, pool());
        ModuleTrace(9, 0, TRACE_LIBVERBOSE, "Size of database BLOB is %ld bytes (%ld + %ld)", long(total),
                    long(db->dbSize), long(variable));

        auto* bytes = static_cast<unsigned char*>(out->data.data);
        int64_t running = db->dbSize;
        for (int32_t i = 0; i < db->fieldCount; i++) {
            const ObjFieldT& field = db->fields[i];
            unsigned char* slot = bytes + field.dbOffset;
            if (!hasVariableData(field.type)) {
                writeFixed(slot, object, field);
                continue;
            }
            int64_t count = variableSize(object, field);
            put32(slot, int32_t(count));
            put32(slot + 4, int32_t(running));
            if (field.type == OBJ_FIELD_OBJECT)
                writeObject(bytes + running, count, member<void*>(object, field));
            else if (count > 0)
                memcpy(bytes + running, variableSource(object, field), size_t(count));
            running += count;
        }
        *record = out;
        return 1;
    });
}

int32_t DbConvertObjectFromDbFormat(void** object, const DbRecordO* record) {
    return DbGuard<int32_t>("DbConvertObjectFromDbFormat", 0, [&]() -> int32_t {
        if (object == nullptr || !ObjCheckType(record, DB_RECORD_MAGIC)) {
            ModuleTrace(10, 1, TRACE_ALWAYS, "Invalid record at '%p'", static_cast<const void*>(record));
            return 0;
        }
        void* out = nullptr;
        if (record->format == nullptr ||
            !ObjCreateInternal(&out, OBJ_SIZE_UNSPECIFIED, record->kind, record->format, nullptr, pool()))
            return 0;
        const ObjDbDataT* db = ObjGetDbData(out);
        const auto* bytes = static_cast<const unsigned char*>(record->data.data);
        int32_t size = record->data.size;
        if (bytes == nullptr || size < db->dbSize) {
            ModuleTrace(11, 1, TRACE_ALWAYS, "Record of %ld bytes is shorter than its fixed part (%ld)",
                        long(size), long(db->dbSize));
            ObjRelease(&out);
            return 0;
        }
        for (int32_t i = 0; i < db->fieldCount; i++) {
            if (!storable(db->fields[i].type)) {
                ModuleTrace(12, 1, TRACE_ALWAYS, "Should not get these");
                ProcCrash(0);
                ObjRelease(&out);
                return 0;
            }
            if (!readField(out, db->fields[i], bytes, size)) {
                ObjRelease(&out);
                return 0;
            }
        }
        *object = out;
        return 1;
    });
}

int32_t DbFormatGetBoolean(int32_t* value, const ObjDataT* blob, const ObjTemplateT* objTemplate,
                           int32_t field) {
    return DbGuard<int32_t>("DbFormatGetBoolean", 0, [&]() -> int32_t {
        return access(blob, objTemplate, field, OBJ_FIELD_BOOLEAN, value,
                      [&](unsigned char* slot) { *value = get32(slot); });
    });
}

int32_t DbFormatGetInteger(int32_t* value, const ObjDataT* blob, const ObjTemplateT* objTemplate,
                           int32_t field) {
    return DbGuard<int32_t>("DbFormatGetInteger", 0, [&]() -> int32_t {
        return access(blob, objTemplate, field, OBJ_FIELD_INTEGER, value,
                      [&](unsigned char* slot) { *value = get32(slot); });
    });
}

int32_t DbFormatGetInt64(int64_t* value, const ObjDataT* blob, const ObjTemplateT* objTemplate,
                         int32_t field) {
    return DbGuard<int32_t>("DbFormatGetInt64", 0, [&]() -> int32_t {
        return access(blob, objTemplate, field, OBJ_FIELD_INT64, value,
                      [&](unsigned char* slot) { *value = get64(slot); });
    });
}

int32_t DbFormatGetUnique(void* value, const ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t field) {
    return DbGuard<int32_t>("DbFormatGetUnique", 0, [&]() -> int32_t {
        return access(blob, objTemplate, field, OBJ_FIELD_UNIQUE, value,
                      [&](unsigned char* slot) { memcpy(value, slot, 32); });
    });
}

int32_t DbFormatSetBoolean(ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t field, int32_t value) {
    return DbGuard<int32_t>("DbFormatSetBoolean", 0, [&]() -> int32_t {
        return access(blob, objTemplate, field, OBJ_FIELD_BOOLEAN, blob,
                      [&](unsigned char* slot) { put32(slot, value); });
    });
}

int32_t DbFormatSetInteger(ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t field, int32_t value) {
    return DbGuard<int32_t>("DbFormatSetInteger", 0, [&]() -> int32_t {
        return access(blob, objTemplate, field, OBJ_FIELD_INTEGER, blob,
                      [&](unsigned char* slot) { put32(slot, value); });
    });
}

int32_t DbFormatSetInt64(ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t field, int64_t value) {
    return DbGuard<int32_t>("DbFormatSetInt64", 0, [&]() -> int32_t {
        return access(blob, objTemplate, field, OBJ_FIELD_INT64, blob,
                      [&](unsigned char* slot) { put64(slot, value); });
    });
}

int32_t DbFormatSetUnique(ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t field, const void* value) {
    return DbGuard<int32_t>("DbFormatSetUnique", 0, [&]() -> int32_t {
        return access(blob, objTemplate, field, OBJ_FIELD_UNIQUE, value,
                      [&](unsigned char* slot) { memcpy(slot, value, 32); });
    });
}

int32_t DbSetFieldBooleanInBlob(void* ignored, void* blob, const void* field, int32_t value) {
    return DbGuard<int32_t>("DbSetFieldBooleanInBlob", 0, [&]() -> int32_t {
        (void)ignored;
        const auto* f = static_cast<const IndxFieldO*>(field);
        if (blob == nullptr || !ObjCheckType(f, INDX_FIELD_MAGIC) || f->tableType != INDX_TYPE_BOOLEAN ||
            f->place < DB_RECORD_HEADER_SIZE)
            return 0;
        put32(static_cast<unsigned char*>(blob) + f->place, value);
        return 1;
    });
}

} // extern "C"
