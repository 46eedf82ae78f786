/*
 * NAME
 *      meddevremove - the operator takes a library or a bay out of the device tree (remove
 *      device) or changes a drive's options (edit drive)
 *
 * SYNOPSIS
 *      void MedMethodRemoveDevice(MsgMessageO* message, MedMgrDoActionO* action);        9
 *      int32_t MedMethodRemoveDeviceCallback(MedMgrCallbackArgsT* args);
 *      void MedMethodEditDrive(MsgMessageO* message, MedMgrDoActionO* action);           60
 *      int32_t MedMethodConfigureDeviceCallback(MedMgrCallbackArgsT* args);
 *
 * DESCRIPTION
 *      Remove needs "REMOVE_DEVICE" and a changer or bay none of whose devices is locked;
 *      after the operator's OK the branch leaves the tree (its managers told to stop) and,
 *      for a library-server library, the volumes allocated to it are forgotten, so that
 *      another library may take them.
 *
 *      Edit drive needs "EDIT_DRIVE" and a free drive (a bay of one drive stands for it);
 *      it sends the drive's option stanzas on the stanza screen (PLUGIN_STANZA_SCREEN_MSG,
 *      1721) and takes the edited list from the answer (1723): the drive's options are
 *      replaced, the tree saved and the drive's device manager told to stop, so that it is
 *      started again with them.
 *
 *      Both hold the node under the user lock while the operator decides.
 *
 * DIAGNOSTICS
 *      None; refusals are answered to the GUI.
 */
#ifndef HV_MEDIAMANAGER_MEDDEVREMOVE_H
#define HV_MEDIAMANAGER_MEDDEVREMOVE_H

#include <stdint.h>

#include "core/msgbase.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void MedMethodRemoveDevice(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodRemoveDeviceCallback(MedMgrCallbackArgsT* args);
void MedMethodEditDrive(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodConfigureDeviceCallback(MedMgrCallbackArgsT* args);

#ifdef __cplusplus
}
#endif

#endif
