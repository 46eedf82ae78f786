/*
 * NAME
 *      storedtable - the table "Stored" put into the real reports database manager's store
 *      Test tooling, a fixture.
 *
 * DESCRIPTION
 *      Rows are a pure function of the seed and the row number, so a test computes what it
 *      expects without asking. A damaged record has the bytes of its serialised body
 *      inverted behind its length and index.
 */
#include "storedtable.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <sstream>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hvtest.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/reptabprov.h"
#include "reports/repvalues.h"
#include "repdbmanager/rdbfiles.h"
#include "repdbmanager/rdbstore.h"
#include "repdbmanager/repdbmngr.h"

namespace hvtest {
namespace {

constexpr const char* kTable = "Stored";

/* fieldList - TIME, NAME, SIZE; TIME the primary index when asked */
ListO* fieldList(bool indexed) {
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
        f->primaryIndex = indexed && type == REP_TYPE_SYSTIME ? 1 : 0;
        ListPushLastItem(list, &f);
    }
    return list;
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
        ObjRelease(&field->value);
        RepEncodeData(&field->value, part.c_str(), static_cast<RepFieldO*>(node->item)->type);
        field->state = REP_STATE_NORMAL;
    }
    return record;
}

int32_t wallClock(int32_t* out) {
    *out = int32_t(time(nullptr));
    return 1;
}

int32_t noRegistration(ListO*, const char*) {
    return 1;
}

/* imageOf - the s-record image of row i, damaged where the table description asks for it */
std::string imageOf(ListO* fields, const StoredTableSpec& spec, int32_t i) {
    RepRecordO* record = recordOf(fields, StoredRow(spec.seed, i));
    const int32_t time = StoredTime(i);
    uint8_t index[4] = {uint8_t(time), uint8_t(time >> 8), uint8_t(time >> 16), uint8_t(time >> 24)};
    void* bytes = nullptr;
    int32_t size = 0;
    std::string image;
    if (record != nullptr && RepSRecordsRecordBytes(&bytes, &size, record, index) == 1) {
        if (spec.damage && (time < spec.low || time > spec.high))
            for (int32_t k = 8; k < size; k++)
                static_cast<uint8_t*>(bytes)[k] ^= 0xff;
        image.assign(static_cast<char*>(bytes), size_t(size));
    }
    MemFree(&bytes);
    ObjRelease(&record);
    return image;
}

/* pendingTransaction - the rows after count as a ready transaction file of the table */
bool pendingTransaction(ListO* fields, const StoredTableSpec& spec) {
    void* header = nullptr;
    int32_t headerSize = 0;
    if (RepSRecordsInfoBytes(&header, &headerSize, kTable, fields) != 1)
        return false;
    std::string content(static_cast<char*>(header), size_t(headerSize));
    MemFree(&header);
    for (int32_t i = spec.count; i < spec.count + spec.pending; i++) {
        const std::string image = imageOf(fields, spec, i);
        if (image.empty())
            return false;
        content += image;
    }
    RdbTransactionO* transaction = nullptr;
    if (RDBGetTransactionFile(&transaction, kTable) != 1)
        return false;
    WriteFile(static_cast<RdbWriteTransactionFileO*>(transaction->payload)->path, content);
    return RDBTransactionFileReady(&transaction, kTable) == 1;
}

/* seed - the table in the store of the home, in one storage run of this process */
bool seed(const std::string& home, const StoredTableSpec& spec) {
    mkdir((home + "/db").c_str(), 0700);
    mkdir((home + "/reports").c_str(), 0755);
    mkdir((home + "/reports/dbmgr").c_str(), 0755);
    mkdir((home + "/reports/dbmgr/tables").c_str(), 0755);
    RDBSetDatabaseDir((home + "/reports/dbmgr").c_str());
    RDBSetTimeSource(wallClock);
    RDBSetTableRegistrar(noRegistration);
    RDBSetTransactionApplier(nullptr);
    if (RDBStorageInit() != 1)
        return false;
    RDBSetRecordsPerStorageFile(spec.perFile);
    ListO* fields = fieldList(true);
    RdbStoringContextO* run = nullptr;
    bool ok = RDBBeginRecordStorage(&run, kTable, fields) == 1;
    for (int32_t i = 0; ok && i < spec.count; i++) {
        const std::string image = imageOf(fields, spec, i);
        ok = !image.empty() && RDBStoreRecord(run, image.data(), int32_t(image.size())) == 1;
    }
    if (run != nullptr)
        RDBEndRecordStorage(&run);
    if (ok && spec.pending > 0)
        ok = pendingTransaction(fields, spec);
    ObjRelease(&fields);
    RDBStorageShutdown();
    return ok;
}

} // namespace

/* SeedStoredTable - the table in the store of the home, stored by a child process so that
 * the store and the configuration it read stay out of the test's own process */
bool SeedStoredTable(const std::string& home, const StoredTableSpec& spec) {
    const int pid = StartChild([&] {
        setenv("HVHOME", home.c_str(), 1);
        return seed(home, spec) ? 0 : 1;
    });
    return pid > 0 && WaitExit(pid, std::chrono::seconds(120)) == 0;
}

/* RegisterStoredTable - enters the table with the local reports plug-in; 1 registered */
int RegisterStoredTable() {
    const int pid = StartChild([] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Stored table registrar", PROC_TAG_TRACE_FILE,
                                "registrar.log", PROC_TAG_END))
            return 20;
        ListO* infos = ListNewFromPool(REP_TABLE_INFO_MAGIC, MemGetDefaultPoolId());
        RepTableInfoO* info = nullptr;
        if (ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT,
                      MemGetDefaultPoolId()) != 1)
            return 21;
        info->name = StrDuplicateIntoPool(kTable, MemGetDefaultPoolId());
        info->process = StrDuplicateIntoPool("Reports DB Manager", MemGetDefaultPoolId());
        info->machine = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
        info->serialised = 1;
        info->indexed = 1;
        info->indexType = REP_TYPE_SYSTIME;
        ListPushLastItem(infos, &info);
        const int32_t result = RepRegisterTablesFromInfos(infos, SysLocalMachineName());
        ObjRelease(&infos);
        ProcCleanup(0);
        return result == 1 ? 0 : 22;
    });
    return pid > 0 && WaitExit(pid, std::chrono::seconds(90)) == 0 ? 1 : 0;
}

int32_t StoredTime(int32_t i) {
    return 1700000000 + (i / 2) * 60;
}

std::string StoredRow(int32_t seed, int32_t i) {
    uint32_t h = uint32_t(seed) * 2246822519u ^ uint32_t(i) * 3266489917u;
    h ^= h >> 15;
    return std::to_string(StoredTime(i)) + "|s" + std::to_string(h % 10000) + "|" +
           std::to_string((h >> 9) % 1000);
}

ListO* StoredFields() {
    return fieldList(false);
}

} // namespace hvtest
