// Option values a hostile user tries, each of which once ended "Done" over a wrong result: a
// thread count that never let the run start, seeks outside the source, frame rates too low
// to keep a picture or too high to ever end, a size limit checked too late, values that
// cannot be meant. Each run either keeps to what was asked or fails with the reason.
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <optional>

#include "CliTestSupport.h"

using namespace vx::clitest;

namespace {

class HostileOptionsTest : public TCliMedia {
protected:
    static void SetUpTestSuite() {
        TCliMedia::SetUpTestSuite();
        // 2 s of 640x480 H.264 at 25 fps (50 pictures) and AAC at 48 kHz.
        vx::fixtures::WriteMedia(Media->File("src.mp4"),
                                 {"mp4", {{"libx264", 640, 480}}, {{"aac", 48000}}, 2.0});
    }
    static QString Src() { return Q(Media->File("src.mp4")); }

    // The files of the output folder, hidden part files included.
    QStringList OutputFolder() const { return QDir(OutDir()).entryList(QDir::Files | QDir::Hidden); }
};

// What a run must leave: its exit code, a text on stderr (stdout for a dry run), and the output
// read back.
struct TOutcome {
    int Exit;
    QString Says;
    // No value: the run leaves no file at all. Otherwise the pictures of the video stream (at
    // least, at most), its length and the sound's (seconds; negative: not checked).
    struct TFile {
        int MinPictures, MaxPictures;
        double VideoSeconds, AudioSeconds;
        int SampleRate = 48000;
        qint64 MaxBytes = 0; // 0: not checked
    };
    std::optional<TFile> File;
};

struct TCase {
    const char* Name;
    QStringList Args; // transcode options; "%SRC" is the source, which without "-i" comes first
    QString Output;   // empty: "convert --dry-run --threads 100000" instead
    TOutcome Expected;
};

TEST_F(HostileOptionsTest, EachValueIsKeptToOrRefusedWithItsReason) {
    const QString most = QString::number(std::max(16, QThread::idealThreadCount()));
    const QString cores = QString::number(std::max(1, QThread::idealThreadCount()));
    const auto whole = TOutcome::TFile{50, 50, 2.0, 2.0};
    const auto refused = [](const char* AOption, const char* AValue) {
        return TOutcome{1, QStringLiteral("Invalid value \"%1\" for option \"%2\"").arg(AValue, AOption), {}};
    };
    const std::vector<TCase> cases = {
        // 11. A thread count far beyond the processors runs with as many as a codec can use.
        {"threads",
         {"-threads", "100000"},
         "out.mp4",
         {0, "100000 threads asked for each codec: " + most + " are used", whole}},
        {"convert threads", {}, "", {0, "\"ExtOptions\":\"threads=" + cores + "\\n\"", {}}},
        // 12. An input seek past the end fails as an output seek past the end does; one inside
        // the file starts there.
        {"input seek past the end",
         {"-ss", "3", "-i"},
         "out.mp4",
         {1, "nothing was written to the output file", {}}},
        {"input seek far past the end",
         {"-ss", "99999", "-i"},
         "out.mp4",
         {1, "nothing was written to the output file", {}}},
        {"output seek past the end",
         {"-i", "%SRC", "-ss", "3"},
         "out.mp4",
         {1, "nothing was written to the output file", {}}},
        {"input seek inside", {"-ss", "1", "-i"}, "out.mp4", {0, "Done", TOutcome::TFile{25, 25, 1.0, 1.0}}},
        // 13. A negative start.
        {"negative input seek", {"-ss", "-5", "-i"}, "out.mp4", refused("ss", "-5")},
        // 14. A rate below one picture per source length keeps the first picture, which lasts
        // as long as the rate says; a rate beyond the encoder or the muxer is refused.
        {"rate 1/100", {"-r", "1/100"}, "out.mp4", {0, "Done", TOutcome::TFile{1, 1, 100.0, 2.0}}},
        {"rate 0.001", {"-r", "0.001"}, "out.mp4", {0, "Done", TOutcome::TFile{1, 1, 1000.0, 2.0}}},
        {"rate 1/1000 into AVI", {"-r", "1/1000"}, "out.avi", {0, "Done", TOutcome::TFile{1, 1, 1000.0, -1}}},
        {"rate beyond the encoder",
         {"-r", "1000000"},
         "out.mp4",
         {1, "Encoder \"libx264\" cannot code 640x480 pictures at 1000000/1 fps", {}}},
        {"rate beyond the muxer's clock",
         {"-r", "2000"},
         "out.flv",
         {1, "The \"flv\" muxer stamps packets in steps of 1/1000 s", {}}},
        // 15. The size limit holds as packets are written; values that cannot be meant are
        // refused; a value the encoder changes is logged.
        // Only the index that the muxer writes at the end comes on top of the limit.
        {"size limit",
         {"-fs", "100000"},
         "out.mp4",
         {0, "Done", TOutcome::TFile{1, 49, -1, -1, 48000, 100000 + 4096}}},
        {"size limit below a picture",
         {"-fs", "1000"},
         "out.mp4",
         {1, "the size limit of 1000 bytes is reached before stream #0.0 (Video) has a packet", {}}},
        {"no sampling rate", {"-ar", "0"}, "out.mp4", refused("ar", "0")},
        {"negative sampling rate", {"-ar", "-44100"}, "out.mp4", refused("ar", "-44100")},
        {"no channels", {"-ac", "0"}, "out.mp4", refused("ac", "0")},
        {"negative channels", {"-ac", "-1"}, "out.mp4", refused("ac", "-1")},
        {"negative group", {"-g", "-1"}, "out.mp4", refused("g", "-1")},
        {"empty codec", {"-vcodec", ""}, "out.mp4", refused("vcodec", "")},
        {"negative bit rate", {"-b", "-1"}, "out.mp4", refused("b", "-1")},
        {"too many channels", {"-ac", "100"}, "out.mp4", {1, "Error while opening encoder", {}}},
        {"sampling rate the encoder changes",
         {"-ar", "1"},
         "out.mp4",
         {0, "closest supported (7350)", TOutcome::TFile{50, 50, 2.0, 2.0, 7350}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString output = OutFile(c.Output);
        QStringList args;
        if (c.Output.isEmpty()) {
            args = {"convert", "--dry-run", "--threads", "100000", "-f", "MP4", "-o", OutDir(), Src()};
        } else {
            // Options before "-i" belong to the input; the others come before the output.
            args = QStringList{"transcode"} + c.Args;
            if (!args.contains("-i")) {
                args.insert(1, "-i");
                args.insert(2, Src());
            } else if (args.last() == "-i") {
                args << Src();
            }
            args.replaceInStrings("%SRC", Src());
            args << output;
        }
        const TCliResult result = RunCli(args);
        EXPECT_EQ(result.ExitCode, c.Expected.Exit) << result;
        EXPECT_FALSE(result.Crashed) << result;
        EXPECT_TRUE(result.ErrText().contains(c.Expected.Says) ||
                    QString::fromUtf8(result.Out).contains(c.Expected.Says))
            << result;
        if (!c.Expected.File) {
            EXPECT_EQ(OutputFolder(), QStringList()) << "a refused run leaves nothing";
            continue;
        }
        const TOutcome::TFile& want = *c.Expected.File;
        const TMediaFacts facts = ReadMedia(output);
        ASSERT_TRUE(facts.Opened) << facts.Error;
        EXPECT_EQ(facts.VideoStreams, 1);
        EXPECT_EQ(facts.AudioStreams, 1);
        EXPECT_GE(facts.VideoFrames, want.MinPictures);
        EXPECT_LE(facts.VideoFrames, want.MaxPictures);
        if (want.VideoSeconds >= 0) {
            EXPECT_NEAR(facts.VideoSeconds, want.VideoSeconds, want.VideoSeconds * 0.05);
        }
        if (want.AudioSeconds >= 0) {
            EXPECT_NEAR(facts.AudioSeconds, want.AudioSeconds, 0.15);
        }
        EXPECT_EQ(facts.SampleRate, want.SampleRate);
        if (want.MaxBytes > 0) {
            EXPECT_LE(QFileInfo(output).size(), want.MaxBytes);
        }
        EXPECT_EQ(OutputFolder(), QStringList{c.Output}) << "no part file stays";
        QFile::remove(output);
    }
}

// However many threads were asked, the first signal stops the run at once, and the run leaves
// no part file behind.
TEST_F(HostileOptionsTest, TheFirstSignalStopsARunWithAnyThreadCount) {
    QProcess process;
    StartCli(process, {"convert", "--json", "--threads", "100000", "-f", "MP4", "--set", SlowSize, "-o",
                       OutDir(), LongClip()});
    QByteArray read;
    ASSERT_TRUE(WaitForOutput(process, false, read, "\"event\":\"progress\"")) << read.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const TCliResult result = FinishCli(process, 60000, read);

    EXPECT_EQ(result.ExitCode, 143) << result;
    EXPECT_FALSE(result.Crashed) << result;
    for (const QString& name : OutputFolder())
        EXPECT_FALSE(name.endsWith(".part")) << name.toStdString();
}

} // namespace
