#include "host/host.h"
#include "host/standin.h"
