/*
 * pkgtest - what the package tests share: a home with the configuration an install reads,
 * the listing of a home (find), the text of a file, and an install of a described package
 * through its package file.
 */
#ifndef HV_PLUGIN_TESTS_PKGTEST_H
#define HV_PLUGIN_TESTS_PKGTEST_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "plugin/plginstall.h"
#include "plugin/plgpackage.h"

namespace pkgtest {

/* A home holding configure.cfg, version.cfg (6003 build 9), programs.cfg and procmgr.cfg. */
class PkgTest : public hvtest::CoreTest {
protected:
    PkgTest() {
        checkBlocks_ = false; /* kind templates and the locale cache stay for the process */
        traceLevel_ = TRACE_LIBVERBOSE;
        home.write("config/configure.cfg", "[Details]\nServer=false\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=6003\nHVBuildLevel=9\n\n");
        home.write("config/programs.cfg", "[Existing]\nunix=bin/existing\n\n");
        home.write("config/procmgr.cfg", "");
        home.write("tmp/.keep", "");
    }
    /* The install of the package file written from the description; the error text in text. */
    int install(const hvpack::Package& package, std::string* text = nullptr, int32_t* restart = nullptr,
                int32_t type = 0) {
        std::string file = home.file("tmp/package.dist");
        if (!hvpack::Write(package, file))
            return -1;
        DistributionModuleExO* module = nullptr;
        if (!PlgInstallReadPackageFile(&module, file.c_str()))
            return -2;
        unlink(file.c_str());
        char* error = nullptr;
        int32_t restartNeeded = 0;
        int result = PlgAddModuleWithInstallType(module, &error, &restartNeeded, type);
        if (text != nullptr)
            *text = error != nullptr ? error : "";
        if (restart != nullptr)
            *restart = restartNeeded;
        MemFree(&error);
        ObjRelease(&module);
        return result;
    }
    /* Every path below the home with its size (find), the temporary directory left out. */
    std::string listing() const {
        auto run = hvtest::RunProgram(
            "/bin/sh", {"-c", "cd \"$0\" && find . -path ./tmp -prune -o -printf '%p %s\\n' | LC_ALL=C sort",
                        home.path()});
        return run.out;
    }
    std::string text(const std::string& relative) const { return hvtest::ReadFile(home.file(relative)); }
    bool exists(const std::string& relative) const { return access(home.file(relative).c_str(), F_OK) == 0; }
    hvtest::TempHome home;
};

} // namespace pkgtest

#endif
