// NDMP codec throughput: a TAPE_WRITE request of 64 KiB encoded into a send buffer and
// decoded from a record, each next to a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "ndmp/ndmp.h"
#include "ndmp/xdr.h"

namespace {

constexpr int32_t kRecord = 64 * 1024;

struct Start {
    Start() { ContextInitialize(); }
} gStart;

struct Codec {
    XdrO* xdr = nullptr;
    XdrSendBufferO* send = nullptr;
    XdrReceiveBufferO* receive = nullptr;
    NdmpTapeWriteRequestO* request = nullptr;
    Codec() {
        XdrInitialize(&xdr, gNdmpXdrDefinitions);
        XdrSendBufferInitialize(&send);
        XdrReceiveBufferInitialize(&receive);
        request = ObjNew(NdmpTapeWriteRequestO, NDMP_TAPE_WRITE_REQUEST_MAGIC, NDMP_TAPE_WRITE_REQUEST_FORMAT,
                         MemGetDefaultPoolId());
        request->dataOut.size = kRecord;
        request->dataOut.data = MemAllocateFromPool(kRecord, MemGetDefaultPoolId());
        memset(request->dataOut.data, 0x5a, kRecord);
    }
    ~Codec() {
        ObjRelease(&request);
        ObjRelease(&receive);
        ObjRelease(&send);
        ObjRelease(&xdr);
    }
};

void BM_TapeWriteEncode(benchmark::State& state) {
    Codec codec;
    for (auto _ : state) {
        XdrSendBufferStart(codec.send);
        XdrObjectSend(codec.xdr, codec.send, codec.request);
        benchmark::DoNotOptimize(codec.send->buffer.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TapeWriteEncode);

void BM_TapeWriteDecode(benchmark::State& state) {
    Codec codec;
    XdrSendBufferStart(codec.send);
    XdrObjectSend(codec.xdr, codec.send, codec.request);
    int32_t bytes = codec.send->used - 4;
    codec.receive->buffer.data = MemAllocateFromPool(bytes, MemGetDefaultPoolId());
    codec.receive->buffer.size = bytes;
    memcpy(codec.receive->buffer.data, static_cast<uint8_t*>(codec.send->buffer.data) + 4, size_t(bytes));
    for (auto _ : state) {
        codec.receive->cursor = static_cast<uint8_t*>(codec.receive->buffer.data);
        codec.receive->end = codec.receive->cursor + bytes;
        void* decoded = nullptr;
        XdrObjectReceive(&decoded, codec.xdr, codec.receive, NDMP_TAPE_WRITE_REQUEST_MAGIC);
        benchmark::DoNotOptimize(decoded);
        ObjRelease(&decoded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TapeWriteDecode);

void BM_MemcpyOfTheRecord(benchmark::State& state) {
    std::vector<char> from(kRecord, 0x5a), to(kRecord);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), kRecord);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MemcpyOfTheRecord);

} // namespace
