/*
 * guibench - the GUI bench (see guibench.h). The machine comes first: it puts the test into
 * namespaces of its own, where the X server then runs too.
 * Test tooling, a fixture.
 */
#include "guibench.h"
#include "realmedmgrprograms.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>

namespace hvtest {

// Only gathers options and builds the machine and the X server; no foreman or GUI runs before
// Start. The stanza texts are put together by appending, so all of them must be in place before
// the Machine is made from them.
GuiBench::GuiBench(const GuiBenchOptions& options) : options_(options) {
    MachineOptions m;
    m.programs = ProgramStanza("Auditor", BuiltProgram("hvavp")) +
                 ProgramStanza("GUI Proxy", BuiltProgram("hvguiproxy")) +
                 ProgramStanza("Core Plugin",
                               options.corePlugin.empty() ? BuiltProgram("hvcoreplg") : options.corePlugin);
    m.programs += options.programs;
    m.procmgr = StartOfDayStanza("Auditor", 1, true);
    m.roles = options.roles;
    m.ownNetwork = options.ownNetwork;
    m.name = options.name;
    if (options.scheduler) {
        m.programs += ProgramStanza("Schedule Manager", BuiltProgram("hvsched"));
        // The start-of-day numbers are fixed for each daemon, not counted up: with the media
        // manager alone the machine gets 1 and 4, and the gap keeps the order the same whichever
        // options are on.
        m.procmgr += StartOfDayStanza("Schedule Manager", 2, true);
    }
    if (options.logDaemon) {
        m.programs += ProgramStanza("Logging Daemon", BuiltProgram("hvlogdaemon"));
        m.procmgr += StartOfDayStanza("Logging Daemon", 3, true);
    }
    if (options.cliProxy)
        m.programs += ProgramStanza("Cli Proxy", BuiltProgram("cmdrelay"));
    if (options.mediaManager) {
        m.programs += realmedmgr::Programs();
        m.procmgr += realmedmgr::StartOfDay(4); /* after the log daemon */
    }
    machine_ = std::make_unique<Machine>(m);
    mkdir(machine_->home.file("db").c_str(), 0755);
    if (options.mediaManager)
        mkdir(machine_->home.file("tmp").c_str(), 0700); /* the media catalogue's work files */
    x_ = std::make_unique<XServer>(options.screen);
}

// The GUI and the foreman are stopped here, while their display and home still exist; the members
// go afterwards in reverse order of declaration, x_ before machine_.
GuiBench::~GuiBench() {
    for (int* pid : {&guiPid_, &foremanPid_})
        if (*pid > 0) {
            // The test for a positive pid matters: kill with -1, the value of a pid not started or
            // forgotten, would signal every process the caller may reach.
            kill(*pid, SIGTERM);
            WaitExit(*pid, std::chrono::seconds(10));
        }
}

bool GuiBench::Start() {
    /* Each way the bench can fail to come up says so, so that a case failing under load names it. */
    if (!x_->ok()) {
        fprintf(stderr, "GuiBench: the X server did not start\n");
        return false;
    }
    /* A server with its scheduler or media manager is installed with the default methods of
       the job views and the backup screen's trees, as bin/hvaddviewmethods gives them. */
    if (options_.scheduler || options_.mediaManager) {
        RunResult added = RunProgram(BuiltProgram("hvaddviewmethods"), {}, {{"HVHOME", machine_->home.path()}});
        // Kept before the check, so that defaultMethods() gives the status of a failed run too.
        defaultMethods_ = added.status;
        if (added.status != 0) {
            fprintf(stderr, "GuiBench: hvaddviewmethods ended %d: %s\n", added.status, added.err.c_str());
            return false;
        }
    }
    if (!machine_->Start()) {
        fprintf(stderr, "GuiBench: the machine did not start\n%s\n", machine_->TraceText().c_str());
        return false;
    }
    // Servers "a" and "b" give "Names=a,b".
    std::string names;
    for (const std::string& server : options_.servers)
        names += (names.empty() ? "" : ",") + server;
    machine_->home.write("config/gui.cfg",
                         options_.servers.empty() ? "[Servers]\n" : "[Servers]\nNames=" + names + "\n");
    // Written after gui.cfg, so that a case can give a config/gui.cfg of its own, as
    // SavedAdminLogon does. The machine's daemons are already started by now; the GUI is not.
    for (const auto& [path, text] : options_.files)
        machine_->home.write(path, text);
    return Launch();
}

// Stops and starts only the foreman and its GUI; the machine, its home and the X server go on. An
// empty answer leaves HVFMAN_ANSWER unset for the new run.
bool GuiBench::Relaunch(const std::string& answer) {
    for (int* pid : {&guiPid_, &foremanPid_})
        if (*pid > 0) {
            kill(*pid, SIGTERM);
            WaitExit(*pid, std::chrono::seconds(10));
            *pid = -1;
        }
    // The old output is moved aside (foreman.out.1, then .2) because Launch takes the GUI's pid
    // from the first "gui " line, which could otherwise be that of the run just stopped. The
    // rename throws when there is no such file, so a launch must have come first.
    std::filesystem::rename(out_, out_ + "." + std::to_string(++launches_));
    options_.answer = answer;
    return Launch();
}

// The settings go through this process's own environment for the foreman to inherit. On failure
// the pids already known stay set, so the destructor still stops those processes.
bool GuiBench::Launch() {
    out_ = machine_->home.file("foreman.out");
    dump_ = machine_->home.file("gui.dump");
    setenv("HVGUI_DUMP", dump_.c_str(), 1);
    setenv("LANG", "C", 1);
    setenv("LC_ALL", "C", 1);
    setenv("TZ", "UTC", 1);
    setenv("HOME", machine_->home.path().c_str(), 1);
    setenv("XFILESEARCHPATH", machine_->home.file("none/%N").c_str(), 1);
    setenv("XUSERFILESEARCHPATH", machine_->home.file("none/%N").c_str(), 1);
    /* The GUI's temporary files (the splash) stay inside the home, where the case sees them. */
    mkdir(machine_->home.file("tmp").c_str(), 0700);
    setenv("TMPDIR", machine_->home.file("tmp").c_str(), 1);
    if (!options_.answer.empty())
        setenv("HVFMAN_ANSWER", options_.answer.c_str(), 1);
    if (!options_.answerService.empty())
        setenv("HVFMAN_ANSWER_SERVICE", options_.answerService.c_str(), 1);
    // Copied into a string, since a later setenv may invalidate what getenv returned; the copy
    // also serves to put the variable back below.
    std::string asan = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
    if (options_.hold) {
        setenv("HVGUI_HOLD", machine_->home.file("release").c_str(), 1);
        setenv("LD_PRELOAD", BuiltProgram("libhvguihold.so").c_str(), 1);
        /* A sanitized build's runtime then comes second; it works so all the same. */
        setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    }
    std::vector<std::string> gui{"--gui"};
    if (options_.program.empty())
        gui.push_back(BuiltProgram("hvguidisplay"));
    gui.insert(gui.end(), options_.program.begin(), options_.program.end());
    foremanPid_ = StartProgram(BuiltProgram("hvguiforeman"), gui, out_);
    // What belongs to this run alone is taken out again, so that programs the test starts later,
    // and a Relaunch with other answers, do not inherit it.
    unsetenv("HVGUI_DUMP");
    unsetenv("HVFMAN_ANSWER");
    unsetenv("HVFMAN_ANSWER_SERVICE");
    unsetenv("TMPDIR");
    if (options_.hold) {
        unsetenv("HVGUI_HOLD");
        unsetenv("LD_PRELOAD");
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
    }
    if (foremanPid_ <= 0 || !WaitFor([&] { return !Foreman("gui ").empty(); }, std::chrono::seconds(30)))
        return false;
    // A line "gui 1234" gives 1234, the four characters of the prefix being skipped.
    guiPid_ = std::stoi(Foreman("gui ")[0].substr(4));
    /* The dump answers once a window of the GUI is on show. */
    return WaitFor(
        [&] {
            return x_->Tool("xdotool", {"search", "--onlyvisible", "--class", "halvoren"}).status == 0;
        },
        std::chrono::seconds(30));
}

void GuiBench::Release() {
    WriteFile(machine_->home.file("release"), "");
}

GuiDump GuiBench::Take() const {
    GuiDump dump;
    for (std::vector<std::string>& fields : TakeAll()) {
        // The key starts at the first dot, so "shell.form.ok" is filed as ".form.ok" and a shell
        // itself as "". Widgets with the same key overwrite one another and the last line stays;
        // TakeAll keeps them all.
        size_t dot = fields[0].find('.');
        dump[dot == std::string::npos ? "" : fields[0].substr(dot)] = std::move(fields);
    }
    return dump;
}

// Asks the GUI for a fresh dump by signal and waits for the file. An empty result means that no
// GUI is known, the signal failed or no dump came in time.
std::vector<std::vector<std::string>> GuiBench::TakeAll() const {
    std::vector<std::vector<std::string>> lines;
    // Removed first, so that the file's existence shows an answer to this request and not to an
    // earlier one.
    std::filesystem::remove(dump_);
    if (guiPid_ <= 0 || kill(guiPid_, SIGUSR1) != 0 ||
        !WaitFor([&] { return std::filesystem::exists(dump_); }))
        return lines;
    std::istringstream in(ReadFile(dump_));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '\t'))
            fields.push_back(part);
        // Shorter lines are dropped, which lets Take use the first field unchecked. An empty field
        // between two tabs counts, but one after a final tab does not.
        if (fields.size() >= 10)
            lines.push_back(std::move(fields));
    }
    return lines;
}

// Reads the current launch's output only; lines from before a Relaunch are in the renamed files.
std::vector<std::string> GuiBench::Foreman(const std::string& prefix) const {
    return LinesStartingWith(out_, prefix);
}

// The whole field must match, name and value, as in "label=Logon : admin"; a path not in the dump
// gives false.
bool GuiBench::Has(const GuiDump& dump, const std::string& path, const std::string& field) const {
    auto it = dump.find(path);
    if (it == dump.end())
        return false;
    for (const std::string& f : it->second)
        if (f == field)
            return true;
    return false;
}

} // namespace hvtest
