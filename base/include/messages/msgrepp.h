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

#ifdef __cplusplus
}
#endif

#endif
