/*
 * NAME
 *      reppexprscr - the filter expression and whole-filter editing screens
 *
 * SYNOPSIS
 *      int32_t RepPMakeExpressionScreen(PlgScreenO** screen, RepFieldO* field, int32_t op, int32_t isState,
 *                                       int32_t regexp, int32_t interactive, int32_t inherit, int32_t state,
 *                                       const char* value, ListO* fields);
 *      int32_t RepPAddConstantHelp(int32_t* group, PlgScreenO* screen);
 *      int32_t RepPAddConstantFormatTable(int32_t* id, PlgScreenO* screen, int32_t parent);
 *      int32_t RepPAddFieldTypeTable(int32_t* id, PlgScreenO* screen, int32_t parent, ListO* fields);
 *      int32_t RepPExpressionScreenCallback(int32_t* ended, RepFieldO** field, int32_t* op,
 *                                           RepConstantO** constant, char** text, MsgMessageO* callback,
 *                                           ListO* fields);
 *      int32_t RepPEditWholeFilter(MsgMessageO* message, void* cookie);
 *      int32_t RepPEditWholeFilterCallback(MsgMessageO* callback, void* request);
 *
 * DESCRIPTION
 *      The expression screen edits one expression: a field of the class, an operator and a
 *      constant that is a value or a field state. RepPExpressionScreenCallback evaluates one
 *      callback of it: 1 when OK was pressed on values that make an expression (the outputs
 *      are then new: a reference to the field, a constant, the constant's text); *ended is
 *      1 when the screen has been closed or has gone, 0 while it stays open (a value that
 *      does not fit the field's type is shown as an error and may be corrected).
 *
 *      USER TAG  ITEM                  USER TAG  ITEM
 *      1         OK                    7, 8      value / state radio buttons
 *      2         Cancel                9         state combo
 *      3         field combo           10        "Regexp search"
 *      4         operator combo        11        "Prompt for value"
 *      5         value edit box        12        "Inherit value"
 *      6         whole filter edit box
 *
 *      The whole-filter screen takes the complete filter text; a text that does not parse
 *      is refused with "Bad filter string" and the screen stays open. The request is
 *      answered with REPP_EDIT_WHOLE_FILTER_REPLY_MSG once the editing ends.
 */
#ifndef HV_PLUGINS_REPORT_REPPEXPRSCR_H
#define HV_PLUGINS_REPORT_REPPEXPRSCR_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "plugin/plgscreen.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t RepPMakeExpressionScreen(PlgScreenO** screen, RepFieldO* field, int32_t op, int32_t isState,
                                 int32_t regexp, int32_t interactive, int32_t inherit, int32_t state,
                                 const char* value, ListO* fields);
int32_t RepPAddConstantHelp(int32_t* group, PlgScreenO* screen);
int32_t RepPAddConstantFormatTable(int32_t* id, PlgScreenO* screen, int32_t parent);
int32_t RepPAddFieldTypeTable(int32_t* id, PlgScreenO* screen, int32_t parent, ListO* fields);
int32_t RepPExpressionScreenCallback(int32_t* ended, RepFieldO** field, int32_t* op, RepConstantO** constant,
                                     char** text, MsgMessageO* callback, ListO* fields);
int32_t RepPEditWholeFilter(MsgMessageO* message, void* cookie);
int32_t RepPEditWholeFilterCallback(MsgMessageO* callback, void* request);

#ifdef __cplusplus
}
#endif

#endif
