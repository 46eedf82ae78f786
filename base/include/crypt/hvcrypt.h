/*
 * NAME
 *      hvcrypt - the cipher interface of backups: CAST-128 keyed by the MD5 digest of a pass
 *      phrase, and the key-hash block that proves a pass phrase
 *
 * SYNOPSIS
 *      int32_t HVCryptInitialize(tCryptHandle** out);
 *      void    HVCryptCleanup(tCryptHandle* handle);
 *      int32_t HVCryptGetBlockSize(void);
 *      const char* HVCryptGetDesc(void);
 *      int32_t HVCryptSetKey(tCryptHandle* handle, const char* passPhrase, const char* algorithm,
 *                            const char* keyParser, const char** error);
 *      int32_t HVCryptEncrypt(tCryptHandle* handle, const void* in, void* out, int32_t length);
 *      int32_t HVCryptDecrypt(tCryptHandle* handle, const void* in, void* out, int32_t length);
 *      int32_t HVCryptGetKeyHash(tCryptHandle* handle, const uint8_t** block, int32_t* length);
 *
 * DESCRIPTION
 *      The key is the 16-byte MD5 digest of the pass phrase (its bytes without the
 *      terminator), so every key runs 16 rounds. The key-hash block is the pass phrase
 *      padded with zero bytes to a multiple of 8 and enciphered under that key: two blocks
 *      are equal exactly when they came from the same pass phrase, and the pass phrase
 *      itself is never stored. Data is enciphered 8 bytes at a time on its own (no
 *      chaining); lengths must be multiples of 8 and callers pad.
 *      The only algorithm is "cast128" and the only key parser "md5"; an empty or null
 *      name stands for either. Names are compared exactly.
 *      Results are 0 for success and -1 for failure; HVCryptSetKey then points *error at
 *      a text kept in one buffer of the process, valid until its next call.
 */
#ifndef HV_CRYPT_HVCRYPT_H
#define HV_CRYPT_HVCRYPT_H

#include <stdint.h>

#include "crypt/cast.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HV_CRYPT_BLOCK_SIZE 8

/* A cipher handle (from the library's memory pool). */
typedef struct tCryptHandle {
    cast_key schedule;     /* masking and rotation subkeys, rounds (16 until a key is set) */
    uint8_t* keyHash;      /* key-hash block, owned; null until a key is set */
    int32_t keyHashLength; /* bytes in keyHash */
} tCryptHandle;

int32_t HVCryptInitialize(tCryptHandle** out);
void HVCryptCleanup(tCryptHandle* handle);
int32_t HVCryptGetBlockSize(void);
const char* HVCryptGetDesc(void);
int32_t HVCryptSetKey(tCryptHandle* handle, const char* passPhrase, const char* algorithm,
                      const char* keyParser, const char** error);
int32_t HVCryptEncrypt(tCryptHandle* handle, const void* in, void* out, int32_t length);
int32_t HVCryptDecrypt(tCryptHandle* handle, const void* in, void* out, int32_t length);
int32_t HVCryptGetKeyHash(tCryptHandle* handle, const uint8_t** block, int32_t* length);

#ifdef __cplusplus
}
#endif

#endif
