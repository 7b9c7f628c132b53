#pragma once

#include <cstdint>

// The operating system's ID of the calling thread, as tools such as ps and gdb show it.
std::uint64_t CurrentThreadId();
