/*
 * NAME
 *      path - the installation's home directory, path helpers, directory locks and mounts
 *
 * SYNOPSIS
 *      int32_t PathGetHomeDir(char** out);
 *      char*   PathBuild(const char* component, ...);        ended by a null pointer
 *      char*   PathSplit(const char* path);
 *      int32_t PathIsDescending(const char* path);
 *      int32_t PathToComponentList(ListO** out, const char* path);
 *      int32_t PathRemoveDirectory(const char* directory);
 *      int32_t PathLock(PathLockO** out, const char* directory, int32_t type);
 *      int32_t PathUnLock(PathLockO** variable);
 *      int32_t PathUnixMountPoints(ListO** out);
 *
 * DESCRIPTION
 *      Every file of the system lives under one home directory, chosen once per process by
 *      PathInitialize: the environment variable HVHOME when it is set (even to an empty
 *      value), else the first line of /etc/.hv6_home when that line is not empty, else
 *      /usr/hv. Separators are always "/".
 *
 *      Results that are strings are new blocks from the default pool, owned by the caller
 *      (MemFree). Functions return 1 for success and 0 for failure unless they say
 *      otherwise; none of them ends the process unless crashing is switched on.
 *
 *      A directory lock is a whole-file advisory record lock on the file named like the
 *      directory followed by ".lck" (beside the directory, not inside it). The lock file
 *      is created with permissions 0666 when missing and is never deleted. The lock type is
 *      FILE_LOCK_SHARED (123) or FILE_LOCK_EXCLUSIVE (666) of file.h; taking it waits for
 *      as long as another process holds a conflicting lock.
 *
 *      Directory removal deletes symbolic links as entries and never descends through one.
 *
 *      KIND                    FORMAT   BODY (ours, 64-bit)
 *      PATH_LOCK               pl;s;    PathLockO             16
 *      PATH_UNIX_MOUNT_POINT   s;i;     PathUnixMountPointO   16
 */
#ifndef HV_CORE_PATH_H
#define HV_CORE_PATH_H

#include <stdarg.h>
#include <stdint.h>

#include "core/context.h"
#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of mounted file system. */
#define PATH_MOUNT_LOCAL 1
#define PATH_MOUNT_NETWORK 2
#define PATH_MOUNT_PSEUDO 3

/* Longest current directory PathGetCurrentDirectory hands out. */
#define PATH_CURRENT_DIRECTORY_MAX 2047

/* PATH_LOCK, format "pl;s;". */
typedef struct PathLockO {
    intptr_t descriptor; /* pl: descriptor of the open lock file, -1 when none (never serialised) */
    char* path;          /* s: path of the lock file */
} PathLockO;

/* PATH_UNIX_MOUNT_POINT, format "s;i;". */
typedef struct PathUnixMountPointO {
    char* directory; /* s: where the file system is mounted */
    int32_t kind;    /* i: PATH_MOUNT_LOCAL, PATH_MOUNT_NETWORK or PATH_MOUNT_PSEUDO */
} PathUnixMountPointO;

/* ---- Module ---- */
int32_t PathInitialize(void);
int32_t PathInitializeThread(HvContextT* context);
void PathReleaseThread(HvContextT* context);

/* ---- Home ---- */
int32_t PathGetRegisteredHomeDir(char** out);
int32_t PathGetHomeDir(char** out);

/* ---- Building and splitting ---- */
char* PathBuild(const char* component, ...) __attribute__((sentinel));
char* PathBuildVAList(const char* first, va_list arguments);
int32_t PathAddDir(char** out, const char* directory, const char* name);
int32_t PathAddFilename(char** out, const char* directory, const char* name);
char* PathSplit(const char* path);
int32_t PathLastComponent(char** out, const char* path);
int32_t PathLeaf(char** out, const char* path);
int32_t PathIsDescending(const char* path);
int32_t PathToComponentList(ListO** out, const char* path);
int32_t PathFromComponentList(char** out, ListO* list);

/* ---- Directories ---- */
int32_t PathSetDirectory(const char* path);
int32_t PathCreateDirectory(const char* path);
int32_t PathIsADirectory(const char* path);
int32_t PathGetCurrentDirectory(char** out);
int32_t PathRemoveDirectory(const char* directory);
int32_t PathDestroyDirectory(const char* directory);

/* ---- Locks: 1 locked, 2 not a directory, 0 other failure ---- */
int32_t PathLock(PathLockO** out, const char* directory, int32_t type);
int32_t PathUnLock(PathLockO** variable);

/* ---- Mount points: a LIST of PATH_UNIX_MOUNT_POINT in /etc/mtab order ---- */
int32_t PathUnixMountPoints(ListO** out);

#ifdef __cplusplus
}

namespace hv::path {
/* The home-directory rule with the file of step 2 named by the caller (tests use it so
 * that /etc is never touched). Returns the directory, or the default. */
char* HomeFromRule(const char* homeFile);
/* Mount points read from the named table instead of /etc/mtab. */
int32_t MountPointsFrom(ListO** out, const char* table);
} // namespace hv::path
#endif

#endif
