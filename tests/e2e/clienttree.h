/*
 * clienttree - a user's tree of files as a client's backup and restore must keep it, and what
 * GNU find says of a tree, for the end-to-end tests that back a client up and restore it.
 *
 *      std::string fault = e2etest::MakeTree("/some/dir");   "" when it was made whole
 *      e2etest::ListingArgs("/some/dir")                    find's arguments for the listing
 *      e2etest::Listing(findOutput)                          its entries, sorted
 *
 * The tree: nested directories, an empty file and an empty directory, a file of several MiB
 * that does not compress, two hard links to one file (and a third in another directory), a
 * sparse file of 16 MiB with 64 KiB of data in the middle, symbolic links (relative, absolute,
 * dangling, to a directory), names with blanks, a newline, a leading dash, bytes that are no
 * UTF-8 and a backslash, a FIFO and a character device node of another owner, odd modes
 * (setgid directory, sticky, setuid file, 0 permissions) and a modification time past 2038.
 *
 * The listing is find's "%y %m %U:%G %s %T@ %n %P" of every entry below the root (type, mode,
 * owner, size, modification time, link count, name), each ended by a NUL so that a name that
 * holds a newline stays one entry; the modification time is cut to whole seconds, which is what
 * the archive of a backup keeps.
 */
#ifndef HV_TESTS_E2E_CLIENTTREE_H
#define HV_TESTS_E2E_CLIENTTREE_H

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "e2emachine.h"
#include "hvtest.h"

namespace e2etest {

/* The names of the tree's special files, which diff cannot compare (it would open the FIFO). */
inline const char* const kSpecialNames[] = {"fifo", "node"};

/* The file past 2038 and its time (2041-01-01). */
inline constexpr char kLateFile[] = "top.txt";
inline constexpr time_t kLateTime = 2240611200;

/* MakeTree - the tree made at root (which must not exist yet); "" when it was made whole, else
   what failed */
inline std::string MakeTree(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(root + "/a/b/c", error);
    fs::create_directories(root + "/empty dir", error);
    fs::create_directories(root + "/links", error);
    fs::create_directories(root + "/odd", error);
    if (error)
        return "directories: " + error.message();
    hvtest::WriteFile(root + "/" + kLateFile, "top of the tree\n");
    hvtest::WriteFile(root + "/a/b/none", "");
    hvtest::WriteFile(root + "/a/one", Pattern(1, 7));
    if (!WriteNoise(root + "/a/b/c/big file", int64_t(3) << 20, 11))
        return "the big file";
    /* one file under three names, two of them in another directory */
    hvtest::WriteFile(root + "/links/first", Pattern(70000, 5));
    for (const char* other : {"/links/second", "/a/third"})
        if (link((root + "/links/first").c_str(), (root + other).c_str()) != 0)
            return std::string("hard link ") + other;
    /* symbolic links: relative, absolute, dangling, to a directory */
    const std::pair<std::string, std::string> symlinks[] = {{"../top.txt", "/a/link"},
                                                            {root + "/a/one", "/links/absolute"},
                                                            {"nowhere/at all", "/links/dangling"},
                                                            {"../a/b", "/links/directory"}};
    for (const auto& [target, name] : symlinks)
        if (symlink(target.c_str(), (root + name).c_str()) != 0)
            return "symbolic link " + name;
    /* a sparse file: 16 MiB with 64 KiB of data at 8 MiB */
    const std::string sparse = root + "/sparse";
    hvtest::WriteFile(sparse, "");
    if (truncate(sparse.c_str(), off_t(16) << 20) != 0)
        return "sparse file";
    {
        FILE* f = fopen(sparse.c_str(), "r+");
        if (f == nullptr)
            return "sparse file";
        const std::string middle = Pattern(65536, 3);
        fseek(f, long(8) << 20, SEEK_SET);
        fwrite(middle.data(), 1, middle.size(), f);
        fclose(f);
    }
    /* odd names */
    for (const char* name :
         {"/odd/with  two blanks", "/odd/new\nline", "/odd/-leading dash", "/odd/\xff\xfe not utf-8",
          "/odd/back\\slash", "/odd/tab\there", "/odd/caf\xc3\xa9"})
        hvtest::WriteFile(root + name, std::string(name) + "\n");
    /* odd modes */
    const std::pair<const char*, mode_t> modes[] = {
        {"/odd", 02775}, {"/empty dir", 01777}, {"/a/one", 04755}, {"/a/b/none", 0}};
    for (const auto& [name, mode] : modes)
        if (chmod((root + name).c_str(), mode) != 0)
            return std::string("mode of ") + name;
    /* special files of another owner */
    for (const auto& [name, mode] : {std::pair<const char*, mode_t>{"fifo", S_IFIFO | 0640},
                                     std::pair<const char*, mode_t>{"node", S_IFCHR | 0620}}) {
        const std::string path = root + "/" + name;
        if (mknod(path.c_str(), mode, S_ISCHR(mode) ? makedev(1, 3) : 0) != 0 ||
            lchown(path.c_str(), 1234, 2345) != 0 || chmod(path.c_str(), mode & 07777) != 0)
            return std::string("special file ") + name;
    }
    if (lchown((root + "/links/first").c_str(), 4321, 5432) != 0)
        return "owner of links/first";
    struct timespec later[2] = {{kLateTime, 0}, {kLateTime, 0}};
    if (utimensat(AT_FDCWD, (root + "/" + kLateFile).c_str(), later, 0) != 0)
        return "the time past 2038";
    return "";
}

/* ListingArgs - find's arguments for the listing of the tree at root */
inline std::vector<std::string> ListingArgs(const std::string& root) {
    return {root, "-mindepth", "1", "-printf", "%y %m %U:%G %s %T@ %n %P\\0"};
}

/* Listing - the entries of find's output (ListingArgs), each with its time in whole seconds,
   sorted */
inline std::vector<std::string> Listing(const std::string& out) {
    std::vector<std::string> entries;
    for (size_t at = 0, end; at < out.size(); at = end + 1) {
        end = out.find('\0', at);
        if (end == std::string::npos)
            end = out.size();
        entries.push_back(std::regex_replace(out.substr(at, end - at),
                                             std::regex("^(\\S+ \\S+ \\S+ \\S+ -?[0-9]+)\\.[0-9]+ "), "$1 "));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

/* Printable - the entries one a line, a newline or a byte that is not printable written \ooo */
inline std::string Printable(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        for (unsigned char c : entry) {
            if (c >= 0x20 && c < 0x7f) {
                text += char(c);
            } else {
                char octal[8];
                snprintf(octal, sizeof octal, "\\%03o", c);
                text += octal;
            }
        }
        text += '\n';
    }
    return text;
}

} // namespace e2etest

#endif
