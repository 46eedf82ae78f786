/*
 * Tests of "hvpmgr install" and "hvpmgr remove": the init links they make and remove.
 * Each case runs in a child with a mount namespace of its own and a tmpfs over /etc, laid
 * out as the case says, so the host's /etc is never touched; the child writes what it
 * found into a report in the test's home, which the test reads.
 */
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pmgr_roles.h"

namespace {

using hvtest::Machine;

struct Layout {
    const char* name;
    std::vector<std::string> directories; /* made under the fresh /etc */
    std::vector<std::string> links;       /* expected after install */
    std::vector<std::string> errors;      /* expected lines on standard error of install */
};

/* The links install makes: rc directories named by prefix + level + ".d". */
std::vector<std::string> expectedLinks(const std::string& prefix, const std::string& killLevels) {
    std::vector<std::string> links{"/etc/init.d/halvoren"};
    for (char level : std::string("345"))
        links.push_back(prefix + level + ".d/S99halvoren");
    for (char level : killLevels)
        links.push_back(prefix + level + ".d/K99halvoren");
    return links;
}

/* copyTopLevelFiles - regular files and symbolic links of from, copied into to */
void copyTopLevelFiles(const std::string& from, const std::string& to) {
    DIR* dir = opendir(from.c_str());
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string source = from + "/" + entry->d_name;
        std::string target = to + "/" + entry->d_name;
        struct stat st {};
        if (lstat(source.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            hvtest::WriteFile(target, hvtest::ReadFile(source));
        } else if (S_ISLNK(st.st_mode)) {
            char buffer[4096];
            ssize_t n = readlink(source.c_str(), buffer, sizeof buffer - 1);
            if (n > 0 && symlink(std::string(buffer, size_t(n)).c_str(), target.c_str()) != 0)
                continue;
        }
    }
    closedir(dir);
}

/* inNamespace - the child: private /etc, install, look, remove, look; the report lines */
int inNamespace(const Layout& layout, const std::string& report) {
    std::string out;
    auto note = [&](const std::string& line) { out += line + "\n"; };
    /* The host's /etc stays reachable through a bind mount, so that its top-level files
     * (host names, users, the loader's cache) can be copied into the fresh one. */
    std::string host = std::string(getenv("HVHOME")) + "/hostetc";
    mkdir(host.c_str(), 0755);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("/etc", host.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount("tmpfs", "/etc", "tmpfs", 0, nullptr) != 0) {
        hvtest::WriteFile(report, "no mount namespace\n");
        return 2;
    }
    copyTopLevelFiles(host, "/etc");
    for (const std::string& d : layout.directories)
        mkdir(d.c_str(), 0755);
    /* An entry of an older release that remove takes away as well. */
    if (access("/etc/rc.d/rc3.d", F_OK) == 0)
        hvtest::WriteFile("/etc/rc.d/rc3.d/S99Halvoren6", "old\n");

    hvtest::RunResult installed = hvtest::RunProgram(Machine::Hvpmgr(), {"install"});
    std::string target = std::string(getenv("HVHOME")) + "/etc/startup.sh";
    note("install status " + std::to_string(installed.status));
    note("install out " + installed.out);
    std::istringstream errors(installed.err);
    for (std::string line; std::getline(errors, line);)
        note("error " + line);
    for (const std::string& link : layout.links) {
        char buffer[4096];
        ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
        note("link " + link + " -> " + (n > 0 ? std::string(buffer, size_t(n)) : std::string("(none)")));
    }
    hvtest::RunResult removed = hvtest::RunProgram(Machine::Hvpmgr(), {"remove"});
    note("remove status " + std::to_string(removed.status));
    for (const std::string& link : layout.links) {
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0)
            note("left " + link);
    }
    struct stat st {};
    if (lstat("/etc/rc.d/rc3.d/S99Halvoren6", &st) == 0)
        note("left /etc/rc.d/rc3.d/S99Halvoren6");
    hvtest::WriteFile(report, out);
    return 0;
}

TEST(PmgrLinks, InstallAndRemoveInAPrivateEtc) {
    std::vector<std::string> debianDirs{"/etc/init.d"};
    for (char level : std::string("0123456S"))
        debianDirs.push_back(std::string("/etc/rc") + level + ".d");
    std::vector<std::string> redHatDirs{"/etc/init.d", "/etc/rc.d"};
    for (char level : std::string("0123456"))
        redHatDirs.push_back(std::string("/etc/rc.d/rc") + level + ".d");
    std::vector<std::string> missing;
    for (char level : std::string("345"))
        missing.push_back(std::string("RC Start script '") + level + "' not configured");
    for (char level : std::string("01236S"))
        missing.push_back(std::string("RC Kill script '") + level + "' not configured");
    missing.insert(missing.begin(), "RC Directory '/etc/init.d' does not exist");

    const Layout layouts[] = {
        {"rcN.d directories", debianDirs, expectedLinks("/etc/rc", "01236S"), {}},
        /* rc.d/rcN.d is preferred; without a level S directory nothing is said about it. */
        {"rc.d/rcN.d directories", redHatDirs, expectedLinks("/etc/rc.d/rc", "01236"), {}},
        {"no init directories", {}, {}, missing},
    };
    for (const Layout& layout : layouts) {
        hvtest::TempHome home;
        std::string report = home.file("links.report");
        int child = hvtest::StartChild([&] { return inNamespace(layout, report); });
        ASSERT_EQ(hvtest::WaitExit(child, std::chrono::seconds(60)), 0) << hvtest::ReadFile(report);

        std::string expected =
            "install status 0\ninstall out Will link to '" + home.file("etc/startup.sh") + "'\n\n";
        for (const std::string& e : layout.errors)
            expected += "error " + e + "\n";
        for (const std::string& link : layout.links)
            expected += "link " + link + " -> " + home.file("etc/startup.sh") + "\n";
        expected += "remove status 0\n";
        EXPECT_EQ(hvtest::ReadFile(report), expected) << layout.name;
    }
}

} // namespace
