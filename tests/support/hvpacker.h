/*
 * hvpacker - a small packer of distribution packages for tests.
 * Test tooling, a fixture.
 *
 * A Package describes what a package carries (files squeezed or plain, configuration files,
 * alternate files, plug-ins, a plug-in table, extensions, a post-install program); Build
 * makes the module and extension list objects from it, and Write writes the package file
 * the installers read: the module, then the extension list when there is one. Paths are
 * split into components the way the plug-in library splits them, so a test can also give
 * components that no safe package would hold.
 */
#ifndef HV_TESTS_HVPACKER_H
#define HV_TESTS_HVPACKER_H

#include <string>
#include <utility>
#include <vector>

#include "core/list.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpit.h"

namespace hvpack {

struct File {
    std::string path; /* relative to the home, "/" between components */
    std::string bytes;
    bool squeeze = false; /* store squeezed (when it compresses) */
    bool removable = true;
    bool deferred = false;
    bool program = false;
    int bits = -1;                       /* PLG_INSTALL_BINARY_BITS, or none */
    std::vector<std::string> components; /* given instead of path when not empty */

    File() = default;
    File(std::string path_, std::string bytes_, bool squeeze_ = false, bool removable_ = true,
         bool deferred_ = false, bool program_ = false, int bits_ = -1,
         std::vector<std::string> components_ = {})
        : path(std::move(path_)), bytes(std::move(bytes_)), squeeze(squeeze_), removable(removable_),
          deferred(deferred_), program(program_), bits(bits_), components(std::move(components_)) {}
};

struct Plugin {
    int id = 0;
    std::string name;
    int major = 1;
    int minor = 0;

    Plugin() = default;
    Plugin(int id_, std::string name_, int major_ = 1, int minor_ = 0)
        : id(id_), name(std::move(name_)), major(major_), minor(minor_) {}
};

struct Rule {
    int nodeType = 0;
    int qualifier1 = -1;
    std::string label = "Open";
    std::string service;
    int action = 1;
};

struct Help {
    std::string name;
    std::string directory = "."; /* relative directory beginning with "." */
    std::string bytes;
};

struct Sod {
    std::string name, before, after;
    bool server = true, client = true, optional = false, waitForReady = false;
};

struct Eod {
    std::string name, before, after;
    bool server = true, client = true;
    int wait = 0;
};

struct Package {
    std::string name = "Test Package";
    std::string identifier = "TP";
    int major = 1;
    int minor = 0;
    bool flag = false;
    std::vector<File> files;
    std::vector<File> configFiles;
    std::vector<File> alternates;
    std::vector<Plugin> plugins;
    bool table = false; /* carry a plug-in table */
    std::vector<Rule> rules;
    std::vector<std::vector<int>> iconRules;
    std::vector<std::pair<int, std::string>> icons;
    std::vector<Help> help;
    /* extensions (none when left as they are) */
    int serverOnly = -1;
    int minVersion = -1;
    int minBuild = 0;
    int appendMethods = -1;
    int cluster = -1; /* CLUSTER_PLUGIN_FLAG: 1 marks a cluster-aware plug-in */
    std::vector<std::string> mapFiles;
    std::vector<std::pair<std::string, std::string>> programs; /* path, name */
    std::vector<Sod> sods;
    std::vector<Eod> eods;
    std::string postInstall; /* bytes of a program run after the install */
};

/* The module (DISTRIBUTION_MODULE) and its extension list (null when it has none). */
bool Build(const Package& package, DistributionModuleO** module, ListO** extensions);
/* The module combined with its extensions, as an installer receives it. */
bool BuildEx(const Package& package, DistributionModuleExO** module);
/* The package file. */
bool Write(const Package& package, const std::string& path);
/* A plug-in table of the package's description (for tests of the table alone). */
bool BuildTable(const Package& package, PitIconsAndMethodsO** table, ListO** plugins);

} // namespace hvpack

#endif
