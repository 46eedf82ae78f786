/*
 * NAME
 *      statservers - the statistics directory and the registered servers of regservers.bin
 *
 * SYNOPSIS
 *      void StatSetDirectory(const std::string& path);  const std::string& StatDirectory();
 *      bool StatLoadServers();  bool StatSaveServers();
 *      ListO* StatServers();
 *      StatRegServerO* StatFindServer(const char* name);
 *      StatRegServerO* StatAppendServer(const char* name);
 *      bool StatIsLeafName(const char* name);
 *      bool StatWriteFileSafely(const std::string& path, const void* bytes, size_t size);
 *      void StatDeregisterVanishedServers(int32_t hours, int64_t now);
 *
 * DESCRIPTION
 *      regservers.bin holds one serialised LIST of STAT_REG_SERVER, rewritten whole after
 *      every change through the safe rewrite, so that a crash leaves the old or the new
 *      list. A file that is missing, does not rebuild or is not a list is replaced by an
 *      empty list at once; the transmission flags are cleared at every load. Server names
 *      are compared without regard to case.
 *
 *      Names that become file names in the statistics directory (table and server names)
 *      must be leaf names: not empty, no "/", "\" or NUL, not "." or "..".
 *
 * DIAGNOSTICS
 *      Traces go under "HVSTATMG". A failed rewrite is traced ("Failed to serialize servers
 *      list"); the list in memory keeps the change.
 */
#ifndef HV_STATSMANAGER_STATSERVERS_H
#define HV_STATSMANAGER_STATSERVERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "core/list.h"
#include "messages/statsmgr.h"

void StatSetDirectory(const std::string& path);
const std::string& StatDirectory();
bool StatLoadServers();
bool StatSaveServers();
ListO* StatServers();
StatRegServerO* StatFindServer(const char* name);
StatRegServerO* StatAppendServer(const char* name);
void StatRemoveServer(StatRegServerO* server);
void StatServersRelease();
bool StatIsLeafName(const char* name);
bool StatWriteFileSafely(const std::string& path, const void* bytes, size_t size);
/* The servers not heard of for more than the hours (and in no transfer) are de-registered. */
void StatDeregisterVanishedServers(int32_t hours, int64_t now);

#endif
