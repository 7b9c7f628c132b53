#pragma once

// Waiting on a socket descriptor that a TLS session drives without blocking.
enum class TSocketWait { Ready, TimedOut, Failed };

// Switches the descriptor to non-blocking mode; false (errno set) when that fails.
bool SetSocketNonBlocking(int Handle);

// Waits at most TimeoutMs until the descriptor can be read (or written, with ForWrite); an interrupted wait is
// resumed with the time left.
TSocketWait WaitSocket(int Handle, bool ForWrite, int TimeoutMs);

// A write to a connection the peer closed reports an error instead of ending the process. Idempotent.
void IgnoreBrokenPipe();
