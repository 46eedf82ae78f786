/*
 * NAME
 *      guitree - helpers over the trees the GUI shows: dumps, names, searches, paths,
 *      available machines, search results, multi-column rows and partial updates
 *
 * SYNOPSIS
 *      void        GuiPrintTree(TreeO* tree);
 *      const char* GuiGetNodeRealName(GuiTreeDataO* data);
 *      char*       GuiTreeItemName(char** out, void* data, int32_t* utf8);
 *      TreeNodeO*  GuiFindNodeInTree(TreeO* tree, TreeNodeO* node, int32_t tickedOnly);
 *      int32_t     GuiFindNodeByPath(TreeNodeO** out, TreeO* tree, ListO* path);
 *      PlgScreenO* GuiGetOptionsScreenFromBackupNode(TreeO* tree);
 *      int32_t     GuiBuildAvailableMachinesTree(ListO* machines, TreeO* existing, TreeO** out,
 *                                                int32_t serversOnly, const char* server);
 *      int32_t     GuiBuildTreeFromSearchResults(TreeO** out, TreeO* search);
 *      int32_t     GuiTreeUpdateNodesInPath(TreeO* display, TreeO* update);
 *      char*       GuiFormatCellText(ListNodeO* cell, struct GuiSchedColumnO* column);
 *      int32_t     GuiSetWizzyListRowsFromTree(TreeO* tree, GuiWizzyRowT row, GuiWizzyCellT cell,
 *                                              int32_t selectedRowId, void* cookie);
 *      int32_t     GuiSetWizzyListRowsFromTreeWithColumnHiding(TreeO* tree, ListO* columnStates,
 *                                              GuiWizzyRowT row, GuiWizzyCellT cell,
 *                                              ListO* selectedRows, void* cookie);
 *
 * DESCRIPTION
 *      Every node of such a tree holds one GUI_TREE_DATA. The library reads its fields as:
 *
 *      FIELD (GuiTreeDataO)  MEANING
 *      view.value            node type (plug-in id * 1000 + local number; 1 server, 2 client)
 *      view.text             name shown when nothing better is known
 *      view.stanza           attributes: "Identifier", "Label", "UTF8Display", "display text",
 *                            "Plugin Name", ...
 *      server                machine serving the node, usually on top nodes only
 *      integer               status (machines: 1 available, 2 not available, 3 not a server)
 *      flag1                 in selection
 *      flag2                 ticked
 *      flag3                 crossed
 *      selection             tick state, 1 to 10
 *      excluded              exclusive: peers are disabled while this node is selected
 *      flag4                 disabled
 *      object2               plug-in data (row record, column list, search path, ...)
 *      rename                GUI_RELOCATE_NODE {new name, new location} or null; the plug-ins'
 *                            selection trees read it from the same place
 *
 *      The path name of a node is the first value of "Identifier", else of "Label" (when not
 *      empty), else its name; the matching name is the same except that an empty first value
 *      still counts. Nodes handed out are not references unless a function says so.
 *
 *      GuiSetWizzyListRowsFromTreeWithColumnHiding pairs the columns with the column states
 *      (LOG_COLUMN_STATE records, whose fifth field, a boolean or integer, is 1 for a shown
 *      column) and the rows with the selected rows (records whose first field is a row id).
 *      Both are read field by field through their kind's format, whatever further fields the
 *      records carry; a column without a state, or whose state has no such field, is hidden.
 *      A selected row's record is removed from the list.
 *
 *      GuiTreeItemName writes a new pool string to *out (the caller frees it) and returns it,
 *      so the text is never cut to a caller's buffer.
 *
 * DIAGNOSTICS
 *      Wrong kinds make a call fail with its documented "nothing" result. Trace tag GUITREE.
 */
#ifndef HV_GUI_GUITREE_H
#define HV_GUI_GUITREE_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/procapi.h"
#include "core/tree.h"
#include "messages/coreplg.h" /* CoreSearchComponentDetailsO of search hits */
#include "plugin/plgpath.h"

#ifdef __cplusplus
extern "C" {
#endif

struct GuiSchedColumnO;

/* GUI_NODE_OPEN_INFO, "s;i;". */
typedef struct GuiNodeOpenInfoO {
    char* name;       /* s */
    int32_t nodeType; /* i */
} GuiNodeOpenInfoO;

/* GUI_SELECTED_NODE_INFO, "o;o;b;". */
typedef struct GuiSelectedNodeInfoO {
    ListO* path;        /* o: LIST of PATH_COMPONENT, top node first */
    GuiTreeDataO* data; /* o: the node's data, a reference */
    int32_t open;       /* b: the tree node's open flag */
} GuiSelectedNodeInfoO;

/* PLUGIN_UPDATE_TREE_PATH_EXTENSION, "i;b;o;". */
typedef struct PluginUpdateTreePathExtensionO {
    int32_t mask;         /* i: 1 status, 2 in selection, 4 ticked, 8 crossed, 16 tick state, 32 disabled */
    int32_t branch;       /* b: also apply source to the branch below the path's end */
    GuiTreeDataO* source; /* o: values for the branch, or null */
} PluginUpdateTreePathExtensionO;

/* PIT_METHOD, "s;o;s;s;b;i;". */
typedef struct PitMethodO {
    char* name;            /* s */
    ProcAddressO* address; /* o: PROC_ADDRESS */
    char* description;     /* s */
    char* helpFile;        /* s */
    int32_t confirm;       /* b */
    int32_t methodId;      /* i */
} PitMethodO;

typedef int32_t (*GuiWizzyRowT)(int32_t row, const char* text, int32_t selected, GuiTreeDataO* data,
                                void* cookie);
typedef int32_t (*GuiWizzyCellT)(int32_t row, int32_t column, const char* text, void* cookie);
typedef int32_t (*GuiTreeMatchT)(TreeNodeO* a, TreeNodeO* b);

/* The operations of TreeUpdateTreeFromTree. */
typedef struct GuiTreeUpdateOpsT {
    GuiTreeMatchT match;   /* accepts a pair */
    GuiTreeMatchT update;  /* processes an accepted pair; its result is the pair's */
    int32_t onlyOpen;      /* only open children count */
    int32_t descendAlways; /* pair every child, not only those with children */
} GuiTreeUpdateOpsT;

/* ---- Dumps and names ---- */
void GuiPrintTree(TreeO* tree);
const char* GuiGetNodeRealName(GuiTreeDataO* data);
char* GuiTreeItemName(char** out, void* data, int32_t* utf8);

/* ---- Searching ---- */
TreeNodeO* GuiFindNodeInTree(TreeO* tree, TreeNodeO* node, int32_t tickedOnly);
int32_t GuiIsNameInTree(TreeO* tree, const char* name);
int32_t GuiFindNodeByPath(TreeNodeO** out, TreeO* tree, ListO* path);
int32_t GuiFindFirstTickedTreeNode(TreeNodeO** out, TreeO* tree);
int32_t GetAncestorNodeType(TreeNodeO** out, TreeNodeO* node, int32_t nodeType);
int32_t GuiFindScreenItemId(int32_t* out, int32_t itemId, TreeO* items);
int32_t GuiGetUserTagFromItemId(int32_t* out, int32_t itemId, TreeO* items);
struct PlgScreenO* GuiGetOptionsScreenFromBackupNode(TreeO* tree);

/* ---- Paths and servers ---- */
int32_t GuiAddToPathList(ListO* list, TreeNodeO* node);
int32_t GuiTreeGetPath(ListO** out, TreeNodeO* node);
const char* GuiNodeMachineName(TreeNodeO* node);
int32_t GuiGetNodeServer(TreeNodeO* node, char** out);
int32_t GuiGetPluginDetails(char** name, int32_t* nodeType, TreeNodeO* node);
int32_t GuiGetPluginDetailsForDisplayNode(char** name, int32_t* nodeType, TreeNodeO* node);

/* ---- Building and changing trees ---- */
int32_t GuiBuildAvailableMachinesTree(ListO* machines, TreeO* existing, TreeO** out, int32_t serversOnly,
                                      const char* server);
int32_t GuiAddChildrenToTree(TreeNodeO* destination, TreeNodeO* source);
int32_t ReplaceSearchNodeWithBranch(void* resultTree, TreeNodeO* searchNode);
int32_t GuiBuildTreeFromSearchResults(TreeO** out, TreeO* search);
int32_t GuiTreeUpdateNodesInPath(TreeO* display, TreeO* update);
int32_t TreeUpdateTreeFromTree(TreeO* tree, TreeO* other, GuiTreeUpdateOpsT* operations);
int32_t CreateDummyOpenClosePitMethods(PitMethodO** out, int32_t which);

/* ---- Lists ---- */
char* GuiFormatCellText(ListNodeO* cell, struct GuiSchedColumnO* column);
int32_t GuiSetWizzyListRowsFromTree(TreeO* tree, GuiWizzyRowT row, GuiWizzyCellT cell, int32_t selectedRowId,
                                    void* cookie);
int32_t GuiSetWizzyListRowsFromTreeWithColumnHiding(TreeO* tree, ListO* columnStates, GuiWizzyRowT row,
                                                    GuiWizzyCellT cell, ListO* selectedRows, void* cookie);
int32_t GuiAddRootNodesToList(ListO* list, TreeO* tree, int32_t tickedOnly, int32_t skipUnavailable);
int32_t GuiAddOpenNodesToList(void* list, TreeNodeO* node);
int32_t GuiFindOpenNode(ListO* list, GuiTreeDataO* data);
int32_t GuiProcessWizzyListNodesForMethodRequest(ListO** out, ListO* selected);
int32_t GuiConvertTreeNodesToSelectionNodeInfos(ListO** out, ListO* nodes);

/* ---- Tree comparison callbacks ---- */
int32_t CompareNodePathNameCB(TreeNodeO* a, TreeNodeO* b);
int32_t CompareNodeOpenAttCB(TreeNodeO* a, TreeNodeO* b);
int32_t NodeUpdateOpenAttCB(TreeNodeO* a, TreeNodeO* b);

#ifdef __cplusplus
}
#endif

#endif
