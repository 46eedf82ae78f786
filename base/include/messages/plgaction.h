/*
 * NAME
 *      messages/plgaction - the body of a GUI tree action sent to a plug-in
 *
 * DESCRIPTION
 *      The GUI asks the process that owns a tree node to carry out one of the node's
 *      actions (PLUGIN_DO_ACTION_MSG, 1701). Every process with a tree (the auditor, the
 *      scheduler, the media manager, the device manager's disk library, the core and
 *      browse plug-ins) reads the same body, and their tests send it; each process may
 *      keep its own name for it (AudDoActionO, SchedDoActionO, MedMgrDoActionO,
 *      CoreDoActionO) as an alias of the one here. It travels as a serialised object, so
 *      its layout in memory is ours; the fields stand in the order of the format
 *      (objkinds.h holds the kinds).
 *
 *      KIND                    FORMAT                  BODY
 *      PLUGIN_DO_ACTION        i;i;o;o;i;o;o;b;i;      PluginDoActionO
 *      PLUGIN_DO_ACTION_EXT    i;i;o;o;i;o;o;i;        PluginDoActionExtO
 *
 *      What the second and third fields mean is the receiver's: the type of the selected
 *      node for a plug-in, a view or policy-tree method and a job filter for the scheduler,
 *      a UID for some of the auditor's actions.
 */
#ifndef HV_MESSAGES_PLGACTION_H
#define HV_MESSAGES_PLGACTION_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PLUGIN_DO_ACTION "i;i;o;o;i;o;o;b;i;": one action on one selected node */
typedef struct PluginDoActionO {
    int32_t pitVersion; /* i: the plug-in information table version */
    int32_t method;     /* i: the selected node's type, or the receiver's method */
    void* qualifier;    /* o: the receiver's qualifier (a UID, a job filter), or null */
    void* cookie;       /* o: OBJ_INTEGER, the refresh cookie the GUI holds, or null */
    int32_t action;     /* i: the action number */
    void* path;         /* o: LIST of PATH_COMPONENT to the selected node's parent */
    void* node;         /* o: GUI_TREE_DATA of the selected node */
    int32_t flag;       /* b */
    int32_t field9;     /* i */
} PluginDoActionO;

/* PLUGIN_DO_ACTION_EXT "i;i;o;o;i;o;o;i;": one action on several selected nodes */
typedef struct PluginDoActionExtO {
    int32_t pitVersion; /* i */
    int32_t method;     /* i */
    void* qualifier;    /* o */
    void* cookie;       /* o */
    int32_t action;     /* i */
    ListO* selection;   /* o: items whose second field is a selected node's GUI_TREE_DATA */
    void* node;         /* o */
    int32_t field8;     /* i */
} PluginDoActionExtO;

#ifdef __cplusplus
}
#endif

#endif
