/*
 * Hooks the engine logger so that each line, on whichever thread logs it, is filtered, tagged with
 * its log job, sender and thread, and posted to this object's thread. There AddLine trims it,
 * RowsOf asks the driver which rows it belongs to, and AddLineToRow appends it to each of those
 * rows' progress Log in the list.
 */
#include "RowLogCollector.h"

#include "BatchDriver.h"
#include "JobListModel.h"
#include "base/PlatformBridge.h"

#include <QMetaObject>

namespace vx {

namespace {

// One flag per thread: only lines logged by a thread that called LeaveOutCallingThread are
// dropped.
thread_local bool t_leftOut = false;

} // namespace

void TRowLogCollector::LeaveOutCallingThread() {
    t_leftOut = true;
}

TRowLogCollector::TRowLogCollector(TJobListModel& AList, const TBatchDriver& ADriver, QObject* AParent)
    : QObject(AParent), FList(AList), FDriver(ADriver) {
    TFFLogger& logger = GetLogger();
    logger.SetTriggerEventInMainThread(false);
    logger.OnLog = [this](void* ASender, uint32_t, TLogLevel ALevel, const std::string& AMessage) {
        // The progress lines (verbose) pass at every level; the row shows its progress itself.
        if (ALevel >= llVerbose || t_leftOut)
            return;
        const QString line = QString::fromUtf8(AMessage.data(), static_cast<qsizetype>(AMessage.size()));
        TOrigin origin;
        origin.Job = CurrentLogJob();
        origin.Sender = ASender;
        origin.MainThread = PlatformBridge().IsMainThread();
        if (origin.MainThread)
            origin.MainThreadRow = FDriver.CurrentRow();
        // The line and origin are captured by value because AMessage is only valid during this
        // call.
        QMetaObject::invokeMethod(
            this, [this, line, origin] { AddLine(line, origin); }, Qt::QueuedConnection);
    };
}

TRowLogCollector::~TRowLogCollector() {
    GetLogger().OnLog = nullptr;
}

std::vector<int> TRowLogCollector::RowsOf(const TOrigin& AOrigin) const {
    // A line whose job has no row is dropped rather than spread over the converting rows.
    if (AOrigin.Job) {
        if (const int row = FDriver.RowOfLogJob(AOrigin.Job); row >= 0)
            return {row};
        return {};
    }
    const std::vector<int> converting = FDriver.ConvertingRows();
    // One row at a time: every line is the row's.
    if (FDriver.Jobs() == 1 || converting.size() <= 1)
        return {AOrigin.MainThread ? AOrigin.MainThreadRow : FDriver.CurrentRow()};
    if (AOrigin.MainThread)
        return {AOrigin.MainThreadRow};
    if (const int row = FDriver.RowOfSender(AOrigin.Sender); row >= 0)
        return {row};
    return converting;
}

void TRowLogCollector::AddLine(const QString& ALine, const TOrigin& AOrigin) {
    if (!FDriver.Converting())
        return;
    QString line = ALine;
    // Only line ends are removed, e.g. "bad frame\r\n" becomes "bad frame"; a line of spaces alone
    // is skipped below.
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (line.trimmed().isEmpty())
        return;
    for (const int row : RowsOf(AOrigin))
        AddLineToRow(row, line);
}

void TRowLogCollector::AddLineToRow(int ARow, const QString& ALine) {
    if (ARow < 0 || ARow >= FList.Count())
        return;
    TJobProgress progress = FList.Progress(ARow);
    progress.Log << ALine;
    FList.SetProgress(ARow, progress);
}

} // namespace vx
