/*
 * NAME
 *      messages/msgdevmgr - bodies of the device manager's data-path messages
 *
 * DESCRIPTION
 *      What a plug-in and a device manager exchange to open, steer and close the data
 *      channel of a backup or restore. They travel as serialised objects, so their layout
 *      in memory is ours; each is declared field by field in the order of its documented
 *      format (objkinds.h holds the kinds).
 *
 *      TYPE   NAME                                      BODY
 *      2510   DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG   DEVMGR_DATA_CONNECTION_OPTIONS
 *      2511   DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG  DEVMGR_DATA_CONNECTION_OPTIONS
 *      55809  DATA_CHANNEL_CONNECT_MSG                  DATA_CHANNEL_CONNECT (core/datachannel.h)
 *      2513   DEVMGR_DATA_CONNECTION_CLOSE_MSG          none
 *      2512   DEVMGR_DATA_CONNECTION_CLOSED_MSG         none
 *      2514   DEVMGR_DATA_CONNECTION_POSITION_MSG       DEVMGR_OFFSET_POSITION
 *      2450   DEVMGR_DATA_CONNECTION_TRUNCATE_MSG       none
 *      2400   DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG    DEVMGR_NDMP_TRANSFER_START
 *      2401   DEVMGR_NDMP_TRANSFER_START_REPLY_MSG      DEVMGR_NDMP_ADDRESS
 *      2580   DEVMGR_CONNECTION_REFUSED_MSG             (a refusal of 2510/2511)
 *      2581   DEVMGR_CONNECT_ERROR_MSG                  (a refusal of 2510/2511)
 *
 *      KIND                             FORMAT           BODY
 *      DEVMGR_DATA_CONNECTION_OPTIONS   i;o;             DevMgrDataConnectionOptionsO
 *      DEVMGR_OFFSET_POSITION           I;I;u;           DevMgrOffsetPositionO
 *      DEVMGR_NDMP_TRANSFER_START       I;I;u;i;s;b;o;   DevMgrNdmpTransferStartO
 *      DEVMGR_NDMP_ADDRESS              b;o;o;           DevMgrNdmpAddressO
 *      DRIVE_FD                         o;s;s;s;i;ol;    DevDriveFdO: a drive's record, which
 *                                                        the media manager keeps
 *      CHG_FD                           o;s;s;s;b;i;i;i;ol;
 *                                                        ChgFdO: a library's changer record
 */
#ifndef HV_MESSAGES_MSGDEVMGR_H
#define HV_MESSAGES_MSGDEVMGR_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value the streams put first in the connection options. */
#define DEVMGR_DATA_CONNECTION_OPTIONS_VALUE 2

typedef struct DevMgrDataConnectionOptionsO {
    int32_t value;     /* i: DEVMGR_DATA_CONNECTION_OPTIONS_VALUE */
    ListO* extensions; /* o: null, or holding the stream's MED_NDMP_MEDIA item */
} DevMgrDataConnectionOptionsO;

typedef struct DevMgrOffsetPositionO {
    int64_t position;  /* I: byte offset in the backup stream where sending starts */
    int64_t length;    /* I: bytes to send from there */
    UniqueT sessionId; /* u: the restore stream's session; all zero for none */
} DevMgrOffsetPositionO;

typedef struct DevMgrNdmpTransferStartO {
    int64_t offset;       /* I: stream offset (0 for a backup) */
    int64_t bytes;        /* I: bytes requested (0 for a backup) */
    UniqueT id;           /* u: session or stream id; all zero for none */
    int32_t addressTypes; /* i: bit mask of the address kinds the data server can use */
    char* server;         /* s: the NDMP server's name */
    int32_t flag;         /* b: the caller's */
    void* object;         /* o: the caller's */
} DevMgrNdmpTransferStartO;

typedef struct DevMgrNdmpAddressO {
    int32_t success; /* b */
    void* addresses; /* o: the mover's listen addresses */
    void* further;   /* o: not read */
} DevMgrNdmpAddressO;

/* The request and reply of every device and changer request a media manager batch sends
 * (each request type's reply is, as a rule, the request type plus one):
 *
 *      KIND                    FORMAT       BODY
 *      DEVMGR_REQUEST_HEADER   i;u;o;       DevMgrRequestHeaderO
 *      DEVMGR_RETURN           i;i;s;o;o;   DevMgrReturnO
 */
typedef struct DevMgrRequestHeaderO {
    int32_t batchId;   /* i: the id of the batch that sent the request, copied into the reply */
    UniqueT sessionId; /* u: the batch's session; invalid for none */
    void* body;        /* o: the request's own body, or null */
} DevMgrRequestHeaderO;

typedef struct DevMgrReturnO {
    int32_t batchId; /* i: from the request */
    int32_t status;  /* i: 0 for success */
    char* text;      /* s: a text of the replying process, or null */
    void* result;    /* o: the result object of the request, or null */
    void* trace;     /* o: the trace lines of the replying process, or null */
} DevMgrReturnO;

/* Status codes of device drivers and of device-manager replies (0 is success). */
#define DEV_SUCCESS 0
#define DEV_FAILED 257
#define DEV_END_OF_DATA 258
#define DEV_EOM_WARNING 261
#define DEV_BAD_BLOCK_SIZE 262
#define DEV_NO_MEDIA 264
#define DEV_MEDIA_PRESENT 265
#define DEV_UNSUPPORTED 266
#define DEV_BLANK_MEDIA 269
#define DEV_OPEN_FAILED 270
#define DEV_RESET_FILEMARK 273
#define DEV_NOT_AT_EOD 276
#define DEV_SHORT_BLOCK 278
#define DEV_WRITE_PROTECTED 279
#define DEV_PLUGIN_UNREACHABLE 281
#define DEV_MOVER_PAUSED 282
#define DEV_CLEANING_MEDIA 283
#define DEV_AT_EOM 285
#define DEV_WORM_MEDIA 286
#define DEV_SERIAL_CHANGED 290

/* Media kinds carried in results; the first is assumed for a driver that cannot tell. */
#define DEV_MEDIA_KIND_DEFAULT 1005200
#define DEV_MEDIA_KIND_TAPE 1005210
#define DEV_MEDIA_KIND_WORM_TAPE 1005211
#define DEV_MEDIA_KIND_DISK_FILE 1005220
#define DEV_MEDIA_KIND_OPTICAL 1005230

/* Results of device requests:
 *
 *      KIND                        FORMAT              BODY
 *      DEVMGR_POSITION             b;i;i;i;o;          DevMgrPositionO
 *      DEVMGR_HEADER               b;s;i;d;            DevMgrHeaderO
 *      DEVMGR_LOAD_MEDIA_RESULT    i;b;o;              DevMgrLoadMediaResultO
 *      DEVMGR_CHECK_MEDIA_RESULT   i;o;                DevMgrCheckMediaResultO
 *      DEVMGR_READ_BLOCK_RETURN    b;d;                DevMgrReadBlockReturnO
 *      DEVMGR_ERROR                i;s;                DevMgrErrorO
 *
 * DEVMGR_DATA_TRANSFER_COMPLETE "I;I;i;i;s;b;b;i;" is DevMgrDataTransferCompleteO of
 * mediamanager/mediamgr.h.
 */
typedef struct DevMgrPositionO {
    int32_t valid;     /* b: the position and block size were read */
    int32_t segment;   /* i */
    int32_t block;     /* i */
    int32_t blockSize; /* i */
    void* object;      /* o: left empty */
} DevMgrPositionO;

typedef struct DevMgrHeaderO {
    int32_t writeProtected; /* b */
    char* mediaString;      /* s */
    int32_t lengthRead;     /* i: the real length of the header block read */
    ObjDataT data;          /* d: the header's bytes */
} DevMgrHeaderO;

typedef struct DevMgrLoadMediaResultO {
    int32_t mediaKind; /* i */
    int32_t blank;     /* b: the load found blank media */
    void* object;      /* o: left empty */
} DevMgrLoadMediaResultO;

typedef struct DevMgrCheckMediaResultO {
    int32_t mediaKind; /* i */
    void* object;      /* o: left empty */
} DevMgrCheckMediaResultO;

typedef struct DevMgrReadBlockReturnO {
    int32_t success; /* b */
    ObjDataT data;   /* d: the block read */
} DevMgrReadBlockReturnO;

typedef struct DevMgrErrorO {
    int32_t status; /* i */
    char* text;     /* s */
} DevMgrErrorO;

/* The body of DEVMGR_DATA_TRANSFER_MSG (2578), "I;I;u;i;i;o;b;b;o;". */
typedef struct DevMgrDataTransferO {
    int64_t segmentLength;      /* I */
    int64_t streamOffset;       /* I */
    UniqueT unique;             /* u */
    int32_t blockSize;          /* i: 0 for [Device:Block Size] */
    int32_t segmentNumber;      /* i */
    struct MsgAddressO* plugin; /* o: the only process allowed to connect */
    int32_t compression;        /* b */
    int32_t checkLogicalEnd;    /* b */
    ListO* clientInfo;          /* o */
} DevMgrDataTransferO;

/* DEVMGR_SEGMENT "u;I;I;I;i;i;i;i;b;i;": one ended segment (DEVMGR_SEGMENT_DATA_MSG, 2589). */
typedef struct DevMgrSegmentO {
    UniqueT unique;       /* u: the transfer's unique */
    int64_t offset;       /* I: stream offset of the segment's first byte */
    int64_t dataWritten;  /* I: stream bytes in the segment */
    int64_t mediaUsed;    /* I: space left at the start minus space left now */
    int32_t position;     /* i: device segment number */
    int32_t blockSize;    /* i */
    int32_t totalTime;    /* i: seconds since the previous segment ended */
    int32_t transferTime; /* i: seconds since the segment's first block */
    int32_t success;      /* b */
    int32_t reserved;     /* i: 0 */
} DevMgrSegmentO;
/* DEVMGR_DEVICE_SEARCH "i;o;o;o;": the body of a device search task (interface type 45). */
typedef struct DevMgrDeviceSearchO {
    int32_t lSearchType; /* i: 1 and 3 want libraries, 2 and 3 drives */
    void* object;        /* o */
    ListO* oExtensions;  /* o: may hold a DEVMGR_AUTO_SCAN */
    void* oResult;       /* o: the TREE of what was found, made by the searcher */
} DevMgrDeviceSearchO;

/* DEVMGR_AUTO_SCAN "b;o;": templates and drive serial numbers are attached when set. */
typedef struct DevMgrAutoScanO {
    int32_t bAutoScan; /* b */
    void* object;      /* o */
} DevMgrAutoScanO;

/* The changer manager's element records and moves (2563 and 2564), shared with the media manager. */
/* CHG_ELEMENT_STATUS_RESULT "i;i;i;i;i;i;s;". */
typedef struct ChgElementStatusResultO {
    int32_t lType;         /* i */
    int32_t lState;        /* i: -1 not read */
    int32_t lAddress;      /* i: physical address */
    int32_t lNumber;       /* i: 1-based within the type */
    int32_t lHome;         /* i: a drive's source slot, else -1 */
    int32_t lBarcodeState; /* i */
    char* pszBarcode;      /* s */
} ChgElementStatusResultO;

/* DEVMGR_MOVE_MEDIA "i;i;u;". */
typedef struct DevMgrMoveMediaO {
    int32_t lSource;      /* i */
    int32_t lDestination; /* i */
    UniqueT inventory;    /* u */
} DevMgrMoveMediaO;

/* DEVMGR_MOVE_MEDIA_RESULT "o;o;". */
typedef struct DevMgrMoveMediaResultO {
    ChgElementStatusResultO* oSource;      /* o */
    ChgElementStatusResultO* oDestination; /* o */
} DevMgrMoveMediaResultO;
/* The changer manager's reports to the media manager. */

/* DEVMGR_DEVICE_CHGSTATUS "s;". */
typedef struct DevMgrDeviceChgStatusO {
    char* pszText; /* s */
} DevMgrDeviceChgStatusO;

/* DEVMGR_STATUS "b;s;": the answer to a door or port request. */
typedef struct DevMgrStatusO {
    int32_t bSuccess; /* b */
    char* pszText;    /* s */
} DevMgrStatusO;

/* DEVMGR_PREVENT_ENTRY_EXIT_RETURN "b;s;o;": DEVMGR_STATUS plus the ports' element statuses. */
typedef struct DevMgrPreventEntryExitReturnO {
    int32_t bSuccess; /* b */
    char* pszText;    /* s */
    ListO* oPorts;    /* o */
} DevMgrPreventEntryExitReturnO;

/* DEVMGR_CHG_STATUS_RESULT "i;o;o;i;i;i;i;o;u;". */
typedef struct DevMgrChgStatusResultO {
    int32_t lStatus;              /* i */
    struct MsgAddressO* oAddress; /* o: this changer manager */
    struct DevMgrDevFdO* oDevice; /* o */
    int32_t lZero;                /* i: always 0 */
    int32_t lDrives;              /* i */
    int32_t lSlots;               /* i */
    int32_t lPorts;               /* i */
    ListO* oElements;             /* o */
    UniqueT inventory;            /* u: filled for status 2 only */
} DevMgrChgStatusResultO;

/* The ACSLS library server's volumes, media lists and moves. */

/* DEVMGR_ACSLS_QUERY_DRIVE and DEVMGR_ACSLS_QUERY_MEDIA "u;o;o;" (2451, 2455) */
typedef struct DevMgrAcslsQueryMediaO {
    UniqueT changer; /* u: the changer instance id */
    ListO* oIds;     /* o: ACSLS_DRIVE_ID or ACSLS_VOLUME_ID entries asked about, or null */
    void* spare;     /* o */
} DevMgrAcslsQueryMediaO;

/* ACSLS_VOLUME_ID "s;" */
typedef struct AcslsVolumeIdO {
    char* pszVolume; /* s: the barcode */
} AcslsVolumeIdO;

/* ACSLS_VOLUME_STATUS "o;i;o;o;" */
typedef struct AcslsVolumeStatusO {
    AcslsVolumeIdO* oVolume; /* o */
    int32_t lMediaType;      /* i */
    void* oSpare;            /* o */
    void* oCell;             /* o: ACSLS_CELL_ID, or null when the library does not know */
} AcslsVolumeStatusO;

/* ACSLS_MEDIA_ENTRY "i;i;o;" */
typedef struct AcslsMediaEntryO {
    int32_t lSpare1;             /* i */
    int32_t lSpare2;             /* i */
    AcslsVolumeStatusO* oStatus; /* o */
} AcslsMediaEntryO;

/* DEVMGR_ACSLS_MOVE_MEDIA "u;i;o;o;o;" */
typedef struct DevMgrAcslsMoveMediaO {
    UniqueT changer;                /* u: the changer instance id */
    int32_t direction;              /* i: 1 mount, 2 dismount */
    void* oDrive;                   /* o: ACSLS_DRIVE_ID of the bay */
    struct AcslsVolumeIdO* oVolume; /* o: the barcode; empty for unknown media */
    void* oUnknown;                 /* o: OBJ_BOOLEAN TRUE for a forced unload of unknown media, else null */
} DevMgrAcslsMoveMediaO;

/* DEVMGR_ACSLS_MOVE_MEDIA_RESULT "i;o;o;" */
typedef struct DevMgrAcslsMoveMediaResultO {
    int32_t direction;           /* i */
    void* oSpare;                /* o */
    AcslsVolumeStatusO* oStatus; /* o */
} DevMgrAcslsMoveMediaResultO;

/* CHG_ACSLS_ELEMENT_STATUS_RESULT "i;i;o;": one record of an ACSLS library's report (2577) or
   query reply (2452, 2454). The data by type: 2 a volume in a cell, ACSLS_VOLUME_STATUS; 4 a
   drive, ACSLS_DRIVE_STATUS; 32769 a move, ACSLS_MOVE_ELEMENT; 32771 and 32772 a drive-type
   and a media-type entry, MEDMGR_MIXED_MEDIA_DATA_DRIVE and MEDMGR_MIXED_MEDIA_DATA_MEDIA. */
typedef struct ChgAcslsElementStatusResultO {
    int32_t lType;   /* i */
    int32_t lStatus; /* i: the library's status of the element, 0 none */
    void* oData;     /* o */
} ChgAcslsElementStatusResultO;

enum {
    CHG_ACSLS_STORAGE_ELEMENT = 2,
    CHG_ACSLS_DRIVE_ELEMENT = 4,
    CHG_ACSLS_MOVE_ELEMENT = 32769,
    CHG_ACSLS_DRIVE_TYPE_ELEMENT = 32771,
    CHG_ACSLS_MEDIA_TYPE_ELEMENT = 32772,
    CHG_ACSLS_DRIVE_FULL = 29 /* ACSLS_DRIVE_STATUS lState */
};

/* ACSLS_DRIVE_STATUS "o;o;i;i;" */
typedef struct AcslsDriveStatusO {
    void* oDrive;            /* o: ACSLS_DRIVE_ID */
    AcslsVolumeIdO* oVolume; /* o: the volume in it, null or empty when none */
    int32_t lDriveType;      /* i */
    int32_t lState;          /* i: 29 full */
} AcslsDriveStatusO;

/* ACSLS_MOVE_ELEMENT "o;i;o;" */
typedef struct AcslsMoveElementO {
    AcslsVolumeIdO* oVolume; /* o */
    int32_t lMediaType;      /* i */
    void* oDestination;      /* o: ACSLS_DRIVE_ID or ACSLS_CELL_ID */
} AcslsMoveElementO;

/* DEVMGR_CLIENT_INFO "o;": the plug-in machine's network addresses, among the extensions of a
 * transfer the media manager asks of a device manager. */
typedef struct DevMgrClientInfoO {
    ListO* nets; /* o: NET_ADDRESS items */
} DevMgrClientInfoO;

/* DRIVE_FD "o;s;s;s;i;ol;": a drive as a device scan reports it; the last word is the open
 * device's driver context, local to this process and never sent. */
typedef struct DevDriveFdO {
    ListO* options;     /* o: option stanzas */
    char* name;         /* s */
    char* vendor;       /* s */
    char* product;      /* s */
    int32_t reserved;   /* i: 0 */
    void* localContext; /* ol: the driver's context object while the device is open */
} DevDriveFdO;

/* CHG_FD "o;s;s;s;b;i;i;i;ol;": the library's changer record; context is the driver's own. */
typedef struct ChgFdO {
    ListO* oOptions;  /* o */
    char* pszPath;    /* s: device path or directory */
    char* pszVendor;  /* s */
    char* pszProduct; /* s */
    int32_t bOnline;  /* b */
    int32_t lDrives;  /* i */
    int32_t lSlots;   /* i */
    int32_t lPorts;   /* i */
    void* oContext;   /* ol: local, never serialised */
} ChgFdO;

/* DEVMGR_DEVICE_SERVER "s;o;": the machine that asked for a device scan */
typedef struct DeviceServerO {
    char* machine;
    void* unused;
} DeviceServerO;

#ifdef __cplusplus
}
#endif

#endif
