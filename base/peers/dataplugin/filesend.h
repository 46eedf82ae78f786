/*
 * filesend - a file's bytes into a backup stream, exactly as many as its entry's header
 * announced, whatever the file does while it is read
 *
 * SYNOPSIS
 *      void FileSendSetSession(const UniqueT* session);
 *      bool FileSendBytes(BackupStreamO* stream, const std::string& path, int64_t size);
bool FileSendFrom(BackupStreamO* stream, int fd, const std::string& path, int64_t size);
 *      bool FileSendFrom(BackupStreamO* stream, int fd, const std::string& path, int64_t size);
 *      bool FileSendChanged();
 *      void FileSendSkipped(const std::string& path, const char* why);
 *      void FileSendAdjusted(const std::string& path, const char* how);
 *      void FileSendFailed(const std::string& path, const char* why);
 *
 * DESCRIPTION
 *      FileSendBytes sends the first SIZE bytes of the file and no more: bytes appended after
 *      its status was taken stay out, and a file that became shorter is padded with zeros up
 *      to SIZE, so that the archive holds what the entry's header says and the entry after it
 *      starts where a reader looks for it. Either change is logged in the job's log (the
 *      session of FileSendSetSession) naming the file, and FileSendChanged says from then on
 *      that the run met one. FileSendFrom does the same from a descriptor the caller opened
 *      (at the file's start) and closes; path names the file in the log. The bytes are read
 *      straight into the stream's blocks.
 *      FileSendSkipped logs an entry the archive cannot hold (a socket), left out of the
 *      backup, and counts as such a change: the run ends completed with warnings.
 *      FileSendAdjusted logs an entry stored with an attribute the archive cannot hold as it
 *      is (a modification time outside its field) replaced by the nearest one it can; it
 *      counts as a change too.
 *      FileSendFailed logs an entry a run could not back up or restore, naming it.
 *
 * DIAGNOSTICS
 *      false when the file cannot be opened or read, or the stream refuses the bytes.
 */
#ifndef HV_DATAPLUGIN_FILESEND_H
#define HV_DATAPLUGIN_FILESEND_H

#include <stdint.h>

#include <string>

#include "core/unique.h"
#include "plugin/backstream.h"

void FileSendSetSession(const UniqueT* session);
bool FileSendBytes(BackupStreamO* stream, const std::string& path, int64_t size);
bool FileSendFrom(BackupStreamO* stream, int fd, const std::string& path, int64_t size);
bool FileSendChanged();
void FileSendSkipped(const std::string& path, const char* why);
void FileSendAdjusted(const std::string& path, const char* how);
void FileSendFailed(const std::string& path, const char* why);

#endif
