/*
 * fallbackgen - hvguifallbackgen, the build step that writes the GUI's fallback resources
 * table as a C++ source: the rows of every layout table and the rows of no layout function,
 * block by block in the table's order.
 *
 *      hvguifallbackgen OUTPUT.cpp
 *
 * It ends with status 1, writing nothing, when two rows give one resource name different
 * values: the table's meaning must not depend on the order of its rows.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fallback.h"

namespace {

/* Trim - a value without the blanks the resource manager skips after the colon */
std::string Trim(const std::string& value) {
    size_t start = value.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : value.substr(start);
}

/* Quoted - a row as a C string literal */
std::string Quoted(const std::string& row) {
    std::string out = "\"";
    for (char c : row) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void Collect(const char* line, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::map<std::string, std::vector<std::string>> byFamily;
    int groups = 0;
    const FallbackGroupT* own = GuiFallbackOwnRows(&groups);
    for (int g = 0; g < groups; g++)
        for (int i = 0; i < own[g].count; i++)
            byFamily[own[g].family].push_back(own[g].rows[i]);
    int tables = 0;
    const LayoutTableT* const* table = GuiLayoutTables(&tables);
    for (int t = 0; t < tables; t++)
        LayoutFallbackRows(table[t], Collect, &byFamily[table[t]->family]);

    std::vector<std::string> rows;
    int families = 0;
    const char* const* order = GuiFallbackFamilyOrder(&families);
    for (int f = 0; f < families; f++) {
        auto it = byFamily.find(order[f]);
        if (it == byFamily.end())
            continue;
        rows.insert(rows.end(), it->second.begin(), it->second.end());
        byFamily.erase(it);
    }
    for (const auto& [family, left] : byFamily)
        rows.insert(rows.end(), left.begin(), left.end());

    std::map<std::string, std::string> seen;
    for (const std::string& row : rows) {
        size_t colon = row.find(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "hvguifallbackgen: row without a colon: %s\n", row.c_str());
            return 1;
        }
        std::string spec = row.substr(0, colon), value = Trim(row.substr(colon + 1));
        auto [it, fresh] = seen.emplace(spec, value);
        if (!fresh && it->second != value) {
            std::fprintf(stderr, "hvguifallbackgen: %s has two values: \"%s\" and \"%s\"\n", spec.c_str(),
                         it->second.c_str(), value.c_str());
            return 1;
        }
    }

    std::string out = "/* Written by hvguifallbackgen from the layout tables; do not edit. */\n"
                      "#include \"fallback.h\"\n\nextern \"C\" {\n\nconst char* gFallbackResources[] = {\n";
    for (const std::string& row : rows)
        out += "    " + Quoted(row) + ",\n";
    out +=
        "    nullptr,\n};\n\nconst int gFallbackResourceCount = " + std::to_string(rows.size()) + ";\n\n}\n";
    std::string temporary = std::string(argv[1]) + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << out;
        if (!file.flush())
            return 1;
    }
    return std::rename(temporary.c_str(), argv[1]) == 0 ? 0 : 1;
}
