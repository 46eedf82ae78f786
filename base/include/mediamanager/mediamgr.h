/*
 * NAME
 *      mediamgr - the media manager's device-tree item and the objects hung on it
 *
 * DESCRIPTION
 *      The device tree is one TREE of TREENODEs, each holding one MEDMGR_ITEM. The item's
 *      kind bit (lKindBit) says what the node is; walk masks are unions of kind bits. Group
 *      nodes ("Bays", "Slots", "Ports") carry the mask of the kinds they may hold as their
 *      kind bit and kind number 0.
 *
 *      KIND BIT  NUMBER  NODE              LIVES UNDER
 *      1         1       drive             bay
 *      1024      1       NDMP drive        NDMP master
 *      2048      12      NDMP master       bay
 *      2         2       robot changer     root
 *      4096      2       manual changer    root
 *      8192      2       ACSLS library     root
 *      4         3       slot              "Slots" group
 *      8, 16, 32 4, 5, 6 ports             "Ports" group
 *      64        7       media             drive, slot, cleaning slot, entry/exit or in port
 *      128       8       bay               "Bays" group
 *      256       9       cleaning slot     "Slots" group
 *      512       10      cleaning media    as media
 *
 *      The item's body follows its field format letter by letter (objbase.h gives the
 *      member types); the five ol fields are local and stored as null.
 */
#ifndef HV_MEDIAMANAGER_MEDIAMGR_H
#define HV_MEDIAMANAGER_MEDIAMGR_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/stnz.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Kind bits and masks ---- */
enum {
    MEDMGR_KIND_DRIVE = 1,
    MEDMGR_KIND_CHANGER = 2,
    MEDMGR_KIND_SLOT = 4,
    MEDMGR_KIND_ENTRY_EXIT_PORT = 8,
    MEDMGR_KIND_IN_PORT = 16,
    MEDMGR_KIND_OUT_PORT = 32,
    MEDMGR_KIND_MEDIA = 64,
    MEDMGR_KIND_BAY = 128,
    MEDMGR_KIND_CLEANING_SLOT = 256,
    MEDMGR_KIND_CLEANING_MEDIA = 512,
    MEDMGR_KIND_NDMP_DRIVE = 1024,
    MEDMGR_KIND_NDMP_MASTER = 2048,
    MEDMGR_KIND_MANUAL_CHANGER = 4096,
    MEDMGR_KIND_ACSLS = 8192,

    MEDMGR_GROUP_BAYS = 3777,
    MEDMGR_GROUP_PORTS = 632,
    MEDMGR_GROUP_SLOTS = 836,

    MEDMGR_MASK_CHANGERS = 12290,
    MEDMGR_MASK_LIBRARIES = 8194, /* robot changers and ACSLS libraries */
    MEDMGR_MASK_DRIVES = 1025,
    MEDMGR_MASK_DRIVES_MASTERS = 3073,
    MEDMGR_MASK_DEVICES = 9219,
    MEDMGR_MASK_STORAGE = 444,
    MEDMGR_MASK_SLOTS = 260,
    MEDMGR_MASK_PORTS = 56,
    MEDMGR_MASK_MEDIA = 576,
    MEDMGR_MASK_SLOTS_PORTS = 316
};

/* Kind numbers (lKind). */
enum {
    MEDMGR_ITEM_GROUP = 0,
    MEDMGR_ITEM_DRIVE = 1,
    MEDMGR_ITEM_CHANGER = 2,
    MEDMGR_ITEM_SLOT = 3,
    MEDMGR_ITEM_ENTRY_EXIT_PORT = 4,
    MEDMGR_ITEM_IN_PORT = 5,
    MEDMGR_ITEM_OUT_PORT = 6,
    MEDMGR_ITEM_MEDIA = 7,
    MEDMGR_ITEM_BAY = 8,
    MEDMGR_ITEM_CLEANING_SLOT = 9,
    MEDMGR_ITEM_CLEANING_MEDIA = 10,
    MEDMGR_ITEM_NDMP_MASTER = 12
};

/* Device class codes (lClass). */
enum {
    MEDMGR_CLASS_MANUAL_CHANGER = 1005010,
    MEDMGR_CLASS_ROBOT_CHANGER = 1005020,
    MEDMGR_CLASS_ACSLS = 1005021,
    MEDMGR_CLASS_NULL_DRIVE = 1005100,
    MEDMGR_CLASS_TAPE_STANDALONE = 1005111,
    MEDMGR_CLASS_TAPE_LIBRARY = 1005112,
    MEDMGR_CLASS_ACSLS_DRIVE = 1005115,
    MEDMGR_CLASS_ACSLS_DRIVE_UNMAPPED = 1005116,
    MEDMGR_CLASS_DISK_STANDALONE = 1005121,
    MEDMGR_CLASS_DISK_LIBRARY = 1005122,
    MEDMGR_CLASS_OPTICAL = 1005130,
    MEDMGR_CLASS_OPTICAL_STANDALONE = 1005131,
    MEDMGR_CLASS_SLOT = 1005140,
    MEDMGR_CLASS_CLEANING_SLOT = 1005141,
    MEDMGR_CLASS_OUT_PORT = 1005150,
    MEDMGR_CLASS_IN_PORT = 1005160,
    MEDMGR_CLASS_ENTRY_EXIT_PORT = 1005170,
    MEDMGR_CLASS_BAY = 1005171,
    MEDMGR_CLASS_SHARED_DRIVE = 1005172,
    MEDMGR_CLASS_SHARED_ACSLS_DRIVE = 1005173,
    MEDMGR_CLASS_SHARED_ACSLS_DRIVE_UNMAPPED = 1005174,
    MEDMGR_CLASS_UNKNOWN_MEDIA = 1005200,
    MEDMGR_CLASS_TAPE_MEDIA = 1005210,
    MEDMGR_CLASS_WORM_TAPE_MEDIA = 1005211,
    MEDMGR_CLASS_DISK_MEDIA = 1005220,
    MEDMGR_CLASS_OPTICAL_MEDIA = 1005230,
    MEDMGR_CLASS_MEDIA_REQUEST = 1005300
};

/* Lock words (lLock); a positive value is the id of the batch holding the item. */
enum {
    MEDMGR_BATCH_UNLOCKED = 0,
    MEDMGR_BATCH_SLOT_LOCK = -1,
    MEDMGR_BATCH_CALLBACK_LOCK = -2,
    MEDMGR_BATCH_SOFT_SESSION_LOCK = -3,
    MEDMGR_BATCH_BLANK_LOCK = -4,
    MEDMGR_BATCH_LABEL_LOCK = -5,
    MEDMGR_BATCH_ASF_LOCK = -6,
    MEDMGR_BATCH_SCAN_LOCK = -7,
    MEDMGR_BATCH_HARD_SESSION_LOCK = -8
};

/* Device status (lStatus). */
enum {
    MEDMGR_STATUS_NONE = 0,
    MEDMGR_STATUS_UNAVAILABLE = 1,
    MEDMGR_STATUS_ONLINE = 2,
    MEDMGR_STATUS_OFFLINE = 3,
    MEDMGR_STATUS_BAD = 5,
    MEDMGR_STATUS_RESTARTING = 6,
    MEDMGR_STATUS_BLOCKED = 7,
    MEDMGR_STATUS_AVAILABLE = 8,
    MEDMGR_STATUS_UNMAPPED = 9,
    MEDMGR_STATUS_FORCED_OFFLINE = 10,
    MEDMGR_STATUS_FORCED_ONLINE = 11,
    MEDMGR_STATUS_FORCED_UNLOAD = 12
};

/* Media status (lMediaStatus, and the Status of a Barcodes record). */
enum {
    MEDMGR_MEDIA_UNKNOWN = 1,
    MEDMGR_MEDIA_VALID = 2,
    MEDMGR_MEDIA_BLANK = 3,
    MEDMGR_MEDIA_BAD = 4,
    MEDMGR_MEDIA_OTHER = 5,
    MEDMGR_MEDIA_DUP_BARCODE = 6,
    MEDMGR_MEDIA_UNUSABLE = 7,
    MEDMGR_MEDIA_CLEANING = 8,
    MEDMGR_MEDIA_OLD_UNIX = 9,
    MEDMGR_MEDIA_OLD_NT = 10,
    MEDMGR_MEDIA_ANSI = 11,
    MEDMGR_MEDIA_OFFLINE = 12
};

/* Barcode state (lBarcodeState). */
enum {
    MEDMGR_BARCODE_NONE = 1,
    MEDMGR_BARCODE_READ = 2,
    MEDMGR_BARCODE_INVALID = 3,
    MEDMGR_BARCODE_UNAVAILABLE = 4,
    MEDMGR_BARCODE_UNKNOWN = 5,
    MEDMGR_BARCODE_CLEANING = 6
};

/* Changer types (lChangerType). */
enum {
    MEDMGR_CHANGER_MANUAL = 1,
    MEDMGR_CHANGER_ROBOT = 2,
    MEDMGR_CHANGER_ROBOT_EE = 3,
    MEDMGR_CHANGER_ROBOT_IO = 4,
    MEDMGR_CHANGER_ACSLS = 5
};

/* MEDMGR_ITEM: one node of the device tree (field numbers as documented). */
typedef struct MedMgrItemO {
    ObjViewInfoT head;        /*  1 v: lClass (value), own name (text), "Data" stanza */
    int32_t lKind;            /*  2 i: kind number, 0 for groups */
    UniqueT uItemId;          /*  3 u: unique id of the item */
    int32_t lLock;            /*  4 i: lock word */
    UniqueT uLockSession;     /*  5 u: session of the batch holding the batch lock */
    int32_t lSavedLock;       /*  6 i: batch put back when a soft session lock ends */
    UniqueT uSession;         /*  7 u: session last given the device */
    int32_t lNumber;          /*  8 i: element number; a drive's bay number */
    int32_t lElementAddress;  /*  9 i: element address, -1 unknown */
    int32_t lSpare;           /* 10 i: always 0 */
    void* oAddress;           /* 11 o: serving process's address */
    void* oDevFd;             /* 12 o: DEVMGR_DEVFD of a changer, drive or NDMP master */
    int32_t lLastStart;       /* 13 i: last start attempt */
    int32_t lStatus;          /* 14 i: device status */
    int32_t lChangerType;     /* 15 i: changer type */
    int32_t lDoorState;       /* 16 i: door and port state */
    UniqueT uChangerInstance; /* 17 u: changer manager's instance id */
    int32_t lLabelFormat;     /* 18 i: changer label format, 0 default */
    int32_t bViewOption;      /* 19 b: changer view; bay: cleaning suspended */
    void* oVolumeMap;         /* 20 o: ACSLS barcode -> AllocatedMedia record */
    ListO* oMediaTypes;       /* 21 ol: mixed-media media types */
    ListO* oDriveTypes;       /* 22 ol: mixed-media drive types */
    ListO* oPendingVolumes;   /* 23 ol: ACSLS volumes whose place is unknown */
    void* oLocal4;            /* 24 ol: spare local slot */
    ListO* oExtensions;       /* 25 ol: the changer's extension list */
    int32_t lVersion;         /* 26 i: version of the device's manager */
    int32_t lBayFlags;        /* 27 i: four 4-bit fields of the batch engine */
    int32_t lWord2;           /* 28 i: carried, not interpreted */
    int32_t lLockTime;        /* 29 i: last batch lock */
    int32_t lIOErrors;        /* 30 i: I/O errors of the drive */
    int32_t lUseCount;        /* 31 i: batch locks counted */
    int32_t lLastProbe;       /* 32 i: last probe of a bay */
    void* oBayStats;          /* 33 o: MEDMGR_BAY_STATS */
    void* oBayCleanStats;     /* 34 o: MEDMGR_BAY_CLEAN_STATS */
    void* oCleanInterval;     /* 35 o: MEDMGR_CLEAN_INTERVAL */
    int32_t bCleanRequested;  /* 36 b: bay: cleaning asked; device: last start failed */
    void* oDeviceAddress;     /* 37 o: bay: the library's id of the drive */
    int32_t lKindBit;         /* 38 i: kind bit */
    int32_t lMediaClass;      /* 39 i: media class */
    int32_t lMediaStatus;     /* 40 i: media status */
    int32_t lHome;            /* 41 i: home element address, -1 none */
    int32_t lBarcodeState;    /* 42 i: barcode state */
    char* pszBarcode;         /* 43 s: barcode, or a status text */
    UniqueT uMediaId;         /* 44 u: media id (ANSI: the volume id as text) */
    int32_t bWriteProtected;  /* 45 b */
    int32_t bHeaderSeen;      /* 46 b */
    int32_t bMediaCached;     /* 47 b: oMediaCache holds the Media record */
    int32_t lCapacity;        /* 48 i: media MB; cleaning media: lives left */
    int32_t lSuspectBy;       /* 49 i: media: drive that marked it suspect; bay: drive type */
    void* oMediaCache;        /* 50 o: media: cached Media record; slot: ACSLS cell id */
    int32_t lMixedType;       /* 51 i: mixed-media type, -1 none */
} MedMgrItemO;

/* MEDMGR_OLD_ITEM: the earlier stored form of an item. A bay keeps its three statistics
 * objects in an extension list in the place of the description. */
typedef struct MedMgrOldItemO {
    ObjViewInfoT head;        /* v */
    int32_t lKind;            /* i */
    UniqueT uItemId;          /* u */
    int32_t lLock;            /* i */
    UniqueT uLockSession;     /* u */
    UniqueT uSession;         /* u */
    int32_t lNumber;          /* i */
    int32_t lElementAddress;  /* i */
    int32_t lSpare;           /* i */
    void* oAddress;           /* o */
    void* oDevFd;             /* o: description, or a bay's statistics list */
    int32_t lLastStart;       /* i */
    int32_t lStatus;          /* i */
    int32_t lChangerType;     /* i */
    int32_t lDoorState;       /* i */
    UniqueT uChangerInstance; /* u */
    int32_t lLabelFormat;     /* i */
    int32_t lWords[11];       /* i x 11: lVersion .. lBarcodeState, in item order */
    char* pszBarcode;         /* s */
    UniqueT uMediaId;         /* u */
    int32_t bWriteProtected;  /* b */
    int32_t bHeaderSeen;      /* b */
    int32_t lCapacity;        /* i */
    int32_t lSuspectBy;       /* i */
} MedMgrOldItemO;

/* MEDMGR_BAY_STATS "I;I;I;I;i;i;o;i;" */
typedef struct MedMgrBayStatsO {
    int64_t bytesWritten;
    int64_t bytesRead;
    int64_t writeErrors;
    int64_t readErrors;
    int32_t writeUses;
    int32_t readUses;
    void* extension;
    int32_t word;
} MedMgrBayStatsO;

/* MEDMGR_BAY_CLEAN_STATS "I;I;i;i;i;o;" */
typedef struct MedMgrBayCleanStatsO {
    int64_t bytes;  /* written plus read at the last cleaning */
    int64_t errors; /* write plus read errors at the last cleaning */
    int32_t lastCleaned;
    int32_t word;
    int32_t uses;
    void* extension;
} MedMgrBayCleanStatsO;

/* MEDMGR_CLEAN_INTERVAL "b;i;b;i;b;i;b;i;b;o;": taken over from earlier items only. */
typedef struct MedMgrCleanIntervalO {
    int32_t flag1;
    int32_t value1;
    int32_t flag2;
    int32_t value2;
    int32_t flag3;
    int32_t value3;
    int32_t flag4;
    int32_t value4;
    int32_t flag5;
    void* extension;
} MedMgrCleanIntervalO;

/* DEVMGR_DEVFD "o;s;s;i;s;o;": the description of a drive or library. */
typedef struct DevMgrDevFdO {
    ListO* oOptions;  /* o: option stanzas ("NDMP" / "Name", "Library" / ...) */
    char* pszName;    /* s: identification string */
    char* pszService; /* s: device manager service */
    int32_t lType;    /* i: 0, 6 disk; 1, 2 tape; 3, 4 optical; 8 ACSLS library */
    char* pszMachine; /* s: serving machine; empty in a stored tree means local */
    void* oDeviceFd;  /* o: the driver's own descriptor (its first field an option list) */
} DevMgrDevFdO;

/* DEVMGR_DATA_TRANSFER_COMPLETE "I;I;i;i;s;b;b;i;": the result of one transfer. */
typedef struct DevMgrDataTransferCompleteO {
    int64_t first;
    int64_t bytes; /* bytes transferred */
    int32_t third;
    int32_t transferErrors; /* errors of the transfer */
    char* mediaType;        /* media type reported by the drive */
    int32_t flag1;
    int32_t flag2;
    int32_t last;
} DevMgrDataTransferCompleteO;

/* MEDMGR_MID_ONLINE "u;o;o;" and MEDMGR_MID_MAP "o;i;". */
typedef struct MedMgrMidOnlineO {
    UniqueT mid;
    void* node;  /* TREENODE of the media, or null */
    void* media; /* MEDMGR_MEDIA, or null */
} MedMgrMidOnlineO;

typedef struct MedMgrMidMapO {
    ListO* entries; /* MEDMGR_MID_ONLINE in media id order */
    int32_t found;  /* entries whose node is known */
} MedMgrMidMapO;

/* The library's ids of drives and cells (ACSLS and the libraries driven like it). A bay keeps
 * its drive id in oDeviceAddress, a slot of an ACSLS library its cell id in oMediaCache.
 *
 *   ACSLS_LSM_ID     "i;i;"    ACS number, LSM number
 *   ACSLS_PANEL_ID   "o;i;"    ACSLS_LSM_ID, panel number
 *   ACSLS_DRIVE_ID   "o;i;"    location: ACSLS_PANEL_ID, OBJ_STRING or IBMATL_DRIVE_ID; drive number
 *   IBMATL_DRIVE_ID  "i;i;"    Cuid, drive number
 *   ACSLS_CELL_ID    "o;i;i;"  location: ACSLS_PANEL_ID or OBJ_STRING; row; column
 */
typedef struct AcslsLsmIdO {
    int32_t acs; /* i */
    int32_t lsm; /* i */
} AcslsLsmIdO;

typedef struct AcslsPanelIdO {
    AcslsLsmIdO* lsm; /* o */
    int32_t panel;    /* i */
} AcslsPanelIdO;

typedef struct AcslsDriveIdO {
    void* location; /* o: ACSLS_PANEL_ID, OBJ_STRING or IBMATL_DRIVE_ID */
    int32_t drive;  /* i: drive number (panel locations only) */
} AcslsDriveIdO;

typedef struct IbmAtlDriveIdO {
    int32_t cuid;  /* i */
    int32_t drive; /* i */
} IbmAtlDriveIdO;

typedef struct AcslsCellIdO {
    void* location; /* o: ACSLS_PANEL_ID or OBJ_STRING */
    int32_t row;    /* i */
    int32_t column; /* i */
} AcslsCellIdO;

#ifdef __cplusplus
}
#endif

#endif
