// "convert": the window's batch run from the command line, on generated media.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <csignal>
#include <map>
#include <ostream>
#include <set>

#include "CliTestSupport.h"
#include "JobListModel.h"

using namespace vx::clitest;

namespace {

// Fixture for the "convert" tests: builds per-test source and output folders on top of TCliMedia,
// whose helpers run the command line and supply the generated media.
class ConvertCommandTest : public TCliMedia {
protected:
    // Copies a medium into the test's source folder under another name.
    QString Source(const QString& AMedium, const QString& AName) {
        // Every copy lands in the one "sources" folder, so two calls with the same AName collide;
        // QFile::copy does not overwrite an existing file, and the EXPECT_TRUE below reports that.
        const QString folder = OutFile("sources");
        // mkpath also succeeds when the folder already exists, so repeated calls are harmless.
        QDir().mkpath(folder);
        const QString path = folder + "/" + AName;
        // A failed copy only records a non-fatal failure and the path is still returned, so the
        // test goes on and fails again later, at the command line.
        EXPECT_TRUE(QFile::copy(AMedium, path));
        return path;
    }
    // Creates a named folder under the test's output (if needed) and returns its path; used for -o
    // targets and for a second folder that holds a source with a duplicate name.
    QString Folder(const QString& AName) {
        const QString path = OutFile(AName);
        QDir().mkpath(path);
        return path;
    }
};

// The fields of the option records, as the encoder documents them.
const QStringList InputFields = {"FileName",   "ForceFormat", "TimeStart", "ProgramID",
                                 "ExtOptions", "Tag",         "Data"};
// The exact key set that a dry-run record must have under "output_options"; the comparison at the
// end of the first test fails on any extra or missing key.
const QStringList OutputFields = {"FileName",
                                  "FileExt",
                                  "ForceFormat",
                                  "PacketSize",
                                  "MuxRate",
                                  "MuxDelay",
                                  "MuxPreload",
                                  "AudioCodec",
                                  "DisableAudio",
                                  "AudioVolume",
                                  "AudioChannels",
                                  "AudioSampleRate",
                                  "AudioBitrate",
                                  "AudioBitRateTolerance",
                                  "AudioLanguage",
                                  "AudioSyncMethod",
                                  "AudioTag",
                                  "VideoCodec",
                                  "DisableVideo",
                                  "FrameRate",
                                  "FrameSize",
                                  "FrameAspectRatio",
                                  "GroupPictureSize",
                                  "VideoBitrate",
                                  "VideoMaxRate",
                                  "VideoMinRate",
                                  "VideoBitRateTolerance",
                                  "VideoBufSize",
                                  "VideoSyncMethod",
                                  "VideoTag",
                                  "VideoFilters",
                                  "VideoLanguage",
                                  "SubtitleCodec",
                                  "DisableSubtitle",
                                  "SubtitleLanguage",
                                  "DataCodec",
                                  "FilePreset",
                                  "InputSync",
                                  "CopyTimestamp",
                                  "TimeStart",
                                  "TimeLength",
                                  "Info",
                                  "TargetType",
                                  "NormType",
                                  "NormDefault",
                                  "AudioHook",
                                  "VideoInputHook",
                                  "VideoOutputHook",
                                  "VideoHookBitsPixel",
                                  "FrameInputHook",
                                  "FrameOutputHook",
                                  "Join",
                                  "KeepExisting",
                                  "ExtOptions",
                                  "Tag",
                                  "Data"};

// Takes the list by value, so the caller's list stays untouched; sorting both sides makes the key
// comparison independent of order.
QStringList Sorted(QStringList AList) {
    AList.sort();
    return AList;
}

// A dry run prints one JSON record per source; with one source exactly one line must come out.
QJsonObject OnlyLine(const TCliResult& AResult) {
    const std::vector<QJsonObject> lines = AResult.JsonLines();
    // The check is non-fatal, so the run is also printed for context.
    EXPECT_EQ(lines.size(), 1u) << AResult;
    // On a wrong count it falls back to the first line, or to an empty object when there is none,
    // so later field lookups give undefined values instead of reading past the end.
    return lines.empty() ? QJsonObject() : lines.front();
}

// With the defaults of "MP4 - MPEG4 Video (*.mp4)", a 640x480 source at 100 % volume.
TEST_F(ConvertCommandTest, DryRunRecordIsTheWorkedExample) {
    // The 640x480 source gives the aspect ratio checked below: 640 / 480 = 1.3333.
    const QString source = Source(Clip640(), "clip.avi");
    const QString out = Folder("out");
    // With --dry-run the command prints the records it would hand to the encoder and converts
    // nothing.
    const TCliResult result =
        RunCli({"convert", "--dry-run", "-f", "MP4 - MPEG4 Video (*.mp4)", "-o", out, source});
    // ASSERT stops here, so a failed run is never parsed as a record.
    ASSERT_EQ(result.ExitCode, 0) << result;
    const QJsonObject record = OnlyLine(result);

    EXPECT_EQ(record["source"].toString(), source);
    // The output is named from the source's base name plus the format's extension, inside the -o
    // folder: clip.avi becomes out/clip.mp4.
    EXPECT_EQ(record["output"].toString(), out + "/clip.mp4");
    const QJsonObject input = record["input_options"].toObject();
    EXPECT_EQ(input["FileName"].toString(), source);
    // The "?" default tells a missing or non-string field apart from a present empty string.
    EXPECT_EQ(input["ForceFormat"].toString("?"), "");
    EXPECT_EQ(input["ProgramID"].toInt(), -1);
    // Data must be present as JSON null; a missing key would be undefined and fail isNull.
    EXPECT_TRUE(input["Data"].isNull());
    // Every core unless told otherwise: the codecs choose their thread counts.
    EXPECT_EQ(input["ExtOptions"].toString(), "threads=0\n");

    const QJsonObject options = record["output_options"].toObject();
    // The format's defaults pass through unchanged: 6000000 bit/s video, 128000 bit/s audio, 44100
    // Hz.
    EXPECT_EQ(options["VideoBitrate"].toInt(), 6000000);
    EXPECT_EQ(options["AudioBitrate"].toInt(), 128000);
    EXPECT_EQ(options["AudioSampleRate"].toInt(), 44100);
    EXPECT_EQ(options["FrameSize"].toString("?"), "");
    EXPECT_EQ(options["VideoCodec"].toString(), "mpeg4");
    EXPECT_EQ(options["AudioCodec"].toString(), "libfaac");
    EXPECT_EQ(options["FrameRate"].toString("?"), "");
    // 255 is what 100 % volume becomes in the record; the volume cases in the next test pin other
    // percentages.
    EXPECT_EQ(options["AudioVolume"].toInt(), 255);
    // 640 / 480 = 1.33333..., written with four decimals.
    EXPECT_EQ(options["FrameAspectRatio"].toString(), "1.3333");
    EXPECT_EQ(options["AudioChannels"].toInt(), 2);
    // Compared as a QJsonValue, so a missing key or a non-boolean fails instead of reading as
    // false.
    EXPECT_EQ(options["DisableVideo"], QJsonValue(false));
    EXPECT_EQ(options["TargetType"].toString(), "ttIgnore");
    EXPECT_EQ(options["NormType"].toString(), "ntAuto");
    EXPECT_EQ(options["NormDefault"].toString(), "ntPAL");
    EXPECT_EQ(options["MuxDelay"].toDouble(), -1.0);
    EXPECT_EQ(options["VideoHookBitsPixel"].toInt(), 24);
    // Info is a nested object and must be present with its Year at -1.
    EXPECT_EQ(options["Info"]["Year"].toInt(), -1);
    // Every field of both records is there, the "no timestamp" value as its exact integer.
    EXPECT_EQ(Sorted(input.keys()), Sorted(InputFields));
    EXPECT_EQ(Sorted(options.keys()), Sorted(OutputFields));
    // The minimum 64-bit integer must appear verbatim in the raw text: TimeStart twice (input and
    // output record) and TimeLength once (output record only). Counting in stdout catches the
    // number being written as a rounded double, which QJsonValue parsing would hide.
    EXPECT_EQ(result.Out.count("\"TimeStart\":-9223372036854775808"), 2) << result;
    EXPECT_EQ(result.Out.count("\"TimeLength\":-9223372036854775808"), 1) << result;

    // Listing with NoDotAndDotDot | AllEntries counts files and folders alike, so the dry run must
    // leave the folder entirely empty.
    EXPECT_EQ(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList())
        << "a dry run wrote";
}

// One command-line variation and the single output_options field it must set; Expected is a
// QJsonValue, so numbers, strings and booleans are also compared by type.
struct TDryRunCase {
    const char* Name;
    QStringList Args;
    const char* Field;
    QJsonValue Expected;
};

TEST_F(ConvertCommandTest, DryRunFollowsTheChoicesOfTheCommandLine) {
    const QString source = Source(Clip640(), "clip.avi");
    const QString out = Folder("out");
    // Cases cover volume given with and without "%", --set entries as "Label=Value" with the label
    // in any case and list values turned into encoder names (H264 becomes libx264), the later of
    // two --set entries winning, -f by short name in any case, and formats that force fields
    // (audio only, mono mobile, the disc target, norm and frame rate).
    const std::vector<TDryRunCase> cases = {
        {"loudest", {"-f", "MP4", "--volume", "200"}, "AudioVolume", 600},
        {"silent", {"-f", "MP4", "--volume", "0%"}, "AudioVolume", 0},
        {"quieter", {"-f", "MP4", "--volume", "40"}, "AudioVolume", 100},
        {"video size", {"-f", "MP4", "--set", "Video Size=128 x 96 (SQCIF)"}, "FrameSize", "128x96"},
        {"list name in any case", {"-f", "MP4", "--set", "video codec=H264"}, "VideoCodec", "libx264"},
        {"frame rate", {"-f", "MP4", "--set", "Video Framerate=29.97 fps"}, "FrameRate", "29.97"},
        {"channels", {"-f", "MP4", "--set", "Audio Channels=Mono"}, "AudioChannels", 1},
        {"later --set wins",
         {"-f", "MP4", "--set", "Audio Bitrate=64 Kbps", "--set", "Audio Bitrate=96 Kbps"},
         "AudioBitrate",
         96000},
        {"short name, any case", {"-f", "ogg"}, "AudioCodec", "libvorbis"},
        {"audio only", {"-f", "OGG - Ogg Vorbis Audio (*.ogg)"}, "DisableVideo", true},
        {"mobile is mono", {"-f", "3G2", "--set", "Audio Channels=Stereo"}, "AudioChannels", 1},
        {"disc target",
         {"-f", "Video CD (*.mpg)", "--set", "Video Framerate=25 fps [PAL]"},
         "TargetType",
         "ttVCD"},
        {"disc norm",
         {"-f", "Video CD (*.mpg)", "--set", "Video Framerate=25 fps [PAL]"},
         "NormType",
         "ntPAL"},
        {"disc frame rate",
         {"-f", "Video CD (*.mpg)", "--set", "Video Framerate=25 fps [PAL]"},
         "FrameRate",
         "25"},
    };
    // The baseline run's input ExtOptions is "threads=0\n"; with --threads 1 the same field must
    // be empty.
    const TCliResult oneThread =
        RunCli({"convert", "--dry-run", "--threads", "1", "-f", "MP4", "-o", out, source});
    ASSERT_EQ(oneThread.ExitCode, 0) << oneThread;
    EXPECT_EQ(OnlyLine(oneThread)["input_options"].toObject()["ExtOptions"].toString("?"), "") << oneThread;
    // Each case is its own process; reusing one out folder is fine because a dry run writes
    // nothing.
    for (const TDryRunCase& c : cases) {
        const TCliResult result =
            RunCli(QStringList{"convert", "--dry-run", "-o", out} + c.Args + QStringList{source});
        ASSERT_EQ(result.ExitCode, 0) << c.Name << "\n" << result;
        // Field is a char pointer, so it is turned into a QString key; the value is compared as a
        // QJsonValue.
        EXPECT_EQ(OnlyLine(result)["output_options"][QString::fromLatin1(c.Field)], c.Expected)
            << c.Name << "\n"
            << result;
    }
}

TEST_F(ConvertCommandTest, DryRunNamesOutputsAsTheRunWould) {
    const QString source = Source(Clip(), "clip.avi");
    const QString out = Folder("out");
    // Opening for writing creates an empty file, and the temporary QFile closes at the end of the
    // statement. With clip.mp4 and clip-1.mp4 taken, the first free name is clip-2.mp4.
    QFile(out + "/clip.mp4").open(QIODevice::WriteOnly);
    QFile(out + "/clip-1.mp4").open(QIODevice::WriteOnly);

    // The dry run picks the same numbered name a real run would: suffix 2 here.
    const TCliResult numbered = RunCli({"convert", "--dry-run", "-f", "MP4", "-o", out, source});
    EXPECT_EQ(OnlyLine(numbered)["output"].toString(), out + "/clip-2.mp4") << numbered;
    // With --overwrite the plain name is kept even though clip.mp4 exists.
    const TCliResult overwriting =
        RunCli({"convert", "--dry-run", "--overwrite", "-f", "MP4", "-o", out, source});
    EXPECT_EQ(OnlyLine(overwriting)["output"].toString(), out + "/clip.mp4") << overwriting;
    // A relative folder is taken from the working folder and reported in full.
    QProcess relative;
    relative.setWorkingDirectory(OutDir());
    // "-o out" is relative; from OutDir() it must resolve to the same folder Folder("out") made,
    // and it is reported as the full path.
    StartCli(relative, {"convert", "--dry-run", "-f", "MP4", "-o", "out", source});
    const TCliResult fromRelative = FinishCli(relative);
    EXPECT_EQ(OnlyLine(fromRelative)["output"].toString(), out + "/clip-2.mp4") << fromRelative;

    // A source that names a folder has no name to give its output: that row has no task.
    const TCliResult unnamed = RunCli({"convert", "--dry-run", "-f", "MP4", "-o", out, out + "/", source});
    // One failing row makes the exit status 1 even though the other row is fine.
    EXPECT_EQ(unnamed.ExitCode, 1) << unnamed;
    const std::vector<QJsonObject> lines = unnamed.JsonLines();
    ASSERT_EQ(lines.size(), 2u) << unnamed;
    EXPECT_TRUE(lines[0]["output"].isNull()) << unnamed;
    EXPECT_TRUE(lines[0]["error"].toString().contains("names no file")) << unnamed;
    // The second row still gets clip-2.mp4: the nameless row takes no name from it.
    EXPECT_EQ(lines[1]["output"].toString(), out + "/clip-2.mp4");
    // The key must be absent, not merely empty.
    EXPECT_FALSE(lines[1].contains("error"));
}

// The format every current engine can produce from the AVI fixture: its streams fit an AVI as they are.
const char* const BatchFormat = "AVI - DivX Video (*.avi)";

TEST_F(ConvertCommandTest, ABrokenFileInTheMiddleFailsAloneAndTheBatchGoesOn) {
    const QString first = Source(Clip(), "first.avi");
    // A file that is not media but carries an .avi name, placed between two good sources.
    const QString broken = Source(NotMedia(), "broken.avi");
    // A name beyond ASCII goes through the arguments, the engine and the JSON unharmed.
    const QString last = Source(Clip(), "последний.avi");
    const QString out = Folder("out");

    // With --json each row's events go to stdout as one JSON object per line.
    const TCliResult result =
        RunCli({"convert", "--json", "-f", BatchFormat, "-o", out, first, broken, last});
    // Exit status 1 because one row failed; Crashed must stay false, so the process itself ended
    // normally.
    EXPECT_EQ(result.ExitCode, 1) << result;
    EXPECT_FALSE(result.Crashed) << result;

    std::vector<QJsonObject> ends;
    for (const QJsonObject& line : result.JsonLines()) {
        const QString event = line["event"].toString();
        // Only three event kinds may appear in the stream.
        EXPECT_TRUE(event == "progress" || event == "terminate" || event == "end") << event.toStdString();
        if (event == "progress") {
            EXPECT_GE(line["row"].toInt(-1), 0);
            // QJsonValue holds every JSON number as a double, so isDouble just means the size is
            // numeric.
            EXPECT_TRUE(line["size"].isDouble());
        }
        if (event == "terminate")
            ends.push_back(line);
    }
    // Asserted first, so back() is never called on an empty vector.
    ASSERT_FALSE(result.JsonLines().empty());
    EXPECT_EQ(result.JsonLines().back(), (QJsonObject{{"event", "end"}}));
    ASSERT_EQ(ends.size(), 3u) << result;
    // With one job at a time the rows run in order, so terminate events arrive as rows 0, 1, 2.
    const char* expected[] = {"Done", "Fail", "Done"};
    // The failed row still reports the output name it would have used, even though no file exists
    // there.
    const QString outputs[] = {out + "/first.avi", out + "/broken.avi", out + "/последний.avi"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(ends[row]["row"].toInt(-1), row);
        EXPECT_EQ(ends[row]["result"].toString(), expected[row]) << result;
        EXPECT_EQ(ends[row]["output"].toString(), outputs[row]);
    }
    EXPECT_TRUE(ends[0]["message"].isNull()) << result;
    EXPECT_FALSE(ends[1]["message"].toString().isEmpty()) << result;

    // Only the two successful rows are read back; the fixture is 320 wide and 2 s long, and this
    // format keeps its streams as they are.
    for (const QString& output : {outputs[0], outputs[2]}) {
        const TMediaFacts facts = ReadMedia(output);
        ASSERT_TRUE(facts.Opened) << output.toStdString() << ": " << facts.Error;
        EXPECT_EQ(facts.Format, "avi");
        EXPECT_EQ(facts.Width, 320);
        EXPECT_EQ(facts.AudioStreams, 1);
        EXPECT_NEAR(facts.Seconds, 2.0, 0.2);
    }
    EXPECT_FALSE(QFileInfo::exists(outputs[1]));

    // The human report: each row's result, the broken file's reason, and the summary.
    const QString err = result.ErrText();
    EXPECT_TRUE(err.contains(broken)) << result;
    // The summary counts "Done" rows over all rows: 2 of 3.
    EXPECT_TRUE(err.contains("2 of 3 files converted")) << result;
    // Nothing of the window's settings is written by the command line.
    EXPECT_FALSE(QFileInfo::exists(CliHome() + "/.config/Quenlo/Vantorix.conf"));
}

// Two files at once: every file gets its own output, even two of one name, and a broken one
// fails alone.
TEST_F(ConvertCommandTest, TwoJobsConvertEveryFileIntoAnOutputOfItsOwn) {
    const QString first = Source(Clip(), "clip.avi");
    const QString broken = Source(NotMedia(), "broken.avi");
    // A second clip.avi in another folder: two sources share a base name and must still get two
    // different outputs in out.
    const QString other = Folder("other") + "/clip.avi";
    ASSERT_TRUE(QFile::copy(Clip(), other));
    const QString last = Source(Clip(), "last.avi");
    const QString out = Folder("out");

    // With --jobs 2 two rows run at once, so terminate events may arrive out of row order; they
    // are collected by row.
    const TCliResult result = RunCli(
        {"convert", "--json", "--jobs", "2", "-f", BatchFormat, "-o", out, first, broken, other, last});
    EXPECT_EQ(result.ExitCode, 1) << result;
    EXPECT_FALSE(result.Crashed) << result;

    std::map<int, QJsonObject> ends;
    std::set<int> progressRows;
    for (const QJsonObject& line : result.JsonLines()) {
        if (line["event"].toString() == "terminate")
            ends[line["row"].toInt(-1)] = line;
        if (line["event"].toString() == "progress")
            progressRows.insert(line["row"].toInt(-1));
    }
    ASSERT_EQ(ends.size(), 4u) << result;
    EXPECT_EQ(ends[1]["result"].toString(), "Fail") << result;
    std::set<QString> outputs;
    // Rows 0, 2 and 3 are the three good sources; each must open and last about 2 s.
    for (const int row : {0, 2, 3}) {
        EXPECT_EQ(ends[row]["result"].toString(), "Done") << result;
        const QString output = ends[row]["output"].toString();
        outputs.insert(output);
        const TMediaFacts facts = ReadMedia(output);
        ASSERT_TRUE(facts.Opened) << output.toStdString() << ": " << facts.Error;
        EXPECT_NEAR(facts.Seconds, 2.0, 0.2) << output.toStdString();
    }
    // Three distinct paths: the two clip.avi sources did not end up in one output file.
    EXPECT_EQ(outputs.size(), 3u) << result;
    // Every good row reported progress at least once while two jobs ran.
    EXPECT_TRUE(progressRows.contains(0) && progressRows.contains(2) && progressRows.contains(3)) << result;
    // 3 Done rows out of 4.
    EXPECT_TRUE(result.ErrText().contains("3 of 4 files converted")) << result;
}

// Each row's end comes with the reason of the step that refused it, whichever step that was.
TEST_F(ConvertCommandTest, EveryFailingRowReportsTheReasonOfItsOwnStep) {
    const QString out = Folder("out");
    const QString unnamed = out + "/";                      // a folder: no output name
    // Never created, so naming succeeds and the failure comes from the encoder's open step.
    const QString missing = OutFile("sources/missing.avi"); // the encoder cannot open it
    const QString good = Source(Clip(), "good.avi");
    const TCliResult result =
        RunCli({"convert", "--json", "-f", BatchFormat, "-o", out, unnamed, missing, good});
    EXPECT_EQ(result.ExitCode, 1) << result;
    std::vector<QJsonObject> ends;
    for (const QJsonObject& line : result.JsonLines())
        if (line["event"].toString() == "terminate")
            ends.push_back(line);
    // Each row gets its own terminate event, including rows that fail before encoding starts.
    ASSERT_EQ(ends.size(), 3u) << result;
    EXPECT_EQ(ends[0]["result"].toString(), "Fail");
    // The naming step's reason for the folder source.
    EXPECT_TRUE(ends[0]["message"].toString().contains("names no file")) << result;
    EXPECT_EQ(ends[1]["result"].toString(), "Fail");
    // The open step's reason for the missing file, carrying the system's "No such file" text.
    EXPECT_TRUE(ends[1]["message"].toString().contains("No such file")) << result;
    EXPECT_EQ(ends[2]["result"].toString(), "Done");
    EXPECT_TRUE(ends[2]["message"].isNull()) << result;
    // The naming step's reason also appears in the stderr report.
    EXPECT_TRUE(result.ErrText().contains("names no file")) << result;
}

// A library call that refuses (the MP2 encoder takes at most 160 kbit/s at 16 kHz): the
// row's end carries the library's reason after what was being done, in JSON and on stderr.
TEST_F(ConvertCommandTest, ARefusingLibraryCallsReasonReachesTheRowsEnd) {
    // Compared in full, so any change in how the encoder's message and the library's texts are
    // joined breaks the test.
    const QString reason =
        "Error while opening encoder for output stream #0.0 (Audio) - maybe incorrect parameters such as "
        "bit_rate, rate, width or height. Please check error log message to find out more detail "
        "information.: Invalid argument / Invalid data found when processing input";
    const QString out = Folder("out");
    // -f MP2 with a 16000 Hz sample rate and a 320 kbit/s audio bitrate, the pair this test
    // expects the encoder to refuse.
    const TCliResult result =
        RunCli({"convert", "--json", "-f", "MP2", "--set", "Sampling Rate=16000 Hz", "--set",
                "Audio Bitrate=320 Kbps", "-o", out, Source(Clip(), "clip.avi")});
    EXPECT_EQ(result.ExitCode, 1) << result;
    std::vector<QJsonObject> ends;
    for (const QJsonObject& line : result.JsonLines())
        if (line["event"].toString() == "terminate")
            ends.push_back(line);
    ASSERT_EQ(ends.size(), 1u) << result;
    EXPECT_EQ(ends[0]["result"].toString(), "Fail");
    EXPECT_EQ(ends[0]["message"].toString(), reason) << result;
    // On stderr the row's line carries ": Fail (" followed by the same reason and ")".
    EXPECT_TRUE(result.ErrText().contains(": Fail (" + reason + ")")) << result;
    // The refused row leaves nothing under its output name.
    EXPECT_FALSE(QFileInfo::exists(out + "/clip.mp2"));
}

TEST_F(ConvertCommandTest, AMissingFileFailsWithItsMessageAndAGoodBatchExitsWithZero) {
    const QString out = Folder("out");
    const QString missing = OutFile("sources/missing.avi");
    const TCliResult failing = RunCli({"convert", "--json", "-f", BatchFormat, "-o", out, missing});
    EXPECT_EQ(failing.ExitCode, 1) << failing;
    ASSERT_GE(failing.JsonLines().size(), 2u) << failing;
    // The last line is the end event, so the row's terminate event is the one before it.
    const QJsonObject end = failing.JsonLines()[failing.JsonLines().size() - 2];
    EXPECT_EQ(end["result"].toString(), "Fail");
    EXPECT_TRUE(end["message"].toString().contains("No such file")) << failing;

    const TCliResult good = RunCli({"convert", "-f", BatchFormat, "-o", out, Source(Clip(), "good.avi")});
    EXPECT_EQ(good.ExitCode, 0) << good;
    // Without --json stdout stays empty; the report goes to stderr only.
    EXPECT_TRUE(good.Out.isEmpty()) << "without --json stdout stays empty\n" << good;
    // Exit status 0 when every row is Done, and the output opens.
    EXPECT_TRUE(ReadMedia(out + "/good.avi").Opened);
}

// One signal to send mid-row, the case's printed name, and the expected exit status, 128 plus the
// signal number: SIGINT 2 gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives 129.
struct TSignalCase {
    int Signal;
    const char* Name;
    int ExitCode;
    bool RemoveStopped = false; // --remove-stopped
};

// GoogleTest calls this overload to print the parameter in failure messages, so a case shows by
// its name instead of raw bytes.
void PrintTo(const TSignalCase& ACase, std::ostream* AStream) {
    *AStream << ACase.Name;
}

// Parameterized over TSignalCase while keeping the folder helpers of ConvertCommandTest.
class StopSignalTest : public ConvertCommandTest, public ::testing::WithParamInterface<TSignalCase> {};

// Ctrl-C, and the system's or a closed terminal's request to end, stop the encoder as the
// window's stop button does: the running row ends "Abort" with a playable output under its name
// (or none with --remove-stopped) and says how much of its source it wrote, the rows after it
// never start. While the row runs nothing is under the output's name yet.
TEST_P(StopSignalTest, StopsTheRunningRowWithItsTrailerWritten) {
    // A long source, so the row is still running when the signal comes; its length is checked near
    // 60 s below.
    const QString source = Source(LongClip(), "long.avi");
    // The second row, which must never start once the first is stopped.
    const QString next = Source(Clip(), "next.avi");
    const QString out = Folder("out");
    QProcess process;
    QStringList args{"convert", "--json", "-f", "MP4", "--set", SlowSize, "-o", out, source, next};
    if (GetParam().RemoveStopped)
        args << "--remove-stopped";
    StartCli(process, args);
    QByteArray read;
    // The signal is sent only after the first progress event, so encoding has begun and the part
    // file exists.
    ASSERT_TRUE(WaitForOutput(process, false, read, "\"event\":\"progress\"")) << read.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out + "/long.mp4")) << "half-written under the output's name";
    // While the row runs its output lives as a hidden part file; QDir::Hidden is needed because
    // the leading dot hides it on Unix.
    const QStringList parts = QDir(out).entryList({".long.mp4.vantorix-*.part"}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(parts.size(), 1) << parts.join(' ').toStdString();
    ::kill(static_cast<pid_t>(process.processId()), GetParam().Signal);
    // Waits up to 120000 ms and hands over the bytes already read while waiting for progress.
    const TCliResult result = FinishCli(process, 120000, read);

    EXPECT_EQ(result.ExitCode, GetParam().ExitCode) << result;
    EXPECT_FALSE(result.Crashed) << result;
    std::vector<QJsonObject> ends;
    for (const QJsonObject& line : result.JsonLines())
        if (line["event"] == QJsonValue("terminate"))
            ends.push_back(line);
    ASSERT_EQ(ends.size(), 1u) << result;
    EXPECT_EQ(ends[0]["row"].toInt(-1), 0);
    EXPECT_EQ(ends[0]["result"].toString(), "Abort") << result;
    EXPECT_TRUE(ends[0]["stopped"].toBool()) << result;
    // A missing field reads as -1 and fails the check below.
    const double written = ends[0]["written_seconds"].toDouble(-1);
    EXPECT_GT(written, 0.0) << result;
    EXPECT_NEAR(ends[0]["source_seconds"].toDouble(-1), 60.0, 0.5) << result;
    // Less than the source's length written, so the row really was cut short.
    EXPECT_LT(written, ends[0]["source_seconds"].toDouble(-1)) << result;
    const double length = ends[0]["source_seconds"].toDouble(-1);
    // The message tells the same figures.
    const QString message =
        "Stopped: " +
        vx::TJobListModel::WrittenText(std::llround(written * 1e6), std::llround(length * 1e6)) +
        (GetParam().RemoveStopped ? "; the output was removed" : "");
    EXPECT_EQ(ends[0]["message"].toString(), message) << result;
    EXPECT_TRUE(result.ErrText().contains(message)) << result;
    // The end event still closes the stream after a stop.
    EXPECT_EQ(result.JsonLines().back(), (QJsonObject{{"event", "end"}}));
    EXPECT_TRUE(result.ErrText().contains("stopped")) << result;
    // The row after the stopped one never produced its output.
    EXPECT_FALSE(QFileInfo::exists(out + "/next.mp4"));
    // With --remove-stopped no output is reported and the folder holds nothing, not even the
    // hidden part file.
    if (GetParam().RemoveStopped) {
        EXPECT_TRUE(ends[0]["output"].isNull()) << result;
        EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
        return;
    }
    // Otherwise the stopped row's output is under its real name.
    EXPECT_EQ(ends[0]["output"].toString(), out + "/long.mp4") << result;

    // The trailer makes the part written so far a file that opens and plays.
    const TMediaFacts facts = ReadMedia(out + "/long.mp4");
    ASSERT_TRUE(facts.Opened) << facts.Error;
    EXPECT_EQ(facts.Width, 720);
    EXPECT_GT(facts.Seconds, 0.0);
    // Well under the 60 s source, since the row was stopped early.
    EXPECT_LT(facts.Seconds, 50.0);
    // The file's length agrees with the row's written_seconds to within 1 s.
    EXPECT_NEAR(facts.Seconds, written, 1.0) << "the length the row reported";
    // Only the finished file remains; the part file is gone.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"long.mp4"});
}

// Four cases; the last repeats SIGINT with --remove-stopped.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(TSignalCase{SIGINT, "SIGINT", 130},
                                           TSignalCase{SIGTERM, "SIGTERM", 143},
                                           TSignalCase{SIGHUP, "SIGHUP", 129},
                                           TSignalCase{SIGINT, "SIGINT_RemoveStopped", 130, true}));

// A run that is killed outright leaves only its hidden part file, never a file without an index
// under the output's name; the next run into the folder removes it and takes the name.
TEST_F(ConvertCommandTest, AKilledRunLeavesOnlyAPartFileThatTheNextRunRemoves) {
    const QString source = Source(LongClip(), "long.avi");
    const QString out = Folder("out");
    QProcess process;
    StartCli(process, {"convert", "--json", "-f", "MP4", "--set", SlowSize, "-o", out, source});
    QByteArray read;
    ASSERT_TRUE(WaitForOutput(process, false, read, "\"event\":\"progress\"")) << read.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished(30000);
    const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
    // Exactly one file remains: the hidden part, never a file under long.mp4.
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(left[0].startsWith(".long.mp4.vantorix-") && left[0].endsWith(".part"))
        << left[0].toStdString();

    // A 2 s clip under the same base name, so the next run aims at long.mp4 again.
    const QString again = Folder("again") + "/long.avi";
    ASSERT_TRUE(QFile::copy(Clip(), again));
    // No --overwrite: long.mp4 is free because only the stale part file exists there.
    const TCliResult next = RunCli({"convert", "--json", "-f", "MP4", "-o", out, again});
    EXPECT_EQ(next.ExitCode, 0) << next;
    // The stale part file is gone and the name is taken by the new output.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"long.mp4"});
    // A length of 2 s shows it is the new clip, not the remains of the 60 s one.
    EXPECT_NEAR(ReadMedia(out + "/long.mp4").Seconds, 2.0, 0.2);
}

// One real conversion and what the decoder must then find in the output.
struct TConversionCase {
    const char* Name;
    QStringList Args;
    const char* Output;
    const char* Format; // container as the decoder names it
    int Width;          // -1: no video stream
    int Height;
    const char* AudioCodec; // start of the decoder's codec text
    // Expected audio sample rate in Hz.
    int SampleRate;
    // Expected audio channel count.
    int Channels;
};

// Real conversions of the AVI fixture (MPEG-4 320x240, MP3 44.1 kHz stereo), read back.
TEST_F(ConvertCommandTest, OutputsFollowTheFormatAndTheChosenSettings) {
    const QString source = Source(Clip(), "clip.avi");
    const std::vector<TConversionCase> cases = {
        {"mp4 defaults", {"-f", "MP4"}, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", 320, 240, "aac", 44100, 2},
        {"mp4 small and mono",
         {"-f", "MP4", "--set", "Video Size=176 x 144 (QCIF)", "--set", "Audio Channels=Mono", "--set",
          "Sampling Rate=22050 Hz"},
         "clip.mp4",
         "mov,mp4,m4a,3gp,3g2,mj2",
         176,
         144,
         "aac",
         22050,
         1},
        {"mp3", {"-f", "MP3"}, "clip.mp3", "mp3", -1, -1, "mp3", 48000, 2},
        {"wav", {"-f", "WAV", "--volume", "60"}, "clip.wav", "wav", -1, -1, "pcm_s16le", 44100, 2},
        {"divx avi", {"-f", "AVI - DivX Video (*.avi)"}, "clip.avi", "avi", 320, 240, "mp3", 48000, 2},
    };
    // Each case writes into its own folder named after it, so outputs never take numbered names
    // from one another.
    for (const TConversionCase& c : cases) {
        // Adds the case's name to every failure inside this iteration.
        SCOPED_TRACE(c.Name);
        const QString out = Folder(c.Name);
        const TCliResult result = RunCli(QStringList{"convert", "-o", out} + c.Args + QStringList{source});
        ASSERT_EQ(result.ExitCode, 0) << result;
        const TMediaFacts facts = ReadMedia(out + "/" + c.Output);
        ASSERT_TRUE(facts.Opened) << facts.Error;
        EXPECT_EQ(facts.Format, c.Format);
        // Derived from Width: -1 means no video stream, anything else means one.
        EXPECT_EQ(facts.VideoStreams, c.Width < 0 ? 0 : 1);
        EXPECT_EQ(facts.Width, c.Width);
        EXPECT_EQ(facts.Height, c.Height);
        EXPECT_EQ(facts.AudioStreams, 1);
        // rfind at position 0 is a starts-with test, so a longer decoder codec name with that
        // start also passes.
        EXPECT_EQ(facts.AudioCodec.rfind(c.AudioCodec, 0), 0u) << facts.AudioCodec;
        EXPECT_EQ(facts.SampleRate, c.SampleRate);
        EXPECT_EQ(facts.Channels, c.Channels);
        // A 0.25 s tolerance, a little looser than the 0.2 s used in the other tests.
        EXPECT_NEAR(facts.Seconds, 2.0, 0.25);
    }
}

} // namespace
