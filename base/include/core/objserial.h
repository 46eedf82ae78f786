/*
 * NAME
 *      objserial - objects to and from their byte stream, in memory and in buffers
 *
 * SYNOPSIS
 *      int32_t ObjSerialize(void* object, ObjWriterT* writer);
 *      int32_t ObjReconstruct(void** variable, ObjReaderT* reader);
 *
 *      int32_t ObjSerializeToMemory(void* object, void* buffer, int32_t* size);
 *      int32_t ObjSerializeToMemorySized(void* object, void* buffer, int32_t size);
 *      int32_t ObjSerializeLocal(void* object, void* buffer, int32_t* size);
 *      int32_t ObjSerializedSize(void* object);
 *      int32_t ObjSerializedSizeLocal(void* object);
 *      int32_t ObjReconstructFromMemory(void** variable, const void* buffer);
 *      int32_t ObjReconstructFromMemorySized(void** variable, const void* buffer, int32_t size);
 *      int32_t ObjReconstructObjectFromMemory(void** variable, const void* buffer, int32_t size,
 *                                             uint32_t magic);
 *
 *      int32_t ObjBufferDescriptorCreate(ObjBufferDescriptorT** out, void* buffer,
 *                                        int32_t capacity, int32_t used);
 *      int32_t ObjSerializeToBuffer(void* object, int32_t type, ObjBufferDescriptorT* descriptor);
 *      int32_t ObjSerializeToBufferCustomHead(void* object, ObjBufferDescriptorT* descriptor,
 *                                             int32_t headLength, const void* head,
 *                                             int32_t withLength);
 *      int32_t ObjSerializeToBufferNoHead(int32_t* size, void* object,
 *                                         ObjBufferDescriptorT* descriptor);
 *      int32_t ObjBufferInsertBytes(int32_t length, const void* bytes,
 *                                   ObjBufferDescriptorT* descriptor);
 *
 * DESCRIPTION
 *      The stream of one object is a reference: a tag byte (0 null, 1 single owner, 2 first
 *      sight of a shared object with its sequence number, 3 an object already written), then
 *      for tags 1 and 2 its body: the kind magic and either the special body of a list or a
 *      tree or the sender's format string and every field in format order. All integers are
 *      little-endian; objserial.cpp opens with the complete byte layout.
 *
 *      Every entry point writes the normal form, in which fields marked local are written as
 *      null references, except ObjSerializeLocal and ObjSerializedSizeLocal, which write
 *      them in full for copies inside one process.
 *
 *      A writer or reader is a small record of a transfer function and its state. Set it to
 *      zero, then fill in the function and its argument; a reader whose source knows its
 *      size also sets bounded and remaining, so that every size taken from the stream is
 *      checked against what is really there before anything is allocated. The outermost
 *      ObjSerialize or ObjReconstruct on a writer or reader starts a fresh sequence numbering
 *      and releases its maps before it returns.
 *
 *      A kind's translator (ObjSetTranslatorInternal) sees every object of that kind that a
 *      reader rebuilds. It returns 1 to keep the object, or 2 after it has put a new object
 *      of the registered shape in the variable and released (or handed on) the old one;
 *      later back references in the stream then name the new object. 0 and 3 fail the read.
 *
 *      A buffer descriptor describes a growable buffer: when an append does not fit, the
 *      buffer is replaced by one of (append + reset point + 2 * capacity + 1024) bytes from
 *      the default pool. ObjSerializeToBuffer appends the head: word total length (stream
 *      length + 8), word type, then the stream.
 *
 * DIAGNOSTICS
 *      Readers refuse, before allocating anything, a string, data block, inline array or
 *      stanza whose size exceeds what the source still holds, a reference nested more than
 *      OBJ_SERIAL_MAX_DEPTH deep, a back reference to an object still being read (a cycle,
 *      which reference counts could never free), and MAP and OBJ_MAP bodies (process-local
 *      function pointers and raw arrays). A p field is read back as null. A refused read
 *      leaves no object behind; the memory entry points then trace "ObjReconstruct failed".
 *      ObjReconstructFromMemory has no bound at all: use it only on streams this process
 *      wrote and sized itself.
 */
#ifndef HV_CORE_OBJSERIAL_H
#define HV_CORE_OBJSERIAL_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reference tags. */
enum { OBJ_TAG_NULL = 0, OBJ_TAG_SINGLE = 1, OBJ_TAG_SHARED_FIRST = 2, OBJ_TAG_SHARED_AGAIN = 3 };

/* The deepest nesting of references (objects in objects, tree children) a reader follows. */
#define OBJ_SERIAL_MAX_DEPTH 1024

/* Head written by ObjSerializeToBuffer: word total length, word type. */
#define OBJ_BUFFER_HEAD_SIZE 8

struct ObjWriterT;
struct ObjReaderT;

/* Writes length bytes; 1 on success, 0 on failure. */
typedef int32_t (*ObjWriteFunctionT)(struct ObjWriterT* writer, const void* bytes, int64_t length);
/* Reads exactly length bytes; 1 on success, 0 on failure (also for a short read). */
typedef int32_t (*ObjReadFunctionT)(struct ObjReaderT* reader, void* bytes, int64_t length);

typedef struct ObjWriterT {
    ObjWriteFunctionT write; /* the sink */
    void* sink;              /* the sink's own state */
    int64_t written;         /* bytes written so far, kept by ObjSerialize's helpers */
    int32_t local;           /* 1: local form (local fields in full) */
    int32_t depth;           /* nesting of the reference being written; 0 outside a write */
    uint32_t sequence;       /* shared objects numbered so far in this stream */
    void* addresses;         /* the write's own state: shared objects already written, ... */
} ObjWriterT;

typedef struct ObjReaderT {
    ObjReadFunctionT read; /* the source */
    void* source;          /* the source's own state */
    int32_t bounded;       /* 1 when remaining is known */
    int64_t remaining;     /* bytes the source still holds, when bounded */
    int32_t depth;         /* nesting of the reference being read; 0 outside a read */
    void* numbers;         /* the read's own state: shared objects already read, ... */
} ObjReaderT;

/* An entry of an address map of shared objects (in memory only). */
typedef struct ObjAddressEntryT {
    uint32_t number;    /* sequence number of the object's first sight */
    const void* object; /* its address */
} ObjAddressEntryT;

/* Buffer descriptor: a plain pool block. */
typedef struct ObjBufferDescriptorT {
    void* buffer;     /* the bytes */
    int32_t capacity; /* bytes the buffer holds */
    int32_t used;     /* bytes in use */
    int32_t reset;    /* bytes in use when the descriptor was made */
    int32_t owned;    /* 1 when the buffer was allocated here and is freed here */
} ObjBufferDescriptorT;

/* ---- The two recursive steps ---- */
int32_t ObjSerialize(void* object, ObjWriterT* writer);
int32_t ObjReconstruct(void** variable, ObjReaderT* reader);

/* Compare functions of a map of ObjAddressEntryT ordered by address: entry against entry,
 * and an object address (the key) against an entry. */
int32_t ObjMapAddressLocate(const void* entry, const void* other);
int32_t ObjMapAddressFind(const void* key, const void* entry);

/* ---- Memory ---- */
int32_t ObjSerializeToMemory(void* object, void* buffer, int32_t* size);
int32_t ObjSerializeToMemorySized(void* object, void* buffer, int32_t size);
int32_t ObjSerializeLocal(void* object, void* buffer, int32_t* size);
int32_t ObjSerializedSize(void* object);
int32_t ObjSerializedSizeLocal(void* object);
int32_t ObjReconstructFromMemory(void** variable, const void* buffer);
int32_t ObjReconstructFromMemorySized(void** variable, const void* buffer, int32_t size);
int32_t ObjReconstructObjectFromMemory(void** variable, const void* buffer, int32_t size, uint32_t magic);

/* ---- Buffers ---- */
int32_t ObjBufferDescriptorCreate(ObjBufferDescriptorT** out, void* buffer, int32_t capacity, int32_t used);
int32_t ObjBufferDescriptorGetBuffer(void** buffer, int32_t* used, const ObjBufferDescriptorT* descriptor);
int32_t ObjBufferDescriptorReset(ObjBufferDescriptorT* descriptor);
int32_t ObjBufferDescriptorFree(ObjBufferDescriptorT** descriptor);
int32_t ObjSerializeToBuffer(void* object, int32_t type, ObjBufferDescriptorT* descriptor);
int32_t ObjSerializeToBufferCustomHead(void* object, ObjBufferDescriptorT* descriptor, int32_t headLength,
                                       const void* head, int32_t withLength);
int32_t ObjSerializeToBufferNoHead(int32_t* size, void* object, ObjBufferDescriptorT* descriptor);
int32_t ObjBufferInsertBytes(int32_t length, const void* bytes, ObjBufferDescriptorT* descriptor);
int32_t ObjBufferAnalyze(const void* buffer, int32_t* length, int32_t* type);
int32_t ObjBufferSerializedObjectSize(const void* buffer);
int32_t ObjBufferMsgType(const void* buffer);

/* Files and streams: a file holds exactly one object stream, no head. */
int32_t ObjSerializeToFP(void* object, FILE* stream);
int32_t ObjSerializeToFile(void* object, const char* path);
int32_t ObjSerializeToTempFile(char** path, int32_t number, void* object);
int32_t ObjReconstructFromFP(void** variable, FILE* stream);
int32_t ObjReconstructFromFile(void** variable, const char* path);
int32_t ObjReconstructFromTempFile(void** variable, const char* path);

#ifdef __cplusplus
}
#endif

#endif
