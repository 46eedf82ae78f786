/*
 * NAME
 *      mediafmt - items written into a backup stream and read from a restore stream in
 *      either media format
 *
 * SYNOPSIS
 *      int32_t MediaFormatInitialize(MediaFormatO** out, void* stream, int32_t format);
 *      int32_t MediaFormatInitializeLegacy(MediaFormatO** out, void* stream, int32_t format);
 *      int32_t MediaFormatRelease(MediaFormatO** context);
 *      int32_t MediaFormatWriteSavesetHeader(MediaFormatO* context);
 *      int32_t MediaFormatWriteSavesetTrailer(MediaFormatO* context);
 *      int32_t MediaFormatWriteFileHeader(int64_t* position, MediaFormatO* context, const char* name,
 *                                         SysStatT* attributes);
 *      int32_t MediaFormatWriteFileHeaderWithSize(same);
 *      int32_t MediaFormatWriteStreamHeader(int32_t* skip, MediaFormatO* context,
 *                                           MediaFormatDataStreamO* description);
 *      int32_t MediaFormatWriteStreamTrailer(MediaFormatO* context);
 *      int32_t MediaFormatWriteFileTrailer(MediaFormatO* context);
 *      int32_t MediaFormatParseFileHeader(SysStatT** attributes, MediaFormatO* context, int32_t flags);
 *      int32_t MediaFormatParseStreamHeader(MediaFormatDataStreamO** description, MediaFormatO* context);
 *      int32_t MediaFormatParseStreamTrailer(MediaFormatO* context);
 *      int32_t MediaFormatWriteDummySaveset(BackupStreamO* stream, const char* name);
 *      int32_t MediaFormatWriteDummySavesetTrailer(BackupStreamO* stream);
 *
 * DESCRIPTION
 *      A MEDIA_FORMAT ("o;o;i;") holds the format's own context (CPIO_CONTEXT for format 1,
 *      MTF_CONTEXT for format 2), the stream (a BACKUP_STREAM or RESTORE_STREAM, with a
 *      reference held) and the format code; each call goes to the operation of the same
 *      role of that format. The flags of MediaFormatParseFileHeader are the MTF date mode.
 *      The dummy saveset takes its format from the stream's media details.
 *
 * DIAGNOSTICS
 *      Traced under "MEDIAFMT"; every call traces "TRUE" or "FALSE" under its own name, and
 *      an unsupported code "Unsupported Tape format type requested".
 */
#ifndef HV_PLUGIN_MEDIAFMT_H
#define HV_PLUGIN_MEDIAFMT_H

#include <stdint.h>

#include "core/sys.h"
#include "plugin/backstream.h"
#include "plugin/mtf.h"
#include "plugin/reststream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDIA_FORMAT "o;o;i;" */
typedef struct MediaFormatO {
    void* format; /* o: CPIO_CONTEXT or MTF_CONTEXT */
    void* stream; /* o: the stream, referenced */
    int32_t code; /* i: 1 or 2 */
} MediaFormatO;

int32_t MediaFormatInitialize(MediaFormatO** out, void* stream, int32_t format);
int32_t MediaFormatInitializeLegacy(MediaFormatO** out, void* stream, int32_t format);
int32_t MediaFormatRelease(MediaFormatO** context);
int32_t MediaFormatWriteSavesetHeader(MediaFormatO* context);
int32_t MediaFormatWriteSavesetTrailer(MediaFormatO* context);
int32_t MediaFormatWriteFileHeader(int64_t* position, MediaFormatO* context, const char* name,
                                   SysStatT* attributes);
int32_t MediaFormatWriteFileHeaderWithSize(int64_t* position, MediaFormatO* context, const char* name,
                                           SysStatT* attributes);
int32_t MediaFormatWriteStreamHeader(int32_t* skip, MediaFormatO* context,
                                     MediaFormatDataStreamO* description);
int32_t MediaFormatWriteStreamTrailer(MediaFormatO* context);
int32_t MediaFormatWriteFileTrailer(MediaFormatO* context);
int32_t MediaFormatParseFileHeader(SysStatT** attributes, MediaFormatO* context, int32_t flags);
int32_t MediaFormatParseStreamHeader(MediaFormatDataStreamO** description, MediaFormatO* context);
int32_t MediaFormatParseStreamTrailer(MediaFormatO* context);
int32_t MediaFormatWriteDummySaveset(BackupStreamO* stream, const char* name);
int32_t MediaFormatWriteDummySavesetTrailer(BackupStreamO* stream);

#ifdef __cplusplus
}
#endif

#endif
