/*
 * knobs - the knob file of a test's scripted program: one knob a line, its keyword first.
 * Test tooling, a fixture.
 *
 *      hvtest::KnobWords(path, keyword);       the words after keyword on its first line; none
 *                                              when no line starts with it
 */
#ifndef HV_TESTS_SUPPORT_KNOBS_H
#define HV_TESTS_SUPPORT_KNOBS_H

#include <sstream>
#include <string>
#include <vector>

#include "hvtest.h"

namespace hvtest {

inline std::vector<std::string> KnobWords(const std::string& path, const std::string& keyword) {
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first != keyword)
            continue;
        std::vector<std::string> rest;
        for (std::string w; words >> w;)
            rest.push_back(w);
        return rest;
    }
    return {};
}

} // namespace hvtest

#endif
