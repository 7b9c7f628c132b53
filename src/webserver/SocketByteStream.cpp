/*
 * Forwards each call unchanged to the referenced TTcpSocket, so timeouts and error codes are those
 * of the socket itself.
 */
#include "webserver/SocketByteStream.h"

std::size_t TSocketByteStream::Read(char* Buffer, std::size_t Size, int TimeoutMs) {
    return FSocket.Receive(Buffer, Size, TimeoutMs);
}

bool TSocketByteStream::Write(const char* Data, std::size_t Size, int TimeoutMs) {
    return FSocket.Send(Data, Size, TimeoutMs);
}

int TSocketByteStream::LastError() const { return FSocket.LastError(); }

std::string TSocketByteStream::LastErrorText() const { return FSocket.LastErrorText(); }
