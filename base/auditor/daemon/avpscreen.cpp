/*
 * NAME
 *      avpscreen - the pieces every screen of the auditor is made of (see avpscreen.h)
 */
#include "core/locale.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

#include "avpscreen.h"
#include "avputil.h"
#include "clientgroups.h"

HV_TRACE_MODULE("AVPSCRN")

namespace avp {

using hv::ScopedObject;

/* openScreen - the callback registered for the requester, then the screen sent */
void openScreen(MsgMessageO* message, PlgScreenO* screen, AudScreenRoutineT routine, void* context) {
    ScopedObject<AudScreenCallbackO> record(
        make<AudScreenCallbackO>(AUD_SCREEN_CALLBACK_MAGIC, AUD_SCREEN_CALLBACK_FORMAT));
    if (record.p == nullptr)
        return;
    record.p->routine = routine;
    if (context != nullptr && ObjIncRefCount(context))
        record.p->request = context;
    if (message->source != nullptr && ObjIncRefCount(message->source))
        record.p->source = message->source;
    if (!MsgWaitAddHandler(PLUGIN_SCREEN_CALLBACK_MSG, AudScreenCallbackHandler, record.p)) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "Failed to register the screen callback");
        PlgSendErrorReply(message, "Failed to open screen");
        return;
    }
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen);
}

/* Item builders: a new id each, 0 when the item could not be made. */
int32_t label(PlgScreenO* screen, int32_t parent, const char* text) {
    int32_t id = -1;
    return PlgCreateLabel(screen, &id, parent, text) ? id : 0;
}

int32_t button(PlgScreenO* screen, int32_t parent, const char* text, int32_t tag) {
    int32_t id = -1;
    if (!PlgCreatePushButton(screen, &id, parent, text))
        return 0;
    PlgAddAction(screen, id, 0, PLG_ACTION_CALLBACK);
    if (tag != 0)
        PlgAddUserTag(screen, id, tag);
    return id;
}

/* buttonRow - OK (with its tag) and Cancel side by side, below the item given */
void buttonRow(PlgScreenO* screen, int32_t below, const char* ok, int32_t okId, int32_t okTag,
               const char* cancel, int32_t cancelId) {
    int32_t row = -1;
    if (!PlgCreateRowColMgr(screen, &row, 0, 1, 2))
        return;
    PositionO* position = nullptr;
    if (below != 0 && PlgCreatePosition(&position, screen, row)) {
        PlgSetPosition(position, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, below, 16);
        ObjRelease(&position);
    }
    button(screen, row, LocaleGetStaticString(ok, okId), okTag);
    button(screen, row, LocaleGetStaticString(cancel, cancelId), 0);
}

PlgScreenO* newScreen(const char* title, int32_t titleId) {
    PlgScreenO* screen = nullptr;
    if (!PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY))
        return nullptr;
    PlgSetScreenTitle(screen, LocaleGetStaticString(title, titleId));
    return screen;
}

PluginScreenCallbackO* callbackOf(MsgMessageO* message) {
    return ObjCheckType(message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)
               ? static_cast<PluginScreenCallbackO*>(message->body)
               : nullptr;
}

/* pressedTag - the user tag of the item pressed; 0 when the window was just closed */
int32_t pressedTag(PluginScreenCallbackO* callback) {
    return callback->closed ? 0 : callback->value;
}

void closeScreen(MsgMessageO* message) {
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_MSG, nullptr);
}

/* actionOf - the action request a screen record holds, directly or in its cookie */
AudDoActionO* actionOf(AudScreenCallbackO* record) {
    void* held = record->request;
    if (ObjCheckType(held, ACTION_AND_MSG_COOKIE_MAGIC))
        held = static_cast<ActionAndMsgCookieO*>(held)->action;
    return ObjCheckType(held, PLUGIN_DO_ACTION_MAGIC) ? static_cast<AudDoActionO*>(held) : nullptr;
}

} // namespace avp
