/*
 * NAME
 *      msgrepp - the bodies of the reports plug-in's browse session with the GUI
 *
 * DESCRIPTION
 *      The GUI's report, template and filter editors talk to a browse session of the
 *      "Reports Producer" with these bodies (REPP_* requests 2902 to 2963 and their
 *      replies, and the argument objects of its tree actions). Fields marked reserved go
 *      as null and are never read.
 *
 *      KIND                                   FORMAT
 *      PLUGIN_DO_ACTION                       i;i;o;o;i;o;o;b;i;  2 argument; 3 counter;
 *                                                             4 action; 6 the node's GUI_TREE_DATA
 *      REPP_OPTS_SCREEN_DATA                  i;o;            screen kind; reserved
 *      REPP_GET_TEMPLATE_LIST_REQUEST         i;o;            request id; reserved
 *      REPP_GET_TEMPLATE_LIST_REPLY           i;b;o;o;        request id; success; templates
 *      REPP_GET_TEMPLATE_REQUEST              i;s;o;          request id; file name
 *      REPP_GET_TEMPLATE_REPLY                i;b;o;o;        request id; success; details
 *      REPP_TEMPLATE_DETAILS                  o;o;o;          template; options screens
 *      REPP_GET_CLASS_FIELDS_REQUEST          i;b;s;o;        request id; real-name flag; class
 *      REPP_GET_CLASS_FIELDS_REPLY            i;b;o;o;        0; success; fields
 *      REPP_SAVE_TEMPLATE_REQUEST             i;o;b;o;        request id; details; flag
 *      REPP_SAVE_TEMPLATE_REPLY               i;b;b;s;o;      0; success; flag; saved name
 *      REPP_GET_CLASSES_REQUEST               i;o;            request id
 *      REPP_GET_CLASSES_REPLY                 i;b;o;o;        request id; success; classes
 *      REPP_GET_OUTPUT_TYPES_REQUEST          i;o;            request id
 *      REPP_GET_OUTPUT_TYPES_REPLY            i;b;s;o;o;      request id; success; error; types
 *      REPP_OUTPUT_TYPE_INFO                  o;o;o;          library info; options screens
 *      REPP_GET_GENERAL_INFO_REPLY            b;s;o;o;b;i;o;  success; error; types; operators;
 *                                                             advanced view; default type id
 *      REPP_GET_TEMPLATE_INFO_REQUEST         s;o;            file name
 *      REPP_GET_TEMPLATE_INFO_FROM_TREE_REQUEST o;o;          a node's REPP_TEMPLATE_INFO
 *      REPP_GET_TEMPLATE_INFO_REPLY           b;o;o;          success; REPP_TEMPLATE_INFO
 *      REPP_UPDATE_COMPONENT_INFO_REQUEST     o;o;            LIST of REPP_JOB_COMPONENT
 *      REPP_UPDATE_COMPONENT_INFO_REPLY       b;o;o;          success; components refreshed
 *      GUI_FILTER_QUALIFIER                   s;o;o;          filter text; class fields
 *      REPP_EDIT_WHOLE_FILTER_REQUEST         s;o;o;          filter text; class fields
 *      REPP_EDIT_WHOLE_FILTER_REPLY           b;s;o;          success; new filter text
 *      REPP_PROD_REP_GUI_TREE_CONTEXT         s;o;o;          produced report name; its
 *                                                             REPP_PRODUCED_REPORT_INFO
 *      REPP_HISTORIC_COMPONENT                o;o;o;s;o;      REP_CONTROL; options screens;
 *                                                             REPP_PRODUCED_REPORT_INFO; name
 *      REPP_GET_REPORTS_FROM_JOB_REQUEST      o;o;            a job history record
 *      REPP_GET_REPORTS_FROM_JOB_REPLY        b;o;o;          success; historic components
 *      REPP_GET_HISTORIC_JOB_INFO_REQUEST     o;o;            a job history record
 *      REPP_GET_HISTORIC_JOB_INFO_REPLY       b;s;s;s;o;b;o;  success; header; footer; title;
 *                                                             components; condition check
 *      REPP_GET_PRODUCED_REPORT_REQUEST       o;o;            a REPP_PROD_REP_GUI_TREE_CONTEXT
 *      REPP_GET_PRODUCED_REPORT_REPLY         b;o;o;          success; historic component
 *      REPP_OUTPUT_REPORTS_REQUEST            i;o;s;s;s;s;b;o; request number; components;
 *                                                             title; header; footer; machine;
 *                                                             condition check
 *      REPP_OUTPUT_REPORTS_REPLY              i;s;b;b;s;o;    request number; error; success;
 *                                                             HTML; output directory
 *      REPP_OUTPUT_HISTORIC_JOB_REQUEST       i;i;i;s;o;      job id; phase; instance; machine
 *      REPP_OUTPUT_HISTORIC_JOB_REPLY         b;s;s;b;o;      success; error; output directory;
 *                                                             HTML
 *      REPP_PROD_REP_CONTEXT                  s;o;            a produced reports day's directory
 *      REPP_PROD_REP_TEMPLATE_INFO            i;s;            output type (-2 any); class
 *      REPP_CLI_*_REPLY                       s;b;...         error text; success; then:
 *          GET_OUTPUT_TYPES, GET_CLASS_FIELDS, GET_FIELD_TYPE_INFO, GET_CLASSES,
 *          GET_TEMPLATE_LIST, HEAD_FOOT_FIELDS    o;o;   a LIST
 *          GET_TEMPLATE                           o;o;   the REP_TEMPLATE
 *          GET_CLASS_TEMPLATE                     o;s;o; the REP_TEMPLATE; class real name
 *          GENERATE_REPORT                        s;s;o; output directory; output file
 *      REPP_CLI_GENERATE_REPORT_REQUEST       s;s;s;s;s;s;s;s;o;b;b;o; machine; directory;
 *                                             header name, text; footer name, text; report
 *                                             title; overall title; REP_PARAMS; append;
 *                                             existing HTML
 *      REPP_CLI_GET_TEMPLATE_REQUEST, REPP_CLI_GET_CLASS_FIELDS_REQUEST,
 *      REPP_CLI_GET_CLASS_TEMPLATE_REQUEST    s;o;   a name
 *      REPP_CLI_HEAD_FOOT_FIELDS_REQUEST      b;o;   overall flag
 */
#ifndef HV_MESSAGES_MSGREPP_H
#define HV_MESSAGES_MSGREPP_H

#include <stdint.h>

#include "core/list.h"
#include "plugin/plgpath.h"
#include "reports/repouttypes.h"
#include "reports/reptemplate.h"
#include "reports/reputil.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of options screen held in REPP_OPTS_SCREEN_DATA. */
enum {
    REPP_OPTS_SCREEN_TEXT = 0,
    REPP_OPTS_SCREEN_HTML = 1,
    REPP_OPTS_SCREEN_CSV = 2,
    REPP_OPTS_SCREEN_JOB = 3
};

/* The canned reports installer's task of interface 24 and the plug-in's answer (2948). */
/* REPP_CANNED_REPORT, format "s;b;s;s;o;o;": one canned report of the installer. */
typedef struct ReppCannedReportO {
    char* name;             /* s: the job title */
    int32_t conditionCheck; /* b: a condition-check job */
    char* header;           /* s: job header name */
    char* footer;           /* s: job footer name */
    ListO* templates;       /* o: LIST of OBJ_STRING template names, in component order */
    void* reserved;         /* o: null */
} ReppCannedReportO;

/* REPP_MAKE_CANNED_JOBS_RESULTS, format "b;o;o;". */
typedef struct ReppMakeCannedJobsResultsO {
    int32_t success; /* b */
    ListO* jobs;     /* o: LIST of JOB_RECORD made or updated, on success only */
    void* reserved;  /* o: null */
} ReppMakeCannedJobsResultsO;

/* PLUGIN_DO_ACTION "i;i;o;o;i;o;o;b;i;", the fields a browse session reads */
typedef struct ReppDoActionO {
    int32_t field0;     /* i */
    int32_t method;     /* i */
    void* argument;     /* o: the action's argument object */
    void* counter;      /* o: OBJ_INTEGER change counter of the list the GUI shows, or null */
    int32_t action;     /* i: action number */
    void* path;         /* o */
    GuiTreeDataO* node; /* o: the node the action was chosen on */
    int32_t flag;       /* b */
    int32_t field8;     /* i */
} ReppDoActionO;

typedef struct ReppOptsScreenDataO {
    int32_t kind;   /* i */
    void* reserved; /* o */
} ReppOptsScreenDataO;

/* REPP_GET_TEMPLATE_LIST_REQUEST, REPP_GET_CLASSES_REQUEST, REPP_GET_OUTPUT_TYPES_REQUEST */
typedef struct ReppIdRequestO {
    int32_t requestId; /* i */
    void* reserved;    /* o */
} ReppIdRequestO;

/* REPP_GET_TEMPLATE_LIST_REPLY, REPP_GET_CLASSES_REPLY, REPP_GET_TEMPLATE_REPLY,
 * REPP_GET_CLASS_FIELDS_REPLY: "i;b;o;o;" */
typedef struct ReppIdListReplyO {
    int32_t requestId; /* i */
    int32_t success;   /* b */
    void* result;      /* o: a LIST, or the REPP_TEMPLATE_DETAILS of a get template */
    void* reserved;    /* o */
} ReppIdListReplyO;

typedef struct ReppGetTemplateRequestO {
    int32_t requestId; /* i */
    char* name;        /* s: file name in the templates directory */
    void* reserved;    /* o */
} ReppGetTemplateRequestO;

typedef struct ReppTemplateDetailsO {
    RepTemplateO* tmpl; /* o */
    ListO* screens;     /* o: LIST of PLG_SCREEN */
    void* reserved;     /* o */
} ReppTemplateDetailsO;

typedef struct ReppGetClassFieldsRequestO {
    int32_t requestId; /* i: not echoed */
    int32_t realName;  /* b: 1 the class is named by its file name */
    char* className;   /* s */
    void* reserved;    /* o */
} ReppGetClassFieldsRequestO;

typedef struct ReppSaveTemplateRequestO {
    int32_t requestId;             /* i: not read */
    ReppTemplateDetailsO* details; /* o */
    int32_t flag;                  /* b: not read */
    void* reserved;                /* o */
} ReppSaveTemplateRequestO;

typedef struct ReppSaveTemplateReplyO {
    int32_t zero;    /* i */
    int32_t success; /* b */
    int32_t flag;    /* b: false */
    char* name;      /* s: the name saved under */
    void* reserved;  /* o */
} ReppSaveTemplateReplyO;

typedef struct ReppGetOutputTypesReplyO {
    int32_t requestId; /* i */
    int32_t success;   /* b */
    char* error;       /* s: null on success */
    ListO* types;      /* o: LIST of REPP_OUTPUT_TYPE_INFO */
    void* reserved;    /* o */
} ReppGetOutputTypesReplyO;

typedef struct ReppOutputTypeInfoO {
    RepOutputTypeInfoO* info; /* o */
    ListO* screens;           /* o: LIST holding the default options screen */
    void* reserved;           /* o */
} ReppOutputTypeInfoO;

typedef struct ReppGetGeneralInfoReplyO {
    int32_t success;     /* b */
    char* error;         /* s */
    ListO* types;        /* o: LIST of REPP_OUTPUT_TYPE_INFO */
    ListO* operators;    /* o */
    int32_t advanced;    /* b: advanced filter view */
    int32_t defaultType; /* i: default output type id */
    void* reserved;      /* o */
} ReppGetGeneralInfoReplyO;

/* The header and footer bodies of the report editors' header and footer panel. */
/* REPP_HEADER_FOOTER_QUALIFIER "s;i;o;" */
typedef struct ReppHeaderFooterQualifierO {
    char* name;     /* s: the header or footer, or for a listing the name to select */
    int32_t job;    /* i: 1 job headers and footers */
    void* reserved; /* o */
} ReppHeaderFooterQualifierO;

/* REPP_NEW_HEADER_FOOTER_REQUEST "b;b;o;" */
typedef struct ReppNewHeaderFooterRequestO {
    int32_t header; /* b */
    int32_t job;    /* b */
    void* reserved; /* o */
} ReppNewHeaderFooterRequestO;

/* REPP_NEW_HEADER_FOOTER_REPLY and REPP_ADD_IMAGE_REPLY "b;o;" */
typedef struct ReppSuccessReplyO {
    int32_t success; /* b */
    void* reserved;  /* o */
} ReppSuccessReplyO;

/* REPP_ADD_IMAGE_REQUEST "d;s;s;b;i;o;" */
typedef struct ReppAddImageRequestO {
    ObjDataT data;    /* d: the image file's bytes */
    char* name;       /* s: header or footer */
    char* image;      /* s: image file name */
    int32_t job;      /* b */
    int32_t nodeType; /* i: 1050013 a header, any other a footer */
    void* reserved;   /* o */
} ReppAddImageRequestO;

typedef struct ReppGetTemplateInfoRequestO {
    char* name;     /* s */
    void* reserved; /* o */
} ReppGetTemplateInfoRequestO;

/* REPP_GET_TEMPLATE_INFO_FROM_TREE_REQUEST and REPP_UPDATE_COMPONENT_INFO_REQUEST: "o;o;" */
typedef struct ReppObjectRequestO {
    void* object;   /* o */
    void* reserved; /* o */
} ReppObjectRequestO;

/* REPP_GET_TEMPLATE_INFO_REPLY and REPP_UPDATE_COMPONENT_INFO_REPLY: "b;o;o;" */
typedef struct ReppObjectReplyO {
    int32_t success; /* b */
    void* object;    /* o */
    void* reserved;  /* o */
} ReppObjectReplyO;

/* REPP_EDIT_FILTER_COMPONENT_REQUEST "o;o;o;" */
typedef struct ReppEditFilterComponentRequestO {
    void* component; /* o: REP_FILTER_COMPONENT */
    ListO* fields;   /* o: LIST of REP_FIELD */
    void* reserved;  /* o */
} ReppEditFilterComponentRequestO;

/* GUI_FILTER_QUALIFIER and REPP_EDIT_WHOLE_FILTER_REQUEST: "s;o;o;" */
typedef struct GuiFilterQualifierO {
    char* filter;   /* s: may be null or empty */
    ListO* fields;  /* o: LIST of REP_FIELD of the component's class */
    void* reserved; /* o */
} GuiFilterQualifierO;

typedef struct ReppEditWholeFilterReplyO {
    int32_t success; /* b */
    char* filter;    /* s: null when emptied or on failure */
    void* reserved;  /* o */
} ReppEditWholeFilterReplyO;

/* REPP_PROD_REP_GUI_TREE_CONTEXT: the plug-in data of a produced report node */
typedef struct ReppProdRepGuiTreeContextO {
    char* name;     /* s: the produced report's stored name */
    void* info;     /* o: its REPP_PRODUCED_REPORT_INFO */
    void* reserved; /* o */
} ReppProdRepGuiTreeContextO;

/* REPP_HISTORIC_COMPONENT: one stored report, to look at and output again */
typedef struct ReppHistoricComponentO {
    void* control;  /* o: REP_CONTROL as stored */
    ListO* screens; /* o: LIST holding its output options screen */
    void* info;     /* o: REPP_PRODUCED_REPORT_INFO */
    char* name;     /* s: the produced report's stored name */
    void* reserved; /* o */
} ReppHistoricComponentO;

/* REPP_GET_HISTORIC_JOB_INFO_REPLY */
typedef struct ReppGetHistoricJobInfoReplyO {
    int32_t success;        /* b */
    char* header;           /* s: overall header name */
    char* footer;           /* s: overall footer name */
    char* title;            /* s: job title */
    ListO* components;      /* o: LIST of REPP_HISTORIC_COMPONENT */
    int32_t conditionCheck; /* b */
    void* reserved;         /* o */
} ReppGetHistoricJobInfoReplyO;

/* REPP_OUTPUT_REPORTS_REQUEST */
typedef struct ReppOutputReportsRequestO {
    int32_t requestId;      /* i: returned in the reply */
    ListO* components;      /* o: LIST of REPP_HISTORIC_COMPONENT, screens maybe edited */
    char* title;            /* s: job title */
    char* header;           /* s: overall header name */
    char* footer;           /* s: overall footer name */
    char* machine;          /* s: where the output goes */
    int32_t conditionCheck; /* b */
    void* reserved;         /* o */
} ReppOutputReportsRequestO;

typedef struct ReppOutputReportsReplyO {
    int32_t requestId; /* i */
    char* error;       /* s */
    int32_t success;   /* b */
    int32_t html;      /* b */
    char* directory;   /* s: last component of the output directory */
    void* reserved;    /* o */
} ReppOutputReportsReplyO;

typedef struct ReppOutputHistoricJobRequestO {
    int32_t jobId;    /* i */
    int32_t phase;    /* i */
    int32_t instance; /* i */
    char* machine;    /* s */
    void* reserved;   /* o */
} ReppOutputHistoricJobRequestO;

typedef struct ReppOutputHistoricJobReplyO {
    int32_t success; /* b */
    char* error;     /* s */
    char* directory; /* s */
    int32_t html;    /* b */
    void* reserved;  /* o */
} ReppOutputHistoricJobReplyO;

/* REPP_PROD_REP_CONTEXT: the plug-in data of a produced reports day node */
typedef struct ReppProdRepContextO {
    char* day;      /* s: the day directory's name */
    void* reserved; /* o */
} ReppProdRepContextO;

/* REPP_PROD_REP_TEMPLATE_INFO: the plug-in data of a produced template node */
typedef struct ReppProdRepTemplateInfoO {
    int32_t outputType; /* i: -2 any */
    char* className;    /* s: class nice name, or null */
} ReppProdRepTemplateInfoO;

/* The replies of the command-line session that carry one object: "s;b;o;o;" */
typedef struct ReppCliObjectReplyO {
    char* error;     /* s: null when there is no error */
    int32_t success; /* b */
    void* object;    /* o: a LIST or a REP_TEMPLATE */
    void* reserved;  /* o */
} ReppCliObjectReplyO;

typedef struct ReppCliClassTemplateReplyO {
    char* error;     /* s */
    int32_t success; /* b */
    void* tmpl;      /* o: REP_TEMPLATE */
    char* realName;  /* s: the class's real name */
    void* reserved;  /* o */
} ReppCliClassTemplateReplyO;

/* REPP_CLI_GET_TEMPLATE_REQUEST, REPP_CLI_GET_CLASS_FIELDS_REQUEST and
 * REPP_CLI_GET_CLASS_TEMPLATE_REQUEST: "s;o;" */
typedef struct ReppCliNameRequestO {
    char* name;     /* s */
    void* reserved; /* o */
} ReppCliNameRequestO;

typedef struct ReppCliHeadFootFieldsRequestO {
    int32_t overall; /* b: 1 overall headers and footers, else per report */
    void* reserved;  /* o */
} ReppCliHeadFootFieldsRequestO;

typedef struct ReppCliGenerateReportRequestO {
    char* machine;        /* s: where the output must end up */
    char* directory;      /* s: output directory name below "output", or null */
    char* headerName;     /* s */
    char* headerText;     /* s */
    char* footerName;     /* s */
    char* footerText;     /* s */
    char* reportTitle;    /* s: fills the per-report field "title" */
    char* overallTitle;   /* s: fills the overall field "title" */
    void* params;         /* o: REP_PARAMS */
    int32_t append;       /* b: added to output the directory holds */
    int32_t existingHtml; /* b */
    void* reserved;       /* o */
} ReppCliGenerateReportRequestO;

typedef struct ReppCliGenerateReportReplyO {
    char* error;     /* s */
    int32_t success; /* b */
    char* directory; /* s: below "output" on the target machine */
    char* file;      /* s: "output.html" or "output.txt" */
    void* reserved;  /* o */
} ReppCliGenerateReportReplyO;

#ifdef __cplusplus
}
#endif

#endif
