// The video path driven picture by picture: frame-rate conversion, frame limits, stop,
// scaling after a size change, the filter graph, deinterlacing, the frame hooks, forced
// key frames and the statistics file; outputs are checked by reading them back.
#include <cstring>
#include <fstream>
#include <regex>

#include "PathsTestSupport.h"

namespace vx::test {
namespace {

// Timestamps handed to the input stream count in millionths of a second, so at 25 fps picture k
// sits at k * 40000.
constexpr int64_t Second = 1000000;

// Sets the geometry the decoder context reports. The size-change test starts it at 640x480 so that
// a later 320x240 picture is logged as a change from this size.
void SetVideoDecoder(TAVInputStream& AIst, int AWidth, int AHeight,
                     AVPixelFormat AFormat = AV_PIX_FMT_YUV420P) {
    AIst.dec_ctx->width = AWidth;
    AIst.dec_ctx->height = AHeight;
    AIst.dec_ctx->pix_fmt = AFormat;
}

// Rows are stepped by linesize rather than width, because a plane's rows may be padded.
uint8_t LumaAt(const AVFrame* AFrame, int AX, int AY) {
    return AFrame->data[0][AY * AFrame->linesize[0] + AX];
}

// Feeds pictures whose luma is 10 × their index, timed at AInputRate, and records the
// index of every picture the encoder receives.
struct TSequence {
    // Input index of each encoded picture, read back from its luma. A duplicated picture shows up
    // as a repeated index, such as {2, 2, 3, 3}.
    std::vector<int> Encoded;
    // Timestamps the output hook reports, in the same microsecond units. Picture 9 at 25 fps gives
    // 360000.
    std::vector<int64_t> HookPts;

    // Installs the job's output hook, replacing any hook set before. It must be attached before
    // feeding, or the first pictures are not recorded.
    void Attach(TPathJob& AJob) {
        AJob.OnFrameOutputHook = [this](TCustomFFmpeg*, TPicture* APicture, int32_t, int32_t, int32_t,
                                        int32_t, int64_t APTS) {
            // Feed makes flat pictures with luma k * 10, so the first sample divided by 10 is k.
            // This stays exact only while k * 10 fits a byte, which holds for the at most 20
            // indices the users of this struct feed.
            Encoded.push_back(APicture->Data[0][0] / 10);
            HookPts.push_back(APTS);
        };
    }
};

// Calls pre_process_video_frame and then process_video_frame for each picture, the same order
// every test here uses. The timestamp is AOffset + round(k * Second / AInputRate). For example, k
// = 10 at 25 fps with AOffset = Second gives 1000000 + 400000 = 1400000.
void Feed(TPathJob& AJob, TAVInputStream& AIst, TAVOutputStream& AOst, int AFirst, int ACount,
          double AInputRate, int64_t AOffset = 0) {
    for (int k = AFirst; k < AFirst + ACount; ++k) {
        // The division is done in double, and llround brings it back to a whole microsecond for
        // rates that do not divide a second evenly.
        AIst.pts = AOffset + std::llround(k * Second / AInputRate);
        TFramePtr picture = FlatPicture(64, 48, static_cast<uint8_t>(k * 10));
        AJob.pre_process_video_frame(AIst, picture.get());
        AJob.process_video_frame(AJob.Output(), AOst, AIst, picture.get());
    }
}

// Feeds ACount pictures of a slowly moving texture at 25 fps, the kind of content an
// encoder predicts from the picture before.
void FeedMoving(TPathJob& AJob, TAVInputStream& AIst, TAVOutputStream& AOst, int ACount) {
    // The texture moves by 2 per picture. The key-frame and statistics tests rely on this to get
    // predicted pictures between key frames.
    for (int k = 0; k < ACount; ++k) {
        AIst.pts = k * Second / 25;
        TFramePtr picture =
            MakePicture(64, 48, [k](int x, int y) { return uint8_t((x * 3 + y * 2 + k * 2) & 0xff); });
        AJob.pre_process_video_frame(AIst, picture.get());
        AJob.process_video_frame(AJob.Output(), AOst, AIst, picture.get());
    }
}

using VideoPathTest = TPathsTest;

// 25 fps pictures into other rates, with the default sync method: a container without
// variable-frame-rate support (AVI) keeps a constant rate by dropping and duplicating,
// one with it (Matroska) only drops what comes too early.
struct TVsyncCase {
    const char* Name;
    const char* Format;
    AVRational OutputRate;
    // Only this many leading entries of the encoded indices are compared; the rest are only
    // counted.
    std::vector<int> Prefix; // first pictures encoded, by input index
    // Encoded plus Drops, minus Dups, equals the 20 pictures fed. For example, half rate gives 11
    // + 9 = 20, and double-rate AVI gives 20 + 18 = 38 encoded.
    int Encoded, Dups, Drops;
};

class VsyncTest : public TPathsTest, public ::testing::WithParamInterface<TVsyncCase> {};

TEST_P(VsyncTest, DropsAndDuplicates) {
    const TVsyncCase& c = GetParam();
    // Captures at verbose level and sets verbose to 3, because the drop and dup lines are only
    // written when verbosity is above two.
    TLogCapture log(llVerbose);
    TPathJob job;
    job.Flags().verbose = 3;
    job.CreateOutput(Dir.File("vsync.out"), c.Format);
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 64, 48);
    TAVOutputStream& ost = job.AddVideoOutput(ist, "mpeg4", 64, 48, c.OutputRate);
    TSequence seq;
    seq.Attach(job);
    job.Start();
    Feed(job, ist, ost, 0, 20, 25);
    job.Finish();

    ASSERT_GE(seq.Encoded.size(), c.Prefix.size());
    // The order of the kept indices shows which pictures were dropped or repeated, not just how
    // many.
    EXPECT_EQ(std::vector<int>(seq.Encoded.begin(), seq.Encoded.begin() + c.Prefix.size()), c.Prefix);
    EXPECT_EQ(int(seq.Encoded.size()), c.Encoded);
    EXPECT_EQ(ost.frame_number, c.Encoded);
    EXPECT_EQ(job.Fnb_frames_dup, c.Dups);
    EXPECT_EQ(job.Fnb_frames_drop, c.Drops);
    // Each drop and each duplicate is expected to produce exactly one log line, so the counters
    // and the log agree.
    EXPECT_EQ(log.Count("*** drop!"), c.Drops);
    EXPECT_EQ(log.Count("*** 1 dup!"), c.Dups);
    // Reading the file back confirms the container holds as many frames as the hook saw.
    EXPECT_EQ(ReadBack(job.Output().file_name, AVMEDIA_TYPE_VIDEO).Frames, c.Encoded);
}

// At half rate both containers keep 11 pictures and drop 9, but they keep different ones: AVI
// keeps {0, 1, 2, 4, 6, 8}, Matroska {0, 1, 3, 5, 7}. At double rate only AVI duplicates.
INSTANTIATE_TEST_SUITE_P(
    Cases, VsyncTest,
    ::testing::Values(TVsyncCase{"HalfRateConstant", "avi", {25, 2}, {0, 1, 2, 4, 6, 8}, 11, 0, 9},
                      TVsyncCase{"DoubleRateConstant", "avi", {50, 1}, {0, 1, 2, 2, 3, 3, 4, 4}, 38, 18, 0},
                      TVsyncCase{"HalfRateVariable", "matroska", {25, 2}, {0, 1, 3, 5, 7}, 11, 0, 9},
                      TVsyncCase{"DoubleRateVariable", "matroska", {50, 1}, {0, 1, 2, 3, 4, 5}, 20, 0, 0}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Same conversion as HalfRateConstant, but with the default verbosity: nine pictures are still
// dropped, yet even a debug-level capture sees no drop lines.
TEST_F(VideoPathTest, DropAndDupLinesNeedVerbosityAboveTwo) {
    TLogCapture log(llDebug);
    TPathJob job;
    job.CreateOutput(Dir.File("quiet.avi"), "avi");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 64, 48);
    TAVOutputStream& ost = job.AddVideoOutput(ist, "mpeg4", 64, 48, {25, 2});
    job.Start();
    Feed(job, ist, ost, 0, 20, 25);
    job.Finish();
    EXPECT_EQ(job.Fnb_frames_drop, 9);
    EXPECT_EQ(log.Count("*** drop!"), 0);
}

// A jump of one second in the input timestamps: passed on as it is without sync; at a
// constant rate the picture after the jump fills the 25 empty slots (24 duplicates).
class PassthroughTest : public TPathsTest, public ::testing::WithParamInterface<int> {};

// Method 0 passes timestamps through; method 1 fills the gap.
TEST_P(PassthroughTest, TimestampJump) {
    const int method = GetParam();
    TPathJob job;
    job.Flags().video_sync_method = method;
    job.CreateOutput(Dir.File("jump.mkv"), "matroska");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 64, 48);
    TAVOutputStream& ost = job.AddVideoOutput(ist, "mpeg4", 64, 48, {25, 1});
    TSequence seq;
    seq.Attach(job);
    job.Start();
    Feed(job, ist, ost, 0, 10, 25);
    // The offset puts picture 10 at 1400000, which is 1040000 after picture 9, that is, 26 slots
    // of 40000.
    Feed(job, ist, ost, 10, 10, 25, Second);
    job.Finish();
    if (method == 0) {
        EXPECT_EQ(job.Fnb_frames_dup, 0);
        ASSERT_EQ(seq.HookPts.size(), 20u);
        EXPECT_EQ(seq.HookPts[9], 360000);
        EXPECT_EQ(seq.HookPts[10], 1400000) << "the timestamps follow the input";
    } else {
        EXPECT_EQ(job.Fnb_frames_dup, 24);
        // The 20 pictures fed plus 24 duplicates give 44.
        EXPECT_EQ(seq.HookPts.size(), 44u);
    }
    EXPECT_EQ(job.Fnb_frames_drop, 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, PassthroughTest, ::testing::Values(0, 1));

TEST_F(VideoPathTest, MaxFramesStopsEncodingEvenWhenDuplicatesAreDue) {
    const std::string path = Dir.File("max.avi");
    TPathJob job;
    job.Flags().max_frames[AVMEDIA_TYPE_VIDEO] = 100;
    job.CreateOutput(path, "avi");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 64, 48);
    TAVOutputStream& ost = job.AddVideoOutput(ist, "mpeg4", 64, 48, {50, 1});
    job.Start();
    // At 50 fps each 25 fps picture is encoded about twice, so far more than 100 frames are due.
    // The limit cuts encoding at exactly 100.
    Feed(job, ist, ost, 0, 80, 25); // 158 frames at 50 fps
    job.Finish();
    EXPECT_EQ(ost.frame_number, 100);
    EXPECT_EQ(ReadBack(path, AVMEDIA_TYPE_VIDEO).Frames, 100);
}

TEST_F(VideoPathTest, StopEndsARunOfDuplicates) {
    TPathJob job;
    job.CreateOutput(Dir.File("stop.avi"), "avi");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 64, 48);
    TAVOutputStream& ost = job.AddVideoOutput(ist, "mpeg4", 64, 48, {25, 1});
    job.OnFrameOutputHook = [&](TCustomFFmpeg* ASender, TPicture*, int32_t, int32_t AFrameNumber, int32_t,
                                int32_t, int64_t) {
        if (AFrameNumber == 10)
            ASender->Stop(false);
    };
    job.Start();
    Feed(job, ist, ost, 0, 1, 25);
    // Index 1000 at 25 fps is 40 s after picture 0, so 999 repeats of picture 0 would be due
    // without the stop.
    Feed(job, ist, ost, 1000, 1, 25); // 40 s later: 999 duplicates are due
    // Checked before Finish, so the count is the one the stop left, not what Finish adds.
    EXPECT_EQ(ost.frame_number, 10);
    job.Finish();
}

// A picture stamped an hour after the one before fills at most a minute, and the job keeps
// reporting its progress while it repeats the picture.
TEST_F(VideoPathTest, RepeatsOfOnePictureAreBoundedAndReported) {
    TPathJob job;
    job.CreateOutput(Dir.File("hour.avi"), "avi");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 64, 48);
    TAVOutputStream& ost = job.AddVideoOutput(ist, "mpeg4", 64, 48, {25, 1});
    int reports = 0;
    // An interval of zero lets progress reports go out while the picture is being repeated.
    job.SetReportInterval(0);
    job.OnProgress = [&](TCustomFFmpeg*, int32_t, int32_t, int32_t, float, float, int64_t, int64_t, int64_t) {
        ++reports;
    };
    job.Start();
    Feed(job, ist, ost, 0, 1, 25);
    // Index 90000 at 25 fps is 3600 s, an hour after the first picture.
    Feed(job, ist, ost, 90000, 1, 25); // an hour later
    // The first picture plus one minute of repeats at 25 fps: 1 + 1500 = 1501 frames.
    EXPECT_EQ(ost.frame_number, 1 + 60 * 25);
    EXPECT_GT(reports, 0);
    job.Finish();
}

TEST_F(VideoPathTest, SizeChangeIsLoggedOnceAndTheScalerFollows) {
    const std::string path = Dir.File("resize.mkv");
    TLogCapture log(llInfo);
    TPathJob job;
    job.CreateOutput(path, "matroska");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 640, 480);
    // The encoder is fixed at 160x120, so both input sizes must pass through a scaler.
    TAVOutputStream& ost = job.AddVideoOutput(ist, "ffv1", 160, 120, {25, 1});
    job.Start();
    int k = 0;
    for (int width : {640, 320})
        for (int i = 0; i < 5; ++i, ++k) {
            // Keeps a 4:3 shape: 640 gives 480 and 320 gives 240.
            const int height = width * 3 / 4;
            // Left half bright, right half dark, at either size.
            TFramePtr picture =
                MakePicture(width, height, [=](int x, int) { return x < width / 2 ? 200 : 50; });
            ist.pts = k * Second / 25;
            job.pre_process_video_frame(ist, picture.get());
            job.process_video_frame(job.Output(), ost, ist, picture.get());
        }
    job.Finish();

    // The change is logged once when it happens, not again for each of the four later pictures at
    // the new size.
    EXPECT_EQ(log.Count("frame changed"), 1);
    EXPECT_EQ(
        log.Count(
            "Input stream #0.0 frame changed from size:640x480 fmt:yuv420p to size:320x240 fmt:yuv420p"),
        1);
    const TReadBack back = ReadBack(path, AVMEDIA_TYPE_VIDEO);
    ASSERT_EQ(back.Frames, 10);
    for (const TFramePtr& picture : back.Pictures) {
        ASSERT_EQ(picture->width, 160);
        for (int y : {10, 60, 110})
            for (int x : {10, 60, 100, 150})
                EXPECT_NEAR(LumaAt(picture.get(), x, y), x < 80 ? 200 : 50, 2) << x << "," << y;
    }
}

// The filter graph: the encoder takes the graph's output size; a size asked for inserts
// a scaler, an aspect asked for sets the encoder's sample aspect ratio.
struct TGraphCase {
    const char* Name;
    const char* Text;
    // The source is 320x240 with its left half at 200 and its right half at 50, so LumaTopLeft
    // tells which half ended up on the left.
    int Width, Height; // encoder size asked for (the decoder's when not)
    // Zero means no frame aspect is asked for.
    float Aspect;
    int OutWidth, OutHeight;
    // {0, 1} is expected when no aspect is asked for.
    AVRational OutSar;
    uint8_t LumaTopLeft;
};

class FilterGraphTest : public TPathsTest, public ::testing::WithParamInterface<TGraphCase> {};

TEST_P(FilterGraphTest, EncoderTakesTheGraphsOutput) {
    const TGraphCase& c = GetParam();
    const std::string path = Dir.File("graph.mkv");
    TPathJob job;
    job.CreateOutput(path, "matroska");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 320, 240);
    // Starts at -1 so the assert below fails if the configure callback never ran.
    int configured = -1;
    TAVOutputStream& ost = job.AddVideoOutput(ist, "ffv1", c.Width, c.Height, {25, 1}, AV_PIX_FMT_YUV420P,
                                              [&](TAVOutputStream& AOst) {
                                                  AOst.avfilter = c.Text;
                                                  AOst.frame_aspect_ratio = c.Aspect;
                                                  configured = job.configure_video_filters(ist, AOst);
                                              });
    // The encoder's size and aspect are only meaningful once the graph has been configured.
    ASSERT_EQ(configured, 0) << job.FLastErrMsg;
    EXPECT_EQ(ost.enc_ctx->width, c.OutWidth);
    EXPECT_EQ(ost.enc_ctx->height, c.OutHeight);
    EXPECT_EQ(av_cmp_q(ost.enc_ctx->sample_aspect_ratio, c.OutSar), 0)
        << ost.enc_ctx->sample_aspect_ratio.num << "/" << ost.enc_ctx->sample_aspect_ratio.den;
    job.Start();
    for (int k = 0; k < 5; ++k) {
        TFramePtr picture = MakePicture(320, 240, [](int x, int) { return x < 160 ? 200 : 50; });
        ist.pts = k * Second / 25;
        job.pre_process_video_frame(ist, picture.get());
        job.process_video_frame(job.Output(), ost, ist, picture.get());
    }
    job.Finish();
    const TReadBack back = ReadBack(path, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(back.Frames, 5);
    EXPECT_EQ(back.Width, c.OutWidth);
    EXPECT_EQ(back.Height, c.OutHeight);
    EXPECT_NEAR(LumaAt(back.Pictures.at(0).get(), 4, 4), c.LumaTopLeft, 2);
}

// The outputs show that the scaler to the asked size runs before the filter text: stacking two
// 160x120 pictures vertically gives 160x240, and turning by 90 gives 120x160. In the Aspect case,
// a 16/9 frame aspect on 160x120 pictures needs a sample aspect of (16/9) / (160/120) = 4/3.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterGraphTest,
    ::testing::Values(
        TGraphCase{"Crop", "crop=iw/2:ih:iw/2:0", 320, 240, 0, 160, 240, {0, 1}, 50},
        TGraphCase{"Flip", "hflip", 320, 240, 0, 320, 240, {0, 1}, 50},
        TGraphCase{"ScaleAskedFor", "", 160, 120, 0, 160, 120, {0, 1}, 200},
        TGraphCase{"ScaleAndText", "vflip", 160, 120, 0, 160, 120, {0, 1}, 200},
        TGraphCase{"ScaleAndLabelledText", "[in]vflip[out]", 160, 120, 0, 160, 120, {0, 1}, 200},
        TGraphCase{
            "ScaleAndLibraryGraph", "[in]split[a][b];[a][b]vstack[out]", 160, 120, 0, 160, 240, {0, 1}, 200},
        TGraphCase{"ScaleAndEngineFilter", "[in]rotate=90[out]", 160, 120, 0, 120, 160, {0, 1}, 200},
        TGraphCase{"Aspect", "", 160, 120, 16.0f / 9, 160, 120, {4, 3}, 200}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(VideoPathTest, BadFilterTextFailsTheGraphWithAReason) {
    TPathJob job;
    job.CreateOutput(Dir.File("bad.mkv"), "matroska");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 320, 240);
    // Starts at 0 so that only a negative return from configure_video_filters passes.
    int configured = 0;
    job.AddVideoOutput(ist, "ffv1", 320, 240, {25, 1}, AV_PIX_FMT_YUV420P, [&](TAVOutputStream& AOst) {
        AOst.avfilter = "nosuchfilter=3";
        configured = job.configure_video_filters(ist, AOst);
    });
    EXPECT_LT(configured, 0);
    EXPECT_NE(job.FLastErrMsg.find("nosuchfilter"), std::string::npos) << job.FLastErrMsg;
}

TEST_F(VideoPathTest, DeinterlacingGivesEachPictureBackAtOnceWithoutCombing) {
    TPathJob job;
    // No output is created. Only pre_process_video_frame runs, and the picture is checked in place
    // after it.
    job.Flags().do_deinterlace = true;
    TAVInputStream& ist = job.AddInput();
    for (int k = 0; k < 4; ++k) {
        // Moving interlaced content: the two fields swap brightness from one picture to
        // the next, so weaving them shows combs.
        const uint8_t even = k % 2 ? 40 : 200, odd = k % 2 ? 200 : 40;
        TFramePtr picture = MakePicture(64, 48, [=](int, int y) { return y % 2 ? odd : even; });
        // Kept apart from ist.pts so the check below shows it is the picture's own timestamp that
        // survives.
        picture->pts = 1000 + k;
        // av_frame_clone makes a new reference to the same buffers, so decoderView would see any
        // write made to them in place.
        TFramePtr decoderView(ff::av_frame_clone(picture.get()));
        ist.pts = k * Second / 25;
        job.pre_process_video_frame(ist, picture.get());
        EXPECT_EQ(ist.frame_number, k + 1);
        EXPECT_EQ(picture->pts, 1000 + k) << "the picture keeps its timing";
        EXPECT_EQ(picture->width, 64);
        EXPECT_EQ(picture->format, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(LumaAt(decoderView.get(), 32, 1), odd) << "the decoder's picture is not written";
        // The result is this picture's kept field, not the previous picture, from the first
        // picture on.
        int worst = 0;
        // Rows next to each other differ by 160 when the fields are woven. A difference under 20
        // shows one field was used throughout.
        for (int y = 4; y < 43; ++y)
            worst =
                std::max(worst, std::abs(LumaAt(picture.get(), 32, y) - LumaAt(picture.get(), 32, y + 1)));
        EXPECT_LT(worst, 20) << "picture " << k;
        // A luma near the odd rows' value shows which field was kept, even for the first picture.
        EXPECT_NEAR(LumaAt(picture.get(), 32, 20), odd, 10) << "picture " << k;
    }
}

TEST_F(VideoPathTest, FrameHooksChangeTheirOwnCopyOfThePicture) {
    const std::string path = Dir.File("hooks.mkv");
    TPathJob job;
    job.CreateOutput(path, "matroska");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 64, 48);
    TAVOutputStream& ost = job.AddVideoOutput(ist, "ffv1", 32, 24, {25, 1});
    std::vector<int> inputFrames, outputFrames;
    job.OnFrameInputHook = [&](TCustomFFmpeg*, TPicture* APicture, int32_t APixFmt, int32_t AFrameNumber,
                               int32_t AWidth, int32_t AHeight, int64_t APTS) {
        inputFrames.push_back(AFrameNumber);
        EXPECT_EQ(APixFmt, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(AWidth, 64);
        EXPECT_EQ(AHeight, 48);
        EXPECT_EQ(APTS, ist.pts);
        // The input hook writes 100 over its picture's luma. The later checks show this reaches
        // the encoder but not the decoder's buffers.
        for (int y = 0; y < AHeight; ++y)
            std::memset(APicture->Data[0] + y * APicture->Linesize[0], 100, AWidth);
    };
    job.OnFrameOutputHook = [&](TCustomFFmpeg*, TPicture* APicture, int32_t APixFmt, int32_t AFrameNumber,
                                int32_t AWidth, int32_t AHeight, int64_t APTS) {
        outputFrames.push_back(AFrameNumber);
        EXPECT_EQ(APixFmt, AV_PIX_FMT_YUV420P);
        // The output hook sees the picture after scaling, at 32x24 rather than the decoder's
        // 64x48.
        EXPECT_EQ(AWidth, 32);
        EXPECT_EQ(AHeight, 24);
        // Frame numbers start at 1, so frame n carries (n - 1) * 40000.
        EXPECT_EQ(APTS, (AFrameNumber - 1) * Second / 25);
        EXPECT_EQ(APicture->Data[0][0], 100) << "the input hook's change reaches the encoder";
        // Only the first sample is changed, so the file read back shows both hooks' writes: 7 at
        // (0, 0) and 100 elsewhere.
        APicture->Data[0][0] = 7;
    };
    job.Start();
    for (int k = 0; k < 3; ++k) {
        TFramePtr picture = FlatPicture(64, 48, 30);
        TFramePtr decoderView(ff::av_frame_clone(picture.get()));
        ist.pts = k * Second / 25;
        job.pre_process_video_frame(ist, picture.get());
        job.process_video_frame(job.Output(), ost, ist, picture.get());
        // The decoder's view still holds 30, so the hooks worked on copies.
        EXPECT_EQ(LumaAt(decoderView.get(), 0, 0), 30);
    }
    job.Finish();
    EXPECT_EQ(inputFrames, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(outputFrames, (std::vector<int>{1, 2, 3}));
    const TReadBack back = ReadBack(path, AVMEDIA_TYPE_VIDEO);
    ASSERT_EQ(back.Frames, 3);
    EXPECT_EQ(LumaAt(back.Pictures[2].get(), 0, 0), 7);
    EXPECT_EQ(LumaAt(back.Pictures[2].get(), 10, 10), 100);
}

TEST_F(VideoPathTest, ForcedKeyFramesComeWhereAsked) {
    const std::string path = Dir.File("keys.avi");
    TPathJob job;
    job.CreateOutput(path, "avi");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 64, 48);
    TAVOutputStream& ost = job.AddVideoOutput(ist, "mpeg4", 64, 48, {25, 1});
    // The expected key frames at 10 and 30 show these values line up with picture indices here.
    // Picture 0 is also a key frame.
    ost.forced_kf_pts = {10, 30};
    job.Start();
    FeedMoving(job, ist, ost, 40);
    job.Finish();
    const TReadBack back = ReadBack(path, AVMEDIA_TYPE_VIDEO);
    // One packet per picture fed, with a key flag for each.
    ASSERT_EQ(back.KeyPackets.size(), 40u);
    std::vector<int> keys;
    for (size_t i = 0; i < back.KeyPackets.size(); ++i)
        if (back.KeyPackets[i])
            keys.push_back(static_cast<int>(i));
    EXPECT_EQ(keys, (std::vector<int>{0, 10, 30}));
}

TEST_F(VideoPathTest, StatisticsFileHasALinePerWrittenFrame) {
    const std::string stats = Dir.File("vstats.txt");
    TPathJob job;
    job.Flags().vstats_filename = stats;
    job.CreateOutput(Dir.File("stats.avi"), "avi");
    TAVInputStream& ist = job.AddInput();
    SetVideoDecoder(ist, 64, 48);
    TAVOutputStream& ost =
        job.AddVideoOutput(ist, "mpeg4", 64, 48, {25, 1}, AV_PIX_FMT_YUV420P,
                           [](TAVOutputStream& AOst) { AOst.enc_ctx->flags |= AV_CODEC_FLAG_PSNR; });
    job.Start();
    FeedMoving(job, ist, ost, 10);
    job.Finish();
    // Releases the job's statistics stream so its lines are in the file before it is read.
    job.Fvstats_file.reset();

    std::ifstream in(stats);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u);
    const std::regex shape(R"(frame= +\d+ q= +\d+\.\d PSNR= +\d+\.\d\d f_size= +\d+ s_size= +\d+kB )"
                           R"(time= \d+\.\d{3} br= +\d+\.\dkbits/s avg_br= +\d+\.\dkbits/s type= [IP])");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
    // rfind at position 0 tests that the line starts with this text; the frame number is
    // right-aligned in six characters.
    EXPECT_EQ(lines[0].rfind("frame=     1 ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("type= I"), std::string::npos);
    // The first frame is intra-coded; the moving texture lets the second be predicted.
    EXPECT_NE(lines[1].find("type= P"), std::string::npos);
}

} // namespace
} // namespace vx::test
