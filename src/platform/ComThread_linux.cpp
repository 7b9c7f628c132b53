/*
 * Both thread hooks are empty, since Linux has no component runtime to start.
 */
#include "platform/ComThread.h"

void ComInitializeThread() {}

void ComUninitializeThread() {}
