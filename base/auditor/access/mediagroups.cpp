/*
 * NAME
 *      mediagroups - the media manager's list of media groups, relayed (see mediagroups.h)
 *
 * DIAGNOSTICS
 *      Traced under "AUDMGRPS". A media manager that never answers leaves the request
 *      waiting; nothing times it out.
 */
#include "mediagroups.h"

#include "core/list.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

#include "avputil.h"

// Relays a question about media groups: the first handler asks the media manager on this machine
// and registers a wait, and the second turns the manager's answer into the reply to the original
// requester. The two share no variables; the requester's message travels between them as the
// cookie of the wait.
HV_TRACE_MODULE("AUDMGRPS")

namespace {

constexpr int32_t kMediaManager = 4;

} // namespace

extern "C" {

/* AudHandleGetMediaGroupListRequest - AUD_GET_MEDIAGROUP_LIST_REQUEST_MSG (4021) */
int32_t AudHandleGetMediaGroupListRequest(MsgMessageO* message, void*) {
    hv::ScopedObject<MsgAddressO> manager;
    // The send is tried only once the address exists. On either failure no wait is registered,
    // because no answer would come to end it.
    if (!MsgCreateAddress(manager.out(), SysLocalMachineName(), kMediaManager) ||
        !MsgSendObject(manager.p, MMGR_GET_MEDIA_GROUPS_MSG, nullptr)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to ask MMGR for its media groups");
        return eMsgWaitResultHandled;
    }
    if (!MsgWaitAddHandler(MMGR_GET_MEDIA_GROUPS_RETURN_MSG, AudHandleMediaGroupsReturn, message))
        ModuleTrace(2, 0, TRACE_ALWAYS, "Failed to wait for the media groups of MMGR");
    return eMsgWaitResultHandled;
}

/* AudHandleMediaGroupsReturn - MMGR_GET_MEDIA_GROUPS_RETURN_MSG (6291), for one waiting request */
int32_t AudHandleMediaGroupsReturn(MsgMessageO* message, void* cookie) {
    auto* request = static_cast<MsgMessageO*>(cookie);
    hv::ScopedObject<AudGetMediaGroupListResponseO> response(avp::make<AudGetMediaGroupListResponseO>(
        AUD_GET_MEDIAGROUP_LIST_RESPONSE_MAGIC, AUD_GET_MEDIAGROUP_LIST_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    // The list is passed on, not copied, so the response takes a reference of its own beside the
    // one the incoming message holds. A body of another kind still leads to a reply, without
    // groups.
    if (ObjCheckType(message->body, LIST_MAGIC) && ObjIncRefCount(message->body)) {
        response.p->groups = message->body;
        response.p->success = 1;
    } else {
        ModuleTrace(3, 0, TRACE_NORMAL, "Failed to get list of media groups from MMGR");
    }
    ModuleTrace(4, 0, TRACE_NORMAL, "Sending media group list to source");
    if (request != nullptr)
        MsgSendReply(request, AUD_GET_MEDIAGROUP_LIST_RESPONSE_MSG, response.p);
    // The cookie must be the one given at registration, so that just this request's wait ends
    // while others go on waiting.
    MsgWaitRemoveHandler(MMGR_GET_MEDIA_GROUPS_RETURN_MSG, AudHandleMediaGroupsReturn, cookie);
    return eMsgWaitResultHandled;
}

} /* extern "C" */
