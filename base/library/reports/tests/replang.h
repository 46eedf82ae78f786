/*
 * replang - helpers of the report-language tests: field lists, records built from cells,
 * and a batch of sqlite3 statements run in one go.
 */
#ifndef HV_REPORTS_TESTS_REPLANG_H
#define HV_REPORTS_TESTS_REPLANG_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"
#include "reptest.h"

namespace replang {

inline RepFieldO* NewField(const char* name, int32_t type) {
    RepFieldO* field = nullptr;
    EXPECT_EQ(ObjCreate(&field, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()), 1);
    field->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    field->type = type;
    field->characters = 8;
    field->nameLength = int32_t(strlen(name));
    return field;
}

inline ListO* FieldList(const std::vector<std::pair<const char*, int32_t>>& fields) {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (auto [name, type] : fields) {
        RepFieldO* field = NewField(name, type);
        ListPushLastItem(list, &field);
    }
    return list;
}

/* A value cell: a state and, in state Normal, the value (the record takes the reference). */
struct Cell {
    int32_t state;
    void* value;
};

inline Cell Encoded(const std::string& text, int32_t type) {
    void* value = nullptr;
    EXPECT_EQ(RepEncodeData(&value, text.c_str(), type), 1) << text;
    return {REP_STATE_NORMAL, value};
}

inline Cell InState(int32_t state) {
    return {state, nullptr};
}

inline RepRecordO* NewRecord(const std::vector<Cell>& cells) {
    RepRecordO* record = nullptr;
    EXPECT_EQ(ObjCreate(&record, RepRecordO, REP_RECORD_MAGIC, REP_RECORD_FORMAT, MemGetDefaultPoolId()), 1);
    record->values = ListNewFromPool(REP_RECORD_FIELD_MAGIC, MemGetDefaultPoolId());
    for (const Cell& cell : cells) {
        RepRecordFieldO* item = nullptr;
        EXPECT_EQ(ObjCreate(&item, RepRecordFieldO, REP_RECORD_FIELD_MAGIC, REP_RECORD_FIELD_FORMAT,
                            MemGetDefaultPoolId()),
                  1);
        item->state = cell.state;
        item->value = cell.value;
        ListPushLastItem(record->values, &item);
    }
    return record;
}

/* Runs a script through sqlite3 and gives its output lines. */
inline std::vector<std::string> Sqlite(const hvtest::TempHome& home, const std::string& script) {
    hvtest::WriteFile(home.file("script.sql"), script);
    return reptest::Lines(
        reptest::RunTool("/usr/bin/sqlite3", {":memory:", ".read " + home.file("script.sql")}));
}

/* A small deterministic generator, so that a failing case can be replayed. */
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint32_t next(uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t((state >> 33) % n);
    }
};

} // namespace replang

#endif
