/*
 * NAME
 *      fuzzseeds - writes the seed corpora of the fuzz targets that read core objects
 *
 * SYNOPSIS
 *      hv_fuzz_seeds objstream|packet|datablock|cfgrequest DIR
 *
 * DESCRIPTION
 *      The seeds are committed in the tree (seeds/<target>/); this program made them, and
 *      makes them again when a format changes. Each is a small, valid input of its target
 *      built by the library's own writers, so that a fuzzer starts from the real shapes:
 *
 *      objstream   object streams: a null, a string, a list of every wrapper kind, a list
 *                  holding one object twice (shared references), a stanza, a tree, a
 *                  registration, a configuration request and a data-channel connect body
 *      packet      packets with and without bodies, two packets back to back as a local
 *                  connection carries them, and two bodies as a direct channel carries them
 *      datablock   the channel byte of datablock_fuzz.cpp and blocks as a sender writes them:
 *                  plain, at an offset, empty, compressed, and a closing block
 *      cfgrequest  the object stream of one request of each code, for the virtual client vm1
 *
 * DIAGNOSTICS
 *      Exit status 0 when the seeds were written, 2 for wrong arguments or a write failure.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cfgsvr.h"
#include "core/datachannel.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/squeeze.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "fuzzsupport.h"
#include "messages/msgtypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, pool()) : nullptr;
}

Bytes stream(void* object) {
    int32_t size = ObjSerializedSize(object);
    FuzzCheck(size > 0);
    Bytes out(static_cast<size_t>(size));
    FuzzCheck(ObjSerializeToMemorySized(object, out.data(), size) == size);
    return out;
}

ObjStanzaO* stanzaObject() {
    StnzT* stanza = nullptr;
    FuzzCheck(StnzCreate(&stanza, "Drives", "Tape 1", 4) == 1);
    StnzSetKeywordFromString(&stanza, "Device", "/dev/nst0", 1);
    StnzSetKeywordFromInteger(&stanza, "Block Size", 65536, 1);
    ListO* values = ListNewFromPool(OBJ_STRING_MAGIC, pool());
    for (const char* v : {"a", "b,c", ""}) {
        ObjStringO* s = ObjStringNew(v);
        ListPushLastItemInternal(values, reinterpret_cast<void**>(&s));
    }
    StnzSetKeywordFromValueList(&stanza, "Names", values, 1);
    ObjRelease(&values);
    ObjStanzaO* object = nullptr;
    FuzzCheck(ObjStanzaCreate(&object, stanza) == 1);
    return object;
}

MsgIpcConnectO* registration(int32_t processId) {
    MsgIpcConnectO* body = nullptr;
    FuzzCheck(ObjCreate(&body, MsgIpcConnectO, MSG_IPC_CONNECT_MAGIC, MSG_IPC_CONNECT_FORMAT, pool()) == 1);
    body->kind = MSG_IPC_CONNECT_PROCESS;
    body->processId = processId;
    body->osId = 4242;
    return body;
}

DataChannelConnectO* connectBody() {
    DataConnectSocketQualifierO* q = nullptr;
    FuzzCheck(ObjCreate(&q, DataConnectSocketQualifierO, DATA_CONNECT_SOCKET_QUALIFIER_MAGIC,
                        DATA_CONNECT_SOCKET_QUALIFIER_FORMAT, pool()) == 1);
    q->port = 4000;
    q->token = 77;
    DataChannelConnectO* body = nullptr;
    FuzzCheck(ObjCreate(&body, DataChannelConnectO, DATA_CHANNEL_CONNECT_MAGIC, DATA_CHANNEL_CONNECT_FORMAT,
                        pool()) == 1);
    body->type = DATA_CHANNEL_TCP;
    body->blockSize = 32768;
    body->compressed = 1;
    body->qualifier = q;
    return body;
}

CfgSvrConfigRequestO* request(int32_t code) {
    FuzzCheck(CfgSvrInitialize() == 1);
    CfgSvrConfigRequestO* r = nullptr;
    FuzzCheck(ObjCreate(&r, CfgSvrConfigRequestO, CFG_SVR_CONFIG_REQUEST_MAGIC, CFG_SVR_CONFIG_REQUEST_FORMAT,
                        pool()) == 1);
    r->requestCode = code;
    r->client = dup("vm1");
    r->file = dup("x.cfg");
    bool entry = code >= CFG_SVR_ADD_ENTRY_TO_VALUE_LIST && code <= CFG_SVR_REMOVE_ENTRY_FROM_VALUE_LIST;
    r->title = dup(entry ? "List" : "Drives");
    r->keyword = dup(entry ? "Names" : "a");
    if (code == CFG_SVR_REMOVE_STANZA)
        r->category = dup("List");
    if (code == CFG_SVR_SET_KEY || code == CFG_SVR_ADD_VALUE_TO_KEY ||
        code == CFG_SVR_REMOVE_VALUE_FROM_KEY || entry)
        r->value = ObjStringNew("z");
    if (code == CFG_SVR_ADD_STANZA || code == CFG_SVR_REPLACE_STANZA) {
        ObjStanzaO* s = stanzaObject();
        CfgStnzO* wire = nullptr;
        FuzzCheck(CfgSvrStanzaObjectFromStanzaType(&wire, s->stanza) == 1);
        r->stanza = wire;
        ObjRelease(&s);
    }
    if (code == CFG_SVR_REPLACE_STANZA_LIST) {
        r->stanzaList = ListNewFromPool(OBJ_STANZA_MAGIC, pool());
        ObjStanzaO* s = stanzaObject();
        ListPushLastItemInternal(r->stanzaList, reinterpret_cast<void**>(&s));
    }
    r->noDuplicates = 1;
    UniqueT id;
    memset(id.bytes, 0x33, sizeof id.bytes);
    r->tag = ObjUniqueNewInternal(&id);
    return r;
}

std::vector<Bytes> objstreamSeeds() {
    std::vector<Bytes> out;
    out.push_back(Bytes{OBJ_TAG_NULL});
    ObjStringO* text = ObjStringNew("a string");
    out.push_back(stream(text));

    ListO* kinds = ListNewFromPool(0, pool());
    ObjIntegerO* i = nullptr;
    ObjInt64O* i64 = nullptr;
    ObjBooleanO* b = nullptr;
    ObjDataFieldO* d = nullptr;
    ObjIntegerCreate(&i, -5);
    ObjInt64Create(&i64, int64_t(1) << 40);
    ObjBooleanCreate(&b, 1);
    ObjDataFieldCreate(&d, "\x01\x02\x03\x00\xff", 5);
    UniqueT id;
    memset(id.bytes, 0x11, sizeof id.bytes);
    ObjUniqueO* u = ObjUniqueNewInternal(&id);
    for (void* o : {static_cast<void*>(i), static_cast<void*>(i64), static_cast<void*>(b),
                    static_cast<void*>(d), static_cast<void*>(u), static_cast<void*>(text)})
        ListAddLastItem(kinds, o);
    out.push_back(stream(kinds));

    ListO* shared = ListNewFromPool(0, pool());
    ListAddLastItem(shared, text);
    ListAddLastItem(shared, text);
    ListAddLastItem(shared, kinds);
    out.push_back(stream(shared));

    ObjStanzaO* stanza = stanzaObject();
    out.push_back(stream(stanza));

    TreeO* tree = TreeNewFromPool(pool());
    TreeNodeO* root = TreeAddRootItem(text, tree);
    TreeNodeO* child = TreeAddItem(i, root, 0);
    TreeAddItem(stanza, child, 0);
    TreeAddItem(u, root, 0);
    out.push_back(stream(tree));

    MsgIpcConnectO* reg = registration(40);
    out.push_back(stream(reg));
    CfgSvrConfigRequestO* r = request(CFG_SVR_REPLACE_STANZA);
    out.push_back(stream(r));
    DataChannelConnectO* c = connectBody();
    out.push_back(stream(c));
    for (void* o :
         {static_cast<void*>(text), static_cast<void*>(kinds), static_cast<void*>(shared),
          static_cast<void*>(stanza), static_cast<void*>(tree), static_cast<void*>(reg),
          static_cast<void*>(r), static_cast<void*>(c), static_cast<void*>(i), static_cast<void*>(i64),
          static_cast<void*>(b), static_cast<void*>(d), static_cast<void*>(u)})
        ObjRelease(&o);
    return out;
}

Bytes packetBytes(const char* to, int32_t toProcess, const char* from, int32_t fromProcess, int32_t type,
                  void* body) {
    MsgAddressO* destination = nullptr;
    MsgAddressO* source = nullptr;
    FuzzCheck(MsgCreateAddress(&destination, to, toProcess) == 1);
    FuzzCheck(MsgCreateAddress(&source, from, fromProcess) == 1);
    MsgPacketO* packet = nullptr;
    FuzzCheck(MsgCreatePacket(&packet, destination, source, type, body) == 1);
    const auto* at = static_cast<const uint8_t*>(packet->data.data);
    Bytes out(at, at + packet->data.size);
    ObjRelease(&packet);
    ObjRelease(&source);
    ObjRelease(&destination);
    return out;
}

std::vector<Bytes> packetSeeds() {
    MsgIpcConnectO* reg = registration(0);
    ObjStanzaO* stanza = stanzaObject();
    DataChannelConnectO* c = connectBody();
    std::vector<Bytes> packets = {
        packetBytes("hosta", 2, "hosta", 40, MSG_PING_MSG, nullptr),
        packetBytes("hosta", 2, "hosta", 40, MSG_IPC_CONNECT_MSG, reg),
        packetBytes("hostb", 5, "hosta", 6, MSG_PING_MSG, stanza),
        packetBytes("hosta", 40, "hostc", 9, DATA_CHANNEL_CONNECT_MSG, c),
    };
    std::vector<Bytes> out = packets;
    Bytes two = packets[1];
    two.insert(two.end(), packets[2].begin(), packets[2].end());
    out.push_back(two);
    Bytes direct(packets[1].begin() + MSG_PACKET_HEAD_SIZE, packets[1].end());
    direct.insert(direct.end(), packets[3].begin() + MSG_PACKET_HEAD_SIZE, packets[3].end());
    out.push_back(direct);
    ObjRelease(&reg);
    ObjRelease(&stanza);
    ObjRelease(&c);
    return out;
}

void put32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; k++)
        b.push_back(uint8_t(v >> (8 * k)));
}

void block(Bytes& out, uint32_t used, uint32_t offset, uint32_t sequence, const Bytes& payload,
           uint8_t flag0 = 0) {
    put32(out, used);
    put32(out, offset);
    put32(out, uint32_t(payload.size()));
    put32(out, sequence);
    out.push_back(flag0);
    out.insert(out.end(), 15, 0);
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<Bytes> datablockSeeds() {
    std::vector<Bytes> out;
    Bytes text;
    for (int k = 0; text.size() < 400; k++) {
        const char* w = k % 3 == 0 ? "block " : k % 3 == 1 ? "channel " : "data\n";
        text.insert(text.end(), w, w + strlen(w));
    }
    // Plain blocks of a 512-byte channel: at offset 0, at an offset, empty, then the close flag.
    Bytes plain = {0x00};
    block(plain, 100, 0, 0, Bytes(text.begin(), text.begin() + 100));
    Bytes atOffset(16, 0);
    atOffset.insert(atOffset.end(), text.begin(), text.begin() + 50);
    block(plain, 50, 16, 1, atOffset);
    block(plain, 0, 0, 2, Bytes());
    block(plain, 0, 0, 3, Bytes(), 1);
    out.push_back(plain);
    // A compressed 4096-byte channel: one block compressed, one sent plain.
    SqueezeO* squeeze = nullptr;
    FuzzCheck(SqueezeCreate(&squeeze) == 1);
    Bytes packed(size_t(SqueezeBuffer(int32_t(text.size()))));
    int32_t n = SqueezeCompressBuffer(squeeze, text.data(), int32_t(text.size()), packed.data());
    FuzzCheck(n > 0 && size_t(n) < text.size());
    packed.resize(size_t(n));
    ObjRelease(&squeeze);
    Bytes compressed = {uint8_t(1 | (2 << 2))};
    block(compressed, uint32_t(text.size()), 0, 0, packed);
    block(compressed, 20, 0, 1, Bytes(text.begin(), text.begin() + 20));
    out.push_back(compressed);
    // A 1000-byte channel with statistics: a full block.
    Bytes full = {uint8_t(2 | (1 << 2))};
    Bytes thousand(1000, 'x');
    block(full, 1000, 0, 0, thousand);
    out.push_back(full);
    return out;
}

std::vector<Bytes> cfgrequestSeeds() {
    std::vector<Bytes> out;
    for (int32_t code = CFG_SVR_GET_KEY; code <= CFG_SVR_REMOVE_VALUE_FROM_KEY; code++) {
        CfgSvrConfigRequestO* r = request(code);
        out.push_back(stream(r));
        ObjRelease(&r);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s objstream|packet|datablock|cfgrequest DIR\n", argv[0]);
        return 2;
    }
    FuzzStart("[hosta]\nId=1\n\n[hostb]\nId=7\n\n[hostc]\nId=9\n\n");
    std::string target = argv[1];
    std::vector<Bytes> seeds;
    if (target == "objstream")
        seeds = objstreamSeeds();
    else if (target == "packet")
        seeds = packetSeeds();
    else if (target == "datablock")
        seeds = datablockSeeds();
    else if (target == "cfgrequest")
        seeds = cfgrequestSeeds();
    else
        return 2;
    if (!FuzzWriteSeeds(argv[2], seeds))
        return 2;
    return 0;
}
