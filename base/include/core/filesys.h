/*
 * NAME
 *      filesys - descriptors and standard streams under one set of mode codes
 *
 * SYNOPSIS
 *      int32_t FileSysOpen(int32_t* descriptor, const char* path, int32_t mode);
 *      int32_t FileSysOpenLocked(int32_t* descriptor, const char* path, int32_t mode);
 *      int32_t FileSysClose(int32_t* descriptor);
 *      int32_t FileSysRead(int32_t* count, int32_t descriptor, void* buffer, int32_t length);
 *      int32_t FileSysWrite(int32_t* count, int32_t descriptor, const void* buffer, int32_t length);
 *      int32_t FileSysFOpen(FILE** stream, const char* path, int32_t mode);
 *      int32_t FileSysFClose(FILE** stream);
 *      ...
 *
 * DESCRIPTION
 *      A mode code's low four bits give the access of a descriptor; bits 8 and 9 add
 *      binary (0x100) or text (0x200) for a stream:
 *
 *      CODE            STREAM  DESCRIPTOR (low four bits)
 *      0x101 / 0x201   rb / r  1 read only
 *      0x102 / 0x202   wb / w  2 write only, create, truncate
 *      0x103 / 0x203   ab / a  3 write only, create, append
 *      0x104, 0x105    rb+     4, 5 read and write, create
 *      0x204, 0x205    r+      4, 5 read and write, create
 *      6               -       read and write, create, permissions 0666 (lock files)
 *
 *      New files get permissions 0644 (mode 6: 0666) exactly: the file-creation mask is
 *      set to 0 before every open. Every descriptor is close-on-exec. Calls that a signal
 *      interrupts are repeated. Every function returns 1 on success and 0 on failure
 *      unless it says otherwise, keeps errno as the failing call left it, and never ends
 *      the process.
 */
#ifndef HV_CORE_FILESYS_H
#define HV_CORE_FILESYS_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mode codes. */
#define FILE_MODE_READ 1
#define FILE_MODE_WRITE 2
#define FILE_MODE_APPEND 3
#define FILE_MODE_UPDATE 4
#define FILE_MODE_UPDATE_CREATE 5
#define FILE_MODE_LOCKFILE 6
#define FILE_MODE_BINARY 0x100
#define FILE_MODE_TEXT 0x200

/* Descriptors. */
int32_t FileSysOpen(int32_t* descriptor, const char* path, int32_t mode);
int32_t FileSysOpenLocked(int32_t* descriptor, const char* path, int32_t mode);
int32_t FileSysClose(int32_t* descriptor);
int32_t FileSysRead(int32_t* count, int32_t descriptor, void* buffer, int32_t length);
int32_t FileSysWrite(int32_t* count, int32_t descriptor, const void* buffer, int32_t length);
int32_t FileSysTruncate(int32_t descriptor);
int32_t FileSysSynchronous(int32_t descriptor);
int32_t FileSysSeekStart(int32_t descriptor);
int32_t FileSysSeekEnd(int32_t descriptor);
int32_t FileSysSeek(int32_t descriptor, int64_t offset);
int32_t FileSysSeekRelative(int32_t descriptor, int64_t offset);
int32_t FileSysSkip(int32_t descriptor, int32_t offset);
int32_t FileSysGetOffset(int64_t* out, int32_t descriptor);
int32_t FileSysSize(int64_t* out, int32_t descriptor);
/* A new empty block from the default pool (free it with MemFree). */
void* FileSysDummy(void);

/* Streams. */
int32_t FileSysFOpen(FILE** stream, const char* path, int32_t mode);
int32_t FileSysFClose(FILE** stream);
/* The stream's descriptor, -1 for a null stream. */
int32_t FileHandleFromFILE(FILE* stream);
int32_t FileSysFGetString(FILE* stream, char* buffer, int32_t size);
int32_t FileSysFPutString(FILE* stream, const char* text);
int32_t FileSysFRead(FILE* stream, void* buffer, int32_t count, int32_t* countRead);
int32_t FileSysFWrite(FILE* stream, const void* buffer, int32_t count);
int32_t FileSysFSetPosition(FILE* stream, int64_t offset);
int32_t FileSysFGetPosition(FILE* stream, int64_t* out);
int32_t FileSysFSeekStart(FILE* stream);
int32_t FileSysFSeekRelative(FILE* stream, int32_t offset);
int32_t FileSysFSeekShort(FILE* stream, int32_t offset);
int32_t FileSysFSeekFromEnd(FILE* stream, int32_t offset);

#ifdef __cplusplus
}
#endif

#endif
