/*
 * NAME
 *      reppcli - the report command-line session of the reports plug-in
 *
 * DESCRIPTION
 *      One process serves one report tool through the command-line proxy's channel and
 *      lives as long as that channel. The requests are one table of handlers, registered
 *      once the channel is up and removed when it goes down. A generate request holds the
 *      session for its production, output and transfer; others wait in the queue.
 *
 *      Output of a generate request goes below the reports directory's "output": into a
 *      directory named by the request (one leaf name only, so a request can never write
 *      outside "output"), or into a new unique "clireport..." one, which is always the
 *      case for another machine, where the directory is transferred and removed here.
 */
#include "reppcli.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "auditor/audconnect.h"
#include "core/dirscan.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/pmgr.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "reppregtab.h"
#include "reppshared.h"
#include "reports/repclass.h"
#include "reports/repfields.h"
#include "reports/repoutput.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/repprod.h"
#include "reports/reptables.h"
#include "reports/reptemplate.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"

// Runs one proxy-driven session: it announces itself, completes the message channel, connects to
// the auditor, sets the report library's time, and then waits for the channel to go down while the
// handlers in kHandlers answer requests. A handler creates its reply object, checks the session's
// two privileges, fills in either a result or an error text, and sends the reply. The handlers
// that return a single object share listReply, while class templates and report generation build
// their own replies. Results are moved into the reply, which then owns them. Return conventions
// differ between the library calls, some reporting success as 1 and others as 0, so each test has
// to match its routine.
HV_TRACE_MODULE("REPPCLI")

namespace {

// Limits the wait for the proxy's connect message only; the later wait for the channel to go down
// has no timeout.
const int32_t kConnectSeconds = 30;
// Compared with the id of the looked-up output type to decide whether a generate request counts as
// HTML.
const int32_t kHtmlType = 1;

// Gives null when the object cannot be created. The handlers then return without replying, since
// there is no body to carry even an error text.
template <typename T> T* newBody(uint32_t magic, const char* format) {
    T* body = nullptr;
    return ObjCreate(&body, T, magic, format, MemGetDefaultPoolId()) == 1 ? body : nullptr;
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Null and empty both count as absent, so an optional request field may arrive either way.
bool given(const char* text) {
    return text != nullptr && *text != '\0';
}

/* setError - the reply's error text, replacing any there */
void setError(char** field, const std::string& text) {
    // The old text is freed before the pointer is overwritten, so setting a second error on the
    // same reply does not leak the first.
    MemFree(field);
    *field = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

// Falls back to the built-in text when the lookup yields nothing. The result is copied into the
// returned string because the localised text belongs to a local that ends with this call.
std::string locale(const char* text, int32_t id) {
    hv::PoolString localised(LocaleGetString(text, id));
    return localised.p != nullptr ? localised.p : text;
}

/* allowed - both privileges of the session; a refusal's text goes into the reply */
bool allowed(char** error, MsgMessageO* message) {
    // The second privilege is asked only when the first is held, so the error text comes from the
    // first check that refused.
    return RepPCheckPrivilege(error, message, "USER_ALLOWED_CLI_TOOLS") == 1 &&
           RepPCheckPrivilege(error, message, "VIEW_RUN_REPORTS") == 1;
}

// Returns null when the body is not of the expected kind, which is how handlers detect a bad
// request. The pointer is borrowed from the message, so anything a reply keeps from it has to be
// copied.
template <typename T> T* bodyOf(MsgMessageO* message, uint32_t magic) {
    auto* body = static_cast<T*>(message->body);
    return ObjCheckType(body, magic) ? body : nullptr;
}

/* send - the reply under its number, traced with its success */
void send(MsgMessageO* message, int32_t type, void* reply, int32_t success, const char* what) {
    // A failed send is traced and nothing more; the handler still finishes normally and the
    // session goes on.
    if (MsgSendReply(message, type, reply) != 1)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Warning - failed to send %s reply", what);
    else
        ModuleTrace(2, 0, TRACE_NORMAL, "Sent %s reply. Success = %s", what, success ? "TRUE" : "FALSE");
}

/* A leaf name: one path component, never "." or "..". */
bool isLeafName(const char* name) {
    // The check for null and empty comes first because strchr and strcmp need a real string.
    // "weekly" passes; "a/b", "..", "" and null do not.
    return given(name) && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// stat follows symbolic links, so a link to a directory counts as one. Any stat failure, not just
// a missing path, gives false.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* listReply - a reply of the "s;b;o;o;" kind given, its list from the routine */
template <typename Fill>
int32_t listReply(MsgMessageO* message, uint32_t magic, const char* format, int32_t type, const char* what,
                  Fill fill) {
    // The fill routine either sets object and success or sets error and returns. Nothing here sets
    // success to 0, so the failure paths rely on a new body starting that way.
    hv::ScopedObject<ReppCliObjectReplyO> reply(newBody<ReppCliObjectReplyO>(magic, format));
    if (reply.p == nullptr)
        return 0;
    // Privileges come before the fill routine looks at the request, so a caller without them gets
    // the refusal text even when the request body is also bad.
    if (allowed(&reply.p->error, message))
        fill(reply.p);
    // Sent on refusal and failure as well as on success, so the client is not left waiting for an
    // answer.
    send(message, type, reply.p, reply.p->success, what);
    return 0;
}

struct Handler {
    int32_t type;
    MsgWaitHandlerT handler;
};

// The session walks this table both to add and to remove handlers, so a new request type needs one
// row here and no change to the session code.
const Handler kHandlers[] = {
    {REPP_CLI_GET_OUTPUT_TYPES_REQUEST_MSG, RepPCliGetOutputTypes},
    {REPP_CLI_GENERATE_REPORT_REQUEST_MSG, RepPCliGenerateReport},
    {REPP_CLI_GET_TEMPLATE_REQUEST_MSG, RepPCliGetTemplate},
    {REPP_CLI_GET_CLASS_FIELDS_REQUEST_MSG, RepPCliGetClassFields},
    {REPP_CLI_GET_FIELD_TYPE_INFO_REQUEST_MSG, RepPCliGetFieldTypeInfo},
    {REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_MSG, RepPCliGetClassTemplate},
    {REPP_CLI_GET_CLASSES_REQUEST_MSG, RepPCliGetClasses},
    {REPP_CLI_GET_TEMPLATE_LIST_REQUEST_MSG, RepPCliGetTemplateList},
    {REPP_CLI_HEAD_FOOT_FIELDS_REQUEST_MSG, RepPCliHeadFootFields},
};

/* REPP_CLI_GET_TEMPLATE_CONTEXT */
struct TemplateSearch {
    int32_t found;
    // Borrowed from the request, which outlives the scan because the handler still holds the
    // message.
    const char* wanted;
    RepTemplateO* tmpl; /* one reference once found */
};

/* loadFields - the fields of the tables, in order, into the list; the failing one's text */
bool loadFields(ListO* list, const char* table) {
    // Callers load several tables into one list, so the order of the calls sets the order in which
    // the tables are read.
    return RepLoadTableFields(table, list, 0) == 1;
}

} // namespace

extern "C" {

/* RepPCliSession - one command-line session, from the proxy's channel until it goes down */
void RepPCliSession(void* object) {
    // Any failure before the handlers are registered ends the session with a trace. Later
    // problems, such as a missing auditor, let it continue.
    auto* task = static_cast<PmgrTaskExtO*>(object);
    MsgAddressO* proxy = task != nullptr ? task->requester : nullptr;
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> connect;
    // The steps short-circuit in order: a requester must exist, the ready message goes out before
    // the wait starts, and the timeout object must exist before it is passed to the wait. All
    // failures share the one trace below.
    if (proxy == nullptr || MsgSendObject(proxy, CLI_PROCESS_READY_MSG, nullptr) != 1 ||
        TimeCreateAndSetTimeout(limit.out(), kConnectSeconds, 0) != 1 ||
        MsgWaitMessageWithTimeout(connect.out(), proxy, MSG_CONNECT_MSG, limit.p) != 1 ||
        connect.p == nullptr) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "Failed to get msg channel connect msg from cli proxy");
        return;
    }
    // Held in this scope so that the channel address lasts until the session function returns,
    // after the handlers are removed.
    hv::ScopedObject<MsgAddressO> channel;
    if (MsgChannelCompleteInternal(channel.out(), connect.p, 1, 1, 1) != 1 || channel.p == nullptr) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Failed to complete msh channel");
        return;
    }
    /* the privileges of every request are asked of this machine's auditor, and a report's
     * "now" is the domain time */
    if (AudConnect(SysLocalMachineName()) != 1)
        ModuleTrace(14, 0, TRACE_ALWAYS, "Failed to connect to Auditor. Privilege checks will fail");
    // If the domain time cannot be had, the library's time is left as it was and the session still
    // runs.
    int32_t now = 0;
    if (TarnTime(&now) == 1)
        RepSetTimeNow(TimeT(now));
    ModuleTrace(12, 0, TRACE_ALWAYS, "Msg channel to proxy open. Run the session...");
    // Registered after the auditor connection and the time are set up, because the handlers depend
    // on both.
    for (const Handler& h : kHandlers)
        MsgWaitAddHandler(h.type, h.handler, nullptr);
    // The null timeout makes this wait last as long as the channel. The session spends its life
    // here, with requests going to the registered handlers meanwhile.
    hv::ScopedObject<MsgMessageO> down;
    MsgWaitMessageWithTimeout(down.out(), nullptr, MSG_CHANNEL_DOWN_MSG, nullptr);
    // Uses the same type, handler and null context as the registration, so each entry added above
    // is matched by one removal.
    for (const Handler& h : kHandlers)
        MsgWaitRemoveHandler(h.type, h.handler, nullptr);
    ModuleTrace(13, 0, TRACE_ALWAYS, "Command-line session ended");
}

/* RepPCliGetOutputTypes - 2951: every output type of the reports library */
int32_t RepPCliGetOutputTypes(MsgMessageO* message, void*) {
    return listReply(
        message, REPP_CLI_GET_OUTPUT_TYPES_REPLY_MAGIC, REPP_CLI_GET_OUTPUT_TYPES_REPLY_FORMAT,
        REPP_CLI_GET_OUTPUT_TYPES_REPLY_MSG, "get output types", [&](ReppCliObjectReplyO* reply) {
            // The request has no fields to read, so the body is fetched as void purely to check
            // its kind. Returning the void setError call leaves the lambda with success untouched,
            // a pattern the other fill routines follow.
            if (bodyOf<void>(message, REPP_CLI_GET_OUTPUT_TYPES_REQUEST_MAGIC) == nullptr)
                return setError(&reply->error, locale("Bad request object", 3009));
            ListO* types = nullptr;
            if (RepGetAvailOutputTypes(&types) != 1)
                return setError(&reply->error, locale("Internal error getting output types list", 3008));
            // The reply takes over the list here, so it is not released separately.
            reply->object = types;
            reply->success = 1;
        });
}

/* RepPCliMatchTemplateCB - stops the scan at the first template of the wanted nice name */
int32_t RepPCliMatchTemplateCB(const char* directory, const char* name, void* context) {
    // Returns 1 to go on to the next file and 0 to stop. The context must be a TemplateSearch, and
    // its tmpl is written only on a match.
    auto* search = static_cast<TemplateSearch*>(context);
    const std::string path = std::string(directory) + "/" + name;
    RepTemplateO* tmpl = nullptr;
    // One file that does not load as a template is skipped, so it cannot hide the templates after
    // it.
    if (RepTemplateAlloc(path.c_str(), &tmpl) != 1 || tmpl == nullptr) {
        ModuleTrace(20, 0, TRACE_NORMAL, "Failed to allocate template '%s'. Ignore and carry on.", name);
        return 1;
    }
    hv::PoolString nice(RepGetTemplateNiceName(tmpl, name));
    // Case is ignored, so "Daily Jobs" matches "daily jobs"; if two templates differ only in case,
    // the first one scanned wins. Null names compare as empty strings.
    if (strcasecmp(orEmpty(nice.p), orEmpty(search->wanted)) == 0) {
        search->found = 1;
        // The reference passes to the search instead of being released, and the handler later
        // moves it into the reply.
        search->tmpl = tmpl;
        return 0;
    }
    // Templates that do not match are released at once, so the scan holds no more than one at a
    // time.
    ObjRelease(&tmpl);
    return 1;
}

/* RepPCliGetTemplate - 2955: the template of a nice name */
int32_t RepPCliGetTemplate(MsgMessageO* message, void*) {
    return listReply(message, REPP_CLI_GET_TEMPLATE_REPLY_MAGIC, REPP_CLI_GET_TEMPLATE_REPLY_FORMAT,
                     REPP_CLI_GET_TEMPLATE_REPLY_MSG, "get template", [&](ReppCliObjectReplyO* reply) {
                         auto* request =
                             bodyOf<ReppCliNameRequestO>(message, REPP_CLI_GET_TEMPLATE_REQUEST_MAGIC);
                         if (request == nullptr)
                             return setError(&reply->error, locale("Bad request object", 3021));
                         // Lives on the stack and is filled in during the scan, which is finished
                         // before the result is read below.
                         TemplateSearch search{0, request->name, nullptr};
                         hv::PoolString dir;
                         if (RepPathBuild(dir.out(), "templates", (char*)nullptr) == 1)
                             DirScanDirect(dir.p, RepPCliMatchTemplateCB, &search);
                         // Only found is tested. If the templates path could not be built, the
                         // scan is skipped and the client gets the same "cannot find" reply as for
                         // an unknown name.
                         if (search.found != 1)
                             return setError(&reply->error, locale("Cannot find template with name '", 3020) +
                                                                orEmpty(request->name) + "'");
                         reply->object = search.tmpl;
                         reply->success = 1;
                     });
}

/* RepPCliGetClassFields - 2964: the fields of a class by its nice name */
int32_t RepPCliGetClassFields(MsgMessageO* message, void*) {
    return listReply(
        message, REPP_CLI_GET_CLASS_FIELDS_REPLY_MAGIC, REPP_CLI_GET_CLASS_FIELDS_REPLY_FORMAT,
        REPP_CLI_GET_CLASS_FIELDS_REPLY_MSG, "get class fields", [&](ReppCliObjectReplyO* reply) {
            auto* request = bodyOf<ReppCliNameRequestO>(message, REPP_CLI_GET_CLASS_FIELDS_REQUEST_MAGIC);
            if (request == nullptr)
                return setError(&reply->error, locale("Bad request object", 3023));
            hv::ScopedObject<RepTableO> table;
            // This routine reports success as 0, unlike the calls here that report it as 1, so
            // copying the test from a neighbouring handler would invert it.
            if (RepGetClassFields(table.out(), request->name) != 0 || table.p == nullptr)
                return setError(&reply->error, locale("Failed to get fields of class '", 3022) +
                                                   orEmpty(request->name) + "'");
            // Takes the list out of the table and leaves null behind. The scoped table is released
            // when the lambda ends, and would otherwise release the list the reply now owns.
            reply->object = std::exchange(table.p->fields, nullptr);
            reply->success = 1;
        });
}

/* RepPCliGetFieldTypeInfo - 2966: the field types of the reports library */
int32_t RepPCliGetFieldTypeInfo(MsgMessageO* message, void*) {
    return listReply(message, REPP_CLI_GET_FIELD_TYPE_INFO_REPLY_MAGIC,
                     REPP_CLI_GET_FIELD_TYPE_INFO_REPLY_FORMAT, REPP_CLI_GET_FIELD_TYPE_INFO_REPLY_MSG,
                     "get field type info", [&](ReppCliObjectReplyO* reply) {
                         ListO* types = nullptr;
                         RepGetFieldTypeInfo(&types);
                         reply->object = types;
                         reply->success = 1;
                     });
}

/* RepPCliGetClassTemplate - 2968: a class's default template, "<real name>clidefault" */
int32_t RepPCliGetClassTemplate(MsgMessageO* message, void*) {
    // Built by hand instead of through listReply because this reply carries two results, the
    // template and the class's real name.
    hv::ScopedObject<ReppCliClassTemplateReplyO> reply(newBody<ReppCliClassTemplateReplyO>(
        REPP_CLI_GET_CLASS_TEMPLATE_REPLY_MAGIC, REPP_CLI_GET_CLASS_TEMPLATE_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = bodyOf<ReppCliNameRequestO>(message, REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_MAGIC);
    hv::ScopedObject<ListO> classes;
    hv::ScopedObject<RepClassInfoO> info;
    hv::PoolString path;
    // The empty branch is deliberate: allowed has already written the refusal text. Each later
    // condition uses what the one before it produced, so the order of the chain matters, and every
    // branch falls through to the single send below.
    if (!allowed(&reply.p->error, message)) {
    } else if (request == nullptr) {
        setError(&reply.p->error, locale("Bad request object", 3027));
    } else if (RepGetAvailClasses(classes.out()) != 0 || classes.p == nullptr) {
        setError(&reply.p->error, locale("Cannot get available classes", 3028));
    } else if (RepFindClassFromNiceName(info.out(), request->name, classes.p) != 0 || info.p == nullptr) {
        // Both class lookups in this chain report success as 0, while the path build and template
        // load report it as 1.
        setError(&reply.p->error, locale("Failed to get class information from class name", 3026));
    } else if (!isLeafName(info.p->fileName) ||
               RepPathBuild(path.out(), "templates", (std::string(info.p->fileName) + "clidefault").c_str(),
                            (char*)nullptr) != 1) {
        // The file name must be a leaf name before it goes into a path: "jobs" leads to
        // "jobsclidefault" under templates, while "a/b" is refused with this same text.
        setError(&reply.p->error, locale("Failed to build path to default class template", 3025));
    } else {
        RepTemplateO* tmpl = nullptr;
        if (RepTemplateAlloc(path.p, &tmpl) != 1 || tmpl == nullptr) {
            setError(&reply.p->error, locale("Cannot load class default template", 3024));
        } else {
            // The reply takes over the template's reference.
            reply.p->tmpl = tmpl;
            // Copied because info is released when the handler returns, while the reply needs a
            // string of its own.
            reply.p->realName = StrDuplicateIntoPool(info.p->fileName, MemGetDefaultPoolId());
            reply.p->success = 1;
        }
    }
    send(message, REPP_CLI_GET_CLASS_TEMPLATE_REPLY_MSG, reply.p, reply.p->success, "get class template");
    return 0;
}

/* RepPCliGetClasses - 2970: the classes of the classes directory */
int32_t RepPCliGetClasses(MsgMessageO* message, void*) {
    return listReply(message, REPP_CLI_GET_CLASSES_REPLY_MAGIC, REPP_CLI_GET_CLASSES_REPLY_FORMAT,
                     REPP_CLI_GET_CLASSES_REPLY_MSG, "get classes", [&](ReppCliObjectReplyO* reply) {
                         ListO* classes = nullptr;
                         if (RepGetAvailClasses(&classes) != 0 || classes == nullptr) {
                             // A call can fail and still have handed back a list, so it is
                             // released here to avoid a leak.
                             ObjRelease(&classes);
                             return setError(&reply->error, locale("Cannot get available classes", 3028));
                         }
                         reply->object = classes;
                         reply->success = 1;
                     });
}

/* RepPCliGetTemplateList - 2972: every template, sorted by nice name */
int32_t RepPCliGetTemplateList(MsgMessageO* message, void*) {
    return listReply(message, REPP_CLI_GET_TEMPLATE_LIST_REPLY_MAGIC, REPP_CLI_GET_TEMPLATE_LIST_REPLY_FORMAT,
                     REPP_CLI_GET_TEMPLATE_LIST_REPLY_MSG, "get template list",
                     [&](ReppCliObjectReplyO* reply) {
                         ListO* templates = nullptr;
                         // Success is 1 here, whereas RepGetAvailClasses in the handler above uses
                         // 0.
                         if (RepPGetAvailTemplates(&templates) != 1 || templates == nullptr) {
                             ObjRelease(&templates);
                             return setError(&reply->error, locale("Cannot get template list", 3029));
                         }
                         reply->object = templates;
                         reply->success = 1;
                     });
}

/* RepPCliHeadFootFields - 2974: the fields an overall or per-report header or footer may use */
int32_t RepPCliHeadFootFields(MsgMessageO* message, void*) {
    return listReply(
        message, REPP_CLI_HEAD_FOOT_FIELDS_REPLY_MAGIC, REPP_CLI_HEAD_FOOT_FIELDS_REPLY_FORMAT,
        REPP_CLI_HEAD_FOOT_FIELDS_REPLY_MSG, "head/foot fields", [&](ReppCliObjectReplyO* reply) {
            auto* request =
                bodyOf<ReppCliHeadFootFieldsRequestO>(message, REPP_CLI_HEAD_FOOT_FIELDS_REQUEST_MAGIC);
            if (request == nullptr)
                return setError(&reply->error, locale("Bad request object", 3035));
            // Scoped so that when a later table fails to load, the fields already gathered from
            // earlier tables are released with the list.
            hv::ScopedObject<ListO> list(ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId()));
            // Pairs a table with the error to report if it fails. The same table has a different
            // message id in each set, 3031 for overall and 3033 per report, so the id also tells
            // which kind was asked for.
            struct Step {
                const char* table;
                const char* error;
                int32_t id;
            };
            const Step overall[] = {
                {"textreplace", "Cannot load basic overall header/footer fields", 3031},
                {"reppextrajob", "Cannot load plugin extra overall  header/footer fields", 3030}};
            const Step perReport[] = {
                {"textreplaceperreport", "Cannot load basic per report header/footer fields", 3034},
                {"textreplace", "Cannot load basic overall header/footer fields", 3033},
                {"reppextrareport", "Cannot load plugin extra per report header/footer fields", 3032}};
            const Step* steps = request->overall ? overall : perReport;
            // Must match the lengths of the two arrays above. A row added to either is not loaded
            // until its count here is raised.
            const size_t count = request->overall ? 2 : 3;
            // A list that could not be created is caught on the first pass and reported with the
            // first table's error text.
            for (size_t i = 0; i < count; i++)
                if (list.p == nullptr || !loadFields(list.p, steps[i].table))
                    return setError(&reply->error, locale(steps[i].error, steps[i].id));
            // take gives the list up to the reply, so the scoped holder no longer releases it on
            // return.
            reply->object = list.take();
            reply->success = 1;
        });
}

/* RepPCliInitOutputDir - the local output directory of a generate request, and its file */
int32_t RepPCliInitOutputDir(char** directory, char** file, int32_t remote, int32_t html,
                             const char* requested) {
    /* only a leaf name, whether it names an existing directory, a new one or the directory
     * made on another machine */
    if (given(requested) && !isLeafName(requested)) {
        // Refused before any directory is made, and for remote requests too, because the name is
        // later used as the directory name on the other machine.
        ModuleTrace(31, 0, TRACE_ALWAYS, "Refusing output directory name '%s' - not a leaf name", requested);
        return 0;
    }
    // For another machine the requested name is not used locally: a request for "weekly" is
    // written to a unique "clireport..." directory here and becomes "weekly" only in the transfer.
    if (remote || !given(requested)) {
        if (RepInitOutputDir(directory, file, html, "clireport", 1) != 1)
            return 0;
        ModuleTrace(30, 0, TRACE_NORMAL,
                    remote ? "Successfully made local machine temporary output dir '%s'"
                           : "Successfully made unique local machine output dir '%s'",
                    *directory);
        return 1;
    }
    // Looked up before RepInitOutputDir runs, since afterwards the directory exists either way.
    // The answer only selects the trace text; the caller makes its own check to decide on
    // clean-up.
    hv::PoolString existing;
    const bool exists =
        RepPathBuild(existing.out(), "output", requested, (char*)nullptr) == 1 && isDirectory(existing.p);
    if (RepInitOutputDir(directory, file, html, requested, 0) != 1)
        return 0;
    ModuleTrace(32, 0, TRACE_NORMAL,
                exists ? "Will output to existing local directory '%s'"
                       : "Successfully made local machine output dir '%s'",
                *directory);
    return 1;
}

/* RepPCliOutputOverallHeadFoot - the text, else the named header or footer, else nothing */
int32_t RepPCliOutputOverallHeadFoot(const char* name, const char* text, const char* directory,
                                     const char* title, int32_t html, int32_t footer, ListO* fields,
                                     RepControlO* control) {
    // Carries the title to RepPFillTitleField, which is passed as the callback that fills in
    // fields. A null title becomes an empty string.
    ReppHeadFootContextT context{orEmpty(title), nullptr};
    // Literal text wins: when both text and name are given, the name is ignored, even if writing
    // the text fails.
    if (given(text)) {
        if (RepTextToOutputFile(directory, text, html, 1, control, RepPFillTitleField, fields, &context) !=
            1) {
            ModuleTrace(40, 0, TRACE_NORMAL, "Failed to output literal text header/footer");
            return 0;
        }
        ModuleTrace(41, 0, TRACE_NORMAL, "Output literal header/footer text OK");
        return 1;
    }
    if (given(name)) {
        hv::PoolString reports;
        // A named header or footer is looked up from the reports directory, so failing to get that
        // directory counts as failing to output the name. The footer flag matters only in this
        // branch.
        if (RepGetReportsDir(reports.out()) != 1 ||
            RepPHeadFootToOutputDir(directory, name, reports.p, footer, html, 1, control, RepPFillTitleField,
                                    fields, &context) != 1) {
            ModuleTrace(42, 0, TRACE_NORMAL, "Failed to output named header/footer '%s'", name);
            return 0;
        }
        ModuleTrace(43, 0, TRACE_NORMAL, "Output named header/footer '%s' OK", name);
        return 1;
    }
    // Having neither text nor name is a success, so the caller can call this unconditionally for
    // header and footer.
    ModuleTrace(44, 0, TRACE_NORMAL, "No header/footer needs writing");
    return 1;
}

/* RepPCliGenerateReport - 2953: a report produced, output on the server and delivered */
int32_t RepPCliGenerateReport(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppCliGenerateReportReplyO> reply(newBody<ReppCliGenerateReportReplyO>(
        REPP_CLI_GENERATE_REPORT_REPLY_MAGIC, REPP_CLI_GENERATE_REPORT_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = bodyOf<ReppCliGenerateReportRequestO>(message, REPP_CLI_GENERATE_REPORT_REQUEST_MAGIC);
    // Guards against a null request because this line runs before the request is validated inside
    // run.
    auto* params = request != nullptr ? static_cast<RepParamsO*>(request->params) : nullptr;
    // Declared outside run so that the clean-up after it can still see the directory, whichever
    // step failed.
    hv::PoolString directory, file;
    bool made = false;   /* a directory this request made, removed when it fails */
    bool remote = false; /* the output goes to another machine */
    auto fail = [&](const std::string& text) { setError(&reply.p->error, text); };
    // Wrapped in a lambda so that any step can leave early through fail while the clean-up and the
    // reply below still happen.
    auto run = [&]() {
        if (!allowed(&reply.p->error, message))
            return;
        if (request == nullptr || !ObjCheckType(params, REP_PARAMS_MAGIC))
            return fail(locale("Internal error - munged request object", 3019));
        const int32_t typeId = RepParamsGetOutputType(params);
        ModuleTrace(50, 0, TRACE_NORMAL,
                    "Got a REPP_CLI_GENERATE_REPORT_REQUEST request. Going to produce the report...");
        hv::ScopedObject<RepOutputTypeInfoO> type;
        if (RepOutputTypeInfoFromID(type.out(), typeId) != 1 || type.p == nullptr)
            return fail("Unknown output type " + std::to_string(typeId));
        const bool typeHtml = type.p->id == kHtmlType;
        // Checked before production, so an impossible combination is refused without first running
        // a possibly long report.
        if (typeHtml && request->append && !request->existingHtml)
            return fail(locale("Cannot add HTML output to existing non-HTML output", 3018));
        // Existing HTML output forces HTML handling whatever the type: a non-HTML type with
        // existingHtml set gives html 1, so what is added suits the file already there.
        const int32_t html = typeHtml || request->existingHtml ? 1 : 0;
        hv::ScopedObject<RepControlO> control(RepControlAlloc(params));
        if (control.p == nullptr)
            return fail(locale("Failed to allocate report control object", 3017));
        hv::PoolString error;
        // The report is produced before any directory is made, so a failure here leaves nothing to
        // remove.
        if (RepControlProduceReport(error.out(), control.p, 0, nullptr, nullptr) != 1)
            return fail(locale("Failed when producing report: ", 3016) + orEmpty(error.p));
        ModuleTrace(51, 0, TRACE_NORMAL, "Internal production of report completed");
        remote = StrCompareNoCase(orEmpty(request->machine), SysLocalMachineName()) != 0;
        // Has to be found out before RepPCliInitOutputDir, which may create the directory. It
        // stays false for another machine, where the local directory is a new unique one.
        hv::PoolString before;
        const bool existed = !remote && given(request->directory) && isLeafName(request->directory) &&
                             RepPathBuild(before.out(), "output", request->directory, (char*)nullptr) == 1 &&
                             isDirectory(before.p);
        if (RepPCliInitOutputDir(directory.out(), file.out(), remote ? 1 : 0, html, request->directory) != 1)
            return fail(locale("Failed to initialize output directory", 3015));
        // Set only after the directory was initialised, so later failures know whether it may be
        // removed.
        made = !existed;
        // Two field lists because the scopes differ: jobFields serves the overall header and
        // footer, reportFields the report itself.
        hv::ScopedObject<ListO> jobFields(ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId()));
        hv::ScopedObject<ListO> reportFields(ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId()));
        if (jobFields.p == nullptr || reportFields.p == nullptr || !loadFields(jobFields.p, "reppextrajob") ||
            !loadFields(reportFields.p, "reppextrareport"))
            return fail(locale("Failed to load internal header/footer fields", 3014));
        // Header, report and footer are written in this order into the same output directory, so
        // the calls must not be rearranged.
        if (RepPCliOutputOverallHeadFoot(request->headerName, request->headerText, directory.p,
                                         request->overallTitle, html, 0, jobFields.p, control.p) != 1)
            return fail(locale("Failed to output overall header", 3013));
        ReppHeadFootContextT report{orEmpty(request->reportTitle), nullptr};
        hv::ScopedObject<ListO> options;
        RepParamsGetOutputOptions(control.p->params, options.out());
        hv::PoolString outputError;
        if (RepOutputReport(outputError.out(), directory.p, control.p, typeId, html, options.p,
                            RepPFillTitleField, reportFields.p, &report, nullptr, nullptr) != 1)
            return fail(locale("Failed when outputing report: ", 3012) + orEmpty(outputError.p));
        if (RepPCliOutputOverallHeadFoot(request->footerName, request->footerText, directory.p,
                                         request->overallTitle, html, 1, jobFields.p, control.p) != 1)
            return fail(locale("Failed to output overall footer", 3011));
        // Takes the last path component: "/r/output/clireport7" gives "clireport7". With no slash,
        // rfind returns npos, adding 1 wraps to 0, and the whole string is kept. A requested name
        // takes precedence over this leaf.
        const std::string local = directory.p;
        const std::string leaf = local.substr(local.rfind('/') + 1);
        const std::string name = given(request->directory) ? std::string(request->directory) : leaf;
        if (remote && RepXferOutputToMachine(directory.p, request->machine, name.c_str()) != 1) {
            ModuleTrace(52, 0, TRACE_ALWAYS, "Failed to transfer output to machine '%s'", request->machine);
            return fail(locale("Failed to transfer report to target machine", 3010));
        }
        ModuleTrace(53, 0, TRACE_NORMAL, "Successfully generated and output report");
        // The client gets the leaf name, not the full local path. For another machine it is the
        // name the directory was given there.
        reply.p->directory = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        reply.p->file = StrDuplicateIntoPool(orEmpty(file.p), MemGetDefaultPoolId());
        // Set last, after any transfer, because the clean-up below reads it to decide whether the
        // output is kept.
        reply.p->success = 1;
    };
    run();
    /* output the user already had in a directory stays; what this request made goes */
    if (directory.p != nullptr && (remote || (reply.p->success != 1 && made))) {
        // For another machine the local copy goes even after success, since it was only a staging
        // place. Locally, a failed run into an existing "weekly" leaves it alone, while a "weekly"
        // made by this request is removed.
        ModuleTrace(54, 0, TRACE_NORMAL, "Deleting local machine report output");
        RepDeleteOutputReport(directory.p);
    }
    ModuleTrace(55, 0, TRACE_NORMAL, "Sending generate report reply. Success = %s",
                reply.p->success ? "TRUE" : "FALSE");
    // Sent after the clean-up, so by the time the client reads the reply the local directory is
    // already in its final state.
    if (MsgSendReply(message, REPP_CLI_GENERATE_REPORT_REPLY_MSG, reply.p) != 1)
        ModuleTrace(56, 0, TRACE_ALWAYS, "Warning - failed to send generate report reply");
    return 0;
}

} // extern "C"
