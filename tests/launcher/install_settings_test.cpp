/*
 * Tests the real settings read on files in a scratch directory. Each test writes "install.txt"
 * (sometimes also a leftover temporary or a diagnostics file), calls ReadInstallSettings through
 * ReadSettings or with its own kept log, and checks the six values, the child program, the file's
 * bytes afterwards and the log. The tables pin down how line ends, a lone carriage return, a zero
 * byte and the control-Z mark end a value; how a value past 255 bytes is cut and the rest of its
 * line passed over; and when a request is rewritten as "graphicsChanged". WriteLaunchDiagnostics
 * is checked on the settings a read filled.
 */
#include "install_settings.h"
#include "scripted_launcher_probe.h"
#include "updater.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_file_system.h"
#include "kept_run_log.h"
#include "scratch_directory.h"

namespace {

// Reads the settings as a start does, the request kept by the launcher's own updater.
void ReadSettings(InstallSettings& settings) {
    // The log passed here is not looked at; the tests that check the log build the updater and the
    // read with one KeptTexts instead (see ValueCut and OddValue).
    Updater updater(DiskFileSystem(), NullRunLog(), LauncherImageRules{}, AnsweringProbe());
    ReadInstallSettings(DiskFileSystem(), settings, NullRunLog(), updater);
}

using namespace std::string_literals;

// One row of the main table. The expected values follow the file's line order, not the order of
// the InstallSettings fields; ValuesOf puts the fields into that order.
struct SettingsCase {
    const char* name;
    std::optional<std::string> installFile; // nullopt: no "install.txt"
    std::array<std::string, 6> values; // in file order: prefix, arg2, arg1, depth, request, arg0
    // Expected as the prefix followed directly by "javaw" in every row except MissingFile, where
    // it stays empty.
    std::string childProgram;
    // Expected bytes after a taken request: the six values as they were cut, each ended by CR LF,
    // with the request replaced by "graphicsChanged" and an absent sixth line written empty. Only
    // an exact "opengl" or "directx" is taken.
    std::optional<std::string> rewritten; // nullopt: "install.txt" stays as it was
    // The diagnostics file's bytes right after the read, before WriteLaunchDiagnostics runs;
    // nullopt means the read left no such file.
    std::optional<std::string> outputAfterRead;
};

std::string Repeat(char byte, std::size_t count) {
    return std::string(count, byte);
}

const std::string kSixLinesCrLf = "C:\\Game\\jre\\bin\\\r\nworld\r\nmain\r\n32\r\nnone\r\ngame\r\n";

// A lone carriage return ends the value, and the rest of its line ("cd") is passed over, so "next"
// is the second value. 255 bytes fit a field whole, while a 256th byte and everything after it up
// to the line feed are dropped without shifting later lines. Control-Z ends the whole file, so
// lines four to six stay empty. Only six lines count. The control-Z literal is split so "d" is not
// taken as another hex digit of the escape, and the zero-byte row uses an s literal so its string
// keeps the bytes after the zero.
const SettingsCase kCases[] = {
    {"CrLfLines",
     kSixLinesCrLf,
     {"C:\\Game\\jre\\bin\\", "world", "main", "32", "none", "game"},
     "C:\\Game\\jre\\bin\\javaw",
     std::nullopt,
     std::nullopt},
    {"BareLineFeeds",
     "C:\\Game\\jre\\bin\\\nworld\nmain\n32\nnone\ngame\n",
     {"C:\\Game\\jre\\bin\\", "world", "main", "32", "none", "game"},
     "C:\\Game\\jre\\bin\\javaw",
     std::nullopt,
     std::nullopt},
    {"LastLineWithoutLineEnd",
     "p\r\na2\r\na1\r\n16\r\n\r\nlast word",
     {"p", "a2", "a1", "16", "", "last word"},
     "pjavaw",
     std::nullopt,
     std::nullopt},
    {"BlankAfter32IsKept",
     "\r\n\r\n\r\n32 \r\n\r\n\r\n",
     {"", "", "", "32 ", "", ""},
     "javaw",
     std::nullopt,
     std::nullopt},
    {"LoneCarriageReturnEndsValue",
     "ab\rcd\r\nnext\r\n",
     {"ab", "next", "", "", "", ""},
     "abjavaw",
     std::nullopt,
     std::nullopt},
    {"CarriageReturnBeforeLineEnd",
     "ab\r\r\nnext\n",
     {"ab", "next", "", "", "", ""},
     "abjavaw",
     std::nullopt,
     std::nullopt},
    {"Line254IsReadWhole",
     Repeat('p', 254) + "\r\nsecond\r\n",
     {Repeat('p', 254), "second", "", "", "", ""},
     Repeat('p', 254) + "javaw",
     std::nullopt,
     std::nullopt},
    {"Line255DoesNotSpill",
     Repeat('p', 255) + "\r\nsecond\r\nthird\r\n",
     {Repeat('p', 255), "second", "third", "", "", ""},
     Repeat('p', 255) + "javaw",
     std::nullopt,
     std::nullopt},
    {"Line256IsCutAndRestPassedOver",
     Repeat('p', 255) + "X\r\nsecond\r\nthird\r\n",
     {Repeat('p', 255), "second", "third", "", "", ""},
     Repeat('p', 255) + "javaw",
     std::nullopt,
     std::nullopt},
    {"VeryLongLineIsCutAndRestPassedOver",
     "a\n" + Repeat('q', 1000) + "\nb\nc\nd\ne\nnever\n",
     {"a", Repeat('q', 255), "b", "c", "d", "e"},
     "ajavaw",
     std::nullopt,
     std::nullopt},
    {"ControlZInLine3EndsFile",
     "a\r\nb\r\nc\x1A"
     "d\r\ne\r\nf\r\n",
     {"a", "b", "c", "", "", ""},
     "ajavaw",
     std::nullopt,
     std::nullopt},
    {"ZeroByteEndsValue",
     "ab\0cd\r\nnext\r\n"s,
     {"ab", "next", "", "", "", ""},
     "abjavaw",
     std::nullopt,
     std::nullopt},
    {"EmptyFile", std::string(), {"", "", "", "", "", ""}, "javaw", std::nullopt, std::nullopt},
    {"MissingFile",
     std::nullopt,
     {"", "", "", "", "", ""},
     "",
     std::nullopt,
     std::string("ERROR READING install.txt")},
    {"FiveLinesWithRequest",
     "jre\\bin\\\nw2\nw1\n32\nopengl\n",
     {"jre\\bin\\", "w2", "w1", "32", "opengl", ""},
     "jre\\bin\\javaw",
     std::string("jre\\bin\\\r\nw2\r\nw1\r\n32\r\ngraphicsChanged\r\n\r\n"),
     std::nullopt},
    {"EightLinesWithRequest",
     "p\r\nw2\r\nw1\r\n16\r\ndirectx\r\nw0\r\nseven\r\neight\r\n",
     {"p", "w2", "w1", "16", "directx", "w0"},
     "pjavaw",
     std::string("p\r\nw2\r\nw1\r\n16\r\ngraphicsChanged\r\nw0\r\n"),
     std::nullopt},
    {"RequestRewriteWritesValuesAsCut",
     "pre\rfix\nw2\x00tail\nw1\n32\nopengl\n"s + Repeat('z', 300),
     {"pre", "w2", "w1", "32", "opengl", Repeat('z', 255)},
     "prejavaw",
     "pre\r\nw2\r\nw1\r\n32\r\ngraphicsChanged\r\n" + Repeat('z', 255) + "\r\n",
     std::nullopt},
    {"RequestWithTrailingBlankIsNoRequest",
     "p\nw2\nw1\n32\nopengl \nw0\n",
     {"p", "w2", "w1", "32", "opengl ", "w0"},
     "pjavaw",
     std::nullopt,
     std::nullopt},
    {"RequestInOtherCaseIsNoRequest",
     "p\nw2\nw1\n32\nOpenGL\nw0\n",
     {"p", "w2", "w1", "32", "OpenGL", "w0"},
     "pjavaw",
     std::nullopt,
     std::nullopt},
    {"RequestAlreadyTaken",
     "p\r\nw2\r\nw1\r\n32\r\ngraphicsChanged\r\nw0\r\n",
     {"p", "w2", "w1", "32", "graphicsChanged", "w0"},
     "pjavaw",
     std::nullopt,
     std::nullopt},
};

class InstallSettingsFile : public testing::TestWithParam<SettingsCase> {};

// Lists the fields in the file's line order so a whole row compares in one expectation; each char
// field becomes a std::string up to its terminator.
std::array<std::string, 6> ValuesOf(const InstallSettings& s) {
    return {s.runtimePrefix, s.childArg2,       s.childArg1,
            s.colourDepth,   s.graphicsRequest, s.childArg0};
}

TEST_P(InstallSettingsFile, ReadsValuesAndRewritesRequests) {
    const SettingsCase& c = GetParam();
    ScratchDirectory scratch;
    if (c.installFile) {
        WriteFileBytes(kInstallFileName, *c.installFile);
    }

    InstallSettings settings{};
    ReadSettings(settings);

    EXPECT_EQ(ValuesOf(settings), c.values);
    EXPECT_EQ(settings.childProgram, c.childProgram);
    // With no rewrite the file must hold exactly what was written; in MissingFile both sides are
    // nullopt, so the read must not create the file.
    EXPECT_EQ(ReadFileBytes(kInstallFileName), c.rewritten ? c.rewritten : c.installFile);
    EXPECT_EQ(ReadFileBytes(kDiagnosticsFileName), c.outputAfterRead);
    // No temporary may be left beside the file, whether or not a rewrite happened.
    EXPECT_FALSE(std::filesystem::exists(kInstallRewriteFileName));

    WriteLaunchDiagnostics(settings);
    // The child program directly followed by the second word (childArg1, values[2]) with no
    // separator; for MissingFile both are empty.
    EXPECT_EQ(ReadFileBytes(kDiagnosticsFileName), c.childProgram + c.values[2]);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallSettingsFile, testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(InstallSettings, EveryValueFitsItsFieldWithTerminator) {
    ScratchDirectory scratch;
    std::string file;
    // Six lines of 400 bytes, 'a' to 'f', so every value is cut.
    for (int line = 0; line < 6; ++line) {
        file += Repeat(static_cast<char>('a' + line), 400) + "\r\n";
    }
    WriteFileBytes(kInstallFileName, file);

    InstallSettings settings{};
    ReadSettings(settings);

    for (const std::string& value : ValuesOf(settings)) {
        EXPECT_EQ(value.size(), 255u);
    }
    // 255 prefix bytes plus "javaw" make 260, so the program field must hold at least 261 bytes
    // with its terminator.
    EXPECT_EQ(std::strlen(settings.childProgram), 260u);
}

TEST(InstallSettings, DiagnosticsHoldProgramThenSecondWordWithoutSeparator) {
    ScratchDirectory scratch;
    WriteFileBytes(kInstallFileName, "0123456789\nx\nmain\n");
    // The older, longer text checks that the diagnostics file is replaced whole rather than
    // written over from its start with its tail left behind.
    WriteFileBytes(kDiagnosticsFileName, "an older and much longer diagnostics text");

    InstallSettings settings{};
    ReadSettings(settings);
    WriteLaunchDiagnostics(settings);

    // Prefix "0123456789", then "javaw", then the third line "main"; the second line "x" does not
    // appear.
    EXPECT_EQ(ReadFileBytes(kDiagnosticsFileName), std::string("0123456789javawmain"));
}

// What a rewrite cut short by a crash leaves beside "install.txt": its temporary, in any state.
// It is never read as settings, and it is gone once the settings have been read.
struct LeftoverCase {
    const char* name;
    std::optional<std::string> installFile;
    std::string childProgram;
    std::optional<std::string> installAfter;
};

// Every row's leftover starts like a settings file whose second line is "by", so a childArg2 of
// "by" would show it was read. With settings beside it, the real file alone decides, request
// rewrite included. Without settings, the program stays empty and no "install.txt" appears.
const LeftoverCase kLeftoverCases[] = {
    {"BesideSettings", "p\r\nw2\r\nw1\r\n32\r\nnone\r\nw0\r\n", "pjavaw",
     "p\r\nw2\r\nw1\r\n32\r\nnone\r\nw0\r\n"},
    {"BesideSettingsWithRequest", "p\r\nw2\r\nw1\r\n32\r\nopengl\r\nw0\r\n", "pjavaw",
     "p\r\nw2\r\nw1\r\n32\r\ngraphicsChanged\r\nw0\r\n"},
    {"WithoutSettings", std::nullopt, "", std::nullopt},
};

class LeftoverRewrite : public testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverRewrite, IsRemovedAndNeverRead) {
    const LeftoverCase& c = GetParam();
    ScratchDirectory scratch;
    if (c.installFile) {
        WriteFileBytes(kInstallFileName, *c.installFile);
    }
    WriteFileBytes(kInstallRewriteFileName, "left\r\nby\r\na\r\n16\r\ndirec");

    InstallSettings settings{};
    ReadSettings(settings);

    EXPECT_EQ(settings.childProgram, c.childProgram);
    EXPECT_STRNE(settings.childArg2, "by");
    EXPECT_EQ(ReadFileBytes(kInstallFileName), c.installAfter);
    EXPECT_FALSE(std::filesystem::exists(kInstallRewriteFileName));
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoverRewrite, testing::ValuesIn(kLeftoverCases),
                         [](const auto& param) { return std::string(param.param.name); });

// When the temporary cannot be created the file stays as it was, request included, so that the
// next run takes the request again; this run still carries it out.
TEST(InstallSettings, RequestIsKeptWhenTheRewriteCannotBeWritten) {
    ScratchDirectory scratch;
    const std::string original = "p\r\nw2\r\nw1\r\n32\r\ndirectx\r\nw0\r\n";
    WriteFileBytes(kInstallFileName, original);
    // A directory that is not empty under the temporary's name: neither created nor removed.
    std::filesystem::create_directory(kInstallRewriteFileName);
    WriteFileBytes(std::filesystem::path(kInstallRewriteFileName) / "occupant", "x");

    InstallSettings settings{};
    ReadSettings(settings);

    // This run still carries the request out from memory even though the rewrite could not be
    // written.
    EXPECT_STREQ(settings.graphicsRequest, "directx");
    EXPECT_EQ(ReadFileBytes(kInstallFileName), original);
}

// The first line of "install.txt", and whether the log calls its value cut: only a value that
// goes on past the field's 255 bytes is.
struct CutCase {
    const char* name;
    std::string firstLine;
    std::string value;
    bool cut;
};

// Only the Value256 rows and the megabyte go past the field, so only they are logged as cut. A
// carriage return, a line feed, the end of the file or the mark right after 255 bytes ends the
// value exactly.
const CutCase kCutCases[] = {
    {"Value254", Repeat('p', 254) + "\r\n", Repeat('p', 254), false},
    {"Value255CrLf", Repeat('p', 255) + "\r\n", Repeat('p', 255), false},
    {"Value255Lf", Repeat('p', 255) + "\n", Repeat('p', 255), false},
    {"Value255LoneCrThenMore", Repeat('p', 255) + "\rmore\n", Repeat('p', 255), false},
    {"Value255AtTheEndOfTheFile", Repeat('p', 255), Repeat('p', 255), false},
    {"Value255ThenMark", Repeat('p', 255) + "\x1A", Repeat('p', 255), false},
    {"Value256", Repeat('p', 256) + "\r\n", Repeat('p', 255), true},
    {"Value256AtTheEndOfTheFile", Repeat('p', 256), Repeat('p', 255), true},
    {"ValueOfAMegabyte", Repeat('p', 1 << 20) + "\n", Repeat('p', 255), true},
    // Ended by a carriage return inside the field: what follows was never part of the value.
    {"LoneCrInsideAFullField", "ab\r" + Repeat('p', 300) + "\n", "ab", false},
};

class ValueCut : public testing::TestWithParam<CutCase> {};

TEST_P(ValueCut, IsLoggedOnlyWhenTheValueWentOn) {
    const CutCase& c = GetParam();
    ScratchDirectory scratch;
    // A second line follows where the first has a line end; after the mark it is never read.
    const char last = c.firstLine.back();
    // A row that ends without a line end gets nothing appended. After the mark, the appended line
    // is never read, which the last check expects as an empty childArg2.
    const bool secondFollows = last == '\n' || last == '\x1A';
    WriteFileBytes(kInstallFileName, c.firstLine + (secondFollows ? "second\r\n" : ""));
    InstallSettings settings{};
    KeptTexts log;

    Updater updater(DiskFileSystem(), log, LauncherImageRules{}, AnsweringProbe());
    ReadInstallSettings(DiskFileSystem(), settings, log, updater);

    EXPECT_EQ(std::string(settings.runtimePrefix), c.value);
    ASSERT_FALSE(log.texts.empty());
    EXPECT_EQ(log.texts[0], "settings: line 1 (runtime prefix) \"" + c.value + "\"" +
                                (c.cut ? ", cut to its first 255 bytes" : ""));
    // The rest of the line never becomes the next value.
    EXPECT_STREQ(settings.childArg2, last == '\n' ? "second" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueCut, testing::ValuesIn(kCutCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(CutAtLineEnd, EndsTextAtFirstCarriageReturnOrLineFeed) {
    struct Row {
        const char* in;
        const char* out;
    };
    // The last row shows that only the first line-end byte matters, whatever follows it.
    for (const Row& row : {Row{"abc", "abc"}, Row{"ab\ncd", "ab"}, Row{"ab\rcd\n", "ab"},
                           Row{"\n", ""}, Row{"", ""}, Row{"a\n\r", "a"}}) {
        char text[16];
        std::strcpy(text, row.in);
        CutAtLineEnd(text);
        EXPECT_STREQ(text, row.out) << "input " << testing::PrintToString(row.in);
    }
}

// Values that are used as read but most likely not meant so are each warned about on a line of
// their own; the values themselves stay exactly as read.
struct OddValueCase {
    const char* name;
    std::string installFile;
    std::vector<std::string> warnings;
};

// Rows that are as meant give no warning: 16 is a valid depth, "none" and "graphicsChanged" ask
// for nothing, and an empty prefix is not warned about. The UTF-8 mark gives a single warning,
// since the prefix still ends in a backslash. In the UTF-16 row the file ends after "j", so the
// prefix is the mark plus "j" and the depth is empty, giving three warnings in this order.
const OddValueCase kOddValueCases[] = {
    {"AllAsMeant", "jre\\bin\\\r\nworld\r\nmain\r\n32\r\nopengl\r\ngame\r\n", {}},
    {"SixteenAndNoRequest", "jre\\bin\\\r\nw\r\nm\r\n16\r\nnone\r\ng\r\n", {}},
    {"TakenRequestAndEmptyPrefix", "\r\nw\r\nm\r\n16\r\ngraphicsChanged\r\ng\r\n", {}},
    {"Utf8ByteOrderMark",
     "\xEF\xBB\xBFjre\\bin\\\r\nw\r\nm\r\n32\r\nnone\r\ng\r\n",
     {"settings: warning: install.txt starts with a UTF-8 byte-order mark, which is read as part "
      "of the runtime prefix; save it as plain ANSI text without one"}},
    {"Utf16ByteOrderMark",
     // Its zero bytes end every value they are in; here the file ends before the first one.
     "\xFF\xFE"
     "j",
     {"settings: warning: install.txt starts with a UTF-16 byte-order mark; it is read byte by "
      "byte, so save it as plain ANSI text",
      "settings: warning: the runtime prefix does not end in a backslash, so the program looked "
      "for is \"\xFF\xFEjjavaw\"",
      "settings: warning: colour depth \"\" is neither 16 nor 32, so 16 is used"}},
    {"PrefixWithoutBackslash",
     "jre\\bin\r\nw\r\nm\r\n32\r\nnone\r\ng\r\n",
     {"settings: warning: the runtime prefix does not end in a backslash, so the program looked "
      "for is \"jre\\binjavaw\""}},
    {"DepthOf24",
     "jre\\bin\\\r\nw\r\nm\r\n24\r\nnone\r\ng\r\n",
     {"settings: warning: colour depth \"24\" is neither 16 nor 32, so 16 is used"}},
    {"DepthWithBlank",
     "jre\\bin\\\r\nw\r\nm\r\n32 \r\nnone\r\ng\r\n",
     {"settings: warning: colour depth \"32 \" is neither 16 nor 32, so 16 is used"}},
    {"RequestInCapitals",
     "jre\\bin\\\r\nw\r\nm\r\n32\r\nOpenGL\r\ng\r\n",
     {"settings: warning: backend request \"OpenGL\" is not exactly \"opengl\" or \"directx\" in "
      "lower case, so it asks for nothing"}},
    {"RequestWithBlank",
     "jre\\bin\\\r\nw\r\nm\r\n32\r\ndirectx \r\ng\r\n",
     {"settings: warning: backend request \"directx \" is not exactly \"opengl\" or \"directx\" "
      "in lower case, so it asks for nothing"}},
};

class OddValue : public testing::TestWithParam<OddValueCase> {};

TEST_P(OddValue, IsWarnedAboutOnALineOfItsOwn) {
    const OddValueCase& c = GetParam();
    ScratchDirectory scratch;
    WriteFileBytes(kInstallFileName, c.installFile);
    InstallSettings settings{};
    KeptTexts log;

    Updater updater(DiskFileSystem(), log, LauncherImageRules{}, AnsweringProbe());
    ReadInstallSettings(DiskFileSystem(), settings, log, updater);

    std::vector<std::string> warnings;
    for (const std::string& text : log.texts) {
        // rfind at position 0 checks that the text begins with the warning prefix.
        if (text.rfind("settings: warning: ", 0) == 0) {
            warnings.push_back(text);
        }
    }
    EXPECT_EQ(warnings, c.warnings) << log.Text();
    // Only the words are new: a request in other letters is still no request.
    if (std::string(c.name).rfind("Request", 0) == 0) {
        EXPECT_EQ(ReadFileBytes(kInstallFileName), c.installFile);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OddValue, testing::ValuesIn(kOddValueCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
