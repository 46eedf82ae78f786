/*
 * NAME
 *      hvrhelp - the report tool's help pages and the lists it asks the server for
 *
 * DESCRIPTION
 *      One table names the topics; each has a page routine. Pages that need the server
 *      open their own session, ask for the lists they show and release it when they end.
 */
#include "hvrhelp.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/clisession.h"
#include "core/list.h"
#include "core/msgchannel.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "hvrcmdline.h"
#include "hvrparams.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "core/strbase.h"
#include "reports/repclass.h"
#include "reports/repfields.h"
#include "reports/repouttypes.h"
#include "reports/reputil.h"

// The code picks one help page from a table by the word after "-help" and prints it. HvrShowHelp
// finds the topic, fills a Server with the command line and calls the page routine. Static pages
// just print text. The others open a session through that Server, ask for one or two lists and
// print them as tables, stopping after an error text when a step fails. A list lives inside the
// reply message it came in, so a page keeps its replies until it has printed, and the session
// closes when the Server goes out of scope.
HV_TRACE_MODULE("HVRHELP")

namespace {

// strcmp, printf's %s and the std::string constructor must not be given null, so optional names
// from the server pass through here first.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

/* Server - the session of one help page */
struct Server {
    // HvrShowHelp copies the command line in before the page runs; open() needs it for the
    // "server" parameter and fieldsPage for the class name.
    int argc = 0;
    char** argv = nullptr;
    hv::ScopedObject<MsgAddressO> channel;

    // The channel is null when the page opened no session. Otherwise it is closed here, before the
    // destructor of the member itself runs.
    ~Server() {
        if (channel.p != nullptr)
            MsgChannelClose(&channel.p);
    }

    /* open - the page's own session with the server */
    bool open() {
        // The name comes from the "server" parameter or, without one, from the local machine if
        // that is a server. Failures here go to stderr, whereas list() prints its errors to
        // standard output as part of the page.
        hv::PoolString server;
        if (HvrLocalServer(server.out(), HvrGetParam(argc, argv, "server")) != 1) {
            fprintf(stderr, "You must specify a server for this help option\n");
            return false;
        }
        hv::PoolString error;
        // A failed open may leave no error text, so orNull stands between it and the %s.
        if (HvrOpenSession(channel.out(), error.out(), server.p) != 1) {
            fprintf(stderr, "Failed to initiate a CLI session on server '%s' - '%s'\n", server.p,
                    hv::orNull(error.p));
            return false;
        }
        return true;
    }

    /* list - one list request's LIST, or null after the page's "Error - Server" text */
    ListO* list(hv::ScopedObject<MsgMessageO>& reply, int32_t type, void* body, int32_t replyType,
                uint32_t replyMagic, const char* failed, const char* refused) {
        // The order of the two tests matters: the reply's body may be looked at only once HvrAsk
        // has returned 1. A body of another kind than replyMagic is reported like a missing
        // answer.
        if (HvrAsk(reply.out(), channel.p, type, body, replyType, HVR_REQUEST_SECONDS) != 1 ||
            !ObjCheckType(reply.p->body, replyMagic)) {
            printf("Error - Server failed to reply with %s\n", failed);
            return nullptr;
        }
        // The list replies differ in their magic but share one layout of success, object and
        // error, so after the check above a single cast serves them all.
        auto* r = static_cast<ReppCliObjectReplyO*>(reply.p->body);
        // An object that is no list is treated as a refusal even when success is 1, so callers can
        // walk the result without checking it again.
        if (r->success != 1 || !ObjCheckType(r->object, LIST_MAGIC)) {
            printf("Error - Server would not provide %s. The returned error was...\n%s\n", refused,
                   hv::orNull(r->error));
            return nullptr;
        }
        // The list still belongs to the reply. The caller must keep its ScopedObject alive for as
        // long as it uses the list or an item taken from it.
        return static_cast<ListO*>(r->object);
    }
};

/* items - the list's items of the kind */
template <typename T> std::vector<T*> items(ListO* list, uint32_t magic) {
    // The vector holds borrowed pointers into the list. A null list gives an empty vector, and
    // items of another kind are passed over without a message, so the casts are sound for what is
    // returned.
    std::vector<T*> out;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, magic))
            out.push_back(static_cast<T*>(node->item));
    return out;
}

/* typeName - a field type's name from the field types list, or " Unknown" */
std::string typeName(ListO* types, int32_t id) {
    // The first entry with the id and a short name wins. The blank in front of the name separates
    // the columns, because HvrPrintTable puts none between them.
    for (RepFieldTypeInfoO* t : items<RepFieldTypeInfoO>(types, REP_FIELD_TYPE_INFO_MAGIC))
        if (t->type == id && t->shortName != nullptr)
            return std::string(" ") + t->shortName;
    return " Unknown";
}

/* fieldTable - the fields sorted by real name, with their names, types and descriptions */
void fieldTable(ListO* fields, ListO* types) {
    std::vector<RepFieldO*> sorted = items<RepFieldO>(fields, REP_FIELD_MAGIC);
    // strcmp orders by byte value, so capitals come before small letters. The stable sort leaves
    // fields with equal names in the server's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](RepFieldO* a, RepFieldO* b) {
        return strcmp(orEmpty(a->name), orEmpty(b->name)) < 0;
    });
    printf("There are %ld fields...\n\n", long(sorted.size()));
    // Headings are an ordinary first row and so count towards the column widths. From the second
    // column on, cells start with the separating blank.
    std::vector<std::vector<std::string>> rows = {{"Real Name", " Field Name", " Data type", " Description"}};
    for (RepFieldO* f : sorted)
        rows.push_back({orEmpty(f->name), std::string(" ") + orEmpty(f->niceName), typeName(types, f->type),
                        std::string(" ") + (f->description != nullptr ? f->description : "(null)")});
    HvrPrintTable(rows);
}

/* fieldTypes - the server's field types list */
ListO* fieldTypes(Server& s, hv::ScopedObject<MsgMessageO>& reply) {
    // This request needs no body, hence the null. The reply is the caller's, so the list outlives
    // this function.
    return s.list(reply, REPP_CLI_GET_FIELD_TYPE_INFO_REQUEST_MSG, nullptr,
                  REPP_CLI_GET_FIELD_TYPE_INFO_REPLY_MSG, REPP_CLI_GET_FIELD_TYPE_INFO_REPLY_MAGIC,
                  "list of field types", "a field types list");
}

/* outputTypes - the server's output types list */
ListO* outputTypes(Server& s, hv::ScopedObject<MsgMessageO>& reply) {
    // The output types request carries a body with a single pointer, which stays as HvrNewBody
    // leaves it. The struct has to agree with the request's format.
    struct Reserved {
        void* reserved;
    };
    Reserved* body = HvrNewBody<Reserved>(REPP_CLI_GET_OUTPUT_TYPES_REQUEST_MAGIC,
                                          REPP_CLI_GET_OUTPUT_TYPES_REQUEST_FORMAT);
    ListO* list =
        s.list(reply, REPP_CLI_GET_OUTPUT_TYPES_REQUEST_MSG, body, REPP_CLI_GET_OUTPUT_TYPES_REPLY_MSG,
               REPP_CLI_GET_OUTPUT_TYPES_REPLY_MAGIC, "list of output types", "an output types list");
    // The request can go before its list is used, because the list belongs to the reply and not to
    // the body.
    ObjRelease(&body);
    return list;
}

const char kExamples[] = "e.g. hvreport -class \"<classname>\"\n"
                         "e.g. hvreport -templatename <name of template on server>\n"
                         "e.g. hvreport -templatefile <path to local template file>\n\n";

/* general - topic 0, the short syntax page */
void general(Server&) {
    // This page needs no session, so a bare "hvreport" works on a machine that has no server to
    // ask.
    printf("Syntax: hvreport [appendoutput] -param1 value1 -param2 value2 ...\n");
    printf("%s", kExamples);
    printf("Type hvreport -help for more information\n");
}

/* longHelp - topic 1, every parameter by group */
void longHelp(Server&) {
    printf("Syntax: hvreport [-appendoutput] -param1 value1 -param2 value2 ...\n\n");
    printf("All parameters may be given on the command line. Those that are shared with the\n"
           "reports system (class, format, sort, include, exclude, the header and footer\n"
           "parameters and the options of the output type) may also be given in a template\n"
           "file. The parameters that belong to hvreport alone are outputdir, appendoutput,\n"
           "title and the overall header and footer parameters.\n\n");
    printf("The minimum is a class, and a server when the local machine is not a server. The\n"
           "class's default template then supplies every other default.\n\n");
    // The examples go through "%s" as data, so a percent sign added to them later would not be
    // taken for a conversion.
    printf("%s", kExamples);
    printf("Basic report parameters:\n    server, class\n\n");
    printf("Choosing a template file parameters:\n    templatefile, templatename\n\n");
    printf("Report content parameters:\n    format, sort, include, exclude\n\n");
    printf("Header and footer parameters:\n"
           "    headername, headerfile, headertext, footername, footerfile, footertext,\n"
           "    overallheadername, overallheaderfile, overallheadertext,\n"
           "    overallfootername, overallfooterfile, overallfootertext, title\n\n");
    printf("Output parameters:\n    outputtype, outputdir, appendoutput, and the options of the output "
           "type\n\n");
    printf("Type hvreport -help [parameter name] for help on a parameter\n");
    printf("Type hvreport -help class for a list of the classes on the server\n");
    printf("Type hvreport -help templates for a list of the templates on the server\n");
    printf("Type hvreport -help fields \"classname\" for a list of the fields of a class\n");
}

/* serverPage - topic 3, the server and its default */
void serverPage(Server&) {
    printf("server: the server that produces the report.\n\n"
           "The report's records are gathered and the report is produced on this server; the\n"
           "output comes back to the local machine. When no server is given, the local\n"
           "machine is used when it is a server; otherwise a server must be given.\n");
}

/* templateFilePage - topics 5 and 6, template files and stored templates */
void templateFilePage(Server&) {
    // The text is itself a printf format, so percent signs and backslashes are doubled. The source
    // %%FORMAT \"%%NAME, %%ID%%\\n\" prints as %FORMAT "%NAME, %ID%\n", with the backslash and the
    // n visible.
    printf("templatefile, templatename: a template file holds any of the parameters that can be\n"
           "given on the command line, each written as a percent sign and the upper-case name\n"
           "followed by the value in double quotes, for example\n\n"
           "    %%CLASS \"<classname>\"\n    %%FORMAT \"%%NAME, %%ID%%\\n\"\n    %%SORT \"%%ID+\"\n\n"
           "The report components saved by the GUI are template files in the templates\n"
           "directory of the reports directory. A template must give at least the class and the\n"
           "output type (%%OUTPUTTYPE); textual reports also need a format.\n\n"
           "templatefile takes the path of a template file on the local machine; templatename\n"
           "takes the name of a template on the server.\n");
}

/* classPage - topic 4, the server's classes */
void classPage(Server& s) {
    if (!s.open())
        return;
    hv::ScopedObject<MsgMessageO> reply;
    // The request has no body, and the reply is declared in the page so that the classes stay
    // valid through the loop.
    ListO* classes = s.list(reply, REPP_CLI_GET_CLASSES_REQUEST_MSG, nullptr, REPP_CLI_GET_CLASSES_REPLY_MSG,
                            REPP_CLI_GET_CLASSES_REPLY_MAGIC, "list of classes", "a classes list");
    if (classes == nullptr)
        return;
    printf("A class must be specified whenever hvreport is run. The selected server\n");
    printf("has the following classes available:\n\n");
    for (ListNodeO* node = classes->first; node != nullptr; node = node->next) {
        // An entry may be a class description or a plain string, and the list may mix them. The
        // cast comes before the check, but c is read only after ObjCheckType has confirmed its
        // kind; other entries print nothing. The order is the server's.
        if (auto* c = static_cast<RepClassInfoO*>(node->item); ObjCheckType(c, REP_CLASS_INFO_MAGIC))
            printf("%s\n", orEmpty(c->niceName));
        else if (ObjCheckType(node->item, OBJ_STRING_MAGIC))
            printf("%s\n", orEmpty(ObjGetString(static_cast<ObjStringO*>(node->item))));
    }
}

/* fieldsPage - topic 2, the field table of the class that is the fourth word */
void fieldsPage(Server& s) {
    // The class name is taken by position: in "hvreport -help fields disks" it is argv[3], which
    // exists when argc is at least 4. The test comes before open(), so a missing name costs no
    // session.
    if (s.argc < 4 || s.argv[3] == nullptr) {
        fprintf(stderr, "No class name given to list fields for\n");
        return;
    }
    if (!s.open())
        return;
    auto* request = HvrNewBody<ReppCliNameRequestO>(REPP_CLI_GET_CLASS_FIELDS_REQUEST_MAGIC,
                                                    REPP_CLI_GET_CLASS_FIELDS_REQUEST_FORMAT);
    if (request == nullptr)
        return;
    // The request gets a pool copy of the name instead of pointing into the command line.
    request->name = StrDuplicateIntoPool(s.argv[3], MemGetDefaultPoolId());
    // Two replies are needed because both lists are in use at once when the table is built: the
    // fields come from one, the names of their types from the other.
    hv::ScopedObject<MsgMessageO> fieldsReply, typesReply;
    ListO* fields = s.list(fieldsReply, REPP_CLI_GET_CLASS_FIELDS_REQUEST_MSG, request,
                           REPP_CLI_GET_CLASS_FIELDS_REPLY_MSG, REPP_CLI_GET_CLASS_FIELDS_REPLY_MAGIC,
                           "list of fields", "a fields list");
    ObjRelease(&request);
    // The types are asked for only when the fields arrived, so a failure prints one error text
    // rather than two.
    ListO* types = fields != nullptr ? fieldTypes(s, typesReply) : nullptr;
    if (types != nullptr)
        fieldTable(fields, types);
}

/* templatesPage - topic 7, the server's templates with their classes and output types */
void templatesPage(Server& s) {
    if (!s.open())
        return;
    hv::ScopedObject<MsgMessageO> listReply, typesReply;
    ListO* templates = s.list(listReply, REPP_CLI_GET_TEMPLATE_LIST_REQUEST_MSG, nullptr,
                              REPP_CLI_GET_TEMPLATE_LIST_REPLY_MSG, REPP_CLI_GET_TEMPLATE_LIST_REPLY_MAGIC,
                              "list of templates", "a templates list");
    // The same chain as on the fields page: a null from either request ends the page before its
    // heading is printed, and list() has already said why.
    ListO* types = templates != nullptr ? outputTypes(s, typesReply) : nullptr;
    if (types == nullptr)
        return;
    printf("The following templates are defined on the specified server\n\n");
    std::vector<std::vector<std::string>> rows = {{"Template name", " Class", " Output type"}};
    for (ReppTemplateInfoO* t : items<ReppTemplateInfoO>(templates, REPP_TEMPLATE_INFO_MAGIC)) {
        // The text stays " Unknown" when the server's list has no output type with the template's
        // id.
        std::string type = " Unknown";
        // The template's output type id is held in its member unused, and it is matched against
        // the ids of the output types list. The display name replaces the id in the table.
        for (RepOutputTypeInfoO* o : items<RepOutputTypeInfoO>(types, REP_OUTPUT_TYPE_INFO_MAGIC))
            if (o->id == t->unused)
                type = std::string(" ") + orEmpty(o->displayName);
        // The nice name is preferred and the plain name stands in when there is none; with neither
        // the cell is empty.
        rows.push_back({orEmpty(t->niceName != nullptr ? t->niceName : t->name),
                        std::string(" ") + orEmpty(t->className), type});
    }
    HvrPrintTable(rows);
}

/* filterPage - topics 8 and 9, the filter syntax */
void filterPage(Server&) {
    // As a printf format without arguments this text needs its percent signs doubled: %%ID = 23 is
    // shown as %ID = 23.
    printf("include, exclude: filters that choose the records of the report. include keeps the\n"
           "records that match, exclude drops them.\n\n"
           "A filter compares a field with a constant: a field name after a percent sign, an\n"
           "operator and a constant, for example\n\n    %%ID = 23\n\n"
           "The operators are > >= < <= = !=. Comparisons are joined with AND and OR, and\n"
           "brackets group them.\n\n"
           "Constants by field data type:\n"
           "    string        text in double quotes\n"
           "    integer       a decimal number\n"
           "    large integer a decimal number\n"
           "    time          a date and time, or now-nn with a unit\n"
           "    systime       a date and time, or now-nn with a unit\n"
           "    timepassed    a number of seconds\n"
           "    date          a date, or now-nn with a unit\n"
           "    boolean       TRUE or FALSE\n"
           "    hdwmycount    a number followed by H, D, W, M or Y\n"
           "    daysinweek    the days of the week\n"
           "    daysinmonth   the days of the month\n"
           "    weeksinmonth  the weeks of the month\n"
           "    selectiontree, pluginscreen and unique fields have no constants\n\n"
           "For times and dates \"now-nn\" counts back from now in the units YE MO WE DA HO MI SE\n"
           "(years, months, weeks, days, hours, minutes, seconds), for example now-2DA.\n");
}

/* formatPage - topic 10, the format string */
void formatPage(Server&) {
    // The doubling matters most here, since the page explains percent signs: %%TITLE::20 prints as
    // %TITLE::20, and %%\\n prints as a percent sign, a backslash and the letter n.
    printf("format: the format string of the report: text mixed with control expressions.\n\n"
           "A control expression is a percent sign followed by a field name, for example %%TITLE.\n"
           "A width is given by two colons and a number: %%TITLE::20 shows 20 characters of the\n"
           "field (widths are ignored for HTML). Two percent signs give one percent sign, and a\n"
           "percent sign, a backslash and the letter n (%%\\n) give a new line.\n");
}

/* sortPage - topic 11, the sort specification */
void sortPage(Server&) {
    printf("sort: the order of the report's records: a field name after a percent sign, followed\n"
           "by + for ascending or - for descending order, for example %%ID+ or %%TITLE-. Several\n"
           "are joined by blanks (%%ID+ %%TITLE-); any field of the class may be used.\n");
}

/* headFootPage - the per-report (12 to 17) or overall (18 to 23) header and footer fields */
void headFootPage(Server& s, bool overall) {
    if (!s.open())
        return;
    auto* request = HvrNewBody<ReppCliHeadFootFieldsRequestO>(REPP_CLI_HEAD_FOOT_FIELDS_REQUEST_MAGIC,
                                                              REPP_CLI_HEAD_FOOT_FIELDS_REQUEST_FORMAT);
    if (request == nullptr)
        return;
    // This flag selects which of the two field sets the server returns; the request is otherwise
    // the same for the twelve header and footer topics.
    request->overall = overall ? 1 : 0;
    hv::ScopedObject<MsgMessageO> fieldsReply, typesReply;
    ListO* fields = s.list(fieldsReply, REPP_CLI_HEAD_FOOT_FIELDS_REQUEST_MSG, request,
                           REPP_CLI_HEAD_FOOT_FIELDS_REPLY_MSG, REPP_CLI_HEAD_FOOT_FIELDS_REPLY_MAGIC,
                           "list of header/footer fields", "a header/footer fields list");
    ObjRelease(&request);
    ListO* types = fields != nullptr ? fieldTypes(s, typesReply) : nullptr;
    // Nothing of the page is printed until both lists are there, so an error text does not end up
    // below a heading that promises fields.
    if (types == nullptr)
        return;
    if (overall)
        printf("The overall header and footer are output once, before and after a group of reports.\n"
               "They may use the following fields:\n\n");
    else
        printf("The header and footer of a report are output before and after its records.\n"
               "They may use the following fields:\n\n");
    fieldTable(fields, types);
    // The prefix turns the per-report parameter names into the overall ones: "headerfile" becomes
    // "overallheaderfile". The text below uses it six times and needs the same number of
    // arguments.
    const char* prefix = overall ? "overall" : "";
    printf("\n%sheaderfile and %sfooterfile take a file on the local machine that holds the text.\n"
           "%sheadername and %sfootername take the name of a header or footer stored in the headers\n"
           "and footers directories of the server's reports directory.\n"
           "%sheadertext and %sfootertext take the text itself.\n",
           prefix, prefix, prefix, prefix, prefix, prefix);
    if (overall)
        printf("Without any of them the overall header and footer named \"Default\" are used. The\n"
               "%%TITLE field of the overall header and footer is the title parameter.\n");
    else
        printf("The overall header and footer of a group of reports are given by the overallheader\n"
               "and overallfooter parameters.\n");
}

/* outputTypePage - topic 24, the output types and their options */
void outputTypePage(Server& s) {
    if (!s.open())
        return;
    hv::ScopedObject<MsgMessageO> typesReply, fieldsReply;
    ListO* types = outputTypes(s, typesReply);
    // The option tables show data types by name, so the field types list is needed as well as the
    // output types. It is asked for only if the first request succeeded, and a null therefore
    // covers a failure of either.
    ListO* fieldKinds = types != nullptr ? fieldTypes(s, fieldsReply) : nullptr;
    if (fieldKinds == nullptr)
        return;
    printf("outputtype: the output type id decides how the report is written: the header and\n"
           "footer named \"Default\" of its kind are used, field widths are kept for plain text\n"
           "and ignored for HTML, and the output is an .html or a .txt file.\n");
    for (RepOutputTypeInfoO* t : items<RepOutputTypeInfoO>(types, REP_OUTPUT_TYPE_INFO_MAGIC)) {
        // The id is printed beside the name because it is the value that the outputtype parameter
        // takes. The cast makes it match %ld.
        printf("\n\n%s (%ld)\n\n", orEmpty(t->displayName), long(t->id));
        printf("Output options for type:\n\n");
        std::vector<std::vector<std::string>> rows = {{"Name", " Data type", " Description"}};
        // An output type without options may have a null list; items() then gives nothing and the
        // table is its heading row alone. The types of options use the same ids as the types of
        // fields.
        for (RepParamO* p : items<RepParamO>(t->options, REP_PARAM_MAGIC))
            rows.push_back({orEmpty(p->name), typeName(fieldKinds, p->type),
                            std::string(" ") + (p->description != nullptr ? p->description : "(null)")});
        HvrPrintTable(rows);
    }
}

/* outputDirPage - topic 25, the output directory */
void outputDirPage(Server&) {
    printf("outputdir: the report goes to standard output unless an output directory is named.\n"
           "Then a directory of that name is made in the output directory of the local reports\n"
           "directory; it holds output.html or output.txt, and for HTML the images of the\n"
           "headers and footers.\n");
}

/* appendPage - topic 26, appending to earlier output */
void appendPage(Server&) {
    printf("appendoutput: only with outputdir. Without it, earlier output in the directory is\n"
           "replaced; with it, the report is appended to the output already there. Plain text\n"
           "may be appended to HTML, but HTML may not be appended to plain text.\n");
}

/* titlePage - topic 27, the overall title */
void titlePage(Server&) {
    printf("title: the title used for the %%TITLE field of the overall headers and footers; the\n"
           "default is \"CLI Report\". The headers and footers of each report use the template\n"
           "or class name instead.\n");
}

// The name is the word that follows "-help", and page is called with the Server that HvrShowHelp
// prepared.
struct Topic {
    const char* name;
    void (*page)(Server&);
};

/* perReport, overallPage - the two kinds of header and footer page */
void perReport(Server& s) {
    // A Topic's page takes nothing but the Server, so the choice between the per-report and the
    // overall text is fixed in these two small wrappers.
    headFootPage(s, false);
}
void overallPage(Server& s) {
    headFootPage(s, true);
}

// The position in the table is the topic number. HvrShowHelp uses 0 and 1 directly, for a bare
// command line and as the fallback, so "general" and "help" must stay first. Several names may
// share a page, as templatefile and templatename do.
const Topic kTopics[] = {
    {"general", general},
    {"help", longHelp},
    {"fields", fieldsPage},
    {"server", serverPage},
    {"class", classPage},
    {"templatefile", templateFilePage},
    {"templatename", templateFilePage},
    {"templates", templatesPage},
    {"include", filterPage},
    {"exclude", filterPage},
    {"format", formatPage},
    {"sort", sortPage},
    {"headername", perReport},
    {"headerfile", perReport},
    {"headertext", perReport},
    {"footername", perReport},
    {"footerfile", perReport},
    {"footertext", perReport},
    {"overallheadername", overallPage},
    {"overallheaderfile", overallPage},
    {"overallheadertext", overallPage},
    {"overallfootername", overallPage},
    {"overallfooterfile", overallPage},
    {"overallfootertext", overallPage},
    {"outputtype", outputTypePage},
    {"outputdir", outputDirPage},
    {"appendoutput", appendPage},
    {"title", titlePage},
};

} // namespace

/* HvrPrintTable - rows padded column by column to their widest entry */
void HvrPrintTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); i++) {
            // Rows may differ in length. The index grows by one at a time, so adding a single
            // width is enough to make widths[i] valid.
            if (widths.size() <= i)
                widths.push_back(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    // Printing needs a second pass because a width is known only after the last row. The rows
    // {"ID", " Type"} and {"NAME", " x"} give widths 4 and 5, so the first line is "ID   Type" and
    // the second ends in three blanks. The widths are at least as large as the cells, so the
    // subtraction cannot wrap below zero. Sizes count bytes.
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); i++)
            line += row[i] + std::string(widths[i] - row[i].size(), ' ');
        printf("%s\n", line.c_str());
    }
}

/* HvrShowHelp - the banner and the page of the topic; the tool's status */
int32_t HvrShowHelp(int argc, char** argv) {
    printf("hvreport - %s\n\n", CliGetCopyrightMessage());
    // Topic 1, the long help, is the fallback: it remains when "-help" is absent, is the last
    // word, or is followed by a word that names no topic.
    size_t topic = 1;
    if (argc < 2) {
        topic = 0;
    } else {
        for (int i = 1; i < argc; i++)
            if (strcmp(argv[i], "-help") == 0) {
                // The word is null when "-help" stands last, and the search below is then skipped.
                // For "-help sort" the search ends with topic 11; for "-help -server x" nothing
                // matches and the long help is shown.
                const char* word = i + 1 < argc ? argv[i + 1] : nullptr;
                for (size_t t = 0; word != nullptr && t < sizeof kTopics / sizeof kTopics[0]; t++)
                    if (strcmp(kTopics[t].name, word) == 0)
                        topic = t;
                // The first "-help" decides; later ones are not looked at.
                break;
            }
    }
    ModuleTrace(1, 0, TRACE_NORMAL, "Help topic %ld (%s)", long(topic), kTopics[topic].name);
    // The session belongs to this local object, so it is closed when the function returns, after
    // the page has been flushed.
    Server s;
    s.argc = argc;
    s.argv = argv;
    kTopics[topic].page(s);
    fflush(stdout);
    // The status is 1 whatever the page did: a missing server or a refused list is reported in
    // text and not through the result.
    return 1;
}
