/*
 * journal - the rollback journal of a block file: the old images an operation is about to
 * overwrite, kept beside the block file ("<blockfile>-journal") until the operation has
 * ended, so that a table opened after a crash goes back to where the operation found it.
 *
 * DbJournal          one journal being written: Begin creates it with its head, Append adds
 *                    images and flushes them (an image reaches the disk before the bytes it
 *                    saves are overwritten), Finish removes it and flushes the directory.
 * DbJournalRead      a journal found on disk: its head and every image that is whole. A torn
 *                    head means nothing was overwritten yet; a torn image ends the list (no
 *                    write it covers was made).
 * DbJournalRestore   writes images back (block images to the block file, ranges to the
 *                    records file) and cuts the records file to its saved length.
 */
#ifndef HV_DATABASE_JOURNAL_H
#define HV_DATABASE_JOURNAL_H

#include <stdint.h>

#include <string>
#include <vector>

enum DbImageKind : uint32_t {
    DB_IMAGE_BLOCK = 1,   /* block `number` of the block file */
    DB_IMAGE_CONTROL = 2, /* the control block; no bytes when the file was empty */
    DB_IMAGE_RECORDS = 3, /* bytes of the records file at `offset` */
};

struct DbImage {
    uint32_t kind = 0;
    int32_t number = 0;
    int64_t offset = 0;
    std::vector<unsigned char> bytes;
};

/* Whether journals are written, and whether they and the files they cover are flushed to
 * disk (without the flushes a journal still undoes a killed process, not a lost machine). */
enum DbJournalMode : int32_t { DB_JOURNAL_OFF = 0, DB_JOURNAL_NOSYNC = 1, DB_JOURNAL_SYNC = 2 };

class DbJournal {
public:
    DbJournal() = default;
    DbJournal(const DbJournal&) = delete;
    DbJournal& operator=(const DbJournal&) = delete;
    ~DbJournal();
    bool Begin(const std::string& path, int directory, int64_t recordsLength, bool sync);
    bool Append(const std::vector<DbImage>& images);
    bool Finish();  /* remove the journal: the operation is complete on disk */
    void Abandon(); /* close it and leave it on disk, for the next open to roll back */
    bool Open() const { return fd_ >= 0; }
    int64_t RecordsLength() const { return recordsLength_; }
    const std::vector<DbImage>& Images() const { return images_; }

private:
    std::string path_;
    int fd_ = -1;
    int directory_ = -1;
    bool sync_ = true;
    int64_t end_ = 0;
    int64_t recordsLength_ = -1;
    std::vector<DbImage> images_;
};

/* 0 no journal, 1 a whole head (images as far as they are whole), -1 torn or foreign. */
int32_t DbJournalRead(const std::string& path, int64_t* recordsLength, std::vector<DbImage>* images);

/* Block and control images to blockFd (-1: skipped); ranges and the length to recordsFd. */
bool DbJournalRestoreBlocks(int blockFd, const std::vector<DbImage>& images);
bool DbJournalRestoreRecords(int recordsFd, int64_t recordsLength, const std::vector<DbImage>& images);

bool DbJournalRemove(const std::string& path, int directory, bool sync);

#endif
