/*
 * tapetest - helpers of the in-memory format tests: the bytes of a built piece, and the
 * traces the process wrote while a case ran.
 */
#ifndef HV_PLUGIN_TESTS_TAPETEST_H
#define HV_PLUGIN_TESTS_TAPETEST_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/trace.h"
#include "coretest.h"
#include "plugin/mtf.h"
#include "plugin/plgpath.h"

namespace tapetest {

using Bytes = std::vector<uint8_t>;

/* take - the bytes of a built piece; the piece is released */
inline Bytes take(TapeDataO*& piece) {
    Bytes out;
    if (piece != nullptr) {
        const uint8_t* p = static_cast<const uint8_t*>(piece->data.data);
        out.assign(p, p + piece->data.size);
        ObjRelease(&piece);
    }
    return out;
}

/* components - a path list of the names, in order */
inline ListO* components(const std::vector<std::string>& names) {
    ListO* list = nullptr;
    EXPECT_EQ(ListCreateFromPool(&list, PATH_COMPONENT_MAGIC, MemGetDefaultPoolId()), 1);
    for (const std::string& n : names) {
        PathComponentO* c = nullptr;
        EXPECT_EQ(PathComponentCreate(&c, n.c_str(), 0), 1);
        ListAddLastItem(list, c);
        ObjRelease(&c);
    }
    return list;
}

/* namesOf - the names of a path list; none for no list */
inline std::vector<std::string> namesOf(ListO* list) {
    std::vector<std::string> out;
    int32_t count = 0;
    if (list != nullptr)
        ListGetItemCount(list, &count);
    for (int32_t i = 1; i <= count; i++) {
        void* item = nullptr;
        ListGetNthItem(&item, list, i);
        out.push_back(static_cast<PathComponentO*>(item)->name);
        ObjRelease(&item);
    }
    return out;
}

inline std::vector<std::string>& collected() {
    static std::vector<std::string> traces;
    return traces;
}

inline int32_t collectTrace(const TraceEntryT* entry, int32_t, int32_t) {
    collected().emplace_back(reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD);
    return 1;
}

/* Traced - a fixture that collects the traces of each case */
class Traced : public hvtest::CoreTest {
protected:
    Traced() { checkBlocks_ = false; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        collected().clear();
        TraceSetCallback(collectTrace);
    }
    void TearDown() override {
        TraceSetCallback(nullptr);
        hvtest::CoreTest::TearDown();
    }
    /* traces - what was traced since the last call, a line each */
    static std::string traces() {
        std::string all;
        for (const std::string& t : collected())
            all += t + "\n";
        collected().clear();
        return all;
    }
};

} // namespace tapetest

#endif
