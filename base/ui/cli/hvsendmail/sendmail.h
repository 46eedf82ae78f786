/*
 * NAME
 *      sendmail - the mail sender: its command line, its message and its SMTP session
 *
 * SYNOPSIS
 *      int32_t ReadArgs(HvMailMsgO** out, int32_t argc, char** argv);
 *      int32_t ReadNotifyEnvs(HvMailMsgO* msg, ListO* attachments, char** text, char** htmlPath);
 *      int32_t SplitAddresses(ListO** out, const char* text);
 *      int32_t CreateMime(char** out, const char* text, int32_t isHtml, const char* htmlPath,
 *                         ListO* attachments);
 *      int32_t FormatHeaderLines(char** out, const HvMailMsgO* msg);
 *      int32_t ConnectToSMTP(int32_t* socket);
 *      int32_t GetServerText(int32_t socket, char* reply, int32_t size);
 *      int32_t TalkToServer(int32_t socket, const char* text, int32_t transparency,
 *                           int32_t wantReply, char* reply, int32_t size);
 *      int32_t DoSMTPSession(int32_t socket, const HvMailMsgO* msg);
 *      int32_t DoSMTPAuthentication(int32_t socket, const char* mechanisms, const char* source);
 *
 * DESCRIPTION
 *      ReadArgs builds the message of one run from the command line (-d -r -s -f -a -m) or,
 *      with -n, from the environment a notification script is given, and from mail.cfg
 *      [MailService] "Address" and "Real Name". The text goes as plain text with CR LF line
 *      ends unless it is HTML, has attachments, -m forces MIME, or one of its lines is
 *      longer than the 998 octets SMTP allows, in which case it is rendered as MIME.
 *
 *      SplitAddresses cuts a comma-separated list, dropping blanks around each address, and
 *      refuses an empty address or one that holds CR, LF, "<", ">" or a blank: such an
 *      address would end the SMTP command it is put in. Header values (subject, names)
 *      never carry CR or LF into the header block: each becomes a blank.
 *
 *      ConnectToSMTP opens TCP to mail.cfg [MailService] "SMTP Host" and "SMTP Port" (25
 *      when missing or not a number). Connecting and every read time out after 60 seconds.
 *      GetServerText reads one reply line and returns its code, negative for a continuation
 *      line (-220 for one of 220, -250 for any other), -1 for a read error.
 *
 *      DoSMTPSession runs EHLO, authentication, MAIL FROM, RCPT TO for each address, DATA,
 *      the header lines and text with dot transparency, the final dot and QUIT. The
 *      mechanisms of AUTH are read from the last "250 " line of the EHLO reply as from
 *      "250-" lines. DoSMTPAuthentication uses LOGIN, else PLAIN, when mail.cfg
 *      "Authenticate" is true and the server offered a mechanism; what it sends is masked
 *      in the trace.
 *
 *      KIND         MAGIC       FORMAT             BODY (ours, 64-bit)
 *      HV_MAIL_MSG  0xcce957a5  s;o;s;s;s;s;s;b;   HvMailMsgO   64
 *
 * DIAGNOSTICS
 *      Trace lines under the tag HVSENDMAIL; errors for the user on standard error. Each
 *      function returns 1 for success and 0 for failure (GetServerText: the code).
 */
#ifndef HV_HVSENDMAIL_SENDMAIL_H
#define HV_HVSENDMAIL_SENDMAIL_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SENDMAIL_REPLY_SIZE 2048    /* one reply line */
#define SENDMAIL_TIMEOUT_SECONDS 60 /* connect and each read */
#define SENDMAIL_LINE_LIMIT 998     /* octets of a line without its CR LF */

/* HV_MAIL_MSG, format "s;o;s;s;s;s;s;b;". */
typedef struct HvMailMsgO {
    char* source;     /* s: source address */
    ListO* dests;     /* o: LIST of OBJ_STRING destination addresses */
    char* date;       /* s: date text */
    char* subject;    /* s: subject */
    char* destName;   /* s: destination display name */
    char* sourceName; /* s: source display name */
    char* text;       /* s: text to send after the header lines */
    int32_t mime;     /* b: send as MIME */
} HvMailMsgO;

int32_t ReadArgs(HvMailMsgO** out, int32_t argc, char** argv);
int32_t ReadNotifyEnvs(HvMailMsgO* msg, ListO* attachments, char** text, char** htmlPath);
int32_t SplitAddresses(ListO** out, const char* text);
int32_t CreateMime(char** out, const char* text, int32_t isHtml, const char* htmlPath, ListO* attachments);
int32_t FormatHeaderLines(char** out, const HvMailMsgO* msg);
int32_t ConnectToSMTP(int32_t* socket);
int32_t GetServerText(int32_t socket, char* reply, int32_t size);
int32_t TalkToServer(int32_t socket, const char* text, int32_t transparency, int32_t wantReply, char* reply,
                     int32_t size);
int32_t DoSMTPSession(int32_t socket, const HvMailMsgO* msg);
int32_t DoSMTPAuthentication(int32_t socket, const char* mechanisms, const char* source);

#ifdef __cplusplus
}
#endif

#endif
