/*
 * NAME
 *      messages/msgaud - bodies of the auditor's privilege, preset, session and client-group
 *      messages
 *
 * DESCRIPTION
 *      The requests other processes send the auditor and the answers it gives, declared
 *      once for the auditor and for every sender. They travel as serialised objects, so
 *      their layout in memory is ours; each is declared field by field in the order of its
 *      documented format (objkinds.h holds the kinds). The logon, user and event bodies
 *      are in auditor/audlogon.h, auditor/audusers.h and auditor/audevent.h.
 *
 *      KIND                                    FORMAT          BODY
 *      AUD_GET_PRIVILEGES_RESPONSE             b;s;o;o;        AudGetPrivilegesResponseO
 *      AUD_CHECK_PRIVILEGE_REQUEST             o;s;o;          AudCheckPrivilegeRequestO
 *      AUD_CHECK_PRIVILEGE_FOR_UID_REQUEST     i;s;o;          AudCheckPrivilegeForUidRequestO
 *      AUD_CHECK_PRIVILEGE_RESPONSE            b;s;o;          AudCheckPrivilegeResponseO
 *      AUD_CHECK_PRIVILEGE_FOR_UID_RESPONSE    b;s;o;          AudCheckPrivilegeResponseO
 *      AUD_PRIV_PRESET                         s;o;            AudPrivPresetO
 *      AUD_GET_PRIV_PRESETS_REQUEST            b;o;            AudGetPrivPresetsRequestO
 *      AUD_GET_PRIV_PRESETS_RESPONSE           b;o;o;          AudGetPrivPresetsResponseO
 *      AUD_SAVE_PRIV_PRESET_REQUEST            s;o;o;          AudSavePrivPresetRequestO
 *      AUD_SAVE_PRIV_PRESET_RESPONSE           b;o;            AudSavePrivPresetResponseO
 *      AUD_LOAD_PRIV_PRESET_REQUEST            s;o;            AudLoadPrivPresetRequestO
 *      AUD_LOAD_PRIV_PRESET_RESPONSE           b;s;o;o;        AudLoadPrivPresetResponseO
 *      AUD_REGISTER_SESSION_ID                 u;i;o;          AudRegisterSessionIdO
 *      AUD_REGISTER_MULTIPLE_SESSION_IDS       o;o;            AudRegisterSessionIdsO
 *      AUD_GET_SESSION_OWNER_REQUEST           u;o;            AudSessionOwnerRequestO
 *      AUD_GET_SESSION_OWNER_RESPONSE          b;i;o;          AudSessionOwnerResponseO
 *      AUD_GET_EVENT_LIST_REQUEST              s;o;            AudGetEventListRequestO
 *      AUD_GET_EVENT_LIST_RESPONSE             b;o;o;          AudGetEventListResponseO
 *      AUD_EVENT_PROCESSING_OVER               o;o;            AudEventProcessingOverO
 *      AUD_GET_USER_MEDIA_INFO_REQUEST         i;o;o;          AudGetUserMediaInfoRequestO
 *      AUD_GET_USER_MEDIA_INFO_RESPONSE        b;b;o;b;i;o;    AudGetUserMediaInfoResponseO
 *      AUD_CLIENTGROUP_MEMBERSHIP              s;i;o;          AudClientGroupMembershipO
 *      AUD_ADD_CLIENTGROUP_REQUEST             s;o;            AudAddClientGroupRequestO
 *      AUD_ADD_CLIENTGROUP_RESPONSE            b;s;o;          AudAddClientGroupResponseO
 *      AUD_GET_CLIENTGROUP_LIST_RESPONSE       b;s;o;o;        AudGetClientGroupListResponseO
 *      AUD_FILTER_CLIENTS_REQUEST              o;o;o;          AudFilterClientsRequestO
 *      AUD_FILTER_CLIENTS_RESPONSE             b;s;o;o;        AudFilterClientsResponseO
 *      AUD_ALLOWED_CLIENTS_REQUEST             o;o;            AudAllowedClientsRequestO
 *      AUD_ALLOWED_CLIENTS_RESPONSE            b;s;b;o;o;      AudAllowedClientsResponseO
 *      AUD_GET_USER_JOB_QUOTA_REQUEST          o;o;            AudGetUserJobQuotaRequestO
 *      AUD_GET_USER_JOB_QUOTA_RESPONSE         b;b;i;i;o;      AudGetUserJobQuotaResponseO
 *      AUD_PUT_CLIENTS_IN_GROUPS_REQUEST       o;o;o;          AudPutClientsInGroupsRequestO
 *      AUD_PUT_CLIENTS_IN_GROUPS_RESPONSE      b;o;o;          AudPutClientsInGroupsResponseO
 *      AUD_CLIENT_MEMBERSHIPS                  s;o;o;          AudClientMembershipsO
 *      AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST     s;o;            AudAssignClientToGroupsRequestO
 */
#ifndef HV_MESSAGES_MSGAUD_H
#define HV_MESSAGES_MSGAUD_H

#include <stdint.h>

#include "core/list.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

/* AUD_GET_PRIVILEGES_RESPONSE "b;s;o;o;": the privilege catalogue */
/* AUD_SET_GLOBAL_NOTIFICATION_REQUEST, format "o;b;o;": the canned notifications installer and
 * the administration tools send it; the auditor's notify module serves it. */
typedef struct AudSetGlobalNotificationRequestO {
    void* list;       /* o */
    int32_t add;      /* b */
    void* extensions; /* o */
} AudSetGlobalNotificationRequestO;

typedef struct AudSetGlobalNotificationResponseO {
    int32_t success;  /* b */
    char* errorText;  /* s */
    void* extensions; /* o */
} AudSetGlobalNotificationResponseO;

typedef struct AudGetPrivilegesResponseO {
    int32_t success;  /* b */
    char* error;      /* s */
    void* privileges; /* o: LIST */
    void* spare;      /* o */
} AudGetPrivilegesResponseO;

/* AUD_CHECK_PRIVILEGE_REQUEST "o;s;o;": may the logon of the cookie use the privilege */
typedef struct AudCheckPrivilegeRequestO {
    void* cookie;    /* o: the logon's cookie */
    char* privilege; /* s */
    void* spare;     /* o */
} AudCheckPrivilegeRequestO;

/* AUD_CHECK_PRIVILEGE_FOR_UID_REQUEST "i;s;o;": may the user use the privilege */
typedef struct AudCheckPrivilegeForUidRequestO {
    int32_t uid;     /* i */
    char* privilege; /* s */
    void* spare;     /* o */
} AudCheckPrivilegeForUidRequestO;

/* AUD_CHECK_PRIVILEGE_RESPONSE and AUD_CHECK_PRIVILEGE_FOR_UID_RESPONSE "b;s;o;" */
typedef struct AudCheckPrivilegeResponseO {
    int32_t granted; /* b */
    char* privilege; /* s: the privilege asked for */
    void* spare;     /* o */
} AudCheckPrivilegeResponseO;

/* AUD_PRIV_PRESET "s;o;": a named set of privileges */
typedef struct AudPrivPresetO {
    char* name;       /* s */
    void* privileges; /* o */
} AudPrivPresetO;

/* AUD_GET_PRIV_PRESETS_REQUEST "b;o;" */
typedef struct AudGetPrivPresetsRequestO {
    int32_t flag; /* b */
    void* spare;  /* o */
} AudGetPrivPresetsRequestO;

/* AUD_GET_PRIV_PRESETS_RESPONSE "b;o;o;" */
typedef struct AudGetPrivPresetsResponseO {
    int32_t flag; /* b */
    void* names;  /* o: LIST of names */
    void* spare;  /* o */
} AudGetPrivPresetsResponseO;

/* AUD_SAVE_PRIV_PRESET_REQUEST "s;o;o;" */
typedef struct AudSavePrivPresetRequestO {
    char* name;       /* s */
    void* privileges; /* o */
    void* spare;      /* o */
} AudSavePrivPresetRequestO;

/* AUD_SAVE_PRIV_PRESET_RESPONSE "b;o;" */
typedef struct AudSavePrivPresetResponseO {
    int32_t success; /* b */
    void* spare;     /* o */
} AudSavePrivPresetResponseO;

/* AUD_LOAD_PRIV_PRESET_REQUEST "s;o;" */
typedef struct AudLoadPrivPresetRequestO {
    char* name;  /* s */
    void* spare; /* o */
} AudLoadPrivPresetRequestO;

/* AUD_LOAD_PRIV_PRESET_RESPONSE "b;s;o;o;" */
typedef struct AudLoadPrivPresetResponseO {
    int32_t found;    /* b */
    char* name;       /* s */
    void* privileges; /* o */
    void* spare;      /* o */
} AudLoadPrivPresetResponseO;

/* AUD_REGISTER_SESSION_ID "u;i;o;": the session belongs to the user */
typedef struct AudRegisterSessionIdO {
    UniqueT id;  /* u */
    int32_t uid; /* i */
    void* spare; /* o */
} AudRegisterSessionIdO;

/* AUD_REGISTER_MULTIPLE_SESSION_IDS "o;o;" */
typedef struct AudRegisterSessionIdsO {
    void* sessions; /* o: LIST of AUD_REGISTER_SESSION_ID */
    void* spare;    /* o */
} AudRegisterSessionIdsO;

/* AUD_GET_SESSION_OWNER_REQUEST "u;o;": only the session id is read */
typedef struct AudSessionOwnerRequestO {
    UniqueT id;  /* u */
    void* spare; /* o */
} AudSessionOwnerRequestO;

/* AUD_GET_SESSION_OWNER_RESPONSE "b;i;o;" */
typedef struct AudSessionOwnerResponseO {
    int32_t found; /* b */
    int32_t uid;   /* i */
    void* spare;   /* o */
} AudSessionOwnerResponseO;

/* AUD_GET_EVENT_LIST_REQUEST "s;o;": the event types of a class */
typedef struct AudGetEventListRequestO {
    char* eventClass; /* s: null or empty for every class */
    void* extensions; /* o */
} AudGetEventListRequestO;

/* AUD_GET_EVENT_LIST_RESPONSE "b;o;o;" */
typedef struct AudGetEventListResponseO {
    int32_t success;  /* b */
    void* list;       /* o: LIST of AUD_EVENT_INFO */
    void* extensions; /* o */
} AudGetEventListResponseO;

/* AUD_EVENT_PROCESSING_OVER "o;o;": the end of the processing of a raised event */
typedef struct AudEventProcessingOverO {
    void* context;    /* o */
    void* extensions; /* o */
} AudEventProcessingOverO;

/* AUD_GET_USER_MEDIA_INFO_REQUEST "i;o;o;": the media groups and quota of a user */
typedef struct AudGetUserMediaInfoRequestO {
    int32_t uid;  /* i */
    void* cookie; /* o */
    void* spare;  /* o */
} AudGetUserMediaInfoRequestO;

/* AUD_GET_USER_MEDIA_INFO_RESPONSE "b;b;o;b;i;o;" */
typedef struct AudGetUserMediaInfoResponseO {
    int32_t success;        /* b */
    int32_t allMediaGroups; /* b */
    void* mediaGroups;      /* o: LIST of names */
    int32_t infiniteMedia;  /* b */
    int32_t mediaQuota;     /* i */
    void* spare;            /* o */
} AudGetUserMediaInfoResponseO;

/* ---- Client groups ---- */

/* AUD_CLIENTGROUP_MEMBERSHIP "s;i;o;": a group by name and GID (a user's membership too). */
typedef struct AudClientGroupMembershipO {
    char* name;  /* s */
    int32_t gid; /* i */
    void* spare; /* o */
} AudClientGroupMembershipO;

/* AUD_ADD_CLIENTGROUP_REQUEST "s;o;" and its response "b;s;o;". */
typedef struct AudAddClientGroupRequestO {
    char* name;  /* s: null makes a name up */
    void* spare; /* o */
} AudAddClientGroupRequestO;
typedef struct AudAddClientGroupResponseO {
    int32_t success; /* b */
    char* error;     /* s: only on a failure with a reason */
    void* spare;     /* o */
} AudAddClientGroupResponseO;

/* AUD_GET_CLIENTGROUP_LIST_RESPONSE "b;s;o;o;". */
typedef struct AudGetClientGroupListResponseO {
    int32_t success; /* b: always true */
    char* text;      /* s: spare */
    ListO* groups;   /* o: LIST of AUD_CLIENTGROUP_MEMBERSHIP */
    void* spare;     /* o */
} AudGetClientGroupListResponseO;

/* AUD_FILTER_CLIENTS_REQUEST "o;o;o;" and its response "b;s;o;o;". */
typedef struct AudFilterClientsRequestO {
    void* cookie; /* o: AUD_COOKIE, or null for the channel's */
    ListO* items; /* o: NMGR_MACHINE_DETAILS, OBJ_STRING or GUI_TREE_DATA items */
    void* spare;  /* o */
} AudFilterClientsRequestO;
typedef struct AudFilterClientsResponseO {
    int32_t success; /* b */
    char* error;     /* s */
    ListO* kept;     /* o: the very items of the request that passed, in order */
    void* spare;     /* o */
} AudFilterClientsResponseO;

/* AUD_ALLOWED_CLIENTS_REQUEST "o;o;" and its response "b;s;b;o;o;". */
typedef struct AudAllowedClientsRequestO {
    void* cookie; /* o */
    void* spare;  /* o */
} AudAllowedClientsRequestO;
typedef struct AudAllowedClientsResponseO {
    int32_t success;    /* b */
    char* error;        /* s */
    int32_t allClients; /* b */
    ListO* clients;     /* o: LIST of OBJ_STRING; null when all clients */
    void* spare;        /* o */
} AudAllowedClientsResponseO;

/* AUD_GET_USER_JOB_QUOTA_REQUEST "o;o;" */
typedef struct AudGetUserJobQuotaRequestO {
    void* cookie; /* o */
    void* spare;  /* o */
} AudGetUserJobQuotaRequestO;

/* AUD_GET_USER_JOB_QUOTA_RESPONSE "b;b;i;i;o;" */
typedef struct AudGetUserJobQuotaResponseO {
    int32_t success;      /* b */
    int32_t infiniteJobs; /* b */
    int32_t jobQuota;     /* i */
    int32_t uid;          /* i */
    void* spare;          /* o */
} AudGetUserJobQuotaResponseO;

/* AUD_PUT_CLIENTS_IN_GROUPS_REQUEST "o;o;o;" and its response "b;o;o;". */
typedef struct AudPutClientsInGroupsRequestO {
    ListO* clients; /* o: LIST of OBJ_STRING */
    void* cookie;   /* o */
    void* spare;    /* o */
} AudPutClientsInGroupsRequestO;
typedef struct AudPutClientsInGroupsResponseO {
    int32_t success;    /* b */
    ListO* memberships; /* o: LIST of AUD_CLIENT_MEMBERSHIPS */
    void* spare;        /* o */
} AudPutClientsInGroupsResponseO;

/* AUD_CLIENT_MEMBERSHIPS "s;o;o;": the user's groups that hold one client. */
typedef struct AudClientMembershipsO {
    char* client;  /* s */
    ListO* groups; /* o: LIST of OBJ_STRING group names */
    void* spare;   /* o */
} AudClientMembershipsO;

/* AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST "s;o;". */
typedef struct AudAssignClientToGroupsRequestO {
    char* client; /* s */
    ListO* gids;  /* o: LIST of OBJ_INTEGER */
} AudAssignClientToGroupsRequestO;

/* AUD_START_BACKUP_REPLY and AUD_START_RESTORE_REPLY "o;i;o;" */
typedef struct AudStartReplyO {
    void* result;      /* o: OBJ_BOOLEAN */
    int32_t errorCode; /* i */
    void* spare;       /* o */
} AudStartReplyO;

#ifdef __cplusplus
}
#endif

#endif
