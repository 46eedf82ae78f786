/*
 * repstore - the fixture of tests that store produced reports.
 *
 * StoreTest runs in a zone with daylight saving time (kZone), takes this test's home for
 * the core's paths, holds a class list (classes_, addClass) for storing, and makes the
 * domain time read as a chosen moment (setDomainTime). store() keeps a control in the
 * produced-reports store and gives its name; a failure fails the test with the traces.
 * makeControl gives a produced control of class Backups (fields N and T, output type 1)
 * whose records hold the given numbers; column reads the numbers back.
 * ReportToOutput lists a stored report for output as the reports plug-in does; FillTitle
 * is a replacement callback that takes its text from its cookie.
 * LocalMoment is the moment of a local date and time in the process's zone.
 */
#ifndef HV_REPORTS_TESTS_REPSTORE_H
#define HV_REPORTS_TESTS_REPSTORE_H

#include <stdlib.h>
#include <strings.h>

#include <array>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/bytes.h"
#include "reports/repclass.h"
#include "reports/repcontrol.h"
#include "reports/repouttypes.h"
#include "reports/repoutwrap.h"
#include "reports/repparams.h"
#include "reports/repproduced.h"
#include "reports/repvalues.h"
#include "replang.h"
#include "reptest.h"

namespace reptest {

inline int32_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return int32_t(std::mktime(&parts));
}

/* Adds a class of the given file and nice name to a class list. */
inline void AddClass(ListO* classes, const char* file, const char* nice) {
    RepClassInfoO* info = nullptr;
    ASSERT_EQ(
        ObjCreate(&info, RepClassInfoO, REP_CLASS_INFO_MAGIC, REP_CLASS_INFO_FORMAT, MemGetDefaultPoolId()),
        1);
    info->fileName = StrDuplicateIntoPool(file, MemGetDefaultPoolId());
    info->niceName = StrDuplicateIntoPool(nice, MemGetDefaultPoolId());
    ListPushLastItem(classes, &info);
}

/* A stored report as the reports plug-in lists it for output: read back without records,
 * with the default options of its output type; null when it cannot be read. */
inline RepReportToOutputO* ReportToOutput(const std::string& name) {
    RepProducedReportO* stored = nullptr;
    if (RepReConstructProducedReport(&stored, name.c_str(), 0) != 1)
        return nullptr;
    RepParamsO* params = stored->control->params;
    RepOutputTypeInfoO* info = nullptr;
    ListO* options = nullptr;
    if (RepOutputTypeInfoFromID(&info, RepParamsGetOutputType(params)) == 1 &&
        RepCreateDefaultParamInstances(&options, info->options) == 1)
        RepParamsSetOutputOptions(params, options, 0);
    ObjRelease(&options);
    ObjRelease(&info);
    RepReportToOutputO* entry = nullptr;
    if (ObjCreate(&entry, RepReportToOutputO, REP_REPORT_TO_OUTPUT_MAGIC, REP_REPORT_TO_OUTPUT_FORMAT,
                  MemGetDefaultPoolId()) == 1) {
        entry->control = std::exchange(stored->control, nullptr);
        entry->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    }
    ObjRelease(&stored);
    return entry;
}

/* A replacement callback: the fields jobtitle and reporttitle get the text of the cookie,
 * an OBJ_STRING. */
inline int32_t FillTitle(ListO* values, ListO* fields, void* cookie) {
    if (!ObjCheckType(cookie, OBJ_STRING_MAGIC))
        return 0;
    ListNodeO* value = values->first;
    for (ListNodeO* node = fields->first; node != nullptr && value != nullptr;
         node = node->next, value = value->next) {
        const char* name = static_cast<RepFieldO*>(node->item)->name;
        if (strcasecmp(name, "jobtitle") != 0 && strcasecmp(name, "reporttitle") != 0)
            continue;
        auto* text = static_cast<ObjStringO*>(static_cast<RepRecordFieldO*>(value->item)->value);
        MemFree(&text->text);
        text->text = StrDuplicateIntoPool(static_cast<ObjStringO*>(cookie)->text, MemGetDefaultPoolId());
    }
    return 1;
}

class StoreTest : public ReportsTest {
protected:
    void SetUp() override {
        setenv("TZ", kZone, 1);
        tzset();
        ReportsTest::SetUp();
        PathInitialize(); /* the home is kept per process: take this test's */
        classes_ = ListNewFromPool(REP_CLASS_INFO_MAGIC, MemGetDefaultPoolId());
    }
    void TearDown() override {
        gtHvContext.process.serverTimeArea = nullptr;
        ObjRelease(&classes_);
        ReportsTest::TearDown();
        unsetenv("TZ");
        tzset();
    }
    void addClass(const char* file, const char* nice) { AddClass(classes_, file, nice); }
    /* Makes the domain time read as the given moment. */
    void setDomainTime(int32_t moment) {
        const int64_t offset = TimeNowAsInt64() - int64_t(moment) * 1000 - 500;
        area_.fill(0);
        hv::PutLe64(area_.data() + TIME_AREA_OFFSET_AT, uint64_t(offset));
        hv::PutLe32(area_.data() + TIME_AREA_VALID_AT, 1);
        gtHvContext.process.serverTimeArea = area_.data();
    }

public:
    /* A produced control of class Backups whose records hold the given numbers. */
    static RepControlO* makeControl(const std::vector<int>& numbers, const std::vector<int>& filtered = {}) {
        RepControlO* control = nullptr;
        EXPECT_EQ(
            ObjCreate(&control, RepControlO, REP_CONTROL_MAGIC, REP_CONTROL_FORMAT, MemGetDefaultPoolId()),
            1);
        control->params = RepParamsAlloc();
        RepParamsSetClass(control->params, "Backups");
        RepParamsSetOutputType(control->params, 1);
        RepParamsSetInclude(control->params, "N > 0");
        EXPECT_EQ(ObjCreate(&control->classTable, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT,
                            MemGetDefaultPoolId()),
                  1);
        control->classTable->fields = replang::FieldList({{"N", REP_TYPE_INTEGER}, {"T", REP_TYPE_STRING}});
        control->classTable->records = recordList(numbers);
        if (!filtered.empty())
            control->filteredOut = recordList(filtered);
        return control;
    }
    static ListO* recordList(const std::vector<int>& numbers) {
        ListO* list = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
        for (int n : numbers) {
            RepRecordO* record =
                replang::NewRecord({replang::Encoded(std::to_string(n), REP_TYPE_INTEGER),
                                    replang::Encoded("t" + std::to_string(n), REP_TYPE_STRING)});
            ListPushLastItem(list, &record);
        }
        return list;
    }
    /* The first column of each record, as text. */
    static std::vector<std::string> column(ListO* records) {
        std::vector<std::string> out;
        if (records == nullptr)
            return out;
        for (ListNodeO* node = records->first; node != nullptr; node = node->next) {
            auto* record = static_cast<RepRecordO*>(node->item);
            auto* cell = static_cast<RepRecordFieldO*>(record->values->first->item);
            out.push_back(std::to_string(static_cast<ObjIntegerO*>(cell->value)->value));
        }
        return out;
    }

protected:
    static std::string storeTraces() {
        std::string out;
        for (const std::string& line : hvtest::TracedLines())
            if (line.find("List") == std::string::npos)
                out += line + "\n";
        return out;
    }
    std::string store(const char* base, RepControlO* control, int32_t conditionApplied = 0) {
        char* name = nullptr;
        EXPECT_EQ(RepSerialiseProducedReport(&name, base, control, classes_, conditionApplied), 1)
            << storeTraces();
        std::string out = name != nullptr ? name : "";
        MemFree(&name);
        return out;
    }

    static constexpr const char* kZone = "Europe/Berlin";
    ListO* classes_ = nullptr;
    std::array<unsigned char, TIME_AREA_SIZE> area_{};
};

} // namespace reptest

#endif
