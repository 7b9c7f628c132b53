#pragma once

#include "platform/TcpSocket.h"
#include "webserver/ByteStream.h"

// A plain TCP connection; the socket stays owned by the caller.
class TSocketByteStream : public TByteStream {
public:
    explicit TSocketByteStream(TTcpSocket& Socket) : FSocket(Socket) {}

    std::size_t Read(char* Buffer, std::size_t Size, int TimeoutMs) override;
    bool Write(const char* Data, std::size_t Size, int TimeoutMs) override;
    int LastError() const override;
    std::string LastErrorText() const override;

private:
    TTcpSocket& FSocket;
};
