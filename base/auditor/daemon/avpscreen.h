/*
 * NAME
 *      avpscreen - the pieces every screen of the auditor is made of
 *
 * SYNOPSIS
 *      PlgScreenO* avp::newScreen(const char* title, int32_t titleId);
 *      int32_t     avp::label(PlgScreenO* screen, int32_t parent, const char* text);
 *      int32_t     avp::button(PlgScreenO* screen, int32_t parent, const char* text, int32_t tag);
 *      void        avp::buttonRow(PlgScreenO* screen, int32_t below, const char* ok, int32_t okId,
 *                                 int32_t okTag, const char* cancel, int32_t cancelId);
 *      void        avp::openScreen(MsgMessageO* message, PlgScreenO* screen,
 *                                  AudScreenRoutineT routine, void* context);
 *      PluginScreenCallbackO* avp::callbackOf(MsgMessageO* message);
 *      int32_t     avp::pressedTag(PluginScreenCallbackO* callback);
 *      void        avp::closeScreen(MsgMessageO* message);
 *      AudDoActionO* avp::actionOf(AudScreenCallbackO* record);
 *
 * DESCRIPTION
 *      Item builders give the new item's id, 0 when it could not be made; titles and button
 *      texts are locale texts. openScreen registers the screen's routine for the requester
 *      (AudScreenCallbackHandler) and then sends the screen (PLUGIN_DISPLAY_SCREEN_MSG);
 *      actionOf is the action request a screen record holds, directly or in its cookie.
 */
#ifndef HV_AUDITOR_AVPSCREEN_H
#define HV_AUDITOR_AVPSCREEN_H

#include <stdint.h>

#include "core/msgbase.h"
#include "plugin/plgscreen.h"

#include "auditor.h"

namespace avp {

PlgScreenO* newScreen(const char* title, int32_t titleId);
int32_t label(PlgScreenO* screen, int32_t parent, const char* text);
int32_t button(PlgScreenO* screen, int32_t parent, const char* text, int32_t tag);
void buttonRow(PlgScreenO* screen, int32_t below, const char* ok, int32_t okId, int32_t okTag,
               const char* cancel, int32_t cancelId);
void openScreen(MsgMessageO* message, PlgScreenO* screen, AudScreenRoutineT routine, void* context);
PluginScreenCallbackO* callbackOf(MsgMessageO* message);
int32_t pressedTag(PluginScreenCallbackO* callback);
void closeScreen(MsgMessageO* message);
AudDoActionO* actionOf(AudScreenCallbackO* record);

} // namespace avp

#endif
