/*
 * NAME
 *      dirscan - call a function for every entry of a directory or a directory tree
 *
 * SYNOPSIS
 *      int32_t DirScanDirect(const char* directory, DirScanFunctionT function, void* cookie);
 *      int32_t DirScan(const char* directory, DirScanFunctionT function, void* cookie);
 *      int32_t DirGetContentsSize(int64_t* total, const char* directory);
 *      int32_t DirScanDirectRecursive(const char* root, DirScanFunctionT function, void* cookie,
 *                                     int32_t relative);
 *
 * DESCRIPTION
 *      The function gets (directory, entry name, cookie) for every entry but "." and ".."
 *      and returns 1 to go on or 0 to stop. DirScanDirect calls it while reading the
 *      directory, in the order the system gives; DirScan first takes a snapshot of the
 *      names, so the function may add and remove entries. Both return 1 when the end was
 *      reached and every call returned 1.
 *
 *      DirScanDirectRecursive reports every entry of a directory before any entry of its
 *      subdirectories, and enters subdirectories depth first in the order their parent's
 *      scan met them. The directory text handed to the function is, with relative 1, the
 *      path below the root ending in "/" (empty at the root), else the root, "/" and that
 *      path. It returns DIR_SCAN_COMPLETE, DIR_SCAN_STOPPED or DIR_SCAN_ERROR. Symbolic
 *      links to directories are reported as entries and not entered.
 *
 *      KIND                         FORMAT       BODY (ours, 64-bit)
 *      DIR_SCAN_DIR                 s;           DirScanDirO                8
 *      DIR_SCAN_RECURSIVE_CONTEXT   o;p;p;s;b;   DirScanRecursiveContextO   40
 */
#ifndef HV_CORE_DIRSCAN_H
#define HV_CORE_DIRSCAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of DirScanDirectRecursive. */
#define DIR_SCAN_ERROR 0
#define DIR_SCAN_COMPLETE 1
#define DIR_SCAN_STOPPED 2

/* Size of the buffer in which the recursive scan composes a directory path. */
#define DIR_SCAN_PATH_BUFFER 20000

typedef int32_t (*DirScanFunctionT)(const char* directory, const char* name, void* cookie);

/* DIR_SCAN_DIR, format "s;": one pending directory, named relative to its parent. */
typedef struct DirScanDirO {
    char* name; /* s */
} DirScanDirO;

/* DIR_SCAN_RECURSIVE_CONTEXT, format "o;p;p;s;b;". */
typedef struct DirScanRecursiveContextO {
    void* node;                /* o: current tree node */
    DirScanFunctionT function; /* p: the user's function */
    void* cookie;              /* p: the user's cookie */
    char* directory;           /* s: the directory text handed to the function */
    int32_t stop;              /* b: set when the function asked to stop */
} DirScanRecursiveContextO;

int32_t DirScanDirect(const char* directory, DirScanFunctionT function, void* cookie);
int32_t DirScan(const char* directory, DirScanFunctionT function, void* cookie);
int32_t DirGetContentsSize(int64_t* total, const char* directory);
int32_t DirScanDirectRecursive(const char* root, DirScanFunctionT function, void* cookie, int32_t relative);

#ifdef __cplusplus
}
#endif

#endif
