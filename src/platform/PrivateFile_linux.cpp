/*
 * Implements TPrivateFile on a POSIX descriptor: the constructor opens the file, Write and Size
 * act on the descriptor, and Close or the destructor releases it.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

[[noreturn]] void ThrowLastError() {
    throw std::system_error(errno, std::generic_category());
}

int OpenFlags(TPrivateFile::TOpenMode Mode) {
    const int common = O_WRONLY | O_CREAT | O_CLOEXEC;
    // O_APPEND makes each write land at the current end even while other processes write too. The
    // 0600 mode applies only when O_CREAT actually creates the file.
    return Mode == TPrivateFile::TOpenMode::Truncate ? common | O_TRUNC : common | O_APPEND;
}

} // namespace

TPrivateFile::TPrivateFile(const std::string& FileName, TOpenMode Mode) {
    do {
        FHandle = ::open(FileName.c_str(), OpenFlags(Mode), S_IRUSR | S_IWUSR);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0) {
        ThrowLastError();
    }
}

TPrivateFile::~TPrivateFile() {
    if (FHandle >= 0) {
        ::close(FHandle);
    }
}

// write may take only part of the bytes, so the loop goes on with the rest and retries a call a
// signal interrupted.
void TPrivateFile::Write(std::string_view Bytes) {
    while (!Bytes.empty()) {
        const ssize_t written = ::write(FHandle, Bytes.data(), Bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowLastError();
        }
        Bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::int64_t TPrivateFile::Size() const {
    struct stat info {};
    if (::fstat(FHandle, &info) != 0) {
        ThrowLastError();
    }
    return info.st_size;
}

void TPrivateFile::Close() {
    const int handle = FHandle;
    // Cleared before closing, so the destructor does not close the descriptor a second time.
    FHandle = -1;
    // The descriptor is released even when close reports an error, so it is never retried.
    if (::close(handle) != 0 && errno != EINTR) {
        ThrowLastError();
    }
}
