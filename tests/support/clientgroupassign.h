/*
 * NAME
 *      clientgroupassign - a client put into a client group of the running auditor
 *      Test tooling, a fixture.
 *
 * SYNOPSIS
 *      #include "clientgroupassign.h"
 *      hvtest::AssignClientToGroup("alpha", 1);   in a process of the running machine
 *
 * DESCRIPTION
 *      AssignClientToGroup puts a client into a group by a local request to the running
 *      auditor, and is true once the group list asked for after it has come back (the
 *      auditor serves its requests in order, so the client is in the group by then). It needs
 *      no link with the auditor's code, only its message bodies.
 */
#ifndef HV_TESTS_CLIENTGROUPASSIGN_H
#define HV_TESTS_CLIENTGROUPASSIGN_H

#include <stdint.h>

#include <chrono>

#include "../../base/auditor/access/clientgroups.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace hvtest {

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
