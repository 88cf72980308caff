// "convert": the window's batch conversion without the window. The same settings lists, task
// builder, job list, adding routine and batch driver run here; this file only turns the command
// line into the choices a user would make and reports each row from its record and the
// driver's RowFinished signal.
#include "CliSupport.h"
#include "Commands.h"
#include "FormatChoice.h"
#include "InterruptWatcher.h"
#include "Json.h"
#include "ProgressPrinter.h"
#include "RecordJson.h"

#include "AdditionalOptions.h"
#include "BatchDriver.h"
#include "ConversionSettings.h"
#include "HeadlessBatchUI.h"
#include "JobListModel.h"
#include "JobListTaskBuilder.h"
#include "LocalFileNames.h"
#include "SourceFiles.h"
#include "TaskBuilder.h"
#include "VolumeSliders.h"
#include "decode/FFDecode.h"
#include "encode/FFEncode.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <algorithm>
#include <map>
#include <optional>
#include <unistd.h>

namespace vx::cli {

namespace {

// Printed to stdout exactly as written when --help is given. The option names it lists must match
// the ones ParseArgs registers, because nothing ties the two together.
const char* const ConvertHelp =
    "Usage: vantorix-cli convert -f|--format TEXT -o|--output DIR [--overwrite]\n"
    "                            [--set \"LIST=ITEM\"]... [--volume PERCENT] [--threads N]\n"
    "                            [--jobs N] [--remove-stopped] [--dry-run] [--json]\n"
    "                            FILE...\n"
    "\n"
    "Converts the files into DIR in list order, as the window's \"Go Convert\" does.\n"
    "\n"
    "Options:\n"
    "  -f, --format TEXT   the output format: its exact text in the format list, the name\n"
    "                      in front of \" - \" (e.g. MP4), or an unambiguous short name\n"
    "  -o, --output DIR    the output folder; it must exist and be writable\n"
    "  --overwrite         replace existing output files instead of numbering new names\n"
    "  --set LIST=ITEM     choose ITEM (exact text) in one of the advanced settings lists:\n"
    "                      \"Video Codec\", \"Video Size\", \"Video Bitrate\", \"Video Framerate\",\n"
    "                      \"Audio Codec\", \"Audio Bitrate\", \"Audio Channels\", \"Sampling Rate\";\n"
    "                      \"vantorix-cli formats --json\" shows each format's items\n"
    "  --volume PERCENT    the volume slider: 0 to 200 in steps of 20 (default 100)\n"
    "  --threads N         threads for each decoder and encoder; 0 (the default) lets\n"
    "                      each codec use every processor core; more than the number\n"
    "                      of processor cores counts as that number\n"
    "  --jobs N            convert N files at once (default 1); more than the number of\n"
    "                      processor cores counts as that number\n"
    "  --remove-stopped    delete the output of a file whose conversion is stopped\n"
    "                      (by default the part converted is kept under its name)\n"
    "  --dry-run           print each file's task as a JSON line and convert nothing;\n"
    "                      output names are those a run would reserve now\n"
    "  --json              JSON lines on stdout: progress, the end of each file, the end\n"
    "  --help              show this text\n"
    "\n"
    "Each output is written under a hidden name and named when its file ends; a name\n"
    "another run took meanwhile gets the next free number (unless --overwrite).\n"
    "Progress and a summary go to stderr. Ctrl-C, SIGTERM and SIGHUP stop the running\n"
    "conversion, which keeps what it wrote (unless --remove-stopped); its line says how\n"
    "much: \"Stopped: 79 s of 180 s written\".\n"
    "Exit codes: 0 every file done, 1 some file failed, 2 usage error, 128 + the signal's\n"
    "number when stopped (130 for Ctrl-C).\n";

// The command line as parsed. An option left off the command line stays an empty optional, and
// ChooseSettings then leaves that setting at its default. Settings keeps every --set value in the
// order given, and Files keeps the positional file names in order.
struct TConvertArgs {
    QString Format;
    QString OutputFolder;
    bool Overwrite = false;
    QStringList Settings;
    std::optional<int> VolumePercent;
    std::optional<int> Threads;
    std::optional<int> Jobs;
    bool RemoveStopped = false;
    bool DryRun = false;
    bool Json = false;
    QStringList Files;
};

// Returns the option's single value, or an empty string when the option is absent. names().last()
// is the long name, so a repeated -f is reported as "--format is given more than once".
QString SingleValue(const QCommandLineParser& AParser, const QCommandLineOption& AOption) {
    const QStringList values = AParser.values(AOption);
    if (values.size() > 1)
        throw TUsageError(QStringLiteral("--%1 is given more than once").arg(AOption.names().last()));
    return values.isEmpty() ? QString() : values.front();
}

// One trailing percent sign is allowed: "60%" gives 60. "50" is refused because 50 % 20 is 10, and
// "220" is refused as above 200. ChooseSettings divides the result by 20 to get a slider position
// from 0 to 10.
int ReadVolume(const QString& AText) {
    QString text = AText.trimmed();
    if (text.endsWith(QLatin1Char('%')))
        text.chop(1);
    bool ok = false;
    const int percent = text.toInt(&ok, 10);
    if (!ok || percent < 0 || percent > 200 || percent % 20 != 0)
        throw TUsageError(
            QStringLiteral("--volume takes 0 to 200 in steps of 20, not %1").arg(Quoted(AText)));
    return percent;
}

// As --jobs: a count above the number of processor cores counts as that number. More threads
// per codec only pile up threads and memory (a frame-threaded decoder takes as many packets
// as it has threads before its first picture) and keep a stop waiting until they are made.
int ReadThreads(const QString& AText) {
    bool ok = false;
    // Base-10 toInt fails on empty or non-numeric text, so "abc" and "" both throw.
    const int count = AText.trimmed().toInt(&ok, 10);
    if (!ok || count < 0)
        throw TUsageError(QStringLiteral("--threads takes a count of 0 or more, not %1").arg(Quoted(AText)));
    // The cap is the core count but never below 1. On 8 cores, "32" becomes 8 and "0" stays 0,
    // which leaves the thread choice to each codec.
    return std::min(count, std::max(QThread::idealThreadCount(), 1));
}

// Refuses counts below 1. No upper cap is applied here: the count goes unchanged into the options.
int ReadJobs(const QString& AText) {
    bool ok = false;
    const int count = AText.trimmed().toInt(&ok, 10);
    if (!ok || count < 1)
        throw TUsageError(QStringLiteral("--jobs takes a count of 1 or more, not %1").arg(Quoted(AText)));
    return count;
}

// Parses the command line; nullopt after --help.
std::optional<TConvertArgs> ParseArgs(const QStringList& AArgs) {
    QCommandLineParser parser;
    const QCommandLineOption format(QStringList{"f", "format"}, {}, "TEXT");
    const QCommandLineOption output(QStringList{"o", "output"}, {}, "DIR");
    const QCommandLineOption overwrite("overwrite");
    const QCommandLineOption set("set", {}, "LIST=ITEM");
    const QCommandLineOption volume("volume", {}, "PERCENT");
    const QCommandLineOption threads("threads", {}, "N");
    const QCommandLineOption jobs("jobs", {}, "N");
    const QCommandLineOption removeStopped("remove-stopped");
    const QCommandLineOption dryRun("dry-run");
    const QCommandLineOption json("json");
    const QCommandLineOption help(QStringList{"h", "help"});
    parser.addOptions(
        {format, output, overwrite, set, volume, threads, jobs, removeStopped, dryRun, json, help});
    // QCommandLineParser treats the first element as the program name, so "convert" is put in
    // front and every element of AArgs is then read as an option or a file.
    if (!parser.parse(QStringList{QStringLiteral("convert")} + AArgs))
        throw TUsageError(parser.errorText());
    // Help is checked before the required options, so "convert --help" works on its own.
    if (parser.isSet(help)) {
        std::fputs(ConvertHelp, stdout);
        return std::nullopt;
    }

    TConvertArgs args;
    args.Format = SingleValue(parser, format);
    args.OutputFolder = SingleValue(parser, output);
    args.Overwrite = parser.isSet(overwrite);
    // --set may be repeated; all its values are kept, in order, with no single-value check.
    args.Settings = parser.values(set);
    // Each reader runs only when its option is present, so its range check throws a usage error
    // before any settings are touched.
    if (parser.isSet(volume))
        args.VolumePercent = ReadVolume(SingleValue(parser, volume));
    if (parser.isSet(threads))
        args.Threads = ReadThreads(SingleValue(parser, threads));
    if (parser.isSet(jobs))
        args.Jobs = ReadJobs(SingleValue(parser, jobs));
    args.RemoveStopped = parser.isSet(removeStopped);
    args.DryRun = parser.isSet(dryRun);
    args.Json = parser.isSet(json);
    args.Files = parser.positionalArguments();
    // Only the presence of -f and -o is checked here, not whether their text is usable; the output
    // folder's text is checked in CheckOutputFolder.
    if (!parser.isSet(format))
        throw TUsageError(QStringLiteral("convert needs an output format: -f TEXT"));
    if (!parser.isSet(output))
        throw TUsageError(QStringLiteral("convert needs an output folder: -o DIR"));
    if (args.Files.isEmpty())
        throw TUsageError(QStringLiteral("convert needs at least one FILE"));
    return args;
}

// The output folder as an absolute path, checked before anything starts: a run that fails every
// row for a folder typo would only waste the user's time.
QString CheckOutputFolder(const QString& AFolder) {
    // A blank or all-space name is reported as missing, as is a name that NameIsTaken does not
    // find.
    if (AFolder.trimmed().isEmpty() || !NameIsTaken(AFolder))
        throw TUsageError(QStringLiteral("the output folder %1 does not exist").arg(Quoted(AFolder)));
    if (!IsDirectory(AFolder))
        throw TUsageError(QStringLiteral("the output folder %1 is not a folder").arg(Quoted(AFolder)));
    // The path is made absolute and normalised: run from "/tmp", the argument "out/../x" becomes
    // "/tmp/x".
    const QString path = QDir::cleanPath(QDir(AFolder).absolutePath());
    // Write permission lets the run create files in the folder, and execute permission lets it
    // reach into the folder. The path is turned into local bytes for the system call.
    if (::access(LocalBytes(path).c_str(), W_OK | X_OK) != 0)
        throw TUsageError(QStringLiteral("the output folder %1 is not writable").arg(Quoted(AFolder)));
    return path;
}

// The window's surface as the driver sees it. The run is validated before it starts, so no
// question but the stop question is ever asked, and Ctrl-C has already answered that one.
class TCommandLineUI final : public THeadlessBatchUI {
public:
    using THeadlessBatchUI::THeadlessBatchUI;

    // YesNo is the only question answered, and its answer is always Yes. Any other box is printed
    // to stderr with the program name in front. Each two-character "\n\r" pair becomes a space; a
    // lone line break is passed through.
    TAnswer MessageBox(const QString& AText, const QString&, TIcon, TButtons AButtons) override {
        if (AButtons == TButtons::YesNo)
            return TAnswer::Yes;
        PrintError(QString(AText).replace(QStringLiteral("\n\r"), QStringLiteral(" ")));
        return TAnswer::Ok;
    }
    // The run's own summary line says how it ended.
    void ShowRunSummary(const TRunSummary&) override {}
};

// Holds every object of one convert command. Members are built in declaration order, and later
// members take references to earlier ones: the task builder uses the settings, options and volume,
// the driver uses the list, encoder, UI and row builder, and the adder uses the add state.
// Reordering them would hand a constructor an object that has not been built yet.
class TConvertRun {
public:
    explicit TConvertRun(const TConvertArgs& AArgs) : FArgs(AArgs) {}
    int Execute();

private:
    void ChooseSettings();
    void AddFiles();
    int DryRun();
    int Convert();
    void RowStarted(int ARow);
    void RowEnded(int ARow, TJobResult AResult, const QString& AReason);
    QString RowLabel(int ARow) const;

    // A reference, so the parsed arguments must outlive the run; RunConvert keeps them in scope
    // for the whole of Execute.
    const TConvertArgs& FArgs;
    TConversionSettings FSettings;
    TAdditionalOptions FOptions;
    TVolumeSliders FVolume;
    TTaskBuilder FTaskBuilder{FSettings, FOptions, FVolume};
    TFFEncoder FEncoder;
    TFFDecoder FDecoder;
    TJobListModel FList;
    TJobListTaskBuilder FRowBuilder{FTaskBuilder};
    TCommandLineUI FUI{FSettings};
    TBatchDriver FDriver{FList, FEncoder, FUI, FRowBuilder};
    TBatchAddFileState FAddState{FDriver};
    TSourceFileAdder FAdder{FList, FDecoder, FSettings, FAddState};
    TProgressPrinter FPrinter;
    // One entry per row that reported its end, keyed by row. A row that never ends has no entry,
    // so the summary does not count it as done.
    std::map<int, TJobResult> FResults;
    // The signal that stopped the run, or 0.
    int FInterrupted = 0;
};

void TConvertRun::ChooseSettings() {
    // The window's start-up filling, then the user's choices in the order the window offers
    // them: the format first (it refills the lists), then the lists, the volume, the options.
    FSettings.SetAdditionalOptions(&FOptions);
    FSettings.FillStartupLists();
    FSettings.SelectOutputFormat(FindFormatPosition(FArgs.Format));
    for (const QString& setting : FArgs.Settings)
        ApplySetting(FSettings, setting);
    // The slider takes a position, not a percentage: 140 becomes position 7.
    if (FArgs.VolumePercent)
        FVolume.SetTrackBar2Position(*FArgs.VolumePercent / 20);
    FOptions.SetOverwrite(FArgs.Overwrite);
    if (FArgs.Threads)
        FOptions.SetCodecThreads(*FArgs.Threads);
    if (FArgs.Jobs)
        FOptions.SetSimultaneousConversions(*FArgs.Jobs);
    // The window keeps the driver in step with the options through signal connections. None are
    // made here, so the job count and the stop-output choice are copied across by hand once the
    // options are set.
    FDriver.SetJobs(FOptions.SimultaneousConversions());
    FOptions.SetRemoveStoppedOutput(FArgs.RemoveStopped);
    FDriver.SetRemoveStoppedOutput(FOptions.RemoveStoppedOutput());
    // CheckOutputFolder throws a usage error before any file is added. The folder is stored as its
    // absolute, cleaned path.
    FSettings.SetOutputFolder(CheckOutputFolder(FArgs.OutputFolder));
}

void TConvertRun::AddFiles() {
    // Adding is refused while a run is on: the driver keeps that state, as in the window.
    FAdder.AddFiles(FArgs.Files);
    // Any file the adder did not take fails the whole command before anything converts. With 3
    // files given and 2 added, the message is "only 2 of 3 files could be added".
    if (FList.Count() != FArgs.Files.size())
        throw TCommandError(
            QStringLiteral("only %1 of %2 files could be added").arg(FList.Count()).arg(FArgs.Files.size()));
    // Rows that could not be read stay in the list. They only get a warning here, because the run
    // reads them again when it reaches them.
    for (int row = 0; row < FList.Count(); ++row) {
        const TJobProgress& progress = FList.Progress(row);
        if (progress.State == TJobState::Unreadable)
            PrintError(QStringLiteral("%1 cannot be read (%2); it is read again when its conversion starts")
                           .arg(Quoted(FList.Caption(row)), progress.Reason));
    }
}

int TConvertRun::DryRun() {
    // The names a run would reserve, the batch's own sources and earlier rows included.
    FDriver.ReserveOutputNames();
    bool allBuilt = true;
    for (int row = 0; row < FList.Count(); ++row) {
        // As a run does: a file that could not be read is read again.
        if (FList.Progress(row).State == TJobState::Unreadable)
            FAdder.ReadRowAgain(row);
        // An empty name means no output name could be reserved. The row's recorded reason then
        // becomes the error, and the row counts as failed.
        const QString output = FDriver.OutputName(row);
        TInputOptions input;
        TOutputOptions outputOptions;
        // Every part is built even after a failure, so that the record shows as much as it can;
        // the reason is the first step's that failed.
        bool built = !output.isEmpty();
        QString error = built ? QString() : FList.Progress(row).Reason;
        FRowBuilder.BuildInputOptions(FList, row, input);
        if (!FRowBuilder.BuildOutputOptions(FList, row, outputOptions)) {
            if (built)
                error = FRowBuilder.LastErrMsg();
            built = false;
        }
        // One failed row is enough to make the exit code ExitFailed, but every row is still
        // printed.
        allBuilt = allBuilt && built;

        TJsonWriter json;
        json.BeginObject().Field("source", FList.Caption(row));
        // With no reserved name, the output field is JSON null rather than an empty string.
        json.Key("output").StringOrNull(!output.isEmpty() ? std::optional(output) : std::nullopt);
        json.Key("input_options");
        WriteInputOptions(json, input);
        json.Key("output_options");
        WriteOutputOptions(json, outputOptions);
        if (!built)
            json.Field("error", error);
        json.EndObject();
        // Each row is one JSON object on its own line of stdout.
        WriteLine(stdout, json.Text());
    }
    return allBuilt ? ExitDone : ExitFailed;
}

// Microseconds as seconds; null when unknown.
void WriteSeconds(TJsonWriter& AJson, const char* AKey, int64_t AMicroseconds) {
    // A negative value means unknown and is written as null. Otherwise the value is divided by a
    // million: 79500000 is written as 79.5.
    AJson.Key(AKey);
    if (AMicroseconds >= 0)
        AJson.Number(static_cast<double>(AMicroseconds) / 1000000.0);
    else
        AJson.Null();
}

// Uses the text after the last slash. When there is no slash, lastIndexOf gives -1 and mid(0)
// keeps the whole caption. A caption ending in a slash gives an empty name, so the full caption is
// shown. Row 0 of 3 for "/a/clip.avi" reads "[1/3] clip.avi".
QString TConvertRun::RowLabel(int ARow) const {
    const QString& source = FList.Caption(ARow);
    const QString name = source.mid(source.lastIndexOf('/') + 1);
    return QStringLiteral("[%1/%2] %3")
        .arg(ARow + 1)
        .arg(FList.Count())
        .arg(DisplayName(name.isEmpty() ? source : name));
}

void TConvertRun::RowStarted(int ARow) {
    // Unlike RowLabel, this line shows the full source caption together with the output name the
    // driver reserved for the row.
    const QString output = FDriver.OutputName(ARow);
    FPrinter.Line(QStringLiteral("[%1/%2] %3 -> %4")
                      .arg(ARow + 1)
                      .arg(FList.Count())
                      .arg(DisplayName(FList.Caption(ARow)),
                           output.isEmpty() ? QStringLiteral("(no output name)") : DisplayName(output)));
}

void TConvertRun::RowEnded(int ARow, TJobResult AResult, const QString& AReason) {
    // Recorded before anything is printed, so the summary in Convert sees every row that reported
    // its end.
    FResults[ARow] = AResult;
    const QString result = TJobListModel::ResultText(AResult);
    const std::optional<QString> message = AReason.isEmpty() ? std::nullopt : std::optional(AReason);
    const QString outputName = FDriver.OutputName(ARow);
    const std::optional<QString> output = outputName.isEmpty() ? std::nullopt : std::optional(outputName);
    const TJobProgress& progress = FList.Progress(ARow);

    // With --json, a terminate event goes to stdout. The human-readable line below goes to the
    // printer whether or not --json is given.
    if (FArgs.Json) {
        TJsonWriter json;
        json.BeginObject()
            .Field("event", "terminate")
            .Field("row", ARow)
            .Field("result", result)
            .Key("output")
            .StringOrNull(output)
            .Key("message")
            .StringOrNull(message)
            .Field("stopped", AResult == TJobResult::Aborted);
        WriteSeconds(json, "written_seconds", progress.WrittenDuration);
        WriteSeconds(json, "source_seconds", progress.SourceDuration);
        WriteLine(stdout, json.EndObject().Text());
    }
    QString line = RowLabel(ARow) + QStringLiteral(": ") + result;
    if (message)
        line += QStringLiteral(" (") + DisplayName(*message) + QLatin1Char(')');
    FPrinter.Line(line);
}

int TConvertRun::Convert() {
    TBatchDriver& driver = FDriver;

    // The command line reports each row's progress from the record the driver keeps.
    QObject scope;
    QObject::connect(&driver, &TBatchDriver::RowProgress, &scope,
                     [this](int ARow, const TProgressInfo& AInfo) {
                         // The percentage comes from the list's record for the row, not from
                         // AInfo, and is null while it is unknown.
                         const std::optional<int> percent = FList.Progress(ARow).Percent;
                         if (FArgs.Json) {
                             TJsonWriter json;
                             json.BeginObject().Field("event", "progress").Field("row", ARow).Key("percent");
                             if (percent)
                                 json.Int(*percent);
                             else
                                 json.Null();
                             json.Key("frames");
                             // A negative frame count or fps is written as null instead of a
                             // number.
                             if (AInfo.FrameNumber >= 0)
                                 json.Int(AInfo.FrameNumber);
                             else
                                 json.Null();
                             json.Field("size", AInfo.CurrentSize).Key("fps");
                             if (AInfo.FPS >= 0)
                                 json.Int(AInfo.FPS);
                             else
                                 json.Null();
                             WriteLine(stdout, json.EndObject().Text());
                         }
                         FPrinter.Progress(RowLabel(ARow), percent, AInfo.FrameNumber, AInfo.CurrentSize);
                     });

    bool stopped = false;
    bool runEnded = false;
    // The connections die with this frame, whose variables they use.
    QObject::connect(&driver, &TBatchDriver::ReadSourceAgain, &scope,
                     [this](int ARow) { FAdder.ReadRowAgain(ARow); });
    QObject::connect(&driver, &TBatchDriver::RowStarting, &scope, [this](int ARow) { RowStarted(ARow); });
    QObject::connect(
        &driver, &TBatchDriver::RowFinished, &scope,
        [this](int ARow, TJobResult AResult, const QString& AReason) { RowEnded(ARow, AResult, AReason); });
    // Records how the run ended and leaves the event loop. The runEnded flag matters if the run
    // ends inside ButtonConvertClick: exit() called before exec() has no running loop to stop, so
    // the check below skips exec() instead of blocking forever.
    QObject::connect(&driver, &TBatchDriver::RunEnded, &scope, [&](bool AStopped) {
        stopped = AStopped;
        runEnded = true;
        QCoreApplication::exit(0);
    });

    // Lives for this function's frame. On a signal it records the signal number and asks the
    // driver to stop a run that is still going; the run then ends through RunEnded as usual.
    vx::TInterruptWatcher interrupt;
    interrupt.OnInterrupt = [&](int ASignal) {
        FInterrupted = ASignal;
        FPrinter.Line(QStringLiteral("Stopping..."));
        if (driver.Converting())
            driver.ButtonStopConvertClick();
    };

    driver.ButtonConvertClick();
    // The driver refused to start. Its reason has already been printed to stderr through
    // TCommandLineUI's MessageBox.
    if (!driver.Converting())
        return ExitUsage; // the driver has said why
    if (!runEnded)
        QCoreApplication::exec();

    int done = 0;
    // Counts are keyed by result text, so the parts of the summary come out in that text's sort
    // order. With two rows done and one failed, done is 2 and counts has two entries, one for each
    // result text.
    std::map<QString, int> counts;
    for (const auto& [row, result] : FResults) {
        ++counts[TJobListModel::ResultText(result)];
        if (result == TJobResult::Done)
            ++done;
    }
    QStringList parts;
    for (const auto& [result, count] : counts)
        parts << QStringLiteral("%1 %2").arg(count).arg(result);
    QString summary = QStringLiteral("%1 of %2 files converted").arg(done).arg(FList.Count());
    if (!parts.isEmpty())
        summary += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    // A stop counts whether it came from a signal here or was reported by the driver in RunEnded.
    if (FInterrupted || stopped)
        summary += QStringLiteral("; stopped");
    FPrinter.Line(summary);
    if (FArgs.Json)
        WriteLine(stdout, TJsonWriter().BeginObject().Field("event", "end").EndObject().Text());

    // A signal decides the exit code before any failures are considered.
    if (FInterrupted)
        return ExitInterruptedBy(FInterrupted);
    // Success needs every row in the list to have ended Done; a row with no recorded result counts
    // against it.
    return done == FList.Count() ? ExitDone : ExitFailed;
}

// The settings and the output folder are checked before the libraries load, so usage errors appear
// first. The engine log is silenced only after loading. Files are added after the settings are
// chosen, because the adder reads FSettings.
int TConvertRun::Execute() {
    ChooseSettings();
    LoadMediaLibraries(FEncoder);
    SilenceEngineLog();
    AddFiles();
    return FArgs.DryRun ? DryRun() : Convert();
}

} // namespace

// A missing result means --help was printed, and that counts as success. The parsed arguments stay
// in scope while the run, which holds a reference to them, executes.
int RunConvert(const QStringList& AArgs) {
    const std::optional<TConvertArgs> args = ParseArgs(AArgs);
    if (!args)
        return ExitDone;
    TConvertRun run(*args);
    return run.Execute();
}

} // namespace vx::cli
