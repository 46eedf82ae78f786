/*
 * NAME
 *      squeeze - fast dictionary compression of whole memory buffers
 *
 * SYNOPSIS
 *      int32_t SqueezeCreate(SqueezeO** out);
 *      int32_t SqueezeCompressBuffer(SqueezeO* object, const void* input, int32_t length, void* output);
 *      int32_t SqueezeExpandBuffer(SqueezeO* object, void* output, int32_t uncompressedLength,
 *                                  const void* input);
 *      int32_t SqueezeExpandBufferBounded(SqueezeO* object, void* output, int32_t uncompressedLength,
 *                                         const void* input, int32_t inputLength);
 *      int32_t SqueezeBuffer(int32_t length);
 *      int32_t SqueezeScratchCreate(SqueezeScratchT** out, int32_t largest);
 *      int32_t SqueezeAloneCompress(SqueezeScratchT* scratch, const void* input, int32_t length,
 *                                   void* output);
 *      void SqueezeScratchRelease(SqueezeScratchT** scratch);
 *
 * DESCRIPTION
 *      A SQUEEZE object holds the tables of the compressor; one object serves a series of
 *      buffers and is released with ObjRelease(&object). Every compressed buffer refers back
 *      only to itself, so buffers expand one by one, in any order, with any SQUEEZE object.
 *
 *      SqueezeCreate makes the object in the default pool: 1, or 0 with nothing allocated.
 *
 *      SqueezeCompressBuffer compresses length bytes of input into output, which must hold
 *      SqueezeBuffer(length) bytes, and gives the number of output bytes. A result that is
 *      not below length means the data did not compress: the output is then incomplete and
 *      the caller keeps the data as it is. With checkEmpty set, an input of zero bytes only
 *      gives 0 and no output. A wrong object or a negative length gives 0.
 *
 *      SqueezeExpandBufferBounded rebuilds exactly uncompressedLength bytes into output from
 *      the inputLength compressed bytes at input and gives uncompressedLength. Damaged or
 *      truncated input (a match reaching past uncompressedLength, an item not yet defined,
 *      input ending early or left over, stray flag bits) gives SQUEEZE_EXPAND_FAILED; the
 *      expander never writes outside output[0, uncompressedLength) nor reads outside
 *      input[0, inputLength), whatever it is given. Callers that know the compressed length
 *      (a data-channel block, a stored buffer) use this form.
 *
 *      SqueezeExpandBuffer is the same without a known compressed length: it reads at most
 *      SqueezeBuffer(uncompressedLength) bytes of input, so the caller's input buffer must
 *      be that large; it gives uncompressedLength or SQUEEZE_EXPAND_FAILED.
 *
 *      SqueezeBuffer gives the output size to provide for compressing length bytes:
 *      length + 32 (0 for a negative length or one too large to grow by 32).
 *
 * SQUEEZING BUFFERS EACH ON ITS OWN
 *      What a buffer leaves in the object's hash table decides some of the next buffer's
 *      matches, so the output of SqueezeCompressBuffer depends on the buffers the object
 *      served before. SqueezeAloneCompress gives output that depends on the buffer's bytes
 *      only, in the same compressed form (SqueezeExpandBuffer rebuilds it), so that buffers
 *      squeezed on several threads come out as they would on one, in any order. Its matches
 *      are the series' except where a second probe of a match search would have met an
 *      entry the buffer did not write: there it finds none.
 *
 *      A scratch (SqueezeScratchCreate: 1, or 0 with nothing made) is the tables such
 *      buffers of up to largest bytes are squeezed on, one at a time, on whatever thread;
 *      a thread that squeezes many buffers keeps one scratch warm. SqueezeScratchRelease
 *      frees it and sets the pointer to null.
 *
 *      SqueezeAloneCompress compresses length bytes of input into output (SqueezeBuffer of
 *      them) on the scratch's tables, which no other call may use meanwhile, and gives the
 *      number of output bytes as SqueezeCompressBuffer does (not below length: keep the
 *      data as it is). It allocates nothing and traces nothing. No scratch, a length over
 *      the scratch's largest or a negative one gives 0.
 *
 * DIAGNOSTICS
 *      Wrong objects are traced at level ALWAYS and followed by ProcCrash(0); damaged input
 *      is traced at level ALWAYS.
 */
#ifndef HV_CORE_SQUEEZE_H
#define HV_CORE_SQUEEZE_H

#include <stdint.h>

#include "core/objkinds.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The result of an expansion that refused its input. */
#define SQUEEZE_EXPAND_FAILED (-1)
/* Items form a ring of this many; item numbers in matches are below it. */
#define SQUEEZE_ITEM_RING 8192
/* Extra output bytes the compressor may need beyond the input length. */
#define SQUEEZE_OVERHEAD 32

/* SQUEEZE (format "s;s;s;i;i;b;"): the three tables are owned pool blocks. */
typedef struct SqueezeO {
    uint16_t* hashTable;     /* 65,536 entries: the item last stored under each hash */
    uint32_t* positionTable; /* 16,384 entries (8,192 used): where each item starts */
    uint32_t* valueTable;    /* 16,384 entries: the key of each item */
    int32_t valueEntries;    /* 16,384: value-table entries cleared when the generation wraps */
    int32_t generation;      /* 1 to 255 once used, advanced by every compression */
    int32_t checkEmpty;      /* 1: an input of zero bytes only is not compressed */
} SqueezeO;

int32_t SqueezeCreate(SqueezeO** out);
int32_t SqueezeCompressBuffer(SqueezeO* object, const void* input, int32_t length, void* output);
int32_t SqueezeExpandBuffer(SqueezeO* object, void* output, int32_t uncompressedLength, const void* input);
int32_t SqueezeExpandBufferBounded(SqueezeO* object, void* output, int32_t uncompressedLength,
                                   const void* input, int32_t inputLength);
int32_t SqueezeBuffer(int32_t length);

typedef struct SqueezeScratchT SqueezeScratchT;
int32_t SqueezeScratchCreate(SqueezeScratchT** out, int32_t largest);
int32_t SqueezeAloneCompress(SqueezeScratchT* scratch, const void* input, int32_t length, void* output);
void SqueezeScratchRelease(SqueezeScratchT** scratch);

#ifdef __cplusplus
}
#endif

#endif
