// The encryption set-up: the pass phrase moved into its secure form (file mode 0600), the
// key-hash block of a new index against openssl, cipher handles handed to backup and restore
// streams, a restore that calls a stream unencrypted only when its map entry says so, the
// check of a stored block, and the failures that reach the log daemon with the job's session.
//
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/trace.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "coretest.h"
#include "crypt/hvcrypt.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "plgtest.h"
#include "plugin/backindx.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxread.h"
#include "plugin/backstream.h"
#include "plugin/plgcrypt.h"
#include "plugin/reststream.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "plugin/plgscreenvalue.h"
#include "logread.h"

/* Real streams made without a device: a backup stream appended at 0, and a restore stream
 * object before its decryption is set up. */
struct BackupStreamRef {
    // Starts null, so a failed append leaves handle() returning null rather than reading through
    // an unset pointer.
    BackupStreamO* p = nullptr;
    BackupStreamRef() {
        UniqueT stream{}, backup{};
        UniqueCreate(&stream);
        UniqueCreate(&backup);
        BackupStreamAppend(&p, &stream, &backup, 1, 0);
    }
    ~BackupStreamRef() { BackupStreamClose(&p); }
    // The cases read null here as "no cipher was attached", whether the set-up returned 1 for an
    // unencrypted backup or 0 for a failure.
    tCryptHandle* handle() const { return p != nullptr ? p->cipher : nullptr; }
};
// Built by hand with ObjCreate instead of RestoreStreamCreate, so the cipher field is filled only
// by the PlgSetRestoreCrypto call under test. The two fresh ids belong to the object; the stream a
// case looks up in the record's map is passed to the set-up separately.
struct RestoreStreamRef {
    /* the object alone, as RestoreStreamCreate makes it before it asks for a handle */
    RestoreStreamO* p = nullptr;
    RestoreStreamRef() {
        ObjCreate(&p, RestoreStreamO, RESTORE_STREAM_MAGIC, RESTORE_STREAM_FORMAT, MemGetDefaultPoolId());
        UniqueCreate(&p->streamId);
        UniqueCreate(&p->sessionId);
    }
    ~RestoreStreamRef() {
        // The handle is reached through the object, so it has to be cleaned up before ObjRelease
        // lets the object go; the null check covers the read of p->cipher.
        if (p != nullptr)
            HVCryptCleanup(p->cipher);
        ObjRelease(&p);
    }
    tCryptHandle* handle() const { return p != nullptr ? p->cipher : nullptr; }
};

namespace {

const char kPhrase[] = "Correct horse battery";

// Gives two lower-case digits for each byte, high half first: 0xA7 becomes "a7". No bytes give "".
std::string hex(const void* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        // Read as unsigned, so that b >> 4 stays within 0 to 15; a signed byte from 0x80 up would
        // index before the digit table.
        uint8_t b = static_cast<const uint8_t*>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A missing block and an empty one both give "", which the cases take to mean an unencrypted
// index.
std::string blockHex(const BackupIndexCryptHashO* hash) {
    return hash != nullptr ? hex(hash->block.data, size_t(hash->block.size)) : "";
}

/* The key-hash block of a phrase as openssl makes it: the phrase padded with zero bytes to
 * a multiple of 8, enciphered by CAST-128 in ECB under the MD5 digest of the phrase. */
std::string opensslKeyHash(const hvtest::TempHome& home, const std::string& phrase) {
    std::string plain = home.file("phrase.bin"), padded = home.file("padded.bin"),
                out = home.file("hash.bin");
    hvtest::WriteFile(plain, phrase);
    // The outer % 8 turns a full 8 into 0 when the length is already a multiple. For kPhrase, 21
    // characters: 21 % 8 = 5, 8 - 5 = 3, so three zero bytes bring it to 24.
    std::string zeros((8 - phrase.size() % 8) % 8, '\0');
    hvtest::WriteFile(padded, phrase + zeros);
    // The digest is taken over the phrase as typed, not over the padded copy; only the enciphered
    // data is padded.
    hvtest::RunResult digest = hvtest::RunProgram("/usr/bin/openssl", {"md5", "-r", plain});
    EXPECT_EQ(digest.status, 0) << digest.err;
    // With -r the digest comes first on the line, ahead of the file name; its 16 bytes are 32 hex
    // digits, the form that -K takes.
    std::string key = digest.out.substr(0, 32);
    // -nopad matters: without it openssl would add a padding block of its own, and 24 bytes would
    // become 32. CAST5 lives in the legacy provider, and once a provider is named the default one
    // is no longer loaded by itself, so both are listed.
    hvtest::RunResult run = hvtest::RunProgram("/usr/bin/openssl", {"enc", "-cast5-ecb", "-nopad", "-K", key,
                                                                    "-provider", "legacy", "-provider",
                                                                    "default", "-in", padded, "-out", out});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string bytes = hvtest::ReadFile(out);
    return hex(bytes.data(), bytes.size());
}

/* A new key-hash block object made from the phrase. */
BackupIndexCryptHashO* blockOf(const char* phrase) {
    // Lets HVCryptSetKey work out the key hash and copies it into an index object, so no
    // configuration file is involved and a case can have a block of a phrase other than the
    // configured one.
    tCryptHandle* handle = nullptr;
    const char* error = nullptr;
    // The HVCrypt calls report success with 0, unlike the Plg and BackupIndex calls in these
    // tests, which return 1. The key is set only once a handle exists.
    if (HVCryptInitialize(&handle) != 0 || HVCryptSetKey(handle, phrase, "", "", &error) != 0)
        return nullptr;
    BackupIndexCryptHashO* hash = nullptr;
    ObjCreate(&hash, BackupIndexCryptHashO, BACKUP_INDEX_CRYPT_HASH_MAGIC, BACKUP_INDEX_CRYPT_HASH_FORMAT,
              MemGetDefaultPoolId());
    // The hash bytes belong to the handle, which is cleaned up below, so the object needs its own
    // copy. The caller owns the returned reference.
    hash->block.data = MemAllocateFromPool(handle->keyHashLength, MemGetDefaultPoolId());
    memcpy(hash->block.data, handle->keyHash, size_t(handle->keyHashLength));
    hash->block.size = handle->keyHashLength;
    HVCryptCleanup(handle);
    return hash;
}

/* A backup record whose map holds one current-form entry for the stream. */
MedMgrBackupRecordO* recordWith(const UniqueT& stream, bool encrypted, const char* phrase) {
    MedMgrBackupRecordO* r = nullptr;
    ObjCreate(&r, MedMgrBackupRecordO, MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT,
              MemGetDefaultPoolId());
    // The map is a list even for a single entry, as the set-up looks the stream up in it by its
    // global id.
    r->streamMap = ListNewFromPool(0, MemGetDefaultPoolId());
    BackupIndexStreamMapEntryO* e = nullptr;
    ObjCreate(&e, BackupIndexStreamMapEntryO, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC,
              BACKUP_INDEX_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId());
    e->localId = 1;
    e->globalId = stream;
    e->encrypted = encrypted ? 1 : 0;
    // The encrypted flag and the block are set independently, so (true, nullptr) makes an entry
    // that claims encryption but has nothing to check the phrase against.
    if (phrase != nullptr) {
        BackupIndexCryptHashO* hash = blockOf(phrase);
        ListSetExtensionItem(&e->extensions, hash);
        // The entry's extension list keeps the block from here on; only the local reference is
        // dropped. The entry itself is handed to the map in the same way below.
        ObjRelease(&hash);
    }
    ListAddLastItem(r->streamMap, e);
    ObjRelease(&e);
    return r;
}

/* A value as a stanza file holds it ("!" is the file's escape character). */
std::string stored(const std::string& value) {
    // Puts "!" before each "!" and ",": "a,b!c" becomes "a!,b!!c". An encrypted key string has to
    // pass through here before it is written into a configuration line, or it would be read back
    // changed.
    std::string out;
    for (char c : value) {
        if (c == '!' || c == ',')
            out += '!';
        out += c;
    }
    return out;
}

/* The configuration a case starts from. */
std::string client(const std::string& lines) {
    // The cases give only the key lines, each with its own newline; the stanza heading they belong
    // to is added here.
    return "[Client]\n" + lines;
}

// Each case has a home of its own, so encryption.cfg does not exist until configure() writes it.
// That matters because the code under test rewrites the file when it secures a pass phrase.
class PlgCrypt : public hvtest::CoreTest {
protected:
    PlgCrypt() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; /* kind templates and the configuration layer keep blocks; see below */
        home.write("config/configure.cfg", "[Machine]\nName=testhost\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=7040\nHVBuildLevel=0\n");
        // A peer at 7030, older than this machine's 7040, for the cases that normalise a stream
        // map for "oldpeer".
        home.write("etc/machines.dat", "[oldpeer]\nHVVersion=7030\nHVBuildLevel=0\n\n");
    }
    hvtest::TempHome home;

    std::string cfgFile() const { return home.file("config/encryption.cfg"); }
    // Replaces the whole file and opens its mode to 0644, so a mode of 0600 seen later can only
    // come from the code under test.
    void configure(const std::string& lines) const {
        home.write("config/encryption.cfg", client(lines));
        chmod(cfgFile().c_str(), 0644);
    }
    std::string cfgText() const { return hvtest::ReadFile(cfgFile()); }
    /* Whether a line of the file begins with the key and "=". */
    bool hasKey(const std::string& key) const {
        // The match is at the start of the line, so "Key String" does not find a "Secure Key
        // String" line and the two forms can be checked separately.
        return !hvtest::LinesStartingWith(cfgFile(), key + "=").empty();
    }

    /* A new index at the name; its key-hash block as hex ("" when it has none). */
    std::string createdBlock(const std::string& name, BackupIndexO** keep = nullptr) {
        BackupIndexO* index = nullptr;
        // Creation is expected to return 1 in every case that calls this, even where the
        // encryption set-up fails; such an index simply has no block.
        EXPECT_EQ(BackupIndexCreate(&index, home.file(name).c_str(), nullptr, nullptr), 1);
        // Stays null when the index has no block, and blockHex then gives "".
        BackupIndexCryptHashO* hash = nullptr;
        BackupIndexGetCryptHash(&hash, index);
        std::string text = blockHex(hash);
        ObjRelease(&hash);
        // With keep the index stays open and the caller has to release it; otherwise it is closed
        // here.
        if (keep != nullptr)
            *keep = index;
        else
            BackupIndexRelease(&index);
        return text;
    }
};

// Tried first with no configuration file and then with a key but no Is Secure. In both, success is
// a return of 1 with a null handle: the stream set-up has nothing to do, which is not a failure.
TEST_F(PlgCrypt, WithoutIsSecureNothingIsEncryptedAndThePlainKeyIsLeftAlone) {
    EXPECT_EQ(createdBlock("none.idx"), "");
    EXPECT_NE(access(cfgFile().c_str(), F_OK), 0) << "reading the settings makes no file";
    BackupStreamRef stream;
    EXPECT_EQ(PlgSetBackupStreamCrypto(stream.p), 1);
    EXPECT_EQ(stream.handle(), nullptr);

    configure("Key String=" + std::string(kPhrase) + "\n");
    std::string before = cfgText();
    EXPECT_EQ(createdBlock("plain.idx"), "");
    EXPECT_EQ(PlgSetBackupStreamCrypto(stream.p), 1);
    EXPECT_EQ(stream.handle(), nullptr);
    EXPECT_EQ(cfgText(), before) << "an unencrypted backup does not need the pass phrase";
    EXPECT_TRUE(hvtest::Traced("PlgSetBackupIndexCrypto(): unencrypted backup"));
}

TEST_F(PlgCrypt, TheFirstEncryptedIndexMovesTheKeyStringIntoTheSecureFormMode0600) {
    configure("Is Secure=TRUE\nKey String=" + std::string(kPhrase) + "\n");
    const std::string expected = opensslKeyHash(home, kPhrase);
    // 21 characters padded to 24 bytes make 48 hex digits. The check also stops the case if
    // openssl produced nothing, since an empty string would equal the "" of an index without a
    // block.
    ASSERT_EQ(expected.size(), 48u);

    BackupIndexO* index = nullptr;
    EXPECT_EQ(createdBlock("first.idx", &index), expected);
    hvtest::RunResult mode = hvtest::RunProgram("/usr/bin/stat", {"-c", "%a", cfgFile()});
    EXPECT_EQ(mode.out, "600\n") << mode.err;
    EXPECT_TRUE(hasKey("Secure Key String"));
    EXPECT_FALSE(hasKey("Key String"));
    EXPECT_EQ(cfgText().find(kPhrase), std::string::npos) << "the pass phrase is not stored in plain";
    EXPECT_TRUE(hasKey("Is Secure")) << "the rest of the stanza stays";
    EXPECT_FALSE(hvtest::TracedContaining(kPhrase)) << "nor traced";

    // The second backup reads the secure form and makes the same block; the file stays as it is.
    std::string secured = cfgText();
    EXPECT_EQ(createdBlock("second.idx"), expected);
    EXPECT_EQ(cfgText(), secured);

    // The block goes into the index file and is read back from it.
    ASSERT_EQ(BackupIndexRelease(&index), 1);
    // The first index object has been released, so what this one returns has come from the file.
    BackupIndexO* reopened = nullptr;
    ASSERT_EQ(BackupIndexOpen(&reopened, home.file("first.idx").c_str(), nullptr), 1);
    BackupIndexCryptHashO* hash = nullptr;
    ASSERT_EQ(BackupIndexGetCryptHash(&hash, reopened), 1);
    EXPECT_EQ(blockHex(hash), expected);
    EXPECT_EQ(PlgVerifyCryptHash(hash), 1);
    ObjRelease(&hash);
    BackupIndexRelease(&reopened);
}

TEST_F(PlgCrypt, AStoredBlockIsAcceptedOnlyWhenMadeFromTheConfiguredPhrase) {
    configure("Is Secure=TRUE\nKey String=" + std::string(kPhrase) + "\n");
    // "batterz" keeps the length and changes one letter, so its block is 24 bytes like the right
    // one and differs only in content. The longer phrase has 28 characters and makes a block of 32
    // bytes, so there the size differs too.
    hv::ScopedObject<BackupIndexCryptHashO> same(blockOf(kPhrase)), other(blockOf("Correct horse batterz")),
        longer(blockOf("Correct horse battery staple"));
    EXPECT_EQ(PlgVerifyCryptHash(same.p), 1);
    EXPECT_TRUE(hvtest::Traced("PlgVerifyCryptHash(): Verified okay"));
    EXPECT_FALSE(hasKey("Key String")) << "a check that needs the phrase secures it too";
    EXPECT_EQ(PlgVerifyCryptHash(other.p), 0);
    EXPECT_EQ(PlgVerifyCryptHash(longer.p), 0);
    EXPECT_TRUE(hvtest::Traced("PlgVerifyCryptHash(): data does not match"));
    // A live object of another kind, and then null: both have to be turned down as bad pointers,
    // not compared as blocks.
    hv::ScopedObject<ObjStringO> notABlock(ObjStringNew("not a block"));
    EXPECT_EQ(PlgVerifyCryptHash(reinterpret_cast<BackupIndexCryptHashO*>(notABlock.p)), 0);
    EXPECT_EQ(PlgVerifyCryptHash(nullptr), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("PlgVerifyCryptHash(): bad pointer 0x"));

    // An algorithm the cipher does not know stops backups, never the check.
    std::string secured = cfgText();
    // The secure line is carried over just as the file holds it, escapes included, so it must not
    // go through stored() again. Only the algorithm is new.
    configure("Is Secure=TRUE\nCrypto Algorithm=blowfish\n" + secured.substr(secured.find("Secure Key")));
    EXPECT_EQ(createdBlock("refused.idx"), "");
    EXPECT_TRUE(hvtest::Traced("Failed to set Index crypto: 'Crypto algorithm 'blowfish' not recognised.'"));
    BackupStreamRef stream;
    EXPECT_EQ(PlgSetBackupStreamCrypto(stream.p), 0);
    EXPECT_EQ(stream.handle(), nullptr);
    // The same block as before, under the same phrase, still verifies although the stream set-up
    // has just refused the configured algorithm.
    EXPECT_EQ(PlgVerifyCryptHash(same.p), 1);
}

TEST_F(PlgCrypt, ThePassPhraseComesFromTheSecureFormFirstAndNeverFromAnEmptyKey) {
    char* madeHere = nullptr;
    // Made in this home because a secure string from another machine cannot be read back here, as
    // the log test at the end relies on.
    ASSERT_EQ(PlgEncryptEncString(&madeHere, "from the secure form"), 1);
    const std::string secure = madeHere;
    MemFree(&madeHere);
    // result and phrase are what PlgGetKeyString gives; plainKeyLeft says whether a "Key String"
    // line is still in the file afterwards. A successful read removes the plain line, a failed one
    // leaves it. An unreadable secure form fails outright and does not fall back to "typed". In
    // the first case there was no plain line to leave.
    struct Case {
        const char* what;
        std::string lines;
        int32_t result;
        const char* phrase;
        bool plainKeyLeft;
    } cases[] = {
        {"nothing configured", "Is Secure=TRUE\n", 0, "", false},
        {"an empty key string", "Is Secure=TRUE\nKey String=\n", 0, "", true},
        {"a plain key string", "Key String=typed\n", 1, "typed", false},
        {"both forms", "Key String=typed\nSecure Key String=" + stored(secure) + "\n", 1,
         "from the secure form", false},
        {"an unreadable secure form", "Key String=typed\nSecure Key String=!!0badc0de\n", 0, "", true},
    };
    for (const Case& c : cases) {
        configure(c.lines);
        char* phrase = nullptr;
        EXPECT_EQ(PlgGetKeyString(&phrase), c.result) << c.what;
        EXPECT_EQ(phrase != nullptr ? std::string(phrase) : "", c.phrase) << c.what;
        MemFree(&phrase);
        EXPECT_EQ(hasKey("Key String"), c.plainKeyLeft) << c.what;
    }
    // An empty key string would key the cipher with nothing secret: no backup is encrypted.
    configure("Is Secure=TRUE\nKey String=\n");
    // The index is still created, only without a block, whereas the stream set-up below returns 0.
    EXPECT_EQ(createdBlock("empty.idx"), "");
    EXPECT_TRUE(hvtest::Traced("Could not initialise key string"));
    BackupStreamRef stream;
    EXPECT_EQ(PlgSetBackupStreamCrypto(stream.p), 0);
    EXPECT_EQ(stream.handle(), nullptr);
}

TEST_F(PlgCrypt, ABackupStreamsHandleEnciphersWhatTheRestoreOfThatStreamDeciphers) {
    configure("Is Secure=TRUE\nKey String=" + std::string(kPhrase) + "\n");
    BackupIndexO* index = nullptr;
    ASSERT_NE(createdBlock("stream.idx", &index), "");
    UniqueT streamId;
    UniqueCreate(&streamId);
    int32_t local = 0;
    // Asking for the local id enters the stream in the index's map; without this the restore
    // set-up further down would not find streamId there.
    ASSERT_EQ(BackupIndexGetLocalStreamId(index, &streamId, &local), 1);

    BackupStreamRef backup;
    ASSERT_EQ(PlgSetBackupStreamCrypto(backup.p), 1);
    ASSERT_NE(backup.handle(), nullptr);
    EXPECT_TRUE(hvtest::Traced("PlgSetBackupCrypto(): crypt enabled"));
    std::vector<uint8_t> data(32768), sealed(data.size()), opened(data.size());
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(24);
    for (uint8_t& b : data)
        b = uint8_t(random());
    ASSERT_EQ(HVCryptEncrypt(backup.handle(), data.data(), sealed.data(), int32_t(data.size())), 0);
    // Rules out a handle that merely copies, which would pass the round trip below.
    EXPECT_NE(sealed, data);

    // The backup record carries the index's map, as the media database would keep it.
    hv::ScopedObject<MedMgrBackupRecordO> record(recordWith(streamId, false, nullptr));
    // The map that recordWith made is released before the field is overwritten, or its list would
    // be left behind. The flag and phrase passed to recordWith therefore play no part here.
    ObjRelease(&record.p->streamMap);
    record.p->streamMap = BackupIndexGetStreamMap(index);
    RestoreStreamRef restore;
    ASSERT_EQ(PlgSetRestoreCrypto(restore.p, record.p, &streamId), 1);
    ASSERT_NE(restore.handle(), nullptr);
    ASSERT_EQ(HVCryptDecrypt(restore.handle(), sealed.data(), opened.data(), int32_t(sealed.size())), 0);
    EXPECT_EQ(opened, data);

    // A stream that refuses the handle fails the set-up, and the handle goes back to the pool.
    hv::ScopedObject<ObjStringO> notAStream(ObjStringNew("not a stream"));
    // Counted after notAStream is made, so the later equality means that both refused set-ups gave
    // back everything they allocated, the cipher handle included.
    int blocks = MemUsedCount();
    EXPECT_EQ(PlgSetBackupStreamCrypto(reinterpret_cast<BackupStreamO*>(notAStream.p)), 0);
    EXPECT_TRUE(hvtest::Traced("PlgSetBackupCrypto(): Failed to set handle on backup stream"));
    EXPECT_EQ(PlgSetRestoreCrypto(reinterpret_cast<RestoreStreamO*>(notAStream.p), record.p, &streamId), 0);
    EXPECT_TRUE(hvtest::Traced("PlgSetRestoreCrypto(): failed to set handle on restore stream"));
    EXPECT_EQ(MemUsedCount(), blocks) << "no handle is left behind";
    BackupIndexRelease(&index);
}

TEST_F(PlgCrypt, ARestoreIsUnencryptedOnlyWhenTheStreamsMapEntrySaysSo) {
    // The second id is never the one asked for; a record holding only that one stands for a map
    // that lacks the stream.
    UniqueT stream, elsewhere;
    UniqueCreate(&stream);
    UniqueCreate(&elsewhere);
    const std::string alpha = "Key String=alpha\n";
    // record is a function so that each record is made fresh inside the loop. Most failures look
    // alike, with result 0 and no handle, so trace is what shows that the intended check refused
    // the restore.
    struct Case {
        const char* what;
        std::function<MedMgrBackupRecordO*()> record;
        std::string lines;
        int32_t result;
        bool handle;
        const char* trace;
    } cases[] = {
        {"an unencrypted entry needs no pass phrase, whatever Is Secure says",
         [&] { return recordWith(stream, false, nullptr); }, "Is Secure=TRUE\n", 1, false,
         "PlgSetRestoreCrypto(): unencrypted backup, decryption will not be performed"},
        {"a legacy entry is unencrypted by its form",
         [&] {
             // Normalising for the older peer turns the entry into its legacy form, which the
             // set-up has to recognise as unencrypted without asking for a pass phrase.
             MedMgrBackupRecordO* r = recordWith(stream, false, nullptr);
             BackupIndexNormalizeStreamMap(r, "oldpeer");
             return r;
         },
         "", 1, false, "PlgSetRestoreCrypto(): unencrypted backup, decryption will not be performed"},
        {"an encrypted entry under the configured phrase", [&] { return recordWith(stream, true, "alpha"); },
         alpha, 1, true, "PlgSetRestoreCrypto(): crypt enabled"},
        {"an encrypted entry hidden from older peers",
         [&] {
             // The same normalising hides an encrypted entry from older peers; the set-up must
             // still find it, check its block against the phrase and attach a handle.
             MedMgrBackupRecordO* r = recordWith(stream, true, "alpha");
             BackupIndexNormalizeStreamMap(r, "oldpeer");
             return r;
         },
         alpha, 1, true, "PlgSetRestoreCrypto(): crypt enabled"},
        {"an encrypted entry under another phrase", [&] { return recordWith(stream, true, "alpha"); },
         "Key String=bravo\n", 0, false, "PlgSetRestoreCrypto(): stream was encrypted with unknown password"},
        {"a stream the map does not hold", [&] { return recordWith(elsewhere, false, nullptr); }, alpha, 0,
         false, "PlgSetBackupStreamCrypto(): oStreamMap's cookie is not a list"},
        {"a record without a map",
         [&] {
             // Sound in all but its map, which is taken away; the outcome is the same trace as for
             // a stream the map does not hold.
             MedMgrBackupRecordO* r = recordWith(stream, false, nullptr);
             ObjRelease(&r->streamMap);
             return r;
         },
         alpha, 0, false, "PlgSetBackupStreamCrypto(): oStreamMap's cookie is not a list"},
        {"an encrypted entry without its block", [&] { return recordWith(stream, true, nullptr); }, alpha, 0,
         false, "PlgSetRestoreCrypto(): encrypted stream carries no key-phrase verification block"},
        {"an encrypted entry and no pass phrase", [&] { return recordWith(stream, true, "alpha"); },
         "Is Secure=TRUE\n", 0, false, "PlgSetRestoreCrypto(): Failed to  get crypto string"},
        {"an encrypted entry and an unknown algorithm", [&] { return recordWith(stream, true, "alpha"); },
         "Crypto Algorithm=blowfish\n" + alpha, 0, false,
         "PlgSetRestoreCrypto(): Failed to set crypto: 'Crypto algorithm 'blowfish' not recognised.'"},
    };
    for (const Case& c : cases) {
        configure(c.lines);
        // Several cases expect the same message, "crypt enabled" among them, so a line left from
        // an earlier case would satisfy a later one.
        hvtest::TracedLines().clear();
        hv::ScopedObject<MedMgrBackupRecordO> record(c.record());
        RestoreStreamRef restore;
        EXPECT_EQ(PlgSetRestoreCrypto(restore.p, record.p, &stream), c.result) << c.what;
        EXPECT_EQ(restore.handle() != nullptr, c.handle) << c.what;
        EXPECT_TRUE(hvtest::Traced(c.trace)) << c.what;
    }
    RestoreStreamRef restore;
    EXPECT_EQ(PlgSetRestoreCrypto(restore.p, nullptr, &stream), 0);
    // An unencrypted entry would otherwise succeed, so the 0 below is due to the missing stream id
    // alone.
    hv::ScopedObject<MedMgrBackupRecordO> record(recordWith(stream, false, nullptr));
    EXPECT_EQ(PlgSetRestoreCrypto(restore.p, record.p, nullptr), 0);
}

/* ---- In a machine: the failures an operator must see reach the log daemon ---- */

std::string gNotes;

/* A plug-in under the job manager stand-in that runs each failing set-up once. */
int failingPlugin(const std::string& home) {
    // Each stage that can stop the run has its own return code, which becomes the exit status of
    // the process.
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 0))
        return 3;
    // The job has to be accepted first: the records logged further down are expected to carry its
    // session.
    UniqueT accepted{};
    if (!PlgJobMgrAccept(&accepted))
        return 4;
    // Sends log records to this machine's daemon, where the test reads them, so it comes before
    // the first failing set-up.
    if (LogSetAddress(MsgLocalAddress()) != 1)
        return 5;
    auto configure = [&](const std::string& lines) {
        hvtest::WriteFile(home + "/config/encryption.cfg", client(lines));
    };
    auto index = [&](const char* name) {
        BackupIndexO* idx = nullptr;
        int32_t created = BackupIndexCreate(&idx, (home + "/" + name).c_str(), nullptr, nullptr);
        // Asked before the index is released. "1 0" in the notes means created but not encrypted.
        int32_t encrypted = BackupIndexIsEncrypted(idx);
        BackupIndexRelease(&idx);
        return std::to_string(created) + " " + std::to_string(encrypted);
    };
    UniqueT stream;
    UniqueCreate(&stream);
    auto restore = [&] {
        // The entry is always made under "alpha", so the configuration written just before each
        // call decides how it fails.
        hv::ScopedObject<MedMgrBackupRecordO> record(recordWith(stream, true, "alpha"));
        RestoreStreamRef restoreStream;
        return std::to_string(PlgSetRestoreCrypto(restoreStream.p, record.p, &stream));
    };
    std::string foreign = hvtest::ReadFile(home + "/foreign.txt");
    // These steps run in the order of the expected list in the test below, which is compared by
    // position, so a step moved here has to move there too. The foreign string was saved unescaped
    // and is escaped now.
    configure("Is Secure=TRUE\nSecure Key String=" + stored(foreign) + "\n");
    hvtest::AppendLine(gNotes, "index " + index("foreign.idx"));
    configure("Is Secure=TRUE\nCrypto Algorithm=blowfish\nKey String=alpha\n");
    hvtest::AppendLine(gNotes, "index " + index("blowfish.idx"));
    // "bravo" is readable but does not match the entry's block, so it is the comparison that
    // fails.
    configure("Is Secure=TRUE\nKey String=bravo\n");
    hvtest::AppendLine(gNotes, "restore " + restore());
    // The right phrase this time, which leaves the algorithm as the only reason to refuse. Is
    // Secure is absent, since a restore goes by the stream's map entry.
    configure("Crypto Algorithm=blowfish\nKey String=alpha\n");
    hvtest::AppendLine(gNotes, "restore " + restore());
    // No key in either form; this configuration serves both the restore and the stored-block check
    // that follows.
    configure("Is Secure=TRUE\n");
    hvtest::AppendLine(gNotes, "restore " + restore());
    hv::ScopedObject<BackupIndexCryptHashO> block(blockOf("alpha"));
    hvtest::AppendLine(gNotes, "verify " + std::to_string(PlgVerifyCryptHash(block.p)));
    PlgJobMgrCompleted(0, 1);
    ProcCleanup(0);
    return 6;
}

/* Makes the encrypted string of the pass phrase in the home given by HVHOME (one machine). */
int foreignSecureKey(const std::string& home) {
    if (ContextInitialize() != 1)
        return 20;
    char* text = nullptr;
    if (!PlgEncryptEncString(&text, "alpha"))
        return 21;
    // Written without escapes; whoever puts it into a stanza file has to apply stored().
    hvtest::WriteFile(home + "/secure.txt", text);
    MemFree(&text);
    return 0;
}

// Runs while static objects are built, before main. When the test program has been started again
// in a role, the constructor plays that role and leaves through _exit, so no test runs in that
// process; with no role it does nothing.
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "crypt") {
            gNotes = role.home + "/notes.log";
            _exit(failingPlugin(role.home));
        }
        if (role.name == "foreign")
            _exit(foreignSecureKey(role.home));
    }
};
// Has to stay below gNotes: objects of one source file are built in order, and the constructor
// assigns to that string.
RoleHook gRoleHook;

TEST(PlgCryptLogs, EachFailureAnOperatorMustSeeIsLoggedWithTheJobsSession) {
    // A secure key string made on another machine (another home, another identifier).
    std::string foreign;
    {
        hvtest::TempHome other;
        // The test program runs itself with another HVHOME, and the hook above turns that run into
        // foreignSecureKey.
        hvtest::RunResult made = hvtest::RunProgram(hvtest::SelfPath(), {},
                                                    {{"HVHOME", other.path()}, {"HVTEST_ROLE", "foreign"}});
        ASSERT_EQ(made.status, 0) << made.err;
        foreign = hvtest::ReadFile(other.file("secure.txt"));
    }
    ASSERT_FALSE(foreign.empty());
    hvtest::MachineOptions options;
    // The name given here is the one RunJobOn asks for below.
    options.programs = hvtest::ProgramStanza("Crypt Plugin", "bin/crypt.sh");
    plgtest::ServeWithMediaManager(options);
    auto machine = std::make_unique<hvtest::Machine>(options);
    const hvtest::TempHome& home = machine->home;
    plgtest::PrepareJobHome(home.path());
    hvtest::RoleScript(home, "crypt", "crypt");

    // failingPlugin reads the string from this name in its home, so the file has to be there
    // before the job runs.
    hvtest::WriteFile(home.file("foreign.txt"), foreign);
    ASSERT_TRUE(machine->IpcReady());
    ASSERT_TRUE(machine->Start()) << machine->TraceText();
    const std::string records = home.path(); /* whose log daemon keeps the records */
    // The job's failures are worth provoking only once there is a daemon ready to keep their
    // records.
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(records); }));
    // The plug-in process sets its own copy of gNotes to the same path from its role's home; the
    // two have to agree.
    gNotes = home.file("notes.log");
    // 7 is the job id that every record's session is checked for at the end.
    EXPECT_EQ(plgtest::RunJobOn(records, "Crypt Plugin", 7, "1 1 Crypt", gNotes), 0)
        << plgtest::JobMgrTraces(home);

    // Picks out only the plug-in's lines. Grouping them by kind keeps the order of writing, since
    // the plug-in writes its index lines first, then the restore lines, then the check.
    std::vector<std::string> notes;
    for (const char* kind : {"index ", "restore ", "verify "})
        for (const std::string& line : hvtest::LinesStartingWith(gNotes, kind))
            notes.push_back(line);
    EXPECT_EQ(notes, (std::vector<std::string>{"index 1 0", "index 1 0", "restore 0", "restore 0",
                                               "restore 0", "verify 0"}))
        << "indexes are made unencrypted; restores and the check fail";

    struct Logged {
        int32_t id;
        std::string text;
    };
    // One record for each failing step of failingPlugin: two indexes, three restores and the
    // stored-block check.
    const std::vector<Logged> expected = {
        {100560, "Encryption key phrase error"},
        {100108, "Encryption setup failure: Crypto algorithm 'blowfish' not recognised."},
        {100110, "Encrypted stream cannot be accessed with the current key phrase"},
        {100111, "Decryption setup failure: Crypto algorithm 'blowfish' not recognised."},
        {100561, "Failed to retrieve current crypto string"},
        {100562, "Could not retrieve key phrase"},
    };
    std::vector<hvtest::LoggedRecord> logged;
    // Every poll reads the records afresh, so the list is cleared first or earlier ones would be
    // counted twice.
    EXPECT_TRUE(hvtest::WaitFor([&] {
        logged.clear();
        for (hvtest::LoggedRecord& r : hvtest::ReadSentRecords(records))
            /* the job manager's own records of the job, the media manager's of its start */
            if (r.recordClass != "Jobs" && r.recordClass != "Media")
                logged.push_back(r);
        return logged.size() >= expected.size();
    })) << plgtest::HomeTraces(home);
    // The wait ends at six or more, so this catches a surplus; being fatal, it also keeps the loop
    // below from indexing past a short list.
    ASSERT_EQ(logged.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(logged[i].logId, expected[i].id);
        EXPECT_EQ(logged[i].text, expected[i].text);
        EXPECT_EQ(logged[i].level, 96);
        EXPECT_TRUE(logged[i].hasSession);
        EXPECT_EQ(UniqueGetSessionJobId(&logged[i].session), 7u) << logged[i].logId;
    }
    EXPECT_TRUE(plgtest::HomeTraced(home, "Could not initialise key string"));
}

} // namespace
