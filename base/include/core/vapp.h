/*
 * NAME
 *      vapp - virtual applications (clustered clients) kept in vmachines.cfg
 *
 * SYNOPSIS
 *      VAppO*  VAppNew(const char* name, const char* pluginName, const char* networkAddress,
 *                      int32_t type, ListO* clients, ListO* failedClients, int32_t pluginId);
 *      int32_t VAppReplaceEntryFromVAppO(const VAppO* vapp);
 *      int32_t VAppExists(const char* name);
 *      int32_t VAppFromVMachineFile(VAppO** out, const char* name);
 *      int32_t VAppGetVAppList(ListO** out);
 *      int32_t VAppRealClientIsMember(const VAppO* vapp, const char* machine);
 *
 * DESCRIPTION
 *      A virtual application has a name and a network address, runs on one of several
 *      real client machines at a time and is backed up by one plug-in. Each machine keeps
 *      the ones it knows in <home>/config/vmachines.cfg, one stanza per application titled
 *      with its name (no category), keys in this order:
 *
 *      KEY             TYPE        WHEN MISSING ON READING
 *      Plugin          string      absent
 *      Network         string      absent
 *      Type            integer     0 (stored and returned, no meaning here)
 *      Clients         value list  the stanza is unusable
 *      Failed Clients  value list  absent (optional; stored and returned)
 *      Plugin Id       integer     0
 *
 *      Entries are appended without a search: a name written twice gives two stanzas;
 *      look-ups by name take the first, the listing shows both, VAppDelete removes both.
 *      VAppReplaceEntryFromVAppO puts the object's entry in place of every stanza of its name
 *      in one safe rewrite of the file (never a delete and a later append).
 *      Names and client machines compare without regard to case.
 *
 *      Results are 1 for success and 0 for failure; objects and lists handed out belong
 *      to the caller. A list output that already holds a list is appended to.
 *
 *      KIND   MAGIC       FORMAT              BODY (ours, 64-bit)
 *      VAPP   0xcaaecdf8  s;i;s;o;o;s;i;o;    VAppO   64
 */
#ifndef HV_CORE_VAPP_H
#define HV_CORE_VAPP_H

#include <stdint.h>

#include "core/list.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VAPP_FILE "vmachines.cfg"

/* VAPP, format "s;i;s;o;o;s;i;o;". */
typedef struct VAppO {
    char* name;           /* s: the application's name */
    int32_t type;         /* i: type number given by the creator */
    char* networkAddress; /* s: its network (IP) address */
    ListO* clients;       /* o: LIST of OBJ_STRING, the real clients that can carry it */
    ListO* failedClients; /* o: LIST of OBJ_STRING, or null */
    char* pluginName;     /* s: the plug-in that backs it up */
    int32_t pluginId;     /* i: numeric id of the plug-in */
    void* reserved;       /* o: always null */
} VAppO;

/* ---- Writing and removing entries ---- */
VAppO* VAppNew(const char* name, const char* pluginName, const char* networkAddress, int32_t type,
               ListO* clients, ListO* failedClients, int32_t pluginId);
int32_t VAppAddNewEntry(const char* name, const char* pluginName, const char* networkAddress, int32_t type,
                        ListO* clients, ListO* failedClients, int32_t pluginId);
int32_t VAppAddNewEntryFromVAppO(const VAppO* vapp);
int32_t VAppDelete(const char* name);
int32_t VAppReplaceEntryFromVAppO(const VAppO* vapp);

/* ---- Reading ---- */
int32_t VAppExists(const char* name);
int32_t VAppFromVMachineFile(VAppO** out, const char* name);
int32_t VAppObjectFromStanza(VAppO** out, const StnzT* stanza);
int32_t VAppGetVAppList(ListO** out);
int32_t VAppGetVAppsByPluginId(ListO** out, int32_t pluginId);
int32_t VAppGetVAppCountByPluginId(int32_t pluginId);

/* ---- Real clients ---- */
int32_t VAppGetRealClientCount(const VAppO* vapp);
int32_t VAppGetRealClientCountFromVAppName(const char* name);
int32_t VAppRealClientIsMember(const VAppO* vapp, const char* machine);
int32_t VAppRealClientIsMemberFromVAppName(const char* name, const char* machine);

#ifdef __cplusplus
}
#endif

#endif
