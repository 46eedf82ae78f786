/*
 * NAME
 *      meddevcheck - the operator has a given-up drive or a bay tried again (check device),
 *      or switches a library's view (change view)
 *
 * SYNOPSIS
 *      void MedMethodCheckDevice(MsgMessageO* message, MedMgrDoActionO* action);       40
 *      void MedMethodChangeView(MsgMessageO* message, MedMgrDoActionO* action);        102
 *
 * DESCRIPTION
 *      Check device needs "CHECK_DEVICE". A drive must be Unavailable, Offline or Bad and
 *      free: a library-server drive is probed at the next pass, an NDMP drive follows its
 *      master (Available at once when the master is), any other drive gets an initialise
 *      batch. A bay is checked through its free drives (Offline and Bad become Unavailable
 *      with restart time 0); an empty bay of the manual changer gets the force-check marker
 *      so that the routine scan looks at its drive. Where nothing needs a check the answer
 *      says so; where the action leaves nothing to say, the answer is an empty tree update.
 *
 *      Change view flips a robot library between the physical view and the view by media
 *      group, saved with the device tree. The manual changer and library-server libraries
 *      have no second view.
 *
 * DIAGNOSTICS
 *      None; refusals are answered to the GUI, and the checks and their refusals logged.
 */
#ifndef HV_MEDIAMANAGER_MEDDEVCHECK_H
#define HV_MEDIAMANAGER_MEDDEVCHECK_H

#include "core/msgbase.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void MedMethodCheckDevice(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodChangeView(MsgMessageO* message, MedMgrDoActionO* action);

#ifdef __cplusplus
}
#endif

#endif
