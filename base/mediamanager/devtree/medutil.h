/*
 * NAME
 *      medutil - device-tree lookups, names and item data; the media utilities
 *
 * SYNOPSIS
 *      const char* MedUtilGetItemName(MedMgrItemO* item);
 *      int32_t MedUtilGetDeviceNodeFromDeviceName(TreeNodeO** out, const char* name);
 *      int32_t MedUtilGetMediaData(MedMgrMediaO** out, MedMgrItemO* item);
 *      int32_t MedUtilTimeNow(void);
 *      void    MedUtilDriveUnavailable(TreeNodeO* drive);
 *      void    MedUtilFormatBytes(char* buffer, int32_t size, int64_t count);
 *      ...
 *
 * DESCRIPTION
 *      medutilnames.cpp holds the name tables, display texts, lookups, library options and
 *      the Media record cache kept on media items; medutil.cpp the server time, drive
 *      loss, statistics after a transfer, ACSLS barcode allocation, home slots, reason
 *      lists, cleaning-slot ranges, labelling targets, the media-id map, the privilege check
 *      through the auditor and the number, duration, rate and ratio formats; medutilacsls.cpp
 *      the texts and comparisons of ACSLS drive and cell ids and the lookups by them;
 *      medutiltarget.cpp the devices a backup's target tree admits and the collection of
 *      items by id.
 *
 *      Functions that return a const char* format into a static buffer of their own that
 *      the next call overwrites. Status strings (MedUtilGetBarcodeString and its kin) give
 *      new pool strings the caller frees with MemFree.
 *
 *      The server time comes from the domain's time service through a clock that a test
 *      may replace (MedUtilSetClock): the clock answers 1 when the time service gave the
 *      time and 0 when it fell back to the local clock.
 *
 *      MedMgrRequestRoutineScan records a request for the daemon's next routine scan
 *      (reason and time-out); MedMgrTakeRoutineScanRequest hands it over once.
 */
#ifndef HV_MEDIAMANAGER_MEDUTIL_H
#define HV_MEDIAMANAGER_MEDUTIL_H

#include <stdarg.h>
#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"
#include "devices/medmgrdatabase.h"
#include "mediamanager/mediamgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Server time and the routine-scan request ---- */
typedef int32_t (*MedUtilClockT)(int32_t* out);
MedUtilClockT MedUtilSetClock(MedUtilClockT clock); /* null puts the time service back; gives the old one */
int32_t MedUtilServerTime(int32_t* out);            /* 1 from the time service, 0 local clock */
int32_t MedUtilTimeNow(void);
#define MEDMGR_SCAN_IMMEDIATE 0
void MedMgrRequestRoutineScan(const char* reason, int32_t timeout);
int32_t MedMgrTakeRoutineScanRequest(char* reason, int32_t size); /* 1 when one was pending */

/* ---- Name tables ---- */
const char* MedUtilMediaStatusName(int32_t status);
const char* MedUtilDeviceTypeName(int32_t itemClass);
const char* MedUtilBatchLockName(int32_t lock);
const char* MedUtilItemKindName(int32_t kind);
int32_t MedUtilGetBarcodeString(char** out, MedMgrItemO* item);
int32_t MedUtilLibraryStatusString(char** out, MedMgrItemO* item);
int32_t MedUtilDriveStatusString(char** out, MedMgrItemO* item);
void MediaUtilSetMediaItemName(MedMgrItemO* item, int32_t status);

/* ---- Item names and texts ---- */
int32_t MedUtilSetItemName(MedMgrItemO* item, const char* name);
const char* MedUtilGetItemName(MedMgrItemO* item);
void MedUtilSetItemOwnName(MedMgrItemO* item, const char* name);
void MedUtilSetItemText(MedMgrItemO* item, const char* text);
const char* MedUtilDescribeMediaItem(MedMgrItemO* item);
const char* MedUtilBackupDescription(MedMgrBackupRecordO* record);
const char* MedUtilNodeDisplayName(TreeNodeO* node);
const char* MedUtilChangerPrefix(TreeNodeO* node);

/* ---- Lookups ---- */
int32_t MedUtilGetMediaNodeFromMediaLabel(TreeNodeO** out, const char* label);
int32_t MedUtilGetMediaNodeFromBarcode(TreeNodeO** out, const char* barcode);
int32_t MedUtilFindMediaNodeByVolumeId(TreeNodeO** out, TreeNodeO* start, const char* volumeId);
int32_t MedUtilGetLibraryNodeFromLibraryName(TreeNodeO** out, const char* name);
int32_t MedUtilGetBayNodeFromLibraryAndBayName(TreeNodeO** out, const char* library, const char* bay);
int32_t MedUtilGetMediaNodeFromLibraryNameAndSlotNumber(TreeNodeO** out, const char* library, int32_t slot);
int32_t MedUtilGetDeviceNodeFromDeviceName(TreeNodeO** out, const char* name);
int32_t MedUtilGetDeviceNodeFromDevicePosition(TreeNodeO** out, const char* library, int32_t position);
int32_t MedUtilFindStorageByElementAddress(TreeNodeO** out, TreeNodeO* node, int32_t address);
int32_t MedUtilFindBayByElementAddress(TreeNodeO** out, TreeNodeO* changer, int32_t number);
int32_t MedUtilFindMediaTreeNodeByMid(TreeNodeO** out, const UniqueT* mid);
int32_t MedUtilFindMediaItemByMid(MedMgrItemO** out, const UniqueT* mid);
int32_t MedUtilFindMediaNodeForMid(TreeNodeO** out, const UniqueT* mid);
int32_t MedUtilFindHolderOfMid(TreeNodeO** out, TreeNodeO* start, const UniqueT* mid);
int32_t MedMgrNodeContainingMid(TreeNodeO** out, TreeNodeO* start, const UniqueT* mid);
int32_t MedUtilFindTreeNodeGivenGuiPath(TreeNodeO** out, ListO* guiPath);
int32_t MedUtilNodeIsChildOfNode(TreeNodeO* ancestor, TreeNodeO* node);
int32_t MedUtilItemIdIsChildOfNode(TreeNodeO** out, TreeNodeO* node, const UniqueT* itemId);
int32_t MedUtilFindMediaNode(TreeNodeO** out, TreeNodeO* node, int32_t mask);
int32_t MedUtilFindOnlineDriveInBay(TreeNodeO** out, TreeNodeO* node);
int32_t MedUtilFindUnlockedOnlineDrive(TreeNodeO** out, TreeNodeO* node);
int32_t MedUtilFindChangerBySender(TreeNodeO** out, void* message);
int32_t MedUtilFindChangerNodeForItem(TreeNodeO** out, MedMgrItemO* changer);
int32_t MedUtilIsMediaWriteProtected(int32_t* out, const UniqueT* mid);
int32_t MedUtilCountDrivesOnMachine(const char* machine);
int32_t MedUtilNodeInAcslsLibrary(TreeNodeO* node);
int32_t MedUtilDriveIsUp(TreeNodeO* node);
int32_t MedUtilDriveIsOnline(TreeNodeO* node);
int32_t MedUtilDeviceIsLocked(TreeNodeO* node);
int32_t MedUtilStringObjectEquals(void* text, void* item);
/* The first extension of the kind in the list, borrowed from the list; null when none. */
void* MedUtilExtension(ListO* list, uint32_t kind);

/* ---- Library options and media classes ---- */
int32_t MedUtilDoNotOverlapCommands(TreeNodeO* node);
int32_t MedUtilAutomaticCleaningSupported(TreeNodeO* changer);
int32_t MedUtilNodeAutomaticCleaning(TreeNodeO* node);
int32_t MedUtilGetLabelFormat(TreeNodeO* node, int32_t format);
int32_t MedUtilGetDriveMediaType(int32_t* out, DevMgrDevFdO* devFd);
int32_t MedUtilChangerDriveMediaType(TreeNodeO* node, int32_t dflt);
TreeNodeO* MedUtilChangerOf(TreeNodeO* node); /* the top-level node above a node */

/* ---- Change count and cached Media records ---- */
void MedUtilDeviceTreeChanged(void);
int32_t MedUtilDeviceTreeChangeCount(void);
int32_t MedUtilGetMediaData(MedMgrMediaO** out, MedMgrItemO* item);
int32_t MedUtilUpdateMediaData(MedMgrItemO* item, MedMgrMediaO* record);
int32_t MedUtilNewMediaData(MedMgrItemO* item, MedMgrMediaO* record);
void MedUtilForgetMediaData(MedMgrItemO* item);
int32_t MedUtilDeleteMediaData(MedMgrItemO* item);
int32_t MedUtilDeleteMediaByMid(const UniqueT* mid);

/* ---- Drive loss, statistics, allocation ---- */
void MedUtilDriveUnavailable(TreeNodeO* drive);
int32_t MedUtilUpdateMediaStatistics(MedMgrMediaO* record, DevMgrDataTransferCompleteO* result,
                                     int32_t write);
int32_t MedUtilUpdateDriveStatistics(TreeNodeO* drive, DevMgrDataTransferCompleteO* result, int32_t write,
                                     int32_t uses);
int32_t MedUtilAllocateMedia(TreeNodeO* node, const char* barcode);
int32_t MedUtilFreeAllocatedMedia(TreeNodeO* node, const char* barcode);
int32_t MedUtilAddSlotElement(TreeNodeO* changer, MedMgrAllocatedMediaO* record, int32_t numberWidth);

/* ---- Home slots, reasons, ranges, labelling ---- */
int32_t MedUtilFindHomeSlot(TreeNodeO** out, TreeNodeO* node, int32_t mask);
void MedUtilReleaseHomeSlot(TreeNodeO* media);
int32_t MedUtilSlotIsReserved(TreeNodeO* node);
void MedUtilAddReason(ListO* list, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* An element as the range test sees it: its type (2 a storage slot), number, barcode state. */
typedef struct MedUtilElementT {
    int32_t type;
    int32_t number;
    int32_t barcodeState;
} MedUtilElementT;
int32_t MedUtilSlotInRangeList(ListO* ranges, const MedUtilElementT* element);
int32_t MediaUtilFindLabelingNodes(char** reason, TreeNodeO** storage, TreeNodeO** media, ListO* guiPath);

/* ---- Media-id map ---- */
MedMgrMidMapO* MedUtilMediaMapNew(void);
int32_t MedUtilMediaMapSize(MedMgrMidMapO* map);
int32_t MedUtilMediaMapAdd(MedMgrMidMapO* map, const UniqueT* mid, int32_t findNode, int32_t readRecord);
int32_t MedUtilMediaMapRemove(MedMgrMidMapO* map, const UniqueT* mid);
int32_t MedUtilMediaMapLocateNodes(MedMgrMidMapO* map);
int32_t MedUtilMediaMapGetNode(TreeNodeO** out, MedMgrMidMapO* map, const UniqueT* mid);
int32_t MedUtilMediaMapGetMedia(MedMgrMediaO** out, MedMgrMidMapO* map, const UniqueT* mid);

/* ---- Privilege check, ACSLS ids and the lookups by them ---- */
int32_t MedUtilCheckPrivilege(MsgMessageO* message, const char* privilege);
const char* MedUtilFormatAcslsId(void* id); /* an ACSLS_DRIVE_ID or ACSLS_CELL_ID */
void MedUtilFormatAcslsCell(char* buffer, int32_t size, AcslsCellIdO* cell);
int32_t MedUtilDriveIdEqual(void* a, void* b); /* two ACSLS_DRIVE_IDs */
int32_t MedUtilCellIdEqual(void* a, void* b);  /* two ACSLS_CELL_IDs */
int32_t MedUtilFindBayByDeviceAddress(TreeNodeO** out, TreeNodeO* changer, void* driveId);
int32_t MedUtilFindStorageByCellAddress(TreeNodeO** out, TreeNodeO* node, void* cellId);

/* ---- Target device matching ---- */
/* The drive check the caller runs on every drive the target admits. */
typedef void (*MedUtilDriveCheckT)(void* cookie, TreeNodeO* drive);
typedef struct MedUtilTargetContextT {
    TreeO* targetTree;             /* TREE of GUI_TREE_DATA; null admits every device */
    TreeNodeO* only;               /* a changer, bay or drive to check alone, or null */
    MedUtilDriveCheckT driveCheck; /* handed each admitted drive */
    void* cookie;                  /* for driveCheck */
    TreeNodeO* entry;              /* walk state: the target entry of the bay being entered */
    int32_t done;                  /* walk state: the one named device has been checked */
} MedUtilTargetContextT;
int32_t MedUtilCheckChanger(TreeNodeO* changer, MedUtilTargetContextT* context); /* 0: stop the walk */
int32_t MedUtilCheckBay(TreeNodeO* bay, MedUtilTargetContextT* context);
/* Walk steps (context, node) for MedDevTreeWalkChangers, MedDevTreeWalkBays, MedDevTreeWalkDrives. */
int32_t MedUtilCheckChangerStep(void* context, TreeNodeO* changer);
int32_t MedUtilCheckBayStep(void* context, TreeNodeO* bay);
int32_t MedUtilCheckDriveStep(void* context, TreeNodeO* drive);

/* ---- Candidate search: items whose id is in a list ---- */
typedef struct MedUtilIdMatchT {
    ListO* ids;    /* OBJ_UNIQUE (or MEDMGR_ITEM, by its item id) elements */
    ListO* result; /* MEDMGR_ITEMs whose item id is in ids, in walk order */
} MedUtilIdMatchT;
int32_t MedUtilCollectMatchingIds(void* context, TreeNodeO* node); /* a walk step; always 1 */

/* ---- Formats ---- */
void MedUtilFormatBytes(char* buffer, int32_t size, int64_t count);
void MedUtilFormatDuration(char* buffer, int32_t size, int32_t seconds);
void MedUtilFormatRate(char* buffer, int32_t size, int64_t bytes, int32_t seconds);
void MedUtilFormatCompressionRatio(char* buffer, int32_t size, int32_t ratio);

#ifdef __cplusplus
}

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/* MedUtilAllocation - MedUtilAllocateMedia for many barcodes of one changer in a row (a range of
 * labels): the same steps, traces and records per barcode, with the changer's volume map and the
 * media barcodes of the whole tree looked up in sets made on the first call and kept in step with
 * what the run adds. Valid while nothing but the run changes the map or the tree's media. */
class MedUtilAllocation {
public:
    explicit MedUtilAllocation(TreeNodeO* node) : node_(node) {}
    int32_t Allocate(const char* barcode);

private:
    TreeNodeO* node_;
    bool indexed_ = false;
    std::unordered_set<std::string> mapped_; /* the Barcode fields of the volume map's records */
    std::unordered_set<std::string> inTree_; /* the barcodes of the tree's media items */
};

/* MedUtilFreeing - MedUtilFreeAllocatedMedia for many barcodes of one changer in a row: the same
 * steps and records per barcode, with the records of the changer's volume map found through an
 * index of the map's nodes by barcode made on the first call and kept in step with what the run
 * removes. Valid while nothing but the run changes the map. */
class MedUtilFreeing {
public:
    explicit MedUtilFreeing(TreeNodeO* node) : node_(node) {}
    int32_t Free(const char* barcode);

private:
    struct Nodes {
        std::vector<ListNodeO*> nodes; /* in the map's order */
        size_t next = 0;               /* the first still in the map */
    };
    TreeNodeO* node_;
    bool indexed_ = false;
    std::unordered_map<std::string, Nodes> mapped_;
};
#endif

#endif
