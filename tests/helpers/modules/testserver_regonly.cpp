// Test server "regonly": DllRegisterServer only, to show a missing DllUnregisterServer.
#define KX_TEST_SERVER_NAME "regonly"
#define KX_TEST_SERVER_NO_UNREGISTER
#include "testserver.h"
