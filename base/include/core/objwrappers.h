/*
 * NAME
 *      objwrappers - value objects: one string, integer, boolean, data block, stanza,
 *      unique id, view information or file descriptor wrapped as an object
 *
 * SYNOPSIS
 *      ObjStringO* ObjStringNew(const char* text);
 *      char*       ObjGetString(const void* object);
 *      int32_t     ObjGetInteger(const void* object);
 *      int32_t     ObjGetValue(void* out, const void* object);
 *
 * DESCRIPTION
 *      Lists, trees, maps and message bodies hold objects, so single values travel in
 *      these small plain kinds. Constructors give one reference; strings, data blocks and
 *      stanzas are owned by their object. Accessors check the kind: a null object or one
 *      of another kind gives the empty answer (0, null or -1) and changes nothing.
 *
 *      KIND             MAGIC       FORMAT    BODY (ours, 64-bit)
 *      OBJ_BOOLEAN      0xc96cec79  b;        ObjBooleanO     4
 *      OBJ_INTEGER      0xc96cf22a  i;        ObjIntegerO     4
 *      OBJ_INT64        0xc998c2b6  I;        ObjInt64O       8
 *      OBJ_UINT64       0xce8add5b  I;        ObjUInt64O      8
 *      OBJ_STRING       0xc96cec6f  s;        ObjStringO      8
 *      OBJ_DATA_FIELD   0xc999120d  d;        ObjDataFieldO   16
 *      OBJ_STANZA       0xc96ceed4  z;        ObjStanzaO      8
 *      OBJ_UNIQUE       0xca84a8d9  u;        ObjUniqueO      32
 *      OBJ_VIEWABLE     0xca24b82b  v;        ObjViewableO    24
 *      OBJ_FILE_HANDLE  0xc85ac789  pl;i;o;   ObjFileHandleO  24
 */
#ifndef HV_CORE_OBJWRAPPERS_H
#define HV_CORE_OBJWRAPPERS_H

#include <stdint.h>

#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ObjBooleanO {
    int32_t value; /* 0 or not 0 */
} ObjBooleanO;

typedef struct ObjIntegerO {
    int32_t value;
} ObjIntegerO;

typedef struct ObjInt64O {
    int64_t value;
} ObjInt64O;

typedef struct ObjUInt64O {
    uint64_t value;
} ObjUInt64O;

typedef struct ObjStringO {
    char* text; /* pool string, owned; may be null */
} ObjStringO;

typedef struct ObjDataFieldO {
    int32_t size; /* bytes in data */
    void* data;   /* pool block, owned */
} ObjDataFieldO;

typedef struct ObjStanzaO {
    StnzT* stanza; /* owned */
} ObjStanzaO;

typedef struct ObjUniqueO {
    uint8_t id[32]; /* the 32 bytes of a UniqueT */
} ObjUniqueO;

typedef struct ObjViewableO {
    ObjViewInfoT view; /* value, owned text, owned stanza */
} ObjViewableO;

typedef struct ObjFileHandleO {
    void* local;        /* process-local pointer, left empty here */
    int32_t descriptor; /* open file descriptor */
    void* object;       /* left empty here */
} ObjFileHandleO;

/* ---- Constructors: one new reference each ---- */
ObjBooleanO* ObjBooleanNew(int32_t value);
ObjIntegerO* ObjIntegerNew(int32_t value);
ObjInt64O* ObjInt64New(int64_t value);
ObjUInt64O* ObjUInt64New(uint64_t value);
ObjStanzaO* ObjStanzaNew(StnzT* stanza);
ObjStringO* ObjStringNew(const char* text);
ObjStringO* ObjStringNewRanged(const char* text, int32_t n);
ObjDataFieldO* ObjDataFieldNew(const void* bytes, int32_t size);
ObjDataFieldO* ObjDataFieldNewNoCopy(void* block, int32_t size);
ObjViewableO* ObjViewableNew(int32_t value, const char* text, const StnzT* stanza);
ObjUniqueO* ObjUniqueNewInternal(const UniqueT* id);
ObjUniqueO* ObjUniqueNewSessionId(int32_t jobId, int32_t instance, int32_t phase);
int32_t ObjUniqueCreateInternal(ObjUniqueO** out, const UniqueT* id);
int32_t ObjUniqueCreateSessionId(ObjUniqueO** out, int32_t jobId, int32_t instance, int32_t phase);
ObjFileHandleO* ObjFileHandleNew(int32_t descriptor);

int32_t ObjBooleanCreate(ObjBooleanO** out, int32_t value);
int32_t ObjIntegerCreate(ObjIntegerO** out, int32_t value);
int32_t ObjInt64Create(ObjInt64O** out, int64_t value);
int32_t ObjUInt64Create(ObjUInt64O** out, uint64_t value);
int32_t ObjStringCreate(ObjStringO** out, const char* text);
int32_t ObjDataFieldCreate(ObjDataFieldO** out, const void* bytes, int32_t size);
int32_t ObjDataFieldCreateNoCopy(ObjDataFieldO** out, void* block, int32_t size);
int32_t ObjStanzaCreate(ObjStanzaO** out, StnzT* stanza);
int32_t ObjViewableCreate(ObjViewableO** out, int32_t value, const char* text, const StnzT* stanza);

/* ---- Accessors ---- */
int32_t ObjGetBoolean(const void* object);
int32_t ObjGetInteger(const void* object);
int64_t ObjGetInt64(const void* object);
uint64_t ObjGetUInt64(const void* object);
char* ObjGetString(const void* object);
ObjDataFieldO* ObjGetDataField(const void* object);
int32_t ObjGetDataFieldSize(const void* object);
void* ObjGetDataFieldData(const void* object);
StnzT* ObjGetStanza(const void* object);
ObjStanzaO* ObjGetStanzaPointer(const void* object);
UniqueT* ObjGetUnique(const void* object);
int32_t ObjGetFileHandle(const void* object);

int32_t ObjSetBoolean(void* object, int32_t value);
int32_t ObjSetInteger(void* object, int32_t value);
int32_t ObjSetInt64(void* object, int64_t value);
int32_t ObjSetUInt64(void* object, uint64_t value);
int32_t ObjSetString(void* object, const char* text);
int32_t ObjSetStringNoCopy(void* object, char* block);
int32_t ObjSetStanza(void* object, StnzT* stanza);
int32_t ObjSetFileHandle(void* object, int32_t descriptor);
int32_t ObjFileHandleClose(void** variable);

/* out receives one word (boolean, integer, string and stanza pointers as their own
 * type), 8 bytes (OBJ_INT64, OBJ_UINT64), 32 bytes (OBJ_UNIQUE) or the descriptor. */
int32_t ObjGetValue(void* out, const void* object);
int32_t ObjUniqueEqual(const void* a, const void* b);
int32_t ObjUniqueSameSessionId(const void* a, const void* b);

int32_t ObjWrappersInitialize(void);
int32_t ObjWrappersInitializeThread(HvContextT* context);
void ObjWrappersReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
