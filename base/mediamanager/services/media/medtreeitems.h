/*
 * NAME
 *      medtreeitems - opening and refreshing the items of the media tree: a media with its
 *      backups (55), a media's online state (56), a group's media (57), a node as it is (58)
 *
 * SYNOPSIS
 *      void    MedMethodDoActionOpenMediaItem(MsgMessageO* message, MedMgrDoActionO* action);     55
 *      void    MedMethodDoActionRefreshMediaNode(MsgMessageO* message, MedMgrDoActionO* action);  56
 *      void    MedMethodDoActionOpenGroup(MsgMessageO* message, MedMgrDoActionO* action);         57
 *      void    MedMethodDoActionEchoNode(MsgMessageO* message, MedMgrDoActionO* action);          58
 *      int32_t MedMethodAddMediaChildren(TreeNodeO* node);
 *      int32_t MedMethodAddGroupMembers(TreeNodeO* node);
 *      int32_t MedMethodCollectGroupMember(void* record, void* collection);
 *
 * DESCRIPTION
 *      Each action answers with a PLUGIN_UPDATE_TREE (action 2) whose one root is the
 *      selected node's own data. A media node's state is 2 while its media is in the
 *      device tree, else 0. Opening a media that has a Media record adds its backups and
 *      answers 1719, then its status page in the window (1718, action 51); any other
 *      answer is 1706. A group lists the media whose Group is its name, ignoring case,
 *      sorted by label ignoring case; a group no media names comes back open and empty.
 *
 *      A request of actions 55 to 57 whose node is not a GUI_TREE_DATA is traced and gets
 *      no answer; action 58 answers whatever its node is.
 */
#ifndef HV_MEDIAMANAGER_MEDTREEITEMS_H
#define HV_MEDIAMANAGER_MEDTREEITEMS_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void MedMethodDoActionOpenMediaItem(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodDoActionRefreshMediaNode(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodDoActionOpenGroup(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodDoActionEchoNode(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodAddMediaChildren(TreeNodeO* node);
int32_t MedMethodAddGroupMembers(TreeNodeO* node);
int32_t MedMethodCollectGroupMember(void* record, void* collection);

#ifdef __cplusplus
}
#endif

#endif
