/*
 * NAME
 *      repsrecs_fuzz_seeds - writes the seeds of the s-record parser's fuzz target
 *
 * DESCRIPTION
 *      Each seed is two cut-size bytes followed by one or two s-record blocks made by the
 *      library's own writers: a block info for a table of two fields and a few records.
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "fuzzsupport.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/repvalues.h"

namespace {

// Builds well-formed input from the library's writers. main collects four seeds, each a pair of
// cut bytes followed by what block returns, and hands them to FuzzWriteSeeds. block writes the
// info bytes of a field list first, then blank records made from that same list, so the records
// match the info ahead of them. FuzzStart runs before lists and pools are used.
std::vector<uint8_t> block(const char* table, int records) {
    ListO* fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    const char* names[] = {"ID", "LABEL"};
    const int32_t types[] = {REP_TYPE_INTEGER, REP_TYPE_STRING};
    for (int i = 0; i < 2; i++) {
        RepFieldO* f = nullptr;
        FuzzCheck(ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()) == 1);
        f->name = StrDuplicateIntoPool(names[i], MemGetDefaultPoolId());
        f->type = types[i];
        f->characters = 8;
        ListPushLastItem(fields, &f);
    }
    std::vector<uint8_t> out;
    void* bytes = nullptr;
    int32_t size = 0;
    FuzzCheck(RepSRecordsInfoBytes(&bytes, &size, table, fields) == 1);
    out.insert(out.end(), static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
    MemFree(&bytes);
    for (int i = 0; i < records; i++) {
        RepRecordO* record = RepMakeBlankRecord(fields, 0);
        FuzzCheck(record != nullptr);
        uint8_t index[4] = {uint8_t(i), 0, 0, 0};
        // Odd records pass a four-byte index and even ones null, so a block mixes both forms: of
        // four records, 1 and 3 carry an index.
        FuzzCheck(RepSRecordsRecordBytes(&bytes, &size, record, i % 2 ? index : nullptr) == 1);
        out.insert(out.end(), static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
        MemFree(&bytes);
        ObjRelease(&record);
    }
    ObjRelease(&fields);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    FuzzStart();
    std::vector<std::vector<uint8_t>> seeds;
    // In the fuzz target 255, 3 and 30 are divisible by 3, which lets an odd byte at the start of
    // a piece open a new block; 1 leaves that off.
    for (auto [first, rest] : {std::pair{255, 255}, std::pair{3, 7}, std::pair{30, 4}, std::pair{1, 200}}) {
        std::vector<uint8_t> seed = {uint8_t(first), uint8_t(rest)};
        std::vector<uint8_t> a = block("media", 4), b = block("drives", 2);
        seed.insert(seed.end(), a.begin(), a.end());
        // The 255 seed stays a single block; the other three go on to a second table.
        if (first != 255)
            seed.insert(seed.end(), b.begin(), b.end());
        seeds.push_back(seed);
    }
    return FuzzWriteSeeds(argv[1], seeds) ? 0 : 1;
}
