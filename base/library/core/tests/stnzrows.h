// Stanzas as tests build and compare them: a key as its keyword and values (an absent value
// is nullopt), a stanza made from such rows, and the rows read back from a stanza.
#ifndef HV_CORE_TESTS_STNZROWS_H
#define HV_CORE_TESTS_STNZROWS_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/stnz.h"

namespace stnztest {

using Values = std::vector<std::optional<std::string>>;

struct KeyRow {
    std::string keyword;
    Values values;
    bool operator==(const KeyRow&) const = default;
};

/* makeStanza - a new stanza holding the keys in order */
inline StnzT* makeStanza(const char* category, const char* title, const std::vector<KeyRow>& keys) {
    StnzT* s = nullptr;
    EXPECT_EQ(StnzCreate(&s, category, title, 1), 1);
    for (const KeyRow& row : keys) {
        StnzKeyT* key = nullptr;
        EXPECT_EQ(StnzCreateKey(&key, row.keyword.c_str(), 1), 1);
        for (const auto& value : row.values)
            EXPECT_EQ(StnzAddValueToKey(&key, value ? value->c_str() : nullptr), 1);
        EXPECT_EQ(StnzAddKeyToStanza(&s, &key), 1);
    }
    return s;
}

/* valuesOf - the key's values in order */
inline Values valuesOf(const StnzKeyT* key) {
    Values out;
    for (int32_t i = 1; i <= StnzKeyValueCount(key); i++) {
        const char* value = StnzKeyValue(key, i);
        out.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    return out;
}

/* keysOf - the stanza's keys in order */
inline std::vector<KeyRow> keysOf(const StnzT* s) {
    std::vector<KeyRow> out;
    for (int32_t i = 0; i < s->keyCount; i++)
        out.push_back({s->keys[i]->keyword, valuesOf(s->keys[i])});
    return out;
}

} // namespace stnztest

#endif
