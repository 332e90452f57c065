#include "launcher_image.h"

namespace {

// The parts of a program file that the check reads, as the PE format lays them out.
constexpr std::uint16_t kDosSignature = 0x5A4D; // "MZ"
constexpr std::uint32_t kDosHeaderSize = 64;
constexpr std::uint32_t kPeHeaderOffsetField = 0x3C;
constexpr std::uint32_t kPeSignature = 0x00004550; // "PE\0\0"
constexpr std::uint32_t kFileHeaderSize = 20;
constexpr std::uint16_t kExecutableImage = 0x0002;
constexpr std::uint16_t kDll = 0x2000;
constexpr std::uint16_t kPe32 = 0x10B;
constexpr std::uint16_t kPe32Plus = 0x20B;
// Where the data directories start in the optional header of each kind: all the fields before
// them are there, the subsystem and the size of the headers among them.
constexpr std::uint32_t kPe32Directories = 96;
constexpr std::uint32_t kPe32PlusDirectories = 112;
constexpr std::uint32_t kSizeOfHeadersField = 60;
constexpr std::uint32_t kSubsystemField = 68;
constexpr std::uint16_t kGuiSubsystem = 2;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kCertificateDirectory = 4;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSectionNameSize = 8;
constexpr std::uint32_t kVersionResourceType = 16;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint16_t kTextValue = 1;

// Resource directory entries looked at below the version type, whatever the file claims: a real
// program has one version resource in a language or two.
constexpr int kMostVersionEntries = 32;
// Characters of another program's internal name that a reason shows.
constexpr std::size_t kMostNameShown = 40;

// The file's bytes. Every read is checked against the size; one outside gives 0. Offsets are
// 32-bit: the file is at most kMostLauncherImageSize bytes, so an offset inside it plus any
// 16-bit count or length stays far from overflowing.
static_assert(kMostLauncherImageSize <= 0x01000000, "offsets inside an image fit 32 bits");

class ImageBytes {
  public:
    ImageBytes(const unsigned char* bytes, std::uint32_t size) : bytes_(bytes), size_(size) {}

    bool Holds(std::uint32_t offset, std::uint32_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    std::uint16_t U16(std::uint32_t offset) const {
        if (!Holds(offset, 2)) {
            return 0;
        }
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::uint32_t U32(std::uint32_t offset) const {
        if (!Holds(offset, 4)) {
            return 0;
        }
        return static_cast<std::uint32_t>(U16(offset)) | static_cast<std::uint32_t>(U16(offset + 2))
                                                             << 16;
    }
    unsigned char Byte(std::uint32_t offset) const { return Holds(offset, 1) ? bytes_[offset] : 0; }

  private:
    const unsigned char* bytes_;
    std::uint32_t size_;
};

// The reason of a verdict, built in its fixed field; what does not fit is dropped.
class Reason {
  public:
    explicit Reason(LauncherImageVerdict& verdict) : text_(verdict.reason) {}

    Reason& Add(const char* text) {
        for (; *text != '\0'; ++text) {
            AddPrintable(static_cast<unsigned char>(*text));
        }
        return *this;
    }
    // A byte of the file: printable ASCII as it is, anything else as "?".
    Reason& AddPrintable(std::uint32_t character) {
        if (size_ + 1 < kLauncherImageReasonSize) {
            text_[size_++] =
                character >= 0x20 && character < 0x7F ? static_cast<char>(character) : '?';
            text_[size_] = '\0';
        }
        return *this;
    }
    Reason& AddDecimal(std::uint32_t value) {
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) {
            AddPrintable(static_cast<unsigned char>(digits[--count]));
        }
        return *this;
    }
    // "0x" and four hex digits in lower case, as a machine type or an optional header's kind.
    Reason& AddHex16(std::uint16_t value) {
        Add("0x");
        for (int shift = 12; shift >= 0; shift -= 4) {
            AddPrintable(static_cast<unsigned char>("0123456789abcdef"[(value >> shift) & 0xF]));
        }
        return *this;
    }

  private:
    char (&text_)[kLauncherImageReasonSize];
    std::size_t size_ = 0;
};

// Starts the reason of a refusal.
Reason Refuse(LauncherImageVerdict& verdict, LauncherImageFault fault, const char* text) {
    verdict.fault = fault;
    Reason reason(verdict);
    reason.Add(text);
    return reason;
}

// The headers of a program file, once they are known to lie inside it.
struct Headers {
    std::uint16_t machine = 0;
    std::uint16_t sectionCount = 0;
    std::uint32_t optionalHeader = 0;
    std::uint32_t optionalHeaderSize = 0;
    std::uint32_t sectionTable = 0;
    std::uint32_t directories = 0;
    std::uint32_t directoryCount = 0;
};

bool Runs(const LauncherImageRules& rules, std::uint16_t machine) {
    for (std::size_t i = 0; i < rules.machineCount && i < kMostRunnableMachines; ++i) {
        if (rules.machines[i] == machine) {
            return true;
        }
    }
    return false;
}

// The kind of optional header that a program for machine has; 0 for a machine not known here.
std::uint16_t OptionalHeaderKind(std::uint16_t machine) {
    switch (machine) {
    case kMachineI386:
        return kPe32;
    case kMachineAmd64:
    case kMachineArm64:
        return kPe32Plus;
    default:
        return 0;
    }
}

// Reads the headers up to the section table and checks what they say of the program; false
// with the verdict set when it is refused.
bool CheckHeaders(const ImageBytes& image, const LauncherImageRules& rules, Headers& headers,
                  LauncherImageVerdict& verdict) {
    if (image.U16(0) != kDosSignature) {
        Refuse(verdict, LauncherImageFault::kNotAProgram, "not a program (no MZ header)");
        return false;
    }
    if (!image.Holds(0, kDosHeaderSize)) {
        Refuse(verdict, LauncherImageFault::kCut, "cut: ends inside the DOS header");
        return false;
    }
    const std::uint32_t peHeader = image.U32(kPeHeaderOffsetField);
    if (!image.Holds(peHeader, 4)) {
        Refuse(verdict, LauncherImageFault::kCut, "cut: ends before the PE header at ")
            .AddDecimal(peHeader);
        return false;
    }
    if (image.U32(peHeader) != kPeSignature) {
        Refuse(verdict, LauncherImageFault::kNotAProgram, "not a program (no PE signature)");
        return false;
    }
    const std::uint32_t fileHeader = peHeader + 4;
    if (!image.Holds(fileHeader, kFileHeaderSize)) {
        Refuse(verdict, LauncherImageFault::kCut, "cut: ends inside the file header");
        return false;
    }
    headers.machine = image.U16(fileHeader);
    headers.sectionCount = image.U16(fileHeader + 2);
    headers.optionalHeaderSize = image.U16(fileHeader + 16);
    const std::uint16_t characteristics = image.U16(fileHeader + 18);
    headers.optionalHeader = fileHeader + kFileHeaderSize;
    if (!image.Holds(headers.optionalHeader, headers.optionalHeaderSize)) {
        Refuse(verdict, LauncherImageFault::kCut, "cut: ends inside the optional header");
        return false;
    }
    if ((characteristics & kDll) != 0) {
        Refuse(verdict, LauncherImageFault::kDll, "a DLL");
        return false;
    }
    if ((characteristics & kExecutableImage) == 0) {
        Refuse(verdict, LauncherImageFault::kNotAProgram, "not a program (not executable)");
        return false;
    }
    if (!Runs(rules, headers.machine)) {
        Refuse(verdict, LauncherImageFault::kOtherMachine, "for another machine (")
            .AddHex16(headers.machine)
            .Add(")");
        return false;
    }
    const std::uint16_t kind =
        headers.optionalHeaderSize >= 2 ? image.U16(headers.optionalHeader) : 0;
    if (kind != OptionalHeaderKind(headers.machine)) {
        Refuse(verdict, LauncherImageFault::kNotAProgram, "not a program (optional header ")
            .AddHex16(kind)
            .Add(" for machine ")
            .AddHex16(headers.machine)
            .Add(")");
        return false;
    }
    const std::uint32_t directories = kind == kPe32 ? kPe32Directories : kPe32PlusDirectories;
    if (headers.optionalHeaderSize < directories) {
        Refuse(verdict, LauncherImageFault::kNotAProgram, "not a program (optional header of ")
            .AddDecimal(headers.optionalHeaderSize)
            .Add(" bytes)");
        return false;
    }
    const std::uint16_t subsystem = image.U16(headers.optionalHeader + kSubsystemField);
    if (subsystem != kGuiSubsystem) {
        Refuse(verdict, LauncherImageFault::kNotGui, "not a GUI program (subsystem ")
            .AddDecimal(subsystem)
            .Add(")");
        return false;
    }
    // Only the directories that both the count and the optional header's size hold count.
    headers.directories = headers.optionalHeader + directories;
    const std::uint32_t room = (headers.optionalHeaderSize - directories) / 8;
    const std::uint32_t count = image.U32(headers.directories - 4);
    headers.directoryCount = static_cast<std::uint32_t>(count < room ? count : room);
    headers.sectionTable = headers.optionalHeader + headers.optionalHeaderSize;
    return true;
}

// Adds a section's name as its header gives it, or its number where it has none.
void AddSectionName(Reason& reason, const ImageBytes& image, std::uint32_t header,
                    std::uint32_t number) {
    if (image.Byte(header) == 0) {
        reason.Add("number ").AddDecimal(number);
        return;
    }
    for (std::uint32_t i = 0; i < kSectionNameSize && image.Byte(header + i) != 0; ++i) {
        reason.AddPrintable(image.Byte(header + i));
    }
}

// Checks that the headers, the raw data of every section and the certificate table lie inside
// the file; false with the verdict set when some of it lies past the end.
bool CheckWhole(const ImageBytes& image, const Headers& headers, LauncherImageVerdict& verdict) {
    if (!image.Holds(headers.sectionTable, headers.sectionCount * kSectionHeaderSize)) {
        Refuse(verdict, LauncherImageFault::kCut, "cut: ends inside the section table");
        return false;
    }
    if (!image.Holds(0, image.U32(headers.optionalHeader + kSizeOfHeadersField))) {
        Refuse(verdict, LauncherImageFault::kCut, "cut: the headers end past the end of the file");
        return false;
    }
    for (std::uint32_t i = 0; i < headers.sectionCount; ++i) {
        const std::uint32_t header = headers.sectionTable + i * kSectionHeaderSize;
        const std::uint32_t rawSize = image.U32(header + 16);
        if (rawSize != 0 && !image.Holds(image.U32(header + 20), rawSize)) {
            Reason reason = Refuse(verdict, LauncherImageFault::kCut, "cut: section ");
            AddSectionName(reason, image, header, i + 1);
            reason.Add(" ends past the end of the file");
            return false;
        }
    }
    // The certificate table's address is an offset in the file, not in the loaded image.
    if (headers.directoryCount > kCertificateDirectory) {
        const std::uint32_t entry = headers.directories + kCertificateDirectory * 8;
        const std::uint32_t size = image.U32(entry + 4);
        if (size != 0 && !image.Holds(image.U32(entry), size)) {
            Refuse(verdict, LauncherImageFault::kCut,
                   "cut: the certificate table ends past the end of the file");
            return false;
        }
    }
    return true;
}

// Bytes of the file that the loaded image holds at a relative virtual address.
struct MappedBytes {
    std::uint32_t offset = 0;
    // How many bytes from offset on the same section holds.
    std::uint32_t available = 0;
};

// Where the bytes at rva lie in the file: in the raw data of the section that holds rva and at
// least length bytes after it. Raw data past a section's virtual size is not loaded. Called
// once CheckWhole has found every section's raw data inside the file.
bool MapAddress(const ImageBytes& image, const Headers& headers, std::uint32_t rva,
                std::uint32_t length, MappedBytes& mapped) {
    for (std::uint32_t i = 0; i < headers.sectionCount; ++i) {
        const std::uint32_t header = headers.sectionTable + i * kSectionHeaderSize;
        const std::uint32_t virtualSize = image.U32(header + 8);
        const std::uint32_t address = image.U32(header + 12);
        std::uint32_t loaded = image.U32(header + 16);
        if (virtualSize != 0 && virtualSize < loaded) {
            loaded = virtualSize;
        }
        if (rva >= address && rva - address < loaded && length <= loaded - (rva - address)) {
            mapped.offset = image.U32(header + 20) + static_cast<std::uint32_t>(rva - address);
            mapped.available = loaded - (rva - address);
            return true;
        }
    }
    return false;
}

// One block of a version resource: its size, the size of its value, the value's type, a key in
// UTF-16 ending in 0, then, each at a multiple of 4 bytes from the resource's start, the value and
// the child blocks up to the block's end.
struct VersionBlock {
    std::uint32_t key = 0;
    std::uint32_t value = 0;
    std::uint32_t children = 0;
    std::uint32_t end = 0;
};

std::uint32_t Align4(std::uint32_t origin, std::uint32_t offset) {
    return origin + ((offset - origin + 3) & ~3u);
}

// Reads the block at `at` that must end by limit; false when there is none whole.
bool ReadVersionBlock(const ImageBytes& image, std::uint32_t origin, std::uint32_t at,
                      std::uint32_t limit, VersionBlock& block) {
    if (at > limit || limit - at < 6) {
        return false;
    }
    const std::uint16_t length = image.U16(at);
    if (length < 6 || length > limit - at) {
        return false;
    }
    block.end = at + length;
    block.key = at + 6;
    std::uint32_t terminator = block.key;
    while (terminator + 2 <= block.end && image.U16(terminator) != 0) {
        terminator += 2;
    }
    if (terminator + 2 > block.end) {
        return false;
    }
    const std::uint16_t valueLength = image.U16(at + 2);
    const std::uint32_t valueBytes =
        image.U16(at + 4) == kTextValue ? valueLength * 2u : valueLength;
    block.value = Align4(origin, terminator + 2);
    block.children = Align4(origin, block.value + valueBytes);
    if (block.value > block.end) {
        block.value = block.end;
    }
    return true;
}

char AsciiLower(std::uint32_t character) {
    return static_cast<char>(character >= 'A' && character <= 'Z' ? character + 32 : character);
}

// Whether a block's key is name, in ASCII letters of either case as Windows compares keys.
bool KeyIs(const ImageBytes& image, const VersionBlock& block, const char* name) {
    std::uint32_t at = block.key;
    for (; *name != '\0'; ++name, at += 2) {
        const std::uint16_t unit = image.U16(at);
        if (unit >= 0x80 || AsciiLower(unit) != AsciiLower(static_cast<unsigned char>(*name))) {
            return false;
        }
    }
    return image.U16(at) == 0;
}

// Whether a text value, up to its 0 or its block's end, is exactly expected.
bool TextIs(const ImageBytes& image, const VersionBlock& block, const char* expected) {
    std::uint32_t at = block.value;
    for (; *expected != '\0'; ++expected, at += 2) {
        if (at + 2 > block.end || image.U16(at) != static_cast<unsigned char>(*expected)) {
            return false;
        }
    }
    return at + 2 > block.end || image.U16(at) == 0;
}

// What the version resources say of the program's internal name.
struct NameSearch {
    bool versionFound = false;
    bool nameFound = false;
    bool matched = false;
    // The first internal name that is not the launcher's.
    VersionBlock other;
    bool otherFound = false;
    // A directory of the resource tree that was walked, whose entries don't all fit in its
    // section: Windows finds no resource through it.
    bool directoryOverstated = false;
    std::uint32_t claimedEntries = 0;
    std::uint32_t entryRoom = 0;
};

// Looks through the string tables of one version resource, origin..end, for "InternalName".
void SearchVersionResource(const ImageBytes& image, std::uint32_t origin, std::uint32_t end,
                           const char* internalName, NameSearch& search) {
    VersionBlock root;
    if (!ReadVersionBlock(image, origin, origin, end, root)) {
        return;
    }
    search.versionFound = true;
    VersionBlock info;
    for (std::uint32_t at = root.children; ReadVersionBlock(image, origin, at, root.end, info);
         at = Align4(origin, info.end)) {
        if (!KeyIs(image, info, "StringFileInfo")) {
            continue;
        }
        VersionBlock table;
        for (std::uint32_t t = info.children; ReadVersionBlock(image, origin, t, info.end, table);
             t = Align4(origin, table.end)) {
            VersionBlock text;
            for (std::uint32_t s = table.children;
                 ReadVersionBlock(image, origin, s, table.end, text);
                 s = Align4(origin, text.end)) {
                if (!KeyIs(image, text, "InternalName")) {
                    continue;
                }
                search.nameFound = true;
                if (TextIs(image, text, internalName)) {
                    search.matched = true;
                    return;
                }
                if (!search.otherFound) {
                    search.other = text;
                    search.otherFound = true;
                }
            }
        }
    }
}

// A directory of the resource tree: a 16-byte header whose last two fields count the named and
// the numbered entries that follow it, 8 bytes each.
struct ResourceTree {
    std::uint32_t origin = 0;
    std::uint32_t available = 0;

    // The entries of the directory that fit in the section; a directory that claims more is
    // noted in search, since Windows then finds nothing through it.
    std::uint32_t EntryCount(const ImageBytes& image, std::uint32_t directory,
                             NameSearch& search) const {
        if (directory > available || available - directory < 16) {
            NoteOverstated(search, 0, 0);
            return 0;
        }
        const std::uint32_t count = static_cast<std::uint32_t>(image.U16(origin + directory + 12)) +
                                    image.U16(origin + directory + 14);
        const std::uint32_t room = (available - directory - 16) / 8;
        if (count > room) {
            NoteOverstated(search, count, room);
            return room;
        }
        return count;
    }
    static void NoteOverstated(NameSearch& search, std::uint32_t claimed, std::uint32_t room) {
        if (!search.directoryOverstated) {
            search.directoryOverstated = true;
            search.claimedEntries = claimed;
            search.entryRoom = room;
        }
    }
    std::uint32_t Entry(std::uint32_t directory, std::uint32_t index) const {
        return origin + directory + 16 + index * 8u;
    }
};

// Looks through every version resource of the image for the internal name.
void SearchVersionResources(const ImageBytes& image, const Headers& headers,
                            const char* internalName, NameSearch& search) {
    if (headers.directoryCount <= kResourceDirectory) {
        return;
    }
    const std::uint32_t directory = headers.directories + kResourceDirectory * 8;
    MappedBytes mapped;
    if (image.U32(directory + 4) == 0 ||
        !MapAddress(image, headers, image.U32(directory), 16, mapped)) {
        return;
    }
    const ResourceTree tree{mapped.offset, mapped.available};
    int budget = kMostVersionEntries;
    for (std::uint32_t t = 0; t < tree.EntryCount(image, 0, search); ++t) {
        const std::uint32_t type = image.U32(tree.Entry(0, t));
        const std::uint32_t names = image.U32(tree.Entry(0, t) + 4);
        if (type != kVersionResourceType || (names & kHighBit) == 0) {
            continue;
        }
        const std::uint32_t namesAt = names & ~kHighBit;
        for (std::uint32_t n = 0; n < tree.EntryCount(image, namesAt, search) && budget > 0; ++n) {
            --budget;
            const std::uint32_t languages = image.U32(tree.Entry(namesAt, n) + 4);
            if ((languages & kHighBit) == 0) {
                continue;
            }
            const std::uint32_t languagesAt = languages & ~kHighBit;
            for (std::uint32_t l = 0; l < tree.EntryCount(image, languagesAt, search) && budget > 0;
                 ++l) {
                --budget;
                const std::uint32_t data = image.U32(tree.Entry(languagesAt, l) + 4);
                if ((data & kHighBit) != 0 || data > tree.available || tree.available - data < 16) {
                    continue;
                }
                const std::uint32_t address = image.U32(tree.origin + data);
                const std::uint32_t size = image.U32(tree.origin + data + 4);
                MappedBytes bytes;
                if (MapAddress(image, headers, address, size, bytes)) {
                    SearchVersionResource(image, bytes.offset, bytes.offset + size, internalName,
                                          search);
                    if (search.matched) {
                        return;
                    }
                }
            }
        }
    }
}

void CheckInternalName(const ImageBytes& image, const Headers& headers,
                       const LauncherImageRules& rules, LauncherImageVerdict& verdict) {
    const char* internalName = rules.internalName != nullptr ? rules.internalName : "";
    NameSearch search;
    SearchVersionResources(image, headers, internalName, search);
    if (search.directoryOverstated && search.claimedEntries == 0) {
        Refuse(verdict, LauncherImageFault::kBadResources,
               "a resource directory lies outside its section");
        return;
    }
    if (search.directoryOverstated) {
        Refuse(verdict, LauncherImageFault::kBadResources, "a resource directory claims ")
            .AddDecimal(search.claimedEntries)
            .Add(" entries, its section holds ")
            .AddDecimal(search.entryRoom);
        return;
    }
    if (search.matched) {
        return;
    }
    if (!search.versionFound) {
        Refuse(verdict, LauncherImageFault::kNoVersionResource, "no version resource");
        return;
    }
    if (!search.nameFound) {
        Refuse(verdict, LauncherImageFault::kNoVersionResource,
               "no internal name in the version resource");
        return;
    }
    Reason reason =
        Refuse(verdict, LauncherImageFault::kOtherProgram, "another program (internal name \"");
    std::uint32_t at = search.other.value;
    std::size_t shown = 0;
    for (; at + 2 <= search.other.end && image.U16(at) != 0 && shown < kMostNameShown;
         at += 2, ++shown) {
        reason.AddPrintable(image.U16(at));
    }
    if (at + 2 <= search.other.end && image.U16(at) != 0) {
        reason.Add("...");
    }
    reason.Add("\")");
}

} // namespace

LauncherImageVerdict CheckLauncherImage(const char* bytes, std::size_t size,
                                        const LauncherImageRules& rules) {
    LauncherImageVerdict verdict;
    if (size > kMostLauncherImageSize) {
        Refuse(verdict, LauncherImageFault::kTooLarge, "too large (over ")
            .AddDecimal(kMostLauncherImageSize)
            .Add(" bytes)");
        return verdict;
    }
    if (size == 0 || bytes == nullptr) {
        Refuse(verdict, LauncherImageFault::kEmpty, "empty");
        return verdict;
    }
    const ImageBytes image(reinterpret_cast<const unsigned char*>(bytes),
                           static_cast<std::uint32_t>(size));
    Headers headers;
    if (CheckHeaders(image, rules, headers, verdict) && CheckWhole(image, headers, verdict)) {
        CheckInternalName(image, headers, rules, verdict);
    }
    return verdict;
}
