#include "windows_text_file.h"

#include <cstring>

namespace {
constexpr int kEndOfFileMark = 0x1A;
}

int WindowsTextReader::Next() {
    if (ended_) {
        return EOF;
    }
    int byte = std::getc(file_);
    if (byte == EOF || byte == kEndOfFileMark) {
        ended_ = true;
        return EOF;
    }
    if (byte == '\r') {
        int following = std::getc(file_);
        if (following == '\n') {
            return '\n';
        }
        if (following != EOF) {
            std::ungetc(following, file_);
        }
    }
    return byte;
}

std::size_t WindowsTextReader::ReadLine(char* buffer, std::size_t size) {
    std::size_t length = 0;
    while (length + 1 < size) {
        int byte = Next();
        if (byte == EOF) {
            break;
        }
        buffer[length++] = static_cast<char>(byte);
        if (byte == '\n') {
            break;
        }
    }
    if (length > 0) {
        buffer[length] = '\0';
    }
    return length;
}

bool WindowsTextReader::SkipRestOfLine() {
    const int first = Next();
    if (first == EOF || first == '\n') {
        return false;
    }
    SkipThroughLineFeed();
    return first != '\r';
}

// Only a line feed and the end-of-file mark end what is passed over: a carriage return before a
// line feed ends the line with it, and a lone one belongs to the line.
void WindowsTextReader::SkipThroughLineFeed() {
    char block[kSkipBlockSize];
    while (!ended_) {
        const std::size_t size = std::fread(block, 1, sizeof block, file_);
        const char* end = block + size;
        const char* lineFeed = static_cast<const char*>(std::memchr(block, '\n', size));
        const char* mark = static_cast<const char*>(
            std::memchr(block, kEndOfFileMark, lineFeed != nullptr ? lineFeed - block : size));
        if (mark != nullptr || (lineFeed == nullptr && size < sizeof block)) {
            ended_ = true;
        } else if (lineFeed != nullptr) {
            // Back to just after the line feed; where that fails, nothing more is read rather
            // than the wrong bytes.
            const long unread = static_cast<long>(end - (lineFeed + 1));
            ended_ = unread != 0 && std::fseek(file_, -unread, SEEK_CUR) != 0;
            return;
        }
    }
}

bool AppendWindowsTextLine(char* buffer, std::size_t capacity, std::size_t& size,
                           const char* text) {
    const std::size_t length = std::strlen(text);
    if (capacity - size < length + 2) {
        return false;
    }
    std::memcpy(buffer + size, text, length);
    buffer[size + length] = '\r';
    buffer[size + length + 1] = '\n';
    size += length + 2;
    return true;
}
