/*
 * NAME
 *      mtfblocks - media format 2: every descriptor block and stream as this system writes
 *      it, built in memory (labels, dummy savesets, the on-tape index) or written straight
 *      into a backup stream as a plug-in's data goes out
 *
 * SYNOPSIS
 *      Create functions (a new TAPE_DATA in *out; 1, or 0 on failure):
 *      MtfCreateLabel(out, size, mediaName, familyId, sequence, data, length)
 *      MtfCreateSset(out, savesetName, backupName, first, segment)
 *      MtfCreateVolumeHeader(out, volume, address, flag)
 *      MtfCreateDirHeader(out, finalPart, components, status, unused, directoryId, address, fileFollows)
 *      MtfCreateFileHeader(out, name, sizeLow, sizeHigh, status, unused, directoryId, fileId, address)
 *      MtfCreateFileTrailer(out, positionLow, positionHigh)
 *      MtfCreateEset(out, first, segment)
 *      MtfCreateSavesetTrailer(out)
 *      To-stream functions (an MTF_CONTEXT and a backup stream; 1 on success):
 *      MtfWriteSsetToStream, MtfWriteFileIntroToStream, MtfWriteFileHeaderToStream,
 *      MtfWriteStreamHeaderToStream, MtfWriteStreamTrailerToStream, MtfWriteFileTrailerToStream,
 *      MtfWriteSavesetTrailerToStream, MtfWriteDummySavesetToStream,
 *      MtfWriteDummySavesetTrailerToStream
 *
 * DESCRIPTION
 *      A backup stream in this format: SSET (1024 bytes); per entry, when the volume changes
 *      a VOLB and a file trailer, when the directory changes a DIRB (and a file trailer when
 *      a file follows), for a file a FILE block, its data streams (header, data, zero bytes
 *      to a multiple of 4) and a file trailer; at the end ESPB (1024), an end of segment,
 *      ESET and another end of segment. Every descriptor block starts on a 1024-byte
 *      boundary of the stream. A file trailer is a "SPAD" stream that pads to the next
 *      boundary (a whole block when it would be shorter than its 22-byte header).
 *      Strings are 16-bit units; names in DIRB and FILE end with a 16-bit zero, a DIRB name
 *      is its path components each followed by one.
 *
 *      TAPE (label), 1024 bytes or the larger size asked for
 *      OFFSET  SIZE  DESCRIPTION
 *      0       52    common header "TAPE", offset to first event 1024, address 0
 *      52      4     media family id (the current time for 0)
 *      56      4     TAPE attributes, 0
 *      60      2     media sequence number (1 with a family id of 0)
 *      62      6     password algorithm, soft filemark size, catalog type: 0
 *      68      16    tape addresses: media name, description, password, software name
 *      84      2     format logical block size, 1024
 *      86      2     software vendor id, 0
 *      88      5     media date
 *      93      1     MTF major version, 1
 *      94      ...   strings: media name, "Halvoren Domain"
 *      1020-n  n     this system's label data
 *      1020    4     n, big-endian
 *
 *      SSET: header (attributes 0x100), attributes, algorithms, vendor, data set number (62),
 *      name, "Backup of %.50s", no password, "Halvoren" (64 to 79), physical address (80),
 *      date (88), version 1 (93), four zero bytes (94), strings from 98.
 *      VOLB: header, attributes (52), device name, volume name, machine name (56 to 67),
 *      date (68), strings from 73.
 *      DIRB: header, attributes (52), modification, creation, backup, access dates (56 to
 *      75), directory id (76), name (80), then the name, the OS-specific data at a multiple
 *      of 4 and the first stream. FILE: the same with the file id at 80 and the name at 84.
 *      ESET: header, attributes, corrupt files, reserved, FDD sequence, data set number (78),
 *      date (80) and a "SPAD" stream header of length 0 at 88. ESPB: a header only.
 *
 *      Block attributes of DIRB and FILE: 0x20000 the name follows in a "PNAM" (directory) or
 *      "FNAM" (file) stream because the block would pass 1024 bytes; 0x40000000 OS-specific
 *      data in this system's form ("d;d;d;d;d;d;d;d;": 0, device, inode, mode, user, group,
 *      links, special device), written by the create functions; 0x80000000 a created
 *      directory block no file follows. The to-stream writers put the Windows-NT form: a
 *      DIRB's attribute word (16 without a file status), a FILE's "d;w;w;w;w;" (128, zeros).
 *
 * DIAGNOSTICS
 *      Traced under "MTF"; every writer returns 0 and traces the step that failed. Bytes
 *      already sent stay in the stream (the backup stream's own failure handling applies).
 */
#ifndef HV_PLUGIN_MTFBLOCKS_H
#define HV_PLUGIN_MTFBLOCKS_H

#include <stdint.h>

#include "core/list.h"
#include "core/sys.h"
#include "plugin/backstream.h"
#include "plugin/mtf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MTF_ATTR_NAME_IN_STREAM 0x20000u
#define MTF_ATTR_OWN_OS_DATA 0x40000000u
#define MTF_ATTR_ALONE 0x80000000u
#define MTF_SOFTWARE_NAME "Halvoren Domain"

int32_t MtfCreateLabel(TapeDataO** out, int32_t size, const char* mediaName, uint32_t familyId,
                       int32_t sequence, const void* data, int32_t length);
int32_t MtfCreateSset(TapeDataO** out, const char* savesetName, const char* backupName, int32_t first,
                      int32_t segment);
int32_t MtfCreateVolumeHeader(TapeDataO** out, const char* volume, int32_t address, int32_t flag);
int32_t MtfCreateDirHeader(TapeDataO** out, const char* finalPart, ListO* components, const uint8_t* status,
                           void* unused, int32_t directoryId, int32_t address, void* fileFollows);
int32_t MtfCreateFileHeader(TapeDataO** out, const char* name, uint32_t sizeLow, uint32_t sizeHigh,
                            const uint8_t* status, void* unused, int32_t directoryId, int32_t fileId,
                            int32_t address);
int32_t MtfCreateFileTrailer(TapeDataO** out, uint32_t positionLow, uint32_t positionHigh);
int32_t MtfCreateEset(TapeDataO** out, int32_t first, int32_t segment);
int32_t MtfCreateSavesetTrailer(TapeDataO** out);

int32_t MtfWriteSsetToStream(MtfContextO* context, BackupStreamO* stream);
int32_t MtfWriteFileIntroToStream(int64_t* position, MtfContextO* context, BackupStreamO* stream,
                                  const char* path, SysStatT* status);
int32_t MtfWriteFileHeaderToStream(MtfContextO* context, BackupStreamO* stream, const char* name,
                                   SysStatT* status);
int32_t MtfWriteStreamHeaderToStream(int32_t* skip, MtfContextO* context, BackupStreamO* stream,
                                     MediaFormatDataStreamO* description);
int32_t MtfWriteStreamTrailerToStream(MtfContextO* context, BackupStreamO* stream);
int32_t MtfWriteFileTrailerToStream(MtfContextO* context, BackupStreamO* stream);
int32_t MtfWriteSavesetTrailerToStream(MtfContextO* context, BackupStreamO* stream);
int32_t MtfWriteDummySavesetToStream(BackupStreamO* stream, const char* name);
int32_t MtfWriteDummySavesetTrailerToStream(BackupStreamO* stream);

#ifdef __cplusplus
}
#endif

#endif
