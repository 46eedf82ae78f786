/*
 * NAME
 *      reppshared - helpers that the tasks of the reports plug-in share
 *
 * SYNOPSIS
 *      int32_t RepPCheckPrivilege(char** refusal, MsgMessageO* request, const char* privilege);
 *      int32_t RepPCheckViewOrModifyPrivilege(char** refusal, MsgMessageO* request);
 *      int32_t RepPComponentsNeedHTML(int32_t* html, ListO* components);
 *      void    RepPHeadFootPath(char** path, const char* name, const char* reportsDir,
 *                               int32_t footer, int32_t html);
 *      int32_t RepPHeadFootToOutputDir(const char* outputDir, const char* name, const char* reportsDir,
 *                                      int32_t footer, int32_t html, int32_t replace, RepControlO* perReport,
 *                                      RepTextReplaceCallbackT callback, ListO* fields, void* context);
 *      int32_t RepPFillTitleField(ListO* values, ListO* fields, void* context);
 *      int32_t RepPGetProducedReportInfo(ReppProducedReportInfoO** info, const char* name,
 *                                        const char* reportsDir);
 *      void    RepPDeleteProducedReports(ListO* reports);
 *      int32_t RepPIsHeadFootName(const char* name);
 *
 * DESCRIPTION
 *      A privilege is asked of the auditor of this machine with the authorisation recorded
 *      on the request's channel; a request that came over no channel is refused. Refusal
 *      texts are new (the caller frees them with MemFree).
 *
 *      Job headers and footers are the directories jobheaders/<name> and jobfooters/<name>
 *      of the reports directory; "Default" (in any case, or its locale text) stands for
 *      HTMLJobDefault or TextJobDefault by the HTML flag. A name read from a job record is a
 *      leaf name (RepPIsHeadFootName: not empty, none of / " ' * ?, not only dots); any
 *      other gives no path, so a job can never read a file outside those directories.
 *
 *      The per-report argument of RepPHeadFootToOutputDir is the report whose per-report
 *      fields (textreplaceperreport) the header or footer may use, or null for a job's.
 *
 *      The header/footer field callback sets every field named "title" to the first field
 *      of its context (REPP_JOB_HEAD_FOOT_CONTEXT or REPP_REPORT_HEAD_FOOT_CONTEXT, "s;o;").
 */
#ifndef HV_PLUGINS_REPORT_REPPSHARED_H
#define HV_PLUGINS_REPORT_REPPSHARED_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "reports/repoutput.h"
#include "reports/repproduced.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REPP_PRODUCED_REPORT_INFO, format "o;s;o;". */
typedef struct ReppProducedReportInfoO {
    RepProducedReportInfoO* decoded; /* o: the decoded produced report name */
    char* niceName;                  /* s: nice name of the template that produced it */
    void* reserved;                  /* o: null */
} ReppProducedReportInfoO;

/* REPP_JOB_HEAD_FOOT_CONTEXT and REPP_REPORT_HEAD_FOOT_CONTEXT, format "s;o;"; private. */
typedef struct ReppHeadFootContextT {
    const char* title;
    void* reserved;
} ReppHeadFootContextT;

int32_t RepPCheckPrivilege(char** refusal, MsgMessageO* request, const char* privilege);
int32_t RepPCheckViewOrModifyPrivilege(char** refusal, MsgMessageO* request);
int32_t RepPComponentsNeedHTML(int32_t* html, ListO* components);
void RepPHeadFootPath(char** path, const char* name, const char* reportsDir, int32_t footer, int32_t html);
int32_t RepPHeadFootToOutputDir(const char* outputDir, const char* name, const char* reportsDir,
                                int32_t footer, int32_t html, int32_t replace, RepControlO* perReport,
                                RepTextReplaceCallbackT callback, ListO* fields, void* context);
int32_t RepPFillTitleField(ListO* values, ListO* fields, void* context);
int32_t RepPGetProducedReportInfo(ReppProducedReportInfoO** info, const char* name, const char* reportsDir);
void RepPDeleteProducedReports(ListO* reports);
int32_t RepPIsHeadFootName(const char* name);

#ifdef __cplusplus
}

/* RepPTemplateNames - while one lives, RepPGetProducedReportInfo reads each template and each
 * class file once and gives every later report of it what that read gave (the nice names, or the
 * failure): a listing of many produced reports of few templates reads each file once, not once
 * a report. */
class RepPTemplateNames {
public:
    RepPTemplateNames();
    ~RepPTemplateNames();
    RepPTemplateNames(const RepPTemplateNames&) = delete;
    RepPTemplateNames& operator=(const RepPTemplateNames&) = delete;

private:
    RepPTemplateNames* outer_;
    RepClassNiceNames classes_; /* and each class file once */
};
#endif

#endif
