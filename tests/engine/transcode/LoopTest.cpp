// The run: stream copy, limits, joins, stop, failures and what each leaves behind.
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TranscodeTestSupport.h"

using namespace vx;
using namespace vx::test;

namespace {

// The fixture adds nothing of its own; every test here relies on TranscodeTest for Out, Path and
// the job support.
class TranscodeLoopTest : public TranscodeTest {};

// The video packets of a file from the first one at or after AFrom seconds (with
// AFromKey, the first key frame there), as a copy starting at AFrom takes them.
int VideoPacketsFrom(const std::string& APath, double AFrom, bool AFromKey) {
    // OpenInputFile fills raw. A negative result returns -1, which no real packet count equals, so
    // any test comparing against it fails.
    AVFormatContext* raw = nullptr;
    if (OpenInputFile(&raw, APath, nullptr, nullptr) < 0)
        return -1;
    // Wrapping raw in input ties the context's release to the end of this function, while raw
    // stays usable for the reads below.
    TInputFilePtr input(raw);
    TPacketPtr packet(ff::av_packet_alloc());
    int count = 0;
    bool started = false;
    // Every packet of every stream is read, but only video packets at or after AFrom are counted.
    while (ff::av_read_frame(raw, packet.get()) >= 0) {
        const AVStream* st = raw->streams[packet->stream_index];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            packet->dts * av_q2d(st->time_base) >= AFrom - 1e-6) {
            // started latches and never resets. With AFromKey and key frames at pictures 0, 12 and
            // 24, a start at 0.2 s (picture 5) counts nothing until picture 12, then every picture
            // after it, key or not.
            started = started || !AFromKey || (packet->flags & AV_PKT_FLAG_KEY);
            // The bool adds as 0 or 1, so packets before the first key frame add nothing.
            count += started;
        }
        // Each packet is unreferenced before the next read, so one allocated packet serves the
        // whole loop.
        ff::av_packet_unref(packet.get());
    }
    return count;
}

// Copies both streams without re-encoding into two containers, then checks that every source video
// packet arrives along with the codecs, size, rate and length.
TEST_F(TranscodeLoopTest, RemuxCopiesEveryPacket) {
    struct TCase {
        const char* Output;
        TOptionList Options;
        const char* Format;
    };
    const TCase cases[] = {
        {"remux.mkv", {}, "matroska,webm"},
        // The chain turns the length-prefixed pictures into the start-code form.
        {"remux.ts", {{"vbsf", "h264_mp4toannexb"}}, "mpegts"},
    };
    for (const TCase& c : cases) {
        TTestJob job;
        ASSERT_TRUE(job.Input(Path("clip.mp4")));
        const std::string out = Out.File(c.Output);
        TOptionList options = c.Options;
        // The copy codecs are appended after each case's own options, so every case copies both
        // streams.
        options.insert(options.end(), {{"vcodec", "copy"}, {"acodec", "copy"}});
        ASSERT_EQ(job.Output(out, options), 1);
        job.Run();
        ASSERT_FALSE(job.FatalException()) << job.FatalMessage();
        EXPECT_TRUE(job.Finished());
        const TFileFacts facts = ReadBack(out);
        ASSERT_TRUE(facts.Opened) << c.Output;
        EXPECT_EQ(facts.Format, c.Format);
        const TStreamFacts* video = facts.First(AVMEDIA_TYPE_VIDEO);
        const TStreamFacts* audio = facts.First(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(video && audio) << c.Output;
        EXPECT_EQ(video->Codec, "h264");
        // The expected count is read from the source itself, so the check follows whatever the
        // fixture holds.
        EXPECT_EQ(video->Packets, VideoPacketsFrom(Path("clip.mp4"), 0, false)) << c.Output;
        EXPECT_EQ(video->Width, 320);
        EXPECT_NEAR(video->FrameRate, 25.0, 1.0);
        EXPECT_EQ(audio->Codec, "aac");
        EXPECT_EQ(audio->SampleRate, 48000);
        EXPECT_EQ(audio->Channels, 2);
        EXPECT_NEAR(facts.Seconds, 2.0, 0.1) << c.Output;
    }
}

// Both the stream-copy start rule and the copyinkf override are checked against counts taken from
// the source with the same rule.
TEST_F(TranscodeLoopTest, ACopyStartsAtAKeyFrame) {
    // Key frames every 12 pictures; the output starts after picture 5, so the copy waits
    // for picture 12, unless told to take what comes.
    struct TCase {
        TOptionList Options;
        int Packets;
        bool FirstIsKey;
    };
    const std::string in = Path("clip.avi");
    // The first case counts from the first key frame at or after 0.2 s, the second from the first
    // packet at 0.2 s, and the third counts the whole file.
    const TCase cases[] = {
        {{{"ss", "0.2"}}, VideoPacketsFrom(in, 0.2, true), true},
        {{{"ss", "0.2"}, {"copyinkf", "1"}}, VideoPacketsFrom(in, 0.2, false), false},
        {{}, VideoPacketsFrom(in, 0, false), true},
    };
    // Without key frames after 0.2 s, the first two counts would match and the test could not tell
    // waiting from not waiting.
    ASSERT_LT(cases[0].Packets, cases[1].Packets) << "the fixture needs key frames after the start";
    for (const TCase& c : cases) {
        TTestJob job;
        ASSERT_TRUE(job.Input(Path("clip.avi")));
        const std::string out = Out.File("copy.avi");
        TOptionList options = c.Options;
        // "an" drops the audio, so the only output stream is video and Streams[0] below refers to
        // it.
        options.insert(options.end(), {{"an", "1"}, {"vcodec", "copy"}});
        ASSERT_EQ(job.Output(out, options), 1);
        job.Run();
        ASSERT_FALSE(job.FatalException()) << job.FatalMessage();
        const TFileFacts facts = ReadBack(out);
        ASSERT_EQ(facts.Count(AVMEDIA_TYPE_VIDEO), 1);
        EXPECT_EQ(facts.Streams[0].Packets, c.Packets);
        EXPECT_EQ(facts.Streams[0].FirstIsKey, c.FirstIsKey);
    }
}

TEST_F(TranscodeLoopTest, LimitsEndTheOutput) {
    struct TCase {
        TOptionList Options;
        // A negative value skips the length check below; only the vframes case uses it.
        double Seconds;
        int VideoPackets; // -1: not checked
    };
    // t=1 at 25 pictures a second gives 25, with or without copy. vframes counts pictures, not
    // time. ss 1.5 on the 2 s clip leaves 0.5 s, and 0.5 × 25 = 12.5, expected as 13.
    const TCase cases[] = {
        {{{"t", "1"}}, 1.0, 25},
        {{{"t", "1"}, {"vcodec", "copy"}, {"acodec", "copy"}}, 1.0, 25},
        {{{"vframes", "10"}}, -1, 10},
        {{{"ss", "1.5"}}, 0.5, 13},
    };
    for (const TCase& c : cases) {
        TTestJob job;
        ASSERT_TRUE(job.Input(Path("clip.avi")));
        const std::string out = Out.File("limited.avi");
        ASSERT_EQ(job.Output(out, c.Options), 1);
        job.Run();
        ASSERT_FALSE(job.FatalException()) << job.FatalMessage();
        EXPECT_TRUE(job.Finished());
        const TFileFacts facts = ReadBack(out);
        ASSERT_EQ(facts.Count(AVMEDIA_TYPE_VIDEO), 1);
        if (c.Seconds >= 0) {
            // Each case puts its limiting option first, so Options[0].first names the case in a
            // failure message.
            EXPECT_NEAR(facts.Seconds, c.Seconds, 0.15) << c.Options[0].first;
        }
        // A tolerance of one packet absorbs the cut's rounding, such as the 12.5 pictures of the
        // ss case.
        EXPECT_NEAR(facts.First(AVMEDIA_TYPE_VIDEO)->Packets, c.VideoPackets, 1) << c.Options[0].first;
    }
    // "t" given after the input is what progress measures against.
    TTestJob job;
    ASSERT_TRUE(job.Input(Path("clip.avi")));
    ASSERT_EQ(job.Output(Out.File("t.avi"), {{"t", "1"}}), 1);
    job.Run();
    ASSERT_FALSE(job.Reports.empty());
    // Total is in microseconds: 1 000 000 is the 1 s limit, not the clip's 2 s.
    EXPECT_EQ(job.Reports.back().Total, 1000000);
}

TEST_F(TranscodeLoopTest, AnOptionSetDuringTheRunDoesNotReachIt) {
    // The run reads the flags it took when it started: a frame limit set from a progress
    // report (on the run's own thread) changes nothing of this run.
    const std::string in = Path("clip.avi");
    TTestJob job;
    ASSERT_TRUE(job.Input(in));
    const std::string out = Out.File("whole.avi");
    ASSERT_EQ(job.Output(out, {{"an", "1"}, {"vcodec", "copy"}}), 1);
    // Interval 0 is set so the handler sees a report while packets are still being copied.
    job.SetReportInterval(0);
    // setAtFrame stays -1 until the first report past frame 0, and only that report sets the
    // limit.
    int32_t setAtFrame = -1;
    job.OnProgress = [&](TCustomFFmpeg* ASender, int32_t, int32_t AFrame, int32_t, float, float, int64_t,
                         int64_t, int64_t) {
        if (setAtFrame < 0 && AFrame > 0) {
            setAtFrame = AFrame;
            // ASender is the job itself; the option is set from inside the run's own callback.
            ASender->SetExtOption("vframes", "1");
        }
    };
    // The checks follow this call with no wait, unlike the tests below that pass true and then
    // wait.
    job.StartConvert(false, tpNormal);
    ASSERT_FALSE(job.FatalException()) << job.FatalMessage();
    const int whole = VideoPacketsFrom(in, 0, false);
    ASSERT_GT(setAtFrame, 0);
    // A limit set after the last packet would leave the count unchanged and prove nothing.
    ASSERT_LT(setAtFrame, whole); // set while the run still had packets to copy
    const TFileFacts facts = ReadBack(out);
    ASSERT_EQ(facts.Count(AVMEDIA_TYPE_VIDEO), 1);
    // The count is whole, neither 1 nor setAtFrame, so the late vframes never reached the run.
    EXPECT_EQ(facts.First(AVMEDIA_TYPE_VIDEO)->Packets, whole);
}

TEST_F(TranscodeLoopTest, ShortestEndsWithTheFirstInputToEnd) {
    for (const bool shortest : {false, true}) {
        TTestJob job;
        ASSERT_TRUE(job.Input(Path("ntsc.avi"))); // 2 s of video
        ASSERT_TRUE(job.Input(Path("tone.mp3"))); // 3 s of audio
        const std::string out = Out.File("shortest.mkv");
        // "0" is passed explicitly, so the off value itself is tested rather than a missing
        // option.
        ASSERT_EQ(job.Output(out, {{"vcodec", "mpeg4"}, {"shortest", shortest ? "1" : "0"}}), 1);
        job.Run();
        ASSERT_FALSE(job.FatalException()) << job.FatalMessage();
        const TFileFacts facts = ReadBack(out);
        ASSERT_EQ(facts.Count(AVMEDIA_TYPE_VIDEO), 1);
        ASSERT_EQ(facts.Count(AVMEDIA_TYPE_AUDIO), 1);
        if (shortest) {
            // With shortest, the 2 s video ends the output instead of the 3 s audio.
            EXPECT_LT(facts.Seconds, 2.5);
        } else {
            // Without it, the longer 3 s audio sets the length.
            EXPECT_NEAR(facts.Seconds, 3.0, 0.15);
        }
    }
}

TEST_F(TranscodeLoopTest, AJoinPlaysTheInputsOneAfterAnother) {
    for (const bool copy : {false, true}) {
        TTestJob job;
        ASSERT_TRUE(job.Input(Path("clip.avi")));
        ASSERT_TRUE(job.Input(Path("short.avi")));
        // The copy case writes AVI; the re-encoding case writes MKV.
        const std::string out = Out.File(copy ? "joined.avi" : "joined.mkv");
        TOptionList options;
        if (copy)
            options = {{"vcodec", "copy"}, {"acodec", "copy"}};
        // The third argument asks Output to join the inputs; on failure, LastErrMsg explains why.
        ASSERT_EQ(job.Output(out, options, true), 1) << job.LastErrMsg();
        job.SetReportInterval(0);
        job.Run();
        ASSERT_FALSE(job.FatalException()) << job.FatalMessage();
        EXPECT_TRUE(job.Finished());

        const TFileFacts facts = ReadBack(out);
        ASSERT_EQ(facts.Count(AVMEDIA_TYPE_VIDEO), 1);
        ASSERT_EQ(facts.Count(AVMEDIA_TYPE_AUDIO), 1);
        EXPECT_NEAR(facts.Seconds, 3.0, 0.15) << copy;
        // The clip's 2 s plus the remaining 1 s of the 3 s total, at 25 pictures a second, give
        // 75.
        EXPECT_NEAR(facts.First(AVMEDIA_TYPE_VIDEO)->Packets, 75, 1) << copy;

        // Progress moves on to the second input and measures against both.
        ASSERT_FALSE(job.Reports.empty());
        // Consecutive equal FileIndex values are collapsed, keeping the order in which the indices
        // first appeared.
        std::vector<int> indices;
        for (const auto& r : job.Reports)
            if (indices.empty() || indices.back() != r.FileIndex)
                indices.push_back(r.FileIndex);
        EXPECT_EQ(indices, (std::vector<int>{0, 1, -1})) << copy;
        // Total and Current are in microseconds; divided by 1e6, both come near the joined 3 s.
        EXPECT_NEAR(job.Reports.back().Total / 1e6, 3.0, 0.1);
        EXPECT_NEAR(job.Reports.back().Current / 1e6, 3.0, 0.15);
        EXPECT_NEAR(job.Reports.back().Frame, 75, 1);
    }
}

TEST_F(TranscodeLoopTest, WithoutAProgressHandlerTheReportGoesToTheLog) {
    // The recorder captures verbose lines for the whole test, so the run's progress and totals
    // lines can be searched afterwards.
    TLogRecorder log(llVerbose);
    TTestJob job;
    ASSERT_TRUE(job.Input(Path("clip.avi")));
    // vsync 1 with r 50 turns 25 pictures a second into 50 by duplicating each one, so the line
    // reports a dup count.
    ASSERT_EQ(job.Output(Out.File("logged.avi"), {{"vsync", "1"}, {"r", "50"}}), 1);
    job.StartConvert(false, tpNormal); // no OnProgress
    ASSERT_FALSE(job.FatalException()) << job.FatalMessage();
    // 25 pictures a second become 50: pictures are doubled, which the line counts.
    const std::string last = log.Last(llVerbose, "frame=");
    ASSERT_FALSE(last.empty());
    EXPECT_NE(last.find(" q="), std::string::npos) << last;
    EXPECT_NE(last.find(" Lsize="), std::string::npos) << last;
    // The clip's pictures last 2.04 s (its writer leaves an empty slot after the first
    // one); the sound, the shorter stream, 2.03 s.
    EXPECT_NE(last.find(" time=00:00:02.03 bitrate="), std::string::npos) << last;
    EXPECT_NE(last.find(" dup="), std::string::npos) << last;
    // The totals line follows the last progress line and sums the bytes per kind of stream.
    const std::string totals = log.Last(llVerbose, "video:");
    EXPECT_NE(totals.find("kB audio:"), std::string::npos) << totals;
    EXPECT_NE(totals.find("kB global headers:0kB muxing overhead "), std::string::npos) << totals;
}

// With the audio path and the video encoder on threads of their own or not.
TEST_F(TranscodeLoopTest, AStoppedRunLeavesAPlayableFile) {
    // A 20 s source is made so the run is still going when the stop comes.
    fixtures::TMediaSpec longSpec = fixtures::AviMpeg4Mp3();
    longSpec.Seconds = 20;
    const std::string in = Out.File("long.avi");
    fixtures::WriteMedia(in, longSpec);

    // Each pass sets stage_threads to "0" or "1" for the output.
    for (const char* stages : {"0", "1"}) {
        SCOPED_TRACE(std::string("stage_threads ") + stages);
        TTestJob job;
        // The count is atomic because OnProgress runs on the run's thread while the wait below
        // reads it on the test thread.
        std::atomic<int> reports{0};
        ASSERT_TRUE(job.Input(in));
        const std::string out = Out.File(std::string("stopped") + stages + ".mkv");
        ASSERT_EQ(job.Output(out, {{"stage_threads", stages}}), 1);
        job.SetReportInterval(0);
        job.OnProgress = [&](TCustomFFmpeg*, int32_t, int32_t, int32_t, float, float, int64_t, int64_t,
                             int64_t) { ++reports; };
        // true lets the call return while the run goes on, so the test can wait and then stop it.
        ASSERT_TRUE(job.StartConvert(true, tpNormal));
        // Waiting up to 30 s for more than five reports lets both streams reach the output before
        // the stop.
        ASSERT_TRUE(WaitProcessingMessages([&] { return reports > 5; }, 30000));
        // The stop ends the run early: it neither finishes nor writes the whole clip.
        job.Stop(true);
        EXPECT_TRUE(job.Terminated());
        EXPECT_FALSE(job.Finished());
        EXPECT_FALSE(job.FatalException()) << job.FatalMessage();
        const TFileFacts facts = ReadBack(out);
        ASSERT_TRUE(facts.Opened);
        EXPECT_EQ(facts.Count(AVMEDIA_TYPE_VIDEO), 1);
        EXPECT_EQ(facts.Count(AVMEDIA_TYPE_AUDIO), 1);
        EXPECT_GT(facts.First(AVMEDIA_TYPE_VIDEO)->Packets, 0);
        EXPECT_GT(facts.First(AVMEDIA_TYPE_AUDIO)->Packets, 0);
        EXPECT_GT(facts.Seconds, 0);
        // Less than the source's 20 s shows the stop cut the run short.
        EXPECT_LT(facts.Seconds, 20);
    }
}

// Serves the first bytes of a file to one TCP client, then keeps the connection open
// without sending more, as a stalled network source does.
class TStallingServer {
public:
    TStallingServer(const std::string& APath, size_t ABytes) {
        std::ifstream in(APath, std::ios::binary);
        // The whole file is read; a missing file leaves FData empty and the server sends nothing.
        FData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Only the first ABytes are kept, or the whole file if it is shorter.
        FData.resize(std::min(FData.size(), ABytes));
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 is left in addr so bind picks a free port; getsockname reads the chosen one back.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        // Any failure returns with FPort still 0 and no thread started, so Listening() answers
        // false.
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(FListen, 1) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        FPort = ntohs(addr.sin_port);
        // The thread serves at most one client, then holds the connection until the destructor
        // runs.
        FThread = std::thread([this] {
            const int client = ::accept(FListen, nullptr, nullptr);
            if (client < 0)
                return;
            for (size_t sent = 0; sent < FData.size();) {
                // With MSG_NOSIGNAL, a peer that closed yields an error instead of a SIGPIPE to
                // the test process.
                const ssize_t n = ::send(client, FData.data() + sent, FData.size() - sent, MSG_NOSIGNAL);
                // An error or zero ends sending early; FSent is still set below, so WaitAllSent
                // cannot hang.
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            std::unique_lock lock(FLock);
            FSent = true;
            FDone.notify_all();
            // The connection stays open and silent until FClosing is set; that silence is the
            // stall.
            FDone.wait(lock, [this] { return FClosing; });
            ::close(client);
        });
    }
    ~TStallingServer() {
        {
            std::lock_guard lock(FLock);
            // FClosing is set under FLock so the thread's wait predicate sees it when woken.
            FClosing = true;
        }
        FDone.notify_all();
        if (FListen >= 0)
            ::shutdown(FListen, SHUT_RDWR);
        // FThread is not joinable when set-up failed before the thread was started.
        if (FThread.joinable())
            FThread.join();
        // The listener is closed only after the join, so the thread never uses a closed
        // descriptor.
        if (FListen >= 0)
            ::close(FListen);
    }
    // FPort is 0 here if set-up failed.
    std::string URL() const { return "tcp://127.0.0.1:" + std::to_string(FPort); }
    // Returns once every byte the server serves has gone out.
    void WaitAllSent() {
        std::unique_lock lock(FLock);
        FDone.wait(lock, [this] { return FSent; });
    }
    bool Listening() const { return FPort != 0; }

private:
    std::vector<char> FData;
    int FListen = -1;
    int FPort = 0;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FDone; // FLock: all sent, closing
    bool FSent = false;            // FLock
    bool FClosing = false;         // FLock
};

TEST_F(TranscodeLoopTest, AStopEndsARunBlockedInARead) {
    fixtures::TMediaSpec spec = fixtures::AviMpeg4Mp3();
    spec.Format = "mpegts";
    spec.Seconds = 6;
    const std::string source = Out.File("stream.ts");
    fixtures::WriteMedia(source, spec);
    // Half the file, roughly 3 s of the 6 s, is served before the stall.
    TStallingServer server(source, static_cast<size_t>(fixtures::FileSize(source) / 2));
    ASSERT_TRUE(server.Listening());

    TTestJob job;
    std::atomic<int64_t> reached{0};
    ASSERT_TRUE(job.Input(server.URL())) << job.InputError;
    const std::string out = Out.File("stalled.mkv");
    ASSERT_EQ(job.Output(out, {{"vcodec", "mpeg4"}}), 1);
    job.SetReportInterval(0);
    job.OnProgress = [&](TCustomFFmpeg*, int32_t, int32_t, int32_t, float, float, int64_t, int64_t ACurrent,
                         int64_t) { reached = ACurrent; };
    ASSERT_TRUE(job.StartConvert(true, tpNormal));
    // The read gives up by itself only long after the wait below: the stop must end it. (A
    // read that never gave up would leave a failing test hanging in the job's destructor.)
    job.SetReadTimeout(60000);
    // The first half converts; then the read waits for data that never comes.
    ASSERT_TRUE(WaitProcessingMessages([&] { return reached > 2000000; }, 30000));
    // Waiting for the server's last byte means the run, if still converting, is now waiting in a
    // read.
    server.WaitAllSent();
    EXPECT_TRUE(job.Converting());
    // Stop(false) does not wait; the next line polls for Terminated instead.
    job.Stop(false);
    ASSERT_TRUE(WaitProcessingMessages([&] { return job.Terminated(); }, 30000)) << "the stop ends the read";
    // This second stop follows the already-terminated run before the file is read back.
    job.Stop(true);
    EXPECT_FALSE(job.Finished());
    EXPECT_FALSE(job.FatalException()) << job.FatalMessage();
    const TFileFacts facts = ReadBack(out);
    ASSERT_EQ(facts.Count(AVMEDIA_TYPE_VIDEO), 1);
    // About 3 s is expected, half of the 6 s source.
    EXPECT_NEAR(facts.Seconds, 3.0, 1.0);
}

TEST_F(TranscodeLoopTest, AWriteErrorIsAFailure) {
    // Writes to /dev/full fail with ENOSPC; the test is skipped where the device is absent.
    if (!std::ifstream("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TTestJob job;
    ASSERT_TRUE(job.Input(Path("clip.avi")));
    // "f" names the container, since the path's name gives none to infer it from.
    ASSERT_EQ(job.Output("/dev/full", {{"f", "avi"}}), 1) << job.LastErrMsg();
    job.Run();
    EXPECT_TRUE(job.FatalException());
    EXPECT_FALSE(job.Finished());
    // The failure message carries the system's error text for ENOSPC.
    EXPECT_NE(job.FatalMessage().find("No space left on device"), std::string::npos) << job.FatalMessage();
}

TEST_F(TranscodeLoopTest, AnOutputWithNothingInItFailsAndIsRemoved) {
    TTestJob job;
    ASSERT_TRUE(job.Input(Path("clip.avi")));
    const std::string out = Out.File("empty.avi");
    // t=0 lets no packet into the output.
    ASSERT_EQ(job.Output(out, {{"t", "0"}}), 1);
    job.Run();
    EXPECT_TRUE(job.FatalException());
    EXPECT_NE(job.FatalMessage().find("nothing was written"), std::string::npos) << job.FatalMessage();
    EXPECT_FALSE(job.Finished());
    // The failed output is removed rather than left empty.
    EXPECT_FALSE(FileExists(out));
}

TEST_F(TranscodeLoopTest, ACorruptStretchIsSkipped) {
    fixtures::TMediaSpec spec = fixtures::AviMpeg4Mp3();
    spec.Seconds = 4;
    const std::string in = Out.File("corrupt.avi");
    fixtures::WriteMedia(in, spec);
    {
        // Opening for both reading and writing overwrites bytes in place without truncating the
        // file.
        std::fstream f(in, std::ios::in | std::ios::out | std::ios::binary);
        const long size = fixtures::FileSize(in);
        // The overwrite starts at the middle of the 4 s file.
        f.seekp(size / 2);
        const std::string garbage(4096, '\x5a');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    TTestJob job;
    ASSERT_TRUE(job.Input(in));
    const std::string out = Out.File("repaired.mkv");
    ASSERT_EQ(job.Output(out, {{"vcodec", "mpeg4"}}), 1);
    job.Run();
    EXPECT_FALSE(job.FatalException()) << job.FatalMessage();
    EXPECT_TRUE(job.Finished());
    const TFileFacts facts = ReadBack(out);
    ASSERT_EQ(facts.Count(AVMEDIA_TYPE_VIDEO), 1);
    // The length stays within 0.5 s of 4 s, so the skipped stretch costs little.
    EXPECT_NEAR(facts.Seconds, 4.0, 0.5);
}

TEST_F(TranscodeLoopTest, SubtitlesAreDecodedAndEncodedAgain) {
    const std::string srt = Out.File("cues.srt");
    fixtures::WriteTextFile(srt, "1\n00:00:00,200 --> 00:00:00,800\nFirst\n\n"
                                 "2\n00:00:01,000 --> 00:00:01,500\nSecond\n\n");
    // "" re-encodes to srt and "copy" copies; both are expected to come out as subrip.
    for (const char* codec : {"", "copy"}) {
        TTestJob job;
        ASSERT_TRUE(job.Input(Path("clip.avi")));
        ASSERT_TRUE(job.Input(srt));
        const std::string out = Out.File("subtitled.mkv");
        TOptionList options = {{"vcodec", "mpeg4"}};
        // An empty codec string falls to the else branch.
        if (*codec)
            options.emplace_back("scodec", codec);
        else
            options.emplace_back("scodec", "srt");
        ASSERT_EQ(job.Output(out, options), 1) << job.LastErrMsg();
        job.Run();
        ASSERT_FALSE(job.FatalException()) << codec << ": " << job.FatalMessage();
        const TFileFacts facts = ReadBack(out);
        const TStreamFacts* sub = facts.First(AVMEDIA_TYPE_SUBTITLE);
        ASSERT_TRUE(sub) << codec;
        EXPECT_EQ(sub->Codec, "subrip");
        // One packet is expected per cue in the source: 2.
        EXPECT_EQ(sub->Packets, 2) << codec;
    }
}

} // namespace
