/*
 * NAME
 *      reptabprov - serving a process's report tables: registration, field lists and
 *      record batches
 *
 * SYNOPSIS
 *      int32_t RepRegisterMyTables(const RepDataGrabber* grabbers, const char* process,
 *                                  const char* machine);
 *      int32_t RepRegisterTablesFromInfos(ListO* infos, const char* machine);
 *      int32_t RepHandleMyGetTableFieldsRequest(const RepDataGrabber* grabbers, PmgrTaskExtO* task);
 *      int32_t RepHandleMyGetTableRequest(const RepDataGrabber* grabbers, PmgrTaskExtO* task,
 *                                         int32_t callerDispatches, int32_t signalCompletion);
 *      int32_t RepHandleMyRecReceivedMsg(void* body);
 *      int32_t RepCheckProvideFieldsCB(void* provided, ListNodeO* node);
 *      void RepEnableRemoteRequests(void);
 *      void RepDisableRemoteRequests(void);
 *      int32_t RepDGIdArrayFromFieldList(ObjDataT* block, const RepDGIdPair* table, ListO* fields);
 *
 * DESCRIPTION
 *      A provider describes each table by a RepDataGrabber (a static array ended by a null
 *      name). A get-table task (interface 21) is checked, answered with 3301, and, once the
 *      requester has connected its message channel, served as batches (3302) of at most 100
 *      records, each sent only after the previous one was acknowledged (3303), then 3304.
 *      Every Init that succeeded is matched by exactly one Exit, whichever way a send ends.
 *
 *      A batch carries a send handle: a 32-bit number from this process's table of live
 *      sends, never an address; an acknowledgement with an unknown or stale handle is
 *      ignored. The wait for the requester's connect (no other message is handled meanwhile
 *      when the requester is local) ends after reports.cfg [Reports] "Provider Connect
 *      Timeout" seconds (default 60) and runs Exit.
 *
 *      Requests from other machines are refused until RepEnableRemoteRequests.
 *
 *      Traces go under "REPTABP".
 */
#ifndef HV_REPORTS_REPTABPROV_H
#define HV_REPORTS_REPTABPROV_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "messages/pmgr.h"
#include "reports/repfilter.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROC_INTERFACE_REGISTER_TABLES 20
#define PROC_INTERFACE_GET_TABLE 21
#define PROC_INTERFACE_GET_TABLE_FIELDS 22
#define REP_MAX_BATCH_RECORDS 100
#define eRDGRNoMoreRecords 2

/* REP_DG_PARAMS, format "o;o;o;": what a grabber is given for one request. */
typedef struct RepDGParamsO {
    ListO* fields;       /* o: LIST of REP_FIELD every record carries, in record order */
    ListO* restrictions; /* o: typed REP_RESTRICTION list, or null */
    void* reserved;      /* o: null */
} RepDGParamsO;

typedef int32_t (*RepDGInitT)(void** context, RepDGParamsO* params);
typedef int32_t (*RepDGGiveRecordT)(RepRecordO* record, void* context, RepDGParamsO* params);
typedef void (*RepDGExitT)(void** context, RepDGParamsO* params);
typedef int32_t (*RepDGGiveFieldsT)(ListO** list);

/* One table of a provider. */
typedef struct RepDataGrabber {
    const char* name;      /* matched without regard to case */
    const char* shortName; /* not used here */
    const char* niceName;  /* not used here */
    RepDGInitT Init;
    RepDGGiveRecordT GiveRecord;
    RepDGExitT Exit;
    RepDGGiveFieldsT GiveFields;
} RepDataGrabber;

/* {identifier, field name}, ended by a null name. */
typedef struct RepDGIdPair {
    int32_t id;
    const char* name;
} RepDGIdPair;

/* LIB_REP_RECORD_SEND_CONTEXT, format "o;o;s;o;o;p;b;b;b;o;o;o;": one record send. */
typedef struct LibRepRecordSendContextO {
    MsgAddressO* channel;          /* o: the message channel to the requester */
    MsgAddressO* requester;        /* o */
    char* table;                   /* s */
    void* grabberContext;          /* o: what Init made */
    RepDGParamsO* params;          /* o */
    const RepDataGrabber* grabber; /* p */
    int32_t noMore;                /* b: GiveRecord answered 2 */
    int32_t callerDispatches;      /* b */
    int32_t signalCompletion;      /* b */
    ListO* fields;                 /* o: the layout of blank records */
    TreeO* filter;                 /* o: compiled filter, or null */
    void* reserved;                /* o: null */
} LibRepRecordSendContextO;

/* REPP_REGISTER_TABLES_ARGS, format "o;o;". */
typedef struct ReppRegisterTablesArgsO {
    ListO* tables;  /* o: LIST of REP_TABLE_INFO */
    void* reserved; /* o */
} ReppRegisterTablesArgsO;

/* LIB_REP_GET_TABLE_FIELDS, format "s;o;". */
typedef struct LibRepGetTableFieldsO {
    char* table;
    void* reserved;
} LibRepGetTableFieldsO;

/* LIB_REP_SEND_TABLE_FIELDS, format "s;b;o;o;". */
typedef struct LibRepSendTableFieldsO {
    char* table;
    int32_t success;
    ListO* fields;
    void* reserved;
} LibRepSendTableFieldsO;

/* LIB_REP_GET_TABLE, format "s;o;o;o;o;". */
typedef struct LibRepGetTableO {
    char* table;
    ListO* fields;         /* o: requested LIST of REP_FIELD */
    ListO* restrictions;   /* o: textual LIST of REP_RESTRICTION, or null */
    RepSqlFilterO* filter; /* o: or null */
    void* reserved;
} LibRepGetTableO;

/* LIB_REP_SEND_TABLE, format "b;o;o;o;o;". */
typedef struct LibRepSendTableO {
    int32_t success;
    RepTableO* table;  /* o: name, field list, empty record list */
    void* description; /* o: s-record description of a serialised-records provider, or null */
    void* derived;     /* o: derived-field list, or null */
    void* reserved;    /* o */
} LibRepSendTableO;

/* LIB_REP_SEND_SOME_RECORDS, format "b;o;i;o;". The handle travels as a 32-bit word. */
typedef struct LibRepSendSomeRecordsO {
    int32_t abort;
    ListO* records;  /* o: at most 100 REP_RECORD */
    int32_t handle;  /* i: the send handle */
    void* extension; /* o: null from a provider */
} LibRepSendSomeRecordsO;

/* LIB_REP_RECEIVED_RECORDS, format "b;i;o;". */
typedef struct LibRepReceivedRecordsO {
    int32_t abort;
    int32_t handle;  /* i: echoed */
    void* extension; /* o: ignored by the provider */
} LibRepReceivedRecordsO;

int32_t RepRegisterMyTables(const RepDataGrabber* grabbers, const char* process, const char* machine);
int32_t RepRegisterTablesFromInfos(ListO* infos, const char* machine);
int32_t RepHandleMyGetTableFieldsRequest(const RepDataGrabber* grabbers, PmgrTaskExtO* task);
int32_t RepHandleMyGetTableRequest(const RepDataGrabber* grabbers, PmgrTaskExtO* task,
                                   int32_t callerDispatches, int32_t signalCompletion);
int32_t RepHandleMyRecReceivedMsg(void* body);
int32_t RepCheckProvideFieldsCB(void* provided, ListNodeO* node);
void RepEnableRemoteRequests(void);
void RepDisableRemoteRequests(void);
int32_t RepDGIdArrayFromFieldList(ObjDataT* block, const RepDGIdPair* table, ListO* fields);

#ifdef __cplusplus
}
#endif

#endif
