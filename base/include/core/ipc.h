/*
 * NAME
 *      ipc - System V IPC keys of the process manager's segments
 *
 * SYNOPSIS
 *      int32_t IpcGetKey(int32_t* out, int32_t index);
 *
 * DESCRIPTION
 *      The process manager names the shared-memory segments of its machine by keys made,
 *      as ftok makes them, from its own program file and an index 0 to 255, so that a
 *      restarted process manager finds the segments its predecessor left behind. The
 *      program file is programs.cfg [Process Manager] "unix", relative to the home
 *      directory; it is looked up once per process and then kept.
 *
 *      IpcGetKey gives 1 with the key in out, or 0 for an index outside 0 to 255, a path
 *      that cannot be looked up or a file that cannot be examined.
 *
 * KEY (32 bits)
 *      BITS    DESCRIPTION
 *      24-31   the index
 *      16-23   the low 8 bits of the device number of the file
 *      0-15    the low 16 bits of the inode number of the file
 */
#ifndef HV_CORE_IPC_H
#define HV_CORE_IPC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IPC_KEY_INDEX_MAX 255

int32_t IpcGetKey(int32_t* out, int32_t index);

#ifdef __cplusplus
}
#endif

#endif
