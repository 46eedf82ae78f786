/*
 * NAME
 *      messages/fman - bodies of the GUI foreman's messages
 *
 * DESCRIPTION
 *      The records that the GUI, its foreman and the GUI proxies of the servers exchange.
 *      They travel as serialised objects, so their layout in memory is ours; each is
 *      declared field by field in the order of its documented format (objkinds.h holds
 *      the kinds). FMAN_CANCEL_PROXY_MSG and FMAN_KILL_PROXY_MSG carry an OBJ_STRING (the
 *      server name).
 *
 *      KIND                         FORMAT          BODY
 *      FMAN_REQUEST_PLUGIN          s;o;i;o;s;b;    FmanRequestPluginO
 *      FMAN_PLUGIN_LISTENING        o;i;i;n16;      FmanPluginListeningO
 *      FMAN_FAILED_TO_START_PLUGIN  i;o;            FmanFailedToStartPluginO
 *      FMAN_PROXY_FAILED            i;s;o;b;s;      FmanProxyFailedO
 *      FMAN_PROXY_PASSWORD          s;s;b;          FmanProxyPasswordO
 *      MSG_PROXY_STARTED            b;s;o;          MsgProxyStartedO
 */
#ifndef HV_MESSAGES_FMAN_H
#define HV_MESSAGES_FMAN_H

#include <stdint.h>

#include "core/msgconnect.h"

#ifdef __cplusplus
extern "C" {
#endif

/* FMAN_REQUEST_PLUGIN "s;o;i;o;s;b;": the GUI's request for a plug-in of a server. */
typedef struct FmanRequestPluginO {
    char* server;    /* s: the server's name */
    void* plugin;    /* o: PROC_ADDRESS of the plug-in */
    int32_t request; /* i: the GUI's request id, unique among its open requests */
    void* object;    /* o: passed on untouched; for the progress interface the GUI_SCHED_ROW */
    char* password;  /* s: for the server's process manager */
    int32_t flag;    /* b: passed with the password */
} FmanRequestPluginO;

/* FMAN_PLUGIN_LISTENING "o;i;i;n16;": where the GUI connects to reach its plug-in. The token
 * is the one of the plug-in's MSG_CONNECT: the listener hands its channel only to a
 * connection that sends it first. */
typedef struct FmanPluginListeningO {
    FmanRequestPluginO* request;        /* o: the request */
    int32_t host;                       /* i: IPv4 address of the plug-in's side, host order */
    int32_t port;                       /* i: the listening port */
    char token[MSG_CONNECT_TOKEN_SIZE]; /* n16: what the GUI sends first */
} FmanPluginListeningO;

/* FMAN_FAILED_TO_START_PLUGIN "i;o;" */
typedef struct FmanFailedToStartPluginO {
    int32_t code;                /* i: process error code (FmanFailedErrorString) */
    FmanRequestPluginO* request; /* o: the request */
} FmanFailedToStartPluginO;

/* FMAN_PROXY_FAILED "i;s;o;b;s;" */
typedef struct FmanProxyFailedO {
    int32_t code;                /* i: process error code */
    char* server;                /* s: the server */
    FmanRequestPluginO* request; /* o: the request held responsible */
    int32_t retry;               /* b: 1 the proxy's start failed (a password may follow), 0 aborted */
    char* reason;                /* s: the reason text, or null */
} FmanProxyFailedO;

/* FMAN_PROXY_PASSWORD "s;s;b;" */
typedef struct FmanProxyPasswordO {
    char* server;   /* s */
    char* password; /* s */
    int32_t flag;   /* b */
} FmanProxyPasswordO;

/* MSG_PROXY_STARTED "b;s;o;": a GUI proxy's answer to MSG_READY_FOR_PROXY_MSG. */
typedef struct MsgProxyStartedO {
    int32_t okToRun; /* b: 1 the proxy serves */
    char* reason;    /* s: why not, or null */
    void* spare;     /* o: null */
} MsgProxyStartedO;

#ifdef __cplusplus
}
#endif

#endif
