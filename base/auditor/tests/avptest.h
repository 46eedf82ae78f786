/*
 * avptest - what the auditor's tests of accounts, logons and privileges share: the entries
 * of audit.bin as read back, the form of a password that a logon carries, a record of
 * users.bin read back, python3 as the judge of a stored hash, a probe process of the
 * machine under test, this program run again to seed a home, and the replies a GUI stand-in
 * or a probe wrote down ("reply-N.obj" files and "reply N TYPE" / "text N TEXT" notes).
 */
#ifndef HV_AUDITOR_TESTS_AVPTEST_H
#define HV_AUDITOR_TESTS_AVPTEST_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/security.h"
#include "hv/bytes.h"
#include "hvmachine.h"
#include "hvtest.h"

#include "auditor.h"

namespace avptest {

/* One entry of audit.bin. */
struct Audit {
    std::string operation, user, machine;
    int uid = 0;
    bool granted = false;
    bool operator==(const Audit&) const = default;
};

inline std::string text(const char* t) {
    return t != nullptr ? t : "";
}

/* The entries of the audit trail at the path, oldest first (2-byte big-endian lengths). */
inline std::vector<Audit> AuditEntries(const std::string& path) {
    std::string data = hvtest::ReadFile(path);
    std::vector<Audit> out;
    size_t at = 0;
    while (at + 2 <= data.size()) {
        size_t n = (size_t(uint8_t(data[at])) << 8) | uint8_t(data[at + 1]);
        if (n == 0 || at + 2 + n > data.size())
            break;
        void* object = nullptr;
        if (ObjReconstructFromMemorySized(&object, data.data() + at + 2, int32_t(n)) &&
            ObjCheckType(object, AUDIT_MAGIC)) {
            auto* a = static_cast<AuditO*>(object);
            out.push_back({text(a->operation), text(a->user), text(a->machine), a->uid, a->granted != 0});
        }
        ObjRelease(&object);
        at += 2 + n;
    }
    return out;
}

/* The form of the password a logon carries: keyed with itself. */
inline std::string WireForm(const std::string& password) {
    char* stored = nullptr;
    SecurityEncryptPassword(&stored, password.c_str(), password.c_str());
    std::string t = text(stored);
    MemFree(&stored);
    return t;
}

/* The form the GUI's password boxes send: keyed with the account name. */
inline std::string BoxForm(const std::string& password, const std::string& account) {
    char* stored = nullptr;
    SecurityEncryptPassword(&stored, password.c_str(), account.c_str());
    std::string t = text(stored);
    MemFree(&stored);
    return t;
}

/* One account of users.bin as read back. */
struct StoredUser {
    std::string account, password;
    int uid = 0;
    bool allPrivileges = false;
    std::vector<std::string> privileges;
};

/* users.bin read back with ObjReconstructFromFile; cookie gets the list's cookie value (or
 * -999 when it is not an OBJ_INTEGER). */
inline std::vector<StoredUser> StoredUsers(const std::string& path, int* cookie = nullptr) {
    void* read = nullptr;
    std::vector<StoredUser> out;
    if (!ObjReconstructFromFile(&read, path.c_str()) || !ObjCheckType(read, LIST_MAGIC)) {
        ObjRelease(&read);
        return out;
    }
    auto* list = static_cast<ListO*>(read);
    if (cookie != nullptr)
        *cookie = ObjCheckType(list->cookie, OBJ_INTEGER_MAGIC)
                      ? static_cast<ObjIntegerO*>(list->cookie)->value
                      : -999;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* u = static_cast<AudUserO*>(node->item);
        if (!ObjCheckType(u, AUD_USER_MAGIC))
            continue;
        StoredUser s{text(u->account), text(u->password), u->uid, u->allPrivileges != 0, {}};
        auto* privileges = static_cast<ListO*>(u->privileges);
        if (ObjCheckType(privileges, LIST_MAGIC))
            for (ListNodeO* p = privileges->first; p != nullptr; p = p->next)
                s.privileges.push_back(text(static_cast<AudPrivilegeSpecO*>(p->item)->name));
        out.push_back(s);
    }
    ObjRelease(&read);
    return out;
}

/* python3's crypt module: does the hash verify the text */
inline bool PythonVerifies(const std::string& text, const std::string& hash) {
    hvtest::RunResult r = hvtest::RunProgram(
        "/usr/bin/python3",
        {"-W", "ignore", "-c",
         "import crypt, sys; print(crypt.crypt(sys.argv[1], sys.argv[2]) == sys.argv[2])", text, hash});
    return r.status == 0 && r.out.rfind("True", 0) == 0;
}

/* grep -F: is the text in the file or any file below the directory */
inline bool GrepFinds(const std::string& text, const std::string& where) {
    return hvtest::RunProgram("/bin/grep", {"-rqF", "--", text, where}).status == 0;
}

/* StartProbe - the work in a child adopted by the machine, as a process titled so; its pid.
 * RunProbe waits for it: its exit status */
inline int StartProbe(const char* title, const std::function<int()>& work) {
    return hvtest::StartChild([title, work] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, title, PROC_TAG_TRACE_FILE, "probe.log",
                                PROC_TAG_END))
            return 90;
        int result = work();
        if (result == 0)
            ProcCleanup(0);
        return result;
    });
}

inline int RunProbe(const char* title, const std::function<int()>& work) {
    return hvtest::WaitExit(StartProbe(title, work), std::chrono::seconds(120));
}

/* SeedHome - this program run again with HVHOME and the variable set (its static role
 * constructors do the work and exit before any test runs); true when it ended with 0 */
inline bool SeedHome(const std::string& home, const std::string& variable, const std::string& value) {
    std::string self = hvtest::SelfPath();
    if (self.empty())
        return false;
    return hvtest::RunProgram("/usr/bin/env",
                              {"HVHOME=" + home, variable + "=" + value, self, "--gtest_list_tests"})
               .status == 0;
}

/* ReplyObject - reply N as the GUI stand-in stored it in the directory (a new reference), or null */
inline void* ReplyObject(const std::string& dir, int n) {
    void* object = nullptr;
    ObjReconstructFromFile(&object, (dir + "/reply-" + std::to_string(n) + ".obj").c_str());
    return object;
}

/* ReplyTypes - the type noted last on each "reply " line of the notes file, in order */
inline std::vector<std::string> ReplyTypes(const std::string& notes) {
    std::vector<std::string> types;
    for (const std::string& line : hvtest::LinesStartingWith(notes, "reply "))
        types.push_back(line.substr(line.rfind(' ') + 1));
    return types;
}

/* TextReply - the text of the "text N " note, or "" */
inline std::string TextReply(const std::string& notes, int n) {
    std::vector<std::string> lines = hvtest::LinesStartingWith(notes, "text " + std::to_string(n) + " ");
    return lines.empty() ? "" : lines[0].substr(lines[0].find(' ', 5) + 1);
}

} // namespace avptest

#endif
