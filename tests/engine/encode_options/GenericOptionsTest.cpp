// The generic option store on its own: what it accepts, where it keeps it, and how it
// reaches the real codec and format contexts.
#include "OptionsTestSupport.h"

using namespace vx;
using namespace vx::test;

namespace {

// Tests the generic option store (TFFOptions) apart from any encoder run. `set_generic_option`
// checks a name and value, records both in call order, and writes the value into the matching
// per-kind codec prototype, the format prototype or the scaler context. Names that only a specific
// codec or muxer knows are parked in `video_opts` or `format_opts` until `apply_generic_options`
// meets a context that has them. Each test gets a fresh store and log recorder from its own
// fixture object, while the libraries are loaded once for the whole suite. A refusal sets
// `LastFailure` and logs one error, and `reset_generic_options` clears everything recorded except
// `LastFailure`.
class GenericOptionsTest : public ::testing::Test {
protected:
    // gtest calls this once before the first test object of the suite is built, so the store's
    // prototypes can be made from loaded libraries.
    static void SetUpTestSuite() { LoadLibraries(); }
    // Captures what the store logs; tests count error lines in it by level and text.
    TLogRecorder Log;
    // A new store per test, so no option set in one test reaches another.
    TFFOptions Opts;
};

// A context allocated for the encoder (so with its private data), or null when the
// library has no such encoder.
TCodecContextPtr EncoderContext(const char* AName, const AVCodec** ACodec) {
    *ACodec = ff::avcodec_find_encoder_by_name(AName);
    // When the library lacks the encoder, both `*ACodec` and the returned pointer are null, and
    // callers assert on the pointer before using it.
    return TCodecContextPtr(*ACodec ? ff::avcodec_alloc_context3(*ACodec) : nullptr);
}

TEST_F(GenericOptionsTest, PrototypesCarryTheDefaultsOfTheirKind) {
    // The video and audio prototypes start with different default bit rates, which the later tests
    // use to see whether a value arrived.
    EXPECT_EQ(IntOption(Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), "b"), 200000);
    EXPECT_EQ(IntOption(Opts.avcodec_opts(AVMEDIA_TYPE_AUDIO), "b"), 128000);
    // Each prototype from video through attachment carries its own kind, and the unknown kind has
    // none at all.
    for (int kind = AVMEDIA_TYPE_VIDEO; kind <= AVMEDIA_TYPE_ATTACHMENT; ++kind)
        EXPECT_EQ(Opts.avcodec_opts(static_cast<AVMediaType>(kind))->codec_type, kind);
    EXPECT_EQ(Opts.avcodec_opts(AVMEDIA_TYPE_UNKNOWN), nullptr);
    EXPECT_EQ(IntOption(Opts.sws_opts(), "sws_flags"), SWS_BICUBIC);
}

TEST_F(GenericOptionsTest, AcceptedOptionsAreSetAndRecordedInOrder) {
    ASSERT_TRUE(Opts.set_generic_option("g", "7"));
    ASSERT_TRUE(Opts.set_generic_option("ab", "96k"));
    ASSERT_TRUE(Opts.set_generic_option("vmaxrate", "3M")); // kind prefix, recorded short
    ASSERT_TRUE(Opts.set_generic_option("packetsize", "2324"));
    ASSERT_TRUE(Opts.set_generic_option("sws_flags", "lanczos"));
    // Names are recorded in the order they were set, not grouped by the context they went to.
    EXPECT_EQ(Opts.opt_names(), (std::vector<std::string>{"g", "ab", "maxrate", "packetsize", "sws_flags"}));
    EXPECT_EQ(Opts.opt_values(), (std::vector<std::string>{"7", "96k", "3M", "2324", "lanczos"}));

    EXPECT_EQ(IntOption(Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), "g"), 7);
    // "ab" lands on the audio prototype's "b": "96k" is read as 96 × 1000 = 96000.
    EXPECT_EQ(IntOption(Opts.avcodec_opts(AVMEDIA_TYPE_AUDIO), "b"), 96000);
    // "3M" is read as 3 × 1000000 = 3000000 on the video prototype only.
    EXPECT_EQ(IntOption(Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), "maxrate"), 3000000);
    EXPECT_EQ(IntOption(Opts.avformat_opts(), "packetsize"), 2324);
    EXPECT_EQ(IntOption(Opts.sws_opts(), "sws_flags"), SWS_LANCZOS);
    // A video option does not reach the audio prototype.
    EXPECT_NE(IntOption(Opts.avcodec_opts(AVMEDIA_TYPE_AUDIO), "g"), 7);
}

TEST_F(GenericOptionsTest, RefusalsSayWhyAndAreLogged) {
    struct TCase {
        const char* Name;
        const char* Value;
        const char* Failure;
    };
    // The refusal texts must match exactly; a name of only blanks is refused as empty rather than
    // as unrecognized.
    const TCase cases[] = {
        {"nosuchoption", "1", "Unrecognized option \"nosuchoption\""},
        {"vnosuch", "1", "Unrecognized option \"vnosuch\""},
        {"b", "fast", "Invalid value \"fast\" for option \"b\""},
        {"flags", "+scan_offset", "Invalid value \"+scan_offset\" for option \"flags\""},
        {"sws_flags", "nosuchscaler", "Invalid value \"nosuchscaler\" for option \"sws_flags\""},
        {" \t", "1", "Empty option name"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(Opts.set_generic_option(c.Name, c.Value));
        EXPECT_EQ(Opts.LastFailure(), c.Failure);
        // Each refusal is logged at error level exactly once, not once per context tried.
        EXPECT_EQ(Log.Count(llError, c.Failure), 1);
    }
    // Refused options record nothing and leave the prototypes at their defaults.
    EXPECT_EQ(Opts.opt_name_count(), 0);
    EXPECT_EQ(IntOption(Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), "b"), 200000);
}

TEST_F(GenericOptionsTest, PrivateOptionsWaitForTheirCodecOrFormat) {
    // These names exist on no generic context, so they are accepted as text and kept for a later
    // apply; none of them is audio-private, so the audio list stays empty.
    ASSERT_TRUE(Opts.set_generic_option("scan_offset", "1"));   // MPEG-1/2 video encoders
    ASSERT_TRUE(Opts.set_generic_option("muxrate", "1411200")); // MPEG muxers
    ASSERT_TRUE(Opts.set_generic_option("top", "1"));           // raw video decoder
    EXPECT_STREQ(Opts.video_opts().Value("scan_offset"), "1");
    EXPECT_STREQ(Opts.video_opts().Value("top"), "1");
    EXPECT_STREQ(Opts.format_opts().Value("muxrate"), "1411200");
    EXPECT_EQ(Opts.audio_opts().Count(), 0);
    EXPECT_EQ(Opts.opt_names(), (std::vector<std::string>{"scan_offset", "muxrate", "top"}));
}

TEST_F(GenericOptionsTest, AppliedToCodecContextsByKindAndDirection) {
    ASSERT_TRUE(Opts.set_generic_option("b", "512k"));
    ASSERT_TRUE(Opts.set_generic_option("g", "7"));
    ASSERT_TRUE(Opts.set_generic_option("scan_offset", "1"));
    ASSERT_TRUE(Opts.set_generic_option("ab", "64k"));

    const AVCodec* mpeg2 = nullptr;
    TCodecContextPtr video = EncoderContext("mpeg2video", &mpeg2);
    ASSERT_TRUE(video);
    // The prototype supplies the generic values, the codec lets private options reach `priv_data`,
    // and the flags limit which options fit this kind and direction.
    Opts.apply_generic_options(video.get(), Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), mpeg2,
                               OptFlagsVideoEncoder);
    EXPECT_EQ(video->bit_rate, 512000);
    EXPECT_EQ(video->gop_size, 7);
    EXPECT_EQ(IntOption(video->priv_data, "scan_offset"), 1);

    // "b" is an audio option too (its value was set on the audio prototype, then "ab"
    // replaced it there); "g" is for video only.
    const AVCodec* mp2 = nullptr;
    TCodecContextPtr audio = EncoderContext("mp2", &mp2);
    ASSERT_TRUE(audio);
    const int gop = audio->gop_size;
    // The audio prototype holds "ab"'s 64k for "b", and "g" is not applied, so the audio context's
    // group size stays as allocated.
    Opts.apply_generic_options(audio.get(), Opts.avcodec_opts(AVMEDIA_TYPE_AUDIO), mp2, OptFlagsAudioEncoder);
    EXPECT_EQ(audio->bit_rate, 64000);
    EXPECT_EQ(audio->gop_size, gop);

    // A decoder takes no encoding option.
    TCodecContextPtr decoder(ff::avcodec_alloc_context3(ff::avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO)));
    const int64_t rate = decoder->bit_rate;
    // With no codec and decoder flags, the encoding-only bit rate is not copied.
    Opts.apply_generic_options(decoder.get(), Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), nullptr,
                               OptFlagsVideoDecoder);
    EXPECT_EQ(decoder->bit_rate, rate);
}

TEST_F(GenericOptionsTest, AppliedToAnOutputFormatAndItsMuxer) {
    ASSERT_TRUE(Opts.set_generic_option("packetsize", "2324"));
    ASSERT_TRUE(Opts.set_generic_option("muxrate", "1411200"));
    AVFormatContext* raw = nullptr;
    // The "vcd" muxer has a private "muxrate", while "packetsize" is a generic field of every
    // format context.
    ASSERT_GE(ff::avformat_alloc_output_context2(&raw, nullptr, "vcd", nullptr), 0);
    TFormatContextPtr ctx(raw);
    Opts.apply_generic_options(ctx.get(), Opts.avformat_opts(), OptFlagsOutputFormat);
    EXPECT_EQ(ctx->packet_size, 2324u);
    EXPECT_EQ(IntOption(ctx->priv_data, "muxrate"), 1411200);
}

// "profile" is a private option of some encoders and a generic one of every codec
// context: the value must reach whichever the chosen encoder uses.
TEST_F(GenericOptionsTest, NamesBothPrivateAndGenericReachTheEncoder) {
    // A number reaches the generic profile field when the encoder has no private profile.
    ASSERT_TRUE(Opts.set_generic_option("profile", "3"));
    const AVCodec* mpeg4 = nullptr;
    TCodecContextPtr generic = EncoderContext("mpeg4", &mpeg4);
    ASSERT_TRUE(generic);
    Opts.apply_generic_options(generic.get(), Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), mpeg4,
                               OptFlagsVideoEncoder);
    EXPECT_EQ(generic->profile, 3);

    const AVCodec* x264 = nullptr;
    TCodecContextPtr own = EncoderContext("libx264", &x264);
    // The private-profile half needs libx264 in the linked library build.
    if (!own)
        GTEST_SKIP() << "no libx264 in this library build";
    // Clears the numeric profile so only the named value is applied to the x264 context.
    Opts.reset_generic_options();
    ASSERT_TRUE(Opts.set_generic_option("profile", "high"));
    Opts.apply_generic_options(own.get(), Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), x264, OptFlagsVideoEncoder);
    uint8_t* value = nullptr;
    ASSERT_GE(ff::av_opt_get(own->priv_data, "profile", 0, &value), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(value), "high");
    ff::av_free(value);
    // The name "high" must go to the private option without a failed attempt on the numeric
    // generic field being logged.
    EXPECT_FALSE(Log.Has("Invalid value \"high\" for option \"profile\""));
}

// A profile named for the H.264 encoder also passes the sound encoder of the same output,
// whose generic field takes only numbers: it is left out there without an error.
TEST_F(GenericOptionsTest, PrivateValueMeaninglessToAnotherCodecIsLeftOutQuietly) {
    ASSERT_TRUE(Opts.set_generic_option("profile", "baseline"));
    const AVCodec* aac = nullptr;
    TCodecContextPtr sound = EncoderContext("aac", &aac);
    ASSERT_TRUE(sound);
    Opts.apply_generic_options(sound.get(), Opts.avcodec_opts(AVMEDIA_TYPE_AUDIO), aac, OptFlagsAudioEncoder);
    // The generic field stays unset, and no error is logged for the name it cannot take.
    EXPECT_EQ(sound->profile, FF_PROFILE_UNKNOWN);
    EXPECT_EQ(Log.Count(llError, "Invalid value \"baseline\" for option \"profile\""), 0);
}

TEST_F(GenericOptionsTest, BadPrivateValueIsOnlyLoggedWhenApplied) {
    // Accepted because private values are not checked until a codec that has the option is met.
    ASSERT_TRUE(Opts.set_generic_option("scan_offset", "maybe"));
    const AVCodec* mpeg2 = nullptr;
    TCodecContextPtr video = EncoderContext("mpeg2video", &mpeg2);
    ASSERT_TRUE(video);
    Opts.apply_generic_options(video.get(), Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), mpeg2,
                               OptFlagsVideoEncoder);
    EXPECT_EQ(Log.Count(llError, "Invalid value \"maybe\" for option \"scan_offset\""), 1);
    // The failed apply leaves the encoder's own default of 0.
    EXPECT_EQ(IntOption(video->priv_data, "scan_offset"), 0);
}

TEST_F(GenericOptionsTest, ResetStartsAfreshButKeepsTheLastFailure) {
    ASSERT_TRUE(Opts.set_generic_option("b", "1M"));
    ASSERT_TRUE(Opts.set_generic_option("muxrate", "1"));
    EXPECT_FALSE(Opts.set_generic_option("zz", "1"));
    Opts.reset_generic_options();
    EXPECT_EQ(Opts.opt_name_count(), 0);
    EXPECT_EQ(Opts.format_opts().Count(), 0);
    EXPECT_EQ(IntOption(Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), "b"), 200000);
    // The failure from before the reset is still reported.
    EXPECT_EQ(Opts.LastFailure(), "Unrecognized option \"zz\"");

    // Nothing recorded: applying changes nothing.
    const AVCodec* mpeg2 = nullptr;
    TCodecContextPtr video = EncoderContext("mpeg2video", &mpeg2);
    ASSERT_TRUE(video);
    const int64_t rate = video->bit_rate;
    Opts.apply_generic_options(video.get(), Opts.avcodec_opts(AVMEDIA_TYPE_VIDEO), mpeg2,
                               OptFlagsVideoEncoder);
    EXPECT_EQ(video->bit_rate, rate);
}

TEST_F(GenericOptionsTest, DebugOptionRaisesTheLogLevel) {
    ASSERT_TRUE(Opts.set_generic_option("debug", "pict"));
    // Setting "debug" also lowers the shared logger's threshold to debug level.
    EXPECT_EQ(GetLogger().LogLevel(), llDebug);
}

} // namespace
