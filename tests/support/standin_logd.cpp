/*
 * standin_logd - the log daemon stand-in (see standin_logd.h): the responder of the core's
 * log tests, keeping each record whole in a file instead of describing it.
 */
#include "standin_logd.h"

#include <stdio.h>
#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "hv/bytes.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

// Stores incoming log records in one file and turns such a file back into plain structs.
// ServeLogRecords sets this path before it serves, because the message handler is given none of
// its own. The handler appends a length and the raw bytes, and ReadLoggedRecords walks the same
// framing, so the two must change together.
std::string gFile; /* where the records go */

// A record is written only when its claimed size is positive and fits in the body's buffer;
// otherwise it is dropped, and the message still counts as handled.
int32_t keepRecord(MsgMessageO* message, void*) {
    const uint8_t* raw = LogGetRawImage(message->body);
    int32_t size = raw != nullptr ? LogGetRecordSize(message->body) : 0;
    auto* record = static_cast<LogdMessageO*>(message->body);
    if (raw != nullptr && size > 0 && size <= record->data.size) {
        // Opened and closed for each record, so its bytes have left the stdio buffer before the
        // next message is handled.
        if (FILE* out = fopen(gFile.c_str(), "ab")) {
            uint8_t length[4];
            hv::PutLe32(length, uint32_t(size));
            fwrite(length, 1, 4, out);
            fwrite(raw, 1, size_t(size), out);
            fclose(out);
        }
    }
    return eMsgWaitResultHandled;
}

// Copies the text and then frees it, so pass only memory the caller owns.
std::string take(char* text) {
    std::string out = text != nullptr ? text : "";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

} // namespace

int ServeLogRecords(const std::string& id, const std::string& file) {
    gFile = file;
    return ServeMessages(id.c_str(), "Log daemon stand-in", {{LOGD_LOG_MSG, keepRecord}},
                         [file] { AppendLine(file + ".notes", "ready " + std::to_string(ProcGetId())); });
}

std::vector<LoggedRecord> ReadLoggedRecords(const std::string& file) {
    std::vector<LoggedRecord> out;
    std::string bytes = ReadFile(file);
    // A 10-byte record moves the offset from 0 to 14. A zero length, or one running past the end,
    // stops the walk: a cut-off tail is dropped and the records before it are returned.
    for (size_t at = 0; at + 4 <= bytes.size();) {
        uint32_t size = hv::GetLe32(bytes.data() + at);
        if (size == 0 || at + 4 + size > bytes.size())
            break;
        LogdMessageO* record = nullptr;
        if (!ObjCreate(&record, LogdMessageO, LOGD_MESSAGE_MAGIC, LOGD_MESSAGE_FORMAT, MemGetDefaultPoolId()))
            break;
        record->data.data = MemAllocateFromPool(size, MemGetDefaultPoolId());
        record->data.size = int32_t(size);
        memcpy(record->data.data, bytes.data() + at + 4, size);
        LoggedRecord r;
        r.raw = bytes.substr(at + 4, size);
        r.logId = LogGetLogId(record);
        r.level = LogGetWarnLevel(record);
        r.hasSession = LogHasSessionId(record) == 1;
        if (r.hasSession)
            LogGetSessionId(record, &r.session);
        r.text = take(LogGetLogString(record, nullptr));
        out.push_back(r);
        ObjRelease(&record);
        at += 4 + size;
    }
    return out;
}

} // namespace hvtest
