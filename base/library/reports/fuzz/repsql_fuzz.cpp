/*
 * NAME
 *      repsql_fuzz - fuzz target of the class statement parser
 *
 * DESCRIPTION
 *      The input is a class text. A text that parses gives requests whose lists agree with
 *      their FROM tables: one merge entry per table after the first, each with at least
 *      one clause that joins it to an earlier table; with a WHERE part, one filter and one
 *      restriction list per table, every filter text bracketed. A text that fails gives no
 *      operation list. Nothing may crash.
 */
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/list.h"
#include "core/objbase.h"
#include "fuzzsupport.h"
#include "reports/repfilter.h"
#include "reports/repsql.h"
#include "reports/reptables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStart();
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    RepSqlOpListO* list = nullptr;
    const int32_t result = RepSQLTextToOpList(&list, text.c_str());
    FuzzCheck(result == 0 || result == 1 || result == 3);
    if (result != 0) {
        FuzzCheck(list == nullptr);
        return 0;
    }
    for (ListNodeO* node = list->requests->first; node != nullptr; node = node->next) {
        auto* r = static_cast<RepSqlTableRequestO*>(node->item);
        const int32_t tables = r->tables->count;
        FuzzCheck(tables >= 1 && r->select->count >= 1 && r->result != nullptr);
        FuzzCheck(r->merges->count == tables - 1);
        for (ListNodeO* m = r->merges->first; m != nullptr; m = m->next)
            FuzzCheck(static_cast<ListO*>(m->item)->count >= 1);
        FuzzCheck((r->filters == nullptr) == (r->restrictions == nullptr));
        if (r->filters != nullptr) {
            FuzzCheck(r->filters->count == tables && r->restrictions->count == tables);
            for (ListNodeO* f = r->filters->first; f != nullptr; f = f->next) {
                const char* t = static_cast<RepSqlFilterO*>(f->item)->text;
                FuzzCheck(t == nullptr || (t[0] == '(' && t[strlen(t) - 1] == ')'));
            }
        }
    }
    ObjRelease(&list);
    return 0;
}
