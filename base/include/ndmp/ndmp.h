/*
 * NAME
 *      ndmp - the NDMP client: sessions, connections, message tables, exchange, login,
 *      configuration queries and the TAPE, MOVER, SCSI and DATA services (libhv6ndmp)
 *
 * SYNOPSIS
 *      int32_t NdmpInitialize(NdmpO** out, const UniqueT* sessionId);
 *      int32_t NdmpConnectLogin(NdmpChannelO** out, NdmpO* session, const char* server, int32_t logFlag,
 *                               int32_t highestVersion, const char* versionsFile, const char* serverFile);
 *      int32_t NdmpMessageInterchange(NdmpMessageO** out, NdmpChannelO* channel, int32_t code, void* body);
 *      int32_t NdmpConnectClose(NdmpChannelO* channel);
 *      int32_t NdmpChannelDisconnect(NdmpChannelO** channel);
 *
 * DESCRIPTION
 *      A program creates one session, then logs in to servers of ndmp.cfg and receives
 *      connections: TCP control connections on which a version (4, 3 or 2) is agreed, the
 *      client authenticated and the server's identity read. Every message a server sends
 *      (a reply to one of our requests, a notification, a log or file-history post) arrives
 *      in the process's own message queue as a system message 3000 to 3126 whose source is
 *      the connection's message address, with an NdmpMessageO as its object; loss of the
 *      connection arrives as NDMP_CHANNEL_DOWN_MSG (3110) and MSG_CHANNEL_DOWN_MSG (2705).
 *
 *      Operations return 1 for success and 0 for failure; out arguments receive one
 *      reference owned by the caller.
 *
 *      The service operations (NdmpTape*, NdmpMover*, NdmpScsi*, NdmpData*) send one request
 *      each on a logged-in connection and wait for its reply. TAPE, MOVER and SCSI requests
 *      share one busy flag of the connection, DATA requests have their own: a handler that
 *      runs inside an interchange cannot send a second request of the same family.
 *
 *      KIND                    FORMAT                                      BODY
 *      NDMP                    o;p;u;o;                                    NdmpO
 *      NDMP_CHANNEL            o;o;b;i;b;b;i;i;n64;p;o;b;s;s;s;s;s;s;s;    NdmpChannelO
 *                              i;o;b;b;b;i;i;o;s;o;i;i;o;o;o;
 *      NDMP_MESSAGE            o;o;                                        NdmpMessageO
 *      NDMP_PENDING_REPLY      i;i;                                        NdmpPendingReplyO
 *      NDMP_MESSAGE_EXTENSION  p;                                          NdmpMessageExtensionO
 */
#ifndef HV_NDMP_NDMP_H
#define HV_NDMP_NDMP_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/stnz.h"
#include "core/unique.h"
#include "ndmp/ndmprecs.h"
#include "ndmp/xdr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message codes used by the library itself. */
#define NDMP_CONFIG_GET_HOST_INFO 0x100
#define NDMP_CONFIG_GET_BUTYPE_ATTR 0x101
#define NDMP_CONFIG_GET_CONNECTION_TYPE 0x102
#define NDMP_CONFIG_GET_AUTH_ATTR 0x103
#define NDMP_CONFIG_GET_BUTYPE_INFO 0x104
#define NDMP_CONFIG_GET_FS_INFO 0x105
#define NDMP_CONFIG_GET_TAPE_INFO 0x106
#define NDMP_CONFIG_GET_SCSI_INFO 0x107
#define NDMP_CONFIG_GET_SERVER_INFO 0x108
#define NDMP_CONFIG_SET_EXT_LIST 0x109
#define NDMP_CONFIG_GET_EXT_LIST 0x10a
#define NDMP_NOTIFY_CONNECTED 0x502
#define NDMP_CONNECT_OPEN 0x900
#define NDMP_CONNECT_CLIENT_AUTH 0x901
#define NDMP_CONNECT_CLOSE 0x902
#define NDMP_HV_GET_DIR_INFO 0xf001

/* Message codes of the SCSI, TAPE, DATA and MOVER services. */
#define NDMP_SCSI_OPEN 0x200
#define NDMP_SCSI_CLOSE 0x201
#define NDMP_SCSI_EXECUTE_CDB 0x206
#define NDMP_TAPE_OPEN 0x300
#define NDMP_TAPE_CLOSE 0x301
#define NDMP_TAPE_GET_STATE 0x302
#define NDMP_TAPE_MTIO 0x303
#define NDMP_TAPE_WRITE 0x304
#define NDMP_TAPE_READ 0x305
#define NDMP_TAPE_EXECUTE_CDB 0x307
#define NDMP_DATA_GET_STATE 0x400
#define NDMP_DATA_START_BACKUP 0x401
#define NDMP_DATA_START_RECOVER 0x402
#define NDMP_DATA_ABORT 0x403
#define NDMP_DATA_GET_ENV 0x404
#define NDMP_DATA_STOP 0x407
#define NDMP_DATA_CONNECT 0x40a
#define NDMP_NOTIFY_DATA_HALTED 0x501
#define NDMP_NOTIFY_MOVER_HALTED 0x503
#define NDMP_NOTIFY_MOVER_PAUSED 0x504
#define NDMP_MOVER_GET_STATE 0xa00
#define NDMP_MOVER_LISTEN 0xa01
#define NDMP_MOVER_CONTINUE 0xa02
#define NDMP_MOVER_ABORT 0xa03
#define NDMP_MOVER_STOP 0xa04
#define NDMP_MOVER_SET_WINDOW 0xa05
#define NDMP_MOVER_READ 0xa06
#define NDMP_MOVER_CLOSE 0xa07
#define NDMP_MOVER_SET_RECORD_SIZE 0xa08

/* Error codes the library sets or tests. */
#define NDMP_NO_ERR 0
#define NDMP_NOT_SUPPORTED_ERR 1
#define NDMP_DEVICE_BUSY_ERR 2
#define NDMP_IO_ERR 7
#define NDMP_ILLEGAL_ARGS_ERR 9
#define NDMP_EOF_ERR 12
#define NDMP_XDR_DECODE_ERR 18

/* Tape open modes and MTIO operations. */
#define NDMP_TAPE_READ_MODE 0
#define NDMP_TAPE_WRITE_MODE 1
#define NDMP_TAPE_RAW_MODE 2
#define NDMP_MTIO_FSF 0
#define NDMP_MTIO_BSF 1
#define NDMP_MTIO_FSR 2
#define NDMP_MTIO_BSR 3
#define NDMP_MTIO_REW 4
#define NDMP_MTIO_EOF 5
#define NDMP_MTIO_OFF 6
#define NDMP_MTIO_TUR 7
/* The count a tape read reports at a file mark. */
#define NDMP_TAPE_READ_EOF_COUNT (-128)

/* Unsupported-mask bits of the tape state (the version 3 meaning). */
#define NDMP_TAPE_STATE_FILE_NUM_INVALID 0x1
#define NDMP_TAPE_STATE_SOFT_ERRORS_INVALID 0x2
#define NDMP_TAPE_STATE_BLOCK_SIZE_INVALID 0x4
#define NDMP_TAPE_STATE_BLOCKNO_INVALID 0x8
#define NDMP_TAPE_STATE_TOTAL_SPACE_INVALID 0x10
#define NDMP_TAPE_STATE_SPACE_REMAIN_INVALID 0x20

/* Unsupported-mask bits of the data state. */
#define NDMP_DATA_STATE_EST_BYTES_REMAIN_INVALID 0x1
#define NDMP_DATA_STATE_EST_TIME_REMAIN_INVALID 0x2

/* Address types and mover modes. */
#define NDMP_ADDR_LOCAL 0
#define NDMP_ADDR_TCP 1
#define NDMP_ADDR_FC 2
#define NDMP_ADDR_IPC 3
#define NDMP_MOVER_MODE_READ 0
#define NDMP_MOVER_MODE_WRITE 1

/* Authentication types and mask bits. */
#define NDMP_AUTH_NONE 0
#define NDMP_AUTH_TEXT 1
#define NDMP_AUTH_MD5 2
#define NDMP_AUTH_HALVOREN 63
#define NDMP_AUTH_MASK_NONE 1
#define NDMP_AUTH_MASK_TEXT 2
#define NDMP_AUTH_MASK_MD5 4
#define NDMP_AUTH_MASK_HALVOREN 8

/* Connection-type mask bits. */
#define NDMP_ADDR_MASK_LOCAL 1
#define NDMP_ADDR_MASK_TCP 2
#define NDMP_ADDR_MASK_FC 4
#define NDMP_ADDR_MASK_IPC 8

#define NDMP_DEFAULT_PORT 10000

/* One message row; a table ends with the code -1. */
typedef struct NdmpMessageRowT {
    int32_t code;         /* NDMP message number */
    const char* name;     /* standard name without "NDMP_" */
    int32_t flag;         /* 0: allowed before authentication */
    uint32_t requestKind; /* body kind of a request or post, 0 for none */
    uint32_t replyKind;   /* body kind of the reply, 0 for none */
    int32_t requestType;  /* system message type of a received request or post */
    int32_t replyType;    /* system message type of a received reply, 0 for posts */
} NdmpMessageRowT;

/* One entry of the version list; the list ends with version -1. */
typedef struct NdmpVersionEntryT {
    int32_t version;
    const NdmpMessageRowT* table;
} NdmpVersionEntryT;

/* NDMP, "o;p;u;o;". */
typedef struct NdmpO {
    XdrO* xdr;                         /* o: context of the 115 definitions */
    const NdmpVersionEntryT* versions; /* p: 4, 3, 2 */
    UniqueT sessionId;                 /* u: context of the log records, unset unless given */
    ListO* connections;                /* o: NDMP_CHANNEL objects made through the session */
} NdmpO;

/* NDMP_CHANNEL. */
typedef struct NdmpChannelO {
    NdmpO* session;                   /* o: counted reference */
    XdrChannelO* xdr;                 /* o */
    int32_t authenticated;            /* b */
    int32_t sequence;                 /* i: last sequence sent */
    int32_t down;                     /* b: lost or closed; nothing is sent */
    int32_t closed;                   /* b: interchanges refuse the connection */
    int32_t authMask;                 /* i: NDMP_AUTH_MASK_* */
    int32_t connectionTypes;          /* i: NDMP_ADDR_MASK_* */
    uint8_t challenge[64];            /* n64: MD5 challenge or vendor challenge string */
    const NdmpVersionEntryT* version; /* p: current version and table */
    MsgAddressO* proxy;               /* o: proxy channel (proxy mode) */
    int32_t proxied;                  /* b */
    char* vendor;                     /* s */
    char* product;                    /* s */
    char* revision;                   /* s */
    char* hostName;                   /* s */
    char* hostId;                     /* s */
    char* osType;                     /* s */
    char* osVersion;                  /* s */
    int32_t unused1;                  /* i */
    ListO* butypes;                   /* o: NDMP_BUTYPE_INFO */
    int32_t busy;                     /* b: mover/tape/SCSI request in flight */
    int32_t dataBusy;                 /* b */
    int32_t dumbTape;                 /* b */
    int32_t tapeLastError;            /* i */
    int32_t dataLastError;            /* i */
    ListO* options;                   /* o: option stanzas of the server type */
    char* serverType;                 /* s */
    ListO* extensions;                /* o: NDMP_MESSAGE_EXTENSION */
    int32_t unused2;                  /* i */
    int32_t tapeResidue;              /* i */
    ListO* pending;                   /* o: NDMP_PENDING_REPLY */
    MsgAddressO* address;             /* o: message address of the connection */
    ListO* negotiated;                /* o: NDMP_CLASS_VERSION */
} NdmpChannelO;

/* NDMP_MESSAGE, "o;o;". */
typedef struct NdmpMessageO {
    NdmpHeaderO* header; /* o */
    void* body;          /* o: decoded body, or null */
} NdmpMessageO;

/* NDMP_PENDING_REPLY, "i;i;". */
typedef struct NdmpPendingReplyO {
    int32_t sequence;
    int32_t code;
} NdmpPendingReplyO;

/* NDMP_MESSAGE_EXTENSION, "p;". */
typedef struct NdmpMessageExtensionO {
    const NdmpMessageRowT* table;
} NdmpMessageExtensionO;

/* ---- Tables ---- */
extern const XdrDefinitionT gNdmpXdrDefinitions[];
extern const NdmpVersionEntryT gNdmpVersions[];
extern const NdmpMessageRowT gNdmpV3ExtensionTable[];
extern const XdrDefinitionT gNdmpV3ExtensionDefinitions[];
const char* NdmpErrorString(int32_t error);
int32_t NdmpMessageDefinitionFind(const NdmpMessageRowT** out, NdmpChannelO* channel, int32_t code);

/* ---- Session, connection and login ---- */
int32_t NdmpInitialize(NdmpO** out, const UniqueT* sessionId);
int32_t NdmpSetSessionId(NdmpO* session, const UniqueT* id);
int32_t NdmpSetSessionIdFromChannel(NdmpChannelO* channel, const UniqueT* id);
UniqueT* NdmpSessionId(NdmpChannelO* channel);
int32_t NdmpConnectLogin(NdmpChannelO** out, NdmpO* session, const char* server, int32_t logFlag,
                         int32_t highestVersion, const char* versionsFile, const char* serverFile);
int32_t NdmpDoConnectLogin(NdmpChannelO** out, NdmpO* session, const char* server, ListO* addresses,
                           const char* account, const char* password, int32_t port, int32_t logFlag,
                           int32_t highestVersion, const char* versionsFile, const char* serverFile);
int32_t NdmpDoConnectDefaultLogin(NdmpChannelO** out, NdmpO* session, const char* server, ListO* addresses,
                                  int32_t port, int32_t logFlag, int32_t highestVersion,
                                  const char* versionsFile, const char* serverFile);
int32_t NdmpChannelConnect(NdmpChannelO** out, NdmpO* session, const char* host, int32_t port);
int32_t NdmpConnectOpen(NdmpChannelO* channel, int32_t highestVersion);
int32_t NdmpConnectClientAuthRequest(NdmpChannelO* channel, const char* user, const char* password,
                                     int32_t type);
int32_t NdmpConnectClose(NdmpChannelO* channel);
int32_t NdmpChannelDetach(NdmpChannelO* channel);
int32_t NdmpChannelDisconnect(NdmpChannelO** channel);
int32_t NdmpChannelProxy(NdmpChannelO* channel, MsgAddressO* address);
int32_t NdmpVersion(NdmpChannelO* channel);
int32_t NdmpNotifyConnectedHandler(MsgMessageO* message, void* cookie);
int32_t NdmpProxyChannelDown(MsgMessageO* message, void* cookie);
/* The key under which stored server passwords are encrypted (a setting of the library). */
int32_t NdmpSetPasswordKey(const char* key);

/* ---- Message exchange ---- */
int32_t NdmpMessageInterchange(NdmpMessageO** out, NdmpChannelO* channel, int32_t code, void* body);
int32_t NdmpChannelSendRequest(NdmpChannelO* channel, int32_t code, void* body);
int32_t NdmpChannelSendPost(NdmpChannelO* channel, int32_t code, void* body);
int32_t NdmpChannelSendReply(NdmpChannelO* channel, int32_t code, int32_t replySequence, int32_t error,
                             void* body);
int32_t NdmpChannelSendError(NdmpChannelO* channel, int32_t code, int32_t replySequence, int32_t error);
int32_t NdmpMessageSend(XdrChannelO* xdr, NdmpMessageO* message);
int32_t NdmpMessageIsFromChannel(NdmpChannelO* channel, MsgMessageO* message);
int32_t NdmpDebugSend(NdmpChannelO* channel, const char* path);
int32_t NdmpDebugReceive(NdmpChannelO* channel, const char* path);
void NdmpSessionPoll(NetSelectMask* masks, void* cookie);
int32_t NdmpChannelReceiveMessage(NdmpChannelO* channel);
void NdmpChannelLost(NdmpChannelO* channel);

/* ---- Server configuration files ---- */
int32_t NdmpServerList(ListO** out, const char* serverFile);
int32_t NdmpGetServer(StnzT** out, const char* server, const char* serverFile);
int32_t NdmpAddServer(StnzT* stanza, const char* serverFile);
int32_t NdmpRemoveServer(const char* server, const char* serverFile);
ListO* NdmpGetOptions(NdmpChannelO* channel);
const char* NdmpServerType(NdmpChannelO* channel);
int32_t NdmpSetServerType(NdmpChannelO* channel, const char* versionsFile, const char* defaultType);

/* ---- Configuration queries and extensions ---- */
int32_t NdmpConfigGetHostInfo(NdmpChannelO* channel);
int32_t NdmpConfigGetServerInfo(NdmpChannelO* channel);
int32_t NdmpAuthTypesSet(NdmpChannelO* channel, ListO* types);
int32_t NdmpConfigGetAuthAttr(NdmpChannelO* channel, int32_t type);
int32_t NdmpConfigGetConnectionTypes(int32_t* out, NdmpChannelO* channel);
int32_t NdmpConfigGetButypes(ListO** out, NdmpChannelO* channel);
int32_t NdmpSupportedBackupType(NdmpButypeInfoO** out, NdmpChannelO* channel, const char* name);
int32_t NdmpConfigGetFsInfo(NdmpChannelO* channel);
const char* NdmpConfigGetVendor(NdmpChannelO* channel);
const char* NdmpConfigGetProduct(NdmpChannelO* channel);
const char* NdmpConfigGetVersion(NdmpChannelO* channel);
const char* NdmpConfigGetHostName(NdmpChannelO* channel);
const char* NdmpConfigGetHostID(NdmpChannelO* channel);
const char* NdmpConfigGetOSType(NdmpChannelO* channel);
const char* NdmpConfigGetOSVersion(NdmpChannelO* channel);
int32_t NdmpConfigGetScsiInfo(ListO** out, NdmpChannelO* channel);
int32_t NdmpConfigGetTapeInfo(ListO** out, NdmpChannelO* channel);
int32_t NdmpAddressConvert(void** out, void* address);
int32_t NdmpChannelAddExtension(NdmpChannelO* channel, const NdmpMessageRowT* table,
                                const XdrDefinitionT* definitions);
int32_t NdmpRemoveExtension(NdmpChannelO* channel, const NdmpMessageRowT* table);
int32_t NdmpClientNegotiateExtensions(NdmpChannelO* channel, ListO* wanted);
int32_t NdmpClientNegotiatedExtension(NdmpChannelO* channel, int32_t classId, int32_t* version);

/* ---- TAPE service (module NDMPTAPE) ---- */
int32_t NdmpTapeOpen(NdmpChannelO* channel, const char* device, int32_t mode);
int32_t NdmpTapeClose(NdmpChannelO* channel);
int32_t NdmpTapeRewind(NdmpChannelO* channel);
int32_t NdmpTapeReady(NdmpChannelO* channel);
int32_t NdmpTapeSpaceBlocks(NdmpChannelO* channel, int32_t count);
int32_t NdmpTapeSpaceFileMarks(NdmpChannelO* channel, int32_t count);
int32_t NdmpTapeWriteFileMarks(NdmpChannelO* channel, uint32_t count);
int32_t NdmpTapeUnload(NdmpChannelO* channel);
int32_t NdmpTapeWrite(int32_t* count, NdmpChannelO* channel, const void* data, int32_t length);
int32_t NdmpTapeRead(int32_t* count, NdmpChannelO* channel, void* buffer, int32_t maximum);
int32_t NdmpTapeState(NdmpTapeGetStateReplyO** out, NdmpChannelO* channel);
int32_t NdmpTapeExecuteCdb(NdmpExecuteCdbReplyO** out, NdmpChannelO* channel,
                           NdmpExecuteCdbRequestO* request);
int32_t NdmpTapeSetDumb(NdmpChannelO* channel);
int32_t NdmpTapeIsDumb(NdmpChannelO* channel);
int32_t NdmpTapeLastError(NdmpChannelO* channel);
int32_t NdmpTapeResidue(NdmpChannelO* channel);

/* ---- MOVER service (module NDMPMOVER) ---- */
int32_t NdmpMoverState(NdmpMoverGetStateReplyO** out, NdmpChannelO* channel);
int32_t NdmpMoverListen(NdmpAddressO** out, NdmpChannelO* channel, int32_t type, int32_t mode);
int32_t NdmpMoverContinue(NdmpChannelO* channel);
int32_t NdmpMoverAbort(NdmpChannelO* channel);
int32_t NdmpMoverStop(NdmpChannelO* channel);
int32_t NdmpMoverSetWindow(NdmpChannelO* channel, uint64_t offset, uint64_t length);
int32_t NdmpMoverRead(NdmpChannelO* channel, int64_t offset, int64_t length);
int32_t NdmpMoverClose(NdmpChannelO* channel);
int32_t NdmpMoverSetRecordSize(NdmpChannelO* channel, uint32_t size);
int32_t NdmpMoverActive(NdmpChannelO* channel);

/* ---- SCSI service (module NDMPSCSI) ---- */
int32_t NdmpScsiOpen(NdmpChannelO* channel, const char* device);
int32_t NdmpScsiClose(NdmpChannelO* channel);
int32_t NdmpScsiExecuteCdb(NdmpExecuteCdbReplyO** out, NdmpChannelO* channel,
                           NdmpExecuteCdbRequestO* request);

/* ---- DATA service (module NDMPDATA) ---- */
int32_t NdmpDataState(NdmpDataGetStateReplyO** out, NdmpChannelO* channel);
int32_t NdmpDataGetEnv(ListO** out, NdmpChannelO* channel);
int32_t NdmpDataStop(NdmpChannelO* channel);
int32_t NdmpDataAbort(NdmpChannelO* channel);
int32_t NdmpDataStartBackup(NdmpChannelO* channel, NdmpAddressO* mover, const char* type, ListO* environment);
int32_t NdmpDataStartRecover(NdmpChannelO* channel, NdmpAddressO* mover,
                             NdmpDataStartRecoverRequestO* request);
int32_t NdmpDataStateRequest(NdmpChannelO* channel);
int32_t NdmpDataStateConvert(NdmpDataGetStateReplyO** out, void* body);
int32_t NdmpDataActive(NdmpChannelO* channel);
int32_t NdmpDataLastError(NdmpChannelO* channel);

#ifdef __cplusplus
}
#endif

#endif
