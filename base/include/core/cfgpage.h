/*
 * NAME
 *      cfgpage - configurator pages of the config directory, release and machine facts
 *
 * SYNOPSIS
 *      int32_t CfgGetPages(ListO** out);
 *      int32_t CfgGetSafeRemotePages(ListO** out);
 *      int32_t CfgGetRelease(char** out);
 *      int32_t CfgGetHalvorenVersion(char** out);
 *      int32_t CfgGetSystemVersion(char** out);
 *
 * DESCRIPTION
 *      Every "*.cfg" file of <home>/config may name, in its [Configurator] stanza (no
 *      category), the configurator page its settings appear on:
 *
 *      KEY             TYPE      DEFAULT
 *      Page Name       string    absent (the file declares no page)
 *      Page Name Id    integer   0
 *      Add Scrollbars  boolean   true
 *
 *      Pages are listed in the order their names are first met; the first file of a page
 *      gives its id and scroll-bar flag. Names compare exactly. The release name is the
 *      first line of <home>/RELEASEDEF.
 *
 *      Results are 1 for success and 0 for failure; outputs belong to the caller (strings
 *      freed with MemFree, objects with ObjRelease).
 *
 *      KIND           MAGIC       FORMAT     BODY (ours, 64-bit)
 *      CFG_PAGE       0xc9210640  s;i;o;b;   CfgPageO         32
 *      HOST_DETAILS   0xc920964a  o;o;       HostDetailsO     16
 */
#ifndef HV_CORE_CFGPAGE_H
#define HV_CORE_CFGPAGE_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CFG_PAGE_STANZA "Configurator"
#define CFG_RELEASE_FILE "RELEASEDEF"

/* CFG_PAGE, format "s;i;o;b;". */
typedef struct CfgPageO {
    char* pageName;        /* s: the page's name */
    int32_t pageNameId;    /* i: catalogue number of the name */
    ListO* files;          /* o: LIST of OBJ_STRING, the files of the page in the order found */
    int32_t addScrollbars; /* b: shown with scroll bars */
} CfgPageO;

/* HOST_DETAILS, format "o;o;". */
typedef struct HostDetailsO {
    ListO* aliases;   /* o: LIST of OBJ_STRING, the local host's names */
    ListO* addresses; /* o: LIST of the local host's addresses */
} HostDetailsO;

int32_t CfgGetHalvorenName(char** out);
int32_t CfgGetHostDetails(HostDetailsO** out);

int32_t CfgGetPages(ListO** out);
int32_t CfgGetSafeRemotePages(ListO** out);
int32_t CfgIsConfigFile(const char* directory, const char* name, void* fileList);
int32_t CfgHasPageDef(void* pageList, ListNodeO* node);
int32_t CfgFindPageName(void* pageName, void* page);

int32_t CfgGetRelease(char** out);
int32_t CfgGetHalvorenVersion(char** out);
int32_t CfgGetSystemVersion(char** out);
int32_t CfgGetSystemVersionInfo(char** name, char** release, char** version);

#ifdef __cplusplus
}
#endif

#endif
