// How a task's run ended, as one value: whether it converted its inputs to their end (Done),
// failed (Failed) or was stopped first (Stopped), why, and the outputs it left behind. The
// task settles it when the run ends; the encoder's termination event carries it, and the
// batch driver, the window's rows and the command line read nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

enum class TRunEnd {
    Done,    // converted to its end (possibly with a note about a damaged input)
    Failed,  // ended by an error: Reason says which
    Stopped, // stopped before its end; what was written is kept unless the task discards it
};

// An output the run left under its name.
struct TWrittenOutput {
    std::string FileName; // UTF-8, in the form the output was named
    // Microseconds written and the length it was to have; -1 when unknown.
    int64_t WrittenDuration = -1;
    int64_t TotalDuration = -1;
    bool Complete = false; // the run converted its inputs to their end

    bool operator==(const TWrittenOutput&) const = default;
};

struct TRunOutcome {
    TRunEnd End = TRunEnd::Stopped;
    // Failed: the first failure's text ("what: the library's reason"). Done: what could not
    // be converted (a damaged input), or empty. Stopped: such a note too, or empty.
    std::string Reason;
    // How far the run got, in microseconds (the last progress report's output and the
    // length it was to have); -1 when unknown.
    int64_t WrittenDuration = -1;
    int64_t TotalDuration = -1;
    std::vector<TWrittenOutput> Outputs; // in output order

    bool Done() const { return End == TRunEnd::Done; }
    bool Failed() const { return End == TRunEnd::Failed; }
    bool Stopped() const { return End == TRunEnd::Stopped; }
    bool operator==(const TRunOutcome&) const = default;
};

} // namespace vx
