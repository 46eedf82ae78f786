/*
 * cpiotree - a small tree for the format-1 tests: files of sizes around the 4-byte padding,
 * nested and empty directories, a symbolic link and a dangling one, with distinct mtimes.
 */
#ifndef HV_PLUGIN_TESTS_CPIOTREE_H
#define HV_PLUGIN_TESTS_CPIOTREE_H

#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "hvtest.h"

namespace cpiotree {

inline void makeTree(const std::string& root) {
    std::filesystem::create_directories(root + "/sub/deeper");
    std::filesystem::create_directories(root + "/emptydir");
    int n = 0;
    for (size_t size : {0, 1, 3, 4, 5, 1000, 65537}) {
        std::string body(size, '\0');
        for (size_t i = 0; i < size; i++)
            body[i] = char('a' + (i * 7 + size) % 26);
        std::string path = root + (n % 2 ? "/sub/f" : "/sub/deeper/g") + std::to_string(size);
        hvtest::WriteFile(path, body);
        struct utimbuf t = {1400000000 + n, 1400000000 + n * 1000};
        utime(path.c_str(), &t);
        ++n;
    }
    symlink("sub/f1", (root + "/link").c_str());
    symlink("nowhere/at/all", (root + "/sub/dangling").c_str());
}

} // namespace cpiotree

#endif
