/*
 * Builds the converter's main window: a tool bar, the output folder and format choosers, the job
 * list, the simple and advanced settings groups beside the preview panel, and a three-part status
 * bar, then binds the lists to the settings object and the volume sliders. The constructor only
 * builds and binds; FormCreate is a separate step that loads the decoding libraries, fills the
 * lists and creates the About box and the options dialog, and returns false when the libraries do
 * not load. The first non-spontaneous show fits the window to its screen. The window also answers
 * the batch driver with message boxes, control enabling, progress and status texts.
 */
#include "MainWindow.h"

#include "AboutBox.h"
#include "AdditionalOptionsDialog.h"
#include "FormatListMarks.h"
#include "Icons.h"
#include "JobListView.h"
#include "PreviewPanel.h"
#include "ScreenFit.h"
#include "SettingsListCombo.h"
#include "WindowParts.h"
#include "base/FFLoad.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#ifndef VANTORIX_WEB_PAGE
// With no web page given, WebPage() is an empty URL: the website menu item is hidden and the About
// box leaves the link out.
#define VANTORIX_WEB_PAGE ""
#endif
#ifndef VANTORIX_SUPPORT_MAIL
#define VANTORIX_SUPPORT_MAIL ""
#endif
#ifndef VANTORIX_HELP_DIR_FROM_BIN
// A path relative to the program's folder, tried by FindHelpFile after the help folder beside the
// program.
#define VANTORIX_HELP_DIR_FROM_BIN "../share/vantorix/help"
#endif

namespace vx {

const QString TMainWindow::Caption = QStringLiteral("Vantorix");
const QString TMainWindow::LibrariesMissingText =
    QStringLiteral("Some files are missing. Please re-install this software");
const QString TMainWindow::FolderBrowserHeadline =
    QStringLiteral("Choose the required output folder below :");
const QString TMainWindow::ReadyText = QStringLiteral("Ready");
const QString TMainWindow::QuitQuestionText = QStringLiteral("Stop all conversions and quit?");

namespace {

// Fonts larger than these point sizes are capped; smaller ones are kept as they are.
constexpr qreal WindowPointSize = 9;
constexpr qreal ListPointSize = 8;
// These heights are fixed on the widgets and subtracted in LayOutForScreens to find the lower
// panel's height.
constexpr int ToolBarHeight = 40;
constexpr int ChoosersHeight = 54;
constexpr int JobListHeight = 201;
// A header and a few rows stay in sight however small the screen.
constexpr int JobListMinimumHeight = 90;
constexpr int OutputFolderWidth = 244;
constexpr int OutputFormatWidth = 330;
constexpr int ProgressBarWidth = 439;
// One width per status panel, by index into StatusPanels.
constexpr int StatusPanelWidths[3] = {150, 300, 50};

QFrame* Divider(QWidget* AParent) {
    auto* line = new QFrame(AParent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QComboBox* SettingsCombo(const QString& AName, QWidget* AParent) {
    auto* combo = new QComboBox(AParent);
    combo->setObjectName(AName);
    // The lists hold long texts ("Original Video Size"); the open list shows them whole, the
    // closed box need not grow for them.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The closed box is sized for about nine characters whatever the length of its longest entry.
    combo->setMinimumContentsLength(9);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return combo;
}

// A group of "label : list" rows.
QGridLayout* GroupGrid(QGroupBox* AGroup) {
    auto* grid = new QGridLayout(AGroup);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(3);
    return grid;
}

void AddRow(QGridLayout* AGrid, int ARow, const QString& ACaption, QWidget* AField) {
    auto* label = new QLabel(ACaption, AGrid->parentWidget());
    // The buddy lets the label's mnemonic move the focus to the field.
    label->setBuddy(AField);
    // A list names itself by its label: on Linux a list's own accessible text is its choice,
    // which an empty list does not have.
    AField->setAccessibleName(QString(ACaption).remove(QLatin1Char(':')).trimmed());
    AGrid->addWidget(label, ARow, 0);
    AGrid->addWidget(AField, ARow, 1);
}

QToolButton* ToolButton(const QString& AName, const QString& ACaption, const QIcon& AIcon, QWidget* AParent) {
    auto* button = new QToolButton(AParent);
    button->setObjectName(AName);
    button->setText(ACaption);
    button->setIcon(AIcon);
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    return button;
}

QToolButton* PictureButton(const QString& AName, const QIcon& AIcon, const QString& AHint, QWidget* AParent) {
    auto* button = new QToolButton(AParent);
    button->setObjectName(AName);
    button->setIcon(AIcon);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(AHint);
    // The hint stays up for HintHidePause milliseconds, the same time the other hints in the
    // window use.
    button->setToolTipDuration(TMainWindow::HintHidePause);
    button->setFixedSize(28, 24);
    return button;
}

} // namespace

QUrl TMainWindow::WebPage() const {
    return QUrl(QStringLiteral(VANTORIX_WEB_PAGE));
}

QString TMainWindow::SupportMail() const {
    return QStringLiteral(VANTORIX_SUPPORT_MAIL);
}

QString TMainWindow::HelpMissingText(const QString& AHelpFile) {
    return QStringLiteral("The help file \"%1\" cannot be found.").arg(AHelpFile);
}

QString TMainWindow::WebPageFailedText(const QUrl& APage) {
    return QStringLiteral("The web page \"%1\" could not be opened: no web browser was found.")
        .arg(APage.toString());
}

// Returns the first of the two candidates that exists as a file. For a program in /opt/app/bin
// these are /opt/app/bin/help/index.html and then /opt/app/share/vantorix/help/index.html,
// cleanPath having removed the "..". When neither exists, the first is returned so that the
// missing-file message names a real path.
QString TMainWindow::FindHelpFile() {
    const QString programDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        programDir + QStringLiteral("/help/index.html"),
        QDir::cleanPath(programDir + QStringLiteral("/" VANTORIX_HELP_DIR_FROM_BIN "/index.html")),
    };
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    return candidates.first();
}

// ---------------------------------------------------------------------------------------------
// Building the window

TMainWindow::TMainWindow(QWidget* AParent) : QMainWindow(AParent) {
    setObjectName("Form1");
    setWindowTitle(Caption);
    setWindowIcon(icons::Application());
    // The window is laid out for a 9 point text; a larger desktop font would cut its labels off.
    // A smaller one is kept.
    QFont windowFont = font();
    if (windowFont.pointSizeF() > WindowPointSize) {
        windowFont.setPointSizeF(WindowPointSize);
        setFont(windowFont);
    }

    // Actions are created before the menus that list them.
    CreateActions();
    CreateMenus();
    // Opening a library waits for any other thread's to finish; the menu bar was the last to make
    // Qt open some (its image plugins, for the style's icons) before the window shows.
    FLibraryPreload.Start(DecoderLibraries, LibraryFolder());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreateToolBar());
    layout->addWidget(CreateChoosers());
    layout->addWidget(CreateJobList(), 1);
    // The lower panel sits in a scrolling panel, which lets it scroll when the window is smaller
    // than the panel.
    ScrollLower = new TScrollingPanel(CreateLowerPanel(), central);
    layout->addWidget(ScrollLower);
    setCentralWidget(central);
    CreateStatusBar();
    // Binding needs every list and slider to exist, so it follows all the building steps.
    BindLists();
    CreateRunReports();
    CreateThumbnails();
    CreateShortcuts();
    NameControls();
    SetTabOrder();
    // Each file list chosen in the open dialog is passed to RememberSourceFolder before the adder
    // receives it.
    FileAdder.OnExecuteOpenDialog = [this](TSourceFileAdder*) {
        const QStringList files = ExecuteOpenDialog();
        RememberSourceFolder(files);
        return files;
    };
    FileAdder.OnScrollToRow = [this](TSourceFileAdder*, int ARow) { ScrollToRow(ARow); };
    // Last, because it reads the status bar's and the menu bar's size hints, which exist only once
    // those bars are built.
    LayOutForScreens();
}

void TMainWindow::LayOutForScreens() {
    // In the window's own size the list is as high as it was designed and the lower panel gets
    // the rest, which it keeps: a larger window gives its room to the list, a smaller one
    // scrolls the lower panel.
    ScrollLower->setObjectName("ScrollLower");
    // The panel gets the client height left after the tool bar (40), choosers (54), job list (201)
    // and status bar; a client height of 600 with a 20 pixel status bar leaves 285.
    ScrollLower->SetPanelSize(QSize(ClientWidth, ClientHeight - ToolBarHeight - ChoosersHeight -
                                                     JobListHeight - statusBar()->sizeHint().height()));
    // ClientHeight does not include the menu bar, so its height is added to the window's.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
}

TMainWindow::~TMainWindow() {
    // The widgets show the lists and the model, which are members and go first: take the
    // widgets down while everything they look at still exists.
    delete OptionsDialog;
    delete AboutBox;
    // takeCentralWidget hands the central widget back to the caller, so deleting it here removes
    // the job list view and every panel before the members they show are destroyed.
    delete takeCentralWidget();
}

void TMainWindow::CreateActions() {
    AddFiles1 = new QAction("&Add Files", this);
    Convert1 = new QAction("&Convert", this);
    Stop1 = new QAction("&Stop Convert", this);
    RetryFailedRows1 = new QAction("&Retry Failed Rows", this);
    OpenOutputFolder1 = new QAction("Open Output &Folder", this);
    ViewLog1 = new QAction("&Log", this);
    Exit1 = new QAction("E&xit", this);
    SetGeneralOptions1 = new QAction("&Set Options", this);
    OpenHelpFile1 = new QAction("Open &Help File", this);
    VisitOurWebsite1 = new QAction("&Visit Our Website", this);
    About1 = new QAction("&About", this);
    // File > "Add Files" presses the "Add File" button; it adds nothing of its own.
    connect(AddFiles1, &QAction::triggered, this, [this] { ButtonAddFileClick(); });
    connect(Convert1, &QAction::triggered, this, [this] { ButtonConvertClick(); });
    connect(Stop1, &QAction::triggered, this, [this] { ButtonStopConvertClick(); });
    connect(RetryFailedRows1, &QAction::triggered, this, [this] { RetryFailedRows1Click(); });
    connect(OpenOutputFolder1, &QAction::triggered, this, [this] { OpenOutputFolder1Click(); });
    connect(ViewLog1, &QAction::triggered, this, [this] { ViewLog1Click(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(SetGeneralOptions1, &QAction::triggered, this, [this] { SetGeneralOptions1Click(); });
    connect(OpenHelpFile1, &QAction::triggered, this, [this] { OpenHelpFile1Click(); });
    connect(VisitOurWebsite1, &QAction::triggered, this, [this] { VisitOurWebsite1Click(); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });

    CheckAllItems1 = new QAction("&Check All Items", this);
    UncheckAllItems1 = new QAction("&Uncheck All Items", this);
    DeleteSelectedItem1 = new QAction("&Remove Selected Item", this);
    ClearAllItems1 = new QAction("C&lear All Items", this);
    PlayThisVideo1 = new QAction("&Play This Video", this);
    StopPlaying1 = new QAction("S&top Playing", this);
    connect(CheckAllItems1, &QAction::triggered, this, [this] { CheckAllItems1Click(); });
    connect(UncheckAllItems1, &QAction::triggered, this, [this] { UncheckAllItems1Click(); });
    connect(DeleteSelectedItem1, &QAction::triggered, this, [this] { DeleteSelectedItem1Click(); });
    connect(ClearAllItems1, &QAction::triggered, this, [this] { ClearAllItems1Click(); });
    connect(PlayThisVideo1, &QAction::triggered, this, [this] { SpeedButtonPLAYClick(); });
    connect(StopPlaying1, &QAction::triggered, this, [this] { SpeedButtonSTOPClick(); });
}

void TMainWindow::CreateMenus() {
    // The menus are kept as members because SetControlsEnabled disables them during a run.
    MenuFile = menuBar()->addMenu("&File");
    MenuFile->setObjectName("File1");
    MenuFile->addAction(AddFiles1);
    MenuFile->addSeparator();
    MenuFile->addAction(Convert1);
    MenuFile->addAction(Stop1);
    MenuFile->addAction(RetryFailedRows1);
    MenuFile->addSeparator();
    MenuFile->addAction(OpenOutputFolder1);
    MenuFile->addSeparator();
    MenuFile->addAction(Exit1);

    MenuOptions = menuBar()->addMenu("&Options");
    MenuOptions->setObjectName("Options1");
    MenuOptions->addAction(SetGeneralOptions1);

    // Open during a run as well: the log grows while the files convert.
    MenuView = menuBar()->addMenu("&View");
    MenuView->setObjectName("View1");
    MenuView->addAction(ViewLog1);

    MenuHelp = menuBar()->addMenu("&Help");
    MenuHelp->setObjectName("Help1");
    MenuHelp->addAction(OpenHelpFile1);
    MenuHelp->addSeparator();
    MenuHelp->addAction(VisitOurWebsite1);
    MenuHelp->addSeparator();
    MenuHelp->addAction(About1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(CheckAllItems1);
    PopupMenu1->addAction(UncheckAllItems1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(DeleteSelectedItem1);
    PopupMenu1->addAction(ClearAllItems1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(PlayThisVideo1);
    PopupMenu1->addAction(StopPlaying1);
}

QWidget* TMainWindow::CreateToolBar() {
    auto* bar = new QToolBar(this);
    bar->setObjectName("ToolBar1");
    bar->setMovable(false);
    bar->setFloatable(false);
    // Fixed to ToolBarHeight, which LayOutForScreens counts on.
    bar->setFixedHeight(ToolBarHeight);
    // Keeps the tool bar from opening Qt's own menu for hiding tool bars.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);

    ButtonAddFile = ToolButton("ButtonAddFile", "Add File", icons::AddFile(), bar);
    ButtonRemoveFile = ToolButton("ButtonRemoveFile", "Remove File", icons::RemoveFile(), bar);
    ButtonClearAll = ToolButton("ButtonClearAll", "Clear All ", icons::ClearAll(), bar);
    ButtonStopConvert = ToolButton("ButtonStopConvert", "Stop Convert", icons::StopConvert(), bar);
    ButtonConvert = ToolButton("ButtonConvert", "Go Convert ", icons::GoConvert(), bar);
    bar->addWidget(ButtonAddFile);
    bar->addWidget(ButtonRemoveFile);
    bar->addWidget(ButtonClearAll);
    bar->addSeparator();
    bar->addWidget(ButtonStopConvert);
    bar->addSeparator();
    bar->addWidget(ButtonConvert);

    connect(ButtonAddFile, &QToolButton::clicked, this, [this] { ButtonAddFileClick(); });
    // Remove and Clear share their handlers with the pop-up menu, and with them the rule that rows
    // stay put during a run.
    connect(ButtonRemoveFile, &QToolButton::clicked, this, [this] { DeleteSelectedItem1Click(); });
    connect(ButtonClearAll, &QToolButton::clicked, this, [this] { ClearAllItems1Click(); });
    connect(ButtonStopConvert, &QToolButton::clicked, this, [this] { ButtonStopConvertClick(); });
    connect(ButtonConvert, &QToolButton::clicked, this, [this] { ButtonConvertClick(); });
    return bar;
}

QWidget* TMainWindow::CreateChoosers() {
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelChoosers");
    panel->setFixedHeight(ChoosersHeight);

    EditOutputFolder = new QLineEdit(panel);
    EditOutputFolder->setObjectName("EditOutputFolder");
    // Read only and without focus: the text changes only through Settings.SetOutputFolder, whose
    // signal BindLists connects to this box.
    EditOutputFolder->setReadOnly(true);
    EditOutputFolder->setFixedWidth(OutputFolderWidth);
    // Greyed: the folder is chosen with the button, never typed.
    QPalette greyed = EditOutputFolder->palette();
    greyed.setColor(QPalette::Base, greyed.color(QPalette::Window));
    EditOutputFolder->setPalette(greyed);
    EditOutputFolder->setFocusPolicy(Qt::NoFocus);
    ButtonBrowseForFolder = new QToolButton(panel);
    ButtonBrowseForFolder->setObjectName("ButtonBrowseForFolder");
    ButtonBrowseForFolder->setIcon(icons::Folder());
    ButtonBrowseForFolder->setIconSize(QSize(18, 18));
    ButtonBrowseForFolder->setToolTip(FolderBrowserHeadline);
    ButtonBrowseForFolder->setToolTipDuration(HintHidePause);
    connect(ButtonBrowseForFolder, &QToolButton::clicked, this, [this] { ButtonBrowseForFolderClick(); });

    auto* folderLabel = new QLabel("Output Folder :", panel);
    folderLabel->setBuddy(ButtonBrowseForFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(2);
    folderRow->addWidget(EditOutputFolder);
    folderRow->addWidget(ButtonBrowseForFolder);
    auto* folderColumn = new QVBoxLayout;
    folderColumn->setSpacing(2);
    folderColumn->addWidget(folderLabel);
    folderColumn->addLayout(folderRow);

    // A combo box with a drop-down hook, which BindLists uses to call
    // Settings.ComboOutputFormatDropDown before the list opens.
    ComboOutputFormat = new TDropDownComboBox(panel);
    ComboOutputFormat->setObjectName("ComboOutputFormat");
    ComboOutputFormat->setFixedWidth(OutputFormatWidth);
    ComboOutputFormat->setEditable(false);
    auto* formatLabel = new QLabel("Set Output Format :", panel);
    formatLabel->setBuddy(ComboOutputFormat);
    auto* formatColumn = new QVBoxLayout;
    formatColumn->setSpacing(2);
    formatColumn->addWidget(formatLabel);
    formatColumn->addWidget(ComboOutputFormat);

    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(8, 2, 8, 4);
    layout->setSpacing(10);
    layout->addLayout(folderColumn);
    layout->addWidget(Divider(panel));
    layout->addLayout(formatColumn);
    layout->addStretch(1);
    return panel;
}

QWidget* TMainWindow::CreateJobList() {
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelList");
    panel->setMinimumHeight(JobListMinimumHeight);
    ListView1 = new TJobListView(panel);
    // The columns have fixed widths made for a small font: "00:00:20" must fit 60 pixels.
    QFont listFont = ListView1->font();
    if (listFont.pointSizeF() > ListPointSize) {
        listFont.setPointSizeF(ListPointSize);
        ListView1->setFont(listFont);
    }
    // The view shows the window's own JobList member, which is why the destructor takes the
    // widgets down first.
    ListView1->SetJobList(&JobList);
    // Dropped files go through AddFiles, the same way as the files added with the button.
    ListView1->OnFilesDropped = [this](TJobListView*, const QStringList& AFiles) { AddFiles(AFiles); };
    // The position this signal carries is in the view's viewport coordinates, which ShowPopupMenu
    // maps to the screen.
    connect(ListView1, &QWidget::customContextMenuRequested, this, &TMainWindow::ShowPopupMenu);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(ListView1);
    return panel;
}

QWidget* TMainWindow::CreateSettingsPanels() {
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelSettings");

    // Simple view.
    GroupBoxSimpleVideo = new QGroupBox("Video Settings", panel);
    GroupBoxSimpleVideo->setObjectName("GroupBoxSimpleVideo");
    ComboBoxVideoQuality = SettingsCombo("ComboBoxVideoQuality", GroupBoxSimpleVideo);
    ComboBoxVideoSize = SettingsCombo("ComboBoxVideoSize", GroupBoxSimpleVideo);
    ComboBoxVideoFramerate = SettingsCombo("ComboBoxVideoFramerate", GroupBoxSimpleVideo);
    QGridLayout* simpleVideo = GroupGrid(GroupBoxSimpleVideo);
    // The captions come from the settings lists themselves, so each label matches the list it
    // names.
    AddRow(simpleVideo, 0, Settings.ComboBoxVideoQuality.Caption(), ComboBoxVideoQuality);
    AddRow(simpleVideo, 1, Settings.ComboBoxVideoSize.Caption(), ComboBoxVideoSize);
    AddRow(simpleVideo, 2, Settings.ComboBoxVideoFramerate.Caption(), ComboBoxVideoFramerate);
    simpleVideo->setRowStretch(3, 1);

    GroupBoxSimpleAudio = new QGroupBox("Audio Settings", panel);
    GroupBoxSimpleAudio->setObjectName("GroupBoxSimpleAudio");
    ComboBoxAudioQuality = SettingsCombo("ComboBoxAudioQuality", GroupBoxSimpleAudio);
    ComboBoxAudioChannels = SettingsCombo("ComboBoxAudioChannels", GroupBoxSimpleAudio);
    TrackBar2 = new QSlider(Qt::Horizontal, GroupBoxSimpleAudio);
    TrackBar2->setObjectName("TrackBar2");
    // The range comes from TVolumeSliders and the start position from the Volume object, so the
    // slider shows the volume the settings hold.
    TrackBar2->setRange(TVolumeSliders::MinPosition, TVolumeSliders::MaxPosition);
    TrackBar2->setPageStep(1);
    TrackBar2->setTickPosition(QSlider::TicksBelow);
    TrackBar2->setTickInterval(1);
    TrackBar2->setValue(Volume.TrackBar2Position());
    LabelTrackBar2 = new QLabel(Volume.LabelTrackBar2(), GroupBoxSimpleAudio);
    LabelTrackBar2->setObjectName("LabelTrackBar2");
    // Wide enough for the longest text, "200%", plus 4 pixels, so the slider does not shift as the
    // label changes.
    LabelTrackBar2->setMinimumWidth(LabelTrackBar2->fontMetrics().horizontalAdvance("200%") + 4);
    auto* volumeRow = new QHBoxLayout;
    volumeRow->addWidget(TrackBar2, 1);
    volumeRow->addWidget(LabelTrackBar2);
    QGridLayout* simpleAudio = GroupGrid(GroupBoxSimpleAudio);
    AddRow(simpleAudio, 0, Settings.ComboBoxAudioQuality.Caption(), ComboBoxAudioQuality);
    AddRow(simpleAudio, 1, Settings.ComboBoxAudioChannels.Caption(), ComboBoxAudioChannels);
    auto* volumeLabel = new QLabel("Volume : ", GroupBoxSimpleAudio);
    volumeLabel->setBuddy(TrackBar2);
    simpleAudio->addWidget(volumeLabel, 2, 0);
    simpleAudio->addLayout(volumeRow, 2, 1);
    simpleAudio->setRowStretch(3, 1);

    // Advanced view.
    GroupBoxVideo = new QGroupBox("Video Settings", panel);
    GroupBoxVideo->setObjectName("GroupBoxVideo");
    ComboVideoCodec = SettingsCombo("ComboVideoCodec", GroupBoxVideo);
    ComboVideoSize = SettingsCombo("ComboVideoSize", GroupBoxVideo);
    ComboVideoBitrate = SettingsCombo("ComboVideoBitrate", GroupBoxVideo);
    ComboVideoFramerate = SettingsCombo("ComboVideoFramerate", GroupBoxVideo);
    QGridLayout* video = GroupGrid(GroupBoxVideo);
    AddRow(video, 0, Settings.ComboVideoCodec.Caption(), ComboVideoCodec);
    AddRow(video, 1, Settings.ComboVideoSize.Caption(), ComboVideoSize);
    AddRow(video, 2, Settings.ComboVideoBitrate.Caption(), ComboVideoBitrate);
    AddRow(video, 3, Settings.ComboVideoFramerate.Caption(), ComboVideoFramerate);
    video->setRowStretch(4, 1);

    GroupBoxAudio = new QGroupBox("Audio Settings", panel);
    GroupBoxAudio->setObjectName("GroupBoxAudio");
    ComboAudioCodec = SettingsCombo("ComboAudioCodec", GroupBoxAudio);
    ComboAudioBitrate = SettingsCombo("ComboAudioBitrate", GroupBoxAudio);
    ComboAudioChannels = SettingsCombo("ComboAudioChannels", GroupBoxAudio);
    ComboSamplingRate = SettingsCombo("ComboSamplingRate", GroupBoxAudio);
    // Positions run from 200 % at the top to 0 % at the bottom.
    TrackBar1 = new QSlider(Qt::Vertical, GroupBoxAudio);
    TrackBar1->setObjectName("TrackBar1");
    TrackBar1->setRange(TVolumeSliders::MinPosition, TVolumeSliders::MaxPosition);
    // Appearance and keys are inverted together, so the Up key still moves the handle upward on
    // the inverted scale.
    TrackBar1->setInvertedAppearance(true);
    TrackBar1->setInvertedControls(true);
    TrackBar1->setPageStep(1);
    TrackBar1->setValue(Volume.TrackBar1Position());
    auto* volumeTitle = new QLabel("Volume ", GroupBoxAudio);
    QFont bold = volumeTitle->font();
    bold.setBold(true);
    volumeTitle->setFont(bold);
    volumeTitle->setAlignment(Qt::AlignHCenter);
    LabelVolume = new QLabel(Volume.LabelVolume(), GroupBoxAudio);
    LabelVolume->setObjectName("LabelVolume");
    LabelVolume->setAlignment(Qt::AlignHCenter);
    auto* volumeColumn = new QVBoxLayout;
    volumeColumn->setSpacing(1);
    volumeColumn->addWidget(volumeTitle);
    volumeColumn->addWidget(TrackBar1, 1, Qt::AlignHCenter);
    volumeColumn->addWidget(LabelVolume);
    QGridLayout* audio = GroupGrid(GroupBoxAudio);
    AddRow(audio, 0, Settings.ComboAudioCodec.Caption(), ComboAudioCodec);
    AddRow(audio, 1, Settings.ComboAudioBitrate.Caption(), ComboAudioBitrate);
    AddRow(audio, 2, Settings.ComboAudioChannels.Caption(), ComboAudioChannels);
    AddRow(audio, 3, Settings.ComboSamplingRate.Caption(), ComboSamplingRate);
    // The volume column takes the third column across all five rows, beside the four lists.
    audio->addLayout(volumeColumn, 0, 2, 5, 1);
    audio->setRowStretch(4, 1);
    // The audio texts are short ("44100 Hz"); the room goes to the video sizes.
    for (QComboBox* combo : {ComboAudioCodec, ComboAudioBitrate, ComboAudioChannels, ComboSamplingRate})
        combo->setMinimumContentsLength(7);
    ComboVideoSize->setMinimumContentsLength(13);

    // General settings: their lists keep the start-up choices; the group is never shown.
    GroupBoxGeneral = new QGroupBox("General Settings", panel);
    GroupBoxGeneral->setObjectName("GroupBoxGeneral");
    ComboLetterBox = SettingsCombo("ComboLetterBox", GroupBoxGeneral);
    ComboLetterBox->setToolTip(TConversionSettings::LetterBoxHint);
    ComboLetterBox->setToolTipDuration(HintHidePause);
    ComboAspectRatio = SettingsCombo("ComboAspectRatio", GroupBoxGeneral);
    QGridLayout* general = GroupGrid(GroupBoxGeneral);
    AddRow(general, 0, Settings.ComboLetterBox.Caption(), ComboLetterBox);
    AddRow(general, 1, Settings.ComboAspectRatio.Caption(), ComboAspectRatio);
    // The group is built and bound but stays hidden; its lists still feed the settings and are
    // disabled with the others during a run.
    GroupBoxGeneral->hide();

    auto* layout = new QHBoxLayout(panel);
    // Room at the left for the switch picture in the corner.
    layout->setContentsMargins(12, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(GroupBoxSimpleVideo, 1);
    layout->addWidget(GroupBoxSimpleAudio, 1);
    // The advanced audio group is wide enough with its slider; the video sizes need the room.
    layout->addWidget(GroupBoxVideo, 1);
    layout->addWidget(GroupBoxAudio, 0);
    // The simple view is shown first; ApplyView switches the groups once the view choice is
    // applied.
    GroupBoxVideo->hide();
    GroupBoxAudio->hide();

    // Placed by hand inside the 12 pixel left margin rather than by the layout, and raised so the
    // groups do not cover it.
    Image1 = new TClickableImage(panel);
    Image1->setObjectName("Image1");
    Image1->setPixmap(icons::ViewSwitch());
    Image1->setFixedSize(10, 10);
    Image1->move(1, 6);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setToolTip("Switch between Advance/Simple Settings");
    Image1->setToolTipDuration(HintHidePause);
    Image1->OnClick = [this](TClickableImage*) { Image1Click(); };
    Image1->raise();
    return panel;
}

QWidget* TMainWindow::CreateLowerPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelLower");

    ProgressBar1 = new QProgressBar(panel);
    ProgressBar1->setObjectName("ProgressBar1");
    // The 0 to 100 range matches the clamp in SetProgressPosition.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setFixedWidth(ProgressBarWidth);
    ProgressBar1->setTextVisible(false);
    ButtonStop = new QPushButton("Stop", panel);
    ButtonStop->setObjectName("ButtonStop");
    ButtonStop->setIcon(icons::StopConvert());
    connect(ButtonStop, &QPushButton::clicked, this, [this] { ButtonStopConvertClick(); });
    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(6);
    progressRow->addWidget(ProgressBar1);
    progressRow->addWidget(ButtonStop);
    progressRow->addStretch(1);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(CreateSettingsPanels(), 1);
    left->addLayout(progressRow);

    // The preview area: the panel has a window of its own for the player; the frame around it
    // keeps the area black wherever the panel does not cover it.
    auto* screen = new QFrame(panel);
    screen->setObjectName("FramePlay");
    screen->setFrameShape(QFrame::NoFrame);
    screen->setAutoFillBackground(true);
    QPalette black = screen->palette();
    black.setColor(QPalette::Window, Qt::black);
    screen->setPalette(black);
    // The frame is exactly the preview panel's size, and the panel sits at its corner.
    screen->setFixedSize(TPreviewPanel::PanelWidth, TPreviewPanel::PanelHeight);
    PanelPlay = new TPreviewPanel(screen);
    PanelPlay->move(0, 0);

    SpeedButtonPLAY = PictureButton("SpeedButtonPLAY", icons::Play(), "Play Selected Video", panel);
    SpeedButtonPAUSE = PictureButton("SpeedButtonPAUSE", icons::Pause(), "Pause Playing", panel);
    SpeedButtonSTOP = PictureButton("SpeedButtonSTOP", icons::Stop(), "Stop Playing", panel);
    connect(SpeedButtonPLAY, &QToolButton::clicked, this, [this] { SpeedButtonPLAYClick(); });
    connect(SpeedButtonPAUSE, &QToolButton::clicked, this, [this] { SpeedButtonPAUSEClick(); });
    connect(SpeedButtonSTOP, &QToolButton::clicked, this, [this] { SpeedButtonSTOPClick(); });
    auto* playButtons = new QHBoxLayout;
    playButtons->setSpacing(4);
    playButtons->addStretch(1);
    playButtons->addWidget(SpeedButtonPLAY);
    playButtons->addWidget(SpeedButtonPAUSE);
    playButtons->addWidget(SpeedButtonSTOP);
    playButtons->addStretch(1);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addSpacing(6);
    right->addWidget(screen);
    right->addLayout(playButtons);
    right->addStretch(1);

    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(3, 4, 6, 4);
    layout->setSpacing(5);
    layout->addLayout(left, 1);
    layout->addLayout(right);
    return panel;
}

void TMainWindow::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar1");
    // Exactly three panels, matching StatusPanelWidths; SetStatusText ignores any other index.
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(bar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setFixedWidth(StatusPanelWidths[i]);
        StatusPanels[i]->setFrameShape(QFrame::StyledPanel);
        StatusPanels[i]->setFrameShadow(QFrame::Sunken);
        bar->addWidget(StatusPanels[i]);
    }
    StatusPanels[0]->setText(ReadyText);
}

void TMainWindow::BindLists() {
    // The format list is bound on its own because it also needs the change and drop-down handlers
    // below.
    BindComboBox(ComboOutputFormat, &Settings.ComboOutputFormat);
    // Connected after the binding, so the handler sees the list already on the user's choice.
    connect(ComboOutputFormat, &QComboBox::activated, this, [this] { Settings.ComboOutputFormatChange(); });
    ComboOutputFormat->OnDropDown = [this](TDropDownComboBox*) { Settings.ComboOutputFormatDropDown(); };

    // Each list shown in the window is paired with the settings list it displays.
    const std::pair<QComboBox*, TSettingsList*> lists[] = {
        {ComboVideoCodec, &Settings.ComboVideoCodec},
        {ComboVideoSize, &Settings.ComboVideoSize},
        {ComboVideoBitrate, &Settings.ComboVideoBitrate},
        {ComboVideoFramerate, &Settings.ComboVideoFramerate},
        {ComboAudioCodec, &Settings.ComboAudioCodec},
        {ComboAudioBitrate, &Settings.ComboAudioBitrate},
        {ComboAudioChannels, &Settings.ComboAudioChannels},
        {ComboSamplingRate, &Settings.ComboSamplingRate},
        {ComboLetterBox, &Settings.ComboLetterBox},
        {ComboAspectRatio, &Settings.ComboAspectRatio},
        {ComboBoxVideoQuality, &Settings.ComboBoxVideoQuality},
        {ComboBoxVideoSize, &Settings.ComboBoxVideoSize},
        {ComboBoxVideoFramerate, &Settings.ComboBoxVideoFramerate},
        {ComboBoxAudioQuality, &Settings.ComboBoxAudioQuality},
        {ComboBoxAudioChannels, &Settings.ComboBoxAudioChannels},
    };
    for (const auto& [combo, list] : lists)
        BindComboBox(combo, list);

    // The box is filled once now and then follows every change of the folder in the settings.
    EditOutputFolder->setText(Settings.OutputFolder());
    connect(&Settings, &TConversionSettings::OutputFolderChanged, EditOutputFolder, &QLineEdit::setText);

    // A moved slider reports its position to Volume, which then emits TrackBar1Changed or
    // TrackBar2Changed.
    connect(TrackBar1, &QSlider::valueChanged, this,
            [this](int APosition) { Volume.SetTrackBar1Position(APosition); });
    connect(TrackBar2, &QSlider::valueChanged, this,
            [this](int APosition) { Volume.SetTrackBar2Position(APosition); });
    connect(&Volume, &TVolumeSliders::TrackBar1Changed, this, [this](int APosition) {
        // Blocking the slider while it is set stops the change from going back into
        // SetTrackBar1Position a second time; the label is then updated from Volume.
        const QSignalBlocker blocker(TrackBar1);
        TrackBar1->setValue(APosition);
        LabelVolume->setText(Volume.LabelVolume());
    });
    connect(&Volume, &TVolumeSliders::TrackBar2Changed, this, [this](int APosition) {
        const QSignalBlocker blocker(TrackBar2);
        TrackBar2->setValue(APosition);
        LabelTrackBar2->setText(Volume.LabelTrackBar2());
    });

    // ApplyView runs whenever the options apply a view choice, whether it came from the options
    // dialog, from Image1 or from loading.
    connect(&Options, &TAdditionalOptions::ViewApplied, this, &TMainWindow::ApplyView);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

std::string TMainWindow::LibraryFolder() {
    return QCoreApplication::applicationDirPath().toStdString();
}

bool TMainWindow::LoadLibraries() {
    // Waits for the preload started in the constructor, so the libraries are not opened from two
    // threads at once.
    FLibraryPreload.Wait();
    // The decoding libraries are loaded from the program's own folder.
    FFLoader().SetLibraryPath(LibraryFolder());
    return FFLoader().Load(DecoderLibraries);
}

// The encoding libraries are loaded only when a conversion is asked for; on failure the user is
// told and nothing converts.
bool TMainWindow::LoadConversionLibraries() {
    // From the folder the start-up took its libraries from.
    if (Encoder.LoadAVLib(FFLoader().LibraryPath()))
        return true;
    MessageBox(LibrariesMissingText, TBatchDriver::InformationCaption, TIcon::Information, TButtons::Ok);
    return false;
}

void TMainWindow::ButtonConvertClick() {
    if (LoadConversionLibraries())
        Driver.ButtonConvertClick();
}

bool TMainWindow::FormCreate() {
    // Without the decoding libraries the window does not start: the user is told and FormCreate
    // returns false.
    if (!LoadLibraries()) {
        MessageBox(LibrariesMissingText, TBatchDriver::InformationCaption, TIcon::Information, TButtons::Ok);
        return false;
    }
    setWindowTitle(Caption);
    FHelpFile = FindHelpFile();
    // The player's state reports keep PreviewPlaying and PreviewPaused up to date.
    Player1.OnState = [this](TCustomPlayer*, TPlayState APlayState) { Player1State(APlayState); };

    // The advanced slider starts on 100 %, and its handler sets the label and the volume.
    Volume.SetTrackBar1Position(TVolumeSliders::DefaultPosition);
    Volume.TrackBar1Change();

    // The settings are given the output column and the options before the start-up lists are
    // filled; formats that cannot be used are then marked in the filled format list.
    Settings.SetOutputColumn(&FOutputColumn);
    Settings.SetAdditionalOptions(&Options);
    Settings.FillStartupLists();
    MarkUnavailableFormats(ComboOutputFormat);

    // The website item is hidden when no web page is known.
    VisitOurWebsite1->setVisible(!WebPage().isEmpty());
    AboutBox = new TAboutBox(
        WebPage(), SupportMail(), [this](const QUrl& AUrl) { OpenUrl(AUrl); }, this);
    // Creating the dialog loads the stored settings and shows the stored view.
    OptionsDialog = new TAdditionalOptionsDialog(Options, &Store, this);
    return true;
}

void TMainWindow::FormShow() {
    // Centred on the screen the window opens on, and no larger than that screen.
    if (const QScreen* screen = this->screen())
        FitToScreen(screen->availableGeometry());
    // The fitter is a child of the window and is deleted with it; it calls FitToScreen with an
    // available screen area.
    new TFrameFit(this, [this](const QRect& AAvailable) { FitToScreen(AAvailable); });
    // The format restored from the settings is applied once the window is first shown.
    Settings.ComboOutputFormatChange();
}

void TMainWindow::FitToScreen(const QRect& AAvailable) {
    // The frame is known once the window manager has put one around the window; before that it
    // counts as none.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    const QSize wanted(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    // The wanted client size includes the menu bar, as in LayOutForScreens.
    setGeometry(FitWindowOnScreen(wanted, minimumSizeHint(), margins, AAvailable));
}

void TMainWindow::showEvent(QShowEvent* AEvent) {
    QMainWindow::showEvent(AEvent);
    // FShown limits this to the first show; spontaneous shows, which come from the window system,
    // do not count.
    if (!FShown && !AEvent->spontaneous()) {
        FShown = true;
        FormShow();
    }
}

void TMainWindow::FormClose() {
    // A store that cannot be written must not keep the program from closing.
    try {
        // Any exception from saving is dropped so the window still closes.
        Store.SaveSettings();
    } catch (...) {
    }
    if (OptionsDialog)
        OptionsDialog->hide();
}

void TMainWindow::closeEvent(QCloseEvent* AEvent) {
    // After Exit the window closes without asking again.
    if (FExitRequested) {
        AEvent->accept();
        return;
    }
    // A run (a row converting or the pause between two) ends as the Stop button ends it, once
    // the user agrees.
    if (Driver.Converting() || !FormCloseQuery()) {
        if (MessageBox(QuitQuestionText, TBatchDriver::ConfirmationCaption, TIcon::Question,
                       TButtons::YesNo) != TAnswer::Yes) {
            AEvent->ignore();
            return;
        }
        Driver.StopRun();
    }
    // Adding is cancelled and settings are saved only once closing is certain.
    FileAdder.CancelAdding();
    FormClose();
    AEvent->accept();
}

void TMainWindow::SessionEnding() {
    // At session end the run is stopped without asking, as no answer can be waited for.
    if (Driver.Converting())
        Driver.StopRun();
}

void TMainWindow::Exit1Click() {
    FExitRequested = true;
    // Set before Terminate so that a close arriving during the exit is accepted without the
    // question.
    Terminate();
}

void TMainWindow::Terminate() {
    QCoreApplication::exit(0);
}

// ---------------------------------------------------------------------------------------------
// The job list

void TMainWindow::DeleteSelectedItem1Click() {
    // A run addresses its rows by position: none may go while it lasts.
    if (Driver.AddFileInProgress() || Driver.Converting())
        return;
    // The rows are removed from the last to the first so earlier indices stay valid: for rows 2
    // and 5, row 5 goes before row 2, whose index is unchanged. This relies on SelectedRows coming
    // in ascending order.
    const QList<int> rows = ListView1->SelectedRows();
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        if (*row < JobList.Count())
            JobList.RemoveRow(*row);
    // The row that moved up into the place of the first one removed is selected, so that
    // pressing Delete again goes on down the list.
    if (!rows.isEmpty() && JobList.Count() > 0)
        ListView1->selectRow(std::min(rows.first(), JobList.Count() - 1));
}

void TMainWindow::ClearAllItems1Click() {
    // Clearing is refused while a task or a run is active.
    if (Driver.TaskActive() || Driver.Converting())
        return;
    // Files still being added are dropped with the rest.
    FileAdder.CancelAdding();
    JobList.Clear();
}

void TMainWindow::CheckAllItems1Click() {
    // Each row is set on its own through the model, which then reports each change.
    for (int row = 0; row < JobList.Count(); ++row)
        JobList.SetChecked(row, true);
}

void TMainWindow::UncheckAllItems1Click() {
    for (int row = 0; row < JobList.Count(); ++row)
        JobList.SetChecked(row, false);
}

void TMainWindow::ShowPopupMenu(const QPoint& APosition) {
    // While converting the menu does not open at all.
    if (!PopupMenu1->isEnabled())
        return;
    // The view's position is in viewport coordinates, so it is mapped from the viewport to the
    // screen.
    PopupMenu1->popup(ListView1->viewport()->mapToGlobal(APosition));
}

// ---------------------------------------------------------------------------------------------
// Output folder, settings views, preview

void TMainWindow::ButtonBrowseForFolderClick() {
    // The folder cannot change while a task is active; a cancelled or empty choice leaves it as it
    // is.
    if (Driver.TaskActive())
        return;
    QString folder;
    if (ExecuteFolderBrowser(folder) && !folder.isEmpty())
        Settings.SetOutputFolder(folder);
}

void TMainWindow::Image1Click() {
    // Flips between the two views and applies the new choice the same way the options dialog's
    // radio group does.
    Options.SetSimpleAdvanceSettings(Options.SimpleAdvanceSettings() == TAdditionalOptions::SimpleSettings
                                         ? TAdditionalOptions::AdvanceSettings
                                         : TAdditionalOptions::SimpleSettings);
    Options.RadioGroup1Click();
}

void TMainWindow::ApplyView(int AView) {
    // One pair of groups is shown and the other hidden; SimpleLink and Volume are told which view
    // is now shown.
    const bool simple = AView == TAdditionalOptions::SimpleSettings;
    GroupBoxSimpleVideo->setHidden(!simple);
    GroupBoxSimpleAudio->setHidden(!simple);
    GroupBoxVideo->setHidden(simple);
    GroupBoxAudio->setHidden(simple);
    SimpleLink.SetSimpleViewShown(simple);
    Volume.ApplyView(AView);
}

const QString TMainWindow::CannotPlayText = QStringLiteral("Cannot play this video file");

QString TMainWindow::PreviewUnavailableText(const QString& APlatform) {
    return QStringLiteral("The preview needs an X11 window, which the \"%1\" display does not offer. "
                          "Start the program with QT_QPA_PLATFORM=xcb to see it.")
        .arg(APlatform);
}

bool TMainWindow::LoadPlayerLibraries() {
    return Player1.LoadAVLib(QCoreApplication::applicationDirPath().toStdString(), true);
}

void TMainWindow::SpeedButtonPLAYClick() {
    const int row = ListView1->SelectedRow();
    // Without a valid selected row, or while a video is playing, nothing happens; a paused video
    // resumes instead of opening the file again.
    if (row < 0 || row >= JobList.Count() || PreviewPlaying)
        return;
    if (PreviewPaused) {
        Player1.TogglePause();
        return;
    }
    if (!LoadPlayerLibraries())
        return;
    // SDL draws only into an X11 window: other platforms get told instead of a black panel.
    const QString platform = QGuiApplication::platformName();
    // Only the "xcb" platform gives a window the player can draw into; on any other the user is
    // told why nothing plays.
    if (platform != QLatin1String("xcb")) {
        MessageBox(PreviewUnavailableText(platform), TBatchDriver::InformationCaption, TIcon::Information,
                   TButtons::Ok);
        return;
    }
    const QString file = JobList.Caption(row);
    HideThumbnail();
    // The thumbnail is hidden first; the panel's native window handle is passed so the player
    // draws into it.
    if (!Player1.Open(file.toStdU16String(), static_cast<uintptr_t>(PanelPlay->winId()), false))
        MessageBox(CannotPlayText, QString(), TIcon::Information, TButtons::Ok);
}

void TMainWindow::SpeedButtonPAUSEClick() {
    if (!PreviewPlaying)
        return;
    // The flags are set here at once as well as by the player's state report, so a second Pause
    // click is ignored.
    PreviewPaused = true;
    PreviewPlaying = false;
    Player1.TogglePause();
}

void TMainWindow::SpeedButtonSTOPClick() {
    // Stop always blanks the panel, clears both flags and shows the thumbnail of the selected row,
    // whatever state the player was in.
    Player1.Stop(true);
    PanelPlay->Blank();
    PreviewPlaying = false;
    PreviewPaused = false;
    ShowSelectedThumbnail();
}

// Play and resume mean playing; pause and a single step mean paused; stop and the end of the file
// clear both flags.
void TMainWindow::Player1State(TPlayState APlayState) {
    switch (APlayState) {
    case psPlay:
    case psResume:
        PreviewPlaying = true;
        break;
    case psPause:
    case psStep:
        PreviewPaused = true;
        PreviewPlaying = false;
        break;
    case psStop:
    case psEnd:
        PreviewPlaying = false;
        PreviewPaused = false;
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Menus

void TMainWindow::SetGeneralOptions1Click() {
    // The dialog exists only after FormCreate; until then this does nothing.
    if (!OptionsDialog)
        return;
    // The dialog is non-modal, so it is shown, raised and activated rather than executed.
    OptionsDialog->show();
    OptionsDialog->raise();
    OptionsDialog->activateWindow();
}

bool TMainWindow::OpenUrl(const QUrl& AUrl) {
    return QDesktopServices::openUrl(AUrl);
}

void TMainWindow::OpenHelpFile1Click() {
    // The file is checked at each click, as it may have gone since start-up; an empty name gives
    // the same message.
    if (FHelpFile.isEmpty() || !QFileInfo(FHelpFile).isFile()) {
        MessageBox(HelpMissingText(FHelpFile), TBatchDriver::InformationCaption, TIcon::Information,
                   TButtons::Ok);
        return;
    }
    if (!OpenUrl(QUrl::fromLocalFile(FHelpFile)))
        MessageBox(QStringLiteral("The help file \"%1\" could not be opened.").arg(FHelpFile),
                   TBatchDriver::InformationCaption, TIcon::Information, TButtons::Ok);
}

void TMainWindow::VisitOurWebsite1Click() {
    // The failure text tells the user that no browser was found.
    OpenOrTell(WebPage(), WebPageFailedText(WebPage()));
}

void TMainWindow::OpenOrTell(const QUrl& AUrl, const QString& AFailedText) {
    if (!OpenUrl(AUrl))
        MessageBox(AFailedText, TBatchDriver::InformationCaption, TIcon::Information, TButtons::Ok);
}

void TMainWindow::About1Click() {
    // The About box is modal and blocks the window until it is closed.
    if (AboutBox)
        AboutBox->exec();
}

// ---------------------------------------------------------------------------------------------
// The batch driver's view of the window

TBatchUI::TAnswer TMainWindow::MessageBox(const QString& AText, const QString& ACaption, TIcon AIcon,
                                          TButtons AButtons) {
    // The texts break lines with line feed and carriage return; a line feed is enough here.
    QString text = AText;
    // A text "a\r\nb" becomes "a\nb".
    text.remove(QLatin1Char('\r'));
    QMessageBox box(AIcon == TIcon::Question ? QMessageBox::Question : QMessageBox::Information, ACaption,
                    text, AButtons == TButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    this);
    if (AButtons == TButtons::YesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    const int answer = box.exec();
    // An Ok box always answers Ok, however it was closed; in a Yes/No box Escape answers No.
    if (AButtons == TButtons::Ok)
        return TAnswer::Ok;
    return answer == QMessageBox::Yes ? TAnswer::Yes : TAnswer::No;
}

QString TMainWindow::OutputFolder() const {
    // The box mirrors the folder held in the settings, so its text is the current folder.
    return EditOutputFolder->text();
}

void TMainWindow::SetControlsEnabled(bool AEnabled) {
    // Everything that could change the task during a run is listed; the Stop buttons are not, so a
    // run can still be stopped.
    QWidget* const controls[] = {
        ButtonAddFile,
        ButtonClearAll,
        ButtonRemoveFile,
        ButtonConvert,
        ComboOutputFormat,
        ComboVideoCodec,
        ComboVideoSize,
        ComboVideoBitrate,
        ComboVideoFramerate,
        ComboAudioCodec,
        ComboAudioBitrate,
        ComboAudioChannels,
        ComboSamplingRate,
        TrackBar1,
        ComboAspectRatio,
        ComboLetterBox,
        SpeedButtonPLAY,
        SpeedButtonPAUSE,
        SpeedButtonSTOP,
        // The simple view feeds the task as much as the advanced one.
        ComboBoxVideoQuality,
        ComboBoxVideoSize,
        ComboBoxVideoFramerate,
        ComboBoxAudioQuality,
        ComboBoxAudioChannels,
        TrackBar2,
    };
    for (QWidget* control : controls)
        control->setEnabled(AEnabled);
    PopupMenu1->setEnabled(AEnabled);
    // The View menu is left out, so the log can still be opened during a run.
    for (QMenu* menu : {MenuFile, MenuOptions, MenuHelp})
        menu->menuAction()->setEnabled(AEnabled);
}

void TMainWindow::SetProgressPosition(int APosition) {
    // Values outside 0 to 100 are clamped: 130 shows as 100 and -5 as 0.
    ProgressBar1->setValue(std::clamp(APosition, 0, 100));
}

void TMainWindow::SetStatusText(int APanel, const QString& AText) {
    // Any index outside the three panels is ignored.
    if (APanel >= 0 && APanel < 3)
        StatusPanels[APanel]->setText(AText);
}

void TMainWindow::ScrollToRow(int ARow) {
    // The row is scrolled to by its caption column.
    if (ARow >= 0 && ARow < JobList.Count())
        ListView1->scrollTo(JobList.index(ARow, TJobListModel::CaptionColumn));
}

} // namespace vx
