/*
 * NAME
 *      fuzzdriver - the plain driver of a fuzz target, for builds and tests without libFuzzer
 *      Test tooling, a fixture.
 *
 * SYNOPSIS
 *      <name>_fuzz_driver --replay DIR...
 *      <name>_fuzz_driver --mutate RUNS SEED DIR...
 *
 * DESCRIPTION
 *      Linked with one fuzz target (LLVMFuzzerTestOneInput) and built by the build's own
 *      compiler and sanitizers, so that the inputs below run under them.
 *
 *      --replay feeds every file of the directories to the target once, in name order: the
 *      inputs that once found a fault and the seed corpus. A directory that does not exist is
 *      empty; names starting with "." or "README" are not inputs.
 *
 *      --mutate feeds the files of the directories as they are, then RUNS inputs made from
 *      them by the edits a fuzzer makes (bytes flipped, set, cut out, inserted, repeated; the
 *      input cut short) and now and then plain random bytes, from the pseudo-random SEED.
 *
 *      The file being run is written to standard error before it runs (replay) so that a
 *      sanitizer report names it.
 *
 * DIAGNOSTICS
 *      Exit status 0 when every input passed, 2 for wrong arguments or an unreadable file. A
 *      fault the target finds ends the process (abort or a sanitizer report).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

/* files - the input files of the directories, in name order */
std::vector<std::string> files(char** dirs, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) {
        std::error_code error;
        if (!std::filesystem::is_directory(dirs[i], error))
            continue;
        std::vector<std::string> here;
        for (const auto& entry : std::filesystem::directory_iterator(dirs[i], error)) {
            std::string leaf = entry.path().filename().string();
            if (entry.is_regular_file() && leaf[0] != '.' && leaf.rfind("README", 0) != 0)
                here.push_back(entry.path().string());
        }
        std::sort(here.begin(), here.end());
        out.insert(out.end(), here.begin(), here.end());
    }
    return out;
}

bool load(const std::string& path, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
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

int usage(const char* program) {
    fprintf(stderr, "usage: %s --replay DIR... | --mutate RUNS SEED DIR...\n", program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--replay") == 0) {
        int count = 0;
        for (const std::string& path : files(argv + 2, argc - 2)) {
            Bytes input;
            if (!load(path, &input)) {
                fprintf(stderr, "cannot read %s\n", path.c_str());
                return 2;
            }
            fprintf(stderr, "input %s (%zu bytes)\n", path.c_str(), input.size());
            LLVMFuzzerTestOneInput(input.data(), input.size());
            count++;
        }
        printf("%d inputs passed\n", count);
        return 0;
    }
    if (argc < 4 || strcmp(argv[1], "--mutate") != 0)
        return usage(argv[0]);
    long runs = atol(argv[2]);
    std::mt19937 rng(uint32_t(atol(argv[3])));
    std::vector<Bytes> corpus;
    for (const std::string& path : files(argv + 4, argc - 4)) {
        corpus.emplace_back();
        if (!load(path, &corpus.back())) {
            fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
    }
    if (corpus.empty())
        corpus.emplace_back();
    for (const Bytes& seed : corpus)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (long i = 0; i < runs; i++) {
        Bytes input;
        if (rng() % 8 == 0) {
            input.resize(rng() % 512);
            for (auto& b : input)
                b = uint8_t(rng());
        } else {
            input = corpus[rng() % corpus.size()];
            mutate(input, rng);
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    printf("%zu seeds and %ld mutated inputs passed\n", corpus.size(), runs);
    return 0;
}
