// Byte-exact reading and writing of Windows text files, the same on every C runtime: no
// runtime's text mode is used, so the rules hold on Windows and natively alike.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads a file opened in binary mode as Windows text: CR LF reads as LF, a lone CR is kept,
// and a byte 0x1A ends the file.
class WindowsTextReader {
  public:
    explicit WindowsTextReader(std::FILE* file) : file_(file) {}

    // Reads one line as the runtime's line read does with a buffer of `size` bytes: at most
    // size - 1 bytes, stopping after a line feed, then a terminator. Returns the number of bytes
    // read; 0, with buffer untouched, when the end of the file comes before any byte.
    std::size_t ReadLine(char* buffer, std::size_t size);

    // Passes over the rest of the current line, through its line feed, reading it in blocks of
    // kSkipBlockSize bytes. True when the rest held a byte of the line's value, that is, any byte
    // before its first carriage return, line feed or the end of the file.
    bool SkipRestOfLine();

    // How much of a line SkipRestOfLine reads at a time: large, so that a line of a gigabyte
    // takes a thousand reads, not a read per byte or per few kilobytes.
    static constexpr std::size_t kSkipBlockSize = 1 << 20;

  private:
    int Next();
    // Finds the first line feed or end-of-file mark of what follows and leaves the file just
    // after that line feed.
    void SkipThroughLineFeed();

    std::FILE* file_;
    bool ended_ = false;
};

// Appends text followed by a CR LF line end to the size bytes at buffer; false, with size
// unchanged, when they would not fit in capacity.
bool AppendWindowsTextLine(char* buffer, std::size_t capacity, std::size_t& size, const char* text);
