/*
 * NAME
 *      svdlaccess - reading and writing a virtual disk library on a raw disk device
 *
 * SYNOPSIS
 *      Device:   RawLibOpenDevice, RawLibGetDevInfo, RawLibDeviceSeek, RawLibDeviceRead,
 *                RawLibDeviceWrite, RawLibDeviceSync, RawLibCloseDevice
 *      Library:  RawLibFormat, RawLibOpen, RawLibReOpen, RawLibClose, RawLibReadLibHeader,
 *                RawLibReadDriveTable, RawLibReadMediaTable, RawLibBuildSlotArray,
 *                RawLibResolveLoadedMedia, GetMediaFromOffset
 *      Drives and media: RawLibDriveRefresh, RawLibDriveLoadMedia, RawLibDriveUnloadMedia,
 *                RawLibDriveWriteMediaOffset, RawLibMediaRefresh, RawLibBlankMedia,
 *                RawLibWriteMediaChunks, RawLibScanFreeChunks, RawLibScanSegments, RawLibReadChunk
 *      Segments: RawLibCreateSegment, RawLibWriteToSegment, RawLibCloseSegment,
 *                RawLibOpenSegment, RawLibOpenSegmentForOverwrite, RawLibOverWriteSegment,
 *                RawLibSeekInSegment, RawLibReadFromSegment, RawLibSegmentExists,
 *                RawLibDeleteSegments
 *      Scan:     RawLibScanRawDevices
 *
 * DESCRIPTION
 *      Several processes share one library through the disk alone: the changer manager writes
 *      drive entries, the device manager of a drive writes the chunks and the media entry of
 *      the medium loaded in it. Every decision is taken on entries re-read from the disk (a
 *      media entry is re-scanned only when its change stamp moved) and every change ends with
 *      a device sync (BLKFLSBUF, then fsync). There are no locks.
 *
 *      Element addresses: medium i sits in slot i (0 .. media-1); drive j has address
 *      media + j. A medium is in its slot when its drive number is -1.
 *
 *      Results are 1 (TRUE) or 0 (FALSE), except RawLibReadFromSegment: 0 read, 258 end of
 *      data, 269 failure, and RawLibReadChunk: 0 expected kind, 1 no magic, 2 a used chunk
 *      where a free one was expected, 3 the reverse.
 *
 * DIAGNOSTICS
 *      Every failure is traced (module RAWLIBFO); objects in memory keep their previous values
 *      when a drive entry cannot be written.
 */
#ifndef HV_DEVICEMANAGER_SVDLACCESS_H
#define HV_DEVICEMANAGER_SVDLACCESS_H

#include <stdint.h>

#include "svdlformat.h"

#ifdef __cplusplus
#include <memory>
#include <string>
#include <vector>

/* RAW_LIB_HANDLE: one open raw device. */
struct RawLibHandleT {
    int64_t deviceSize = 0;
    int64_t zero1 = 0, zero2 = 0;
    int32_t blockSize = 0;
    int fd = -1;
    std::string description; /* vendor, " ", product, ", rev=", revision */
    std::string path;
    uint8_t* bounceAlloc = nullptr; /* size + B bytes */
    uint8_t* bounce = nullptr;      /* its first B-aligned address */
    int64_t bounceSize = 0;
    int64_t position = 0; /* where the next read or write goes */
};

struct RawLibFreeChunkT {
    int64_t offset = 0, size = 0, next = 0;
    bool rewrite = false;
    int64_t diskNext = -1; /* the next offset as the disk holds it; -1 unknown */
};

struct RawLibUsedChunkT {
    int64_t offset = 0, size = 0, next = 0, nextSegment = 0;
    int32_t segment = 0;
    bool rewrite = false;
    int64_t diskNext = -1, diskNextSegment = -1;
};

struct RawLibSegmentT {
    int32_t number = 0;
    std::vector<RawLibUsedChunkT> chunks; /* chain order */
};

struct RawLibT;

struct RawLibMediaT {
    UniqueT id{};
    int64_t entryOffset = 0, dataStart = 0, capacity = 0, freeSpace = 0, usedHead = 0, freeHead = 0;
    int32_t version = 1;
    std::vector<RawLibSegmentT> segments;
    std::vector<RawLibFreeChunkT> freeChunks;
    std::string barcode;
    bool writeProtected = false, reservedFlag = false;
    int32_t drive = -1;  /* number of the drive holding it; -1 in its slot */
    int32_t address = 0; /* its slot */
    int32_t number = 0;  /* 1-based */
    UniqueT stamp{};     /* invalid until first read */
    bool rewriteChains = false;
    RawLibT* lib = nullptr;
};

struct RawLibDriveT {
    UniqueT id{};
    int64_t entryOffset = 0;
    int64_t loadedOffset = 0; /* 0 = empty */
    std::string name;
    int32_t number = 0; /* as stored */
    RawLibMediaT* media = nullptr;
    int32_t address = 0; /* media + index */
    int32_t index = 0;   /* 1-based */
    RawLibT* lib = nullptr;
};

struct RawLibT {
    UniqueT id{};
    int64_t deviceSize = 0;
    RawLibHandleT* device = nullptr;
    std::string name;
    int32_t blockSize = 0;
    int32_t version = 0;
    std::string path, driveVendor, driveProduct, libVendor, libProduct;
    int32_t drives = 0, media = 0;
    int64_t driveTable = 0, mediaTable = 0;
    bool withMedia = false;
    std::vector<std::unique_ptr<RawLibDriveT>> driveList;
    std::vector<std::unique_ptr<RawLibMediaT>> mediaList;
    std::vector<void*> slots; /* address -> medium (slots) or drive */
};

enum { RAWLIB_SEG_WRITE = 0, RAWLIB_SEG_READ = 1, RAWLIB_SEG_OVERWRITE = 2 };

struct RawLibSegHandleT {
    int64_t chunkStart = 0, chunkEnd = 0, position = 0;
    int64_t consumed = 0;   /* bytes of the segment taken so far, header blocks included */
    int64_t dataLength = 0; /* open handles: the segment's data */
    int64_t inChunk = 0;    /* bytes counted in the current chunk, header block included */
    int32_t mode = RAWLIB_SEG_WRITE;
    int32_t segment = 0;
    RawLibMediaT* media = nullptr;
    RawLibSegmentT built;   /* write handles: the segment being made */
    size_t chunk = 0;       /* read and overwrite handles: index of the current chunk */
    bool haveChunk = false; /* write handles: a free chunk is being filled */
    int64_t lastRead = 0;   /* bytes the last read delivered */
};

struct RawLibDeviceInfoT {
    int64_t deviceSize = 0;
    int32_t blockSize = 0;
    std::string path, description;
    bool formatted = false;
};
#else
typedef struct RawLibHandleT RawLibHandleT;
typedef struct RawLibT RawLibT;
typedef struct RawLibDriveT RawLibDriveT;
typedef struct RawLibMediaT RawLibMediaT;
typedef struct RawLibSegHandleT RawLibSegHandleT;
typedef struct RawLibDeviceInfoT RawLibDeviceInfoT;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Device ---- */
RawLibHandleT* RawLibOpenDevice(const char* path);
int32_t RawLibGetDevInfo(const char* path, int32_t* blockSize, int64_t* deviceSize, char** description);
int32_t RawLibDeviceSeek(RawLibHandleT* handle, int64_t offset);
int32_t RawLibDeviceRead(RawLibHandleT* handle, int64_t size, void* buffer);
int32_t RawLibDeviceWrite(RawLibHandleT* handle, int64_t size, const void* buffer);
int32_t RawLibDeviceSync(RawLibHandleT* handle);
int32_t RawLibCloseDevice(RawLibHandleT* handle);

/* ---- Library ---- */
int32_t RawLibFormat(RawLibHandleT* handle, int64_t header, int64_t driveTable, int64_t mediaTable,
                     int32_t drives, int32_t media, int64_t mediaSize, const char* name, const char* prefix);
RawLibT* RawLibOpen(const char* path, int32_t withMedia);
int32_t RawLibReOpen(RawLibT* lib);
int32_t RawLibClose(RawLibT* lib);
/* Closes the library's device only (the objects stay for RawLibReOpen). */
int32_t RawLibCloseLibDevice(RawLibT* lib);
int32_t RawLibReadLibHeader(RawLibT* lib);
int32_t RawLibReadDriveTable(RawLibT* lib);
int32_t RawLibReadMediaTable(RawLibT* lib);
int32_t RawLibBuildSlotArray(RawLibT* lib);
int32_t RawLibResolveLoadedMedia(RawLibT* lib);
RawLibMediaT* GetMediaFromOffset(RawLibT* lib, int64_t offset);
/* The drive of a 1-based stored number, or null. */
RawLibDriveT* RawLibFindDrive(RawLibT* lib, int32_t number);

/* ---- Drives and media ---- */
int32_t RawLibDriveRefresh(RawLibDriveT* drive);
int32_t RawLibDriveLoadMedia(RawLibDriveT* drive, RawLibMediaT* media);
int32_t RawLibDriveUnloadMedia(RawLibDriveT* drive);
int32_t RawLibDriveWriteMediaOffset(RawLibDriveT* drive, int64_t offset);
int32_t RawLibMediaRefresh(RawLibMediaT* media);
int32_t RawLibBlankMedia(RawLibMediaT* media);
int32_t RawLibWriteMediaChunks(RawLibMediaT* media);
int32_t RawLibScanFreeChunks(RawLibMediaT* media);
int32_t RawLibScanSegments(RawLibMediaT* media);
int32_t RawLibReadChunk(RawLibMediaT* media, int64_t offset, int32_t expectUsed, void* header);

/* ---- Segments ---- */
RawLibSegHandleT* RawLibCreateSegment(RawLibDriveT* drive, int32_t segment);
int32_t RawLibWriteToSegment(RawLibSegHandleT* handle, const void* buffer, int64_t length);
int32_t RawLibCloseSegment(RawLibSegHandleT* handle);
RawLibSegHandleT* RawLibOpenSegment(RawLibDriveT* drive, int32_t segment);
RawLibSegHandleT* RawLibOpenSegmentForOverwrite(RawLibDriveT* drive, int32_t segment);
int32_t RawLibOverWriteSegment(RawLibSegHandleT* handle, const void* buffer, int64_t length);
int32_t RawLibSeekInSegment(RawLibSegHandleT* handle, int64_t offset);
int32_t RawLibReadFromSegment(RawLibSegHandleT* handle, void* buffer, int64_t length);
int32_t RawLibSegmentExists(RawLibMediaT* media, int32_t segment);
int32_t RawLibDeleteSegments(RawLibMediaT* media, const int32_t* segments, int32_t count);

/* ---- Raw disk scan ---- */
/* Every raw device (all != 0) or the formatted ones; *count entries, freed with
 * RawLibFreeDeviceInfo. */
RawLibDeviceInfoT** RawLibScanRawDevices(int32_t all, int32_t* count);
void RawLibFreeDeviceInfo(RawLibDeviceInfoT** list, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
