/*
 * Reads a plug-in binary into memory as plain bytes and picks out its exported names, needed
 * libraries or machine. The public functions each read the file afresh, tell ELF from PE by the
 * leading bytes and pass the image to the matching reader. For PE, a TPeImage parses the headers
 * once and then turns relative virtual addresses into file offsets for the functions that walk the
 * tables. For ELF, one section walk serves both symbols and imports, instantiated for the 32-bit
 * and the 64-bit structures. The image buffer belongs to the public function and must outlive the
 * TPeImage, which only refers to it.
 */
#include "vsthost/KSQ_BinaryFileInfo.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#if !defined(_WIN32)
#include <elf.h>
#endif

// ---------------------------------------------------------------------------------------------------------
// The file, and the PE format (read on any system)

namespace {
using KSQ_VstHostDetail::BoundedLength;
using KSQ_VstHostDetail::PathOfUtf8;

std::vector<char> ReadWholeFile(const std::string& path)
{
    // Binary mode matters on Windows, where text mode would translate line ends and shift every
    // offset behind them.
    std::ifstream in(PathOfUtf8(path), std::ios::binary);
    if (!in)
        throw EVstHostError("cannot open " + path);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Asks for 16 bytes, the length of the ELF identification, so that callers may index EI_CLASS and
// EI_DATA once this has returned true.
bool IsElf(const std::vector<char>& image) noexcept
{
    // The literal is split because a hex escape takes in every hex digit that follows: joined up,
    // the E would become part of the escape.
    return image.size() >= 16 && std::memcmp(image.data(),
                                             "\x7F"
                                             "ELF",
                                             4) == 0;
}

// Puts the value together byte by byte, low byte first, so neither the host's byte order nor
// alignment matters: 64 86 gives 0x8664. The casts to unsigned char keep bytes from 0x80 up from
// being sign-extended into the upper bits.
std::uint32_t Read16(const std::vector<char>& image, std::size_t at)
{
    if (at + 2 > image.size())
        throw EVstHostError("PE structure outside the file");
    return static_cast<unsigned char>(image[at]) |
           (static_cast<unsigned>(static_cast<unsigned char>(image[at + 1])) << 8);
}

std::uint32_t Read32(const std::vector<char>& image, std::size_t at)
{
    if (at + 4 > image.size())
        throw EVstHostError("PE structure outside the file");
    std::uint32_t v = 0;
    // Starts at the highest byte, which is stored last: 50 45 00 00 becomes 0x00004550.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(image[at + static_cast<std::size_t>(i)]);
    return v;
}

/** The headers of a PE file as far as exports, imports and the machine need them. */
struct TPeImage
{
    // A reference, not a copy: the buffer must stay alive and unchanged as long as this object is
    // used.
    const std::vector<char>& Image;
    std::uint32_t Machine = 0;
    struct TSection
    {
        std::uint32_t VirtualAddress, VirtualSize, RawOffset, RawSize;
    };
    std::vector<TSection> Sections;
    struct TDirectory
    {
        std::uint32_t Rva = 0, Size = 0;
    };
    // An Rva of 0 means the file has no such table; the readers then give no names for it.
    TDirectory Exports, Imports, DelayImports;

    explicit TPeImage(const std::vector<char>& image) : Image(image)
    {
        // 0x40 bytes is the whole DOS header, so the field at 0x3C, which holds the offset of the
        // PE signature, lies inside the file.
        if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z')
            throw EVstHostError("no DOS header");
        const std::size_t pe = Read32(image, 0x3C);
        if (Read32(image, pe) != 0x00004550)  // "PE\0\0"
            throw EVstHostError("no PE signature");
        // The COFF header follows the 4-byte signature and is 20 bytes long, which puts the
        // optional header at pe + 24.
        Machine = Read16(image, pe + 4);
        const std::uint32_t sectionCount = Read16(image, pe + 6);
        const std::uint32_t optionalSize = Read16(image, pe + 20);
        const std::size_t optional = pe + 24;
        const std::uint32_t magic = Read16(image, optional);
        // Both layouts hold the directory count directly before the directories, but PE32+ has
        // wider fields ahead of them, so everything sits 16 bytes later.
        std::size_t directories = 0, countAt = 0;
        if (magic == 0x10B)  // PE32
            countAt = optional + 92, directories = optional + 96;
        else if (magic == 0x20B)  // PE32+
            countAt = optional + 108, directories = optional + 112;
        else
            throw EVstHostError("unknown optional header");
        const std::uint32_t directoryCount = Read32(image, countAt);
        // A directory beyond the stated count, or not wholly inside the optional header, stays
        // zero and so counts as absent. With a count of 2, index 13 gives Rva 0 instead of bytes
        // that belong to the section table.
        const auto directory = [&](std::uint32_t index) {
            TDirectory d;
            if (index < directoryCount && directories + 8 * index + 8 <= optional + optionalSize)
                d = {Read32(image, directories + 8 * index), Read32(image, directories + 8 * index + 4)};
            return d;
        };
        // The positions are fixed by the PE format: 0 exports, 1 imports, 13 delay-load imports.
        Exports = directory(0);
        Imports = directory(1);
        DelayImports = directory(13);
        // The section table starts where the optional header ends by its stated size, not after a
        // fixed structure size.
        const std::size_t table = optional + optionalSize;
        for (std::uint32_t i = 0; i < sectionCount; ++i)
        {
            // Section headers are 40 bytes each. The reads below follow the member order of
            // TSection, not the order in the file, so the two must be changed together.
            const std::size_t at = table + 40 * i;
            Sections.push_back(
                {Read32(image, at + 12), Read32(image, at + 8), Read32(image, at + 20), Read32(image, at + 16)});
        }
    }

    /** The file offset of a relative virtual address; throws when no section's file bytes hold it. */
    std::size_t Offset(std::uint32_t rva) const
    {
        // Tests against the size in the file, because a section can be larger in memory, and that
        // zero-filled rest has no bytes to read. The first comparison also keeps the subtraction
        // from wrapping.
        for (const TSection& s : Sections)
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.RawSize)
            {
                // With VirtualAddress 0x1000 and RawOffset 0x400, the address 0x1010 gives offset
                // 0x410.
                const std::size_t offset = static_cast<std::size_t>(s.RawOffset) + (rva - s.VirtualAddress);
                // A section header may claim bytes that a cut file no longer has; leaving the loop
                // leads to the throw below.
                if (offset >= Image.size())
                    break;
                return offset;
            }
        throw EVstHostError("address outside the file's sections");
    }

    // Takes the string at the address up to its NUL, with the rest of the file as the limit, since
    // a damaged file may lack the terminator.
    std::string Text(std::uint32_t rva) const
    {
        const std::size_t at = Offset(rva);
        return std::string(Image.data() + at, BoundedLength(Image.data() + at, Image.size() - at));
    }
};

// Goes through the table of name pointers, so functions exported by ordinal alone do not appear. A
// file without an export directory gives an empty list.
std::vector<std::string> PeExports(const TPeImage& pe)
{
    std::vector<std::string> names;
    if (pe.Exports.Rva == 0)
        return names;
    const std::size_t directory = pe.Offset(pe.Exports.Rva);
    // In the export directory, the number of names is at 24 and the address of the name pointer
    // table at 32.
    const std::uint32_t count = Read32(pe.Image, directory + 24);
    const std::uint32_t namesRva = Read32(pe.Image, directory + 32);
    // Each name needs a 4-byte pointer, so a 4096-byte file can hold 1024 at most. This bounds the
    // loop before a damaged count can drive it.
    if (count > pe.Image.size() / 4)
        throw EVstHostError("export table larger than the file");
    for (std::uint32_t i = 0; i < count; ++i)
        names.push_back(pe.Text(Read32(pe.Image, pe.Offset(namesRva + 4 * i))));
    return names;
}

// Lists the ordinary imports first, then the delay-load ones; a DLL named in both tables appears
// twice.
std::vector<std::string> PeImports(const TPeImage& pe)
{
    std::vector<std::string> names;
    // Import descriptors are 20 bytes with the DLL name at 12; delay-load descriptors 32 bytes with it
    // at 4. Both lists end with an all-zero descriptor.
    const auto walk = [&](const TPeImage::TDirectory& d, std::uint32_t size, std::uint32_t nameAt) {
        if (d.Rva == 0)
            return;
        // The table states no count, so the walk relies on its end marker and on the limit below.
        for (std::uint32_t at = 0;; at += size)
        {
            if (at > pe.Image.size())
                throw EVstHostError("import table without end");
            const std::size_t descriptor = pe.Offset(d.Rva + at);
            // A zero name address alone ends the walk; the other fields of the descriptor are not
            // looked at.
            const std::uint32_t name = Read32(pe.Image, descriptor + nameAt);
            if (name == 0)
                return;
            names.push_back(pe.Text(name));
        }
    };
    walk(pe.Imports, 20, 12);
    walk(pe.DelayImports, 32, 4);
    return names;
}

// ELF and PE number machines differently (x86_64 is 62 in one and 0x8664 in the other), so the
// flag decides which set applies. An unlisted number is shown in hex: ELF 40 gives "machine 0x28".
std::string MachineText(std::uint32_t machine, bool elf)
{
    if ((elf && machine == 3) || (!elf && machine == 0x14C))
        return "i386";
    if ((elf && machine == 62) || (!elf && machine == 0x8664))
        return "x86_64";
    if ((elf && machine == 183) || (!elf && machine == 0xAA64))
        return "aarch64";
    char text[32];
    std::snprintf(text, sizeof(text), "machine 0x%X", static_cast<unsigned>(machine));
    return text;
}

// Parses the headers and runs f on them inside one try block, so that errors from either step gain
// the path. The result of f must not refer to the TPeImage, which ends with this call.
template <typename F>
auto ReadPe(const std::string& path, const std::vector<char>& image, F f)
{
    try
    {
        const TPeImage pe(image);
        return f(pe);
    }
    catch (const EVstHostError& e)
    {
        throw EVstHostError("cannot read " + path + " as a PE file: " + e.what());
    }
}
// ---------------------------------------------------------------------------------------------------------
// The ELF format (read where <elf.h> exists)

#if !defined(_WIN32)
/** Calls visit(section, strings) for every section of the given type whose linked string table is in range,
    after checking the image's header and section table; `what` names the reading in the errors ("symbols",
    "the imports"), `table` the section in the out-of-file error. */
template <typename Ehdr, typename Shdr, typename TVisit>
void ForEachLinkedSection(const std::vector<char>& image, const std::string& path, const char* what, std::uint32_t type,
                          const char* table, TVisit visit)
{
    // Only builds the exception; the callers write the throw, so the exits stay visible in the
    // code.
    const auto fail = [&](const std::string& why) {
        return EVstHostError(std::string("cannot read ") + what + " of " + path + ": " + why);
    };
    if (image.size() < sizeof(Ehdr))
        throw fail("file too short");
    Ehdr header;
    // Copied out rather than cast, because the byte buffer promises no alignment for the
    // structure.
    std::memcpy(&header, image.data(), sizeof(header));
    // The entry size must match because section() steps by sizeof(Shdr). With the whole table
    // checked here, section() needs only an index below e_shnum.
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Shdr) ||
        header.e_shoff + static_cast<std::uint64_t>(header.e_shnum) * sizeof(Shdr) > image.size())
        throw fail("no section table");
    const auto section = [&](std::size_t i) {
        Shdr s;
        std::memcpy(&s, image.data() + header.e_shoff + i * sizeof(Shdr), sizeof(s));
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i)
    {
        const Shdr found = section(i);
        // A section whose link names no existing section is passed over, not reported as an error.
        if (found.sh_type != type || found.sh_link >= header.e_shnum)
            continue;
        const Shdr strings = section(found.sh_link);
        if (found.sh_offset + found.sh_size > image.size() || strings.sh_offset + strings.sh_size > image.size())
            throw fail(std::string(table) + " outside the file");
        visit(found, strings);
    }
}

template <typename Ehdr, typename Shdr, typename Sym, unsigned char (*BindOf)(unsigned char),
          unsigned char (*TypeOf)(unsigned char)>
std::vector<std::string> DynamicSymbols(const std::vector<char>& image, const std::string& path)
{
    std::vector<std::string> names;
    ForEachLinkedSection<Ehdr, Shdr>(
        image, path, "symbols", SHT_DYNSYM, "symbol table", [&](const Shdr& symbols, const Shdr& strings) {
            // Entry 0 of a symbol table is reserved and names nothing. The division drops an
            // incomplete last entry: 100 bytes of 24-byte symbols count as 4.
            for (std::size_t k = 1; k < symbols.sh_size / sizeof(Sym); ++k)
            {
                Sym sym;
                std::memcpy(&sym, image.data() + symbols.sh_offset + k * sizeof(Sym), sizeof(sym));
                const unsigned char bind = BindOf(sym.st_info);
                const unsigned char symbolType = TypeOf(sym.st_info);
                // An undefined section index marks a symbol this file needs from elsewhere, so it
                // is an import and not an export. Local symbols and the section and file entries
                // are left out too.
                if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) ||
                    symbolType == STT_SECTION || symbolType == STT_FILE || sym.st_name >= strings.sh_size)
                    continue;
                const char* name = image.data() + strings.sh_offset + sym.st_name;
                names.emplace_back(name, BoundedLength(name, strings.sh_size - sym.st_name));
            }
        });
    return names;
}

// A DT_NEEDED entry holds no text but an offset into the string table linked to the dynamic
// section.
template <typename Ehdr, typename Shdr, typename Dyn>
std::vector<std::string> NeededLibraries(const std::vector<char>& image, const std::string& path)
{
    std::vector<std::string> names;
    ForEachLinkedSection<Ehdr, Shdr>(
        image, path, "the imports", SHT_DYNAMIC, "dynamic section", [&](const Shdr& dynamic, const Shdr& strings) {
            for (std::size_t k = 0; k < dynamic.sh_size / sizeof(Dyn); ++k)
            {
                Dyn entry;
                std::memcpy(&entry, image.data() + dynamic.sh_offset + k * sizeof(Dyn), sizeof(entry));
                // DT_NULL ends the array; entries behind it are unused space and must not be read
                // as names.
                if (entry.d_tag == DT_NULL)
                    break;
                if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size)
                    continue;
                const char* name = image.data() + strings.sh_offset + entry.d_un.d_val;
                names.emplace_back(name, BoundedLength(name, strings.sh_size - entry.d_un.d_val));
            }
        });
    return names;
}

// Must run before the ELF readers, which copy structures straight into host types and so need the
// file in the host's byte order. Expects an image that IsElf has accepted.
void CheckElfIdentity(const std::vector<char>& image, const std::string& path)
{
    // A 16-bit 1 has its 1 in the first byte only on a little-endian host.
    const bool littleEndianHost = [] {
        const std::uint16_t probe = 1;
        unsigned char first;
        std::memcpy(&first, &probe, 1);
        return first == 1;
    }();
    if (image[EI_DATA] != (littleEndianHost ? ELFDATA2LSB : ELFDATA2MSB))
        throw EVstHostError(path + " has the other byte order");
    // Once this has passed, callers may take anything that is not ELFCLASS32 as 64-bit.
    if (image[EI_CLASS] != ELFCLASS32 && image[EI_CLASS] != ELFCLASS64)
        throw EVstHostError(path + " has an unknown ELF class");
}

// The ELF32_ST_ and ELF64_ST_ helpers are macros, which cannot be template arguments; these
// functions wrap them for DynamicSymbols.
unsigned char Bind32(unsigned char info)
{
    return ELF32_ST_BIND(info);
}
unsigned char Type32(unsigned char info)
{
    return ELF32_ST_TYPE(info);
}
unsigned char Bind64(unsigned char info)
{
    return ELF64_ST_BIND(info);
}
unsigned char Type64(unsigned char info)
{
    return ELF64_ST_TYPE(info);
}
#endif

#if defined(_WIN32)
// Being noreturn, it lets the functions that call it end without a return value in the Windows
// build.
[[noreturn]] void NoElfHere(const std::string& path)
{
    throw EVstHostError(path + " is an ELF file, which this build does not read");
}
#endif
}  // namespace

std::vector<std::string> ExportedSymbols(const std::string& path)
{
    const std::vector<char> image = ReadWholeFile(path);
    if (!IsElf(image))
    {
        if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z')
            throw EVstHostError(path + " is neither an ELF nor a PE file");
        return ReadPe(path, image, PeExports);
    }
#if defined(_WIN32)
    NoElfHere(path);
#else
    // The identity check comes first, since the class byte read next selects the structure layout.
    CheckElfIdentity(image, path);
    if (image[EI_CLASS] == ELFCLASS32)
        return DynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Bind32, Type32>(image, path);
    return DynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Bind64, Type64>(image, path);
#endif
}

std::vector<std::string> ImportedLibraries(const std::string& path)
{
    const std::vector<char> image = ReadWholeFile(path);
    if (!IsElf(image))
    {
        if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z')
            throw EVstHostError(path + " is neither an ELF nor a PE file");
        return ReadPe(path, image, PeImports);
    }
#if defined(_WIN32)
    NoElfHere(path);
#else
    CheckElfIdentity(image, path);
    if (image[EI_CLASS] == ELFCLASS32)
        return NeededLibraries<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(image, path);
    return NeededLibraries<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(image, path);
#endif
}

// Reads the ELF machine by hand, without the <elf.h> types, so unlike the other two readings it
// also works for ELF files in the Windows build.
std::string BinaryMachine(const std::string& path)
{
    const std::vector<char> image = ReadWholeFile(path);
    if (IsElf(image))
    {
        // IsElf vouches for 16 bytes only, while the machine number takes up bytes 18 and 19.
        if (image.size() < 20)
            throw EVstHostError(path + ": ELF header cut short");
        // e_machine at offset 18, in the file's byte order (little-endian on every machine we build for).
        return MachineText(static_cast<unsigned char>(image[18]) |
                               (static_cast<unsigned>(static_cast<unsigned char>(image[19])) << 8),
                           true);
    }
    if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z')
        throw EVstHostError(path + " is neither an ELF nor a PE file");
    return ReadPe(path, image, [](const TPeImage& pe) { return MachineText(pe.Machine, false); });
}
