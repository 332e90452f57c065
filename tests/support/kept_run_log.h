// A run log in memory for tests: the text of each line, without its time and line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run_log.h"

class KeptTexts final : public RunLog {
  public:
    std::vector<std::string> texts;

    // Every text, one per line, for a failure message or a search.
    std::string Text() const {
        std::string text;
        for (const std::string& line : texts) {
            text += line + "\n";
        }
        return text;
    }

  private:
    void Append(const char* bytes, std::size_t size) override {
        const std::string line(bytes, size - 2);
        texts.push_back(line.substr(line.find(' ', line.find_first_not_of(' ')) + 1));
    }
    std::uint32_t Milliseconds() override { return 0; }
};
