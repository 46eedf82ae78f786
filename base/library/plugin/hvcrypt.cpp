/*
 * NAME
 *      hvcrypt - the cipher interface: CAST-128 under the MD5 digest of a pass phrase
 *
 * DESCRIPTION
 *      A handle carries the key schedule and the key-hash block made when its key was set.
 *      The block is the pass phrase padded with zero bytes to a multiple of 8 and
 *      enciphered block by block under the new key; the pass phrase itself is not kept,
 *      and the scratch copies of it and of its digest are cleared before returning.
 *      The error text of HVCryptSetKey lives in one buffer of the process.
 */
#include "crypt/hvcrypt.h"

#include <stdio.h>
#include <string.h>

#include "core/memory.h"
#include "crypt/md5.h"

namespace {

char gErrorText[512]; /* the last refusal of HVCryptSetKey */

const char* setError(const char* text) {
    snprintf(gErrorText, sizeof gErrorText, "%s", text);
    return gErrorText;
}

const char* setError(const char* head, const char* name, const char* tail) {
    snprintf(gErrorText, sizeof gErrorText, "%s%s%s", head, name, tail);
    return gErrorText;
}

bool isEmpty(const char* name) {
    return name == nullptr || name[0] == '\0';
}

void eachBlock(const tCryptHandle* handle, const void* in, void* out, int32_t length, bool encrypt) {
    const auto* from = static_cast<const uint8_t*>(in);
    auto* to = static_cast<uint8_t*>(out);
    for (int32_t at = 0; at < length; at += HV_CRYPT_BLOCK_SIZE) {
        if (encrypt)
            cast_encrypt(&handle->schedule, from + at, to + at);
        else
            cast_decrypt(&handle->schedule, from + at, to + at);
    }
}

bool lengthOk(int32_t length) {
    return length > 0 && length % HV_CRYPT_BLOCK_SIZE == 0;
}

} // namespace

extern "C" {

int32_t HVCryptInitialize(tCryptHandle** out) {
    if (out == nullptr)
        return -1;
    *out = static_cast<tCryptHandle*>(MemTryAllocateFromPool(sizeof(tCryptHandle), MemGetDefaultPoolId()));
    if (*out == nullptr)
        return -1;
    memset(*out, 0, sizeof(tCryptHandle));
    (*out)->schedule.rounds = 16;
    return 0;
}

void HVCryptCleanup(tCryptHandle* handle) {
    if (handle == nullptr)
        return;
    if (handle->keyHash != nullptr)
        MemFree(&handle->keyHash);
    memset(handle, 0, sizeof *handle);
    MemFree(&handle);
}

int32_t HVCryptGetBlockSize(void) {
    return HV_CRYPT_BLOCK_SIZE;
}

const char* HVCryptGetDesc(void) {
    return "CAST-128 encryption/decryption library (MD5 passphrase digest), 64-bit blocks, "
           "electronic code book";
}

int32_t HVCryptSetKey(tCryptHandle* handle, const char* passPhrase, const char* algorithm,
                      const char* keyParser, const char** error) {
    const char* ignored = nullptr;
    if (error == nullptr)
        error = &ignored;
    if (handle == nullptr) {
        *error = setError("Null tCryptHandle passed.");
        return -1;
    }
    if (!isEmpty(algorithm) && strcmp(algorithm, "cast128") != 0) {
        *error = setError("Crypto algorithm '", algorithm, "' not recognised.");
        return -1;
    }
    if (!isEmpty(keyParser) && strcmp(keyParser, "md5") != 0) {
        *error = setError("Key parser '", keyParser, "' not recognised.");
        return -1;
    }
    const char* phrase = passPhrase != nullptr ? passPhrase : "";
    size_t n = strlen(phrase);
    size_t padded = (n + HV_CRYPT_BLOCK_SIZE - 1) / HV_CRYPT_BLOCK_SIZE * HV_CRYPT_BLOCK_SIZE;
    if (padded > size_t(INT32_MAX - HV_CRYPT_BLOCK_SIZE)) {
        *error = setError("Memory allocation failure.");
        return -1;
    }

    uint8_t digest[MD5_DIGEST_SIZE];
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, phrase, uint32_t(n));
    MD5Final(digest, &context);

    if (handle->keyHash != nullptr)
        MemFree(&handle->keyHash);
    handle->keyHashLength = 0;
    uint8_t* block = nullptr;
    if (padded > 0) {
        block = static_cast<uint8_t*>(MemTryAllocateFromPool(int64_t(padded), MemGetDefaultPoolId()));
        if (block == nullptr) {
            memset(digest, 0, sizeof digest);
            *error = setError("Memory allocation failure.");
            return -1;
        }
        memset(block, 0, padded);
        memcpy(block, phrase, n);
    }
    cast_setkey(&handle->schedule, digest, MD5_DIGEST_SIZE);
    memset(digest, 0, sizeof digest);
    if (block != nullptr)
        eachBlock(handle, block, block, int32_t(padded), true);
    handle->keyHash = block;
    handle->keyHashLength = int32_t(padded);
    return 0;
}

int32_t HVCryptEncrypt(tCryptHandle* handle, const void* in, void* out, int32_t length) {
    if (handle == nullptr || in == nullptr || out == nullptr || !lengthOk(length))
        return -1;
    eachBlock(handle, in, out, length, true);
    return 0;
}

int32_t HVCryptDecrypt(tCryptHandle* handle, const void* in, void* out, int32_t length) {
    if (handle == nullptr || in == nullptr || out == nullptr || !lengthOk(length))
        return -1;
    eachBlock(handle, in, out, length, false);
    return 0;
}

int32_t HVCryptGetKeyHash(tCryptHandle* handle, const uint8_t** block, int32_t* length) {
    if (handle == nullptr)
        return -1;
    if (block != nullptr)
        *block = handle->keyHash;
    if (length != nullptr)
        *length = handle->keyHashLength;
    return 0;
}

} // extern "C"
