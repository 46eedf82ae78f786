// hvchgmgr: the changer manager of one SCSI media changer or disk-file library.
#include "chgmgr.h"

int main(int argc, char** argv) {
    return ChgMgrMain(argc, argv);
}
