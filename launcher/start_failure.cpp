#include "start_failure.h"

#include <cstring>

namespace {

// Error 1, "incorrect function": what a failed start reports when no call left an error.
constexpr int kUnknownStartError = 1;

// Appends text to a text of size bytes being built in out; what doesn't fit is dropped.
class TextBuilder {
  public:
    TextBuilder(char* out, std::size_t size) : out_(out), size_(size) { out_[0] = '\0'; }

    void Add(const char* text) { Add(text, std::strlen(text)); }
    void Add(const char* text, std::size_t length) {
        const std::size_t room = size_ - 1 - used_;
        const std::size_t taken = length < room ? length : room;
        std::memcpy(out_ + used_, text, taken);
        used_ += taken;
        out_[used_] = '\0';
    }
    void AddNumber(std::uint32_t number) {
        char digits[11];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        char forward[11];
        for (std::size_t i = 0; i < count; ++i) {
            forward[i] = digits[count - 1 - i];
        }
        Add(forward, count);
    }

  private:
    char* out_;
    std::size_t size_;
    std::size_t used_ = 0;
};

bool IsLineEndOrBlank(char c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// The system's wording of an error, without its trailing line end, with "%1" read as the
// program (some messages leave the file's name to the caller).
void AddReason(TextBuilder& text, const char* reason) {
    std::size_t length = std::strlen(reason);
    while (length > 0 && IsLineEndOrBlank(reason[length - 1])) {
        --length;
    }
    if (length == 0) {
        text.Add("no description");
        return;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) {
        if (reason[i] == '%' && reason[i + 1] == '1') {
            text.Add(reason + start, i - start);
            text.Add(i == 0 ? "The program" : "the program");
            start = i + 2;
            ++i;
        }
    }
    text.Add(reason + start, length - start);
}

} // namespace

int FailedStartStatus(const StartFailure& failure) {
    return failure.error != 0 ? static_cast<int>(failure.error) : kUnknownStartError;
}

void ComposeStartFailureText(const StartFailure& failure, const char* reason,
                             const char* runLogPath, char (&text)[kStartFailureTextSize]) {
    TextBuilder builder(text, sizeof text);
    builder.Add("The game could not be started.\r\n\r\n");
    if (failure.program[0] == '\0') {
        builder.Add("Program: none; install.txt could not be read, so it names none.\r\n");
    } else {
        builder.Add("Program: ");
        builder.Add(failure.program);
        builder.Add("\r\n");
    }
    builder.Add("Reason: ");
    AddReason(builder, reason);
    builder.Add(" (error ");
    builder.AddNumber(failure.error);
    builder.Add(")\r\n\r\nWhat the launcher did is written in its run log:\r\n");
    builder.Add(runLogPath);
}
