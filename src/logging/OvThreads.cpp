/*
 * Lock and Unlock forward to the object's recursive mutex, so one thread may nest them.
 */
#include "logging/OvThreads.h"

void TOvThreadSafetyClass::Lock() {
    FLock.lock();
}

void TOvThreadSafetyClass::Unlock() {
    FLock.unlock();
}
