#include "windows_text_file.h"

#include <cstring>

namespace {
constexpr int kEndOfFileMark = 0x1A;
// Where the rest of a long line is read; too large for the stack, and the launcher reads its
// settings on one thread only.
char g_skipBlock[WindowsTextReader::kSkipBlockSize];

// A word with every byte set to byte.
constexpr std::size_t EveryByte(unsigned char byte) {
    return ~std::size_t{0} / 0xFF * byte;
}

// The line feed (0x0A) and the end-of-file mark (0x1A) differ only in bit 4: with that bit set,
// both read as the mark, and no other byte does.
static_assert(('\n' | 0x10) == kEndOfFileMark);

// Whether any byte of word is a line feed or the mark: such a byte, made zero, borrows into its
// high bit in the subtraction, and a byte that is not zero leaves the first borrow-in high bit
// alone.
constexpr std::size_t LineFeedOrMarkBits(std::size_t word) {
    const std::size_t zeroed = (word | EveryByte(0x10)) ^ EveryByte(kEndOfFileMark);
    return (zeroed - EveryByte(0x01)) & ~zeroed & EveryByte(0x80);
}

// Whether any byte of word is below 0x20, as both the line feed and the mark are: fewer steps
// than the exact test, and text seldom holds such a byte elsewhere.
constexpr bool HasControlByte(std::size_t word) {
    return ((word - EveryByte(0x20)) & ~word & EveryByte(0x80)) != 0;
}

// The first line feed or end-of-file mark in [at, end), or null. Four words at a time, because
// the C runtime's memchr may look at one byte at a time, and a long line is passed over in full.
const char* FindLineFeedOrMark(const char* at, const char* end) {
    constexpr std::size_t kWords = 4;
    for (; static_cast<std::size_t>(end - at) >= sizeof(std::size_t[kWords]);
         at += sizeof(std::size_t[kWords])) {
        std::size_t words[kWords];
        std::memcpy(words, at, sizeof words);
        if (!HasControlByte(words[0]) && !HasControlByte(words[1]) && !HasControlByte(words[2]) &&
            !HasControlByte(words[3])) {
            continue;
        }
        if ((LineFeedOrMarkBits(words[0]) | LineFeedOrMarkBits(words[1]) |
             LineFeedOrMarkBits(words[2]) | LineFeedOrMarkBits(words[3])) != 0) {
            break;
        }
    }
    for (; at != end; ++at) {
        if (*at == '\n' || *at == kEndOfFileMark) {
            return at;
        }
    }
    return nullptr;
}

} // namespace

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
    char* const block = g_skipBlock;
    while (!ended_) {
        const std::size_t size = std::fread(block, 1, kSkipBlockSize, file_);
        const char* const end = block + size;
        const char* const found = FindLineFeedOrMark(block, end);
        if (found == nullptr) {
            ended_ = size < kSkipBlockSize;
            continue;
        }
        if (*found != '\n') {
            ended_ = true;
            return;
        }
        // Back to just after the line feed; where that fails, nothing more is read rather than
        // the wrong bytes.
        const long unread = static_cast<long>(end - (found + 1));
        ended_ = unread != 0 && std::fseek(file_, -unread, SEEK_CUR) != 0;
        return;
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
