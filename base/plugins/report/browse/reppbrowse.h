/*
 * NAME
 *      reppbrowse - the browse session of the reports plug-in and its action dispatch
 *
 * SYNOPSIS
 *      void    RepPBrowse(void* task);
 *      int32_t RepPDoAction(MsgMessageO* message, void* cookie);
 *      int32_t RepPActionClass(int32_t action);
 *      int32_t RepPSendTreeUpdate(MsgMessageO* message, int32_t action, TreeO* tree);
 *      ReppDoActionO* RepPActionOf(MsgMessageO* message);
 *
 * DESCRIPTION
 *      A BROWSE task makes one session: the local auditor, the domain time as the reports
 *      library's time for the session, the channel back to the GUI, and then the handlers
 *      of the GUI's tree actions and REPP_* requests until that channel goes down.
 *
 *      RepPDoAction checks the user's privilege by the class of the action (RepPActionClass:
 *      1 active, needing MODIFY_EDIT_REPORTS; 0 passive, needing VIEW_RUN_REPORTS or
 *      MODIFY_EDIT_REPORTS; -1 unrecognised) and then runs the action's routine, which
 *      answers. Every action is answered, on every path.
 *
 *      RepPSendTreeUpdate answers a message with PLUGIN_UPDATE_TREE_MSG; RepPActionOf is the
 *      PLUGIN_DO_ACTION body of a message (borrowed), or null.
 */
#ifndef HV_PLUGINS_REPORT_REPPBROWSE_H
#define HV_PLUGINS_REPORT_REPPBROWSE_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "messages/msgrepp.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { REPP_ACTION_UNRECOGNISED = -1, REPP_ACTION_PASSIVE = 0, REPP_ACTION_ACTIVE = 1 };

void RepPBrowse(void* task);
int32_t RepPDoAction(MsgMessageO* message, void* cookie);
int32_t RepPActionClass(int32_t action);
int32_t RepPSendTreeUpdate(MsgMessageO* message, int32_t action, TreeO* tree);
ReppDoActionO* RepPActionOf(MsgMessageO* message);

#ifdef __cplusplus
}
#endif

#endif
