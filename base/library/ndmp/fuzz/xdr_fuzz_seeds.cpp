/*
 * xdr_fuzz_seeds - writes the seeds of the NDMP XDR fuzz target: for every kind of the NDMP
 * definition table, the encoding of the record that an all-zero body decodes to, once as a
 * bare body and once as one record of a peer (mark and fragment), behind the bytes that
 * choose the kind and the form.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "fuzzsupport.h"
#include "ndmp/ndmp.h"
#include "ndmp/xdr.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    FuzzStart();
    XdrO* xdr = nullptr;
    XdrSendBufferO* send = nullptr;
    XdrReceiveBufferO* receive = nullptr;
    FuzzCheck(XdrInitialize(&xdr, gNdmpXdrDefinitions) == 1);
    FuzzCheck(XdrSendBufferInitialize(&send) == 1);
    FuzzCheck(XdrReceiveBufferInitialize(&receive) == 1);
    std::vector<std::vector<uint8_t>> seeds;
    for (int32_t kind = 0; gNdmpXdrDefinitions[kind].name != nullptr; kind++) {
        const uint32_t magic = gNdmpXdrDefinitions[kind].magic;
        MemFree(&receive->buffer.data);
        receive->buffer.data = MemAllocateFromPool(256, MemGetDefaultPoolId());
        receive->buffer.size = 256;
        receive->cursor = static_cast<uint8_t*>(receive->buffer.data);
        receive->end = receive->cursor + 252;
        void* object = nullptr;
        if (XdrObjectReceive(&object, xdr, receive, magic) != 1)
            continue;
        FuzzCheck(XdrSendBufferStart(send) == 1);
        bool sent = XdrObjectSend(xdr, send, object) == 1;
        ObjRelease(&object);
        if (!sent)
            continue;
        const auto* bytes = static_cast<const uint8_t*>(send->buffer.data);
        const uint32_t length = uint32_t(send->used - 4);
        for (uint8_t framed : {0, 1}) {
            std::vector<uint8_t> seed = {uint8_t(kind), uint8_t(kind >> 8), framed};
            if (framed) {
                const uint32_t mark = 0x80000000u | length;
                for (int shift : {24, 16, 8, 0})
                    seed.push_back(uint8_t(mark >> shift));
            }
            seed.insert(seed.end(), bytes + 4, bytes + send->used);
            seeds.push_back(seed);
        }
    }
    ObjRelease(&receive);
    ObjRelease(&send);
    ObjRelease(&xdr);
    return FuzzWriteSeeds(argv[1], seeds) ? 0 : 1;
}
