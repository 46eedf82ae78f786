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
#include "messages/msgaudadmin.h"
#include "messages/msgsched.h"

extern "C" {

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
