/*
 * NAME
 *      filewrap - whole files to and from memory, and the comparison of two files
 *
 * SYNOPSIS
 *      int32_t LoadTextFile(char** out, const char* path);
 *      int32_t LoadBinaryFile(void** out, int32_t* size, const char* path);
 *      int32_t FileSaveBinary(const void* block, int32_t length, const char* path);
 *      int32_t FileSaveText(const char* text, int32_t length, const char* path);
 *      int32_t FilesMatch(const char* path, const char* otherPath);
 *
 * DESCRIPTION
 *      The loads take the file's size, read exactly that much in one read and fail when
 *      the read is shorter or the file has grown meanwhile; the text form is terminated.
 *      Blocks are new from the default pool (MemFree). The saves create or empty the file
 *      (permissions 0644) and write the length, above 0, in one write. FilesMatch is true
 *      when both files have the same size and the same bytes.
 */
#ifndef HV_CORE_FILEWRAP_H
#define HV_CORE_FILEWRAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Block size of FilesMatch. */
#define FILES_MATCH_BLOCK 8192

int32_t LoadTextFile(char** out, const char* path);
int32_t LoadBinaryFile(void** out, int32_t* size, const char* path);
int32_t FileSaveBinary(const void* block, int32_t length, const char* path);
int32_t FileSaveText(const char* text, int32_t length, const char* path);
int32_t FilesMatch(const char* path, const char* otherPath);

#ifdef __cplusplus
}
#endif

#endif
