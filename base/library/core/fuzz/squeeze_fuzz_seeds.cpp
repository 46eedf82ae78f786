/*
 * NAME
 *      squeeze_fuzz_seeds - writes the seed corpus of the compressor's fuzz target
 *
 * SYNOPSIS
 *      squeeze_fuzz_seeds DIR
 *
 * DESCRIPTION
 *      Makes DIR afresh and writes into it text, runs, zeros and random data for the round
 *      trip, and compressed forms of them for the expander (see squeeze_fuzz.cpp for the
 *      input layout). The seeds are made by the compressor itself, so they follow its form.
 *
 * DIAGNOSTICS
 *      Exit status 0 when the seeds were written, 2 for wrong arguments or an unwritable DIR.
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
    Bytes periods; // copies that overlap what they produce, at every distance below 16
    for (size_t period = 1; periods.size() < 30000; period = period % 15 + 1)
        for (size_t k = 0; k < 40 * period; k++)
            periods.push_back(uint8_t('A' + (k % period) * 7));
    plain.push_back(periods);
    Bytes tail(12000); // random, with a stretch of zeros late: the full pass compresses it
    for (size_t i = 0; i < 9000; i++)
        tail[i] = uint8_t(rng());
    plain.push_back(tail);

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

int writeSeeds(const std::string& dir) {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    std::filesystem::create_directories(dir, error);
    if (error) {
        fprintf(stderr, "cannot make %s: %s\n", dir.c_str(), error.message().c_str());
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

} // namespace

int main(int argc, char** argv) {
    LLVMFuzzerTestOneInput(nullptr, 0); // makes the context and the objects before seeds()
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    return writeSeeds(argv[1]);
}
