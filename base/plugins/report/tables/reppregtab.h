/*
 * NAME
 *      reppregtab - table registration, the ReportTemplates table and the template list
 *
 * SYNOPSIS
 *      void    RepPRegisterTables(MsgAddressO* requester, void* taskData);
 *      void    RepPlgGiveTableFields(PmgrTaskExtO* task);
 *      void    RepPlgGiveTable(PmgrTaskExtO* task);
 *      void    RepPRegisterOwnTables(void);
 *      int32_t RepPGetAvailTemplates(ListO** list);
 *      int32_t RepPAvailTemplateCB(const char* directory, const char* name, void* context);
 *      int32_t RepPScanTemplates(const char* directory, ReppGetTemplateInfoContextT* context);
 *      int32_t RepPReadTemplateInfo(ReppTemplateInfoO** info, const char* name, ListO* outputTypes);
 *
 * DESCRIPTION
 *      A REGISTER_TABLES task writes the provider's tables into reptables.cfg. It is taken
 *      only from a process of this machine, and only when every table name is a leaf name
 *      that can stand as a stanza title (no "/", "\", "[", "]", "=", CR, LF or NUL; not "."
 *      or ".."); otherwise nothing is written.
 *
 *      The plug-in serves one table of its own, ReportTemplates: one record per template
 *      file of the templates directory (fields of the fields file "reporttemplates"). A
 *      parameter that a template lacks gives the value state N/A, a missing "outputtype"
 *      the state Unknown.
 *
 *      RepPGetAvailTemplates lists every template that has a class and a known output type
 *      as REPP_TEMPLATE_INFO, sorted by nice name without regard to case (equal names in
 *      the order of the directory scan). RepPScanTemplates gives a scan's result sorted
 *      once at its end, the same list RepPAvailTemplateCB builds by inserting each entry.
 */
#ifndef HV_PLUGINS_REPORT_REPPREGTAB_H
#define HV_PLUGINS_REPORT_REPPREGTAB_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "messages/pmgr.h"
#include "reports/reptabprov.h"
#include "reports/reputil.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REPP_GET_TEMPLATE_INFO_CONTEXT, format "s;i;o;o;": one template scan; private. */
typedef struct ReppGetTemplateInfoContextT {
    const char* classFilter; /* only this class (no regard to case), or null */
    int32_t typeFilter;      /* only this output type, or -2 */
    ListO* outputTypes;      /* LIST of REP_OUTPUT_TYPE_INFO */
    ListO* result;           /* LIST of REPP_TEMPLATE_INFO, sorted by nice name */
} ReppGetTemplateInfoContextT;

extern const RepDataGrabber RepPTables[];

void RepPRegisterTables(MsgAddressO* requester, void* taskData);
void RepPlgGiveTableFields(PmgrTaskExtO* task);
void RepPlgGiveTable(PmgrTaskExtO* task);
void RepPRegisterOwnTables(void);
int32_t RepPGetAvailTemplates(ListO** list);
int32_t RepPAvailTemplateCB(const char* directory, const char* name, void* context);
int32_t RepPScanTemplates(const char* directory, ReppGetTemplateInfoContextT* context);
int32_t RepPReadTemplateInfo(ReppTemplateInfoO** info, const char* name, ListO* outputTypes);
int32_t RepPIsTableName(const char* name);

int32_t RepReportTemplatesInit(void** context, RepDGParamsO* params);
int32_t RepReportTemplatesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepReportTemplatesExit(void** context, RepDGParamsO* params);
int32_t RepReportTemplatesGiveFields(ListO** list);

#ifdef __cplusplus
}
#endif

#endif
