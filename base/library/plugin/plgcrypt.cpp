/*
 * NAME
 *      plgcrypt - the encryption set-up of backups and restores
 *
 * DESCRIPTION
 *      Reads the client's encryption configuration on every call and turns it into cipher
 *      handles (hvcrypt.h) and key-hash blocks. The pass phrase is obtained in one place,
 *      PlgGetKeyString, and lives only for the call: every copy of it is cleared before its
 *      memory goes back to the pool, and no trace line carries it.
 *
 *      CONFIGURATION (encryption.cfg, stanza "Client")
 *      KEY                   DEFAULT  MEANING
 *      "Is Secure"           false    backups of this client are encrypted
 *      "Crypto Algorithm"    empty    algorithm name for HVCryptSetKey (empty: CAST-128)
 *      "Key Parser"          empty    key parser name for HVCryptSetKey (empty: MD5)
 *      "Key String"          none     the pass phrase as typed; moved to the secure form
 *      "Secure Key String"   none     the pass phrase as an encrypted string of this machine
 *
 *      The file holds the pass phrase, so it is made and kept 0600 before every write of
 *      this module; the configuration layer's safe rewrite carries the mode over.
 *
 *      A restore decides "unencrypted" only from an entry of the backup's stream map that
 *      says so. The entry may be in any of the map's three forms, in the map or in the list
 *      a map made for an older peer hides in its cookie; a legacy entry is unencrypted by
 *      its form. A stream no entry describes, or an encrypted entry that lacks its key-hash
 *      block, fails the set-up, so a restore never passes ciphertext on as data.
 *
 * DIAGNOSTICS
 *      Traced under "PLGLIB"; operator-visible failures are logged at level 96 with the
 *      session id the job manager gives (none when the process has no job manager).
 */
#include "plugin/plgcrypt.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/cfg.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgscreenvalue.h"

HV_TRACE_MODULE("PLGLIB")

namespace {

constexpr int32_t kLogLevel = 96; /* Error */
constexpr int kMaxKeyRemovals = 16;

const char kIsSecure[] = "Is Secure";
const char kAlgorithm[] = "Crypto Algorithm";
const char kKeyParser[] = "Key Parser";
const char kKeyString[] = "Key String";
const char kSecureKeyString[] = "Secure Key String";

/* wipe - clears a secret text and gives it back to the pool */
void wipe(char*& text) {
    if (text != nullptr) {
        explicit_bzero(text, strlen(text));
        MemFree(&text);
    }
}

/* Secret - a pool text holding a pass phrase, cleared when the scope ends */
struct Secret {
    char* p = nullptr;
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(p); }
};

/* Handle - a cipher handle freed when the scope ends, unless handed on */
struct Handle {
    tCryptHandle* p = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { HVCryptCleanup(p); }
    tCryptHandle* take() {
        tCryptHandle* handle = p;
        p = nullptr;
        return handle;
    }
};

/* setting - a text of the stanza, empty when missing */
std::string setting(const char* keyword) {
    char* value = nullptr;
    CfgGetString(&value, PLG_CRYPT_FILE, PLG_CRYPT_STANZA, keyword, "");
    std::string text = value != nullptr ? value : "";
    MemFree(&value);
    return text;
}

bool isSecure() {
    int32_t secure = 0;
    CfgGetBoolean(&secure, PLG_CRYPT_FILE, PLG_CRYPT_STANZA, kIsSecure, 0);
    return secure != 0;
}

/* protectFile - the configuration file is 0600 before it is written (made so when create) */
void protectFile(bool create) {
    char* path = CfgBuildPath(PLG_CRYPT_FILE);
    if (path == nullptr)
        return;
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        close(fd);
    }
    MemFree(&path);
}

/* removePlainKey - no "Key String" is left in the stanza */
void removePlainKey() {
    protectFile(false);
    for (int i = 0; i < kMaxKeyRemovals && CfgRemoveKey(PLG_CRYPT_FILE, PLG_CRYPT_STANZA, kKeyString) == 1;
         i++)
        ModuleTrace(701, 0, TRACE_LIBNORMAL, "PlgGetKeyString(): removed the plain key string");
}

/* logError - a log record of the job's session */
__attribute__((format(printf, 2, 3))) void logError(int32_t logId, const char* format, ...) {
    UniqueT session{};
    bool known = PlgJobMgrRequestSessionId(&session) == 1;
    va_list args;
    va_start(args, format);
    LogMessageVa(logId, kLogLevel, known ? &session : nullptr, nullptr, format, args);
    va_end(args);
}

void traceBackupStart() {
    ModuleTrace(702, 0, TRACE_LIBNORMAL,
                "PlgSetBackupCrypto(): setting up cryptography for backup (crypt library id == '%s', ",
                HVCryptGetDesc());
}

/* The outcome of keying a new handle. */
enum class Keyed { Done, NoHandle, NoKey };

/* keyHandle - a new handle keyed by the phrase under the names; the cipher's text on NoKey */
Keyed keyHandle(Handle& handle, const char* phrase, const std::string& algorithm, const std::string& parser,
                const char** error) {
    *error = "";
    if (HVCryptInitialize(&handle.p) != 0 || handle.p == nullptr)
        return Keyed::NoHandle;
    if (HVCryptSetKey(handle.p, phrase, algorithm.c_str(), parser.c_str(), error) != 0) {
        if (*error == nullptr)
            *error = "";
        return Keyed::NoKey;
    }
    return Keyed::Done;
}

/* sameBlock - the handle's key-hash block equals the stored one, length and bytes */
bool sameBlock(tCryptHandle* handle, const BackupIndexCryptHashO* stored) {
    const uint8_t* block = nullptr;
    int32_t length = 0;
    if (HVCryptGetKeyHash(handle, &block, &length) != 0 || block == nullptr || length <= 0)
        return false;
    return stored->block.size == length && stored->block.data != nullptr &&
           memcmp(stored->block.data, block, size_t(length)) == 0;
}

/* What the stream map says of one stream. */
struct StreamEntry {
    bool found = false;
    bool encrypted = false;
    ListO* extensions = nullptr; /* borrowed from the entry */
};

/* entryFor - reads the entry if it describes the stream */
bool entryFor(void* item, const UniqueT* id, StreamEntry* out) {
    if (ObjCheckType(item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC)) {
        auto* e = static_cast<BackupIndexStreamMapEntryO*>(item);
        if (!UniqueEqual(&e->globalId, id))
            return false;
        *out = {true, e->encrypted != 0, e->extensions};
        return true;
    }
    if (ObjCheckType(item, BACKUP_INDEX_ENC_STREAM_MAP_ENTRY_MAGIC)) {
        auto* e = static_cast<BackupIndexEncStreamMapEntryO*>(item);
        if (!UniqueEqual(&e->globalId, id))
            return false;
        *out = {true, e->encrypted != 0, e->extensions};
        return true;
    }
    if (ObjCheckType(item, BACKUP_INDEX_STREAM_MAP_ENTRY_LEGACY_MAGIC)) {
        auto* e = static_cast<BackupIndexStreamMapEntryLegacyO*>(item);
        if (!UniqueEqual(&e->globalId, id))
            return false;
        *out = {true, false, nullptr};
        return true;
    }
    return false;
}

bool searchList(ListO* list, const UniqueT* id, StreamEntry* out) {
    if (list == nullptr || !ObjCheckType(list, LIST_MAGIC))
        return false;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (entryFor(node->item, id, out))
            return true;
    return false;
}

/* findStream - the record's entry for the stream: in its map, or hidden in the map's cookie */
StreamEntry findStream(MedMgrBackupRecordO* record, const UniqueT* id) {
    StreamEntry entry;
    ListO* map = record->streamMap;
    if (map == nullptr || !ObjCheckType(map, LIST_MAGIC))
        return entry;
    if (!searchList(map, id, &entry) && map->cookie != nullptr && ObjCheckType(map->cookie, LIST_MAGIC))
        searchList(static_cast<ListO*>(map->cookie), id, &entry);
    return entry;
}

/* storedBlock - the key-hash block of an encrypted entry, one reference; null when it has none */
BackupIndexCryptHashO* storedBlock(const StreamEntry& entry) {
    void* hash = nullptr;
    if (entry.extensions == nullptr ||
        ListGetExtensionItem(&hash, entry.extensions, BACKUP_INDEX_CRYPT_HASH_MAGIC) != 1 || hash == nullptr)
        return nullptr;
    if (!ObjCheckType(hash, BACKUP_INDEX_CRYPT_HASH_MAGIC)) {
        ObjRelease(&hash);
        return nullptr;
    }
    return static_cast<BackupIndexCryptHashO*>(hash);
}

} // namespace

extern "C" {

int32_t PlgGetKeyString(char** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    std::string secure = setting(kSecureKeyString);
    if (!secure.empty()) {
        Secret phrase;
        if (PlgDecryptEncString(&phrase.p, secure.c_str()) != 1 || phrase.p == nullptr ||
            phrase.p[0] == '\0') {
            ModuleTrace(703, 1, TRACE_ALWAYS, "PlgGetKeyString(): the secure key string cannot be read here");
            return 0;
        }
        removePlainKey();
        *out = phrase.p;
        phrase.p = nullptr;
        return 1;
    }
    Secret phrase;
    if (CfgGetString(&phrase.p, PLG_CRYPT_FILE, PLG_CRYPT_STANZA, kKeyString, "") != 1 ||
        phrase.p == nullptr || phrase.p[0] == '\0') {
        // An empty pass phrase would key the cipher with nothing secret; it counts as none.
        ModuleTrace(704, 0, TRACE_LIBNORMAL, "PlgGetKeyString(): no key string configured");
        return 0;
    }
    char* stored = nullptr;
    if (PlgEncryptEncString(&stored, phrase.p) == 1 && stored != nullptr) {
        protectFile(true);
        if (CfgSetString(PLG_CRYPT_FILE, PLG_CRYPT_STANZA, kSecureKeyString, stored) == 1)
            removePlainKey();
        else
            ModuleTrace(705, 1, TRACE_ALWAYS, "PlgGetKeyString(): failed to store the secure key string");
    } else {
        ModuleTrace(706, 1, TRACE_ALWAYS, "PlgGetKeyString(): failed to encrypt the key string");
    }
    MemFree(&stored);
    *out = phrase.p;
    phrase.p = nullptr;
    return 1;
}

int32_t PlgSetBackupIndexCrypto(BackupIndexO* index) {
    traceBackupStart();
    if (index == nullptr || !ObjCheckType(index, BACKUP_INDEX_MAGIC)) {
        ModuleTrace(707, 1, TRACE_ALWAYS, "PlgSetBackupIndexCrypto(): bad index object");
        return 0;
    }
    if (!isSecure()) {
        ModuleTrace(708, 0, TRACE_LIBNORMAL, "PlgSetBackupIndexCrypto(): unencrypted backup");
        return 1;
    }
    Secret phrase;
    int32_t havePhrase = PlgGetKeyString(&phrase.p);
    std::string algorithm = setting(kAlgorithm), parser = setting(kKeyParser);
    if (havePhrase != 1) {
        ModuleTrace(709, 1, TRACE_ALWAYS, "Could not initialise key string");
        logError(100560, "Encryption key phrase error");
        return 0;
    }
    Handle handle;
    const char* error = "";
    Keyed keyed = keyHandle(handle, phrase.p, algorithm, parser, &error);
    if (keyed != Keyed::Done) {
        if (keyed == Keyed::NoHandle)
            error = "Failed to init crypt handle";
        ModuleTrace(710, 1, TRACE_ALWAYS, "Failed to set Index crypto: '%s'", error);
        logError(100108, "Encryption setup failure: %s", error);
        return 0;
    }
    return BackupIndexSetCryptHash(index, nullptr, handle.p) == 1 ? 1 : 0;
}

int32_t PlgSetBackupStreamCrypto(BackupStreamO* stream) {
    traceBackupStart();
    if (!isSecure()) {
        ModuleTrace(711, 0, TRACE_LIBNORMAL, "PlgSetBackupCrypto(): cryptography not used.");
        return 1;
    }
    Secret phrase;
    int32_t havePhrase = PlgGetKeyString(&phrase.p);
    std::string algorithm = setting(kAlgorithm), parser = setting(kKeyParser);
    if (havePhrase != 1) {
        ModuleTrace(712, 1, TRACE_ALWAYS, "PlgSetBackupCrypto(): no key phrase");
        return 0;
    }
    Handle handle;
    const char* error = "";
    Keyed keyed = keyHandle(handle, phrase.p, algorithm, parser, &error);
    if (keyed == Keyed::NoHandle) {
        ModuleTrace(713, 1, TRACE_ALWAYS, "Failed to init crypt handle");
        return 0;
    }
    if (keyed == Keyed::NoKey) {
        ModuleTrace(714, 1, TRACE_ALWAYS, "PlgSetBackupCrypto(): Failed to set encryption: '%s'", error);
        logError(100108, "Encryption setup failure: %s", error);
        return 0;
    }
    if (BackupStreamSetCryptHandle(stream, handle.p) != 1) {
        ModuleTrace(715, 1, TRACE_ALWAYS, "PlgSetBackupCrypto(): Failed to set handle on backup stream");
        return 0;
    }
    handle.take();
    ModuleTrace(716, 0, TRACE_LIBNORMAL, "PlgSetBackupCrypto(): crypt enabled");
    return 1;
}

int32_t PlgSetRestoreCrypto(RestoreStreamO* stream, MedMgrBackupRecordO* record, const UniqueT* streamId) {
    ModuleTrace(717, 0, TRACE_LIBNORMAL,
                "PlgSetRestoreCrypto(): setting up cryptography for restore (crypt library id == '%s', ",
                HVCryptGetDesc());
    if (record == nullptr || !ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC) || streamId == nullptr) {
        ModuleTrace(718, 1, TRACE_ALWAYS, "PlgSetRestoreCrypto(): bad backup record or stream id");
        return 0;
    }
    StreamEntry entry = findStream(record, streamId);
    if (!entry.found) {
        ModuleTrace(719, 1, TRACE_ALWAYS, "PlgSetBackupStreamCrypto(): oStreamMap's cookie is not a list");
        ModuleTrace(720, 1, TRACE_ALWAYS,
                    "PlgSetRestoreCrypto(): stream %s is not in the backup's stream map, so it cannot be "
                    "told unencrypted",
                    UniqueToString(streamId));
        return 0;
    }
    ModuleTrace(721, 0, TRACE_LIBNORMAL, "PlgSetBackupStreamCrypto(): found stream entry in list");
    if (!entry.encrypted) {
        ModuleTrace(722, 0, TRACE_LIBNORMAL,
                    "PlgSetRestoreCrypto(): unencrypted backup, decryption will not be performed");
        return 1;
    }
    hv::ScopedObject<BackupIndexCryptHashO> stored(storedBlock(entry));
    if (stored.p == nullptr) {
        ModuleTrace(723, 1, TRACE_ALWAYS,
                    "PlgSetRestoreCrypto(): encrypted stream carries no key-phrase verification block");
        return 0;
    }
    Secret phrase;
    if (PlgGetKeyString(&phrase.p) != 1) {
        ModuleTrace(724, 1, TRACE_ALWAYS, "PlgSetRestoreCrypto(): Failed to  get crypto string");
        logError(100561, "Failed to retrieve current crypto string");
        return 0;
    }
    std::string algorithm = setting(kAlgorithm), parser = setting(kKeyParser);
    Handle handle;
    const char* error = "";
    Keyed keyed = keyHandle(handle, phrase.p, algorithm, parser, &error);
    if (keyed == Keyed::NoHandle) {
        ModuleTrace(725, 1, TRACE_ALWAYS, "Failed to init crypt handle");
        return 0;
    }
    if (keyed == Keyed::NoKey) {
        ModuleTrace(726, 1, TRACE_ALWAYS, "PlgSetRestoreCrypto(): Failed to set crypto: '%s'", error);
        logError(100111, "Decryption setup failure: %s", error);
        return 0;
    }
    if (!sameBlock(handle.p, stored.p)) {
        logError(100110, "Encrypted stream cannot be accessed with the current key phrase");
        ModuleTrace(727, 1, TRACE_ALWAYS,
                    "PlgSetRestoreCrypto(): stream was encrypted with unknown password");
        return 0;
    }
    if (RestoreStreamSetCryptHandle(stream, handle.p) != 1) {
        ModuleTrace(728, 1, TRACE_ALWAYS, "PlgSetRestoreCrypto(): failed to set handle on restore stream");
        return 0;
    }
    handle.take();
    ModuleTrace(729, 0, TRACE_LIBNORMAL, "PlgSetRestoreCrypto(): crypt enabled");
    return 1;
}

int32_t PlgVerifyCryptHash(BackupIndexCryptHashO* block) {
    if (block == nullptr || !ObjCheckType(block, BACKUP_INDEX_CRYPT_HASH_MAGIC)) {
        ModuleTrace(730, 1, TRACE_ALWAYS, "PlgVerifyCryptHash(): bad pointer 0x%lx passed",
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)));
        return 0;
    }
    Secret phrase;
    if (PlgGetKeyString(&phrase.p) != 1) {
        ModuleTrace(731, 1, TRACE_ALWAYS, "Could not get key phrase");
        logError(100562, "Could not retrieve key phrase");
        return 0;
    }
    // Blocks are always checked under CAST-128 and MD5, whatever the configuration names.
    Handle handle;
    const char* error = "";
    Keyed keyed = keyHandle(handle, phrase.p, "", "", &error);
    if (keyed != Keyed::Done) {
        if (keyed == Keyed::NoHandle)
            error = "Failed to init crypt handle";
        ModuleTrace(732, 1, TRACE_ALWAYS, "Failed to set key: '%s'", error);
        logError(100108, "Encryption setup failure: %s", error);
        return 0;
    }
    if (!sameBlock(handle.p, block)) {
        ModuleTrace(733, 1, TRACE_LIBNORMAL, "PlgVerifyCryptHash(): data does not match");
        return 0;
    }
    ModuleTrace(734, 0, TRACE_LIBNORMAL, "PlgVerifyCryptHash(): Verified okay");
    return 1;
}

} // extern "C"
