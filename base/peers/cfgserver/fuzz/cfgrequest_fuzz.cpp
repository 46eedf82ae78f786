/*
 * NAME
 *      cfgrequest_fuzz - fuzz target of the configuration server's requests
 *
 * DESCRIPTION
 *      The input is the body of a CFG_SVR_CONFIG_REQUEST_MSG as another machine sends it (the
 *      object stream of a CFG_SVR_CONFIG_REQUEST). It is put in a packet, read back as the
 *      server reads its messages, and served by CfgSvrProcessConfigRequest in a home that
 *      knows the virtual client vm1 (with a configuration file, x.cfg, and the security and
 *      encryption settings that must never be served) and a second client vm2 without
 *      directory. Then:
 *
 *      - the request gets exactly one reply, and the reply can be written as the server
 *        sends it;
 *      - no reply carries the text of a file that may not be served (they all hold a marker,
 *        and a request that holds the marker itself is not judged by it);
 *      - nothing changes outside the served files of vm1: every other file of the home is as
 *        it was, and no file appears elsewhere (but the empty ".lck" files readers make).
 *
 *      The files of vm1 are written afresh before every input.
 */
#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/cfgsvr.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "fuzzsupport.h"
#include "messages/msgtypes.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char* kMarker = "NEVER-SERVED-7f3a";
constexpr const char* kVMachines =
    "[vm1]\nPlugin=oracle\nNetwork=10.0.0.9\nType=3\nClients=a\nPlugin Id=1\n\n"
    "[vm2]\nPlugin=oracle\nType=3\n\n";
constexpr const char* kServed =
    "[Drives]\na=1\nb=x,y\n\n[Empty]\n\n[Jobs]\nTimeout=5\n\n[List:Names]\nvalue=a,b\n\n";

std::string gHome;
std::string gServedDir;
std::map<std::string, std::string> gBefore; // every file but vm1's served ones: path -> content

std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* servedFile - a file of vm1 that requests may change (its locks and rewrites included) */
bool servedFile(const std::string& path) {
    if (path.rfind(gServedDir, 0) != 0)
        return false;
    std::string leaf = fs::path(path).filename().string();
    return leaf.rfind("security.cfg", 0) != 0 && leaf.rfind("encryption.cfg", 0) != 0;
}

std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(gHome)) {
        std::string path = entry.path().string();
        // Lock files are made by readers too, and stay by design.
        bool lock = entry.path().extension() == ".lck" && entry.file_size() == 0;
        if (entry.is_regular_file() && !lock && !servedFile(path) && path.rfind(gHome + "/tmp/", 0) != 0)
            files[path] = content(entry.path());
    }
    return files;
}

void ready() {
    if (!gHome.empty())
        return;
    gHome = FuzzStart();
    gServedDir = gHome + "/config/vmachines/vm1/";
    fs::create_directories(gServedDir);
    std::string secret = std::string("[Root]\nPassword=") + kMarker + "\n";
    FuzzCheck(FuzzWrite(gHome + "/config/vmachines.cfg", kVMachines));
    FuzzCheck(FuzzWrite(gServedDir + "security.cfg", secret));
    FuzzCheck(
        FuzzWrite(gServedDir + "encryption.cfg", std::string("[Client]\nPass Phrase=") + kMarker + "\n"));
    FuzzCheck(FuzzWrite(gHome + "/config/security.cfg", secret));
    FuzzCheck(FuzzWrite(gHome + "/config/x.cfg", secret));
    FuzzCheck(FuzzWrite(gHome + "/etc/x.cfg", secret));
    FuzzCheck(CfgSvrInitialize() == 1);
    gBefore = snapshot();
}

/* packetWith - a request packet from hostb's process 40 to the server, with this body */
MsgPacketO* packetWith(const uint8_t* body, size_t size) {
    size_t length = MSG_PACKET_BODY_OFFSET + size;
    Bytes bytes(length, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++)
            bytes[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    put(MSG_PACKET_ROUTING_OFFSET, CFG_SVR_PROCESS_ID);
    put(MSG_PACKET_LENGTH_OFFSET, uint32_t(length));
    put(MSG_PACKET_SOURCE_OFFSET, 7);
    put(MSG_PACKET_SOURCE_OFFSET + 4, 40);
    put(MSG_PACKET_DESTINATION_OFFSET, MSG_MACHINE_ID_LOCAL);
    put(MSG_PACKET_DESTINATION_OFFSET + 4, CFG_SVR_PROCESS_ID);
    put(MSG_PACKET_TYPE_OFFSET, CFG_SVR_CONFIG_REQUEST_MSG);
    put(MSG_PACKET_HEAD_SIZE, uint32_t(length - MSG_PACKET_HEAD_SIZE));
    put(MSG_PACKET_HEAD_SIZE + 4, CFG_SVR_CONFIG_REQUEST_MSG);
    memcpy(bytes.data() + MSG_PACKET_BODY_OFFSET, body, size);
    MsgPacketO* packet = nullptr;
    FuzzCheck(ObjCreateInternal(reinterpret_cast<void**>(&packet), int32_t(sizeof(MsgPacketO)),
                                MSG_PACKET_MAGIC, MSG_PACKET_FORMAT, nullptr, MemGetDefaultPoolId()) == 1);
    packet->data.data = MemAllocateFromPool(int64_t(length), MemGetDefaultPoolId());
    memcpy(packet->data.data, bytes.data(), length);
    packet->data.size = int32_t(length);
    return packet;
}

/* checkReply - the reply is written as the server sends it, and holds no marker unless the
 * request brought one itself (a reply echoes parts of its request) */
void checkReply(CfgSvrConfigReplyO* reply, bool requestHasMarker) {
    FuzzCheck(reply != nullptr);
    int32_t size = ObjSerializedSize(reply);
    FuzzCheck(size > 0);
    Bytes stream(static_cast<size_t>(size));
    FuzzCheck(ObjSerializeToMemorySized(reply, stream.data(), size) == size);
    std::string text(stream.begin(), stream.end());
    FuzzCheck(requestHasMarker || text.find(kMarker) == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ready();
    if (size == 0 || size > (1u << 16))
        return 0;
    FuzzCheck(FuzzWrite(gServedDir + "x.cfg", kServed));
    MsgPacketO* packet = packetWith(data, size);
    MsgMessageO* message = nullptr;
    if (MsgMessageFromPacket(&message, packet) == 1) {
        // As the server's handler: a body of another kind is answered all the same.
        CfgSvrConfigRequestO* request = nullptr;
        MsgGetObjectInternal(reinterpret_cast<void**>(&request), message, CFG_SVR_CONFIG_REQUEST_MAGIC);
        CfgSvrConfigReplyO* reply = nullptr;
        CfgSvrProcessConfigRequest(&reply, request);
        bool requestHasMarker = memmem(data, size, kMarker, strlen(kMarker)) != nullptr;
        checkReply(reply, requestHasMarker);
        ObjRelease(&reply);
        ObjRelease(&request);
    }
    ObjRelease(&message);
    ObjRelease(&packet);
    std::map<std::string, std::string> after = snapshot();
    if (after != gBefore) {
        for (const auto& [path, text] : after)
            if (gBefore.count(path) == 0 || gBefore[path] != text)
                fprintf(stderr, "changed or new: %s\n", path.c_str());
        for (const auto& [path, text] : gBefore)
            if (after.count(path) == 0)
                fprintf(stderr, "removed: %s\n", path.c_str());
    }
    FuzzCheck(after == gBefore);
    return 0;
}
