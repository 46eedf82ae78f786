/*
 * NAME
 *      plgutil - temporary-file work on another machine through the utility plug-in
 *
 * SYNOPSIS
 *      int32_t PlgUtilPutTempFile(const char* client, const char* localFile, const char* remoteName);
 *      int32_t PlgUtilGetTempFile(const char* client, const char* remoteName, const char* localFile);
 *      int32_t PlgUtilGetRemoteTempDir(char** out, const char* client);
 *      int32_t PlgUtilDeleteTempFile(const char* fileName, const char* client);
 *      int32_t PlgUtilGetClientList(ListO** out, const char* client);
 *
 * DESCRIPTION
 *      Each task starts the service "Utility Plugin" on the client through its process
 *      manager (interface 17), does its work and ends it with UTILITY_FINISH_MSG. The start
 *      takes only the answer to its own task (task identifier and service address), never
 *      the first answer from anywhere. Files move by file transfer into and out of the
 *      client's temporary directory. Texts handed back are new in the default pool.
 *
 *      1099000 finish, 1099001 transfer complete (to self, OBJ_BOOLEAN), 1099002/1099003
 *      temporary directory (OBJ_STRING), 1099004 delete (OBJ_STRING, not answered),
 *      1099005/1099006 client list (LIST).
 */
#ifndef HV_PLUGIN_PLGUTIL_H
#define HV_PLUGIN_PLGUTIL_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLG_UTILITY_SERVICE "Utility Plugin"

int32_t PlgUtilPutTempFile(const char* client, const char* localFile, const char* remoteName);
int32_t PlgUtilGetTempFile(const char* client, const char* remoteName, const char* localFile);
int32_t PlgUtilGetRemoteTempDir(char** out, const char* client);
int32_t PlgUtilDeleteTempFile(const char* fileName, const char* client);
int32_t PlgUtilGetClientList(ListO** out, const char* client);

#ifdef __cplusplus
}
#endif

#endif
