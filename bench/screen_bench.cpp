// A stanza screen of 1,000 options: building it from the option list, serialising it as a
// message body and rebuilding it as the GUI does, each next to memcpy of the same serialised
// bytes (the floor: what any form of the screen must at least cost to move once). Every
// benchmark reports "bytes" (the serialised size) and "x_memcpy", its time per screen as a
// multiple of that copy's, measured in the same run before the others.
#include <benchmark/benchmark.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "plugin/plgscreen.h"
#include "plugin/plgstnzscreen.h"

namespace {

constexpr int kOptions = 1000;
double gMemcpySeconds = 0; /* per screen, from BM_MemcpyOfSerialisedScreen */

const char* kTypes[] = {"String", "Range", "Combo", "CheckBox"};

ListO* optionList() {
    static bool ready = ContextInitialize() == 1;
    (void)ready;
    ListO* list = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    for (int i = 0; i < kOptions; i++) {
        StnzT* stanza = nullptr;
        std::string title = "Option " + std::to_string(i);
        StnzCreate(&stanza, "Options", title.c_str(), 8);
        StnzSetKeywordFromString(&stanza, "Type", kTypes[i % 4], 1);
        StnzSetKeywordFromString(&stanza, "Label", title.c_str(), 1);
        StnzSetKeywordFromString(&stanza, "Tab Name", i % 2 ? "General" : "Advanced", 1);
        StnzSetKeywordFromString(&stanza, "Value", i % 4 == 2 ? "b" : "120", 1);
        StnzKeyT* range = nullptr;
        StnzCreateKey(&range, "Range", 3);
        for (const char* v :
             i % 4 == 2 ? std::vector<const char*>{"a", "b", "c"} : std::vector<const char*>{"0", "600"})
            StnzAddValueToKey(&range, v);
        StnzAddKeyToStanza(&stanza, &range);
        ObjStanzaO* object = ObjStanzaNew(stanza);
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&object));
    }
    return list;
}

PlgScreenO* build(ListO* options) {
    PlgScreenO* screen = nullptr;
    PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY);
    PlgScreenAddStanzaListToContainer(nullptr, nullptr, screen, options, 0, 0);
    return screen;
}

std::vector<char> serialised(PlgScreenO* screen) {
    int32_t size = ObjSerializedSize(screen);
    std::vector<char> bytes(static_cast<size_t>(size));
    ObjSerializeToMemorySized(screen, bytes.data(), size);
    return bytes;
}

using Clock = std::chrono::steady_clock;

/* timed - runs one measured step per iteration (manual time, so set-up and release stay
 * outside, in after) and reports the serialised size and the time per screen against memcpy's */
template <typename Step, typename After>
void timed(benchmark::State& state, size_t bytes, Step step, After after, bool isFloor = false) {
    double total = 0;
    for (auto _ : state) {
        auto begin = Clock::now();
        step();
        double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        after();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    double perScreen = state.iterations() > 0 ? total / double(state.iterations()) : 0;
    if (isFloor)
        gMemcpySeconds = perScreen;
    state.counters["bytes"] = double(bytes);
    if (gMemcpySeconds > 0)
        state.counters["x_memcpy"] = perScreen / gMemcpySeconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_MemcpyOfSerialisedScreen(benchmark::State& state) {
    ListO* options = optionList();
    PlgScreenO* screen = build(options);
    std::vector<char> bytes = serialised(screen);
    std::vector<char> copy(bytes.size());
    timed(
        state, bytes.size(),
        [&] {
            memcpy(copy.data(), bytes.data(), bytes.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        },
        [] {}, true);
    ObjRelease(&screen);
    ObjRelease(&options);
}

void BM_BuildStanzaScreen(benchmark::State& state) {
    ListO* options = optionList();
    PlgScreenO* sample = build(options);
    size_t bytes = size_t(ObjSerializedSize(sample));
    ObjRelease(&sample);
    PlgScreenO* screen = nullptr;
    timed(
        state, bytes,
        [&] {
            screen = build(options);
            benchmark::DoNotOptimize(screen);
        },
        [&] { ObjRelease(&screen); });
    ObjRelease(&screen);
    ObjRelease(&options);
}

void BM_SerialiseStanzaScreen(benchmark::State& state) {
    ListO* options = optionList();
    PlgScreenO* screen = build(options);
    std::vector<char> bytes = serialised(screen);
    timed(
        state, bytes.size(),
        [&] {
            int32_t size = ObjSerializedSize(screen);
            ObjSerializeToMemorySized(screen, bytes.data(), size);
            benchmark::DoNotOptimize(bytes.data());
        },
        [] {});
    ObjRelease(&screen);
    ObjRelease(&options);
}

void BM_RebuildStanzaScreen(benchmark::State& state) {
    ListO* options = optionList();
    PlgScreenO* screen = build(options);
    std::vector<char> bytes = serialised(screen);
    void* back = nullptr;
    timed(
        state, bytes.size(),
        [&] {
            ObjReconstructFromMemorySized(&back, bytes.data(), int32_t(bytes.size()));
            benchmark::DoNotOptimize(back);
        },
        [&] { ObjRelease(&back); });
    ObjRelease(&screen);
    ObjRelease(&options);
}

} // namespace

BENCHMARK(BM_MemcpyOfSerialisedScreen)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildStanzaScreen)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerialiseStanzaScreen)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildStanzaScreen)->UseManualTime()->Unit(benchmark::kMicrosecond);
