/*
 * Keeps the job rows in a vector and serves them two ways: plain index-based methods that throw on
 * a bad row or cell, and the Qt table model overrides a view calls, which return empty values
 * instead. Every mutator compares the new value with the stored one and returns without a signal
 * when they are equal, so views only hear of real changes. Rows are inserted and removed inside
 * the begin/end pairs the Qt model API requires, with the bounds check done before the begin call.
 * The Progress and Frames cells are never stored but computed from each row's TJobProgress when
 * read, and SetProgress works out which of the two changed.
 */
#include "JobListModel.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vx {

namespace {

// Indexed by model column, caption column first, in the same order as Widths.
const char* const Captions[TJobListModel::ColumnCount] = {
    "Video File Name", "Video Size", "FrameRate", "Duration", "Output", "Progress", "Frames"};
const int Widths[TJobListModel::ColumnCount] = {310, 90, 80, 60, 65, 57, 60};

} // namespace

QString TJobListModel::ColumnCaption(int AColumn) {
    // Any column outside 0..ColumnCount-1, negative included, gives an empty string rather than
    // throwing.
    return AColumn >= 0 && AColumn < ColumnCount ? QString::fromLatin1(Captions[AColumn]) : QString();
}

int TJobListModel::ColumnWidth(int AColumn) {
    // Out-of-range columns give a width of 0.
    return AColumn >= 0 && AColumn < ColumnCount ? Widths[AColumn] : 0;
}

TJobListModel::TJobListModel(QObject* AParent) : QAbstractTableModel(AParent) {}

const TJobListModel::TRow& TJobListModel::RowAt(int ARow) const {
    // The one bounds check every public row accessor goes through; RowAt(5) on a three-row list
    // throws "List index out of bounds (5)".
    if (ARow < 0 || ARow >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(ARow) + ")");
    return FRows[static_cast<size_t>(ARow)];
}

TJobListModel::TRow& TJobListModel::RowAt(int ARow) {
    // Reuses the const overload's check and casts constness away again on the element, so both
    // overloads share one check.
    return const_cast<TRow&>(static_cast<const TJobListModel*>(this)->RowAt(ARow));
}

void TJobListModel::CheckCell(int ACell) {
    // Valid cells are 0..5; a cell index is checked apart from any row.
    if (ACell < 0 || ACell >= JobCellCount)
        throw std::out_of_range("Cell index out of bounds (" + std::to_string(ACell) + ")");
}

int TJobListModel::AddRow(const QString& ACaption, bool AChecked) {
    // The new row's index is the old count (three rows give index 3), and beginInsertRows must get
    // it before push_back.
    const int row = Count();
    beginInsertRows(QModelIndex(), row, row);
    // Cells start as four empty strings and Progress as a Waiting record with no percent or
    // frames, so both derived cells show nothing.
    FRows.push_back(TRow{ACaption, AChecked, {}, {}});
    endInsertRows();
    return row;
}

void TJobListModel::RemoveRow(int ARow) {
    // Called only for its throw: a bad index must fail before beginRemoveRows, or the begin call
    // would go without its matching end.
    RowAt(ARow);
    beginRemoveRows(QModelIndex(), ARow, ARow);
    FRows.erase(FRows.begin() + ARow);
    endRemoveRows();
}

void TJobListModel::Clear() {
    // A single reset rather than one removal per row; attached views reread the whole model.
    beginResetModel();
    FRows.clear();
    endResetModel();
}

const QString& TJobListModel::Caption(int ARow) const {
    return RowAt(ARow).Caption;
}

bool TJobListModel::Checked(int ARow) const {
    return RowAt(ARow).Checked;
}

void TJobListModel::SetChecked(int ARow, bool AChecked) {
    TRow& row = RowAt(ARow);
    // An unchanged state emits nothing, so a view re-sending the same check state causes no
    // dataChanged.
    if (row.Checked == AChecked)
        return;
    row.Checked = AChecked;
    // Only the caption column holds the check box, so only that index and CheckStateRole are
    // reported.
    const QModelIndex at = index(ARow, CaptionColumn);
    emit dataChanged(at, at, {Qt::CheckStateRole});
}

// Callers must pass a valid cell 0..5; Progress and Frames are derived from the record, and the
// default branch reads stored text, which exists only for cells 0..3.
QString TJobListModel::DrawnCell(const TRow& ARow, int ACell) {
    switch (ACell) {
    case jcProgress:
        return ProgressText(ARow.Progress);
    case jcFrames:
        return FramesText(ARow.Progress);
    default:
        return ARow.Cells[static_cast<size_t>(ACell)];
    }
}

QString TJobListModel::Cell(int ARow, int ACell) const {
    // The cell is checked before the row, so a call bad in both throws the cell message.
    CheckCell(ACell);
    return DrawnCell(RowAt(ARow), ACell);
}

void TJobListModel::CellChanged(int ARow, int ACell) {
    // Cell to column is cell plus one: jcProgress (4) is reported at column 5.
    const QModelIndex at = index(ARow, ColumnOfCell(ACell));
    emit dataChanged(at, at, {Qt::DisplayRole});
}

void TJobListModel::SetCell(int ARow, int ACell, const QString& AText) {
    TRow& row = RowAt(ARow);
    CheckCell(ACell);
    // Order of failures: a bad row or cell throws out_of_range, while a valid derived cell
    // (jcProgress, jcFrames) throws invalid_argument.
    if (ACell >= SourceCellCount)
        throw std::invalid_argument("Cell " + std::to_string(ACell) + " follows the row's progress");
    QString& cell = row.Cells[static_cast<size_t>(ACell)];
    if (cell == AText)
        return;
    cell = AText;
    CellChanged(ARow, ACell);
}

const TJobProgress& TJobListModel::Progress(int ARow) const {
    return RowAt(ARow).Progress;
}

void TJobListModel::SetProgress(int ARow, const TJobProgress& AProgress) {
    TRow& row = RowAt(ARow);
    // Both old texts are taken before the record is replaced, so they describe the previous state.
    const QString progress = ProgressText(row.Progress);
    const QString frames = FramesText(row.Progress);
    if (row.Progress == AProgress)
        return;
    row.Progress = AProgress;
    // Only a cell whose text changes is announced, as when cells were written one by one.
    if (ProgressText(row.Progress) != progress)
        CellChanged(ARow, jcProgress);
    if (FramesText(row.Progress) != frames)
        CellChanged(ARow, jcFrames);
    // Fires for any difference in the record, even one no cell shows such as a new Log line or
    // OutputFile, while dataChanged above covers only visible text.
    emit ProgressChanged(ARow);
}

QString TJobListModel::ProgressText(const TJobProgress& AProgress) {
    switch (AProgress.State) {
    case TJobState::Unreadable:
        return QStringLiteral("Error");
    case TJobState::Finished:
        return ResultText(AProgress.Result);
    case TJobState::Waiting:
    case TJobState::Converting:
        break;
    }
    // Waiting and Converting land here: Percent 45 gives "45%", no Percent gives an empty string.
    return AProgress.Percent ? QString::number(*AProgress.Percent) + QLatin1Char('%') : QString();
}

QString TJobListModel::ResultText(TJobResult AResult) {
    switch (AResult) {
    case TJobResult::Done:
        return QStringLiteral("Done");
    case TJobResult::Failed:
        return QStringLiteral("Fail");
    case TJobResult::Aborted:
        return QStringLiteral("Abort");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

QString TJobListModel::ReasonText(const TJobProgress& AProgress) {
    // Only unreadable rows and rows finished as Failed or Aborted tell their Reason; Done, Waiting
    // and Converting rows give an empty string even when Reason is set.
    const bool told = AProgress.State == TJobState::Unreadable ||
                      (AProgress.State == TJobState::Finished && AProgress.Result != TJobResult::Done);
    return told ? AProgress.Reason : QString();
}

QString TJobListModel::WrittenText(int64_t AWritten, int64_t ATotal) {
    // Tenths of a second while the lengths are short, whole seconds from a minute on.
    const int64_t unit = (ATotal > 0 ? ATotal : AWritten) < 60000000 ? 100000 : 1000000;
    const auto text = [unit](int64_t AUnits) {
        return unit == 1000000 ? QString::number(AUnits)
                               : QStringLiteral("%1.%2").arg(AUnits / 10).arg(AUnits % 10);
    };
    // A negative written length counts as 0, and integer division truncates: 79,600,000 µs in
    // whole seconds gives 79, not 80.
    const QString written = text(std::max<int64_t>(AWritten, 0) / unit);
    if (ATotal <= 0)
        return QStringLiteral("%1 s written").arg(written);
    // The total is rounded to nearest by adding half a unit first: 4,250,000 of 8,300,000 gives
    // "4.2 s of 8.3 s written".
    return QStringLiteral("%1 s of %2 s written").arg(written, text((ATotal + unit / 2) / unit));
}

QString TJobListModel::FramesText(const TJobProgress& AProgress) {
    if (!AProgress.Frames)
        return {};
    // The value -1 gives a single blank, which is not empty, unlike a row with no frame report
    // yet.
    return *AProgress.Frames == -1 ? QStringLiteral(" ") : QString::number(*AProgress.Frames);
}

int TJobListModel::rowCount(const QModelIndex& AParent) const {
    // A flat table: only the invisible root has children.
    return AParent.isValid() ? 0 : Count();
}

int TJobListModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : ColumnCount;
}

QVariant TJobListModel::data(const QModelIndex& AIndex, int ARole) const {
    // Bad indices give an empty QVariant instead of the throw RowAt would raise.
    if (!AIndex.isValid() || AIndex.row() >= Count() || AIndex.column() >= ColumnCount)
        return {};
    const TRow& row = FRows[static_cast<size_t>(AIndex.row())];
    // Checked before the column, so every column of the row, caption included, shows the same
    // tooltip.
    if (ARole == Qt::ToolTipRole) {
        const QString reason = ReasonText(row.Progress);
        return reason.isEmpty() ? QVariant() : QVariant(reason);
    }
    if (AIndex.column() == CaptionColumn) {
        if (ARole == Qt::DisplayRole)
            return row.Caption;
        if (ARole == Qt::CheckStateRole)
            return row.Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (ARole == Qt::DisplayRole)
        return DrawnCell(row, AIndex.column() - 1);
    if (ARole == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

bool TJobListModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) {
    if (!AIndex.isValid() || AIndex.row() >= Count() || AIndex.column() != CaptionColumn ||
        ARole != Qt::CheckStateRole)
        return false;
    // Only Qt::Checked checks the row; a partially checked value unchecks it. True is returned
    // even when the state was already equal.
    SetChecked(AIndex.row(), AValue.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TJobListModel::flags(const QModelIndex& AIndex) const {
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // No column is ItemIsEditable, so a view can only toggle the caption's check box.
    if (AIndex.column() == CaptionColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TJobListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= ColumnCount)
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    if (ARole == Qt::DisplayRole)
        return ColumnCaption(ASection);
    // The caption header keeps the default alignment; the others are centred like their cells.
    if (ARole == Qt::TextAlignmentRole && ASection != CaptionColumn)
        return int(Qt::AlignCenter);
    return {};
}

} // namespace vx
