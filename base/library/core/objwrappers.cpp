/*
 * NAME
 *      objwrappers - value objects: constructors, accessors and the module start-up
 *
 * DESCRIPTION
 *      Each value kind is a plain template registered by ObjWrappersInitialize (and made
 *      on first use by any constructor, so the kinds work before start-up too). Strings,
 *      data blocks and stanzas are owned by their object and go with it. Accessors look
 *      only at the start magic, so a null object or one of another kind answers empty.
 *      Everything comes from the default pool.
 *
 * DIAGNOSTICS
 *      A Create form given no out variable traces "Invalid Argument" (ALWAYS) and calls
 *      ProcCrash(0).
 */
#include <string.h>

#include "core/filesys.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/unique.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("OBJWRAP")

namespace {

struct Kind {
    int32_t size;
    uint32_t magic;
    const char* format;
};

/* In registration order. */
const Kind kBoolean = {int32_t(sizeof(ObjBooleanO)), OBJ_BOOLEAN_MAGIC, OBJ_BOOLEAN_FORMAT};
const Kind kInteger = {int32_t(sizeof(ObjIntegerO)), OBJ_INTEGER_MAGIC, OBJ_INTEGER_FORMAT};
const Kind kInt64 = {int32_t(sizeof(ObjInt64O)), OBJ_INT64_MAGIC, OBJ_INT64_FORMAT};
const Kind kUInt64 = {int32_t(sizeof(ObjUInt64O)), OBJ_UINT64_MAGIC, OBJ_UINT64_FORMAT};
const Kind kString = {int32_t(sizeof(ObjStringO)), OBJ_STRING_MAGIC, OBJ_STRING_FORMAT};
const Kind kDataField = {int32_t(sizeof(ObjDataFieldO)), OBJ_DATA_FIELD_MAGIC, OBJ_DATA_FIELD_FORMAT};
const Kind kStanza = {int32_t(sizeof(ObjStanzaO)), OBJ_STANZA_MAGIC, OBJ_STANZA_FORMAT};
const Kind kUnique = {int32_t(sizeof(ObjUniqueO)), OBJ_UNIQUE_MAGIC, OBJ_UNIQUE_FORMAT};
const Kind kViewable = {int32_t(sizeof(ObjViewableO)), OBJ_VIEWABLE_MAGIC, OBJ_VIEWABLE_FORMAT};
const Kind kFileHandle = {int32_t(sizeof(ObjFileHandleO)), OBJ_FILE_HANDLE_MAGIC, OBJ_FILE_HANDLE_FORMAT};

const Kind* const kAll[] = {&kBoolean,   &kInteger, &kInt64,  &kUInt64,   &kString,
                            &kDataField, &kStanza,  &kUnique, &kViewable, &kFileHandle};

template <class T> T* make(const Kind& kind) {
    return static_cast<T*>(
        ObjNewInternal(kind.size, kind.magic, kind.format, nullptr, MemGetDefaultPoolId()));
}

/* is - whether the object's start magic is the kind's */
bool is(const void* object, uint32_t magic) {
    return object != nullptr && ObjHeaderOf(object)->magic == magic;
}

template <class T> T* as(const void* object, uint32_t magic) {
    return is(object, magic) ? static_cast<T*>(const_cast<void*>(object)) : nullptr;
}

char* copyText(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

bool badOut(const void* out, const char* message) {
    if (out != nullptr)
        return false;
    ModuleTrace(1, 1, TRACE_ALWAYS, "%s", message);
    ProcCrash(0);
    return true;
}

} // namespace

extern "C" {

/* ===== Constructors ===== */

ObjBooleanO* ObjBooleanNew(int32_t value) {
    ObjBooleanO* o = make<ObjBooleanO>(kBoolean);
    if (o != nullptr)
        o->value = value;
    return o;
}

ObjIntegerO* ObjIntegerNew(int32_t value) {
    ObjIntegerO* o = make<ObjIntegerO>(kInteger);
    if (o != nullptr)
        o->value = value;
    return o;
}

ObjInt64O* ObjInt64New(int64_t value) {
    ObjInt64O* o = make<ObjInt64O>(kInt64);
    if (o != nullptr)
        o->value = value;
    return o;
}

ObjUInt64O* ObjUInt64New(uint64_t value) {
    ObjUInt64O* o = make<ObjUInt64O>(kUInt64);
    if (o != nullptr)
        o->value = value;
    return o;
}

/* ObjStanzaNew - the object takes the stanza over */
ObjStanzaO* ObjStanzaNew(StnzT* stanza) {
    ObjStanzaO* o = make<ObjStanzaO>(kStanza);
    if (o != nullptr)
        o->stanza = stanza;
    return o;
}

ObjStringO* ObjStringNew(const char* text) {
    ObjStringO* o = make<ObjStringO>(kString);
    if (o != nullptr)
        o->text = copyText(text);
    return o;
}

/* ObjStringNewRanged - a copy of the first n characters (a double-byte character counts
 * once) */
ObjStringO* ObjStringNewRanged(const char* text, int32_t n) {
    ObjStringO* o = make<ObjStringO>(kString);
    if (o != nullptr && text != nullptr) {
        const char* end = StrForwardNChars(text, n < 0 ? 0 : n);
        o->text = StrDuplicateRangeIntoPool(text, MemGetDefaultPoolId(), int32_t(end - text));
    }
    return o;
}

ObjDataFieldO* ObjDataFieldNew(const void* bytes, int32_t size) {
    ObjDataFieldO* o = make<ObjDataFieldO>(kDataField);
    if (o != nullptr && size > 0) {
        o->data = MemAllocateFromPool(size, MemGetDefaultPoolId());
        if (o->data != nullptr) {
            if (bytes != nullptr)
                memcpy(o->data, bytes, size_t(size));
            o->size = size;
        }
    }
    return o;
}

/* ObjDataFieldNewNoCopy - the object takes the pool block over */
ObjDataFieldO* ObjDataFieldNewNoCopy(void* block, int32_t size) {
    ObjDataFieldO* o = make<ObjDataFieldO>(kDataField);
    if (o != nullptr) {
        o->data = block;
        o->size = block != nullptr && size > 0 ? size : 0;
    }
    return o;
}

ObjViewableO* ObjViewableNew(int32_t value, const char* text, const StnzT* stanza) {
    ObjViewableO* o = make<ObjViewableO>(kViewable);
    if (o != nullptr) {
        o->view.value = value;
        o->view.text = copyText(text);
        if (stanza != nullptr)
            StnzCopy(&o->view.stanza, stanza);
    }
    return o;
}

ObjUniqueO* ObjUniqueNewInternal(const UniqueT* id) {
    ObjUniqueO* o = make<ObjUniqueO>(kUnique);
    if (o == nullptr)
        return nullptr;
    if (id != nullptr)
        memcpy(o->id, id, sizeof o->id);
    else
        UniqueCreate(reinterpret_cast<UniqueT*>(o->id));
    return o;
}

ObjUniqueO* ObjUniqueNewSessionId(int32_t jobId, int32_t instance, int32_t phase) {
    ObjUniqueO* o = make<ObjUniqueO>(kUnique);
    if (o != nullptr)
        UniqueCreateSessionId(reinterpret_cast<UniqueT*>(o->id), uint32_t(jobId), uint32_t(instance), phase);
    return o;
}

int32_t ObjUniqueCreateInternal(ObjUniqueO** out, const UniqueT* id) {
    if (out == nullptr)
        return 0;
    *out = ObjUniqueNewInternal(id);
    return 1;
}

int32_t ObjUniqueCreateSessionId(ObjUniqueO** out, int32_t jobId, int32_t instance, int32_t phase) {
    if (out == nullptr)
        return 0;
    *out = ObjUniqueNewSessionId(jobId, instance, phase);
    return 1;
}

ObjFileHandleO* ObjFileHandleNew(int32_t descriptor) {
    ObjFileHandleO* o = make<ObjFileHandleO>(kFileHandle);
    if (o != nullptr)
        o->descriptor = descriptor;
    return o;
}

int32_t ObjBooleanCreate(ObjBooleanO** out, int32_t value) {
    if (badOut(out, "Invalid Argument"))
        return 0;
    *out = ObjBooleanNew(value);
    return 1;
}

int32_t ObjIntegerCreate(ObjIntegerO** out, int32_t value) {
    if (badOut(out, "Invalid Argument"))
        return 0;
    *out = ObjIntegerNew(value);
    return 1;
}

int32_t ObjInt64Create(ObjInt64O** out, int64_t value) {
    if (badOut(out, "Invalid Argument"))
        return 0;
    *out = ObjInt64New(value);
    return 1;
}

int32_t ObjUInt64Create(ObjUInt64O** out, uint64_t value) {
    if (badOut(out, "Invalid Argument"))
        return 0;
    *out = ObjUInt64New(value);
    return 1;
}

int32_t ObjStringCreate(ObjStringO** out, const char* text) {
    if (badOut(out, "Invalid Argument"))
        return 0;
    *out = ObjStringNew(text);
    return 1;
}

int32_t ObjDataFieldCreate(ObjDataFieldO** out, const void* bytes, int32_t size) {
    if (badOut(out, "Invalid Argument"))
        return 0;
    *out = ObjDataFieldNew(bytes, size);
    return 1;
}

int32_t ObjDataFieldCreateNoCopy(ObjDataFieldO** out, void* block, int32_t size) {
    if (badOut(out, "Invalid Argument"))
        return 0;
    *out = ObjDataFieldNewNoCopy(block, size);
    return 1;
}

int32_t ObjStanzaCreate(ObjStanzaO** out, StnzT* stanza) {
    if (badOut(out, "Invalid Argument"))
        return 0;
    *out = ObjStanzaNew(stanza);
    return 1;
}

int32_t ObjViewableCreate(ObjViewableO** out, int32_t value, const char* text, const StnzT* stanza) {
    if (badOut(out, "Invalid Arguments"))
        return 0;
    *out = ObjViewableNew(value, text, stanza);
    return 1;
}

/* ===== Accessors ===== */

int32_t ObjGetBoolean(const void* object) {
    const ObjBooleanO* o = as<ObjBooleanO>(object, OBJ_BOOLEAN_MAGIC);
    return o != nullptr ? o->value : 0;
}

int32_t ObjGetInteger(const void* object) {
    const ObjIntegerO* o = as<ObjIntegerO>(object, OBJ_INTEGER_MAGIC);
    return o != nullptr ? o->value : 0;
}

int64_t ObjGetInt64(const void* object) {
    const ObjInt64O* o = as<ObjInt64O>(object, OBJ_INT64_MAGIC);
    return o != nullptr ? o->value : 0;
}

uint64_t ObjGetUInt64(const void* object) {
    const ObjUInt64O* o = as<ObjUInt64O>(object, OBJ_UINT64_MAGIC);
    return o != nullptr ? o->value : 0;
}

char* ObjGetString(const void* object) {
    const ObjStringO* o = as<ObjStringO>(object, OBJ_STRING_MAGIC);
    return o != nullptr ? o->text : nullptr;
}

ObjDataFieldO* ObjGetDataField(const void* object) {
    return as<ObjDataFieldO>(object, OBJ_DATA_FIELD_MAGIC);
}

int32_t ObjGetDataFieldSize(const void* object) {
    const ObjDataFieldO* o = ObjGetDataField(object);
    return o != nullptr ? o->size : 0;
}

void* ObjGetDataFieldData(const void* object) {
    const ObjDataFieldO* o = ObjGetDataField(object);
    return o != nullptr ? o->data : nullptr;
}

StnzT* ObjGetStanza(const void* object) {
    const ObjStanzaO* o = as<ObjStanzaO>(object, OBJ_STANZA_MAGIC);
    return o != nullptr ? o->stanza : nullptr;
}

ObjStanzaO* ObjGetStanzaPointer(const void* object) {
    return as<ObjStanzaO>(object, OBJ_STANZA_MAGIC);
}

UniqueT* ObjGetUnique(const void* object) {
    return reinterpret_cast<UniqueT*>(as<ObjUniqueO>(object, OBJ_UNIQUE_MAGIC));
}

int32_t ObjGetFileHandle(const void* object) {
    const ObjFileHandleO* o = as<ObjFileHandleO>(object, OBJ_FILE_HANDLE_MAGIC);
    return o != nullptr ? o->descriptor : -1;
}

int32_t ObjSetBoolean(void* object, int32_t value) {
    ObjBooleanO* o = as<ObjBooleanO>(object, OBJ_BOOLEAN_MAGIC);
    if (o == nullptr)
        return 0;
    o->value = value;
    return 1;
}

int32_t ObjSetInteger(void* object, int32_t value) {
    ObjIntegerO* o = as<ObjIntegerO>(object, OBJ_INTEGER_MAGIC);
    if (o == nullptr)
        return 0;
    o->value = value;
    return 1;
}

int32_t ObjSetInt64(void* object, int64_t value) {
    ObjInt64O* o = as<ObjInt64O>(object, OBJ_INT64_MAGIC);
    if (o == nullptr)
        return 0;
    o->value = value;
    return 1;
}

int32_t ObjSetUInt64(void* object, uint64_t value) {
    ObjUInt64O* o = as<ObjUInt64O>(object, OBJ_UINT64_MAGIC);
    if (o == nullptr)
        return 0;
    o->value = value;
    return 1;
}

/* ObjSetString - hold a copy of the new text in place of the old */
int32_t ObjSetString(void* object, const char* text) {
    ObjStringO* o = as<ObjStringO>(object, OBJ_STRING_MAGIC);
    if (o == nullptr)
        return 0;
    /* Copy first: the new text may be the old one. */
    char* copy = copyText(text);
    MemFree(&o->text);
    o->text = copy;
    return 1;
}

/* ObjSetStringNoCopy - take the pool block over in place of the old text */
int32_t ObjSetStringNoCopy(void* object, char* block) {
    ObjStringO* o = as<ObjStringO>(object, OBJ_STRING_MAGIC);
    if (o == nullptr)
        return 0;
    if (o->text != block)
        MemFree(&o->text);
    o->text = block;
    return 1;
}

/* ObjSetStanza - take a new stanza over; the old one is left to the caller */
int32_t ObjSetStanza(void* object, StnzT* stanza) {
    ObjStanzaO* o = as<ObjStanzaO>(object, OBJ_STANZA_MAGIC);
    if (o == nullptr || stanza == nullptr)
        return 0;
    o->stanza = stanza;
    return 1;
}

int32_t ObjSetFileHandle(void* object, int32_t descriptor) {
    ObjFileHandleO* o = as<ObjFileHandleO>(object, OBJ_FILE_HANDLE_MAGIC);
    if (o == nullptr)
        return 0;
    o->descriptor = descriptor;
    return 1;
}

/* ObjFileHandleClose - close the descriptor and release the object */
int32_t ObjFileHandleClose(void** variable) {
    if (variable == nullptr)
        return 0;
    ObjFileHandleO* o = as<ObjFileHandleO>(*variable, OBJ_FILE_HANDLE_MAGIC);
    if (o == nullptr)
        return 0;
    int32_t descriptor = o->descriptor;
    int32_t result = FileSysClose(&descriptor);
    o->descriptor = descriptor;
    ObjReleaseInternal(variable);
    return result;
}

int32_t ObjGetValue(void* out, const void* object) {
    uint32_t magic = 0;
    if (out == nullptr || !ObjGetMagic(object, &magic))
        return 0;
    switch (magic) {
    case OBJ_BOOLEAN_MAGIC:
    case OBJ_INTEGER_MAGIC:
        *static_cast<int32_t*>(out) = *static_cast<const int32_t*>(object);
        return 1;
    case OBJ_STRING_MAGIC:
        *static_cast<char**>(out) = static_cast<const ObjStringO*>(object)->text;
        return 1;
    case OBJ_STANZA_MAGIC:
        *static_cast<StnzT**>(out) = static_cast<const ObjStanzaO*>(object)->stanza;
        return 1;
    case OBJ_INT64_MAGIC:
    case OBJ_UINT64_MAGIC:
        memcpy(out, object, 8);
        return 1;
    case OBJ_UNIQUE_MAGIC:
        memcpy(out, object, 32);
        return 1;
    case OBJ_FILE_HANDLE_MAGIC:
        *static_cast<int32_t*>(out) = static_cast<const ObjFileHandleO*>(object)->descriptor;
        return 1;
    default:
        return 0;
    }
}

/* ObjUniqueEqual - all 32 bytes equal */
int32_t ObjUniqueEqual(const void* a, const void* b) {
    const ObjUniqueO* x = as<ObjUniqueO>(a, OBJ_UNIQUE_MAGIC);
    const ObjUniqueO* y = as<ObjUniqueO>(b, OBJ_UNIQUE_MAGIC);
    return x != nullptr && y != nullptr && memcmp(x->id, y->id, 32) == 0;
}

/* ObjUniqueSameSessionId - the same session instance: bytes 0 to 27 equal (phase and
 * sub-phase ignored) */
int32_t ObjUniqueSameSessionId(const void* a, const void* b) {
    const ObjUniqueO* x = as<ObjUniqueO>(a, OBJ_UNIQUE_MAGIC);
    const ObjUniqueO* y = as<ObjUniqueO>(b, OBJ_UNIQUE_MAGIC);
    return x != nullptr && y != nullptr && memcmp(x->id, y->id, 28) == 0;
}

/* ===== Module ===== */

int32_t ObjWrappersInitialize(void) {
    for (const Kind* kind : kAll) {
        ObjTemplateT* t = nullptr;
        if (!ObjTemplateCreateInternal(&t, kind->size, kind->magic, kind->format, nullptr))
            return 0;
    }
    return 1;
}

int32_t ObjWrappersInitializeThread(HvContextT*) {
    return 1;
}

void ObjWrappersReleaseThread(HvContextT*) {}

} // extern "C"
