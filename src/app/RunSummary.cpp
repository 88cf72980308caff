/*
 * Keeps one record per handled row in the order added and counts them on demand. Clear starts each
 * run, since the planned row count and the stop flag would otherwise carry over from the last one.
 */
#include "RunSummary.h"

#include <algorithm>

namespace vx {

const QString TRunSummary::CompletedText = QStringLiteral("All Conversions Completed");
const QString TRunSummary::NothingCheckedText =
    QStringLiteral("No file is checked. Please check the files to convert.");

void TRunSummary::Clear(int ARowsInRun) {
    FRows.clear();
    FRowsInRun = ARowsInRun;
    FStopped = false;
}

void TRunSummary::Add(const QString& ASource, TJobResult AResult, const QString& AReason) {
    FRows.push_back({ASource, AResult, AReason});
}

int TRunSummary::Count(TJobResult AResult) const {
    return static_cast<int>(std::count_if(FRows.begin(), FRows.end(),
                                          [AResult](const TRow& ARow) { return ARow.Result == AResult; }));
}

QString TRunSummary::Lines(TJobResult AResult) const {
    QString text;
    for (const TRow& row : FRows) {
        if (row.Result != AResult)
            continue;
        // The first matching row opens a paragraph with a blank line and later rows follow on
        // single lines; with no match the result stays empty.
        text += text.isEmpty() ? QStringLiteral("\n\n") : QStringLiteral("\n");
        const QString name = row.Source.mid(row.Source.lastIndexOf(QLatin1Char('/')) + 1);
        // The engine's texts often begin with the file's path, which the line already names.
        QString reason = row.Reason;
        // E.g. source "/v/a.mp4" and reason "/v/a.mp4: Invalid data" give the line "a.mp4: Invalid
        // data".
        if (const QString pathPrefix = row.Source + QStringLiteral(": "); reason.startsWith(pathPrefix))
            reason.remove(0, pathPrefix.size());
        text += (name.isEmpty() ? row.Source : name) + QStringLiteral(": ") +
                (reason.isEmpty() ? QStringLiteral("unknown error") : reason);
    }
    return text;
}

QString TRunSummary::Text() const {
    if (AllConverted())
        return CompletedText;
    // E.g. a stopped run of 4 rows that handled 2 done and 1 failed reads "2 of 4 files converted,
    // 1 failed, 1 not started".
    QString text = QStringLiteral("%1 of %2 files converted").arg(Converted()).arg(Handled() + NotStarted());
    if (const int failed = Failed(); failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    if (const int aborted = Aborted(); aborted > 0)
        text += QStringLiteral(", %1 stopped").arg(aborted);
    if (const int notStarted = NotStarted(); notStarted > 0)
        text += QStringLiteral(", %1 not started").arg(notStarted);
    return text + Lines(TJobResult::Failed) + Lines(TJobResult::Aborted);
}

} // namespace vx
