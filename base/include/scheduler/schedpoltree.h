/*
 * NAME
 *      schedpoltree - the policy management tree: its three views, status marks, the tree
 *      check, and the delete and acknowledge-errors actions
 *
 * SYNOPSIS
 *      int32_t SchedDoPolicyAction(MsgMessageO* message, SchedDoActionO* request);
 *      int32_t SchedPolicyBrowseNode(TreeO* tree, SchedDoActionO* request,
 *                                    SchedPolicyMsgContextO* context);
 *      int32_t SchedPolicyBrowse(TreeO* tree, GuiTreeDataO* node, ListO* path, int32_t view,
 *                                SchedPolicyMsgContextO* context);
 *      int32_t SchedPolicyBuildGroupNodes(ListO** out, SchedPolicyMsgContextO* context);
 *      int32_t SchedPolicyGetClientGroups(ListO** out, ListO* clients,
 *                                         SchedPolicyMsgContextO* context);
 *      int32_t SchedPolicyCompareTreeNodes(void* a, void* b);
 *
 *      int32_t SchedPolicyTreeNodeStatus(GuiTreeDataO* node, ListO* path,
 *                                        SchedPolicyMsgContextO* context);
 *      int32_t SchedPolicyBranchStatus(int32_t* count, ListO* clients, const char* client,
 *                                      const char* folder, const char* policy, const char* job,
 *                                      int32_t phase, JobRecordO* record,
 *                                      SchedPolicyMsgContextO* context);
 *      void    SchedPolicySetActiveJobCount(GuiTreeDataO* node, int32_t count);
 *      int32_t SchedPolicyCheckTree(MsgMessageO* message, void* cookie);        1464
 *      int32_t SchedPolicyCheckTreeNode(void* walk, TreeNodeO* node);
 *      int32_t SchedPolicyIsLastChild(TreeNodeO* node);
 *      int32_t SchedPolicyHasChild(const char* text, int32_t type, TreeNodeO* first);
 *
 *      int32_t SchedPolicyDeleteNode(TreeO* tree, SchedDoActionO* request,
 *                                    SchedPolicyMsgContextO* context, char** error);
 *      int32_t SchedPolicyAckErrors(TreeO* tree, GuiTreeDataO* node, ListO* path,
 *                                   SchedPolicyMsgContextO* context, char** error);
 *      int32_t SchedPolicyAckPolicy(SchedPolicyO* policy, ListO* path,
 *                                   SchedPolicyMsgContextO* context, char** error);
 *      int32_t SchedPolicyAckClients(ListO* clients, ListO* path,
 *                                    SchedPolicyMsgContextO* context, char** error);
 *
 * DESCRIPTION
 *      The GUI opens the tree a node at a time with PLUGIN_DO_ACTION_MSG (1701) naming one
 *      of the views 1000036 (by policy), 1000037 (by client) or 1000038 (by client group)
 *      and is answered PLUGIN_UPDATE_TREE_MSG (1706) with the node, open, and its children.
 *      Nothing of the tree is kept between requests: every open, status and check reads
 *      the stored policies and the request context's snapshot of jobs anew.
 *
 *      A node's status is the worst unacknowledged phase result of the jobs below it
 *      (state 6 OK, 7 Warnings, 8 Errors), shown as tick state 11, 13 or 12; a node with
 *      running jobs below it carries a "format" stanza with "Job Count", "rowcolour" and
 *      "display text". The tree check (1464, answered 1465) brings a tree the GUI sends
 *      back up to date, adding and pruning children, and says whether anything changed.
 *
 *      Delete and acknowledge never trust the job record the GUI attached: the job is read
 *      again by its id and must be a stored job of no policy whose client the user may
 *      access. The error texts left in *error are pool strings the caller frees.
 *
 *      KIND                               FORMAT        FIELDS
 *      SCHED_POLICY_CHECK_TREE            o;i;b;o;o;    tree, view, changed, cookie, -
 *      PLUGIN_UPDATE_TREE_PATH_EXTENSION  i;b;o;        field mask, branch flag, carrier
 */
#ifndef HV_SCHEDULER_SCHEDPOLTREE_H
#define HV_SCHEDULER_SCHEDPOLTREE_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "jobs/jobrecord.h"
#include "plugin/plgpath.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedpolicy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The views, the node types and the tick states of the tree. */
enum {
    SCHED_POLTREE_VIEW_POLICIES = 1000036,
    SCHED_POLTREE_VIEW_CLIENTS = 1000037,
    SCHED_POLTREE_VIEW_GROUPS = 1000038
};
enum {
    SCHED_POLNODE_PHASE = 1007003,
    SCHED_POLNODE_JOB = 1007004,
    SCHED_POLNODE_FOLDER = 1007007,
    SCHED_POLNODE_POLICY = 1007008,
    SCHED_POLNODE_SELECTION_SET = 1007009,
    SCHED_POLNODE_OPTIONS_SET = 1007010,
    SCHED_POLNODE_TARGET_SET = 1007011,
    SCHED_POLNODE_SCHEDULE_SET = 1007012,
    SCHED_POLNODE_ADVANCED_SET = 1007013,
    SCHED_POLNODE_CLIENT = 1007014,
    SCHED_POLNODE_POLICY_JOB = 1007015,
    SCHED_POLNODE_SERVER = 1007016,
    SCHED_POLNODE_GROUP = 1007017,
    SCHED_POLNODE_DEFINITION = 1007018,
    SCHED_POLNODE_CLIENTS = 1007019,
    SCHED_POLNODE_JOB_DEFINITION = 1007020,
    SCHED_POLNODE_JOB_CLIENT = 1007021,
    SCHED_POLNODE_VIRTUAL_CLIENT = 1007022,
    SCHED_POLNODE_JOB_VIRTUAL_CLIENT = 1007023
};
enum { SCHED_POLTICK_OK = 11, SCHED_POLTICK_ERRORS = 12, SCHED_POLTICK_WARNINGS = 13 };

typedef struct SchedPolicyCheckTreeO {
    TreeO* tree;         /* o: the GUI's tree of GUI_TREE_DATA */
    int32_t view;        /* i: 1000036 to 1000038 */
    int32_t changed;     /* b: set by the scheduler */
    ObjIntegerO* cookie; /* o: the refresh cookie, set by the scheduler */
    void* spare;         /* o */
} SchedPolicyCheckTreeO;

typedef struct PluginUpdateTreePathExtensionO {
    int32_t mask;       /* i: 1 state, 16 tick state, ... */
    int32_t branch;     /* b: apply the carrier to the branch below the path */
    GuiTreeDataO* data; /* o: the carrier of the branch's values */
} PluginUpdateTreePathExtensionO;

/* The walk argument of SchedPolicyCheckTreeNode: set changed when a node changed. */
typedef struct SchedPolicyCheckWalkT {
    int32_t changed;
    SchedPolicyMsgContextO* context;
    int32_t view;
} SchedPolicyCheckWalkT;

int32_t SchedDoPolicyAction(MsgMessageO* message, SchedDoActionO* request);
int32_t SchedPolicyBrowseNode(TreeO* tree, SchedDoActionO* request, SchedPolicyMsgContextO* context);
int32_t SchedPolicyBrowse(TreeO* tree, GuiTreeDataO* node, ListO* path, int32_t view,
                          SchedPolicyMsgContextO* context);
int32_t SchedPolicyBuildGroupNodes(ListO** out, SchedPolicyMsgContextO* context);
int32_t SchedPolicyGetClientGroups(ListO** out, ListO* clients, SchedPolicyMsgContextO* context);
/* SchedPolicyCompareTreeNodes - two GUI_TREE_DATA: Errors first, then Warnings, then OK,
 * then the rest; equals by text without case */
int32_t SchedPolicyCompareTreeNodes(void* a, void* b);

int32_t SchedPolicyTreeNodeStatus(GuiTreeDataO* node, ListO* path, SchedPolicyMsgContextO* context);
int32_t SchedPolicyBranchStatus(int32_t* count, ListO* clients, const char* client, const char* folder,
                                const char* policy, const char* job, int32_t phase, JobRecordO* record,
                                SchedPolicyMsgContextO* context);
void SchedPolicySetActiveJobCount(GuiTreeDataO* node, int32_t count);
int32_t SchedPolicyCheckTree(MsgMessageO* message, void* cookie);
int32_t SchedPolicyCheckTreeNode(void* walk, TreeNodeO* node);
int32_t SchedPolicyIsLastChild(TreeNodeO* node);
int32_t SchedPolicyHasChild(const char* text, int32_t type, TreeNodeO* first);

int32_t SchedPolicyDeleteNode(TreeO* tree, SchedDoActionO* request, SchedPolicyMsgContextO* context,
                              char** error);
int32_t SchedPolicyAckErrors(TreeO* tree, GuiTreeDataO* node, ListO* path, SchedPolicyMsgContextO* context,
                             char** error);
int32_t SchedPolicyAckPolicy(SchedPolicyO* policy, ListO* path, SchedPolicyMsgContextO* context,
                             char** error);
int32_t SchedPolicyAckClients(ListO* clients, ListO* path, SchedPolicyMsgContextO* context, char** error);

#ifdef __cplusplus
}
#endif

#endif
