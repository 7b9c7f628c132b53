/*
 * Returns gettid, the kernel's ID of the calling thread, widened to 64 bits.
 */
#include "platform/ThreadId.h"

#include <unistd.h>

std::uint64_t CurrentThreadId() {
    return static_cast<std::uint64_t>(::gettid());
}
