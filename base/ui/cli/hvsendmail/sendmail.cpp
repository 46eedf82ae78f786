/*
 * sendmail - the mail sender's command line, message and SMTP session (see sendmail.h).
 *
 * Everything that reaches the SMTP connection is checked here first: addresses go into
 * "MAIL FROM:<...>" and "RCPT TO:<...>", so one holding a line end or an angle bracket is
 * refused rather than sent; header values have their line ends turned into blanks. The
 * session sends the header block and the text with dot transparency (a line that begins
 * with "." gets another in front) and ends the data with "\r\n.\r\n".
 */
#include "sendmail.h"

#include <errno.h>
#include <netdb.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/filewrap.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "mailhtml.h"
#include "mimeencode.h"

namespace {

constexpr char kTag[] = "HVSENDMAIL";
constexpr char kMailCfg[] = "mail.cfg";
constexpr char kService[] = "MailService";
// Appended to trace messages that report a missing setting, which is why it begins with a colon.
constexpr char kConfigureHint[] = ": please configure theNotification/Mail Server page in the configurator";
// Upper bound in bytes of the text that ReadNotifyEnvs composes itself. An HTML event file used as
// the text is not cut to it.
constexpr size_t kNotifyTextMax = 10240;

/* trace - one line under the program's tag */
void trace(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(int32_t level, const char* format, ...) {
    // Tested before the arguments are formatted, so a disabled level costs only this call.
    if (!TraceWouldTrace(level))
        return;
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, kTag, 0, 0, level, format, args);
    va_end(args);
}

// Copies the bytes into a string from the default pool, with one more byte for the terminator. The
// caller owns the result, which is null when the pool has no memory.
char* poolCopy(const std::string& text) {
    auto* out = static_cast<char*>(MemTryAllocateFromPool(int64_t(text.size()) + 1, MemGetDefaultPoolId()));
    if (out != nullptr) {
        memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    }
    return out;
}

// Frees the string in the field and puts a pool copy of the text there. The text is a std::string
// with its own storage, so a value derived from the old field survives the free. If the copy fails
// the field is left null, so readers of such fields have to allow for that.
void replaceString(char** field, const std::string& text) {
    MemFree(field);
    *field = poolCopy(text);
}

/* headerValue - the text with each CR and LF made a blank, so it cannot start a header line */
std::string headerValue(const char* text) {
    // A null text counts as empty, so unset options and environment variables can be passed
    // straight in. Each character is replaced one for one and the length stays the same: "a\r\nb"
    // becomes "a", two blanks, "b".
    std::string out = text != nullptr ? text : "";
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

/* validAddress - an address that cannot end or add an SMTP command */
bool validAddress(const std::string& address) {
    // Blanks and tabs are refused too, so SplitAddresses has to trim an address before asking.
    // "ann@host" passes, while "Ann <ann@host>" fails on the blank and the brackets.
    return !address.empty() && address.find_first_of("\r\n<> \t") == std::string::npos;
}

/* toCrLf - every line feed not preceded by a carriage return gets one */
std::string toCrLf(const std::string& text) {
    std::string out;
    // Room for one added CR per 32 bytes is only an estimate; the string grows by itself when
    // lines are shorter.
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        // The look at the previous character keeps an existing CR LF from becoming CR CR LF. At
        // index 0 there is no previous character, so a leading line feed gets its CR.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

/* longestLine - octets of the longest line, CR LF or LF not counted */
size_t longestLine(const std::string& text) {
    size_t longest = 0, start = 0;
    // The start may equal the size when the text ends in a line feed. That last pass measures an
    // empty line and leaves through the break below.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string::npos ? text.size() : end;
        size_t length = stop - start;
        // Only a CR directly before a line feed belongs to the line end; one at the very end of
        // the text counts as an octet. For "abc\r\nde" the first line spans 4 characters and
        // counts 3, the second counts 2, and the result is 3.
        if (length > 0 && text[stop - 1] == '\r' && end != std::string::npos)
            --length;
        longest = length > longest ? length : longest;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return longest;
}

/* dateText - the current UTC time as "5 Mar 2007 14:03:09 UT" */
std::string dateText() {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // UTC keeps the text independent of the machine's time zone and matches the fixed "UT" suffix.
    // The month names come from the table above, not from strftime, so the locale cannot change
    // them.
    time_t now = time(nullptr);
    struct tm t {};
    gmtime_r(&now, &t);
    char text[64];
    snprintf(text, sizeof text, "%ld %s %ld %02ld:%02ld:%02ld UT", long(t.tm_mday), months[t.tm_mon],
             long(t.tm_year + 1900), long(t.tm_hour), long(t.tm_min), long(t.tm_sec));
    return text;
}

/* readStdin - the whole of standard input, read in blocks of 8192 bytes */
bool readStdin(std::string& text) {
    char block[8192];
    for (;;) {
        ssize_t n = read(0, block, sizeof block);
        // Zero is the end of the input. A read may return fewer bytes than asked for, so a short
        // block does not end the loop.
        if (n == 0)
            return true;
        if (n < 0) {
            // A signal may interrupt the read before any data arrives; that is repeated, while any
            // other error gives up.
            if (errno == EINTR)
                continue;
            return false;
        }
        text.append(block, size_t(n));
    }
}

/* leafName - the part of a path after its last slash */
std::string leafName(const std::string& path) {
    size_t slash = path.rfind('/');
    // A path without a slash is already a leaf. "/tmp/a.log" gives "a.log", and a path that ends
    // in a slash gives the empty string.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void usage(const char* program) {
    fprintf(stderr,
            "USAGE: %s [-d <dest-address>] [-r <real-name>] [-s <subject>] [-f <message-file>] [-a "
            "<attach-file> [-m]\n-a attaches <attach-file>\n-m forces mime-format\n",
            program);
    fprintf(stderr, "\nOR: %s -n \n-n specifies notification mode - params taken from environment\n",
            program);
}

/* Options read from the command line. */
struct Options {
    // These pointers are null when the option was not given. Otherwise they point into argv, so
    // they are not freed, and a repeated option overwrites the earlier value.
    const char* dests = nullptr;
    const char* destName = nullptr;
    const char* subject = nullptr;
    const char* file = nullptr;
    // Set by -m and also by each -a, since an attachment needs a MIME message.
    bool mime = false;
    bool notify = false;
};

/* parseOptions - the option table; false for an invalid command line */
bool parseOptions(Options& options, ListO* attachments, int32_t argc, char** argv) {
    bool valid = true;
    // Scanning goes on after an error, so one run reports every unknown option. The argument after
    // an option that takes a value is taken as it stands, even if it looks like an option: "-s -n"
    // sets the subject to "-n".
    for (int32_t i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Options with one plain text value map to the field to fill. Null here means -a, a flag
        // or an unknown word.
        const char** value = arg == "-d"   ? &options.dests
                             : arg == "-r" ? &options.destName
                             : arg == "-s" ? &options.subject
                             : arg == "-f" ? &options.file
                                           : nullptr;
        if (value != nullptr || arg == "-a") {
            // The option is the last argument and its value is missing.
            if (i + 1 >= argc) {
                valid = false;
                continue;
            }
            if (value != nullptr) {
                *value = argv[++i];
            } else {
                // A successful push hands the string to the list, so it is released here only on
                // failure.
                ObjStringO* path = ObjStringNew(argv[++i]);
                if (path == nullptr || !ListPushLastItem(attachments, &path)) {
                    ObjRelease(&path);
                    valid = false;
                }
                options.mime = true;
            }
        } else if (arg == "-m") {
            options.mime = true;
        } else if (arg == "-n") {
            options.notify = true;
        } else {
            fprintf(stderr, "Unknown paramater: %s\n", argv[i]);
            valid = false;
        }
    }
    return valid;
}

/* loadText - the -f file, standard input for "-", or the empty text */
bool loadText(std::string& text, const char* file) {
    // Without -f the message has an empty text. That is valid, for instance when only attachments
    // are sent.
    if (file == nullptr)
        return true;
    if (strcmp(file, "-") == 0) {
        fprintf(stderr, "Reading message from standard input\n");
        if (readStdin(text))
            return true;
        fprintf(stderr, "GetMainMessage(): Could not read from stdin.\n");
        return false;
    }
    void* bytes = nullptr;
    int32_t size = 0;
    if (!LoadBinaryFile(&bytes, &size, file)) {
        fprintf(stderr, "GetMainMessage(): Could not read %s.\n", file);
        return false;
    }
    text.assign(static_cast<const char*>(bytes), size_t(size));
    // The text holds its own copy by now, so the loaded block can go.
    MemFree(&bytes);
    return true;
}

/* readReply - one reply line, its code; the text up to CR LF into reply */
int32_t readReply(int32_t socket, std::string& reply) {
    char line[SENDMAIL_REPLY_SIZE + 1];
    // A failed read leaves whatever arrived, perhaps nothing, as a terminated line, so the copy
    // below is defined in that case too.
    int32_t code = GetServerText(socket, line, sizeof line);
    reply = line;
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    return code;
}

/* say - a command and its reply code; masked keeps the command out of the trace */
int32_t say(int32_t socket, const std::string& command, std::string& reply, bool masked = false) {
    char line[SENDMAIL_REPLY_SIZE + 1];
    int32_t code;
    if (masked) {
        // Only the size of the command is traced.
        trace(TRACE_VERBOSE, "TalkToServer(): Send '****' (%zu bytes of authentication data)",
              command.size());
        // With no reply buffer and no reply wanted, TalkToServer does not trace the text it sends.
        // That is why the reply is fetched by a separate GetServerText call on this path. The
        // result here is 0 once the text is sent and -1 if sending failed.
        code = TalkToServer(socket, command.c_str(), 0, 0, nullptr, 0);
        if (code >= 0)
            code = GetServerText(socket, line, sizeof line);
        else
            line[0] = '\0';
        if (code >= 0)
            trace(TRACE_VERBOSE, "TalkToServer(): Reply '%s'", line);
    } else {
        // The ordinary path lets TalkToServer send, trace and read the reply in one call.
        code = TalkToServer(socket, command.c_str(), 0, 1, line, sizeof line);
    }
    reply = line;
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    return code;
}

/* base64 - the bytes in base64 on one line */
std::string base64(const std::string& bytes) {
    char* encoded = nullptr;
    // The length is passed explicitly because the bytes may hold zeros, as the PLAIN payload does.
    // An encoding failure gives the empty string.
    if (!EncodeContent(&encoded, bytes.data(), int32_t(bytes.size()), MIME_ENC_BASE64))
        return "";
    std::string out;
    // EncodeContent puts CR LF after every 72 characters. SMTP authentication expects the response
    // on one line, so those breaks are dropped; the callers add the single CR LF that ends the
    // line.
    for (const char* p = encoded; *p != '\0'; ++p)
        if (*p != '\r' && *p != '\n')
            out += *p;
    MemFree(&encoded);
    return out;
}

/* sendAll - every byte of the block */
bool sendAll(int32_t socket, const char* data, size_t length) {
    // send may accept only part of the block, so the pointer and the remaining length move on by
    // what was taken until nothing is left.
    while (length > 0) {
        // MSG_NOSIGNAL turns a connection closed by the server into an error return; without it
        // the SIGPIPE signal would end the process before main can report the failure.
        ssize_t n = send(socket, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // This also catches the send timeout set in ConnectToSMTP, so a stalled server ends the
        // session instead of blocking it.
        if (n <= 0) {
            trace(TRACE_NORMAL, "SendServerText(): failed to send, code == %d", errno);
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace

extern "C" {

/* SplitAddresses - the comma-separated addresses as a list of OBJ_STRING, each checked */
int32_t SplitAddresses(ListO** out, const char* text) {
    if (out == nullptr || text == nullptr)
        return 0;
    *out = nullptr;
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (list == nullptr)
        return 0;
    // Works from comma to comma and trims blanks and tabs around each piece. For "a@x, b@y" the
    // first comma is at 3, the next piece starts at 4 as " b@y" and is stored as "b@y". The result
    // is all or nothing: one refused address discards the list and leaves the output null.
    std::string all = text;
    size_t start = 0;
    for (;;) {
        size_t comma = all.find(',', start);
        std::string address =
            all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t first = address.find_first_not_of(" \t");
        size_t last = address.find_last_not_of(" \t");
        // A piece made only of blanks becomes empty and validAddress refuses it. An empty text, a
        // doubled comma or a trailing comma therefore fails the whole call.
        address = first == std::string::npos ? "" : address.substr(first, last - first + 1);
        ObjStringO* item = validAddress(address) ? ObjStringNew(address.c_str()) : nullptr;
        if (item == nullptr || !ListPushLastItem(list, &item)) {
            trace(TRACE_NORMAL, "SplitAddresses: refused address '%s'", headerValue(address.c_str()).c_str());
            ObjRelease(&item);
            ObjRelease(&list);
            return 0;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    *out = list;
    return 1;
}

/* ReadNotifyEnvs - addresses, names, subject and text from a notification script's environment */
int32_t ReadNotifyEnvs(HvMailMsgO* msg, ListO* attachments, char** text, char** htmlPath) {
    // Fills the message in notification mode. Only a missing HVEMAIL1 makes the result 0; the
    // other variables are optional. The text and the HTML path stay untouched when there is
    // nothing to put in them, so the caller must set both to null first and free them afterwards.
    bool ok = true;
    const char* emails = getenv("HVEMAIL1");
    if (emails == nullptr) {
        fprintf(stderr, "Error, env HVEMAIL1 unset.\n");
        ok = false;
    } else {
        // The empty list made by ReadArgs is released first, because SplitAddresses overwrites the
        // pointer.
        ObjRelease(&msg->dests);
        if (!SplitAddresses(&msg->dests, emails)) {
            fprintf(stderr, "Error could not form address list from '%s'\n", emails);
            msg->dests = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        }
    }
    const char* realName = getenv("HVREALNAME");
    replaceString(&msg->destName, headerValue(realName));
    const char* eventName = getenv("HVEVENTNAME");
    // The subject is "machine: event", with an empty string for whichever part is unknown.
    const char* machine = SysLocalMachineName();
    replaceString(
        &msg->subject,
        headerValue(
            (std::string(machine != nullptr ? machine : "") + ": " + (eventName ? eventName : "")).c_str()));
    bool htmlUsed = false;
    if (const char* eventFile = getenv("HVEVENTFILE")) {
        char* loaded = nullptr;
        // An event file that holds an HTML page becomes the message text itself, and its path is
        // kept so that relative image URLs can be resolved. Any other file, including one that
        // could not be loaded as text, goes on the attachment list; CreateMime reads it again as
        // binary and reports a file it cannot read.
        if (LoadTextFile(&loaded, eventFile) && IsHTML(loaded)) {
            *text = loaded;
            *htmlPath = StrDuplicateIntoPool(eventFile, MemGetDefaultPoolId());
            htmlUsed = true;
        } else {
            MemFree(&loaded);
            ObjStringO* path = ObjStringNew(eventFile);
            if (path == nullptr || !ListPushLastItem(attachments, &path))
                ObjRelease(&path);
            msg->mime = 1;
        }
    }
    // The standard text is composed only when no HTML page took its place.
    if (emails != nullptr && !htmlUsed) {
        const char* eventClass = getenv("HVEVENTCLASS");
        const char* eventMsg = getenv("HVEVENTMSG");
        std::string body = std::string("Automatic Halvoren Event Notification:\r\nEvent name = '") +
                           (eventName ? eventName : "(null)") + "'\r\nEvent class = '" +
                           (eventClass ? eventClass : "(null)") + "'\r\n\r\n";
        if (eventMsg != nullptr)
            body += std::string(eventMsg) + "\r\n";
        // The cut is made on the finished text, so the lead lines stay and the end of a long event
        // message is lost.
        if (body.size() > kNotifyTextMax)
            body.resize(kNotifyTextMax);
        *text = poolCopy(body);
    }
    return ok ? 1 : 0;
}

/* CreateMime - the whole MIME rendering of the text and its attachments */
int32_t CreateMime(char** out, const char* text, int32_t isHtml, const char* htmlPath, ListO* attachments) {
    // Builds a tree of parts and renders it into one pool string that the caller owns. Without
    // attachments the main part is the root; with them a multipart/mixed becomes the root, holding
    // the main part first and then the attachments in list order. A failure on the way releases
    // what was built, and no message is made from a partial set of attachments.
    if (out == nullptr || text == nullptr)
        return 0;
    *out = nullptr;
    HVMimePartO* main = nullptr;
    int32_t made =
        isHtml ? HandleHTML(&main, text, htmlPath)
               : MimeCreatePart(&main, text, int32_t(strlen(text)), "text", "plain", nullptr, MIME_ENC_GUESS);
    if (!made) {
        trace(TRACE_NORMAL, "CreateMime: main part creation failed");
        return 0;
    }
    HVMimePartO* root = main;
    int32_t count = 0;
    ListGetItemCount(attachments, &count);
    if (count > 0) {
        // A multipart's content is written before its first boundary, where mail programs that
        // understand MIME ignore it. Only older programs show this sentence.
        const char* preamble = "Multi-part message in MIME format.";
        HVMimePartO* mixed = nullptr;
        if (!MimeCreatePart(&mixed, preamble, int32_t(strlen(preamble)), "multipart", "mixed", nullptr,
                            MIME_ENC_7BIT) ||
            !MimeAppendPart(mixed, main, 0)) {
            trace(TRACE_NORMAL, "CreateMime: main part creation failed");
            ObjRelease(&mixed);
            ObjRelease(&main);
            return 0;
        }
        // The multipart took its own reference when the part was appended, so this one is given
        // up. From here on, releasing the root releases the main part too.
        ObjRelease(&main);
        root = mixed;
        for (ListNodeO* node = attachments->first; node != nullptr; node = node->next) {
            const char* path = static_cast<ObjStringO*>(node->item)->text;
            trace(TRACE_VERBOSE, "Read attachment file %s", path);
            void* bytes = nullptr;
            int32_t size = 0;
            // Cleared so that a value found after a failed load comes from that load. It is saved
            // below before the trace call, which may change it; zero means no reason is known and
            // none is printed.
            errno = 0;
            if (!LoadBinaryFile(&bytes, &size, path)) {
                int error = errno;
                trace(TRACE_NORMAL, "CreateMime: could not read %s", path);
                /* the script that asked for the attachment must learn why no mail went */
                fprintf(stderr, "CreateMime(): Could not read attachment %s%s%s.\n", path,
                        error != 0 ? ": " : "", error != 0 ? strerror(error) : "");
                ObjRelease(&root);
                return 0;
            }
            // The recipient gets the file name without the sender's directories.
            std::string leaf = leafName(path);
            HVMimePartO* part = nullptr;
            int32_t ok = MimeCreatePart(&part, static_cast<const char*>(bytes), size, "application",
                                        "octet-stream", leaf.c_str(), MIME_ENC_GUESS);
            MemFree(&bytes);
            // The name goes between double quotes in the header. Line ends become blanks, and
            // quotes and backslashes get a backslash in front, so a"b is written as a\"b and does
            // not end the parameter early.
            std::string safeLeaf;
            for (char c : leaf)
                safeLeaf += c == '\r' || c == '\n'  ? std::string(" ")
                            : c == '"' || c == '\\' ? std::string("\\") + c
                                                    : std::string(1, c);
            std::string disposition = "attachment;\r\n filename=\"" + safeLeaf + "\"";
            // The attribute goes to the front of the part's list, so Content-Disposition is
            // written before the encoding and type lines.
            if (!ok || !MimePartAddAtt(part, "Content-Disposition", disposition.c_str()) ||
                !MimeAppendPart(root, part, 0)) {
                trace(TRACE_NORMAL, "CreateMime: could not create attachment");
                ObjRelease(&part);
                ObjRelease(&root);
                return 0;
            }
            ObjRelease(&part);
        }
    }
    HVMimeMsgO* msg = nullptr;
    if (!MimeCreateMsg(&msg, root)) {
        trace(TRACE_NORMAL, "CreateMime: could not create message");
        ObjRelease(&root);
        return 0;
    }
    // The message holds its own reference to the root, so releasing the message below frees the
    // whole tree.
    ObjRelease(&root);
    int32_t rendered = MimeWriteToString(out, msg);
    ObjRelease(&msg);
    if (!rendered) {
        trace(TRACE_NORMAL, "CreateMime: could not render message");
        return 0;
    }
    trace(TRACE_VERBOSE, "CreateMime: succeeded");
    return 1;
}

/* ReadArgs - the message of this run from the command line or the environment */
int32_t ReadArgs(HvMailMsgO** out, int32_t argc, char** argv) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    auto* msg = ObjNew(HvMailMsgO, HV_MAIL_MSG_MAGIC, HV_MAIL_MSG_FORMAT, MemGetDefaultPoolId());
    ListO* attachments = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (msg == nullptr || attachments == nullptr) {
        ObjRelease(&msg);
        ObjRelease(&attachments);
        return 0;
    }
    // Problems with the configuration and the arguments are collected in one flag and not returned
    // at once, so the user sees all of them before the usage text.
    msg->dests = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    bool valid = true;
    CfgGetString(&msg->source, kMailCfg, kService, "Address", "hvsendmail@localhost");
    CfgGetString(&msg->sourceName, kMailCfg, kService, "Real Name", "anonymous");
    if (msg->source == nullptr || msg->source[0] == '\0') {
        fprintf(stderr, "No source address configured\n");
        trace(TRACE_ALWAYS, "No source address configured%s", kConfigureHint);
        valid = false;
    } else if (!validAddress(msg->source)) {
        fprintf(stderr, "Error could not form address list from '%s'\n", msg->source);
        valid = false;
    }
    if (msg->sourceName == nullptr || msg->sourceName[0] == '\0') {
        fprintf(stderr, "No source real name configured\n");
        trace(TRACE_ALWAYS, "No source real name configured%s", kConfigureHint);
        valid = false;
    } else {
        replaceString(&msg->sourceName, headerValue(msg->sourceName));
    }
    Options options;
    // parseOptions stands on the left of the && so that it runs even when the configuration has
    // already failed.
    valid = parseOptions(options, attachments, argc, argv) && valid;
    msg->mime = options.mime ? 1 : 0;
    // In notification mode the recipients, names and subject come from the environment, and -d,
    // -r, -s and -f have no effect. Files given with -a are still attached.
    if (!options.notify) {
        if (options.dests == nullptr) {
            fprintf(stderr, "No recipient specified\n");
            valid = false;
        } else {
            ObjRelease(&msg->dests);
            if (!SplitAddresses(&msg->dests, options.dests)) {
                fprintf(stderr, "Error could not form address list from '%s'\n", options.dests);
                valid = false;
            }
        }
        replaceString(&msg->subject, headerValue(options.subject));
        replaceString(&msg->destName, headerValue(options.destName));
    }
    replaceString(&msg->date, dateText());
    if (!valid) {
        trace(TRACE_ALWAYS, "%s:  Problem with args:", argv[0]);
        for (int32_t i = 0; i < argc; ++i)
            trace(TRACE_ALWAYS, "argv[%d] == '%s'", i, argv[i]);
        usage(argv[0]);
        ObjRelease(&msg);
        ObjRelease(&attachments);
        return 0;
    }
    std::string text;
    char* htmlPath = nullptr;
    bool loaded;
    if (options.notify) {
        char* envText = nullptr;
        int32_t mime = msg->mime;
        loaded = ReadNotifyEnvs(msg, attachments, &envText, &htmlPath) != 0;
        // ReadNotifyEnvs may switch MIME on for an attached event file; a choice made by -m or -a
        // is kept as well.
        msg->mime = msg->mime || mime;
        if (envText != nullptr)
            text = envText;
        MemFree(&envText);
    } else {
        loaded = loadText(text, options.file);
        /* a page's relative images are beside the page, wherever the script runs */
        if (options.file != nullptr && strcmp(options.file, "-") != 0)
            htmlPath = StrDuplicateIntoPool(options.file, MemGetDefaultPoolId());
    }
    int32_t count = 0;
    // Counted after the environment was read, because notification mode may have added the event
    // file to the list.
    ListGetItemCount(attachments, &count);
    if (count > 0)
        msg->mime = 1;
    bool ok = loaded;
    if (!loaded) {
        trace(TRACE_NORMAL, "ReadArgs: could not load message");
    } else {
        // HTML is recognised by content, so a page given with -f or on standard input needs no
        // option of its own.
        bool html = IsHTML(text.c_str()) != 0;
        /* a line SMTP cannot carry goes quoted-printable */
        if (html || longestLine(text) > SENDMAIL_LINE_LIMIT)
            msg->mime = 1;
        if (msg->mime) {
            char* rendered = nullptr;
            if (CreateMime(&rendered, text.c_str(), html ? 1 : 0, htmlPath, attachments)) {
                msg->text = rendered;
            } else {
                trace(TRACE_NORMAL, "ReadArgs: could not generate MIME");
                ok = false;
            }
        } else {
            // A plain message gets its CR LF line ends here. On the MIME path the encoders do the
            // same work.
            msg->text = poolCopy(toCrLf(text));
        }
    }
    MemFree(&htmlPath);
    ObjRelease(&attachments);
    // A null text means that the pool copy above failed; the session reads the text as a
    // terminated string, so such a message must not leave this function.
    if (!ok || msg->text == nullptr) {
        ObjRelease(&msg);
        return 0;
    }
    *out = msg;
    return 1;
}

/* FormatHeaderLines - To, From, Subject, Date and X-Mailer, and the blank line of a plain message */
int32_t FormatHeaderLines(char** out, const HvMailMsgO* msg) {
    if (out == nullptr || msg == nullptr)
        return 0;
    int32_t count = 0;
    ListGetItemCount(msg->dests, &count);
    std::string to;
    // A real name can belong to one person only, so with several recipients it is dropped and the
    // bare addresses are listed.
    bool named = msg->destName != nullptr && msg->destName[0] != '\0' && count == 1;
    for (ListNodeO* node = msg->dests != nullptr ? msg->dests->first : nullptr; node != nullptr;
         node = node->next) {
        // The addresses need no further treatment, since SplitAddresses refused any with a line
        // end or angle bracket. Several are folded one per line: "To: a@x,", then a tab and "b@y"
        // on the next line.
        const char* address = static_cast<ObjStringO*>(node->item)->text;
        if (named)
            to = headerValue(msg->destName) + " <" + address + ">";
        else
            to += (to.empty() ? "" : ",\r\n\t") + std::string(address);
    }
    // The blank line that ends the header block is added only to a plain message. A MIME rendering
    // begins with its own MIME-Version and Content lines, which must still belong to the header,
    // and writes the blank line itself; one added here would turn those lines into visible text.
    std::string header = "To: " + to + "\r\nFrom: " + headerValue(msg->sourceName) + " <" +
                         headerValue(msg->source) + ">\r\nSubject: " + headerValue(msg->subject) +
                         "\r\nDate: " + headerValue(msg->date) + "\r\nX-Mailer: hvsendmail utility\r\n" +
                         (msg->mime ? "" : "\r\n");
    *out = poolCopy(header);
    return *out != nullptr ? 1 : 0;
}

/* ConnectToSMTP - a TCP connection to the configured server */
int32_t ConnectToSMTP(int32_t* socketOut) {
    if (socketOut == nullptr)
        return 0;
    *socketOut = -1;
    char* host = nullptr;
    CfgGetString(&host, kMailCfg, kService, "SMTP Host", "");
    if (host == nullptr || host[0] == '\0') {
        trace(TRACE_ALWAYS, "GetMailHost: could not determine SMTP Host%s", kConfigureHint);
        fprintf(stderr, "Mail host name not set?. Please use the configurator.\n");
        trace(TRACE_NORMAL, "ConnectToSMTP: cannot obtain server name");
        MemFree(&host);
        return 0;
    }
    int32_t port = 25;
    CfgGetInteger(&port, kMailCfg, kService, "SMTP Port", 25);
    // A port outside 1 to 65535 is replaced by 25, the standard SMTP port.
    if (port <= 0 || port > 65535)
        port = 25;
    addrinfo hints{};
    // Both IPv4 and IPv6 are accepted; the socket below takes its family from the address that was
    // found.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
        trace(TRACE_NORMAL, "ConnectToSMTP: cannot find address of %s", host);
        MemFree(&host);
        return 0;
    }
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        trace(TRACE_NORMAL, "ConnectToSMTP: socket creation failed.");
        freeaddrinfo(found);
        MemFree(&host);
        return 0;
    }
    /* Linux bounds connect by the send timeout, and every read by the receive timeout */
    timeval limit{SENDMAIL_TIMEOUT_SECONDS, 0};
    // Both limits have to be in place before connect, or the connection attempt itself would not
    // be bounded.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int connected = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (connected != 0) {
        trace(TRACE_NORMAL, "ConnectToSMTP: could not connect to server.");
        close(fd);
        MemFree(&host);
        return 0;
    }
    trace(TRACE_NORMAL, "ConnectToSMTP: mail server is %s on port %d", host, port);
    trace(TRACE_NORMAL, "ConnectToSMTP: connected to server.");
    // The host name is needed until the trace line above. On success the caller owns the socket
    // and must close it.
    MemFree(&host);
    *socketOut = fd;
    return 1;
}

/* GetServerText - one reply line; its code, negative for a continuation, -1 for an error */
int32_t GetServerText(int32_t socket, char* reply, int32_t size) {
    if (reply == nullptr || size < 2)
        return -1;
    // Reads one byte at a time up to the line feed. No buffer is kept between calls, so a larger
    // read could take bytes of the next reply line and lose them.
    int32_t n = 0;
    reply[0] = '\0';
    // One byte of the buffer is kept for the terminator.
    while (n < size - 1 && n < SENDMAIL_REPLY_SIZE) {
        char c;
        ssize_t got = recv(socket, &c, 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 means that the server closed the connection; it is traced as code 0, while
        // errors and the receive timeout are traced with their errno.
        if (got <= 0) {
            reply[n] = '\0';
            trace(TRACE_NORMAL, "GetServerText(): failed to read, code == %d", got == 0 ? 0 : errno);
            return -1;
        }
        reply[n++] = c;
        if (c == '\n')
            break;
    }
    reply[n] = '\0';
    int32_t code = 0;
    // The bound stops the number at six digits, so a long run of digits cannot overflow it. A line
    // that does not begin with a digit gives 0, which none of the callers accept.
    for (int32_t i = 0; i < n && reply[i] >= '0' && reply[i] <= '9' && code < 100000; ++i)
        code = code * 10 + (reply[i] - '0');
    // SMTP marks every line of a reply but the last with a hyphen after the code. "220-hello"
    // gives -220; any other continuation gives -250, whatever its code, so a caller that needs the
    // real code must look at the text.
    if (n > 3 && reply[3] == '-')
        return code == 220 ? -220 : -250;
    return code;
}

/* TalkToServer - sends the text (with dot transparency when asked), then reads a reply if wanted */
int32_t TalkToServer(int32_t socket, const char* text, int32_t transparency, int32_t wantReply, char* reply,
                     int32_t size) {
    if (text != nullptr && text[0] != '\0') {
        size_t length = strlen(text);
        // Only exchanges that want a reply are traced, and from 80 bytes on just by size. The
        // header block, the message text and masked authentication data are sent without a reply
        // and leave no trace here.
        if (reply != nullptr || wantReply) {
            if (length < 80)
                trace(TRACE_VERBOSE, "TalkToServer(): Send '%s'", text);
            else
                trace(TRACE_VERBOSE, "TalkToServer(): Send %zu bytes of text", length);
        }
        std::string out;
        if (transparency) {
            out.reserve(length + 16);
            // Each call starts at a line start, so a text must begin where a new line begins. This
            // holds for the message text because the header block before it ends in CR LF.
            // "a\r\n.b" is sent as "a\r\n..b", and the server removes the added dot.
            bool lineStart = true;
            for (size_t i = 0; i < length; ++i) {
                if (lineStart && text[i] == '.')
                    out += '.';
                out += text[i];
                lineStart = text[i] == '\n';
            }
        } else {
            out.assign(text, length);
        }
        if (!sendAll(socket, out.data(), out.size())) {
            trace(TRACE_NORMAL, "TalkToServer: failed to send text.");
            return -1;
        }
    }
    if (!wantReply)
        return 0;
    int32_t code = GetServerText(socket, reply, size);
    trace(TRACE_VERBOSE, "TalkToServer(): Reply '%s'", reply);
    return code;
}

/* DoSMTPAuthentication - LOGIN or PLAIN when configured and offered */
int32_t DoSMTPAuthentication(int32_t socket, const char* mechanisms, const char* source) {
    int32_t enabled = 0;
    CfgGetBoolean(&enabled, kMailCfg, kService, "Authenticate", 0);
    // Returning 1 means that the session may go on, not that a login took place. The same holds
    // when the server offers no mechanism at all.
    if (!enabled) {
        trace(TRACE_NORMAL, "DoSMTPAuthentication: authentication not enabled in configured, so skipping");
        return 1;
    }
    std::vector<std::string> offered;
    // The list is split at white space, so "LOGIN PLAIN" gives two words. They are compared below
    // without regard to case.
    std::istringstream words(mechanisms != nullptr ? mechanisms : "");
    for (std::string word; words >> word;)
        offered.push_back(word);
    if (offered.empty()) {
        trace(TRACE_NORMAL, "DoSMTPAuthentication: server did not offer any authentication types");
        return 1;
    }
    auto has = [&](const char* name) {
        for (const auto& w : offered)
            if (strcasecmp(w.c_str(), name) == 0)
                return true;
        return false;
    };
    std::string user = source != nullptr ? source : "";
    // The user name is the source address up to the "@": "ann@host" gives "ann". Without an "@",
    // find returns npos and the whole text is used.
    user = user.substr(0, user.find('@'));
    char* password = nullptr;
    CfgGetString(&password, kMailCfg, kService, "Password", "");
    std::string secret = password != nullptr ? password : "";
    MemFree(&password);
    std::string reply;
    if (has("LOGIN")) {
        // The steps are joined by &&, so the password is sent only after the server asked for it
        // with a second 334. The reply keeps the text of the last step reached, which explains a
        // failure in the trace. When LOGIN is offered its result is final; PLAIN is not tried
        // after it.
        bool ok = say(socket, "AUTH LOGIN\r\n", reply) == 334 &&
                  say(socket, base64(user) + "\r\n", reply, true) == 334 &&
                  say(socket, base64(secret) + "\r\n", reply, true) == 235;
        if (ok)
            trace(TRACE_NORMAL, "DoSMTPAuthentication: successful LOGIN authentication");
        else
            trace(TRACE_NORMAL, "LOGIN authentication failed: %s", reply.c_str());
        return ok ? 1 : 0;
    }
    if (has("PLAIN")) {
        // PLAIN sends an authorization identity, the user and the password separated by zero
        // bytes; the identity is left empty here. The zeros are built as one-character strings
        // because the literal "\0" would be taken as an empty C string. User "ann" with a
        // two-letter password gives 1 + 3 + 1 + 2 = 7 bytes.
        std::string payload = std::string(1, '\0') + user + std::string(1, '\0') + secret;
        bool ok = say(socket, "AUTH PLAIN\r\n", reply) == 334 &&
                  say(socket, base64(payload) + "\r\n", reply, true) == 235;
        if (ok)
            trace(TRACE_NORMAL, "DoSMTPAuthentication: successful PLAIN authentication");
        else
            trace(TRACE_NORMAL, "PLAIN authentication failed: %s", reply.c_str());
        return ok ? 1 : 0;
    }
    // Authentication was requested but no offered mechanism is known here, so the session fails
    // and does not go on unauthenticated.
    trace(TRACE_NORMAL, "DoSMTPAuthentication: server only offered unknown authentication types: %s",
          mechanisms);
    return 0;
}

/* DoSMTPSession - the whole dialogue for one message */
int32_t DoSMTPSession(int32_t socket, const HvMailMsgO* msg) {
    if (msg == nullptr)
        return 0;
    std::string reply;
    int32_t code;
    // The greeting may span several lines; those marked as continuing are skipped until the last
    // line or an error.
    while ((code = readReply(socket, reply)) == -220) {
    }
    if (code != 220) {
        trace(TRACE_NORMAL, "DoSMTPSession: service doesn't look like SMTP (code == %d, reply == '%s')", code,
              reply.c_str());
        return 0;
    }
    trace(TRACE_NORMAL, "DoSMTPSession: service is SMTP");
    std::string mechanisms;
    // EHLO, not HELO, makes the server list its extensions, one of which names the authentication
    // mechanisms.
    code = say(socket, "EHLO hvsendmail\r\n", reply);
    for (;;) {
        /* the last line ("250 ") names its extension as the others ("250-") do */
        if ((code == -250 || code == 250) && reply.size() > 9 && reply.compare(0, 3, "250") == 0 &&
            reply.compare(4, 5, "AUTH ") == 0)
            mechanisms = reply.substr(9);
        if (code != -250)
            break;
        code = readReply(socket, reply);
    }
    if (code != 250) {
        trace(TRACE_NORMAL, "DoSMTPSession: service didn't say hello back. (code == %d, reply = '%s')", code,
              reply.c_str());
        return 0;
    }
    trace(TRACE_NORMAL, "DoSMTPSession: service said hello back.");
    if (!DoSMTPAuthentication(socket, mechanisms.c_str(), msg->source)) {
        trace(TRACE_NORMAL, "DoSMTPSession: authentication failed.");
        return 0;
    }
    if (say(socket, std::string("MAIL FROM:<") + msg->source + ">\r\n", reply) != 250) {
        trace(TRACE_NORMAL, "DoSMTPSession: service doesn't want to send mail: %s", reply.c_str());
        return 0;
    }
    // Every recipient must be accepted. The first refusal ends the session before DATA, so the
    // message then goes to nobody.
    for (ListNodeO* node = msg->dests != nullptr ? msg->dests->first : nullptr; node != nullptr;
         node = node->next) {
        const char* address = static_cast<ObjStringO*>(node->item)->text;
        if (say(socket, std::string("RCPT TO:<") + address + ">\r\n", reply) != 250) {
            trace(TRACE_NORMAL, "DoSMTPSession: could not send dest address: %s", reply.c_str());
            return 0;
        }
    }
    // 354 is the server's go-ahead; what follows is message data until a line holding a single
    // dot.
    if (say(socket, "DATA\r\n", reply) != 354) {
        trace(TRACE_NORMAL, "DoSMTPSession: server didn't accept 'data': %s", reply.c_str());
        return 0;
    }
    char* header = nullptr;
    if (!FormatHeaderLines(&header, msg))
        return 0;
    // The header goes through dot transparency like the text, since the server undoes it for all
    // data. No reply is read for either, as the server answers only after the closing dot.
    int32_t sent = TalkToServer(socket, header, 1, 0, nullptr, 0);
    MemFree(&header);
    if (sent < 0 || TalkToServer(socket, msg->text, 1, 0, nullptr, 0) < 0)
        return 0;
    // Sent without dot transparency, or the closing dot would be doubled and the data would never
    // end. The CR LF in front finishes a last line that has no line end of its own. A 250 here
    // means that the server has taken over the message.
    if (say(socket, "\r\n.\r\n", reply) != 250) {
        trace(TRACE_NORMAL, "DoSMTPSession: failed to send mail body: %s", reply.c_str());
        return 0;
    }
    // The message is already accepted, so neither the result of this command nor the server's
    // answer is awaited or checked. The caller closes the socket.
    TalkToServer(socket, "QUIT\r\n", 0, 0, nullptr, 0);
    trace(TRACE_NORMAL, "DoSMTPSession: sent message");
    return 1;
}

} // extern "C"
