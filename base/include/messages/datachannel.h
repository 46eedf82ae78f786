/*
 * NAME
 *      messages/datachannel - message bodies of the shared-memory and NDMP data-channel transports
 *
 * DESCRIPTION
 *      The records that the shared-memory transport sends to the process manager and that
 *      the NDMP transport exchanges between its mover side and its data side. They travel
 *      as serialised objects, so their layout in memory is ours; the field formats are the
 *      documented ones of objkinds.h.
 *
 *      A mover address in a DATA_CHANNEL_NDMP_CONNECT_REPLY list is any object whose field
 *      format begins "i;i;i;": address type (1 for TCP), IPv4 address in host order, port.
 *
 *      KIND                               MAGIC       FORMAT      BODY (ours, 64-bit)
 *      PMGR_REGISTER_UNIX_SEM             0xcf000027  o;i;o;      PmgrRegisterUnixSemO  24
 *      DATA_CHANNEL_NDMP_CONNECT_REQUEST  0xcf000033  I;i;s;o;i;  DataNdmpConnectRequestO  40
 *      DATA_CHANNEL_NDMP_CONNECT_REPLY    0xcf000034  I;b;o;o;i;  DataNdmpConnectReplyO  40
 *      DATA_CHANNEL_NDMP_TRANSFER_EOD     0xcf000035  I;i;o;      DataNdmpTransferEodO  24
 */
#ifndef HV_MESSAGES_DATACHANNEL_H
#define HV_MESSAGES_DATACHANNEL_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Address type of a TCP mover address. */
#define DATA_NDMP_ADDRESS_TCP 1
/* The constant second field of a connect request. */
#define DATA_NDMP_REQUEST_KIND 2

/* PMGR_REGISTER_UNIX_SEM, format "o;i;o;": the body of 1030 and 1031. */
typedef struct PmgrRegisterUnixSemO {
    MsgAddressO* address; /* o: the process the set is registered for */
    int32_t semaphoreId;  /* i: the semaphore set id */
    void* reserved;       /* o: null */
} PmgrRegisterUnixSemO;

/* DATA_CHANNEL_NDMP_CONNECT_REQUEST, format "I;i;s;o;i;": data side to mover side. */
typedef struct DataNdmpConnectRequestO {
    int64_t startPosition; /* I: where the read starts */
    int32_t kind;          /* i: DATA_NDMP_REQUEST_KIND */
    char* machineName;     /* s: the data side's machine name */
    void* reserved1;       /* o: null */
    int32_t reserved2;     /* i: 0 */
} DataNdmpConnectRequestO;

/* DATA_CHANNEL_NDMP_CONNECT_REPLY, format "I;b;o;o;i;": mover side to data side. */
typedef struct DataNdmpConnectReplyO {
    int64_t reserved1; /* I: not read by the data side */
    int32_t reserved2; /* b: not read by the data side */
    ListO* addresses;  /* o: the mover's addresses, tried in order */
    void* reserved3;   /* o: not read by the data side */
    int32_t reserved4; /* i: not read by the data side */
} DataNdmpConnectReplyO;

/* DATA_CHANNEL_NDMP_TRANSFER_EOD, format "I;i;o;": data side to mover side. */
typedef struct DataNdmpTransferEodO {
    int64_t amount; /* I: bytes of the last block, or the end-of-data position */
    int32_t value;  /* i: the end-of-data value */
    void* reserved; /* o: null */
} DataNdmpTransferEodO;

#ifdef __cplusplus
}
#endif

#endif
