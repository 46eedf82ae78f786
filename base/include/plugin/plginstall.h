/*
 * NAME
 *      plginstall - installing a distribution package on the local machine
 *
 * SYNOPSIS
 *      int32_t PlgAddModuleWithInstallType(void* module, char** errorText, int32_t* restartNeeded,
 *                                          int32_t installType);
 *      int32_t PlgAddModule(void* module, char** errorText, int32_t* restartNeeded);
 *      int32_t PlgInstallMoveToReplaceArea(ListO* components, int32_t installTime,
 *                                          const char* identifier);
 *      int32_t PlgInstallNewFile(void* context, ListNodeO* node);
 *
 * DESCRIPTION
 *      An install checks that the package may be installed (server only, product version,
 *      downgrade, clustered installs), checks every path the package would write, then
 *      merges its configuration files, writes its files (moving old versions into replaced/
 *      as <id>_DDMMYYYY_<n>_<leaf> with a ".rfi" companion, or deferring files in use to
 *      latent/ and latent/latent.cfg), registers its programs, merges its plug-in table,
 *      installs alternate files, creates map files of clustered installs, runs its
 *      post-install program and records it in the installed-software register.
 *
 *      Safe form: a package with a path component that is not a leaf name (or a map-file
 *      name that is not one) is refused before any file is written. Steps are not undone
 *      when a later one fails; the package is then not recorded as installed.
 *
 *      FILES (relative to the home directory)
 *      replaced/<dirs>/<id>_DDMMYYYY_<n>_<leaf>   an old version of a replaced file
 *      replaced/<dirs>/<...>.rfi                  REPLACED_FILE_INFO "i;s;o;": install time,
 *                                                 package identifier, null
 *      latent/<leaf>, latent/latent.cfg           deferred files; one stanza [<leaf>] with
 *                                                 "Target", "Package", "Date"
 *      help/<dirs>                                directories of the package's help files
 *      config/map/<name>                          empty map files of clustered installs
 *
 * DIAGNOSTICS
 *      Traced under "INSTAL"; the failing step's text (locale ids 866 to 899) goes to the
 *      caller, who owns it.
 */
#ifndef HV_PLUGIN_PLGINSTALL_H
#define HV_PLUGIN_PLGINSTALL_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "plugin/plgpackage.h"
#include "plugin/plgremove.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Install types. */
#define PLG_INSTALL_TYPE_ORDINARY 0
#define PLG_INSTALL_TYPE_CLUSTERED 1

typedef struct ReplacedFileInfoO {
    int32_t installed; /* i: install time of the replacing package */
    char* identifier;  /* s: package identifier */
    void* reserved;    /* o: null */
} ReplacedFileInfoO;

/* The context handed to every step of one install. */
typedef struct PlgInstallContextT {
    InstalledSoftwareExtO* entry; /* the register entry being built */
    char* errorText;              /* the text for the caller (pool string, owned here) */
    int32_t restartNeeded;        /* set when a file was deferred */
    char* programPath;            /* relative path of the installed program file, or null */
    ListO* stanzaList;            /* the machine's stanza list of the file being merged */
    const char* identifier;       /* package identifier (not owned) */
} PlgInstallContextT;

int32_t PlgAddModuleWithInstallType(void* module, char** errorText, int32_t* restartNeeded,
                                    int32_t installType);
int32_t PlgAddModule(void* module, char** errorText, int32_t* restartNeeded);
int32_t PlgInstallMoveToReplaceArea(ListO* components, int32_t installTime, const char* identifier);
int32_t PlgInstallNewFile(void* context, ListNodeO* node);

/* ---- Internal ---- */
/* Sets the context's error text (replacing an earlier one): the locale text of the id, then
 * the suffix when given. */
void PlgInstallSetError(PlgInstallContextT* context, int32_t localeId, const char* text, const char* suffix);
/* Checks every path and map-file name the module would write; 0 with a trace. */
int32_t PlgInstallCheckModulePaths(DistributionModuleExO* module);

#ifdef __cplusplus
}
#endif

#endif
