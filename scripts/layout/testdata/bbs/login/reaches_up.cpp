#include "bbs/server/server.h"
#include "bbs/auth/names.h"
