// Start-up entry points of a module that is not built yet; removed when the module lands.
#include "modules.h"
HV_EMPTY_MODULE(TimeConv)
