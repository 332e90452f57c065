#include "windows_text_file.h"

#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "scratch_directory.h"

namespace {

constexpr std::size_t kBlock = WindowsTextReader::kSkipBlockSize;
constexpr char kFile[] = "text.bin";

// A file whose first line is read into a small buffer and the rest of that line passed over;
// then what the next line read gives.
struct SkipCase {
    const char* name;
    std::string bytes;
    bool restHeldValue;
    std::optional<std::string> nextLine; // nullopt: the file has ended
};

// The first read takes 4 bytes ("head"), so a rest of n bytes puts the byte after it at offset
// n of the skip's first block.
std::string Head(std::size_t restLength, char fill = 'x') {
    return "head" + std::string(restLength, fill);
}

// Each byte value but those in excluded, in order, count times over.
std::string EveryByteBut(const std::string& excluded, int count) {
    std::string bytes;
    for (int round = 0; round < count; ++round) {
        for (int byte = 1; byte < 256; ++byte) {
            if (excluded.find(static_cast<char>(byte)) == std::string::npos) {
                bytes += static_cast<char>(byte);
            }
        }
    }
    return bytes;
}

const SkipCase kSkipCases[] = {
    {"LineFeedRightAfterTheField", "head\nnext\n", false, "next\n"},
    {"CrLfRightAfterTheField", "head\r\nnext\n", false, "next\n"},
    {"LoneCrRightAfterTheField", "head\rtail\nnext\n", false, "next\n"},
    {"EndOfFileRightAfterTheField", "head", false, std::nullopt},
    {"MarkRightAfterTheField", "head\x1Anext\n", false, std::nullopt},
    {"ShortRest", "headtail\r\nnext\r\n", true, "next\n"},
    {"LoneCrInsideTheRestIsPassedOver", "headta\ril\nnext\n", true, "next\n"},
    {"LineFeedIsTheLastByteOfABlock", Head(kBlock - 1) + "\nnext\n", true, "next\n"},
    {"LineFeedIsTheFirstByteOfTheNextBlock", Head(kBlock) + "\nnext\n", true, "next\n"},
    {"NextLineStartsAtABlockEdge", Head(kBlock - 2) + "\r\nnext\n", true, "next\n"},
    {"CrEndsABlockAndLfStartsTheNext", Head(kBlock - 1) + "\r\nnext\n", true, "next\n"},
    {"LoneCrEndsABlock", Head(kBlock - 1) + "\rmore\nnext\n", true, "next\n"},
    {"MarkInsideTheRestEndsTheFile", Head(100) + "\x1A" + "tail\nnext\n", true, std::nullopt},
    {"MarkInTheSecondBlockEndsTheFile", Head(kBlock + 5) + "\x1A\nnext\n", true, std::nullopt},
    {"MarkAfterTheLineFeedIsLeftForTheNextRead", Head(10) + "\n\x1Anext\n", true, std::nullopt},
    {"RestRunsToTheEndOfTheFile", Head(3 * kBlock), true, std::nullopt},
    {"RestFillsBlocksExactly", Head(2 * kBlock), true, std::nullopt},
    {"LongRestThenShortLine", Head(5 * kBlock + 17, 'y') + "\r\nz\r\n", true, "z\n"},
    // Every other byte value, over many words: control bytes, and bytes that differ from the
    // line feed or the mark only in their high bit (0x8A, 0x9A), end nothing.
    {"EveryOtherByteValueIsPassedOver", "head" + EveryByteBut("\n\x1A", 9) + "\nnext\n", true,
     "next\n"},
};

class SkipRestOfLine : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipRestOfLine, PassesOverTheLineAndLeavesTheNextWhole) {
    const SkipCase& c = GetParam();
    ScratchDirectory scratch;
    WriteFileBytes(kFile, c.bytes);
    std::FILE* file = std::fopen(kFile, "rb");
    ASSERT_NE(file, nullptr);
    WindowsTextReader reader(file);
    char head[5];
    ASSERT_EQ(reader.ReadLine(head, sizeof head), 4u);
    ASSERT_STREQ(head, "head");

    EXPECT_EQ(reader.SkipRestOfLine(), c.restHeldValue);

    char line[64];
    const std::size_t length = reader.ReadLine(line, sizeof line);
    EXPECT_EQ(length != 0 ? std::optional<std::string>(std::string(line, length)) : std::nullopt,
              c.nextLine);
    std::fclose(file);
}

// The line end, or the mark, at every place within the words the rest is scanned in.
TEST(SkipRestOfLineAt, EveryOffsetFindsTheLineEndOrTheMark) {
    ScratchDirectory scratch;
    for (std::size_t offset = 1; offset < 70; ++offset) {
        for (const char end : {'\n', '\x1A'}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", byte " << int{end});
            WriteFileBytes(kFile, Head(offset, '\t') + end + "next\n");
            std::FILE* file = std::fopen(kFile, "rb");
            ASSERT_NE(file, nullptr);
            WindowsTextReader reader(file);
            char head[5];
            ASSERT_EQ(reader.ReadLine(head, sizeof head), 4u);
            EXPECT_TRUE(reader.SkipRestOfLine());
            char line[64];
            EXPECT_EQ(reader.ReadLine(line, sizeof line), end == '\n' ? 5u : 0u);
            std::fclose(file);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipRestOfLine, testing::ValuesIn(kSkipCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
