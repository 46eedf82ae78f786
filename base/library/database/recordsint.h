/*
 * recordsint - what the record store shares with compaction inside the library.
 *
 * IndxSideFileName   the side-file path of a record, without making its directories.
 * DbSyncPath         fsync of a file or a directory by path; true when it reached the disk.
 */
#ifndef HV_DATABASE_RECORDSINT_H
#define HV_DATABASE_RECORDSINT_H

#include <stdint.h>

#include <string>

#include "database/indx.h"

std::string IndxSideFileName(const IndxTableO* table, int32_t recordId);
bool DbSyncPath(const std::string& path, bool directory);

#endif
