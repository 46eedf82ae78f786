/*
 * NAME
 *      msgmed - bodies the media manager exchanges with job managers and ASF clients
 *
 * DESCRIPTION
 *      Defined once here for hvmedmgr and its peers; every field is written and read by the
 *      object serialiser from the kind's format.
 *
 *      KIND                        FORMAT                          BODY
 *      MEDMGR_MEDIA_ALLOCATION     b;s;o;o;i;i;I;I;I;i;u;u;i;      MedMgrMediaAllocationO
 *      MEDMGR_REQUEST_TIMEOUT      i;o;                            MedMgrRequestTimeoutO
 *      MEDMGR_REQUEST_PRIORITY     i;i;o;                          MedMgrRequestPriorityO
 *      MEDMGR_ASF2_MOUNT_REQUEST   s;s;i;i;s;o;                    MedMgrAsf2MountRequestO
 *      MEDMGR_ASF2_MOUNT_REPLY     s;i;o;                          MedMgrAsf2MountReplyO
 *
 *      An allocation that fails carries FALSE, the error text, the plug-in's address (when
 *      known) and the result code in its last field; the other fields are zero or null.
 */
#ifndef HV_MESSAGES_MSGMED_H
#define HV_MESSAGES_MSGMED_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedMgrMediaAllocationO {
    int32_t success;     /* b */
    char* text;          /* s: the error text of a failure */
    void* device;        /* o */
    MsgAddressO* plugin; /* o: the plug-in's address from the media request */
    int32_t field5;      /* i */
    int32_t field6;      /* i */
    int64_t field7;      /* I */
    int64_t field8;      /* I */
    int64_t field9;      /* I */
    int32_t field10;     /* i */
    UniqueT field11;     /* u */
    UniqueT field12;     /* u */
    int32_t resultCode;  /* i: 0 to 13 */
} MedMgrMediaAllocationO;

typedef struct MedMgrRequestTimeoutO {
    int32_t seconds; /* i: until the request expires; 0 or less never */
    void* spare;     /* o */
} MedMgrRequestTimeoutO;

typedef struct MedMgrRequestPriorityO {
    int32_t priority; /* i: smaller runs first; 0 or less none */
    int32_t field2;   /* i */
    void* spare;      /* o */
} MedMgrRequestPriorityO;

typedef struct MedMgrAsf2MountRequestO {
    char* devicePath; /* s: the drive's device path; empty for any drive */
    char* machine;    /* s: the machine serving the drive */
    int32_t field3;   /* i */
    int32_t mediaBy;  /* i: 1 by barcode, 2 by volume identifier */
    char* mediaName;  /* s: the barcode or volume identifier */
    void* notify;     /* o: MEDMGR_NOTIFY_ORIGIN of a waiting command-line request, or null */
} MedMgrAsf2MountRequestO;

typedef struct MedMgrAsf2MountReplyO {
    char* deviceName; /* s: the drive's device name */
    int32_t code;     /* i: 0 mounted; 1 to 7 why not */
    void* spare;      /* o */
} MedMgrAsf2MountReplyO;

#ifdef __cplusplus
}
#endif

#endif
