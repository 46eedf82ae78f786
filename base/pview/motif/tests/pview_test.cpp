/* hvpview as a user runs it: without a process manager and without a display it says so and
   ends; on a running machine under an Xvfb of the case's own it lists every used slot of the
   process table as python3 reads the table through shmat, follows the selected tracing test
   program's ring, writes its trace level, has it trace to a file and log its memory, asks the
   process manager to end it softly or hard, sends nothing without a selection, and ends when
   the process manager shuts down. A screenshot is kept at each checkpoint. */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hvmachine.h"
#include "hvtest.h"
#include "xdisplay.h"

namespace {

using Fields = std::vector<std::string>;
using Dump = std::map<std::string, Fields>;

/* The judge: the process table and every used slot, read with shmat by python3 alone. One
 * line per used slot: id, state, offset, title, the six counters, ring level word, newest
 * sequence. The table is the segment of 4 + 16 n bytes whose first word is n; the block is
 * the largest segment. */
const char kJudge[] = R"PY(
import ctypes, struct
libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
segs = []
for line in open('/proc/sysvipc/shm').read().splitlines()[1:]:
    f = line.split()
    segs.append((int(f[1]), int(f[3])))
def attach(shmid, size):
    a = libc.shmat(shmid, None, 0o10000)
    return ctypes.string_at(a, size)
table = None
for shmid, size in segs:
    if size >= 4 and (size - 4) % 16 == 0:
        t = attach(shmid, size)
        if struct.unpack_from('<i', t, 0)[0] * 16 + 4 == size:
            table = t
shmid, size = max(segs, key=lambda s: s[1])
block = attach(shmid, size)
n = struct.unpack_from('<i', table, 0)[0]
for i in range(n):
    pid, state, off, real = struct.unpack_from('<4i', table, 4 + 16 * i)
    if pid <= 0:
        continue
    title = block[off:off + 80].split(b'\0')[0].decode()
    counters = struct.unpack_from('<6i', block, off + 80)
    cap, newest, _, level = struct.unpack_from('<4i', block, off + 104)
    seq = struct.unpack_from('<i', block, off + 120 + newest)[0] if newest >= 0 else -1
    print('\t'.join(str(x) for x in [pid, state, off, title] + list(counters) + [level, seq]))
)PY";

struct Slot {
    int pid = 0;
    std::string title;
    std::vector<int> counters;
    int level = -1;
    int sequence = -1;
};

std::vector<Slot> JudgeSlots() {
    hvtest::RunResult r = hvtest::RunProgram("/usr/bin/python3", {"-c", kJudge});
    std::vector<Slot> slots;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        Fields f;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, '\t');)
            f.push_back(part);
        if (f.size() < 12)
            continue;
        Slot s;
        s.pid = std::stoi(f[0]);
        s.title = f[3];
        for (int i = 4; i < 10; i++)
            s.counters.push_back(std::stoi(f[size_t(i)]));
        s.level = std::stoi(f[10]);
        s.sequence = std::stoi(f[11]);
        slots.push_back(s);
    }
    return slots;
}

std::string ListText(const Slot& s) {
    char text[128];
    snprintf(text, sizeof text, "%6ld %s", long(s.pid), s.title.c_str());
    return text;
}

/* field - the value of key= in a dump line, or "" */
std::string field(const Fields& line, const std::string& key) {
    for (const std::string& f : line)
        if (f.compare(0, key.size() + 1, key + "=") == 0)
            return f.substr(key.size() + 1);
    return "";
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Running(int pid) {
    return hvtest::RunProgram("/usr/bin/ps", {"-p", std::to_string(pid)}).status == 0;
}

class Viewer : public ::testing::Test {
protected:
    static hvtest::MachineOptions Options() {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("PV Tracer", hvtest::BuiltProgram("pvtracer"));
        options.procmgr = hvtest::StartOfDayStanza("PV Tracer", 1, false);
        return options;
    }

    void SetUp() override {
        setenv("LANG", "C", 1);
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        dumpFile = machine.home.file("pview.dump");
        out = machine.home.file("pview.out");
    }

    void TearDown() override {
        for (int pid : {viewer, stubborn})
            if (pid > 0 && Running(pid)) {
                kill(pid, SIGKILL);
                hvtest::WaitExit(pid, std::chrono::seconds(10));
            }
    }

    /* StartViewer - hvpview on the machine, its dump armed, until its window is mapped */
    void StartViewer() {
        std::string program = hvtest::BuiltProgram("hvpview"), dump = dumpFile, output = out,
                    home = machine.home.path();
        viewer = hvtest::StartChild([&] {
            int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(file, 1);
            setenv("HVHOME", home.c_str(), 1);
            setenv("HVGUI_DUMP", dump.c_str(), 1);
            /* Motif, linked in, keeps its allocations for the life of the process. */
            setenv("ASAN_OPTIONS", "handle_segv=0:detect_leaks=0", 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                return xs.Tool("xdotool", {"search", "--onlyvisible", "--class", "XApplication"}).status == 0;
            },
            std::chrono::seconds(30)))
            << "the viewer showed no window";
    }

    Dump Take() {
        std::filesystem::remove(dumpFile);
        Dump dump;
        if (kill(viewer, SIGUSR1) != 0 || !hvtest::WaitFor([&] { return std::filesystem::exists(dumpFile); }))
            return dump;
        std::istringstream in(hvtest::ReadFile(dumpFile));
        for (std::string line; std::getline(in, line);) {
            Fields fields;
            std::istringstream parts(line);
            for (std::string part; std::getline(parts, part, '\t');)
                fields.push_back(part);
            if (fields.size() < 10)
                continue;
            std::string path = fields[0];
            dump[path.substr(path.rfind('.') + 1)] = fields;
        }
        return dump;
    }

    /* Until - takes dumps until the condition holds on one */
    bool Until(const std::function<bool(Dump&)>& condition,
               std::chrono::seconds deadline = std::chrono::seconds(15)) {
        return hvtest::WaitFor(
            [&] {
                last = Take();
                return !last.empty() && condition(last);
            },
            deadline);
    }

    std::vector<std::string> Rows(const Dump& d) {
        return d.count("PV_processList") ? Lines(Unescape(field(d.at("PV_processList"), "items")))
                                         : std::vector<std::string>{};
    }
    std::string Label(const Dump& d, const std::string& name) {
        return d.count(name) ? field(d.at(name), "label") : "?";
    }
    std::string Value(const Dump& d, const std::string& name) {
        return d.count(name) ? Unescape(field(d.at(name), "value")) : "?";
    }
    std::string Set(const Dump& d, const std::string& name) {
        return d.count(name) ? field(d.at(name), "set") : "?";
    }

    void Click(const Fields& w, int dx = -1, int dy = -1) {
        int x = std::stoi(w[5]) + (dx >= 0 ? dx : std::stoi(w[7]) / 2);
        int y = std::stoi(w[6]) + (dy >= 0 ? dy : std::stoi(w[8]) / 2);
        xs.Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        xs.Tool("xdotool", {"click", "1"});
    }
    void ClickNamed(const std::string& name) {
        Dump d = Take();
        ASSERT_TRUE(d.count(name)) << name;
        Click(d[name]);
    }
    /* ClickRow - clicks the row at a position from 1 of the process list until the list shows
     * it selected (a second click within the double-click time would be a double click) */
    void ClickRow(int position) {
        for (int attempt = 0; attempt < 3; attempt++) {
            Dump d = Take();
            ASSERT_TRUE(d.count("PV_processList"));
            const Fields& list = d["PV_processList"];
            std::string rows = ";" + field(list, "rows");
            size_t at = rows.find(";" + std::to_string(position) + ":");
            int rx = 0, ry = 0, rw = 0, rh = 0;
            ASSERT_NE(at, std::string::npos) << rows;
            ASSERT_EQ(sscanf(rows.c_str() + at + 1, "%*d:%d,%d,%d,%d", &rx, &ry, &rw, &rh), 4) << rows;
            Click(list, rx + rw / 2, ry + rh / 2);
            if (Until(
                    [&](Dump& d) {
                        return field(d["PV_processList"], "selected") == std::to_string(position);
                    },
                    std::chrono::seconds(3)))
                return;
        }
        ADD_FAILURE() << "row " << position << " was never selected";
    }
    int RowOf(const Dump& d, const std::string& text) {
        std::vector<std::string> rows = Rows(d);
        for (size_t i = 0; i < rows.size(); i++)
            if (rows[i] == text)
                return int(i + 1);
        return 0;
    }
    Slot JudgeOf(int pid) {
        for (const Slot& s : JudgeSlots())
            if (s.pid == pid)
                return s;
        return {};
    }
    /* TracerTicks - waits until the process's ring has moved on by n records */
    bool TracerTicks(int pid, int n) {
        int from = JudgeOf(pid).sequence;
        return hvtest::WaitFor([&] { return JudgeOf(pid).sequence >= from + n; }, std::chrono::seconds(15));
    }

    hvtest::Machine machine{Options()};
    hvtest::XServer xs;
    std::string dumpFile, out;
    int viewer = -1, stubborn = -1;
    Dump last;
};

/* The tracer's slot as the judge reads it. */
Slot Tracer(const std::vector<Slot>& slots) {
    for (const Slot& s : slots)
        if (s.title == "PV Tracer")
            return s;
    return {};
}

} // namespace

TEST(ViewerStart, WithoutAProcessManagerItIsNotAdoptedAndEndsWithOne) {
    hvtest::TempHome home;
    home.write("config/configure.cfg", "[Machine]\nName=lonely\n\n[Network]\nComms Port=" +
                                           std::to_string(hvtest::FreeTcpPort()) + "\n");
    hvtest::RunResult r = hvtest::RunProgram(hvtest::BuiltProgram("hvpview"), {},
                                             {{"HVHOME", home.path()}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Failed to get adopted by halvoren\n");
}

TEST(ViewerStart, CarriesMotifInsideItAndNeedsOnlyXtAndX11OfX) {
    hvtest::RunResult r = hvtest::RunProgram("/usr/bin/readelf", {"-d", hvtest::BuiltProgram("hvpview")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[libXt.so.6]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[libX11.so.6]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[libXm.so"), std::string::npos) << r.out;
}

TEST_F(Viewer, WithoutADisplayItSaysSoAndEndsWith255) {
    ASSERT_TRUE(machine.Start());
    std::string program = hvtest::BuiltProgram("hvpview");
    std::string output = out, home = machine.home.path();
    int pid = hvtest::StartChild([&] {
        int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        setenv("HVHOME", home.c_str(), 1);
        unsetenv("DISPLAY");
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(30)), 255);
    EXPECT_EQ(hvtest::ReadFile(out), program + ": can't open display, exiting...\n");
}

TEST_F(Viewer, ListsFollowsControlsAndEndsWithTheMachine) {
    ASSERT_TRUE(xs.ok());
    ASSERT_TRUE(machine.Start());
    StartViewer(); /* the table is shared from the first viewer on */
    ASSERT_TRUE(hvtest::WaitFor([&] { return Tracer(JudgeSlots()).pid > 0; }, std::chrono::seconds(20)))
        << "the tracing program did not start: " << hvtest::RunProgram("/usr/bin/python3", {"-c", kJudge}).err
        << hvtest::RunProgram("/usr/bin/python3", {"-c", kJudge}).out;

    /* One window of class XApplication, mapped. */
    std::string found = xs.Tool("xdotool", {"search", "--onlyvisible", "--class", "XApplication"}).out;
    std::vector<std::string> windows = Lines(found);
    ASSERT_EQ(windows.size(), 1u) << found;
    EXPECT_NE(xs.Tool("xwininfo", {"-id", windows[0]}).out.find("Map State: IsViewable"), std::string::npos);
    EXPECT_NE(xs.Tool("xprop", {"-id", windows[0], "WM_CLASS"}).out.find("\"XApplication\""),
              std::string::npos);
    xs.Screenshot("pview-started");

    /* The list: one row per used slot, in slot order, as the judge reads the table. */
    ASSERT_TRUE(Until([&](Dump& d) {
        std::vector<std::string> want;
        for (const Slot& s : JudgeSlots())
            want.push_back(ListText(s));
        return Rows(d) == want;
    })) << "rows: "
        << testing::PrintToString(Rows(last));
    EXPECT_EQ(Label(last, "PV_processIdLab"), "Unknown");

    /* Selecting the tracer shows its id, state, death flag and counters. */
    Slot tracer = Tracer(JudgeSlots());
    int row = RowOf(last, ListText(tracer));
    ASSERT_GT(row, 0);
    ClickRow(row);
    ASSERT_TRUE(Until([&](Dump& d) { return Label(d, "PV_processIdLab") == std::to_string(tracer.pid); }));
    EXPECT_EQ(Label(last, "PV_deathFlagLab"), "FALSE");
    EXPECT_EQ(Label(last, "PV_processStateLab"), "Busy");
    EXPECT_EQ(Set(last, "PV_normalTog"), "1");
    static const char* const kCounters[] = {"PV_mCountTxt", "PV_mMaxTxt", "PV_mAllocTxt",
                                            "PV_oCountTxt", "PV_oMaxTxt", "PV_oAllocTxt"};
    EXPECT_TRUE(Until([&](Dump& d) {
        Slot now = JudgeOf(tracer.pid);
        for (int i = 0; i < 6; i++)
            if (Value(d, kCounters[i]) != std::to_string(now.counters[size_t(i)]))
                return false;
        return true;
    })) << Value(last, "PV_mCountTxt");
    xs.Screenshot("pview-selected");

    /* The trace view: the newest lines, in the viewer's form, following each second. */
    const std::regex form(R"(^\d\d:\d\d:\d\d PVTRACER +\d+  \d .+$)");
    ASSERT_TRUE(
        Until([&](Dump& d) { return Value(d, "PV_traceBufText").find(" tick ") != std::string::npos; }));
    std::string first = Value(last, "PV_traceBufText");
    std::vector<std::string> lines = Lines(first);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
    EXPECT_EQ(lines[0].find("PVTRACER    1  0 tick "), 9u) << lines[0];
    EXPECT_TRUE(Until([&](Dump& d) { return Value(d, "PV_traceBufText") != first; }))
        << "the trace did not follow";

    /* Paused, the text stays over three ticks; the toggle is then cleared by a new selection. */
    ClickNamed("PV_pauseTraceToggle");
    ASSERT_TRUE(Until([&](Dump& d) { return Set(d, "PV_pauseTraceToggle") == "1"; }));
    std::string paused = Value(Take(), "PV_traceBufText");
    ASSERT_TRUE(TracerTicks(tracer.pid, 3)); /* one record a tick at Normal */
    Dump d = Take();
    EXPECT_EQ(Value(d, "PV_traceBufText"), paused);
    xs.Screenshot("pview-paused");
    int other = row == 1 ? 2 : 1;
    ClickRow(other);
    ASSERT_TRUE(Until([&](Dump& d) { return Label(d, "PV_processIdLab") != std::to_string(tracer.pid); }));
    EXPECT_EQ(Set(last, "PV_pauseTraceToggle"), "0");
    ClickRow(row);
    ASSERT_TRUE(Until([&](Dump& d) { return Label(d, "PV_processIdLab") == std::to_string(tracer.pid); }))
        << Label(last, "PV_processIdLab") << " selected " << field(last["PV_processList"], "selected");

    /* Verbose writes 1 into the ring header and its verbose lines come; Normal writes 0. */
    ClickNamed("PV_verboseTog");
    EXPECT_TRUE(hvtest::WaitFor([&] { return JudgeOf(tracer.pid).level == 1; }));
    EXPECT_TRUE(Until(
        [&](Dump& d) { return Value(d, "PV_traceBufText").find("verbose tick") != std::string::npos; }));
    xs.Screenshot("pview-verbose");
    ClickNamed("PV_normalTog");
    EXPECT_TRUE(hvtest::WaitFor([&] { return JudgeOf(tracer.pid).level == 0; }));
    ASSERT_TRUE(TracerTicks(tracer.pid, 2));
    EXPECT_TRUE(Until([&](Dump& d) {
        std::vector<std::string> newest = Lines(Value(d, "PV_traceBufText"));
        return newest.size() >= 3 && newest[0].find("verbose") == std::string::npos &&
               newest[1].find("verbose") == std::string::npos &&
               newest[2].find("verbose") == std::string::npos;
    })) << Value(last, "PV_traceBufText");

    /* Start traces into a file named exactly the list text and ".log"; Stop ends it. */
    std::string file = machine.home.file("trace/" + ListText(tracer) + ".log");
    ClickNamed("startButton");
    ASSERT_TRUE(hvtest::WaitFor([&] { return std::filesystem::exists(file); })) << file;
    EXPECT_TRUE(hvtest::WaitFor([&] { return hvtest::ReadFile(file).find("tick") != std::string::npos; }));
    ClickNamed("stopButton");
    ASSERT_TRUE(TracerTicks(tracer.pid, 2));
    auto size = std::filesystem::file_size(file);
    ASSERT_TRUE(TracerTicks(tracer.pid, 4));
    EXPECT_EQ(std::filesystem::file_size(file), size) << "the file still grows";

    /* Log puts the memory report into its trace. */
    ClickNamed("logButton");
    EXPECT_TRUE(Until(
        [&](Dump& d) { return Value(d, "PV_traceBufText").find("Objects: Count") != std::string::npos; }));
    xs.Screenshot("pview-logged");

    /* A process started later is added at the end; the selection stays. */
    std::string tracerProgram = hvtest::BuiltProgram("pvtracer"), home = machine.home.path();
    stubborn = hvtest::StartChild([&] {
        setenv("HVHOME", home.c_str(), 1);
        execl(tracerProgram.c_str(), tracerProgram.c_str(), "--stubborn", static_cast<char*>(nullptr));
        return 127;
    });
    size_t before = Rows(Take()).size();
    ASSERT_TRUE(Until([&](Dump& d) { return Rows(d).size() == before + 1; }));
    std::vector<std::string> rows = Rows(last);
    EXPECT_EQ(rows[size_t(row - 1)], ListText(tracer));
    EXPECT_EQ(field(last["PV_processList"], "selected"), std::to_string(row));
    EXPECT_EQ(Label(last, "PV_processIdLab"), std::to_string(tracer.pid));
    int stubbornId = std::stoi(rows.back());
    xs.Screenshot("pview-added");

    /* Kill (Soft) ends the tracer; its row goes and the details read Unknown. */
    int tracerPid = 0;
    {
        hvtest::RunResult ps =
            hvtest::RunProgram("/usr/bin/pgrep", {"-f", "-P", std::to_string(machine.PmgrPid()), "pvtracer"});
        std::vector<std::string> pids = Lines(ps.out);
        if (!pids.empty())
            tracerPid = std::stoi(pids[0]);
    }
    ClickNamed("PV_killSoftButton");
    ASSERT_TRUE(Until([&](Dump& d) { return RowOf(d, ListText(tracer)) == 0; }));
    EXPECT_TRUE(Until([&](Dump& d) {
        return Label(d, "PV_processIdLab") == "Unknown" && Label(d, "PV_processStateLab") == "Unknown" &&
               Label(d, "PV_deathFlagLab") == "Unknown" && Value(d, "PV_traceBufText").empty();
    }));
    if (tracerPid > 0) {
        EXPECT_TRUE(hvtest::WaitFor([&] { return !Running(tracerPid); }));
    }
    xs.Screenshot("pview-soft-killed");

    /* With nothing selected the buttons send nothing. */
    std::string kills = "Been asked to kill the process";
    size_t asked = 0;
    for (size_t at = machine.TraceText().find(kills); at != std::string::npos;
         at = machine.TraceText().find(kills, at + 1))
        asked++;
    ClickNamed("PV_killSoftButton");
    ClickNamed("PV_killHardButton");
    ClickNamed("startButton");
    ASSERT_TRUE(TracerTicks(stubbornId, 2));
    size_t after = 0;
    std::string text = machine.TraceText();
    for (size_t at = text.find(kills); at != std::string::npos; at = text.find(kills, at + 1))
        after++;
    EXPECT_EQ(after, asked) << "a kill request went out without a selection";

    /* The stubborn one outlives a soft kill and not a hard one. */
    Dump now = Take();
    ClickRow(int(Rows(now).size()));
    ASSERT_TRUE(Until([&](Dump& d) { return Label(d, "PV_processIdLab") == std::to_string(stubbornId); }))
        << Label(last, "PV_processIdLab") << " selected " << field(last["PV_processList"], "selected")
        << " of " << testing::PrintToString(Rows(last));
    ClickNamed("PV_killSoftButton");
    EXPECT_TRUE(Until([&](Dump& d) {
        return Value(d, "PV_traceBufText").find("Ignoring the request to die") != std::string::npos;
    }));
    EXPECT_TRUE(Running(stubborn));
    ClickNamed("PV_killHardButton");
    EXPECT_EQ(hvtest::WaitExit(stubborn, std::chrono::seconds(20)), 128 + SIGKILL);
    stubborn = -1;
    xs.Screenshot("pview-hard-killed");

    /* The process manager's shutdown ends the viewer. */
    ASSERT_TRUE(machine.Shutdown());
    EXPECT_EQ(hvtest::WaitExit(viewer, std::chrono::seconds(30)), 0);
    viewer = -1;
}
