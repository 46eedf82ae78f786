/*
 * NAME
 *      rdbserve - serving stored tables to reports
 *
 * SYNOPSIS
 *      void RDBServeGetTable(PmgrTaskExtO* task);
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
 *      Traces go under "RDBSERVE".
 */
#ifndef HV_REPDBMANAGER_RDBSERVE_H
#define HV_REPDBMANAGER_RDBSERVE_H

#include "messages/pmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void RDBServeGetTable(PmgrTaskExtO* task);

#ifdef __cplusplus
}
#endif

#endif
