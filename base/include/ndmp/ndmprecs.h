/*
 * NAME
 *      ndmprecs - the records of NDMP versions 4, 3 and 2 as core objects
 *
 * DESCRIPTION
 *      One structure per XDR definition row, in the row order of the definition table
 *      (every record refers only to records above it). A name without suffix is the
 *      version 4 form, shared with version 3 where the two agree; _V2 and _V3 mark the
 *      older forms. Each comment gives the row's XDR template; the kind's magic is
 *      NAME_MAGIC and its field format NAME_FORMAT (core/objkinds.h). Members follow the
 *      published XDR definitions field by field: u_long and long as 32-bit words, u_short,
 *      short and u_char widened to a word, 64-bit quads as uint64_t, strings as pool
 *      strings, opaques as ObjDataT, arrays as lists of the item record, a union as its
 *      discriminant followed by the arm object (or list for an array arm). A "pad" member
 *      is memory only and never travels.
 */
#ifndef HV_NDMP_NDMPRECS_H
#define HV_NDMP_NDMPRECS_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NDMP_PVAL "s;s;" */
typedef struct NdmpPvalO {
    char* name;
    char* value;
} NdmpPvalO;

/* NDMP_HEADER "iu;iu;i;i;iu;i;" */
typedef struct NdmpHeaderO {
    uint32_t sequence;
    uint32_t timeStamp;
    int32_t messageType;
    int32_t message;
    uint32_t replySequence;
    int32_t error;
} NdmpHeaderO;

/* NDMP_GENERIC_REPLY "i;" */
typedef struct NdmpGenericReplyO {
    int32_t error;
} NdmpGenericReplyO;

/* NDMP_AUTH_TEXT "s;s;" */
typedef struct NdmpAuthTextO {
    char* authId;
    char* authPassword;
} NdmpAuthTextO;

/* NDMP_AUTH_MD5 "s;n16;" */
typedef struct NdmpAuthMd5O {
    char* authId;
    uint8_t authDigest[16];
} NdmpAuthMd5O;

/* NDMP_AUTH_HALVOREN "s;s;" */
typedef struct NdmpAuthHalvorenO {
    char* user;
    char* password;
} NdmpAuthHalvorenO;

/* NDMP_AUTH_ATTR_MD5 "n64;" */
typedef struct NdmpAuthAttrMd5O {
    uint8_t challenge[64];
} NdmpAuthAttrMd5O;

/* NDMP_AUTH_ATTR_HALVOREN "s;" */
typedef struct NdmpAuthAttrHalvorenO {
    char* challenge;
} NdmpAuthAttrHalvorenO;

/* NDMP_CONNECT_OPEN_REQUEST "hu;" */
typedef struct NdmpConnectOpenRequestO {
    uint32_t protocolVersion;
} NdmpConnectOpenRequestO;

/* NDMP_CONNECT_CLIENT_AUTH_REQUEST "U0,NULL:1,NDMP_AUTH_TEXT:2,NDMP_AUTH_MD5:63,NDMP_AUTH_HALVOREN;" */
typedef struct NdmpConnectClientAuthRequestO {
    int32_t authType;
    void* auth;
} NdmpConnectClientAuthRequestO;

/* NDMP_CONNECT_SERVER_AUTH_REQUEST "U0,NULL:1,NULL:2,NDMP_AUTH_ATTR_MD5;" */
typedef struct NdmpConnectServerAuthRequestO {
    int32_t clientAttrType;
    void* clientAttr;
} NdmpConnectServerAuthRequestO;

/* NDMP_CONNECT_SERVER_AUTH_REPLY "i;U0,NULL:1,NDMP_AUTH_TEXT:2,NDMP_AUTH_MD5;" */
typedef struct NdmpConnectServerAuthReplyO {
    int32_t error;
    int32_t authDataType;
    void* authData;
} NdmpConnectServerAuthReplyO;

/* NDMP_ADDR_TYPE "i;" */
typedef struct NdmpAddrTypeO {
    int32_t addrType;
} NdmpAddrTypeO;

/* NDMP_AUTH_TYPE "i;" */
typedef struct NdmpAuthTypeO {
    int32_t authType;
} NdmpAuthTypeO;

/* NDMP_BUTYPE_INFO "s;A NDMP_PVAL;iu;" */
typedef struct NdmpButypeInfoO {
    char* butypeName;
    ListO* defaultEnv; /* of NDMP_PVAL */
    uint32_t attrs;
} NdmpButypeInfoO;

/* NDMP_FS_INFO "iu;s;s;s;I;I;I;I;I;A NDMP_PVAL;s;" */
typedef struct NdmpFsInfoO {
    uint32_t unsupported;
    char* fsType;
    char* fsLogicalDevice;
    char* fsPhysicalDevice;
    uint64_t totalSize;
    uint64_t usedSize;
    uint64_t availSize;
    uint64_t totalInodes;
    uint64_t usedInodes;
    ListO* fsEnv; /* of NDMP_PVAL */
    char* fsStatus;
} NdmpFsInfoO;

/* NDMP_DEVICE_CAPABILITY "s;iu;A NDMP_PVAL;" */
typedef struct NdmpDeviceCapabilityO {
    char* device;
    uint32_t attr;
    ListO* capability; /* of NDMP_PVAL */
} NdmpDeviceCapabilityO;

/* NDMP_DEVICE_INFO "s;A NDMP_DEVICE_CAPABILITY;" */
typedef struct NdmpDeviceInfoO {
    char* model;
    ListO* caplist; /* of NDMP_DEVICE_CAPABILITY */
} NdmpDeviceInfoO;

/* NDMP_CONFIG_GET_HOST_INFO_REPLY_V2 "i;s;s;s;s;A NDMP_AUTH_TYPE;" */
typedef struct NdmpConfigGetHostInfoReplyV2O {
    int32_t error;
    char* hostname;
    char* osType;
    char* osVers;
    char* hostid;
    ListO* authType; /* of NDMP_AUTH_TYPE */
} NdmpConfigGetHostInfoReplyV2O;

/* NDMP_CONFIG_GET_HOST_INFO_REPLY "i;s;s;s;s;" */
typedef struct NdmpConfigGetHostInfoReplyO {
    int32_t error;
    char* hostname;
    char* osType;
    char* osVers;
    char* hostid;
} NdmpConfigGetHostInfoReplyO;

/* NDMP_CONFIG_GET_CONNECTION_TYPE_REPLY "i;A NDMP_ADDR_TYPE;" */
typedef struct NdmpConfigGetConnectionTypeReplyO {
    int32_t error;
    ListO* addrTypes; /* of NDMP_ADDR_TYPE */
} NdmpConfigGetConnectionTypeReplyO;

/* NDMP_CONFIG_GET_AUTH_ATTR_REQUEST "i;" */
typedef struct NdmpConfigGetAuthAttrRequestO {
    int32_t authType;
} NdmpConfigGetAuthAttrRequestO;

/* NDMP_CONFIG_GET_AUTH_ATTR_REPLY "i;U0,NULL:1,NULL:2,NDMP_AUTH_ATTR_MD5:63,NDMP_AUTH_ATTR_HALVOREN;" */
typedef struct NdmpConfigGetAuthAttrReplyO {
    int32_t error;
    int32_t serverAttrType;
    void* serverAttr;
} NdmpConfigGetAuthAttrReplyO;

/* NDMP_CONFIG_GET_SERVER_INFO_REPLY "i;s;s;s;A NDMP_AUTH_TYPE;" */
typedef struct NdmpConfigGetServerInfoReplyO {
    int32_t error;
    char* vendorName;
    char* productName;
    char* revisionNumber;
    ListO* authType; /* of NDMP_AUTH_TYPE */
} NdmpConfigGetServerInfoReplyO;

/* NDMP_CONFIG_GET_BUTYPE_ATTR_REQUEST "s;" */
typedef struct NdmpConfigGetButypeAttrRequestO {
    char* name;
} NdmpConfigGetButypeAttrRequestO;

/* NDMP_CONFIG_GET_BUTYPE_ATTR_REPLY "i;iu;" */
typedef struct NdmpConfigGetButypeAttrReplyO {
    int32_t error;
    uint32_t attrs;
} NdmpConfigGetButypeAttrReplyO;

/* NDMP_CONFIG_GET_BUTYPE_INFO_REPLY "i;A NDMP_BUTYPE_INFO;" */
typedef struct NdmpConfigGetButypeInfoReplyO {
    int32_t error;
    ListO* butypeInfo; /* of NDMP_BUTYPE_INFO */
} NdmpConfigGetButypeInfoReplyO;

/* NDMP_CONFIG_GET_FS_INFO_REPLY "i;A NDMP_FS_INFO;" */
typedef struct NdmpConfigGetFsInfoReplyO {
    int32_t error;
    ListO* fsInfo; /* of NDMP_FS_INFO */
} NdmpConfigGetFsInfoReplyO;

/* NDMP_CONFIG_GET_TAPE_INFO_REPLY "i;A NDMP_DEVICE_INFO;" */
typedef struct NdmpConfigGetTapeInfoReplyO {
    int32_t error;
    ListO* tapeInfo; /* of NDMP_DEVICE_INFO */
} NdmpConfigGetTapeInfoReplyO;

/* NDMP_CONFIG_GET_SCSI_INFO_REPLY "i;A NDMP_DEVICE_INFO;" */
typedef struct NdmpConfigGetScsiInfoReplyO {
    int32_t error;
    ListO* scsiInfo; /* of NDMP_DEVICE_INFO */
} NdmpConfigGetScsiInfoReplyO;

/* NDMP_VERSION "hu;" */
typedef struct NdmpVersionO {
    uint32_t version;
} NdmpVersionO;

/* NDMP_CLASS_VERSION "hu;hu;" */
typedef struct NdmpClassVersionO {
    uint32_t extClassId;
    uint32_t extVersion;
} NdmpClassVersionO;

/* NDMP_CLASS_LIST "hu;A NDMP_VERSION;" */
typedef struct NdmpClassListO {
    uint32_t extClassId;
    ListO* extVersion; /* of NDMP_VERSION */
} NdmpClassListO;

/* NDMP_CONFIG_GET_EXT_LIST_REPLY "i;A NDMP_CLASS_LIST;" */
typedef struct NdmpConfigGetExtListReplyO {
    int32_t error;
    ListO* classList; /* of NDMP_CLASS_LIST */
} NdmpConfigGetExtListReplyO;

/* NDMP_CONFIG_SET_EXT_LIST_REQUEST "A NDMP_CLASS_VERSION;" */
typedef struct NdmpConfigSetExtListRequestO {
    ListO* selectedExt; /* of NDMP_CLASS_VERSION */
} NdmpConfigSetExtListRequestO;

/* NDMP_EXECUTE_CDB_REQUEST "iu;iu;iu;d;d;" */
typedef struct NdmpExecuteCdbRequestO {
    uint32_t flags;
    uint32_t timeout;
    uint32_t datainLen;
    ObjDataT cdb;
    ObjDataT dataout;
} NdmpExecuteCdbRequestO;

/* NDMP_EXECUTE_CDB_REPLY "i;cu;iu;d;d;" */
typedef struct NdmpExecuteCdbReplyO {
    int32_t error;
    uint32_t status;
    uint32_t dataoutLen;
    ObjDataT datain;
    ObjDataT extSense;
} NdmpExecuteCdbReplyO;

/* NDMP_SCSI_OPEN_REQUEST "s;" */
typedef struct NdmpScsiOpenRequestO {
    char* device;
} NdmpScsiOpenRequestO;

/* NDMP_SCSI_GET_STATE_REPLY "i;h;h;h;" */
typedef struct NdmpScsiGetStateReplyO {
    int32_t error;
    int32_t targetController;
    int32_t targetId;
    int32_t targetLun;
} NdmpScsiGetStateReplyO;

/* NDMP_SCSI_SET_TARGET_REQUEST "s;hu;hu;hu;" */
typedef struct NdmpScsiSetTargetRequestO {
    char* device;
    uint32_t targetController;
    uint32_t targetId;
    uint32_t targetLun;
} NdmpScsiSetTargetRequestO;

/* NDMP_TAPE_OPEN_REQUEST "s;i;" */
typedef struct NdmpTapeOpenRequestO {
    char* device;
    int32_t mode;
} NdmpTapeOpenRequestO;

/* NDMP_TAPE_GET_STATE_REPLY_V2 "i;iu;iu;iu;iu;iu;I;I;" */
typedef struct NdmpTapeGetStateReplyV2O {
    int32_t error;
    uint32_t flags;
    uint32_t fileNum;
    uint32_t softErrors;
    uint32_t blockSize;
    uint32_t blockno;
    uint64_t totalSpace;
    uint64_t spaceRemain;
} NdmpTapeGetStateReplyV2O;

/* NDMP_TAPE_GET_STATE_REPLY_V3 "iu;i;iu;iu;iu;iu;iu;p;I;I;i;p;" */
typedef struct NdmpTapeGetStateReplyV3O {
    uint32_t invalid;
    int32_t error;
    uint32_t flags;
    uint32_t fileNum;
    uint32_t softErrors;
    uint32_t blockSize;
    uint32_t blockno;
    int32_t pad0;
    uint64_t totalSpace;
    uint64_t spaceRemain;
    int32_t partition;
    int32_t pad1;
} NdmpTapeGetStateReplyV3O;

/* NDMP_TAPE_GET_STATE_REPLY "iu;i;iu;iu;iu;iu;iu;p;I;I;" */
typedef struct NdmpTapeGetStateReplyO {
    uint32_t unsupported;
    int32_t error;
    uint32_t flags;
    uint32_t fileNum;
    uint32_t softErrors;
    uint32_t blockSize;
    uint32_t blockno;
    int32_t pad0;
    uint64_t totalSpace;
    uint64_t spaceRemain;
} NdmpTapeGetStateReplyO;

/* NDMP_TAPE_MTIO_REQUEST "i;iu;" */
typedef struct NdmpTapeMtioRequestO {
    int32_t tapeOp;
    uint32_t count;
} NdmpTapeMtioRequestO;

/* NDMP_TAPE_MTIO_REPLY "i;iu;" */
typedef struct NdmpTapeMtioReplyO {
    int32_t error;
    uint32_t residCount;
} NdmpTapeMtioReplyO;

/* NDMP_TAPE_WRITE_REQUEST "d;" */
typedef struct NdmpTapeWriteRequestO {
    ObjDataT dataOut;
} NdmpTapeWriteRequestO;

/* NDMP_TAPE_WRITE_REPLY "i;iu;" */
typedef struct NdmpTapeWriteReplyO {
    int32_t error;
    uint32_t count;
} NdmpTapeWriteReplyO;

/* NDMP_TAPE_READ_REQUEST "iu;" */
typedef struct NdmpTapeReadRequestO {
    uint32_t count;
} NdmpTapeReadRequestO;

/* NDMP_TAPE_READ_REPLY "i;d;" */
typedef struct NdmpTapeReadReplyO {
    int32_t error;
    ObjDataT dataIn;
} NdmpTapeReadReplyO;

/* NDMP_TCP_ADDRESS_V2 "iu;hu;" */
typedef struct NdmpTcpAddressV2O {
    uint32_t ipAddr;
    uint32_t port;
} NdmpTcpAddressV2O;

/* NDMP_TCP_ADDRESS "iu;hu;A NDMP_PVAL;" */
typedef struct NdmpTcpAddressO {
    uint32_t ipAddr;
    uint32_t port;
    ListO* addrEnv; /* of NDMP_PVAL */
} NdmpTcpAddressO;

/* NDMP_FC_ADDRESS "iu;" */
typedef struct NdmpFcAddressO {
    uint32_t loopId;
} NdmpFcAddressO;

/* NDMP_IPC_ADDRESS "d;" */
typedef struct NdmpIpcAddressO {
    ObjDataT commData;
} NdmpIpcAddressO;

/* NDMP_ADDRESS_V2 "U0,NULL:1,NDMP_TCP_ADDRESS_V2:2,NDMP_FC_ADDRESS:3,NDMP_IPC_ADDRESS;" */
typedef struct NdmpAddressV2O {
    int32_t addrType;
    void* addr;
} NdmpAddressV2O;

/* NDMP_ADDRESS "U0,NULL:1,A NDMP_TCP_ADDRESS:3,NDMP_IPC_ADDRESS;" */
typedef struct NdmpAddressO {
    int32_t addrType;
    void* addr;
} NdmpAddressO;

/* NDMP_MOVER_GET_STATE_REPLY_V2 "i;i;i;i;iu;iu;I;I;I;I;I;" */
typedef struct NdmpMoverGetStateReplyV2O {
    int32_t error;
    int32_t state;
    int32_t pauseReason;
    int32_t haltReason;
    uint32_t recordSize;
    uint32_t recordNum;
    uint64_t dataWritten;
    uint64_t seekPosition;
    uint64_t bytesLeftToRead;
    uint64_t windowOffset;
    uint64_t windowLength;
} NdmpMoverGetStateReplyV2O;

/* NDMP_MOVER_GET_STATE_REPLY_V3 "i;i;i;i;iu;iu;I;I;I;I;I;o NDMP_ADDRESS_V2;p;" */
typedef struct NdmpMoverGetStateReplyV3O {
    int32_t error;
    int32_t state;
    int32_t pauseReason;
    int32_t haltReason;
    uint32_t recordSize;
    uint32_t recordNum;
    uint64_t dataWritten;
    uint64_t seekPosition;
    uint64_t bytesLeftToRead;
    uint64_t windowOffset;
    uint64_t windowLength;
    struct NdmpAddressV2O* dataConnectionAddr;
    int32_t pad0;
} NdmpMoverGetStateReplyV3O;

/* NDMP_MOVER_GET_STATE_REPLY "i;i;i;i;i;iu;iu;p;I;I;I;I;I;o NDMP_ADDRESS;p;" */
typedef struct NdmpMoverGetStateReplyO {
    int32_t error;
    int32_t mode; /* the version 4 wire order: mode before state */
    int32_t state;
    int32_t pauseReason;
    int32_t haltReason;
    uint32_t recordSize;
    uint32_t recordNum;
    int32_t pad0;
    uint64_t bytesMoved;
    uint64_t seekPosition;
    uint64_t bytesLeftToRead;
    uint64_t windowOffset;
    uint64_t windowLength;
    struct NdmpAddressO* dataConnectionAddr;
    int32_t pad1;
} NdmpMoverGetStateReplyO;

/* NDMP_MOVER_LISTEN_REQUEST "i;i;" */
typedef struct NdmpMoverListenRequestO {
    int32_t mode;
    int32_t addrType;
} NdmpMoverListenRequestO;

/* NDMP_MOVER_LISTEN_REPLY_V2 "i;o NDMP_ADDRESS_V2;" */
typedef struct NdmpMoverListenReplyV2O {
    int32_t error;
    struct NdmpAddressV2O* dataConnectionAddr;
} NdmpMoverListenReplyV2O;

/* NDMP_MOVER_LISTEN_REPLY "i;o NDMP_ADDRESS;" */
typedef struct NdmpMoverListenReplyO {
    int32_t error;
    struct NdmpAddressO* connectAddr;
} NdmpMoverListenReplyO;

/* NDMP_MOVER_CONNECT_REQUEST_V3 "i;o NDMP_ADDRESS_V2;" */
typedef struct NdmpMoverConnectRequestV3O {
    int32_t mode;
    struct NdmpAddressV2O* addr;
} NdmpMoverConnectRequestV3O;

/* NDMP_MOVER_CONNECT_REQUEST "i;o NDMP_ADDRESS;" */
typedef struct NdmpMoverConnectRequestO {
    int32_t mode;
    struct NdmpAddressO* addr;
} NdmpMoverConnectRequestO;

/* NDMP_MOVER_SET_RECORD_SIZE_REQUEST "iu;" */
typedef struct NdmpMoverSetRecordSizeRequestO {
    uint32_t len;
} NdmpMoverSetRecordSizeRequestO;

/* NDMP_MOVER_SET_WINDOW_REQUEST "I;I;" */
typedef struct NdmpMoverSetWindowRequestO {
    uint64_t offset;
    uint64_t length;
} NdmpMoverSetWindowRequestO;

/* NDMP_MOVER_READ_REQUEST "I;I;" */
typedef struct NdmpMoverReadRequestO {
    uint64_t offset;
    uint64_t length;
} NdmpMoverReadRequestO;

/* NDMP_NAME_V2 "s;s;hu;p;I;" */
typedef struct NdmpNameV2O {
    char* name;
    char* dest;
    uint32_t ssid;
    int32_t pad0;
    uint64_t fhInfo;
} NdmpNameV2O;

/* NDMP_NAME "s;s;s;s;I;I;" */
typedef struct NdmpNameO {
    char* originalPath;
    char* destinationDir;
    char* name;
    char* otherName;
    uint64_t node;
    uint64_t fhInfo;
} NdmpNameO;

/* NDMP_DATA_GET_STATE_REPLY_V2 "i;i;i;i;I;I;iu;o NDMP_ADDRESS_V2;I;I;" */
typedef struct NdmpDataGetStateReplyV2O {
    int32_t error;
    int32_t operation;
    int32_t state;
    int32_t haltReason;
    uint64_t bytesProcessed;
    uint64_t estBytesRemain;
    uint32_t estTimeRemain;
    struct NdmpAddressV2O* mover;
    uint64_t readOffset;
    uint64_t readLength;
} NdmpDataGetStateReplyV2O;

/* NDMP_DATA_GET_STATE_REPLY_V3 "iu;i;i;i;i;p;I;I;iu;o NDMP_ADDRESS_V2;I;I;" */
typedef struct NdmpDataGetStateReplyV3O {
    uint32_t unsupported;
    int32_t error;
    int32_t operation;
    int32_t state;
    int32_t haltReason;
    int32_t pad0;
    uint64_t bytesProcessed;
    uint64_t estBytesRemain;
    uint32_t estTimeRemain;
    struct NdmpAddressV2O* dataConnectionAddr;
    uint64_t readOffset;
    uint64_t readLength;
} NdmpDataGetStateReplyV3O;

/* NDMP_DATA_GET_STATE_REPLY "iu;i;i;i;i;p;I;I;iu;o NDMP_ADDRESS;I;I;" */
typedef struct NdmpDataGetStateReplyO {
    uint32_t unsupported;
    int32_t error;
    int32_t operation;
    int32_t state;
    int32_t haltReason;
    int32_t pad0;
    uint64_t bytesProcessed;
    uint64_t estBytesRemain;
    uint32_t estTimeRemain;
    struct NdmpAddressO* dataConnectionAddr;
    uint64_t readOffset;
    uint64_t readLength;
} NdmpDataGetStateReplyO;

/* NDMP_DATA_START_BACKUP_REQUEST_V2 "o NDMP_ADDRESS_V2;s;A NDMP_PVAL;" */
typedef struct NdmpDataStartBackupRequestV2O {
    struct NdmpAddressV2O* mover;
    char* buType;
    ListO* env; /* of NDMP_PVAL */
} NdmpDataStartBackupRequestV2O;

/* NDMP_DATA_START_BACKUP_REQUEST "s;A NDMP_PVAL;" */
typedef struct NdmpDataStartBackupRequestO {
    char* buType;
    ListO* env; /* of NDMP_PVAL */
} NdmpDataStartBackupRequestO;

/* NDMP_DATA_START_RECOVER_REQUEST_V2 "o NDMP_ADDRESS_V2;A NDMP_PVAL;A NDMP_NAME_V2;s;" */
typedef struct NdmpDataStartRecoverRequestV2O {
    struct NdmpAddressV2O* mover;
    ListO* env;   /* of NDMP_PVAL */
    ListO* nlist; /* of NDMP_NAME_V2 */
    char* buType;
} NdmpDataStartRecoverRequestV2O;

/* NDMP_DATA_START_RECOVER_REQUEST "A NDMP_PVAL;A NDMP_NAME;s;" */
typedef struct NdmpDataStartRecoverRequestO {
    ListO* env;   /* of NDMP_PVAL */
    ListO* nlist; /* of NDMP_NAME */
    char* buType;
} NdmpDataStartRecoverRequestO;

/* NDMP_DATA_GET_ENV_REPLY "i;A NDMP_PVAL;" */
typedef struct NdmpDataGetEnvReplyO {
    int32_t error;
    ListO* env; /* of NDMP_PVAL */
} NdmpDataGetEnvReplyO;

/* NDMP_DATA_LISTEN_REQUEST "i;" */
typedef struct NdmpDataListenRequestO {
    int32_t addrType;
} NdmpDataListenRequestO;

/* NDMP_DATA_LISTEN_REPLY_V3 "i;o NDMP_ADDRESS_V2;" */
typedef struct NdmpDataListenReplyV3O {
    int32_t error;
    struct NdmpAddressV2O* dataConnectionAddr;
} NdmpDataListenReplyV3O;

/* NDMP_DATA_LISTEN_REPLY "i;o NDMP_ADDRESS;" */
typedef struct NdmpDataListenReplyO {
    int32_t error;
    struct NdmpAddressO* connectAddr;
} NdmpDataListenReplyO;

/* NDMP_DATA_CONNECT_REQUEST_V3 "o NDMP_ADDRESS_V2;" */
typedef struct NdmpDataConnectRequestV3O {
    struct NdmpAddressV2O* addr;
} NdmpDataConnectRequestV3O;

/* NDMP_DATA_CONNECT_REQUEST "o NDMP_ADDRESS;" */
typedef struct NdmpDataConnectRequestO {
    struct NdmpAddressO* addr;
} NdmpDataConnectRequestO;

/* NDMP_NOTIFY_DATA_HALTED_POST_V2 "i;s;" */
typedef struct NdmpNotifyDataHaltedPostV2O {
    int32_t reason;
    char* textReason;
} NdmpNotifyDataHaltedPostV2O;

/* NDMP_NOTIFY_DATA_HALTED_POST "i;" */
typedef struct NdmpNotifyDataHaltedPostO {
    int32_t reason;
} NdmpNotifyDataHaltedPostO;

/* NDMP_NOTIFY_CONNECTED_POST "i;hu;s;" */
typedef struct NdmpNotifyConnectedPostO {
    int32_t reason;
    uint32_t protocolVersion;
    char* textReason;
} NdmpNotifyConnectedPostO;

/* NDMP_NOTIFY_MOVER_PAUSED_POST "i;p;I;" */
typedef struct NdmpNotifyMoverPausedPostO {
    int32_t reason;
    int32_t pad0;
    uint64_t seekPosition;
} NdmpNotifyMoverPausedPostO;

/* NDMP_NOTIFY_MOVER_HALTED_POST_V2 "i;s;" */
typedef struct NdmpNotifyMoverHaltedPostV2O {
    int32_t reason;
    char* textReason;
} NdmpNotifyMoverHaltedPostV2O;

/* NDMP_NOTIFY_MOVER_HALTED_POST "i;" */
typedef struct NdmpNotifyMoverHaltedPostO {
    int32_t reason;
} NdmpNotifyMoverHaltedPostO;

/* NDMP_NOTIFY_DATA_READ_POST "I;I;" */
typedef struct NdmpNotifyDataReadPostO {
    uint64_t offset;
    uint64_t length;
} NdmpNotifyDataReadPostO;

/* NDMP_LOG_LOG_POST "s;" */
typedef struct NdmpLogLogPostO {
    char* entry;
} NdmpLogLogPostO;

/* NDMP_LOG_DEBUG_POST "i;s;" */
typedef struct NdmpLogDebugPostO {
    int32_t level;
    char* message;
} NdmpLogDebugPostO;

/* NDMP_LOG_MESSAGE_POST_V3 "i;iu;s;" */
typedef struct NdmpLogMessagePostV3O {
    int32_t logType;
    uint32_t messageId;
    char* entry;
} NdmpLogMessagePostV3O;

/* NDMP_LOG_MESSAGE_POST "i;iu;s;i;iu;" */
typedef struct NdmpLogMessagePostO {
    int32_t logType;
    uint32_t messageId;
    char* entry;
    int32_t associatedMessageValid;
    uint32_t associatedMessageSequence;
} NdmpLogMessagePostO;

/* NDMP_LOG_FILE_POST_V2 "s;i;" */
typedef struct NdmpLogFilePostV2O {
    char* name;
    int32_t error;
} NdmpLogFilePostV2O;

/* NDMP_LOG_FILE_POST "s;hu;i;" */
typedef struct NdmpLogFilePostO {
    char* name;
    uint32_t ssid;
    int32_t error;
} NdmpLogFilePostO;

/* NDMP_PATH "s;" */
typedef struct NdmpPathO {
    char* path;
} NdmpPathO;

/* NDMP_NT_PATH "s;s;" */
typedef struct NdmpNtPathO {
    char* ntPath;
    char* dosPath;
} NdmpNtPathO;

/* NDMP_FILE_NAME "U0,NDMP_PATH:1,NDMP_NT_PATH:DEFAULT,NDMP_PATH;" */
typedef struct NdmpFileNameO {
    int32_t nameType;
    void* name;
} NdmpFileNameO;

/* NDMP_UNIX_FILE_STAT "i;iu;iu;iu;iu;iu;iu;p;I;I;" */
typedef struct NdmpUnixFileStatO {
    int32_t ftype;
    uint32_t mtime;
    uint32_t atime;
    uint32_t ctime;
    uint32_t uid;
    uint32_t gid;
    uint32_t mode;
    int32_t pad0;
    uint64_t size;
    uint64_t fhInfo;
} NdmpUnixFileStatO;

/* NDMP_FILE_STAT "iu;i;i;iu;iu;iu;iu;iu;iu;p;I;iu;p;" */
typedef struct NdmpFileStatO {
    uint32_t unsupported;
    int32_t fsType;
    int32_t ftype;
    uint32_t mtime;
    uint32_t atime;
    uint32_t ctime;
    uint32_t owner;
    uint32_t group;
    uint32_t fattr;
    int32_t pad0;
    uint64_t size;
    uint32_t links;
    int32_t pad1;
} NdmpFileStatO;

/* NDMP_FILE "A NDMP_FILE_NAME;A NDMP_FILE_STAT;I;I;" */
typedef struct NdmpFileO {
    ListO* names; /* of NDMP_FILE_NAME */
    ListO* stats; /* of NDMP_FILE_STAT */
    uint64_t node;
    uint64_t fhInfo;
} NdmpFileO;

/* NDMP_DIR "A NDMP_FILE_NAME;p;I;I;" */
typedef struct NdmpDirO {
    ListO* names; /* of NDMP_FILE_NAME */
    int32_t pad0;
    uint64_t node;
    uint64_t parent;
} NdmpDirO;

/* NDMP_NODE "A NDMP_FILE_STAT;p;I;I;" */
typedef struct NdmpNodeO {
    ListO* stats; /* of NDMP_FILE_STAT */
    int32_t pad0;
    uint64_t node;
    uint64_t fhInfo;
} NdmpNodeO;

/* NDMP_FH_UNIX_PATH "s;o NDMP_UNIX_FILE_STAT;" */
typedef struct NdmpFhUnixPathO {
    char* name;
    struct NdmpUnixFileStatO* fstat;
} NdmpFhUnixPathO;

/* NDMP_FH_UNIX_DIR "s;iu;iu;" */
typedef struct NdmpFhUnixDirO {
    char* name;
    uint32_t node;
    uint32_t parent;
} NdmpFhUnixDirO;

/* NDMP_FH_UNIX_NODE "o NDMP_UNIX_FILE_STAT;iu;" */
typedef struct NdmpFhUnixNodeO {
    struct NdmpUnixFileStatO* fstat;
    uint32_t node;
} NdmpFhUnixNodeO;

/* NDMP_FH_ADD_UNIX_PATH_POST "A NDMP_FH_UNIX_PATH;" */
typedef struct NdmpFhAddUnixPathPostO {
    ListO* paths; /* of NDMP_FH_UNIX_PATH */
} NdmpFhAddUnixPathPostO;

/* NDMP_FH_ADD_UNIX_DIR_POST "A NDMP_FH_UNIX_DIR;" */
typedef struct NdmpFhAddUnixDirPostO {
    ListO* dirs; /* of NDMP_FH_UNIX_DIR */
} NdmpFhAddUnixDirPostO;

/* NDMP_FH_ADD_UNIX_NODE_POST "A NDMP_FH_UNIX_NODE;" */
typedef struct NdmpFhAddUnixNodePostO {
    ListO* nodes; /* of NDMP_FH_UNIX_NODE */
} NdmpFhAddUnixNodePostO;

/* NDMP_FH_ADD_FILE_POST "A NDMP_FILE;" */
typedef struct NdmpFhAddFilePostO {
    ListO* files; /* of NDMP_FILE */
} NdmpFhAddFilePostO;

/* NDMP_FH_ADD_DIR_POST "A NDMP_DIR;" */
typedef struct NdmpFhAddDirPostO {
    ListO* dirs; /* of NDMP_DIR */
} NdmpFhAddDirPostO;

/* NDMP_FH_ADD_NODE_POST "A NDMP_NODE;" */
typedef struct NdmpFhAddNodePostO {
    ListO* nodes; /* of NDMP_NODE */
} NdmpFhAddNodePostO;

/* NDMP_HV_GET_DIR_INFO_REQUEST "i;A NDMP_PATH;" */
typedef struct NdmpHvGetDirInfoRequestO {
    int32_t value;
    ListO* paths; /* of NDMP_PATH */
} NdmpHvGetDirInfoRequestO;

/* NDMP_HV_NODE_INFO "i;s;" */
typedef struct NdmpHvNodeInfoO {
    int32_t value;
    char* name;
} NdmpHvNodeInfoO;

/* NDMP_HV_GET_DIR_INFO_REPLY "i;A NDMP_HV_NODE_INFO;" */
typedef struct NdmpHvGetDirInfoReplyO {
    int32_t error;
    ListO* nodes; /* of NDMP_HV_NODE_INFO */
} NdmpHvGetDirInfoReplyO;

#ifdef __cplusplus
}
#endif

#endif
