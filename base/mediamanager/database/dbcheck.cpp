/*
 * dbcheck - the media database's consistency check, its compaction and the index check.
 *
 * The check works on compact copies of the records (a few ids and numbers each) made once
 * at the start, so that the checks can run in any order over them without rereading the
 * tables; each check marks what it finds bad, and the compaction keeps exactly the records
 * still marked good. A backup that kept some of its sessions is rewritten without the
 * RetireList entries of the lost ones before the compaction copies it.
 *
 * A new stream is complete for a session when that session's segments of the stream
 * cover it from 0 to its size without gap; the covered end only grows, so a segment nested
 * in an earlier one makes no gap appear.
 */
#include "dbcheck.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "database.h"
#include "database/dbcompact.h"
#include "database/indexwrappers.h"
#include "database/records.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgmed.h"
#include "plugin/backindx.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"

// Loads the Backup, Media, Segments and BackupIndex tables into one context, and the check
// functions then pass judgement on those copies through flags such as valid, bad, dropped and
// discarded. Later checks read flags set by earlier ones, so MedDbCheck fixes their order:
// segments first, then sessions, backups, the streams backups borrow from each other, and last the
// index files. Findings go out through say, and summary adds up the counters. On a compacting run
// the same context is handed to the compactor, which asks UpdateRecords about each record.
// MedDbCheckIndexes is independent of all this: it walks the indexes of the open database and
// changes nothing.
HV_TRACE_MODULE("MEDDBCHK")

namespace {

// Governs say and the closing counters in summary. The rows of the list mode are printed whatever
// its value.
bool gConsole = false;
long gFindings = 0; /* what the last run found bad */

// The raw bytes of an id as a map key. The length is passed explicitly because an id may contain
// zero bytes, which would otherwise end the string early.
std::string key(const UniqueT& id) {
    return std::string(reinterpret_cast<const char*>(id.bytes), sizeof id.bytes);
}

// An id in printable form, with a null answer turned into an empty string so that the result can
// go straight into a %s.
std::string text(const UniqueT& id) {
    const char* t = UniqueToString(&id);
    return t != nullptr ? t : "";
}

/* say - a finding: to the trace, and with the console flag to standard output */
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text is formatted once into a fixed buffer, so a finding longer than 1023 characters is cut.
// The finished line is then passed on as an argument of "%s", never as a format, because it may
// itself contain percent signs.
void say(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    ModuleTrace(1, 0, TRACE_NORMAL, "%s", line);
    if (gConsole)
        printf("%s\n", line);
}

// One Backup record. The two flags exclude each other: checkBackups sets deletedSessions only when
// some session is still valid, and bad when none is, though checkRequiredStreams may later turn a
// backup with deletedSessions bad as well, and then bad wins.
struct Backup {
    int32_t id;
    UniqueT backupId;
    int32_t plugin;
    bool deletedSessions = false;
    bool bad = false;
};
// One RetireList entry of a backup; a backup with several entries yields several of these, all
// with the same record number.
struct Session {
    int32_t backup; /* record number of its backup */
    UniqueT id;
    // Cleared by checkNewStreams as soon as one new stream of the backup is not fully covered by
    // this session's segments.
    bool valid = true;
};
// One stream map entry of a backup. New streams are those the backup wrote itself; old ones are
// references that some new stream must satisfy.
struct Stream {
    int32_t backup;
    UniqueT id;
    int64_t size;
    // Set on new streams whose backup is bad, so that they no longer count as available to other
    // backups.
    bool dropped = false;
};
// Filled by position from a braced list in MedDbCheckInitialize, as are the other copies. Swapping
// two members of the same type, such as stream and session, would still compile but mix up the
// ids, so change both places together.
struct Segment {
    int64_t length, offset;
    UniqueT mid, stream, backupId, session;
    int32_t position, id;
    // Once set it stays set, and the later checks pass over the segment; UpdateRecords drops it
    // from the compacted table.
    bool discarded = false;
};
struct Media {
    int64_t spaceLeft, spaceUsed;
    int32_t id;
    UniqueT mid;
    // Upper bound for positions on this media: valid ones run from 0 to segmentCount - 1.
    int32_t segmentCount;
};
struct Index {
    int64_t size;
    UniqueT backupId, mid, session;
    int32_t id, position;
    bool bad = false;
};

} // namespace

// The state of one run, shared by the checks and then by the compaction filter, so it must outlive
// the compaction. The vectors are filled once and not resized afterwards, which lets the checks
// hold pointers to their elements.
struct MedDbCheckContextT {
    int32_t mode = 0;
    std::vector<Backup> backups;
    std::vector<Session> sessions;
    std::vector<Stream> newStreams, oldStreams;
    std::vector<Segment> segments;
    std::vector<Media> media;
    std::vector<Index> indexes;
    std::vector<std::string> orphanFiles;
    // Plugin number of the surviving backup with the highest record number, 0 when no backup
    // survives; it decides whether the conditional compaction may go ahead.
    int32_t newestPlugin = 0;
    long badStreams = 0, badBackups = 0, missing = 0, corrupt = 0, orphans = 0;
    // These count records, not distinct causes. orphanSessions in particular goes up once for each
    // segment whose session is unknown, so one lost session with five segments adds 5.
    long noMedia = 0, noStream = 0, discardedStream = 0, orphanSessions = 0, indexesDiscarded = 0;

    // A linear search by record number. The pointer leads into the vector, and null means no
    // backup with that number was read.
    Backup* backupByRecord(int32_t id) {
        for (Backup& b : backups)
            if (b.id == id)
                return &b;
        return nullptr;
    }
};

namespace {

// Dumps the copies to standard output, one row per record, with the first character giving the
// kind of row. Backup 12, for example, starts with "1" followed by 12 right-aligned in eight
// columns.
void list(MedDbCheckContextT* c) {
    for (const Backup& b : c->backups)
        printf("1%8ld %-40.40s %8ld\n", long(b.id), text(b.backupId).c_str(), long(b.plugin));
    for (const Stream& s : c->newStreams)
        printf("2%8ld %-40.40s %20lld\n", long(s.backup), text(s.id).c_str(), (long long)s.size);
    for (const Session& s : c->sessions)
        printf("3%8ld %-68.68s\n", long(s.backup), text(s.id).c_str());
    // Segment rows refer to their backup and media by record number instead of the long id, so the
    // ids are mapped first. A segment whose backup or media is not among the copies shows 0 there.
    std::unordered_map<std::string, int32_t> mediaIds, backupIds;
    for (const Media& m : c->media)
        mediaIds[key(m.mid)] = m.id;
    for (const Backup& b : c->backups)
        backupIds[key(b.backupId)] = b.id;
    for (const Segment& s : c->segments)
        printf("4%8ld %-40.40s %8ld %8ld %20lld %20lld\n", long(s.id), text(s.stream).c_str(),
               long(backupIds.count(key(s.backupId)) ? backupIds[key(s.backupId)] : 0),
               long(mediaIds.count(key(s.mid)) ? mediaIds[key(s.mid)] : 0), (long long)s.offset,
               (long long)s.length);
    for (const Media& m : c->media)
        printf("5%8ld %-40.40s %8ld %20lld\n", long(m.id), text(m.mid).c_str(), long(m.segmentCount),
               (long long)m.spaceLeft);
    for (const Index& i : c->indexes)
        printf("6%8ld %-40.40s %8ld %20lld\n", long(i.id), text(i.backupId).c_str(), long(i.position),
               (long long)i.size);
    for (const Stream& s : c->oldStreams)
        printf("7%8ld %-40.40s\n", long(s.backup), text(s.id).c_str());
    fflush(stdout);
}

/* 1. Segments have media */
void checkSegmentsHaveMedia(MedDbCheckContextT* c) {
    say("Check %ld Segments have Media", long(c->segments.size()));
    // Two views of the same media: the full id, which a segment must match to be kept, and its
    // first 20 bytes, which serve only to choose the message when the full match fails.
    std::unordered_map<std::string, const Media*> exact;
    std::unordered_set<std::string> bases;
    for (const Media& m : c->media) {
        exact[key(m.mid)] = &m;
        bases.insert(key(m.mid).substr(0, 20));
    }
    long orphan = 0, discarded = 0;
    for (Segment& s : c->segments) {
        auto found = exact.find(key(s.mid));
        if (found == exact.end()) {
            // The same first 20 bytes under a different full id mean the media is known but has
            // another id now. The segment is discarded in both branches; only the text differs.
            if (bases.count(key(s.mid).substr(0, 20)) > 0)
                say("Segment: Segment is on media that should have been retired");
            else
                say("Segment: No media record");
            s.discarded = true;
            c->noMedia++;
            discarded++;
            continue;
        }
        // With a segmentCount of 3, positions 0, 1 and 2 pass and 3 is reported. Such a segment is
        // reported only: it is not discarded and does not enter the findings total.
        if (s.position >= found->second->segmentCount) {
            say("Segment: Segment position too high for Id %ld", long(s.id));
            orphan++;
        }
    }
    say("CheckSegments %ld segments %ld NoMedia %ld Orphan %ld discarded", long(c->segments.size()),
        c->noMedia, orphan, discarded);
}

// Session ids as a set, so an id found under several backups appears once. With validOnly, an id
// is included if at least one of its entries is still valid.
std::unordered_set<std::string> sessionSet(const MedDbCheckContextT* c, bool validOnly) {
    std::unordered_set<std::string> out;
    for (const Session& s : c->sessions)
        if (!validOnly || s.valid)
            out.insert(key(s.id));
    return out;
}

/* 2. Segments have valid session ids */
void checkSegmentsHaveSessions(MedDbCheckContextT* c) {
    say("Check Segments have valid SessionIds");
    // Validity has not been judged at this point, so the question is only whether some backup
    // names the session at all.
    std::unordered_set<std::string> sessions = sessionSet(c, false);
    say("Found %ld Sessions", long(sessions.size()));
    long discarded = 0;
    for (Segment& s : c->segments)
        if (!s.discarded && sessions.count(key(s.session)) == 0) {
            say("Sessions: No session using segment");
            s.discarded = true;
            c->orphanSessions++;
            discarded++;
        }
    say("CheckSegmentsHaveSessions %ld segments %ld no media %ld orphan %ld discarded",
        long(c->segments.size()), c->noMedia, c->orphanSessions, discarded);
}

/* 3. Backup indexes have valid session ids */
void checkIndexesHaveSessions(MedDbCheckContextT* c) {
    std::unordered_set<std::string> sessions = sessionSet(c, false);
    long bad = 0;
    for (Index& i : c->indexes)
        if (sessions.count(key(i.session)) == 0) {
            i.bad = true;
            bad++;
        }
    // Added to rather than assigned, because checkIndexesHaveBackups contributes to the same
    // counter.
    c->indexesDiscarded += bad;
    say("CheckBackupIndexesHaveSessions %ld backupindexes %ld bad", long(c->indexes.size()), bad);
}

/* 4. Sessions have complete new streams */
void checkNewStreams(MedDbCheckContextT* c) {
    say("Check Sessions have complete new Streams");
    /* (session, stream) -> the session's segments of the stream */
    std::map<std::pair<std::string, std::string>, std::vector<Segment*>> bySessionStream;
    // Segments already discarded are left out, so a stream that relied on one of them now shows a
    // gap and makes its session invalid. This is why the media and session checks have to run
    // earlier.
    for (Segment& s : c->segments)
        if (!s.discarded)
            bySessionStream[{key(s.session), key(s.stream)}].push_back(&s);
    // Pairs that some backup really expects. Whatever is grouped under any other pair is left over
    // and is discarded at the end of the function.
    std::set<std::pair<std::string, std::string>> used;
    for (Session& session : c->sessions) {
        // Each session is tested against every new stream of its own backup, so a session must
        // hold all of them complete by itself; segments of a sibling session do not help.
        for (const Stream& stream : c->newStreams) {
            if (stream.backup != session.backup)
                continue;
            auto k = std::make_pair(key(session.id), key(stream.id));
            used.insert(k);
            // A pair without segments gives an empty list here. The covered end then stays 0, so a
            // stream of size 0 passes and any larger one is incomplete.
            std::vector<Segment*> segs = bySessionStream[k];
            // The walk below stops at the first gap, which is correct only if the segments come in
            // ascending offset.
            std::sort(segs.begin(), segs.end(), [](Segment* a, Segment* b) { return a->offset < b->offset; });
            // For a stream of size 100 with segments 0+80, 10+20 and 80+20 (offset+length), end
            // goes to 80, stays 80 for the nested one, then reaches 100: complete. With 0+40 and
            // 50+60 the second starts beyond 40, the loop breaks, and 40 < 100 makes the stream
            // incomplete.
            int64_t end = 0;
            for (Segment* s : segs) {
                if (s->offset > end)
                    break;
                end = std::max(end, s->offset + s->length);
            }
            if (end < stream.size) {
                say("Stream: %s is incomplete", text(stream.id).c_str());
                say("Session %s has incomplete new streams (job %lu instance %lu phase %ld)",
                    text(session.id).c_str(), (unsigned long)UniqueGetSessionJobId(&session.id),
                    (unsigned long)UniqueGetSessionInstance(&session.id),
                    long(UniqueGetSessionPhase(&session.id)));
                session.valid = false;
                // Counts pairs of session and stream: a stream incomplete in two sessions adds 2.
                c->badStreams++;
            }
        }
    }
    // What remains are segments whose session exists but whose stream is not a new stream of that
    // session's backup. Segments of an incomplete stream are not touched here, as their pair is in
    // used.
    long discarded = 0;
    for (auto& [k, segs] : bySessionStream)
        if (used.count(k) == 0)
            for (Segment* s : segs) {
                say("No new stream using segment");
                s->discarded = true;
                c->noStream++;
                discarded++;
            }
    say("After PruneSessions %ld sessions %ld orphan", long(c->sessions.size()), 0L);
    say("CheckNewStreams %ld segments %ld no media %ld orphan %ld discarded", long(c->segments.size()),
        c->noMedia, c->noStream, discarded);
}

/* 5. Backups have valid sessions */
void checkBackups(MedDbCheckContextT* c) {
    say("Check Backups have valid Sessions");
    say("Found %ld Backups", long(c->backups.size()));
    long bad = 0;
    // A backup with three sessions of which one is invalid is kept and marked for rewriting. With
    // none valid it is bad, and that includes a backup for which no session was read at all, since
    // total and valid are then both 0.
    for (Backup& b : c->backups) {
        int total = 0, valid = 0;
        for (const Session& s : c->sessions)
            if (s.backup == b.id) {
                total++;
                valid += s.valid;
            }
        if (valid == 0) {
            b.bad = true;
            bad++;
        } else if (valid < total) {
            b.deletedSessions = true;
        }
    }
    // Done before checkRequiredStreams runs, so that its first pass already ignores streams of
    // dead backups.
    for (Stream& s : c->newStreams)
        if (Backup* b = c->backupByRecord(s.backup); b != nullptr && b->bad)
            s.dropped = true;
    say("CheckBackups %ld backups %ld bad", long(c->backups.size()), bad);
}

/* 6. Backups have all required streams, until a pass finds none missing */
void checkRequiredStreams(MedDbCheckContextT* c) {
    say("Check Backups have all required streams");
    // Losing one backup can break others that refer to its streams, so the test repeats. Suppose 3
    // needs a stream of 2, 2 needs one of 1, and 1 is bad: the first pass marks 2, the second
    // marks 3, the third finds nothing and ends the loop. It must end, because every pass but the
    // last marks at least one more backup bad and none is ever restored.
    for (;;) {
        // Rebuilt for each pass from the streams not yet dropped. The same stream id may come from
        // several backups, and one surviving source is enough.
        std::unordered_set<std::string> available;
        for (const Stream& s : c->newStreams)
            if (!s.dropped)
                available.insert(key(s.id));
        long missing = 0;
        for (const Stream& old : c->oldStreams) {
            Backup* b = c->backupByRecord(old.backup);
            // Backups already bad are skipped, so each is counted as missing at most once even if
            // it lacks several old streams.
            if (b == nullptr || b->bad || available.count(key(old.id)) > 0)
                continue;
            say("Backup %ld is incomplete", long(b->id));
            b->bad = true;
            missing++;
        }
        say("Found %ld missing streams", missing);
        // Drops the new streams of the backups this pass condemned; the effect on other backups
        // shows only when the next pass rebuilds available.
        for (Stream& s : c->newStreams)
            if (Backup* b = c->backupByRecord(s.backup); b != nullptr && b->bad && !s.dropped) {
                say("New Stream from dead backup %ld", long(b->id));
                s.dropped = true;
            }
        if (missing == 0)
            break;
    }
    long bad = 0;
    for (const Backup& b : c->backups) {
        if (b.bad) {
            say("Discard bad backup %ld", long(b.id));
            bad++;
        } else {
            say("Backup %ld is OK", long(b.id));
        }
    }
    // The full number of bad backups, including those that checkBackups condemned before the
    // passes began.
    c->badBackups = bad;
    say("Prune Backups %ld backups %ld bad", long(c->backups.size()), bad);
    // Newest means the highest record number, not a date, and bad backups are not considered.
    const Backup* newest = nullptr;
    for (const Backup& b : c->backups)
        if (!b.bad && (newest == nullptr || b.id > newest->id))
            newest = &b;
    c->newestPlugin = newest != nullptr ? newest->plugin : 0;
    /* Segments of the sessions of bad backups go with them. */
    std::unordered_set<std::string> dead;
    for (const Session& s : c->sessions) {
        const Backup* b = c->backupByRecord(s.backup);
        if (!s.valid || b == nullptr || b->bad)
            dead.insert(key(s.id));
    }
    std::unordered_set<std::string> live = sessionSet(c, true);
    for (Segment& s : c->segments)
        if (!s.discarded && dead.count(key(s.session)) > 0 && live.count(key(s.session)) == 0) {
            s.discarded = true;
            c->discardedStream++;
        }
}

/* 7. Backup indexes have backups */
void checkIndexesHaveBackups(MedDbCheckContextT* c) {
    say("Check Backup Indexes have Backups");
    // Only surviving backups are collected, so this has to follow checkRequiredStreams, after
    // which bad no longer changes.
    std::unordered_set<std::string> good;
    for (const Backup& b : c->backups)
        if (!b.bad)
            good.insert(key(b.backupId));
    long orphan = 0;
    // Entries already marked by checkIndexesHaveSessions are passed over, which keeps them from
    // being counted twice in indexesDiscarded.
    for (Index& i : c->indexes)
        if (!i.bad && good.count(key(i.backupId)) == 0) {
            say("BackupIndex %ld for deleted backup", long(i.id));
            i.bad = true;
            orphan++;
        }
    c->indexesDiscarded += orphan;
    say("CheckBackupIndexesHaveBackups %ld backup indexes %ld orphan", long(c->indexes.size()), orphan);
}

/* lookAtIndexFile - an uncompressed index must open and carry its record's backup id; the
 * file's access and change times are put back afterwards */
void lookAtIndexFile(MedDbCheckContextT* c, const Backup& b) {
    char* held = nullptr;
    if (!MedDbGetIndexFilePath(&held, b.id) || held == nullptr)
        return;
    std::string path = held;
    MemFree(&held);
    // Taken before the file is opened, since reading it may move the access time that is to be put
    // back.
    struct stat before;
    /* An empty file is an index taken offline, not a damaged one. */
    if (stat(path.c_str(), &before) != 0 || before.st_size == 0 || BackupIndexIsCompressed(path.c_str(), 1))
        return;
    BackupIndexO* index = nullptr;
    if (BackupIndexOpen(&index, path.c_str(), nullptr) != 1 || index == nullptr) {
        say("Backup %08lx has corrupt index file", long(b.id));
        c->corrupt++;
    } else {
        // A wrong backup id is reported but does not raise the corrupt counter; only an index that
        // fails to open does.
        if (!UniqueEqual(&index->backupId, &b.backupId)) {
            say("Backup %08lx has index file with incorrect backup id", long(b.id));
            std::string found = text(index->backupId);
            say("BackupId %s not %s", found.c_str(), text(b.backupId).c_str());
        }
        BackupIndexRelease(&index);
    }
    // The order is fixed by utimensat: access time first, modification time second.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

/* 8. Index files have backups */
bool checkIndexFiles(MedDbCheckContextT* c) {
    say("Check Index Files have Backups");
    ListO* files = nullptr;
    IndxGetFileList(&files, MedDbTable(MEDDB_TABLE_BACKUP)); /* its answer is the list alone */
    if (files == nullptr)
        return false;
    // Starts as the record numbers of all index files and shrinks as good backups claim theirs;
    // what is left at the end has no owner. With files 4, 7 and 9, good backups 4 and 8 and bad
    // backup 7, file 4 is claimed, 8 is reported missing, and 7 and 9 become orphans.
    std::set<int32_t> ids;
    for (ListNodeO* n = files->first; n != nullptr; n = n->next)
        ids.insert(ObjGetInteger(n->item));
    ObjRelease(&files);
    say("%ld Index files", long(ids.size()));
    for (const Backup& b : c->backups) {
        // Passing over a bad backup before the erase is what leaves its file among the orphans, so
        // that compaction deletes it along with the record.
        if (b.bad)
            continue;
        // erase answers how many numbers it removed, so 0 means there was no file for this backup.
        if (ids.erase(b.id) == 0) {
            say("Backup %08lx has no index file", long(b.id));
            c->missing++;
            continue;
        }
        lookAtIndexFile(c, b);
    }
    for (int32_t id : ids) {
        char* path = nullptr;
        if (MedDbGetIndexFilePath(&path, id) && path != nullptr) {
            // The paths are only collected here. compact deletes the files, so a run that does not
            // compact leaves them in place.
            c->orphanFiles.push_back(path);
            MemFree(&path);
        }
    }
    c->orphans = long(c->orphanFiles.size());
    say("%ld Orphan Index files", c->orphans);
    return true;
}

/* rewriteLostSessions - a kept backup loses the RetireList entries of its bad sessions */
void rewriteLostSessions(MedDbCheckContextT* c) {
    std::unordered_set<std::string> bad;
    for (const Session& s : c->sessions)
        if (!s.valid)
            bad.insert(key(s.id));
    for (const Backup& b : c->backups) {
        if (b.bad || !b.deletedSessions)
            continue;
        say("Backup %ld has deleted sessions", long(b.id));
        // Needs the open database, so this runs before compact closes it. A record that is not
        // found, or has no proper RetireList, is left as it is.
        hv::ScopedObject<MedMgrBackupRecordO> record;
        if (!MedDbFindBackup(record.out(), &b.backupId) || !ObjCheckType(record.p->retireList, LIST_MAGIC))
            continue;
        ListO* entries = static_cast<ListO*>(record.p->retireList);
        for (ListNodeO* n = entries->first; n != nullptr;) {
            // Taken before the node may be removed, because n must not be followed afterwards.
            ListNodeO* next = n->next;
            if (ObjCheckType(n->item, MEDMGR_RETIRE_INFO_MAGIC) &&
                bad.count(key(static_cast<MedMgrRetireInfoO*>(n->item)->SessionId)) > 0)
                ListRemoveItem(n);
            n = next;
        }
        say("Discard sessions from backup");
        MedDbUpdateBackup(record.p);
    }
}

// The order matters: rewriting records and reading the indexes path need the open database, while
// the compaction itself runs between the release and the reopening. Orphan files are deleted first
// and stay deleted even if the compaction then fails.
bool compact(MedDbCheckContextT* c) {
    rewriteLostSessions(c);
    for (const std::string& path : c->orphanFiles) {
        // The overload with an error code reports failure without throwing. The code is not looked
        // at, so a file that cannot be deleted does not stop the compaction.
        std::error_code error;
        std::filesystem::remove(path, error);
    }
    /* DrivePerformance, a table of older databases that nothing opens now, is emptied
     * when it is there; the compaction refuses a name with no table behind it. */
    std::error_code error;
    // The path is read through the open database, so this must be settled before
    // MedDatabaseRelease. If the existence test itself fails, the table counts as absent.
    bool oldTable =
        MedDbDatabase() != nullptr &&
        std::filesystem::exists(std::string(MedDbDatabase()->indexesPath) + "/DrivePerformance", error);
    hv::ScopedObject<ListO> tables(ListNewFromPool(0, MemGetDefaultPoolId()));
    for (const char* name : {"Media", "Segments", "Backup", "Barcodes", "DriveStatistics", "DeviceTree",
                             "BackupIndex", "DrivePerformance", "AllocatedMedia"}) {
        if (strcmp(name, "DrivePerformance") == 0 && !oldTable)
            continue;
        ObjStringO* s = ObjStringNew(name);
        ListPushLastItemInternal(tables.p, reinterpret_cast<void**>(&s));
    }
    // From here until the reopening there is no open database, and table handles obtained earlier
    // must not be used again.
    MedDatabaseRelease();
    bool ok = DbCompactDatabaseWithFilter("MediaDatabase", tables.p, UpdateRecords, c) == 1;
    if (!ok)
        say("Failed to compress database");
    // The reopening stands on the left of && so that it is attempted even after a failed
    // compaction; the function succeeds only if both worked.
    return MedDatabaseInitialize() == 1 && ok;
}

// Runs before any compaction, so the numbers describe the database as it was found. Counters of 0
// are left out of the console list but the first six lines are always given through say.
void summary(MedDbCheckContextT* c) {
    say("%ld Bad streams", c->badStreams);
    say("%ld Bad backups", c->badBackups);
    say("%ld Orphan index files", c->orphans);
    say("%ld Missing index files", c->missing);
    say("%ld Corrupt index files", c->corrupt);
    const std::pair<long, const char*> counters[] = {
        {c->noMedia, "%ld segments with no media"},
        {c->noStream, "%ld segments with no stream"},
        {c->discardedStream, "%ld segments from discarded streams"},
        {c->orphanSessions, "%ld orphan sessions"},
        {c->badStreams, "%ld streams needing discarding"},
        {c->badBackups, "%ld backups needing discarding"},
        {c->indexesDiscarded, "%ld backup indexes needing discarding"},
        {c->orphans, "%ld orphan index files"},
        {c->missing, "%ld missing index files"},
        {c->corrupt, "%ld corrupt index files"},
    };
    // The total is the sum of the table above, in which one underlying fault can appear several
    // times: an incomplete stream, the backup it ruins and the index entries of that backup each
    // add their share.
    gFindings = 0;
    for (const auto& [count, format] : counters)
        gFindings += count;
    if (gConsole)
        for (const auto& [count, format] : counters)
            if (count != 0) {
                printf(format, count);
                printf("\n");
            }
    fflush(stdout);
}

} // namespace

extern "C" {

void MedDbCheckSetConsole(int32_t flag) {
    gConsole = flag != 0;
}

// Reads each table once and keeps only the copied fields. On success the caller owns the context
// and frees it with MedDbCheckRelease; on failure the half-filled context is deleted and *out is
// left untouched.
int32_t MedDbCheckInitialize(MedDbCheckContextT** out, int32_t mode) {
    if (out == nullptr)
        return 0;
    auto* c = new MedDbCheckContextT;
    c->mode = mode;
    // The walk skips records it cannot read, so they get no copy here, and UpdateRecords later
    // drops Backup, Segments and BackupIndex records that have none.
    bool ok = MedDbWalk(MEDDB_TABLE_BACKUP, "Id", [&](void* object) {
        auto* b = static_cast<MedMgrBackupRecordO*>(object);
        c->backups.push_back({b->id, b->backupId, b->pluginId});
        // Without a proper RetireList the backup gets no sessions, and checkBackups will then mark
        // it bad.
        if (ObjCheckType(b->retireList, LIST_MAGIC))
            for (ListNodeO* n = static_cast<ListO*>(b->retireList)->first; n != nullptr; n = n->next)
                if (ObjCheckType(n->item, MEDMGR_RETIRE_INFO_MAGIC))
                    c->sessions.push_back({b->id, static_cast<MedMgrRetireInfoO*>(n->item)->SessionId});
        for (ListNodeO* n = b->streamMap != nullptr ? b->streamMap->first : nullptr; n != nullptr;
             n = n->next) {
            if (!ObjCheckType(n->item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC))
                continue;
            auto* e = static_cast<BackupIndexStreamMapEntryO*>(n->item);
            (e->newStream ? c->newStreams : c->oldStreams).push_back({b->id, e->globalId, e->size});
        }
        return 1;
    });
    // Each further walk is started only if the ones before it succeeded, as a missing table would
    // make every later verdict wrong.
    ok = ok && MedDbWalk(MEDDB_TABLE_MEDIA, "Id", [&](void* object) {
             auto* m = static_cast<MedMgrMediaO*>(object);
             c->media.push_back({m->SpaceLeft, m->SpaceUsed, m->Id, m->Mid, m->SegmentCount});
             return 1;
         });
    ok = ok && MedDbWalk(MEDDB_TABLE_SEGMENTS, "Id", [&](void* object) {
             auto* s = static_cast<MedMgrSegmentInfoO*>(object);
             c->segments.push_back({s->Length, s->Offset, s->MidId, s->StreamId, s->BackupId, s->SessionId,
                                    s->Position, s->Id});
             return 1;
         });
    ok = ok && MedDbWalk(MEDDB_TABLE_BACKUP_INDEX, "SessionId", [&](void* object) {
             auto* i = static_cast<MedMgrBackupIndexO*>(object);
             c->indexes.push_back({i->Size, i->BackupId, i->Mid, i->SessionId, i->Id, i->Position});
             return 1;
         });
    ModuleTrace(2, 0, TRACE_NORMAL, "%s = MedDbCheckInitialize(%p)", ok ? "TRUE" : "FALSE",
                static_cast<void*>(c));
    if (!ok) {
        delete c;
        return 0;
    }
    *out = c;
    return 1;
}

// Takes the address of the pointer and clears it, so a second call does no harm; a null address is
// accepted too.
void MedDbCheckRelease(MedDbCheckContextT** context) {
    if (context != nullptr) {
        delete *context;
        *context = nullptr;
    }
}

int32_t MedDbCheckFindings(void) {
    // The sum is kept as a long and capped, not wrapped, when it does not fit the return type.
    return int32_t(std::min<long>(gFindings, INT32_MAX));
}

// Answers whether the run itself worked, not whether the database is sound: a run with many
// findings still returns 1, and MedDbCheckFindings gives their number. A failed load returns 0
// with the findings already reset to 0.
int32_t MedDbCheck(int32_t mode, MedDbCheckCallbackT callback, void* argument) {
    MedDbCheckContextT* c = nullptr;
    gFindings = 0;
    if (!MedDbCheckInitialize(&c, mode))
        return 0;
    if (mode == MEDDB_CHECK_LIST) {
        list(c);
        MedDbCheckRelease(&c);
        return 1;
    }
    // Each step relies on flags left by those before it: discarded segments open gaps in streams,
    // gaps invalidate sessions, sessions decide about backups, and backups decide about index
    // entries and files.
    checkSegmentsHaveMedia(c);
    checkSegmentsHaveSessions(c);
    checkIndexesHaveSessions(c);
    checkNewStreams(c);
    checkBackups(c);
    checkRequiredStreams(c);
    checkIndexesHaveBackups(c);
    bool ok = checkIndexFiles(c);
    if (!ok)
        say("Failed to check if index files need to be deleted");
    // The callback runs after the checks and before the summary and any compaction, and is passed
    // over when the list of index files could not be had.
    if (ok && callback != nullptr)
        callback(argument);
    summary(c);
    // Compaction also requires the index file check to have succeeded. In the conditional mode a
    // newest backup of another plugin, or no surviving backup, leads to the message below and no
    // change, and the function still returns 1.
    if (ok && (mode == MEDDB_CHECK_COMPACT ||
               (mode == MEDDB_CHECK_COMPACT_IF_DB && c->newestPlugin == MEDDB_CHECK_DATABASE_PLUGIN)))
        ok = compact(c);
    else if (ok && mode == MEDDB_CHECK_COMPACT_IF_DB)
        fprintf(stderr, "No changed made: Last Backup MUST be of the Halvoren Database\n");
    MedDbCheckRelease(&c);
    return ok ? 1 : 0;
}

// The compactor's filter: 1 keeps the record, 0 leaves it out. Missing arguments answer 1, so in
// doubt nothing is lost, and tables not named here are copied whole.
int32_t UpdateRecords(const char* tableName, DbBackupRecordO* record, void* context) {
    auto* c = static_cast<MedDbCheckContextT*>(context);
    if (tableName == nullptr || record == nullptr || c == nullptr)
        return 1;
    int32_t id = record->id;
    if (strcasecmp(tableName, "Segments") == 0) {
        for (const Segment& s : c->segments)
            if (s.id == id)
                return s.discarded ? 0 : 1;
        // No copy with this record number exists, so no check has vouched for the record and it is
        // left out.
        return 0;
    }
    if (strcasecmp(tableName, "BackupIndex") == 0) {
        for (const Index& i : c->indexes)
            if (i.id == id)
                return i.bad ? 0 : 1;
        return 0;
    }
    if (strcasecmp(tableName, "Backup") == 0) {
        const Backup* b = c->backupByRecord(id);
        if (b == nullptr || b->bad) {
            ModuleTrace(3, 0, TRACE_LIBNORMAL, "Discard Backup %ld", long(id));
            return 0;
        }
        return 1;
    }
    if (strcasecmp(tableName, "DrivePerformance") == 0)
        return 0;
    return 1;
}

} // extern "C"

/* ---- Index check ---- */

namespace {

/* One key of one index: its bytes in index order and the record number. */
struct IndexKey {
    // Empty for record-number indexes, where id alone is the key.
    std::string value;
    int32_t id;
};

// Describes one index and how to recompute its key from a record, so that the order the walk
// delivers can be compared with the order the keys should have.
struct IndexDef {
    int which;
    const char* table; /* as named in the messages */
    const char* field;
    const char* label; /* "Check ... index" */
    // False where several records may rightly share a key, as many segments do with one media id;
    // equal neighbours are then no fault.
    bool unique;
    bool isId; /* the record-number index */
    // Null exactly for the entries with isId set, so callers must test isId before calling it.
    std::string (*keyOf)(void* record);
};

std::string idKey(const UniqueT& u) {
    return key(u);
}
/* folded - a key without regard to case, in the index's order (ASCII folded up) */
std::string folded(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - ('a' - 'A'));
    return s;
}

// Each record type keeps its number in its own struct, hence the switch. The device tree has no
// entry in kIndexes and would fall to the default of 0.
int32_t recordId(int which, void* r) {
    switch (which) {
    case MEDDB_TABLE_MEDIA:
        return static_cast<MedMgrMediaO*>(r)->Id;
    case MEDDB_TABLE_SEGMENTS:
        return static_cast<MedMgrSegmentInfoO*>(r)->Id;
    case MEDDB_TABLE_BACKUP:
        return static_cast<MedMgrBackupRecordO*>(r)->id;
    case MEDDB_TABLE_BARCODES:
        return static_cast<MedMgrBarcodeO*>(r)->Id;
    case MEDDB_TABLE_DRIVE_STATISTICS:
        return static_cast<MedMgrDriveStatsO*>(r)->Id;
    case MEDDB_TABLE_ALLOCATED_MEDIA:
        return static_cast<MedMgrAllocatedMediaO*>(r)->Id;
    case MEDDB_TABLE_BACKUP_INDEX:
        return static_cast<MedMgrBackupIndexO*>(r)->Id;
    default:
        return 0;
    }
}

// A new index of a table goes here as a further row. A text key also needs the text test in
// MedDbCheckIndexes to cover it, otherwise findable would treat its bytes as a unique id.
const IndexDef kIndexes[] = {
    {MEDDB_TABLE_MEDIA, "Media", "Mid", "Check Media table Mid index", true, false,
     [](void* r) { return idKey(static_cast<MedMgrMediaO*>(r)->Mid); }},
    {MEDDB_TABLE_MEDIA, "Media", "Id", "Check Media table Id index", true, true, nullptr},
    {MEDDB_TABLE_SEGMENTS, "Segment", "MidId", "Check Segment table Mid index", false, false,
     [](void* r) { return idKey(static_cast<MedMgrSegmentInfoO*>(r)->MidId); }},
    {MEDDB_TABLE_SEGMENTS, "Segment", "SegmentId", "Check Segment table SegmentId index", true, false,
     [](void* r) { return idKey(static_cast<MedMgrSegmentInfoO*>(r)->SegmentId); }},
    {MEDDB_TABLE_SEGMENTS, "Segment", "Id", "Check Segment table Id index", true, true, nullptr},
    {MEDDB_TABLE_BACKUP, "Backup", "BackupId", "Check Backup table BackupId index", true, false,
     [](void* r) { return idKey(static_cast<MedMgrBackupRecordO*>(r)->backupId); }},
    {MEDDB_TABLE_BACKUP, "Backup", "Id", "Check Backup table Id index", true, true, nullptr},
    {MEDDB_TABLE_BARCODES, "Barcode", "Barcode", "Check Barcode table Barcode index", true, false,
     [](void* r) { return std::string(hv::orNull(static_cast<MedMgrBarcodeO*>(r)->Barcode)); }},
    {MEDDB_TABLE_BARCODES, "Barcode", "Mid", "Check Barcode table Mid index", false, false,
     [](void* r) { return idKey(static_cast<MedMgrBarcodeO*>(r)->Mid); }},
    {MEDDB_TABLE_BARCODES, "Barcode", "Id", "Check Barcode table Id index", true, true, nullptr},
    {MEDDB_TABLE_DRIVE_STATISTICS, "DriveStats", "DriveName", "Check DriveStatistics table DriveName index",
     true, false,
     [](void* r) { return std::string(hv::orNull(static_cast<MedMgrDriveStatsO*>(r)->DriveName)); }},
    {MEDDB_TABLE_DRIVE_STATISTICS, "DriveStats", "Id", "Check DriveStats table Id index", true, true,
     nullptr},
    {MEDDB_TABLE_ALLOCATED_MEDIA, "AllocatedMedia", "Id", "Check AllocatedMedia table Id index", true, true,
     nullptr},
    {MEDDB_TABLE_ALLOCATED_MEDIA, "AllocatedMedia", "Barcode", "Check AllocatedMedia table Barcode index",
     false, false,
     [](void* r) {
         auto* a = static_cast<MedMgrAllocatedMediaO*>(r);
         return std::string(a->Barcode, strnlen(a->Barcode, sizeof a->Barcode));
     }},
    {MEDDB_TABLE_BACKUP_INDEX, "BackupIndex", "Id", "Check BackupIndex table Id index", true, true, nullptr},
    {MEDDB_TABLE_BACKUP_INDEX, "BackupIndex", "Mid", "Check BackupIndex table Mid index", false, false,
     [](void* r) { return idKey(static_cast<MedMgrBackupIndexO*>(r)->Mid); }},
    {MEDDB_TABLE_BACKUP_INDEX, "BackupIndex", "BackupId", "Check BackupIndex table BackupId index", false,
     false, [](void* r) { return idKey(static_cast<MedMgrBackupIndexO*>(r)->BackupId); }},
};

/* findable - a look-up by the key finds a record in the index */
bool findable(const IndexDef& d, const IndexKey& k, bool text) {
    void* value = nullptr;
    // A record number is passed as the plain number with a null value; the other kinds pass 0 and
    // wrap the key in an object, which is released below.
    if (d.isId) {
        value = nullptr;
    } else if (text) {
        value = ObjStringNew(k.value.c_str());
    } else {
        UniqueT id;
        memcpy(id.bytes, k.value.data(), std::min(k.value.size(), sizeof id.bytes));
        if (UniqueIsInvalid(&id))
            return true; /* invalid ids are kept but never looked up */
        value = ObjUniqueNewInternal(&id);
    }
    void* found = nullptr;
    // Any record under the key satisfies the look-up. For a key shared by several records this
    // does not prove that each of them can be reached.
    bool ok = IndxGetObjectFromTable(&found, MedDbTable(d.which), d.field, d.isId ? k.id : 0, value) == 1 &&
              found != nullptr;
    if (found != nullptr)
        ObjRelease(&found);
    if (value != nullptr)
        ObjRelease(&value);
    return ok;
}

} // namespace

extern "C" {

// Returns the number of faults, or -1 when a walk could not start, in which case the remaining
// indexes are not looked at. Keys are gathered completely before any look-up, so the look-ups do
// not run in the middle of a walk.
int32_t MedDbCheckIndexes(void) {
    int32_t faults = 0;
    // Largest record number seen per table over all its indexes, compared with the table's own
    // highestId at the end.
    std::map<int, int32_t> highest;
    for (const IndexDef& d : kIndexes) {
        say("%s", d.label);
        std::vector<IndexKey> keys;
        if (!MedDbWalk(d.which, d.field, [&](void* r) {
                int32_t id = recordId(d.which, r);
                keys.push_back({d.isId ? std::string() : d.keyOf(r), id});
                highest[d.which] = std::max(highest[d.which], id);
                return 1;
            }))
            return -1;
        // Says whether the key is a string or a unique id. It is also true for the Id indexes of
        // the drive statistics and allocated media tables, which does no harm because isId is
        // tested first wherever it matters.
        const bool text = d.which == MEDDB_TABLE_BARCODES ? strcmp(d.field, "Barcode") == 0
                                                          : d.which == MEDDB_TABLE_DRIVE_STATISTICS ||
                                                                d.which == MEDDB_TABLE_ALLOCATED_MEDIA;
        const bool noCase = d.which == MEDDB_TABLE_ALLOCATED_MEDIA;
        for (size_t i = 0; i < keys.size(); i++) {
            const IndexKey& k = keys[i];
            if (!findable(d, k, text)) {
                say("%s: %s entry cannot be found (Id = %ld, Last Id = %ld)", d.table, d.field, long(k.id),
                    long(i > 0 ? keys[i - 1].id : 0));
                faults++;
            }
            if (i == 0)
                continue;
            // Comparing neighbours is enough, since in a sorted index equal keys lie side by side.
            // Each entry is measured against the one before it, not the largest so far: numbers 1,
            // 5, 3, 4 give one fault, at 3.
            const IndexKey& last = keys[i - 1];
            if (d.isId) {
                if (k.id == last.id) {
                    say("%s: duplicate Id entry (Id = %ld)", d.table, long(k.id));
                    faults++;
                } else if (k.id < last.id) {
                    say("%s: out of order Id entry (Id = %ld, Last Id = %ld)", d.table, long(k.id),
                        long(last.id));
                    faults++;
                }
                continue;
            }
            // std::string compares bytes as unsigned values, so ids sort by their raw bytes. Only
            // allocated media barcodes are folded first, and only for this comparison; the look-up
            // above uses the key as stored.
            std::string a = noCase ? folded(k.value) : k.value, b = noCase ? folded(last.value) : last.value;
            if (a < b) {
                say("%s: %s entry out of order (Id = %ld, Last Id = %ld)", d.table, d.field, long(k.id),
                    long(last.id));
                faults++;
            } else if (a == b && d.unique) {
                say("%s: duplicate %s entry (Id = %ld, Last Id = %ld)", d.table, d.field, long(k.id),
                    long(last.id));
                // Equal Mid values in the barcode table reach the next branch instead, as that
                // index is not unique; they bring a warning that is not counted as a fault.
                faults++;
            } else if (a == b && d.which == MEDDB_TABLE_BARCODES) {
                // Media ids that agree in their first 20 bytes but differ later are counted as a
                // fault in the branch below. Sorting by bytes puts such ids next to each other, so
                // this test finds them too.
                say("Barcode: warning duplicate Mid values");
            } else if (d.which == MEDDB_TABLE_MEDIA && a.size() == 32 && b.size() == 32 && a != b &&
                       a.compare(0, 20, b, 0, 20) == 0) {
                say("%s: %s from two generations (Id = %ld, Last Id = %ld)", d.table, d.field, long(k.id),
                    long(last.id));
                faults++;
            }
        }
    }
    static const char* const kNames[MEDDB_TABLE_COUNT] = {
        "Media", "Segment", "Backup", "Barcode", "DriveStats", "DeviceTree", "AllocatedMedia", "BackupIndex"};
    for (int which = 0; which < MEDDB_TABLE_COUNT; which++) {
        IndxTableO* table = MedDbTable(which);
        // The device tree is passed over because no index of it was walked, and a table without a
        // handle has no highestId to read.
        if (which == MEDDB_TABLE_DEVICE_TREE || table == nullptr)
            continue;
        say("%s table last record id %ld, highest found %ld", kNames[which], long(table->highestId),
            long(highest[which]));
        // A record number above the table's highestId is a fault. The opposite is normal: a
        // highestId of 50 with 47 as the highest found passes.
        if (highest[which] > table->highestId)
            faults++;
    }
    return faults;
}

} // extern "C"
