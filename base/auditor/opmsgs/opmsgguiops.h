/*
 * NAME
 *      opmsgguiops.h - the GUI's view of the operator messages and its actions on them
 *
 * SYNOPSIS
 *      void AudHandleViewOpMessages(AudDoActionO* action, MsgMessageO* message);        22
 *      void AudHandleFlagOpMessage(AudDoActionO* action, MsgMessageO* message);         23
 *      void AudHandleunflagOpMessage(AudDoActionO* action, MsgMessageO* message);       24
 *      void AudHandleHistorizeOpMessage(AudDoActionO* action, MsgMessageO* message);    25
 *      void AudHandleDeleteOpMessage(AudDoActionO* action, MsgMessageO* message);       26
 *      void AudHandleDeleteAllOpMessages(AudDoActionO* action, MsgMessageO* message);   28
 *
 * DESCRIPTION
 *      KIND                     FORMAT            FIELDS
 *      GUI_SCHED_COLUMN         i;s;i;i;          width in percent, heading, value type, sort type
 *      GUI_SCHED_ROW            i;i;i;o;i;o;o;    row id, job id, time, session id, row kind,
 *                                                 LIST of column values, context
 *      GUI_OP_MESSAGE           i;i;o;            message id, message time, the message's second object
 *      GUI_OP_TREE_CB_CONTEXT   o;o;o;            root node, tree, extensions
 *
 *      The two layout kinds are those of the scheduler's job views, so that the GUI draws
 *      both alike.
 */
#ifndef HV_AUDITOR_OPMSGGUIOPS_H
#define HV_AUDITOR_OPMSGGUIOPS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"

#include "auditor.h"

extern "C" {

typedef struct GuiSchedColumnO {
    int32_t width;     /* i: percent */
    char* heading;     /* s */
    int32_t valueType; /* i: 1 text, 2 number, 3 time */
    int32_t sortType;  /* i: 0 none, 1 text, 4 time, 8 by the row's sort value */
} GuiSchedColumnO;

typedef struct GuiSchedRowO {
    int32_t rowId;   /* i */
    int32_t jobId;   /* i */
    int32_t time;    /* i */
    void* sessionId; /* o */
    int32_t rowKind; /* i */
    ListO* columns;  /* o: one value object per column */
    void* context;   /* o */
} GuiSchedRowO;

typedef struct GuiOpMessageO {
    int32_t id;   /* i */
    int32_t time; /* i */
    void* object; /* o */
} GuiOpMessageO;

typedef struct GuiOpTreeCbContextO {
    TreeNodeO* root;  /* o */
    TreeO* tree;      /* o */
    void* extensions; /* o */
} GuiOpTreeCbContextO;

/* Node types of the rows. */
enum {
    AUD_OPMSG_NODE_PENDING = 1051008,
    AUD_OPMSG_NODE_HISTORIC = 1051009,
    AUD_OPMSG_NODE_FLAGGED = 1051010
};

void AudHandleViewOpMessages(AudDoActionO* action, MsgMessageO* message);
void AudHandleFlagOpMessage(AudDoActionO* action, MsgMessageO* message);
void AudHandleunflagOpMessage(AudDoActionO* action, MsgMessageO* message);
void AudHandleHistorizeOpMessage(AudDoActionO* action, MsgMessageO* message);
void AudHandleDeleteOpMessage(AudDoActionO* action, MsgMessageO* message);
void AudHandleDeleteAllOpMessages(AudDoActionO* action, MsgMessageO* message);

} /* extern "C" */

#endif
