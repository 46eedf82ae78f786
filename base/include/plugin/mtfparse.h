/*
 * NAME
 *      mtfparse - media format 2: reading labels, blocks, stream headers and trailers from
 *      bytes already read, and from a restore stream; the process-wide current path
 *
 * SYNOPSIS
 *      int32_t MtfParseLabel(const uint8_t* bytes, int32_t count, void* data, int32_t* length);
 *      int32_t MtfParseStreamHeader(const uint8_t* bytes, int32_t count, OsDataO** stream,
 *                                   int32_t* headerLength, int64_t* streamLength, int32_t* padding);
 *      int32_t MtfParseStreamTrailer(const uint8_t* bytes, int32_t count, int64_t position,
 *                                    int32_t* length);
 *      int32_t MtfParseSavesetTrailer(const uint8_t* bytes, int32_t count, int32_t* consumed);
 *      int32_t MtfParseFileHeader(const uint8_t* bytes, int32_t count, char** name, int64_t* size,
 *                                 uint8_t* status, int32_t* attributes, int32_t* consumed,
 *                                 int32_t* entry, int32_t* flag);
 *      int32_t MtfParseSavesetHeaderFromStream(MtfContextO* context, RestoreStreamO* stream);
 *      int32_t MtfParseFileHeaderFromStream(MtfContextO* context, RestoreStreamO* stream,
 *                                           SysStatT** status, int32_t dateMode);
 *      int32_t MtfParseStreamHeaderFromStream(MediaFormatDataStreamO** out, MtfContextO* context,
 *                                             RestoreStreamO* stream);
 *      int32_t MtfParseStreamTrailerFromStream(MtfContextO* context, RestoreStreamO* stream);
 *      int32_t MtfGetCurrentPath(ListO** out);
 *      int32_t MtfSetCurrentPath(ListO* list);
 *
 * DESCRIPTION
 *      Buffer parsers report in *consumed (or the header or trailer length) the bytes the
 *      item occupies, or -1 when the bytes given are not yet enough (result 1: read more and
 *      call again); a result of 0 means a block of another kind or a damaged one. Every
 *      length, offset and name size found in the bytes is checked against the count given
 *      before anything is copied. The file status the buffer parser fills is the 96-byte
 *      record of mtf.h; a name handed out is a pool string the caller frees.
 *
 *      The stream parsers read whole blocks from a restore stream that stands on a 1024-byte
 *      boundary and leave it at the block's first stream; the SYS_STAT and the
 *      MEDIA_FORMAT_DATA_STREAM they hand out are new objects the caller releases. A stream
 *      description's data block holds the stream type (-1 unknown), the file-system
 *      attributes, the data length and, for "ADAT", the name length (see mtf.h).
 *
 *      The current volume and path (a LIST of PATH_COMPONENT, the volume first, "/" when
 *      there is none) change whenever the buffer parser meets a VOLB or a DIRB; they are
 *      the process's, shared by everything it parses. MtfSetCurrentPath with no list clears
 *      them.
 *
 * DIAGNOSTICS
 *      Traced under "MTF"; failures are results of 0.
 */
#ifndef HV_PLUGIN_MTFPARSE_H
#define HV_PLUGIN_MTFPARSE_H

#include <stdint.h>

#include "core/list.h"
#include "core/sys.h"
#include "plugin/mtf.h"
#include "plugin/reststream.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t MtfParseLabel(const uint8_t* bytes, int32_t count, void* data, int32_t* length);
int32_t MtfParseStreamHeader(const uint8_t* bytes, int32_t count, OsDataO** stream, int32_t* headerLength,
                             int64_t* streamLength, int32_t* padding);
int32_t MtfParseStreamTrailer(const uint8_t* bytes, int32_t count, int64_t position, int32_t* length);
int32_t MtfParseSavesetTrailer(const uint8_t* bytes, int32_t count, int32_t* consumed);
int32_t MtfParseFileHeader(const uint8_t* bytes, int32_t count, char** name, int64_t* size, uint8_t* status,
                           int32_t* attributes, int32_t* consumed, int32_t* entry, int32_t* flag);
int32_t MtfParseSavesetHeaderFromStream(MtfContextO* context, RestoreStreamO* stream);
int32_t MtfParseFileHeaderFromStream(MtfContextO* context, RestoreStreamO* stream, SysStatT** status,
                                     int32_t dateMode);
int32_t MtfParseStreamHeaderFromStream(MediaFormatDataStreamO** out, MtfContextO* context,
                                       RestoreStreamO* stream);
int32_t MtfParseStreamTrailerFromStream(MtfContextO* context, RestoreStreamO* stream);
int32_t MtfGetCurrentPath(ListO** out);
int32_t MtfSetCurrentPath(ListO* list);

#ifdef __cplusplus
}
#endif

#endif
