/*
 * NAME
 *      squeeze_fuzz_driver - seeds for the compressor's fuzz target, and a plain driver for it
 *
 * SYNOPSIS
 *      squeeze_fuzz_driver --seeds DIR
 *      squeeze_fuzz_driver [RUNS [SEED]]
 *
 * DESCRIPTION
 *      With --seeds, writes the seed corpus of the fuzz target into DIR/seeds: text, runs,
 *      zeros and random data for the round trip, and compressed forms of them for the
 *      expander (see squeeze_fuzz.cpp for the input layout); DIR/work is made empty, for
 *      the inputs a fuzzer adds while it runs.
 *
 *      Otherwise feeds LLVMFuzzerTestOneInput RUNS inputs (default 20000): the seeds as
 *      they are, the seeds mutated (bytes flipped, set, cut out, inserted, repeated; the
 *      input cut short) and plain random bytes, from the pseudo-random SEED (default 1).
 *      It is the short fuzz run of builds without clang's libFuzzer; under the sanitizers
 *      a write outside a buffer ends it as a failure, and so does a fault the target finds.
 *
 * DIAGNOSTICS
 *      Exit status 0 when every input passed, 2 for wrong arguments or an unwritable DIR.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/objbase.h"
#include "core/squeeze.h"
#include "squeeze_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

/* seeds - round-trip inputs (first byte 1) and expander inputs (first byte 0) */
std::vector<Bytes> seeds() {
    std::mt19937 rng(99);
    std::vector<Bytes> plain = {SqueezeSampleText(100, 1),
                                SqueezeSampleText(5000, 2),
                                SqueezeSampleText(40000, 3),
                                Bytes(10, 'a'),
                                Bytes(3000, 0),
                                Bytes(2, 'x')};
    Bytes random(4096);
    for (auto& b : random)
        b = uint8_t(rng());
    plain.push_back(random);
    Bytes mixed = SqueezeSampleText(20000, 4); // a repeat 8,192 items back and more
    mixed.insert(mixed.end(), random.begin(), random.end());
    mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 9000);
    plain.push_back(mixed);

    std::vector<Bytes> out;
    SqueezeO* squeeze = nullptr;
    if (SqueezeCreate(&squeeze) != 1)
        return out;
    for (const Bytes& p : plain) {
        Bytes roundTrip = {1};
        roundTrip.insert(roundTrip.end(), p.begin(), p.end());
        out.push_back(roundTrip);
        Bytes packed(static_cast<size_t>(SqueezeBuffer(int32_t(p.size()))));
        int32_t n = SqueezeCompressBuffer(squeeze, p.data(), int32_t(p.size()), packed.data());
        if (n <= 0 || n >= int32_t(p.size()) || p.size() > 0xffff)
            continue;
        Bytes expand = {0, uint8_t(p.size()), uint8_t(p.size() >> 8)};
        expand.insert(expand.end(), packed.begin(), packed.begin() + n);
        out.push_back(expand);
    }
    ObjRelease(&squeeze);
    return out;
}

int writeSeeds(const std::string& top) {
    std::error_code error;
    std::string dir = top + "/seeds";
    std::filesystem::remove_all(top + "/work", error);
    std::filesystem::create_directories(top + "/work", error);
    std::filesystem::create_directories(dir, error);
    if (error) {
        fprintf(stderr, "cannot make %s: %s\n", top.c_str(), error.message().c_str());
        return 2;
    }
    std::vector<Bytes> all = seeds();
    for (size_t i = 0; i < all.size(); i++) {
        std::string path = dir + "/seed-" + std::to_string(i);
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr || fwrite(all[i].data(), 1, all[i].size(), f) != all[i].size()) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            if (f != nullptr)
                fclose(f);
            return 2;
        }
        fclose(f);
    }
    printf("%zu seeds written to %s\n", all.size(), dir.c_str());
    return 0;
}

/* mutate - one to eight random edits of the kinds a fuzzer makes */
void mutate(Bytes& b, std::mt19937& rng) {
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits && !b.empty(); e++) {
        size_t at = rng() % b.size();
        size_t span = 1 + rng() % std::min<size_t>(b.size() - at, 64);
        switch (rng() % 6) {
        case 0:
            b[at] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            b[at] = uint8_t(rng());
            break;
        case 2:
            b.erase(b.begin() + long(at), b.begin() + long(at + span));
            break;
        case 3:
            for (size_t k = 0; k < span; k++)
                b.insert(b.begin() + long(at), uint8_t(rng()));
            break;
        case 4: {
            Bytes piece(b.begin() + long(at), b.begin() + long(at + span));
            b.insert(b.begin() + long(rng() % b.size()), piece.begin(), piece.end());
            break;
        }
        default:
            b.resize(at);
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    LLVMFuzzerTestOneInput(nullptr, 0); // makes the context and the objects before seeds()
    if (argc == 3 && strcmp(argv[1], "--seeds") == 0)
        return writeSeeds(argv[2]);
    if (argc > 3) {
        fprintf(stderr, "usage: %s --seeds DIR | [RUNS [SEED]]\n", argv[0]);
        return 2;
    }
    long runs = argc > 1 ? atol(argv[1]) : 20000;
    uint32_t seed = argc > 2 ? uint32_t(atol(argv[2])) : 1;
    std::vector<Bytes> corpus = seeds();
    std::mt19937 rng(seed);
    for (long i = 0; i < runs; i++) {
        Bytes input;
        if (i < long(corpus.size())) {
            input = corpus[size_t(i)];
        } else if (rng() % 8 == 0) {
            input.resize(rng() % 512);
            for (auto& b : input)
                b = uint8_t(rng());
        } else {
            input = corpus[rng() % corpus.size()];
            mutate(input, rng);
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    printf("%ld inputs passed\n", runs);
    return 0;
}
