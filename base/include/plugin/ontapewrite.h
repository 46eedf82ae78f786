/*
 * NAME
 *      ontapewrite - a backup's index written onto its media after the data, and the dummy
 *      saveset header of plug-ins whose data is in a format of their own
 *
 * SYNOPSIS
 *      int32_t BackupStreamWriteIndex(BackupStreamO* stream);
 *      int32_t BackupStreamWriteThisIndex(BackupStreamO* stream, const char* indexFile,
 *                                         MedMgrBackupRecordO* record, ListO* segments);
 *      int32_t BackupStreamWriteDummyHeader(TapeDataO** trailer, BackupStreamO* stream,
 *                                           const char* savesetName, const char* fileName);
 *      int32_t OutputObject(BackupStreamO* stream, uint32_t tag, void* object);
 *      int32_t OutputIndex(BackupStreamO* stream, const char* indexFile);
 *
 * DESCRIPTION
 *      BackupStreamWriteIndex asks the job manager for the index file's name (1534, 1535),
 *      the backup record (1530, 1531) and the segment list (1532, 1533) and writes them
 *      with BackupStreamWriteThisIndex: the on-tape index of ontapeindex.h, never
 *      enciphered, on the current media when its free space holds it and on new media asked
 *      for with that much space otherwise, then reported to the job manager (1586) with the
 *      segment's file position and length. The stream's flags are put back on every path;
 *      encryption stays off.
 *
 *      OutputIndex sends the file's size as 8 bytes and then its bytes; a file that cannot be
 *      read to the size it had when it was opened fails it, so a short index is never
 *      written as if whole. OutputObject sends tag, serialised size and the object.
 *
 *      BackupStreamWriteDummyHeader starts a new block, sends a dummy saveset of the media's
 *      format and pads it to the block; its end of set (MTF) goes to *trailer, for
 *      BackupStreamWriteTrailer once the plug-in's own data is written.
 *
 * DIAGNOSTICS
 *      Traced under "PLGLIB"; failures are results of 0.
 */
#ifndef HV_PLUGIN_ONTAPEWRITE_H
#define HV_PLUGIN_ONTAPEWRITE_H

#include <stdint.h>

#include "core/list.h"
#include "plugin/backindxmap.h"
#include "plugin/backstream.h"
#include "plugin/mtf.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t BackupStreamWriteIndex(BackupStreamO* stream);
int32_t BackupStreamWriteThisIndex(BackupStreamO* stream, const char* indexFile, MedMgrBackupRecordO* record,
                                   ListO* segments);
int32_t BackupStreamWriteDummyHeader(TapeDataO** trailer, BackupStreamO* stream, const char* savesetName,
                                     const char* fileName);
int32_t OutputObject(BackupStreamO* stream, uint32_t tag, void* object);
int32_t OutputIndex(BackupStreamO* stream, const char* indexFile);

#ifdef __cplusplus
}
#endif

#endif
