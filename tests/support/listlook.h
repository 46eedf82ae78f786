/*
 * listlook - how a multi-column list looks: whether the cells its widget dump places stand
 * under their titles, and the words tesseract reads off a part of a screenshot.
 * Test tooling, header only.
 *
 *      MisplacedCells(heads, cells, &shown)   "" when every cell's x lies within its title's span
 *      ReadOff(image, x, y, width, height)     tesseract's reading of that part of the image
 *
 * heads and cells are the values of the list's dump fields "heads=" (each title's span
 * "x0-x1", comma-separated) and "cells=" (per shown row "row:x,x,...", semicolon-separated).
 */
#ifndef HV_TESTS_LISTLOOK_H
#define HV_TESTS_LISTLOOK_H

#include <string>
#include <utility>
#include <vector>

#include "hvtest.h"

namespace hvtest {

inline std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return parts;
        at = end + 1;
    }
}

/* MisplacedCells - each cell outside its title's span as "row:column x not in a-b", one a line */
inline std::string MisplacedCells(const std::string& heads, const std::string& cells, int* shown) {
    std::vector<std::pair<int, int>> spans;
    for (const std::string& span : SplitAt(heads, ','))
        if (span.find('-') != std::string::npos)
            spans.emplace_back(std::stoi(span), std::stoi(span.substr(span.find('-') + 1)));
    *shown = 0;
    if (spans.empty())
        return "no title spans in \"" + heads + "\"";
    std::string out;
    for (const std::string& row : SplitAt(cells, ';')) {
        if (row.find(':') == std::string::npos)
            continue;
        (*shown)++;
        std::vector<std::string> xs = SplitAt(row.substr(row.find(':') + 1), ',');
        for (size_t c = 0; c < xs.size() && c < spans.size(); c++) {
            const int x = std::stoi(xs[c]);
            if (x < spans[c].first || x >= spans[c].second)
                out += row.substr(0, row.find(':')) + ":" + std::to_string(c) + " " + xs[c] + " not in " +
                       std::to_string(spans[c].first) + "-" + std::to_string(spans[c].second) + "\n";
        }
    }
    return out;
}

/* ReadOff - the text tesseract reads in a part of an image, enlarged four times first (the
   lists' font is small for it) */
inline std::string ReadOff(const std::string& image, int x, int y, int width, int height) {
    const std::string part = image + ".part.png";
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
    if (RunProgram("/usr/bin/convert", {image, "-crop", geometry, "+repage", "-resize", "400%", part})
            .status != 0)
        return "";
    return RunProgram("/usr/bin/tesseract", {part, "-", "--psm", "6"}).out;
}

} // namespace hvtest

#endif
