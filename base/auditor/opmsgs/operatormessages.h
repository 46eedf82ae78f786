/*
 * NAME
 *      operatormessages.h - the store of operator messages: fixed-size message files in the
 *      messages directory, the outstanding list and the change counter
 *
 * SYNOPSIS
 *      int32_t OpMsgInit(void);
 *      int32_t AudEnumOpMsgs(OpMsgEnumO** out, AudOpMsgFileCallbackT fileCallback,
 *                            AudOpMsgRecordCallbackT messageCallback, void* cookie);
 *      int32_t AudEnumOpMsgsNext(HvOpMsgMemHdrO** out, OpMsgEnumO* enumeration, int32_t* error);
 *      void    AudEnumOpMsgsEnd(OpMsgEnumO** enumeration);
 *      int32_t AudHandleDeleteOpMsgs(ListO* ids);
 *      int32_t AudHandleHistorizeOpMsgs(ListO* ids);
 *      int32_t AudToggleOpMsgs(ListO* ids, int32_t flag);
 *      int32_t AudDeleteAllOpMsgs(void);
 *      int32_t AudSetOpMsgsBackupState(int32_t state);
 *      int32_t AudStoreOpMsg(const char* text, void* object1, void* object2, int32_t* id);
 *      handlers of 4064, 4065, 4066, 4069 and 4070
 *
 * DESCRIPTION
 *      KIND                FORMAT                     FIELDS
 *      HV_OP_MSG           i;i;s;o;o;                 id, time, text, two context objects
 *      HV_OP_MSG_REQ       s;o;o;                     text, two context objects
 *      MSG_FILE_REF        s;i;i;i;i;i;i;i;i;i;i;     path, file size, the nine header words
 *      HV_OP_MSG_MEM_HDR   o;i;i;o;                   file, record offset, status, message
 *      OP_MSG_ENUM         o;o;i;i;i;o;p;p;p;         index, current entry, descriptor, offset,
 *                                                     records left, last header, callbacks, cookie
 *
 *      The file layout is described at the top of operatormessages.cpp.
 */
#ifndef HV_AUDITOR_OPERATORMESSAGES_H
#define HV_AUDITOR_OPERATORMESSAGES_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"

extern "C" {

/* Status of a record. */
enum { AUD_OPMSG_HISTORIC = 1, AUD_OPMSG_PENDING = 2, AUD_OPMSG_FLAGGED = 3 };

/* Answers of the file callback. */
enum { AUD_OPMSG_FILE_READ = 0, AUD_OPMSG_FILE_SKIP = 1, AUD_OPMSG_FILE_DELETE = 3, AUD_OPMSG_FILE_STOP = 4 };

/* Answers of the message callback. */
enum { AUD_OPMSG_RECORD_READ = 0, AUD_OPMSG_RECORD_SKIP = 1, AUD_OPMSG_RECORD_END_FILE = 3 };

typedef struct HvOpMsgO {
    int32_t id;    /* i */
    int32_t time;  /* i: TimeNow when stored */
    char* text;    /* s */
    void* object1; /* o: from the request */
    void* object2; /* o: from the request */
} HvOpMsgO;

typedef struct HvOpMsgReqO {
    char* text;    /* s */
    void* object1; /* o */
    void* object2; /* o */
} HvOpMsgReqO;

typedef struct MsgFileRefO {
    char* path;          /* s: the file */
    int32_t fileSize;    /* i: bytes, never changes */
    int32_t firstTime;   /* i: header word 0 */
    int32_t lastTime;    /* i: 4 */
    int32_t firstId;     /* i: 8 */
    int32_t lastId;      /* i: 12 */
    int32_t outstanding; /* i: 16, pending and flagged not deleted */
    int32_t historic;    /* i: 20, acknowledged not deleted */
    int32_t live;        /* i: 24, not deleted */
    int32_t stored;      /* i: 28, records ever written */
    int32_t bytesUsed;   /* i: 32, header included */
} MsgFileRefO;

typedef struct HvOpMsgMemHdrO {
    MsgFileRefO* file; /* o: the index entry of the message's file */
    int32_t offset;    /* i: of the record header */
    int32_t status;    /* i */
    HvOpMsgO* message; /* o */
} HvOpMsgMemHdrO;

/* What the message callback sees of a record. */
typedef struct AudOpMsgRecordT {
    int32_t id;
    int32_t status;
    int32_t deleted;
    int32_t length;
    int32_t time;
} AudOpMsgRecordT;

typedef int32_t (*AudOpMsgFileCallbackT)(void* cookie, MsgFileRefO* file);
typedef int32_t (*AudOpMsgRecordCallbackT)(const AudOpMsgRecordT* record, void* cookie);

typedef struct OpMsgEnumO {
    ListO* index;                            /* o: the file index */
    MsgFileRefO* current;                    /* o: the entry being read or considered; null at the end */
    int32_t fd;                              /* i: open file, -1 for none */
    int32_t offset;                          /* i: of the next record header */
    int32_t recordsLeft;                     /* i: live records not yet met in the open file */
    HvOpMsgMemHdrO* last;                    /* o: the header returned last, held until the next call */
    AudOpMsgFileCallbackT fileCallback;      /* p */
    AudOpMsgRecordCallbackT messageCallback; /* p */
    void* cookie;                            /* p */
} OpMsgEnumO;

int32_t OpMsgInit(void);
void OpMsgCleanup(void);
int32_t AudEnumOpMsgs(OpMsgEnumO** out, AudOpMsgFileCallbackT fileCallback,
                      AudOpMsgRecordCallbackT messageCallback, void* cookie);
int32_t AudEnumOpMsgsNext(HvOpMsgMemHdrO** out, OpMsgEnumO* enumeration, int32_t* error);
void AudEnumOpMsgsEnd(OpMsgEnumO** enumeration);
int32_t AudHandleDeleteOpMsgs(ListO* ids);
int32_t AudHandleHistorizeOpMsgs(ListO* ids);
int32_t AudToggleOpMsgs(ListO* ids, int32_t flag);
int32_t AudDeleteAllOpMsgs(void);
int32_t AudSetOpMsgsBackupState(int32_t state);
/* AudStoreOpMsg - a new message stored and put first in the outstanding list; its id */
int32_t AudStoreOpMsg(const char* text, void* object1, void* object2, int32_t* id);
/* The outstanding list (borrowed; LIST of HV_OP_MSG_MEM_HDR) and the change counter. */
ListO* AudOutstandingOpMsgs(void);
int32_t AudOpMsgsChangeCounter(void);

int32_t AudHandleOperatorMsgReqMsg(MsgMessageO* message, void* cookie);
int32_t AudHandleDeleteOpMsgsMsg(MsgMessageO* message, void* cookie);
int32_t AudHandleHistorizeOpMsgsMsg(MsgMessageO* message, void* cookie);
int32_t AudHandleFlagOpMsgsMsg(MsgMessageO* message, void* cookie);
int32_t AudHandleUnflagOpMsgsMsg(MsgMessageO* message, void* cookie);

} /* extern "C" */

#endif
