/*
 * NAME
 *      clientgroupseed - a user restricted to one client group, for tests against the real
 *      auditor
 *
 * SYNOPSIS
 *      #include "clientgroupseed.h"           (in a test program linked with the auditor)
 *      hvtest::SeedClientGroup(home);          before the machine starts
 *      hvtest::AssignClientToGroup("alpha", 1);   in a process of the running machine
 *
 * DESCRIPTION
 *      A test program that includes this header adds to $HVHOME's auditor the client group
 *      "Servers" (GID 1) and the account "desk" (password kDeskPassword), a member of that
 *      group only, when it is started with HVTEST_CLIENTGROUP_SEED set, and then ends;
 *      SeedClientGroup starts this program so and is true once it ended well.
 *      AssignClientToGroup puts a client into a group by a local request to the running
 *      auditor, and is true once the group list asked for after it has come back (the
 *      auditor serves its requests in order, so the client is in the group by then).
 */
#ifndef HV_TESTS_CLIENTGROUPSEED_H
#define HV_TESTS_CLIENTGROUPSEED_H

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "auditor.h"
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
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        MemFree(&u->account);
        u->account = StrDuplicateIntoPool("desk", MemGetDefaultPoolId());
        u->allClientGroups = 0;
        ListO* memberships = ListNewFromPool(AUD_CLIENTGROUP_MEMBERSHIP_MAGIC, MemGetDefaultPoolId());
        AudClientGroupMembershipO* m = nullptr;
        ObjCreate(&m, AudClientGroupMembershipO, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC,
                  AUD_CLIENTGROUP_MEMBERSHIP_FORMAT, MemGetDefaultPoolId());
        m->gid = 1;
        ListPushLastItemInternal(memberships, reinterpret_cast<void**>(&m));
        ObjRelease(&u->clientGroups);
        u->clientGroups = memberships;
        std::string form = boxForm(kDeskPassword, "desk");
        if (!AudAddUser(nullptr, user) ||
            !AudSetUserPassword(nullptr, u->uid, nullptr, form.c_str(), form.c_str()))
            _exit(22);
        ObjRelease(&user);
        _exit(0);
    }
};
inline ClientGroupSeedRole gClientGroupSeedRole;

inline bool SeedClientGroup(const std::string& home) {
    return RunProgram("/usr/bin/env",
                      {"HVHOME=" + home, "HVTEST_CLIENTGROUP_SEED=1", SelfPath(), "--gtest_list_tests"})
               .status == 0;
}

inline bool AssignClientToGroup(const char* client, int32_t gid) {
    AudAssignClientToGroupsRequestO* request = nullptr;
    ObjCreate(&request, AudAssignClientToGroupsRequestO, AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MAGIC,
              AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_FORMAT, MemGetDefaultPoolId());
    request->client = StrDuplicateIntoPool(client, MemGetDefaultPoolId());
    request->gids = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    ObjIntegerO* id = ObjIntegerNew(gid);
    ListPushLastItemInternal(request->gids, reinterpret_cast<void**>(&id));
    MsgSendObject(MsgAuditorAddress(), AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MSG, request);
    ObjRelease(&request);
    MsgSendObject(MsgAuditorAddress(), AUD_GET_CLIENTGROUP_LIST_REQUEST_MSG, nullptr);
    MsgMessageO* list = AwaitMessage(AUD_GET_CLIENTGROUP_LIST_RESPONSE_MSG, std::chrono::seconds(20));
    bool answered = list != nullptr;
    ObjRelease(&list);
    return answered;
}

} // namespace hvtest

#endif
