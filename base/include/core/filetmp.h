/*
 * NAME
 *      filetmp - the process's temporary directory, unique temporary names and their removal
 *
 * SYNOPSIS
 *      char*   FileTmpBuildPath(const char* name);
 *      int32_t FileTmpOpenOutput(FileTmpT** out, const char* name);
 *      int32_t FileTmpCreateUniqueName(char** out, int32_t owner);
 *      int32_t FileTmpDeleteOwnedFiles(int32_t owner);
 *      int32_t FileTmpDeleteAll(void);
 *
 * DESCRIPTION
 *      The temporary directory is configure.cfg [directories] "tmp", by default "tmp" under
 *      the home directory. FileTmpBuildPath reads it once per process and keeps it;
 *      FileGetTmpDir reads it anew on every call.
 *
 *      A temporary file name holds only the letters A-Z and a-z, digits and "."; every
 *      operation that takes a name refuses any other (and the names "." and ".."), so a
 *      name can never reach outside the temporary directory.
 *
 *      A unique name is "%05ld%05ld%010lu" of the owner number, the process's system id
 *      and a per-process counter increased before each attempt: twenty digits, owner first;
 *      the first such name that does not exist as a file is taken.
 *
 *      The temporary directory is shared by every process of the installation, so
 *      FileTmpDeleteAll removes only the process's own entries: those this process created
 *      through this unit, and unique names that carry its system id (when it has one).
 *
 *      Strings handed out are new blocks from the default pool (MemFree).
 */
#ifndef HV_CORE_FILETMP_H
#define HV_CORE_FILETMP_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Digits of a unique temporary name. */
#define FILE_TMP_UNIQUE_NAME_LENGTH 20
/* Owners FileTmpDeleteOwnedFiles accepts. */
#define FILE_TMP_OWNER_MIN 1
#define FILE_TMP_OWNER_MAX 9999

/* An open temporary file: a plain pool block. */
typedef struct FileTmpT {
    FILE* stream; /* the open standard stream */
    char* name;   /* copy of the file's name, owned */
} FileTmpT;

char* FileTmpBuildPath(const char* name);
char* FileGetTmpDir(void);

int32_t FileTmpOpenOutput(FileTmpT** out, const char* name);
int32_t FileTmpOpenInput(FileTmpT** out, const char* name);
int32_t FileTmpOpenUnique(void);
int32_t FileTmpClose(FileTmpT** variable);
int32_t FileTmpWriteString(FileTmpT* handle, const char* text);
int32_t FileTmpReadString(FileTmpT* handle, char* buffer, int32_t* size);

int32_t FileTmpDelete(const char* name);
int32_t FileTmpDeleteAll(void);
int32_t FileTmpCreateUniqueName(char** out, int32_t owner);
int32_t FileTmpCreateUniquePath(char** out, int32_t owner);
int32_t FileTmpDeleteOwnedFiles(int32_t owner);

#ifdef __cplusplus
}
#endif

#endif
