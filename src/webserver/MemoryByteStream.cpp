/*
 * Plays a connection held in memory: Read copies the next slice of FInput and advances FPosition,
 * Write appends to FOutput unless a write error is set, and each call records its code for
 * LastError.
 */
#include "webserver/MemoryByteStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/TcpSocket.h"

TMemoryByteStream::TMemoryByteStream(std::string Input, std::size_t ChunkSize)
    : FInput(std::move(Input)), FChunkSize(ChunkSize) {}

std::size_t TMemoryByteStream::Read(char* Buffer, std::size_t Size, int /*TimeoutMs*/) {
    // With ChunkSize 2, Input "abcde" read with Size 4 gives 2, 2 and 1 bytes, then 0 with
    // ClosedError.
    std::size_t count = std::min(Size, FInput.size() - FPosition);
    if (FChunkSize != WholeInput)
        count = std::min(count, FChunkSize);
    // A zero-byte request is not an end of stream, so only it returns 0 without an error.
    if (count == 0) {
        FLastError = Size == 0 ? 0 : TTcpSocket::ClosedError;
        return 0;
    }
    std::memcpy(Buffer, FInput.data() + FPosition, count);
    FPosition += count;
    FLastError = 0;
    return count;
}

bool TMemoryByteStream::Write(const char* Data, std::size_t Size, int /*TimeoutMs*/) {
    FLastError = FWriteError;
    if (FWriteError != 0)
        return false;
    FOutput.append(Data, Size);
    return true;
}

std::string TMemoryByteStream::LastErrorText() const {
    return FLastError == 0 ? std::string() : "Memory stream error " + std::to_string(FLastError);
}
