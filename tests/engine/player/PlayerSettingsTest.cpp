// The player's settings that act when a file is opened: the decoder's skipping and error
// settings, the audio and video driver choices, and a deinterlacer that cannot take the
// pictures.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "PlayerHarness.h"

using namespace vx;
using namespace vx::fixtures;
using namespace vx::playertest;

namespace {

// The first pictures a playback queues: their times and luma planes.
struct TQueued {
    std::vector<int64_t> Times;
    std::vector<std::vector<uint8_t>> Lumas;
};

class PlayerSettingsTest : public TPlayerHarness {
protected:
    static void SetUpTestSuite() {
        WriteMedia(Media("clip.mp4"), KeyFrameEverySecondClip());
        // Noise: coded coarsely enough that the loop filter smooths the block edges.
        TMediaSpec noisy = Mp4H264Aac();
        noisy.Videos[0].Noise = true;
        noisy.Videos[0].LoopFilter = true;
        WriteMedia(Media("noise.mp4"), noisy);
        // Two lines: too few for the deinterlacer, enough to show.
        WriteMedia(Media("flat.avi"), {"avi", {{"mpeg4", 64, 2}}, {}, 1.0});
    }
    static void TearDownTestSuite() { FreeDir(); }

    // Opens AFile paused (two pictures are queued, then the playback pauses) and returns
    // those pictures.
    TQueued FirstPictures(const std::string& AFile) {
        TQueued queued;
        std::mutex lock;
        FPlayer->SetFrameHook(true);
        FPlayer->OnFrameHook = [&](TCustomPlayer*, TPicture* APicture, int, int AWidth, int AHeight,
                                   int64_t APTS) {
            std::vector<uint8_t> luma;
            for (int y = 0; y < AHeight; ++y) {
                const uint8_t* row = APicture->Data[0] + static_cast<ptrdiff_t>(y) * APicture->Linesize[0];
                luma.insert(luma.end(), row, row + AWidth);
            }
            std::lock_guard guard(lock);
            queued.Times.push_back(APTS);
            queued.Lumas.push_back(std::move(luma));
        };
        ClearStates();
        EXPECT_TRUE(FPlayer->Open(Name(AFile), 0, true)) << FPlayer->LastErrMsg();
        EXPECT_TRUE(WaitForState(psPause, 20000)) << AFile;
        FPlayer->Stop(true);
        FPlayer->OnFrameHook = nullptr;
        std::lock_guard guard(lock);
        return queued;
    }
};

// Overwrites the second half of the packet of video picture AIndex with ones, as a damaged
// disk or transfer may leave it.
void DamagePicture(const std::string& APath, int AIndex) {
    AVFormatContext* ic = nullptr;
    ASSERT_GE(ff::avformat_open_input(&ic, APath.c_str(), nullptr, nullptr), 0);
    TPacketPtr packet(ff::av_packet_alloc());
    int64_t pos = -1;
    int size = 0;
    for (int seen = 0; pos < 0 && ff::av_read_frame(ic, packet.get()) >= 0;) {
        if (ic->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            seen++ == AIndex) {
            pos = packet->pos;
            size = packet->size;
        }
        ff::av_packet_unref(packet.get());
    }
    ff::avformat_close_input(&ic);
    ASSERT_GE(pos, 0);
    std::FILE* file = std::fopen(APath.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> ones(size - size / 2, 0xFF);
    std::fseek(file, static_cast<long>(pos + size / 2), SEEK_SET);
    std::fwrite(ones.data(), 1, ones.size(), file);
    std::fclose(file);
}

size_t DifferentSamples(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    if (A.size() != B.size())
        return std::max(A.size(), B.size());
    size_t count = 0;
    for (size_t i = 0; i < A.size(); ++i)
        count += A[i] != B[i];
    return count;
}

// Each setting against a playback of the same file without it: skipping all but key
// pictures queues the key pictures one second apart; skipping the loop filter changes what
// the first picture looks like; the strictest error recognition decodes a damaged picture
// another way than the default.
TEST_F(PlayerSettingsTest, DecoderSettingsReachTheDecoder) {
    struct TCase {
        const char* Name;
        const char* File;
        std::function<void(TCustomPlayer&)> Set;
        std::function<void(const TQueued& AWith, const TQueued& AWithout)> Check;
    };
    const TCase cases[] = {
        {"skip_frame nokey", "clip.mp4",
         [](TCustomPlayer& APlayer) { APlayer.set_skip_frame(AVDISCARD_NONKEY); },
         [](const TQueued& AWith, const TQueued& AWithout) {
             EXPECT_EQ(AWithout.Times.at(1), 40000);
             EXPECT_EQ(AWith.Times.at(0), 0);
             EXPECT_EQ(AWith.Times.at(1), 1000000);
         }},
        {"skip_loop_filter all", "noise.mp4",
         [](TCustomPlayer& APlayer) { APlayer.set_skip_loop_filter(AVDISCARD_ALL); },
         [](const TQueued& AWith, const TQueued& AWithout) {
             EXPECT_GT(DifferentSamples(AWith.Lumas.at(0), AWithout.Lumas.at(0)), 0u);
         }},
        {"error_recognition explode", "damaged.avi",
         [](TCustomPlayer& APlayer) { APlayer.set_error_recognition(5); },
         [](const TQueued& AWith, const TQueued& AWithout) {
             // Other pictures come first, or they look otherwise.
             EXPECT_TRUE(AWith.Times.at(1) != AWithout.Times.at(1) ||
                         DifferentSamples(AWith.Lumas.at(1), AWithout.Lumas.at(1)) > 0);
         }},
    };
    WriteMedia(Media("damaged.avi"), AviMpeg4Mp3());
    DamagePicture(Media("damaged.avi"), 1);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TQueued without = FirstPictures(c.File);
        // Decoding is exact: the same file gives the same pictures again.
        const TQueued again = FirstPictures(c.File);
        ASSERT_GE(without.Lumas.size(), 2u);
        ASSERT_GE(again.Lumas.size(), 2u);
        EXPECT_EQ(again.Times[0], without.Times[0]);
        EXPECT_EQ(again.Times[1], without.Times[1]);
        EXPECT_EQ(DifferentSamples(again.Lumas[0], without.Lumas[0]), 0u);
        EXPECT_EQ(DifferentSamples(again.Lumas[1], without.Lumas[1]), 0u);
        c.Set(*FPlayer);
        const TQueued with = FirstPictures(c.File);
        ASSERT_GE(with.Lumas.size(), 2u);
        c.Check(with, without);
        FPlayer->set_skip_frame(0);
        FPlayer->set_skip_loop_filter(0);
        FPlayer->set_error_recognition(1);
    }
}

// A driver chosen through the properties wins over SDL_AUDIODRIVER and SDL_VIDEODRIVER
// (the disk and dummy drivers of the tests); the default leaves the environment's.
TEST_F(PlayerSettingsTest, DriverChoicesWinOverTheEnvironment) {
    const std::string environmentVideo = std::getenv("SDL_VIDEODRIVER");
    struct TCase {
        TAudioDriver Audio;
        TVideoDriver Video;
        std::string AudioName, VideoName;
    };
    for (const TCase& c : {TCase{adDefault, vdDefault, "disk", environmentVideo},
                           TCase{adWaveOut, vdDefault, "alsa", environmentVideo},
                           TCase{adDefault, vdDirectDraw, "disk", "x11"}}) {
        SCOPED_TRACE(c.AudioName + " " + c.VideoName);
        FPlayer->SetAudioDriver(c.Audio);
        FPlayer->SetVideoDriver(c.Video);
        bool opened = false;
        {
            TLogLines log;
            ClearStates();
            opened = FPlayer->Open(Name("clip.mp4"), 0, true);
            if (opened) {
                EXPECT_TRUE(WaitForState(psPause, 20000));
                EXPECT_TRUE(log.Has("using audio driver: " + c.AudioName));
                EXPECT_TRUE(log.Has("using video driver: " + c.VideoName));
            }
            FPlayer->Stop(true);
        }
        if (!opened) {
            // Only a chosen driver this machine lacks may fail to start, and SDL's reason
            // names it.
            ASSERT_TRUE(c.Audio != adDefault || c.Video != vdDefault) << FPlayer->LastErrMsg();
            const std::string chosen = c.Video != vdDefault ? c.VideoName : c.AudioName;
            EXPECT_NE(FPlayer->LastErrMsg().find(chosen), std::string::npos) << FPlayer->LastErrMsg();
        }
    }
    FPlayer->SetAudioDriver(adDefault);
    FPlayer->SetVideoDriver(vdDefault);
}

// Pictures the deinterlacer cannot take still come, all through the file, without it;
// the failure is told once.
TEST_F(PlayerSettingsTest, ADeinterlacerThatFailsIsTurnedOffForTheRestOfTheFile) {
    TLogLines log;
    std::atomic<int> pictures{0};
    FPlayer->SetFrameHook(true);
    FPlayer->OnFrameHook = [&](TCustomPlayer*, TPicture*, int, int AWidth, int AHeight, int64_t) {
        pictures += AWidth == 64 && AHeight == 2;
    };
    FPlayer->SetDeinterlace(true);
    ASSERT_TRUE(FPlayer->Open(Name("flat.avi"), 0)) << FPlayer->LastErrMsg();
    EXPECT_TRUE(WaitForState(psEnd, 20000));
    FPlayer->Stop(true);
    EXPECT_EQ(pictures, 25);
    EXPECT_EQ(log.Count("deinterlacing failed."), 1);
    EXPECT_TRUE(FPlayer->Deinterlace()); // the setting stays for the next file
}

} // namespace
