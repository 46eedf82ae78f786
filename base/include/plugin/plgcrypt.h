/*
 * NAME
 *      plgcrypt - the encryption set-up of backups and restores: the client's pass phrase,
 *      the key-hash block of a new index, cipher handles for streams, and the check of a
 *      stored key-hash block
 *
 * SYNOPSIS
 *      int32_t PlgSetBackupIndexCrypto(BackupIndexO* index);
 *      int32_t PlgSetBackupStreamCrypto(BackupStreamO* stream);
 *      int32_t PlgSetRestoreCrypto(RestoreStreamO* stream, MedMgrBackupRecordO* record,
 *                                  const UniqueT* streamId);
 *      int32_t PlgVerifyCryptHash(BackupIndexCryptHashO* block);
 *      int32_t PlgGetKeyString(char** out);
 *
 * DESCRIPTION
 *      Everything is decided from encryption.cfg, stanza "Client", read afresh on every call:
 *      "Is Secure" (backups are encrypted), "Crypto Algorithm" and "Key Parser" (names given
 *      to HVCryptSetKey; empty for CAST-128 and MD5), "Key String" (the pass phrase as the
 *      operator typed it) and "Secure Key String" (the pass phrase as an encrypted string of
 *      this machine, plgscreenvalue.h). The first call that needs the pass phrase moves a
 *      plain "Key String" into "Secure Key String"; the file is created and rewritten with
 *      mode 0600.
 *
 *      PlgSetBackupIndexCrypto (run by BackupIndexCreate) stores the key-hash block of the
 *      pass phrase in a new index when backups are encrypted: 1 when the index needs no
 *      encryption or its block is stored, 0 when it is left without one.
 *      PlgSetBackupStreamCrypto attaches a keyed cipher handle to a backup stream
 *      (BackupStreamSetCryptHandle), which owns it from then on; 1 also when nothing is to
 *      be encrypted. PlgSetRestoreCrypto finds the stream in the backup record's stream map:
 *      an entry that says the stream is unencrypted gives 1 with nothing attached; an
 *      encrypted entry gives 1 only when the stored key-hash block is the one of this
 *      machine's pass phrase and the restore stream took the keyed handle
 *      (RestoreStreamSetCryptHandle). A stream the map does not hold, or an encrypted entry
 *      without its block, fails: data that may be ciphertext is never handed out as plain.
 *      PlgVerifyCryptHash is 1 when the block was made from the current pass phrase (always
 *      under CAST-128 and MD5).
 *      PlgGetKeyString is the one routine that obtains the pass phrase: 1 with a new pool
 *      text (the caller clears and frees it), 0 when none is configured, when the secure
 *      form cannot be turned back here (it was made on another machine), or when the pass
 *      phrase is empty.
 *
 * DIAGNOSTICS
 *      Traced under "PLGLIB". Failures an operator must see are logged at level 96 with the
 *      job's session id: 100560 (no pass phrase for an index), 100108 (a backup key cannot be
 *      set), 100111 (a restore key cannot be set), 100110 (the stream was written under
 *      another pass phrase), 100561 (no pass phrase for a restore), 100562 (no pass phrase
 *      to check a block against).
 */
#ifndef HV_PLUGIN_PLGCRYPT_H
#define HV_PLUGIN_PLGCRYPT_H

#include <stdint.h>

#include "core/unique.h"
#include "crypt/hvcrypt.h"
#include "plugin/backindx.h"
#include "plugin/backindxmap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLG_CRYPT_FILE "encryption.cfg"
#define PLG_CRYPT_STANZA "Client"

/* The data streams of a backup and of a restore, defined by their own modules. */
typedef struct BackupStreamO BackupStreamO;
typedef struct RestoreStreamO RestoreStreamO;

int32_t PlgSetBackupIndexCrypto(BackupIndexO* index);
int32_t PlgSetBackupStreamCrypto(BackupStreamO* stream);
int32_t PlgSetRestoreCrypto(RestoreStreamO* stream, MedMgrBackupRecordO* record, const UniqueT* streamId);
int32_t PlgVerifyCryptHash(BackupIndexCryptHashO* block);
int32_t PlgGetKeyString(char** out);

/* Where a stream takes its cipher handle (1 when it keeps it); defined by the stream modules
 * (backstream.h, reststream.h). */
int32_t BackupStreamSetCryptHandle(BackupStreamO* stream, tCryptHandle* handle);
int32_t RestoreStreamSetCryptHandle(RestoreStreamO* stream, tCryptHandle* handle);

#ifdef __cplusplus
}
#endif

#endif
