/*
 * NAME
 *      medlists - flat lists of drives, media, library slots, entry/exit ports and libraries
 *
 * SYNOPSIS
 *      int32_t MedMgrGetDriveInfoList(ListO** out);
 *      int32_t MedMgrGetChangerInfoList(ListO** out);
 *      int32_t MedMgrGetSlotInfoList(ListO** out);
 *      int32_t MedMgrGetEEPortInfoList(ListO** out);
 *      void    MedMgrHandleGetDriveInfoListMsg(MsgMessageO* message);   6256 -> 6257
 *      void    MedMgrHandleGetMediaListMsg(MsgMessageO* message);       6258 -> 6259
 *      void    MedHandleGetSlotListMsg(MsgMessageO* message);           6270 -> 6271
 *      void    MedHandleGetEEPortListMsg(MsgMessageO* message);         6272 -> 6273
 *
 * DESCRIPTION
 *      Every list is built afresh from the device tree, the media database and the devices'
 *      option stanzas for each request, in tree order; nothing is cached. The builders hand
 *      the caller a new list (a reference it releases). The drive and media answers echo the
 *      request's first field; the slot and port answers carry 0 there.
 *
 *      KIND                       FORMAT
 *      MED_DRIVE_INFO             s;u;s;s;s;i;b;b;u;s;s;s;s;i;I;I;i;i;i;i;I;i;i;i;i;i;b;i;i;i;i;i;i;b;s;
 *                                 i;i;i;b;i;i;o;o;
 *      MED_MEDIA_INFO             I;I;s;s;s;s;i;i;i;b;b;b;b;b;b;b;I;I;i;i;i;i;i;i;o;i;
 *      MED_SLOT_INFO              i;i;i;i;u;u;o;
 *      MED_ENTRY_EXIT_PORT_INFO   i;i;i;i;u;u;s;o;i;
 *      MED_LIB_INFO               u;s;s;s;s;i;i;i;i;o;
 *      MED_GET_*_REQUEST          i;o;      (first field echoed by the drive and media answers)
 *      MED_GET_*_REPLY            i;b;o;o;  (first field, success, LIST, empty)
 *
 * DIAGNOSTICS
 *      Drive-list and media-list requests with a body of another kind are not answered;
 *      slot-list and port-list requests with a body of another kind are answered without a
 *      body. A drive without its DriveStatistics record is listed with zero statistics.
 */
#ifndef HV_MEDIAMANAGER_MEDLISTS_H
#define HV_MEDIAMANAGER_MEDLISTS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedDriveInfoO {
    char* pszName;             /*  1 s: the description's name */
    UniqueT uItemId;           /*  2 u */
    char* pszProduct;          /*  3 s */
    char* pszVendor;           /*  4 s */
    char* pszMachine;          /*  5 s */
    int32_t lStatus;           /*  6 i */
    int32_t bInLibrary;        /*  7 b: the library has a description */
    int32_t bHasMedia;         /*  8 b */
    UniqueT uMediaId;          /*  9 u */
    char* pszMediaName;        /* 10 s: "EMPTY" when the drive holds nothing */
    char* pszBarcode;          /* 11 s: "N/A" when the drive holds nothing */
    char* pszLibrary;          /* 12 s */
    char* pszBay;              /* 13 s */
    int32_t lChangerType;      /* 14 i */
    int64_t llBytesWritten;    /* 15 I */
    int64_t llBytesRead;       /* 16 I */
    int32_t lReadErrors;       /* 17 i */
    int32_t lWriteErrors;      /* 18 i */
    int32_t lDateLastWritten;  /* 19 i */
    int32_t lDateLastRead;     /* 20 i */
    int64_t llBytesSinceClean; /* 21 I */
    int32_t lLastCleaned;      /* 22 i */
    int32_t lCleanings;        /* 23 i */
    int32_t lUsesSinceClean;   /* 24 i */
    int32_t lErrorsSinceClean; /* 25 i */
    int32_t lTotalBufferSize;  /* 26 i: Device / Total Buffer Size */
    int32_t bLockMemory;       /* 27 b: Device / Lock Memory */
    int32_t lNotReadyTimeout;  /* 28 i: SCSI Tape / Not Ready Timeout */
    int32_t lNoMediaTimeout;   /* 29 i: SCSI Tape / No Media Timeout */
    int32_t lMediaReserve;     /* 30 i: SCSI Tape / Media Reserve */
    int32_t lPollEmptyDrive;   /* 31 i: Device / Poll Empty Drive */
    int32_t lBlockSize;        /* 32 i: Device / Block Size */
    int32_t lConnectTimeout;   /* 33 i: Device / Connect Timeout */
    int32_t bShortReads;       /* 34 b: Device / Supports Short Reads */
    char* pszCompression;      /* 35 s: Device / Compression */
    int32_t lShortTimeout;     /* 36 i: SCSI / Short Timeout */
    int32_t lMediumTimeout;    /* 37 i: SCSI / Medium Timeout */
    int32_t lLongTimeout;      /* 38 i: SCSI / Long Timeout */
    int32_t bCompressData;     /* 39 b: Disk / Compress Data */
    int32_t lMinCompression;   /* 40 i: Disk / Minimum Compression */
    int32_t lBlocksPerUnit;    /* 41 i: Disk / Blocks per Compression Unit */
    ListO* oExtensions;        /* 42 o: MED_DRIVE_INFO_BARCODE when it holds media */
    void* oSpare;              /* 43 o */
} MedDriveInfoO;

/* MED_DRIVE_INFO_BARCODE, MED_SLOT_INFO_BARCODE "o;": the barcode as a string object. */
typedef struct MedInfoBarcodeO {
    void* oBarcode;
} MedInfoBarcodeO;

typedef struct MedMediaInfoO {
    int64_t llSpaceLeft;         /*  1 I */
    int64_t llSpaceUsed;         /*  2 I */
    char* pszGroup;              /*  3 s */
    char* pszLogicalId;          /*  4 s */
    char* pszOffsiteLocation;    /*  5 s */
    char* pszMediaType;          /*  6 s */
    int32_t lSegmentCount;       /*  7 i */
    int32_t lBlockSize;          /*  8 i */
    int32_t lTapeFormat;         /*  9 i */
    int32_t bReuse;              /* 10 b */
    int32_t bUnavailable;        /* 11 b */
    int32_t bReadOnly;           /* 12 b */
    int32_t bNeedsToBeImported;  /* 13 b */
    int32_t bNeedsToBeRecovered; /* 14 b */
    int32_t bUnusable;           /* 15 b */
    int32_t bUseLast;            /* 16 b */
    int64_t llBytesWritten;      /* 17 I */
    int64_t llBytesRead;         /* 18 I */
    int32_t alStatistics[6];     /* 19-24 i: the statistics' six 32-bit words */
    void* oSpare;                /* 25 o */
    int32_t lSpare;              /* 26 i */
} MedMediaInfoO;

typedef struct MedSlotInfoO {
    int32_t lNumber;         /* 1 i */
    int32_t lElementAddress; /* 2 i */
    int32_t lNumberAgain;    /* 3 i */
    int32_t lState;          /* 4 i: 1 media, 5 blank media; empty: 2 lock -1, 3 lock -2, 4 lock -6, 0 */
    UniqueT uMediaId;        /* 5 u: invalid when empty */
    UniqueT uLibraryId;      /* 6 u */
    ListO* oExtensions;      /* 7 o: MED_SLOT_INFO_BARCODE with media */
} MedSlotInfoO;

typedef struct MedEEPortInfoO {
    int32_t lNumber;         /* 1 i */
    int32_t lElementAddress; /* 2 i */
    int32_t lNumberAgain;    /* 3 i */
    int32_t lState;          /* 4 i: as a slot, but empty is 2 for lock -1, 3 for -2, else 0 */
    UniqueT uMediaId;        /* 5 u */
    UniqueT uLibraryId;      /* 6 u */
    char* pszName;           /* 7 s */
    ListO* oExtensions;      /* 8 o */
    int32_t lSpare;          /* 9 i */
} MedEEPortInfoO;

typedef struct MedLibInfoO {
    UniqueT uItemId;      /*  1 u */
    char* pszName;        /*  2 s */
    char* pszProduct;     /*  3 s */
    char* pszVendor;      /*  4 s */
    char* pszMachine;     /*  5 s */
    int32_t lStatus;      /*  6 i */
    int32_t lChangerType; /*  7 i */
    int32_t lDoorState;   /*  8 i */
    int32_t lLabelFormat; /*  9 i */
    ListO* oExtensions;   /* 10 o: MED_LIB_INFO_NUMBLK */
} MedLibInfoO;

/* MED_LIB_INFO_NUMBLK "i;": blank media below the library. */
typedef struct MedLibInfoNumBlkO {
    int32_t lBlank;
} MedLibInfoNumBlkO;

/* MED_GET_*_REQUEST "i;o;" */
typedef struct MedGetListRequestO {
    int32_t lCookie; /* echoed by the drive and media answers */
    void* oSpare;
} MedGetListRequestO;

/* MED_GET_*_REPLY "i;b;o;o;" */
typedef struct MedGetListReplyO {
    int32_t lCookie;
    int32_t bSuccess;
    ListO* oList;
    void* oSpare;
} MedGetListReplyO;

int32_t MedMgrGetDriveInfoList(ListO** out);
int32_t MedMgrGetChangerInfoList(ListO** out);
int32_t MedMgrGetSlotInfoList(ListO** out);
int32_t MedMgrGetEEPortInfoList(ListO** out);

int32_t MedBuildDriveInfoListCB(void* context, TreeNodeO* drive);
int32_t MedMgrBuildChangerInfo(void* context, TreeNodeO* changer);
int32_t MedMgrCountBlankMedia(void* context, TreeNodeO* media);
int32_t MedMgrBuildChangerSlotInfo(void* context, TreeNodeO* changer);
int32_t MedMgrBuildSlotInfo(void* context, TreeNodeO* slot);
int32_t MedMgrBuildChangerEEPortInfo(void* context, TreeNodeO* changer);
int32_t MedMgrBuildEEPortInfo(void* context, TreeNodeO* port);

void MedMgrHandleGetDriveInfoListMsg(MsgMessageO* message);
void MedMgrHandleGetMediaListMsg(MsgMessageO* message);
void MedHandleGetSlotListMsg(MsgMessageO* message);
void MedHandleGetEEPortListMsg(MsgMessageO* message);

#ifdef __cplusplus
}

/* The answer to a media-list request: success FALSE and no list when the media database
 * cannot be read or holds a record of another kind. */
MedGetListReplyO* MedMgrBuildMediaListReply(int32_t cookie);
#endif

#endif
