/*
 * NAME
 *      plgremove - the installed-software register and the removal of a package
 *
 * SYNOPSIS
 *      int32_t PlgInstallGetSoftwareList(ListO** out);
 *      int32_t PlgInstallRemovePlugin(ListNodeO* node);
 *      int32_t PlgInstallRecordSoftware(InstalledSoftwareExtO* entry);
 *
 * DESCRIPTION
 *      The register is install/modules under the database directory (configure.cfg
 *      [Directories] "database", by default db under the home): one serialised LIST of
 *      INSTALLED_SOFTWARE_EXT. Name and package identifier identify an entry. The register
 *      is rewritten through the safe rewrite; a register that exists but cannot be read is
 *      never replaced by a new list, and a failed write fails the install that records it.
 *
 *      Removal takes away what the entry names, in order: the programs' trace-level and then
 *      program stanzas, the plug-ins of the table, the removable files, the values of the
 *      removable configuration files and the map files. A removable path is deleted only
 *      when it is a run of leaf names below the home. Replaced-file copies, deferred files and
 *      start-of-day and end-of-day entries stay.
 *
 *      KIND                     FORMAT                      BODY
 *      INSTALLED_SOFTWARE_EXT   s;s;i;i;i;b;o;o;o;o;i;o;    InstalledSoftwareExtO
 *      PROGRAMS_FILE_ENTRY      s;s;s;                      ProgramsFileEntryO
 *
 * DIAGNOSTICS
 *      Traced under "INSTAL". A failure on one item of removal is traced and does not stop
 *      it; only the final write of the register decides the result.
 */
#ifndef HV_PLUGIN_PLGREMOVE_H
#define HV_PLUGIN_PLGREMOVE_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct InstalledSoftwareExtO {
    char* name;          /* s */
    char* identifier;    /* s */
    int32_t major;       /* i */
    int32_t minor;       /* i */
    int32_t installed;   /* i: install time, seconds */
    int32_t flag;        /* b: the package details' boolean */
    ListO* programs;     /* o: LIST of PROGRAMS_FILE_ENTRY */
    ListO* pluginIds;    /* o: LIST of OBJ_INTEGER */
    ListO* files;        /* o: LIST of OBJ_STRING, relative to the home */
    ListO* configFiles;  /* o: LIST of DISTRIBUTION_FILE */
    int32_t installType; /* i */
    ListO* extensions;   /* o: extension list (MAP_FILE_LIST) */
} InstalledSoftwareExtO;

typedef struct ProgramsFileEntryO {
    char* name; /* s: program name */
    char* key;  /* s: "unix" */
    char* path; /* s: program path */
} ProgramsFileEntryO;

int32_t PlgInstallGetSoftwareList(ListO** out);
int32_t PlgInstallRemovePlugin(ListNodeO* node);

/* ---- Internal to the installer ---- */
int32_t PlgInstallRecordSoftware(InstalledSoftwareExtO* entry);
/* The register's path (a new string), or null. */
char* PlgInstallRegisterPath(void);

#ifdef __cplusplus
}
#endif

#endif
