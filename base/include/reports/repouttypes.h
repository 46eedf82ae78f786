/*
 * NAME
 *      repouttypes - the report output types: the type table with the option tables of
 *      its renderers, and the output-type descriptions handed to clients
 *
 * SYNOPSIS
 *      extern const RepOutputTypeT gatOutputTypes[];
 *      int32_t RepGetAvailOutputTypes(ListO** list);
 *      int32_t RepOutputTypeInfoFromID(RepOutputTypeInfoO** info, int32_t id);
 *      int32_t RepFindOutputTypeInList(RepOutputTypeInfoO** info, int32_t id, ListO* list);
 *      int32_t RepIsValidOutputType(int32_t id);
 *      int32_t RepSanitiseOutputOptions(ListO* options, int32_t id);
 *      int32_t RepListOutputFields(ListO** fields, RepControlO* report);
 *
 * DESCRIPTION
 *      ID  NAME                    HTML  DISPLAY NAME              OPTIONS
 *      0   "plaintext"             0     "Plain Text"              gatPlainTextParams
 *      1   "htmltext"              1     "HTML Text"               gatHTMLTextParams
 *      2   "commaseperatedvalues"  0     "Comma Separated Values"  gatCSVParams
 *      -1  end of the table
 *
 *      The four record and field texts of a type and the defaults of its text options are
 *      "reports.cfg,reports,KEY" references read when a description is made; boolean
 *      options have literal defaults. Making a description needs the reports directory.
 *
 *      The fields a report's output needs are those its format names, looked up in the
 *      report's possible fields, in format order, for the output types 0 to 2 (a new LIST
 *      sharing the field objects; 1, or 0 for another type or a name the class lacks).
 *      Traces go under "RPTOUTPUT".
 */
#ifndef HV_REPORTS_REPOUTTYPES_H
#define HV_REPORTS_REPOUTTYPES_H

#include <stdint.h>

#include "core/list.h"
#include "reports/repparams.h"

#ifdef __cplusplus
extern "C" {
#endif

struct RepControlO;

/* One row of the output-type table. */
typedef struct RepOutputTypeT {
    int32_t id;            /* -1 ends the table */
    const char* name;      /* internal name */
    int32_t html;          /* HTML output */
    int32_t flag1;         /* set in every row */
    int32_t flag2;         /* set in every row */
    const char* recordPre; /* "file,stanza,key" of the four texts */
    const char* recordPost;
    const char* fieldPre;
    const char* fieldPost;
    const RepParamDefT* options; /* the type's option definitions */
} RepOutputTypeT;

/* REP_OUTPUT_TYPE_INFO, format "i;s;b;b;b;s;s;s;s;o;o;". */
typedef struct RepOutputTypeInfoO {
    int32_t id;        /* i */
    char* displayName; /* s */
    int32_t html;      /* b */
    int32_t flag1;     /* b */
    int32_t flag2;     /* b */
    char* recordPre;   /* s: read from reports.cfg */
    char* recordPost;  /* s */
    char* fieldPre;    /* s */
    char* fieldPost;   /* s */
    ListO* options;    /* o: LIST of REP_PARAM */
    void* reserved;    /* o: null */
} RepOutputTypeInfoO;

extern const RepOutputTypeT gatOutputTypes[];
extern const RepParamDefT gatNoParams[];
extern const RepParamDefT gatPlainTextParams[];
extern const RepParamDefT gatHTMLTextParams[];
extern const RepParamDefT gatCSVParams[];

int32_t RepGetAvailOutputTypes(ListO** list);
int32_t RepOutputTypeInfoFromID(RepOutputTypeInfoO** info, int32_t id);
int32_t RepFindOutputTypeInList(RepOutputTypeInfoO** info, int32_t id, ListO* list);
int32_t RepIsValidOutputType(int32_t id);
int32_t RepSanitiseOutputOptions(ListO* options, int32_t id);
int32_t RepListOutputFields(ListO** fields, struct RepControlO* report);

#ifdef __cplusplus
}
#endif

#endif
