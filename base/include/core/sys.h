/*
 * NAME
 *      sys - system helpers: machine name, sleeping, environment, unit strings,
 *      file-size limits, file status objects and disk space
 *
 * SYNOPSIS
 *      const char* SysLocalMachineName(void);
 *      int32_t SysSetLocalMachineName(const char* name);
 *      int32_t SysValidMachineName(const char* name);
 *      int32_t SysSleep(int32_t seconds);
 *      int32_t SysSetEnvString(const char* name, const char* value);
 *      int32_t SysSetEnvInteger(const char* name, int32_t value);
 *      int32_t SysGetEnvString(char** out, const char* name);
 *      int32_t SysGetEnvStringIntoBuffer(const char* name, char* buffer, int32_t size);
 *      int32_t SysGetEnvInteger(int32_t* out, const char* name);
 *      int32_t SysGetEnvBoolean(int32_t* out, const char* name);
 *      int32_t SysConvertToMegs(int64_t bytes);
 *      int32_t SysInt64ToUnitString(char** out, int64_t bytes);
 *      int32_t SysIntegerToUnitString(char** out, int32_t bytes);
 *      int64_t SysUnpackInt64(const void* bytes);
 *      int32_t SysMaxFileLimit(void);
 *      int32_t SysSetLimits(void);
 *      int32_t SysStat(const char* path, SysStatT** out, int32_t follow);
 *      int32_t SysStatHandle(SysStatT** out, int32_t descriptor);
 *      int32_t SysGetDiskFreeSpace(int64_t* freeBytes, int32_t* percentFree, const char* path);
 *      int32_t SysSetLocale(void);
 *      int32_t SysIsDefaultLocale(void);
 *
 * DESCRIPTION
 *      Strings handed out (SysGetEnvString, the unit strings) come from the default pool;
 *      the caller frees them with MemFree. SysLocalMachineName returns the cached name,
 *      which the caller must not free.
 *
 *      SYS_STAT is an object kind (magic 0xc8550014, format "I;I;i;i;i;i;i;i;i;i;i;i;i;i;")
 *      whose body is SysStatT, filled by the file layer's status call (FileStat).
 *
 * SYS_STAT BODY (64 bytes; serialised by its format like every object)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       8     size in bytes
 *      8       8     allocated blocks of 512 bytes
 *      16      4     mode bits (type and permissions)
 *      20      4     inode number
 *      24      4     device number
 *      28      4     device number of a special file
 *      32      4     link count
 *      36      4     owner id
 *      40      4     group id
 *      44      4     block size, always 512
 *      48      4     last access, seconds since 1970
 *      52      4     last modification, seconds since 1970
 *      56      4     last status change, seconds since 1970
 *      60      4     attributes, always 0
 */
#ifndef HV_CORE_SYS_H
#define HV_CORE_SYS_H

#include <stdint.h>

#include "core/context.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SYS_STAT_BLOCK_SIZE 512
#define SYS_MACHINE_NAME_MAX 63

typedef struct SysStatT {
    int64_t size;          /* bytes */
    int64_t blocks;        /* allocated 512-byte blocks */
    int32_t mode;          /* type and permission bits */
    int32_t inode;         /* inode number */
    int32_t device;        /* device of the file system */
    int32_t specialDevice; /* device number of a special file */
    int32_t links;         /* link count */
    int32_t owner;         /* owner id */
    int32_t group;         /* group id */
    int32_t blockSize;     /* always 512 */
    int32_t accessTime;    /* seconds since 1970 */
    int32_t modifyTime;    /* seconds since 1970 */
    int32_t changeTime;    /* seconds since 1970 */
    int32_t attributes;    /* always 0 */
} SysStatT;

const char* SysLocalMachineName(void);
int32_t SysSetLocalMachineName(const char* name);
int32_t SysValidMachineName(const char* name);
int32_t SysSleep(int32_t seconds);

int32_t SysSetEnvString(const char* name, const char* value);
int32_t SysSetEnvInteger(const char* name, int32_t value);
int32_t SysGetEnvString(char** out, const char* name);
int32_t SysGetEnvStringIntoBuffer(const char* name, char* buffer, int32_t size);
int32_t SysGetEnvInteger(int32_t* out, const char* name);
int32_t SysGetEnvBoolean(int32_t* out, const char* name);

int32_t SysConvertToMegs(int64_t bytes);
int32_t SysInt64ToUnitString(char** out, int64_t bytes);
int32_t SysIntegerToUnitString(char** out, int32_t bytes);
int64_t SysUnpackInt64(const void* bytes);

int32_t SysMaxFileLimit(void);
int32_t SysSetLimits(void);

int32_t SysStat(const char* path, SysStatT** out, int32_t follow);
int32_t SysStatHandle(SysStatT** out, int32_t descriptor);
int32_t SysGetDiskFreeSpace(int64_t* freeBytes, int32_t* percentFree, const char* path);

int32_t SysSetLocale(void);
int32_t SysIsDefaultLocale(void);

int32_t SysInitialize(void);
int32_t SysInitializeThread(HvContextT* context);
void SysReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
