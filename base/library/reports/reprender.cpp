/*
 * NAME
 *      reprender - the plain-text, HTML and CSV body renderers
 *
 * DESCRIPTION
 *      The three renderers share one road (the fields of the format, the empty report, the
 *      column headers, the records, the total and average rows); a Kind row holds what
 *      differs: the trace tag, the texts of the traces, which options exist and how the
 *      column headers are made. The file is opened for appending and closed on every path.
 *
 *      A CSV row is always the output type's record and field texts around the fields the
 *      format names (the field text after each field separating, as in the column headers):
 *      the format chooses the fields, never the separators, so that every row has one cell
 *      per column whatever a template written for another output type holds. An HTML body is
 *      one table of its own, rows made the same way unless the format already holds markup,
 *      so that it stands in a valid page with or without a per-report header.
 */
#include "reports/reprender.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repcalc.h"
#include "reports/repformat.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/repprod.h"
#include "reports/reputil.h"
#include "reports/repwrite.h"

namespace {

// Renders the records of a report control's class table as a body of text appended to a file. Each
// exported entry point hands its KindTexts row to render, which checks the report, resolves the
// fields of the format, opens the file, sets the output escaping and settles the row format.
// renderBody then writes either the empty report text or, in this order, the column headers, the
// records and the summary rows. Options are looked up by name through Option, and for column
// headers an absent option means something else than one set to false. Results are 1 for success
// and 0 for failure; what was written before a failure stays in the file.
enum class Kind { Plain, Html, Csv };

// The rows below are filled by position, so a new member has to be added at the same place in all
// three. openFailed is itself used as a printf format and needs exactly one %s for the path; the
// other messages are passed as arguments to "%s" and may hold any character.
struct KindTexts {
    Kind kind;
    const char* tag; /* padded to eight characters and more */
    const char* name;
    // A negative value leaves the escaping as the caller set it, see EscapingScope.
    int32_t escaping;
    const char* noFields;
    const char* openFailed;
    const char* emptyDisabled;
    const char* emptyOutput;
    const char* headersFailed;
    const char* recordsTrace;
    const char* recordsOk;
    const char* recordsFailed;
    const char* sumOk;
    const char* sumFailed;
    const char* averageOk;
    const char* averageFailed;
};

const KindTexts kPlain{Kind::Plain,
                       "REPOUTTX        ",
                       "plain text",
                       -1,
                       "Cannot build list of fields in format",
                       "Failed to open plain text report output file '%s'.",
                       "Empty plain text report. Dont output empty report text as record output disabled.",
                       "Empty plain text report. Output empty report string",
                       "Failed to output plain text column headers",
                       "Hiding normal records",
                       "Output plain text records OK.",
                       "Failed to output plain text records.",
                       "Output plaintext sum record OK.",
                       "Failed to output plaintext sum record",
                       "Output plaintext average record OK.",
                       "Failed to output plaintext average record"};

const KindTexts kHtml{Kind::Html,
                      "REPOUTHT        ",
                      "HTML",
                      REP_ESCAPE_HTML,
                      "Cannot build list of fields in format",
                      "Failed to open html text report output file '%s'.",
                      "Empty html text report. Dont output empty report text as record output disabled.",
                      "Empty HTML text report. Output empty report string",
                      "Failed to output HTML text column headers",
                      "Will output normal records",
                      "Output HTML records OK.",
                      "Failed to output HTML records.",
                      "Output HTML sum record OK.",
                      "Failed to output HTML sum record.",
                      "Output HTML average record OK.",
                      "Failed to output HTML average record"};

// The empty texts belong to steps a CSV body does not take: renderBody returns before the summary
// rows, and emptyReport does not hide an empty CSV report.
const KindTexts kCsv{Kind::Csv,
                     "RPOUTCSV        ",
                     "CSV",
                     REP_ESCAPE_CSV,
                     "Cannot build list of fields in csv format",
                     "Failed to open csv report output file '%s'.",
                     "",
                     "Empty csv report. Output empty report string",
                     "Failed to output CSV column headers",
                     "",
                     "Output CSV records OK.",
                     "Failed to output CSV records.",
                     "",
                     "",
                     "",
                     ""};

// The attribute lets the compiler check the arguments against the format, counting from 1: the
// format is parameter 4 and its values start at 5. Levels up to TRACE_NORMAL pass 1 as the
// argument after the id, the others 0. The level is tested first, so a message that is not
// admitted costs no formatting.
__attribute__((format(printf, 4, 5))) void say(const KindTexts& kind, int32_t id, int32_t level,
                                               const char* format, ...) {
    if (!HvTraceAdmits(level))
        return;
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, kind.tag, id, level <= TRACE_NORMAL ? 1 : 0, level, format, args);
    va_end(args);
}

/* One output option: absent, or its value object. */
struct Option {
    hv::ScopedObject<RepParamInstanceO> instance;
    // When options is not a list the lookup is skipped and the option counts as absent, so a
    // caller without options gets the default behaviour.
    Option(ListO* options, const char* name) {
        if (ObjCheckType(options, LIST_MAGIC))
            RepFindParamInstanceInList(instance.out(), options, name);
    }
    bool present() const { return instance.p != nullptr; }
    // Absent and false both give false here. Code that treats them differently, as the column
    // header choice does, has to ask present() first.
    bool truth() const { return present() && ObjGetBoolean(instance.p->value) != 0; }
    // The text comes from the value object that the held instance refers to, so the Option has to
    // live as long as the pointer is used. A null result can mean an absent option or a value that
    // gives no string.
    const char* text() const { return present() ? ObjGetString(instance.p->value) : nullptr; }
};

bool flag(ListO* options, const char* name) {
    return Option(options, name).truth();
}

const char* trueFalse(bool value) {
    return value ? "TRUE" : "FALSE";
}

/* Puts the process's escaping back however the renderer ends. */
struct EscapingScope {
    // The mode to put back, or -1 when nothing was changed. RepSetOutputEscaping returns the
    // former mode, which is why a single call both sets the new one and fills this.
    int32_t before;
    explicit EscapingScope(int32_t mode) : before(mode >= 0 ? RepSetOutputEscaping(mode) : -1) {}
    ~EscapingScope() {
        if (before >= 0)
            RepSetOutputEscaping(before);
    }
};

// Closes the file on each way out of render. Since render declares it before its EscapingScope,
// the escaping is put back first and the file closed after that.
struct FileScope {
    FILE* p = nullptr;
    ~FileScope() {
        if (p != nullptr)
            fclose(p);
    }
};

/* The four texts of a free header line, in the order row pre, row post, field pre, field post. */
bool freeHeaders(const KindTexts& kind, ListO* fields, FILE* file, ListO* options,
                 const char* const names[4]) {
    static const char* const missing[4] = {"Failed to get row pre text from output options",
                                           "Failed to get row post text from output options",
                                           "Failed to get field pre text from output options",
                                           "Failed to get field post text from output options"};
    const char* texts[4];
    // All four options stay held in this array until the function returns, because texts only
    // borrows their strings for the header call below. The order of names, missing and texts has
    // to agree index by index.
    Option found[4] = {{options, names[0]}, {options, names[1]}, {options, names[2]}, {options, names[3]}};
    for (int i = 0; i < 4; i++) {
        texts[i] = found[i].text();
        // Only a null text stops the header; an empty string is accepted, so an option can ask for
        // no text at that place.
        if (texts[i] == nullptr) {
            say(kind, 1, TRACE_NORMAL, "%s", missing[i]);
            return false;
        }
    }
    say(kind, 2, TRACE_LIBVERBOSE, "Output col headers with specified pre/post text");
    if (RepOutputColHeadersFree(fields, file, texts[0], texts[1], texts[2], texts[3]) != 1) {
        say(kind, 3, TRACE_NORMAL, "Failed to output column headers");
        return false;
    }
    return true;
}

// Three cases decide the header. Without the autocolumnheaders option it is written if the format
// is a single line; with the option false it is left out; with the option true it is written for a
// single line format, using the row texts of the options. Leaving the header out counts as
// success, and false is returned only for a missing text or a failed write.
bool plainHeaders(const KindTexts& kind, ListO* fields, const char* format, FILE* file, ListO* options,
                  bool variable) {
    Option automatic(options, "autocolumnheaders");
    const bool single = RepFormatIsSingleLine(format, fields) == 1;
    if (!automatic.present()) {
        if (!single) {
            say(kind, 4, TRACE_LIBVERBOSE, "Plain text report does not need column headers");
            return true;
        }
        say(kind, 5, TRACE_LIBVERBOSE, "Output column headers as format is single line");
        if (RepOutputColHeadersFixed(fields, format, file, "", "\n\n") != 1) {
            say(kind, 6, TRACE_NORMAL, "Failed to output column headers");
            return false;
        }
        return true;
    }
    // A true option does not force headers onto a format of several lines, where one header line
    // could not stand above the columns.
    if (!automatic.truth() || !single) {
        say(kind, 7, TRACE_LIBVERBOSE, "Column headers are switched off for this report");
        return true;
    }
    Option pre(options, "textheaderrowpre"), post(options, "textheaderrowpost");
    if (pre.text() == nullptr || post.text() == nullptr) {
        say(kind, 8, TRACE_NORMAL, "%s",
            pre.text() == nullptr ? "Failed to get row pre text from output options"
                                  : "Failed to get row post text from output options");
        return false;
    }
    say(kind, 9, TRACE_LIBVERBOSE, "Output column headers with specified pre/post text");
    // With variable width there are no column positions to take from the format, so the names are
    // written freely with a space as the field post text. The fixed form needs the format itself.
    if (variable) {
        if (RepOutputColHeadersFree(fields, file, pre.text(), post.text(), "", " ") != 1) {
            say(kind, 10, TRACE_NORMAL, "Failed to output variable width column headers");
            return false;
        }
    } else if (RepOutputColHeadersFixed(fields, format, file, pre.text(), post.text()) != 1) {
        say(kind, 11, TRACE_NORMAL, "Failed to output fixed width column headers");
        return false;
    }
    return true;
}

bool columnHeaders(const KindTexts& kind, ListO* fields, const char* format, FILE* file, ListO* options,
                   bool variable) {
    if (kind.kind == Kind::Plain)
        return plainHeaders(kind, fields, format, file, options, variable);
    Option automatic(options, "autocolumnheaders");
    if (!automatic.present()) {
        // For CSV the format tested here is the row built by typeRowFormat, not the text the
        // report's parameters hold. HTML without the option gets no headers, whatever its format
        // looks like.
        if (kind.kind == Kind::Csv && RepFormatIsSingleLine(format, fields) == 1) {
            say(kind, 12, TRACE_LIBVERBOSE, "Output csv col headers as format is single line");
            if (RepOutputColHeadersFree(fields, file, "", "\n", "", ",") != 1) {
                say(kind, 13, TRACE_NORMAL, "Failed to output column headers");
                return false;
            }
            return true;
        }
        say(kind, 14, TRACE_LIBVERBOSE, "%s",
            kind.kind == Kind::Html ? "HTML text report does not need column headers"
                                    : "Plain text report does not need column headers");
        return true;
    }
    // Once the option is true, HTML and CSV headers are written without a single line test, unlike
    // in plainHeaders.
    if (!automatic.truth()) {
        say(kind, 15, TRACE_LIBVERBOSE, "Column headers are switched off for this report");
        return true;
    }
    static const char* const html[4] = {"textheaderrowpre", "textheaderrowpost", "textheaderfieldpre",
                                        "textheaderfieldpost"};
    static const char* const csv[4] = {"csvheaderrowpre", "csvheaderrowpost", "csvheaderfieldpre",
                                       "csvheaderfieldpost"};
    return freeHeaders(kind, fields, file, options, kind.kind == Kind::Html ? html : csv);
}

/* summaryRow - one total or average row through its generated format */
bool summaryRow(const KindTexts& kind, const char* which, RepRecordO* row, ListO* tableFields,
                ListO* formatFields, FILE* file, ListO* options, bool fixed) {
    // The prefix makes the option names: "sum" reads sumrowpre, sumrowpost, sumfieldpre and
    // sumfieldpost. It also picks the trace texts, where anything other than "sum" is reported as
    // the average.
    const std::string prefix(which);
    Option rowPre(options, (prefix + "rowpre").c_str()), rowPost(options, (prefix + "rowpost").c_str());
    Option fieldPre(options, (prefix + "fieldpre").c_str()),
        fieldPost(options, (prefix + "fieldpost").c_str());
    hv::PoolString generated, format;
    // The field pre text may be missing and then counts as empty; the other three are required.
    // The order of the conditions matters, as the control characters are replaced in generated
    // only after RepGenFormatString has succeeded.
    if (rowPre.text() == nullptr || rowPost.text() == nullptr || fieldPost.text() == nullptr ||
        RepGenFormatString(&generated.p, rowPre.text(), rowPost.text(),
                           fieldPre.text() != nullptr ? fieldPre.text() : "", fieldPost.text(),
                           formatFields) != 1 ||
        RepReplaceControlChars(&format.p, generated.p) != 1) {
        say(kind, 16, TRACE_NORMAL, "%s",
            prefix == "sum" ? "Failed to build sum format string" : "Failed to build average format string");
        return false;
    }
    hv::ScopedObject<ListO> records;
    // The row is put in a list of one so that it passes through the same writer as the normal
    // records. A null row means that the calculation in renderBody delivered none, and it is
    // reported as a failure here. No progress callback is passed for this single row.
    if (row == nullptr || ListCreateFromPool(records.out(), REP_RECORD_MAGIC, MemGetDefaultPoolId()) != 1 ||
        ListAddLastItem(records.p, row) != 1 ||
        RepOutputRecords(records.p, tableFields, formatFields, format.p, file, 500, fixed ? 0 : 1, nullptr,
                         nullptr) != 1) {
        say(kind, 17, TRACE_NORMAL, "%s", prefix == "sum" ? kind.sumFailed : kind.averageFailed);
        return false;
    }
    say(kind, 18, TRACE_LIBVERBOSE, "%s", prefix == "sum" ? kind.sumOk : kind.averageOk);
    return true;
}

bool emptyReport(const KindTexts& kind, FILE* file, ListO* options, bool disabled) {
    // Hiding an empty report is a success with nothing written. renderBody leaves disabled false
    // for CSV, so an empty CSV report goes on to the text below.
    if (disabled && kind.kind != Kind::Csv) {
        say(kind, 19, TRACE_LIBVERBOSE, "%s", kind.emptyDisabled);
        return true;
    }
    say(kind, 20, TRACE_LIBVERBOSE, "%s", kind.emptyOutput);
    Option empty(options, "emptyreporttext");
    hv::PoolString text;
    // Unlike a hidden report, a missing emptyreporttext makes the whole rendering return 0.
    if (empty.text() == nullptr) {
        say(kind, 21, TRACE_NORMAL, "Failed to get empty report text - output nothing");
        return false;
    }
    // The length is taken after the replacement, because that can change it. A text of no
    // characters writes 0 of 0 bytes and passes as success.
    if (RepReplaceControlChars(&text.p, empty.text()) != 1 ||
        fwrite(text.p, 1, strlen(text.p), file) != strlen(text.p)) {
        say(kind, 22, TRACE_NORMAL, "Failed to write no-output string");
        return false;
    }
    say(kind, 23, TRACE_LIBVERBOSE, "Wrote no-output string for report");
    return true;
}

/* typeRowFormat - a row of the output type's texts around the fields; in CSV the field
 * post-text separates, so no cell follows the last field */
bool typeRowFormat(const KindTexts& kind, ListO* fields, std::string& out) {
    hv::ScopedObject<RepOutputTypeInfoO> type;
    // Only CSV and HTML may come here, as every kind other than CSV is given type 1.
    const int32_t id = kind.kind == Kind::Csv ? 2 : 1;
    if (RepOutputTypeInfoFromID(type.out(), id) != 1 || type.p == nullptr || type.p->recordPre == nullptr ||
        type.p->recordPost == nullptr || type.p->fieldPost == nullptr || !ObjCheckType(fields, LIST_MAGIC))
        return false;
    out = type.p->recordPre;
    // With the HTML texts "<tr>", "<td>", "</td>" and "</tr>" and the fields Name and Size, the
    // result is "<tr><td>%Name</td><td>%Size</td></tr>". With "," as the CSV field post text and
    // the other texts empty it is "%Name,%Size".
    for (ListNodeO* node = fields->first; node != nullptr; node = node->next) {
        const auto* field = static_cast<RepFieldO*>(node->item);
        if (!ObjCheckType(node->item, REP_FIELD_MAGIC) || field->name == nullptr)
            continue;
        out.append(type.p->fieldPre != nullptr ? type.p->fieldPre : "").append("%").append(field->name);
        if (kind.kind != Kind::Csv || node->next != nullptr)
            out.append(type.p->fieldPost);
    }
    // A record post text of "</tr>%\n", where the last three characters are a percent sign, a
    // backslash and the letter n, leaves the row ending in "</tr>" after the cut below. Without
    // the cut each record would be followed by two line ends.
    out.append(type.p->recordPost);
    /* the record writer ends every record with its own line feed */
    if (out.size() >= 3 && out.compare(out.size() - 3, 3, "%\\n") == 0)
        out.resize(out.size() - 3);
    return true;
}

/* writeText - a fixed text of the body, whole */
bool writeText(FILE* file, const char* text) {
    return fwrite(text, 1, strlen(text), file) == strlen(text);
}

int32_t renderBody(const KindTexts& kind, RepControlO* report, const char* format, ListO* fields, FILE* file,
                   ListO* options, RepProgressCallbackT progress, void* cookie);

int32_t render(const KindTexts& kind, RepControlO* report, const char* path, ListO* options,
               RepProgressCallbackT progress, void* cookie) {
    // The report, its class table and the path are checked before anything is opened, so a call
    // refused here creates no file.
    if (!ObjCheckType(report, REP_CONTROL_MAGIC) || !ObjCheckType(report->classTable, REP_TABLE_MAGIC) ||
        path == nullptr)
        return 0;
    RepTableO* table = report->classTable;
    const char* format = RepParamsGetFormat(report->params);
    hv::ScopedObject<ListO> fields;
    // The names in the format are matched against the fields of the class table. Any result other
    // than REP_FIELD_FOUND ends the rendering, again before the file is touched.
    if (format == nullptr || RepFieldsInString(fields.out(), format, table->fields) != REP_FIELD_FOUND) {
        say(kind, 24, TRACE_NORMAL, "%s", kind.noFields);
        return 0;
    }
    FileScope file;
    // Append mode keeps what earlier output put in the file and creates the file if it does not
    // exist. An empty report with hidden records can therefore still leave a new file of no bytes.
    file.p = fopen(path, "ab");
    if (file.p == nullptr) {
        say(kind, 25, TRACE_NORMAL, kind.openFailed, path);
        return 0;
    }
    /* CSV that lands in an HTML page is quoted as CSV and then escaped as HTML, so that what a
     * browser shows is the CSV text and no field becomes markup. */
    int32_t mode = kind.escaping;
    if (kind.kind == Kind::Csv) {
        // The setter is used to read the current mode: the first call returns it and the second
        // puts it back, so nothing has changed after the pair. This has to come before
        // EscapingScope, which would replace the mode being asked for.
        const int32_t outer = RepSetOutputEscaping(REP_ESCAPE_NONE);
        RepSetOutputEscaping(outer);
        if (outer == REP_ESCAPE_HTML)
            mode = REP_ESCAPE_CSV_IN_HTML;
    }
    // Stays in force until render returns, so headers, records, summary rows and the empty report
    // text are all written under this mode.
    EscapingScope escaping(mode);
    // Plain text keeps the report's own format, and so does HTML when a '<' occurs anywhere in it.
    // An HTML format such as "%Name %Size" has none and is replaced by a table row from
    // typeRowFormat, as a CSV format is in every case.
    std::string rowFormat = format;
    if ((kind.kind == Kind::Csv || (kind.kind == Kind::Html && strchr(format, '<') == nullptr)) &&
        !typeRowFormat(kind, fields.p, rowFormat)) {
        say(kind, 24, TRACE_NORMAL, "%s", kind.noFields);
        return 0;
    }
    if (kind.kind != Kind::Html)
        return renderBody(kind, report, rowFormat.c_str(), fields.p, file.p, options, progress, cookie);
    /* an empty report with its records hidden writes nothing, not even an empty table */
    if (RepGiveNumRecords(report) == 0 && flag(options, "disablerecordoutput"))
        return renderBody(kind, report, rowFormat.c_str(), fields.p, file.p, options, progress, cookie);
    if (!writeText(file.p, "<table border=\"1\">\n")) {
        say(kind, 25, TRACE_NORMAL, kind.openFailed, path);
        return 0;
    }
    // The closing tag is written even when the body failed, so that text appended later does not
    // land inside an open table. The result is the body's own, or 0 if the closing tag could not
    // be written.
    const int32_t body =
        renderBody(kind, report, rowFormat.c_str(), fields.p, file.p, options, progress, cookie);
    return writeText(file.p, "</table>\n") ? body : 0;
}

/* renderBody - the empty report text, or the column headers, records and summary rows */
int32_t renderBody(const KindTexts& kind, RepControlO* report, const char* format, ListO* fields, FILE* file,
                   ListO* options, RepProgressCallbackT progress, void* cookie) {
    RepTableO* table = report->classTable;
    // The option disablerecordoutput is not read for CSV, whose records are written regardless of
    // it.
    const bool disabled = kind.kind != Kind::Csv && flag(options, "disablerecordoutput");
    // Without records neither column headers nor summary rows are written, only the empty report
    // text, if any.
    if (RepGiveNumRecords(report) == 0)
        return emptyReport(kind, file, options, disabled) ? 1 : 0;

    // CSV ends inside this block: headers, then records, and no total or average row even if the
    // options ask for them. Failed headers stop it before the first record.
    if (kind.kind == Kind::Csv) {
        if (!columnHeaders(kind, fields, format, file, options, true)) {
            say(kind, 26, TRACE_NORMAL, "%s", kind.headersFailed);
            return 0;
        }
        const bool ok = RepOutputRecords(table->records, table->fields, fields, format, file, 500, 1,
                                         progress, cookie) == 1;
        say(kind, 27, ok ? TRACE_LIBVERBOSE : TRACE_NORMAL, "%s", ok ? kind.recordsOk : kind.recordsFailed);
        return ok ? 1 : 0;
    }

    const bool wantTotal = flag(options, "outputtotalrecord"),
               wantAverage = flag(options, "outputaveragerecord");
    say(kind, 28, TRACE_LIBVERBOSE, "Output total record = '%s'", trueFalse(wantTotal));
    say(kind, 29, TRACE_LIBVERBOSE, "Output average record = '%s'", trueFalse(wantAverage));
    say(kind, 30, TRACE_LIBVERBOSE, "Disable record output = '%s'", trueFalse(disabled));
    hv::ScopedObject<ListO> summaryTable, summaryFormat;
    hv::ScopedObject<RepRecordO> total, average;
    bool ok = true;
    // Two lists are needed: the one from the table's fields serves the calculation and describes
    // the summary records, the one from the format's fields says which columns a summary row
    // shows. A failure here only clears ok, so headers and records are still written and the
    // result is 0 at the end.
    if (wantTotal || wantAverage) {
        if (RepMakeSummaryFields(summaryTable.out(), table->fields) != 1 ||
            RepMakeSummaryFields(summaryFormat.out(), fields) != 1)
            ok = false;
        else
            RepCalculate(table, summaryTable.p, wantTotal, wantAverage, total.out(), average.out());
    }
    // HTML is always of variable width, since its columns come from the markup and not from
    // padding.
    const bool variable = kind.kind == Kind::Html || flag(options, "variablewidthoutput");
    if (!columnHeaders(kind, fields, format, file, options, variable)) {
        say(kind, 31, TRACE_NORMAL, "%s", kind.headersFailed);
        return 0;
    }
    // Hides only the normal records; the column headers above and the summary rows below are still
    // written.
    if (disabled) {
        say(kind, 32, TRACE_LIBVERBOSE, "Hiding normal records");
    } else {
        if (kind.kind == Kind::Html)
            say(kind, 33, TRACE_LIBVERBOSE, "%s", kind.recordsTrace);
        const bool written = RepOutputRecords(table->records, table->fields, fields, format, file, 500,
                                              variable ? 1 : 0, progress, cookie) == 1;
        say(kind, 34, written ? TRACE_LIBVERBOSE : TRACE_NORMAL, "%s",
            written ? kind.recordsOk : kind.recordsFailed);
        // Failed records do not stop the summary rows, but the failure is kept for the result.
        ok = ok && written;
    }
    // The width of summary rows goes by the kind alone: plain text rows are passed as fixed and
    // HTML rows as variable, independent of the variablewidthoutput option.
    const bool fixedRows = kind.kind == Kind::Plain;
    if (wantTotal &&
        !summaryRow(kind, "sum", total.p, summaryTable.p, summaryFormat.p, file, options, fixedRows))
        ok = false;
    if (wantAverage &&
        !summaryRow(kind, "average", average.p, summaryTable.p, summaryFormat.p, file, options, fixedRows))
        ok = false;
    return ok ? 1 : 0;
}

} // namespace

extern "C" {

// Runs under whatever output escaping the caller has set, as the plain row asks for no mode of its
// own. The progress callback and its cookie are passed on for the normal records only.
int32_t RepOutputPlainText(RepControlO* report, const char* path, ListO* options,
                           RepProgressCallbackT progress, void* cookie) {
    return render(kPlain, report, path, options, progress, cookie);
}

// Sets HTML escaping for the duration of the call and then returns to the caller's mode, so it can
// be called while another mode is in force.
int32_t RepOutputHTMLText(RepControlO* report, const char* path, ListO* options,
                          RepProgressCallbackT progress, void* cookie) {
    return render(kHtml, report, path, options, progress, cookie);
}

// The escaping in force at the call is an input: if it is REP_ESCAPE_HTML, the CSV is written for
// use inside an HTML page, otherwise as ordinary CSV.
int32_t RepOutputCSV(RepControlO* report, const char* path, ListO* options, RepProgressCallbackT progress,
                     void* cookie) {
    return render(kCsv, report, path, options, progress, cookie);
}

} // extern "C"
