/*
 * NAME
 *      coreplg - the core plug-in's process-wide state and the calls its modules share
 *
 * SYNOPSIS
 *      CoreState& CoreGlobal(void);
 *      int32_t CoreGetAuthCookie(MsgMessageO* message);
 *      int32_t CoreCheckPrivilege(const char* privilege);
 *      int32_t CoreGetClientList(ListO** out);
 *      int32_t CoreReadClientList(ListO** out);
 *      int32_t CoreAddClient(const char* name, ListO* groups, int32_t virtualClient);
 *      int32_t CoreGetClientGroups(ListO** out);
 *      int32_t CorePlgGetSelectedClientGroups(ListO** out, ListO* groups, MsgMessageO* request);
 *
 * DESCRIPTION
 *      One process serves one task, single-threaded: the state below lives for the process.
 *      The user authorisation is taken once, from the first request that came over a channel,
 *      together with that channel; CoreGetAuthCookie says for each request whether it may act
 *      with it (it came over that very channel), and CoreCheckPrivilege and the auditor
 *      filters refuse for a request that may not. Privileges are asked only of the auditor of
 *      this machine or of one of its servers: any other machine's auditor would grant
 *      whatever its task asked.
 *
 *      Waits for the auditor and the network manager have no time limit (the peer answers or
 *      the process is ended); waits for a GUI's answer end as well when its channel goes
 *      down, so that the process ends instead of waiting for ever.
 *
 *      CoreReadClientList gives the configured client list, empty (not a failure) while no
 *      client list has been made or it names no client; 0 only for a list that is there but
 *      cannot be read, so that a server whose list is still to be made gets its first client.
 */
#ifndef HV_COREPLUGIN_COREPLG_H
#define HV_COREPLUGIN_COREPLG_H

#include <stdint.h>

#include <string>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "messages/nmgr.h"
#include "messages/plgaction.h"
#include "messages/pmgr.h"
#include "plugin/plgpath.h"

/* PLUGIN_DO_ACTION as read here: its method is the selected node's type. */
typedef PluginDoActionO CoreDoActionO;

/* NMGR_MACHINE_STATUS_REQUEST "i;o;", its kind 0 for one machine, 1 to 4 for the list kinds,
 * and NMGR_MACHINE_STATUS "s;b;i;b;", its status 0 unknown, 1 up, 2 down, 3 does not exist,
 * 4 name mismatch, its security access whether the machine accepts this server */
typedef NmgrMachineStatusRequestO CoreMachineStatusRequestO;
typedef NmgrMachineStatusO CoreMachineStatusO;

/* Screens of this plug-in the GUI may be showing. */
enum {
    CORE_SCREEN_NONE = 0,
    CORE_SCREEN_TEST = 1,
    CORE_SCREEN_REMOVE_LIST = 3,
    CORE_SCREEN_REMOVE_CONFIRM = 4,
    CORE_SCREEN_DESCRIPTION = 5,
    CORE_SCREEN_CLUSTER_INSTALL = 6,
    CORE_SCREEN_CLUSTER_EDIT = 7,
    CORE_SCREEN_CLUSTER_CONFIRM = 8
};

/* Node types of machine nodes. */
enum { CORE_NODE_SERVER = 1, CORE_NODE_CLIENT = 2, CORE_NODE_VIRTUAL = 3 };

struct CoreState {
    MsgAddressO* gui = nullptr;         /* where replies, screens and trees go */
    std::string source;                 /* machine of the task's requester */
    int32_t interfaceType = 0;          /* the task's interface */
    void* authorisation = nullptr;      /* the user's, once taken; never replaced */
    MsgAddressO* authChannel = nullptr; /* the channel it was taken from */
    bool requestAuthorised = false;     /* the request in hand came over that channel */
    int32_t screenKind = CORE_SCREEN_NONE;
    TreeO* lastTree = nullptr;          /* the machine tree last sent */
    int32_t lastSent = 0;               /* when it was sent (seconds) */
    ObjIntegerO* stamp = nullptr;       /* the stamp of the current PLUGIN_DO_ACTION request */
    bool first = false, fourth = false; /* list flags, copied into every machine node */
};

CoreState& CoreGlobal(void);

/* CoreNodeName - the node name of a GUI_TREE_DATA, or null */
const char* CoreNodeName(void* node);
/* CoreLocalName - this machine's name */
const char* CoreLocalName(void);
/* CoreText - the catalogue text of the id, the English default otherwise */
const char* CoreText(const char* text, int32_t id);
/* CoreSendErrorToGui - PluginErrorToGui with a catalogue text */
void CoreSendErrorToGui(const char* text);
/* CoreAskAuditor - send and wait without a time limit for the answer of that type from the
 * auditor; the answer's body (one reference) or null */
void* CoreAskAuditor(int32_t type, void* body, int32_t answerType);
/* CoreFilterClients - the items of the list the user may access (auditor 4031); a new list,
 * empty on any failure */
ListO* CoreFilterClients(ListO* names, void* authorisation, const char* badBodyTrace);
/* CoreSendMachineStatusRequest - 1306 of the kind for the names to the local network manager */
int32_t CoreSendMachineStatusRequest(int32_t kind, ListO* names);
/* CoreIsOneOfMyServers - the machine is this one or one of the servers this machine accepts */
bool CoreIsOneOfMyServers(const std::string& machine);
/* CoreClusterInstallTask - interface 50: one package from a server's core plug-in
 * (corevclients.cpp) */
void CoreClusterInstallTask(PmgrTaskExtO* task);
/* CoreWaitGuiAnswer - the next message of the type from the address, or null when the
 * address's channel went down first */
MsgMessageO* CoreWaitGuiAnswer(MsgAddressO* from, int32_t type);

extern "C" {
int32_t CoreGetAuthCookie(MsgMessageO* message);
int32_t CoreCheckPrivilege(const char* privilege);
int32_t CoreGetClientList(ListO** out);
int32_t CoreReadClientList(ListO** out);
int32_t CorePlgGetClientList(ListO** out, MsgMessageO* request);
int32_t CoreAddClient(const char* name, ListO* groups, int32_t virtualClient);
int32_t CoreGetClientGroups(ListO** out);
int32_t CorePlgGetSelectedClientGroups(ListO** out, ListO* groups, MsgMessageO* request);

/* Machine lists (corelists.cpp). */
void CoreListServers(int32_t kind);
void CoreListClients(MsgMessageO* message, CoreDoActionO* action, int32_t kind, int32_t keepVirtual);
void CoreListRestoreClients(MsgMessageO* message);
void CoreListPlugins(CoreDoActionO* action);
void CoreNodeAction(CoreDoActionO* action, int32_t number);
void CoreCheckAccess(CoreDoActionO* action);
int32_t CoreMachineStatusResults(MsgMessageO* message, void* cookie);
int32_t CoreGetClientListHandler(MsgMessageO* message, void* cookie);
int32_t CoreGetRealClientListHandler(MsgMessageO* message, void* cookie);
int32_t CoreGetAvailableMachinesHandler(MsgMessageO* message, void* cookie);

/* Adding and removing machines (coremachines.cpp). */
int32_t CoreAddClientHandler(MsgMessageO* message, void* cookie);
void CoreRemoveClient(MsgMessageO* message, CoreDoActionO* action, int32_t force);
int32_t CoreAddServerHandler(MsgMessageO* message, void* cookie);
int32_t CoreSetDefaultServerHandler(MsgMessageO* message, void* cookie);
int32_t CoreRemoveServerHandler(MsgMessageO* message, void* cookie);
int32_t CoreRemoveMachineHandler(MsgMessageO* message, void* cookie);
int32_t CoreRemoveMachineResult(MsgMessageO* message, void* cookie);
int32_t CoreFindMachineHandler(MsgMessageO* message, void* cookie);
int32_t CoreMachineNameResult(MsgMessageO* message, void* cookie);

/* Restore search over backup indexes (coresearch.cpp). */
int32_t CoreRestoreSearchHandler(MsgMessageO* message, void* cookie);
int32_t CoreBackupFilterReplyHandler(MsgMessageO* message, void* cookie);

/* Device lists from the device programs of this machine (coredevscan.cpp). */
void CoreListDevices(CoreDoActionO* action);
int32_t CoreScanTaskReturn(MsgMessageO* message, void* cookie);
int32_t CoreScanProcessDied(MsgMessageO* message, void* cookie);
int32_t CoreScanConnect(MsgMessageO* message, void* cookie);
int32_t CoreScanConnected(MsgMessageO* message, void* cookie);
int32_t CoreScanChannelDown(MsgMessageO* message, void* cookie);
int32_t CoreScanListReturn(MsgMessageO* message, void* cookie);
int32_t CoreScanFoundDevice(MsgMessageO* message, void* cookie);

/* Device pictures and templates (coredevices.cpp). */
int32_t CoreGetDevicePictureHandler(MsgMessageO* message, void* cookie);
int32_t CoreGetDeviceTemplatesHandler(MsgMessageO* message, void* cookie);
int32_t CorePlgGetFullDeviceTemplate(MsgMessageO* message, void* cookie);

/* The media manager's index compressor (coreidx.cpp). */
int32_t CoreCompressorStart(PmgrTaskExtO* task);
int32_t CoreCompressIndexes(MsgMessageO* message, void* cookie);
int32_t CoreUncompressIndexes(MsgMessageO* message, void* cookie);

/* Software installation and removal, OEM splash and file retrieval (coresoftware.cpp). */
int32_t CoreInstallPackage(MsgAddressO* requester, void* package, int32_t mode);
int32_t CoreInstallSoftwareHandler(MsgMessageO* message, void* cookie);
int32_t CoreRemoveSoftwareHandler(MsgMessageO* message, void* cookie);
void CoreRemoveListCallback(MsgMessageO* message);
void CoreRemoveConfirmCallback(MsgMessageO* message);
int32_t CoreOemSplashInfoHandler(MsgMessageO* message, void* cookie);
int32_t CoreOemConfigHandler(MsgMessageO* message, void* cookie);
int32_t CoreGetFileHandler(MsgMessageO* message, void* cookie);

/* Properties, description, configuration pages and machine information (coreprops.cpp). */
int32_t CorePropertiesScreenHandler(MsgMessageO* message, void* cookie);
void CoreDescriptionAction(MsgMessageO* message, CoreDoActionO* action);
void CoreDescriptionCallback(MsgMessageO* message);
int32_t CoreConfigureHandler(MsgMessageO* message, void* cookie);
int32_t CoreConfigureReplyHandler(MsgMessageO* message, void* cookie);
int32_t CoreVersionAndReleaseHandler(MsgMessageO* message, void* cookie);
int32_t CoreServerInfoHandler(MsgMessageO* message, void* cookie);

/* Virtual-client installation and editing, the server's side (corevcinstall.cpp). */
int32_t CorePlgInstallClusterSoftware(MsgMessageO* message, void* cookie);
void CoreClusterInstallCallback(MsgMessageO* message);
void CoreEditClusterConfig(MsgMessageO* message, CoreDoActionO* action);
void CoreClusterConfirmCallback(MsgMessageO* message);

/* Virtual clients once they exist: removal and real machine (corevcedit.cpp). */
void CoreRemoveClusteredClient(CoreDoActionO* action);
void CoreShowRealMachine(MsgMessageO* message, CoreDoActionO* action);

/* The "Clients" report table (repclients.cpp). */
int32_t CorePlgGiveTableFields(PmgrTaskExtO* task);
int32_t CorePlgGiveTable(PmgrTaskExtO* task);
}

#endif
