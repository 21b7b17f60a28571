#include "bbs/server/connection.h"

const CallerKind LOCAL_CALLER{"local"};
