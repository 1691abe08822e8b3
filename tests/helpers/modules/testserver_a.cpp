// Test server "a": both entry points, recording its calls (see testserver.h).
#define KX_TEST_SERVER_NAME "a"
#include "testserver.h"
