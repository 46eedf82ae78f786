/*
 * NAME
 *      guireply - the common handling of plug-in replies that a screen leaves alone, and the
 *                 prompt for a server's machine password
 *
 * SYNOPSIS
 *      int32_t GuiCheckFinalReply(int32_t type, int32_t jobNumber);
 *      void    GuiHandlePluginReply(GuiAsyncReturnO* reply, Widget parent, int32_t* busy);
 *      void    GuiHandlePluginReplyEx(GuiAsyncReturnO* reply, Widget parent, int32_t* busy,
 *                                     int32_t show);
 *      void    GuiAskServerPassword(int32_t proxy, const char* server, GuiAsyncRequestO* request,
 *                                   Widget parent, int32_t* busy);
 *
 * DESCRIPTION
 *      GuiCheckFinalReply is 1 when a reply of the type ends its request, so that a screen
 *      unbusies its window once a request: progress, screens, screen updates and stanza
 *      screens, proxy failures, keep-connection closes, tree parts, keep-connection errors
 *      and log records come before the final reply; a job number of 0 is never final.
 *
 *      GuiHandlePluginReplyEx turns a reply into a box over the parent (kind 1 for
 *      failures, 2 for notices, each busying the busy word while it is up), or into the
 *      password prompt; with show 0 only the multi-item error details, the code 7 text,
 *      the password prompts and the proxy cancellations remain. A type it does not know
 *      shows "Warning Unknown message Id" and the number.
 *
 *      The password prompt ("Halvoren Password Required") shows a star for each character
 *      typed; typing appends to the password and a deletion cuts it from the deletion's
 *      start. OK on a prompt for a failed job (proxy 0) sends the same request again with
 *      the password, the password always kept; on a prompt of the GUI proxy (proxy 1) it
 *      hands the password to the foreman. Cancel on the proxy's prompt cancels the proxy.
 *
 * DIAGNOSTICS
 *      Traced under "GUIUTIL". Plug-in failures never end the GUI.
 */
#ifndef HV_GUI_MOTIF_GUIREPLY_H
#define HV_GUI_MOTIF_GUIREPLY_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "guicoms.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GUI_PASSWORD_CONTEXT "p;o;p;p;b;s;s;" */
typedef struct GuiPasswordContextO {
    Widget* widgets;           /* p: the PW_ record */
    GuiAsyncRequestO* request; /* o: the request that failed, a reference */
    Widget parent;             /* p: the window the prompt busies */
    int32_t* busy;             /* p: its busy word */
    int32_t proxy;             /* b: the GUI proxy asked, not a failed job */
    char* server;              /* s: shown in the prompt */
    char* password;            /* s: typed so far, null until something is typed */
} GuiPasswordContextO;

int32_t GuiCheckFinalReply(int32_t type, int32_t jobNumber);
void GuiHandlePluginReply(GuiAsyncReturnO* reply, Widget parent, int32_t* busy);
void GuiHandlePluginReplyEx(GuiAsyncReturnO* reply, Widget parent, int32_t* busy, int32_t show);
void GuiAskServerPassword(int32_t proxy, const char* server, GuiAsyncRequestO* request, Widget parent,
                          int32_t* busy);

#ifdef __cplusplus
}
#endif

#endif
