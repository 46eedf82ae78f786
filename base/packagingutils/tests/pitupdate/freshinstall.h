/* The installation step's lines on a fresh home: every default method it adds, in the order of
   its table (the view and tree tests both expect them). */
#ifndef HV_PACKAGINGUTILS_TESTS_PITUPDATE_FRESHINSTALL_H
#define HV_PACKAGINGUTILS_TESTS_PITUPDATE_FRESHINSTALL_H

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
    "Added the default method of tree 1000017 node 1 (Core Plugin action 3)\n";

#endif
