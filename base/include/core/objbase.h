/*
 * NAME
 *      objbase - object kinds, templates, field formats and the object lifecycle
 *
 * SYNOPSIS
 *      int32_t ObjTemplateCreateInternal(ObjTemplateT** out, int32_t size, uint32_t magic,
 *                                        const char* format, ObjReleaseHookT hook);
 *      int32_t ObjCreateInternal(void** out, int32_t size, uint32_t magic, const char* format,
 *                                ObjReleaseHookT hook, MemPoolId pool);
 *      int32_t ObjIncRefCount(void* object);
 *      int32_t ObjReleaseInternal(void** variable);
 *      int32_t ObjGetMagic(const void* object, uint32_t* out);
 *      int32_t ObjDuplicateInternal(void** out, const void* object, int32_t copyLocal);
 *
 * DESCRIPTION
 *      Every record that crosses a module or process boundary is an object: a plain C
 *      structure (the body) behind a header that names its kind. A kind is a 32-bit magic
 *      whose top five bits are 11001 and a field format, a string of one-letter field types
 *      each ended by ";". The first creation of a kind registers a template computed from
 *      the format; serialisation, copy, comparison and release all work from the template.
 *
 *      Callers hold pointers to the body. An object starts with one reference; o and L
 *      fields own one reference each, l and p fields own none. Functions that release take
 *      the address of the caller's variable and clear it.
 *
 * MEMORY LAYOUT OF A BODY (ours, 64-bit; never stored or sent as it stands)
 *      The body is the C structure that declares one member per format letter, in format
 *      order, with these types (natural alignment, sizeof rounded as the compiler does):
 *
 *      LETTER  MEMBER TYPE                       SIZE  ALIGN
 *      b, i    int32_t                           4     4
 *      I       int64_t                           8     8
 *      s       char*  (pool string, owned)       8     8
 *      o, L    void*  (object, one reference)    8     8
 *      l, p    void*  (not owned)                8     8
 *      z       StnzT* (owned)                    8     8
 *      d       ObjDataT {int32_t size; void*}    16    8
 *      v       ObjViewInfoT                      24    8
 *      u       UniqueT (32 bytes)                32    4
 *      cN, nN  char[N rounded up to 4]           N'    1
 *
 *      A template made with a definite object size refuses a size that differs from the
 *      size so computed, so a structure that does not match its format is caught at once.
 *
 * OBJECT BLOCK (one pool block)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     start magic (0 once the object is freed)
 *      4       4     reference count, 1 at creation
 *      8       8     template
 *      16      8     address of the end magic
 *      24      n     body (callers hold a pointer to here)
 *      24+n    4     end magic, the kind's magic again
 *
 * DATABASE FORM (stored; exact)
 *      The running offset starts at 16; per field: b, i 4; s, o, L, z, d, c, n, I 8; u 32;
 *      l, p, v 0 (l and p make the kind unusable for the database).
 */
#ifndef HV_CORE_OBJBASE_H
#define HV_CORE_OBJBASE_H

#include <stdarg.h>
#include <stdint.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/objkinds.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StnzT StnzT;
typedef struct UniqueT UniqueT;

/* The magic rule: the top five bits of every kind's magic are 11001. */
#define OBJ_MAGIC_MASK 0xf8000000u
#define OBJ_MAGIC_BITS 0xc8000000u
#define OBJ_MAGIC_IS_VALID(magic) ((((uint32_t)(magic)) & OBJ_MAGIC_MASK) == OBJ_MAGIC_BITS)

/* Object size that leaves the size to the format (objects rebuilt from a stream). */
#define OBJ_SIZE_UNSPECIFIED (-1)

/* Field type numbers. */
enum {
    OBJ_FIELD_END = 0,      /* end of the format, or an unknown letter */
    OBJ_FIELD_BOOLEAN = 1,  /* b */
    OBJ_FIELD_INTEGER = 2,  /* i */
    OBJ_FIELD_STRING = 3,   /* s */
    OBJ_FIELD_OBJECT = 4,   /* o and L */
    OBJ_FIELD_BACKLINK = 5, /* l */
    OBJ_FIELD_STANZA = 6,   /* z */
    OBJ_FIELD_DATA = 7,     /* d */
    OBJ_FIELD_INLINE = 8,   /* cN and nN */
    OBJ_FIELD_VIEW = 9,     /* v */
    OBJ_FIELD_INT64 = 10,   /* I */
    OBJ_FIELD_UNIQUE = 11,  /* u */
    OBJ_FIELD_POINTER = 12  /* p */
};

/* ObjComponentModifiers: the field is local (not serialised, not copied unless asked). */
#define OBJ_MODIFIER_LOCAL 2

/* The member of a d field. */
typedef struct ObjDataT {
    int32_t size; /* bytes in data */
    void* data;   /* pool block of size bytes, owned; null when size is 0 */
} ObjDataT;

/* The member of a v field. */
typedef struct ObjViewInfoT {
    int32_t value;        /* 32-bit value */
    char* text;           /* pool string, owned */
    struct StnzT* stanza; /* owned */
} ObjViewInfoT;

/* One field of a template. */
typedef struct ObjFieldT {
    int32_t type;       /* OBJ_FIELD_* */
    int32_t offset;     /* offset in the body */
    int32_t dbOffset;   /* offset in the database form */
    int32_t inlineSize; /* c and n: the declared N (not rounded); else 0 */
    int32_t local;      /* 1 when marked "l" */
    char letter;        /* the format letter (o and L share a type number) */
} ObjFieldT;

/* The database description of a kind, handed to the database library. */
typedef struct ObjDbDataT {
    char* format;       /* copy of the format string */
    int32_t fieldCount; /* number of fields */
    int32_t blockSize;  /* object size + header and end magic */
    int32_t dbSize;     /* size of the database form */
    int32_t dbUnusable; /* 1 when the format holds an l or p field */
    ObjFieldT* fields;  /* fieldCount entries, in format order */
} ObjDbDataT;

typedef void (*ObjReleaseHookT)(void* object);
/* Turns the object in *variable into the registered shape; see ObjSetTranslatorInternal.
 * Returns 1 to keep the object, 2 after putting a new object in the variable, 0 or 3 on
 * failure. */
typedef int32_t (*ObjTranslatorT)(void** variable);

typedef struct ObjTemplateT {
    uint32_t magic;                 /* the kind's magic */
    char* name;                     /* the kind's name (never freed) */
    int32_t live;                   /* objects of this template now alive */
    int32_t plain;                  /* 1 when no field needs release */
    ObjReleaseHookT releaseHook;    /* called just before the object's memory is freed */
    ObjTranslatorT translator;      /* or null */
    struct ObjTemplateT* nextShape; /* next template of the same magic, or null */
    int32_t created;                /* objects ever created from this template */
    int32_t sizeUnspecified;        /* 1 when made with OBJ_SIZE_UNSPECIFIED */
    int32_t objectSize;             /* size of the body */
    ObjDbDataT db;                  /* the database description */
} ObjTemplateT;

/* Header in front of every body. */
typedef struct ObjHeaderT {
    uint32_t magic;
    int32_t refCount;
    ObjTemplateT* objTemplate;
    uint32_t* endMagic;
} ObjHeaderT;

#define OBJ_HEADER_SIZE ((int32_t)sizeof(ObjHeaderT))
#define OBJ_BLOCK_OVERHEAD (OBJ_HEADER_SIZE + 4)
#define ObjHeaderOf(object) ((ObjHeaderT*)((char*)(object)-OBJ_HEADER_SIZE))

/* Counts record: a plain pool block. */
typedef struct ObjCountPairT {
    ObjTemplateT* objTemplate;
    int32_t live;
} ObjCountPairT;

typedef struct ObjCountsT {
    int32_t reserved; /* 0 */
    int32_t count;    /* pairs that follow */
    ObjCountPairT pairs[];
} ObjCountsT;

typedef int32_t (*ObjCompareT)(void* a, void* b);
typedef int32_t (*ObjCompareWithCookieT)(void* a, void* b, void* cookie);

/* ---- Templates, magics and field formats ---- */
int32_t ObjTemplateCreateInternal(ObjTemplateT** out, int32_t objectSize, uint32_t magic, const char* format,
                                  ObjReleaseHookT releaseHook);
ObjTemplateT* ObjTemplateNewInternal(int32_t objectSize, uint32_t magic, const char* format,
                                     ObjReleaseHookT releaseHook);
int32_t ObjSetTranslatorInternal(int32_t objectSize, uint32_t magic, const char* format,
                                 ObjReleaseHookT releaseHook, ObjTranslatorT translator);
ObjTranslatorT ObjGetTranslator(const void* object);

int32_t ObjGetMagic(const void* object, uint32_t* out);
int32_t ObjHasValidGlobalMagic(const void* object);
int32_t ObjCheckTypeInternal(const void* object, uint32_t magic);
int32_t ObjCheck(const void* object);

int32_t ObjComponentDatatype(const char* position);
int32_t ObjComponentModifiers(const char* position);
const char* ObjFirstComponent(const char* format);
const char* ObjNextComponent(const char* position);
int32_t ObjInlineSizeUsed(const char* position);
int32_t ObjInlineSize(const char* position);

ObjDbDataT* ObjGetDbData(const void* object);
ObjDbDataT* ObjGetDbDataFromTemplate(const ObjTemplateT* objTemplate);
ObjTemplateT* ObjGetTemplateFromObject(const void* object);
const char* ObjGetDescriptor(const void* object);
const char* ObjGetFormat(const ObjTemplateT* objTemplate);
int32_t ObjGetViewInfo(ObjViewInfoT* out, const void* object);

const char* ObjNameFromObject(const void* object);
const char* ObjNameFromMagic(uint32_t magic);
int32_t ObjSetObjName(uint32_t magic, const char* name);
int32_t ObjGetInstanceCount(uint32_t magic);

/* ---- Creation and references ---- */
int32_t ObjCreateInternal(void** out, int32_t objectSize, uint32_t magic, const char* format,
                          ObjReleaseHookT releaseHook, MemPoolId pool);
void* ObjNewInternal(int32_t objectSize, uint32_t magic, const char* format, ObjReleaseHookT releaseHook,
                     MemPoolId pool);
void* ObjTemplateNewInstanceFromPool(ObjTemplateT* objTemplate, MemPoolId pool);
int32_t ObjTemplateCreateInstanceFromPool(void** out, ObjTemplateT* objTemplate, MemPoolId pool);

int32_t ObjIncRefCount(void* object);
int32_t ObjReleaseInternal(void** variable);
void ObjRemoveFromLog(const void* object);
int32_t ObjLogAllocations(void);

/* ---- Copy and compare ---- */
int32_t ObjDuplicateInternal(void** out, const void* object, int32_t copyLocal);
int32_t ObjDuplicate(void** out, const void* object);
int32_t ObjCompare(void* a, void* b);

/* ---- Set from tags: -2, (field number, value)..., -1 ---- */
int32_t ObjSetFromTagsVA(void* object, ...);
int32_t ObjSetFromTagsVAListInternal(void* object, va_list args);
int32_t ObjSetFromTagsStepperInternal(int32_t first, ...);

/* ---- Counts and monitor ---- */
int32_t ObjCount(void);
int32_t ObjMax(void);
int32_t ObjAllocations(void);
int32_t ObjGetObjectCounts(ObjCountsT** out);
int32_t ObjGetZeroedObjectCounts(ObjCountsT** out);
int32_t ObjCopyObjectCounts(ObjCountsT** out, const ObjCountsT* counts);
int32_t ObjSubtractObjectCounts(ObjCountsT* a, const ObjCountsT* b);
int32_t ObjTraceCounts(int32_t level, const ObjCountsT* current, const ObjCountsT* baseline);
int32_t ObjSetMonitor(int32_t level, int32_t minutes);
int32_t ObjClearMonitor(void);
int32_t ObjMonitor(void);
int32_t ObjMonitorLog(int32_t level, const ObjCountsT* baseline);
int32_t ObjMonitorObject(void* object, ObjCountsT* counts, int32_t reserved);

/* ---- Sorting arrays of object pointers ---- */
int32_t ObjQuickSort(void** array, int32_t last, ObjCompareT compare);
int32_t ObjQuickSortWithCookie(void** array, int32_t last, ObjCompareWithCookieT compare, void* cookie);
void ObjHeapSort(void** array, int32_t count, ObjCompareWithCookieT compare, void* cookie, int32_t* changed);

/* ---- Module ---- */
int32_t ObjInitialize(void);
int32_t ObjInitializeThread(HvContextT* context);
void ObjReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

/* Typed conveniences over the C entry points. */
#define ObjRelease(variable) ObjReleaseInternal((void**)(variable))
#define ObjCreate(out, type, magic, format, pool)                                                            \
    ObjCreateInternal((void**)(out), (int32_t)sizeof(type), (magic), (format), NULL, (pool))
#define ObjNew(type, magic, format, pool)                                                                    \
    ((type*)ObjNewInternal((int32_t)sizeof(type), (magic), (format), NULL, (pool)))
#define ObjDuplicateObject(out, object, copyLocal) ObjDuplicateInternal((void**)(out), (object), (copyLocal))
#define ObjCheckType(object, magic) ObjCheckTypeInternal((object), (magic))

#endif
