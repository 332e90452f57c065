// The check of a launcher update on a table of images built in memory: whole, empty, cut, not a
// program, a DLL, for another machine, not a GUI program, not the launcher. Each image is
// checked from a buffer of exactly its size, so that the sanitizers see any read past its end.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_image.h"
#include "launcher_image_builder.h"

namespace {

// Copying into a vector of exactly the image's size matters because a std::string keeps a
// terminator one past its size, so a one-byte overread of the string's own buffer would go unseen.
LauncherImageVerdict Check(const std::string& image, const LauncherImageRules& rules) {
    const std::vector<char> bytes(image.begin(), image.end());
    return CheckLauncherImage(bytes.data(), bytes.size(), rules);
}

// The default-constructed rules are the 32-bit case; the table shows they accept kWhole and refuse
// the AMD64 and ARM64 images as for another machine.
LauncherImageRules ThirtyTwoBitWindows() {
    return LauncherImageRules{};
}

LauncherImageRules SixtyFourBitWindows() {
    LauncherImageRules rules;
    // Appends AMD64 to whatever machines the defaults already accept, so the x86 image still
    // passes and ARM64 is still refused.
    rules.machines[rules.machineCount++] = kMachineAmd64;
    return rules;
}

// Writes value little-endian, byte i taking bits 8i to 8i+7; for example, 0x1F0 at `at` becomes F0
// 01 00 00. The caller must keep `at` + 4 within the image, as operator[] does no bounds check.
void Put32(std::string& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// Built once before any test runs, and shared read-only by the helpers below; every Patched and
// Cut image starts from it.
const std::string kWhole = MakeLauncherImage();
// The offset of the first section header in an image of the default shape, which the table uses
// for the .text header.
const std::size_t kSectionTable = BuiltImageSectionTable({});
// The PE header sits at 0x40 in the built image; the 4-byte signature and the 20-byte file header
// put the optional header 24 bytes further on.
const std::size_t kOptionalHeader = 0x40 + 24;

LauncherImageShape Shape(std::uint16_t machine, const char* internalName) {
    LauncherImageShape shape;
    shape.machine = machine;
    shape.internalName = std::string(internalName);
    return shape;
}

std::string Cut(std::size_t size) {
    return kWhole.substr(0, size);
}

std::string Dll() {
    LauncherImageShape shape;
    shape.dll = true;
    return MakeLauncherImage(shape);
}

std::string Console() {
    LauncherImageShape shape;
    shape.subsystem = 3;
    return MakeLauncherImage(shape);
}

std::string WithoutVersionResource() {
    LauncherImageShape shape;
    shape.versionResource = false;
    return MakeLauncherImage(shape);
}

std::string WithoutInternalName() {
    LauncherImageShape shape;
    shape.internalName.reset();
    return MakeLauncherImage(shape);
}

// The whole image with one 32-bit field changed.
std::string Patched(std::size_t at, std::uint32_t value) {
    std::string image = kWhole;
    Put32(image, at, value);
    return image;
}

// The whole image with its tail made so long that the file is exactly size bytes.
std::string SizedTo(std::size_t size) {
    // size must be at least kWhole.size(); the tail fills the difference, so
    // SizedTo(kMostLauncherImageSize) gives a file exactly at the limit.
    return LauncherImageWithTail(std::string(size - kWhole.size(), 'x'));
}

struct ImageCase {
    const char* name;
    std::string image;
    LauncherImageRules rules;
    LauncherImageFault fault;
    std::string reason;
};

// Each entry pairs an image with the rules it is checked under and the fault and reason text
// expected back. Several images differ from kWhole by a single patched 32-bit field.
std::vector<ImageCase> ImageCases() {
    using F = LauncherImageFault;
    const LauncherImageRules x86 = ThirtyTwoBitWindows();
    const LauncherImageRules x64 = SixtyFourBitWindows();
    // The section table holds .text first and .rsrc second, kSectionHeaderBytes apart, so the raw
    // offset and raw size fields of each can be patched directly.
    const std::size_t text = kSectionTable;
    const std::size_t resources = kSectionTable + kSectionHeaderBytes;
    // The patched offsets follow the PE32 layout: the file header's word at 16 holds the optional
    // header size in its low half and the characteristics in its high half; data directories start
    // 96 bytes into the optional header at 8 bytes each, entry 2 being resources and entry 4
    // certificates; SizeOfHeaders sits at 60. TextStartingWithMZ is read as a DOS header, so its
    // reason quotes whatever offset the text's bytes give.
    return {
        {"Whole", kWhole, x86, F::kNone, ""},
        {"WholeOn64BitWindows", kWhole, x64, F::kNone, ""},
        {"WithATail", LauncherImageWithTail("a newer build"), x86, F::kNone, ""},
        {"OfTheLargestSize", SizedTo(kMostLauncherImageSize), x86, F::kNone, ""},
        {"Empty", "", x86, F::kEmpty, "empty"},
        {"CutInsideTheDosHeader", Cut(0x30), x86, F::kCut, "cut: ends inside the DOS header"},
        {"CutBeforeThePeHeader", Cut(0x40), x86, F::kCut, "cut: ends before the PE header at 64"},
        {"CutInsideTheFileHeader", Cut(0x50), x86, F::kCut, "cut: ends inside the file header"},
        {"CutInsideTheOptionalHeader", Cut(0x100), x86, F::kCut,
         "cut: ends inside the optional header"},
        {"CutInsideTheSectionTable", Cut(kSectionTable + 50), x86, F::kCut,
         "cut: ends inside the section table"},
        {"CutInsideTheHeadersPadding", Cut(0x1F0), x86, F::kCut,
         "cut: the headers end past the end of the file"},
        {"CutInsideTheCode", Cut(0x300), x86, F::kCut,
         "cut: section .text ends past the end of the file"},
        {"CutInHalf", Cut(kWhole.size() / 2), x86, F::kCut,
         "cut: section .text ends past the end of the file"},
        {"CutInsideTheResources", Cut(kBuiltImageResourcesOffset + 0x80), x86, F::kCut,
         "cut: section .rsrc ends past the end of the file"},
        {"CutOneByteShort", Cut(kWhole.size() - 1), x86, F::kCut,
         "cut: section .rsrc ends past the end of the file"},
        {"Text", "[settings]\r\nwindowed=1\r\n", x86, F::kNotAProgram,
         "not a program (no MZ header)"},
        {"TextStartingWithMZ",
         "MZ is the start of a program, but this is a text file." + std::string(64, '.'), x86,
         F::kCut, "cut: ends before the PE header at 774778414"},
        {"NoPeSignature", Patched(0x40, 0x00004551), x86, F::kNotAProgram,
         "not a program (no PE signature)"},
        {"Dll", Dll(), x86, F::kDll, "a DLL"},
        {"NotMarkedExecutable", Patched(0x40 + 4 + 16, 0x0101u << 16 | 224), x86, F::kNotAProgram,
         "not a program (not executable)"},
        {"SixtyFourBitLauncherOn32BitWindows", MakeLauncherImage(Shape(kMachineAmd64, "Quorvanta")),
         x86, F::kOtherMachine, "for another machine (0x8664)"},
        {"SixtyFourBitLauncherOn64BitWindows", MakeLauncherImage(Shape(kMachineAmd64, "Quorvanta")),
         x64, F::kNone, ""},
        {"SixtyFourBitOtherProgramOn32BitWindows", MakeLauncherImage(Shape(kMachineAmd64, "setup")),
         x86, F::kOtherMachine, "for another machine (0x8664)"},
        {"SixtyFourBitOtherProgramOn64BitWindows", MakeLauncherImage(Shape(kMachineAmd64, "setup")),
         x64, F::kOtherProgram, "another program (internal name \"setup\")"},
        {"Arm64LauncherOn64BitWindows", MakeLauncherImage(Shape(kMachineArm64, "Quorvanta")), x64,
         F::kOtherMachine, "for another machine (0xaa64)"},
        {"OptionalHeaderOfAnotherMachine", Patched(kOptionalHeader, 0x020B), x86, F::kNotAProgram,
         "not a program (optional header 0x020b for machine 0x014c)"},
        {"Console", Console(), x86, F::kNotGui, "not a GUI program (subsystem 3)"},
        {"NoVersionResource", WithoutVersionResource(), x86, F::kNoVersionResource,
         "no version resource"},
        {"NoResourceDirectory", Patched(kOptionalHeader + 96 + 2 * 8 + 4, 0), x86,
         F::kNoVersionResource, "no version resource"},
        // Windows finds no resource through a directory whose entries don't all fit in the
        // section, whether the root or the level below the version type overstates them.
        {"RootResourceDirectoryOverstatesItsEntries",
         Patched(kBuiltImageResourcesOffset + 12, 0xFFFFu << 16), x86, F::kBadResources,
         "a resource directory claims 65535 entries, its section holds 59"},
        {"VersionNamesDirectoryOverstatesItsEntries",
         Patched(kBuiltImageResourcesOffset + 0x18 + 12, 0x1000u << 16), x86, F::kBadResources,
         "a resource directory claims 4096 entries, its section holds 56"},
        {"VersionNamesDirectoryOutsideTheSection",
         Patched(kBuiltImageResourcesOffset + 16 + 4, 0x80000000u | 0x1F0), x86, F::kBadResources,
         "a resource directory lies outside its section"},
        {"VersionResourceWithoutInternalName", WithoutInternalName(), x86, F::kNoVersionResource,
         "no internal name in the version resource"},
        {"AnotherProgram", MakeLauncherImage(Shape(kMachineI386, "Foo")), x86, F::kOtherProgram,
         "another program (internal name \"Foo\")"},
        {"InternalNameInOtherCase", MakeLauncherImage(Shape(kMachineI386, "QUORVANTA")), x86,
         F::kOtherProgram, "another program (internal name \"QUORVANTA\")"},
        {"InternalNameLonger", MakeLauncherImage(Shape(kMachineI386, "Quorvanta Setup")), x86,
         F::kOtherProgram, "another program (internal name \"Quorvanta Setup\")"},
        {"InternalNameShorter", MakeLauncherImage(Shape(kMachineI386, "Quorvant")), x86,
         F::kOtherProgram, "another program (internal name \"Quorvant\")"},
        {"EmptyInternalName", MakeLauncherImage(Shape(kMachineI386, "")), x86, F::kOtherProgram,
         "another program (internal name \"\")"},
        {"InternalNameUnprintable", MakeLauncherImage(Shape(kMachineI386, "a\r\nb\xE9")), x86,
         F::kOtherProgram, "another program (internal name \"a??b?\")"},
        {"InternalNameVeryLong",
         MakeLauncherImage(Shape(kMachineI386, std::string(300, 'n').c_str())), x86,
         F::kOtherProgram, "another program (internal name \"" + std::string(40, 'n') + "...\")"},
        {"CodeSectionPastTheEnd", Patched(text + kSectionRawOffsetField, 0x10000), x86, F::kCut,
         "cut: section .text ends past the end of the file"},
        {"ResourceSectionLongerThanTheFile", Patched(resources + kSectionRawSizeField, 0x100000),
         x86, F::kCut, "cut: section .rsrc ends past the end of the file"},
        {"SectionEndBeyondFourGigabytes", Patched(text + kSectionRawOffsetField, 0xFFFFFF00), x86,
         F::kCut, "cut: section .text ends past the end of the file"},
        {"HeadersLongerThanTheFile", Patched(kOptionalHeader + 60, 0x100000), x86, F::kCut,
         "cut: the headers end past the end of the file"},
        {"CertificateTablePastTheEnd",
         [] {
             // Entry 4 gets offset 0x600 and then size 0x800, so the table claims to end at 0xE00;
             // the case expects that end to lie past the end of the whole image.
             std::string image = Patched(kOptionalHeader + 96 + 4 * 8, 0x600);
             Put32(image, kOptionalHeader + 96 + 4 * 8 + 4, 0x800);
             return image;
         }(),
         x86, F::kCut, "cut: the certificate table ends past the end of the file"},
    };
}

// gtest finds this by argument-dependent lookup and prints only the case's name, not the image
// bytes, when a case fails.
void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

class LauncherImageTest : public testing::TestWithParam<ImageCase> {};

// Accepted() must agree with the fault being kNone, and the reason must match the expected text in
// full, including the empty reason on acceptance.
TEST_P(LauncherImageTest, GivesItsVerdictAndReason) {
    const ImageCase& c = GetParam();
    const LauncherImageVerdict verdict = Check(c.image, c.rules);
    EXPECT_EQ(verdict.fault, c.fault);
    EXPECT_EQ(verdict.Accepted(), c.fault == LauncherImageFault::kNone);
    EXPECT_EQ(std::string(verdict.reason), c.reason);
}

// The generated test names come from ImageCase::name, so each name must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Images, LauncherImageTest, testing::ValuesIn(ImageCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// A download cut anywhere is refused: the resource section, the last in the file, ends at the
// file's end.
TEST(LauncherImage, EveryCutOfAWholeImageIsRefused) {
    // Tries every length from 0 up to one byte short of the whole image. The 64-bit rules are used
    // so that every refusal comes from the cut itself, never from the machine check.
    for (std::size_t size = 0; size < kWhole.size(); ++size) {
        const LauncherImageVerdict verdict = Check(kWhole.substr(0, size), SixtyFourBitWindows());
        EXPECT_FALSE(verdict.Accepted()) << "cut to " << size << " bytes";
        // Every refusal must carry a non-empty reason, whatever offset the cut lands on.
        EXPECT_NE(verdict.reason[0], '\0') << "cut to " << size << " bytes";
    }
}

// A file too large for the caller's buffer is refused unread, whatever the bytes hold.
TEST(LauncherImage, AFileOverTheLargestSizeIsRefusedUnread) {
    // With a null pointer and a size one past the limit, any read of the bytes would crash, so the
    // verdict must rest on the size alone; the reason quotes the limit in bytes.
    const LauncherImageVerdict verdict =
        CheckLauncherImage(nullptr, kMostLauncherImageSize + 1, ThirtyTwoBitWindows());
    EXPECT_EQ(verdict.fault, LauncherImageFault::kTooLarge);
    EXPECT_STREQ(verdict.reason, "too large (over 1048576 bytes)");
}

// The internal name asked for is the rules' own.
TEST(LauncherImage, TheInternalNameComesFromTheRules) {
    // Only the internal name differs from the defaults. The image named "setup" is accepted, while
    // kWhole, with the default name, is now refused as another program.
    LauncherImageRules rules;
    rules.internalName = "setup";
    EXPECT_TRUE(Check(MakeLauncherImage(Shape(kMachineI386, "setup")), rules).Accepted());
    EXPECT_FALSE(Check(kWhole, rules).Accepted());
}

} // namespace
