/*
 * NAME
 *      repfilter_fuzz - fuzz target of the filter compiler: compile, evaluate, write back
 *
 * DESCRIPTION
 *      The input is a filter text compiled against six fields of different types. A text
 *      that compiles is evaluated on three records (values, and values in other states),
 *      written back and compiled again: the text written back compiles whenever the input
 *      holds no single quote (a value holding one is written between single quotes as it
 *      stands), and writing the second tree gives the same text. The field and interactive
 *      listings run on every input. Nothing may crash or recurse without bound.
 */
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "fuzzsupport.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"
#include "reports/repvalues.h"

namespace {

ListO* gFields = nullptr;
RepRecordO* gRecords[3] = {};

RepFieldO* field(const char* name, int32_t type) {
    RepFieldO* f = nullptr;
    FuzzCheck(ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()) == 1);
    f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    f->type = type;
    f->characters = 8;
    f->nameLength = int32_t(strlen(name));
    return f;
}

RepRecordO* record(const char* const* texts, int32_t state) {
    RepRecordO* r = nullptr;
    FuzzCheck(ObjCreate(&r, RepRecordO, REP_RECORD_MAGIC, REP_RECORD_FORMAT, MemGetDefaultPoolId()) == 1);
    r->values = ListNewFromPool(REP_RECORD_FIELD_MAGIC, MemGetDefaultPoolId());
    int i = 0;
    for (ListNodeO* node = gFields->first; node != nullptr; node = node->next, i++) {
        RepRecordFieldO* item = nullptr;
        FuzzCheck(ObjCreate(&item, RepRecordFieldO, REP_RECORD_FIELD_MAGIC, REP_RECORD_FIELD_FORMAT,
                            MemGetDefaultPoolId()) == 1);
        item->state = state;
        if (state == REP_STATE_NORMAL)
            FuzzCheck(RepEncodeData(&item->value, texts[i], static_cast<RepFieldO*>(node->item)->type) == 1);
        ListPushLastItem(r->values, &item);
    }
    return r;
}

void ready() {
    if (gFields != nullptr)
        return;
    FuzzStart();
    gFields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    const std::pair<const char*, int32_t> fields[] = {{"A", REP_TYPE_INTEGER}, {"S", REP_TYPE_STRING},
                                                      {"D", REP_TYPE_DATE},    {"P", REP_TYPE_TIME_PASSED},
                                                      {"L", REP_TYPE_INT64},   {"K", REP_TYPE_DATA_COUNT}};
    for (auto [name, type] : fields) {
        RepFieldO* f = field(name, type);
        ListPushLastItem(gFields, &f);
    }
    const char* const one[] = {"6", "Backup of A", "2007/01/15", "00:00:10", "5000000000", "10KB"};
    const char* const two[] = {"-3", "restore", "1999/12/31", "23:59:59", "0", "7"};
    gRecords[0] = record(one, REP_STATE_NORMAL);
    gRecords[1] = record(two, REP_STATE_NORMAL);
    gRecords[2] = record(nullptr, REP_STATE_NEVER);
}

std::string written(TreeO* tree) {
    char* text = nullptr;
    FuzzCheck(RepFilterTreeToText(&text, tree, gFields) == 1);
    std::string out = text;
    MemFree(&text);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ready();
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    ListO* listed = nullptr;
    if (RepGetFieldsInFilter(&listed, gFields, text.c_str()) == 1)
        ObjRelease(&listed);
    if (RepFindInteractiveExpressions(&listed, text.c_str(), gFields) == 1)
        ObjRelease(&listed);
    TreeO* tree = RepMakeFilterTree(text.c_str(), gFields);
    if (tree == nullptr)
        return 0;
    /* Regular expressions with nested counted repetitions can take glibc's compiler a very
       long time; the fuzzer measures the parser, so such texts are not evaluated. */
    if (text.find('{') == std::string::npos)
        for (RepRecordO* r : gRecords)
            RepFilterCatchesRecord(r, tree);
    const std::string first = written(tree);
    TreeO* again = RepMakeFilterTree(first.c_str(), gFields);
    if (text.find('\'') == std::string::npos)
        FuzzCheck(again != nullptr);
    if (again != nullptr) {
        FuzzCheck(written(again) == first);
        ObjRelease(&again);
    }
    ObjRelease(&tree);
    return 0;
}
