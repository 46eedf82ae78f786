/*
 * journal - the rollback journal of a block file: the old images an operation is about to
 * overwrite, kept beside the block file ("<blockfile>-journal") until the operation has
 * ended, so that a table opened after a crash goes back to where the operation found it.
 *
 * DbJournal          the journal of a table's operations. Begin starts an operation's journal
 *                    with its head (the file is made the first time and kept open), Append
 *                    adds images and flushes them (an image reaches the disk before the bytes
 *                    it saves are overwritten), Finish invalidates the head (flushed) once the
 *                    operation's writes are on disk, Close removes the file and flushes the
 *                    directory when the table is closed. Every head carries a salt of its own,
 *                    taken into every image's checksum, so images that an earlier operation
 *                    left further on in the file never pass for this operation's.
 * DbJournalRead      a journal found on disk: its head and every image that is whole. A torn
 *                    head means nothing was overwritten yet; a torn image ends the list (no
 *                    write it covers was made); an invalidated head (all zero) is an
 *                    operation that ended.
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
    bool Finish();  /* the operation is complete on disk: its head is invalidated */
    void Abandon(); /* leave the operation's journal on disk, for the next open to roll back */
    bool Close();   /* no operation open: the file is removed */
    bool Active() const { return active_; }
    int64_t RecordsLength() const { return recordsLength_; }
    const std::vector<DbImage>& Images() const { return images_; }

private:
    std::string path_;
    int fd_ = -1;
    int directory_ = -1;
    bool sync_ = true;
    bool active_ = false;
    bool named_ = false; /* the file's name is known to be on disk */
    uint32_t salt_ = 0;
    int64_t end_ = 0;
    int64_t recordsLength_ = -1;
    std::vector<DbImage> images_;
};

/* 0 no journal or an invalidated one, 1 a whole head (images as far as they are whole),
 * -1 torn or foreign. */
int32_t DbJournalRead(const std::string& path, int64_t* recordsLength, std::vector<DbImage>* images);

/* Block and control images to blockFd (-1: skipped); ranges and the length to recordsFd. */
bool DbJournalRestoreBlocks(int blockFd, const std::vector<DbImage>& images);
bool DbJournalRestoreRecords(int recordsFd, int64_t recordsLength, const std::vector<DbImage>& images);

bool DbJournalRemove(const std::string& path, int directory, bool sync);

#endif
