#include "host/disk.h"
