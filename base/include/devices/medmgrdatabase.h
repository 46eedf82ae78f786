/*
 * NAME
 *      medmgrdatabase - the records of the media database "MediaDatabase"
 *
 * DESCRIPTION
 *      One structure per record kind of the eight tables, member by member in the order of
 *      the kind's field format (objbase.h gives the member types; nN fields are char
 *      arrays of N bytes, one byte kept for the final NUL). Every record's Id is the record
 *      number the database gave it; rewrites pass 0 and the record keeps its number.
 *
 *      TABLE            KIND                    FORMAT
 *      Media            MEDMGR_MEDIA            I;I;i;u;u;n128;n128;i;n128;b;b;b;n32;i;i;i;b;b;b;b;o;o;
 *      Segments         MEDMGR_SEGMENT_INFO     I;I;u;u;u;u;u;i;i;i;i;i;i;i;o;
 *      Backup           MEDMGR_BACKUP_RECORD    (plugin/backindxmap.h)
 *      Barcodes         MEDMGR_BARCODE          s;i;u;i;o;
 *      DriveStatistics  MEDMGR_DRIVE_STATS      I;I;i;s;i;i;i;i;i;o;
 *      DeviceTree       MEDMGR_DEVICE_TREE      i;o;o;
 *      AllocatedMedia   MEDMGR_ALLOCATED_MEDIA  i;u;n16;i;o;
 *      BackupIndex      MEDMGR_BACKUP_INDEX     I;u;u;u;i;i;o;i;
 */
#ifndef HV_DEVICES_MEDMGRDATABASE_H
#define HV_DEVICES_MEDMGRDATABASE_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/tree.h"
#include "core/unique.h"
#include "plugin/backindxmap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDMGR_MEDIA_STATS "I;I;i;i;i;i;i;i;": required on every Media record. */
typedef struct MedMgrMediaStatsO {
    int64_t bytesWritten;
    int64_t bytesRead;
    int32_t timesInitialised; /* raised by every successful label write */
    int32_t readErrors;
    int32_t writeErrors;
    int32_t dateLastWritten;
    int32_t dateLastRead;
    int32_t importTime; /* when the media was first met */
} MedMgrMediaStatsO;

typedef struct MedMgrMediaO {
    int64_t SpaceLeft;
    int64_t SpaceUsed; /* -1 when not known */
    int32_t Id;
    UniqueT Mid;
    UniqueT ReadOnlyLock;
    char Group[128];
    char LogicalId[128];
    int32_t SegmentCount;
    char OffsiteLocation[128];
    int32_t Reuse;
    int32_t Unavailable;
    int32_t ReadOnly;
    char MediaType[32];
    int32_t NodeType;
    int32_t BlockSize;
    int32_t TapeFormat;
    int32_t NeedsToBeImported;
    int32_t NeedsToBeRecovered;
    int32_t Unusable;
    int32_t UseLast;
    MedMgrMediaStatsO* Statistics;
    ListO* Extension;
} MedMgrMediaO;

typedef struct MedMgrSegmentInfoO {
    int64_t Length;
    int64_t Offset;
    UniqueT MidId;
    UniqueT SegmentId;
    UniqueT StreamId;
    UniqueT BackupId;
    UniqueT SessionId;
    int32_t Position;
    int32_t BlockSize;
    int32_t Id;
    int32_t TotalTime;
    int32_t TransferTime;
    int32_t Compression; /* thousandths, 1000 = 1:1 */
    int32_t TapeFormat;
    ListO* Extension;
} MedMgrSegmentInfoO;

typedef struct MedMgrBarcodeO {
    char* Barcode;
    int32_t Status; /* media status code */
    UniqueT Mid;    /* valid for Valid and ANSI only */
    int32_t Id;
    ListO* Extension;
} MedMgrBarcodeO;

typedef struct MedMgrDriveStatsO {
    int64_t TotalDataWritten;
    int64_t TotalDataRead;
    int32_t Id;
    char* DriveName; /* machine ":" drive name */
    int32_t WriteErrors;
    int32_t ReadErrors;
    int32_t DateLastWritten;
    int32_t DateLastRead;
    int32_t Padding;
    ListO* Extension; /* may hold a MEDMGR_DRIVE_USE */
} MedMgrDriveStatsO;

/* MEDMGR_DRIVE_USE "i;i;" */
typedef struct MedMgrDriveUseO {
    int32_t readUses;
    int32_t writeUses;
} MedMgrDriveUseO;

typedef struct MedMgrDeviceTreeO {
    int32_t Id; /* always 1 */
    TreeO* Tree;
    ListO* Extension;
} MedMgrDeviceTreeO;

typedef struct MedMgrAllocatedMediaO {
    int32_t Id;
    UniqueT ChangerId;
    char Barcode[16];
    int32_t MediaType;
    ListO* Extension;
} MedMgrAllocatedMediaO;

typedef struct MedMgrBackupIndexO {
    int64_t Size;
    UniqueT BackupId;
    UniqueT Mid;
    UniqueT SessionId;
    int32_t Id;
    int32_t Position;
    ListO* Extension;
    int32_t UID; /* -1 when the index carried none */
} MedMgrBackupIndexO;

/* MEDMGR_RETIRE_INFO "u;i;i;" */
typedef struct MedMgrRetireInfoO {
    UniqueT SessionId;
    int32_t Generations; /* -1 no limit */
    int32_t RetireTime;  /* 0 and -1 none */
} MedMgrRetireInfoO;

/* MEDMGR_UNCOMMITED_SEGMENT "o;o;" */
typedef struct MedMgrUncommitedSegmentO {
    MedMgrSegmentInfoO* segment;
    void* address; /* the process that wrote it */
} MedMgrUncommitedSegmentO;

/* MEDMGR_MEDIA_NATIVE_CAPACITY "I;i;o;": a Media record extension, the capacity in bytes first.
 * Records stored with the one-field body of earlier releases are read with the format they
 * carry, so only bytes may be relied on. */
typedef struct MedMgrMediaNativeCapacityO {
    int64_t bytes;
    int32_t spare;
    void* extra;
} MedMgrMediaNativeCapacityO;

#ifdef __cplusplus
}
#endif

#endif
