/*
 * NAME
 *      mediagroups - the media manager's list of media groups, relayed
 *
 * SYNOPSIS
 *      int32_t AudHandleGetMediaGroupListRequest(MsgMessageO* message, void* cookie);
 *      int32_t AudHandleMediaGroupsReturn(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      AUD_GET_MEDIAGROUP_LIST_REQUEST_MSG (4021) asks the media manager of this machine
 *      (process 4) for its groups (MMGR_GET_MEDIA_GROUPS_MSG, 6290) and waits for the answer
 *      (6291) with one handler registration per request, the request message its cookie.
 *      Each answer goes to one waiting request as AUD_GET_MEDIAGROUP_LIST_RESPONSE_MSG
 *      (4022): success when the answer carried a LIST, and that list as it came.
 *      The auditor keeps no media-group data of its own.
 */
#ifndef HV_AUDITOR_MEDIAGROUPS_H
#define HV_AUDITOR_MEDIAGROUPS_H

#include <stdint.h>

#include "core/msgbase.h"

extern "C" {

/* AUD_GET_MEDIAGROUP_LIST_RESPONSE "b;s;o;o;" */
typedef struct AudGetMediaGroupListResponseO {
    int32_t success;
    char* spareText;
    void* groups; /* LIST of OBJ_STRING */
    void* spare;
} AudGetMediaGroupListResponseO;

int32_t AudHandleGetMediaGroupListRequest(MsgMessageO* message, void* cookie);
int32_t AudHandleMediaGroupsReturn(MsgMessageO* message, void* cookie);

} /* extern "C" */

#endif
