// What a finished or stopped run tells the user: "All Conversions Completed" only when every
// row it set out to handle was converted; otherwise how many were converted, failed, stopped
// and not started, with each failed file's reason and each stopped file's written length, so
// that neither a failure nor a cut-short output is ever reported as a success.
#pragma once

#include <QString>
#include <algorithm>
#include <vector>

#include "JobListModel.h"

namespace vx {

class TRunSummary {
public:
    // "All Conversions Completed"
    static const QString CompletedText;
    // "No file is checked. Please check the files to convert."
    static const QString NothingCheckedText;

    // A new run that sets out to handle ARowsInRun rows.
    void Clear(int ARowsInRun = 0);
    // One handled row: its source path, how it ended and why it failed or how far it got.
    void Add(const QString& ASource, TJobResult AResult, const QString& AReason);
    // The user stopped the run: the rows not handled by then are not started.
    void SetStopped() { FStopped = true; }
    bool Stopped() const { return FStopped; }

    int Handled() const { return static_cast<int>(FRows.size()); }
    int Converted() const { return Count(TJobResult::Done); }
    int Failed() const { return Count(TJobResult::Failed); }
    int Aborted() const { return Count(TJobResult::Aborted); }
    // The rows a stopped run set out to handle and did not reach (a row unchecked during a run
    // that went to its end was left out on purpose).
    int NotStarted() const { return FStopped ? std::max(FRowsInRun - Handled(), 0) : 0; }
    // Rows were handled, every one of them was converted, and none was left out.
    bool AllConverted() const { return Handled() > 0 && Converted() == Handled() && NotStarted() == 0; }

    // The message that ends the run: CompletedText, or "1 of 4 files converted, 1 failed,
    // 1 stopped, 1 not started" followed by one "name: reason" line per failed file and, in
    // a paragraph of their own, one per stopped file ("name: Stopped: 79 s of 180 s written").
    QString Text() const;

private:
    struct TRow {
        QString Source;
        TJobResult Result;
        QString Reason;
    };
    int Count(TJobResult AResult) const;
    QString Lines(TJobResult AResult) const;

    std::vector<TRow> FRows;
    int FRowsInRun = 0;
    bool FStopped = false;
};

} // namespace vx
