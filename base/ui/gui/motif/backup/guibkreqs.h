/*
 * NAME
 *      guibkreqs - the backup screen's requests that fill its lists and trees, and the
 *                  handling of their replies
 *
 * SYNOPSIS
 *      int32_t GuiBackupQueueRequest(int32_t slot, const char* service, int32_t type, void* body);
 *      void    GuiBackupRequestTargetLists(int32_t slot);
 *      void    GuiBackupRequestClients(int32_t slot);
 *      void    GuiBackupRequestTreeRoot(int32_t slot, int32_t kind, GuiTreeHolderT* holder);
 *      void    GuiBackupRefreshTree(int32_t slot, int32_t kind);
 *      void    GuiBackupRequestMethods(TreeNodeO* node, int32_t viewType, int32_t slot, int32_t x,
 *                                      int32_t y, int32_t action);
 *      void    GuiBackupMethodChosenCB(PitMethodO* method, void* data);
 *      int32_t GuiBackupRequestSlot(GuiAsyncRequestO* request);
 *      int32_t GuiBackupHandleListReply(GuiAsyncReturnO* reply, int32_t slot);
 *      void    GuiBackupApplyOptionsSet(PlgScreenO* screen, int32_t slot);
 *
 * DESCRIPTION
 *      Every request goes to the screen's selected server with GuiBackupProcessResults as its
 *      callback and an OBJ_INTEGER of the slot as context (a methods request carries a
 *      GUI_POPUP_CLIENT_DATA whose index is the slot); a queued request busies the screen's
 *      shell once, its final reply unbusies it. GuiBackupQueueRequest borrows the body and
 *      answers 1 when the request was queued.
 *
 *      GuiBackupHandleListReply takes the replies of these requests: the default method
 *      (1902) is performed, by the GUI itself when its process is "GUI"; the methods (1904)
 *      pop up over the tree of the request's node kind; a tree update (1706, 1719) goes into
 *      the tree of its kind; the client list (2137) and the media targets (6215) are kept
 *      and shown. It answers 1 for a reply it took, 0 for any other.
 *
 *      GuiBackupApplyOptionsSet is the load callback of a backup options set: the set's
 *      screen (one more reference) becomes the one shown on the Backup Options tab, with the
 *      server's clients offered in it and its local-drive rule applied, and its
 *      PLUGIN_TYPE_EXTENSION, or none, becomes the screen's plug-in type.
 *
 * DIAGNOSTICS
 *      Traced under "GUI": "Request the target lists", "Request the clients list",
 *      "GUI got a default method", "Method not for gui", "not got correct object",
 *      "Expected plugin screen, got something else".
 */
#ifndef HV_GUI_MOTIF_GUIBKREQS_H
#define HV_GUI_MOTIF_GUIBKREQS_H

#include <stdint.h>

#include "core/tree.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

/* The GUI's own actions a methods menu may hold. */
#define GUI_BACKUP_OWN_METHODS_HELP 13
#define GUI_BACKUP_OWN_PLUGIN_HELP 14

#ifdef __cplusplus
extern "C" {
#endif

int32_t GuiBackupQueueRequest(int32_t slot, const char* service, int32_t type, void* body);
void GuiBackupRequestTargetLists(int32_t slot);
void GuiBackupRequestClients(int32_t slot);
void GuiBackupRequestTreeRoot(int32_t slot, int32_t kind, GuiTreeHolderT* holder);
void GuiBackupRefreshTree(int32_t slot, int32_t kind);
void GuiBackupRequestMethods(TreeNodeO* node, int32_t viewType, int32_t slot, int32_t x, int32_t y,
                             int32_t action);
void GuiBackupMethodChosenCB(PitMethodO* method, void* data);
int32_t GuiBackupRequestSlot(GuiAsyncRequestO* request);
int32_t GuiBackupHandleListReply(GuiAsyncReturnO* reply, int32_t slot);
void GuiBackupApplyOptionsSet(PlgScreenO* screen, int32_t slot);

#ifdef __cplusplus
}
#endif

#endif
