/*
 * NAME
 *      clientgroups.h - the auditor's client groups: the store, the access rule, the client
 *      filters and the administration of groups from the GUI tree
 *
 * SYNOPSIS
 *      int32_t AudLoadClientGroups(void);
 *      void    AudUnloadClientGroups(void);
 *      int32_t AudSaveClientGroups(void);
 *      int32_t AudAddClientGroup(void* request, char** errorText);
 *      int32_t AudUserHasClientAccess(AudUserO* user, const char* client);
 *      int32_t CheckLocalAccess(void* cookie, const char* client);
 *      int32_t AudGetAllowedClients(AudUserO* user, void* cookie, int32_t* allClients, ListO** clients);
 *      int32_t AudClientGroupsSetBackupState(int32_t state);
 *      void    AudClientRemoved(void* event);
 *      handlers of 4017, 4019, 4031, 4033, 4088 and 4096; GUI actions 5 to 13
 *
 * DESCRIPTION
 *      See clientgroups.cpp. The records below are the documented field orders of the
 *      kinds this unit owns.
 */
#ifndef HV_AUDITOR_CLIENTGROUPS_H
#define HV_AUDITOR_CLIENTGROUPS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"

#include "auditor.h"

extern "C" {

/* AUD_CLIENTGROUP "s;s;i;o;b;o;": one group. */
typedef struct AudClientGroupO {
    char* name;         /* s: unique without regard to case */
    char* description;  /* s */
    int32_t gid;        /* i: 0 for the built-in group; never reused */
    ListO* members;     /* o: LIST of OBJ_STRING client names, in the order added */
    int32_t allClients; /* b: the group includes every client */
    void* spare;        /* o: null */
} AudClientGroupO;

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

/* CORE_CLIENT_EVENT_DETAILS "s;i;o;": attached to "Client Removed" events. */
typedef struct CoreClientEventDetailsO {
    char* client;  /* s */
    int32_t value; /* i */
    void* spare;   /* o */
} CoreClientEventDetailsO;

/* ACTION_AND_MSG_COOKIE "o;o;o;": the context of the add-clients screen. */
typedef struct ActionAndMsgCookieO {
    void* action;  /* o: the PLUGIN_DO_ACTION that opened the screen */
    void* message; /* o: its request message, answered once the clients are added */
    void* spare;   /* o */
} ActionAndMsgCookieO;

/* ---- The store ---- */
int32_t AudLoadClientGroups(void);
void AudUnloadClientGroups(void);
int32_t AudSaveClientGroups(void);
/* AudGetClientGroupsFileName - clientgroups.bin in the database directory (MemFree) */
char* AudGetClientGroupsFileName(void);
/* AudClientGroupList - the group list (borrowed), or null before a load */
ListO* AudClientGroupList(void);
/* AudFindClientGroup - the group of the GID (borrowed), or null */
AudClientGroupO* AudFindClientGroup(int32_t gid);
int32_t AudClientGroupsChangeCounter(void);
int32_t AudAddClientGroup(void* request, char** errorText);
/* AudRenameClientGroup - 1 renamed, 0 no such group, -1 another group bears the name
 * (errorText gets its text then) */
int32_t AudRenameClientGroup(int32_t gid, const char* name, char** errorText);
int32_t AudClientGroupsSetBackupState(int32_t state);
void AudClientRemoved(void* event);

/* ---- The access rule ---- */
int32_t AudUserHasClientAccess(AudUserO* user, const char* client);
int32_t CheckLocalAccess(void* cookie, const char* client);
int32_t AudGetAllowedClients(AudUserO* user, void* cookie, int32_t* allClients, ListO** clients);
/* AudFilterClientItems - a new LIST of the candidate items the user may see (the very
 * objects, in order): the filter request's rule */
int32_t AudFilterClientItems(AudUserO* user, void* cookie, ListO* candidates, ListO** kept);

/* ---- Requests ---- */
int32_t AudAddClientGroupHandler(MsgMessageO* message, void* cookie);
int32_t AudGetClientGroupListHandler(MsgMessageO* message, void* cookie);
int32_t AudFilterClientsHandler(MsgMessageO* message, void* cookie);
int32_t AudAllowedClientsHandler(MsgMessageO* message, void* cookie);
int32_t AudPutClientsInGroupsHandler(MsgMessageO* message, void* cookie);
int32_t AudAssignClientToGroupsHandler(MsgMessageO* message, void* cookie);

/* ---- GUI actions (their numbers in the comments) ---- */
void AudListClientGroupsAction(AudDoActionO* action, MsgMessageO* message);          /* 5 */
void AudRenameClientGroupAction(AudDoActionO* action, MsgMessageO* message);         /* 6 */
void AudRemoveClientGroupAction(AudDoActionO* action, MsgMessageO* message);         /* 7 */
void AudAddClientsToGroupAction(AudDoActionO* action, MsgMessageO* message);         /* 8 */
void AudRemoveClientsFromGroupAction(AudDoActionO* action, MsgMessageO* message);    /* 9 */
void AudOpenClientGroupAction(AudDoActionO* action, MsgMessageO* message);           /* 10 */
void AudCloseClientGroupAction(AudDoActionO* action, MsgMessageO* message);          /* 11 */
void AudRemoveClientFromGroupAction(AudDoActionO* action, MsgMessageO* message);     /* 12 */
void AudSetClientGroupDescriptionAction(AudDoActionO* action, MsgMessageO* message); /* 13 */

} /* extern "C" */

#endif
