#include "host/standin.h"
#include "testsupport/module_test_support.h"
