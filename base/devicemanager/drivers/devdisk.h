/*
 * NAME
 *      devdisk - the on-media format of disk-class drives and the operations every such
 *      driver shares: positioning, block reads and writes, segment closes, labelling,
 *      space and block size; block compression of segment data (devdiskcomp.cpp), squeezed
 *      on worker threads, two fewer than the machine has cores, and packed in order
 *
 * SYNOPSIS
 *      DevDiskContextO* DevDiskCreateContext(DevMgrDevFdO* device, DevDiskRawT read, DevDiskRawT write);
 *      DevDiskContextO* DevDiskContextOf(DevMgrDevFdO* device);
 *      void DevDiskReleaseContext(DevMgrDevFdO* device);
 *      int32_t DevDiskPositionSegment(DevMgrDevFdO* device, int32_t segment);
 *      int32_t DevDiskReadData(DevMgrDevFdO* device, uint8_t* block, int32_t length);
 *      int32_t DevDiskWriteData(DevMgrDevFdO* device, uint8_t* block, int32_t length);
 *      int32_t DevDiskCloseWriteSegment(DevMgrDevFdO* device);
 *      ... (the full list below)
 *
 * DESCRIPTION
 *      A medium is a run of bytes read and written in whole volume blocks of B bytes (B a
 *      multiple of the driver's physical block size P). A driver supplies the raw read and
 *      write of a run of bytes at a position and fills the capacity and P; everything else
 *      about the format lives here. Every operation takes the device descriptor first and
 *      returns a device status (messages/msgdevmgr.h). Data blocks handed to ReadData and
 *      WriteData carry DEVMGR_BLOCK_HEADROOM bytes in front of their data.
 *
 * LAYOUT OF A MEDIUM (positions in bytes; H(k) header slot of segment k, T(k) its trailer)
 *      POSITION    SIZE  CONTENT
 *      0           B     DEV_DISK_VOLUME_LABEL, zero padded
 *      B           B     header slot of segment 0
 *      2B          B     segment 0's data: the media label block
 *      H(k)        B     DEV_DISK_SEGMENT_HEADER of segment k, zero padded
 *      H(k)+B      ...   segment k's data: user blocks, or the compressed layout below
 *      T(k)        B     DEV_DISK_SEGMENT_TRAILER, zero padded; H(k+1) = T(k) + B
 *      B is the label's: a segment whose data a transfer wrote in blocks of another size
 *      still has its slots in label blocks, T(k) on the first label block boundary at or
 *      after the end of its data.
 *      after T(last) B   zero bytes: a slot without a header of this volume ends the chain
 *      Media objects are the object serialisation's memory form at the start of their block;
 *      they are read back from one 32768-byte read (less when the medium ends sooner).
 *
 *      DEV_DISK_VOLUME_LABEL "u;i;i;i;i;o;o;": volume instance, version 1, 0, B, 0, null, null.
 *      DEV_DISK_SEGMENT_HEADER / _TRAILER "I;I;I;u;i;i;i;b;i;o;": length of user data,
 *      position (header: T(k), or in memory while writing the next write position; trailer:
 *      H(k)), control position, volume instance, version 1, 0, segment number, compressed,
 *      control blocks (header only), null.
 *
 * LAYOUT OF A COMPRESSED DATA AREA (N blocks per unit, U = N x B, E = B / 16)
 *      units of U bytes, each a dense run of stored blocks; table blocks of B bytes written
 *      between units whenever a table of E entries is full; the last table; the last L
 *      blocks of the partial unit; the DEV_DISK_COMPRESS_CONTROL "I;i;i;i;d;o;" (last unit,
 *      version 1, N, L, table positions as 8-byte little-endian words, null) in C blocks.
 *      Table entry (16 bytes, little-endian):
 *      OFFSET  SIZE  DESCRIPTION
 *      0       8     unit in which the stored bytes begin
 *      8       4     offset of the stored bytes in that unit
 *      12      1     1 when the stored bytes are squeeze output, 0 when the block as it was
 *      13      1     1 when the stored bytes run on into the first block of the next unit
 *      14      2     zero
 *
 * DIAGNOSTICS
 *      A raw read error of the volume label or of a header slot answers 257 and never makes
 *      the medium look blank or give an append point: only a good read of something that is
 *      not a label or header of this volume does. CloseWriteSegment flushes the device
 *      through the driver's sync before the segment header is written and again after it; a
 *      failed flush fails the close (the driver's status) and loses the position. Offsets
 *      taken from the medium (block size, chain positions, compression controls) are checked
 *      before they are used.
 */
#ifndef HV_DEVICEMANAGER_DEVDISK_H
#define HV_DEVICEMANAGER_DEVDISK_H

#include <stdint.h>

#include "core/squeeze.h"
#include "core/unique.h"
#include "devmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Raw access supplied by the driver: exactly length bytes at position; 0, 269 for blank
 * media there, or another status. Quiet is 1 for user data and compression blocks. */
typedef int32_t (*DevDiskRawT)(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                               int32_t quiet);

/* Flush supplied by the driver: everything written so far is on the device; 0 or a
 * failure status (the driver has dropped the position then). Null for a device that has no
 * cache of its own to flush. */
typedef int32_t (*DevDiskSyncT)(DevMgrDevFdO* device);

/* Media objects are read with one read of this many bytes. */
#define DEV_DISK_OBJECT_READ 32768
/* Largest volume block size a label may name. */
#define DEV_DISK_LARGEST_BLOCK (16 * 1024 * 1024)

typedef struct DevDiskVolumeLabelO {
    UniqueT volumeInstance; /* u: new at every labelling */
    int32_t version;        /* i: 1 */
    int32_t reserved1;      /* i: 0 */
    int32_t blockSize;      /* i: B */
    int32_t reserved2;      /* i: 0 */
    void* reserved3;        /* o: null */
    void* reserved4;        /* o: null */
} DevDiskVolumeLabelO;

/* The header and the trailer of a segment share one shape. */
typedef struct DevDiskSegmentHeaderO {
    int64_t length;          /* I: bytes of user data */
    int64_t position;        /* I: see the layout */
    int64_t controlPosition; /* I: compression control, 0 when not compressed */
    UniqueT volumeInstance;  /* u: the label's */
    int32_t version;         /* i: 1 */
    int32_t reserved1;       /* i: 0 */
    int32_t segmentNumber;   /* i: k */
    int32_t compressed;      /* b */
    int32_t controlBlocks;   /* i: blocks of the compression control */
    void* reserved2;         /* o: null */
} DevDiskSegmentHeaderO;

typedef struct DevDiskCompressControlO {
    int64_t lastUnit;        /* I */
    int32_t version;         /* i: 1 */
    int32_t blocksPerUnit;   /* i: N */
    int32_t lastUnitBlocks;  /* i: L */
    ObjDataT tablePositions; /* d: 8 bytes per table */
    void* reserved;          /* o: null */
} DevDiskCompressControlO;

/* DEV_DISK_COMPRESS: the compressor's state, one per open device. */
typedef struct DevDiskCompressO {
    int64_t currentUnit;     /* I: unit being filled, or held in the unit buffer (-1 none) */
    int64_t lastUnit;        /* I: reading: from the control */
    int32_t blockSize;       /* i: B the buffers are sized for */
    SqueezeO* compressor;    /* o */
    ObjDataT tableBuffer;    /* d: one block table */
    int32_t entriesPerTable; /* i: E */
    int32_t entriesUsed;     /* i: writing */
    ObjDataT unitBuffer;     /* d: (N + 1) x B + 32 bytes */
    int32_t unitSize;        /* i: U */
    uint8_t* output;         /* p: writing: next free byte of the unit buffer */
    int32_t bytesFree;       /* i: writing: free bytes of the current unit */
    int32_t loadedTable;     /* i: reading: table in the table buffer, -1 none */
    ObjDataT tableList;      /* d: table positions, 8 bytes each */
    int32_t listCapacity;    /* i: entries the list holds */
    int32_t tableCount;      /* i */
    int32_t blocksPerUnit;   /* i: N */
    int32_t lastUnitBlocks;  /* i: reading: L */
    void* reserved1;         /* o */
    void* reserved2;         /* o */
} DevDiskCompressO;

/* DEV_DISK_CONTEXT: one open disk-class device, in its DRIVE_FD's local field. */
typedef struct DevDiskContextO {
    int64_t capacity;              /* I: usable bytes of the loaded medium */
    int64_t segmentOffset;         /* I: user bytes from the segment's start */
    int64_t dataStart;             /* I: H(k) + B; 0 when not positioned */
    int64_t earlyWarningPosition;  /* I */
    UniqueT volumeInstance;        /* u: invalid until the label has been read */
    void* deviceHandle;            /* o: the driver's device object */
    DevDiskSegmentHeaderO* header; /* o: null when the position is lost */
    int32_t physicalBlockSize;     /* i: P */
    int32_t blockSize;             /* i: B */
    int32_t atEndOfData;           /* b */
    DevDiskCompressO* compress;    /* o: made on first use */
    int32_t minimumCompression;    /* i: "Minimum Compression" */
    int32_t blocksPerUnit;         /* i: "Blocks per compression unit" */
    int32_t compressData;          /* b: "Compress Data" */
    DevDiskRawT rawRead;           /* p */
    DevDiskRawT rawWrite;          /* p */
    DevDiskSyncT rawSync;          /* p: null when the driver has none */
    void* squeezeWindow;           /* p: blocks squeezed on several cores (devdiskcomp.cpp) */
    int32_t earlyWarningReported;  /* b: WriteData answered 261 since the last positioning */
    int32_t volumeBlockSize;       /* i: the label's B, the size of the chain's slots; 0 unknown */
} DevDiskContextO;

void DevDiskRegisterKinds(void);
/* Makes the context of an open (257 style null when the device has one already). */
DevDiskContextO* DevDiskCreateContext(DevMgrDevFdO* device, DevDiskRawT read, DevDiskRawT write);
DevDiskContextO* DevDiskContextOf(DevMgrDevFdO* device);
void DevDiskReleaseContext(DevMgrDevFdO* device);
/* Drops the segment header: the position is lost until the next positioning. */
void DevDiskLosePosition(DevDiskContextO* context);

/* The shared operations, installed in the slots of the same names. */
int32_t DevDiskPositionSegment(DevMgrDevFdO* device, int32_t segment);
int32_t DevDiskPositionBlock(DevMgrDevFdO* device, int32_t blocks);
int32_t DevDiskGetPosition(DevMgrDevFdO* device, int32_t* segment, int32_t* block);
int32_t DevDiskSetPosition(DevMgrDevFdO* device, int32_t segment, int32_t block, int32_t flag);
int32_t DevDiskSetBlockSize(DevMgrDevFdO* device, int32_t size);
int32_t DevDiskGetBlockSize(DevMgrDevFdO* device, int32_t* size);
int32_t DevDiskReadData(DevMgrDevFdO* device, uint8_t* block, int32_t length);
int32_t DevDiskWriteData(DevMgrDevFdO* device, uint8_t* block, int32_t length);
int32_t DevDiskCloseWriteSegment(DevMgrDevFdO* device);
int32_t DevDiskInitMedia(DevMgrDevFdO* device, void* first);
int32_t DevDiskWriteHeader(DevMgrDevFdO* device, const uint8_t* buffer, int32_t length);
int32_t DevDiskReadHeader(DevMgrDevFdO* device, uint8_t* buffer, int32_t size, int32_t* blockSize);
int32_t DevDiskGetSpaceLeft(DevMgrDevFdO* device, int64_t* bytes);
int32_t DevDiskGetPhysicalDataWritten(DevMgrDevFdO* device, int64_t* bytes);
int32_t DevDiskGetMediaReserve(DevMgrDevFdO* device, int64_t* bytes);
int32_t DevDiskGetSegmentWarning(DevMgrDevFdO* device, int64_t* bytes);
int32_t DevDiskGetMediaDiscardThreshold(DevMgrDevFdO* device, int64_t* bytes);
/* Not in the table: its slot takes only the ratio. */
int32_t DevDiskGetCompression(DevMgrDevFdO* device, int64_t spaceLeftBefore, int64_t written, double* ratio);
int64_t DevDiskEarlyWarningPosition(DevMgrDevFdO* device, int64_t capacity);

/* Media objects: 1 read and of the kind, 2 no such object there (or blank), 3 read error. */
int32_t DevDiskReadMediaObject(void** out, DevMgrDevFdO* device, int64_t position, uint32_t kind);
int32_t DevDiskWriteMediaObject(DevMgrDevFdO* device, int64_t position, void* object);
int32_t DevDiskReadVolumeLabel(DevMgrDevFdO* device, DevDiskVolumeLabelO** out);
int32_t DevDiskReadSegmentHeader(DevMgrDevFdO* device, int64_t position, DevDiskSegmentHeaderO** out);
int32_t DevDiskReadSegmentTrailer(DevMgrDevFdO* device, int64_t position, DevDiskSegmentHeaderO** out);

/* Block compression (devdiskcomp.cpp). */
DevDiskCompressO* DevDiskCompressInitialize(DevMgrDevFdO* device, int32_t blocksPerUnit);
int32_t DevDiskStartCompressedWrite(DevMgrDevFdO* device);
int32_t DevDiskLoadCompressControl(DevMgrDevFdO* device);
/* The compressed branches of WriteData, ReadData and CloseWriteSegment. */
int32_t DevDiskCompressWriteBlock(DevMgrDevFdO* device, const uint8_t* data);
int32_t DevDiskCompressReadBlock(DevMgrDevFdO* device, uint8_t* data);
int32_t DevDiskCompressCloseSegment(DevMgrDevFdO* device);
/* True when the writer has made no entry and written no table in this segment. */
int32_t DevDiskCompressIsEmpty(DevMgrDevFdO* device);
/* The squeezing window and its workers stopped and freed, with blocks still in it unwritten;
 * before the context is released. */
void DevDiskCompressRelease(DevDiskContextO* context);
/* For tests: the workers of windows made from now on; 1 squeezes on the caller's thread, 0
 * (the default) two fewer than the cores, two at least. */
void DevDiskCompressSetWorkers(int32_t workers);

#ifdef __cplusplus
}
#endif

#endif
