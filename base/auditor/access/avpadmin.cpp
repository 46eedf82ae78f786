/*
 * NAME
 *      avpadmin - administration of user accounts: requests and the user list's GUI actions
 *
 * SYNOPSIS
 *      See avpadmin.h.
 *
 * DESCRIPTION
 *      The lists of a request's object become the record's own (one reference each); the
 *      replies carry the record's lists the same way. Error texts are locale texts, except
 *      the notification replies' "Bad request object" and "Unknown user", which are sent as
 *      they stand.
 *
 * DIAGNOSTICS
 *      Traced under "AVPADMIN".
 */
#include "avpadmin.h"

#include <stdio.h>

#include <string>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

#include "avpscreen.h"
#include "avputil.h"
#include "notify.h"

HV_TRACE_MODULE("AVPADMIN")

namespace {

using avp::copy;
using avp::make;
using hv::PoolString;
using hv::ScopedObject;

const char kUserAdmin[] = "USER_ADMIN";
const char kResetPassword[] = "RESET_USER_PASSWORD";
const char kPermission[] = "Permission denied - 'Administer user accounts' privilege required";
const char kNoUser[] = "Failed to find user";
constexpr int32_t kUserNodeType = 1051001;
constexpr int32_t kAdminUid = 1;
constexpr int32_t kSchedulerProcess = 5;
constexpr int32_t kTreeNothing = 0;
constexpr int32_t kTreeReplace = 2;
constexpr int32_t kRemoveOk = 5;
constexpr int32_t kPasswordOk = 1, kPasswordExisting = 2, kPasswordNew = 3, kPasswordConfirm = 4;

/* result - a new "b;s;o;" reply of the kind */
AudAdminResultO* result(uint32_t magic, const char* format) {
    return make<AudAdminResultO>(magic, format);
}

/* permitted - USER_ADMIN on the message's channel; otherwise the error text is set */
bool permitted(MsgMessageO* message, char** error, int32_t textId, const char* trace) {
    if (AudCheckPrivilege(message, kUserAdmin) == 1)
        return true;
    if (trace != nullptr)
        ModuleTrace(1, 0, TRACE_NORMAL, "%s", trace);
    *error = LocaleGetString(kPermission, textId);
    return false;
}

/* requestUser - the account of a "i;..." request of the kind, or null with the traces */
AudUserO* requestUser(MsgMessageO* message, uint32_t magic, const char* malformed) {
    if (!ObjCheckType(message->body, magic)) {
        ModuleTrace(2, 0, TRACE_NORMAL, "%s", malformed);
        return nullptr;
    }
    AudUserO* user = AudFindUserByUid(static_cast<AudUidRequestO*>(message->body)->uid);
    if (user == nullptr)
        ModuleTrace(3, 0, TRACE_NORMAL, "%s", kNoUser);
    return user;
}

/* replace - the field holds one reference to the new object (or null) */
void replace(void** field, void* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    ObjRelease(field);
    *field = object;
}

void share(void** field, void* object) {
    if (object != nullptr && ObjIncRefCount(object))
        *field = object;
}

char** detailFields(AudUserO* user, int32_t index) {
    char** fields[] = {&user->realName,    &user->email1,      &user->email2,  &user->email3,
                       &user->telephone,   &user->cellular,    &user->fax,     &user->pager,
                       &user->workstation, &user->description, &user->location};
    return fields[index];
}

void replaceText(char** field, const char* text) {
    if (*field != nullptr)
        MemFree(field);
    *field = copy(text);
}

int32_t reply(MsgMessageO* message, int32_t type, void* body) {
    MsgSendReply(message, type, body);
    return eMsgWaitResultHandled;
}

/* channelCookie - the AUD_COOKIE of the message's channel as the cookie list holds it */
AudCookieO* channelCookie(MsgMessageO* message) {
    ScopedObject<void> cookie;
    if (!AudGetChannelCookie(cookie.out(), message))
        return nullptr;
    return AudCookieInList(cookie.p);
}

/* selectedUid - the UID the selected node holds, or -1 */
int32_t selectedUid(AudDoActionO* action) {
    auto* node = action != nullptr ? static_cast<GuiTreeDataO*>(action->node) : nullptr;
    if (!ObjCheckType(node, GUI_TREE_DATA_MAGIC) || !ObjCheckType(node->object2, OBJ_INTEGER_MAGIC))
        return -1;
    return ObjGetInteger(node->object2);
}

GuiTreeDataO* userNode(AudUserO* user) {
    auto* data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    if (data == nullptr)
        return nullptr;
    data->view.value = kUserNodeType;
    data->view.text = copy(user->account);
    data->server = copy(SysLocalMachineName());
    data->integer = 1;
    data->object2 = ObjIntegerNew(user->uid);
    return data;
}

void sendTree(MsgMessageO* message, int32_t action, TreeO* tree, bool withVersion) {
    ScopedObject<PluginUpdateTreeO> update(
        make<PluginUpdateTreeO>(PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT));
    if (update.p == nullptr)
        return;
    update.p->action = action;
    share(reinterpret_cast<void**>(&update.p->tree), tree);
    if (withVersion)
        update.p->node = ObjIntegerNew(AudUsersListVersion());
    MsgSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

/* ownOrAdmin - the channel's user is the account's own or holds USER_ADMIN */
bool ownOrAdmin(MsgMessageO* message, int32_t uid) {
    return AudIsOwnAccount(message, uid) == 1 || AudCheckPrivilege(message, kUserAdmin) == 1;
}

/* ---- Screen routines: 1, the screen is finished ---- */

int32_t removeUserCallback(MsgMessageO* message, AudScreenCallbackO* record) {
    PluginScreenCallbackO* callback = avp::callbackOf(message);
    if (callback == nullptr) {
        ModuleTrace(4, 0, TRACE_NORMAL, "Got malformed remove user screen callback message");
        avp::closeScreen(message);
        return 1;
    }
    if (avp::pressedTag(callback) != kRemoveOk) {
        avp::closeScreen(message);
        return 1;
    }
    ModuleTrace(5, 0, TRACE_NORMAL, "User selected OK");
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
    AudDoActionO* action = avp::actionOf(record);
    int32_t uid = action != nullptr ? selectedUid(action) : -1;
    if (AudCheckPrivilege(message, kUserAdmin) != 1) {
        PlgSendErrorReply(message, LocaleGetStaticString(kPermission, 81));
        return 1;
    }
    if (uid == kAdminUid) {
        PlgSendErrorReply(message, LocaleGetStaticString("The admin account may not be deleted", 79));
        return 1;
    }
    if (AudFindUserByUid(uid) == nullptr) {
        ModuleTrace(6, 0, TRACE_NORMAL, "Failed to find user in list with UID '%ld'", long(uid));
        ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
        if (tree.p != nullptr && action != nullptr && action->node != nullptr)
            TreeAddRootItem(action->node, tree.p);
        sendTree(message, kTreeReplace, tree.p, false);
        return 1;
    }
    AudCookieO* remover = channelCookie(message);
    ScopedObject<SchedReassignOwnersO> transfer(
        make<SchedReassignOwnersO>(SCHED_REASSIGN_JOB_OWNERS_MAGIC, SCHED_REASSIGN_JOB_OWNERS_FORMAT));
    ScopedObject<MsgAddressO> scheduler;
    if (transfer.p != nullptr && remover != nullptr &&
        MsgCreateAddress(scheduler.out(), SysLocalMachineName(), kSchedulerProcess)) {
        transfer.p->oldUid = uid;
        transfer.p->newUid = remover->uid;
        transfer.p->newName = copy(remover->account);
        ModuleTrace(7, 0, TRACE_NORMAL, "Requesting jobs xfer from '%ld' to '%ld'", long(uid),
                    long(remover->uid));
        MsgSendObject(scheduler.p, SCHED_REASSIGN_JOB_OWNERS_MSG, transfer.p);
    }
    if (!AudRemoveUserByUid(uid))
        ModuleTrace(8, 0, TRACE_ALWAYS, "Failed to write user list to disk");
    ScopedObject<TreeO> empty(TreeNewFromPool(MemGetDefaultPoolId()));
    sendTree(message, kTreeReplace, empty.p, false);
    return 1;
}

int32_t setPasswordCallback(MsgMessageO* message, AudScreenCallbackO* record) {
    PluginScreenCallbackO* callback = avp::callbackOf(message);
    if (callback == nullptr) {
        ModuleTrace(9, 0, TRACE_NORMAL, "Got malformed set password screen callback message");
        avp::closeScreen(message);
        return 1;
    }
    AudDoActionO* action = avp::actionOf(record);
    if (avp::pressedTag(callback) != kPasswordOk || action == nullptr) {
        avp::closeScreen(message);
        return 1;
    }
    char* values[3] = {nullptr, nullptr, nullptr};
    const int32_t tags[3] = {kPasswordExisting, kPasswordNew, kPasswordConfirm};
    for (int i = 0; i < 3; ++i)
        if (!PlgGetStringByUserTag(&values[i], callback, tags[i]))
            values[i] = nullptr;
    PoolString existing(values[0]), fresh(values[1]), confirm(values[2]);
    char* error = nullptr;
    int32_t done = AudSetUserPassword(&error, selectedUid(action), existing.p, fresh.p, confirm.p);
    PoolString errorText(error);
    if (done == 1) {
        avp::closeScreen(message);
        return 1;
    }
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
    std::string text = std::string(LocaleGetStaticString("Failed to set user password", 104)) + " - " +
                       (errorText.p != nullptr ? errorText.p : "");
    PlgSendErrorReply(message, text.c_str());
    return 1;
}

/* twoColumns - a group box labelled with the account holding a two-column manager */
int32_t twoColumns(PlgScreenO* screen, const char* account) {
    int32_t box = -1, grid = -1;
    if (!PlgCreateGroupBox(screen, &box, 0, account) || !PlgCreateRowColMgr(screen, &grid, box, 1, 2))
        return 0;
    PositionO* position = nullptr;
    if (PlgCreatePosition(&position, screen, grid)) {
        PlgSetPosition(position, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 5, 0, 0);
        PlgSetPosition(position, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 95, 0, 0);
        PlgSetPosition(position, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 5, 0, 0);
        PlgSetPosition(position, PLG_SIDE_BOTTOM, PLG_ATTACH_PERCENT, 95, 0, 0);
        ObjRelease(&position);
    }
    return grid;
}

void passwordBox(PlgScreenO* screen, int32_t parent, const char* text, int32_t textId, const char* key,
                 int32_t tag) {
    avp::label(screen, parent, LocaleGetStaticString(text, textId));
    int32_t id = -1;
    if (PlgCreateGetPasswordBox(screen, &id, parent, 32, key))
        PlgAddUserTag(screen, id, tag);
}

} // namespace

extern "C" {

/* AudIsOwnAccount - the channel's logon is of the account with the UID */
int32_t AudIsOwnAccount(MsgMessageO* message, int32_t uid) {
    AudCookieO* cookie = channelCookie(message);
    return cookie != nullptr && cookie->uid == uid ? 1 : 0;
}

/* AudAddUserHandler - AUD_ADD_USER_REQUEST_MSG (4005) */
int32_t AudAddUserHandler(MsgMessageO* message, void*) {
    ScopedObject<AudAdminResultO> response(result(AUD_ADD_USER_RESPONSE_MAGIC, AUD_ADD_USER_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (permitted(message, &response.p->error, 70, nullptr)) {
        ScopedObject<void> user;
        if (ObjCheckType(message->body, AUD_USER_MAGIC) && ObjIncRefCount(message->body)) {
            user.p = message->body;
        } else {
            ModuleTrace(10, 0, TRACE_NORMAL, "No user sent, cooking up new user");
            AudNewUser(user.out());
        }
        response.p->success = AudAddUser(&response.p->error, user.p);
    }
    return reply(message, AUD_ADD_USER_RESPONSE_MSG, response.p);
}

/* AudGetUserDetailsHandler - AUD_GET_USER_DETAILS_REQUEST_MSG (4009) */
int32_t AudGetUserDetailsHandler(MsgMessageO* message, void*) {
    ScopedObject<AudAdminGetResponseO> response(make<AudAdminGetResponseO>(
        AUD_GET_USER_DETAILS_RESPONSE_MAGIC, AUD_GET_USER_DETAILS_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (permitted(message, &response.p->error, 83, "Permission denied - cannot get user details")) {
        AudUserO* user = requestUser(message, AUD_GET_USER_DETAILS_REQUEST_MAGIC,
                                     "Malformed user details request message");
        auto* details = user != nullptr
                            ? make<AudUserDetailsO>(AUD_USER_DETAILS_MAGIC, AUD_USER_DETAILS_FORMAT)
                            : nullptr;
        if (details != nullptr) {
            details->account = copy(user->account);
            details->uid = user->uid;
            for (int32_t i = 0; i < 11; ++i)
                details->fields[i] = copy(*detailFields(user, i));
            response.p->object = details;
            response.p->success = 1;
        }
    }
    return reply(message, AUD_GET_USER_DETAILS_RESPONSE_MSG, response.p);
}

/* AudSetUserDetailsHandler - AUD_SET_USER_DETAILS_REQUEST_MSG (4011) */
int32_t AudSetUserDetailsHandler(MsgMessageO* message, void*) {
    ScopedObject<AudAdminResultO> response(
        result(AUD_SET_USER_DETAILS_RESPONSE_MAGIC, AUD_SET_USER_DETAILS_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (!permitted(message, &response.p->error, 86, nullptr))
        return reply(message, AUD_SET_USER_DETAILS_RESPONSE_MSG, response.p);
    auto* request = static_cast<AudSetUserDetailsRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_SET_USER_DETAILS_REQUEST_MAGIC) ||
        !ObjCheckType(request->details, AUD_USER_DETAILS_MAGIC) || request->details->account == nullptr ||
        request->details->account[0] == '\0') {
        ModuleTrace(11, 0, TRACE_NORMAL, "Malformed set user details request message");
        return reply(message, AUD_SET_USER_DETAILS_RESPONSE_MSG, response.p);
    }
    AudUserO* clash = AudFindUserByName(request->details->account);
    if (clash != nullptr && clash->uid != request->uid) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Clashing account name");
        response.p->error = LocaleGetString("User with this name already exists", 84);
        return reply(message, AUD_SET_USER_DETAILS_RESPONSE_MSG, response.p);
    }
    AudUserO* user = AudFindUserByUid(request->uid);
    if (user == nullptr) {
        ModuleTrace(13, 0, TRACE_NORMAL, "%s", kNoUser);
        return reply(message, AUD_SET_USER_DETAILS_RESPONSE_MSG, response.p);
    }
    replaceText(&user->account, request->details->account);
    for (int32_t i = 0; i < 11; ++i)
        replaceText(detailFields(user, i), request->details->fields[i]);
    AudUsersListChanged();
    response.p->success = AudSaveUsers();
    return reply(message, AUD_SET_USER_DETAILS_RESPONSE_MSG, response.p);
}

/* AudGetUserMembershipsHandler - AUD_GET_USER_MEMBERSHIPS_REQUEST_MSG (4013) */
int32_t AudGetUserMembershipsHandler(MsgMessageO* message, void*) {
    ScopedObject<AudGetUserMembershipsResponseO> response(make<AudGetUserMembershipsResponseO>(
        AUD_GET_USER_MEMBERSHIPS_RESPONSE_MAGIC, AUD_GET_USER_MEMBERSHIPS_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (permitted(message, &response.p->error, 113, "Permission denied - cannot get user memberships")) {
        AudUserO* user = requestUser(message, AUD_GET_USER_MEMBERSHIPS_REQUEST_MAGIC,
                                     "Malformed user details request message");
        auto* m = user != nullptr
                      ? make<AudUserMembershipsO>(AUD_USER_MEMBERSHIPS_MAGIC, AUD_USER_MEMBERSHIPS_FORMAT)
                      : nullptr;
        if (m != nullptr) {
            share(&m->clientGroups, user->clientGroups);
            share(&m->mediaGroups, user->mediaGroups);
            m->allClientGroups = user->allClientGroups;
            m->allMediaGroups = user->allMediaGroups;
            m->localAccessOnly = user->localAccessOnly;
            response.p->memberships = m;
            response.p->success = 1;
        }
    }
    return reply(message, AUD_GET_USER_MEMBERSHIPS_RESPONSE_MSG, response.p);
}

/* AudSetUserMembershipsHandler - AUD_SET_USER_MEMBERSHIPS_REQUEST_MSG (4015) */
int32_t AudSetUserMembershipsHandler(MsgMessageO* message, void*) {
    ScopedObject<AudAdminResultO> response(
        result(AUD_SET_USER_MEMBERSHIPS_RESPONSE_MAGIC, AUD_SET_USER_MEMBERSHIPS_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (permitted(message, &response.p->error, 115, "Permission denied - cannot set user memberships")) {
        auto* request = static_cast<AudUidObjectRequestO*>(message->body);
        bool formed = ObjCheckType(request, AUD_SET_USER_MEMBERSHIPS_REQUEST_MAGIC) &&
                      ObjCheckType(request->object, AUD_USER_MEMBERSHIPS_MAGIC);
        AudUserO* user = formed ? AudFindUserByUid(request->uid) : nullptr;
        if (!formed)
            ModuleTrace(14, 0, TRACE_NORMAL, "Malformed set user memberships request message");
        else if (user == nullptr)
            ModuleTrace(15, 0, TRACE_NORMAL, "%s", kNoUser);
        if (user != nullptr) {
            auto* m = static_cast<AudUserMembershipsO*>(request->object);
            replace(&user->clientGroups, m->clientGroups);
            replace(&user->mediaGroups, m->mediaGroups);
            user->allClientGroups = m->allClientGroups;
            user->allMediaGroups = m->allMediaGroups;
            user->localAccessOnly = m->localAccessOnly;
            auto count = [](void* list) {
                int32_t n = 0;
                if (ObjCheckType(list, LIST_MAGIC))
                    ListGetItemCount(static_cast<ListO*>(list), &n);
                return long(n);
            };
            if (user->allClientGroups)
                ModuleTrace(16, 0, TRACE_NORMAL, "User is a member of all client groups");
            else
                ModuleTrace(17, 0, TRACE_NORMAL, "User is a member of '%ld' client groups",
                            count(m->clientGroups));
            if (user->allMediaGroups)
                ModuleTrace(18, 0, TRACE_NORMAL, "User is a member of all media groups");
            else
                ModuleTrace(19, 0, TRACE_NORMAL, "User is a member of '%ld' media groups",
                            count(m->mediaGroups));
            ModuleTrace(20, 0, TRACE_NORMAL, "User is local access only = '%s'",
                        user->localAccessOnly ? "TRUE" : "FALSE");
            response.p->success = AudSaveUsers();
        }
    }
    return reply(message, AUD_SET_USER_MEMBERSHIPS_RESPONSE_MSG, response.p);
}

/* AudGetUserPrivilegesHandler - AUD_GET_USER_PRIVILEGES_REQUEST_MSG (4025) */
int32_t AudGetUserPrivilegesHandler(MsgMessageO* message, void*) {
    ScopedObject<AudAdminGetResponseO> response(make<AudAdminGetResponseO>(
        AUD_GET_USER_PRIVILEGES_RESPONSE_MAGIC, AUD_GET_USER_PRIVILEGES_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (permitted(message, &response.p->error, 117, "Permission denied - cannot get user privileges")) {
        AudUserO* user = requestUser(message, AUD_GET_USER_PRIVILEGES_REQUEST_MAGIC,
                                     "Malformed user details request message");
        auto* p = user != nullptr
                      ? make<AudUserPrivilegesO>(AUD_USER_PRIVILEGES_MAGIC, AUD_USER_PRIVILEGES_FORMAT)
                      : nullptr;
        if (p != nullptr) {
            share(&p->privileges, user->privileges);
            p->allPrivileges = user->allPrivileges;
            p->mediaQuota = user->mediaQuota;
            p->infiniteMedia = user->infiniteMedia;
            p->jobQuota = user->jobQuota;
            p->infiniteJobs = user->infiniteJobs;
            response.p->object = p;
            response.p->success = 1;
        }
    }
    return reply(message, AUD_GET_USER_PRIVILEGES_RESPONSE_MSG, response.p);
}

/* AudSetUserPrivilegesHandler - AUD_SET_USER_PRIVILEGES_REQUEST_MSG (4027) */
int32_t AudSetUserPrivilegesHandler(MsgMessageO* message, void*) {
    ScopedObject<AudAdminResultO> response(
        result(AUD_SET_USER_PRIVILEGES_RESPONSE_MAGIC, AUD_SET_USER_PRIVILEGES_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (!permitted(message, &response.p->error, 120, "Permission denied - cannot set user privileges"))
        return reply(message, AUD_SET_USER_PRIVILEGES_RESPONSE_MSG, response.p);
    auto* request = static_cast<AudUidObjectRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_SET_USER_PRIVILEGES_REQUEST_MAGIC) ||
        !ObjCheckType(request->object, AUD_USER_PRIVILEGES_MAGIC)) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Malformed set user privileges request message");
        return reply(message, AUD_SET_USER_PRIVILEGES_RESPONSE_MSG, response.p);
    }
    auto* p = static_cast<AudUserPrivilegesO*>(request->object);
    if (request->uid == kAdminUid) {
        auto* list = static_cast<ListO*>(p->privileges);
        if (!ObjCheckType(list, LIST_MAGIC) || !AudEnsureUserAdminPrivilege(list)) {
            response.p->error = LocaleGetString("Can not remove these privileges from the admin user", 118);
            return reply(message, AUD_SET_USER_PRIVILEGES_RESPONSE_MSG, response.p);
        }
    }
    AudUserO* user = AudFindUserByUid(request->uid);
    if (user == nullptr) {
        ModuleTrace(22, 0, TRACE_NORMAL, "%s", kNoUser);
        return reply(message, AUD_SET_USER_PRIVILEGES_RESPONSE_MSG, response.p);
    }
    user->allPrivileges = p->allPrivileges;
    user->mediaQuota = p->mediaQuota;
    user->infiniteMedia = p->infiniteMedia;
    user->jobQuota = p->jobQuota;
    user->infiniteJobs = p->infiniteJobs;
    replace(&user->privileges, p->privileges);
    AudBuildPrivilegeMap(user);
    response.p->success = AudSaveUsers();
    return reply(message, AUD_SET_USER_PRIVILEGES_RESPONSE_MSG, response.p);
}

/* AudGetUserNotificationHandler - AUD_GET_USER_NOTIFICATION_REQUEST_MSG (4054) */
int32_t AudGetUserNotificationHandler(MsgMessageO* message, void*) {
    ScopedObject<AudAdminGetResponseO> response(make<AudAdminGetResponseO>(
        AUD_GET_USER_NOTIFICATION_RESPONSE_MAGIC, AUD_GET_USER_NOTIFICATION_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (!permitted(message, &response.p->error, 123, "Permission denied - cannot get notifications"))
        return reply(message, AUD_GET_USER_NOTIFICATION_RESPONSE_MSG, response.p);
    auto* request = static_cast<AudUidRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_GET_USER_NOTIFICATION_REQUEST_MAGIC)) {
        ModuleTrace(23, 0, TRACE_NORMAL, "Munged get user notification request object");
        response.p->error = copy("Bad request object");
        return reply(message, AUD_GET_USER_NOTIFICATION_RESPONSE_MSG, response.p);
    }
    AudUserO* user = AudFindUserByUid(request->uid);
    if (user == nullptr) {
        ModuleTrace(24, 0, TRACE_NORMAL, "Notification requested for unknown user id %ld!",
                    long(request->uid));
        response.p->error = copy("Unknown user");
        return reply(message, AUD_GET_USER_NOTIFICATION_RESPONSE_MSG, response.p);
    }
    share(&response.p->object, user->notifications);
    response.p->success = 1;
    return reply(message, AUD_GET_USER_NOTIFICATION_RESPONSE_MSG, response.p);
}

/* AudSetUserNotificationHandler - AUD_SET_USER_NOTIFICATION_REQUEST_MSG (4056) */
int32_t AudSetUserNotificationHandler(MsgMessageO* message, void*) {
    ScopedObject<AudAdminResultO> response(
        result(AUD_SET_USER_NOTIFICATION_RESPONSE_MAGIC, AUD_SET_USER_NOTIFICATION_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (!permitted(message, &response.p->error, 125, "Permission denied - cannot set user notifications"))
        return reply(message, AUD_SET_USER_NOTIFICATION_RESPONSE_MSG, response.p);
    auto* request = static_cast<AudUidObjectRequestO*>(message->body);
    AudUserO* user = nullptr;
    if (!ObjCheckType(request, AUD_SET_USER_NOTIFICATION_REQUEST_MAGIC))
        ModuleTrace(25, 0, TRACE_NORMAL, "Malformed set user notification request message");
    else if ((user = AudFindUserByUid(request->uid)) == nullptr)
        ModuleTrace(26, 0, TRACE_NORMAL, "%s", kNoUser);
    if (user == nullptr)
        return reply(message, AUD_SET_USER_NOTIFICATION_RESPONSE_MSG, response.p);
    auto* list = static_cast<ListO*>(request->object);
    if (list != nullptr) {
        /* A script outside the scripts directory is refused as for the global profile. */
        if (!ObjCheckType(list, LIST_MAGIC) || !AudNotificationListIsSafe(list)) {
            ModuleTrace(27, 0, TRACE_ALWAYS, "Bad list in set user notification request");
            response.p->error = copy("Bad list in request object");
            return reply(message, AUD_SET_USER_NOTIFICATION_RESPONSE_MSG, response.p);
        }
        replace(&user->notifications, list);
    }
    response.p->success = AudSaveUsers();
    return reply(message, AUD_SET_USER_NOTIFICATION_RESPONSE_MSG, response.p);
}

/* fromThisMachine - a process of this machine, directly or over its channel to the auditor */
static bool fromThisMachine(MsgMessageO* message) {
    if (AudMsgIsLocal(message) == 1)
        return true;
    ScopedObject<MsgAddressO> sender;
    return MsgIsFromAChannel(message) && MsgGetSender(sender.out(), message) == 1 && sender.p != nullptr &&
           MsgIsLocalMachine(sender.p);
}

/* AudGetUserMediaInfoHandler - AUD_GET_USER_MEDIA_INFO_REQUEST_MSG (4084), this machine only; the
 * media manager asks on its channel */
int32_t AudGetUserMediaInfoHandler(MsgMessageO* message, void*) {
    if (!fromThisMachine(message)) {
        ModuleTrace(28, 0, TRACE_ALWAYS, "Will not accept GET_MEDIA_INFO from remote source");
        return eMsgWaitResultHandled;
    }
    ScopedObject<AudGetUserMediaInfoResponseO> response(make<AudGetUserMediaInfoResponseO>(
        AUD_GET_USER_MEDIA_INFO_RESPONSE_MAGIC, AUD_GET_USER_MEDIA_INFO_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudGetUserMediaInfoRequestO*>(message->body);
    ScopedObject<AudUserO> user;
    if (ObjCheckType(request, AUD_GET_USER_MEDIA_INFO_REQUEST_MAGIC)) {
        if (request->cookie != nullptr) {
            ModuleTrace(29, 0, TRACE_NORMAL, "Got user media info request with cookie");
            AudUserFromCookie(user.out(), request->cookie);
        } else if ((user.p = AudFindUserByUid(request->uid)) != nullptr) {
            ObjIncRefCount(user.p);
        }
    }
    if (user.p != nullptr) {
        response.p->success = 1;
        response.p->allMediaGroups = user.p->allMediaGroups;
        share(&response.p->mediaGroups, user.p->mediaGroups);
        response.p->infiniteMedia = user.p->infiniteMedia;
        response.p->mediaQuota = user.p->mediaQuota;
    }
    return reply(message, AUD_GET_USER_MEDIA_INFO_RESPONSE_MSG, response.p);
}

/* AudGetUserJobQuotaHandler - AUD_GET_USER_JOB_QUOTA_REQUEST_MSG (4086), this machine only */
int32_t AudGetUserJobQuotaHandler(MsgMessageO* message, void*) {
    if (AudMsgIsLocal(message) != 1) {
        ModuleTrace(30, 0, TRACE_ALWAYS, "Will not accept GET_USER_JOB_QUOTA from remote source");
        return eMsgWaitResultHandled;
    }
    ScopedObject<AudGetUserJobQuotaResponseO> response(make<AudGetUserJobQuotaResponseO>(
        AUD_GET_USER_JOB_QUOTA_RESPONSE_MAGIC, AUD_GET_USER_JOB_QUOTA_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudGetUserJobQuotaRequestO*>(message->body);
    ScopedObject<AudUserO> user;
    if (ObjCheckType(request, AUD_GET_USER_JOB_QUOTA_REQUEST_MAGIC))
        AudUserFromCookie(user.out(), request->cookie);
    if (user.p != nullptr) {
        response.p->success = 1;
        response.p->infiniteJobs = user.p->infiniteJobs;
        response.p->uid = user.p->uid;
        response.p->jobQuota = user.p->infiniteJobs ? 0 : user.p->jobQuota;
    }
    return reply(message, AUD_GET_USER_JOB_QUOTA_RESPONSE_MSG, response.p);
}

/* AudListUsersAction - 1: every account, unless the GUI's list is current */
void AudListUsersAction(AudDoActionO* action, MsgMessageO* message) {
    if (action->path != nullptr) {
        ModuleTrace(31, 0, TRACE_NORMAL, "Badly formed LIST_USERS request");
        return;
    }
    int32_t seen = ObjCheckType(action->cookie, OBJ_INTEGER_MAGIC) ? ObjGetInteger(action->cookie) : 0;
    if (seen == AudUsersListVersion()) {
        sendTree(message, kTreeNothing, nullptr, true);
        return;
    }
    if (AudCheckPrivilege(message, kUserAdmin) != 1) {
        ModuleTrace(32, 0, TRACE_NORMAL, "User has no permission for user list");
        sendTree(message, kTreeNothing, nullptr, true);
        return;
    }
    ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p == nullptr)
        return;
    AudForEachUser([&](AudUserO* user) {
        void* node = userNode(user);
        if (node != nullptr && tree.p->last == nullptr)
            TreePushRootItem(&node, tree.p);
        else if (node != nullptr)
            TreePushItem(&node, tree.p->last, TREE_AFTER);
        ObjRelease(&node);
    });
    sendTree(message, kTreeReplace, tree.p, true);
}

/* AudRemoveUserAction - 2: the confirmation screen; OK does the removal */
void AudRemoveUserAction(AudDoActionO* action, MsgMessageO* message) {
    ModuleTrace(33, 0, TRACE_NORMAL, "Got request to remove user");
    ScopedObject<PlgScreenO> screen(avp::newScreen("Remove user?", 74));
    if (screen.p == nullptr)
        return;
    int32_t column = -1;
    PlgCreateRowColMgr(screen.p, &column, 0, 2, 1);
    avp::label(screen.p, column, LocaleGetStaticString("Are you sure you wish to remove this user?", 75));
    avp::label(screen.p, column,
               LocaleGetStaticString("All jobs owned by this user will be transferred to your account", 76));
    avp::buttonRow(screen.p, column, "OK", 77, kRemoveOk, "Cancel", 78);
    avp::openScreen(message, screen.p, removeUserCallback, action);
}

/* AudSetPasswordAction - 3: the set-password screen */
void AudSetPasswordAction(AudDoActionO* action, MsgMessageO* message) {
    int32_t uid = selectedUid(action);
    if (!ownOrAdmin(message, uid)) {
        PlgSendErrorReply(message, LocaleGetStaticString(kPermission, 103));
        return;
    }
    AudUserO* user = AudFindUserByUid(uid);
    if (user == nullptr) {
        ModuleTrace(34, 0, TRACE_NORMAL, "%s", kNoUser);
        PlgSendErrorReply(message, kNoUser);
        return;
    }
    ScopedObject<PlgScreenO> screen(avp::newScreen("Set User Password", 96));
    if (screen.p == nullptr)
        return;
    const char* key = user->account != nullptr ? user->account : "";
    int32_t grid = twoColumns(screen.p, key);
    passwordBox(screen.p, grid, "Existing Password:", 97, key, kPasswordExisting);
    passwordBox(screen.p, grid, "New Password:", 98, key, kPasswordNew);
    passwordBox(screen.p, grid, "Confirm Password:", 99, key, kPasswordConfirm);
    avp::button(screen.p, grid, LocaleGetStaticString("OK", 100), kPasswordOk);
    avp::button(screen.p, grid, LocaleGetStaticString("Cancel", 101), 0);
    avp::openScreen(message, screen.p, setPasswordCallback, action);
}

/* AudShowUserInfoAction - 4: the user's information, a screen without a callback */
void AudShowUserInfoAction(AudDoActionO* action, MsgMessageO* message) {
    int32_t uid = selectedUid(action);
    if (!ownOrAdmin(message, uid)) {
        PlgSendErrorReply(message, LocaleGetStaticString(kPermission, 93));
        return;
    }
    AudUserO* user = AudFindUserByUid(uid);
    if (user == nullptr) {
        PlgSendErrorReply(message, kNoUser);
        return;
    }
    ScopedObject<PlgScreenO> screen(avp::newScreen("User Information", 87));
    if (screen.p == nullptr)
        return;
    int32_t grid = twoColumns(screen.p, user->account != nullptr ? user->account : "");
    avp::label(screen.p, grid, LocaleGetStaticString("Account name:", 88));
    avp::label(screen.p, grid, user->account != nullptr ? user->account : "");
    avp::label(screen.p, grid, LocaleGetStaticString("Real name:", 89));
    avp::label(screen.p, grid, user->realName != nullptr ? user->realName : "");
    avp::label(screen.p, grid, "UID");
    int32_t id = -1;
    PlgCreateIntegerLabel(screen.p, &id, grid, user->uid);
    avp::label(screen.p, grid, LocaleGetStaticString("Last logged on:", 90));
    char when[128] = "";
    if (user->lastLogon != 0)
        TimeToNiceDateString(when, int32_t(sizeof when), user->lastLogon);
    avp::label(screen.p, grid, user->lastLogon != 0 ? when : LocaleGetStaticString("Never logged on", 6338));
    if (PlgCreatePushButton(screen.p, &id, grid, LocaleGetStaticString("OK", 91)))
        PlgAddAction(screen.p, id, 0, PLG_ACTION_CLOSE);
    MsgSendReply(message, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

/* AudResetPasswordAction - 27: a blank password, written at once */
void AudResetPasswordAction(AudDoActionO* action, MsgMessageO* message) {
    int32_t uid = selectedUid(action);
    bool allowed = AudIsOwnAccount(message, uid) == 1 || (AudCheckPrivilege(message, kUserAdmin) == 1 &&
                                                          AudCheckPrivilege(message, kResetPassword) == 1);
    if (!allowed) {
        PlgSendErrorReply(message,
                          LocaleGetStaticString("Permission denied - 'Administer user accounts'  and "
                                                "'Reset password for user' privileges required",
                                                107));
        return;
    }
    ModuleTrace(35, 0, TRACE_NORMAL, "Reset password for UID '%ld'", long(uid));
    if (AudFindUserByUid(uid) == nullptr) {
        PlgSendErrorReply(message, kNoUser);
        return;
    }
    if (!AudResetUserPassword(uid)) {
        PlgSendErrorReply(message, LocaleGetStaticString("Failed to write user list to disk", 71));
        return;
    }
    PlgSendInfoReply(message, LocaleGetStaticString("Reset password to blank", 105));
}

} /* extern "C" */
