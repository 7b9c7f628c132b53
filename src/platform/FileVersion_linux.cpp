#include "platform/FileVersion.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/UniqueFd.h"

namespace {

// These limits bound what a damaged file can make the reader walk or allocate: the section count,
// the name table bytes, the record bytes read and the version length.
constexpr std::string_view NoVersion = "0.0.0.0";
constexpr std::uint64_t MaxSections = 1U << 16;
constexpr std::uint64_t MaxNameTableSize = 1U << 20;
constexpr std::uint64_t MaxRecordSize = 4096;
constexpr std::size_t MaxVersionLength = 64;

// Reads Size bytes at Offset into Out; false when the source is shorter.
using TReadAt = std::function<bool(std::uint64_t Offset, std::size_t Size, char* Out)>;

// All reads go through FReadAt, so one parser serves both sources. Version is the entry point,
// because ReadHeader fills the fields that every other method uses.
class TElfReader {
public:
    explicit TElfReader(TReadAt ReadAt) : FReadAt(std::move(ReadAt)) {}

    std::string Version() {
        if (!ReadHeader()) {
            return std::string(NoVersion);
        }
        for (std::uint64_t index = 0; index < FSectionCount; ++index) {
            TSection section{};
            if (!ReadSection(index, section)) {
                return std::string(NoVersion);
            }
            // SHT_NOBITS sections have no bytes in the file, so their offset would point at
            // unrelated data.
            if (section.Type != SHT_NOBITS && NameAt(section.Name) == VersionSectionName) {
                return VersionFromRecord(section);
            }
        }
        return std::string(NoVersion);
    }

private:
    struct TSection {
        std::uint32_t Name;
        std::uint32_t Type;
        std::uint64_t Offset;
        std::uint64_t Size;
        std::uint32_t Link;
    };

    // Assembles Size bytes in the file's byte order. For example, the bytes 34 12 00 00 give
    // 0x1234 when little-endian and 0x34120000 when big-endian.
    std::uint64_t Unsigned(const char* Bytes, std::size_t Size) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < Size; ++i) {
            const std::size_t at = FBigEndian ? i : Size - 1 - i;
            value = (value << 8) | static_cast<unsigned char>(Bytes[at]);
        }
        return value;
    }

    bool ReadHeader() {
        char ident[EI_NIDENT];
        if (!FReadAt(0, sizeof ident, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
            return false;
        }
        if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64) {
            return false;
        }
        if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB) {
            return false;
        }
        F64 = ident[EI_CLASS] == ELFCLASS64;
        FBigEndian = ident[EI_DATA] == ELFDATA2MSB;
        char header[sizeof(Elf64_Ehdr)];
        const std::size_t header_size = F64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
        if (!FReadAt(0, header_size, header)) {
            return false;
        }
        // The same arithmetic serves both classes: ELF64 puts e_shoff at 40 and e_shentsize,
        // e_shnum and e_shstrndx at 58, 60 and 62, while ELF32 puts them at 32, 46, 48 and 50.
        const std::size_t word = F64 ? 8 : 4;
        const std::size_t after_entry = EI_NIDENT + 8 + word; // e_type, e_machine, e_version, e_entry
        FSectionTable = Unsigned(header + after_entry + word, word);
        const std::size_t after_flags = after_entry + 2 * word + 4;
        FEntrySize = Unsigned(header + after_flags + 6, 2);
        FSectionCount = Unsigned(header + after_flags + 8, 2);
        std::uint64_t names_index = Unsigned(header + after_flags + 10, 2);
        // A zero table offset means the file has no section headers, and a smaller entry size
        // cannot hold the fields ReadSection decodes.
        if (FSectionTable == 0 || FEntrySize < (F64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr))) {
            return false;
        }
        if (FSectionCount == 0 || names_index == SHN_XINDEX) {
            // Many sections: the real numbers sit in the first section header.
            TSection first{};
            // FSectionCount is briefly 1 so ReadSection's bound admits entry 0, whose sh_size then
            // supplies the count and sh_link the names index.
            const std::uint64_t count = FSectionCount;
            FSectionCount = 1;
            if (!ReadSection(0, first)) {
                return false;
            }
            FSectionCount = count == 0 ? first.Size : count;
            names_index = names_index == SHN_XINDEX ? first.Link : names_index;
        }
        if (FSectionCount > MaxSections || names_index >= FSectionCount) {
            return false;
        }
        TSection names{};
        if (!ReadSection(names_index, names) || names.Size > MaxNameTableSize) {
            return false;
        }
        FNames.resize(names.Size);
        return FReadAt(names.Offset, FNames.size(), FNames.data());
    }

    bool ReadSection(std::uint64_t Index, TSection& Section) const {
        char entry[sizeof(Elf64_Shdr)];
        const std::size_t size = F64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
        // The second test keeps FSectionTable + Index * FEntrySize from wrapping past 64 bits;
        // ReadHeader has already rejected a zero FEntrySize.
        if (Index >= FSectionCount || Index > (UINT64_MAX - FSectionTable) / FEntrySize ||
            !FReadAt(FSectionTable + Index * FEntrySize, size, entry)) {
            return false;
        }
        const std::size_t word = F64 ? 8 : 4;
        Section.Name = static_cast<std::uint32_t>(Unsigned(entry, 4));
        Section.Type = static_cast<std::uint32_t>(Unsigned(entry + 4, 4));
        // sh_offset, sh_size and sh_link follow two word-sized fields, at 24, 32 and 40 in ELF64
        // and at 16, 20 and 24 in ELF32.
        const std::size_t offset_at = 8 + 2 * word; // sh_name, sh_type, sh_flags, sh_addr
        Section.Offset = Unsigned(entry + offset_at, word);
        Section.Size = Unsigned(entry + offset_at + word, word);
        Section.Link = static_cast<std::uint32_t>(Unsigned(entry + offset_at + 2 * word, 4));
        return true;
    }

    // An out-of-range offset gives an empty name, which never equals the version section's name,
    // and a name without a NUL runs to the table's end.
    std::string_view NameAt(std::uint32_t Offset) const {
        if (Offset >= FNames.size()) {
            return {};
        }
        const std::string_view rest(FNames.data() + Offset, FNames.size() - Offset);
        return rest.substr(0, rest.find('\0'));
    }

    std::string VersionFromRecord(const TSection& Section) const {
        // At most MaxRecordSize bytes are read, so a marker beyond the first 4096 bytes of the
        // section is not found.
        std::string record(std::min(Section.Size, MaxRecordSize), '\0');
        if (!FReadAt(Section.Offset, record.size(), record.data())) {
            return std::string(NoVersion);
        }
        const std::size_t marker = record.find(VersionRecordMarker);
        if (marker == std::string::npos) {
            return std::string(NoVersion);
        }
        std::string version = record.substr(marker + VersionRecordMarker.size());
        version = version.substr(0, version.find('\0'));
        // Every character must be visible ASCII, from "!" to "~"; a space or a control byte
        // rejects the version, as does empty text or text longer than 64 characters.
        const bool printable = std::all_of(version.begin(), version.end(), [](char c) { return c > ' ' && c < 127; });
        if (version.empty() || version.size() > MaxVersionLength || !printable) {
            return std::string(NoVersion);
        }
        return version;
    }

    TReadAt FReadAt;
    bool F64 = false;
    bool FBigEndian = false;
    std::uint64_t FSectionTable = 0;
    std::uint64_t FEntrySize = 0;
    std::uint64_t FSectionCount = 0;
    std::string FNames;
};

} // namespace

std::string ReadFileVersionFromImage(std::string_view Image) {
    TElfReader reader([Image](std::uint64_t Offset, std::size_t Size, char* Out) {
        // Offset + Size is never formed here, so it cannot wrap, and a read ending exactly at the
        // image's end is allowed.
        if (Offset > Image.size() || Size > Image.size() - Offset) {
            return false;
        }
        std::memcpy(Out, Image.data() + Offset, Size);
        return true;
    });
    return reader.Version();
}

std::string ReadFileVersion(const std::string& FileName) {
    const TUniqueFd file(open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // Only regular files are parsed; a folder or device yields NoVersion without any read.
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::string(NoVersion);
    }
    TElfReader reader([&file](std::uint64_t Offset, std::size_t Size, char* Out) {
        std::size_t done = 0;
        // pread may return fewer bytes than asked, so the loop resumes at done; end of file (0) or
        // an error fails the whole read.
        while (done < Size) {
            const ssize_t got = pread(file.Get(), Out + done, Size - done, static_cast<off_t>(Offset + done));
            if (got <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    });
    return reader.Version();
}
