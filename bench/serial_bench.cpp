// Serialisation throughput: writing and rebuilding a list of 1M integers, a tree of 100k
// string nodes and a typical small message, each next to a memcpy of the same byte count;
// the list also next to a bare walk of it and a build of it through the object calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/tree.h"

namespace {

constexpr int32_t kListItems = 1000000;
constexpr int32_t kTreeRoots = 1000;
constexpr int32_t kTreeChildren = 99; // 1000 roots with 99 children each: 100k nodes
constexpr uint32_t kMessageMagic = 0xcfff0f01u;

// A message body of the usual kind: texts, numbers, a flag and a short list.
struct MessageO {
    char* service;
    int32_t type;
    char* machine;
    void* values;
    int32_t urgent;
};

struct Start {
    Start() { ContextInitialize(); }
} gStart;

char* poolString(const char* text) {
    size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(MemAllocateFromPool(int64_t(n), MemGetDefaultPoolId()));
    memcpy(copy, text, n);
    return copy;
}

// One fixture per shape: the object, its stream and its object count.
struct Fixture {
    void* object = nullptr;
    std::vector<unsigned char> stream;
    int64_t objects = 0;

    void seal() {
        stream.resize(size_t(ObjSerializedSize(object)));
        ObjSerializeToMemorySized(object, stream.data(), int32_t(stream.size()));
    }
};

const Fixture& integerList() {
    static Fixture f = [] {
        Fixture x;
        ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
        for (int32_t i = 0; i < kListItems; ++i) {
            void* item = ObjIntegerNew(i);
            ListPushLastItemInternal(list, &item);
        }
        x.object = list;
        x.objects = 1 + kListItems;
        x.seal();
        return x;
    }();
    return f;
}

const Fixture& stringTree() {
    static Fixture f = [] {
        Fixture x;
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        char text[32];
        TreeNodeO* previousRoot = nullptr;
        for (int32_t r = 0; r < kTreeRoots; ++r) {
            snprintf(text, sizeof text, "directory-%d", r);
            void* item = ObjStringNew(text);
            TreeNodeO* root =
                previousRoot ? TreePushItem(&item, previousRoot, 3) : TreePushRootItem(&item, tree);
            TreeNodeO* previous = nullptr;
            for (int32_t c = 0; c < kTreeChildren; ++c) {
                snprintf(text, sizeof text, "file-%d-%d.dat", r, c);
                item = ObjStringNew(text);
                previous = previous ? TreePushItem(&item, previous, 3) : TreePushItem(&item, root, 0);
            }
            previousRoot = root;
        }
        x.object = tree;
        x.objects = 1 + kTreeRoots * (1 + kTreeChildren);
        x.seal();
        return x;
    }();
    return f;
}

const Fixture& smallMessage() {
    static Fixture f = [] {
        Fixture x;
        void* object = nullptr;
        ObjCreateInternal(&object, int32_t(sizeof(MessageO)), kMessageMagic, "s;i;s;o;b;", nullptr,
                          MemGetDefaultPoolId());
        auto* message = static_cast<MessageO*>(object);
        message->service = poolString("Media Manager");
        message->type = 1040;
        message->machine = poolString("backup-server-01");
        ListO* values = ListNewFromPool(0, MemGetDefaultPoolId());
        for (int32_t i = 0; i < 3; ++i) {
            void* item = ObjIntegerNew(i * 100);
            ListPushLastItemInternal(values, &item);
        }
        void* label = ObjStringNew("volume label");
        ListPushLastItemInternal(values, &label);
        message->values = values;
        message->urgent = 1;
        x.object = message;
        x.objects = 1 + 1 + 4;
        x.seal();
        return x;
    }();
    return f;
}

void report(benchmark::State& state, const Fixture& f) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.stream.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * f.objects);
    state.counters["stream_bytes"] = double(f.stream.size());
}

void serializeBench(benchmark::State& state, const Fixture& f) {
    std::vector<unsigned char> out(f.stream.size());
    for (auto _ : state) {
        int32_t n = ObjSerializeToMemorySized(f.object, out.data(), int32_t(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    report(state, f);
}

void rebuildBench(benchmark::State& state, const Fixture& f) {
    for (auto _ : state) {
        void* copy = nullptr;
        int32_t n = ObjReconstructFromMemorySized(&copy, f.stream.data(), int32_t(f.stream.size()));
        benchmark::DoNotOptimize(n);
        state.PauseTiming();
        ObjReleaseInternal(&copy);
        state.ResumeTiming();
    }
    report(state, f);
}

void memcpyBench(benchmark::State& state, const Fixture& f) {
    std::vector<unsigned char> out(f.stream.size());
    for (auto _ : state) {
        memcpy(out.data(), f.stream.data(), f.stream.size());
        benchmark::ClobberMemory();
    }
    report(state, f);
}

void BM_SerializeIntegerList1M(benchmark::State& state) {
    serializeBench(state, integerList());
}
void BM_RebuildIntegerList1M(benchmark::State& state) {
    rebuildBench(state, integerList());
}
void BM_MemcpyIntegerList1M(benchmark::State& state) {
    memcpyBench(state, integerList());
}
// The references beside the two: a plain walk that reads what any writer must read of each
// item (its node, its header and its value) one node after the other, and the same list
// built item by item through the object calls (two pool blocks per item, as any rebuild
// makes them). Neither is a stream; the writer and the reader do better than either by
// asking for memory ahead of the walk and by linking a run of like items in one loop.
void BM_WalkIntegerList1M(benchmark::State& state) {
    const Fixture& f = integerList();
    const auto* list = static_cast<const ListO*>(f.object);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const ListNodeO* node = list->first; node != nullptr; node = node->next) {
            const ObjHeaderT* header = ObjHeaderOf(node->item);
            sum += header->magic + uint32_t(header->refCount) + *header->endMagic +
                   uint32_t(*static_cast<const int32_t*>(node->item));
        }
        benchmark::DoNotOptimize(sum);
    }
    report(state, f);
}
void BM_BuildIntegerList1M(benchmark::State& state) {
    const Fixture& f = integerList();
    for (auto _ : state) {
        ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
        for (int32_t i = 0; i < kListItems; ++i) {
            void* item = ObjIntegerNew(i);
            ListPushLastItemInternal(list, &item);
        }
        benchmark::DoNotOptimize(list);
        state.PauseTiming();
        ObjReleaseInternal(reinterpret_cast<void**>(&list));
        state.ResumeTiming();
    }
    report(state, f);
}
BENCHMARK(BM_SerializeIntegerList1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildIntegerList1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyIntegerList1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkIntegerList1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildIntegerList1M)->Unit(benchmark::kMillisecond);

void BM_SerializeStringTree100k(benchmark::State& state) {
    serializeBench(state, stringTree());
}
void BM_RebuildStringTree100k(benchmark::State& state) {
    rebuildBench(state, stringTree());
}
void BM_MemcpyStringTree100k(benchmark::State& state) {
    memcpyBench(state, stringTree());
}
BENCHMARK(BM_SerializeStringTree100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildStringTree100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyStringTree100k)->Unit(benchmark::kMillisecond);

// A message goes into a reused buffer with its head, as a sender does it.
void BM_SerializeSmallMessageToBuffer(benchmark::State& state) {
    const Fixture& f = smallMessage();
    ObjBufferDescriptorT* descriptor = nullptr;
    ObjBufferDescriptorCreate(&descriptor, nullptr, 0, 0);
    for (auto _ : state) {
        ObjBufferDescriptorReset(descriptor);
        int32_t ok = ObjSerializeToBuffer(f.object, 1040, descriptor);
        benchmark::DoNotOptimize(ok);
    }
    ObjBufferDescriptorFree(&descriptor);
    report(state, f);
}
void BM_RebuildSmallMessage(benchmark::State& state) {
    const Fixture& f = smallMessage();
    for (auto _ : state) {
        void* copy = nullptr;
        int32_t n = ObjReconstructFromMemorySized(&copy, f.stream.data(), int32_t(f.stream.size()));
        benchmark::DoNotOptimize(n);
        ObjReleaseInternal(&copy); // small: the release is part of handling a message
    }
    report(state, f);
}
void BM_MemcpySmallMessage(benchmark::State& state) {
    memcpyBench(state, smallMessage());
}
BENCHMARK(BM_SerializeSmallMessageToBuffer);
BENCHMARK(BM_RebuildSmallMessage);
BENCHMARK(BM_MemcpySmallMessage);

} // namespace
