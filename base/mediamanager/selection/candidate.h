/*
 * NAME
 *      candidate - the candidate tree: what could serve a media request in this pass, and the
 *      choice of the best drive and media for it
 *
 * SYNOPSIS
 *      int32_t MedCandidateTreeCreate(TreeO** out);
 *      MedCandidateRootO* MedCandidateTreeReset(TreeO* tree, int32_t drivesOnly, int32_t mediaOnly);
 *      MedCandidateRootO* MedCandidateTreeGetRoot(TreeO* tree);
 *      int32_t MedCandidateTreePopulate(TreeO* tree, TreeNodeO* item, int32_t noMedia, ... routines,
 *                                       void* word);
 *      int32_t MedCandidateFindDrives(TreeO* tree, TreeNodeO* node, ListO* barred,
 *                                     MedMgrMediaRequestO* request, const char* machine, int32_t
 * forceSession, int32_t overrideSession, int32_t availableOnly, int32_t mixedType); int32_t
 * MedCandidateFindSuitableBackupMediaNodes(TreeO* tree, MedMgrMediaRequestO* request, int32_t availableOnly);
 *      int32_t MedCandidateFindCombination(MedMgrDeviceMediaComboO** out, TreeO* tree,
 *                                          MedMgrMediaRequestO* request, int32_t lock, int32_t trace);
 *      ...
 *
 * DESCRIPTION
 *      The tree has one root node (MED_CANDIDATE_ROOT); below it one node per changer, below
 *      those the bays, below each bay its drives (online drives first). Each changer record
 *      keeps the media found in the changer, and, for the request being answered, the drives
 *      and media that passed its searches. Records hold one reference to the device-tree node
 *      they stand for; a media entry holds its candidate bay node when it sits in a drive.
 *
 *      For one request: GetRoot, FindDrives, Find...MediaNodes, FindCombination. The
 *      combination search takes the chosen drive and media (and the bays involved) out of
 *      play for the rest of the pass, and moves the chosen drive's machine to the end of the
 *      drive-host list, so that equal drives on other machines get the next request.
 *
 *      Pair weight: local drive 0x10000000, ordinary (not NDMP) drive 0x8000000, media already
 *      in the drive 0x4000000, empty drive 0x2000000, machine load (15 - busy) x 0x100000
 *      (nothing at 15 busy or more), media weight 0..255.
 *
 *      KIND                   FORMAT                   BODY
 *      MED_CANDIDATE_ROOT     b;b;b;b;b;b;b;b;b;o;b;   MedCandidateRootO
 *      MED_CANDIDATE_CHANGER  o;b;o;o;o;b;             MedCandidateChangerO
 *      MED_CANDIDATE_BAY      o;b;u;i;p;               MedCandidateBayO
 *      MED_CANDIDATE_DRIVE    o;b;b;b;                 MedCandidateDriveO
 *      MED_CANDIDATE_MEDIA    o;o;b;b;i;o;             MedCandidateMediaO
 *
 * DIAGNOSTICS
 *      No search fails with an error: a search that finds nothing answers 0 and leaves the
 *      root's flags saying why. Nothing here changes the device tree.
 */
#ifndef HV_MEDIAMANAGER_CANDIDATE_H
#define HV_MEDIAMANAGER_CANDIDATE_H

#include <stdint.h>

#include "backupfilter.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"
#include "mediamanager/medmedia.h"
#include "mediamanager/mediamgr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedCandidateRootO {
    int32_t bUnknownDrivesPresent;  /* b */
    int32_t bAvailableDrivesOnly;   /* b */
    int32_t bDrivePossibleForTask;  /* b */
    int32_t bDriveAvailableForTask; /* b */
    int32_t bUnknownMediaPresent;   /* b */
    int32_t bAvailableMediaOnly;    /* b */
    int32_t bMediaPossibleForTask;  /* b */
    int32_t bMediaAvailableForTask; /* b */
    int32_t bBothPossibleForTask;   /* b */
    ListO* oActiveDriveMap;         /* o: OBJ_STRING, one entry per busy drive of a machine */
    int32_t bAvailable;             /* b */
} MedCandidateRootO;

typedef struct MedCandidateChangerO {
    TreeNodeO* oChanger;   /* o: device-tree node */
    int32_t bAvailableBay; /* b */
    ListO* oMedia;         /* o: MED_CANDIDATE_MEDIA */
    ListO* oDrivesForTask; /* o: candidate drive nodes */
    ListO* oMediaForTask;  /* o: MED_CANDIDATE_MEDIA */
    int32_t bCanMoveMedia; /* b */
} MedCandidateChangerO;

typedef struct MedCandidateMediaO MedCandidateMediaO;

typedef struct MedCandidateBayO {
    TreeNodeO* oBay;                 /* o: device-tree node */
    int32_t bAvailable;              /* b */
    UniqueT uSession;                /* u: the session of a session lock */
    int32_t lLock;                   /* i: -3 or -8 when session locked, else 0 */
    MedCandidateMediaO* pMediaEntry; /* p: the media in the bay's drive */
} MedCandidateBayO;

typedef struct MedCandidateDriveO {
    TreeNodeO* oDrive;        /* o: device-tree node */
    int32_t bAvailable;       /* b */
    int32_t bLocal;           /* b */
    int32_t bAvailableToTask; /* b */
} MedCandidateDriveO;

struct MedCandidateMediaO {
    TreeNodeO* oMedia;            /* o: device-tree node */
    TreeNodeO* oBay;              /* o: candidate bay node when in a drive, else null */
    int32_t bAvailable;           /* b */
    int32_t bAvailableToTask;     /* b */
    int32_t lWeight;              /* i */
    MedMgrSegmentInfoO* oSegment; /* o: restores: the segment here that ends last */
};

/* MEDMGR_DEVICE_MEDIA_COMBO "o;o;i;o;": device-tree nodes of the chosen pair. */
typedef struct MedMgrDeviceMediaComboO {
    TreeNodeO* oMedia;
    TreeNodeO* oDrive;
    int32_t lWeight;
    MedMgrSegmentInfoO* oSegment;
} MedMgrDeviceMediaComboO;

typedef struct MedCandidatePopulateContext MedCandidatePopulateContext;
/* A population routine: 1 accepts (or goes on), 0 refuses. It gets the candidate node of what
 * it visits: a changer, bay or drive; the media visitors the bay (media in a drive) or the
 * changer (media in a slot or port), with the entry in the context. */
typedef int32_t (*MedCandidateRoutineT)(TreeNodeO* candidate, MedCandidatePopulateContext* context);

struct MedCandidatePopulateContext {
    TreeNodeO* oChanger; /* the restriction, widened to changer, bay and drive */
    TreeNodeO* oBay;
    TreeNodeO* oDrive;
    int32_t bCollectMedia;
    MedCandidateRoutineT changerFilter, changerComplete, bayFilter, bayComplete, driveVisitor, ndmpFilter,
        mediaInBay, mediaInStorage;
    void* pWord; /* the caller's */
    TreeO* oTree;
    MedCandidateMediaO* pMedia; /* the media visitors: the entry being added */
    TreeNodeO* oStorage;        /* ... and the device-tree slot or port holding it */
};

enum {
    MEDCANDIDATE_LOCAL = 0x10000000,
    MEDCANDIDATE_ORDINARY = 0x8000000,
    MEDCANDIDATE_MEDIA_HERE = 0x4000000,
    MEDCANDIDATE_EMPTY_DRIVE = 0x2000000,
    MEDCANDIDATE_MACHINE_STEP = 0x100000
};

/* ---- The tree ---- */
int32_t MedCandidateTreeCreate(TreeO** out);
MedCandidateRootO* MedCandidateTreeReset(TreeO* tree, int32_t availableDrivesOnly,
                                         int32_t availableMediaOnly);
MedCandidateRootO* MedCandidateTreeGetRoot(TreeO* tree);
/* The root record as the last search left it (GetRoot clears the task flags). */
MedCandidateRootO* MedCandidateTreeRootRecord(TreeO* tree);
int32_t MedCandidateTreePopulate(TreeO* tree, TreeNodeO* item, int32_t noMedia,
                                 MedCandidateRoutineT changerFilter, MedCandidateRoutineT changerComplete,
                                 MedCandidateRoutineT bayFilter, MedCandidateRoutineT bayComplete,
                                 MedCandidateRoutineT driveVisitor, MedCandidateRoutineT ndmpFilter,
                                 MedCandidateRoutineT mediaInBay, MedCandidateRoutineT mediaInStorage,
                                 void* word);
void MedCandidateTreeDisplay(TreeO* tree);
int32_t MedCandidateTreeFindChangerNode(TreeNodeO** out, TreeO* tree, TreeNodeO* item);
int32_t MedCandidateActiveDrives(MedCandidateRootO* root, const char* machine);

/* ---- Searches ---- */
int32_t MedCandidateFindDrives(TreeO* tree, TreeNodeO* node, ListO* barred, MedMgrMediaRequestO* request,
                               const char* requiredMachine, int32_t forceSession, int32_t overrideSession,
                               int32_t availableOnly, int32_t mixedType);
int32_t MedCandidateFindSuitableBackupMediaNodes(TreeO* tree, MedMgrMediaRequestO* request,
                                                 int32_t availableOnly);
int32_t MedCandidateFindSuitableRestoreMediaNodes(TreeO* tree, MedMgrMediaRequestO* request, ListO* segments,
                                                  int32_t availableOnly);
int32_t MedUtilCheckNdmpDrive(int32_t* ndmp, int32_t* local, TreeNodeO* drive, int32_t requestType,
                              void* ndmpMedia, int32_t forceLocal, MsgAddressO* requester, ListO* reasons);

/* ---- The best pair ---- */
int32_t MedCandidateFindCombination(MedMgrDeviceMediaComboO** out, TreeO* tree, MedMgrMediaRequestO* request,
                                    int32_t lock, int32_t trace);
int32_t MedCandidateFindDriveForMedia(TreeNodeO** out, TreeO* tree, TreeNodeO* media, int32_t forceLocal,
                                      int32_t overrideSession);
int32_t MedCandidateSelectMedia(TreeO* tree, TreeNodeO* changer, TreeNodeO* media);
int32_t MedCandidateSelectDrive(TreeO* tree, TreeNodeO* changer, TreeNodeO* drive);
int32_t MedCandidateFindOnlineDriveForMedia(TreeNodeO** out, TreeNodeO* candidate, TreeNodeO* media);

/* ---- The drive-host list: machines in the order their drives last got work ---- */
void MedCandidateDriveHostListRebuild(void);
ListO* MedCandidateDriveHostList(void); /* borrowed */
void MedCandidateDriveHostListRelease(void);
/* The machine serving a device-tree drive or NDMP master, or null. */
const char* MedCandidateDriveMachine(TreeNodeO* drive);
/* Whether a list of machine names (OBJ_STRING) holds the name, ignoring case. */
int32_t MedCandidateNameInList(ListO* list, const char* name);
/* The pair weight of a drive from its parts (busy = the machine's active drives). */
int32_t MedCandidateBaseWeight(int32_t local, int32_t ndmp, int32_t empty, int32_t busy);

#ifdef __cplusplus
}

/* What the tie-breaks compare of a pair; a segment end below 0 means no segment. */
struct MedCandidatePairView {
    bool have;
    int32_t weight;
    int64_t segmentEnd;
    bool otherBay; /* the media sits in another bay's drive */
    const char* machine;
    int32_t useCount;
};
/* Whether pair replaces best: weight, then the later segment end, media needing no move, the
 * machine nearer the front of the drive-host list and the bay used less. */
bool MedCandidateBetterPair(const MedCandidatePairView& best, const MedCandidatePairView& pair);
#endif

#endif
