/*
 * NAME
 *      plgcfgmerge - configuration merge and program registration for packages
 *
 * SYNOPSIS
 *      int32_t PlgInstallNewStanza(void* context, ListNodeO* node);
 *      int32_t PlgInstallRegisterPrograms(PlgInstallContextT* context, DistributionModuleExO* module);
 *      int32_t PlgInstallRemoveStanzaValues(void* cookie, ListNodeO* node);
 *      int32_t PlgInstallRemoveTraceLevelStanza(void* cookie, ListNodeO* node);
 *      int32_t PlgInstallRemoveProgramStanza(void* cookie, ListNodeO* node);
 *
 * DESCRIPTION
 *      A package never overwrites a configuration file that exists: its stanzas, keys and
 *      values are merged in (stanza titles and values compared without regard to case,
 *      values already there never changed or reordered), and removal takes exactly those
 *      values out again, leaving emptied keys and stanzas in place. A program is registered
 *      in programs.cfg as [N:Trace Level] (kept when present) and [N] with "unix" = path;
 *      start-of-day and end-of-day entries go into procmgr.cfg through the core's list
 *      editors. The removal callbacks return 1 whatever happens, so that removal goes on.
 *
 * DIAGNOSTICS
 *      Traced under "INSTAL"; failures set the install context's error text.
 */
#ifndef HV_PLUGIN_PLGCFGMERGE_H
#define HV_PLUGIN_PLGCFGMERGE_H

#include <stdint.h>

#include "core/list.h"
#include "plugin/plginstall.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t PlgInstallNewStanza(void* context, ListNodeO* node);
int32_t PlgInstallRegisterPrograms(PlgInstallContextT* context, DistributionModuleExO* module);
int32_t PlgInstallRemoveStanzaValues(void* cookie, ListNodeO* node);
int32_t PlgInstallRemoveTraceLevelStanza(void* cookie, ListNodeO* node);
int32_t PlgInstallRemoveProgramStanza(void* cookie, ListNodeO* node);

#ifdef __cplusplus
}
#endif

#endif
