/*
 * NAME
 *      messages/msgsched - bodies of the scheduler's messages that other daemons send it
 *
 * DESCRIPTION
 *      The requests the scheduler reads from other processes, declared once for the
 *      scheduler and its senders. They travel as serialised objects, so their layout in
 *      memory is ours; each is declared field by field in the order of its documented
 *      format (objkinds.h holds the kinds). The requests of the GUI and the command line
 *      are in scheduler/schedreq.h.
 *
 *      KIND                        FORMAT      BODY
 *      SCHED_REASSIGN_JOB_OWNERS   i;i;s;o;    SchedReassignOwnersO (1478, from the auditor)
 */
#ifndef HV_MESSAGES_MSGSCHED_H
#define HV_MESSAGES_MSGSCHED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SCHED_REASSIGN_JOB_OWNERS "i;i;s;o;": the jobs of a removed user go to another */
typedef struct SchedReassignOwnersO {
    int32_t oldUid;  /* i: the removed user */
    int32_t newUid;  /* i: the new owner */
    char* newName;   /* s: the new owner's account */
    void* extension; /* o */
} SchedReassignOwnersO;

#ifdef __cplusplus
}
#endif

#endif
