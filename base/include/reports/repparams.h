/*
 * NAME
 *      repparams - report parameters: parameter definitions and the standard table,
 *      parameters and their instances, the parameter set REP_PARAMS and the merge of
 *      output options
 *
 * SYNOPSIS
 *      const RepParamDefT* RepGetStdParamInformation(void);
 *      int32_t RepParamArrayToList(ListO** list, const RepParamDefT* array);
 *      RepParamsO* RepParamsAlloc(void);
 *      int32_t RepParamsSetOutputOptions(RepParamsO* params, ListO* options, int32_t merge);
 *      ...     (the full list is below)
 *
 * DESCRIPTION
 *      A definition array ends with an entry whose name is null. The standard table has
 *      fifteen entries: template, class, include, exclude, condition, sort, outputtype (1),
 *      conditionhits (1), otherfields, server, format, headername ("Default"), footername
 *      ("Default"), headertext, footertext. A default of source 1 names a configuration
 *      value as "file,stanza,key".
 *
 *      Names compare without regard to case. A parameter set owns its texts (setters store
 *      copies, a null text clears) and holds its objects by reference. Merging options
 *      replaces the value of an instance of the same name and appends the others, so the
 *      options keep their order. Traces go under "REPPARAM".
 */
#ifndef HV_REPORTS_REPPARAMS_H
#define HV_REPORTS_REPPARAMS_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One parameter definition; an array of them ends with a null name. */
typedef struct RepParamDefT {
    int32_t type;          /* field type: 0 integer, 1 string, 2 boolean */
    const char* name;      /* matched without regard to case */
    char shortName[4];     /* up to three characters */
    int32_t multiWord;     /* 1: a template value runs to the next parameter */
    int32_t defaultSource; /* 0: the default is the text; else it names "file,stanza,key" */
    const char* defaultText;
    const char* description; /* or null */
} RepParamDefT;

/* REP_PARAM, format "i;s;s;s;i;o;o;". */
typedef struct RepParamO {
    int32_t type;       /* i */
    char* name;         /* s */
    char* shortName;    /* s */
    char* description;  /* s */
    int32_t multiWord;  /* i */
    void* defaultValue; /* o: typed value of the parameter's type */
    void* reserved;     /* o: null */
} RepParamO;

/* REP_PARAM_INSTANCE, format "o;o;o;". */
typedef struct RepParamInstanceO {
    RepParamO* param; /* o */
    void* value;      /* o: typed value */
    void* reserved;   /* o: null */
} RepParamInstanceO;

/* REP_PARAMS, format "s;s;s;s;s;s;s;s;s;s;s;s;i;o;b;i;o;o;o;o;". */
typedef struct RepParamsO {
    char* className;       /* s */
    char* include;         /* s */
    char* exclude;         /* s */
    char* condition;       /* s */
    char* sort;            /* s */
    char* format;          /* s */
    char* server;          /* s */
    char* otherFields;     /* s */
    char* headerName;      /* s */
    char* footerName;      /* s */
    char* headerText;      /* s */
    char* footerText;      /* s */
    int32_t outputType;    /* i: -1 no output */
    ListO* outputOptions;  /* o: LIST of REP_PARAM_INSTANCE */
    int32_t keepFiltered;  /* b */
    int32_t conditionHits; /* i */
    void* includeValues;   /* o: interactive values */
    void* excludeValues;   /* o */
    void* conditionValues; /* o */
    void* reserved;        /* o: null */
} RepParamsO;

const RepParamDefT* RepGetStdParamInformation(void);
int32_t RepFindParamInfo(const RepParamDefT** entry, const RepParamDefT* array, const char* name);
int32_t RepGetShortParamName(char** shortName, const RepParamDefT* array, const char* name);
int32_t RepParamArrayToList(ListO** list, const RepParamDefT* array);
int32_t RepFindParamInList(RepParamO** param, ListO* list, const char* name);
int32_t RepParamInstanceCreate(RepParamInstanceO** instance, RepParamO* param, void* value);
int32_t RepParamInstanceCreateString(RepParamInstanceO** instance, RepParamO* param, const char* text);
int32_t RepCreateDefaultParamInstances(ListO** list, ListO* params);
int32_t RepFindParamInstanceInList(RepParamInstanceO** instance, ListO* list, const char* name);

RepParamsO* RepParamsAlloc(void);
const char* RepParamsGetClass(RepParamsO* params);
int32_t RepParamsSetClass(RepParamsO* params, const char* text);
const char* RepParamsGetInclude(RepParamsO* params);
int32_t RepParamsSetInclude(RepParamsO* params, const char* text);
const char* RepParamsGetExclude(RepParamsO* params);
int32_t RepParamsSetExclude(RepParamsO* params, const char* text);
const char* RepParamsGetCondition(RepParamsO* params);
int32_t RepParamsSetCondition(RepParamsO* params, const char* text);
const char* RepParamsGetSort(RepParamsO* params);
int32_t RepParamsSetSort(RepParamsO* params, const char* text);
const char* RepParamsGetFormat(RepParamsO* params);
int32_t RepParamsSetFormat(RepParamsO* params, const char* text);
const char* RepParamsGetServer(RepParamsO* params);
int32_t RepParamsSetServer(RepParamsO* params, const char* text);
const char* RepParamsGetOtherFields(RepParamsO* params);
int32_t RepParamsSetOtherFields(RepParamsO* params, const char* text);
const char* RepParamsGetHeaderName(RepParamsO* params);
int32_t RepParamsSetHeaderName(RepParamsO* params, const char* text);
const char* RepParamsGetFooterName(RepParamsO* params);
int32_t RepParamsSetFooterName(RepParamsO* params, const char* text);
const char* RepParamsGetHeaderText(RepParamsO* params);
int32_t RepParamsSetHeaderText(RepParamsO* params, const char* text);
const char* RepParamsGetFooterText(RepParamsO* params);
int32_t RepParamsSetFooterText(RepParamsO* params, const char* text);
int32_t RepParamsGetOutputType(RepParamsO* params);
int32_t RepParamsSetOutputType(RepParamsO* params, int32_t type);
int32_t RepParamsGetConditionHits(RepParamsO* params);
int32_t RepParamsSetConditionHits(RepParamsO* params, int32_t hits);
int32_t RepParamsGetKeepFiltered(RepParamsO* params);
int32_t RepParamsSetKeepFiltered(RepParamsO* params, int32_t keep);
int32_t RepParamsSetIncludeIValues(RepParamsO* params, void* values);
int32_t RepParamsSetExcludeIValues(RepParamsO* params, void* values);
int32_t RepParamsSetConditionIValues(RepParamsO* params, void* values);
int32_t RepParamsGetOutputOptions(RepParamsO* params, ListO** options);
int32_t RepParamsSetOutputOptions(RepParamsO* params, ListO* options, int32_t merge);

#ifdef __cplusplus
}
#endif

#endif
