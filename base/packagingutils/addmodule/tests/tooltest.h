/*
 * tooltest - what the package tools' tests share: a home with the configuration an install
 * reads, package files written by the test packer, the tools run from a shell as an
 * operator runs them (LD_LIBRARY_PATH empty), and the listing of a home (find).
 */
#ifndef HV_PACKAGINGUTILS_TESTS_TOOLTEST_H
#define HV_PACKAGINGUTILS_TESTS_TOOLTEST_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/trace.h"
#include "coretest.h"
#include "hvpacker.h"
#include "hvtest.h"

namespace tooltest {

/* A package of one plain file, named after its title. */
inline hvpack::Package SimplePackage(const std::string& title, const std::string& identifier,
                                     const std::string& file) {
    hvpack::Package package;
    package.name = title;
    package.identifier = identifier;
    package.files = {{file, "bytes of " + title + "\n"}};
    return package;
}

class ToolTest : public hvtest::CoreTest {
protected:
    ToolTest() {
        checkBlocks_ = false; /* kind templates and the locale cache stay for the process */
        home.write("config/configure.cfg", "[Details]\nServer=false\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=6003\nHVBuildLevel=9\n\n");
        home.write("config/programs.cfg", "");
        home.write("config/procmgr.cfg", "");
        home.write("packages/.keep", "");
    }
    /* The package file written from the description, below the home's packages/. */
    std::string package(const hvpack::Package& description, const std::string& name) {
        std::string path = home.file("packages/" + name);
        EXPECT_TRUE(hvpack::Write(description, path)) << path;
        return path;
    }
    /* The built tool run by a shell in the home, with LD_LIBRARY_PATH empty. */
    hvtest::RunResult run(const std::string& tool, const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"-c", "cd \"$HVHOME\" && LD_LIBRARY_PATH= exec \"$@\"", "sh",
                                         hvtest::BuiltProgram(tool)};
        argv.insert(argv.end(), args.begin(), args.end());
        return hvtest::RunProgram("/bin/sh", argv);
    }
    /* Every path below the home with its size and type (find), in name order. */
    std::string listing() const {
        return hvtest::RunProgram(
                   "/bin/sh",
                   {"-c", "cd \"$0\" && find . -printf '%p %y %s\\n' | LC_ALL=C sort", home.path()})
            .out;
    }
    std::string text(const std::string& relative) const { return hvtest::ReadFile(home.file(relative)); }
    bool exists(const std::string& relative) const { return access(home.file(relative).c_str(), F_OK) == 0; }
    hvtest::TempHome home;
};

} // namespace tooltest

#endif
