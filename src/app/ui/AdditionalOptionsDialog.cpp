/*
 * Builds the non-modal options dialog whose controls write straight into a shared
 * TAdditionalOptions object and redraw themselves from it. Each control's change signal calls a
 * setter on the options, and each change signal of the options calls ShowOptions, which rewrites
 * every control with its signals blocked so that the redraw does not feed back into the setters.
 * The constructor ends in FormCreate, which loads the stored settings, shows them and asks the
 * options to apply the current view choice.
 */
#include "AdditionalOptionsDialog.h"

#include "AdditionalOptions.h"
#include "SettingsStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vx {

// AOptions is held by reference and AStore is used only during construction; the dialog keeps no
// copy of either.
TAdditionalOptionsDialog::TAdditionalOptionsDialog(TAdditionalOptions& AOptions, TSettingsStore* AStore,
                                                   QWidget* AParent)
    // Kept above other windows so that it stays in reach while the user works in the main window.
    : QDialog(AParent,
              Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FOptions(AOptions) {
    setObjectName("AdditionalOptions");
    setWindowTitle("Additional Options");
    setModal(false);
    // The layout is made for this one size; the window cannot be resized.
    setFixedSize(375, 344);

    auto* options = new QGroupBox(" Additional Options ", this);
    CheckBoxOverWrite = new QCheckBox("Overwrite Existing File With The Same Name", options);
    CheckBoxOverWrite->setObjectName("CheckBoxOverWrite");
    CheckBoxRemoveStopped = new QCheckBox("Remove the output of a stopped conversion", options);
    CheckBoxRemoveStopped->setObjectName("CheckBoxRemoveStopped");
    CheckBoxAllCores = new QCheckBox("Use all processor cores", options);
    CheckBoxAllCores->setObjectName("CheckBoxAllCores");
    SpinEdit1 = new QSpinBox(options);
    SpinEdit1->setObjectName("SpinEdit1");
    // The start value only fills the box until ShowOptions writes the loaded value; its signals
    // are not connected yet, so nothing reaches the options here.
    SpinEdit1->setRange(TAdditionalOptions::MinDropDownItems, TAdditionalOptions::MaxDropDownItems);
    SpinEdit1->setValue(TAdditionalOptions::DefaultDropDownItems);
    auto* spinLabel = new QLabel("Drop Down Items in Output Format List", options);
    spinLabel->setWordWrap(true);
    spinLabel->setBuddy(SpinEdit1);
    auto* spinRow = new QHBoxLayout;
    spinRow->addWidget(SpinEdit1);
    spinRow->addWidget(spinLabel, 1);
    SpinSimultaneous = new QSpinBox(options);
    SpinSimultaneous->setObjectName("SpinSimultaneous");
    // The upper bound comes from TAdditionalOptions, so the box cannot offer more simultaneous
    // conversions than the options accept.
    SpinSimultaneous->setRange(1, TAdditionalOptions::MaxSimultaneousConversions());
    auto* simultaneousLabel = new QLabel("Simultaneous conversions", options);
    simultaneousLabel->setBuddy(SpinSimultaneous);
    auto* simultaneousRow = new QHBoxLayout;
    simultaneousRow->addWidget(SpinSimultaneous);
    simultaneousRow->addWidget(simultaneousLabel, 1);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(CheckBoxOverWrite);
    optionsLayout->addWidget(CheckBoxRemoveStopped);
    optionsLayout->addWidget(CheckBoxAllCores);
    optionsLayout->addLayout(simultaneousRow);
    optionsLayout->addLayout(spinRow);

    auto* view = new QGroupBox(" Audio and Video Settings ", this);
    view->setObjectName("RadioGroup1");
    RadioSimple = new QRadioButton("Show Simple Audio and Video Settings", view);
    RadioAdvance = new QRadioButton("Show Advance Audio and Video Settings", view);
    RadioGroup1 = new QButtonGroup(this);
    // The button ids are the view values themselves, so idClicked hands RadioGroup1Click a value
    // that SetSimpleAdvanceSettings takes as it is, and ShowOptions finds the button to check from
    // SimpleAdvanceSettings().
    RadioGroup1->addButton(RadioSimple, TAdditionalOptions::SimpleSettings);
    RadioGroup1->addButton(RadioAdvance, TAdditionalOptions::AdvanceSettings);
    RadioSimple->setChecked(true);
    auto* viewLayout = new QVBoxLayout(view);
    viewLayout->addWidget(RadioSimple);
    viewLayout->addWidget(RadioAdvance);

    Button1 = new QPushButton("Done", this);
    Button1->setDefault(true);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(Button1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(options);
    layout->addWidget(view);
    layout->addStretch(1);
    layout->addLayout(buttonRow);

    // Check boxes and the simultaneous-conversions box call the setters directly; the list length
    // and the view choice go through this dialog's own handlers.
    connect(CheckBoxOverWrite, &QCheckBox::toggled, &FOptions, &TAdditionalOptions::SetOverwrite);
    connect(CheckBoxRemoveStopped, &QCheckBox::toggled, &FOptions,
            &TAdditionalOptions::SetRemoveStoppedOutput);
    connect(CheckBoxAllCores, &QCheckBox::toggled, &FOptions, &TAdditionalOptions::SetUseAllCores);
    connect(SpinSimultaneous, &QSpinBox::valueChanged, &FOptions,
            &TAdditionalOptions::SetSimultaneousConversions);
    connect(SpinEdit1, &QSpinBox::valueChanged, this, &TAdditionalOptionsDialog::SpinEdit1Change);
    connect(RadioGroup1, &QButtonGroup::idClicked, this, &TAdditionalOptionsDialog::RadioGroup1Click);
    connect(Button1, &QPushButton::clicked, this, &TAdditionalOptionsDialog::Button1Click);

    // The options change from elsewhere too (loading, the window's view switch, the command line).
    connect(&FOptions, &TAdditionalOptions::OverwriteChanged, this, &TAdditionalOptionsDialog::ShowOptions);
    connect(&FOptions, &TAdditionalOptions::RemoveStoppedOutputChanged, this,
            &TAdditionalOptionsDialog::ShowOptions);
    connect(&FOptions, &TAdditionalOptions::CodecThreadsChanged, this,
            &TAdditionalOptionsDialog::ShowOptions);
    connect(&FOptions, &TAdditionalOptions::SimultaneousConversionsChanged, this,
            &TAdditionalOptionsDialog::ShowOptions);
    connect(&FOptions, &TAdditionalOptions::DropDownItemsChanged, this,
            &TAdditionalOptionsDialog::ShowOptions);
    connect(&FOptions, &TAdditionalOptions::SimpleAdvanceSettingsChanged, this,
            &TAdditionalOptionsDialog::ShowOptions);

    // Runs last, once every control exists and every connection is made, because ShowOptions
    // touches all of them and the view choice must reach whatever listens to the options.
    FormCreate(AStore);
}

void TAdditionalOptionsDialog::FormCreate(TSettingsStore* AStore) {
    if (AStore) {
        // Starting without the stored choices beats not starting at all.
        try {
            // Any exception from loading is dropped, so the dialog shows whatever values the
            // options already hold.
            AStore->LoadSettings();
        } catch (...) {
        }
    }
    // Shows the loaded values first, then has the options apply the view choice, as a click on the
    // radio group would.
    ShowOptions();
    FOptions.RadioGroup1Click();
}

void TAdditionalOptionsDialog::ShowOptions() {
    // Without these blockers, writing a loaded value would fire the control's signal and call the
    // setter again with the same value. The radio group needs no blocker: setChecked does not emit
    // idClicked, which only a user's click sends.
    const QSignalBlocker checkBlocker(CheckBoxOverWrite);
    const QSignalBlocker removeBlocker(CheckBoxRemoveStopped);
    const QSignalBlocker coresBlocker(CheckBoxAllCores);
    const QSignalBlocker spinBlocker(SpinEdit1);
    const QSignalBlocker simultaneousBlocker(SpinSimultaneous);
    CheckBoxOverWrite->setChecked(FOptions.Overwrite());
    CheckBoxRemoveStopped->setChecked(FOptions.RemoveStoppedOutput());
    CheckBoxAllCores->setChecked(FOptions.UseAllCores());
    SpinEdit1->setValue(FOptions.DropDownItems());
    SpinSimultaneous->setValue(FOptions.SimultaneousConversions());
    // SimpleAdvanceSettings() must be SimpleSettings or AdvanceSettings, the only ids in the
    // group; QButtonGroup::button returns null for any other id.
    RadioGroup1->button(FOptions.SimpleAdvanceSettings())->setChecked(true);
}

void TAdditionalOptionsDialog::SpinEdit1Change(int AValue) {
    FOptions.SetDropDownItems(AValue);
}

void TAdditionalOptionsDialog::RadioGroup1Click(int APosition) {
    // The new choice is stored before RadioGroup1Click applies it, so the view follows the value
    // just clicked.
    FOptions.SetSimpleAdvanceSettings(APosition);
    FOptions.RadioGroup1Click();
}

} // namespace vx
