/*
 * NAME
 *      guicoms - the GUI's foreman channel and its asynchronous requests to services
 *
 * SYNOPSIS
 *      int32_t GuiInitForemanChannel(XtAppContext app);
 *      void    GuiCreatePluginAddress(FmanRequestPluginO** out, const char* server, const char* machine,
 *                                     const char* service, int32_t interfaceType, void* extension);
 *      int32_t GuiGetInfo(int32_t* jobNumber, GuiAsyncRequestO* request);
 *      int32_t GuiSendAsyncRequest(void* body, const char* server, GuiAsyncCallbackT callback,
 *                                  void* context, const char* service, int32_t type,
 *                                  Widget* busyWidget, int32_t* busyData);
 *      int32_t GuiContinueJob(int32_t jobNumber, int32_t type, void* body);
 *      void    GuiCancelJob(int32_t jobNumber);
 *      void    GuiCancelJobsForCallback(GuiAsyncCallbackT callback);
 *      void    GuiCancelJobsForCallbackContext(GuiAsyncCallbackT callback, int32_t context);
 *      void    GuiSendProxyPassword(const char* password, const char* server, int32_t save);
 *      void    GuiSendCancelProxy(const char* server);
 *      void    GuiDropLingeringConnections(const char* machine);
 *      void    GuiDropAllConnections(void);
 *      void    GuiRemoveConnection(PluginConnectionO* connection, int32_t fromTimer);
 *
 * DESCRIPTION
 *      The GUI reaches services only through its foreman, over the message channel on
 *      descriptor 0. A request becomes an active job: it reuses a lingering connection to
 *      the same server, machine, service and interface (never for interface 9), or asks the
 *      foreman (FMAN_REQUEST_PLUGIN_MSG) and connects, with the listener's token, where
 *      FMAN_PLUGIN_LISTENING_MSG says. Every reply goes to the request's callback until a
 *      final one ends the job; the connection then lingers 300000 ms for the next request.
 *      A cancel (PLUGIN_CANCEL_MSG) makes the plug-in's later replies reach nothing but
 *      PLUGIN_CANCEL_REPLY_MSG, which goes to the cancel callback and ends the job.
 *      Everything runs in Xt input handlers and time-outs; writes never block.
 *
 * DIAGNOSTICS
 *      Traced under "GUICOMS". Losing the foreman channel, or failing to write to it, ends
 *      the process with status 1. A connection that fails to open, is lost, or is dropped
 *      while a job uses it fails that job with PLUGIN_JOB_FAILED_MSG, code 21.
 */
#ifndef HV_GUI_MOTIF_GUICOMS_H
#define HV_GUI_MOTIF_GUICOMS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/msgbase.h"
#include "messages/fman.h"
#include "messages/msgtypes.h"

#define FMAN_DROP_ALL_PROXIES_MSG FMAN_KILL_ALL_PROXIES_MSG /* 1808 */
#define FMAN_PLEASE_DIE_MSG FMAN_PROXY_KILL_YOURSELF_MSG    /* 1807 */

#define GUI_LINGER_MS 300000        /* a finished connection's life for reuse */
#define GUI_CONNECTION_LOST_CODE 21 /* GUI_JOB_FAILED: the plug-in could not be reached */

#define PLUGIN_CONNECTION_LINGERING 0
#define PLUGIN_CONNECTION_BUSY 1
#define PLUGIN_CONNECTION_CANCELLED 2

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiAsyncReturnO GuiAsyncReturnO;
typedef void (*GuiAsyncCallbackT)(GuiAsyncReturnO* reply);

/* GUI_ASYNC_REQUEST "p;p;o;o;o;i;o;" */
typedef struct GuiAsyncRequestO {
    GuiAsyncCallbackT callback;       /* p: every reply */
    GuiAsyncCallbackT cancelCallback; /* p: the plug-in's cancel reply, or null */
    void* context;                    /* o: the caller's, often the screen's index */
    void* context2;                   /* o: the caller's */
    FmanRequestPluginO* address;      /* o: where it goes */
    int32_t type;                     /* i: message type to send */
    void* body;                       /* o: message body, or null */
} GuiAsyncRequestO;

/* GUI_ASYNC_RETURN "o;i;i;o;" */
struct GuiAsyncReturnO {
    GuiAsyncRequestO* request; /* o */
    int32_t jobNumber;         /* i */
    int32_t type;              /* i: the reply's message type */
    void* body;                /* o: the reply's body, or null */
};

/* PLUGIN_CONNECTION "o;o;i;i;i;i;o;" */
typedef struct PluginConnectionO {
    FmanRequestPluginO* address; /* o: the request it was opened for */
    MsgChannelO* channel;        /* o: the TCP channel to the proxy */
    int32_t readId;              /* i: XtInputId of the read handler */
    int32_t writeId;             /* i: XtInputId of the write handler, while packets wait */
    int32_t state;               /* i: PLUGIN_CONNECTION_* */
    int32_t lingerId;            /* i: XtIntervalId of the linger time-out, 0 for none */
    void* last;                  /* o: null */
} PluginConnectionO;

/* GUI_ACTIVE_JOB "i;o;o;i;i;" */
typedef struct GuiActiveJobO {
    int32_t jobNumber;             /* i */
    PluginConnectionO* connection; /* o: null until the plug-in is reached */
    GuiAsyncRequestO* request;     /* o */
    int32_t spare1, spare2;        /* i: -1 */
} GuiActiveJobO;

/* GUI_JOB_FAILED "i;s;" */
typedef struct GuiJobFailedO {
    int32_t code; /* i */
    char* text;   /* s: "TODO" */
} GuiJobFailedO;

/* GUI_PROXY_FAILED "i;s;b;s;" */
typedef struct GuiProxyFailedO {
    int32_t code;   /* i */
    char* server;   /* s */
    int32_t cancel; /* b: the foreman still holds the proxy */
    char* reason;   /* s */
} GuiProxyFailedO;

/* GUI_VERSION "i;i;o;" */
typedef struct GuiVersionO {
    int32_t major, minor; /* i;i */
    void* last;           /* o: null */
} GuiVersionO;

int32_t GuiInitForemanChannel(XtAppContext app);
void GuiCreatePluginAddress(FmanRequestPluginO** out, const char* server, const char* machine,
                            const char* service, int32_t interfaceType, void* extension);
int32_t GuiGetInfo(int32_t* jobNumber, GuiAsyncRequestO* request);
int32_t GuiSendAsyncRequest(void* body, const char* server, GuiAsyncCallbackT callback, void* context,
                            const char* service, int32_t type, Widget* busyWidget, int32_t* busyData);
int32_t GuiContinueJob(int32_t jobNumber, int32_t type, void* body);
void GuiCancelJob(int32_t jobNumber);
void GuiCancelJobsForCallback(GuiAsyncCallbackT callback);
/* Only the jobs of the callback whose request's context is an OBJ_INTEGER of that value. */
void GuiCancelJobsForCallbackContext(GuiAsyncCallbackT callback, int32_t context);
void GuiSendProxyPassword(const char* password, const char* server, int32_t save);
void GuiSendCancelProxy(const char* server);
void GuiDropLingeringConnections(const char* machine);
void GuiDropAllConnections(void);
void GuiRemoveConnection(PluginConnectionO* connection, int32_t fromTimer);

/* For tests and the start-up: the counts of active jobs and of connections. */
int32_t GuiActiveJobCount(void);
int32_t GuiConnectionCount(void);

#ifdef __cplusplus
}
#endif

#endif
