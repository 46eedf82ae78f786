/*
 * NAME
 *      medclean - the operator's drive cleaning: clean requests, the lives of cleaning media,
 *      a bay's cleaning interval and the restart of its counters after a manual cleaning
 *
 * SYNOPSIS
 *      void    MedMethodCleanDrive(MsgMessageO* message, MedMgrDoActionO* action);          90
 *      void    MedMethodSetCleaningLives(MsgMessageO* message, MedMgrDoActionO* action);    91
 *      void    MedMethodCleaningProperties(MsgMessageO* message, MedMgrDoActionO* action);  94
 *      void    DoActionResetCleaningStats(MsgMessageO* message, MedMgrDoActionO* action);   117
 *      int32_t MedMethodSendCleaningLivesScreen(char** text, MsgMessageO* message, TreeNodeO* media);
 *      int32_t MedMethodCleaningLivesCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMethodSendCleaningIntervalScreen(char** text, MsgMessageO* message, TreeNodeO* bay);
 *      int32_t MedMethodCleaningIntervalCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMethodResumeBayCleaning(void* unused, TreeNodeO* bay);
 *      void    MedMgrRequestStateChange(const char* reason);
 *
 * DESCRIPTION
 *      A clean request marks the bay (or the standalone drive) so that the next routine pass
 *      loads a cleaning medium into it; only libraries whose "Library" option "Automatic
 *      Cleaning Supported" is true take one. The lives screen holds the cleaning medium under
 *      the user lock (-2) until it is answered or its wait ends; the interval screen takes no
 *      lock. Both save the device tree after a change, so that a restart keeps it.
 *
 *      A bay without a MEDMGR_CLEAN_INTERVAL gets one with every value 1 and every criterion
 *      off before its screen is built: nothing is due until the operator switches one on. A
 *      criterion switched off keeps its last value.
 *
 *      MedMethodResumeBayCleaning is a bay walk step: it clears the bay's cleaning-suspended
 *      flag and answers 1. MedMgrRequestStateChange asks the main loop for a pass at once:
 *      the request queue is looked at and the routine scan runs.
 *
 *      Every refusal is a message screen and changes nothing.
 */
#ifndef HV_MEDIAMANAGER_MEDCLEAN_H
#define HV_MEDIAMANAGER_MEDCLEAN_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* User tags of the cleaning screens. */
enum {
    MEDCLEAN_TAG_LIVES = 13,
    MEDCLEAN_TAG_DAYS_ON = 14,
    MEDCLEAN_TAG_DAYS = 15,
    MEDCLEAN_TAG_DATA_ON = 16,
    MEDCLEAN_TAG_DATA = 17,
    MEDCLEAN_TAG_HOURS_ON = 18,
    MEDCLEAN_TAG_HOURS = 19,
    MEDCLEAN_TAG_ERRORS_ON = 20,
    MEDCLEAN_TAG_ERRORS = 21
};

void MedMethodCleanDrive(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodSetCleaningLives(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodCleaningProperties(MsgMessageO* message, MedMgrDoActionO* action);
void DoActionResetCleaningStats(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodSendCleaningLivesScreen(char** text, MsgMessageO* message, TreeNodeO* media);
int32_t MedMethodCleaningLivesCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodSendCleaningIntervalScreen(char** text, MsgMessageO* message, TreeNodeO* bay);
int32_t MedMethodCleaningIntervalCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodResumeBayCleaning(void* unused, TreeNodeO* bay);
void MedMgrRequestStateChange(const char* reason);

#ifdef __cplusplus
}
#endif

#endif
