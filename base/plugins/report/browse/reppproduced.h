/*
 * NAME
 *      reppproduced - the browse session's produced reports: the stored reports listed by
 *      day, by template below a class or an output type, and for one template or all
 *
 * SYNOPSIS
 *      void RepPListProducedDates(MsgMessageO* message);
 *      void RepPListProducedTemplates(MsgMessageO* message);
 *      void RepPListProducedReportsOfDate(MsgMessageO* message);
 *      void RepPListProducedReports(MsgMessageO* message, const char* templateFilter,
 *                                   int32_t asRoots);
 *
 * DESCRIPTION
 *      The reports library stores each report in produced/<day>/control of the reports
 *      directory, a day being a directory named by its numeric date. A day's control
 *      directory is read only under the day's shared lock (waiting while the library holds
 *      it exclusive to store a report); the list of days is read without one. Entries that
 *      are not days (plain files, names that are not dates, days without a control
 *      directory, names that do not decode) are traced and listed nowhere.
 *
 *      Each action answers with a tree update: code 2 and the tree, or code 0 without one.
 *      Days and reports come in the order the directories list them; templates in ascending
 *      exact order of their nice names.
 */
#ifndef HV_PLUGINS_REPORT_REPPPRODUCED_H
#define HV_PLUGINS_REPORT_REPPPRODUCED_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Node types of the produced reports trees. */
enum { REPP_NODE_PRODUCED_TEMPLATE = 1050001, REPP_NODE_PRODUCED_DAY = 1050020 };

void RepPListProducedDates(MsgMessageO* message);
void RepPListProducedTemplates(MsgMessageO* message);
void RepPListProducedReportsOfDate(MsgMessageO* message);
void RepPListProducedReports(MsgMessageO* message, const char* templateFilter, int32_t asRoots);

int32_t RepPAddProducedDateNodeCB(const char* directory, const char* name, void* context);
int32_t RepPScanProducedDateForGroupsCB(const char* directory, const char* name, void* context);
int32_t RepPAddTemplateToGroupCB(const char* directory, const char* name, void* context);
int32_t RepPScanProducedDateCB(const char* directory, const char* name, void* context);
int32_t RepPFilterProducedReportCB(const char* directory, const char* name, void* context);
int32_t RepPAddTemplateNodeCB(void* niceName, void* context);

#ifdef __cplusplus
}
#endif

#endif
