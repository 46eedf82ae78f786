/*
 * NAME
 *      plggui - replies to the GUI (errors, information, tree updates, options and About
 *      screens), editing a configuration file through the GUI, and object cookies
 *
 * SYNOPSIS
 *      int32_t PlgSendErrorReply(MsgMessageO* message, const char* text);
 *      int32_t PlgUpdateTree(MsgMessageO* message, int32_t action, TreeO* tree, TreeNodeO* node);
 *      int32_t PlgBuildAboutScreenEx(PlgScreenO** out, int32_t icon, const char* first,
 *                                    const char* second, const char* third, const char* extra);
 *      int32_t PlgConfigure(MsgMessageO* request, const char* file);
 *      int32_t PlgCookieFromObject(ObjIntegerO** out, void* object);
 *      int32_t PlgCookieToObject(void** out, ObjIntegerO* cookie);
 *      ... and the further replies below.
 *
 * DESCRIPTION
 *      Replies go to the sender of the message answered (MsgSendReply); PluginErrorToGui
 *      and PluginErrorToGuiKeepConnection send to an address. A text given as null is
 *      traced as "(null)".
 *
 *      PlgConfigure shows the whole configuration file as a stanza screen (1721) to the
 *      sender of the request and takes the edited list back (1723) from that sender only;
 *      a 1723 from anyone else is traced and dropped and the wait goes on. Of the edited
 *      list only the values of keys that the file had, in stanzas that it had, are written
 *      back, through the configuration layer's safe rewrite; keys or stanzas that the
 *      answer adds are ignored. Whether the requester may change the file is for the caller
 *      to decide before calling. A rewrite that fails is told to the GUI ("Internal error")
 *      and gives 0, instead of closing the screen as though the edits were saved.
 *
 *      Cookies: every stored object takes the next number (0 first), kept with one reference
 *      until it is taken back, which can happen once; the map goes at process clean-up.
 *
 *      TYPE  NAME                                   BODY
 *      1715  PLUGIN_ERROR_MSG                       OBJ_STRING, or the caller's details
 *      1726  PLUGIN_ERROR_KEEP_CONNECTION_MSG       as 1715
 *      1706  PLUGIN_UPDATE_TREE_MSG                 PLUGIN_UPDATE_TREE "i;o;o;"
 *      1716  PLUGIN_OPTIONS_SCREEN_MSG              PLG_SCREEN
 *      1717  PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG   PLG_SCREEN
 *      1721  PLUGIN_STANZA_SCREEN_MSG               PLUGIN_STANZA_SCREEN "s;o;i;o;"
 *      1723  PLUGIN_STANZA_SCREEN_CALLBACK_MSG      PLUGIN_STANZA_SCREEN_CALLBACK "b;i;o;"
 *      1709  PLUGIN_CLOSE_SCREEN_MSG                none, or OBJ_BOOLEAN false
 *
 * DIAGNOSTICS
 *      PlgConfigure tells the GUI of its failures: "Configuration file not present",
 *      "Corrupt configuration file", "Internal error".
 */
#ifndef HV_PLUGIN_PLGGUI_H
#define HV_PLUGIN_PLGGUI_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PLUGIN_UPDATE_TREE "i;o;o;" */
typedef struct PluginUpdateTreeO {
    int32_t action; /* i */
    TreeO* tree;    /* o */
    void* node;     /* o */
} PluginUpdateTreeO;

/* PLUGIN_STANZA_SCREEN "s;o;i;o;" */
typedef struct PluginStanzaScreenO {
    char* title;    /* s */
    ListO* stanzas; /* o: LIST of OBJ_STANZA */
    int32_t value;  /* i: 2 */
    void* further;  /* o: null */
} PluginStanzaScreenO;

/* PLUGIN_STANZA_SCREEN_CALLBACK "b;i;o;" */
typedef struct PluginStanzaScreenCallbackO {
    int32_t closed; /* b: closed by the GUI */
    int32_t answer; /* i: 0 keeps the edits */
    ListO* stanzas; /* o: the edited list */
} PluginStanzaScreenCallbackO;

int32_t PlgSendErrorReply(MsgMessageO* message, const char* text);
int32_t PlgSendErrorReplyKeepConnection(MsgMessageO* message, const char* text);
int32_t PlgSendErrorDetailsReply(MsgMessageO* message, void* details, int32_t keep);
int32_t PlgSendInfoReply(MsgMessageO* message, const char* text);
int32_t PluginErrorToGui(MsgAddressO* address, const char* text);
int32_t PluginErrorToGuiKeepConnection(MsgAddressO* address, const char* text);
int32_t PlgUpdateTree(MsgMessageO* message, int32_t action, TreeO* tree, TreeNodeO* node);
int32_t PlgSendBackupOptionsScreen(MsgMessageO* message, PlgScreenO* screen);
int32_t PlgBuildAboutScreen(PlgScreenO** out, const char* first, const char* second, const char* third);
int32_t PlgBuildAboutScreenEx(PlgScreenO** out, int32_t icon, const char* first, const char* second,
                              const char* third, const char* extra);
int32_t PlgSendAboutScreen(MsgMessageO* message, PlgScreenO* screen);
int32_t PlgConfigure(MsgMessageO* request, const char* file);
int32_t PlgCookieFromObject(ObjIntegerO** out, void* object);
int32_t PlgCookieToObject(void** out, ObjIntegerO* cookie);

#ifdef __cplusplus
}
#endif

#endif
