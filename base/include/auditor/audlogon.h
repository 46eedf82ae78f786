/*
 * NAME
 *      audlogon - validating a logon with the connected auditor
 *
 * SYNOPSIS
 *      int32_t AudValidateLogon(const char* userName, const char* password, void** logonResult);
 *
 * DESCRIPTION
 *      Sends AUD_LOGON_REQUEST_MSG (4007) with {user name, password, none}: the password in
 *      the stored text form SecurityEncryptPassword makes of it with the password itself
 *      as the key, which is the form the auditor reads, or none without a password. It then
 *      waits, without a time limit, for AUD_LOGON_RESPONSE_MSG (4008) from the connected
 *      auditor; a 4008 from any other sender never decides the logon and is left to the
 *      caller's other handlers. On success the result place gets one reference to the
 *      answer's logon result (its second field).
 *
 *      Neither the password nor its stored form is ever traced; the copy of the stored form
 *      is wiped before it is freed.
 *
 *      KIND                FORMAT    FIELDS
 *      AUD_LOGON_REQUEST   s;s;o;    account name, password (stored form) or null, spare
 *      AUD_LOGON_RESPONSE  b;o;o;    success, logon result (cookie), spare
 *
 * DIAGNOSTICS
 *      1 when the auditor accepted the logon; 0 when not connected, on a failed send or
 *      wait, on a refusal and on an answer of another kind. Traced at ALWAYS under
 *      "AUDLOGON".
 */
#ifndef HV_AUDITOR_AUDLOGON_H
#define HV_AUDITOR_AUDLOGON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AudLogonRequestO {
    char* account;  /* s: owned copy */
    char* password; /* s: stored form, or null */
    void* spare;    /* o */
} AudLogonRequestO;

typedef struct AudLogonResponseO {
    int32_t success; /* b */
    void* result;    /* o: the logon cookie, or null */
    void* spare;     /* o */
} AudLogonResponseO;

int32_t AudValidateLogon(const char* userName, const char* password, void** logonResult);

#ifdef __cplusplus
}
#endif

#endif
