/* The installation step's lines on a fresh home: every default method it adds, in the order of
   its table (the view and tree tests both expect them). */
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
    "Added the default method of tree 1000035 node 1 (Reports Producer action 20)\n";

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
