/*
 * NAME
 *      security - cookies, stored passwords, the root-password check and a text scrambler
 *
 * SYNOPSIS
 *      int32_t SecurityIsOff(void);
 *      int32_t SecurityGetCookie(int32_t* cookie, const char* machine, const char* service,
 *                                int32_t outgoing);
 *      int32_t SecurityStoreCookie(const char* machine, const char* service, int32_t cookie,
 *                                  int32_t outgoing);
 *      int32_t SecurityMakeCookie(int32_t* cookie);
 *      int32_t SecurityEncryptPassword(char** out, const char* password, const char* key);
 *      int32_t SecurityDecryptPassword(char** out, const char* stored, const char* key);
 *      int32_t SecurityCheckRootPassword(const char* password);
 *      int32_t SecuritySaltString(char** text);
 *      int32_t SecurityDesaltString(char** out, const char* salted);
 *
 * DESCRIPTION
 *      Cookies live in security.cfg, one key per machine in the stanza chosen by the service
 *      ("GUI Proxy" selects the proxy stanzas) and the direction; -1 means no cookie. New
 *      cookies come from the kernel's random source and are never 0 or -1.
 *
 *      security.cfg holds secrets, so every write through this module keeps it mode 0600.
 *
 *      Stored passwords are a reversible noise form (shift form, or "!" and hex digits); the
 *      key text of the master password is the setting security.cfg [Passwords] "Master Key",
 *      SECURITY_MASTER_KEY_DEFAULT when unset.
 *
 *      SecurityCheckRootPassword compares crypt(password, root's hash) with root's hash.
 *      A failed check is traced without the password and slowed down. The source of root's
 *      entry can be replaced (tests) by SecuritySetRootEntrySource: the source returns 1 when
 *      root has an entry, with its password field as a new pool text (or null for none).
 *
 *      SecurityEncryptPasswordToString writes at most size bytes, terminator included, and
 *      fails (0) when the text does not fit.
 *
 *      SecurityGetMachineIdentifier gives the machine's identifier: a random 128-bit value
 *      kept as 32 lower-case hex digits in <home>/etc/machine.id (mode 0600), written once
 *      at the first call on the machine and read by every process after; a file that does
 *      not hold exactly 32 hex digits is refused, never rewritten. The identifier is never
 *      traced. SecurityGetEncStringKey gives the key text of encrypted screen strings, the
 *      setting security.cfg [Passwords] "Screen String Key", SECURITY_ENC_STRING_KEY_DEFAULT
 *      when unset; changing it makes every stored encrypted string unreadable.
 */
#ifndef HV_CORE_SECURITY_H
#define HV_CORE_SECURITY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SECURITY_FILE "security.cfg"
#define SECURITY_NO_COOKIE (-1)
#define SECURITY_MASTER_KEY_DEFAULT "Halvoren master password"
#define SECURITY_ENC_STRING_KEY_DEFAULT "Halvoren screen strings" /* 23 printable characters */
#define SECURITY_MACHINE_ID_FILE "machine.id"

typedef int32_t (*SecurityRootEntrySourceT)(char** passwordField);

int32_t SecurityInitialize(void);

int32_t SecurityCheckAccess(const char* user, const char* right);
int32_t SecurityCheckAccessFromMessage(const void* message, const char* right);

int32_t SecurityIsOff(void);
int32_t SecurityGetCookie(int32_t* cookie, const char* machine, const char* service, int32_t outgoing);
int32_t SecurityStoreCookie(const char* machine, const char* service, int32_t cookie, int32_t outgoing);
int32_t SecurityMakeCookie(int32_t* cookie);
int32_t SecurityRemoveClient(const char* machine);
int32_t SecurityRemoveServer(const char* machine);
int32_t SecurityRemoveClientInCookie(const char* machine);

int32_t SecurityEncryptPassword(char** out, const char* password, const char* key);
int32_t SecurityEncryptPasswordToString(char* buffer, const char* password, const char* key, size_t size);
int32_t SecurityDecryptPassword(char** out, const char* stored, const char* key);
int32_t SecurityGetMasterPasswordKey(char** out);
int32_t SecurityGetEncStringKey(char** out);
int32_t SecurityGetMachineIdentifier(char** out);

int32_t SecurityCheckRootPassword(const char* password);
void SecuritySetRootEntrySource(SecurityRootEntrySourceT source);

int32_t SecuritySaltString(char** text);
int32_t SecurityDesaltString(char** out, const char* salted);

int32_t SecurityTest(void);

#ifdef __cplusplus
}
#endif

#endif
