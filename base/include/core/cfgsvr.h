/*
 * NAME
 *      cfgsvr - configuration files of a virtual client, kept on a server and reached
 *      through the configuration manager (process 13)
 *
 * SYNOPSIS
 *      int32_t CfgSvrSendConfigRequest(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request,
 *                                      const char* server, int32_t requestCode);
 *      int32_t CfgSvrGetKey(StnzKeyT** out, const char* client, const char* server, const char* file,
 *                           const char* title, const char* keyword, const char* dir);
 *      int32_t CfgSvrSetBoolean(const char* client, const char* server, const char* file,
 *                               const char* title, const char* keyword, const char* dir, int32_t value);
 *      int32_t CfgSvrProcessConfigRequest(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
 *      char*   CfgSvrBuildPathOnly(const char* client, const char* dir);
 *
 * DESCRIPTION
 *      Client side. Each client function turns one configuration call into a
 *      CFG_SVR_CONFIG_REQUEST, sends it as CFG_SVR_CONFIG_REQUEST_MSG (4701) to process 13
 *      on the server and waits at most 30 seconds for CFG_SVR_CONFIG_REPLY_MSG (4702). The
 *      request carries a fresh OBJ_UNIQUE tag in its field 15; only a reply whose field 6
 *      holds the same tag answers it, so a reply that comes too late for an earlier call
 *      is dropped and the wait goes on. Any failure of the exchange (no address, no send,
 *      no matching reply in time, a body of another kind, success false) makes the call
 *      return 0, which the front end treats as a missing setting. client and server are
 *      required; dir is passed through (the front end always gives null).
 *
 *      Server side. CfgSvrProcessConfigRequest runs one request with the local
 *      configuration layer in <home>/config/vmachines/<client> and always gives a reply,
 *      success false for every refusal. It serves only a client that is a plain name and a
 *      virtual client this machine knows (a stanza of its vmachines.cfg), only plain file
 *      names (no "/", no "..", not empty), never security.cfg or encryption.cfg, and never
 *      a directory named by the request: field 7 is ignored. CfgSvrBuildPathOnly itself
 *      keeps its rule (the given directory, else "config/vmachines/<client>").
 *
 *      Conversions. CFG_STNZ and CFG_STNZ_KEY are the wire forms of StnzT and StnzKeyT.
 *      A key object's value count must not exceed the values it carries.
 *
 *      Results are 1 for success and 0 for failure; outputs belong to the caller.
 *
 *      KIND                    MAGIC       FORMAT                          BODY (ours, 64-bit)
 *      CFG_SVR_CONFIG_REQUEST  0xca568cb2  i;s;s;s;s;s;s;o;s;o;o;b;b;b;o;  CfgSvrConfigRequestO 112
 *      CFG_SVR_CONFIG_REPLY    0xc9782957  i;b;o;o;o;o;                    CfgSvrConfigReplyO   40
 *      CFG_STNZ                0xca562849  s;s;i;i;o;o;                    CfgStnzO             40
 *      CFG_STNZ_KEY            0xca502209  s;i;i;o;o;                      CfgStnzKeyO          32
 */
#ifndef HV_CORE_CFGSVR_H
#define HV_CORE_CFGSVR_H

#include <stdint.h>

#include "core/list.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The configuration manager's well-known process id, and how long a caller waits. */
#define CFG_SVR_PROCESS_ID 13
#define CFG_SVR_REPLY_TIMEOUT 30

/* Request codes. */
#define CFG_SVR_GET_KEY 1
#define CFG_SVR_SET_KEY 2
#define CFG_SVR_REMOVE_KEY 3
#define CFG_SVR_GET_STANZA 4
#define CFG_SVR_GET_STANZA_LIST 5
#define CFG_SVR_REPLACE_STANZA_LIST 6
#define CFG_SVR_ADD_STANZA 7
#define CFG_SVR_REPLACE_STANZA 8
#define CFG_SVR_REMOVE_STANZA 9
#define CFG_SVR_ADD_ENTRY_TO_VALUE_LIST 10
#define CFG_SVR_REMOVE_ENTRY_FROM_VALUE_LIST 11
#define CFG_SVR_ADD_VALUE_TO_KEY 12
#define CFG_SVR_REMOVE_VALUE_FROM_KEY 13

/* CFG_STNZ_KEY, format "s;i;i;o;o;": a StnzKeyT on the wire. */
typedef struct CfgStnzKeyO {
    char* keyword;         /* s: the keyword */
    int32_t valueCount;    /* i: values of the key */
    int32_t valueCapacity; /* i: slots of the key */
    ListO* values;         /* o: LIST of OBJ_STRING, one per value; an absent value has no text */
    void* reserved;        /* o: sent absent */
} CfgStnzKeyO;

/* CFG_STNZ, format "s;s;i;i;o;o;": a StnzT on the wire. */
typedef struct CfgStnzO {
    char* category;      /* s: null for a stanza without category */
    char* title;         /* s: the title */
    int32_t keyCount;    /* i: keys of the stanza */
    int32_t keyCapacity; /* i: slots of the stanza */
    ListO* keys;         /* o: LIST of CFG_STNZ_KEY, in the stanza's order */
    void* reserved;      /* o: sent absent */
} CfgStnzO;

/* CFG_SVR_CONFIG_REQUEST, format "i;s;s;s;s;s;s;o;s;o;o;b;b;b;o;". */
typedef struct CfgSvrConfigRequestO {
    int32_t requestCode;  /* i: 1 to 13 */
    char* client;         /* s: the virtual client */
    char* category;       /* s: remove stanza only */
    char* file;           /* s: configuration file name */
    char* title;          /* s: stanza title; category of [category:title] for entries */
    char* keyword;        /* s: keyword; title of [category:title] for entries */
    char* altDir;         /* s: alternative directory; never used by the server */
    void* value;          /* o: OBJ_STRING, or LIST of OBJ_STRING for a value list */
    char* reserved;       /* s: sent absent */
    CfgStnzO* stanza;     /* o: add and replace stanza */
    ListO* stanzaList;    /* o: LIST of OBJ_STANZA, replace stanza list */
    int32_t spare;        /* b: sent false */
    int32_t noDuplicates; /* b: add entry */
    int32_t ignoreCase;   /* b: add and remove entry */
    void* tag;            /* o: OBJ_UNIQUE naming this request; copied into the reply */
} CfgSvrConfigRequestO;

/* CFG_SVR_CONFIG_REPLY, format "i;b;o;o;o;o;". */
typedef struct CfgSvrConfigReplyO {
    int32_t requestCode; /* i: copied from the request; 0 when no handler ran */
    int32_t success;     /* b: the outcome */
    CfgStnzKeyO* key;    /* o: get key */
    CfgStnzO* stanza;    /* o: get stanza */
    ListO* list;         /* o: stanza list, or the value list after an entry change */
    void* tag;           /* o: the request's OBJ_UNIQUE tag */
} CfgSvrConfigReplyO;

/* Registers the templates of the four kinds with the sizes of these records. Every function
 * below calls it; a process that receives requests calls it before its first message, so
 * that a body of these kinds in another shape is refused when it is read. */
int32_t CfgSvrInitialize(void);

/* ---- Client side ---- */
int32_t CfgSvrSendConfigRequest(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request, const char* server,
                                int32_t requestCode);

int32_t CfgSvrGetKey(StnzKeyT** out, const char* client, const char* server, const char* file,
                     const char* title, const char* keyword, const char* dir);
int32_t CfgSvrGetBoolean(int32_t* out, const char* client, const char* server, const char* file,
                         const char* title, const char* keyword, const char* dir, int32_t dflt);
int32_t CfgSvrGetInteger(int32_t* out, const char* client, const char* server, const char* file,
                         const char* title, const char* keyword, const char* dir, int32_t dflt);
int32_t CfgSvrGetInt64(int64_t* out, const char* client, const char* server, const char* file,
                       const char* title, const char* keyword, const char* dir, int64_t dflt);
int32_t CfgSvrGetString(char** out, const char* client, const char* server, const char* file,
                        const char* title, const char* keyword, const char* dir, const char* dflt);
int32_t CfgSvrGetValueList(ListO** out, const char* client, const char* server, const char* file,
                           const char* title, const char* keyword, const char* dir);

int32_t CfgSvrGetStanza(StnzT** out, const char* client, const char* server, const char* file,
                        const char* title, const char* dir);
int32_t CfgSvrGetStanzaList(ListO** out, const char* client, const char* server, const char* file,
                            const char* dir);
int32_t CfgSvrReplaceStanzaList(const char* client, const char* server, const char* file, const char* dir,
                                ListO* stanzaList);
int32_t CfgSvrAddStanza(const char* client, const char* server, const char* file, const char* dir,
                        StnzT* stanza);
int32_t CfgSvrReplaceStanza(const char* client, const char* server, const char* file, const char* dir,
                            StnzT* stanza);
int32_t CfgSvrRemoveStanza(const char* client, const char* server, const char* category, const char* title,
                           const char* file, const char* dir);

int32_t CfgSvrSetKey(const char* client, const char* server, const char* file, const char* title,
                     const char* keyword, void* value, const char* dir);
int32_t CfgSvrSetBoolean(const char* client, const char* server, const char* file, const char* title,
                         const char* keyword, const char* dir, int32_t value);
int32_t CfgSvrSetInteger(const char* client, const char* server, const char* file, const char* title,
                         const char* keyword, const char* dir, int32_t value);
int32_t CfgSvrSetInt64(const char* client, const char* server, const char* file, const char* title,
                       const char* keyword, const char* dir, int64_t value);
int32_t CfgSvrSetString(const char* client, const char* server, const char* file, const char* title,
                        const char* keyword, const char* dir, const char* value);
int32_t CfgSvrSetValueList(const char* client, const char* server, const char* file, const char* title,
                           const char* keyword, const char* dir, ListO* value);
int32_t CfgSvrRemoveKey(const char* client, const char* server, const char* file, const char* title,
                        const char* keyword, const char* dir);

int32_t CfgSvrAddEntryToValueList(ListO** out, const char* client, const char* server, const char* file,
                                  const char* category, const char* title, const char* value,
                                  int32_t noDuplicates, int32_t ignoreCase, const char* dir);
int32_t CfgSvrRemoveEntryFromValueList(ListO** out, const char* client, const char* server, const char* file,
                                       const char* category, const char* title, const char* value,
                                       int32_t ignoreCase, const char* dir);
int32_t CfgSvrAddValueToKey(const char* client, const char* server, const char* file, const char* title,
                            const char* keyword, const char* value, const char* dir);
int32_t CfgSvrRemoveValueFromKey(const char* client, const char* server, const char* file, const char* title,
                                 const char* keyword, const char* value, const char* dir);

/* ---- Server side ---- */
int32_t CfgSvrProcessConfigRequest(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
char* CfgSvrBuildPathOnly(const char* client, const char* dir);

/* The handlers of the thirteen requests: (reply out, request) -> the reply's success. */
int32_t CfgSvrHandleCfgGetKey(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgAddKey(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgRemoveKey(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgGetStanza(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgGetStanzaList(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleReplaceStanzaList(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgAddStanza(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgReplaceStanza(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgRemoveStanza(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgAddEntryToValueList(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgRemoveEntryFromValueList(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgAddValueToKey(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);
int32_t CfgSvrHandleCfgRemoveValueFromKey(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request);

/* ---- Conversions between the records and their wire objects ---- */
int32_t CfgSvrStnzKeyObjectFromStnzKeyType(CfgStnzKeyO** out, const StnzKeyT* key);
int32_t CfgSvrStnzKeyTypeFromStnzKeyObject(StnzKeyT** out, const CfgStnzKeyO* object);
int32_t CfgSvrStanzaObjectFromStanzaType(CfgStnzO** out, const StnzT* stanza);
int32_t CfgSvrStanzaTypeFromStanzaObject(StnzT** out, const CfgStnzO* object);

#ifdef __cplusplus
}
#endif

#endif
