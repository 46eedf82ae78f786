/*
 * NAME
 *      mixedmedia - drive types and media types of a library, and which fit together
 *
 * SYNOPSIS
 *      int32_t MedMgrMixedMediaInitialize(MedMgrMixedMediaContextO** out, MedMgrItemO* changer);
 *      void    MedMgrMixedMediaSetTypeLists(MedMgrMixedMediaContextO* context, MedMgrItemO* changer);
 *      void    MedMgrMixedMediaSetBayTypeAll(TreeNodeO* changer, MedMgrMixedMediaContextO* context);
 *      void    MedMgrMixedMediaSetSlotTypeAll(TreeNodeO* changer);
 *      int32_t MedMgrMixedMediaIsMediaCompatableWithDriveType(MedMgrItemO* media, TreeNodeO* changer,
 *                                                              int32_t driveType);
 *      ...
 *
 * DESCRIPTION
 *      The section "Mixed Media" of a robot changer's device stanza has three keys, each a
 *      text of entries separated by ";" or line ends:
 *          "DriveTypes"  drive-type = media-type, media-type ...   ("#" starts a comment)
 *          "Slots"       media-type = [P]first[-last]              (P: entry/exit ports)
 *          "Drives"      drive-type = first[-last]                 (bays)
 *      Names before "=" are lower-cased on reading, blanks before the "=" dropped; while
 *      reading, names compare ignoring case and keep the spelling first met. Drive and media
 *      types are numbered apart, 1, 2, ... in the order first met: DriveTypes (drive name,
 *      then its media), then Slots, then Drives.
 *
 *      A DriveTypes entry that a ";" or a line end cuts inside its name, or that has nothing
 *      after "=", refuses the whole configuration; a bad Slots or Drives entry only ends that
 *      list. From the context the changer gets two local lists (drive types with the media
 *      they take, media types with the drives that take them); a changer is configured for
 *      mixed media when its media-type list is not empty.
 *
 *      Item types (lMixedType; a bay's drive type lives in lSuspectBy): 1 and up a type
 *      number, -1 unknown, -2 no mixed media (anything goes), -3 as -1.
 *
 *      KIND                                   FORMAT          BODY
 *      MEDMGR_MIXED_MEDIA_CONTEXT             b;o;o;o;o;o;    MedMgrMixedMediaContextO
 *      MEDMGR_MIXED_MEDIA_SLOT                i;i;b;i;        MedMgrMixedMediaSlotO
 *      MEDMGR_MIXED_MEDIA_DRIVE               i;o;            MedMgrMixedMediaDriveO
 *      MEDMGR_MIXED_MEDIA_DRIVE_TYPE_DRIVES   i;i;i;          MedMgrMixedMediaDriveRangeO
 *      MEDMGR_MIXED_MEDIA_TYPE                i;s;            MedMgrMixedMediaTypeO
 *      MEDMGR_MIXED_MEDIA_DATA_DRIVE          i;s;o;          MedMgrMixedMediaDataO
 *      MEDMGR_MIXED_MEDIA_DATA_MEDIA          i;s;o;          MedMgrMixedMediaDataO
 *      MEDMGR_IMPORT_TYPE_EXT                 b;i;            MedMgrImportTypeExtO
 *
 * DIAGNOSTICS
 *      A parse error of DriveTypes is traced at ALWAYS level. The bay pass called without a
 *      bay or a context is an internal error and crashes the process.
 */
#ifndef HV_MEDIAMANAGER_MIXEDMEDIA_H
#define HV_MEDIAMANAGER_MIXEDMEDIA_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "mediamanager/mediamgr.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MEDMGR_MIXED_UNKNOWN = -1, MEDMGR_MIXED_NONE = -2, MEDMGR_MIXED_DISABLED = -3 };

typedef struct MedMgrMixedMediaContextO {
    int32_t bMixed;      /* b: at least one DriveTypes entry was read */
    ListO* oSlots;       /* o: MEDMGR_MIXED_MEDIA_SLOT */
    ListO* oDrives;      /* o: MEDMGR_MIXED_MEDIA_DRIVE */
    ListO* oDriveRanges; /* o: MEDMGR_MIXED_MEDIA_DRIVE_TYPE_DRIVES */
    ListO* oDriveNames;  /* o: MEDMGR_MIXED_MEDIA_TYPE */
    ListO* oMediaNames;  /* o: MEDMGR_MIXED_MEDIA_TYPE */
} MedMgrMixedMediaContextO;

typedef struct MedMgrMixedMediaSlotO {
    int32_t lFirst;
    int32_t lLast;
    int32_t bPort; /* b: an entry/exit port range */
    int32_t lType; /* media type number */
} MedMgrMixedMediaSlotO;

typedef struct MedMgrMixedMediaDriveO {
    int32_t lType; /* drive type number */
    ListO* oMedia; /* o: OBJ_INTEGER media type numbers, as listed */
} MedMgrMixedMediaDriveO;

typedef struct MedMgrMixedMediaDriveRangeO {
    int32_t lFirst;
    int32_t lLast;
    int32_t lType; /* drive type number */
} MedMgrMixedMediaDriveRangeO;

typedef struct MedMgrMixedMediaTypeO {
    int32_t lNumber;
    char* pszName;
} MedMgrMixedMediaTypeO;

/* A changer-list entry: a drive type with the media types it takes, or a media type with the
 * drive types that take it. */
typedef struct MedMgrMixedMediaDataO {
    int32_t lNumber;
    char* pszName;
    ListO* oTypes; /* o: OBJ_INTEGER */
} MedMgrMixedMediaDataO;

typedef struct MedMgrImportTypeExtO {
    int32_t bFlag;
    int32_t lType;
} MedMgrImportTypeExtO;

/* ---- Reading the configuration and typing the items ---- */
int32_t MedMgrMixedMediaInitialize(MedMgrMixedMediaContextO** out, MedMgrItemO* changer);
void MedMgrMixedMediaSetTypeLists(MedMgrMixedMediaContextO* context, MedMgrItemO* changer);
void MedMgrMixedMediaSetBayTypeAll(TreeNodeO* changer, MedMgrMixedMediaContextO* context);
void MedMgrMixedMediaSetSlotTypeAll(TreeNodeO* changer);
/* Initialise, type lists and bays (and slots first when slots is set), in the documented order. */
int32_t MedMgrMixedMediaApplyToChanger(TreeNodeO* changer, int32_t slots);
void MedMgrMixedMediaAddDriveType(MedMgrItemO* changer, MedMgrMixedMediaDataO* entry);
void MedMgrMixedMediaAddMediaType(MedMgrItemO* changer, MedMgrMixedMediaDataO* entry);

/* ---- Questions ---- */
int32_t MedMgrMixedMediaIsMediaCompatableWithDriveType(MedMgrItemO* media, TreeNodeO* changer,
                                                       int32_t driveType);
int32_t MedMgrMixedMediaDefaultTypeForBay(int32_t* out, TreeNodeO* bay);
int32_t MedMgrMixedMediaTypeForItem(TreeNodeO* node);
MedMgrMixedMediaDataO* MedMgrMixedMediaGetDriveTypeData(MedMgrItemO* changer, MedMgrItemO* bay);
MedMgrMixedMediaDataO* MedMgrMixedMediaGetSlotTypeData(MedMgrItemO* changer, MedMgrItemO* storage);
MedMgrMixedMediaDataO* MedMgrMixedMediaGetMediaTypeData(MedMgrItemO* changer, MedMgrItemO* media);
ListO* MedMgrMixedMediaDriveSupportedMedia(MedMgrItemO* changer, MedMgrItemO* bay); /* borrowed */
int32_t MedMgrMixedMediaTypeInList(ListO* list, int32_t type);
int32_t MedMgrMixedMediaSetBayDriveTypeByName(MedMgrItemO* bay, MedMgrItemO* changer, const char* name);
int32_t MedMgrMixedMediaFindMediaTypeByName(int32_t* out, MedMgrItemO* changer, const char* name);
int32_t MedMgrMixedMediaFindSlotForType(TreeNodeO** out, TreeNodeO* changer, int32_t type);
int32_t MedMgrMixedMediaIsConfigured(TreeNodeO* node);

/* ---- The entry/exit port's type and item resets ---- */
int32_t MedMgrMixedMediaSetPortMediaType(MedMgrItemO* changer, int32_t type, int32_t flag);
void MedMgrMixedMediaClearPortMediaType(MedMgrItemO* changer);
int32_t MedMgrMixedMediaApplyPortMediaType(MedMgrItemO* media, MedMgrItemO* changer);
int32_t MedMgrMixedMediaPortAcceptsType(MedMgrItemO* port, int32_t type);
void MedMgrMixedMediaResetItemTypes(MedMgrItemO* item);
int32_t MedMgrMixedMediaGetBayDriveType(MedMgrItemO* item);
int32_t MedMgrMixedMediaSetBayDriveType(MedMgrItemO* item, int32_t type);

#ifdef __cplusplus
}
#endif

#endif
