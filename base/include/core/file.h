/*
 * NAME
 *      file - whole-file operations by name and advisory locks
 *
 * SYNOPSIS
 *      int32_t FileExists(const char* path);
 *      int32_t FileIsDir(const char* path);
 *      int32_t FileStat(SysStatT* out, const char* path, int32_t follow);
 *      int32_t FileCopy(const char* source, const char* destination);
 *      int32_t FileRenameAndMove(const char* oldPath, const char* newPath);
 *      int32_t FileLockSet(int32_t descriptor, int32_t type);
 *      int32_t FileLockSetNoWait(int32_t descriptor, int32_t type);
 *      ...
 *
 * DESCRIPTION
 *      Every function returns 1 on success and 0 on failure, keeps errno as the failing
 *      call left it, and never ends the process. FileStat fills the SYS_STAT body (sys.h):
 *      follow 1 reads the target of a symbolic link, any other value the link itself.
 *
 *      Locks are advisory whole-file record locks from offset 0 to the end however the
 *      file grows: FILE_LOCK_SHARED (123) or FILE_LOCK_EXCLUSIVE (666); any other type is
 *      refused. A lock belongs to the process and the file, and closing any descriptor of
 *      that file in the process releases it.
 */
#ifndef HV_CORE_FILE_H
#define HV_CORE_FILE_H

#include <stdint.h>

#include "core/filesys.h"
#include "core/sys.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FILE_LOCK_SHARED 123
#define FILE_LOCK_EXCLUSIVE 666

/* Access kinds of FileHaveAccess; any other kind tests existence. */
#define FILE_ACCESS_READ 1
#define FILE_ACCESS_WRITE 2
#define FILE_ACCESS_EXECUTE 3

#define FILE_COPY_BLOCK 32768

int32_t FileExists(const char* path);
int32_t FileIsDir(const char* path);
int32_t FileIsReadOnly(const char* path);
int32_t FileHandleIsReadOnly(int32_t descriptor);
int32_t FileStat(SysStatT* out, const char* path, int32_t follow);
int32_t FileStatHandle(SysStatT* out, int32_t descriptor);
int32_t FileSize(int32_t* out, const char* path);
int32_t FileHaveAccess(const char* path, int32_t kind);
int32_t FileChangeMode(const char* path, int32_t mode);
int32_t FileChangeOwner(const char* path, int32_t owner, int32_t group);
int32_t FileChangeTimes(const char* path, int64_t accessTime, int64_t modifyTime);

int32_t FileDelete(const char* path);
int32_t FileDestroy(const char* path);
int32_t FileDirDelete(const char* path);
int32_t FileDirDestroy(const char* path);

int32_t FileCopy(const char* source, const char* destination);
int32_t FileRenameAndMove(const char* oldPath, const char* newPath);
int32_t FileCopyMoveAppendInternal(const char* destination, const char* source, int32_t append,
                                   int32_t deleteSource);

int32_t FileLockSet(int32_t descriptor, int32_t type);
int32_t FileLockSetNoWait(int32_t descriptor, int32_t type);

#ifdef __cplusplus
}
#endif

#endif
