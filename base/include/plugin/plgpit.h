/*
 * NAME
 *      plgpit - the plug-in information table: installed plug-ins, icon and method rules,
 *      icons and help files that the GUI caches by version
 *
 * SYNOPSIS
 *      int32_t PlgCheckPitVersion(MsgAddressO* address, int32_t version, const char* client);
 *      int32_t PitMakeBackup(void);
 *      int32_t PitMerge(ListO* plugins, PitIconsAndMethodsO* table);
 *      int32_t PitGetPluginList(ListO** out);
 *      int32_t PitPluginInstalled(ListO* list, int32_t id, int32_t* major, int32_t* minor);
 *      int32_t PitRemovePlugin(int32_t id);
 *      int32_t PitAddInstalledPluginsAndMethods(const char* directory);
 *      int32_t PitInstallClusterPluginConfig(DistributionModuleExO* module, const char* client);
 *      int32_t PitWriteIcon(void* directory, ListNodeO* node);
 *      int32_t PitGetIconsPath(char** out);
 *      int32_t PitGetPluginBrowseDetails(PitBrowseSystemO** out, ListO* list, int32_t id);
 *      int32_t PitConvertMethodsToNewFormat(ListO** list);
 *      int32_t PlgBuildLocaleFilesObject(ListO** out);
 *
 * DESCRIPTION
 *      FILES (relative to the home directory; each object file holds one serialised object)
 *      PATH                              CONTENT
 *      pit/IconsAndMethods               PIT_ICONS_AND_METHODS
 *      pit/InstalledPlugins              LIST of PIT_PLUGIN_DETAILS (cookie: extension list)
 *      pit/version                       "%ld\n": the table version, a time in seconds
 *      pit.old/<file>.<t>                copies taken before every change
 *      pit/vmachines/<client>/           a virtual client's table (also PitMethods, PitIcons)
 *      config/vmachines/<client>/        a virtual client's configuration files
 *      gui/CachedPits/Icons/<n>.bmp      icons of virtual-client installs
 *
 *      Every rewrite of a table file is a safe rewrite (lock, ".new", rename), so a crash
 *      leaves the old table or the new one; the backup copies are still taken first. A
 *      virtual-client name is a machine name (letters, digits, "-", ".", "_"; not "." or
 *      "..") and is checked before any path is made from it.
 *
 *      A method rule belongs to plug-in P when its service is P's name, or when it is "GUI"
 *      with action 14 and field 1 from P's id to P's id + 999.
 *
 *      KIND                         FORMAT                     BODY
 *      PIT_ICONS_AND_METHODS        i;o;o;o;o;                 PitIconsAndMethodsO
 *      PIT_PLUGIN_DETAILS           i;s;s;i;i;s;i;i;o;i;       PitPluginDetailsO
 *      PIT_ICON_RULE                i;i;i;i;i;                 PitIconRuleO
 *      PIT_ICON                     i;d;                       PitIconO
 *      HELP_FILE                    s;o;d;                     HelpFileO
 *      PIT_METHOD_RULE_EXT          i;i;i;i;i;s;s;s;s;i;i;o;   PitMethodRuleExtO
 *      PIT_METHOD_RULE              i;i;i;i;i;i;s;s;s;s;i;i;   PitMethodRuleO (older shape)
 *      PIT_BROWSE_SYSTEM_LIST_EXT   o;                         PitBrowseSystemListExtO
 *      PIT_BROWSE_SYSTEM            i;s;o;                     PitBrowseSystemO
 *      RAW_PIT_FILE                 d;                         RawPitFileO
 *      PLUGIN_VC_PIT_UPDATE         o;s;o;                     PluginVcPitUpdateO
 *
 * DIAGNOSTICS
 *      Traced under "PLGPIT". Failures leave the table files as they were.
 */
#ifndef HV_PLUGIN_PLGPIT_H
#define HV_PLUGIN_PLGPIT_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "plugin/plgpackage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PitIconsAndMethodsO {
    int32_t version;    /* i: seconds */
    ListO* iconRules;   /* o: LIST of PIT_ICON_RULE */
    ListO* methodRules; /* o: LIST of PIT_METHOD_RULE_EXT (older: PIT_METHOD_RULE) */
    ListO* icons;       /* o: LIST of PIT_ICON */
    ListO* helpFiles;   /* o: LIST of HELP_FILE */
} PitIconsAndMethodsO;

typedef struct PitPluginDetailsO {
    int32_t id;     /* i */
    char* name;     /* s */
    char* value2;   /* s: from the package */
    int32_t major;  /* i */
    int32_t minor;  /* i */
    char* value5;   /* s: from the package */
    int32_t value6; /* i */
    int32_t value7; /* i */
    void* value8;   /* o */
    int32_t time;   /* i: installed or last updated, seconds */
} PitPluginDetailsO;

typedef struct PitIconRuleO {
    int32_t values[5]; /* i;i;i;i;i; */
} PitIconRuleO;

typedef struct PitIconO {
    int32_t number;  /* i */
    ObjDataT bitmap; /* d */
} PitIconO;

typedef struct HelpFileO {
    char* name;       /* s */
    ListO* directory; /* o: LIST of PATH_COMPONENT, beginning with "." */
    ObjDataT data;    /* d */
} HelpFileO;

typedef struct PitMethodRuleExtO {
    int32_t nodeType;   /* i: -1 and -2 match every type */
    int32_t qualifier1; /* i */
    int32_t qualifier2; /* i */
    int32_t qualifier3; /* i */
    int32_t condition;  /* i */
    char* label;        /* s: "Default" marks the default method */
    char* text1;        /* s */
    char* text2;        /* s */
    char* service;      /* s: plug-in name or "GUI" */
    int32_t action;     /* i */
    int32_t flags;      /* i: 1 passed on, 2 multiple selection */
    void* gui;          /* o: null in the table */
} PitMethodRuleExtO;

typedef struct PitMethodRuleO {
    int32_t dropped;   /* i */
    int32_t values[5]; /* i x 5: become fields 0 to 4 */
    char* label;       /* s */
    char* text1;       /* s */
    char* text2;       /* s */
    char* service;     /* s */
    int32_t action;    /* i */
    int32_t flags;     /* i */
} PitMethodRuleO;

typedef struct PitBrowseSystemListExtO {
    ListO* list; /* o: LIST of PIT_BROWSE_SYSTEM */
} PitBrowseSystemListExtO;

typedef struct PitBrowseSystemO {
    int32_t id;   /* i: plug-in id */
    char* name;   /* s */
    void* object; /* o */
} PitBrowseSystemO;

typedef struct RawPitFileO {
    ObjDataT data; /* d: the bytes of an IconsAndMethods file */
} RawPitFileO;

typedef struct PluginVcPitUpdateO {
    RawPitFileO* raw; /* o */
    char* client;     /* s */
    void* reserved;   /* o: null */
} PluginVcPitUpdateO;

int32_t PlgCheckPitVersion(MsgAddressO* address, int32_t version, const char* client);
int32_t PitMakeBackup(void);
int32_t PitMerge(ListO* plugins, PitIconsAndMethodsO* table);
int32_t PitGetPluginList(ListO** out);
int32_t PitPluginInstalled(ListO* list, int32_t id, int32_t* major, int32_t* minor);
int32_t PitRemovePlugin(int32_t id);
int32_t PitAddInstalledPluginsAndMethods(const char* directory);
int32_t PitInstallClusterPluginConfig(DistributionModuleExO* module, const char* client);
int32_t PitWriteIcon(void* directory, ListNodeO* node);
int32_t PitGetIconsPath(char** out);
int32_t PitGetPluginBrowseDetails(PitBrowseSystemO** out, ListO* list, int32_t id);
int32_t PitConvertMethodsToNewFormat(ListO** list);
int32_t PlgBuildLocaleFilesObject(ListO** out);

/* ---- Internal ---- */
/* 1 when the method rule belongs to the plug-in. */
int32_t PitMethodBelongsToPlugin(PitMethodRuleExtO* rule, PitPluginDetailsO* plugin);
/* 1 when the name may name a virtual client: letters, digits, "-", ".", "_", "(" and ")" (a
 * unique name such as "Mail_Server(2)"), never "." or "..". */
int32_t PitClientNameIsSafe(const char* client);

#ifdef __cplusplus
}
#endif

#endif
