// Test server "b": both entry points, recording its calls (see testserver.h).
#define KX_TEST_SERVER_NAME "b"
#include "testserver.h"
