/*
 * Shows a read-only text log built from each row's progress in the job list model, with buttons to
 * copy it, save it and request a retry of the failed rows. Model changes and the end of a run
 * schedule one refresh after a short pause, and only while the dialog is visible; showing the
 * dialog refreshes it at once. LogText builds the text from the model alone, so Copy and Save give
 * the same text the view shows.
 */
#include "LogView.h"

#include "BatchDriver.h"
#include "JobListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vx {

namespace {

// A run sends many progress signals; all of those that arrive within this pause lead to one
// rebuild of the text.
constexpr int RefreshPauseMs = 200;

} // namespace

// The model and the driver are held by reference and must outlive the dialog.
TLogView::TLogView(const TJobListModel& AList, const TBatchDriver& ADriver, QWidget* AParent)
    : QDialog(AParent), FList(AList), FDriver(ADriver) {
    setObjectName("LogView");
    setWindowTitle("Log");
    resize(640, 400);

    Text = new QPlainTextEdit(this);
    Text->setObjectName("LogText");
    Text->setReadOnly(true);
    // Without wrapping and with a fixed-width font, each log line stays on one screen line and
    // columns in the output stay aligned.
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* buttons = new QDialogButtonBox(this);
    ButtonCopy = buttons->addButton("Copy", QDialogButtonBox::ActionRole);
    ButtonSave = buttons->addButton("Save...", QDialogButtonBox::ActionRole);
    ButtonRetry = buttons->addButton("Retry Failed Rows", QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    ButtonCopy->setObjectName("ButtonCopy");
    ButtonSave->setObjectName("ButtonSave");
    ButtonRetry->setObjectName("ButtonRetry");
    connect(ButtonCopy, &QPushButton::clicked, this, &TLogView::CopyClick);
    connect(ButtonSave, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(ButtonRetry, &QPushButton::clicked, this, &TLogView::RetryRequested);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text, 1);
    layout->addWidget(buttons);

    // Returning an empty name from this callback cancels the save without any message.
    OnChooseSaveFile = [this] {
        return QFileDialog::getSaveFileName(this, "Save Log", QString(), "Text Files (*.txt);;All Files (*)");
    };

    connect(&FList, &TJobListModel::ProgressChanged, this, &TLogView::RefreshSoon);
    connect(&FList, &QAbstractItemModel::rowsRemoved, this, &TLogView::RefreshSoon);
    connect(&FList, &QAbstractItemModel::modelReset, this, &TLogView::RefreshSoon);
    connect(&FDriver, &TBatchDriver::RunEnded, this, &TLogView::RefreshSoon);
    // Refreshing here sets the Retry button's state before the dialog is first shown.
    Refresh();
}

// A row gets a block when it has log lines, a reason, or has finished: its caption, then ": " and
// the state text when there is one, then an indented reason line and each log line indented by two
// spaces. Blocks are separated by a blank line; with no such rows the text is empty.
QString TLogView::LogText(const TJobListModel& AList) {
    QStringList blocks;
    for (int row = 0; row < AList.Count(); ++row) {
        const TJobProgress& progress = AList.Progress(row);
        const QString state = TJobListModel::ProgressText(progress);
        const QString reason = TJobListModel::ReasonText(progress);
        // Finished rows are listed even with nothing to add, so the log names every file that
        // converted.
        if (progress.Log.isEmpty() && reason.isEmpty() && progress.State != TJobState::Finished)
            continue;
        QString block = AList.Caption(row);
        if (!state.isEmpty())
            block += QStringLiteral(": ") + state;
        if (!reason.isEmpty())
            block += QStringLiteral("\n  Reason: ") + reason;
        for (const QString& line : progress.Log)
            block += QStringLiteral("\n  ") + line;
        blocks << block;
    }
    return blocks.join(QStringLiteral("\n\n"));
}

void TLogView::RefreshSoon() {
    // At most one timer is pending at a time; while the dialog is hidden changes are skipped, and
    // showEvent catches up with them.
    if (FRefreshPending || !isVisible())
        return;
    FRefreshPending = true;
    QTimer::singleShot(RefreshPauseMs, this, [this] {
        FRefreshPending = false;
        Refresh();
    });
}

void TLogView::Refresh() {
    const QString text = LogText(FList);
    // Replacing the text only when it differs keeps the user's selection and scroll position
    // through refreshes that change nothing; a new text scrolls to the end, where the newest lines
    // are.
    if (text != Text->toPlainText()) {
        Text->setPlainText(text);
        Text->verticalScrollBar()->setValue(Text->verticalScrollBar()->maximum());
    }
    // Retry is offered only when no run and no file adding is under way and the driver reports at
    // least one failed row.
    ButtonRetry->setEnabled(!FDriver.Converting() && !FDriver.AddFileInProgress() &&
                            !FDriver.FailedRows().empty());
}

void TLogView::showEvent(QShowEvent* AEvent) {
    // Refreshes before the base class shows the dialog, so the first frame already holds the
    // current text.
    Refresh();
    QDialog::showEvent(AEvent);
}

void TLogView::CopyClick() {
    QApplication::clipboard()->setText(LogText(FList));
}

bool TLogView::SaveClick() {
    const QString file = OnChooseSaveFile ? OnChooseSaveFile() : QString();
    if (file.isEmpty())
        return false;
    QSaveFile out(file);
    // The text is saved as UTF-8 with a closing line feed.
    const QByteArray bytes = (LogText(FList) + QLatin1Char('\n')).toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open, a short write or a failed commit leaves any existing file as it was; the warning then
    // shows the file's error text.
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
        return true;
    QMessageBox::warning(
        this, "Log",
        QStringLiteral("The log could not be saved to \"%1\":\n%2").arg(file, out.errorString()));
    return false;
}

} // namespace vx
