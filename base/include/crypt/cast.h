/*
 * NAME
 *      cast - the CAST-128 block cipher (64-bit blocks, keys of 1 to 16 bytes)
 *
 * SYNOPSIS
 *      void cast_setkey(cast_key* schedule, const uint8_t* key, int32_t length);
 *      void cast_encrypt(const cast_key* schedule, const uint8_t* in, uint8_t* out);
 *      void cast_decrypt(const cast_key* schedule, const uint8_t* in, uint8_t* out);
 *
 * DESCRIPTION
 *      The cipher of the published CAST-128 definition: a key shorter than 16 bytes is
 *      padded with zero bytes, keys of 10 bytes or less run 12 rounds and longer keys 16,
 *      and blocks are read and written big-endian. A length outside 1..16 is taken as the
 *      nearest of the two. in and out may be the same 8 bytes.
 */
#ifndef HV_CRYPT_CAST_H
#define HV_CRYPT_CAST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CAST_BLOCK_SIZE 8
#define CAST_MAX_KEY 16

/* The key schedule: 16 masking and 16 rotation subkeys and the round count. */
typedef struct cast_key {
    uint32_t masking[16];  /* Km1..Km16 */
    uint32_t rotation[16]; /* Kr1..Kr16, low five bits used */
    int32_t rounds;        /* 12 or 16 */
} cast_key;

void cast_setkey(cast_key* schedule, const uint8_t* key, int32_t length);
void cast_encrypt(const cast_key* schedule, const uint8_t* in, uint8_t* out);
void cast_decrypt(const cast_key* schedule, const uint8_t* in, uint8_t* out);

#ifdef __cplusplus
}
#endif

#endif
