#include "bbs/log/log_text.h"
