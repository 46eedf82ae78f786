/*
 * browse - the data plug-in's browse task: the GUI opens the plug-in's nodes in a backup
 * screen's selection tree and gets one directory level of this machine each time, and the
 * plug-in's options screen when it opens the plug-in itself.
 *
 *      bool DataPluginIsBrowse(MsgMessageO* task);  a process task of the browse interface (1)
 *      int  DataPluginBrowse(MsgMessageO* task, dir); serves it until the GUI's channel goes; 0, or
 *                                                   4 when the GUI could not be reached
 *      DataPluginNodeData(node)                     a selection-tree node's GUI_TREE_DATA, or null
 *
 * The plug-in node stands for the directory $HVHOME/dataplugin/top names (its first line, read
 * at each open), or "/" without that file; below it a directory is node type 1050001 and
 * anything else 1050002, named by its entry name. A directory node's directory is the top
 * joined with the names of the directory nodes on the GUI's path of the node, which ends with
 * the node itself.
 */
#ifndef HV_PEERS_DATAPLUGIN_BROWSE_H
#define HV_PEERS_DATAPLUGIN_BROWSE_H

#include <string>

#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/tree.h"
#include "plugin/plgpath.h"

constexpr int32_t kDataPluginDirNode = 1050001;
constexpr int32_t kDataPluginFileNode = 1050002;

bool DataPluginIsBrowse(MsgMessageO* task);
int DataPluginBrowse(MsgMessageO* task, const std::string& dir);

inline const GuiTreeDataO* DataPluginNodeData(const TreeNodeO* node) {
    if (node == nullptr || !ObjCheckTypeInternal(node->object, GUI_TREE_DATA_MAGIC))
        return nullptr;
    return static_cast<const GuiTreeDataO*>(node->object);
}

#endif
