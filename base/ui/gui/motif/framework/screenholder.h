/*
 * NAME
 *      screenholder - a fixed-capacity holder of open screens, kept for reuse
 *
 * SYNOPSIS
 *      int32_t newScreenHolder(ScreenHolder* holder, int32_t capacity);
 *      int32_t addScreenToHolder(ScreenHolder* holder, void* screen);
 *      int32_t roomInScreenHolder(ScreenHolder* holder);
 *      void*   getScreenFromHolder(ScreenHolder* holder, int32_t position);
 *      int32_t getScreenHolderCapacity(ScreenHolder*), getScreenHolderCount(ScreenHolder*);
 *      void    setScreenHolderCapacity(ScreenHolder*, int32_t), setScreenHolderCount(...);
 *      void    incScreenHolderCount(ScreenHolder*), decScreenHolderCount(ScreenHolder*);
 *      void    deleteScreenHolder(ScreenHolder* holder);
 *
 * DESCRIPTION
 *      A plain record embedded in its owner's state: the capacity, the count of screens
 *      held and an array of capacity screen pointers from the default pool. Screens are
 *      added at the end and never taken out; their owner keeps closed ones and reuses them.
 *      Positions run from 0 to count - 1.
 *
 * DIAGNOSTICS
 *      newScreenHolder traces under "GUISCREENHOLDER" and gives 0 when the array cannot be
 *      had; a full holder refuses an add with 0 and stores nothing.
 */
#ifndef HV_GUI_MOTIF_SCREENHOLDER_H
#define HV_GUI_MOTIF_SCREENHOLDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ScreenHolder {
    int32_t capacity; /* most screens held */
    int32_t count;    /* screens held */
    void** screens;   /* capacity pointers, default pool */
} ScreenHolder;

int32_t newScreenHolder(ScreenHolder* holder, int32_t capacity);
int32_t addScreenToHolder(ScreenHolder* holder, void* screen);
int32_t roomInScreenHolder(ScreenHolder* holder);
void* getScreenFromHolder(ScreenHolder* holder, int32_t position);
int32_t getScreenHolderCapacity(ScreenHolder* holder);
void setScreenHolderCapacity(ScreenHolder* holder, int32_t capacity);
int32_t getScreenHolderCount(ScreenHolder* holder);
void setScreenHolderCount(ScreenHolder* holder, int32_t count);
void incScreenHolderCount(ScreenHolder* holder);
void decScreenHolderCount(ScreenHolder* holder);
void deleteScreenHolder(ScreenHolder* holder);

#ifdef __cplusplus
}
#endif

#endif
