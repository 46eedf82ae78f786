/* hvdevicescan - finds the drives and libraries of its machine and keeps their lists. */
#include "devscan.h"

int main(int argc, char** argv) {
    return DevScanMain(argc, argv);
}
