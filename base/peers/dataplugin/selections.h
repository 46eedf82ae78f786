/*
 * selections - the steps of a job without a script: the entries of this machine that the job's
 * selection tree marks, backed up through the media-format operations.
 *
 *      std::vector<std::string> DataPluginSelectionSteps(TreeO* selection, const std::string& top);
 *
 * The selection tree is the job's, as the GUI made it: machine nodes (types 1 and 2) above the
 * plug-in's node, which stands for the directory top, and below it the ticked and crossed
 * nodes (GUI_TREE_DATA flag2 ticked, flag3 crossed) with the ancestors that lead to them, named
 * by their entry names (node types 1050001 and 1050002, see browse.h). An entry is backed up
 * when its nearest marked node, itself or an ancestor, is ticked; a ticked directory takes
 * everything below it but what a cross below takes out again. Names are relative to top; the
 * directories that lead to an entry backed up are written before it (their header alone when
 * they are not backed up themselves), so the index holds every entry at its depth. A name that
 * would leave its directory ("", ".", "..", one holding '/') is never followed.
 *
 * The steps are "backup", "fmtbegin 1", an "fmtentry LOCAL NAME" for each entry, a directory
 * before what it holds and each directory's entries by name, "fmtend", "close" and
 * "storeindex"; none when nothing is marked.
 */
#ifndef HV_PEERS_DATAPLUGIN_SELECTIONS_H
#define HV_PEERS_DATAPLUGIN_SELECTIONS_H

#include <string>
#include <vector>

#include "core/tree.h"

std::vector<std::string> DataPluginSelectionSteps(TreeO* selection, const std::string& top);

#endif
