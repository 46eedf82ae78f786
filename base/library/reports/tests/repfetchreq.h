/*
 * repfetchreq - the requester child shared by the tests that fetch the table "Stored" of the
 * reports database manager, on one machine or across the network lab.
 *
 * Requester() makes one fetch of "Stored", as $HVHOME/<name>.request says, one item a line:
 * "lower L", "upper U", "filter TEXT", "indexed 0"; rows go to <name>.rows, the result to
 * <name>.result, each progress call bumps <name>.progress. gHome and gName are set by the
 * test before the child starts.
 */
#ifndef HV_REPORTS_TESTS_REPFETCHREQ_H
#define HV_REPORTS_TESTS_REPFETCHREQ_H

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hvtest.h"
#include "reports/repfilter.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"
#include "seedtables.h"
#include "storedtable.h"

namespace repfetch {

inline std::string gHome;
inline std::string gName = "fetch";
inline int gProgress = 0;

inline void OnProgress(void*, int32_t) {
    gProgress++;
    hvtest::WriteFile(gHome + "/" + gName + ".progress", std::to_string(gProgress) + "\n");
    /* A requester told to stall stops taking blocks here until the test kills it. */
    if (hvtest::ReadFile(gHome + "/" + gName + ".request").find("stall") != std::string::npos)
        hvtest::WaitFor([] { return false; }, std::chrono::seconds(200));
}

inline int Requester() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "S-record table requester", PROC_TAG_TRACE_FILE,
                            (gName + "-requester.log").c_str(), PROC_TAG_END))
        return 20;
    std::string lower, upper, filterText;
    bool indexed = true;
    std::istringstream in(hvtest::ReadFile(gHome + "/" + gName + ".request"));
    for (std::string line; std::getline(in, line);) {
        std::string key = line.substr(0, line.find(' '));
        std::string value = line.find(' ') != std::string::npos ? line.substr(line.find(' ') + 1) : "";
        if (key == "lower")
            lower = value;
        else if (key == "upper")
            upper = value;
        else if (key == "filter")
            filterText = value;
        else if (key == "indexed")
            indexed = value != "0";
    }
    RepTableInfoO* info = nullptr;
    if (ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId()) !=
        1)
        return 21;
    info->name = StrDuplicateIntoPool("stored", MemGetDefaultPoolId());
    info->process = StrDuplicateIntoPool("Reports DB Manager", MemGetDefaultPoolId());
    info->machine = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
    info->serialised = 1;
    info->indexed = indexed ? 1 : 0;
    info->indexType = indexed ? REP_TYPE_SYSTIME : 0;
    ListO* restrictions = nullptr;
    if (!lower.empty()) {
        restrictions = ListNewFromPool(REP_RESTRICTION_MAGIC, MemGetDefaultPoolId());
        RepRestrictionO* r = nullptr;
        ObjCreate(&r, RepRestrictionO, REP_RESTRICTION_MAGIC, REP_RESTRICTION_FORMAT, MemGetDefaultPoolId());
        r->table = StrDuplicateIntoPool("stored", MemGetDefaultPoolId());
        r->field = StrDuplicateIntoPool("TIME", MemGetDefaultPoolId());
        r->lowerText = StrDuplicateIntoPool(lower.c_str(), MemGetDefaultPoolId());
        r->upperText = StrDuplicateIntoPool(upper.c_str(), MemGetDefaultPoolId());
        ListPushLastItem(restrictions, &r);
    }
    RepSqlFilterO* filter = nullptr;
    if (!filterText.empty()) {
        ObjCreate(&filter, RepSqlFilterO, REP_SQL_FILTER_MAGIC, REP_SQL_FILTER_FORMAT, MemGetDefaultPoolId());
        filter->text = StrDuplicateIntoPool(filterText.c_str(), MemGetDefaultPoolId());
    }
    ListO* fields = hvtest::StoredFields();
    RepTableO* out = nullptr;
    int32_t result = RepGetTableFromProc(&out, info, fields, restrictions, filter, OnProgress, nullptr);
    std::string rows;
    if (out != nullptr)
        for (ListNodeO* node = out->records->first; node != nullptr; node = node->next)
            rows += hvtest::RecordText(static_cast<RepRecordO*>(node->item)) + "\n";
    hvtest::WriteFile(gHome + "/" + gName + ".rows", rows);
    hvtest::WriteFile(gHome + "/" + gName + ".result", std::to_string(result));
    ObjRelease(&out);
    ObjRelease(&fields);
    ObjRelease(&filter);
    ObjRelease(&restrictions);
    ObjRelease(&info);
    ProcCleanup(0);
    return 0;
}

} // namespace repfetch

#endif
