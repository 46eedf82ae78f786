/*
 * NAME
 *      reppbrowse - the browse session of the reports plug-in and its action dispatch
 *
 * DESCRIPTION
 *      One process serves one GUI user over one channel and lives exactly as long as the
 *      channel. The messages it serves and the tree actions with their privilege classes
 *      are two tables; a request or action whose editor is not part of this plug-in yet is
 *      left out of the first and answered with an empty tree update from the second, so
 *      that the GUI never waits on a silent session.
 */
#include "reppbrowse.h"

#include "auditor/audconnect.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgloop.h"
#include "reppexprscr.h"
#include "reppfiltree.h"
#include "repphdft.h"
#include "repphist.h"
#include "repphistory.h"
#include "reppjobopt.h"
#include "reppproduced.h"
#include "repprunnow.h"
#include "reppshared.h"
#include "repptmpl.h"
#include "reports/repclass.h"
#include "reports/repouttypes.h"
#include "reports/repvalues.h"

HV_TRACE_MODULE("REPPBRWS")

namespace {

struct RequestHandler {
    int32_t type;
    MsgWaitHandlerT handler;
};

/* In the order the session registers and removes them. */
const RequestHandler kRequests[] = {
    {PLUGIN_DO_ACTION_MSG, RepPDoAction},
    {REPP_GET_TEMPLATE_LIST_REQUEST_MSG, RepPGetTemplateList},
    {REPP_GET_TEMPLATE_REQUEST_MSG, RepPGetTemplate},
    {REPP_GET_CLASS_FIELDS_REQUEST_MSG, RepPGetClassFields},
    {REPP_SAVE_TEMPLATE_REQUEST_MSG, RepPSaveTemplate},
    {REPP_GET_CLASSES_REQUEST_MSG, RepPGetClasses},
    {REPP_GET_OUTPUT_TYPES_REQUEST_MSG, RepPGetOutputTypes},
    {REPP_EDIT_WHOLE_FILTER_REQUEST_MSG, RepPEditWholeFilter},
    {REPP_GET_JOB_OPTIONS_REQUEST_MSG, RepPGetJobOptions},
    {REPP_UPDATE_JOB_OPTIONS_REQUEST_MSG, RepPUpdateJobOptions},
    {REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_MSG, RepPPreSubmitJobCheck},
    {REPP_EDIT_FILTER_COMPONENT_REQUEST_MSG, RepPEditFilterComponent},
    {REPP_GET_GENERAL_INFO_REQUEST_MSG, RepPGetGeneralInfo},
    {REPP_GET_TEMPLATE_INFO_REQUEST_MSG, RepPGetTemplateInfo},
    {REPP_UPDATE_COMPONENT_INFO_REQUEST_MSG, RepPUpdateComponentInfo},
    {REPP_NEW_HEADER_FOOTER_REQUEST_MSG, RepPNewHeaderFooter},
    {REPP_ADD_IMAGE_REQUEST_MSG, RepPAddHeaderFooterImage},
    {REPP_GET_TEMPLATE_INFO_FROM_TREE_REQUEST_MSG, RepPGetTemplateInfoFromTree},
    {REPP_OUTPUT_REPORTS_REQUEST_MSG, RepPOutputReports},
    {REPP_GET_PRODUCED_REPORT_REQUEST_MSG, RepPGetProducedReport},
    {REPP_GET_REPORTS_FROM_JOB_REQUEST_MSG, RepPGetReportsFromJob},
    {REPP_GET_HISTORIC_JOB_INFO_REQUEST_MSG, RepPGetHistoricJobInfo},
    {REPP_OUTPUT_HISTORIC_JOB_REQUEST_MSG, RepPOutputHistoricJob},
    {REPP_RUN_JOB_REQUEST_MSG, RepPRunJobNow},
};

using ActionRoutine = void (*)(MsgMessageO* message, int32_t argument);

struct ActionRow {
    int32_t first, last; /* the action numbers of the row */
    int32_t cls;         /* REPP_ACTION_ACTIVE or REPP_ACTION_PASSIVE */
    ActionRoutine run;   /* null: not served by this plug-in yet */
    int32_t argument;
};

void resend(MsgMessageO* message, int32_t) {
    RepPResendNode(message);
}
void openNode(MsgMessageO* message, int32_t) {
    RepPOpenNode(message);
}
void closeNode(MsgMessageO* message, int32_t) {
    RepPCloseNode(message);
}
void deleteTemplate(MsgMessageO* message, int32_t) {
    RepPDeleteTemplate(message);
}
void initFilter(MsgMessageO* message, int32_t) {
    RepPInitFilterForGui(message);
}
void editExpression(MsgMessageO* message, int32_t) {
    RepPEditExpression(message);
}
void toggleBool(MsgMessageO* message, int32_t) {
    RepPToggleBoolOp(message);
}
void addRootExpression(MsgMessageO* message, int32_t) {
    RepPAddRootExpression(message);
}
void listClasses(MsgMessageO* message, int32_t) {
    RepPListClasses(message);
}
void listOutputTypes(MsgMessageO* message, int32_t) {
    RepPListOutputTypes(message);
}
void listAllComponents(MsgMessageO* message, int32_t) {
    RepPListComponents(message, nullptr, -2, 1);
}
/* the class named by the second field of the class node's plug-in data */
void listClassComponents(MsgMessageO* message, int32_t) {
    ReppDoActionO* action = RepPActionOf(message);
    auto* info = action != nullptr && action->node != nullptr
                     ? static_cast<RepClassInfoO*>(action->node->object2)
                     : nullptr;
    if (!ObjCheckType(info, REP_CLASS_INFO_MAGIC)) {
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    RepPListComponents(message, info->niceName, -2, 0);
}
/* the output type held in the first field of the output type node's plug-in data */
void listTypeComponents(MsgMessageO* message, int32_t) {
    ReppDoActionO* action = RepPActionOf(message);
    auto* info = action != nullptr && action->node != nullptr
                     ? static_cast<RepOutputTypeInfoO*>(action->node->object2)
                     : nullptr;
    if (!ObjCheckType(info, REP_OUTPUT_TYPE_INFO_MAGIC)) {
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    RepPListComponents(message, nullptr, info->id, 0);
}
/* a header when the node is a header node */
int32_t headerNode(MsgMessageO* message) {
    ReppDoActionO* action = RepPActionOf(message);
    return action != nullptr && action->node != nullptr && action->node->view.value == REPP_NODE_HEADER ? 1
                                                                                                        : 0;
}
void editHeadFoot(MsgMessageO* message, int32_t footer) {
    RepPEditHeaderFooter(message, footer ? 0 : headerNode(message));
}
void deleteHeadFoot(MsgMessageO* message, int32_t) {
    RepPDeleteHeaderFooter(message, headerNode(message));
}
void cloneHeadFoot(MsgMessageO* message, int32_t) {
    RepPCloneHeaderFooter(message, headerNode(message));
}
void showJobsAndComponents(MsgMessageO* message, int32_t) {
    RepPShowJobsAndComponents(message);
}
void producedDates(MsgMessageO* message, int32_t) {
    RepPListProducedDates(message);
}
void producedTemplates(MsgMessageO* message, int32_t) {
    RepPListProducedTemplates(message);
}
void producedOfDate(MsgMessageO* message, int32_t) {
    RepPListProducedReportsOfDate(message);
}
/* action 35 filters by the template node's name; 37 lists all as root items */
void producedReports(MsgMessageO* message, int32_t asRoots) {
    ReppDoActionO* action = RepPActionOf(message);
    const char* name =
        !asRoots && action != nullptr && action->node != nullptr ? action->node->view.text : nullptr;
    RepPListProducedReports(message, name, asRoots);
}
void allJobInstances(MsgMessageO* message, int32_t) {
    RepPListAllJobInstances(message);
}
void jobInstancesOfDate(MsgMessageO* message, int32_t) {
    RepPListJobInstancesOfDate(message);
}
void jobInstancesOfTitle(MsgMessageO* message, int32_t) {
    RepPListJobInstancesOfTitle(message);
}
/* the list of days is where old jobs and their reports are purged away */
void jobDates(MsgMessageO* message, int32_t) {
    PurgeOldProdJobs();
    RepPListJobDates(message);
}
void jobTitles(MsgMessageO* message, int32_t) {
    RepPListJobTitles(message);
}
void jobComponents(MsgMessageO* message, int32_t) {
    RepPListJobComponents(message);
}

const ActionRow kActions[] = {
    {3, 3, REPP_ACTION_ACTIVE, resend, 0},
    {4, 4, REPP_ACTION_PASSIVE, initFilter, 0},
    {5, 5, REPP_ACTION_ACTIVE, RepPInsertBoolOp, 0},
    {6, 6, REPP_ACTION_ACTIVE, RepPInsertBoolOp, 1},
    {7, 7, REPP_ACTION_ACTIVE, RepPReplaceWithChild, 1},
    {8, 8, REPP_ACTION_ACTIVE, RepPReplaceWithChild, 0},
    {9, 9, REPP_ACTION_ACTIVE, editExpression, 0},
    {10, 11, REPP_ACTION_ACTIVE, toggleBool, 0},
    {12, 12, REPP_ACTION_ACTIVE, addRootExpression, 0},
    {14, 14, REPP_ACTION_PASSIVE, listClasses, 0},
    {15, 15, REPP_ACTION_PASSIVE, listOutputTypes, 0},
    {16, 16, REPP_ACTION_PASSIVE, listAllComponents, 0},
    {17, 17, REPP_ACTION_PASSIVE, listClassComponents, 0},
    {18, 18, REPP_ACTION_PASSIVE, listTypeComponents, 0},
    {19, 19, REPP_ACTION_PASSIVE, RepPListHeadersFooters, 1},
    {20, 20, REPP_ACTION_PASSIVE, RepPListHeadersFooters, 0},
    {21, 21, REPP_ACTION_ACTIVE, editHeadFoot, 0},
    {22, 22, REPP_ACTION_ACTIVE, deleteHeadFoot, 0},
    {23, 23, REPP_ACTION_ACTIVE, cloneHeadFoot, 0},
    {24, 24, REPP_ACTION_ACTIVE, editHeadFoot, 1},
    {27, 27, REPP_ACTION_ACTIVE, openNode, 0},
    {28, 28, REPP_ACTION_ACTIVE, closeNode, 0},
    {29, 29, REPP_ACTION_PASSIVE, showJobsAndComponents, 0},
    {31, 31, REPP_ACTION_PASSIVE, producedDates, 0},
    {32, 33, REPP_ACTION_PASSIVE, producedTemplates, 0},
    {34, 34, REPP_ACTION_PASSIVE, producedOfDate, 0},
    {35, 35, REPP_ACTION_PASSIVE, producedReports, 0},
    {37, 37, REPP_ACTION_PASSIVE, producedReports, 1},
    {38, 38, REPP_ACTION_PASSIVE, allJobInstances, 0},
    {39, 39, REPP_ACTION_PASSIVE, jobInstancesOfDate, 0},
    {40, 40, REPP_ACTION_PASSIVE, jobInstancesOfTitle, 0},
    {41, 41, REPP_ACTION_PASSIVE, jobDates, 0},
    {42, 42, REPP_ACTION_PASSIVE, jobTitles, 0},
    {43, 43, REPP_ACTION_PASSIVE, jobComponents, 0},
    {44, 44, REPP_ACTION_ACTIVE, deleteTemplate, 0},
};

const ActionRow* rowOf(int32_t action) {
    for (const ActionRow& row : kActions)
        if (action >= row.first && action <= row.last)
            return &row;
    return nullptr;
}

void registerAll() {
    for (const RequestHandler& r : kRequests)
        MsgWaitAddHandler(r.type, r.handler, nullptr);
}

void removeAll() {
    for (const RequestHandler& r : kRequests)
        MsgWaitRemoveHandler(r.type, r.handler, nullptr);
}

/* refuse - a failed privilege check answered as its class says */
void refuse(MsgMessageO* message, int32_t action, int32_t cls, const char* refusal) {
    if (cls == REPP_ACTION_PASSIVE && (action == 19 || action == 20)) {
        /* the header and footer lists stay empty for such a user, without an error */
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    PlgSendErrorReply(message, refusal);
}

} // namespace

extern "C" {

/* RepPActionOf - the PLUGIN_DO_ACTION body of the message, or null */
ReppDoActionO* RepPActionOf(MsgMessageO* message) {
    auto* body = message != nullptr ? static_cast<ReppDoActionO*>(message->body) : nullptr;
    return ObjCheckType(body, PLUGIN_DO_ACTION_MAGIC) ? body : nullptr;
}

/* RepPSendTreeUpdate - answers the message with a tree update */
int32_t RepPSendTreeUpdate(MsgMessageO* message, int32_t action, TreeO* tree) {
    if (PlgUpdateTree(message, action, tree, nullptr) != 1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Warning - failed to send tree update (action %ld)", long(action));
        return 0;
    }
    return 1;
}

/* RepPActionClass - active, passive or unrecognised */
int32_t RepPActionClass(int32_t action) {
    const ActionRow* row = rowOf(action);
    return row != nullptr ? row->cls : REPP_ACTION_UNRECOGNISED;
}

/* RepPDoAction - the GUI's tree action: the privilege of its class, then its routine */
int32_t RepPDoAction(MsgMessageO* message, void*) {
    ModuleTrace(10, 0, TRACE_NORMAL, "Got a do action msg");
    ReppDoActionO* body = RepPActionOf(message);
    if (body == nullptr) {
        ModuleTrace(11, 0, TRACE_ALWAYS,
                    "No valid DoAction object attached to do action msg. Sending error reply.");
        PlgSendErrorReply(message, "Internal error.");
        return 0;
    }
    const int32_t action = body->action;
    const ActionRow* row = rowOf(action);
    if (row == nullptr) {
        ModuleTrace(12, 0, TRACE_ALWAYS,
                    "Received unrecognised action type in privilege check. Sending error reply.");
        PlgSendErrorReply(message, "Internal error: unrecognised action type during privilege check.");
        return 0;
    }
    hv::PoolString refusal;
    const bool active = row->cls == REPP_ACTION_ACTIVE;
    const bool granted = active ? RepPCheckPrivilege(refusal.out(), message, "MODIFY_EDIT_REPORTS") == 1
                                : RepPCheckViewOrModifyPrivilege(refusal.out(), message) == 1;
    if (!granted) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "Privilege check failed for '%s' action %ld",
                    active ? "active" : "passive", long(action));
        refuse(message, action, row->cls, refusal.p);
        return 0;
    }
    ModuleTrace(14, 0, TRACE_NORMAL, "Privilege check passed for '%s' action %ld",
                active ? "active" : "passive", long(action));
    if (row->run == nullptr) {
        ModuleTrace(15, 0, TRACE_ALWAYS, "Action %ld is not served by this plug-in. Sending no action reply.",
                    long(action));
        RepPSendTreeUpdate(message, 0, nullptr);
        return 0;
    }
    row->run(message, row->argument);
    return 0;
}

/* RepPBrowse - one browse session, until the GUI's channel goes down */
void RepPBrowse(void* task) {
    if (AudConnect(SysLocalMachineName()) != 1) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Failed to connect to Auditor. Wont browse, cannot make me");
        return;
    }
    int32_t now = 0;
    if (TarnTime(&now) != 1) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "Cannet get tarn time. Giving up.");
        return;
    }
    RepSetTimeNow(TimeT(now));
    hv::ScopedObject<MsgAddressO> gui;
    if (PlgConnectToGuiInternal(gui.out(), task, 0, 1) != 1 || gui.p == nullptr) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Failed to connect to GUI. Exiting.");
        return;
    }
    registerAll();
    hv::ScopedObject<MsgMessageO> down;
    MsgWaitMessageWithTimeout(down.out(), nullptr, MSG_CHANNEL_DOWN_MSG, nullptr);
    ObjRelease(&down.p);
    ModuleTrace(23, 0, TRACE_ALWAYS, "Got channel down message. Going to exit.");
    removeAll();
}

} // extern "C"
