/*
 * Builds a minimal PE image in memory for tests. The shape's machine picks a 32- or 64-bit header.
 * A .text section returns the shape's exit code, and a .rsrc section holds one resource, either a
 * version resource or plain bytes. MakeLauncherImage writes the headers at fixed offsets, using
 * the kBuiltImage and kSection constants from the header so that tests can find the same places.
 * It then writes the two section headers, copies the code and resources to their file offsets and
 * appends the shape's tail. Every field goes through the little-endian Put and Append helpers.
 */
#include "launcher_image_builder.h"

namespace {

// In memory, sections start at multiples of 0x1000; in the file, at multiples of 0x200. The code
// at 0x1000 fits in one page, so the resources start at the next page, 0x2000.
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kCodeAddress = 0x1000;
constexpr std::uint32_t kResourcesAddress = 0x2000;
// The PE signature follows the 64-byte DOS header, and the field at 0x3C points to it.
constexpr std::size_t kPeHeader = 0x40;
// A PE32 optional header is 96 bytes of fields plus sixteen 8-byte directories; PE32+ has 112
// bytes of fields plus the same 128.
constexpr std::uint16_t kPe32OptionalHeaderSize = 224;
constexpr std::uint16_t kPe32PlusOptionalHeaderSize = 240;
constexpr std::uint32_t kDirectoryCount = 16;
constexpr std::uint16_t kSectionCount = 2;

// File header characteristics.
constexpr std::uint16_t kRelocationsStripped = 0x0001;
constexpr std::uint16_t kExecutableImage = 0x0002;
constexpr std::uint16_t kLargeAddressAware = 0x0020;
constexpr std::uint16_t kThirtyTwoBitMachine = 0x0100;
constexpr std::uint16_t kDll = 0x2000;
// Section characteristics.
constexpr std::uint32_t kCodeSection = 0x60000020;     // code, execute, read
constexpr std::uint32_t kResourceSection = 0x40000040; // initialised data, read

constexpr std::uint32_t kVersionType = 16;
constexpr std::uint32_t kRawDataType = 10;
constexpr std::uint32_t kUsEnglish = 0x0409;

// The code: "mov eax, exitCode; ret" ends the first thread, and with it the process, with the
// shape's exit code on both machines.
constexpr std::size_t kCodeSize = 6;

// The exit code becomes the mov's four little-endian immediate bytes. For example, 3 gives B8 03
// 00 00 00 C3, which is six bytes, as kCodeSize expects.
std::string Code(std::uint32_t exitCode) {
    std::string code = "\xB8";
    for (int i = 0; i < 4; ++i) {
        code += static_cast<char>(exitCode >> (8 * i));
    }
    return code + "\xC3";
}

// Every machine but i386 gets the PE32+ layout.
bool IsPe32Plus(const LauncherImageShape& shape) {
    return shape.machine != kMachineI386;
}

// Overwrites bytes that already exist, so the string must already reach at + 2. Append16 and
// Append32 grow the string before they write.
void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}
void Put64(std::string& bytes, std::size_t at, std::uint64_t value) {
    Put32(bytes, at, static_cast<std::uint32_t>(value));
    Put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}
void Append16(std::string& bytes, std::uint32_t value) {
    bytes.append(2, '\0');
    Put16(bytes, bytes.size() - 2, value);
}
void Append32(std::string& bytes, std::uint32_t value) {
    bytes.append(4, '\0');
    Put32(bytes, bytes.size() - 4, value);
}
// Pads with zeros to the next multiple. A size of 10 with multiple 4 adds 2 bytes; a size of 12
// adds none.
void PadTo(std::string& bytes, std::size_t multiple) {
    bytes.append((multiple - bytes.size() % multiple) % multiple, '\0');
}
// For example, RoundUp(0x21C, 0x200) gives 0x400, and a size of zero stays zero.
std::uint32_t RoundUp(std::size_t size, std::uint32_t multiple) {
    return static_cast<std::uint32_t>((size + multiple - 1) / multiple * multiple);
}

// A text in UTF-16 with its terminator, one unit per byte.
std::string Utf16(const std::string& text) {
    // Each byte becomes its own code unit, so the result matches the text only for ASCII.
    std::string units;
    for (char c : text) {
        Append16(units, static_cast<unsigned char>(c));
    }
    Append16(units, 0);
    return units;
}

// One block of a version resource: its size, the size of its value (in characters for a text),
// the value's type (1 for a text), its key, then the value and the children, each at a multiple
// of 4 bytes from the block's start. Every block starts at such a multiple, so the padding is
// the same from the resource's start.
std::string VersionBlock(const std::string& key, const std::string& value,
                         std::uint16_t valueLength, bool text, const std::string& children) {
    // The six header bytes stay zero until the block's size is known.
    std::string block(6, '\0');
    block += Utf16(key);
    PadTo(block, 4);
    block += value;
    if (!children.empty()) {
        PadTo(block, 4);
        block += children;
    }
    // The size covers the key, the value, the children and the inner padding, but not the trailing
    // padding added below.
    Put16(block, 0, static_cast<std::uint32_t>(block.size()));
    Put16(block, 2, valueLength);
    Put16(block, 4, text ? 1 : 0);
    PadTo(block, 4);
    return block;
}

std::string TextBlock(const std::string& key, const std::string& text) {
    // The length counts characters including the terminator, so "1, 0, 0, 1" (10 characters) gives
    // 11.
    return VersionBlock(key, Utf16(text), static_cast<std::uint16_t>(text.size() + 1), true, "");
}

std::string VersionResource(const LauncherImageShape& shape) {
    // Thirteen 32-bit fields, 52 bytes, that serve as the root block's value and value length.
    std::string fixed;
    for (std::uint32_t field : {0xFEEF04BDu, 0x00010000u, 0x00010000u, 0x00000001u, 0x00010000u,
                                0x00000001u, 0x3Fu, 0u, 0x00040004u, 1u, 0u, 0u, 0u}) {
        Append32(fixed, field);
    }
    std::string strings = TextBlock("FileDescription", "A test program");
    // InternalName is written only when the shape gives one.
    if (shape.internalName) {
        strings += TextBlock("InternalName", *shape.internalName);
    }
    strings += TextBlock("ProductVersion", "1, 0, 0, 1");
    // The table's key pairs the same language and code page that the Translation entry lists:
    // 0x0409 and 1200.
    const std::string table = VersionBlock("040904b0", "", 0, true, strings);
    std::string translation;
    Append16(translation, kUsEnglish);
    Append16(translation, 1200);
    const std::string variables = VersionBlock(
        "VarFileInfo", "", 0, true, VersionBlock("Translation", translation, 4, false, ""));
    return VersionBlock("VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), false,
                        VersionBlock("StringFileInfo", "", 0, true, table) + variables);
}

// A resource directory with one numbered entry pointing at offset (a subdirectory when high).
std::string ResourceDirectory(std::uint32_t id, std::uint32_t offset) {
    // The 16-byte header is zero except for its counts: no named entries and one numbered entry,
    // followed by that 8-byte entry, 24 bytes in all.
    std::string directory(12, '\0');
    Append16(directory, 0);
    Append16(directory, 1);
    Append32(directory, id);
    Append32(directory, offset);
    return directory;
}

// The resource section: a tree of one resource, type, name 1 and U.S. English, then its data.
std::string ResourceSection(const LauncherImageShape& shape) {
    const std::string data =
        shape.versionResource ? VersionResource(shape) : std::string("raw data, no version");
    // The type, name and language directories sit at offsets 0, 24 and 48. The high bit marks the
    // first two entries as leading to subdirectories, and the language entry leads to the data
    // entry at 72.
    constexpr std::uint32_t kSubdirectory = 0x80000000u;
    constexpr std::uint32_t kDirectorySize = 24;
    std::string section = ResourceDirectory(shape.versionResource ? kVersionType : kRawDataType,
                                            kSubdirectory | kDirectorySize);
    section += ResourceDirectory(1, kSubdirectory | 2 * kDirectorySize);
    section += ResourceDirectory(kUsEnglish, 3 * kDirectorySize);
    // The 16-byte data entry holds the address, size, code page and a reserved field, so the data
    // starts at 88. The data entry stores that as an address relative to the image.
    const std::uint32_t dataOffset = 3 * kDirectorySize + 16;
    Append32(section, kResourcesAddress + dataOffset);
    Append32(section, static_cast<std::uint32_t>(data.size()));
    Append32(section, 0);
    Append32(section, 0);
    section += data;
    return section;
}

void PutSectionHeader(std::string& image, std::size_t at, const char* name,
                      std::uint32_t virtualSize, std::uint32_t address, std::uint32_t rawSize,
                      std::uint32_t rawOffset, std::uint32_t characteristics) {
    // Copies the name without its terminator; the rest of the 8-byte name stays zero because the
    // image starts zeroed.
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
        image[at + i] = name[i];
    }
    Put32(image, at + 8, virtualSize);
    Put32(image, at + 12, address);
    Put32(image, at + kSectionRawSizeField, rawSize);
    Put32(image, at + kSectionRawOffsetField, rawOffset);
    Put32(image, at + 36, characteristics);
}

} // namespace

// The 24 covers the 4-byte signature and the 20-byte file header, giving 0x138 for PE32 and 0x148
// for PE32+.
std::size_t BuiltImageSectionTable(const LauncherImageShape& shape) {
    return kPeHeader + 24 +
           (IsPe32Plus(shape) ? kPe32PlusOptionalHeaderSize : kPe32OptionalHeaderSize);
}

std::string MakeLauncherImage(const LauncherImageShape& shape) {
    const std::string resources = ResourceSection(shape);
    // For example, 0x21C bytes of resources give a raw size of 0x400 and an image size of 0x3000.
    const std::uint32_t resourcesRawSize = RoundUp(resources.size(), kFileAlignment);
    const std::uint32_t imageSize =
        kResourcesAddress + RoundUp(resources.size(), kSectionAlignment);
    const bool plus = IsPe32Plus(shape);

    // The image starts zeroed up to the end of the resources' raw space, so every field that isn't
    // written stays zero.
    std::string image(kBuiltImageResourcesOffset + resourcesRawSize, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, kPeHeader);
    image.replace(kPeHeader, 4, std::string("PE\0\0", 4));

    const std::size_t fileHeader = kPeHeader + 4;
    // With relocations stripped, the image must load at its preferred base.
    std::uint16_t characteristics = kExecutableImage | kRelocationsStripped;
    characteristics |= plus ? kLargeAddressAware : kThirtyTwoBitMachine;
    characteristics |= shape.dll ? kDll : 0;
    Put16(image, fileHeader, shape.machine);
    Put16(image, fileHeader + 2, kSectionCount);
    Put16(image, fileHeader + 16, plus ? kPe32PlusOptionalHeaderSize : kPe32OptionalHeaderSize);
    Put16(image, fileHeader + 18, characteristics);

    const std::size_t optional = fileHeader + 20;
    // The two layouts split at offset 24: PE32 has a base of data there followed by a 4-byte image
    // base, and PE32+ has an 8-byte image base.
    Put16(image, optional, plus ? 0x20B : 0x10B);
    Put32(image, optional + 4, kFileAlignment);   // size of code
    Put32(image, optional + 8, resourcesRawSize); // size of initialised data
    Put32(image, optional + 16, kCodeAddress);    // entry point
    Put32(image, optional + 20, kCodeAddress);    // base of code
    if (plus) {
        Put64(image, optional + 24, 0x140000000ull);
    } else {
        Put32(image, optional + 24, kResourcesAddress); // base of data
        Put32(image, optional + 28, 0x400000);
    }
    Put32(image, optional + 32, kSectionAlignment);
    Put32(image, optional + 36, kFileAlignment);
    Put16(image, optional + 40, 4);            // operating system version
    Put16(image, optional + 48, plus ? 5 : 4); // subsystem version: 4.0, or 5.2 for 64 bits
    Put16(image, optional + 50, plus ? 2 : 0);
    Put32(image, optional + 56, imageSize);
    Put32(image, optional + 60, kBuiltImageHeadersSize);
    Put16(image, optional + 68, shape.subsystem);
    // Stack and heap, reserved and committed; then the loader flags, 0, and the directories.
    const std::size_t width = plus ? 8 : 4;
    std::size_t field = optional + 72;
    // The four sizes take 16 bytes on PE32 and 32 on PE32+. After the 4-byte loader flags are
    // skipped, the directory count lands at offset 92 or 108.
    for (std::uint64_t size : {0x100000ull, 0x1000ull, 0x100000ull, 0x1000ull}) {
        if (plus) {
            Put64(image, field, size);
        } else {
            Put32(image, field, static_cast<std::uint32_t>(size));
        }
        field += width;
    }
    field += 4;
    Put32(image, field, kDirectoryCount);
    // Skips the export and import directories, 8 bytes each, to reach the third directory, the
    // resources.
    const std::size_t resourceDirectory = field + 4 + 2 * 8;
    Put32(image, resourceDirectory, kResourcesAddress);
    Put32(image, resourceDirectory + 4, static_cast<std::uint32_t>(resources.size()));

    const std::size_t table = BuiltImageSectionTable(shape);
    // The virtual size of .text is its six bytes, while its raw size is one file-alignment unit.
    PutSectionHeader(image, table, ".text", kCodeSize, kCodeAddress, kFileAlignment,
                     kBuiltImageCodeOffset, kCodeSection);
    PutSectionHeader(image, table + kSectionHeaderBytes, ".rsrc",
                     static_cast<std::uint32_t>(resources.size()), kResourcesAddress,
                     resourcesRawSize, kBuiltImageResourcesOffset, kResourceSection);
    image.replace(kBuiltImageCodeOffset, kCodeSize, Code(shape.exitCode));
    image.replace(kBuiltImageResourcesOffset, resources.size(), resources);
    // The tail lies after the last section, outside every range the headers describe.
    return image + shape.tail;
}

// The default shape with only its tail set.
std::string LauncherImageWithTail(const std::string& tail) {
    LauncherImageShape shape;
    shape.tail = tail;
    return MakeLauncherImage(shape);
}
