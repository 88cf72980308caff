// The "Additional Options" dialog and the combo box binding of the settings lists, on the
// offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "AdditionalOptions.h"
#include "AdditionalOptionsDialog.h"
#include "ConversionSettings.h"
#include "SettingsListCombo.h"
#include "SettingsStore.h"

using namespace vx;

namespace {

// Gives each test its own temporary settings folder, start-up lists already linked to the options,
// and a log of every view the options announce.
class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        // The native user-scope path must point at the temporary folder before anything opens a
        // QSettings, so the dialog's store reads and writes only there.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Folder.path());
        Settings.FillStartupLists();
        Settings.SetAdditionalOptions(&Options);
        // Each ViewApplied emission is appended in order, so a test can check both how often the
        // view was applied and with which value (0 simple, 1 advanced).
        QObject::connect(&Options, &TAdditionalOptions::ViewApplied,
                         [this](int AView) { AppliedViews.push_back(AView); });
    }

    // The QFile closes when it leaves scope, so the contents are on disk before the dialog's store
    // reads them.
    void WriteFile(const QByteArray& AContents) {
        ASSERT_TRUE(QDir(Folder.path()).mkpath("Quenlo"));
        QFile file(Folder.filePath("Quenlo/Vantorix.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContents);
    }

    QTemporaryDir Folder;
    TConversionSettings Settings;
    TAdditionalOptions Options;
    // Members are initialised in declaration order, so Settings and Options exist before Store is
    // built from them.
    TSettingsStore Store{Settings, Options};
    std::vector<int> AppliedViews;
};

// With no file in the folder, building the dialog is what loads the store, seeds it and applies
// the first-run view.
TEST_F(OptionsDialogTest, FirstStartShowsTheDefaultsInANonModalDialog) {
    TAdditionalOptionsDialog dialog(Options, &Store);
    EXPECT_EQ(dialog.windowTitle(), "Additional Options");
    EXPECT_FALSE(dialog.isModal());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.size(), QSize(375, 344));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()); // a dialog border: not resizable
    // The layout's minimum height must fit the fixed height, or some control would be clipped.
    EXPECT_LE(dialog.layout()->minimumSize().height(), dialog.height()) << "every control fits";

    QStringList groups;
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>())
        groups << group->title();
    EXPECT_TRUE(groups.contains(" Additional Options "));
    EXPECT_TRUE(groups.contains(" Audio and Video Settings "));
    EXPECT_EQ(dialog.CheckBoxOverWrite->text(), "Overwrite Existing File With The Same Name");
    EXPECT_FALSE(dialog.CheckBoxOverWrite->isChecked());
    EXPECT_EQ(dialog.CheckBoxRemoveStopped->text(), "Remove the output of a stopped conversion");
    EXPECT_FALSE(dialog.CheckBoxRemoveStopped->isChecked());
    EXPECT_EQ(dialog.CheckBoxAllCores->text(), "Use all processor cores");
    EXPECT_TRUE(dialog.CheckBoxAllCores->isChecked());
    EXPECT_EQ(dialog.SpinSimultaneous->minimum(), 1);
    // The spin box can offer no more simultaneous conversions than the machine's ideal thread
    // count.
    EXPECT_EQ(dialog.SpinSimultaneous->maximum(), QThread::idealThreadCount());
    EXPECT_EQ(dialog.SpinSimultaneous->value(), TAdditionalOptions::DefaultSimultaneousConversions);
    // The drop-down length is limited to 26 through 47; the first run shows the lower end.
    EXPECT_EQ(dialog.SpinEdit1->minimum(), 26);
    EXPECT_EQ(dialog.SpinEdit1->maximum(), 47);
    EXPECT_EQ(dialog.SpinEdit1->value(), 26);
    bool labelFound = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labelFound |= label->text() == "Drop Down Items in Output Format List";
    EXPECT_TRUE(labelFound);
    // The label is found through its buddy, which also shows it is linked to the spin box.
    const QLabel* simultaneousLabel = nullptr;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->buddy() == dialog.SpinSimultaneous)
            simultaneousLabel = label;
    ASSERT_NE(simultaneousLabel, nullptr);
    EXPECT_EQ(simultaneousLabel->text(), "Simultaneous conversions");
    EXPECT_EQ(dialog.RadioSimple->text(), "Show Simple Audio and Video Settings");
    EXPECT_EQ(dialog.RadioAdvance->text(), "Show Advance Audio and Video Settings");
    EXPECT_TRUE(dialog.RadioSimple->isChecked());
    EXPECT_EQ(dialog.Button1->text(), "Done");

    // Creating the dialog loaded (and so seeded) the store and applied the view once.
    EXPECT_TRUE(QFile::exists(Folder.filePath("Quenlo/Vantorix.conf")));
    // Exactly one application, with the simple view.
    EXPECT_EQ(AppliedViews, std::vector<int>{0});
}

// DropDownItems=100 is above the spin box's maximum of 47, so both the spin box and the format
// list show 47 rather than 100.
TEST_F(OptionsDialogTest, StoredChoicesShowAndTakeEffectAtStart) {
    WriteFile("[General]\nOutput%20Folder=/v\nComboOutputFormat=3\nOverwrite=1\nDropDownItems=100\n"
              "SimpleAdvanceSettings=1\nLetterBox=0\nUseAllProcessorCores=0\n");
    TAdditionalOptionsDialog dialog(Options, &Store);
    EXPECT_TRUE(dialog.CheckBoxOverWrite->isChecked());
    EXPECT_FALSE(dialog.CheckBoxAllCores->isChecked());
    // With UseAllProcessorCores=0 each codec gets one thread.
    EXPECT_EQ(Options.CodecThreads(), 1);
    EXPECT_EQ(dialog.SpinEdit1->value(), 47);
    EXPECT_EQ(Settings.ComboOutputFormat.DropDownCount(), 47);
    EXPECT_TRUE(dialog.RadioAdvance->isChecked());
    EXPECT_EQ(AppliedViews, std::vector<int>{1}); // the program starts in the advanced view
}

TEST_F(OptionsDialogTest, ControlsActAtOnceAndDoneOnlyHides) {
    TAdditionalOptionsDialog dialog(Options, &Store);
    dialog.show();
    // Only views applied by the clicks below should be counted.
    AppliedViews.clear();

    dialog.CheckBoxOverWrite->click();
    EXPECT_TRUE(Options.Overwrite());
    dialog.CheckBoxAllCores->click();
    EXPECT_EQ(Options.CodecThreads(), 1);
    dialog.CheckBoxRemoveStopped->click();
    EXPECT_TRUE(Options.RemoveStoppedOutput());
    dialog.SpinSimultaneous->setValue(2);
    // The spin box clamps 2 to its maximum, so on a one-core machine the count stays 1.
    EXPECT_EQ(Options.SimultaneousConversions(), std::min(2, QThread::idealThreadCount()));
    dialog.SpinEdit1->setValue(35);
    EXPECT_EQ(Options.DropDownItems(), 35);
    EXPECT_EQ(Settings.ComboOutputFormat.DropDownCount(), 35);
    EXPECT_EQ(Settings.CurrentComboDropDownItem(), 35);
    dialog.RadioAdvance->click();
    EXPECT_EQ(Options.SimpleAdvanceSettings(), 1);
    EXPECT_EQ(AppliedViews, std::vector<int>{1});

    // Every control above has already taken effect, so Done has nothing to commit and only hides
    // the dialog.
    dialog.Button1->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Options.DropDownItems(), 35); // nothing to confirm or undo

    // The window's own view switch shows in the dialog too, and so does the command line's count.
    Options.SetSimpleAdvanceSettings(0);
    EXPECT_TRUE(dialog.RadioSimple->isChecked());
    Options.SetSimultaneousConversions(1);
    EXPECT_EQ(dialog.SpinSimultaneous->value(), 1);
}

TEST_F(OptionsDialogTest, ComboBoxFollowsItsListAndHandsBackTheUsersChoice) {
    QComboBox format;
    QComboBox bitrate;
    BindComboBox(&format, &Settings.ComboOutputFormat);
    BindComboBox(&bitrate, &Settings.ComboVideoBitrate);
    // The window applies a choice after the binding has passed it to the list.
    QObject::connect(&format, &QComboBox::activated, [this] { Settings.ComboOutputFormatChange(); });
    // The format list starts with 45 entries, separators included, and a drop-down length of 25.
    EXPECT_EQ(format.count(), 45);
    EXPECT_EQ(format.maxVisibleItems(), 25);

    // Emitting activated stands in for a user's pick, which cannot happen through a popup on the
    // offscreen platform.
    emit format.activated(2); // ASF, as a user's pick reports it
    EXPECT_EQ(Settings.ComboOutputFormat.ItemIndex(), 2);
    EXPECT_EQ(Settings.CurrentOutputFormat(), "ASF");
    EXPECT_EQ(bitrate.count(), 5);
    EXPECT_EQ(bitrate.currentText(), "1200 Kbps");
    // After a choice, the drop-down length moves from the start-up 25 to 26, the first-run
    // DropDownItems value.
    EXPECT_EQ(format.maxVisibleItems(), 26);

    format.setCurrentIndex(18);
    // The list rejects a separator, and the binding sets the combo box back to the list's index,
    // 2.
    emit format.activated(18); // a separator: the list and the combo box return to ASF
    EXPECT_EQ(format.currentIndex(), 2);

    emit bitrate.activated(3);
    EXPECT_EQ(Settings.ComboVideoBitrate.Text(), "2500 Kbps");
    emit format.activated(23); // MP3 empties the video lists
    EXPECT_EQ(bitrate.count(), 0);
    // A combo box with no items reports -1 as its current index.
    EXPECT_EQ(bitrate.currentIndex(), -1);
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is only a default, and it must be set before QApplication is built,
    // because the platform is chosen then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
