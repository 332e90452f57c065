// A run log that keeps its lines in memory, for tests that read what a step logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_log.h"

class KeptLines final : public RunLog {
  public:
    explicit KeptLines(std::uint32_t milliseconds = 0) : milliseconds_(milliseconds) {}
    std::vector<std::string> lines;

    // Every line joined, each without its time, for a failure message.
    std::string Text() const {
        std::string text;
        for (const std::string& line : lines) {
            text += line.substr(line.find(' ', line.find_first_not_of(' ')) + 1);
        }
        return text;
    }

  private:
    void Append(const char* bytes, std::size_t size) override { lines.emplace_back(bytes, size); }
    std::uint32_t Milliseconds() override { return milliseconds_; }

    std::uint32_t milliseconds_;
};
