/*
 * NAME
 *      repphdft - headers and footers of reports for the GUI: listing, editing, cloning,
 *      creating, deleting, and their images
 *
 * SYNOPSIS
 *      void    RepPListHeadersFooters(MsgMessageO* message, int32_t header);
 *      void    RepPEditHeaderFooter(MsgMessageO* message, int32_t header);
 *      void    RepPCloneHeaderFooter(MsgMessageO* message, int32_t header);
 *      void    RepPDeleteHeaderFooter(MsgMessageO* message, int32_t header);
 *      int32_t RepPNewHeaderFooter(MsgMessageO* message, void* cookie);
 *      int32_t RepPAddHeaderFooterImage(MsgMessageO* message, void* cookie);
 *      int32_t RepPSaveHeadFootFromScreen(MsgMessageO* callback, int32_t header, int32_t job, int32_t edit,
 *                                         int32_t isNew, const char* previous);
 *      int32_t RepPBuildHeadFootScreen(PlgScreenO** screen, const char* content, const char* name,
 *                                      int32_t header, int32_t changeable);
 *      int32_t RepPReadChangeCounter(uint32_t* value, const char* kindDir);
 *      int32_t RepPWriteChangeCounter(uint32_t value, const char* kindDir);
 *      int32_t RepPBumpChangeCounter(const char* kindDir);
 *      int32_t RepPIsHeadFootSaveName(const char* name);
 *
 * DESCRIPTION
 *      The kinds are the directories headers, footers, jobheaders and jobfooters of the
 *      reports directory; each header or footer is a directory of its own holding "content"
 *      (the text and one zero byte) and, optionally, "images".
 *
 *      Each kind directory holds its change counter:
 *
 *      FILE        OFFSET  SIZE  DESCRIPTION
 *      cookie.bin  0       4     unsigned count of saves, clones, renames and deletes,
 *                                least significant byte first
 *
 *      The counter is read, increased and rewritten (".new", flush, rename) under the kind
 *      directory's exclusive lock, so saves of several sessions at once each raise it. A
 *      listing whose counter the GUI already holds answers update action 0.
 *
 *      Names from the GUI are plain names (RepPIsHeadFootSaveName: not empty, not
 *      "Default" in any case, none of / " ' * ?, not only dots); any other is a header or
 *      footer that cannot be found or written.
 */
#ifndef HV_PLUGINS_REPORT_REPPHDFT_H
#define HV_PLUGINS_REPORT_REPPHDFT_H

#include <stdint.h>

#include "core/msgbase.h"
#include "messages/msgrepp.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    REPP_NODE_HEADER = 1050013,
    REPP_NODE_FOOTER = 1050014,
    REPP_NODE_HEADERS_LIST = 1050015,
    REPP_NODE_FOOTERS_LIST = 1050016
};


void RepPListHeadersFooters(MsgMessageO* message, int32_t header);
void RepPEditHeaderFooter(MsgMessageO* message, int32_t header);
void RepPCloneHeaderFooter(MsgMessageO* message, int32_t header);
void RepPDeleteHeaderFooter(MsgMessageO* message, int32_t header);
int32_t RepPNewHeaderFooter(MsgMessageO* message, void* cookie);
int32_t RepPAddHeaderFooterImage(MsgMessageO* message, void* cookie);
int32_t RepPEditHeaderFooterCallback(MsgMessageO* message, void* cookie);
int32_t RepPCloneHeaderFooterCallback(MsgMessageO* message, void* cookie);
int32_t RepPNewHeaderFooterCallback(MsgMessageO* message, void* cookie);
int32_t RepPSaveHeadFootFromScreen(MsgMessageO* callback, int32_t header, int32_t job, int32_t edit,
                                   int32_t isNew, const char* previous);
int32_t RepPBuildHeadFootScreen(PlgScreenO** screen, const char* content, const char* name, int32_t header,
                                int32_t changeable);
int32_t RepPReadChangeCounter(uint32_t* value, const char* kindDir);
int32_t RepPWriteChangeCounter(uint32_t value, const char* kindDir);
int32_t RepPBumpChangeCounter(const char* kindDir);
int32_t RepPIsHeadFootSaveName(const char* name);

#ifdef __cplusplus
}
#endif

#endif
