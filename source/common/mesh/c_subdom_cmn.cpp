#include "common/mesh/c_subdom_cmn.h"

SUBDOMAIN* Subdom = nullptr;
int32_t nSubdom = 0;
