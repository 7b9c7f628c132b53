/*
 * Test helpers for the logging tests: a scratch folder, environment overrides, byte-level file
 * access and a strict parser of the trace log. TTraceLogReader moves one cursor through a string.
 * It first expects the byte order mark and a version line whose trailing number gives the length
 * of the version block. It then parses records until the bytes run out. Each record is a header
 * line with a 25-character time stamp, bracketed Name: Value fields and an optional byte count,
 * which takes that many bytes as the data block and splits it into fields. Any deviation throws
 * std::runtime_error with the byte offset, so a torn or interleaved record fails the test.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/TempFolder.h"

// Helpers shared by the logging tests: a scratch folder, whole-file reads, and a reader for the trace log format
// that walks a file by its length prefixes and refuses anything that is not a whole, well-formed record.

namespace logtest {

using TTempDir = TTempFolder;
using TScopedEnv = ::TScopedEnv;

// Reads the whole file as raw bytes.
inline std::string ReadBytes(const std::string& FileName) { return TTempFolder::Read(FileName); }

// Replaces the file's contents byte for byte; the tests use it to plant ini files and to put plain
// files where folders are needed.
inline void WriteBytes(const std::string& FileName, const std::string& Bytes) {
    std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
    file << Bytes;
}

struct TTraceField {
    std::string Name;
    std::string Value;
};

// One parsed record; each lookup returns the first field with a matching name.
struct TTraceRecord {
    std::string TimeStamp;
    std::vector<TTraceField> HeaderFields; // the bracketed fields in order
    std::string Block;                     // the data block, without the CR LF that follows it
    std::vector<TTraceField> BlockFields;  // the block's name/value fields, multi-line values without indent

    // Throws when the header lacks the field; HasHeader lets a test check first.
    std::string Header(const std::string& Name) const {
        for (const auto& field : HeaderFields) {
            if (field.Name == Name) {
                return field.Value;
            }
        }
        throw std::runtime_error("no header field " + Name);
    }
    bool HasHeader(const std::string& Name) const {
        for (const auto& field : HeaderFields) {
            if (field.Name == Name) {
                return true;
            }
        }
        return false;
    }
    // Throws when the block has no such field, so a missing field fails the test instead of being
    // compared as empty.
    std::string Field(const std::string& Name) const {
        for (const auto& field : BlockFields) {
            if (field.Name == Name) {
                return field.Value;
            }
        }
        throw std::runtime_error("no block field " + Name);
    }
};

// The whole file: the version line's stamp, the version block's text and every record after it.
struct TTraceLog {
    std::string VersionTimeStamp;
    std::string VersionInfo;
    std::vector<TTraceRecord> Records;
};

class TTraceLogReader {
public:
    explicit TTraceLogReader(std::string Bytes) : FBytes(std::move(Bytes)) {}

    // Read advances the cursor, so a reader parses its bytes only once.
    TTraceLog Read() {
        Expect("\xEF\xBB\xBF");
        TTraceLog log;
        const std::string versionLine = Line();
        // Group 1 is the bracketed stamp and group 2 the decimal length of the version block.
        static const std::regex versionPattern(R"(^(\[[^\]]*\])VersionInfo\\(\d+)$)");
        std::smatch match;
        if (!std::regex_match(versionLine, match, versionPattern)) {
            Fail("bad version line: " + versionLine);
        }
        log.VersionTimeStamp = match[1];
        CheckTimeStamp(log.VersionTimeStamp);
        // The version block has no CR LF of its own after it; the first record's header starts
        // right after its last byte.
        log.VersionInfo = Take(std::stoul(match[2]));
        while (FPos < FBytes.size()) {
            log.Records.push_back(Record());
        }
        return log;
    }

private:
    // Every parse error comes through here, with the cursor's byte offset in the message.
    [[noreturn]] void Fail(const std::string& Why) const {
        throw std::runtime_error("trace log at byte " + std::to_string(FPos) + ": " + Why);
    }

    void Expect(const std::string& Bytes) {
        if (FBytes.compare(FPos, Bytes.size(), Bytes) != 0) {
            Fail("expected " + Bytes);
        }
        FPos += Bytes.size();
    }

    std::string Take(std::size_t Count) {
        // Written as a subtraction so that a huge Count cannot overflow; FPos never passes the
        // end, because every step moves it to at most the string's size.
        if (FBytes.size() - FPos < Count) {
            Fail("block of " + std::to_string(Count) + " bytes runs past the end");
        }
        std::string bytes = FBytes.substr(FPos, Count);
        FPos += Count;
        return bytes;
    }

    std::string Line() {
        // Lines end only at CR LF, so a bare LF stays inside the line.
        const auto end = FBytes.find("\r\n", FPos);
        if (end == std::string::npos) {
            Fail("line without CR LF");
        }
        std::string line = FBytes.substr(FPos, end - FPos);
        FPos = end + 2;
        return line;
    }

    void CheckTimeStamp(const std::string& Stamp) const {
        static const std::regex pattern(R"(^\[\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}:\d{3}\]$)");
        if (!std::regex_match(Stamp, pattern)) {
            Fail("bad time stamp " + Stamp);
        }
    }

    TTraceRecord Record() {
        TTraceRecord record;
        const std::string header = Line();
        // The header must at least hold the 25-character time stamp.
        if (header.size() < 25) {
            Fail("short header line: " + header);
        }
        record.TimeStamp = header.substr(0, 25);
        CheckTimeStamp(record.TimeStamp);
        std::size_t pos = 25;
        // Each field runs from '[' to the first ']' and is split at the first ": ", so a value
        // cannot contain ']', and a separator after the bracket fails.
        while (pos < header.size() && header[pos] == '[') {
            const auto close = header.find(']', pos);
            const auto separator = header.find(": ", pos);
            if (close == std::string::npos || separator == std::string::npos || separator > close) {
                Fail("bad field in header: " + header);
            }
            record.HeaderFields.push_back(
                {header.substr(pos + 1, separator - pos - 1), header.substr(separator + 2, close - separator - 2)});
            pos = close + 1;
        }
        const std::string count = header.substr(pos);
        // Only digits may follow the fields; an empty rest means the record has no data block.
        if (count.find_first_not_of("0123456789") != std::string::npos) {
            Fail("text after the fields: " + count);
        }
        if (!count.empty()) {
            record.Block = Take(std::stoul(count));
            // The CR LF after the block is required but is not counted in its length.
            Expect("\r\n");
            record.BlockFields = BlockFields(record.Block);
        }
        return record;
    }

    // Name ": " value CR LF, or Name ":#" width "\" length CR LF and that many bytes indented by width blanks.
    std::vector<TTraceField> BlockFields(const std::string& Block) const {
        std::vector<TTraceField> fields;
        std::size_t pos = 0;
        while (pos < Block.size()) {
            // The name runs to the first colon, so names cannot contain one while values can, as
            // in "Value: Data:".
            const auto colon = Block.find(':', pos);
            if (colon == std::string::npos) {
                Fail("block field without a name: " + Block.substr(pos));
            }
            TTraceField field{Block.substr(pos, colon - pos), {}};
            // ":#" marks a framed value, with the width between '#' and '\' and the length between
            // '\' and CR LF; for "P:#1\6\r\n a\r\n b" the width is 1, the length 6 and the value
            // "a\r\nb".
            if (Block.compare(colon, 2, ":#") == 0) {
                const auto slash = Block.find('\\', colon);
                const auto lineEnd = Block.find("\r\n", colon);
                if (slash == std::string::npos || lineEnd == std::string::npos || slash > lineEnd) {
                    Fail("bad multi-line field: " + Block.substr(pos));
                }
                const std::size_t width = std::stoul(Block.substr(colon + 2, slash - colon - 2));
                const std::size_t length = std::stoul(Block.substr(slash + 1, lineEnd - slash - 1));
                if (Block.size() - (lineEnd + 2) < length) {
                    Fail("multi-line field runs past its block");
                }
                field.Value = Unindent(Block.substr(lineEnd + 2, length), width);
                pos = lineEnd + 2 + length;
                // A value field ends in its own CR LF after the block; the parameter block carries its own.
                if (Block.compare(pos, 2, "\r\n") == 0) {
                    pos += 2;
                }
            } else {
                // A one-line value runs from after ": " to the next CR LF.
                if (Block.compare(colon, 2, ": ") != 0) {
                    Fail("field without separator: " + Block.substr(pos));
                }
                const auto lineEnd = Block.find("\r\n", colon);
                if (lineEnd == std::string::npos) {
                    Fail("field without CR LF: " + Block.substr(pos));
                }
                field.Value = Block.substr(colon + 2, lineEnd - colon - 2);
                pos = lineEnd + 2;
            }
            fields.push_back(std::move(field));
        }
        return fields;
    }

    // Strips Width blanks from the start of each line and keeps its CR LF; the last line may lack
    // one, and a width of 0 accepts every line.
    std::string Unindent(const std::string& Text, std::size_t Width) const {
        std::string result;
        std::size_t pos = 0;
        while (pos < Text.size()) {
            if (Text.compare(pos, Width, std::string(Width, ' ')) != 0) {
                Fail("line without its indent");
            }
            pos += Width;
            const auto lineEnd = Text.find("\r\n", pos);
            const auto next = lineEnd == std::string::npos ? Text.size() : lineEnd + 2;
            result.append(Text, pos, next - pos);
            pos = next;
        }
        return result;
    }

    std::string FBytes;
    std::size_t FPos = 0;
};

// Parses a whole file and throws at the first malformed byte.
inline TTraceLog ReadTraceLog(const std::string& FileName) {
    return TTraceLogReader(ReadBytes(FileName)).Read();
}

} // namespace logtest
