/*
 * sgsimrun - starts sgsim for a test and runs programs on its devices
 *
 * SgSim sim(dir, table)   writes the device table into dir, starts the built sgsim with its
 *                         socket and per-node logs there, and waits until it answers (ok()
 *                         tells whether it came up; error() holds its complaint if not).
 *                         The destructor stops it by pid.
 * env()                   the variables that put a program on sgsim's devices (LD_PRELOAD of
 *                         libsgshim.so, HV_SGSIM_SOCKET, and ASAN_OPTIONS so that a
 *                         sanitized program accepts the preloaded library).
 * Enter()/Leave()         the same variables set in, and removed from, this process's
 *                         environment, for children started some other way.
 * run(program, args)      runs a program (found on PATH) under the shim; status and output.
 * control(line)           one control line ("fault sg0 status=08 count=2", "version 20135");
 *                         the result (0 on success) and reply text.
 * log(node)               the lines sgsim logged for a node ("sg0", "nst0"): "CDB ..", "MT ..".
 * WriteWrapper(path, program)  an executable script at path that runs program (with its
 *                         arguments) under the shim, for programs started by others.
 *
 * Tgt tgt(dir)            tgtd on 127.0.0.1:3260 of the calling process's network namespace,
 *                         with a control port of its own and its log in dir; up() tells
 *                         whether it answers, adm(args) runs tgtadm on it. The destructor
 *                         deletes its target, stops it by pid and removes the control socket
 *                         it leaves behind.
 * AddCartridge(home, barcode, address)  a cartridge of that barcode in a slot of that changer.
 * AddTapeAndChanger(target, tape, smc)  target 1 with an SSC tape LUN 1 on the image tape
 *                         (made with tgtimg) and an SMC changer LUN 2 (one drive at 500 bound
 *                         to LUN 1, four slots from 1000, no port) on the file smc; "" on
 *                         success, else what failed.
 * IscsiTable(target)      sgsim's table of those two LUNs: tape0 as sg0, changer0 as sg1.
 * RunSelfUnder(sim, argc, argv)  this program run again with its arguments under sim's shim;
 *                         the child's exit status (a benchmark's parent half).
 */
#ifndef HV_PLATFORM_SG_SGSIMRUN_H
#define HV_PLATFORM_SG_SGSIMRUN_H

#include <map>
#include <string>
#include <vector>

#include "hvtest.h"

namespace hvsg {

class SgSim {
public:
    SgSim(const std::string& dir, const std::string& table);
    ~SgSim();
    SgSim(const SgSim&) = delete;
    SgSim& operator=(const SgSim&) = delete;

    bool ok() const { return pid_ > 0; }
    int pid() const { return pid_; }
    const std::string& error() const { return error_; }
    const std::string& socket() const { return socket_; }
    std::map<std::string, std::string> env() const;
    void Enter() const;
    static void Leave();
    hvtest::RunResult run(const std::string& program, const std::vector<std::string>& args) const;
    int control(const std::string& line, std::string* reply = nullptr) const;
    std::vector<std::string> log(const std::string& node) const;
    bool WriteWrapper(const std::string& path, const std::string& program) const;
    /* Forgets the lines logged so far for a node. */
    void clearLog(const std::string& node) const;
    void stop();

    static std::string ShimPath();
    static std::string DaemonPath();

private:
    std::string dir_, socket_, error_;
    int pid_ = -1;
};

/* The full path of a program on PATH, or "" when it is not installed. */
std::string FindProgram(const std::string& name);

class Tgt {
public:
    explicit Tgt(const std::string& dir);
    ~Tgt();
    Tgt(const Tgt&) = delete;
    Tgt& operator=(const Tgt&) = delete;
    bool up() const { return up_; }
    hvtest::RunResult adm(std::vector<std::string> args) const;
    std::string log() const;
    std::string AddTapeAndChanger(const std::string& target, const std::string& tape,
                                  const std::string& smc) const;
    /* A cartridge image named barcode in mediaHome (made with tgtimg), in the changer's slot
     * at address; "" on success, else what failed. */
    std::string AddCartridge(const std::string& mediaHome, const std::string& barcode, int address) const;

private:
    std::string dir_, control_;
    int pid_ = -1;
    bool up_ = false;
};

std::string IscsiTable(const std::string& target);

int RunSelfUnder(const SgSim& sim, int argc, char** argv);

} // namespace hvsg

#endif
