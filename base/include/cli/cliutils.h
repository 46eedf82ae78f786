/*
 * NAME
 *      cliutils - a command-line tool's look-ups in the media manager's device tree: the
 *      tree through a session, libraries, drives, slots and media by the names operators
 *      type, tree nodes opened through a plug-in, and the parsers of those names
 *
 * SYNOPSIS
 *      int32_t GetDeviceTree(TreeO** tree, const char* server);
 *      int32_t DoMediaMgrAction(const char* server, PluginDoActionO* request,
 *                               PluginUpdateTreeO** reply);
 *      int32_t GetDeviceNode(TreeNodeO** out, const char* name, TreeO* tree);
 *      int32_t GetLibraryNode(TreeNodeO** out, const char* name, TreeO* tree);
 *      int32_t GetDriveNode(TreeNodeO** out, const char* name, TreeO* tree);
 *      int32_t GetLibraryDriveNodeByNumber(TreeNodeO** out, TreeNodeO* library, int32_t number);
 *      int32_t GetLibraryDriveNodeByName(TreeNodeO** out, TreeNodeO* library, const char* name);
 *      int32_t GetMediaNode(GuiTreeDataO** out, const char* label, TreeO* tree);
 *      int32_t GetBarcodeNode(GuiTreeDataO** out, const char* barcode, TreeO* tree);
 *      int32_t GetSlotNode(GuiTreeDataO** out, const char* slot, const char* library, TreeO* tree);
 *      int32_t GetPortNode(void* out, const char* name, TreeO* tree);
 *      int32_t PathFromTreeNode(char** out, TreeNodeO* node, int32_t depth, int separator);
 *      int32_t MediaTreeOpenNode(const char* server, TreeO** tree, TreeNodeO* node,
 *                                MsgAddressO* channel);
 *      int32_t CliTreeOpenNode(TreeO** tree, const char* server, MsgAddressO* channel,
 *                              TreeNodeO* node, int32_t pluginId);
 *      int32_t CliTreeOpenNodeWithQualifier(TreeO** tree, const char* server, MsgAddressO* channel,
 *                                           TreeNodeO* node, int32_t pluginId, void* qualifier);
 *      int32_t GuiPitGetClientPluginId(int32_t* out, const char* server, const char* pluginName);
 *      int32_t CliParseLibSlotSpec(char** slot, char** library, const char* text);
 *      int32_t CliParseMediaLabel(char** text);
 *      int32_t CliConvertMediaSpecToNewRequestType(int32_t spec, int32_t* kind);
 *      int32_t GetScreenMessage(void* print, TreeNodeO* item);
 *
 * DESCRIPTION
 *      Every node of the trees read here holds a GUI_TREE_DATA: view.value is the node type,
 *      view.text the name the media manager shows ("Slot 3: LABEL (BARCODE)", "Drive 1: ...").
 *      Results are 1 for found or done and 0 otherwise; a look-up that finds nothing leaves
 *      its out argument as it was. The node and library-drive look-ups search only while
 *      *out is null, so a caller clears it first. Nodes and records given back carry one
 *      added reference; strings are new pool strings (MemFree).
 *
 *      DoMediaMgrAction opens a session of type 2 for one request: it fills the request's
 *      PIT version from this machine's cache, sends PLUGIN_DO_ACTION_MSG and waits without
 *      limit for PLUGIN_UPDATE_TREE_MSG; the session's channel is closed however it ends.
 *      A server below product version 7 is refused with CliDisplayLegacyErrorMessage.
 *      GetDeviceTree asks plug-in 1000005 for action 1 and takes an answer of action 2.
 *
 *      CliTreeOpenNodeWithQualifier sends, on the caller's channel, the action that the node
 *      asks for (CliTreeActionForNode) and waits up to CLI_TREE_OPEN_SECONDS. The answer
 *      (action 2 or 3) replaces the node's branch of *tree, or *tree itself without a node,
 *      when *tree holds a tree; otherwise it becomes *tree.
 *
 *      GuiPitGetClientPluginId gives the plug-in id (the item node type, the second field)
 *      of the first cached method rule of the server whose plug-in is the one named.
 *
 *      GetScreenMessage is a walk routine over a plug-in screen's item tree (its nodes hold
 *      SCREEN_ITEM records); print points to an int32_t flag. At the first label item it
 *      prints the label's text with "%s\n" to standard output when the flag is 1 and gives 0
 *      to stop the walk; every other item gives 1.
 *
 * DIAGNOSTICS
 *      Trace tag CLIUTILS. Texts for the operator go to standard error: "Media '%s' not
 *      found", "Slot '%s' not found", and those of the media manager's and the plug-ins'
 *      answers.
 */
#ifndef HV_CLI_CLIUTILS_H
#define HV_CLI_CLIUTILS_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The plug-ins that the look-ups ask. */
#define CLI_DEVICE_TREE_PLUGIN 1000005
#define CLI_MEDIA_TREE_PLUGIN 1000020
/* How long an opened node's answer may take. */
#define CLI_TREE_OPEN_SECONDS 30

/* ---- The device tree ---- */
int32_t GetDeviceTree(TreeO** tree, const char* server);
int32_t DoMediaMgrAction(const char* server, PluginDoActionO* request, PluginUpdateTreeO** reply);

/* ---- Look-ups by name ---- */
int32_t GetDeviceNode(TreeNodeO** out, const char* name, TreeO* tree);
int32_t GetLibraryNode(TreeNodeO** out, const char* name, TreeO* tree);
int32_t GetDriveNode(TreeNodeO** out, const char* name, TreeO* tree);
int32_t GetLibraryDriveNodeByNumber(TreeNodeO** out, TreeNodeO* library, int32_t number);
int32_t GetLibraryDriveNodeByName(TreeNodeO** out, TreeNodeO* library, const char* name);
int32_t GetMediaNode(GuiTreeDataO** out, const char* label, TreeO* tree);
int32_t GetBarcodeNode(GuiTreeDataO** out, const char* barcode, TreeO* tree);
int32_t GetSlotNode(GuiTreeDataO** out, const char* slot, const char* library, TreeO* tree);
int32_t GetPortNode(void* out, const char* name, TreeO* tree);
int32_t PathFromTreeNode(char** out, TreeNodeO* node, int32_t depth, int separator);

/* ---- Nodes opened through a plug-in ---- */
int32_t MediaTreeOpenNode(const char* server, TreeO** tree, TreeNodeO* node, MsgAddressO* channel);
int32_t CliTreeOpenNode(TreeO** tree, const char* server, MsgAddressO* channel, TreeNodeO* node,
                        int32_t pluginId);
int32_t CliTreeOpenNodeWithQualifier(TreeO** tree, const char* server, MsgAddressO* channel, TreeNodeO* node,
                                     int32_t pluginId, void* qualifier);
/* CliTreeActionForNode - the action code that opening the node (null: the root) asks for */
int32_t CliTreeActionForNode(GuiTreeDataO* data, int32_t pluginId);
int32_t GuiPitGetClientPluginId(int32_t* out, const char* server, const char* pluginName);

/* ---- Parsing ---- */
int32_t CliParseLibSlotSpec(char** slot, char** library, const char* text);
int32_t CliParseMediaLabel(char** text);
int32_t CliConvertMediaSpecToNewRequestType(int32_t spec, int32_t* kind);
int32_t GetScreenMessage(void* print, TreeNodeO* item);

#ifdef __cplusplus
}
#endif

#endif
