/*
 * NAME
 *      tapefmt - media labels in either format, and recognising the labels of other writers
 *
 * SYNOPSIS
 *      int32_t TapeCreateLabel(TapeDataO** out, int32_t blockSize, const char* mediaName, uint32_t familyId,
 *                              int32_t sequence, const void* data, int32_t length, int32_t format);
 *      int32_t TapeParseLabel(int32_t* format, const uint8_t* buffer, int32_t length, void* data,
 *                             int32_t* dataLength);
 *
 *      int32_t TapeFormatInitialise(int32_t format, TapeFormatO** out);
 *      int32_t TapeFormatUsesStreamHeaders(TapeFormatO* context);
 *      int32_t TapeCreateSavesetHeader(TapeSavesetO* saveset, TapeDataO** out, TapeFormatO* context);
 *      int32_t TapeCreateFileHeader(const char* name, ListO* parent, const uint8_t* attributes,
 *                                   int64_t size, int32_t flags, TapeDataO** out, TapeFormatO* context);
 *      int32_t TapeCreateStreamHeader(int32_t type, int64_t size, TapeDataO** out, int32_t* outSize,
 *                                     TapeFormatO* context);
 *      int32_t TapeCreateStreamTrailer(TapeDataO** out, TapeFormatO* context);
 *      int32_t TapeCreateFileTrailer(TapeDataO** out, TapeFormatO* context);
 *      int32_t TapeCreateSavesetTrailer(TapeDataO** out, TapeDataO** endOfSet, TapeFormatO* context);
 *      int32_t TapeCreateDummySaveset(TapeDataO** out, TapeDataO** endOfSet, int32_t format,
 *                                     int32_t segment, const char* savesetName, const char* fileName);
 *      int32_t TapeParseSavesetHeader(const uint8_t* buffer, int32_t length, int32_t* consumed,
 *                                     TapeFormatO* context);
 *      int32_t TapeParseFileHeader(const uint8_t* buffer, int32_t length, char** name, ListO** parent,
 *                                  uint8_t* attributes, int64_t* size, int32_t* flags,
 *                                  int32_t* consumed, TapeFormatO* context);
 *      int32_t TapeParseStreamHeader(const uint8_t* buffer, int32_t length, OsDataO** stream,
 *                                    int64_t* size, int32_t* consumed, TapeFormatO* context);
 *      int32_t TapeParseStreamTrailer(const uint8_t* buffer, int32_t length, int32_t* consumed,
 *                                     TapeFormatO* context);
 *      int32_t TapeParseFileTrailer(same);
 *      int32_t TapeParseSavesetTrailer(same);
 *      int32_t TapeSetPositionInSaveset(ListO* directory, int64_t position, TapeFormatO* context);
 *
 * DESCRIPTION
 *      CODE  FORMAT
 *      0, 3  none
 *      1     cpio (cpio.h)
 *      2     MTF (mtfblocks.h)
 *      4     earlier release, Unix form (recognised only)
 *      5     earlier release, NT form (recognised only)
 *      6     foreign "VOL1" label (recognised only)
 *
 *      TapeParseLabel tries cpio, MTF, the Unix form, the NT form and the foreign label in
 *      that order; the first that recognises the block sets the format. Only cpio and MTF
 *      labels give back the caller's data; for the others the length becomes 0.
 *
 *      The saveset functions build the blocks of one saveset in memory (each a TAPE_DATA, a
 *      block made of several pieces joined in order) and parse them from a buffer, keeping
 *      the saveset's position and counters in a TAPE_FORMAT. A parser's consumed is the
 *      bytes its item took, or -1 when the buffer does not hold all of it yet: then it
 *      succeeds and changes nothing. In cpio form a saveset is its entries and the 128-byte
 *      trailer block; in MTF form SSET, per entry a VOLB when the device changes and a DIRB
 *      when the directory does, the entry's block, its streams and its pad, then ESPB, with
 *      the ESET given apart as the end-of-set data. The file attributes are the 96-byte
 *      status record of mtf.h. A dummy saveset is a whole saveset holding one empty file.
 *
 * DIAGNOSTICS
 *      Traced under "TAPEFMAT"; failures are results of 0.
 */
#ifndef HV_PLUGIN_TAPEFMT_H
#define HV_PLUGIN_TAPEFMT_H

#include <stdint.h>

#include "core/list.h"
#include "plugin/mtf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TAPE_FORMAT_NONE 0
#define TAPE_FORMAT_CPIO 1
#define TAPE_FORMAT_MTF 2
#define TAPE_FORMAT_NONE_TOO 3
#define TAPE_FORMAT_HV5_UNIX 4
#define TAPE_FORMAT_HV5_NT 5
#define TAPE_FORMAT_FOREIGN 6

/* TAPE_SAVESET "s;i;i;b;" */
typedef struct TapeSavesetO {
    char* name;           /* s: the saveset's name */
    int32_t thisSegment;  /* i */
    int32_t firstSegment; /* i */
    int32_t flag;         /* b: 0 */
} TapeSavesetO;

/* TAPE_FORMAT "i;i;i;o;s;i;i;i;b;b;I;I;I;I;I;": one saveset being built or parsed */
typedef struct TapeFormatO {
    int32_t format;       /* i: 1 cpio, 2 MTF */
    int32_t thisSegment;  /* i: of the last saveset header built */
    int32_t firstSegment; /* i */
    ListO* directory;     /* o: MTF writing: PATH_COMPONENTs of the last directory block */
    char* name;           /* s: name of the last file header built */
    int32_t directories;  /* i: MTF: directory blocks numbered so far */
    int32_t files;        /* i: MTF: file blocks numbered so far */
    int32_t streams;      /* i: streams of the current file */
    int32_t atBlock;      /* b: MTF: a block comes next, not stream data */
    int32_t inSaveset;    /* b: a saveset header has been seen */
    int64_t fileSize;     /* I: cpio reading: the current file's size, for its padding */
    int64_t streamData;   /* I: data of the current stream still to come; cpio writing: file size */
    int64_t fileBytes;    /* I: MTF: bytes of the current file since its block */
    int64_t padBytes;     /* I: MTF reading: the pad stream the file trailer skips */
    int64_t position;     /* I: bytes built or consumed since the saveset began */
} TapeFormatO;

int32_t TapeCreateLabel(TapeDataO** out, int32_t blockSize, const char* mediaName, uint32_t familyId,
                        int32_t sequence, const void* data, int32_t length, int32_t format);
int32_t TapeParseLabel(int32_t* format, const uint8_t* buffer, int32_t length, void* data,
                       int32_t* dataLength);

int32_t TapeFormatInitialise(int32_t format, TapeFormatO** out);
int32_t TapeFormatUsesStreamHeaders(TapeFormatO* context);
int32_t TapeCreateSavesetHeader(TapeSavesetO* saveset, TapeDataO** out, TapeFormatO* context);
int32_t TapeCreateFileHeader(const char* name, ListO* parent, const uint8_t* attributes, int64_t size,
                             int32_t flags, TapeDataO** out, TapeFormatO* context);
int32_t TapeCreateStreamHeader(int32_t type, int64_t size, TapeDataO** out, int32_t* outSize,
                               TapeFormatO* context);
int32_t TapeCreateStreamTrailer(TapeDataO** out, TapeFormatO* context);
int32_t TapeCreateFileTrailer(TapeDataO** out, TapeFormatO* context);
int32_t TapeCreateSavesetTrailer(TapeDataO** out, TapeDataO** endOfSet, TapeFormatO* context);
int32_t TapeCreateDummySaveset(TapeDataO** out, TapeDataO** endOfSet, int32_t format, int32_t segment,
                               const char* savesetName, const char* fileName);
int32_t TapeParseSavesetHeader(const uint8_t* buffer, int32_t length, int32_t* consumed,
                               TapeFormatO* context);
int32_t TapeParseFileHeader(const uint8_t* buffer, int32_t length, char** name, ListO** parent,
                            uint8_t* attributes, int64_t* size, int32_t* flags, int32_t* consumed,
                            TapeFormatO* context);
int32_t TapeParseStreamHeader(const uint8_t* buffer, int32_t length, OsDataO** stream, int64_t* size,
                              int32_t* consumed, TapeFormatO* context);
int32_t TapeParseStreamTrailer(const uint8_t* buffer, int32_t length, int32_t* consumed,
                               TapeFormatO* context);
int32_t TapeParseFileTrailer(const uint8_t* buffer, int32_t length, int32_t* consumed, TapeFormatO* context);
int32_t TapeParseSavesetTrailer(const uint8_t* buffer, int32_t length, int32_t* consumed,
                                TapeFormatO* context);
int32_t TapeSetPositionInSaveset(ListO* directory, int64_t position, TapeFormatO* context);

#ifdef __cplusplus
}
#endif

#endif
