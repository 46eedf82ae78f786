/*
 * NAME
 *      schedfilters - the job-view filters the schedule manager keeps: the filter store and
 *      the requests that make, store and delete filters without a screen
 *
 * SYNOPSIS
 *      int32_t SchedFilterAddToMap(void* context);
 *      int32_t SchedFilterDeleteFromMap(void* filterId);
 *      int32_t SchedFilterFindInMap(void** out, void* filterId);
 *      int32_t SchedFilterCompareContexts(const void* a, const void* b);
 *      int32_t SchedFilterCompareKey(const void* key, const void* context);
 *      int32_t SchedDeleteJobFilters(MsgMessageO* message, void* cookie);        1442 -> 1443
 *      int32_t SchedSetDefaultJobFilter(MsgMessageO* message, void* cookie);     1444 -> 1445
 *      int32_t SchedPolicyFilterJobList(MsgMessageO* message, void* cookie);     1456 -> 1457
 *      int32_t SchedFilterFromComponents(MsgMessageO* message, void* cookie);    1458 -> 1459
 *
 * DESCRIPTION
 *      The store is one ordered object map of FILTERCONTEXT per process, by the 32 bytes of
 *      the filter id, made at the first store and kept in memory only: a restart forgets
 *      every filter. Storing a context without an id gives it a new one; a context with the
 *      id of a stored one replaces it. Find gives a new reference. None of the requests
 *      checks a privilege; each is answered once, with an empty body where it fails.
 *
 *      KIND                           FORMAT                    FIELDS
 *      FILTERCONTEXT                  i;i;i;i;i;i;i;b;o;o;o;    SchedFilterContextO
 *      FILTERID                       u;o;                      32-byte unique id, spare
 *      FILTERCOMPONENT                i;b;o;o;o;o;o;            SchedFilterComponentO
 *      FILTERJOBGROUP_EXTENSION       b;i;i;b;b;b;b;o;i;o;      the status view's job group options
 *      FILTERCOMPCOLUMN               o;o;o;                    component, column name, spare
 *      SCHED_JOB_FILTER_DELETES_INFO  i;o;o;                    not read, LIST of FILTERID, spare
 *      SCHED_POLICY_FILTER            o;i;i;o;o;o;o;            SchedPolicyFilterO
 */
#ifndef HV_SCHEDULER_SCHEDFILTERS_H
#define HV_SCHEDULER_SCHEDFILTERS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedFilterIdO {
    UniqueT id;  /* u */
    void* spare; /* o */
} SchedFilterIdO;

typedef struct SchedFilterContextO {
    int32_t view;       /* i: the view the filter applies to */
    int32_t screen;     /* i: the GUI's screen id, kept and returned */
    int32_t unused;     /* i */
    int32_t okId;       /* i: item ids of the screen's buttons */
    int32_t cancelId;   /* i */
    int32_t resetId;    /* i */
    int32_t defaultTag; /* i: user tag of "Set as default filter" */
    int32_t isDefault;  /* b */
    SchedFilterIdO* id; /* o: FILTERID, null until first stored */
    ListO* components;  /* o: LIST of FILTERCOMPONENT, one per column */
    ListO* extension;   /* o: FILTERJOBGROUP_EXTENSION (status view) */
} SchedFilterContextO;

typedef struct SchedFilterComponentO {
    int32_t type;   /* i: 1 text, 2 number, 3 time/date */
    int32_t active; /* b */
    ListO* tags;    /* o: LIST of OBJ_INTEGER */
    ListO* texts;   /* o: LIST of OBJ_STRING patterns */
    void* start;    /* o: OBJ_INTEGER, -1 open */
    void* end;      /* o: OBJ_INTEGER, -1 open */
    void* spare;    /* o */
} SchedFilterComponentO;

typedef struct SchedFilterCompColumnO {
    SchedFilterComponentO* component; /* o */
    void* name;                       /* o: OBJ_STRING, the column's name */
    void* spare;                      /* o */
} SchedFilterCompColumnO;

typedef struct SchedJobFilterDeletesInfoO {
    int32_t unused; /* i */
    ListO* ids;     /* o: LIST of FILTERID */
    void* spare;    /* o */
} SchedJobFilterDeletesInfoO;

typedef struct SchedPolicyFilterO {
    SchedFilterIdO* existing; /* o: FILTERID, or null */
    int32_t view;             /* i */
    int32_t screen;           /* i */
    ListO* policies;          /* o: LIST of OBJ_STRING */
    ListO* titles;            /* o: LIST of OBJ_STRING */
    ListO* ids;               /* o: LIST of OBJ_INTEGER: lowest first, highest last */
    ListO* clients;           /* o: LIST of OBJ_STRING */
} SchedPolicyFilterO;

int32_t SchedFilterAddToMap(void* context);
int32_t SchedFilterDeleteFromMap(void* filterId);
int32_t SchedFilterFindInMap(void** out, void* filterId);
int32_t SchedFilterCompareContexts(const void* a, const void* b);
int32_t SchedFilterCompareKey(const void* key, const void* context);
int32_t SchedDeleteJobFilters(MsgMessageO* message, void* cookie);
int32_t SchedSetDefaultJobFilter(MsgMessageO* message, void* cookie);
int32_t SchedPolicyFilterJobList(MsgMessageO* message, void* cookie);
int32_t SchedFilterFromComponents(MsgMessageO* message, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
