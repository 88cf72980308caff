/*
 * Checks TJobListModel, the Qt item model behind the job list. Each row has a caption with a check
 * box in column 0 and six cells in the columns after it, so a model of two rows reports 7 columns.
 * The Progress and Frames cells are not written directly: they are drawn from the row's
 * TJobProgress record. Only the check box can be edited through the Qt interface. Bad row or cell
 * indices throw std::out_of_range. The static WrittenText truncates lengths and never rounds them
 * up.
 */
#include <QModelIndex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JobListModel.h"

using namespace vx;

TEST(JobListModelTest, RowsCarryACheckBoxACaptionAndSixCells) {
    TJobListModel list;
    ASSERT_EQ(list.AddRow("/media/a.avi"), 0);
    ASSERT_EQ(list.AddRow("/media/b.avi", false), 1);
    list.SetCell(1, jcVideoSize, "640x480");
    TJobProgress noVideo;
    noVideo.Frames = -1;
    list.SetProgress(1, noVideo);

    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.columnCount(), 7);
    EXPECT_TRUE(list.Checked(0));
    EXPECT_FALSE(list.Checked(1));
    EXPECT_EQ(list.data(list.index(1, 0)).toString(), "/media/b.avi");
    EXPECT_EQ(list.data(list.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // ColumnOfCell turns a cell enum into its model column, which is one past column 0.
    EXPECT_EQ(list.data(list.index(1, TJobListModel::ColumnOfCell(jcVideoSize))).toString(), "640x480");
    EXPECT_EQ(list.Cell(1, jcFrames), " ");
    EXPECT_EQ(list.Cell(0, jcProgress), "");

    // The view may change the check box, nothing else.
    EXPECT_TRUE(list.setData(list.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(list.Checked(1));
    EXPECT_FALSE(list.setData(list.index(1, 2), "x", Qt::EditRole));
    EXPECT_TRUE(list.flags(list.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(list.flags(list.index(0, 1)) & Qt::ItemIsEditable);
}

TEST(JobListModelTest, HeaderNamesTheColumns) {
    TJobListModel list;
    const char* captions[] = {"Video File Name", "Video Size", "FrameRate", "Duration",
                              "Output",          "Progress",   "Frames"};
    // ColumnWidth is static, so these widths come from the type and do not depend on a model
    // instance.
    const int widths[] = {310, 90, 80, 60, 65, 57, 60};
    for (int c = 0; c < TJobListModel::ColumnCount; ++c) {
        EXPECT_EQ(list.headerData(c, Qt::Horizontal).toString(), captions[c]);
        EXPECT_EQ(TJobListModel::ColumnWidth(c), widths[c]);
    }
    // Only the caption column has no alignment of its own; column 1 is checked as centered.
    EXPECT_FALSE(list.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).isValid());
    EXPECT_EQ(list.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

TEST(JobListModelTest, ChangesAreSignalledAndBadIndicesThrow) {
    TJobListModel list;
    list.AddRow("a");
    std::vector<QModelIndex> changed;
    QObject::connect(&list, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& ATopLeft, const QModelIndex&) { changed.push_back(ATopLeft); });
    TJobProgress half;
    half.Percent = 50;
    list.SetProgress(0, half);
    // An identical record changes no cell, so only two signals are counted: the progress cell,
    // then the check-box column 0.
    list.SetProgress(0, half); // unchanged: no signal
    list.SetChecked(0, false);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0], list.index(0, TJobListModel::ColumnOfCell(jcProgress)));
    EXPECT_EQ(changed[1], list.index(0, 0));

    EXPECT_THROW(list.SetCell(1, jcProgress, "x"), std::out_of_range);
    // There are six cells, so cell index 6 is already past the end.
    EXPECT_THROW(list.Cell(0, 6), std::out_of_range);
    EXPECT_THROW(list.Caption(-1), std::out_of_range);
    EXPECT_THROW(list.RemoveRow(1), std::out_of_range);
    // Through the Qt interface, a row past the end yields an invalid QVariant instead of an
    // exception.
    EXPECT_FALSE(list.data(list.index(5, 0)).isValid());

    list.RemoveRow(0);
    EXPECT_EQ(list.Count(), 0);
}

TEST(JobListModelTest, ProgressAndFramesCellsAreDrawnFromTheRowsRecord) {
    struct TCase {
        TJobState State;
        TJobResult Result;
        std::optional<int> Percent, Frames;
        const char* Progress;
        const char* FramesCell;
    };
    using S = TJobState;
    using R = TJobResult;
    // While converting, Progress shows "N%" only once a percent is known. A finished row shows its
    // result word whatever its percent, and Unreadable shows "Error". For Frames, an unknown count
    // gives "" and -1 gives " ".
    const TCase cases[] = {
        {S::Waiting, R::Done, {}, {}, "", ""},
        {S::Unreadable, R::Done, {}, {}, "Error", ""},
        {S::Converting, R::Done, {}, {}, "", ""},
        {S::Converting, R::Done, 0, 0, "0%", "0"},
        {S::Converting, R::Done, 45, 1234, "45%", "1234"},
        {S::Converting, R::Done, 100, -1, "100%", " "}, // an output without video
        {S::Converting, R::Done, {}, 25, "", "25"},     // the total is not known
        {S::Finished, R::Done, 100, 51, "Done", "51"},
        {S::Finished, R::Failed, 30, 12, "Fail", "12"},
        {S::Finished, R::Failed, {}, {}, "Fail", ""},
        {S::Finished, R::Aborted, 99, -1, "Abort", " "},
    };
    TJobListModel list;
    list.AddRow("/media/a.avi");
    for (const TCase& c : cases) {
        TJobProgress progress;
        progress.State = c.State;
        progress.Result = c.Result;
        progress.Percent = c.Percent;
        progress.Frames = c.Frames;
        progress.Reason = "whatever the reason";
        list.SetProgress(0, progress);
        // Labels a failing expectation with the case's own expected texts, since the loop reuses
        // one row.
        const std::string what = std::string(c.Progress) + "/" + c.FramesCell;
        EXPECT_EQ(list.Cell(0, jcProgress), c.Progress) << what;
        EXPECT_EQ(list.Cell(0, jcFrames), c.FramesCell) << what;
        EXPECT_EQ(list.data(list.index(0, TJobListModel::ColumnOfCell(jcProgress))).toString(), c.Progress);
        EXPECT_EQ(list.data(list.index(0, TJobListModel::ColumnOfCell(jcFrames))).toString(), c.FramesCell);
    }
    // Those two cells have no text of their own to write.
    EXPECT_THROW(list.SetCell(0, jcProgress, "Done"), std::invalid_argument);
    EXPECT_THROW(list.SetCell(0, jcFrames, "12"), std::invalid_argument);
}

// A stopped row's written length never reads as more than was written, so that a cut-short
// output is never taken for a whole one.
TEST(JobListModelTest, WrittenLengthIsNeverRoundedUp) {
    const struct {
        int64_t Written, Total; // microseconds
        const char* Text;
    } cases[] = {
        {833056, 1600000, "0.8 s of 1.6 s written"},    // tenths below a minute
        {5999999, 6000000, "5.9 s of 6.0 s written"},   // a hair short of the end
        {79990000, 180000000, "79 s of 180 s written"}, // whole seconds from a minute on
        {59990000, 60000000, "59 s of 60 s written"},
        {4000000, -1, "4.0 s written"},          // the source's length is unknown
        {-1, 6000000, "0.0 s of 6.0 s written"}, // nothing was reported
    };
    // Below a minute, tenths are cut off: 5999999 µs reads 5.9, not 6.0. From a minute on, only
    // whole seconds are kept. A total of -1 drops "of …", and a written length of -1 reads 0.0.
    for (const auto& c : cases)
        EXPECT_EQ(TJobListModel::WrittenText(c.Written, c.Total), c.Text);
}
