/*
 * NAME
 *      hvdatapluginpackage - writes the distribution package of our data plug-in
 *
 * SYNOPSIS
 *      hvdatapluginpackage <package file>
 *
 * DESCRIPTION
 *      Packages are made outside the system, which only reads them; this is the packaging
 *      step of our own data plug-in, run by the build. The package carries what the plug-in
 *      needs in a server's plug-in information table: its record ("Data Plugin", 1050000),
 *      the icon rule of its node, the Open method of its node and of its directories (1050001)
 *      in the backup screen's selection tree (1000000), and in the restore browse (1000001) its
 *      backups listed by the media manager, their entries opened by the index browse, renamed
 *      and relocated by the restore screen, and the search below its node. The program itself
 *      is installed with the other programs of the tree and named in programs.cfg by the
 *      defaults, so the package holds no file: installing it again changes nothing else.
 *
 * DIAGNOSTICS
 *      Status 0 when the package was written, 1 otherwise, with a line on standard error.
 */
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/context.h"
#include "hvpacker.h"

namespace {

constexpr int kDataPlugin = 1050000;
constexpr int kDirectory = 1050001;
constexpr int kFile = 1050002;
constexpr int kSelections = 1000000;
constexpr int kRestoreBrowse = 1000001;

hvpack::Package dataPluginPackage() {
    hvpack::Package package;
    package.name = "Data Plugin";
    package.identifier = "HVDATAPLG";
    package.major = 1;
    package.minor = 0;
    package.plugins = {{kDataPlugin, "Data Plugin"}};
    package.table = true;
    package.iconRules = {{kDataPlugin, -1, -1, -1, 1}};
    package.rules = {{kSelections, kDataPlugin, "Default", "Data Plugin", 1},
                     {kSelections, kDirectory, "Default", "Data Plugin", 1},
                     {kRestoreBrowse, kDataPlugin, "Default", "Media Manager", 30},
                     {kRestoreBrowse, kDirectory, "Default", "Database Browser", 7},
                     {kRestoreBrowse, kDirectory, "Rename", "GUI", 15},
                     {kRestoreBrowse, kFile, "Rename", "GUI", 15},
                     {kRestoreBrowse, kDataPlugin, "Search", "GUI", 18}};
    return package;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: %s <package file>\n", argv[0]);
        return 1;
    }
    if (!ContextInitialize()) {
        fprintf(stderr, "%s: the core runtime did not start\n", argv[0]);
        return 1;
    }
    /* written beside and renamed over, so that a failed run leaves no half package behind */
    const std::string written = std::string(argv[1]) + ".new";
    if (!hvpack::Write(dataPluginPackage(), written) || chmod(written.c_str(), 0644) != 0 ||
        rename(written.c_str(), argv[1]) != 0) {
        fprintf(stderr, "%s: failed to write '%s'\n", argv[0], argv[1]);
        unlink(written.c_str());
        return 1;
    }
    return 0;
}
