// The run log: one line of text per thing the launcher did or left undone, for support to read
// after the fact. Whatever fails while it is written, the run goes on as if there were no log.
#pragma once

#include <cstddef>
#include <cstdint>

// The run's log in the installation directory, and the previous run's, kept beside it.
constexpr char kRunLogFileName[] = "quorvanta-log.txt";
constexpr char kPreviousRunLogFileName[] = "quorvanta-log.old.txt";

// Room for one line with its time and line end; a longer line is cut and ends in "...".
constexpr std::size_t kRunLogLineSize = 1536;

// The running launcher writes one log from two threads; its Append keeps each line whole.
class RunLog {
  public:
    // Appends one line: the milliseconds since the run started, a blank, then format with each
    // "%s" replaced by a text, "%u" by a std::uint32_t and "%d" by a std::int32_t, in decimal.
    // A control byte inside a text is written as "?", so a text never starts a line of its own.
    void Line(const char* format, ...);

  protected:
    // Logs are never destroyed through this interface.
    ~RunLog() = default;

  private:
    // Appends the bytes of one whole line; a failure is not reported.
    virtual void Append(const char* bytes, std::size_t size) = 0;
    virtual std::uint32_t Milliseconds() = 0;
};

// A log that keeps nothing, for the callers that have none.
RunLog& NullRunLog();
