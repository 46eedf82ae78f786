/*
 * NAME
 *      msgaudadmin - the bodies of the auditor's user administration requests and replies
 *
 * DESCRIPTION
 *      The user details, memberships, privileges and notification requests (4005 to 4056),
 *      their replies and the privilege entries their lists hold, as the auditor serves them and the
 * administration GUI sends and reads them. Each comment gives the body's field format.
 */
#ifndef HV_MESSAGES_MSGAUDADMIN_H
#define HV_MESSAGES_MSGAUDADMIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* AUD_PRIVILEGE_SPEC "s;s;": one privilege. */
typedef struct AudPrivilegeSpecO {
    char* name;        /* s: upper-case name, compared case-sensitively */
    char* description; /* s */
} AudPrivilegeSpecO;

/* Replies "b;s;o;": success; error text; spare. */
typedef struct AudAdminResultO {
    int32_t success;
    char* error;
    void* spare;
} AudAdminResultO;

/* Requests "i;o;": UID; spare. */
typedef struct AudUidRequestO {
    int32_t uid;
    void* spare;
} AudUidRequestO;

/* AUD_USER_DETAILS "s;i;s;s;s;s;s;s;s;s;s;s;s;o;" */
typedef struct AudUserDetailsO {
    char* account;
    int32_t uid;
    char* fields[11]; /* the record's fields 5 to 15 */
    void* spare;
} AudUserDetailsO;

/* AUD_GET_USER_DETAILS_RESPONSE, AUD_GET_USER_PRIVILEGES_RESPONSE and
 * AUD_GET_USER_NOTIFICATION_RESPONSE "b;s;o;o;" */
typedef struct AudAdminGetResponseO {
    int32_t success;
    char* error;
    void* object;
    void* spare;
} AudAdminGetResponseO;

/* AUD_SET_USER_DETAILS_REQUEST "i;o;o;" */
typedef struct AudSetUserDetailsRequestO {
    int32_t uid;
    AudUserDetailsO* details;
    void* spare;
} AudSetUserDetailsRequestO;

/* AUD_USER_MEMBERSHIPS "o;o;b;b;b;o;" */
typedef struct AudUserMembershipsO {
    void* clientGroups;
    void* mediaGroups;
    int32_t allClientGroups;
    int32_t allMediaGroups;
    int32_t localAccessOnly;
    void* spare;
} AudUserMembershipsO;

/* AUD_GET_USER_MEMBERSHIPS_RESPONSE "b;o;s;o;" */
typedef struct AudGetUserMembershipsResponseO {
    int32_t success;
    AudUserMembershipsO* memberships;
    char* error;
    void* spare;
} AudGetUserMembershipsResponseO;

/* AUD_USER_PRIVILEGES "o;b;i;b;i;b;o;" */
typedef struct AudUserPrivilegesO {
    void* privileges;
    int32_t allPrivileges;
    int32_t mediaQuota;
    int32_t infiniteMedia;
    int32_t jobQuota;
    int32_t infiniteJobs;
    void* spare;
} AudUserPrivilegesO;

/* The set requests of memberships, privileges and notification "i;o;": UID, then the object. */
typedef struct AudUidObjectRequestO {
    int32_t uid;
    void* object;
} AudUidObjectRequestO;

#ifdef __cplusplus
}
#endif

#endif
