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
 *      kinds this unit keeps to itself; the bodies it exchanges with other processes are in
 *      messages/msgaud.h, the client event details in messages/coreplg.h.
 */
#ifndef HV_AUDITOR_CLIENTGROUPS_H
#define HV_AUDITOR_CLIENTGROUPS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "messages/coreplg.h"
#include "messages/msgaud.h"

#include "../daemon/auditor.h" /* also for tests/support, which includes this header by its path */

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
