/*
 * NAME
 *      reppfiltree - the filter editor's trees and tree actions, and the template browser's lists
 *
 * SYNOPSIS
 *      int32_t RepPFilterTreeToGuiTree(TreeO** gui, TreeO* filter, ListO* fields);
 *      void    RepPInitFilterForGui(MsgMessageO* message);
 *      void    RepPInsertBoolOp(MsgMessageO* message, int32_t op);
 *      void    RepPReplaceWithChild(MsgMessageO* message, int32_t second);
 *      void    RepPEditExpression(MsgMessageO* message);
 *      void    RepPToggleBoolOp(MsgMessageO* message);
 *      void    RepPAddRootExpression(MsgMessageO* message);
 *      void    RepPListClasses(MsgMessageO* message);
 *      void    RepPListOutputTypes(MsgMessageO* message);
 *      void    RepPListComponents(MsgMessageO* message, const char* className, int32_t type, int32_t
 * asRoots); void    RepPShowJobsAndComponents(MsgMessageO* message); int32_t
 * RepPInsertBoolOpCallback(MsgMessageO* message, void* cookie); int32_t
 * RepPEditExpressionCallback(MsgMessageO* message, void* cookie); int32_t
 * RepPAddRootExpressionCallback(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      The GUI keeps a filter as a tree of GUI_TREE_DATA nodes of the shape of the reports
 *      library's filter tree, each node's plug-in data (object2) the library's node object
 *      itself; the GUI turns the tree back into a filter from those objects, so the labels
 *      are for display only.
 *
 *      NODE TYPE  NODE              NAME                            PLUG-IN DATA
 *      1050003    top of a filter   ""                              REP_FILTER_BOOL, operator 2
 *      1050004    other operator    "????"                          REP_FILTER_BOOL
 *      1050005    AND               "AND"                           REP_FILTER_BOOL, operator 0
 *      1050006    OR                "OR"                            REP_FILTER_BOOL, operator 1
 *      1050007    expression        nice name, symbol, constant     REP_FILTER_EXPRESSION
 *      1050011    report class      class nice name                 REP_CLASS_INFO
 *      1050012    output type       output type name                REP_OUTPUT_TYPE_INFO
 *      1050001    component         template nice name              REPP_TEMPLATE_INFO
 *      1050018    "Jobs" folder
 *      1050017    "Components" folder
 *
 *      Every action answers with one tree update, or with a screen and later, when the
 *      screen is done, a tree update; update action 0 whenever its object is missing or
 *      nothing could be made.
 */
#ifndef HV_PLUGINS_REPORT_REPPFILTREE_H
#define HV_PLUGINS_REPORT_REPPFILTREE_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    REPP_NODE_COMPONENT = 1050001,
    REPP_NODE_FILTER_TOP = 1050003,
    REPP_NODE_FILTER_OTHER = 1050004,
    REPP_NODE_FILTER_AND = 1050005,
    REPP_NODE_FILTER_OR = 1050006,
    REPP_NODE_FILTER_EXPRESSION = 1050007,
    REPP_NODE_CLASS = 1050011,
    REPP_NODE_OUTPUT_TYPE = 1050012,
    REPP_NODE_COMPONENTS_FOLDER = 1050017,
    REPP_NODE_JOBS_FOLDER = 1050018
};

int32_t RepPFilterTreeToGuiTree(TreeO** gui, TreeO* filter, ListO* fields);
void RepPInitFilterForGui(MsgMessageO* message);
void RepPInsertBoolOp(MsgMessageO* message, int32_t op);
void RepPReplaceWithChild(MsgMessageO* message, int32_t second);
void RepPEditExpression(MsgMessageO* message);
void RepPToggleBoolOp(MsgMessageO* message);
void RepPAddRootExpression(MsgMessageO* message);
void RepPListClasses(MsgMessageO* message);
void RepPListOutputTypes(MsgMessageO* message);
void RepPListComponents(MsgMessageO* message, const char* className, int32_t type, int32_t asRoots);
void RepPShowJobsAndComponents(MsgMessageO* message);
int32_t RepPInsertBoolOpCallback(MsgMessageO* message, void* cookie);
int32_t RepPEditExpressionCallback(MsgMessageO* message, void* cookie);
int32_t RepPAddRootExpressionCallback(MsgMessageO* message, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
