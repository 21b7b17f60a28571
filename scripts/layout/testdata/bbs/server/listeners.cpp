#include "bbs/telnet/telnet_listener.h"
