/*
 * NAME
 *      clientgroupseed - a user restricted to one client group, for tests against the real
 *      auditor
 *      Test tooling, a fixture.
 *
 * SYNOPSIS
 *      #include "clientgroupseed.h"           (in a test program linked with the auditor)
 *      hvtest::SeedClientGroup(home);          before the machine starts
 *      hvtest::AddGroupUser(account, gid, {privileges}, password);   in a seeding role
 *      hvtest::AssignClientToGroup("alpha", 1);   in a process of the running machine
 *
 * DESCRIPTION
 *      A test program that includes this header adds to $HVHOME's auditor the client group
 *      "Servers" (GID 1) and the account "desk" (password kDeskPassword), a member of that
 *      group only, when it is started with HVTEST_CLIENTGROUP_SEED set, and then ends;
 *      SeedClientGroup starts this program so and is true once it ended well. AddGroupUser
 *      adds such an account, with privileges, for a test's own seeding role.
 *      AssignClientToGroup puts a client into a group by a local request to the running
 *      auditor, and is true once the group list asked for after it has come back (the
 *      auditor serves its requests in order, so the client is in the group by then).
 */
#ifndef HV_TESTS_CLIENTGROUPSEED_H
#define HV_TESTS_CLIENTGROUPSEED_H

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <string>

#include "auditor.h"
#include "clientgroupassign.h"
#include "clientgroups.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "privseed.h"

namespace hvtest {

inline const char kDeskPassword[] = "Desk-Groups-3";

/* AddGroupUser - in a process that has loaded the auditor's users and client groups: the
 * account, a member of the one group, with the privileges named, and its password set */
inline bool AddGroupUser(const char* account, int32_t gid, std::initializer_list<const char*> privileges,
                         const char* password) {
    void* user = nullptr;
    AudNewUser(&user);
    auto* u = static_cast<AudUserO*>(user);
    MemFree(&u->account);
    u->account = StrDuplicateIntoPool(account, MemGetDefaultPoolId());
    u->allClientGroups = 0;
    ListO* memberships = ListNewFromPool(AUD_CLIENTGROUP_MEMBERSHIP_MAGIC, MemGetDefaultPoolId());
    AudClientGroupMembershipO* m = nullptr;
    ObjCreate(&m, AudClientGroupMembershipO, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC,
              AUD_CLIENTGROUP_MEMBERSHIP_FORMAT, MemGetDefaultPoolId());
    m->gid = gid;
    ListPushLastItemInternal(memberships, reinterpret_cast<void**>(&m));
    ObjRelease(&u->clientGroups);
    u->clientGroups = memberships;
    for (const char* name : privileges) {
        AudPrivilegeSpecO* spec = nullptr;
        ObjCreate(&spec, AudPrivilegeSpecO, AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT,
                  MemGetDefaultPoolId());
        spec->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        ListAddLastItem(static_cast<ListO*>(u->privileges), spec);
        ObjRelease(&spec);
    }
    std::string form = boxForm(password, account);
    bool added =
        AudAddUser(nullptr, user) && AudSetUserPassword(nullptr, u->uid, nullptr, form.c_str(), form.c_str());
    ObjRelease(&user);
    return added;
}

/* Started with HVTEST_CLIENTGROUP_SEED set, the program adds the group and its user, and ends. */
struct ClientGroupSeedRole {
    ClientGroupSeedRole() {
        if (getenv("HVTEST_CLIENTGROUP_SEED") == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers() || !AudLoadClientGroups())
            _exit(20);
        AudAddClientGroupRequestO* group = nullptr;
        ObjCreate(&group, AudAddClientGroupRequestO, AUD_ADD_CLIENTGROUP_REQUEST_MAGIC,
                  AUD_ADD_CLIENTGROUP_REQUEST_FORMAT, MemGetDefaultPoolId());
        group->name = StrDuplicateIntoPool("Servers", MemGetDefaultPoolId());
        if (!AudAddClientGroup(group, nullptr))
            _exit(21);
        ObjRelease(&group);
        if (!AddGroupUser("desk", 1, {}, kDeskPassword))
            _exit(22);
        _exit(0);
    }
};
inline ClientGroupSeedRole gClientGroupSeedRole;

inline bool SeedClientGroup(const std::string& home) {
    return RunProgram("/usr/bin/env",
                      {"HVHOME=" + home, "HVTEST_CLIENTGROUP_SEED=1", SelfPath(), "--gtest_list_tests"})
               .status == 0;
}

} // namespace hvtest

#endif
