/*
 * NAME
 *      standin_reportsdb - a stand-in reports database manager serving s-record blocks
 *
 * DESCRIPTION
 *      Rows are a pure function of the seed and the row number, so a test computes what it
 *      expects without asking. A block file is the block info followed by the table's
 *      s-records, each with its 4-byte TIME index in front of the serialised record. A
 *      damaged record keeps its length and index and has its body bytes inverted.
 */
#include "standin_reportsdb.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "standin_knobs.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/reptabfetch.h"
#include "reports/reptabprov.h"
#include "reports/repvalues.h"

namespace hvtest {
namespace {

// Plays a process that owns one table of generated rows and hands it out as files prepared at
// start. RunStandinReportsDb writes the block files, installs the message handlers, reports ready
// and registers the table; from then on the handlers do the work. A requester's task is answered
// with the fields and a description, and a start message repeating that description begins a send
// that draws its file paths from nextFile. The home directory and the block count are process-wide
// and must be set before a handler runs.
constexpr const char* kTable = "Stored";
constexpr const char* kDescription = "repdb:Stored";

// Empty until RunStandinReportsDb fills it, so it has to be set before the first knob lookup or
// note, both of which build their paths from it.
std::string& home() {
    static std::string value;
    return value;
}

// Overwritten by writeBlocks and read by nextFile, so a send offers as many files as this run laid
// down, even if an earlier run left higher-numbered ones in the directory.
int32_t& blockCount() {
    static int32_t value = 2;
    return value;
}

std::vector<std::string> knob(const std::string& keyword) {
    return KnobWords(home() + "/repdb.knobs", keyword);
}

// Uses the first word after the keyword; a word that is not a number becomes 0 through atoi, not
// the default.
int32_t knobNumber(const std::string& keyword, int32_t dflt) {
    std::vector<std::string> v = knob(keyword);
    return v.empty() ? dflt : atoi(v[0].c_str());
}

void note(const std::string& line) {
    AppendLine(home() + "/repdb.rec", line);
}

std::string blockPath(int32_t n) {
    return home() + "/repdb/block" + std::to_string(n) + ".srec";
}

/* recordOf - the REP_RECORD of one row */
RepRecordO* recordOf(ListO* fields, const std::string& row) {
    RepRecordO* record = RepMakeBlankRecord(fields, REP_STATE_NORMAL);
    if (record == nullptr)
        return nullptr;
    std::istringstream in(row);
    ListNodeO* valueNode = record->values->first;
    for (ListNodeO* node = fields->first; node != nullptr && valueNode != nullptr;
         node = node->next, valueNode = valueNode->next) {
        std::string part;
        std::getline(in, part, '|');
        auto* field = static_cast<RepRecordFieldO*>(valueNode->item);
        // The old value is released before the pointer is overwritten by the encoded one.
        ObjRelease(&field->value);
        RepEncodeData(&field->value, part.c_str(), static_cast<RepFieldO*>(node->item)->type);
        field->state = REP_STATE_NORMAL;
    }
    return record;
}

/* writeBlocks - the table as block files, rows split evenly between them */
bool writeBlocks() {
    mkdir((home() + "/repdb").c_str(), 0755);
    const int32_t count = knobNumber("count", 300);
    const int32_t seed = knobNumber("seed", 5);
    // At least one block, which also keeps the division below away from zero.
    blockCount() = std::max(1, knobNumber("blocks", 2));
    std::vector<std::string> damage = knob("damage-outside");
    ListO* fields = StoredFields();
    void* info = nullptr;
    int32_t infoSize = 0;
    // These bytes are made once and repeated at the head of each block file.
    if (RepSRecordsInfoBytes(&info, &infoSize, kTable, fields) != 1)
        return false;
    // Rounded up so that no row is left over: 5 rows in 2 blocks give (5 + 1) / 2 = 3, so block 0
    // holds rows 0 to 2 and block 1 rows 3 and 4. With more blocks than rows, the last files hold
    // the block info alone.
    const int32_t perBlock = (count + blockCount() - 1) / blockCount();
    for (int32_t b = 0; b < blockCount(); b++) {
        std::ofstream out(blockPath(b), std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(info), infoSize);
        for (int32_t i = b * perBlock; i < std::min(count, (b + 1) * perBlock); i++) {
            RepRecordO* record = recordOf(fields, StoredRow(seed, i));
            const int32_t time = StoredTime(i);
            // Lowest byte first, whatever the host's byte order: 1700000000 is 0x6553F100 and is
            // stored as 00 F1 53 65.
            uint8_t index[4] = {uint8_t(time), uint8_t(time >> 8), uint8_t(time >> 16), uint8_t(time >> 24)};
            void* bytes = nullptr;
            int32_t size = 0;
            if (record == nullptr || RepSRecordsRecordBytes(&bytes, &size, record, index) != 1)
                return false;
            // Damage needs both bounds, which themselves count as inside. It is applied after
            // serialising and starts at byte 8, past the length and the index, so the record can
            // still be stepped over and selected by time.
            if (damage.size() == 2 && (time < atoi(damage[0].c_str()) || time > atoi(damage[1].c_str())))
                for (int32_t k = 8; k < size; k++)
                    static_cast<uint8_t*>(bytes)[k] ^= 0xff;
            out.write(static_cast<const char*>(bytes), size);
            MemFree(&bytes);
            ObjRelease(&record);
        }
    }
    MemFree(&info);
    ObjRelease(&fields);
    return true;
}

// The entry names this machine and process as the table's source and marks TIME, by its type, as
// the index. The result of the registration goes into the record file.
void registerTable() {
    ListO* infos = ListNewFromPool(REP_TABLE_INFO_MAGIC, MemGetDefaultPoolId());
    RepTableInfoO* info = nullptr;
    if (ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId()) !=
        1)
        return;
    info->name = StrDuplicateIntoPool(kTable, MemGetDefaultPoolId());
    info->process = StrDuplicateIntoPool("Reports DB Manager", MemGetDefaultPoolId());
    info->machine = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    info->serialised = 1;
    info->indexed = 1;
    info->indexType = REP_TYPE_SYSTIME;
    ListPushLastItem(infos, &info);
    note("registered " + std::to_string(RepRegisterTablesFromInfos(infos, SysLocalMachineName())));
    ObjRelease(&infos);
}

// On refusal the table and description stay unset and the flag alone tells the requester.
void answer(MsgAddressO* requester, bool available) {
    LibRepSendTableO* reply = nullptr;
    if (ObjCreate(&reply, LibRepSendTableO, LIB_REP_SEND_TABLE_MAGIC, LIB_REP_SEND_TABLE_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return;
    reply->success = available ? 1 : 0;
    if (available) {
        RepTableO* table = nullptr;
        ObjCreate(&table, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId());
        table->name = StrDuplicateIntoPool(kTable, MemGetDefaultPoolId());
        table->fields = StoredFields();
        // The record list is left empty, because the rows travel later in the block files.
        table->records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
        reply->table = table;
        reply->description = ObjStringNew(kDescription);
    }
    MsgSendObject(requester, LIB_REP_SEND_TABLE_MSG, reply);
    ObjRelease(&reply);
}

/* answerFields - the field list of a field-list task (interface 22) */
void answerFields(PmgrTaskExtO* task) {
    auto* get = static_cast<LibRepGetTableFieldsO*>(task->taskData);
    const char* table =
        ObjCheckType(get, LIB_REP_GET_TABLE_FIELDS_MAGIC) && get->table != nullptr ? get->table : "-";
    const bool known = StrCompareNoCase(table, kTable) == 0;
    const bool allowed = MsgIsLocalMachine(task->requester) == 1 || knobNumber("remote", 0) == 1;
    note(std::string(known && allowed ? "fields " : "refused fields ") + table);
    LibRepSendTableFieldsO* reply = nullptr;
    if (ObjCreate(&reply, LibRepSendTableFieldsO, LIB_REP_SEND_TABLE_FIELDS_MAGIC,
                  LIB_REP_SEND_TABLE_FIELDS_FORMAT, MemGetDefaultPoolId()) != 1)
        return;
    reply->table = StrDuplicateIntoPool(table, MemGetDefaultPoolId());
    reply->success = known && allowed ? 1 : 0;
    if (reply->success)
        reply->fields = StoredFields();
    MsgSendObject(task->requester, LIB_REP_SEND_TABLE_FIELDS_MSG, reply);
    ObjRelease(&reply);
}

// Accepts both task kinds and leaves other bodies to further handlers. Field-list tasks branch off
// first; a task of another interface, or one without a requester, is consumed with no answer and
// no note.
int32_t onTask(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) && !ObjCheckType(task, PMGR_TASK_MAGIC))
        return eMsgWaitResultNotHandled;
    if (task->interfaceType == PROC_INTERFACE_GET_TABLE_FIELDS && task->requester != nullptr) {
        answerFields(task);
        return eMsgWaitResultHandled;
    }
    auto* get = static_cast<LibRepGetTableO*>(task->taskData);
    if (task->interfaceType != PROC_INTERFACE_GET_TABLE || task->requester == nullptr)
        return eMsgWaitResultHandled;
    const bool known = ObjCheckType(get, LIB_REP_GET_TABLE_MAGIC) && get->table != nullptr &&
                       StrCompareNoCase(get->table, kTable) == 0;
    // The knob is looked up at each task from another machine, while a local requester passes
    // without it.
    const bool allowed = MsgIsLocalMachine(task->requester) == 1 || knobNumber("remote", 0) == 1;
    if (!known || !allowed)
        note(std::string("refused ") +
             (ObjCheckType(get, LIB_REP_GET_TABLE_MAGIC) && get->table != nullptr ? get->table : "-"));
    answer(task->requester, known && allowed);
    return eMsgWaitResultHandled;
}

// The position lives in the cookie, not in a static, so each send counts through the files on its
// own. With 2 blocks the calls give block0, block1 and then 4 with no name set.
int32_t nextFile(char** name, void* cookie) {
    auto* next = static_cast<ObjIntegerO*>(cookie);
    if (next->value >= blockCount())
        return 4;
    *name = StrDuplicateIntoPool(blockPath(next->value++).c_str(), MemGetDefaultPoolId());
    return 1;
}

void onSent(int32_t success, void*) {
    note("sent " + std::to_string(success));
}

int32_t onStart(MsgMessageO* message, void*) {
    auto* start = static_cast<LibRepStartSRecSendO*>(message->body);
    // The type checks come before the string is read. The description must match exactly, case
    // included, since it is what ties this message to an earlier answer.
    if (!ObjCheckType(start, LIB_REP_START_SREC_SEND_MAGIC) ||
        !ObjCheckType(start->description, OBJ_STRING_MAGIC) ||
        strcmp(ObjGetString(start->description), kDescription) != 0 || message->source == nullptr) {
        note("start refused");
        return eMsgWaitResultHandled;
    }
    note("start");
    // A fresh counter for each start message makes a repeated request begin again at block 0.
    ObjIntegerO* next = ObjIntegerNew(0);
    if (RepInitSRecordsSend(message->source, nextFile, onSent, next) != 1)
        note("start failed");
    ObjRelease(&next);
    return eMsgWaitResultHandled;
}

} // namespace

// The section ends in a blank line, so further sections can be appended directly.
std::string StandinReportsDbProgram(const std::string& script) {
    return "[Reports DB Manager]\nunix=" + script + "\n\n";
}

std::string StandinReportsDbStartOfDay() {
    return "[Start of Day:Reports DB Manager]\nRun Order=1\nRun on Server=true\nRun on Client=true\nWait for "
           "Ready=true\nOptional=false\n\n";
}

// Integer division pairs the rows: 0 and 1 get 1700000000, 2 and 3 get 1700000060. Times never
// fall as i grows, which keeps the blocks in index order.
int32_t StoredTime(int32_t i) {
    return 1700000000 + (i / 2) * 60;
}

// Mixes seed and row number in unsigned arithmetic, where overflow wraps and is well defined, so
// the same pair always gives the same row. Seed 0 and row 0 hash to 0 and give "1700000000|s0|0".
// NAME runs from s0 to s9999 and SIZE from 0 to 999.
std::string StoredRow(int32_t seed, int32_t i) {
    uint32_t h = uint32_t(seed) * 2246822519u ^ uint32_t(i) * 3266489917u;
    h ^= h >> 15;
    return std::to_string(StoredTime(i)) + "|s" + std::to_string(h % 10000) + "|" +
           std::to_string((h >> 9) % 1000);
}

// Builds a new list at each call, which the caller must release or hand on. The order has to match
// the parts of StoredRow, because recordOf pairs them by position. If a field cannot be created,
// the list comes back shorter.
ListO* StoredFields() {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (auto [name, type] : {std::pair{"TIME", REP_TYPE_SYSTIME}, std::pair{"NAME", REP_TYPE_STRING},
                              std::pair{"SIZE", REP_TYPE_INTEGER}}) {
        RepFieldO* f = nullptr;
        if (ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()) != 1)
            break;
        f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        f->niceName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        f->type = type;
        f->characters = 10;
        f->nameLength = int32_t(strlen(name));
        ListPushLastItem(list, &f);
    }
    return list;
}

int RunStandinReportsDb(const std::string& id) {
    const char* dir = getenv("HVHOME");
    home() = dir != nullptr ? dir : ".";
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE,
                            "Stand-in reports database manager", PROC_TAG_TRACE_FILE, "standin-repdb.log",
                            PROC_TAG_END))
        return 10;
    // The files are written before the table is registered, so they are in place when the first
    // requester learns of it. A failure is noted and the program carries on.
    if (!writeBlocks())
        note("blocks failed");
    // Both handlers are in place before the ready signal and the registration, either of which may
    // bring messages.
    MsgWaitAddHandler(PMGR_TASK_MSG, onTask, nullptr);
    MsgWaitAddHandler(LIB_REP_START_SREC_SEND_MSG, onStart, nullptr);
    ProcSendSODReady(1);
    registerTable();
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 600, 0);
    // The callback never reports completion, so the process goes on serving until the limit ends
    // the wait.
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
