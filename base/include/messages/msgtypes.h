/*
 * NAME
 *      msgtypes - the message type numbers shared by every program of the system
 *
 * SYNOPSIS
 *      #include "messages/msgtypes.h"
 *      PMGR_TASK_MSG, TIMER_CALLBACK_MSG, ...   one constant per row of msgtypes.def
 *      MSG_TYPE_COUNT                           the number of rows (1281)
 *
 * DESCRIPTION
 *      The numbers travel in every packet head (the type word), so they are fixed for
 *      good. They are made here from msgtypes.def, the same table from which the message
 *      layer builds its names (MsgNameWithBuffer, MsgTypeFromName), so a constant and its
 *      name can never disagree. Add a message type by adding its row to msgtypes.def in
 *      order of number.
 *
 *      The constants are enumerators of type int: usable in C and C++, in case labels
 *      and wherever an int32_t type word is expected.
 */
#ifndef HV_MESSAGES_MSGTYPES_H
#define HV_MESSAGES_MSGTYPES_H

#ifdef __cplusplus
extern "C" {
#endif

enum MsgTypeNumber {
#define HV_MESSAGE_TYPE(name, number) name = number,
#include "messages/msgtypes.def"
};

enum {
#define HV_MESSAGE_TYPE(name, number) +1
    MSG_TYPE_COUNT = 0
#include "messages/msgtypes.def"
};

#ifdef __cplusplus
}
#endif

#endif
