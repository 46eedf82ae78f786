/*
 * fakedevmgrsvc - the stand-in device manager started by the process manager for a task of
 * interface 25 (contract in fakedevmgrsvc.h): a drive whose medium is a directory of
 * segment files.
 */
#include "fakedevmgrsvc.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace hvtest {

namespace {

namespace fs = std::filesystem;

// readBlock tells the two ends apart with these: kFilemark where a closed segment ends,
// kBlankCheck where nothing more is recorded.
constexpr int32_t kBlankCheck = 269, kFilemark = 258;

// The medium lives wholly in its directory, and only the place of the drive (segment, offset) is
// kept in memory. File "0" holds the header, "N" a closed segment and "N.open" one not yet ended.
// Names with a leading dot are marks such as ".protected" and ".clean"; they are neither counted
// as used space nor erased with the data.
struct Drive {
    std::string home, name, notes, script;
    fs::path medium;
    int32_t segment = 0; /* where the drive stands */
    int64_t offset = 0;  /* bytes of the segment read */

    void note(const std::string& line) const { AppendLine(notes, line); }

    /* scripted - the value of a script line "KEY VALUE" (the last one wins), or fallback */
    int64_t scripted(const std::string& key, int64_t fallback) const {
        // The script is opened anew for each query, so a line appended while the service runs
        // counts from the next query on. A missing script gives the fallback, and lines that are
        // not a word followed by a number are skipped.
        std::ifstream in(script);
        std::string k;
        int64_t value = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            if (fields >> k >> value && k == key)
                fallback = value;
        }
        return fallback;
    }
    // INT64_MIN serves as the "no such line" mark, so a key scripted with the value 0 still counts
    // as present.
    bool hasScript(const std::string& key) const { return scripted(key, INT64_MIN) != INT64_MIN; }

    bool present() const { return fs::is_directory(medium); }
    fs::path file(int32_t n, bool open = false) const {
        return medium / (std::to_string(n) + (open ? ".open" : ""));
    }
    /* the segment's file and whether it is open, or an empty path */
    fs::path segmentFile(int32_t n, bool* open) const {
        *open = false;
        // The closed file wins if both names exist.
        if (fs::exists(file(n)))
            return file(n);
        *open = fs::exists(file(n, true));
        return *open ? file(n, true) : fs::path();
    }
    // Header and open segments count as used. With "capacity 1000", a header of 100 bytes and a
    // "1.open" of 300, the result is 600. Without a capacity line the medium holds 1 GiB.
    int64_t spaceLeft() const {
        int64_t used = 0;
        std::error_code e;
        for (auto& entry : fs::directory_iterator(medium, e))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                used += int64_t(entry.file_size());
        return scripted("capacity", int64_t(1) << 30) - used;
    }
};

std::string readAll(const fs::path& path) {
    return ReadFile(path.string());
}

// Also called for a medium without a header file: the requester then still learns the write
// protection and the media string, next to the blank check status.
void* header(const Drive& d, bool withData) {
    DevMgrHeaderO* h = nullptr;
    ObjCreate(&h, DevMgrHeaderO, DEVMGR_HEADER_MAGIC, DEVMGR_HEADER_FORMAT, MemGetDefaultPoolId());
    h->writeProtected = fs::exists(d.medium / ".protected") ? 1 : 0;
    h->mediaString = StrDuplicateIntoPool("FAKE TAPE", MemGetDefaultPoolId());
    if (withData) {
        std::string bytes = readAll(d.file(0));
        h->lengthRead = int32_t(bytes.size());
        if (!bytes.empty()) {
            // The bytes are copied into pool memory because the local string is gone before the
            // reply is sent.
            h->data.data = MemAllocateFromPool(int64_t(bytes.size()), MemGetDefaultPoolId());
            memcpy(h->data.data, bytes.data(), bytes.size());
            h->data.size = int32_t(bytes.size());
        }
    }
    return h;
}

void* checkResult() {
    DevMgrCheckMediaResultO* r = nullptr;
    ObjCreate(&r, DevMgrCheckMediaResultO, DEVMGR_CHECK_MEDIA_RESULT_MAGIC, DEVMGR_CHECK_MEDIA_RESULT_FORMAT,
              MemGetDefaultPoolId());
    r->mediaKind = DEV_MEDIA_KIND_TAPE;
    return r;
}

void* writeHeader(Drive& d, void* body) {
    // The body is checked before anything is erased: a wrong object leaves the medium as it was,
    // and the null result becomes DEV_FAILED in serve.
    auto* h = ObjCheckType(body, DEVMGR_HEADER_MAGIC) ? static_cast<DevMgrHeaderO*>(body) : nullptr;
    if (h == nullptr)
        return nullptr;
    std::error_code e;
    // A new header starts the medium afresh, so the old header and all segments go, open ones too.
    for (auto& entry : fs::directory_iterator(d.medium, e))
        if (entry.path().filename().string()[0] != '.')
            fs::remove(entry.path(), e);
    WriteFile(d.file(0).string(), std::string(static_cast<const char*>(h->data.data), size_t(h->data.size)));
    d.segment = 1;
    d.offset = 0;
    DevMgrDataTransferCompleteO* done = nullptr;
    ObjCreate(&done, DevMgrDataTransferCompleteO, DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC,
              DEVMGR_DATA_TRANSFER_COMPLETE_FORMAT, MemGetDefaultPoolId());
    // Measured after the header is written, so its bytes are already taken off.
    done->first = d.spaceLeft();
    done->third = 1;
    return done;
}

// Hands out at most the requested number of bytes and moves the offset on. A closed segment of
// 10000 bytes read in blocks of 4096 gives 4096, 4096 and 1808, then a filemark, and the next read
// starts on the following segment. The result is set only when the status is 0.
int32_t readBlock(Drive& d, void* body, void** result) {
    bool open = false;
    fs::path path = d.segmentFile(d.segment, &open);
    if (path.empty())
        return kBlankCheck;
    std::error_code e;
    // The length is taken at each read, so an open segment that has grown since the last one
    // yields its new bytes.
    int64_t length = int64_t(fs::file_size(path, e));
    if (d.offset >= length) {
        // The end of an open segment is not a filemark, and the place stays put, so a later read
        // can go on from the same offset.
        if (open)
            return kBlankCheck;
        // Reporting the filemark also steps over it; without this the drive would report the same
        // filemark forever.
        d.segment += 1;
        d.offset = 0;
        return kFilemark;
    }
    int64_t size = std::min<int64_t>(ObjGetInteger(body), length - d.offset);
    DevMgrReadBlockReturnO* r = nullptr;
    ObjCreate(&r, DevMgrReadBlockReturnO, DEVMGR_READ_BLOCK_RETURN_MAGIC, DEVMGR_READ_BLOCK_RETURN_FORMAT,
              MemGetDefaultPoolId());
    r->success = 1;
    r->data.data = MemAllocateFromPool(size, MemGetDefaultPoolId());
    std::ifstream in(path, std::ios::binary);
    in.seekg(d.offset);
    in.read(static_cast<char*>(r->data.data), size);
    r->data.size = int32_t(size);
    d.offset += size;
    *result = r;
    return 0;
}

/* serve - the status of the request and its result object */
int32_t serve(Drive& d, int32_t type, void* body, void** result) {
    bool open = false;
    switch (type) {
    case DEVMGR_CHECK_MEDIA_MSG:
        // This test comes first because the cleaning mark lies inside the medium's directory.
        if (!d.present())
            return DEV_NO_MEDIA;
        if (fs::exists(d.medium / ".clean"))
            return DEV_CLEANING_MEDIA;
        *result = checkResult();
        return DEV_MEDIA_PRESENT;
    case DEVMGR_READ_HEADER_MSG:
        // Reading the header rewinds the drive to the start of the first segment, even when the
        // medium turns out to be blank.
        d.segment = 1;
        d.offset = 0;
        *result = header(d, fs::exists(d.file(0)));
        return fs::exists(d.file(0)) ? 0 : kBlankCheck;
    case DEVMGR_WRITE_HEADER_MSG:
        *result = writeHeader(d, body);
        return *result != nullptr ? 0 : DEV_FAILED;
    case DEVMGR_POSITION_MEDIA_MSG:
        // With files "0", "1" and "2", position 3 is accepted because 2 is closed, while 4 is a
        // blank check. With "2.open" in place of "2", position 3 is refused as well. The place
        // moves even on a refusal, so a read after it finds a blank check too.
        d.segment = ObjGetInteger(body);
        d.offset = 0;
        /* a segment there, or the one after the last closed segment, where writing goes on */
        if (d.segmentFile(d.segment, &open).empty() && (d.segment < 1 || !fs::exists(d.file(d.segment - 1))))
            return kBlankCheck;
        *result = ObjInt64New(d.spaceLeft());
        return 0;
    case DEVMGR_READ_BLOCK_MSG:
        return readBlock(d, body, result);
    case DEVMGR_WRITE_END_SEGMENT_MSG:
        // Dropping ".open" closes every open segment up to the current one. From then on its end
        // reads as a filemark and the position after it is accepted.
        for (int32_t n = 1; n <= d.segment; ++n)
            if (fs::exists(d.file(n, true)))
                fs::rename(d.file(n, true), d.file(n));
        *result = ObjUInt64New(uint64_t(d.spaceLeft()));
        return 0;
    // Other requests succeed with no result object.
    default:
        return 0;
    }
}

void answer(Drive& d, MsgMessageO* message, DevMgrRequestHeaderO* request) {
    void* result = nullptr;
    int32_t status = 0;
    std::string key = std::to_string(message->type);
    // A script line whose key is the message type, such as "TYPE 7", makes 7 the status. serve is
    // then not called, so neither the medium nor the drive's place changes and the reply has no
    // result.
    if (d.hasScript(key))
        status = int32_t(d.scripted(key, 0));
    else
        status = serve(d, message->type, request->body, &result);
    DevMgrReturnO* reply = nullptr;
    ObjCreate(&reply, DevMgrReturnO, DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT, MemGetDefaultPoolId());
    reply->batchId = request->batchId;
    reply->status = status;
    reply->text = StrDuplicateIntoPool("fake drive", MemGetDefaultPoolId());
    reply->result = result;
    // The reply type is the request type plus one, which holds the requests served here to that
    // numbering.
    MsgSendReply(message, message->type + 1, reply);
    ObjRelease(&reply);
}

// Writes one line "option CATEGORY:TITLE KEYWORD VALUE" per key, with missing parts left empty.
// List items that are not stanzas are skipped.
void noteOptions(const Drive& d, const DevMgrDevFdO* devFd) {
    for (ListNodeO* n = devFd->oOptions != nullptr ? devFd->oOptions->first : nullptr; n != nullptr;
         n = n->next) {
        StnzT* s = ObjGetStanza(n->item);
        if (s == nullptr)
            continue;
        for (int32_t k = 0; k < s->keyCount; ++k) {
            StnzKeyT* key = s->keys[k];
            if (key == nullptr)
                continue;
            const char* value = StnzKeyValue(key, 1);
            d.note(std::string("option ") + (s->category != nullptr ? s->category : "") + ":" +
                   (s->title != nullptr ? s->title : "") + " " + key->keyword + " " +
                   (value != nullptr ? value : ""));
        }
    }
}

} // namespace

// Only builds the path. A drive whose directory does not exist reports no media.
std::string FakeMediumDir(const std::string& home, const std::string& drive) {
    return home + "/media/" + drive;
}

// Since the last line for a key wins, appending overrides an earlier setting. The drive name must
// equal the one in the task, or the service reads another file.
void ScriptFakeDevice(const std::string& home, const std::string& drive, const std::string& line) {
    AppendLine(home + "/" + drive + ".devscript", line);
}

// Joins the machine, waits up to 60 seconds for its task, reports to the requester and then
// answers requests. Returns 10 when joining fails, 11 without HVHOME or a usable task, and 0
// otherwise, also when the time runs out.
int RunFakeDevMgrService(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Fake device manager",
                            PROC_TAG_END))
        return 10;
    const char* home = getenv("HVHOME");
    MsgMessageO* task = AwaitMessage(PMGR_TASK_MSG, std::chrono::seconds(60));
    auto* taskBody = task != nullptr && ObjCheckType(task->body, PMGR_TASK_EXT_MAGIC)
                         ? static_cast<PmgrTaskExtO*>(task->body)
                         : nullptr;
    auto* devFd = taskBody != nullptr && ObjCheckType(taskBody->taskData, DEVMGR_DEVFD_MAGIC)
                      ? static_cast<DevMgrDevFdO*>(taskBody->taskData)
                      : nullptr;
    if (home == nullptr || taskBody == nullptr) {
        ObjRelease(&task);
        return 11;
    }
    Drive d;
    d.home = home;
    d.name =
        devFd != nullptr && devFd->pszName != nullptr ? devFd->pszName : "ndmp"; /* an NDMP master has none */
    d.notes = d.home + "/" + d.name + ".devsvc";
    d.script = d.home + "/" + d.name + ".devscript";
    d.medium = FakeMediumDir(d.home, d.name);
    d.note("task " + std::to_string(taskBody->interfaceType) + " " + std::to_string(taskBody->taskId));
    if (devFd != nullptr)
        noteOptions(d, devFd);
    MsgAddressO* requester = taskBody->requester;
    // The address comes from the task, which is released before the loop, so it needs a reference
    // of its own.
    ObjIncRefCount(requester);
    // The notice asked for here is what ends the loop when the requester dies.
    ProcInformOnDeath(requester);
    DevMgrReturnO* have = nullptr;
    ObjCreate(&have, DevMgrReturnO, DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT, MemGetDefaultPoolId());
    have->batchId = taskBody->taskId;
    have->status = int32_t(d.scripted("havetask", 0));
    have->result = ObjIntegerNew(int32_t(d.scripted("version", 6)));
    MsgSendObject(requester, DEVMGR_HAVE_TASK_MSG, have);
    ObjRelease(&have);
    // taskBody and devFd must not be used past this point; what the loop needs has been copied
    // into the Drive.
    ObjRelease(&task);

    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool stop = false;
    while (!stop && std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* limit = nullptr;
        // The limit on each wait lets the loop look at its deadline even when no message arrives.
        TimeCreateAndSetTimeout(&limit, 1, 0);
        MsgMessageO* message = nullptr;
        if (MsgReceive(&message, limit) == 1 && message != nullptr) {
            if (message->type == PMGR_KILL_YOURSELF_MSG || message->type == PMGR_PROCESS_DIED_MSG) {
                d.note(std::to_string(message->type));
                stop = true;
            } else if (message->type == MSG_PING_MSG) {
                // Pings are answered but not noted, so they do not show up among the requests in
                // the notes.
                MsgPong(message);
            } else if (ObjCheckType(message->body, DEVMGR_REQUEST_HEADER_MAGIC)) {
                // Noted before it is answered, so the notes keep the order in which requests were
                // taken.
                d.note(std::to_string(message->type));
                answer(d, message, static_cast<DevMgrRequestHeaderO*>(message->body));
            }
        }
        ObjRelease(&message);
        ObjRelease(&limit);
    }
    ObjRelease(&requester);
    ProcCleanup(0);
    return 0;
}

void ServeFakeDevMgrRole() {
    Role role = PlayedRole();
    // Returns at once for any other role. For its own, the process ends here with the service's
    // status, and _exit skips exit handlers and static destructors.
    if (role.name == "fakedevsvc")
        _exit(RunFakeDevMgrService(role.id));
}

} // namespace hvtest
