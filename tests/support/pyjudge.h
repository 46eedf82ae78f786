/*
 * pyjudge - python3 as the judge of what a program wrote (test tooling only, a fixture).
 *
 * Python       runs python3 -c CODE with the arguments, the input text in HVTEST_INPUT; its
 *              standard output, status 0 expected (a failed expectation otherwise).
 * kHtmlShape   python code that prints, of the HTML file named by its argument, the number of
 *              html elements, of tables, of table rows and of rows outside any table.
 */
#ifndef HV_TESTS_SUPPORT_PYJUDGE_H
#define HV_TESTS_SUPPORT_PYJUDGE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hvtest.h"

namespace hvtest {

inline std::string Python(const std::string& code, const std::vector<std::string>& args,
                          const std::string& input = "") {
    std::vector<std::string> all = {"-c", code};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = RunProgram("/usr/bin/python3", all, {{"HVTEST_INPUT", input}});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

inline const char kHtmlShape[] = "import html.parser, sys\n"
                                 "class P(html.parser.HTMLParser):\n"
                                 "    depth = 0; tables = 0; html = 0; rows = 0; outside = 0\n"
                                 "    def handle_starttag(self, tag, attrs):\n"
                                 "        if tag == 'table': self.tables += 1; self.depth += 1\n"
                                 "        if tag == 'html': self.html += 1\n"
                                 "        if tag == 'tr':\n"
                                 "            self.rows += 1\n"
                                 "            if self.depth == 0: self.outside += 1\n"
                                 "    def handle_endtag(self, tag):\n"
                                 "        if tag == 'table': self.depth -= 1\n"
                                 "p = P(); p.feed(open(sys.argv[1]).read())\n"
                                 "print(p.html, p.tables, p.rows, p.outside)\n";

} // namespace hvtest

#endif
