// The mail sender's encoders on a 10 MB attachment: base64 and quoted-printable through
// EncodeContent, next to coreutils base64 and python3's quopri encoding the same file (their
// times include starting the program, a few milliseconds of the whole).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "hvtest.h"
#include "mimeencode.h"

namespace {

constexpr int kSize = 10 * 1024 * 1024;

/* attachment - 10 MB of a mixed file: text lines with runs of binary bytes */
const std::string& attachment() {
    static const std::string data = [] {
        std::string out;
        out.reserve(kSize);
        std::mt19937 random(1804);
        while (out.size() < size_t(kSize)) {
            if (random() % 4 == 0)
                for (int i = 0; i < 64; ++i)
                    out += char(random());
            else
                out += "backup of /srv/data finished with status " + std::to_string(random() % 100) + "\n";
        }
        out.resize(kSize);
        return out;
    }();
    return data;
}

/* attachmentFile - the same bytes in a file of a home that lives as long as the process */
const std::string& attachmentFile() {
    static hvtest::TempHome home;
    static const std::string path = [] {
        hvtest::WriteFile(home.file("attachment.bin"), attachment());
        return home.file("attachment.bin");
    }();
    return path;
}

void encode(benchmark::State& state, int32_t encoding) {
    ContextInitialize();
    const std::string& data = attachment();
    for (auto _ : state) {
        char* out = nullptr;
        if (!EncodeContent(&out, data.data(), int32_t(data.size()), encoding))
            state.SkipWithError("EncodeContent failed");
        benchmark::DoNotOptimize(out);
        MemFree(&out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_EncodeBase64_10MB(benchmark::State& state) {
    encode(state, MIME_ENC_BASE64);
}
BENCHMARK(BM_EncodeBase64_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeQuotedPrintable_10MB(benchmark::State& state) {
    encode(state, MIME_ENC_QP);
}
BENCHMARK(BM_EncodeQuotedPrintable_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void tool(benchmark::State& state, const std::string& command) {
    const std::string& file = attachmentFile();
    for (auto _ : state)
        if (hvtest::RunProgram("/bin/sh", {"-c", command + " < '" + file + "' > /dev/null"}).status != 0)
            state.SkipWithError(command.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_CoreutilsBase64_10MB(benchmark::State& state) {
    tool(state, "base64 -w 72");
}
BENCHMARK(BM_CoreutilsBase64_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PythonQuopri_10MB(benchmark::State& state) {
    tool(state, "/usr/bin/python3 -m quopri");
}
BENCHMARK(BM_PythonQuopri_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
