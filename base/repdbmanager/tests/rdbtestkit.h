/*
 * rdbtestkit - what the table store's tests share: a home with a database directory, field
 * lists, record images, a python3 reader of storage files and a reader of fileindex.bin.
 *
 * StoreHome         a TempHome whose reports/dbmgr/tables exists, set as the database
 *                   directory, the store started on it and shut down at the end, with a
 *                   fixed clock for storage runs.
 * Fields(indexed)   a LIST of REP_FIELD: ID (integer, the primary index when indexed), NAME.
 * Image(fields, id) one record image of the table: length, the index when indexed, the
 *                   serialised record (ID = id, NAME = "r<id>").
 * StoreRun          one storage run of ids into a table; the number stored.
 * DecodeStorageFiles python3 reads storage files as the s-record layout gives it; the
 *                   record indexes it found in each.
 * IndexEntries      fileindex.bin read back: name, records, first and last index.
 * RaiseClientEvent  in a child: "Client Added" or "Client Removed" of a client raised
 *                   through the local auditor; 0 when it was sent.
 */
#ifndef HV_REPDB_TESTS_RDBTESTKIT_H
#define HV_REPDB_TESTS_RDBTESTKIT_H

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hvtest.h"
#include "hv/scoped.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"
#include "repdbmanager/rdbfiles.h"
#include "repdbmanager/rdbstore.h"
#include "repdbmanager/repdbmngr.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"

namespace rdbtest {

inline int32_t FixedClock(int32_t* out) {
    *out = 1700000000;
    return 1;
}

/* the tables registered with the reports plug-in: "name process indexed type" */
inline std::vector<std::string>& Registered() {
    static std::vector<std::string> registered;
    return registered;
}

inline int32_t RecordRegistration(ListO* infos, const char*) {
    for (ListNodeO* node = infos->first; node != nullptr; node = node->next) {
        auto* info = static_cast<RepTableInfoO*>(node->item);
        Registered().push_back(std::string(info->name) + " " + info->process + " " +
                               std::to_string(info->serialised) + std::to_string(info->indexed) + " " +
                               std::to_string(info->indexType));
    }
    return 1;
}

inline RepFieldO* NewField(const char* name, int32_t type, bool primary) {
    RepFieldO* f = nullptr;
    if (ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()) != 1)
        return nullptr;
    f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    f->niceName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    f->type = type;
    f->characters = 10;
    f->nameLength = int32_t(strlen(name));
    f->primaryIndex = primary ? 1 : 0;
    return f;
}

/* Fields - ID (integer; primary index when indexed) and NAME (string), plus extra names */
inline ListO* Fields(bool indexed, const std::vector<std::string>& extra = {}, const char* idName = "ID") {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    RepFieldO* id = NewField(idName, REP_TYPE_INTEGER, indexed);
    ListPushLastItem(list, &id);
    RepFieldO* name = NewField("NAME", REP_TYPE_STRING, false);
    ListPushLastItem(list, &name);
    for (const std::string& e : extra) {
        RepFieldO* f = NewField(e.c_str(), REP_TYPE_STRING, false);
        ListPushLastItem(list, &f);
    }
    return list;
}

/* Image - one record image for the fields, ID = id */
inline std::string Image(ListO* fields, int32_t id, bool indexed) {
    RepRecordO* record = RepMakeBlankRecord(fields, REP_STATE_NORMAL);
    ListNodeO* value = record->values->first;
    for (ListNodeO* node = fields->first; node != nullptr && value != nullptr;
         node = node->next, value = value->next) {
        auto* field = static_cast<RepRecordFieldO*>(value->item);
        auto* def = static_cast<RepFieldO*>(node->item);
        ObjRelease(&field->value);
        const std::string text =
            def->type == REP_TYPE_INTEGER ? std::to_string(id) : "r" + std::to_string(id);
        RepEncodeData(&field->value, text.c_str(), def->type);
        field->state = REP_STATE_NORMAL;
    }
    uint8_t index[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
    void* bytes = nullptr;
    int32_t size = 0;
    RepSRecordsRecordBytes(&bytes, &size, record, indexed ? index : nullptr);
    std::string out(static_cast<char*>(bytes), size_t(size));
    MemFree(&bytes);
    ObjRelease(&record);
    return out;
}

/* StoreRun - one storage run of the ids; the records stored, or -1 when the run did not start
 * (begin gives its result through begun) */
inline int StoreRun(const char* table, bool indexed, const std::vector<int32_t>& ids,
                    int32_t* begun = nullptr, const std::vector<std::string>& extra = {},
                    const char* idName = "ID") {
    ListO* fields = Fields(indexed, extra, idName);
    RdbStoringContextO* run = nullptr;
    const int32_t result = RDBBeginRecordStorage(&run, table, fields);
    if (begun != nullptr)
        *begun = result;
    if (result != 1) {
        ObjRelease(&fields);
        return -1;
    }
    int stored = 0;
    for (int32_t id : ids) {
        const std::string image = Image(fields, id, indexed);
        stored += RDBStoreRecord(run, image.data(), int32_t(image.size())) == 1;
    }
    RDBEndRecordStorage(&run);
    ObjRelease(&fields);
    return stored;
}

struct Entry {
    std::string name;
    int32_t records = 0;
    int32_t first = 0;
    int32_t last = 0;
    int32_t size = 0;
};

/* IndexEntries - fileindex.bin of the table as read from disk */
inline std::vector<Entry> IndexEntries(const std::string& tableDir) {
    std::vector<Entry> out;
    void* object = nullptr;
    if (ObjReconstructFromFile(&object, (tableDir + "/fileindex.bin").c_str()) != 1 || object == nullptr)
        return out;
    auto* list = static_cast<ListO*>(object);
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* e = static_cast<RdbIndexEntryO*>(node->item);
        out.push_back({e->name, e->records, e->first != nullptr ? e->first->value : 0,
                       e->last != nullptr ? e->last->value : 0, e->size});
    }
    ObjRelease(&object);
    return out;
}

/* The python3 reader: for each file, the header length and type, then records of the given
 * header size to the end; one line of indexes per file. */
inline const char* kDecoder = R"PY(
import struct, sys
indexed = sys.argv[1] == '1'
for name in sys.argv[2:]:
    data = open(name, 'rb').read()
    head, kind = struct.unpack_from('<iI', data, 0)
    assert kind == 0 and 8 <= head <= len(data), 'bad header in ' + name
    at = head
    ids = []
    while at < len(data):
        (length,) = struct.unpack_from('<i', data, at)
        assert length >= (8 if indexed else 4) and at + length <= len(data), 'bad record at %d of %s' % (at, name)
        ids.append(struct.unpack_from('<i', data, at + 4)[0] if indexed else -1)
        at += length
    print(' '.join(str(i) for i in ids))
)PY";

/* DecodeStorageFiles - the record indexes python3 finds in each storage file (-1 each for a
 * table without index); ok false when it refuses one */
inline std::vector<std::vector<int32_t>> DecodeStorageFiles(const hvtest::TempHome& home,
                                                            const std::vector<std::string>& files,
                                                            bool indexed, bool* ok = nullptr) {
    const std::string script = home.file("decode.py");
    struct stat st;
    if (stat(script.c_str(), &st) != 0)
        home.write("decode.py", kDecoder);
    std::vector<std::string> args{script, indexed ? "1" : "0"};
    args.insert(args.end(), files.begin(), files.end());
    hvtest::RunResult r = hvtest::RunProgram("/usr/bin/python3", args);
    if (ok != nullptr)
        *ok = r.status == 0;
    std::vector<std::vector<int32_t>> out;
    size_t at = 0;
    while (r.status == 0 && at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos)
            end = r.out.size();
        std::vector<int32_t> ids;
        for (size_t p = at; p < end;) {
            size_t q = r.out.find(' ', p);
            if (q == std::string::npos || q > end)
                q = end;
            if (q > p)
                ids.push_back(std::stoi(r.out.substr(p, q - p)));
            p = q + 1;
        }
        out.push_back(ids);
        at = end + 1;
    }
    return out;
}

/* StoreHome - a home with the database directory, the store started on it */
class StoreHome {
public:
    explicit StoreHome(int32_t recordsPerFile = 1000) {
        home.write("config/configure.cfg", "[Details]\nName=testhost\n");
        mkdir(home.file("reports").c_str(), 0755);
        mkdir(home.file("reports/dbmgr").c_str(), 0755);
        mkdir(home.file("reports/dbmgr/tables").c_str(), 0755);
        RDBSetDatabaseDir(home.file("reports/dbmgr").c_str());
        RDBSetTimeSource(FixedClock);
        RDBSetTableRegistrar(RecordRegistration);
        Registered().clear();
        started = RDBStorageInit() == 1;
        RDBSetRecordsPerStorageFile(recordsPerFile);
    }
    ~StoreHome() { Stop(); }
    void Stop() {
        if (started)
            RDBStorageShutdown();
        started = false;
    }
    /* stops and starts the store again, as a new process would find it */
    bool Restart() {
        Stop();
        started = RDBStorageInit() == 1;
        return started;
    }
    std::string Tables() const { return home.file("reports/dbmgr/tables"); }
    std::string Table(const std::string& name) const { return Tables() + "/" + name; }

    hvtest::TempHome home;
    bool started = false;
};

/* CORE_CLIENT_EVENT_DETAILS, "s;i;o;" */
struct ClientEventDetailsO {
    char* client;
    int32_t version;
    void* spare;
};
/* PostIds - run as a process of its own: announces T (ID the primary index) to this machine's
 * statistics manager and posts IDs from..from+count-1; 0, or 20 (connect), 21 (announce) or 22
 * (post). It ends with a second announce: its answer shows the manager has taken the posts. */
inline int PostIds(int32_t from, int32_t count) {
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "stats-poster", PROC_TAG_TRACE_FILE, "poster.log",
                           PROC_TAG_END) != 1 ||
        StatsConnect() != 1)
        return 20;
    hv::ScopedObject<ListO> format(Fields(true));
    int32_t id = 0;
    if (StatAnnounceRecords(&id, format.p, "T", "", 30) != 1)
        return 21;
    RepRecordO* record = RepMakeBlankRecord(format.p, 0);
    auto* first = static_cast<RepRecordFieldO*>(record->values->first->item);
    for (int32_t value = from; value < from + count; value++) {
        static_cast<ObjIntegerO*>(first->value)->value = value;
        if (StatPostRecord(id, record, "T", "") != 1) {
            ObjRelease(&record);
            return 22;
        }
    }
    ObjRelease(&record);
    int32_t again = 0;
    StatAnnounceRecords(&again, format.p, "T", "", 30);
    ProcCleanup(0);
    return 0;
}

/* StoredIds - the IDs the decoder (run in scratch) finds in the indexed storage files of a
 * table's directory, sorted; empty while none is indexed or when one does not decode */
inline std::vector<int32_t> StoredIds(const hvtest::TempHome& scratch, const std::string& tableDir) {
    std::vector<std::string> files;
    for (const Entry& e : IndexEntries(tableDir))
        files.push_back(tableDir + "/" + e.name);
    if (files.empty())
        return {};
    bool ok = false;
    std::vector<int32_t> all;
    for (const auto& ids : DecodeStorageFiles(scratch, files, true, &ok))
        all.insert(all.end(), ids.begin(), ids.end());
    std::sort(all.begin(), all.end());
    return ok ? all : std::vector<int32_t>{};
}

/* RaiseClientEvent - the event with a client's details through the local auditor */
inline int RaiseClientEvent(const char* event, const char* client) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Client event raiser", PROC_TAG_TRACE_FILE,
                            "raiser.log", PROC_TAG_END))
        return 20;
    if (AudConnect(SysLocalMachineName()) != 1)
        return 21;
    ClientEventDetailsO* details = nullptr;
    ObjCreate(&details, ClientEventDetailsO, CORE_CLIENT_EVENT_DETAILS_MAGIC,
              CORE_CLIENT_EVENT_DETAILS_FORMAT, MemGetDefaultPoolId());
    details->client = StrDuplicateIntoPool(client, MemGetDefaultPoolId());
    details->version = 7;
    const int32_t raised = AudRaiseEventVa(event, "Machines", 0, 0, nullptr, details, nullptr);
    ObjRelease(&details);
    ProcCleanup(0);
    return raised == 1 ? 0 : 22;
}

} // namespace rdbtest

#endif
