/*
 * NAME
 *      schedfilters - the job-view filters the schedule manager keeps: the filter store and
 *      the requests that make, store and delete filters, with a screen or without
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
 *      int32_t SchedJobFilterScreenInfo(MsgMessageO* message, void* cookie);     1441 -> 1707 | 1466
 *      int32_t SchedFilterScreenCallback(MsgMessageO* message, void* cookie);    1711 -> 1710, 1466
 *
 * DESCRIPTION
 *      The store is one ordered object map of FILTERCONTEXT per process, by the 32 bytes of
 *      the filter id, made at the first store and kept in memory only: a restart forgets
 *      every filter. Storing a context without an id gives it a new one; a context with the
 *      id of a stored one replaces it. Find gives a new reference. None of the requests
 *      checks a privilege; each is answered once, with an empty body where it fails.
 *
 *      The filter screen (schedfilterscreen.h) is asked for with 1441 and answered with the
 *      screen, or 1466 with a failure reply when it cannot be built. Its button comes back as
 *      1711: OK stores the context read back from the screen, Reset forgets the stored one
 *      and answers the context without id, Cancel stores nothing; each is answered 1710
 *      (close the screen) and then 1466, the close left out when the window was closed.
 *
 *      KIND                           FORMAT                    FIELDS
 *      FILTERCONTEXT                  i;i;i;i;i;i;i;b;o;o;o;    SchedFilterContextO
 *      FILTERID                       u;o;                      32-byte unique id, spare
 *      FILTERCOMPONENT                i;b;o;o;o;o;o;            SchedFilterComponentO
 *      FILTERJOBGROUP_EXTENSION       b;i;i;b;b;b;b;o;i;o;      the status view's job group options
 *      FILTERCOMPCOLUMN               o;o;o;                    component, column name, spare
 *      SCHED_JOB_FILTER_DELETES_INFO  i;o;o;                    not read, LIST of FILTERID, spare
 *      SCHED_POLICY_FILTER            o;i;i;o;o;o;o;            SchedPolicyFilterO
 *      SCHED_JOB_FILTER_SCREEN_INFO   i;i;o;o;                  SchedJobFilterScreenInfoO
 *      SCHED_JOB_FILTER_SCREEN_INFO_REPLY  b;o;o;               SchedJobFilterScreenInfoReplyO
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

typedef struct SchedFilterJobGroupO {
    int32_t showScheduled;    /* b */
    int32_t runWithin;        /* i: scheduled rows due within this many units; 0 all */
    int32_t unit;             /* i: 0 hours, 1 days */
    int32_t showRunning;      /* b */
    int32_t showCompleted;    /* b */
    int32_t errorsOnly;       /* b */
    int32_t warningsOrErrors; /* b */
    ListO* tags;              /* o: LIST of the group's 8 user tags */
    int32_t statusColumn;     /* i: 1-based "Run Status" column, 0 none */
    void* spare;              /* o */
} SchedFilterJobGroupO;

typedef struct SchedJobFilterScreenInfoO {
    int32_t view;             /* i */
    int32_t screen;           /* i */
    SchedFilterIdO* filterId; /* o: the filter edited, null for a new one */
    void* spare;              /* o */
} SchedJobFilterScreenInfoO;

typedef struct SchedJobFilterScreenInfoReplyO {
    int32_t set;                  /* b: a filter was set or reset */
    SchedFilterContextO* context; /* o */
    void* spare;                  /* o */
} SchedJobFilterScreenInfoReplyO;

int32_t SchedFilterAddToMap(void* context);
int32_t SchedFilterDeleteFromMap(void* filterId);
int32_t SchedFilterFindInMap(void** out, void* filterId);
int32_t SchedFilterCompareContexts(const void* a, const void* b);
int32_t SchedFilterCompareKey(const void* key, const void* context);
int32_t SchedDeleteJobFilters(MsgMessageO* message, void* cookie);
int32_t SchedSetDefaultJobFilter(MsgMessageO* message, void* cookie);
int32_t SchedPolicyFilterJobList(MsgMessageO* message, void* cookie);
int32_t SchedFilterFromComponents(MsgMessageO* message, void* cookie);
int32_t SchedJobFilterScreenInfo(MsgMessageO* message, void* cookie);
int32_t SchedFilterScreenCallback(MsgMessageO* message, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
