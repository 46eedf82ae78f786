// The cipher: CAST-128 electronic code book encryption and decryption and MD5 over 32 KiB
// blocks, the block size backup streams use. bench/cipher_vs_openssl.sh runs this and then
// "openssl speed" on the same algorithms (cast5-ecb through the legacy provider, md5) for
// the reference.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "crypt/hvcrypt.h"
#include "crypt/md5.h"

namespace {

// A multiple of the cipher's 8-byte block, 32768 / 8 = 4096 blocks, so no padding comes into play.
constexpr int kBlock = 32768;

// The fixed seed gives the same bytes in every run; each takes the low 8 bits of one generator
// output.
std::vector<uint8_t> data() {
    std::vector<uint8_t> out(kBlock);
    std::mt19937 random(2144);
    for (auto& byte : out)
        byte = uint8_t(random());
    return out;
}

// The key is set once, outside the timed loop. Encryption works in place, so each pass takes the
// previous pass's output as its input.
void BM_Cast128Encrypt32K(benchmark::State& state) {
    tCryptHandle* handle = nullptr;
    HVCryptInitialize(&handle);
    const char* error = nullptr;
    HVCryptSetKey(handle, "bench pass phrase", "", "", &error);
    std::vector<uint8_t> block = data();
    for (auto _ : state) {
        HVCryptEncrypt(handle, block.data(), block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
    HVCryptCleanup(handle);
}
BENCHMARK(BM_Cast128Encrypt32K);

// The input is random bytes that were never encrypted. Electronic code book mode has no integrity
// check and maps any 8-byte block to another, so the work is the same as on real ciphertext.
void BM_Cast128Decrypt32K(benchmark::State& state) {
    tCryptHandle* handle = nullptr;
    HVCryptInitialize(&handle);
    const char* error = nullptr;
    HVCryptSetKey(handle, "bench pass phrase", "", "", &error);
    std::vector<uint8_t> block = data();
    for (auto _ : state) {
        HVCryptDecrypt(handle, block.data(), block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
    HVCryptCleanup(handle);
}
BENCHMARK(BM_Cast128Decrypt32K);

// Every pass starts a fresh context, so the time includes set-up and the final padding step as
// well as the 32 KiB.
void BM_Md5_32K(benchmark::State& state) {
    std::vector<uint8_t> block = data();
    uint8_t digest[16];
    for (auto _ : state) {
        MD5_CTX context;
        MD5Init(&context);
        MD5Update(&context, block.data(), kBlock);
        MD5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_Md5_32K);

// Times the key set-up that the encrypt and decrypt loops leave out, setting the same key on one
// handle over and over. No byte count is set, so the result is time per call.
void BM_SetKey(benchmark::State& state) {
    tCryptHandle* handle = nullptr;
    HVCryptInitialize(&handle);
    const char* error = nullptr;
    for (auto _ : state)
        HVCryptSetKey(handle, "bench pass phrase", "", "", &error);
    HVCryptCleanup(handle);
}
BENCHMARK(BM_SetKey);

} // namespace
