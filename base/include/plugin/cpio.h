/*
 * NAME
 *      cpio - media format 1: portable ASCII ("newc") archives and their media label
 *
 * SYNOPSIS
 *      Built in memory (each piece a TAPE_DATA):
 *      int32_t CpioCreateLabel(TapeDataO** out, int32_t size, const void* data, int32_t length);
 *      int32_t CpioParseLabel(const uint8_t* block, int32_t length, void* data, int32_t* dataLength);
 *      int32_t CpioCreateFileHeader(TapeDataO** out, const char* name, ListO* parent, const uint8_t* status);
 *      int32_t CpioCreateFileTrailer(TapeDataO** out, int64_t size);
 *      int32_t CpioCreateSavesetTrailer(TapeDataO** out);
 *      int32_t CpioParseFileHeader(const uint8_t* buffer, int32_t length, char** name, ListO** parent,
 *                                  uint8_t* status, int32_t* consumed, int32_t* trailer);
 *      int32_t CpioParseFileTrailer(const uint8_t* buffer, int32_t length, int64_t size, int32_t* consumed);
 *      int32_t CpioParseSavesetTrailer(const uint8_t* buffer, int32_t length, int32_t* consumed);
 *
 *      Written into a backup stream, read from a restore stream:
 *      CpioInitializeContext, CpioReleaseContext, CpioWriteSsetToStream,
 *      CpioWriteStreamTrailerToStream, CpioWriteFileIntroToStream,
 *      CpioWriteFileIntroToStreamWithSize, CpioWriteStreamHeaderToStream,
 *      CpioWriteFileTrailerToStream, CpioWriteSavesetTrailerToStream,
 *      CpioWriteDummySavesetToStream, CpioWriteDummySavesetTrailerToStream,
 *      CpioParseFileHeaderFromStream, CpioParseStreamHeaderFromStream,
 *      CpioParseStreamTrailerFromStream.
 *
 * DESCRIPTION
 *      LABEL BLOCK (at least 1024 bytes, zero but for)
 *      OFFSET  SIZE       CONTENT
 *      30      28         "-**#( Halvoren Header )#**-" and a zero byte
 *      75      up to 949  the caller's label data
 *
 *      HEADER (110 ASCII bytes, every number 8 lower-case hex digits)
 *      OFFSET  FIELD             OFFSET  FIELD
 *      0       magic "070701"    62      device major
 *      6       inode             70      device minor
 *      14      mode              78      special device major
 *      22      uid               86      special device minor
 *      30      gid               94      name size with its zero byte
 *      38      link count        102     check
 *      46      modification time 110     name, zero byte
 *      54      file size
 *      Header and name are padded with zeros to a multiple of 4, the data likewise.
 *      Devices split as major = (device >> 8) & 0xff, minor = device & 0xff. In a stream
 *      the size is carried as file size = size & 0x7fffffff and check = size >> 31, so that
 *      files of 2 GiB and more survive; the in-memory form carries the low 32 bits. The
 *      archive ends with "TRAILER!!!" (link count 1): a 128-byte block in memory, an
 *      ordinary 124-byte entry in a stream.
 *
 *      A header whose magic, digits, name size (1 to 4096) or closing zero byte is wrong
 *      fails the parse.
 *
 *      CPIO_CONTEXT "I;d;b;i;": data still to come, work buffer, data stream handed out, 0.
 *
 * DIAGNOSTICS
 *      Traced under "CPIO"; failures are results of 0.
 */
#ifndef HV_PLUGIN_CPIO_H
#define HV_PLUGIN_CPIO_H

#include <stdint.h>

#include "core/list.h"
#include "core/sys.h"
#include "plugin/backstream.h"
#include "plugin/mtf.h"
#include "plugin/reststream.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CPIO_LABEL_MIN 1024
#define CPIO_LABEL_TEXT "-**#( Halvoren Header )#**-"
#define CPIO_LABEL_TEXT_AT 30
#define CPIO_LABEL_DATA_AT 75
#define CPIO_LABEL_DATA_MAX 949
#define CPIO_HEADER_SIZE 110
#define CPIO_NAME_MAX 4096
#define CPIO_TRAILER_BLOCK 128

/* CPIO_CONTEXT "I;d;b;i;" */
typedef struct CpioContextO {
    int64_t toCome;    /* I: data bytes of the current file still to come (reading) */
    ObjDataT work;     /* d: work buffer for headers */
    int32_t handedOut; /* b: the current file's data stream has been handed out */
    int32_t value;     /* i: 0 */
} CpioContextO;

int32_t CpioCreateLabel(TapeDataO** out, int32_t size, const void* data, int32_t length);
int32_t CpioParseLabel(const uint8_t* block, int32_t length, void* data, int32_t* dataLength);
int32_t CpioCreateFileHeader(TapeDataO** out, const char* name, ListO* parent, const uint8_t* status);
int32_t CpioCreateFileTrailer(TapeDataO** out, int64_t size);
int32_t CpioCreateSavesetTrailer(TapeDataO** out);
int32_t CpioParseFileHeader(const uint8_t* buffer, int32_t length, char** name, ListO** parent,
                            uint8_t* status, int32_t* consumed, int32_t* trailer);
int32_t CpioParseFileTrailer(const uint8_t* buffer, int32_t length, int64_t size, int32_t* consumed);
int32_t CpioParseSavesetTrailer(const uint8_t* buffer, int32_t length, int32_t* consumed);

int32_t CpioInitializeContext(CpioContextO** out);
int32_t CpioReleaseContext(CpioContextO** context);
int32_t CpioWriteSsetToStream(CpioContextO* context, BackupStreamO* stream);
int32_t CpioWriteStreamTrailerToStream(CpioContextO* context, BackupStreamO* stream);
int32_t CpioWriteFileIntroToStream(int64_t* position, CpioContextO* context, BackupStreamO* stream,
                                   const char* name, SysStatT* status);
int32_t CpioWriteFileIntroToStreamWithSize(int64_t* position, CpioContextO* context, BackupStreamO* stream,
                                           const char* name, SysStatT* status);
int32_t CpioWriteStreamHeaderToStream(int32_t* skip, CpioContextO* context, BackupStreamO* stream,
                                      MediaFormatDataStreamO* description);
int32_t CpioWriteFileTrailerToStream(CpioContextO* context, BackupStreamO* stream);
int32_t CpioWriteSavesetTrailerToStream(CpioContextO* context, BackupStreamO* stream);
int32_t CpioWriteDummySavesetToStream(BackupStreamO* stream, const char* name);
int32_t CpioWriteDummySavesetTrailerToStream(BackupStreamO* stream);
int32_t CpioParseFileHeaderFromStream(CpioContextO* context, RestoreStreamO* stream, SysStatT** status);
int32_t CpioParseStreamHeaderFromStream(MediaFormatDataStreamO** out, CpioContextO* context,
                                        RestoreStreamO* stream);
int32_t CpioParseStreamTrailerFromStream(CpioContextO* context, RestoreStreamO* stream);

#ifdef __cplusplus
}
#endif

#endif
