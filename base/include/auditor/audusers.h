/*
 * NAME
 *      audusers - adding users and looking them up at the connected auditor
 *
 * SYNOPSIS
 *      int32_t AudAddNewUser(char** errorText, void* user);
 *      int32_t AudGetUser(char** errorText, AudUserIdResponseO** answer, void* request);
 *
 * DESCRIPTION
 *      AudAddNewUser sends the caller's user object (AUD_ADD_USER_REQUEST_MSG, 4005) and
 *      waits, without a time limit, for AUD_ADD_USER_RESPONSE_MSG (4006) from the
 *      connected auditor; the caller's other handlers keep running meanwhile.
 *
 *      AudGetUser sends AUD_USER_ID_REQUEST {request, none} (4035) and waits up to 20
 *      seconds, exclusively, for AUD_USER_ID_RESPONSE_MSG (4036) from the connected
 *      auditor: whatever else arrives meanwhile is kept and handled, in its order, once
 *      the call has returned. On success the answer place gets one reference to the
 *      response.
 *
 *      Only answers whose source is the connected auditor count; the same message type
 *      from any other sender is left to the caller's other handlers.
 *
 *      On failure the error place (when given) receives a new pool string that the caller
 *      frees: the auditor's reason for a refusal, else the locale text of the failure
 *      (add: 568 wrong answer, 569 no answer, 570 send failed, 571 not connected; look-up:
 *      572, 573, 574, 575 in the same order).
 *
 *      KIND                   FORMAT        FIELDS
 *      AUD_ADD_USER_RESPONSE  b;s;o;        success, reason text, spare
 *      AUD_USER_ID_REQUEST    o;o;          the caller's request object, spare
 *      AUD_USER_ID_RESPONSE   b;s;i;s;o;    success, reason text, UID, account name, spare
 *
 * DIAGNOSTICS
 *      1 on success, 0 otherwise; traced at ALWAYS under "AUDUSERS".
 */
#ifndef HV_AUDITOR_AUDUSERS_H
#define HV_AUDITOR_AUDUSERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AudAddUserResponseO {
    int32_t success; /* b */
    char* reason;    /* s: why the auditor refused, or null */
    void* spare;     /* o */
} AudAddUserResponseO;

typedef struct AudUserIdRequestO {
    void* request; /* o: the caller's object (a logon cookie), one reference */
    void* spare;   /* o */
} AudUserIdRequestO;

typedef struct AudUserIdResponseO {
    int32_t success; /* b */
    char* reason;    /* s */
    int32_t uid;     /* i */
    char* account;   /* s */
    void* spare;     /* o */
} AudUserIdResponseO;

int32_t AudAddNewUser(char** errorText, void* user);
int32_t AudGetUser(char** errorText, AudUserIdResponseO** answer, void* request);

#ifdef __cplusplus
}
#endif

#endif
