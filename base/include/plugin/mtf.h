/*
 * NAME
 *      mtf - media format 2: structure templates, the descriptor-block and stream headers,
 *      the stream ids and the writer's context
 *
 * SYNOPSIS
 *      int32_t MtfPackLength(const char* format);
 *      int32_t PackStructure(uint8_t* out, const MtfValueT* values, const char* format,
 *                            int32_t* variable, int32_t base, int32_t dateMode);
 *      int32_t PackTotalLength(const uint8_t* bytes, const char* format, int32_t base);
 *      int32_t MtfUnpackStructure(MtfValueT* values, const uint8_t* bytes, const char* format,
 *                                 int32_t base, int32_t dateMode);
 *      void    MtfReleaseStructure(MtfValueT* values, const char* format);
 *      int32_t MtfValidateDblckStructure(const uint8_t* bytes);
 *      int32_t MtfTypeIs(const uint8_t* bytes, int32_t length, const char* type);
 *      int32_t MtfBlockNumber(int64_t position, int32_t offset);
 *      int32_t MtfCreateStreamHeader(TapeDataO** out, MediaFormatDataStreamO* stream, int64_t length);
 *      int32_t MtfCreateStreamTrailer(TapeDataO** out, int64_t written);
 *      int32_t MtfInitializeContext(MtfContextO** out);
 *      int32_t MtfInitializeContextLegacy(MtfContextO** out);
 *      int32_t MtfReleaseContext(MtfContextO** context);
 *
 * DESCRIPTION
 *      A structure is described by a format of one-letter fields (";" between them is
 *      skipped) and handed over as an array of value slots filled in the order of the
 *      letters. Slots are MtfValueT (wide enough for a pointer); a 64-bit field takes two
 *      slots, low half first. All numbers in the bytes are little-endian.
 *
 *      LETTER  BYTES      SLOTS  MEANING
 *      b       1          1      unsigned byte
 *      w       2          1      unsigned 16-bit
 *      d       4          1      unsigned 32-bit
 *      L       8          2      64-bit, low slot first
 *      D       5          1      date and time; the slot holds seconds since 1970
 *      S       4          2      tape address of variable data: pointer, byte length
 *      A       4          2      tape address of a sub-structure: value array, its format
 *      I       4 + data   2      inline data: byte length, pointer
 *      X       2          1      checksum: XOR of the 16-bit words before it
 *      p       0          1      skips a slot (keeps the next 64-bit value slot-aligned)
 *
 *      Tape address: 16-bit size, then 16-bit offset counted from the start of the
 *      descriptor block; a null pointer is size 0, offset 0.
 *
 *      DATE (5 bytes, bits from the top of the first byte on, UTC in date mode 1)
 *      BITS  FIELD
 *      14    year
 *      4     month field: the calendar month plus 1 (2 to 13)
 *      5     day field: the day of the month minus 1 (0 to 30)
 *      5     hour
 *      6     minute
 *      6     second
 *      The published format has month 1 to 12 and day 1 to 31. This system has always
 *      written the shifted form and its readers reverse the shift, so media it wrote read
 *      back unchanged; foreign media read a month late and a day early. A slot of -1 is
 *      written as 1 January 1970. In another date mode the local-time breakdown is used and
 *      the day field is the day of the month itself.
 *
 *      COMMON DESCRIPTOR-BLOCK HEADER ("d;d;w;b;b;p;L;L;L;d;d;A;b;b;X;", 52 bytes)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     block type, four letters in reading order ("TAPE", "SSET", ...)
 *      4       4     block attributes
 *      8       2     offset to first event (the block's first stream)
 *      10      1     OS id, 14
 *      11      1     OS version, 0
 *      12      8     displayable size (the file size of a FILE block)
 *      20      8     format logical address: number of the 1024-byte block it starts in
 *      28      8     reserved
 *      36      4     control block id, the same number as the logical address
 *      40      4     reserved
 *      44      4     OS-specific data (tape address)
 *      48      1     string type, 2 (16-bit characters)
 *      49      1     reserved
 *      50      2     checksum of bytes 0 to 49
 *
 *      STREAM HEADER ("d;w;w;p;L;w;w;X;", 22 bytes)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     stream id, four letters
 *      4       2     file-system attributes
 *      6       2     media-format attributes, 0
 *      8       8     stream length, this header not counted
 *      16      2     encryption algorithm, 0
 *      18      2     compression algorithm, 0
 *      20      2     checksum of bytes 0 to 19
 *      A stream's data is followed by zero bytes up to the next multiple of 4 of the stream
 *      position.
 *
 *      A stored checksum also matches with its two bytes swapped.
 *
 *      The unpacker copies S, A and I data into pool memory (MtfReleaseStructure frees it)
 *      only when the data lies inside the bytes held; MtfUnpackStructure holds the 1024-byte
 *      logical block the structure sits in (1024 minus the base offset from the structure's
 *      first byte). Anything outside makes the unpack fail with 0.
 *
 *      KIND                      FORMAT
 *      TAPE_DATA                 d;i;                 a built block and an integer (0)
 *      MTF_CONTEXT               n256;s;i;i;i;b;d;    see MtfContextO
 *      MEDIA_FORMAT_DATA_STREAM  I;d;i;s;b;b;b;i;     see MediaFormatDataStreamO
 *      OSDATA                    d;i;s;               a data block, an integer, a string
 *
 * DIAGNOSTICS
 *      Traced under "MTF". Failures are results; nothing here ends the process.
 */
#ifndef HV_PLUGIN_MTF_H
#define HV_PLUGIN_MTF_H

#include <stdint.h>

#include "core/objbase.h"
#include "core/objkinds.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t MtfValueT;

#define MTF_LOGICAL_BLOCK 1024
#define MTF_DB_HDR_FORMAT "d;d;w;b;b;p;L;L;L;d;d;A;b;b;X;"
#define MTF_DB_HDR_SIZE 52
#define MTF_STREAM_HDR_FORMAT "d;w;w;p;L;w;w;X;"
#define MTF_STREAM_HDR_SIZE 22
#define MTF_OS_ID 14
#define MTF_STRING_TYPE_UNICODE 2

/* Slots of the common header's value array. */
enum MtfHeaderSlotE {
    MTF_HDR_TYPE = 0,
    MTF_HDR_ATTRIBUTES = 1,
    MTF_HDR_FIRST_EVENT = 2,
    MTF_HDR_OS_ID = 3,
    MTF_HDR_OS_VERSION = 4,
    MTF_HDR_SIZE_LOW = 6,
    MTF_HDR_SIZE_HIGH = 7,
    MTF_HDR_ADDRESS_LOW = 8,
    MTF_HDR_ADDRESS_HIGH = 9,
    MTF_HDR_CONTROL_ID = 12,
    MTF_HDR_OS_DATA = 14,
    MTF_HDR_OS_FORMAT = 15,
    MTF_HDR_STRING_TYPE = 16,
    MTF_HDR_CHECKSUM = 18,
    MTF_HDR_SLOTS = 19
};

/* Slots of the stream header's value array. */
enum MtfStreamSlotE {
    MTF_STR_ID = 0,
    MTF_STR_FS_ATTRIBUTES = 1,
    MTF_STR_MF_ATTRIBUTES = 2,
    MTF_STR_LENGTH_LOW = 4,
    MTF_STR_LENGTH_HIGH = 5,
    MTF_STR_ENCRYPTION = 6,
    MTF_STR_COMPRESSION = 7,
    MTF_STR_CHECKSUM = 8,
    MTF_STR_SLOTS = 9
};

/* Stream types of the media-format layer (MtfStreamIds). */
#define MTF_STREAM_TYPE_STANDARD 1
#define MTF_STREAM_TYPE_ADAT 4

typedef struct MtfStreamIdT {
    uint32_t id;  /* four letters as the little-endian word of the media; 0 ends the table */
    int32_t type; /* stream type of the media-format layer */
} MtfStreamIdT;

/* STAN NTEA NACL ADAT LINK NTPR NTED NTRP NTOI SPAR, ended by a zero id. */
extern const MtfStreamIdT MtfStreamIds[];

/* TAPE_DATA "d;i;" */
typedef struct TapeDataO {
    ObjDataT data; /* d: the block's bytes */
    int32_t value; /* i: 0 */
} TapeDataO;

/* OSDATA "d;i;s;" */
typedef struct OsDataO {
    ObjDataT data; /* d */
    int32_t value; /* i */
    char* text;    /* s: owned, or null */
} OsDataO;

/* MEDIA_FORMAT_DATA_STREAM "I;d;i;s;b;b;b;i;": a stream of a file entry */
typedef struct MediaFormatDataStreamO {
    int64_t length;     /* I: data bytes (for "ADAT" without the name part) */
    ObjDataT desc;      /* d: type, attributes (32-bit LE each), data length (64-bit), name length */
    int32_t nameLength; /* i: bytes of name */
    char* name;         /* s: owned, or null */
    int32_t standard;   /* b: "STAN" */
    int32_t padding;    /* b: "SPAD" */
    int32_t unknown;    /* b: an id MtfStreamIds does not know */
    int32_t last;       /* i: not used here */
} MediaFormatDataStreamO;

#define MTF_DESC_TYPE_AT 0
#define MTF_DESC_ATTRIBUTES_AT 4
#define MTF_DESC_LENGTH_AT 8
#define MTF_DESC_NAME_LENGTH_AT 16
#define MTF_DESC_SIZE 20

/* MTF_CONTEXT "n256;s;i;i;i;b;d;": one per stream being written or read */
typedef struct MtfContextO {
    char volume[256];        /* n256: current volume name */
    char* directory;         /* s: current directory ("\" separated), or null */
    int32_t directoryLength; /* i */
    int32_t directoryId;     /* i: the last directory block's id; the first is 1 */
    int32_t fileId;          /* i: the last file block's id; the first is 1 */
    int32_t legacy;          /* b: the stream parser reads past volume and lone directory blocks */
    ObjDataT path;           /* d: working buffer for the path being written */
} MtfContextO;

/* The four letters of a block type or stream id as the word the media holds. */
uint32_t MtfId(const char* letters);

int32_t MtfPackLength(const char* format);
int32_t PackStructure(uint8_t* out, const MtfValueT* values, const char* format, int32_t* variable,
                      int32_t base, int32_t dateMode);
int32_t PackTotalLength(const uint8_t* bytes, const char* format, int32_t base);
int32_t MtfUnpackStructure(MtfValueT* values, const uint8_t* bytes, const char* format, int32_t base,
                           int32_t dateMode);
void MtfReleaseStructure(MtfValueT* values, const char* format);
int32_t MtfValidateDblckStructure(const uint8_t* bytes);
int32_t MtfTypeIs(const uint8_t* bytes, int32_t length, const char* type);
int32_t MtfBlockNumber(int64_t position, int32_t offset);
int32_t MtfCreateStreamHeader(TapeDataO** out, MediaFormatDataStreamO* stream, int64_t length);
int32_t MtfCreateStreamTrailer(TapeDataO** out, int64_t written);
int32_t MtfInitializeContext(MtfContextO** out);
int32_t MtfInitializeContextLegacy(MtfContextO** out);
int32_t MtfReleaseContext(MtfContextO** context);

/* A new TAPE_DATA holding a zero-filled block of length bytes, or 0. */
int32_t MtfTapeDataCreate(TapeDataO** out, int32_t length);
/* A new MEDIA_FORMAT_DATA_STREAM with an empty 20-byte description, or 0. */
int32_t MtfDataStreamCreate(MediaFormatDataStreamO** out);

/*
 * The system's 96-byte file status record, as the 32-bit Linux status call (stat64) lays
 * it out; the create functions and the buffer parsers take it as bytes.
 *
 * OFFSET  SIZE  FIELD             OFFSET  SIZE  FIELD
 * 0       8     device            52      4     block size
 * 12      4     inode (low 32)    56      8     blocks
 * 16      4     mode              64      4     access time (then 4 bytes nanoseconds)
 * 20      4     link count        72      4     modification time (then 4)
 * 24      4     user id           80      4     change time (then 4)
 * 28      4     group id          88      8     inode
 * 32      8     special device    (8, 40: 4 bytes padding each)
 * 44      8     size
 */
#define MTF_FILE_STATUS_SIZE 96
typedef struct MtfFileStatusT {
    uint64_t device, inode, specialDevice, blocks;
    int64_t size;
    uint32_t mode, links, user, group, blockSize;
    int32_t accessTime, modifyTime, changeTime;
} MtfFileStatusT;
void MtfFileStatusPack(uint8_t* record, const MtfFileStatusT* status);
void MtfFileStatusUnpack(MtfFileStatusT* status, const uint8_t* record);

#ifdef __cplusplus
}
#endif

#endif
