/*
 * journalmode - for a test that bulk-loads a table: while an UnflushedJournal lives, the
 * rollback journal is written but not flushed (a killed process is still undone; the test
 * does not wait for the disk on every operation).
 */
#ifndef HV_DATABASE_TESTS_JOURNALMODE_H
#define HV_DATABASE_TESTS_JOURNALMODE_H

#include <stdint.h>

/* The library's internal switch of the rollback journal (0 off, 1 unflushed, 2 flushed). */
extern "C" void BlckSetJournalMode(int32_t mode);

namespace dbtest {

struct UnflushedJournal {
    UnflushedJournal() { BlckSetJournalMode(1); }
    ~UnflushedJournal() { BlckSetJournalMode(2); }
    UnflushedJournal(const UnflushedJournal&) = delete;
    UnflushedJournal& operator=(const UnflushedJournal&) = delete;
};

} // namespace dbtest

#endif
