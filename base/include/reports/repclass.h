/*
 * NAME
 *      repclass - report classes: the class files of the classes directory, their nice
 *      names, the class list, and the class table of a class in field and production mode
 *
 * SYNOPSIS
 *      int32_t RepGetAvailClasses(ListO** list);
 *      int32_t RepGetClassFields(RepTableO** table, const char* niceName);
 *      int32_t RepGetClassFieldsRealName(RepTableO** table, const char* fileName);
 *      int32_t RepProduceClassTable(RepControlO* control, RepProgressCallbackT callback, void* cookie);
 *      int32_t RepFindClassFromNiceName(RepClassInfoO** entry, const char* niceName, ListO* list);
 *      int32_t RepFindClassFromRealName(RepClassInfoO** entry, const char* fileName, ListO* list);
 *      char*   RepGetClassNiceName(const char* fileName, const char* text);
 *      int32_t RepTrimResultSelect(RepSqlOpListO* ops, ListO* wanted);
 *
 * DESCRIPTION
 *      A class file lives in <reports dir>/classes; its name is the class's file name and
 *      its text a class statement, optionally opened by a nice-name line:
 *
 *          %NICENAME = "text"     quoted (" or '): up to the next same quote, or the end
 *          %NICENAME = text       unquoted: up to the line end, trailing blanks kept;
 *                                 no line end after it gives an empty value
 *
 *      "%NICENAME" is matched without regard to case at the very first character. An
 *      empty value, a missing "=" or no such line gives the file name as nice name. The
 *      class list is ordered by nice name without regard to case; equal names keep the
 *      order of the directory.
 *
 *      Field mode asks each provider for its table's field list (interface 22) and returns
 *      a table of fields without records. Production mode also fetches the records
 *      (interface 21, or s-records), joins the tables of each statement, pre-filters and
 *      restricts them, and keeps of the result statement exactly the fields the report
 *      needs, in the order it needs them, followed by the join keys. A later statement may
 *      select from the result of an earlier one, which then comes from no provider.
 *
 *      A file name given by a caller must be a leaf name: one holding "/" or "\", or that is
 *      empty, "." or "..", is refused before any file is opened.
 *
 *      Results: 0 success, 1 failure (RepTrimResultSelect too); out-arguments get new
 *      references. Traces go under "REPCLASS".
 */
#ifndef HV_REPORTS_REPCLASS_H
#define HV_REPORTS_REPCLASS_H

#include <stdint.h>

#include "core/list.h"
#include "reports/repcontrol.h"
#include "reports/repsql.h"
#include "reports/reptables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_CLASS_INFO, format "s;s;o;": one entry of a class list. */
typedef struct RepClassInfoO {
    char* fileName; /* s: the class file's name */
    char* niceName; /* s: the class's display name */
    void* reserved; /* o: null */
} RepClassInfoO;

/* REP_LOAD_CLASS_CONTEXT, format "b;p;s;": one search of the classes directory by nice name. */
typedef struct RepLoadClassContextO {
    int32_t found;  /* b */
    char** text;    /* p: where the loaded text goes */
    char* niceName; /* s: the nice name sought */
} RepLoadClassContextO;

/* REP_CLASS_PROGRESS_CONTEXT, format "p;p;": the caller's progress callback and cookie. */
typedef struct RepClassProgressContextO {
    RepProgressCallbackT callback; /* p: or null */
    void* cookie;                  /* p */
} RepClassProgressContextO;

int32_t RepGetAvailClasses(ListO** list);
int32_t RepGetClassFields(RepTableO** table, const char* niceName);
int32_t RepGetClassFieldsRealName(RepTableO** table, const char* fileName);
int32_t RepProduceClassTable(RepControlO* control, RepProgressCallbackT callback, void* cookie);
int32_t RepFindClassFromNiceName(RepClassInfoO** entry, const char* niceName, ListO* list);
int32_t RepFindClassFromRealName(RepClassInfoO** entry, const char* fileName, ListO* list);
char* RepGetClassNiceName(const char* fileName, const char* text);
int32_t RepTrimResultSelect(RepSqlOpListO* ops, ListO* wanted);

#ifdef __cplusplus
}
#endif

#endif
