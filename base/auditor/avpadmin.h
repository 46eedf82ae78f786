/*
 * NAME
 *      avpadmin - administration of user accounts: the USER_ADMIN requests, the media and
 *      job quota questions of local processes, and the user list's GUI actions
 *
 * SYNOPSIS
 *      int32_t AudAddUserHandler(MsgMessageO* message, void* cookie);             4005
 *      int32_t AudGetUserDetailsHandler(MsgMessageO* message, void* cookie);      4009
 *      int32_t AudSetUserDetailsHandler(MsgMessageO* message, void* cookie);      4011
 *      int32_t AudGetUserMembershipsHandler(MsgMessageO* message, void* cookie);  4013
 *      int32_t AudSetUserMembershipsHandler(MsgMessageO* message, void* cookie);  4015
 *      int32_t AudGetUserPrivilegesHandler(MsgMessageO* message, void* cookie);   4025
 *      int32_t AudSetUserPrivilegesHandler(MsgMessageO* message, void* cookie);   4027
 *      int32_t AudGetUserNotificationHandler(MsgMessageO* message, void* cookie); 4054
 *      int32_t AudSetUserNotificationHandler(MsgMessageO* message, void* cookie); 4056
 *      int32_t AudGetUserMediaInfoHandler(MsgMessageO* message, void* cookie);    4084
 *      int32_t AudGetUserJobQuotaHandler(MsgMessageO* message, void* cookie);     4086
 *      int32_t AudIsOwnAccount(MsgMessageO* message, int32_t uid);
 *      void AudListUsersAction / AudRemoveUserAction / AudSetPasswordAction /
 *           AudShowUserInfoAction / AudResetPasswordAction (AudDoActionO*, MsgMessageO*)
 *
 * DESCRIPTION
 *      Every request that shows or changes an account needs USER_ADMIN on the channel the
 *      message came over and gets exactly one reply. The media-information and job-quota
 *      questions are answered only for processes of this machine; others get no reply.
 *      A user's notification profile that names a script by an absolute path or through a
 *      ".." component is refused, as the global profile is.
 *
 *      GUI actions: 1 lists the users, 2 removes one (the screen's OK checks USER_ADMIN
 *      again and has the scheduler hand the removed user's jobs to the remover), 3 sets a
 *      password, 4 shows a user's information, 27 resets a password to blank. 3, 4 and 27
 *      are open to the account's own user too. Password changes are written at once.
 */
#ifndef HV_AUDITOR_AVPADMIN_H
#define HV_AUDITOR_AVPADMIN_H

#include <stdint.h>

#include "core/msgbase.h"

#include "auditor.h"
#include "messages/msgaud.h"
#include "messages/msgsched.h"

extern "C" {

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

/* AUD_GET_USER_JOB_QUOTA_REQUEST and _RESPONSE are in messages/msgaud.h. */

int32_t AudAddUserHandler(MsgMessageO* message, void* cookie);
int32_t AudGetUserDetailsHandler(MsgMessageO* message, void* cookie);
int32_t AudSetUserDetailsHandler(MsgMessageO* message, void* cookie);
int32_t AudGetUserMembershipsHandler(MsgMessageO* message, void* cookie);
int32_t AudSetUserMembershipsHandler(MsgMessageO* message, void* cookie);
int32_t AudGetUserPrivilegesHandler(MsgMessageO* message, void* cookie);
int32_t AudSetUserPrivilegesHandler(MsgMessageO* message, void* cookie);
int32_t AudGetUserNotificationHandler(MsgMessageO* message, void* cookie);
int32_t AudSetUserNotificationHandler(MsgMessageO* message, void* cookie);
int32_t AudGetUserMediaInfoHandler(MsgMessageO* message, void* cookie);
int32_t AudGetUserJobQuotaHandler(MsgMessageO* message, void* cookie);

/* AudIsOwnAccount - the logon cookie of the message's channel has this UID */
int32_t AudIsOwnAccount(MsgMessageO* message, int32_t uid);

void AudListUsersAction(AudDoActionO* action, MsgMessageO* message);
void AudRemoveUserAction(AudDoActionO* action, MsgMessageO* message);
void AudSetPasswordAction(AudDoActionO* action, MsgMessageO* message);
void AudShowUserInfoAction(AudDoActionO* action, MsgMessageO* message);
void AudResetPasswordAction(AudDoActionO* action, MsgMessageO* message);

} /* extern "C" */

#endif
