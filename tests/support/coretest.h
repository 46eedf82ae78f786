/*
 * coretest - the fixture of tests that run the core library in-process.
 * Test tooling, a fixture.
 *
 * CoreTest starts the process context, records every trace line written while the test
 * runs, and at the end checks that the test left no objects and no pool blocks behind.
 * Traced(text) asks whether a line with exactly that text was written; TracedContaining
 * whether any line holds the text.
 */
#ifndef HV_TESTS_CORETEST_H
#define HV_TESTS_CORETEST_H

#include <gtest/gtest.h>
#include <stdint.h>

#include "core/memory.h"

#include <string>
#include <vector>

namespace hvtest {

std::vector<std::string>& TracedLines();
void StartRecordingTrace();
void StopRecordingTrace();
bool Traced(const std::string& text);
bool TracedContaining(const std::string& part);
bool TracedStartingWith(const std::string& prefix);

/* A memory pool whose allocate operation counts the blocks taken from it. */
extern const struct MemPoolOps kCountingPoolOps;
int& CountingPoolAllocations();

/* The bytes of a message without body on a direct channel: length 9, the type, an empty body
 * (both words little-endian). */
inline std::string NullBodyFrame(int32_t type) {
    std::string frame;
    for (uint32_t word : {uint32_t(9), uint32_t(type)})
        for (int i = 0; i < 4; i++)
            frame.push_back(char((word >> (8 * i)) & 0xff));
    frame.push_back('\0');
    return frame;
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /* Set before SetUp runs (in the derived constructor) to change what the fixture does. */
    int32_t traceLevel_ = -2; /* -2 keeps the process's level */
    bool checkBlocks_ = true; /* pool blocks must return to their count at the start */
    int32_t objects_ = 0;     /* objects at the start */
    int32_t blocks_ = 0;      /* pool blocks at the start */
};

} // namespace hvtest

#endif
