/*
 * tapetest - helpers of the in-memory format tests: the bytes of a built piece, and the
 * traces the process wrote while a case ran.
 */
#ifndef HV_PLUGIN_TESTS_TAPETEST_H
#define HV_PLUGIN_TESTS_TAPETEST_H

#include <string>
#include <vector>

#include "core/trace.h"
#include "coretest.h"
#include "plugin/mtf.h"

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
