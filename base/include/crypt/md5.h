/*
 * NAME
 *      md5 - the MD5 message digest
 *
 * SYNOPSIS
 *      void MD5Init(MD5_CTX* context);
 *      void MD5Update(MD5_CTX* context, const void* data, uint32_t length);
 *      void MD5Final(uint8_t digest[16], MD5_CTX* context);
 *
 * DESCRIPTION
 *      The digest of the published MD5 definition, fed in pieces of any size. The context
 *      holds the four state words, the message length in bits as two 32-bit words (low
 *      word first) and the 64-byte block being filled. MD5Final writes the 16-byte digest
 *      and clears the context, so nothing of the data stays behind in it.
 */
#ifndef HV_CRYPT_MD5_H
#define HV_CRYPT_MD5_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MD5_DIGEST_SIZE 16

typedef struct MD5_CTX {
    uint32_t state[4];  /* A, B, C, D */
    uint32_t count[2];  /* bits hashed so far, low word first */
    uint8_t buffer[64]; /* the block being filled */
} MD5_CTX;

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const void* data, uint32_t length);
void MD5Final(uint8_t digest[16], MD5_CTX* context);

#ifdef __cplusplus
}
#endif

#endif
