/*
 * NAME
 *      statsmgr - the bodies of the statistics manager's server messages and the tasks that
 *      carry them
 *
 * DESCRIPTION
 *      A reports database manager registers with the statistics manager of a machine (task
 *      interface 33, answered with STAT_SERVER_REG_REPLY_MSG 4400) and asks it for its
 *      statistics (interface 32): the answer is either an s-record transfer of the finished
 *      blocks it has not yet had, or STAT_WONT_GIVE_STATS_MSG (4403) with a reason. Both
 *      tasks are served only for a server of the domain. The announce (interface 31) and
 *      the post (4402) are in stats/statrecords.h.
 *
 *      KIND                        MAGIC       FORMAT
 *      STAT_SERVER_REG_REQUEST     0xc98ab70b  i;b;o;
 *      STAT_SERVER_REG_REPLY       0xc98ab74e  b;i;o;o;
 *      STAT_PROVIDED_TABLE         0xc93ccbd7  s;o;o;
 *      STAT_GIVE_STATS_REQUEST     0xc8bee818  i;o;
 *      STAT_WONT_GIVE_STATS        0xc9ccf9c4  i;i;o;
 *      STAT_REG_SERVER             0xc98ad042  s;o;i;b;o;   one entry of regservers.bin
 */
#ifndef HV_MESSAGES_STATSMGR_H
#define HV_MESSAGES_STATSMGR_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Task interfaces of the statistics manager besides the announce (31). */
#define PROC_INTERFACE_GIVE_STATS 32
#define PROC_INTERFACE_STATS_SERVER_REG 33

/* Reasons of STAT_WONT_GIVE_STATS. */
#define STAT_WONT_NOT_REGISTERED 0
#define STAT_WONT_QUITTING 1
#define STAT_WONT_BAD_REQUEST 2
#define STAT_WONT_NO_DATA 3

/* STAT_SERVER_REG_REQUEST, format "i;b;o;": the task data of interface 33. */
typedef struct StatServerRegRequestO {
    int32_t contactId;  /* i: chosen by the requester, returned in the reply */
    int32_t wantTables; /* b: the reply is to carry the table list */
    void* reserved;     /* o: null */
} StatServerRegRequestO;

/* STAT_SERVER_REG_REPLY, format "b;i;o;o;": the body of 4400. */
typedef struct StatServerRegReplyO {
    int32_t success;   /* b */
    int32_t contactId; /* i: of the request */
    ListO* tables;     /* o: LIST of STAT_PROVIDED_TABLE when asked for, else null */
    void* reserved;    /* o: null */
} StatServerRegReplyO;

/* STAT_PROVIDED_TABLE, format "s;o;o;": one table the manager can provide. */
typedef struct StatProvidedTableO {
    char* table;    /* s */
    ListO* fields;  /* o: LIST of REP_FIELD */
    void* reserved; /* o: null */
} StatProvidedTableO;

/* STAT_GIVE_STATS_REQUEST, format "i;o;": the task data of interface 32. */
typedef struct StatGiveStatsRequestO {
    int32_t contactId; /* i */
    void* reserved;    /* o: null */
} StatGiveStatsRequestO;

/* STAT_WONT_GIVE_STATS, format "i;i;o;": the body of 4403. */
typedef struct StatWontGiveStatsO {
    int32_t reason;    /* i: STAT_WONT_* */
    int32_t contactId; /* i: of the request; 0 for a bad request */
    void* reserved;    /* o: null */
} StatWontGiveStatsO;

/* STAT_REG_SERVER, format "s;o;i;b;o;": a registered server, as kept in regservers.bin. */
typedef struct StatRegServerO {
    char* server;         /* s: machine name */
    ListO* unsent;        /* o: LIST of OBJ_INTEGER block numbers, oldest first */
    int32_t lastHeard;    /* i: TimeNow at registration and at every request */
    int32_t transmitting; /* b: a transfer is in progress; cleared at load */
    void* reserved;       /* o: null */
} StatRegServerO;

#ifdef __cplusplus
}
#endif

#endif
