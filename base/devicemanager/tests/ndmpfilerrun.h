/*
 * ndmpfilerrun - ndmpfiler and the NDMP configuration for the NDMP programs' tests
 *
 * StartFiler(sim, started, port, notes, log, extra)  ndmpfiler on 127.0.0.1:port under sim's
 *        shim, in front of sgsim's tape (nst0, sg0) as "nrst0a" and changer (sg1) as "mc0";
 *        true once it notes that it listens.
 * WriteNdmpConfig(home, servers, port, type, key, settings)  config/ndmp.cfg with each
 *        server name at 127.0.0.1:port (account and password "ndmp", encrypted under key)
 *        and config/ndmpversions.cfg whose "TYPE:Mover Server" stanza holds settings.
 */
#ifndef HV_DEVMGR_TESTS_NDMPFILERRUN_H
#define HV_DEVMGR_TESTS_NDMPFILERRUN_H

#include <ctype.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../../library/ndmp/tests/ndmptest.h"
#include "core/memory.h"
#include "core/security.h"
#include "hvtest.h"
#include "sgsimrun.h"

namespace ndmpfilerrun {

inline bool StartFiler(const hvsg::SgSim& sim, hvtest::Started& started, int port, const std::string& notes,
                       const std::string& log, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(HV_SOURCE_DIR) + "/base/peers/ndmpfiler/ndmpfiler.py",
                                     std::to_string(port),
                                     notes,
                                     "tape=nrst0a:/dev/nst0:/dev/sg0",
                                     "robot=mc0:/dev/sg1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sim.Enter();
    started.start(argv, log);
    hvsg::SgSim::Leave();
    return hvtest::WaitFor([&] { return hvtest::ReadFile(notes).find("LISTENING") != std::string::npos; });
}

/* SafeKey - a password key under which "ndmp" encrypts to letters and digits only (a stored
 * password with a comma or a quote does not read back whole from ndmp.cfg) */
inline std::string SafeKey(const std::string& base) {
    for (int i = 0; i < 1000; ++i) {
        std::string key = base + std::to_string(i);
        char* encrypted = nullptr;
        bool plain = SecurityEncryptPassword(&encrypted, "ndmp", key.c_str()) == 1 && encrypted != nullptr;
        for (const char* c = encrypted; plain && *c != '\0'; ++c)
            plain = isalnum(static_cast<unsigned char>(*c)) != 0;
        MemFree(&encrypted);
        if (plain)
            return key;
    }
    return base;
}

inline bool WriteNdmpConfig(const std::string& home, const std::vector<std::string>& servers, int port,
                            const std::string& type, const char* key, const std::string& settings = "") {
    char* encrypted = nullptr;
    if (SecurityEncryptPassword(&encrypted, "ndmp", key) != 1)
        return false;
    std::string cfg;
    for (const auto& server : servers)
        cfg += "[" + server + "]\nAccount=ndmp\nPassword=" + encrypted +
               "\nAddresses=127.0.0.1\nPort=" + std::to_string(port) + "\nServer Type=" + type + "\n\n";
    MemFree(&encrypted);
    mkdir((home + "/config").c_str(), 0700);
    hvtest::WriteFile(home + "/config/ndmp.cfg", cfg);
    hvtest::WriteFile(home + "/config/ndmpversions.cfg",
                      "[Version 4]\n\n[Version 3]\n\n[" + type + ":Mover Server]\n" + settings + "\n");
    return true;
}

} // namespace ndmpfilerrun

#endif
