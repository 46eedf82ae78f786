/*
 * NAME
 *      hvplgreport - the reports plug-in, service "Reports Producer"
 *
 * SYNOPSIS
 *      hvplgreport instance
 *
 * DESCRIPTION
 *      Started by the process manager for one task, which it serves and then exits with 0.
 */
#include "repptask.h"

int main(int argc, char** argv) {
    return RepPMain(argc, argv);
}
