/*
 * NAME
 *      repproduced - the store of produced reports below <reports dir>/produced
 *
 * DESCRIPTION
 *      A stored report is two files of one name in the day directory of its storing:
 *
 *      PATH                                  OBJECT                CONTENT
 *      produced/YYYYMMDD/control/<name>      REP_PRODUCED_REPORT   control without records,
 *                                                                  condition flag, null
 *      produced/YYYYMMDD/records/<name>      REP_STORED_RECORDS    records, filtered-out, null
 *      produced/YYYYMMDD.lck                 lock file             exclusive for writers,
 *                                                                  shared for readers
 *
 *      <name> is base%YYYYMMDDhhmmss%ttt%class. It is decoded whole before any path is built
 *      from it, so that no caller's text can reach outside the day directory.
 *
 *      A report is stored whole or not at all and never over another: each file is written
 *      under a dot-name in its directory, flushed, and moved into place with a rename that
 *      refuses an existing target. The records file goes first; a control file therefore
 *      always has its records, and a crash leaves at most a records file no control names
 *      (and dot-files, which never decode). A taken name moves the stamp on by a second.
 */
#include "reports/repproduced.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/file.h"
#include "core/objserial.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repclass.h"
#include "reports/repouttypes.h"
#include "reports/reputil.h"
#include "repproducedint.h"

HV_TRACE_MODULE("REPPROD")

extern "C" const char gpstrSeperator[] = "%";

namespace {

using hv::PoolString;
using hv::ScopedObject;

/* What a read of one class file gave: whether it was read, and its nice name, if any. */
struct ClassRead {
    bool loaded = false;
    bool named = false;
    std::string niceName;
};

/* The class files read while a RepClassNiceNames lives, by path; null while none does. */
std::unordered_map<std::string, ClassRead>* gClassReads = nullptr;
RepClassNiceNames* gClassReadsScope = nullptr;

ClassRead readClass(const std::string& path, const std::string& className) {
    ClassRead out;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf()))
        return out;
    out.loaded = true;
    PoolString nice(RepGetClassNiceName(className.c_str(), text.str().c_str()));
    out.named = nice.p != nullptr;
    if (nice.p != nullptr)
        out.niceName = nice.p;
    return out;
}

/* classRead - the class file's read, from the listing's reads when one is going on; valid until
 * the next call */
const ClassRead* classRead(const std::string& path, const std::string& className) {
    static ClassRead single;
    if (gClassReads == nullptr) {
        single = readClass(path, className);
        return &single;
    }
    auto found = gClassReads->find(path);
    if (found == gClassReads->end())
        found = gClassReads->emplace(path, readClass(path, className)).first;
    return &found->second;
}

/* A produced report name taken apart. */
struct Decoded {
    std::string base;
    std::string stamp; /* the fourteen digits */
    TimeT time = 0;
    int32_t outputType = 0;
    std::string className;
};

bool allDigits(const std::string& text, size_t count) {
    if (text.size() != count)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isLeafName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

/* localStamp - the fourteen digits of a moment in local time */
bool localStamp(std::string* stamp, TimeT time) {
    char date[16] = {0};
    char timeOfDay[16] = {0};
    if (!TimeToNumericDateString(date, sizeof date, time) ||
        !TimeToShortTimeOfDayString(timeOfDay, sizeof timeOfDay, time))
        return false;
    *stamp = std::string(date) + timeOfDay;
    return stamp->size() == 14;
}

/* stampToTime - the moment of fourteen digits of local time; a date that is not one fails */
bool stampToTime(TimeT* out, const std::string& stamp) {
    auto number = [&](size_t at, size_t length) { return int32_t(std::stoi(stamp.substr(at, length))); };
    TimeBreakdownT breakdown{};
    breakdown.date.year = number(0, 4);
    breakdown.date.month = number(4, 2);
    breakdown.date.day = number(6, 2);
    breakdown.timeOfDay.hour = number(8, 2);
    breakdown.timeOfDay.minute = number(10, 2);
    breakdown.timeOfDay.second = number(12, 2);
    TimeT time = 0;
    if (TimeFromBreakdown(&time, &breakdown) != 1)
        return false;
    /* A normalised date (30 February, a time skipped by the clock change) names no moment. */
    std::string back;
    if (!localStamp(&back, time) || back != stamp)
        return false;
    *out = time;
    return true;
}

/* decodeName - the parts of a produced report name, every one checked */
bool decodeName(Decoded* out, const char* name) {
    if (name == nullptr) {
        ModuleTrace(1, 1, TRACE_NORMAL, "Failed to decide file name basics");
        return false;
    }
    const std::string text(name);
    const size_t first = text.find('%');
    if (first == std::string::npos) {
        ModuleTrace(2, 1, TRACE_NORMAL, "Missing end of base name marker in produced report name '%s'", name);
        return false;
    }
    const size_t second = text.find('%', first + 1);
    if (second == std::string::npos) {
        ModuleTrace(3, 1, TRACE_NORMAL, "Missing end of date marker in produced report name '%s'", name);
        return false;
    }
    const size_t third = text.find('%', second + 1);
    if (third == std::string::npos) {
        ModuleTrace(4, 1, TRACE_NORMAL, "Missing end of output type marker in produced report name '%s'",
                    name);
        return false;
    }
    Decoded decoded;
    decoded.base = text.substr(0, first);
    decoded.stamp = text.substr(first + 1, second - first - 1);
    const std::string type = text.substr(second + 1, third - second - 1);
    decoded.className = text.substr(third + 1);
    if (decoded.base.find('/') != std::string::npos) {
        ModuleTrace(5, 1, TRACE_NORMAL, "Bad base name in produced report name '%s'", name);
        return false;
    }
    if (!allDigits(decoded.stamp, 14) || !stampToTime(&decoded.time, decoded.stamp)) {
        ModuleTrace(6, 1, TRACE_NORMAL, "Invalid date/time in produced report name '%s'", name);
        return false;
    }
    if (!allDigits(type, 3) || !RepIsValidOutputType(std::stoi(type))) {
        const long shown =
            allDigits(type, type.size()) && !type.empty() && type.size() < 10 ? std::stol(type) : -1;
        ModuleTrace(7, 1, TRACE_NORMAL, "Bad output type %ld in produced report name '%s'", shown, name);
        return false;
    }
    decoded.outputType = std::stoi(type);
    if (decoded.className.empty()) {
        ModuleTrace(8, 1, TRACE_NORMAL, "Missing class in produced report name '%s'", name);
        return false;
    }
    if (!isLeafName(decoded.className)) {
        ModuleTrace(9, 1, TRACE_NORMAL, "Bad class in produced report name '%s'", name);
        return false;
    }
    ModuleTrace(10, 0, TRACE_NORMAL, "Succesfully interpreted good produced reports name '%s'", name);
    *out = std::move(decoded);
    return true;
}

bool reportsDir(std::string* out) {
    PoolString directory;
    if (!RepGetReportsDir(&directory.p)) {
        ModuleTrace(11, 1, TRACE_NORMAL, "Failed to get reports directory");
        return false;
    }
    *out = directory.p;
    return true;
}

/* The day lock, released however the scope ends. */
struct DayLock {
    PathLockO* lock = nullptr;
    DayLock() = default;
    DayLock(const DayLock&) = delete;
    DayLock& operator=(const DayLock&) = delete;
    bool take(const std::string& dayDir, int32_t type) { return PathLock(&lock, dayDir.c_str(), type) == 1; }
    void release() {
        if (lock != nullptr)
            PathUnLock(&lock);
    }
    ~DayLock() { release(); }
};

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeDir(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && isDirectory(path));
}

/* prepareDayDir - the day directory with its two sub-directories, made when missing */
bool prepareDayDir(const std::string& produced, const std::string& dayDir) {
    if (isDirectory(dayDir) && isDirectory(dayDir + "/control") && isDirectory(dayDir + "/records")) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Produced reports dir '%s' exists. Fine.", dayDir.c_str());
        return true;
    }
    bool ok = true;
    if (!makeDir(produced) || !makeDir(dayDir)) {
        ModuleTrace(13, 1, TRACE_NORMAL, "Failed to create produced reports dir '%s'", dayDir.c_str());
        ok = false;
    } else if (!makeDir(dayDir + "/control")) {
        ModuleTrace(14, 1, TRACE_NORMAL, "Failed to create produced reports control dir '%s'",
                    dayDir.c_str());
        ok = false;
    } else if (!makeDir(dayDir + "/records")) {
        ModuleTrace(15, 1, TRACE_NORMAL, "Failed to create produced reports records dir '%s'",
                    dayDir.c_str());
        ok = false;
    }
    if (!ok) {
        ModuleTrace(16, 1, TRACE_NORMAL, "Produced reports dir '%s' is not a directory or wont create",
                    dayDir.c_str());
        return false;
    }
    ModuleTrace(17, 0, TRACE_NORMAL, "Created new produced reports dir '%s'", dayDir.c_str());
    return true;
}

void syncDir(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

/* writeTemp - one object in a new flushed dot-file of the directory; its path in *temp */
bool writeTemp(std::string* temp, const std::string& directory, void* object) {
    std::string path = directory + "/.new.XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    fchmod(fd, 0644);
    FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    bool ok = ObjSerializeToFP(object, stream) == 1 && fflush(stream) == 0 && fsync(fd) == 0;
    if (fclose(stream) != 0)
        ok = false;
    if (!ok) {
        unlink(path.c_str());
        return false;
    }
    *temp = path;
    return true;
}

/* A temporary file removed unless it was moved into place. */
struct TempFile {
    std::string path;
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!path.empty())
            unlink(path.c_str());
    }
};

enum class Place { Done, Taken, Failed };

/* placeFile - moves a temporary file to its name, only while the name is free */
Place placeFile(TempFile* temp, const std::string& target) {
    if (renameat2(AT_FDCWD, temp->path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        temp->path.clear();
        return Place::Done;
    }
    return errno == EEXIST ? Place::Taken : Place::Failed;
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

/* The records taken out of a control while it is written, put back however the scope ends. */
struct TakenRecords {
    RepControlO* control;
    ListO* records;
    ListO* filteredOut;
    explicit TakenRecords(RepControlO* c)
        : control(c), records(c->classTable->records), filteredOut(c->filteredOut) {
        c->classTable->records = nullptr;
        c->filteredOut = nullptr;
    }
    TakenRecords(const TakenRecords&) = delete;
    TakenRecords& operator=(const TakenRecords&) = delete;
    ~TakenRecords() {
        control->classTable->records = records;
        control->filteredOut = filteredOut;
    }
};

/* Outcome of one attempt to store under one stamp. */
enum class Attempt { Stored, Taken, Failed };

struct StoreJob {
    std::string produced;
    std::string base;
    std::string className;
    RepProducedReportO* report;
    RepStoredRecordsO* stored;
};

/* storeUnder - stores the report under the name of one stamp, holding that day's lock */
Attempt storeUnder(std::string* name, const StoreJob& job, TimeT stamp) {
    std::string digits;
    if (!localStamp(&digits, stamp)) {
        ModuleTrace(20, 1, TRACE_NORMAL, "Wont store report - cannot generate file name");
        return Attempt::Failed;
    }
    const std::string dayDir = job.produced + "/" + digits.substr(0, 8);
    if (!prepareDayDir(job.produced, dayDir))
        return Attempt::Failed;
    DayLock lock;
    if (!lock.take(dayDir, FILE_LOCK_EXCLUSIVE)) {
        ModuleTrace(21, 1, TRACE_NORMAL, "Error locking produced reports directory '%s'", dayDir.c_str());
        ModuleTrace(22, 1, TRACE_NORMAL, "Failed to lock produced reports dir");
        return Attempt::Failed;
    }
    ModuleTrace(23, 0, TRACE_NORMAL, "Have locked produced reports directory '%s' OK", dayDir.c_str());
    char type[24];
    snprintf(type, sizeof type, "%.3ld", long(job.report->control->params->outputType));
    const std::string leaf =
        job.base + gpstrSeperator + digits + gpstrSeperator + type + gpstrSeperator + job.className;
    const std::string controlPath = dayDir + "/control/" + leaf;
    const std::string recordsPath = dayDir + "/records/" + leaf;
    if (exists(controlPath) || exists(recordsPath))
        return Attempt::Taken;
    TempFile controlTemp;
    TempFile recordsTemp;
    if (!writeTemp(&controlTemp.path, dayDir + "/control", job.report)) {
        ModuleTrace(24, 1, TRACE_NORMAL, "Failed to serialize report control object to file '%s'",
                    controlPath.c_str());
        return Attempt::Failed;
    }
    if (!writeTemp(&recordsTemp.path, dayDir + "/records", job.stored)) {
        ModuleTrace(25, 1, TRACE_NORMAL, "Failed to serialize report records to file '%s'",
                    recordsPath.c_str());
        return Attempt::Failed;
    }
    Place placed = placeFile(&recordsTemp, recordsPath);
    if (placed != Place::Done) {
        if (placed == Place::Failed)
            ModuleTrace(26, 1, TRACE_NORMAL, "Failed to serialize report records to file '%s'",
                        recordsPath.c_str());
        return placed == Place::Taken ? Attempt::Taken : Attempt::Failed;
    }
    placed = placeFile(&controlTemp, controlPath);
    if (placed != Place::Done) {
        unlink(recordsPath.c_str());
        if (placed == Place::Failed)
            ModuleTrace(27, 1, TRACE_NORMAL, "Failed to serialize report control object to file '%s'",
                        controlPath.c_str());
        return placed == Place::Taken ? Attempt::Taken : Attempt::Failed;
    }
    syncDir(dayDir + "/records");
    syncDir(dayDir + "/control");
    ModuleTrace(28, 0, TRACE_NORMAL, "Serialised report control object succesfully to file '%s'",
                controlPath.c_str());
    ModuleTrace(29, 0, TRACE_NORMAL, "Serialised report records succesfully to file '%s'",
                recordsPath.c_str());
    *name = leaf;
    return Attempt::Stored;
}

/* The next free second is sought this far before storing gives up. */
constexpr int kStampTries = 3600;

/* lockDayOf - the day directory of a decoded name, taken under a shared lock */
bool lockDayOf(DayLock* lock, std::string* dayDir, const Decoded& decoded) {
    std::string directory;
    if (!reportsDir(&directory))
        return false;
    *dayDir = directory + "/produced/" + decoded.stamp.substr(0, 8);
    if (!lock->take(*dayDir, FILE_LOCK_SHARED)) {
        ModuleTrace(30, 1, TRACE_NORMAL, "Failed to lock produced reports sub-dir '%s'", dayDir->c_str());
        return false;
    }
    return true;
}

/* decodeForFiles - the checked name of a call that reads or deletes files */
bool decodeForFiles(Decoded* decoded, const char* name) {
    if (name == nullptr || std::strchr(name, '%') == nullptr) {
        ModuleTrace(31, 1, TRACE_NORMAL, "Munged produced reports file name '%s'", hv::orNull(name));
        return false;
    }
    return decodeName(decoded, name);
}

/* openDayOf - decodes a name for a call that reads or deletes its files and takes its day's lock */
bool openDayOf(DayLock* lock, std::string* dayDir, const char* name) {
    Decoded decoded;
    return decodeForFiles(&decoded, name) && lockDayOf(lock, dayDir, decoded);
}

/* readObject - one object of the expected kind from a file */
template <typename T> bool readObject(T** out, const std::string& path, uint32_t magic) {
    void* object = nullptr;
    if (ObjReconstructFromFile(&object, path.c_str()) != 1)
        return false;
    if (!ObjCheckType(object, magic)) {
        ObjRelease(&object);
        return false;
    }
    *out = static_cast<T*>(object);
    return true;
}

/* decodeForInfo - the decoded name of a call that gives a new info object; usable is what the
 * call needs besides the name, traceId the line that says it is missing */
bool decodeForInfo(Decoded* decoded, RepProducedReportInfoO** info, const char* name, bool usable,
                   int32_t traceId) {
    if (info == nullptr)
        return false;
    *info = nullptr;
    if (!decodeName(decoded, name) || !usable) {
        ModuleTrace(traceId, 1, TRACE_NORMAL, "Failed to decide file name basics");
        return false;
    }
    return true;
}

/* fillInfo - a new info object for a decoded name and its nice name */
int32_t fillInfo(RepProducedReportInfoO** info, const Decoded& decoded, const char* niceName) {
    RepProducedReportInfoO* made = nullptr;
    if (ObjCreate(&made, RepProducedReportInfoO, REP_PRODUCED_REPORT_INFO_MAGIC,
                  REP_PRODUCED_REPORT_INFO_FORMAT, MemGetDefaultPoolId()) != 1)
        return 0;
    made->baseName = StrDuplicateIntoPool(decoded.base.c_str(), MemGetDefaultPoolId());
    made->storedTime = decoded.time;
    made->outputType = decoded.outputType;
    made->className = StrDuplicateIntoPool(decoded.className.c_str(), MemGetDefaultPoolId());
    made->niceName = StrDuplicateIntoPool(niceName, MemGetDefaultPoolId());
    *info = made;
    return 1;
}

} // namespace

/* RepSerialiseProducedReport - stores a produced report whole under a new name */
int32_t RepSerialiseProducedReport(char** name, const char* baseName, RepControlO* control, ListO* classList,
                                   int32_t conditionApplied) {
    if (name == nullptr)
        return 0;
    *name = nullptr;
    if (control == nullptr || control->classTable == nullptr || control->classTable->records == nullptr ||
        control->params == nullptr) {
        ModuleTrace(40, 1, TRACE_NORMAL, "Wont serialise report control object - records not produced");
        return 0;
    }
    int32_t now = 0;
    if (TarnTime(&now) != 1) {
        ModuleTrace(41, 1, TRACE_NORMAL, "Cannot get tarn time!");
        return 0;
    }
    std::string directory;
    if (!reportsDir(&directory)) {
        ModuleTrace(42, 1, TRACE_NORMAL, "Failed to lock produced reports dir");
        return 0;
    }
    ScopedObject<RepClassInfoO> info;
    if (RepFindClassFromNiceName(info.out(), control->params->className, classList) != 0) {
        ModuleTrace(43, 1, TRACE_NORMAL, "Cannot find info on class '%s' when serializing produced reports",
                    hv::orNull(control->params->className));
        return 0;
    }
    const std::string base = baseName != nullptr ? baseName : "";
    if (base.find_first_of("%/") != std::string::npos || info.p->fileName == nullptr ||
        !isLeafName(info.p->fileName) || !RepIsValidOutputType(control->params->outputType)) {
        ModuleTrace(44, 1, TRACE_NORMAL, "Wont store report - cannot generate file name");
        return 0;
    }
    ScopedObject<RepProducedReportO> report;
    ScopedObject<RepStoredRecordsO> stored;
    if (ObjCreate(report.out(), RepProducedReportO, REP_PRODUCED_REPORT_MAGIC, REP_PRODUCED_REPORT_FORMAT,
                  MemGetDefaultPoolId()) != 1 ||
        ObjCreate(stored.out(), RepStoredRecordsO, REP_STORED_RECORDS_MAGIC, REP_STORED_RECORDS_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return 0;
    TakenRecords taken(control);
    /* The holders borrow the caller's objects while they are written; nothing is released. */
    report.p->control = control;
    report.p->conditionApplied = conditionApplied ? 1 : 0;
    stored.p->records = taken.records;
    stored.p->filteredOut = taken.filteredOut;
    const StoreJob job{directory + "/produced", base, info.p->fileName, report.p, stored.p};
    Attempt attempt = Attempt::Failed;
    std::string leaf;
    for (int i = 0; i < kStampTries; ++i) {
        attempt = storeUnder(&leaf, job, TimeT(now + i));
        if (attempt != Attempt::Taken)
            break;
    }
    report.p->control = nullptr;
    stored.p->records = nullptr;
    stored.p->filteredOut = nullptr;
    if (attempt != Attempt::Stored)
        return 0;
    *name = StrDuplicateIntoPool(leaf.c_str(), MemGetDefaultPoolId());
    return *name != nullptr ? 1 : 0;
}

/* RepReConstructProducedReport - a stored report's control, with its records when asked */
int32_t RepReConstructProducedReport(RepProducedReportO** report, const char* name, int32_t withRecords) {
    if (report == nullptr)
        return 0;
    *report = nullptr;
    DayLock lock;
    std::string dayDir;
    if (!openDayOf(&lock, &dayDir, name))
        return 0;
    ScopedObject<RepProducedReportO> read;
    const std::string controlPath = dayDir + "/control/" + name;
    if (!readObject(read.out(), controlPath, REP_PRODUCED_REPORT_MAGIC) ||
        !ObjCheckType(read.p->control, REP_CONTROL_MAGIC)) {
        ModuleTrace(50, 1, TRACE_NORMAL, "Failed to reconstruct control object from '%s'",
                    controlPath.c_str());
        return 0;
    }
    RepControlO* control = read.p->control;
    if (withRecords && control->classTable != nullptr) {
        ScopedObject<RepStoredRecordsO> stored;
        const std::string recordsPath = dayDir + "/records/" + name;
        if (!readObject(stored.out(), recordsPath, REP_STORED_RECORDS_MAGIC)) {
            ModuleTrace(51, 1, TRACE_NORMAL, "Failed to reconstruct records from '%s'", recordsPath.c_str());
            return 0;
        }
        hvrep::AdoptStoredRecords(control, stored.p);
    }
    *report = read.take();
    return 1;
}

namespace hvrep {

void AdoptStoredRecords(RepControlO* control, RepStoredRecordsO* stored) {
    if (control->classTable->records != nullptr)
        ObjRelease(&control->classTable->records);
    if (control->filteredOut != nullptr)
        ObjRelease(&control->filteredOut);
    control->classTable->records = std::exchange(stored->records, nullptr);
    control->filteredOut = std::exchange(stored->filteredOut, nullptr);
}

} // namespace hvrep

/* RepReConstructProducedRecords - only the records file of a stored report */
int32_t RepReConstructProducedRecords(RepStoredRecordsO** records, const char* name) {
    if (records == nullptr)
        return 0;
    *records = nullptr;
    DayLock lock;
    std::string dayDir;
    if (!openDayOf(&lock, &dayDir, name))
        return 0;
    const std::string recordsPath = dayDir + "/records/" + name;
    if (!readObject(records, recordsPath, REP_STORED_RECORDS_MAGIC)) {
        ModuleTrace(52, 1, TRACE_NORMAL, "Failed to reconstruct records from '%s'", recordsPath.c_str());
        return 0;
    }
    return 1;
}

/* RepDecodeProducedFileName - a name's parts, the nice name from the class file */
int32_t RepDecodeProducedFileName(RepProducedReportInfoO** info, const char* name, const char* reportsDir) {
    Decoded decoded;
    if (!decodeForInfo(&decoded, info, name, reportsDir != nullptr, 60))
        return 0;
    const std::string classPath = std::string(reportsDir) + "/classes/" + decoded.className;
    const ClassRead* read = classRead(classPath, decoded.className);
    if (!read->loaded) {
        ModuleTrace(61, 1, TRACE_NORMAL, "Cannot load class file '%s'", classPath.c_str());
        return 0;
    }
    if (!read->named) {
        ModuleTrace(62, 1, TRACE_NORMAL, "Cannot load class file '%s'", classPath.c_str());
        return 0;
    }
    return fillInfo(info, decoded, read->niceName.c_str());
}

RepClassNiceNames::RepClassNiceNames() : outer_(gClassReadsScope) {
    if (outer_ == nullptr)
        gClassReads = new std::unordered_map<std::string, ClassRead>();
    gClassReadsScope = this;
}

RepClassNiceNames::~RepClassNiceNames() {
    gClassReadsScope = outer_;
    if (outer_ == nullptr) {
        delete gClassReads;
        gClassReads = nullptr;
    }
}

/* RepDecodeProducedFileNameWithClassList - a name's parts, the nice name from a class list */
int32_t RepDecodeProducedFileNameWithClassList(RepProducedReportInfoO** info, const char* name,
                                               ListO* classList) {
    Decoded decoded;
    if (!decodeForInfo(&decoded, info, name, true, 63))
        return 0;
    ScopedObject<RepClassInfoO> entry;
    if (RepFindClassFromRealName(entry.out(), decoded.className.c_str(), classList) != 0) {
        ModuleTrace(64, 1, TRACE_NORMAL, "Failed to find info on real class name '%s'",
                    decoded.className.c_str());
        return 0;
    }
    return fillInfo(info, decoded,
                    entry.p->niceName != nullptr ? entry.p->niceName : decoded.className.c_str());
}

/* RepDeleteProducedReport - deletes both files of a stored report, control first */
int32_t RepDeleteProducedReport(const char* name) {
    DayLock lock;
    std::string dayDir;
    if (!openDayOf(&lock, &dayDir, name))
        return 0;
    const std::string controlPath = dayDir + "/control/" + name;
    const std::string recordsPath = dayDir + "/records/" + name;
    if (unlink(controlPath.c_str()) != 0) {
        ModuleTrace(70, 1, TRACE_NORMAL, "Warning - Failed to delete produced control file '%s'",
                    controlPath.c_str());
        return 0;
    }
    if (unlink(recordsPath.c_str()) != 0) {
        ModuleTrace(71, 1, TRACE_NORMAL, "Warning - Failed to delete produced records file '%s'",
                    recordsPath.c_str());
        return 0;
    }
    ModuleTrace(72, 0, TRACE_NORMAL, "Deleted produced report '%s' ok", name);
    return 1;
}
