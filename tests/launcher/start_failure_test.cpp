/*
 * Tests the text shown when the game can't be started, and the exit status derived from a failed
 * start. Compose fills a StartFailure and formats it with a fixed log path. The tests then check
 * the opening line, the program line, the reason line with its error number, and that the log path
 * comes last. They also check cutting at the buffer size without writing past it, and that the
 * status is never zero.
 */
#include "start_failure.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string Compose(const char* program, std::uint32_t error, const char* reason) {
    StartFailure failure{};
    // The program text must fit failure.program with its terminator.
    std::strcpy(failure.program, program);
    failure.error = error;
    char text[kStartFailureTextSize];
    ComposeStartFailureText(failure, reason, "C:\\Games\\Q\\quorvanta-log.txt", text);
    return text;
}

TEST(StartFailureText, NamesTheProgramTheReasonWithItsNumberAndTheLog) {
    struct Row {
        const char* program;
        std::uint32_t error;
        const char* reason;
        const char* programLine;
        const char* reasonLine;
    };
    // The rows cover a "%1" in the system text becoming "The program", a blank before the line end
    // being dropped, a reason without a CRLF getting one, an empty program being explained, and an
    // empty reason becoming "no description".
    const Row rows[] = {
        {"jre\\bin\\javaw", 2, "File not found.\r\n", "Program: jre\\bin\\javaw\r\n",
         "Reason: File not found. (error 2)\r\n"},
        // The system leaves the program's name to the caller in some of its messages.
        {"C:\\Games\\Q\\jre\\bin\\javaw.exe", 193, "%1 is not a valid Win32 application.\r\n",
         "Program: C:\\Games\\Q\\jre\\bin\\javaw.exe\r\n",
         "Reason: The program is not a valid Win32 application. (error 193)\r\n"},
        {"C:\\Games\\Q\\jre\\bin\\javaw.exe", 5, "Access denied. \r\n",
         "Program: C:\\Games\\Q\\jre\\bin\\javaw.exe\r\n", "Reason: Access denied. (error 5)\r\n"},
        {"", 2, "File not found.",
         "Program: none; install.txt could not be read, so it names none.\r\n",
         "Reason: File not found. (error 2)\r\n"},
        {"javaw", 4294967295u, "", "Program: javaw\r\n",
         "Reason: no description (error 4294967295)\r\n"},
    };
    for (const Row& row : rows) {
        const std::string text = Compose(row.program, row.error, row.reason);
        EXPECT_EQ(text.rfind("The game could not be started.\r\n", 0), 0u) << text;
        EXPECT_NE(text.find(row.programLine), std::string::npos) << text;
        EXPECT_NE(text.find(row.reasonLine), std::string::npos) << text;
        const std::string logPath = "C:\\Games\\Q\\quorvanta-log.txt";
        // The text ends with the log path itself, with no line end after it.
        EXPECT_EQ(text.substr(text.size() - logPath.size()), logPath) << text;
    }
}

TEST(StartFailureText, TooLongIsCutNotOverrun) {
    StartFailure failure{};
    // One byte short of full; the zeroed StartFailure keeps the last byte as the terminator.
    std::memset(failure.program, 'p', sizeof failure.program - 1);
    failure.error = 2;
    const std::string reason(8000, 'r');
    // Eight guard bytes past the buffer; the cast hands over only the first kStartFailureTextSize
    // bytes as the array the function takes.
    char text[kStartFailureTextSize + 8];
    std::memset(text, '#', sizeof text);
    ComposeStartFailureText(failure, reason.c_str(), "C:\\log.txt",
                            reinterpret_cast<char(&)[kStartFailureTextSize]>(text));
    EXPECT_EQ(std::strlen(text), kStartFailureTextSize - 1);
    for (std::size_t i = kStartFailureTextSize; i < sizeof text; ++i) {
        EXPECT_EQ(text[i], '#') << i;
    }
}

TEST(StartFailureStatus, IsTheErrorAndNeverZero) {
    EXPECT_EQ(FailedStartStatus(StartFailure{"x", 2, false}), 2);
    EXPECT_EQ(FailedStartStatus(StartFailure{"x", 193, false}), 193);
    // Error 0 becomes status 1, so a failed start never exits with the success status 0.
    EXPECT_EQ(FailedStartStatus(StartFailure{"x", 0, false}), 1);
}

} // namespace
