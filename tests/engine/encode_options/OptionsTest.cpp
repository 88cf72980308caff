/*
 * Exercises the option parser of the encoding job. Each test feeds name and value pairs through
 * SetExtOption on a TTestJob, then checks the job's fields, its codec and format option stores,
 * the lines captured by a TLogRecorder, and the exception text when a value is refused. Snapshot
 * turns every field an option can touch into one string, so a refused option can be shown to leave
 * the job untouched. The fixture loads the libraries once per suite and gives each test a fresh
 * recorder and job. PresetTest also writes preset files into a per-process temporary directory
 * that is removed after each test.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "OptionsTestSupport.h"

using namespace vx;
using namespace vx::test;

namespace {

// Every field an option can touch, as one text: equal texts mean an unchanged job.
std::string Snapshot(const TFFmpegOptions& J) {
    // Fields are streamed in a fixed order, mostly separated by '|' or ',', so a change in any
    // single field changes the text.
    std::ostringstream s;
    // A present value is wrapped in angle brackets, so an empty string ("<>") and an absent value
    // ("none") give different texts.
    auto opt = [](const std::optional<std::string>& AValue) { return AValue ? "<" + *AValue + ">" : "none"; };
    // A present matrix lists all 64 coefficients, each followed by a comma; an absent one gives
    // "none".
    auto matrix = [](const std::optional<std::array<uint16_t, 64>>& M) {
        std::string t = M ? "" : "none";
        if (M)
            for (uint16_t v : *M)
                t += std::to_string(v) + ",";
        return t;
    };
    s << J.FNextFile.format << '|' << J.FNextFile.frame_width << 'x' << J.FNextFile.frame_height << '|'
      << J.Fframe_aspect_ratio << '|' << J.FNextVideo.pix_fmt << '|' << J.FRunFlags.frame_bits_per_raw_sample
      << '|' << J.Faudio_sample_fmt << '|';
    // Each media type's frame limit is written with a trailing comma, so all of them take part in
    // the comparison.
    for (int32_t m : J.FRunFlags.max_frames)
        s << m << ',';
    s << J.FNextFile.frame_rate.num << '/' << J.FNextFile.frame_rate.den << '|' << J.Fvideo_qscale << '|'
      << matrix(J.Fintra_matrix) << '|' << matrix(J.Finter_matrix) << '|' << opt(J.Fvideo_rc_override_string)
      << '|' << J.FNextVideo.disable << J.FNextAudio.disable << J.FNextSubtitle.disable << J.FNextData.disable
      << '|' << J.Fvideo_discard << '|' << opt(J.FNextVideo.codec_name) << opt(J.FNextAudio.codec_name)
      << opt(J.FNextSubtitle.codec_name) << opt(J.FNextData.codec_name) << '|' << J.Fvideo_codec_tag << ','
      << J.Faudio_codec_tag << ',' << J.Fsubtitle_codec_tag << '|' << J.FNextVideo.language
      << J.FNextAudio.language << J.FNextSubtitle.language << '|' << J.FRunFlags.same_quality
      << J.FRunFlags.do_deinterlace << J.Fintra_only << J.FRunFlags.qp_hist << '|'
      << J.FRunFlags.top_field_first << '|' << J.FRunFlags.me_threshold << '|' << J.Fintra_dc_precision << '|'
      << J.Floop_input << J.Floop_output << '|' << J.Fvfilters << '|' << J.FNextFile.audio_sample_rate << ','
      << J.FNextFile.audio_channels << '|' << J.Faudio_qscale << '|' << J.Fmux_preload << ','
      << J.Fmux_max_delay << '|' << J.FRunFlags.recording_time << ',' << J.FRunFlags.start_time << ','
      << J.Frecording_timestamp << ',' << J.Finput_ts_offset << '|' << J.Fmetadata.Count() << '|'
      << J.FRunFlags.do_hex_dump << J.FRunFlags.do_pkt_dump << J.Fdo_psnr << J.Fdo_pass
      << J.FRunFlags.pass_logfilename_prefix << '|' << J.FNextVideo.stream_copy << J.FNextAudio.stream_copy
      << J.FNextSubtitle.stream_copy << J.FNextData.stream_copy << '|' << J.FRunFlags.video_sync_method << ','
      << J.FRunFlags.audio_sync_method << ',' << J.FRunFlags.audio_drift_threshold << '|'
      << J.FRunFlags.copy_ts << J.FRunFlags.copy_tb << J.FRunFlags.opt_shortest << '|'
      << opt(J.FRunFlags.vstats_filename) << '|' << J.FRunFlags.opt_programid << ','
      << J.FRunFlags.copy_initial_nonkeyframes << ',' << J.FRunFlags.rate_emu << ',' << J.Fvideo_channel
      << ',' << opt(J.Fvideo_standard) << ',' << J.FRunFlags.audio_volume << ',' << J.FRunFlags.exit_on_error
      << J.FRunFlags.using_vhook << '|' << J.FRunFlags.verbose << ',' << J.Fthread_count << ','
      << J.FRunFlags.limit_filesize << ',' << J.FRunFlags.force_fps << J.FRunFlags.input_sync << ','
      << J.FNextVideo.forced_key_frames << ',' << J.FRunFlags.dts_delta_threshold << '|'
      << J.FNextVideo.bitstream_filters.size() << J.FNextAudio.bitstream_filters.size()
      << J.FNextSubtitle.bitstream_filters.size() << '|' << J.FRunFlags.stream_maps.size() << ','
      << J.FRunFlags.meta_data_maps.size() << ',' << J.FRunFlags.chapter_maps.size() << ','
      << J.FRunFlags.metadata_global_autocopy << J.FRunFlags.metadata_streams_autocopy
      << J.FRunFlags.metadata_chapters_autocopy << '|';
    // The stream id map is written in full, so growing it with zero entries also shows up as a
    // change.
    for (int32_t id : J.Fstreamid_map)
        s << id << ',';
    // Each input's scale list is bracketed, so "[][0.5,]" and "[0.5,][]" stay distinct even though
    // their numbers are the same.
    for (const auto& file : J.Finput_files_ts_scale) {
        s << '[';
        for (double v : file)
            s << v << ',';
        s << ']';
    }
    // Some options land in the codec and format stores rather than in fields; the count of
    // recorded names, the two store sizes and the video prototype's "b" stand in for them.
    s << '|' << J.FOptions.opt_name_count() << ',' << J.FOptions.video_opts().Count() << ','
      << J.FOptions.format_opts().Count() << ','
      << IntOption(J.FOptions.avcodec_opts(AVMEDIA_TYPE_VIDEO), "b");
    return s.str();
}

// Builds 64 consecutive integers joined by commas, starting at AFirst: Matrix64(1) is
// "1,2,...,64", and Matrix64(200) runs to 263, so its first value above 255 is 256 at index 56.
std::string Matrix64(int AFirst) {
    std::string t;
    for (int i = 0; i < 64; ++i)
        t += (i ? "," : "") + std::to_string(AFirst + i);
    return t;
}

// Log is declared before Job, so it is constructed first and destroyed last; each test gets new
// instances of both.
class OptionsTest : public ::testing::Test {
protected:
    // Runs once, before any test of the suite, because the parsers below look names up in the
    // loaded libraries.
    static void SetUpTestSuite() { LoadLibraries(); }
    TLogRecorder Log;
    TTestJob Job;
};

// Pins the starting values that the later tests compare against or rely on when an option is
// absent.
TEST_F(OptionsTest, DefaultsOfTheStateThatTheJobRelies) {
    EXPECT_EQ(Job.FNextVideo.pix_fmt, AV_PIX_FMT_NONE);
    EXPECT_EQ(Job.Faudio_sample_fmt, AV_SAMPLE_FMT_NONE);
    for (int32_t m : Job.FRunFlags.max_frames)
        EXPECT_EQ(m, 2147483647);
    // A zero denominator is how "no frame rate given" is represented; later tests set 0/0 for the
    // same meaning.
    EXPECT_EQ(Job.FNextFile.frame_rate.den, 0);
    EXPECT_FLOAT_EQ(Job.Faudio_qscale, -99999.0f);
    EXPECT_FLOAT_EQ(Job.Fmux_preload, 0.5f);
    EXPECT_FLOAT_EQ(Job.Fmux_max_delay, 0.7f);
    EXPECT_EQ(Job.FRunFlags.recording_time, INT64_MAX);
    EXPECT_EQ(Job.FRunFlags.top_field_first, -1);
    EXPECT_EQ(Job.Floop_output, -1);
    EXPECT_EQ(Job.Fintra_dc_precision, 8);
    EXPECT_EQ(Job.FRunFlags.video_sync_method, -1);
    EXPECT_EQ(Job.FRunFlags.audio_volume, 256);
    EXPECT_EQ(Job.Fthread_count, 1);
    EXPECT_EQ(Job.FRunFlags.verbose, 1);
    EXPECT_FLOAT_EQ(Job.FRunFlags.dts_delta_threshold, 10.0f);
    EXPECT_FLOAT_EQ(Job.FRunFlags.audio_drift_threshold, 0.1f);
    // Only the sum is checked; the metadata test shows that each flag is cleared separately.
    EXPECT_EQ(Job.FRunFlags.metadata_global_autocopy + Job.FRunFlags.metadata_streams_autocopy +
                  Job.FRunFlags.metadata_chapters_autocopy,
              3);
    // Halting is on by default, so an unknown name or bad value throws rather than being skipped.
    EXPECT_TRUE(Job.HaltOnInvalidOption());
    EXPECT_FALSE(Job.FNextVideo.codec_name.has_value());
    // No codec option names have been recorded before any option is set.
    EXPECT_EQ(Job.FOptions.opt_name_count(), 0);
}

// Options whose value needs reading, each with what it must leave in the state.
TEST_F(OptionsTest, ValuesAreReadIntoTheirFields) {
    // Coefficients 1 to 64, all inside the accepted 1 to 255 range, so the matrix case below can
    // check both ends.
    const std::string matrix = Matrix64(1);
    // Pairs an option with a check run on the job it produced; the check receives the job, so the
    // table can reach any field.
    struct TCase {
        const char* Name;
        const char* Value;
        std::function<void(const TTestJob&)> Check;
    };
    // Accepted forms include spaces and a leading '+' (" +7 " gives 7), a 64-bit file size, an
    // empty size or rate that leaves zero, a comma as decimal point ("1,5" gives 1.5) and times in
    // microseconds ("00:01:02.5" gives 62500000). "2011-01-01T10:00:00.6Z" gives 1293876001, one
    // second past the whole-second value 1293876000, so the fraction rounds up. "DIVX" packs its
    // first letter into the low byte (0x44, 0x49, 0x56, 0x58 gives 0x58564944), while the four
    // digits "1234" are read as the number 1234.
    const TCase cases[] = {
        {"vframes", "10",
         [](const TTestJob& J) { EXPECT_EQ(J.FRunFlags.max_frames[AVMEDIA_TYPE_VIDEO], 10); }},
        {"aframes", " +7 ",
         [](const TTestJob& J) { EXPECT_EQ(J.FRunFlags.max_frames[AVMEDIA_TYPE_AUDIO], 7); }},
        {"dframes", "-1",
         [](const TTestJob& J) { EXPECT_EQ(J.FRunFlags.max_frames[AVMEDIA_TYPE_DATA], -1); }},
        {"fs", "5000000000", [](const TTestJob& J) { EXPECT_EQ(J.FRunFlags.limit_filesize, 5000000000LL); }},
        {"s", "640x480",
         [](const TTestJob& J) {
             // Both dimensions are folded into one number so a single comparison covers them: 640
             // * 10000 + 480 = 6400480.
             EXPECT_EQ(J.FNextFile.frame_width * 10000 + J.FNextFile.frame_height, 6400480);
         }},
        {"s", "", [](const TTestJob& J) { EXPECT_EQ(J.FNextFile.frame_width, 0); }},
        {"r", "30000/1001",
         [](const TTestJob& J) {
             // 30000 * 10000 + 1001 = 300001001, so numerator and denominator are checked
             // together.
             EXPECT_EQ(J.FNextFile.frame_rate.num * 10000 + J.FNextFile.frame_rate.den, 300001001);
         }},
        {"r", "", [](const TTestJob& J) { EXPECT_EQ(J.FNextFile.frame_rate.den, 0); }},
        {"aspect", "1.7777", [](const TTestJob& J) { EXPECT_FLOAT_EQ(J.Fframe_aspect_ratio, 1.7777f); }},
        {"aspect", "16:9", [](const TTestJob& J) { EXPECT_FLOAT_EQ(J.Fframe_aspect_ratio, 16.0f / 9); }},
        {"aspect", "-1", [](const TTestJob& J) { EXPECT_FLOAT_EQ(J.Fframe_aspect_ratio, -1.0f); }},
        {"aspect", "1,5", [](const TTestJob& J) { EXPECT_FLOAT_EQ(J.Fframe_aspect_ratio, 1.5f); }},
        {"qscale", "255", [](const TTestJob& J) { EXPECT_FLOAT_EQ(J.Fvideo_qscale, 255.0f); }},
        {"qscale", "0.5", [](const TTestJob& J) { EXPECT_FLOAT_EQ(J.Fvideo_qscale, 0.5f); }},
        {"pix_fmt", "yuv422p",
         [](const TTestJob& J) { EXPECT_EQ(J.FNextVideo.pix_fmt, AV_PIX_FMT_YUV422P); }},
        {"sample_fmt", "s16", [](const TTestJob& J) { EXPECT_EQ(J.Faudio_sample_fmt, AV_SAMPLE_FMT_S16); }},
        {"ar", "44100", [](const TTestJob& J) { EXPECT_EQ(J.FNextFile.audio_sample_rate, 44100); }},
        {"ac", "6", [](const TTestJob& J) { EXPECT_EQ(J.FNextFile.audio_channels, 6); }},
        {"g", "0", [](const TTestJob& J) { EXPECT_EQ(J.FOptions.opt_name_count(), 1); }},
        {"threads", "0", [](const TTestJob& J) { EXPECT_EQ(J.Fthread_count, 0); }},
        {"t", "00:01:02.5", [](const TTestJob& J) { EXPECT_EQ(J.FRunFlags.recording_time, 62500000); }},
        {"ss", "90", [](const TTestJob& J) { EXPECT_EQ(J.FRunFlags.start_time, 90000000); }},
        {"itsoffset", "-2.5", [](const TTestJob& J) { EXPECT_EQ(J.Finput_ts_offset, -2500000); }},
        {"timestamp", "2011-01-01T10:00:00.6Z",
         [](const TTestJob& J) { EXPECT_EQ(J.Frecording_timestamp, 1293876001); }},
        {"vtag", "DIVX", [](const TTestJob& J) { EXPECT_EQ(J.Fvideo_codec_tag, 0x58564944u); }},
        {"atag", "1234", [](const TTestJob& J) { EXPECT_EQ(J.Faudio_codec_tag, 1234u); }},
        {"stag", "", [](const TTestJob& J) { EXPECT_EQ(J.Fsubtitle_codec_tag, 0u); }},
        {"vn", "", [](const TTestJob& J) { EXPECT_TRUE(J.FNextVideo.disable); }},
        {"an", "0", [](const TTestJob& J) { EXPECT_FALSE(J.FNextAudio.disable); }},
        {"muxdelay", "0.25", [](const TTestJob& J) { EXPECT_FLOAT_EQ(J.Fmux_max_delay, 0.25f); }},
        {"vf", "", [](const TTestJob& J) { EXPECT_EQ(J.Fvfilters, ""); }},
        {"vf", "scale=320:240", [](const TTestJob& J) { EXPECT_EQ(J.Fvfilters, "scale=320:240"); }},
        {"rc_override", "0,100,2/101,200,-50",
         [](const TTestJob& J) {
             // The override text is kept verbatim, without being parsed here.
             EXPECT_EQ(J.Fvideo_rc_override_string.value_or(""), "0,100,2/101,200,-50");
         }},
        {"top", "1", [](const TTestJob& J) { EXPECT_EQ(J.FRunFlags.top_field_first, 1); }},
        {"f", "", [](const TTestJob& J) { EXPECT_EQ(J.FNextFile.format, ""); }},
        {"f", "matroska", [](const TTestJob& J) { EXPECT_EQ(J.FNextFile.format, "matroska"); }},
        {"force_key_frames", "0,1.5,00:00:03",
         [](const TTestJob& J) { EXPECT_EQ(J.FNextVideo.forced_key_frames, "0,1.5,00:00:03"); }},
        {"metadata", "title=A=B", [](const TTestJob& J) { EXPECT_STREQ(J.Fmetadata.Value("title"), "A=B"); }},
        {"intra_matrix", matrix.c_str(),
         [](const TTestJob& J) {
             // ASSERT only leaves this lambda, but that is enough to keep the dereferences below
             // from running on an empty optional.
             ASSERT_TRUE(J.Fintra_matrix.has_value());
             EXPECT_EQ((*J.Fintra_matrix)[0], 1);
             EXPECT_EQ((*J.Fintra_matrix)[63], 64);
         }},
    };
    // Each case uses its own job, so one case's value cannot mask or feed the next.
    for (const TCase& c : cases) {
        // Labels any failure inside the check with the option and value that produced it.
        SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
        TTestJob job;
        // A refusal would throw out of the loop and fail the test, so every value in the table
        // must be accepted.
        job.SetExtOption(c.Name, c.Value);
        c.Check(job);
    }
}

// Every malformed value is refused with its message and leaves the job as it was.
TEST_F(OptionsTest, MalformedValuesAreRefusedAndChangeNothing) {
    // Value and Message are std::string because some are built at run time from Matrix64 and the
    // preset path.
    struct TCase {
        const char* Name;
        std::string Value;
        std::string Message;
    };
    // A preset path in a directory that is expected not to exist.
    const std::string notFound = "/nonexistent/dir/x.ffpreset";
    // Values are refused for syntax (zero or negative denominators, trailing garbage), for
    // overflow ("99999999999:1", "1e999", twenty-digit numbers) and for meaning (qscale outside
    // (0, 255], rate or channel count of 0, negative start). A stream index of 1024 is refused, so
    // the accepted range is 0 to 1023. "absf" reports its name with the trailing space trimmed.
    // "/tmp" is a directory and counts as not found. With no outputs, "newaudio" and "newvideo"
    // are refused.
    const TCase cases[] = {
        {"aspect", "4:0", "Incorrect aspect ratio specification."},
        {"aspect", "abc", "Incorrect aspect ratio specification."},
        {"aspect", "1:-1", "Incorrect aspect ratio specification."},
        {"aspect", "99999999999:1", "Incorrect aspect ratio specification."},
        {"aspect", "1e999", "Incorrect aspect ratio specification."},
        {"qscale", "0", "qscale must be > 0.0 and <= 255"},
        {"qscale", "256", "qscale must be > 0.0 and <= 255"},
        {"qscale", "abc", "Invalid value \"abc\" for option \"qscale\": a number is required"},
        {"qscale", "nan", "Invalid value \"nan\" for option \"qscale\": out of range"},
        {"croptop", "10", "Removed, use the crop filter instead"},
        {"padcolor", "", "Removed, use the pad filter instead"},
        {"pass", "3", "pass number can be only 1 or 2"},
        {"r", "abc", "Incorrect frame rate"},
        {"r", "0", "Incorrect frame rate"},
        {"s", "abc", "Incorrect frame size"},
        {"pix_fmt", "nonsense", "Unknown pixel format requested: nonsense"},
        {"pix_fmt", "", "Unknown pixel format requested: "},
        {"sample_fmt", "xx", "Invalid sample format \"xx\""},
        {"target", "dv25", "Unknown target type"},
        {"target", "pal-", "Unknown target type"},
        {"metadata", "novalue", "Missing ="},
        {"metadata", "title=", "wrong parameter of metadata"},
        {"metadata", "=x", "wrong parameter of metadata"},
        {"map", "",
         "Invalid value \"\" for option \"map\", required syntax is \"file.stream[:syncfile.syncstream]\""},
        {"map", "0",
         "Invalid value \"0\" for option \"map\", required syntax is \"file.stream[:syncfile.syncstream]\""},
        {"map", "-1.0",
         "Invalid value \"-1.0\" for option \"map\", required syntax is "
         "\"file.stream[:syncfile.syncstream]\""},
        {"map", "0.1:1",
         "Invalid value \"0.1:1\" for option \"map\", required syntax is "
         "\"file.stream[:syncfile.syncstream]\""},
        {"map", "99999999999.0",
         "Invalid value \"99999999999.0\" for option \"map\", required syntax is "
         "\"file.stream[:syncfile.syncstream]\""},
        {"map_metadata", "0,x:1", "Invalid metadata type x."},
        {"map_metadata", "0,s:1",
         "Invalid value \"0,s:1\" for option \"map_metadata\", required syntax is "
         "\"outfile[,type[index]]:infile[,type[index]]\""},
        {"map_chapters", "1",
         "Invalid value \"1\" for option \"map_chapters\", required syntax is \"outfile:infile\""},
        {"itsscale", "1024:2", "stream index over MAX_STREAMS(1024)"},
        {"itsscale", "-1:2", "Invalid stream index -1"},
        {"itsscale", "0:abc",
         "Invalid value \"0:abc\" for option \"itsscale\", required syntax is \"stream:scale\""},
        {"itsscale", "0:inf",
         "Invalid value \"0:inf\" for option \"itsscale\", required syntax is \"stream:scale\""},
        {"streamid", "a:b",
         "Invalid value \"a:b\" for option \"streamid\", required syntax is \"index:value\""},
        {"streamid", "1", "Invalid value \"1\" for option \"streamid\", required syntax is \"index:value\""},
        {"streamid", "1:99999999999",
         "Invalid value \"1:99999999999\" for option \"streamid\", required syntax is \"index:value\""},
        {"streamid", "-1:5", "Invalid stream index -1"},
        {"streamid", "2000000000:1", "stream index over MAX_STREAMS(1024)"},
        {"intra_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2"},
        {"inter_matrix", "", "Syntax error in matrix \"\" at coeff 0"},
        // A zero coefficient makes the encoders divide by zero.
        {"intra_matrix", Matrix64(0),
         "Invalid coefficient 0 in matrix \"" + Matrix64(0) + "\" at coeff 0: must be 1 to 255"},
        {"inter_matrix", Matrix64(200),
         "Invalid coefficient 256 in matrix \"" + Matrix64(200) + "\" at coeff 56: must be 1 to 255"},
        {"t", "abc", "Invalid duration specification for t: abc"},
        {"t", "", "Invalid duration specification for t: "},
        {"ss", "99999999999999999999", "Invalid duration specification for ss: 99999999999999999999"},
        {"timestamp", "xyz", "Invalid date specification for timestamp: xyz"},
        {"force_key_frames", "1,zz", "Invalid duration specification for force_key_frames: zz"},
        {"vbsf", "nosuchfilter", "Unknown bitstream filter nosuchfilter"},
        {"absf", "nosuch=1 ", "Unknown bitstream filter nosuch=1"},
        {"vhook", "/usr/lib/hook.so -x", "Failed to add video hook function: /usr/lib/hook.so -x"},
        {"newaudio", "", "At least one output file must be specified"},
        {"newvideo", "1", "At least one output file must be specified"},
        {"zzz", "1", "Unrecognized option \"zzz\""},
        {"", "", "Empty option name"},
        {"b", "abc", "Invalid value \"abc\" for option \"b\""},
        {"b", "", "Invalid value \"\" for option \"b\""},
        {"vb", "99999999999999999999", "Invalid value \"99999999999999999999\" for option \"vb\""},
        {"g", "x", "Invalid value \"x\" for option \"g\""},
        {"fpre", notFound, "Preset file \"" + notFound + "\" not found"},
        {"vpre", "/tmp", "Preset file \"/tmp\" not found"},
        {"loglevel", "bogus", "Invalid loglevel \"bogus\"."},
        {"vframes", "", "Invalid value \"\" for option \"vframes\": an integer is required"},
        {"vframes", "abc", "Invalid value \"abc\" for option \"vframes\": an integer is required"},
        {"vframes", "12abc", "Invalid value \"12abc\" for option \"vframes\": an integer is required"},
        {"vframes", "99999999999999999999",
         "Invalid value \"99999999999999999999\" for option \"vframes\": out of range"},
        {"vol", "3000000000", "Invalid value \"3000000000\" for option \"vol\": out of range"},
        {"fs", "1e5", "Invalid value \"1e5\" for option \"fs\": an integer is required"},
        {"muxdelay", "1e999", "Invalid value \"1e999\" for option \"muxdelay\": out of range"},
        {"aq", "", "Invalid value \"\" for option \"aq\": a number is required"},
        {"pass", "", "Invalid value \"\" for option \"pass\": an integer is required"},
        // Values that read well but cannot be meant.
        {"ar", "0", "Invalid value \"0\" for option \"ar\": a rate above 0 Hz is required"},
        {"ar", "-5", "Invalid value \"-5\" for option \"ar\": a rate above 0 Hz is required"},
        {"ac", "0", "Invalid value \"0\" for option \"ac\": a channel count above 0 is required"},
        {"ac", "-1", "Invalid value \"-1\" for option \"ac\": a channel count above 0 is required"},
        {"g", "-1", "Invalid value \"-1\" for option \"g\": a picture count of 0 or more is required"},
        {"ss", "-5", "Invalid value \"-5\" for option \"ss\": a start cannot lie before the beginning"},
        {"threads", "-2",
         "Invalid value \"-2\" for option \"threads\": a count of 0 (as many as the codec wants) or more is "
         "required"},
        {"vcodec", "", "Invalid value \"\" for option \"vcodec\": a codec name or \"copy\" is required"},
    };
    // A job that already holds some options: the refused ones must not disturb them.
    Job.Outputs = 0;
    // These options fill fields that Snapshot covers (codec name, size, video bit rate, stream
    // map, stream id and scale arrays), so a refused option that touched any of them would show.
    // Outputs is zero, so the "new" stream options are refused.
    Job.SetExtOption("vcodec", "mpeg4");
    Job.SetExtOption("s", "320x240");
    Job.SetExtOption("b", "800k");
    Job.SetExtOption("map", "0.0");
    Job.SetExtOption("streamid", "0:5");
    Job.SetExtOption("itsscale", "0:2");
    // Taken once; every case below must leave exactly this text.
    const std::string before = Snapshot(Job);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
        // Acceptance counts as a failure, and a refusal must carry exactly the expected message.
        try {
            Job.SetExtOption(c.Name, c.Value);
            ADD_FAILURE() << "accepted";
        } catch (const FFmpegException& e) {
            EXPECT_EQ(e.what(), c.Message);
        }
        // Compared after every case, so a refusal that left part of its work behind is caught at
        // the case that did it.
        EXPECT_EQ(Snapshot(Job), before);
    }
}

// A tag that is neither four characters nor a number in range throws std::logic_error, whose text
// names the source file and line, rather than the FFmpegException used for option errors.
TEST_F(OptionsTest, CodecTagOfWrongLengthIsAnAssertionNotAnOptionError) {
    const std::string before = Snapshot(Job);
    // Five and three characters, and a number too large, all take the assertion path.
    for (const char* value : {"ABCDE", "abc", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        // FFmpegException is caught first, so an option error is reported as such rather than
        // being absorbed by the logic_error handler.
        try {
            Job.SetExtOption("vtag", value);
            ADD_FAILURE() << "accepted";
        } catch (const FFmpegException&) {
            ADD_FAILURE() << "raised as an option error";
        } catch (const std::logic_error& e) {
            // regex_match must match the whole message, so extra text before or after the expected
            // pattern fails.
            EXPECT_TRUE(std::regex_match(
                e.what(), std::regex(R"(tag parameter must be 4 chars or int value \(.+\.cpp, line \d+\))")))
                << e.what();
        }
    }
    // The failed assertion also leaves the job unchanged.
    EXPECT_EQ(Snapshot(Job), before);
}

// With halting off, an unknown name, a bad value for the codec option "b" and an empty name are
// all skipped without throwing, and none of them records a codec option name.
TEST_F(OptionsTest, UnknownNamesAreSkippedWhenNotHalting) {
    // Must be set before the options below; the default is to halt.
    Job.SetHaltOnInvalidOption(false);
    // Skipped, but still logged once at error level, as checked at the end.
    EXPECT_NO_THROW(Job.SetExtOption("zzz", "1"));
    EXPECT_NO_THROW(Job.SetExtOption("b", "abc"));
    EXPECT_NO_THROW(Job.SetExtOption("", ""));
    EXPECT_EQ(Job.FOptions.opt_name_count(), 0);
    // Known options still refuse bad values.
    EXPECT_THROW(Job.SetExtOption("qscale", "0"), FFmpegException);
    // The refusal reached the log at error level.
    EXPECT_EQ(Log.Count(llError, "Unrecognized option \"zzz\""), 1);
}

// "copy" sets the type's stream_copy to 1 and clears its codec name. A later name is stored next
// to that flag without clearing it, an empty name is refused and leaves the stored name, and
// "copy" again clears the name.
TEST_F(OptionsTest, CodecCopyStaysBesideALaterName) {
    Job.SetExtOption("vcodec", "copy");
    EXPECT_EQ(Job.FNextVideo.stream_copy, 1);
    EXPECT_FALSE(Job.FNextVideo.codec_name.has_value());
    Job.SetExtOption("vcodec", "mpeg4");
    EXPECT_EQ(Job.FNextVideo.stream_copy, 1);
    EXPECT_EQ(Job.FNextVideo.codec_name.value_or(""), "mpeg4");
    EXPECT_THROW(Job.SetExtOption("vcodec", ""), FFmpegException);
    EXPECT_EQ(Job.FNextVideo.codec_name.value_or(""), "mpeg4");
    Job.SetExtOption("vcodec", "copy");
    EXPECT_FALSE(Job.FNextVideo.codec_name.has_value());

    // Each media type keeps its own copy flag and name: audio gets a name with stream_copy 0,
    // while subtitle and data each get copy.
    Job.SetExtOption("acodec", "mp2");
    Job.SetExtOption("scodec", "copy");
    Job.SetExtOption("dcodec", "copy");
    EXPECT_EQ(Job.FNextAudio.codec_name.value_or(""), "mp2");
    EXPECT_EQ(Job.FNextAudio.stream_copy, 0);
    EXPECT_EQ(Job.FNextSubtitle.stream_copy + Job.FNextData.stream_copy, 2);
}

// Each accepted map is appended to stream_maps in order, as file, stream, sync file and sync
// stream.
TEST_F(OptionsTest, StreamMaps) {
    struct TCase {
        const char* Value;
        TAVStreamMap Map;
    };
    // Without a sync part the sync pair repeats the mapped pair ("0.1" gives 0,1,0,1). "0x2.010"
    // reads the hexadecimal 2 and the octal 010, which is 8. "3/4,5;6" shows that one separator of
    // any kind is accepted.
    const TCase cases[] = {
        {"0.1", {0, 1, 0, 1}},     {"0:1", {0, 1, 0, 1}},
        {"0.1:1.0", {0, 1, 1, 0}}, {"0x2.010", {2, 8, 2, 8}}, // C integers: hexadecimal and octal
        {"3/4,5;6", {3, 4, 5, 6}},                            // any one separator character
    };
    for (const TCase& c : cases)
        Job.SetExtOption("map", c.Value);
    // An equal count shows that every value was accepted and each added exactly one map.
    ASSERT_EQ(Job.FRunFlags.stream_maps.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Value);
        const TAVStreamMap& m = Job.FRunFlags.stream_maps[i];
        EXPECT_EQ(m.file_index, cases[i].Map.file_index);
        EXPECT_EQ(m.stream_index, cases[i].Map.stream_index);
        EXPECT_EQ(m.sync_file_index, cases[i].Map.sync_file_index);
        EXPECT_EQ(m.sync_stream_index, cases[i].Map.sync_stream_index);
    }
}

// "0,s1:1" maps stream 1 of output 0 from input 1; the input side has no type and becomes global
// ('g'). Only the output side's type clears an autocopy flag, so only the stream flag drops to 0.
TEST_F(OptionsTest, MetadataMapsClearTheAutoCopyOfWhatTheyNameAtTheOutput) {
    Job.SetExtOption("map_metadata", "0,s1:1");
    ASSERT_EQ(Job.FRunFlags.meta_data_maps.size(), 1u);
    const TAVMetaDataMapPair& p = Job.FRunFlags.meta_data_maps[0];
    EXPECT_EQ(p[0].file_idx, 0);
    EXPECT_EQ(p[0].type_, 's');
    EXPECT_EQ(p[0].index, 1);
    EXPECT_EQ(p[1].file_idx, 1);
    EXPECT_EQ(p[1].type_, 'g');
    EXPECT_EQ(Job.FRunFlags.metadata_global_autocopy, 1);
    EXPECT_EQ(Job.FRunFlags.metadata_streams_autocopy, 0);
    EXPECT_EQ(Job.FRunFlags.metadata_chapters_autocopy, 1);

    // The deprecated spelling is parsed the same way but warns once. Its output type 'c' clears
    // the chapter flag, its input type 'p' clears nothing, and the global flag stays 1.
    Job.SetExtOption("map_meta_data", "1,c2:0,p3");
    EXPECT_EQ(Log.Count(llWarning,
                        "-map_meta_data is deprecated and will be removed soon. Use -map_metadata instead."),
              1);
    ASSERT_EQ(Job.FRunFlags.meta_data_maps.size(), 2u);
    EXPECT_EQ(Job.FRunFlags.meta_data_maps[1][0].type_, 'c');
    EXPECT_EQ(Job.FRunFlags.meta_data_maps[1][0].index, 2);
    EXPECT_EQ(Job.FRunFlags.meta_data_maps[1][1].type_, 'p');
    EXPECT_EQ(Job.FRunFlags.meta_data_maps[1][1].index, 3);
    EXPECT_EQ(Job.FRunFlags.metadata_chapters_autocopy, 0);
    EXPECT_EQ(Job.FRunFlags.metadata_global_autocopy, 1);

    // A global type on the output side clears the global flag.
    Job.SetExtOption("map_metadata", "0,g:1,s0");
    EXPECT_EQ(Job.FRunFlags.metadata_global_autocopy, 0);

    // Chapter maps hold only an output and an input file index, in that order.
    Job.SetExtOption("map_chapters", "1:0");
    ASSERT_EQ(Job.FRunFlags.chapter_maps.size(), 1u);
    EXPECT_EQ(Job.FRunFlags.chapter_maps[0].out_file, 1);
    EXPECT_EQ(Job.FRunFlags.chapter_maps[0].in_file, 0);
}

// Each array grows to fit the index it is given and fills new entries with zero; a smaller index
// later writes in place without shrinking.
TEST_F(OptionsTest, StreamIdsAndScalesGrowTheirArrays) {
    // Index 3 grows the map to four entries, and index 1 then overwrites a zero.
    Job.SetExtOption("streamid", "3:100");
    Job.SetExtOption("streamid", "1:7");
    EXPECT_EQ(Job.Fstreamid_map, (std::vector<int32_t>{0, 7, 0, 100}));

    // Scales belong to the next input: the one after the inputs opened so far.
    Job.Inputs = 2;
    // With two inputs opened, the scale goes into slot 2, so three slots exist and the earlier
    // ones stay empty; index 1 gives the list {0, 0.5}.
    Job.SetExtOption("itsscale", "1:0.5");
    ASSERT_EQ(Job.Fnb_input_files_ts_scale(), 3);
    EXPECT_TRUE(Job.Finput_files_ts_scale[0].empty());
    EXPECT_EQ(Job.Finput_files_ts_scale[2], (std::vector<double>{0, 0.5}));
    // The stream index is read as a C integer, so "0x3" is 3 and the list grows to four entries.
    Job.SetExtOption("itsscale", "0x3:2");
    EXPECT_EQ(Job.Finput_files_ts_scale[2], (std::vector<double>{0, 0.5, 0, 2}));
}

// grow_array throws std::runtime_error with "Array too big." for a count of 2147483647 / 4 =
// 536870911 elements.
TEST_F(OptionsTest, GrowingArraysRefuseHugeCounts) {
    std::vector<int32_t> a;
    try {
        grow_array(a, 2147483647 / 4);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Array too big.");
    }
    // After a refused attempt the array is still usable. It grows to three zeros, and the smaller
    // count of 1 does not shrink it.
    grow_array(a, 3);
    grow_array(a, 1);
    EXPECT_EQ(a, (std::vector<int32_t>{0, 0, 0}));
}

// A bit rate below 1000 is stored unchanged but warns that the unit is bits per second.
TEST_F(OptionsTest, BitRatesBelow1000WarnAboutTheUnit) {
    const std::string warning =
        "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
    // 500 warns and is stored as 500 in the video prototype.
    Job.SetExtOption("b", "500");
    EXPECT_EQ(Log.Count(llWarning, warning), 1);
    EXPECT_EQ(IntOption(Job.FOptions.avcodec_opts(AVMEDIA_TYPE_VIDEO), "b"), 500);

    // 64 for audio also warns, which brings the count to 2.
    Job.SetExtOption("ab", "64");
    EXPECT_EQ(Log.Count(llWarning, warning), 2);
    EXPECT_EQ(IntOption(Job.FOptions.avcodec_opts(AVMEDIA_TYPE_AUDIO), "b"), 64);

    // Suffixes scale the value: "2M" is 2000000 and "128k" is 128000. Both are above 1000, so the
    // warning count stays at 2.
    Job.SetExtOption("vb", "2M");
    Job.SetExtOption("ab", "128k");
    EXPECT_EQ(Log.Count(llWarning, warning), 2);
    EXPECT_EQ(IntOption(Job.FOptions.avcodec_opts(AVMEDIA_TYPE_VIDEO), "b"), 2000000);
    EXPECT_EQ(IntOption(Job.FOptions.avcodec_opts(AVMEDIA_TYPE_AUDIO), "b"), 128000);
    // "vb" is the video prototype's "b", and recorded so.
    EXPECT_EQ(Job.FOptions.opt_names(), (std::vector<std::string>{"b", "ab", "b", "ab"}));
}

// An explicit "pal-" prefix fixes the norm, so the input rates set here are ignored and no "for
// target." line is logged. The surrounding spaces in the value are trimmed.
TEST_F(OptionsTest, TargetWithNormPrefixUsesThatNorm) {
    // An NTSC rate, which would lead to 480 lines if the norm were guessed from the inputs.
    Job.InputRates = {{30000, 1001}}; // never consulted with a prefix
    Job.SetExtOption("target", " pal-dvd ");
    EXPECT_EQ(Job.FNextVideo.codec_name.value_or(""), "mpeg2video");
    EXPECT_EQ(Job.FNextAudio.codec_name.value_or(""), "ac3");
    EXPECT_EQ(Job.FNextFile.format, "dvd");
    EXPECT_EQ(Job.FNextFile.frame_width, 720);
    EXPECT_EQ(Job.FNextFile.frame_height, 576);
    EXPECT_EQ(Job.FNextFile.frame_rate.num, 25);
    EXPECT_EQ(Job.FNextFile.frame_rate.den, 1);
    EXPECT_EQ(Job.FNextVideo.pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(Job.FNextFile.audio_sample_rate, 48000);
    EXPECT_FLOAT_EQ(Job.Fframe_aspect_ratio, 16.0f / 9);
    // Rates and sizes are written into the video codec prototype, where IntOption reads them back
    // as integers.
    AVCodecContext* video = Job.FOptions.avcodec_opts(AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(IntOption(video, "g"), 15);
    EXPECT_EQ(IntOption(video, "b"), 6000000);
    EXPECT_EQ(IntOption(video, "maxrate"), 9000000);
    EXPECT_EQ(IntOption(video, "bufsize"), 1835008);
    EXPECT_EQ(IntOption(Job.FOptions.avcodec_opts(AVMEDIA_TYPE_AUDIO), "b"), 448000);
    EXPECT_EQ(IntOption(Job.FOptions.avformat_opts(), "packetsize"), 2048);
    // The mux rate is kept as text in the format options, not as a field.
    EXPECT_STREQ(Job.FOptions.format_opts().Value("muxrate"), "10080000");
    // With no aspect given, the DVD target assumes 16:9 and logs that once at info level.
    EXPECT_EQ(Log.Count(llInfo, "Assuming 16:9 for aspect ratio"), 1);
    for (const auto& line : Log.Lines)
        EXPECT_EQ(line.Text.find("for target."), std::string::npos) << line.Text;
}

// Without a norm prefix the norm comes from the "r" option when one is set, otherwise from the
// first input whose rate matches a known norm, and otherwise defaults to NTSC without logging.
TEST_F(OptionsTest, AutomaticNormComesFromTheFrameRateOrTheInputs) {
    struct TCase {
        const char* Name;
        AVRational Rate;                // the "r" option, 0/0 for none
        std::vector<AVRational> Inputs; // video rates of the inputs opened so far
        int Verbose;
        int Height;           // 576 PAL, 480 NTSC and film
        AVRational FrameRate; // what the target sets
        const char* Logged;   // "Assuming %s for target." or nothing
    };
    // 23.976 counts as NTSC, and the target then replaces the rate with 30000/1001. A set but
    // unmatched rate (30/1) gives NTSC silently, without consulting the 25/1 input. Among inputs,
    // 30/1 and 0/0 are skipped and the first 25/1 wins over a later 30000/1001. Verbosity 0
    // suppresses the line, and 2 still logs it.
    const TCase cases[] = {
        {"rate option 29.97", {30000, 1001}, {{25, 1}}, 1, 480, {30000, 1001}, "Assuming NTSC for target."},
        {"rate option 23.976", {24000, 1001}, {}, 1, 480, {30000, 1001}, "Assuming NTSC for target."},
        {"rate option 25", {25, 1}, {}, 1, 576, {25, 1}, "Assuming PAL for target."},
        {"quiet job", {30000, 1001}, {}, 0, 480, {30000, 1001}, nullptr},
        {"first matching input",
         {0, 0},
         {{30, 1}, {0, 0}, {25, 1}, {30000, 1001}},
         1,
         576,
         {25, 1},
         "Assuming PAL for target."},
        {"29.97 input", {0, 0}, {{30000, 1001}}, 2, 480, {30000, 1001}, "Assuming NTSC for target."},
        {"nothing known: default ntsc", {0, 0}, {{30, 1}}, 1, 480, {30000, 1001}, nullptr},
        {"unmatched rate option", {30, 1}, {{25, 1}}, 1, 480, {30000, 1001}, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The recorder is local to each case, so only that case's lines are counted.
        TLogRecorder log;
        TTestJob job;
        // Set directly rather than through "r", so the 0/0 cases really have no rate.
        job.FNextFile.frame_rate = c.Rate;
        job.InputRates = c.Inputs;
        job.SetVerbose(c.Verbose);
        job.SetExtOption("target", "dvd");
        EXPECT_EQ(job.FNextFile.frame_height, c.Height);
        EXPECT_EQ(job.FNextFile.frame_rate.num, c.FrameRate.num);
        EXPECT_EQ(job.FNextFile.frame_rate.den, c.FrameRate.den);
        // Every line containing "for target." must be at verbose level with the expected text, and
        // exactly one must appear when one is expected.
        int assumed = 0;
        for (const auto& line : log.Lines)
            if (line.Text.find("for target.") != std::string::npos) {
                ++assumed;
                EXPECT_EQ(line.Level, llVerbose);
                EXPECT_EQ(line.Text, c.Logged ? c.Logged : "");
            }
        EXPECT_EQ(assumed, c.Logged ? 1 : 0);
    }
}

// Each target fixes the container, size, rate, pixel format and audio rate; a table entry of
// AV_PIX_FMT_NONE means the pixel format stays unset.
TEST_F(OptionsTest, TargetTypes) {
    struct TCase {
        const char* Target;
        const char* Format;
        int Width, Height;
        AVRational Rate;
        AVPixelFormat PixFmt;
        int SampleRate, Channels;
        float Preload;
    };
    // ntsc-vcd lowers the preload to 0.44. The other rows expect 0.5, the default, so the check
    // only shows they leave it there. The DV variants differ in pixel format: yuv411p for NTSC,
    // yuv420p for PAL and yuv422p for dv50.
    const TCase cases[] = {
        {"ntsc-vcd", "vcd", 352, 240, {30000, 1001}, AV_PIX_FMT_NONE, 44100, 2, 0.44f},
        {"pal-svcd", "svcd", 480, 576, {25, 1}, AV_PIX_FMT_YUV420P, 44100, 2, 0.5f},
        {"film-dvd", "dvd", 720, 480, {24000, 1001}, AV_PIX_FMT_YUV420P, 48000, 2, 0.5f},
        {"ntsc-dv", "dv", 720, 480, {30000, 1001}, AV_PIX_FMT_YUV411P, 48000, 2, 0.5f},
        {"pal-dv", "dv", 720, 576, {25, 1}, AV_PIX_FMT_YUV420P, 48000, 2, 0.5f},
        {"ntsc-dv50", "dv", 720, 480, {30000, 1001}, AV_PIX_FMT_YUV422P, 48000, 2, 0.5f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target);
        TTestJob job;
        // Set before the target, which replaces the channel count of 1 with 2 in each case.
        job.SetExtOption("ac", "1"); // mono becomes stereo on every disc target
        job.SetExtOption("target", c.Target);
        EXPECT_EQ(job.FNextFile.format, c.Format);
        EXPECT_EQ(job.FNextFile.frame_width, c.Width);
        EXPECT_EQ(job.FNextFile.frame_height, c.Height);
        EXPECT_EQ(job.FNextFile.frame_rate.num, c.Rate.num);
        EXPECT_EQ(job.FNextFile.frame_rate.den, c.Rate.den);
        EXPECT_EQ(job.FNextVideo.pix_fmt, c.PixFmt);
        EXPECT_EQ(job.FNextFile.audio_sample_rate, c.SampleRate);
        EXPECT_EQ(job.FNextFile.audio_channels, c.Channels);
        EXPECT_FLOAT_EQ(job.Fmux_preload, c.Preload);
    }
    // The scan offset of SVCD is the MPEG-2 encoder's own option.
    Log.Lines.clear();
    // Log was cleared just before, so the check below sees only messages from this job.
    TTestJob svcd;
    // An aspect given before the target is kept, and no default aspect is assumed.
    svcd.SetExtOption("aspect", "16:9");
    svcd.SetExtOption("target", "pal-svcd");
    // The SVCD target puts scan_offset into the video options as text.
    EXPECT_STREQ(svcd.FOptions.video_opts().Value("scan_offset"), "1");
    EXPECT_FLOAT_EQ(svcd.Fframe_aspect_ratio, 16.0f / 9); // kept, nothing assumed
    EXPECT_FALSE(Log.Has("Assuming 4:3 for aspect ratio"));
}

// Tests the preset options against real files in a temporary directory named after the process id,
// created before and removed with its contents after each test.
class PresetTest : public OptionsTest {
protected:
    void SetUp() override {
        Dir = std::filesystem::temp_directory_path() / ("vx_preset_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }
    // Writes in binary mode, so carriage returns and zero bytes reach the preset parser exactly as
    // given; returns the full path for use as an option value.
    std::string Write(const std::string& AName, const std::string& AText) {
        const std::filesystem::path p = Dir / AName;
        std::ofstream(p, std::ios::binary) << AText;
        return p.string();
    }
    std::filesystem::path Dir;
};

// CRLF, lone CR and LF all end lines. Blank lines and '#' comments are skipped, names match
// regardless of case ("VCODEC"), and spaces around a line are trimmed. Lines are applied in file
// order.
TEST_F(PresetTest, LinesAreAppliedInOrder) {
    const std::string path =
        Write("good.ffpreset", "\r\n# a comment\r\nVCODEC=mpeg4\r\n\r\n  g=12  \rb=1000k\nacodec=copy\n\n");
    // A video preset also applies the audio line ("acodec=copy"), so its lines are not limited to
    // video.
    Job.SetExtOption("vpre", path);
    EXPECT_EQ(Job.FNextVideo.codec_name.value_or(""), "mpeg4");
    EXPECT_EQ(Job.FNextAudio.stream_copy, 1);
    EXPECT_EQ(IntOption(Job.FOptions.avcodec_opts(AVMEDIA_TYPE_VIDEO), "g"), 12);
    EXPECT_EQ(IntOption(Job.FOptions.avcodec_opts(AVMEDIA_TYPE_VIDEO), "b"), 1000000);
    // Only the codec prototype options ("g", "b") are recorded as names; the codec choices are
    // not.
    EXPECT_EQ(Job.FOptions.opt_names(), (std::vector<std::string>{"g", "b"}));
}

// Each broken file is refused with its path as a prefix and the bad line quoted.
TEST_F(PresetTest, BrokenFilesAreRefused) {
    const std::string syntax = Write("syntax.ffpreset", "vcodec=mpeg4\ng=12\nnovalue\n");
    const std::string emptyValue = Write("empty.ffpreset", "g=\n");
    const std::string unknown = Write("unknown.ffpreset", "vcodec=mpeg4\nzzz=1\n");
    // A zero byte in the middle; the expected message quotes only the bytes before it.
    const std::string binary = Write("binary.ffpreset", std::string("\xff\xfe\0\x01\x02", 5));
    // The syntax file has valid lines before its bad one, so an unchanged snapshot shows that the
    // whole file is checked before any line is applied.
    const std::string before = Snapshot(Job);
    const std::pair<std::string, std::string> cases[] = {
        {syntax, syntax + ": Invalid syntax: \"novalue\""},
        {emptyValue, emptyValue + ": Invalid syntax: \"g=\""},
        {binary, binary + ": Invalid syntax: \"\xff\xfe\""},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        try {
            Job.SetExtOption("fpre", path);
            ADD_FAILURE() << "accepted";
        } catch (const FFmpegException& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // A syntax error anywhere applies nothing.
    EXPECT_EQ(Snapshot(Job), before);

    // An unknown name in a preset gives the option's own message, then "\r\n", then a line naming
    // the file, the raw line and how it was split.
    try {
        Job.SetExtOption("apre", unknown);
        ADD_FAILURE() << "accepted";
    } catch (const FFmpegException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unrecognized option \"zzz\"\r\n" + unknown +
                      ": Invalid option or argument: \"zzz=1\", parsed as \"zzz\" = \"1\"");
    }
    // With halting off, the unknown line is skipped and the preset's other lines still apply; here
    // the codec line from the subtitle preset sets the video codec.
    TTestJob lenient;
    lenient.SetHaltOnInvalidOption(false);
    lenient.SetExtOption("spre", unknown);
    EXPECT_EQ(lenient.FNextVideo.codec_name.value_or(""), "mpeg4");
}

// Each kind's filters are appended in order. An empty value and one that starts with '=' add
// nothing, and "dump_extra=all" is looked up by the part before '='.
TEST_F(OptionsTest, BitstreamFiltersJoinTheChainOfTheirKind) {
    Job.SetExtOption("vbsf", "h264_mp4toannexb");
    Job.SetExtOption("vbsf", "dump_extra=all");
    Job.SetExtOption("vbsf", "");
    Job.SetExtOption("vbsf", "=whatever");
    Job.SetExtOption("absf", "aac_adtstoasc");
    Job.SetExtOption("sbsf", "null");
    ASSERT_EQ(Job.FNextVideo.bitstream_filters.size(), 2u);
    EXPECT_STREQ(Job.FNextVideo.bitstream_filters[0]->filter->name, "h264_mp4toannexb");
    EXPECT_STREQ(Job.FNextVideo.bitstream_filters[1]->filter->name, "dump_extra");
    ASSERT_EQ(Job.FNextAudio.bitstream_filters.size(), 1u);
    EXPECT_STREQ(Job.FNextAudio.bitstream_filters[0]->filter->name, "aac_adtstoasc");
    // The "null" filter was added to the subtitle chain; only the count is checked.
    ASSERT_EQ(Job.FNextSubtitle.bitstream_filters.size(), 1u);
}

// With one output, each "new" option calls the job's stream hook with its media type, in the order
// given.
TEST_F(OptionsTest, OptionsThatNeedTheJobAskItsHooks) {
    Job.Outputs = 1;
    Job.SetExtOption("newvideo", "");
    Job.SetExtOption("newaudio", "");
    Job.SetExtOption("newsubtitle", "");
    Job.SetExtOption("newdata", "");
    EXPECT_EQ(Job.NewStreams, (std::vector<AVMediaType>{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO,
                                                        AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_DATA}));

    // "t" also passes its duration in microseconds to the job's hook: 10 seconds is 10000000.
    Job.SetExtOption("t", "10");
    EXPECT_EQ(Job.RecordingTimes, (std::vector<int64_t>{10000000}));

    // Lets the test job's loader accept hooks, so the splitting of the value can be checked.
    Job.HookLoads = true;
    // With '|' in the value, parts are split only at '|' and keep their inner spaces. Without it,
    // the value is split at whitespace and runs of spaces count as one.
    Job.SetExtOption("vhook", "/usr/lib/hook.so|-a 1|x");
    Job.SetExtOption("vhook", "/usr/lib/hook.so  -a 1");
    ASSERT_EQ(Job.Hooks.size(), 2u);
    EXPECT_EQ(Job.Hooks[0], (std::vector<std::string>{"/usr/lib/hook.so", "-a 1", "x"}));
    EXPECT_EQ(Job.Hooks[1], (std::vector<std::string>{"/usr/lib/hook.so", "-a", "1"}));
    EXPECT_TRUE(Job.FRunFlags.using_vhook);

    // The name plus 100 arguments, of which only the first 64 parts are kept.
    std::string many = "hook.so";
    for (int i = 0; i < 100; ++i)
        many += " a";
    Job.SetExtOption("vhook", many);
    EXPECT_EQ(Job.Hooks.back().size(), 64u);

    // Without the job's loader no hook loads.
    TFFmpegOptions plain;
    EXPECT_THROW(plain.SetExtOption("vhook", "/usr/lib/hook.so"), FFmpegException);
    EXPECT_FALSE(plain.FRunFlags.using_vhook);
}

// These options change nothing and log one info line each that names the option; "timelimit" logs
// a warning instead.
TEST_F(OptionsTest, InformationalOptionsOnlyLog) {
    const std::string before = Snapshot(Job);
    for (const char* name :
         {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i", "y", "benchmark"}) {
        Job.SetExtOption(name, "x");
        EXPECT_EQ(Log.Count(llInfo, std::string("Do nothing: option - ") + name), 1) << name;
    }
    Job.SetExtOption("timelimit", "10");
    EXPECT_EQ(Log.Count(llWarning, "Warning: -timelimit not implemented on Windows"), 1);
    EXPECT_EQ(Snapshot(Job), before);

    // The thread-support message is logged at verbose level, once per "threads" option while
    // verbosity allows it.
    const std::string threads = "Warning: if the ffmpeg libraries were not compiled with thread support, it "
                                "would be using thread emulation.";
    Job.SetExtOption("threads", "4");
    EXPECT_EQ(Job.Fthread_count, 4);
    EXPECT_EQ(Log.Count(llVerbose, threads), 1);
    // After verbosity -1 the same option logs nothing, so the count stays at 1.
    Job.SetExtOption("v", "-1");
    Job.SetExtOption("threads", "2");
    EXPECT_EQ(Log.Count(llVerbose, threads), 1);
    // A count far beyond what a codec can use is cut to the library's ceiling for the counts
    // it chooses itself (or the processor count, where higher), and says so.
    const int most = std::max(16, static_cast<int>(std::thread::hardware_concurrency()));
    Job.SetExtOption("threads", "100000");
    EXPECT_EQ(Job.Fthread_count, most);
    EXPECT_EQ(
        Log.Count(llWarning, "100000 threads asked for each codec: " + std::to_string(most) + " are used"),
        1);

    Log.Lines.clear();
    // "list" logs a header and then one line per pixel format, 80 lines in all, starting with
    // yuv420p, and leaves the pixel format unset.
    Job.SetExtOption("pix_fmt", "list");
    ASSERT_EQ(Log.Lines.size(), 80u);
    EXPECT_EQ(Log.Lines[0].Text, "name nb_components nb_bits");
    EXPECT_EQ(Log.Lines[1].Text.rfind("yuv420p", 0), 0u) << Log.Lines[1].Text;
    EXPECT_EQ(Job.FNextVideo.pix_fmt, AV_PIX_FMT_NONE);

    Log.Lines.clear();
    // The sample format list is a header plus five formats, each with its bit depth.
    Job.SetExtOption("sample_fmt", "list");
    ASSERT_EQ(Log.Lines.size(), 6u);
    EXPECT_EQ(Log.Lines[0].Text, "name   depth");
    EXPECT_EQ(Log.Lines[1].Text, "u8        8");
}

TEST_F(OptionsTest, LogLevelAndStatisticsFile) {
    // Level names match regardless of case, and a number is also accepted: 20 gives llError.
    Job.SetExtOption("loglevel", "WARNING");
    EXPECT_EQ(GetLogger().LogLevel(), llWarning);
    Job.SetExtOption("loglevel", "20");
    EXPECT_EQ(GetLogger().LogLevel(), llError);

    // "1" generates an absolute path ending in "vstats_" followed by six digits and ".log"; "0"
    // clears it.
    Job.SetExtOption("vstats", "1");
    ASSERT_TRUE(Job.FRunFlags.vstats_filename.has_value());
    EXPECT_TRUE(std::regex_match(*Job.FRunFlags.vstats_filename, std::regex(R"(/.*/vstats_\d{6}\.log)")))
        << *Job.FRunFlags.vstats_filename;
    Job.SetExtOption("vstats", "0");
    EXPECT_FALSE(Job.FRunFlags.vstats_filename.has_value());
    // An explicit name is stored as given.
    Job.SetExtOption("vstats_file", "/tmp/stats.log");
    EXPECT_EQ(Job.FRunFlags.vstats_filename.value_or(""), "/tmp/stats.log");
}

} // namespace
