/*
 * NAME
 *      medcli - the media manager's command-line requests: dispatch, the privilege gate,
 *      targets and replies, and the device operations a command-line tool asks for
 *
 * SYNOPSIS
 *      void    MedMgrCliHandleRequest(MsgMessageO* message);                            6294
 *      int32_t MedMgrCliCheckPrivilege(const char** text, MsgMessageO* message);
 *      int32_t MedMgrCliFindTargetNode(TreeNodeO** out, CliRequestO* request);
 *      int32_t MedMgrCliRegisterKinds(void);
 *      int32_t MedMethodDriveSerialNumbers(const char** text, TreeNodeO* node, int32_t check);
 *      int32_t MedMethodSyncSiloMedia(const char** text, TreeNodeO* node);
 *      int32_t MedMgrCliLabelMediaItem(const char** text, const char* label, const char* group,
 *                                      const char* location, TreeNodeO* media, void* notify);
 *      int32_t MedMgrCliBulkBlankPassword(void* given);
 *
 * DESCRIPTION
 *      A tool's request (CLI_REQUEST: target, specifier type, kind, wait) reaches the media
 *      manager on the command-line proxy's channel, which carries the user's logon. Every
 *      known kind is answered at once with one CLI_REPLY (6295): success, the user's text,
 *      the kind answered, more to follow. When the tool waits and the operation was
 *      started, the immediate answer says "Waiting for ..." with more to follow set, and
 *      the operation carries a MEDMGR_NOTIFY_ORIGIN whose prepared reply the batch engine
 *      sends when the work ends. A body of another kind and an unknown request kind are
 *      traced and left unanswered; the tool's own time-out ends its wait.
 *
 *      Every kind first needs "USER_ALLOWED_CLI_TOOLS"; a refusal is the only text and
 *      nothing starts. The kind's own privilege follows.
 *
 *      Targets by specifier type: 1 barcode, 2 media label, 3 CLI_LIB_SLOT_SPEC, 4 library
 *      name (or, for the port closes, a CLI_CLOSE_EE_PORT_REQUEST), 5 CLI_DEVICE_SPEC (drive
 *      -1: by device name, else by position), 6 the request parameter object's 4th field
 *      with its 5th field as the type (applied once: drive and bay targets are read from
 *      the indirect target too), 8 CLI_BULK_BLANK_MEDIA_REQUEST, 11 CLI_BAY_SPEC.
 *
 *      MedMethodDriveSerialNumbers checks (check 1) or updates the serial numbers of every
 *      drive of a library or of one bay; a bay in use is skipped with a log line and the
 *      answer is still 1. MedMethodSyncSiloMedia queues the silo synchronisation of an
 *      ACSLS library.
 *
 *      Scan (7) queues a scan of unknown or valid media when a drive of its library can take
 *      it. Label (10) goes through the media properties update (MedMgrCliLabelMediaItem):
 *      used media keeps its label and group, a medium of no fixed format is relabelled in
 *      the library's default, and media in no library may only have its location changed (a
 *      change that has no final reply). Bulk blank (9) needs BLANK_MEDIA and the master or
 *      root password (MedMgrCliBulkBlankPassword), blanks the library's blankable media whose
 *      label is the pattern, or starts with it when it ends in "*" (every one with the
 *      blank-all flag), leaving media of groups the user may not reach unlocked; a waiting
 *      tool hears once more per medium, the last reply marked final. Blank and re-use refuse
 *      WORM media, and blank write-protected media, as the GUI does.
 *
 *      KIND                          FORMAT              FIELDS
 *      CLI_REQUEST                   o;i;i;b;o;          target, specifier, kind, wait, spare
 *      CLI_REPLY                     b;o;i;i;b;o;o;      success, text, 0, kind, more, result, null
 *      CLI_LIB_SLOT_SPEC             i;o;                slot number, library name
 *      CLI_DEVICE_SPEC               i;o;                drive number, device name
 *      CLI_BAY_SPEC                  s;s;                library name, bay name
 *      CLI_CLOSE_EE_PORT_REQUEST     o;o;                library name, media type
 *      CLI_BULK_BLANK_MEDIA_REQUEST  o;o;o;o;            library, pattern, password, extensions
 *      CLI_LABEL_REQUEST             o;o;o;o;i;          label, group, location, target, type
 *      CLI_DRIVE_STATUS              s;s;s;s;s;i;i;o;    machine, library, drive, media, status,
 *                                                        block size, buffer size, null
 */
#ifndef HV_MEDIAMANAGER_MEDCLI_H
#define HV_MEDIAMANAGER_MEDCLI_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "messages/msgcli.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Request kinds (3rd field of CLI_REQUEST). */
enum {
    MMGR_CLI_CLOSE_DOOR = 1,
    MMGR_CLI_OPEN_DOOR = 2,
    MMGR_CLI_OPEN_EE_PORT = 3,
    MMGR_CLI_CLOSE_EE_PORT = 4,
    MMGR_CLI_CLOSE_EE_PORT_WITH_CLEANING_MEDIA = 5,
    MMGR_CLI_DEVICE_EJECT = 6,
    MMGR_CLI_SCAN_MEDIA = 7,
    MMGR_CLI_BLANK_MEDIA = 8,
    MMGR_CLI_BULK_BLANK_MEDIA = 9,
    MMGR_CLI_LABEL_MEDIA = 10,
    MMGR_CLI_EXPORT_MEDIA = 11,
    MMGR_CLI_REUSE_MEDIA = 12,
    MMGR_CLI_ASF_LOAD_MEDIA = 13,
    CLI_ASF_RELEASE_DRIVE = 14,
    CLI_UPDATE_SERIAL_NUMBER = 22,
    CLI_CHECK_SERIAL_NUMBER = 23,
    CLI_SYNC_SILO_MEDIA = 24,
    CLI_LIST_STATUS = 25
};

/* Target specifier types (2nd field of CLI_REQUEST). */
enum {
    CLI_MEDIA_TARGET_SPECIFIER_BARCODE_ID = 1,
    CLI_MEDIA_TARGET_SPECIFIER_MEDIA_LABEL_ID = 2,
    CLI_MEDIA_TARGET_SPECIFIER_LIBRARY_SLOT_ID = 3,
    CLI_MEDIA_TARGET_SPECIFIER_DEVICE_CHANGER_ID = 4,
    CLI_MEDIA_TARGET_SPECIFIER_DEVICE_DRIVE_ID = 5,
    CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST = 6,
    CLI_MEDIA_TARGET_SPECIFIER_BULK_BLANK_MEDIA_ID = 8,
    CLI_MEDIA_TARGET_SPECIFIER_BAY_ID = 11
};

/* CLI_REQUEST and CLI_REPLY are the command line's own bodies: CliRequestO and CliReplyO of
 * messages/msgcli.h (the request's object is the target or the kind's parameters; the reply's
 * result the kind's result) */

/* CLI_LIB_SLOT_SPEC "i;o;" */
typedef struct MedMgrCliLibSlotSpecO {
    int32_t slot;  /* i */
    void* library; /* o: OBJ_STRING */
} MedMgrCliLibSlotSpecO;

/* CLI_DEVICE_SPEC "i;o;" */
typedef struct MedMgrCliDeviceSpecO {
    int32_t drive; /* i: -1 finds by name */
    void* name;    /* o: OBJ_STRING */
} MedMgrCliDeviceSpecO;

/* CLI_BAY_SPEC "s;s;" */
typedef struct MedMgrCliBaySpecO {
    char* library; /* s */
    char* bay;     /* s */
} MedMgrCliBaySpecO;

/* CLI_CLOSE_EE_PORT_REQUEST "o;o;" */
typedef struct MedMgrCliCloseEEPortRequestO {
    void* library;   /* o: OBJ_STRING */
    void* mediaType; /* o: OBJ_STRING */
} MedMgrCliCloseEEPortRequestO;

/* CLI_BULK_BLANK_MEDIA_REQUEST "o;o;o;o;" */
typedef struct MedMgrCliBulkBlankRequestO {
    void* library;    /* o: OBJ_STRING */
    void* pattern;    /* o: OBJ_STRING */
    void* password;   /* o: OBJ_STRING, stored form */
    ListO* extension; /* o: LIST, its first item the blank-all OBJ_BOOLEAN */
} MedMgrCliBulkBlankRequestO;

/* CLI_LABEL_REQUEST "o;o;o;o;i;" */
typedef struct MedMgrCliLabelRequestO {
    void* label;       /* o: OBJ_STRING or null */
    void* group;       /* o: OBJ_STRING or null */
    void* location;    /* o: OBJ_STRING or null */
    void* target;      /* o: the media target */
    int32_t specifier; /* i: its specifier type */
} MedMgrCliLabelRequestO;

/* CLI_DRIVE_STATUS "s;s;s;s;s;i;i;o;" */
typedef struct MedMgrCliDriveStatusO {
    char* machine;      /* s */
    char* library;      /* s: null for a stand-alone drive */
    char* drive;        /* s */
    char* mediaStatus;  /* s */
    char* driveStatus;  /* s */
    int32_t blockSize;  /* i */
    int32_t bufferSize; /* i */
    void* spare;        /* o */
} MedMgrCliDriveStatusO;

void MedMgrCliHandleRequest(MsgMessageO* message);
int32_t MedMgrCliCheckPrivilege(const char** text, MsgMessageO* message);
int32_t MedMgrCliFindTargetNode(TreeNodeO** out, CliRequestO* request);
int32_t MedMgrCliRegisterKinds(void);

int32_t MedMethodDriveSerialNumbers(const char** text, TreeNodeO* node, int32_t check);
int32_t MedMethodBaySerialNumber(void* check, TreeNodeO* bay);
int32_t MedMethodDriveIsLocked(void* busy, TreeNodeO* drive);
int32_t MedMethodSyncSiloMedia(const char** text, TreeNodeO* node);
/* Labels the media item (new label, group, location, each null for no change) through the
 * media properties update: used media keeps its label and group, and may only move; 1 when
 * the update went, else 0 with the reason in *text. */
int32_t MedMgrCliLabelMediaItem(const char** text, const char* label, const char* group, const char* location,
                                TreeNodeO* media, void* notify);
/* Whether the password of a bulk blank (an OBJ_STRING in the stored form under the runtime's
 * default key) is the master password of security.cfg (unless [Security] "Disabled") or the
 * machine's root password; 1 or 0, the reason never told. */
int32_t MedMgrCliBulkBlankPassword(void* given);

#ifdef __cplusplus
}
#endif

#endif
