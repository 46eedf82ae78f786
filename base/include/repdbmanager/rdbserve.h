/*
 * NAME
 *      rdbserve - serving stored tables to reports
 *
 * SYNOPSIS
 *      void RDBServeGetTable(PmgrTaskExtO* task);
 *      int32_t RDBServeTableNames(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      A get-table task (interface 21) for a stored table is accepted with
 *      LIB_REP_SEND_TABLE_MSG (3301) carrying the table's name and expanded fields, a serve
 *      id (OBJ_INTEGER, from 0, one per accepted task) as its s-record description and the
 *      stored field list. The requester's LIB_REP_START_SREC_SEND_MSG (3309) with that id
 *      starts a record retrieval (waiting up to 86400 s for a read lock while the table is
 *      written) and then an s-record send of the retrieval's storage files, whole, to the
 *      message's sender; for a primary-indexed table a restriction on the first field
 *      leaves out the files whose index range lies outside it. One transfer per accepted
 *      task; the read lock goes when the send ends.
 *
 *      Tasks from another machine are refused unless rdb.cfg [RDB] "ServeToRemoteProcess"
 *      is TRUE, as are unknown tables and restrictions that do not convert. Every refusal
 *      is answered with success 0.
 *
 *      RDBServeTableNames is the RDB_GET_TABLE_NAMES_REQUEST_MSG (4505) handler: the reply
 *      RDB_GET_TABLE_NAMES_REPLY_MSG (4506) lists the name of every stored table in the
 *      order of the table list, its flag true when there is one. The names are a backup's
 *      way to a whole table, so a request from another machine is dropped with a trace.
 *
 *      Traces go under "RDBSERVE".
 */
#ifndef HV_REPDBMANAGER_RDBSERVE_H
#define HV_REPDBMANAGER_RDBSERVE_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgwait.h"
#include "messages/pmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void RDBServeGetTable(PmgrTaskExtO* task);

/* RDB_TABLE_NAMES_REPLY, format "o;b;o;". */
typedef struct RdbTableNamesReplyO {
    ListO* names;   /* o: LIST of OBJ_STRING */
    int32_t any;    /* b: the list is not empty */
    void* reserved; /* o */
} RdbTableNamesReplyO;

int32_t RDBServeTableNames(MsgMessageO* message, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
