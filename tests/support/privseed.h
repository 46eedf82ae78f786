/*
 * privseed - the users of tests against the real auditor: "ops", who
 * holds VIEW_SETS only, and the administrator, each with a password. A test program that
 * includes this header writes them into $HVHOME's users.bin when started with
 * HVTEST_MEDPRIV_SEED set (seed(home) starts it so), and then ends. With
 * HVTEST_MEDPRIV_PRIVILEGE set (seed's third argument), "ops" holds that privilege instead (or
 * those, separated by commas).
 * Test tooling, a fixture.
 */
#ifndef HV_TESTS_PRIVSEED_H
#define HV_TESTS_PRIVSEED_H

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "auditor.h"
#include "auditor/audlogon.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"

namespace hvtest {

inline const char kOpsPassword[] = "Tape-Ops-42";
inline const char kAdminPassword[] = "Vault-Admin-7";

/* The form a GUI's password box sends: the password keyed with the account name. */
inline std::string boxForm(const char* password, const char* account) {
    char* stored = nullptr;
    SecurityEncryptPassword(&stored, password, account);
    std::string text = stored != nullptr ? stored : "";
    MemFree(&stored);
    return text;
}

/* Started with HVTEST_MEDPRIV_SEED set, this program writes the users.bin of $HVHOME and
 * ends: "ops" holding VIEW_SETS only, and the admin's password unless the value is "ops"
 * (the admin then has none). */
struct SeedRole {
    SeedRole() {
        const char* what = getenv("HVTEST_MEDPRIV_SEED");
        if (what == nullptr)
            return;
        bool adminPassword = std::string(what) != "ops";
        if (!ContextInitialize() || !AudLoadUsers())
            _exit(20);
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        MemFree(&u->account);
        u->account = StrDuplicateIntoPool("ops", MemGetDefaultPoolId());
        /* A member of every client group: it sees and uses every client. */
        const char* all = getenv("HVTEST_MEDPRIV_ALLCLIENTS");
        if (all != nullptr && all[0] == '1')
            u->allClientGroups = 1;
        /* One privilege, or several separated by commas. */
        const char* privilege = getenv("HVTEST_MEDPRIV_PRIVILEGE");
        std::string names = privilege != nullptr && privilege[0] != '\0' ? privilege : "VIEW_SETS";
        for (size_t from = 0; from <= names.size();) {
            size_t comma = names.find(',', from);
            if (comma == std::string::npos)
                comma = names.size();
            AudPrivilegeSpecO* spec = nullptr;
            ObjCreate(&spec, AudPrivilegeSpecO, AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT,
                      MemGetDefaultPoolId());
            spec->name =
                StrDuplicateIntoPool(names.substr(from, comma - from).c_str(), MemGetDefaultPoolId());
            ListAddLastItem(static_cast<ListO*>(u->privileges), spec);
            ObjRelease(&spec);
            from = comma + 1;
        }
        if (!AudAddUser(nullptr, user))
            _exit(21);
        std::string ops = boxForm(kOpsPassword, "ops");
        std::string admin = boxForm(kAdminPassword, "admin");
        if (!AudSetUserPassword(nullptr, u->uid, nullptr, ops.c_str(), ops.c_str()) ||
            (adminPassword && !AudSetUserPassword(nullptr, 1, nullptr, admin.c_str(), admin.c_str())))
            _exit(22);
        ObjRelease(&user);
        _exit(0);
    }
};
inline SeedRole gSeedRole;

/* seed - the users written into the home ("ops": the admin without a password); allClients
   makes "ops" a member of every client group */
inline bool seed(const std::string& home, const std::string& what = "all", const std::string& privilege = "",
                 bool allClients = false) {
    RunResult r =
        RunProgram("/usr/bin/env",
                   {"HVHOME=" + home, "HVTEST_MEDPRIV_SEED=" + what, "HVTEST_MEDPRIV_PRIVILEGE=" + privilege,
                    std::string("HVTEST_MEDPRIV_ALLCLIENTS=") + (allClients ? "1" : "0"), SelfPath(),
                    "--gtest_list_tests"});
    return r.status == 0;
}

/* The options of a machine whose process manager starts the real auditor. */
inline MachineOptions AuditorMachine() {
    MachineOptions options;
    options.programs = ProgramStanza("Auditor", BuiltProgram("hvavp"));
    options.procmgr = StartOfDayStanza("Auditor", 1, true);
    return options;
}

inline bool AuditorStarted(const std::string& home) {
    return WaitFor(
        [&] { return TraceTextIn(home, "hvavp").find("Auditor started OK.") != std::string::npos; },
        std::chrono::seconds(30));
}

/* runProbe - the work in a child adopted by the machine; its exit status */
inline int runProbe(const char* title, const std::function<int()>& work,
                    const char* traceFile = "medprobe.log") {
    int pid = StartChild([title, work, traceFile] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, title, PROC_TAG_TRACE_FILE, traceFile,
                                PROC_TAG_END))
            return 90;
        int result = work();
        if (result == 0)
            ProcCleanup(0);
        return result;
    });
    return WaitExit(pid, std::chrono::seconds(120));
}

} // namespace hvtest

#endif
