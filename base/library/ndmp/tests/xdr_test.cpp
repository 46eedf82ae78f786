// The text-template XDR codec: element encodings byte for byte, template compilation and its
// size check, damaged records, and the NDMP records judged by python3's own XDR unpacker.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "ndmp/ndmp.h"
#include "ndmp/xdr.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* Kinds of the codec tests: magics of the right form that no registry row uses. */
constexpr uint32_t kMagicA = 0xc8f0a001u;
constexpr uint32_t kMagicB = 0xc8f0a002u;
constexpr uint32_t kMagicC = 0xc8f0a003u;
constexpr uint32_t kMagicD = 0xc8f0a004u;

struct Fixed16 {
    uint8_t bytes[16];
};
struct Fixed5 {
    uint8_t bytes[8];
};
struct Word {
    int32_t value;
};
struct Hyper {
    uint64_t value;
};
struct Text {
    char* text;
};
struct Array {
    ListO* items;
};
struct Union {
    int32_t type;
    void* arm;
};

class XdrTest : public hvtest::CoreTest {
protected:
    /* Kind registrations stay for the life of the process, so only objects are counted. */
    XdrTest() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false;
    }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        ASSERT_EQ(XdrInitialize(&xdr_, gNdmpXdrDefinitions), 1);
        XdrSendBufferInitialize(&send_);
        XdrReceiveBufferInitialize(&receive_);
    }
    void TearDown() override {
        ObjRelease(&send_);
        ObjRelease(&receive_);
        ObjRelease(&xdr_);
        hvtest::CoreTest::TearDown();
    }

    bool define(uint32_t magic, int32_t size, const char* format, const char* text, const char* name = "T") {
        return XdrTemplateCreate(xdr_, size, magic, name, format, text) == 1;
    }
    template <typename T> T* make(uint32_t magic, const char* format) {
        return static_cast<T*>(
            ObjNewInternal(int32_t(sizeof(T)), magic, format, nullptr, MemGetDefaultPoolId()));
    }
    /* encode - the wire bytes of an object (the record without its mark) */
    Bytes encode(void* object) {
        XdrSendBufferStart(send_);
        if (!XdrObjectSend(xdr_, send_, object))
            return Bytes{0xde, 0xad};
        auto* data = static_cast<uint8_t*>(send_->buffer.data);
        return Bytes(data + 4, data + send_->used);
    }
    /* decode - one object of the kind from the bytes, or null */
    void* decode(const Bytes& bytes, uint32_t magic) {
        MemFree(&receive_->buffer.data);
        receive_->buffer.data = MemAllocateFromPool(int64_t(bytes.size()) + 4, MemGetDefaultPoolId());
        receive_->buffer.size = int32_t(bytes.size()) + 4;
        if (!bytes.empty())
            memcpy(receive_->buffer.data, bytes.data(), bytes.size());
        receive_->cursor = static_cast<uint8_t*>(receive_->buffer.data);
        receive_->end = receive_->cursor + bytes.size();
        void* object = nullptr;
        return XdrObjectReceive(&object, xdr_, receive_, magic) ? object : nullptr;
    }

    XdrO* xdr_ = nullptr;
    XdrSendBufferO* send_ = nullptr;
    XdrReceiveBufferO* receive_ = nullptr;
};

TEST_F(XdrTest, FixedOpaqueAndShortAndHyperHaveTheirExactWireForm) {
    ASSERT_TRUE(define(kMagicA, 16, "n16;", "n16;"));
    ASSERT_TRUE(define(kMagicB, 8, "n5;", "n5;"));
    ASSERT_TRUE(define(kMagicC, 4, "i;", "hu;"));
    ASSERT_TRUE(define(kMagicD, 8, "I;", "I;"));

    auto* f16 = make<Fixed16>(kMagicA, "n16;");
    for (int i = 0; i < 16; ++i)
        f16->bytes[i] = uint8_t(i);
    EXPECT_EQ(encode(f16), Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    ObjRelease(&f16);

    auto* f5 = make<Fixed5>(kMagicB, "n5;");
    memcpy(f5->bytes, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    EXPECT_EQ(encode(f5), Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0}));
    ObjRelease(&f5);

    auto* shortWord = make<Word>(kMagicC, "i;");
    shortWord->value = 0xFFFF;
    EXPECT_EQ(encode(shortWord), Bytes({0, 0, 0xFF, 0xFF}));
    auto* back = static_cast<Word*>(decode({0, 0, 0xFF, 0xFF}, kMagicC));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value, 65535);
    ObjRelease(&back);
    ObjRelease(&shortWord);

    auto* hyper = make<Hyper>(kMagicD, "I;");
    hyper->value = (uint64_t(1) << 32) | 2;
    EXPECT_EQ(encode(hyper), Bytes({0, 0, 0, 1, 0, 0, 0, 2}));
    ObjRelease(&hyper);
}

TEST_F(XdrTest, SignedShortAndCharAreSignExtendedAndUnsignedOnesAreNot) {
    ASSERT_TRUE(define(kMagicA, 4, "i;", "h;"));
    ASSERT_TRUE(define(kMagicB, 4, "i;", "c;"));
    ASSERT_TRUE(define(kMagicC, 4, "i;", "cu;"));
    auto* minus = make<Word>(kMagicA, "i;");
    minus->value = -1;
    EXPECT_EQ(encode(minus), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    ObjRelease(&minus);
    struct Case {
        uint32_t magic;
        Bytes wire;
        int32_t value;
    } cases[] = {{kMagicA, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
                 {kMagicA, {0x12, 0x34, 0x80, 0x00}, -32768},
                 {kMagicB, {0, 0, 0, 0x80}, -128},
                 {kMagicC, {0, 0, 0, 0x80}, 128}};
    for (auto& c : cases) {
        auto* back = static_cast<Word*>(decode(c.wire, c.magic));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->value, c.value);
        ObjRelease(&back);
    }
}

TEST_F(XdrTest, AbsentStringsAndListsTravelEmptyAndComeBackEmpty) {
    auto* path = make<NdmpPathO>(NDMP_PATH_MAGIC, NDMP_PATH_FORMAT);
    EXPECT_EQ(encode(path), Bytes({0, 0, 0, 0}));
    auto* back = static_cast<NdmpPathO*>(decode({0, 0, 0, 0}, NDMP_PATH_MAGIC));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->path, nullptr);
    EXPECT_STREQ(back->path, "");
    ObjRelease(&back);
    ObjRelease(&path);

    auto* env = make<NdmpDataGetEnvReplyO>(NDMP_DATA_GET_ENV_REPLY_MAGIC, NDMP_DATA_GET_ENV_REPLY_FORMAT);
    env->error = 7;
    EXPECT_EQ(encode(env), Bytes({0, 0, 0, 7, 0, 0, 0, 0}));
    auto* envBack =
        static_cast<NdmpDataGetEnvReplyO*>(decode({0, 0, 0, 7, 0, 0, 0, 0}, NDMP_DATA_GET_ENV_REPLY_MAGIC));
    ASSERT_NE(envBack, nullptr);
    ASSERT_NE(envBack->env, nullptr);
    EXPECT_EQ(envBack->env->count, 0);
    ObjRelease(&envBack);
    ObjRelease(&env);
}

TEST_F(XdrTest, UnionTakesTheDefaultArmAndFailsWithoutOne) {
    // The file-name union of the tables has a DEFAULT arm.
    auto* name = make<NdmpFileNameO>(NDMP_FILE_NAME_MAGIC, NDMP_FILE_NAME_FORMAT);
    auto* path = make<NdmpPathO>(NDMP_PATH_MAGIC, NDMP_PATH_FORMAT);
    path->path = static_cast<char*>(MemAllocateFromPool(3, MemGetDefaultPoolId()));
    memcpy(path->path, "/a", 2);
    name->nameType = 7;
    name->name = path;
    Bytes wire = {0, 0, 0, 7, 0, 0, 0, 2, '/', 'a', 0, 0};
    EXPECT_EQ(encode(name), wire);
    auto* back = static_cast<NdmpFileNameO*>(decode(wire, NDMP_FILE_NAME_MAGIC));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->nameType, 7);
    ASSERT_TRUE(ObjCheckType(back->name, NDMP_PATH_MAGIC));
    EXPECT_STREQ(static_cast<NdmpPathO*>(back->name)->path, "/a");
    ObjRelease(&back);
    ObjRelease(&name);

    // Without DEFAULT, an unnamed discriminant fails the decode and yields nothing.
    ASSERT_TRUE(define(kMagicA, 16, "i;o;", "U0,NDMP_PATH:1,NDMP_NT_PATH;"));
    hvtest::StartRecordingTrace();
    EXPECT_EQ(decode({0, 0, 0, 7, 0, 0, 0, 0}, kMagicA), nullptr);
    EXPECT_TRUE(hvtest::Traced("Invalid discriminator '7'"));
    EXPECT_TRUE(hvtest::Traced("4 bytes in Xdr Receive Buffer"));

    // A NULL arm must hold no object; a record arm must hold its own kind.
    auto* u = make<Union>(kMagicA, "i;o;");
    u->type = 1;
    u->arm = make<NdmpPathO>(NDMP_PATH_MAGIC, NDMP_PATH_FORMAT);
    EXPECT_EQ(encode(u), Bytes({0xde, 0xad}));
    EXPECT_TRUE(hvtest::TracedStartingWith("Discriminator 1 does not match object"));
    u->type = 9;
    EXPECT_EQ(encode(u), Bytes({0xde, 0xad}));
    EXPECT_TRUE(hvtest::Traced("Invalid union discrminator 9"));
    ObjRelease(&u);
}

TEST_F(XdrTest, TemplateSizeIsCheckedAgainstTheStructure) {
    hvtest::StartRecordingTrace();
    EXPECT_TRUE(define(kMagicA, 24, "i;i;i;i;i;i;", "iu;iu;i;i;iu;i;"));
    hvtest::StartRecordingTrace();
    ObjTemplateT* t = nullptr;
    ObjTemplateCreateInternal(&t, 20, kMagicC, "i;i;i;i;i;", nullptr);
    EXPECT_FALSE(define(kMagicC, 20, "i;i;i;i;i;", "iu;iu;i;i;iu;i;"));
    EXPECT_TRUE(hvtest::Traced("Xdr Template Error, computed size 24 given 20 for \"iu;iu;i;i;iu;i;\""));
    EXPECT_TRUE(define(kMagicD, -1, "i;i;i;i;i;i;", "iu;iu;i;i;iu;i;"));

    // Pointers take 8 bytes here, so a string after a word is aligned as the core aligns it.
    EXPECT_TRUE(define(0xc8f0a005u, 16, "i;s;", "i;s;"));
    EXPECT_TRUE(
        define(0xc8f0a006u, 56, NDMP_TAPE_GET_STATE_REPLY_V3_FORMAT, "iu;i;iu;iu;iu;iu;iu;p;I;I;i;p;"));
}

TEST_F(XdrTest, FirstDefinitionOfAMagicWinsAndReferencesMustComeFirst) {
    ASSERT_TRUE(define(kMagicA, 4, "i;", "i;"));
    EXPECT_TRUE(define(kMagicA, 4, "i;", "hu;"));
    auto* w = make<Word>(kMagicA, "i;");
    w->value = 0x12345678;
    EXPECT_EQ(encode(w), Bytes({0x12, 0x34, 0x56, 0x78}));
    auto* back = static_cast<Word*>(decode({0x12, 0x34, 0x56, 0x78}, kMagicA));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value, 0x12345678); // read as "i", not as "hu"
    ObjRelease(&back);
    ObjRelease(&w);

    XdrDefinitionT forward[] = {{"FWD_OUTER", 8, kMagicB, "o;", "o FWD_INNER;"},
                                {"FWD_INNER", 4, kMagicC, "i;", "i;"},
                                {nullptr, 0, 0, nullptr, nullptr}};
    hvtest::StartRecordingTrace();
    EXPECT_EQ(XdrAddDefinitions(xdr_, forward), 0);
    EXPECT_TRUE(hvtest::Traced("Cannot find template for 'FWD_INNER;'"));
    EXPECT_TRUE(hvtest::Traced("Error Creating template"));
    XdrTemplateO* found = nullptr;
    EXPECT_EQ(XdrTemplateFind(&found, xdr_, kMagicB), 0);
    EXPECT_EQ(XdrTemplateFind(&found, xdr_, kMagicC), 0); // rows after the failure are not made
}

TEST_F(XdrTest, BadTemplateTextsFailWithTheirMessages) {
    struct Case {
        const char* text;
        const char* trace;
    } cases[] = {
        {"n;", "Failed to parse field size ';'"},
        {"n4:", "Failed to parse field size '4:'"},
        {"U0,NOSUCH;", "Unknown Object 'NOSUCH'"},
        {"U0 NDMP_PATH;", "Invalid element '0 NDMP_PATH'"},
        {"A NOSUCH;", "Failed to get array template 'NOSUCH;'"},
    };
    uint32_t magic = 0xc8f0a100u;
    for (auto& c : cases) {
        hvtest::StartRecordingTrace();
        EXPECT_FALSE(define(magic++, -1, "i;", c.text)) << c.text;
        EXPECT_TRUE(hvtest::Traced(c.trace)) << c.text;
        EXPECT_TRUE(hvtest::TracedStartingWith("Xdr Template Error, format error in <")) << c.text;
    }
    hvtest::StartRecordingTrace();
    EXPECT_TRUE(define(magic++, 4, "i;", "ix;"));
    EXPECT_TRUE(hvtest::Traced("Unknown component modifier 'x'"));
    EXPECT_TRUE(define(magic++, 4, "i;", "i;z;i;")); // the text ends at z; the size decides
    EXPECT_TRUE(hvtest::Traced("Invalid component z"));
}

TEST_F(XdrTest, ARecordCutShortYieldsNoObject) {
    hvtest::StartRecordingTrace();
    // A host-info reply whose second string says 8 bytes but only 4 follow.
    Bytes wire = {0, 0, 0, 0, 0, 0, 0, 1, 'h', 0, 0, 0, 0, 0, 0, 8, 'L', 'i', 'n', 'u'};
    EXPECT_EQ(decode(wire, NDMP_CONFIG_GET_HOST_INFO_REPLY_MAGIC), nullptr);
    EXPECT_TRUE(hvtest::Traced("Ran off the end of the record decoding object"));
    // A list count far beyond the record is refused before any item is made.
    hvtest::StartRecordingTrace();
    EXPECT_EQ(decode({0, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff}, NDMP_DATA_GET_ENV_REPLY_MAGIC), nullptr);
    EXPECT_TRUE(hvtest::Traced("Ran off the end of the record decoding object"));
    // A string length near 2^32 never turns into an allocation.
    EXPECT_EQ(decode({0xff, 0xff, 0xff, 0xfc, 'a', 0, 0, 0}, NDMP_PATH_MAGIC), nullptr);
    // Every prefix of a whole record fails cleanly.
    Bytes whole = {0, 0, 0, 0, 0, 0, 0,   1, 'h', 0, 0, 0, 0, 0, 0,   1,   'L', 0,
                   0, 0, 0, 0, 0, 1, '6', 0, 0,   0, 0, 0, 0, 2, 'i', 'd', 0,   0};
    void* ok = decode(whole, NDMP_CONFIG_GET_HOST_INFO_REPLY_MAGIC);
    ASSERT_NE(ok, nullptr);
    ObjRelease(&ok);
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_EQ(
            decode(Bytes(whole.begin(), whole.begin() + long(n)), NDMP_CONFIG_GET_HOST_INFO_REPLY_MAGIC),
            nullptr)
            << n;
}

TEST_F(XdrTest, UnknownKindsAndNonObjectsAreRefused) {
    hvtest::StartRecordingTrace();
    /* zeroed memory on both sides: an object's header stands in front of it, and what the
     * stack held there could pass for a magic */
    int64_t notAnObject[64] = {};
    EXPECT_EQ(XdrObjectSend(xdr_, send_, notAnObject + 32), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("Failed to read magic from object at "));
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    EXPECT_EQ(XdrObjectSend(xdr_, send_, list), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to find XDR template from object 'LIST'"));
    ObjRelease(&list);
    void* none = nullptr;
    EXPECT_EQ(XdrObjectReceive(&none, xdr_, receive_, 0xc8f0afffu), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to find XDR template from object "));
}

/* ---- python3's xdrlib judges the NDMP records ---- */

std::string hex(const Bytes& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

char* poolString(const char* text) {
    size_t n = strlen(text);
    auto* s = static_cast<char*>(MemAllocateFromPool(int64_t(n) + 1, MemGetDefaultPoolId()));
    memcpy(s, text, n);
    return s;
}

TEST_F(XdrTest, NdmpRecordsDecodeFieldForFieldWithPythonXdrlib) {
    // A server-info reply with two authentication types.
    auto* info = make<NdmpConfigGetServerInfoReplyO>(NDMP_CONFIG_GET_SERVER_INFO_REPLY_MAGIC,
                                                     NDMP_CONFIG_GET_SERVER_INFO_REPLY_FORMAT);
    info->vendorName = poolString("PublicDomain");
    info->productName = poolString("NDMJOB");
    info->revisionNumber = poolString("1.2.3");
    info->authType = ListNewFromPool(NDMP_AUTH_TYPE_MAGIC, MemGetDefaultPoolId());
    for (int32_t type : {1, 2}) {
        auto* t = make<NdmpAuthTypeO>(NDMP_AUTH_TYPE_MAGIC, NDMP_AUTH_TYPE_FORMAT);
        t->authType = type;
        ListPushLastItem(info->authType, &t);
    }
    Bytes serverInfo = encode(info);
    ObjRelease(&info);

    // A version 3 tape state with 64-bit counters past 2^32.
    auto* tape = make<NdmpTapeGetStateReplyV3O>(NDMP_TAPE_GET_STATE_REPLY_V3_MAGIC,
                                                NDMP_TAPE_GET_STATE_REPLY_V3_FORMAT);
    tape->invalid = 0x80000001u;
    tape->error = 0;
    tape->flags = 8;
    tape->fileNum = 3;
    tape->softErrors = 4;
    tape->blockSize = 65536;
    tape->blockno = 77;
    tape->totalSpace = 0x123456789aULL;
    tape->spaceRemain = 0xfedcba9876ULL;
    tape->partition = -2;
    Bytes tapeState = encode(tape);
    ObjRelease(&tape);

    // An MD5 authentication request: union arm 2.
    auto* auth = make<NdmpConnectClientAuthRequestO>(NDMP_CONNECT_CLIENT_AUTH_REQUEST_MAGIC,
                                                     NDMP_CONNECT_CLIENT_AUTH_REQUEST_FORMAT);
    auto* md5 = make<NdmpAuthMd5O>(NDMP_AUTH_MD5_MAGIC, NDMP_AUTH_MD5_FORMAT);
    md5->authId = poolString("ndmp");
    for (int i = 0; i < 16; ++i)
        md5->authDigest[i] = uint8_t(0xa0 + i);
    auth->authType = 2;
    auth->auth = md5;
    Bytes authBytes = encode(auth);
    ObjRelease(&auth);

    // A version 4 mover listen reply carrying a TCP address list with one environment pair.
    auto* listen = make<NdmpMoverListenReplyO>(NDMP_MOVER_LISTEN_REPLY_MAGIC, NDMP_MOVER_LISTEN_REPLY_FORMAT);
    listen->connectAddr = make<NdmpAddressO>(NDMP_ADDRESS_MAGIC, NDMP_ADDRESS_FORMAT);
    listen->connectAddr->addrType = 1;
    ListO* tcps = ListNewFromPool(NDMP_TCP_ADDRESS_MAGIC, MemGetDefaultPoolId());
    auto* tcp = make<NdmpTcpAddressO>(NDMP_TCP_ADDRESS_MAGIC, NDMP_TCP_ADDRESS_FORMAT);
    tcp->ipAddr = 0x7f000001u;
    tcp->port = 10001;
    tcp->addrEnv = ListNewFromPool(NDMP_PVAL_MAGIC, MemGetDefaultPoolId());
    auto* pair = make<NdmpPvalO>(NDMP_PVAL_MAGIC, NDMP_PVAL_FORMAT);
    pair->name = poolString("KEY");
    pair->value = poolString("value5");
    ListPushLastItem(tcp->addrEnv, &pair);
    ListPushLastItem(tcps, &tcp);
    listen->connectAddr->addr = tcps;
    Bytes listenBytes = encode(listen);
    ObjRelease(&listen);

    hvtest::TempHome home;
    std::string script = home.file("judge.py");
    std::ofstream(script) << R"(import sys, warnings
warnings.simplefilter('ignore')
import xdrlib
def u(h): return xdrlib.Unpacker(bytes.fromhex(h))
p = u(sys.argv[1])
print('server', p.unpack_int(), p.unpack_string().decode(), p.unpack_string().decode(),
      p.unpack_string().decode(), p.unpack_array(p.unpack_enum)); p.done()
p = u(sys.argv[2])
print('tape', p.unpack_uint(), p.unpack_int(), p.unpack_uint(), p.unpack_uint(), p.unpack_uint(),
      p.unpack_uint(), p.unpack_uint(), p.unpack_uhyper(), p.unpack_uhyper(), p.unpack_int()); p.done()
p = u(sys.argv[3])
print('auth', p.unpack_enum(), p.unpack_string().decode(), p.unpack_fopaque(16).hex()); p.done()
p = u(sys.argv[4])
def tcp():
    return (p.unpack_uint(), p.unpack_uint(), p.unpack_array(lambda: (p.unpack_string().decode(), p.unpack_string().decode())))
print('listen', p.unpack_int(), p.unpack_enum(), p.unpack_array(tcp)); p.done()
)";
    auto run = hvtest::RunProgram(
        "/usr/bin/python3", {script, hex(serverInfo), hex(tapeState), hex(authBytes), hex(listenBytes)});
    std::string out = run.out + run.err;
    EXPECT_EQ(out, "server 0 PublicDomain NDMJOB 1.2.3 [1, 2]\n"
                   "tape 2147483649 0 8 3 4 65536 77 78187493530 1094624909430 -2\n"
                   "auth 2 ndmp a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n"
                   "listen 0 1 [(2130706433, 10001, [('KEY', 'value5')])]\n");
}

TEST_F(XdrTest, PythonXdrlibPackedRecordsDecodeFieldForField) {
    std::string packed = hvtest::RunProgram("/usr/bin/python3", {"-W", "ignore", "-c", R"(
import xdrlib
p = xdrlib.Packer()
p.pack_enum(0); p.pack_uint(17); p.pack_string(b'reason text')
print(p.get_buffer().hex())
q = xdrlib.Packer()
q.pack_int(0)
def dev(name, caps):
    q.pack_string(name)
    q.pack_array(caps, lambda c: (q.pack_string(c[0]), q.pack_uint(c[1]), q.pack_array(c[2], lambda kv: (q.pack_string(kv[0]), q.pack_string(kv[1])))))
q.pack_array([(b'DLT', [(b'/dev/t0', 1, [(b'EXECUTE_CDB', b't')])]), (b'LTO', [])], lambda d: dev(*d))
print(q.get_buffer().hex())
)"})
                             .out;
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = packed.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(packed.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 2u) << packed;
    auto fromHex = [](const std::string& h) {
        Bytes b;
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            b.push_back(uint8_t(strtoul(h.substr(i, 2).c_str(), nullptr, 16)));
        return b;
    };
    auto* connected =
        static_cast<NdmpNotifyConnectedPostO*>(decode(fromHex(lines[0]), NDMP_NOTIFY_CONNECTED_POST_MAGIC));
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->reason, 0);
    EXPECT_EQ(connected->protocolVersion, 17u);
    EXPECT_STREQ(connected->textReason, "reason text");
    ObjRelease(&connected);

    auto* tapes = static_cast<NdmpConfigGetTapeInfoReplyO*>(
        decode(fromHex(lines[1]), NDMP_CONFIG_GET_TAPE_INFO_REPLY_MAGIC));
    ASSERT_NE(tapes, nullptr);
    ASSERT_EQ(tapes->tapeInfo->count, 2);
    auto* first = static_cast<NdmpDeviceInfoO*>(tapes->tapeInfo->first->item);
    EXPECT_STREQ(first->model, "DLT");
    ASSERT_EQ(first->caplist->count, 1);
    auto* cap = static_cast<NdmpDeviceCapabilityO*>(first->caplist->first->item);
    EXPECT_STREQ(cap->device, "/dev/t0");
    EXPECT_EQ(cap->attr, 1u);
    auto* kv = static_cast<NdmpPvalO*>(cap->capability->first->item);
    EXPECT_STREQ(kv->name, "EXECUTE_CDB");
    EXPECT_STREQ(kv->value, "t");
    EXPECT_EQ(static_cast<NdmpDeviceInfoO*>(tapes->tapeInfo->last->item)->caplist->count, 0);
    ObjRelease(&tapes);
}

TEST_F(XdrTest, EveryDefinitionRowMatchesItsKindAndItsStructure) {
    int rows = 0;
    for (const XdrDefinitionT* row = gNdmpXdrDefinitions; row->name != nullptr; ++row, ++rows) {
        XdrTemplateO* t = nullptr;
        ASSERT_TRUE(XdrTemplateFind(&t, xdr_, row->magic)) << row->name;
        EXPECT_STREQ(t->name, row->name);
        const ObjKindT* kind = ObjKindFind(row->magic);
        ASSERT_NE(kind, nullptr) << row->name;
        EXPECT_STREQ(kind->name, row->name);
        EXPECT_STREQ(kind->format, row->format);
        EXPECT_EQ(t->objTemplate->objectSize, row->size) << row->name;
    }
    EXPECT_EQ(rows, 115);
}

} // namespace
