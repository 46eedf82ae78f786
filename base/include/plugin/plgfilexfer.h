/*
 * NAME
 *      plgfilexfer - whole files between processes over messages, one block at a time
 *
 * SYNOPSIS
 *      int32_t PlgFileXferAllow(const char* name);
 *      int32_t PlgFileXferAllowAll(void);
 *      int32_t PlgFileXferAllowPeer(MsgAddressO* address);
 *      int32_t PlgFileXferDisallowPeer(MsgAddressO* address);
 *      int32_t PlgFileXferRequestByHandle(MsgAddressO* peer, const char* operation, const char* peerFile,
 *                                         const char* localFile, FILE* stream,
 *                                         PlgFileXferCompletionT routine, void* cookie);
 *      int32_t PlgFileXferRequest(MsgAddressO* peer, const char* operation, const char* peerFile,
 *                                 const char* localFile, PlgFileXferCompletionT routine, void* cookie);
 *      int32_t PlgFileXferHandleRequestMessage(MsgMessageO* message);   (4301)
 *      int32_t PlgFileXferHandleResponseMessage(MsgMessageO* message);  (4302)
 *      int32_t PlgFileXferHandleReadMsg(MsgMessageO* message);          (4303)
 *      int32_t PlgFileXferHandleWriteMsg(MsgMessageO* message);         (4304)
 *      int32_t PlgFileXferHandleCloseMsg(MsgMessageO* message);         (4305)
 *      int32_t PlgFileXferHandleClosedMsg(MsgMessageO* message);        (4306)
 *
 * DESCRIPTION
 *      The side that owns a file serves it only after naming it (PlgFileXferAllow: one
 *      allowance serves one transfer) and naming the peer that may ask (PlgFileXferAllowPeer).
 *      The requester asks with "GET" (fetch the peer's file into the local one) or "PUT"
 *      (send the local file to the peer's). Data goes in blocks of at most 32768 bytes, one
 *      block per message, each answered before the next is sent; a file whose length is a
 *      multiple of the block ends with an empty last block. The completion routine runs once
 *      per transfer on each side that owns a handle: (final status, 0, cookie), 1 for
 *      success.
 *
 *      Handlers for 4301-4306 are registered in the core wait loop on first use, so any
 *      wait serves transfers; a plug-in whose messages come through PlgGenericLoop puts the
 *      exported handlers above into a handler table instead (they answer 1 once the
 *      handlers are installed, 0 before).
 *
 * WIRE (object-kind field formats)
 *      4301 PLG_FILE_XFER_REQUEST  "i;s;i;"  request type (1 read, 2 write), peer's file, requester's handle
 *      4302 PLG_FILE_XFER_RESPONSE "i;i;i;"  status, requester's handle, responder's handle
 *      4303 OBJ_INTEGER                      handle, on the receiving side, of the file to read
 *      4304 PLG_FILE_XFER_WRITE    "i;b;d;"  receiver's handle, last-block flag, data (<= 32768)
 *      4305 OBJ_INTEGER                      receiver's handle (close)
 *      4306 OBJ_INTEGER                      receiver's handle (closed)
 *      4307 no body                          requester's handle has an unknown mode
 *      Response status: 1 granted, 0 not opened, 2 no handle of that name, 3 no free handle,
 *      5 unknown request type.
 *
 * DIAGNOSTICS
 *      A file-transfer message from a process that is not an allowed peer is traced at
 *      ALWAYS and dropped, unanswered; the process goes on. Malformed bodies and unknown
 *      handles are traced and dropped. A block that cannot be written, or a source that
 *      cannot be read, completes the transfer with status 0 on both sides, never as a
 *      success: the failing side answers with a response of status 0 naming the peer's
 *      handle, which the peer takes as a refusal.
 */
#ifndef HV_PLUGIN_PLGFILEXFER_H
#define HV_PLUGIN_PLGFILEXFER_H

#include <stdint.h>
#include <stdio.h>

#include "core/msgbase.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLG_FILE_XFER_BLOCK 32768

/* Request types and local modes. */
#define PLG_FILE_XFER_READ 1    /* request: the requester reads; mode: send the local file */
#define PLG_FILE_XFER_WRITE 2   /* request: the requester writes; mode: receive into the local file */
#define PLG_FILE_XFER_ALLOWED 3 /* mode: allowed, not yet used */

/* Response statuses. */
#define PLG_FILE_XFER_STATUS_NOT_OPENED 0
#define PLG_FILE_XFER_STATUS_GRANTED 1
#define PLG_FILE_XFER_STATUS_NO_HANDLE 2
#define PLG_FILE_XFER_STATUS_NO_SLOT 3
#define PLG_FILE_XFER_STATUS_BAD_TYPE 5

/* Completion routine: (final status, 0, cookie). */
typedef void (*PlgFileXferCompletionT)(int32_t status, int32_t value, void* cookie);

/* PLG_FILE_XFER_REQUEST "i;s;i;" */
typedef struct PlgFileXferRequestO {
    int32_t type;   /* i: 1 read the peer's file, 2 write it */
    char* name;     /* s: the peer's file name */
    int32_t handle; /* i: the requester's handle */
} PlgFileXferRequestO;

/* PLG_FILE_XFER_RESPONSE "i;i;i;" */
typedef struct PlgFileXferResponseO {
    int32_t status;          /* i */
    int32_t requesterHandle; /* i */
    int32_t responderHandle; /* i: meaningful only when granted */
} PlgFileXferResponseO;

/* PLG_FILE_XFER_WRITE "i;b;d;" */
typedef struct PlgFileXferWriteO {
    int32_t handle; /* i: the receiver's handle */
    int32_t last;   /* b: last block */
    ObjDataT data;  /* d: at most 32768 bytes */
} PlgFileXferWriteO;

/* PLG_FILE_XFER_HANDLE "s;i;i;i;p;o;p;i;i;b;": one slot of the process (never sent) */
typedef struct PlgFileXferHandleO {
    char* name;                     /* s: the local file name */
    int32_t mode;                   /* i: 1 send, 2 receive, 3 allowed */
    int32_t slot;                   /* i: own slot number */
    int32_t peerHandle;             /* i: the peer's handle for this transfer */
    PlgFileXferCompletionT routine; /* p: or null */
    void* cookie;                   /* o: one reference, or null */
    FILE* stream;                   /* p: open stream of the local file, or null */
    int32_t value;                  /* i: always 0, passed to the routine */
    int32_t status;                 /* i: final status */
    int32_t callerOwned;            /* b: the caller gave the stream and closes it */
} PlgFileXferHandleO;

int32_t PlgFileXferAllow(const char* name);
int32_t PlgFileXferAllowAll(void);
int32_t PlgFileXferAllowPeer(MsgAddressO* address);
int32_t PlgFileXferDisallowPeer(MsgAddressO* address);
int32_t PlgFileXferRequestByHandle(MsgAddressO* peer, const char* operation, const char* peerFile,
                                   const char* localFile, FILE* stream, PlgFileXferCompletionT routine,
                                   void* cookie);
int32_t PlgFileXferRequest(MsgAddressO* peer, const char* operation, const char* peerFile,
                           const char* localFile, PlgFileXferCompletionT routine, void* cookie);

int32_t PlgFileXferHandleRequestMessage(MsgMessageO* message);
int32_t PlgFileXferHandleResponseMessage(MsgMessageO* message);
int32_t PlgFileXferHandleReadMsg(MsgMessageO* message);
int32_t PlgFileXferHandleWriteMsg(MsgMessageO* message);
int32_t PlgFileXferHandleCloseMsg(MsgMessageO* message);
int32_t PlgFileXferHandleClosedMsg(MsgMessageO* message);

#ifdef __cplusplus
}
#endif

#endif
