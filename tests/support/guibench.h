/*
 * guibench - the bench the administration GUI's tests stand on: an Xvfb of the case's own,
 * a server machine with its daemons, the GUI proxy and the core plug-in, gui.cfg naming the
 * servers the case gives, and the foreman (hvguiforeman --gui) starting hvguidisplay with
 * DISPLAY, HVHOME and the widget dump armed.
 * Test tooling, a fixture.
 *
 *      hvtest::GuiBench bench(options);   the machine and the X server
 *      bench.Start();                     gui.cfg, the foreman and its GUI
 *      bench.Take();                      the GUI's widget dump, by path below its shell
 *      bench.Foreman("gui> 1801");        the foreman's lines that start so
 *      bench.Release();                   lets a held start-up go on
 *      bench.Relaunch(answer);            the foreman and its GUI again on the same home
 *
 * Options: the servers of [Servers] "Names" (none: no key), HVFMAN_ANSWER for the foreman
 * (its answer to every plug-in request of the GUI, or of one service's), extra files of the home, and a hold:
 * the GUI's start-up stops where it opens its foreman channel, its loading screen on show,
 * until Release (the preloaded libhvguihold.so, see guihold.cpp); and the Xvfb's screen
 * size; another GUI program than hvguidisplay; the program that serves the server's "Core
 * Plugin" (hvcoreplg unless given, such as a role's bin/<role>.sh, with the roles of the machine);
 * and the real scheduler or log daemon beside the auditor; the command-line proxy, for sessions
 * that read back what the GUI saved; the real media manager (with the device and changer managers
 * it starts), whose media groups the auditor relays; with the scheduler or the media manager the
 * home is installed with the default methods of the job views and the backup screen's trees
 * (bin/hvaddviewmethods, whose exit status defaultMethods() gives), as a server's installation
 * does; further programs, such as a data plug-in's; the network namespace the caller is in (such
 * as a machine namespace of a lab) instead of one of its own; the machine's name (testhost unless
 * given). The GUI's TMPDIR is <home>/tmp.
 * The bench stops the foreman and the GUI, by pid, however the case ends.
 */
#ifndef HV_TESTS_GUIBENCH_H
#define HV_TESTS_GUIBENCH_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hvmachine.h"
#include "hvtest.h"
#include "xdisplay.h"

namespace hvtest {

struct GuiBenchOptions {
    std::vector<std::string> servers;         /* gui.cfg [Servers] "Names" */
    std::string answer;                       /* HVFMAN_ANSWER, "" for none */
    std::map<std::string, std::string> files; /* written below the home before the start */
    bool hold = false;                        /* the start-up waits for Release at step 3 */
    std::string screen = "1280x1024x24";      /* the Xvfb's screen */
    std::string answerService = "";           /* HVFMAN_ANSWER_SERVICE: the cue for that service only */
    std::vector<std::string> program = {};    /* the GUI and its arguments; empty: hvguidisplay */
    std::string corePlugin = "";              /* the "Core Plugin" program, "" for hvcoreplg */
    std::vector<std::string> roles = {};      /* the machine's roles, bin/<role>.sh */
    bool scheduler = false;                   /* the real "Schedule Manager" runs on the machine too */
    bool logDaemon = false;                   /* the real "Logging Daemon" runs on the machine too */
    bool cliProxy = false;                    /* "Cli Proxy" (cmdrelay) serves command-line sessions */
    bool mediaManager = false;                /* the real "Media Manager" runs at start of day too */
    bool ownNetwork = true;                   /* false: the machine runs in the caller's network namespace */
    std::string programs = "";                /* further programs.cfg stanzas (ProgramStanza) */
    std::string name = "testhost";            /* the machine's name (configure.cfg [Machine]) */
};

using GuiDump = std::map<std::string, std::vector<std::string>>;

class GuiBench {
public:
    explicit GuiBench(const GuiBenchOptions& options);
    ~GuiBench();
    GuiBench(const GuiBench&) = delete;
    GuiBench& operator=(const GuiBench&) = delete;

    bool Start();
    bool Relaunch(const std::string& answer);
    void Release();
    GuiDump Take() const;
    /* TakeAll - every line of one dump in its order, widgets of the same path included (the
       panels of an assistant): each line's fields, the first the widget's full path */
    std::vector<std::vector<std::string>> TakeAll() const;
    std::vector<std::string> Foreman(const std::string& prefix) const;
    bool Has(const GuiDump& dump, const std::string& path, const std::string& field) const;

    Machine& machine() { return *machine_; }
    XServer& x() { return *x_; }
    int guiPid() const { return guiPid_; }
    int foremanPid() const { return foremanPid_; }
    int defaultMethods() const { return defaultMethods_; }
    void forgetForeman() { foremanPid_ = -1; }
    void forgetGui() { guiPid_ = -1; }

private:
    GuiBenchOptions options_;
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<XServer> x_;
    std::string out_, dump_;
    int foremanPid_ = -1, guiPid_ = -1;
    int launches_ = 0;
    int defaultMethods_ = 0;

    bool Launch();
};

} // namespace hvtest

#endif
