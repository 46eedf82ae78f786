/*
 * sgmodes - the bytes of the mode page that sg_modes printed, from its page code on (the hex
 * lines after its ">>" page title); empty when it printed none.
 */
#ifndef HV_DEVICEMANAGER_TESTS_OPTICAL_SGMODES_H
#define HV_DEVICEMANAGER_TESTS_OPTICAL_SGMODES_H

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace sgmodes {

inline std::vector<int> PageBytes(const std::string& out) {
    std::vector<int> bytes;
    std::istringstream lines(out);
    std::string line;
    bool inPage = false;
    const std::regex row(R"(\s*[0-9a-f]{2,}\s+((?:[0-9a-f]{2}\s*)+?)\s*(?:\s\s.*)?)");
    while (std::getline(lines, line)) {
        if (line.find(">>") != std::string::npos) {
            inPage = true;
            continue;
        }
        std::smatch m;
        if (!inPage || !std::regex_match(line, m, row))
            continue;
        std::istringstream hex(m[1].str());
        std::string word;
        while (hex >> word && word.size() == 2)
            bytes.push_back(std::stoi(word, nullptr, 16));
    }
    return bytes;
}

/* Both DVD-RAM bits of a capabilities page (0x2A) as PageBytes gave it. */
inline bool DvdRam(const std::vector<int>& page) {
    return page.size() >= 4 && (page[0] & 0x3F) == 0x2A && (page[2] & 0x20) != 0 && (page[3] & 0x20) != 0;
}

} // namespace sgmodes

#endif
