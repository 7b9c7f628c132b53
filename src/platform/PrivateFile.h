#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A file opened for writing whose new files only their owner may read or write (mode 0600).
// Other processes may read and write it meanwhile. Errors throw std::system_error with the system's text.
class TPrivateFile {
public:
    enum class TOpenMode { Truncate, Append };

    TPrivateFile(const std::string& FileName, TOpenMode Mode);
    ~TPrivateFile();
    TPrivateFile(const TPrivateFile&) = delete;
    TPrivateFile& operator=(const TPrivateFile&) = delete;

    // Writes all of Bytes at the end of the file.
    void Write(std::string_view Bytes);
    // The current size of the file in bytes.
    std::int64_t Size() const;
    // Closes the file and reports a failed close; the destructor closes silently.
    void Close();

private:
    int FHandle = -1;
};
