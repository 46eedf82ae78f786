/*
 * NAME
 *      guimethods - method requests answered from the cached plug-in tables, and the cached
 *                   table's version stamped into action requests
 *
 * SYNOPSIS
 *      int32_t GuiPrepareRequest(GuiAsyncRequestO* request, GuiAsyncRequestO** replaced);
 *      int32_t GuiMakeValidatePitRequest(GuiAsyncRequestO** out, GuiAsyncRequestO* request);
 *      void    GuiValidatePitReplyCB(GuiAsyncReturnO* reply);
 *
 * DESCRIPTION
 *      GuiGetInfo hands every request to GuiPrepareRequest before it makes a job. An action
 *      (1701, 1728) gets the cached table version of its server in its first field (0 when
 *      never cached). A method request (1900, 1901) is answered from the cache with job
 *      number 0 before GuiGetInfo returns (0: no job); when the cache has no usable table
 *      the request is replaced by a table validation request (2100 to the server's "Core
 *      Plugin", body 0), after which the answer is looked up again. A 2100 of a screen is
 *      always replaced so. The owning server of a method request is the server named by
 *      its first item, or else the machine of its address.
 *
 *      GuiPrepareRequest answers 0 when the request was answered, else 1, with *replaced
 *      set to a new request (released by the caller) to send in its place, or null.
 *
 * DIAGNOSTICS
 *      Traced under "GUICOMS". A validation job that fails gives the method request
 *      DBPLG_UNABLE_TO_UPDATE_PIT_MSG (1906).
 */
#ifndef HV_GUI_MOTIF_GUIMETHODS_H
#define HV_GUI_MOTIF_GUIMETHODS_H

#include <stdint.h>

#include "guicoms.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The body of a method request: the node type and a LIST of the selected items. */
typedef struct GuiMethodRequestBodyO {
    int32_t nodeType; /* i */
    ListO* items;     /* o */
} GuiMethodRequestBodyO;

int32_t GuiPrepareRequest(GuiAsyncRequestO* request, GuiAsyncRequestO** replaced);
int32_t GuiMakeValidatePitRequest(GuiAsyncRequestO** out, GuiAsyncRequestO* request);
void GuiValidatePitReplyCB(GuiAsyncReturnO* reply);

#ifdef __cplusplus
}
#endif

#endif
