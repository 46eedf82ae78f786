/* The installation step's lines on a fresh home: every method it adds, in the order of its table
   (the view and tree tests both expect them). */
#ifndef HV_PACKAGINGUTILS_TESTS_PITUPDATE_FRESHINSTALL_H
#define HV_PACKAGINGUTILS_TESTS_PITUPDATE_FRESHINSTALL_H

#include <string>
#include <vector>

inline constexpr const char kFreshInstallOutput[] =
    "Added the default method of view 1000006 (Schedule Manager action 3)\n"
    "Added the default method of view 1000008 (Schedule Manager action 1)\n"
    "Added the default method of tree 1000000 node 1 (Core Plugin action 3)\n"
    "Added the default method of tree 1000000 node 2 (Core Plugin action 7)\n"
    "Added the default method of tree 1000004 node 1 (Media Manager action 7)\n"
    "Added the default method of tree 1000022 node 1 (Media Manager action 7)\n"
    "Added the default method of tree 1000005 node 1 (Media Manager action 1)\n"
    "Added the default method of tree 1000013 node 1 (Media Manager action 21)\n"
    "Added the default method of tree 1000020 node 1 (Media Manager action 50)\n"
    "Added the default method of view 1000036 (Schedule Manager action 11)\n"
    "Added the default method of view 1000037 (Schedule Manager action 11)\n"
    "Added the default method of view 1000038 (Schedule Manager action 11)\n"
    "Added the default method of view 1000051 (Schedule Manager action 3)\n"
    "Added the default method of tree 1000001 node 1 (Media Manager action 30)\n"
    "Added the default method of tree 1000001 node 2 (Media Manager action 30)\n"
    "Added the default method of tree 1000001 node 3 (Media Manager action 30)\n"
    "Added the default method of tree 1000001 node 1008002 (Media Manager action 30)\n"
    "Added the default method of tree 1000001 node 1008003 (Media Manager action 30)\n"
    "Added the default method of tree 1000001 node 1008001 (Database Browser action 5)\n"
    "Added the method \"Search\" of tree 1000001 node 2 (GUI action 18)\n"
    "Added the method \"Search\" of tree 1000001 node 3 (GUI action 18)\n"
    "Added the method \"Search\" of tree 1000001 node 1008002 (GUI action 18)\n"
    "Added the method \"Search\" of tree 1000001 node 1008003 (GUI action 18)\n"
    "Added the method \"Search\" of tree 1000001 node 1008001 (GUI action 18)\n"
    "Added the default method of tree 1000017 node 1 (Core Plugin action 3)\n"
    "Added the default method of view 1000052 (Schedule Manager action 1)\n"
    "Added the default method of view 1000054 (Schedule Manager action 3)\n"
    "Added the default method of tree 1000041 node 1 (Reports Producer action 16)\n"
    "Added the default method of tree 1000041 node 1050001 (GUI action 34)\n"
    "Added the method \"Edit\" of tree 1000041 node 1050001 (GUI action 48)\n"
    "Added the default method of tree 1000042 node 1 (Reports Producer action 14)\n"
    "Added the default method of tree 1000042 node 1050011 (Reports Producer action 17)\n"
    "Added the default method of tree 1000042 node 1050001 (GUI action 34)\n"
    "Added the method \"Edit\" of tree 1000042 node 1050001 (GUI action 48)\n"
    "Added the default method of tree 1000043 node 1 (Reports Producer action 15)\n"
    "Added the default method of tree 1000043 node 1050012 (Reports Producer action 18)\n"
    "Added the default method of tree 1000043 node 1050001 (GUI action 34)\n"
    "Added the method \"Edit\" of tree 1000043 node 1050001 (GUI action 48)\n"
    "Added the default method of tree 1000044 node 1 (Reports Producer action 14)\n"
    "Added the default method of tree 1000044 node 1050011 (Reports Producer action 32)\n"
    "Added the default method of tree 1000044 node 1050001 (Reports Producer action 35)\n"
    "Added the default method of tree 1000044 node 1050002 (GUI action 43)\n"
    "Added the default method of tree 1000045 node 1 (Reports Producer action 31)\n"
    "Added the default method of tree 1000045 node 1050020 (Reports Producer action 34)\n"
    "Added the default method of tree 1000045 node 1050002 (GUI action 43)\n"
    "Added the default method of tree 1000046 node 1 (Reports Producer action 15)\n"
    "Added the default method of tree 1000046 node 1050012 (Reports Producer action 33)\n"
    "Added the default method of tree 1000046 node 1050001 (Reports Producer action 35)\n"
    "Added the default method of tree 1000046 node 1050002 (GUI action 43)\n"
    "Added the default method of tree 1000047 node 1 (Reports Producer action 37)\n"
    "Added the default method of tree 1000047 node 1050002 (GUI action 43)\n"
    "Added the default method of tree 1000048 node 1 (Reports Producer action 41)\n"
    "Added the default method of tree 1000048 node 1050025 (Reports Producer action 39)\n"
    "Added the default method of tree 1000049 node 1 (Reports Producer action 42)\n"
    "Added the default method of tree 1000049 node 1050026 (Reports Producer action 40)\n"
    "Added the default method of tree 1000050 node 1 (Reports Producer action 38)\n"
    "Added the default method of tree 1000048 node 1050019 (Reports Producer action 43)\n"
    "Added the method \"Choose its components\" of tree 1000048 node 1050019 (GUI action 44)\n"
    "Added the method \"Choose everything\" of tree 1000048 node 1050019 (GUI action 45)\n"
    "Added the default method of tree 1000048 node 1050002 (GUI action 43)\n"
    "Added the default method of tree 1000049 node 1050019 (Reports Producer action 43)\n"
    "Added the method \"Choose its components\" of tree 1000049 node 1050019 (GUI action 44)\n"
    "Added the method \"Choose everything\" of tree 1000049 node 1050019 (GUI action 45)\n"
    "Added the default method of tree 1000049 node 1050002 (GUI action 43)\n"
    "Added the default method of tree 1000050 node 1050019 (Reports Producer action 43)\n"
    "Added the method \"Choose its components\" of tree 1000050 node 1050019 (GUI action 44)\n"
    "Added the method \"Choose everything\" of tree 1000050 node 1050019 (GUI action 45)\n"
    "Added the default method of tree 1000050 node 1050002 (GUI action 43)\n"
    "Added the default method of tree 1000034 node 1 (Reports Producer action 19)\n"
    "Added the default method of tree 1000035 node 1 (Reports Producer action 20)\n"
    "Added the method \"Abort\" of view 1000006 status 2 (Schedule Manager action 5)\n"
    "Added the method \"Progress\" of view 1000006 status 2 (GUI action 16)\n"
    "Added the method \"Hold\" of view 1000006 status 1 (Schedule Manager action 7)\n"
    "Added the method \"Release\" of view 1000006 status 4 (Schedule Manager action 8)\n"
    "Added the method \"Resume\" of view 1000006 status 5 (Schedule Manager action 10)\n"
    "Added the method \"Run Now\" of view 1000006 (Schedule Manager action 9)\n"
    "Added the method \"Delete Scheduled Phase\" of view 1000006 status 1 (Schedule Manager action 6)\n"
    "Added the method \"Delete Scheduled Phase\" of view 1000006 status 4 (Schedule Manager action 6)\n"
    "Added the method \"Log\" of view 1000006 status 2 (GUI action 20)\n"
    "Added the method \"Log\" of view 1000006 status 3 (GUI action 20)\n"
    "Added the method \"Log\" of view 1000006 status 5 (GUI action 20)\n"
    "Added the method \"Log\" of view 1000006 status 1 (GUI action 11)\n"
    "Added the method \"Log\" of view 1000006 status 4 (GUI action 11)\n"
    "Added the method \"Edit\" of tree 1000006 node 1007001 (GUI action 8)\n"
    "Added the method \"Edit\" of tree 1000006 node 1007002 (GUI action 9)\n"
    "Added the method \"Run Now\" of view 1000008 (Schedule Manager action 9)\n"
    "Added the method \"Edit\" of tree 1000008 node 1007001 (GUI action 8)\n"
    "Added the method \"Edit\" of tree 1000008 node 1007002 (GUI action 9)\n"
    "Added the method \"Log\" of view 1000008 (GUI action 11)\n"
    "Added the method \"Delete\" of view 1000008 (Schedule Manager action 4)\n"
    "Added the default method of tree 1000020 node 1005210 (Media Manager action 55)\n"
    "Added the default method of tree 1000020 node 1005211 (Media Manager action 55)\n"
    "Added the default method of tree 1000020 node 1005220 (Media Manager action 55)\n"
    "Added the default method of tree 1000020 node 1005230 (Media Manager action 55)\n"
    "Added the default method of tree 1000020 node 1005401 (Media Manager action 57)\n"
    "Added the method \"Details\" of tree 1000020 node 1005210 (Media Manager action 51)\n"
    "Added the method \"Details\" of tree 1000020 node 1005211 (Media Manager action 51)\n"
    "Added the method \"Details\" of tree 1000020 node 1005220 (Media Manager action 51)\n"
    "Added the method \"Details\" of tree 1000020 node 1005230 (Media Manager action 51)\n"
    "Added the method \"Label\" of tree 1000020 node 1005210 (Media Manager action 18)\n"
    "Added the method \"Label\" of tree 1000020 node 1005211 (Media Manager action 18)\n"
    "Added the method \"Label\" of tree 1000020 node 1005220 (Media Manager action 18)\n"
    "Added the method \"Label\" of tree 1000020 node 1005230 (Media Manager action 18)\n"
    "Added the method \"Retire\" of tree 1000020 node 1005210 (Media Manager action 53)\n"
    "Added the method \"Retire\" of tree 1000020 node 1005211 (Media Manager action 53)\n"
    "Added the method \"Retire\" of tree 1000020 node 1005220 (Media Manager action 53)\n"
    "Added the method \"Retire\" of tree 1000020 node 1005230 (Media Manager action 53)\n"
    "Added the method \"Scan\" of tree 1000020 node 1005210 (Media Manager action 107)\n"
    "Added the method \"Scan\" of tree 1000020 node 1005211 (Media Manager action 107)\n"
    "Added the method \"Scan\" of tree 1000020 node 1005220 (Media Manager action 107)\n"
    "Added the method \"Scan\" of tree 1000020 node 1005230 (Media Manager action 107)\n"
    "Added the method \"Blank\" of tree 1000020 node 1005210 (Media Manager action 108)\n"
    "Added the method \"Blank\" of tree 1000020 node 1005211 (Media Manager action 108)\n"
    "Added the method \"Blank\" of tree 1000020 node 1005220 (Media Manager action 108)\n"
    "Added the method \"Blank\" of tree 1000020 node 1005230 (Media Manager action 108)\n"
    "Added the method \"Delete\" of tree 1000020 node 1005210 (Media Manager action 52)\n"
    "Added the method \"Delete\" of tree 1000020 node 1005211 (Media Manager action 52)\n"
    "Added the method \"Delete\" of tree 1000020 node 1005220 (Media Manager action 52)\n"
    "Added the method \"Delete\" of tree 1000020 node 1005230 (Media Manager action 52)\n"
    "Added the method \"Remove Group\" of tree 1000020 node 1005401 (Media Manager action 59)\n"
    "Added the default method of tree 1000009 node 1 (Core Plugin action 5)\n"
    "Added the method \"Details\" of view 1000009 (GUI action 3)\n"
    "Added the method \"Properties\" of view 1000009 (GUI action 23)\n"
    "Added the method \"Configure\" of view 1000009 (GUI action 10)\n"
    "Added the method \"Check Access\" of view 1000009 (GUI action 17)\n"
    "Added the method \"Install Software\" of view 1000009 (GUI action 24)\n"
    "Added the method \"Remove Software\" of view 1000009 (GUI action 25)\n"
    "Added the method \"Remove Client\" of view 1000009 (Core Plugin action 12)\n"
    "Added the method \"Add Client\" of view 1000011 (GUI action 1)\n"
    "Added the method \"Details\" of view 1000011 (GUI action 3)\n"
    "Added the default method of tree 1000028 node 1 (Auditor action 1)\n"
    "Added the default method of tree 1000028 node 1051001 (GUI action 31)\n"
    "Added the method \"User Properties\" of tree 1000028 node 1051001 (GUI action 31)\n"
    "Added the method \"User Information\" of tree 1000028 node 1051001 (Auditor action 4)\n"
    "Added the method \"Set Password\" of tree 1000028 node 1051001 (Auditor action 3)\n"
    "Added the method \"Reset Password\" of tree 1000028 node 1051001 (Auditor action 27)\n"
    "Added the method \"Remove User\" of tree 1000028 node 1051001 (Auditor action 2)\n"
    "Added the default method of view 1000010 (Core Plugin action 1)\n"
    "Added the default method of tree 1000018 node 1 (Core Plugin action 2)\n"
    "Added the default method of tree 1000019 node 1 (Media Manager action 10)\n"
    "Added the default method of view 1000040 (Auditor action 22)\n"
    "Added the default method of tree 1000031 node 1 (Auditor action 14)\n"
    "Added the default method of tree 1000031 node 1051003 (Auditor action 15)\n"
    "Added the default method of tree 1000031 node 1051005 (Auditor action 17)\n"
    "Added the method \"Information\" of tree 1000031 node 1051005 (Auditor action 21)\n"
    "Added the method \"Variables\" of tree 1000031 node 1051006 (Auditor action 19)\n";

/* The rules of the report screens' views and trees that the step adds after those above, as
   "view, node, name, service, action". */
inline const std::vector<std::string> kReportsRules{"1000052, -1, Default, Schedule Manager, 1",
                                                    "1000054, -1, Default, Schedule Manager, 3",
                                                    "1000041, 1, Default, Reports Producer, 16",
                                                    "1000041, 1050001, Default, GUI, 34",
                                                    "1000041, 1050001, Edit, GUI, 48",
                                                    "1000042, 1, Default, Reports Producer, 14",
                                                    "1000042, 1050011, Default, Reports Producer, 17",
                                                    "1000042, 1050001, Default, GUI, 34",
                                                    "1000042, 1050001, Edit, GUI, 48",
                                                    "1000043, 1, Default, Reports Producer, 15",
                                                    "1000043, 1050012, Default, Reports Producer, 18",
                                                    "1000043, 1050001, Default, GUI, 34",
                                                    "1000043, 1050001, Edit, GUI, 48",
                                                    "1000044, 1, Default, Reports Producer, 14",
                                                    "1000044, 1050011, Default, Reports Producer, 32",
                                                    "1000044, 1050001, Default, Reports Producer, 35",
                                                    "1000044, 1050002, Default, GUI, 43",
                                                    "1000045, 1, Default, Reports Producer, 31",
                                                    "1000045, 1050020, Default, Reports Producer, 34",
                                                    "1000045, 1050002, Default, GUI, 43",
                                                    "1000046, 1, Default, Reports Producer, 15",
                                                    "1000046, 1050012, Default, Reports Producer, 33",
                                                    "1000046, 1050001, Default, Reports Producer, 35",
                                                    "1000046, 1050002, Default, GUI, 43",
                                                    "1000047, 1, Default, Reports Producer, 37",
                                                    "1000047, 1050002, Default, GUI, 43",
                                                    "1000048, 1, Default, Reports Producer, 41",
                                                    "1000048, 1050025, Default, Reports Producer, 39",
                                                    "1000049, 1, Default, Reports Producer, 42",
                                                    "1000049, 1050026, Default, Reports Producer, 40",
                                                    "1000050, 1, Default, Reports Producer, 38",
                                                    "1000048, 1050019, Default, Reports Producer, 43",
                                                    "1000048, 1050019, Choose its components, GUI, 44",
                                                    "1000048, 1050019, Choose everything, GUI, 45",
                                                    "1000048, 1050002, Default, GUI, 43",
                                                    "1000049, 1050019, Default, Reports Producer, 43",
                                                    "1000049, 1050019, Choose its components, GUI, 44",
                                                    "1000049, 1050019, Choose everything, GUI, 45",
                                                    "1000049, 1050002, Default, GUI, 43",
                                                    "1000050, 1050019, Default, Reports Producer, 43",
                                                    "1000050, 1050019, Choose its components, GUI, 44",
                                                    "1000050, 1050019, Choose everything, GUI, 45",
                                                    "1000050, 1050002, Default, GUI, 43",
                                                    "1000034, 1, Default, Reports Producer, 19",
                                                    "1000035, 1, Default, Reports Producer, 20"};

/* The rules of the job management screen's rows and the media screen's nodes, after the
   report screens', as "view, node, name, service, action". */
inline const std::vector<std::string> kRowRules{"1000006, -1, Abort, Schedule Manager, 5",
                                                "1000006, -1, Progress, GUI, 16",
                                                "1000006, -1, Hold, Schedule Manager, 7",
                                                "1000006, -1, Release, Schedule Manager, 8",
                                                "1000006, -1, Resume, Schedule Manager, 10",
                                                "1000006, -1, Run Now, Schedule Manager, 9",
                                                "1000006, -1, Delete Scheduled Phase, Schedule Manager, 6",
                                                "1000006, -1, Delete Scheduled Phase, Schedule Manager, 6",
                                                "1000006, -1, Log, GUI, 20",
                                                "1000006, -1, Log, GUI, 20",
                                                "1000006, -1, Log, GUI, 20",
                                                "1000006, -1, Log, GUI, 11",
                                                "1000006, -1, Log, GUI, 11",
                                                "1000006, 1007001, Edit, GUI, 8",
                                                "1000006, 1007002, Edit, GUI, 9",
                                                "1000008, -1, Run Now, Schedule Manager, 9",
                                                "1000008, 1007001, Edit, GUI, 8",
                                                "1000008, 1007002, Edit, GUI, 9",
                                                "1000008, -1, Log, GUI, 11",
                                                "1000008, -1, Delete, Schedule Manager, 4",
                                                "1000020, 1005210, Default, Media Manager, 55",
                                                "1000020, 1005211, Default, Media Manager, 55",
                                                "1000020, 1005220, Default, Media Manager, 55",
                                                "1000020, 1005230, Default, Media Manager, 55",
                                                "1000020, 1005401, Default, Media Manager, 57",
                                                "1000020, 1005210, Details, Media Manager, 51",
                                                "1000020, 1005211, Details, Media Manager, 51",
                                                "1000020, 1005220, Details, Media Manager, 51",
                                                "1000020, 1005230, Details, Media Manager, 51",
                                                "1000020, 1005210, Label, Media Manager, 18",
                                                "1000020, 1005211, Label, Media Manager, 18",
                                                "1000020, 1005220, Label, Media Manager, 18",
                                                "1000020, 1005230, Label, Media Manager, 18",
                                                "1000020, 1005210, Retire, Media Manager, 53",
                                                "1000020, 1005211, Retire, Media Manager, 53",
                                                "1000020, 1005220, Retire, Media Manager, 53",
                                                "1000020, 1005230, Retire, Media Manager, 53",
                                                "1000020, 1005210, Scan, Media Manager, 107",
                                                "1000020, 1005211, Scan, Media Manager, 107",
                                                "1000020, 1005220, Scan, Media Manager, 107",
                                                "1000020, 1005230, Scan, Media Manager, 107",
                                                "1000020, 1005210, Blank, Media Manager, 108",
                                                "1000020, 1005211, Blank, Media Manager, 108",
                                                "1000020, 1005220, Blank, Media Manager, 108",
                                                "1000020, 1005230, Blank, Media Manager, 108",
                                                "1000020, 1005210, Delete, Media Manager, 52",
                                                "1000020, 1005211, Delete, Media Manager, 52",
                                                "1000020, 1005220, Delete, Media Manager, 52",
                                                "1000020, 1005230, Delete, Media Manager, 52",
                                                "1000020, 1005401, Remove Group, Media Manager, 59"};

/* The rules of the client management screen's views, after the media screen's, as "view, node,
   name, service, action". */
inline const std::vector<std::string> kClientRules{"1000009, 1, Default, Core Plugin, 5",
                                                   "1000009, -1, Details, GUI, 3",
                                                   "1000009, -1, Properties, GUI, 23",
                                                   "1000009, -1, Configure, GUI, 10",
                                                   "1000009, -1, Check Access, GUI, 17",
                                                   "1000009, -1, Install Software, GUI, 24",
                                                   "1000009, -1, Remove Software, GUI, 25",
                                                   "1000009, -1, Remove Client, Core Plugin, 12",
                                                   "1000011, -1, Add Client, GUI, 1",
                                                   "1000011, -1, Details, GUI, 3"};

/* The rules of the access control, domain management and status screens' views, after the
   client management screen's, and then the notification profiles' tree, as "view, node, name,
   service, action". */
inline const std::vector<std::string> kAdminViewRules{"1000028, 1, Default, Auditor, 1",
                                                      "1000028, 1051001, Default, GUI, 31",
                                                      "1000028, 1051001, User Properties, GUI, 31",
                                                      "1000028, 1051001, User Information, Auditor, 4",
                                                      "1000028, 1051001, Set Password, Auditor, 3",
                                                      "1000028, 1051001, Reset Password, Auditor, 27",
                                                      "1000028, 1051001, Remove User, Auditor, 2",
                                                      "1000010, -1, Default, Core Plugin, 1",
                                                      "1000018, 1, Default, Core Plugin, 2",
                                                      "1000019, 1, Default, Media Manager, 10",
                                                      "1000040, -1, Default, Auditor, 22",
                                                      "1000031, 1, Default, Auditor, 14",
                                                      "1000031, 1051003, Default, Auditor, 15",
                                                      "1000031, 1051005, Default, Auditor, 17",
                                                      "1000031, 1051005, Information, Auditor, 21",
                                                      "1000031, 1051006, Variables, Auditor, 19"};

/* WithoutNode - the same rules as "view, name, service, action" */
inline std::vector<std::string> WithoutNode(const std::vector<std::string>& rules) {
    std::vector<std::string> out;
    for (const std::string& rule : rules) {
        const size_t first = rule.find(", ");
        out.push_back(rule.substr(0, first) + rule.substr(rule.find(", ", first + 2)));
    }
    return out;
}

#endif
