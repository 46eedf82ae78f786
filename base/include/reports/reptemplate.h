/*
 * NAME
 *      reptemplate - report templates: loading and saving template files, reading
 *      parameter values out of template text, appending values, and the parameter set of
 *      a template
 *
 * SYNOPSIS
 *      int32_t RepTemplateAlloc(const char* path, RepTemplateO** out);
 *      int32_t RepTemplateSave(RepTemplateO* tmpl, const char* name, int32_t overwrite);
 *      int32_t RepTemplateGetParam(ObjStringO** value, RepTemplateO* tmpl, const char* name,
 *                                  int32_t multiWord, int32_t quote);
 *      int32_t RepMakeParamsFromTemplate(RepParamsO** params, RepTemplateO* tmpl);
 *      ...     (the full list is below)
 *
 * DESCRIPTION
 *      A parameter is "%" and a key (letters and digits, any case) then blanks and a
 *      value. "%%", "%\", %" and %' are escapes, a "%" that ends the text begins nothing,
 *      and quoted runs are passed over whole. A quoted value runs to the next quote of its
 *      kind not preceded by "%" (or to the end of the text); an unquoted one-word value to
 *      the next blank, tab, CR or LF; an unquoted multi-word value to the "%" of the next
 *      parameter, line breaks included. The first occurrence that has a value counts.
 *
 *      Templates live in <reports dir>/templates. RepTemplateSave takes a leaf name only
 *      (no "/", "\", not empty, "." or ".."); it writes "<name>.new", flushes it and then
 *      links it in place when overwrite is not 1 (so an existing file is never replaced:
 *      result 3) or renames it over the old file. Traces go under "REPTMPLT".
 */
#ifndef HV_REPORTS_REPTEMPLATE_H
#define HV_REPORTS_REPTEMPLATE_H

#include <stdint.h>

#include "core/list.h"
#include "core/objwrappers.h"
#include "reports/repparams.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_TEMPLATE, format "o;o;o;". */
typedef struct RepTemplateO {
    ObjStringO* fileName; /* o: the path it was loaded from */
    ObjStringO* text;     /* o: the whole file */
    void* reserved;       /* o: null */
} RepTemplateO;

#define REP_TEMPLATE_EXISTS 3

int32_t RepTemplateAlloc(const char* path, RepTemplateO** out);
int32_t RepTemplateSave(RepTemplateO* tmpl, const char* name, int32_t overwrite);
int32_t RepTemplateGetParam(ObjStringO** value, RepTemplateO* tmpl, const char* name, int32_t multiWord,
                            int32_t quote);
int32_t RepTemplateGetParamUsingArray(ObjStringO** value, RepTemplateO* tmpl, const RepParamDefT* definitions,
                                      const char* name);
int32_t RepTemplateGetParamValue(void** value, RepTemplateO* tmpl, const char* name, int32_t multiWord,
                                 int32_t type);
int32_t RepTemplateGetParamValueUsingArray(void** value, RepTemplateO* tmpl, const RepParamDefT* definitions,
                                           const char* name);
int32_t RepTemplateGetParamsValues(ListO** instances, ListO* params, RepTemplateO* tmpl);
int32_t RepTemplateSetParamsValues(RepTemplateO* tmpl, ListO* instances);
int32_t RepMakeParamsFromTemplate(RepParamsO** params, RepTemplateO* tmpl);
char* RepGetTemplateNiceName(RepTemplateO* tmpl, const char* defaultName);
int32_t RepGetDefaultTemplatePath(char** path, const char* prefix);

#ifdef __cplusplus
}
#endif

#endif
