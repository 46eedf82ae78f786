/*
 * squeeze_sample - sample data for the compressor's tests, fuzz seeds and checks.
 *
 * SqueezeSampleText(size, seed): text made of a few words with repeats at every distance,
 * long runs and a stray byte now and then, so that literals and matches of every form
 * occur; the same seed gives the same bytes.
 */
#ifndef HV_SQUEEZE_SAMPLE_H
#define HV_SQUEEZE_SAMPLE_H

#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

inline std::vector<uint8_t> SqueezeSampleText(size_t size, uint32_t seed) {
    static const char* words[] = {"block ", "channel ",    "data ",
                                  "the ",   "compressed ", "\n",
                                  "index ", "0123456789",  "aaaaaaaaaaaaaaaaaaaaaaaaaa",
                                  "record "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < size) {
        const char* w = words[rng() % 10];
        out.insert(out.end(), w, w + strlen(w));
        if (rng() % 4 == 0)
            out.push_back(uint8_t(rng()));
    }
    out.resize(size);
    return out;
}

#endif
