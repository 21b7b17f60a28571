#include "bbs/server/caller_hub.h"
#include "bbs/server/server.h"
