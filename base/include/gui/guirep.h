/*
 * NAME
 *      guirep - the report editor's and report job screens' working state, and the
 *      policy screens' helpers
 *
 * SYNOPSIS
 *      int32_t GuiReportsNewComponentContextObject(GuiReportComponentContextO** out);
 *      int32_t GuiReportsComponentLoadGotFields(GuiReportComponentContextO** context,
 *                                               ReppTemplateDetailsO* details, ListO* fields,
 *                                               ListO* outputTypes);
 *      int32_t GuiReportsComponentEditorTemplateFromComponents(GuiReportComponentContextO* context);
 *      int32_t GuiFindRepPOutputTypeInList(ReppOutputTypeInfoO** out, int32_t id, ListO* list);
 *      int32_t CreateSortOrderList(void* context, ListO* list);
 *      int32_t GuiRepSortItemsAlphabetically(void* a, void* b);
 *      int32_t RepFieldsRemoveDuplicates(ListO** list);
 *      int32_t IsFormatAdvanced(const char* format, const char* prefix, const char* suffix,
 *                               const char* head, const char* tail, ListO* fields);
 *      int32_t GuiReportsNewContextObject(GuiReportsJobContextO** out, int32_t kind,
 *                                         ListO* defaults, const char* machine);
 *      int32_t GuiReportsLoadJobRecordToCurrentContext(void** request, JobRecordO* record,
 *                                         GuiReportsJobContextO** context, int32_t kind,
 *                                         ListO* defaults, const char* machine);
 *      int32_t GuiReportsUpdateJobRecord(GuiReportsJobContextO* context, const char* title,
 *                                        const char* server);
 *      void*   GuiReportsManCreateFilter(int32_t first, int32_t second);
 *      int32_t GuiFindPoliciesRealJob(const char* name, void* item);
 *      int32_t GuiFindComponent(void* value, void* item);
 *      int32_t GuiFindPolicyInList(const char* name, void* item);
 *      int32_t GuiFindClient(const char* name, void* item);
 *      int32_t GuiCustomPropertyMessage(char** out, const char* policy, ListO* jobs);
 *
 * DESCRIPTION
 *      The component editor writes a template as lines "%KEY "value"" in a fixed order
 *      (%CLASS, %INCLUDE, %EXCLUDE, %CONDITION, %CONDITIONHITS, %SORT, %FORMAT, %HEADERNAME,
 *      %FOOTERNAME, %NICENAME) and ends with "%OUTPUTTYPE n" without quotes; %CLASS,
 *      %CONDITIONHITS and %OUTPUTTYPE are always written, the others only when not empty.
 *
 *      The format's double quotes are escaped as the format language reads them: %" unless
 *      the quote already follows an odd run of "%". Every other value is read back by the
 *      template scanner up to its closing quote, and a filter may hold no "%" at all, so a
 *      value that holds a double quote is put between single quotes instead; only a value
 *      that holds both kinds has its double quotes escaped (no quoting reads it back whole
 *      otherwise).
 *
 *      GuiReportsComponentLoadGotFields takes over the caller's reference to the template
 *      details when it succeeds, and replaces (releases) the caller's context; on failure
 *      both stay the caller's.
 *
 *      The sort tab's context given to CreateSortOrderList is any record whose first field
 *      is the class's field list (an object) and whose second is the sort text (a string).
 *
 *      The search callbacks take the searched value first, as a list search hands its
 *      cookie: GuiFindComponent's value is the node type itself, held in the pointer.
 *
 *      Contexts and sort items own their strings (pool strings) and their objects.
 *      Strings handed out are new pool strings that the caller frees.
 *
 * DIAGNOSTICS
 *      CreateSortOrderList without a context calls ProcCrash. Trace tag GUIRPRTS.
 */
#ifndef HV_GUI_GUIREP_H
#define HV_GUI_GUIREP_H

#include <stdint.h>

#include "core/list.h"
#include "jobs/jobrecord.h"
#include "messages/msgrepp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GUI_REPORT_COMPONENT_CONTEXT, "o;o;o;o;o;o;o;s;s;s;s;s;s;s;s;s;s;s;i;i;o;". */
typedef struct GuiReportComponentContextO {
    ReppTemplateDetailsO* details;   /* o: the template and its output options screens */
    ListO* screens;                  /* o: output options screens of the output type */
    ListO* fields;                   /* o: LIST of REP_FIELD of the class */
    void* spare4;                    /* o */
    void* spare5;                    /* o */
    void* spare6;                    /* o */
    void* spare7;                    /* o */
    char* fileName;                  /* s: template file name */
    char* niceName;                  /* s: nice name being edited */
    char* loadedNiceName;            /* s: nice name as loaded */
    char* className;                 /* s */
    char* include;                   /* s: include filter */
    char* exclude;                   /* s: exclude filter */
    char* condition;                 /* s */
    char* sort;                      /* s: sort order */
    char* format;                    /* s */
    char* headerName;                /* s: "Default" when new */
    char* footerName;                /* s: "Default" when new */
    int32_t outputType;              /* i: output type id, 1 when new */
    int32_t conditionHits;           /* i: 1 when new */
    ReppOutputTypeInfoO* outputInfo; /* o: the output type's information */
} GuiReportComponentContextO;

/* GUI_REPORTS_JOB_CONTEXT, "o;o;o;o;o;o;s;s;s;". */
typedef struct GuiReportsJobContextO {
    ListO* components;  /* o: LIST of REPP_JOB_COMPONENT */
    ListO* options;     /* o: the job's option screens */
    JobRecordO* record; /* o: JOB_RECORD */
    void* spare4;       /* o */
    void* spare5;       /* o */
    void* schedule;     /* o: SCHEDULE_ARGS */
    char* headerName;   /* s: job header name */
    char* footerName;   /* s: job footer name */
    char* scheduleSet;  /* s: schedule set used instead of an own schedule */
} GuiReportsJobContextO;

/* GUI_REP_SORT_ITEM, "s;s;s;b;". */
typedef struct GuiRepSortItemO {
    char* name;        /* s: as written in the sort text, without its "%" */
    char* niceName;    /* s */
    char* description; /* s: the field's description */
    int32_t ascending; /* b: 1 ascending, 0 descending */
} GuiRepSortItemO;

int32_t GuiReportsNewComponentContextObject(GuiReportComponentContextO** out);
int32_t GuiReportsComponentLoadGotFields(GuiReportComponentContextO** context, ReppTemplateDetailsO* details,
                                         ListO* fields, ListO* outputTypes);
int32_t GuiReportsComponentEditorTemplateFromComponents(GuiReportComponentContextO* context);
int32_t GuiFindRepPOutputTypeInList(ReppOutputTypeInfoO** out, int32_t id, ListO* list);
int32_t CreateSortOrderList(void* context, ListO* list);
int32_t GuiRepSortItemsAlphabetically(void* a, void* b);
int32_t RepFieldsRemoveDuplicates(ListO** list);
int32_t IsFormatAdvanced(const char* format, const char* prefix, const char* suffix, const char* head,
                         const char* tail, ListO* fields);

int32_t GuiReportsNewContextObject(GuiReportsJobContextO** out, int32_t kind, ListO* defaults,
                                   const char* machine);
int32_t GuiReportsLoadJobRecordToCurrentContext(void** request, JobRecordO* record,
                                                GuiReportsJobContextO** context, int32_t kind,
                                                ListO* defaults, const char* machine);
int32_t GuiReportsUpdateJobRecord(GuiReportsJobContextO* context, const char* title, const char* server);
void* GuiReportsManCreateFilter(int32_t first, int32_t second);

int32_t GuiFindPoliciesRealJob(const char* name, void* item);
int32_t GuiFindComponent(void* value, void* item);
int32_t GuiFindPolicyInList(const char* name, void* item);
int32_t GuiFindClient(const char* name, void* item);
int32_t GuiCustomPropertyMessage(char** out, const char* policy, ListO* jobs);

#ifdef __cplusplus
}
#endif

#endif
