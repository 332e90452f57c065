#include "run_log.h"

#include <cstdarg>

namespace {

// The time is right-aligned in this many digits, so the texts of the lines line up.
constexpr int kTimeWidth = 6;
constexpr char kCutMark[] = "...";
// Room kept at the line's end for the cut mark and the line end.
constexpr std::size_t kLineTail = sizeof kCutMark - 1 + 2;

// A line being built in a fixed buffer; what does not fit is dropped and noted.
class LineText {
  public:
    explicit LineText(char (&bytes)[kRunLogLineSize]) : bytes_(bytes) {}

    void Add(char byte) {
        if (size_ < kRunLogLineSize - kLineTail) {
            bytes_[size_++] = byte;
        } else {
            cut_ = true;
        }
    }
    void AddText(const char* text) {
        for (; *text != '\0'; ++text) {
            const auto byte = static_cast<unsigned char>(*text);
            Add(byte < 0x20 || byte == 0x7F ? '?' : *text);
        }
    }
    void AddNumber(std::uint32_t value, bool negative, int width) {
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int pad = count + (negative ? 1 : 0); pad < width; ++pad) {
            Add(' ');
        }
        if (negative) {
            Add('-');
        }
        while (count > 0) {
            Add(digits[--count]);
        }
    }
    // Ends the line and yields its size.
    std::size_t Finish() {
        if (cut_) {
            for (const char* mark = kCutMark; *mark != '\0'; ++mark) {
                bytes_[size_++] = *mark;
            }
        }
        bytes_[size_++] = '\r';
        bytes_[size_++] = '\n';
        return size_;
    }

  private:
    char (&bytes_)[kRunLogLineSize];
    std::size_t size_ = 0;
    bool cut_ = false;
};

void AddSigned(LineText& text, std::int32_t value) {
    const bool negative = value < 0;
    // The magnitude as unsigned arithmetic, so that the most negative value converts too.
    const std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    text.AddNumber(magnitude, negative, 0);
}

void AddFormatted(LineText& text, const char* format, std::va_list arguments) {
    for (; *format != '\0'; ++format) {
        if (*format != '%' || format[1] == '\0') {
            text.Add(*format);
            continue;
        }
        switch (*++format) {
        case 's': {
            const char* value = va_arg(arguments, const char*);
            text.AddText(value != nullptr ? value : "");
            break;
        }
        case 'u':
            text.AddNumber(va_arg(arguments, std::uint32_t), false, 0);
            break;
        case 'd':
            AddSigned(text, va_arg(arguments, std::int32_t));
            break;
        default:
            text.Add(*format);
            break;
        }
    }
}

class KeepingNothing final : public RunLog {
  private:
    void Append(const char*, std::size_t) override {}
    std::uint32_t Milliseconds() override { return 0; }
};

KeepingNothing g_nullRunLog;

} // namespace

void RunLog::Line(const char* format, ...) {
    char bytes[kRunLogLineSize];
    LineText text(bytes);
    text.AddNumber(Milliseconds(), false, kTimeWidth);
    text.Add(' ');
    std::va_list arguments;
    va_start(arguments, format);
    AddFormatted(text, format, arguments);
    va_end(arguments);
    const std::size_t size = text.Finish();
    Append(bytes, size);
}

RunLog& NullRunLog() {
    return g_nullRunLog;
}
