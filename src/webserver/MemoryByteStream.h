#pragma once

#include <string>

#include "webserver/ByteStream.h"

// A connection held in memory, for tests and the fuzzer: reads hand out Input in pieces of at most
// ChunkSize bytes and then report that the peer closed the stream; writes collect in Output, and the
// write error, when set, makes every write fail with that code.
class TMemoryByteStream : public TByteStream {
public:
    static constexpr std::size_t WholeInput = 0;

    explicit TMemoryByteStream(std::string Input, std::size_t ChunkSize = WholeInput);

    std::size_t Read(char* Buffer, std::size_t Size, int TimeoutMs) override;
    bool Write(const char* Data, std::size_t Size, int TimeoutMs) override;
    int LastError() const override { return FLastError; }
    std::string LastErrorText() const override;

    const std::string& Output() const { return FOutput; }
    std::size_t Consumed() const { return FPosition; }
    void FailWritesWith(int ErrorCode) { FWriteError = ErrorCode; }

private:
    std::string FInput;
    std::size_t FChunkSize;
    std::size_t FPosition = 0;
    std::string FOutput;
    int FLastError = 0;
    int FWriteError = 0;
};
