#include "bbs/login/users.h"
