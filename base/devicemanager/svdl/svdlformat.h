/*
 * NAME
 *      svdlformat - the on-disk layout of a virtual disk library on one raw disk
 *
 * SYNOPSIS
 *      int64_t RawLibReservedSize(int64_t deviceSize);
 *      int32_t RawLibCheckFormatParams(int64_t deviceSize, int32_t blockSize, int64_t reserved,
 *                                      int64_t header, int64_t driveTable, int64_t mediaTable,
 *                                      int32_t drives, int32_t media, int64_t mediaSize,
 *                                      RawLibFormatSizesT* sizes);
 *
 * DESCRIPTION
 *      All integers are little-endian, 8 bytes unless stated; offsets are absolute on the
 *      device; up(x) is x rounded up to the block size B (READ CAPACITY's, a power of two, at
 *      most 4096). Every entry and chunk header is read 4096 bytes at a time.
 *
 *      REGION            OFFSET          SIZE
 *      reserved          0               R (10 MiB below 128 GiB devices, else 100 MiB)
 *      library header    R               H = up(176) or more
 *      drive table       R + H           D = drives x up(80) or more
 *      media table       R + H + D       M = media x up(216) or more
 *      media data areas  R + H + D + M   media x S, S = up(medium size)
 *      reserved          after them      R
 *
 *      Library header (176):  0 magic 32 ("Ostrale Halvoren RDL>IWSOK" 9D FD 61 84 B4 07),
 *        32 unique id 32, 64 name 16, 80 B, 88 version 1, 96 drives, 104 media,
 *        112 drive table offset, 120 media table offset, 128 drive vendor 8,
 *        136 drive product 16, 152 library vendor 8, 160 library product 16.
 *      Drive entry (80):      0 magic 16 ("RDLDriveilpo" 01 93 62 D9), 16 unique id 32,
 *        48 name 16 ("%s-%ld", also the serial number), 64 number (1-based),
 *        72 loaded medium's entry offset (0 empty).
 *      Media entry (216):     0 magic 16 ("RDLMediasheos" CA 00 69), 16 version 1,
 *        24 unique id 32, 56 barcode 64, 120 write-protected, 128 reserved flag,
 *        136 data area start, 144 capacity S, 152 free space, 160 segments,
 *        168 first used chunk (0 none), 176 first free chunk (0 none), 184 change stamp 32.
 *      Free chunk (32, takes up(32)):  0 magic 16 ("RDLFreeChunk" 05 17 AC B5), 16 size with
 *        header, 24 next free chunk (0 ends).
 *      Used chunk (48, takes up(48)):  0 magic 16 ("RDLUsedChunk" 65 C3 2B 57), 16 segment
 *        number, 24 size with header block, 32 next chunk of the segment (0 last),
 *        40 first chunk of the next segment (0 last).
 *
 *      Invariants: free space = sum of (size - up(32)) over the free chunks, which are chained
 *      in offset order and never adjacent; a blank medium has one free chunk over its area.
 *
 * DIAGNOSTICS
 *      RawLibCheckFormatParams traces every check that fails before it returns 0.
 */
#ifndef HV_DEVICEMANAGER_SVDLFORMAT_H
#define HV_DEVICEMANAGER_SVDLFORMAT_H

#include <stdint.h>

#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RAWLIB_HEADER_BYTES 176
#define RAWLIB_DRIVE_BYTES 80
#define RAWLIB_MEDIA_BYTES 216
#define RAWLIB_FREE_CHUNK_BYTES 32
#define RAWLIB_USED_CHUNK_BYTES 48
#define RAWLIB_ENTRY_READ 4096
#define RAWLIB_SMALL_RESERVE 10485760LL
#define RAWLIB_LARGE_RESERVE 104857600LL
#define RAWLIB_LARGE_DEVICE 137438953472LL

/* What a format lays out (all in bytes). */
typedef struct RawLibFormatSizesT {
    int64_t reserved;   /* R */
    int64_t header;     /* H */
    int64_t driveTable; /* D */
    int64_t mediaTable; /* M */
    int64_t mediaSize;  /* S */
    int64_t total;      /* R + H + D + M + media x S + R */
} RawLibFormatSizesT;

int64_t RawLibReservedSize(int64_t deviceSize);
int32_t RawLibCheckFormatParams(int64_t deviceSize, int32_t blockSize, int64_t reserved, int64_t header,
                                int64_t driveTable, int64_t mediaTable, int32_t drives, int32_t media,
                                int64_t mediaSize, RawLibFormatSizesT* sizes);

#ifdef __cplusplus
}

#include <string>

namespace svdl {

inline int64_t Up(int64_t x, int64_t b) {
    return (x + b - 1) / b * b;
}

/* The on-disk records, decoded. Strings are what lies before the field's first NUL. */
struct LibHeader {
    UniqueT id{};
    std::string name;
    int64_t blockSize = 0, version = 1, drives = 0, media = 0, driveTable = 0, mediaTable = 0;
    std::string driveVendor, driveProduct, libVendor, libProduct;
};
struct DriveEntry {
    UniqueT id{};
    std::string name;
    int64_t number = 0, loaded = 0;
};
struct MediaEntry {
    int64_t version = 1;
    UniqueT id{};
    std::string barcode;
    int64_t writeProtected = 0, reservedFlag = 0, dataStart = 0, capacity = 0, freeSpace = 0;
    int64_t segments = 0, usedHead = 0, freeHead = 0;
    UniqueT stamp{};
};
struct FreeChunk {
    int64_t size = 0, next = 0;
};
struct UsedChunk {
    int64_t segment = 0, size = 0, next = 0, nextSegment = 0;
};

enum class Magic { Header, Drive, Media, Free, Used };
/* The magic bytes of a record (32 for the header, 16 for the others). */
const uint8_t* MagicBytes(Magic kind, int* length);
bool HasMagic(const uint8_t* at, Magic kind);

/* Encoders fill the record's bytes (the buffer is at least the record's size and zeroed by the
 * caller); decoders check the magic first and return false without it. */
void PutLibHeader(uint8_t* at, const LibHeader& h);
bool GetLibHeader(const uint8_t* at, LibHeader& h);
void PutDriveEntry(uint8_t* at, const DriveEntry& d);
bool GetDriveEntry(const uint8_t* at, DriveEntry& d);
void PutMediaEntry(uint8_t* at, const MediaEntry& m);
bool GetMediaEntry(const uint8_t* at, MediaEntry& m);
void PutFreeChunk(uint8_t* at, const FreeChunk& c);
bool GetFreeChunk(const uint8_t* at, FreeChunk& c);
void PutUsedChunk(uint8_t* at, const UsedChunk& c);
bool GetUsedChunk(const uint8_t* at, UsedChunk& c);

} // namespace svdl

#endif

#endif
