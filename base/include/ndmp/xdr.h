/*
 * NAME
 *      xdr - text-template XDR codec and the XDR record channel of the NDMP client
 *
 * SYNOPSIS
 *      int32_t XdrInitialize(XdrO** out, const XdrDefinitionT* table);
 *      int32_t XdrAddDefinitions(XdrO* context, const XdrDefinitionT* table);
 *      int32_t XdrTemplateCreate(XdrO* context, int32_t size, uint32_t magic, const char* name,
 *                                const char* format, const char* text);
 *      int32_t XdrObjectSend(XdrO* context, XdrSendBufferO* buffer, void* object);
 *      int32_t XdrObjectReceive(void** out, XdrO* context, XdrReceiveBufferO* buffer, uint32_t magic);
 *      int32_t XdrChannelConnect(XdrChannelO** out, XdrO* context, const char* host, int32_t port);
 *      int32_t XdrChannelCheck(XdrChannelO* channel);
 *
 * DESCRIPTION
 *      Every NDMP record is a core object. A definition row names the kind (size, magic,
 *      field format) and gives an XDR template text: one element per memory field, each
 *      ended by ";". One generic encoder and one generic decoder walk the compiled element
 *      list. The memory layout is that of the kind's 64-bit structure (natural alignment,
 *      as the core lays out a field format); the wire form is standard XDR: big-endian,
 *      every item a multiple of 4 bytes, zero padding.
 *
 *      LETTER  MEMORY (ours, 64-bit)              WIRE
 *      b       int32_t                            bool, 0 or 1
 *      i       int32_t ("u": unsigned)            int
 *      h, c    int32_t                            the whole word; read back from the last 2 (1)
 *                                                 bytes, sign- or ("u") zero-extended
 *      s       char* (pool string)                length, bytes, padding; null sent as length 0
 *      o NAME  pointer to a NAME object           NAME's fields inline
 *      d       ObjDataT {size, data}              count, bytes, padding
 *      nN      N bytes rounded up to 4            N bytes and padding, no count
 *      I       uint64_t                           hyper, high word first
 *      U...    int32_t discriminant, void* arm    discriminant, then the arm
 *      A NAME  ListO* of NAME objects             count, then each item
 *      p       int32_t                            nothing (memory only)
 *
 *      RECORD MARK (the channel): 4 bytes big-endian, bit 31 = last fragment, bits 0..30 =
 *      fragment length. Every record sent is one last fragment; received records may come
 *      in any number of fragments and are refused above XDR_RECORD_MAX bytes.
 *
 * DIAGNOSTICS
 *      Every failure returns 0 and writes one trace line (module XDR); nothing is retried.
 */
#ifndef HV_NDMP_XDR_H
#define HV_NDMP_XDR_H

#include <stdint.h>
#include <stdio.h>

#include "core/list.h"
#include "core/map.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest record the channel accepts from a peer (16 MiB); a larger one fails the channel. */
#define XDR_RECORD_MAX (16 * 1024 * 1024)

/* Element kind codes. */
enum {
    XDR_KIND_BOOL = 1,
    XDR_KIND_INT = 2,
    XDR_KIND_STRING = 3,
    XDR_KIND_OBJECT = 4,
    XDR_KIND_DATA = 5,
    XDR_KIND_FIXED = 6,
    XDR_KIND_HYPER = 7,
    XDR_KIND_SHORT = 8,
    XDR_KIND_CHAR = 9,
    XDR_KIND_UNION = 10,
    XDR_KIND_ARRAY = 11,
    XDR_KIND_PAD = 12
};

/* XdrChannelCheck results. */
enum {
    XDR_CHECK_RECORD = 0,    /* a whole record is ready to decode */
    XDR_CHECK_NOTHING = 1,   /* nothing to report */
    XDR_CHECK_ERROR = 2,     /* the channel is unusable */
    XDR_CHECK_CLOSED = 3,    /* the peer closed the connection */
    XDR_CHECK_BAD_BUFFER = 4 /* a buffer object was invalid */
};

/* One definition row; a table ends with a row whose name is null. */
typedef struct XdrDefinitionT {
    const char* name;        /* kind name, also the name other templates refer to */
    int32_t size;            /* object size in bytes, or -1 to skip the size check */
    uint32_t magic;          /* kind magic (top five bits 11001) */
    const char* format;      /* core field format */
    const char* xdrTemplate; /* template text */
} XdrDefinitionT;

/* XDR, "o;o;". */
typedef struct XdrO {
    MapO* templates; /* o: {magic, XDR_TEMPLATE} entries, by magic */
    ListO* channels; /* o: XDR_CHANNEL objects opened on this context */
} XdrO;

/* XDR_TEMPLATE, "i;s;o;p;". */
typedef struct XdrTemplateO {
    uint32_t magic;            /* kind encoded */
    char* name;                /* copy of the row's name */
    ListO* fields;             /* XDR_FIELD objects, template order */
    ObjTemplateT* objTemplate; /* core template used to create decoded objects */
} XdrTemplateO;

/* XDR_FIELD, "i;i;b;i;o;o;". */
typedef struct XdrFieldO {
    int32_t kind;                   /* XDR_KIND_* */
    int32_t offset;                 /* byte offset in the object */
    int32_t isUnsigned;             /* "u" modifier */
    int32_t fixedSize;              /* n: byte count */
    ListO* arms;                    /* U: XDR_UNION_ENTRY list, default arm as the cookie */
    struct XdrTemplateO* reference; /* o and A: template of the nested record */
} XdrFieldO;

/* XDR_UNION_ENTRY, "i;o;b;". */
typedef struct XdrUnionEntryO {
    int32_t value;     /* discriminant */
    XdrTemplateO* arm; /* template of the arm, null for a NULL arm */
    int32_t isArray;   /* the arm is a list of arm records */
} XdrUnionEntryO;

/* XDR_SEND_BUFFER, "b;o;i;d;i;". */
typedef struct XdrSendBufferO {
    int32_t failed;
    ListO* queue;    /* finished records (OBJ_DATA_FIELD), oldest first */
    int32_t written; /* bytes of the first queued record already written */
    ObjDataT buffer; /* record being built; bytes 0..3 keep the mark */
    int32_t used;    /* bytes used in buffer, 4 for an empty record */
} XdrSendBufferO;

/* XDR_RECEIVE_BUFFER, "b;b;b;n4;i;i;i;d;p;p;". */
typedef struct XdrReceiveBufferO {
    int32_t failed;          /* error or close seen: nothing more is received */
    int32_t readingMark;     /* reading a record mark (else a fragment) */
    int32_t lastFragment;    /* the fragment being read ends its record */
    uint8_t mark[4];         /* the mark being read */
    int32_t accumulated;     /* bytes of the record so far */
    int32_t fragmentMissing; /* bytes still missing from the fragment */
    int32_t markMissing;     /* bytes still missing from the mark */
    ObjDataT buffer;         /* capacity and bytes */
    uint8_t* end;            /* end of the decode window */
    uint8_t* cursor;         /* decode cursor */
} XdrReceiveBufferO;

/* XDR_CHANNEL, "o;o;o;i;p;p;". */
typedef struct XdrChannelO {
    XdrO* context;              /* o: counted reference */
    XdrSendBufferO* send;       /* o */
    XdrReceiveBufferO* receive; /* o */
    int32_t socket;
    FILE* receiveDebug; /* p: hex copy of received records, or null */
    FILE* sendDebug;    /* p: hex copy of sent records, or null */
} XdrChannelO;

/* ---- Codec ---- */
int32_t XdrInitialize(XdrO** out, const XdrDefinitionT* table);
int32_t XdrAddDefinitions(XdrO* context, const XdrDefinitionT* table);
int32_t XdrTemplateCreate(XdrO* context, int32_t size, uint32_t magic, const char* name, const char* format,
                          const char* text);
int32_t XdrTemplateCompile(XdrTemplateO** out, XdrO* context, int32_t size, uint32_t magic, const char* name,
                           const char* text, ObjTemplateT* objTemplate);
int32_t XdrTemplateFind(XdrTemplateO** out, XdrO* context, uint32_t magic);
int32_t XdrTemplateSend(XdrSendBufferO* buffer, XdrTemplateO* xdrTemplate, const void* object);
int32_t XdrFieldSend(XdrSendBufferO* buffer, XdrFieldO* field, const void* object);
int32_t XdrTemplateReceive(void** out, XdrTemplateO* xdrTemplate, XdrReceiveBufferO* buffer);
int32_t XdrFieldReceive(void* object, XdrFieldO* field, XdrReceiveBufferO* buffer);
int32_t XdrObjectSend(XdrO* context, XdrSendBufferO* buffer, void* object);
int32_t XdrObjectReceive(void** out, XdrO* context, XdrReceiveBufferO* buffer, uint32_t magic);
int32_t XdrChannelObjectSend(XdrChannelO* channel, void* object);
int32_t XdrChannelObjectReceive(void** out, XdrChannelO* channel, uint32_t magic);
int32_t XdrTraceReceiveBuffer(XdrReceiveBufferO* buffer);
int32_t XdrSendBufferReserve(XdrSendBufferO* buffer, int32_t needed);

/* ---- Buffers and channel ---- */
int32_t XdrSendBufferInitialize(XdrSendBufferO** out);
int32_t XdrReceiveBufferInitialize(XdrReceiveBufferO** out);
int32_t XdrSendBufferStart(XdrSendBufferO* buffer);
int32_t XdrRecordSend(int32_t socket, XdrSendBufferO* buffer);
int32_t XdrReceiveRecord(int32_t socket, XdrReceiveBufferO* buffer, FILE* debug);
int32_t XdrSendRecord(int32_t socket, XdrSendBufferO* buffer, FILE* debug);
int32_t XdrChannelConnect(XdrChannelO** out, XdrO* context, const char* host, int32_t port);
int32_t XdrChannelDisconnect(XdrChannelO** channel);
int32_t XdrChannelRecordStart(XdrChannelO* channel);
int32_t XdrChannelRecordSend(XdrChannelO* channel);
int32_t XdrChannelCheck(XdrChannelO* channel);
int32_t XdrDebugSend(XdrChannelO* channel, const char* path);
int32_t XdrDebugReceive(XdrChannelO* channel, const char* path);

#ifdef __cplusplus
}
#endif

#endif
