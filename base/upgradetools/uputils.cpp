/*
 * NAME
 *      uputils - the table walker, table file replacement, temporary database and
 *      start-of-day entry removal of the upgrade tools
 *
 * DESCRIPTION
 *      See uputils.h. A table N of a database D is three files under the database
 *      directory: D/Records/N, D/Indexes/N and D/Attributes/N. The replacement keeps each
 *      original as D/<dir>/N.upgrade-kept (a hard link, so the original name never goes
 *      missing) before the upgraded file is renamed over it; when a later move of the same
 *      table fails the kept files are renamed back and files the table did not have before
 *      are removed, so the three files of a table change together or not at all.
 */
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "database/dbconfig.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "uputils.h"

HV_TRACE_MODULE("UPUTILS")

namespace {

UpgradeMessageT gMessage = nullptr;

constexpr const char* kKeptSuffix = ".upgrade-kept";

/* databaseHome - the database directory */
std::string databaseHome() {
    hv::PoolString home;
    DbGetHomeDir(&home.p);
    return home.p != nullptr ? home.p : "";
}

/* syncDirectory - flush a directory's entries to disk */
bool syncDirectory(const std::string& directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* One file of a table being replaced, and what was done to it so far. */
struct TableFile {
    const char* directory; /* Records, Indexes or Attributes */
    const char* text;      /* the failure text */
    std::string from, to, kept;
    bool hadOriginal = false;
    bool keptDone = false;
    bool moved = false;
};

/* undo - put a table's originals back after a failed move */
void undo(std::vector<TableFile>& files) {
    for (TableFile& f : files) {
        std::string dir = std::filesystem::path(f.to).parent_path().string();
        if (f.moved && !f.hadOriginal && unlink(f.to.c_str()) != 0)
            ModuleTrace(30, errno, TRACE_ALWAYS, "Failed to remove '%s'", f.to.c_str());
        if (f.keptDone && rename(f.kept.c_str(), f.to.c_str()) != 0)
            ModuleTrace(31, errno, TRACE_ALWAYS, "Failed to put back '%s'", f.to.c_str());
        syncDirectory(dir);
    }
}

/* replaceTable - move one table's upgraded files over the originals, all or none */
bool replaceTable(const std::string& temp, const std::string& target, const char* table) {
    std::vector<TableFile> files = {
        {"Records", "Failed to move records file '%s' to '%s'", {}, {}, {}},
        {"Indexes", "Failed to move indexes file '%s' to '%s'", {}, {}, {}},
        {"Attributes", "Failed to move attributes file '%s' to '%s'", {}, {}, {}},
    };
    std::vector<TableFile> present;
    for (TableFile& f : files) {
        f.from = temp + "/" + f.directory + "/" + table;
        f.to = target + "/" + f.directory + "/" + table;
        f.kept = f.to + kKeptSuffix;
        if (exists(f.from))
            present.push_back(f);
    }
    for (TableFile& f : present) {
        std::string dir = target + "/" + f.directory;
        f.hadOriginal = exists(f.to);
        bool ok = true;
        if (f.hadOriginal) {
            unlink(f.kept.c_str()); /* a side name left by an attempt cut short */
            ok = link(f.to.c_str(), f.kept.c_str()) == 0;
            f.keptDone = ok;
        }
        if (ok)
            ok = rename(f.from.c_str(), f.to.c_str()) == 0;
        if (ok) {
            f.moved = true;
            ok = syncDirectory(dir) && syncDirectory(temp + "/" + f.directory);
        }
        if (!ok) {
            int error = errno;
            ModuleTrace(32, error, TRACE_ALWAYS, "Move of '%s' failed: %s", f.from.c_str(), strerror(error));
            UpgradeMessage(1, f.text, f.from.c_str(), f.to.c_str());
            undo(present);
            return false;
        }
    }
    for (TableFile& f : present) {
        if (f.keptDone) {
            unlink(f.kept.c_str());
            syncDirectory(target + "/" + f.directory);
        }
    }
    return true;
}

/* walkTable - one table of the walk; false when it failed */
bool walkTable(IndxDatabaseO* database, UpgradeTableEntry& entry, void* context) {
    UpgradeMessage(0, "Begin processing table '%s'", entry.name);
    IndxTableO* table = nullptr;
    if (!IndxOpenTableInternal(&table, database, entry.name, entry.name, entry.recordKind, entry.format,
                               entry.fields, 0, INDX_VERSION_ANY)) {
        UpgradeMessage(1, "Failed to open database");
        return false;
    }
    bool ok = true;
    int32_t action = UPGRADE_TABLE_PROCESS;
    if (entry.open != nullptr) {
        int32_t version = INDX_VERSION_NO_TABLE;
        if (!IndxGetTableVersion(&version, entry.name, database)) {
            UpgradeMessage(1, "Failed to get version of table '%s'", entry.name);
            ok = false;
        } else {
            action = entry.open(table, version, context);
            if (action == UPGRADE_TABLE_LEAVE) {
                UpgradeMessage(0, "No need to process table");
            } else if (action != UPGRADE_TABLE_PROCESS) {
                UpgradeMessage(1, "Table opening callback failed for table '%s'", entry.name);
                ok = false;
            }
        }
    }
    if (ok && action == UPGRADE_TABLE_PROCESS) {
        if (IndxWalkTable(table, entry.walkField, entry.record, context) == 1) {
            UpgradeMessage(0, "Processed table OK");
        } else {
            UpgradeMessage(1, "Failed to walk table '%s'", entry.name);
            ok = false;
        }
    }
    if (ok && action == UPGRADE_TABLE_PROCESS && entry.close != nullptr && entry.close(table, context) != 1) {
        UpgradeMessage(1, "Close table callback failed for table '%s'", entry.name);
        ok = false;
    } else if (!ok && action == UPGRADE_TABLE_PROCESS && entry.close != nullptr) {
        entry.close(table, context); /* the temporary table is released however the walk ended */
    }
    IndxReleaseTable(&table);
    return ok;
}

} // namespace

/* UpgradeSetMessageRoutine - where the helpers' operator texts go */
void UpgradeSetMessageRoutine(UpgradeMessageT routine) {
    gMessage = routine;
}

/* UpgradeMessage - an operator text, traced and handed to the message routine */
void UpgradeMessage(int32_t isError, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ModuleTrace(1, isError, isError ? TRACE_ALWAYS : TRACE_NORMAL, "%s", text);
    if (gMessage != nullptr)
        gMessage(isError, text);
}

/* UpgradeWalkDatabases - run the walker over an upgrade description */
int32_t UpgradeWalkDatabases(UpgradeDatabaseEntry* databases, void* context) {
    if (databases == nullptr)
        return 0;
    for (UpgradeDatabaseEntry* d = databases; d->name != nullptr; d++) {
        UpgradeMessage(0, "Begin processing database '%s'", d->name);
        IndxDatabaseO* database = nullptr;
        if (!IndxOpenDatabase(&database, d->name, nullptr)) {
            UpgradeMessage(1, "Failed to open database '%s'", d->name);
            return 0;
        }
        bool ok = true;
        if (d->open != nullptr && d->open(database, context) != 1) {
            UpgradeMessage(1, "Open callback failed for database '%s'", d->name);
            ok = false;
        }
        for (UpgradeTableEntry* t = d->tables; ok && t != nullptr && t->name != nullptr; t++)
            ok = walkTable(database, *t, context);
        if (d->close != nullptr && d->close(database, context) != 1) {
            UpgradeMessage(1, "Close callback failed for database '%s'", d->name);
            ok = false;
        }
        IndxCloseDatabase(&database);
        ModuleTrace(2, 0, TRACE_NORMAL, "End of database '%s'", d->name);
        if (!ok)
            return 0;
    }
    return 1;
}

/* UpgradeReplaceTables - move the upgraded tables over the originals */
int32_t UpgradeReplaceTables(UpgradeDatabaseEntry* databases) {
    if (databases == nullptr)
        return 0;
    const std::string home = databaseHome();
    for (UpgradeDatabaseEntry* d = databases; d->name != nullptr; d++) {
        const std::string target = home + "/" + d->name;
        const std::string temp = target + "Temp";
        for (UpgradeTableEntry* t = d->tables; t != nullptr && t->name != nullptr; t++) {
            if (!exists(temp + "/Indexes/" + t->name)) {
                ModuleTrace(3, 0, TRACE_NORMAL, "Table '%s' was not upgraded", t->name);
                continue;
            }
            if (!replaceTable(temp, target, t->name))
                return 0;
        }
    }
    return 1;
}

/* UpgradeRemoveTempDatabase - remove a temporary database left in the database directory */
int32_t UpgradeRemoveTempDatabase(const char* name) {
    if (name == nullptr || *name == '\0' || strchr(name, '/') != nullptr)
        return 0;
    const std::string path = databaseHome() + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 1 : 0;
    if (!S_ISDIR(st.st_mode)) {
        UpgradeMessage(1, "Something is in the way of temporary database '%s'", path.c_str());
        return 0;
    }
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        UpgradeMessage(1, "Failed to remove temporary database directory '%s'", path.c_str());
        return 0;
    }
    syncDirectory(databaseHome());
    return 1;
}

/* UpgradeRemoveSODEntry - remove a start-of-day entry from procmgr.cfg */
int32_t UpgradeRemoveSODEntry(const char* title) {
    return CfgRemoveStanza("Start of day", title, "procmgr.cfg") == 1 ? 1 : 0;
}

/* UpgradeCommsListening - whether the communications manager's port takes a connection */
int32_t UpgradeCommsListening(void) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 1; /* cannot tell: let the start-up decide */
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(MsgGetCommsPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected;
    do
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (connected != 0 && errno == EINTR);
    const bool refused = connected != 0 && errno == ECONNREFUSED;
    close(fd);
    return refused ? 0 : 1;
}
