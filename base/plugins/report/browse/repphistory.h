/*
 * NAME
 *      repphistory - the browse session's historic reports: past jobs by title and day, the
 *      reports they produced, and those reports output again to a machine
 *
 * SYNOPSIS
 *      void    RepPListAllJobInstances(MsgMessageO* message);
 *      void    RepPListJobInstancesOfDate(MsgMessageO* message);
 *      void    RepPListJobInstancesOfTitle(MsgMessageO* message);
 *      void    RepPListJobDates(MsgMessageO* message);
 *      void    RepPListJobTitles(MsgMessageO* message);
 *      void    RepPListJobComponents(MsgMessageO* message);
 *      int32_t RepPAddProducedReportNodeOfInfo(const char* name, ReppProducedReportInfoO* info,
 *                                              TreeNodeO* parent, TreeO* tree, TreeNodeO** last);
 *      int32_t RepPAddProducedReportNode(const char* name, const char* reportsDir, TreeNodeO* parent,
 *                                        TreeO* tree, TreeNodeO** last);
 *      int32_t RepPBuildHistoricComponents(ListO** out, ListO* infos);
 *      int32_t RepPComponentsToReports(ListO** reports, ListO** titles, ListO* components);
 *      int32_t RepPOutputReportsToMachine(char** directory, int32_t* html, ListO* reports,
 *                                         ListO* titles, const char* header, const char* footer,
 *                                         const char* title, const char* machine,
 *                                         int32_t conditionCheck);
 *      int32_t RepPGetReportsFromJob(MsgMessageO* message, void* cookie);
 *      int32_t RepPGetHistoricJobInfo(MsgMessageO* message, void* cookie);
 *      int32_t RepPGetProducedReport(MsgMessageO* message, void* cookie);
 *      int32_t RepPOutputReports(MsgMessageO* message, void* cookie);
 *      int32_t RepPOutputHistoricJob(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      Every listing scans jobhistory.bin again (repphist) and answers with a tree update:
 *      code 2 and the tree, or code 0 without one when anything fails, so a missing or
 *      damaged history lists nothing while an empty one lists an empty tree. Titles are
 *      listed once each ignoring case, spelled as the earliest record spells them, in
 *      descending order; days oldest first; instances in the order of the file.
 *
 *      The job history records and produced report information travel to the GUI as the
 *      plug-in data of the nodes and come back in the requests, which is how a request
 *      names the job or report chosen. Output goes into a new directory below the reports
 *      directory's "output", copied to the target machine when that is another one.
 *
 *      The request handlers are wait-loop handlers: each answers on every path and gives 0.
 */
#ifndef HV_PLUGINS_REPORT_REPPHISTORY_H
#define HV_PLUGINS_REPORT_REPPHISTORY_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"
#include "plugin/plgpath.h"
#include "repphist.h"
#include "reppshared.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Node types of the historic reports trees. */
enum {
    REPP_NODE_PRODUCED_REPORT = 1050002,
    REPP_NODE_HISTORIC_JOB_INSTANCE = 1050019,
    REPP_NODE_HISTORIC_JOB_DATE = 1050025,
    REPP_NODE_HISTORIC_JOB_TITLE = 1050026
};

void RepPListAllJobInstances(MsgMessageO* message);
void RepPListJobInstancesOfDate(MsgMessageO* message);
void RepPListJobInstancesOfTitle(MsgMessageO* message);
void RepPListJobDates(MsgMessageO* message);
void RepPListJobTitles(MsgMessageO* message);
void RepPListJobComponents(MsgMessageO* message);

int32_t RepPListProdJobInstancesCB(ReppHistoricReportJobInfoO* record, void* context);
int32_t RepPFindJobInfoCB(ReppHistoricReportJobInfoO* record, void* context);
int32_t RepPAddTitleToMapCB(ReppHistoricReportJobInfoO* record, void* context);
int32_t RepPAddDateToMapCB(ReppHistoricReportJobInfoO* record, void* context);
int32_t RepPAddTitleNodeCB(void* title, void* tree);
int32_t RepPAddDateNodeCB(void* day, void* tree);

int32_t RepPAddProducedReportNode(const char* name, const char* reportsDir, TreeNodeO* parent, TreeO* tree,
                                  TreeNodeO** last);
int32_t RepPAddProducedReportNodeOfInfo(const char* name, ReppProducedReportInfoO* info, TreeNodeO* parent,
                                        TreeO* tree, TreeNodeO** last);
int32_t RepPBuildHistoricComponents(ListO** out, ListO* infos);
int32_t RepPComponentsToReports(ListO** reports, ListO** titles, ListO* components);
int32_t RepPOutputReportsToMachine(char** directory, int32_t* html, ListO* reports, ListO* titles,
                                   const char* header, const char* footer, const char* title,
                                   const char* machine, int32_t conditionCheck);

int32_t RepPGetReportsFromJob(MsgMessageO* message, void* cookie);
int32_t RepPGetHistoricJobInfo(MsgMessageO* message, void* cookie);
int32_t RepPGetProducedReport(MsgMessageO* message, void* cookie);
int32_t RepPOutputReports(MsgMessageO* message, void* cookie);
int32_t RepPOutputHistoricJob(MsgMessageO* message, void* cookie);

/* A new GUI node of the type, name and plug-in data (a reference of its own), or null. */
GuiTreeDataO* RepPNewHistoryNode(int32_t type, const char* name, void* data);

#ifdef __cplusplus
}
#endif

#endif
