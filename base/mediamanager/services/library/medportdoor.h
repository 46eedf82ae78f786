/*
 * NAME
 *      medportdoor - the operator's requests to open and close a library's door and its
 *      entry/exit port
 *
 * SYNOPSIS
 *      void    MedMethodOpenDoor(MsgMessageO* message, MedMgrDoActionO* action);                12
 *      void    MedMethodCloseDoor(MsgMessageO* message, MedMgrDoActionO* action);               13
 *      void    MedMethodOpenEEPort(MsgMessageO* message, MedMgrDoActionO* action);              14
 *      void    MedMethodCloseEEPort(MsgMessageO* message, MedMgrDoActionO* action);             15
 *      void    MedMethodCloseEEPortWithCleaning(MsgMessageO* message, MedMgrDoActionO* action); 93
 *      int32_t MedMethodOpenDoorRequest(char** text, TreeNodeO* node);
 *      int32_t MedMethodCloseDoorRequest(char** text, TreeNodeO* node);
 *      int32_t MedMethodOpenEEPortRequest(char** text, TreeNodeO* node);
 *      int32_t MedMethodCloseEEPortRequest(char** text, MsgMessageO* message, TreeNodeO* changer,
 *                                          int32_t cleaning, const char* type, int32_t* screenSent);
 *      int32_t MedMethodSendCloseEEPort(char** text, MedMgrItemO* changer, int32_t cleaning,
 *                                       int32_t type);
 *      int32_t MedMethodCloseEEPortMediaTypeCallback(MedMgrCallbackArgsT* args);
 *
 * DESCRIPTION
 *      Opening the door and the port and closing the door go to the batch engine's door
 *      operations (meddoor.h), which check the door state and talk to the changer manager;
 *      a manual changer has no door to open or close ("Changer Not Found"). Closing the
 *      port is sent here (DEVMGR_PREVENT_ENTRY_EXIT_MSG, no body): the door state becomes
 *      10, or 11 for cleaning media, and the type of the media now in the port is noted for
 *      the inventory that follows. A mixed-media library first asks the operator for that
 *      type on the "Close Entry/Exit Port" screen; cancelling it, or the channel or the
 *      library going away, leaves the port open (state 8) and sends nothing. Without a type
 *      list the media get the type -3.
 *
 *      Every request writes its event (class "Device", the library's name as its message)
 *      and log line under the log class "GUI". A refusal changes nothing.
 */
#ifndef HV_MEDIAMANAGER_MEDPORTDOOR_H
#define HV_MEDIAMANAGER_MEDPORTDOOR_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void MedMethodOpenDoor(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodCloseDoor(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodOpenEEPort(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodCloseEEPort(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodCloseEEPortWithCleaning(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodOpenDoorRequest(char** text, TreeNodeO* node);
int32_t MedMethodCloseDoorRequest(char** text, TreeNodeO* node);
int32_t MedMethodOpenEEPortRequest(char** text, TreeNodeO* node);
int32_t MedMethodCloseEEPortRequest(char** text, MsgMessageO* message, TreeNodeO* changer, int32_t cleaning,
                                    const char* type, int32_t* screenSent);
int32_t MedMethodSendCloseEEPort(char** text, MedMgrItemO* changer, int32_t cleaning, int32_t type);
int32_t MedMethodCloseEEPortMediaTypeCallback(MedMgrCallbackArgsT* args);

#ifdef __cplusplus
}
#endif

#endif
