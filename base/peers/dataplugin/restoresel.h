/*
 * restoresel - the steps of a restore job without a script: the entries of a stored backup
 * that the job's selection tree marks, each made where its rename and relocation say.
 *
 *      const TreeNodeO* DataPluginRestoreBackupNode(TreeO* selection);
 *      bool DataPluginRestorePlan(const TreeNodeO* backup, const std::vector<DataPluginIndexEntry>& index,
 *                                 const std::string& top, std::vector<DataPluginRestoreGroup>* out,
 *                                 std::string* why);
 *      std::vector<std::string> DataPluginRestoreSteps(const TreeNodeO* backup, const std::string& top,
 *                                                      const std::string& dir, std::string* why);
 *
 * The selection tree is the restore screen's: client and plug-in nodes above a backup node
 * (node type 1008001, its BROWSE_BACKUP_INFO naming the backup), and below it the entries of
 * the backup's index the user opened, named as the index names them ("Identifier" of the
 * node's Info stanza, else "Label", else its text), ticked (GUI_TREE_DATA flag2) or crossed
 * (flag3). An entry is restored when its nearest marked node, itself or an ancestor, is
 * ticked; the backup node ticked takes the whole backup.
 *
 * The index entries come in the index's order (a directory before what it holds), each with
 * its depth (1 at the top). An entry is made below a root directory under a name relative to
 * it: without renames the root is top (where the plug-in backed the entries up) and the name
 * the one in the index. A node that carries a GUI_RELOCATE_NODE moves itself and everything
 * below it: a new name replaces its own name, a new location replaces the directory it is made
 * in (an absolute path, or one relative to top), and a rename or relocation further down wins
 * over one above. Entries are grouped by root, in index order.
 *
 * Nothing leaves its root: an entry name or new name that is empty, ".", ".." or holds a '/',
 * and a location with a ".." component, refuse the whole plan (false, with why naming it), so
 * that nothing is restored from a job that would write elsewhere.
 *
 * DataPluginRestoreSteps asks the job manager for the backup's record (its stream map) and its
 * index (received into dir/backup.index), plans the restore and writes each group's lines to
 * dir/restore-N.list: the steps are "restore STREAMID", one "fmtrestore FORMAT LIST ROOT" a
 * group and "restoreclose"; none, with why, when the backup cannot be read or the plan is
 * refused or marks nothing.
 */
#ifndef HV_PEERS_DATAPLUGIN_RESTORESEL_H
#define HV_PEERS_DATAPLUGIN_RESTORESEL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "core/tree.h"

struct DataPluginIndexEntry {
    int32_t depth; /* 1 at the top of the backup */
    int32_t type;  /* a directory's 1050001 (1 in older indexes), else anything else */
    std::string name;
    int64_t start, end; /* where its archive entry lies in the stream */
};

struct DataPluginRestoreLine {
    std::string kind; /* "dir" or "file", as the plug-in's fmtindex lines say */
    int64_t start, end;
    std::string name; /* relative to the group's root */
};

struct DataPluginRestoreGroup {
    std::string root;
    std::vector<DataPluginRestoreLine> lines;
};

const TreeNodeO* DataPluginRestoreBackupNode(TreeO* selection);
bool DataPluginRestorePlan(const TreeNodeO* backup, const std::vector<DataPluginIndexEntry>& index,
                           const std::string& top, std::vector<DataPluginRestoreGroup>* out,
                           std::string* why);
std::vector<std::string> DataPluginRestoreSteps(const TreeNodeO* backup, const std::string& top,
                                                const std::string& dir, std::string* why);

#endif
