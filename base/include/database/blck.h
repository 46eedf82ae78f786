/*
 * NAME
 *      blck - block files: 16 KB blocks behind one control block, a per-file cache and a
 *      free chain
 *
 * SYNOPSIS
 *      int32_t BlckFileOpen(BlckControlO** control, const char* path);
 *      int32_t BlckGetBlock(void** data, BlckControlO* control, int32_t number);
 *      int32_t BlckNewBlock(void** data, BlckControlO* control);
 *      int32_t BlckReleaseAll(BlckControlO* control);
 *      int32_t BlckBackoutAll(BlckControlO* control);
 *      ...
 *
 * DESCRIPTION
 *      The control-block reference is the handle of an open file; a block is known to its
 *      callers by the address of its 16384 data bytes, which stays valid until the cache is
 *      emptied by BlckReleaseAll (modified blocks written, discarded blocks freed) or
 *      BlckBackoutAll (nothing written; the control-block words go back to what they were
 *      when the operation touched its first block). The byte layout is in blck.cpp.
 */
#ifndef HV_DATABASE_BLCK_H
#define HV_DATABASE_BLCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BLCK_BLOCK_SIZE 16384
#define BLCK_CONTROL_SIZE 16156 /* bytes of the control block on disk */
#define BLCK_USER_DATA_SIZE 16128

/* BLCK_CONTROL, format "i;i;i;i;b;o;o;n16128;". */
typedef struct BlckControlO {
    uint32_t fileMagic;                          /* i: 0xc9251dd9 */
    int32_t blockSize;                           /* i: 16384 */
    int32_t allocated;                           /* i: next block number never used before */
    int32_t freeHead;                            /* i: most recently freed block, -1 when none */
    int32_t modified;                            /* b: control block must be written */
    void* fileHandle;                            /* o: OBJ_FILE_HANDLE of the open file */
    void* cache;                                 /* o: OBJ_MAP of BLCK_BLOCK by block number */
    unsigned char userData[BLCK_USER_DATA_SIZE]; /* n16128: owned by the block file's user */
} BlckControlO;

/* BLCK_BLOCK, format "p;i;b;b;n16384;". Callers see only the data address. */
typedef struct BlckBlockO {
    BlckControlO* control;               /* p: the file the block belongs to */
    int32_t number;                      /* i: block number */
    int32_t modified;                    /* b: write at release */
    int32_t discard;                     /* b: free at release */
    unsigned char data[BLCK_BLOCK_SIZE]; /* n16384: the block's bytes */
} BlckBlockO;

int32_t BlckInitialize(void);
int32_t BlckFileOpen(BlckControlO** control, const char* path);
int32_t BlckFileClose(BlckControlO** control);
int32_t BlckGetBlock(void** data, BlckControlO* control, int32_t number);
int32_t BlckNewBlock(void** data, BlckControlO* control);
int32_t BlckModifiedBlock(void* data, BlckControlO* control);
int32_t BlckDiscardBlock(void* data, BlckControlO* control);
int32_t BlckFlushBlock(BlckControlO* control, void* data);
int32_t BlckReleaseAll(BlckControlO* control);
int32_t BlckBackoutAll(BlckControlO* control);
int32_t BlckId(void* data);
int32_t BlckSize(void);
void* BlckUserData(BlckControlO* control);
int32_t BlckUserDataLength(BlckControlO* control);
int32_t BlckUserDataModified(BlckControlO* control);

#ifdef __cplusplus
}
#endif

#endif
