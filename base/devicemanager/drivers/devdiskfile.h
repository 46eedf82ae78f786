/*
 * NAME
 *      devdiskfile - the disk-file driver ("Disk", class 1005120): a directory is the drive,
 *      a pre-sized file in it the medium
 *
 * SYNOPSIS
 *      extern const DevDriverOps gtDevDiskFileOps;
 *      void DevDiskFileRegisterKinds(void);
 *      int32_t DevDiskFileScanEntry(const char* directory, const char* name, void* findData);
 *
 * DESCRIPTION
 *      The driver's own slots; the media format operations are devdisk.h's. The raw
 *      operations move exactly the length asked for at a byte position of the medium file
 *      and answer 0 or 257; a failure loses the position. DevDiskFileSync, the context's
 *      sync, flushes the medium file's data (fdatasync) and answers 0 or 257 the same way, so
 *      that a segment is on the disk before its close is reported. DevDiskFileScanEntry is the
 *      directory visitor shared by loading, checking and the device scan; it stops at the
 *      second medium entry.
 */
#ifndef HV_DEVICEMANAGER_DEVDISKFILE_H
#define HV_DEVICEMANAGER_DEVDISKFILE_H

#include <stdint.h>

#include "devmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DEV_DISK_FILE_FIND_DATA "b;s;s;s;i;o;o;": what one scan of a drive directory found. */
typedef struct DiskFileFindDataO {
    int32_t found;       /* b: exactly one medium entry, readable */
    char* mediumName;    /* s: the entry's name, or the last component of the reference */
    char* mediumPath;    /* s: the file to open; empty for a reference to a missing file */
    char* referencePath; /* s: the entry's own path */
    int32_t entries;     /* i: medium entries seen */
    ListO* failRates;    /* o: the stanzas of ".bad", or null */
    ListO* serialList;   /* o: the option list a ".serial" line goes to, or null */
} DiskFileFindDataO;

/* DISK_FILE_FD "s;s;i;i;i;i;i;": the disk context's device object. */
typedef struct DiskFileFdO {
    char* mediumPath;     /* s */
    char* referencePath;  /* s */
    int32_t fileHandle;   /* i: -1 while no medium file is open */
    int32_t readRate;     /* i: fail rates recorded at load */
    int32_t writeRate;    /* i */
    int32_t positionRate; /* i */
    int32_t eomRate;      /* i */
} DiskFileFdO;

extern const DevDriverOps gtDevDiskFileOps;
void DevDiskFileRegisterKinds(void);
int32_t DevDiskFileScanEntry(const char* directory, const char* name, void* findData);

int32_t DevDiskFileOpenDevice(DevMgrDevFdO* device, ListO* identification);
int32_t DevDiskFileCloseDevice(DevMgrDevFdO* device);
int32_t DevDiskFileLoadMedia(DevMgrDevFdO* device, void* body);
int32_t DevDiskFileUnloadMedia(DevMgrDevFdO* device, int32_t eject);
int32_t DevDiskFileCheckMedia(DevMgrDevFdO* device);
int32_t DevDiskFileGetLengthOfMedia(DevMgrDevFdO* device, int64_t* capacity);
int32_t DevDiskFileIsWriteProtected(DevMgrDevFdO* device, int32_t* on);
int32_t DevDiskFileGetReadErrors(DevMgrDevFdO* device, int32_t* count);
int32_t DevDiskFileGetMediaString(DevMgrDevFdO* device, char** text);
int32_t DevDiskFileScanDevices(DevMgrAddDeviceT add, void* cookie);
int32_t DevDiskFileGetMediaType(DevMgrDevFdO* device);
int32_t DevDiskFileRead(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                        int32_t quiet);
int32_t DevDiskFileWrite(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                         int32_t quiet);
int32_t DevDiskFileSync(DevMgrDevFdO* device);
/* DevDiskPositionSegment, on the medium file its path names now. */
int32_t DevDiskFilePositionSegment(DevMgrDevFdO* device, int32_t segment);

#ifdef __cplusplus
}
#endif

#endif
