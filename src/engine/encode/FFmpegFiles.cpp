// Opening the job's inputs and outputs, creating the output streams, the join slots,
// and releasing every file at the end of the job.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include "base/FFLog.h"
#include "base/PartFiles.h"
#include "base/TextFormat.h"
#include "base/UnicodeProtocol.h"
#include "decode/DurationScan.h"
#include "encode/FFmpeg.h"
#include "encode/FormatSupport.h"
#include "media/FFUtils.h"

namespace vx {

namespace {

// The codec named AName. An AAC encoder the library lacks becomes its own "aac".
const AVCodec* FindCodecByName(void* ASender, const std::string& AName, bool AEncoder) {
    // Decoders are looked up by name alone; only encoder names get the fallback below.
    if (!AEncoder)
        return ff::avcodec_find_decoder_by_name(AName.c_str());
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(AName.c_str());
    // An encoder name the library does not know, but that IsAacStandIn accepts, is retried as
    // "aac" and logged. If that lookup fails too, null comes back and the caller reports the name
    // that was asked for.
    if (!codec && IsAacStandIn(AName)) {
        codec = ff::avcodec_find_encoder_by_name("aac");
        if (codec)
            GetLogger().LogF(ASender, llInfo, "Encoder '%s' is not available, using encoder '%s' instead",
                             AName.c_str(), codec->name);
    }
    return codec;
}

// Data, attachment and unknown streams all count as one kind here. check_inputs uses this for a
// plain, unjoined output, so any one of them lets the output take a data stream.
bool IsDataKind(AVMediaType AKind) {
    return AKind == AVMEDIA_TYPE_DATA || AKind == AVMEDIA_TYPE_ATTACHMENT || AKind == AVMEDIA_TYPE_UNKNOWN;
}

// A number an option allows (any int, any finite float scaled to a unit) in an integer
// field of the library: clipped to the field's range, which the library then checks.
template <class T> T ClippedValue(double AValue) {
    // NaN maps to 0. The bounds are compared as doubles, so a value at or past the edge is clipped
    // before the cast, where it could overflow. For int, 0.7 s × 1e6 gives 700000, and 1e10 gives
    // INT_MAX. For int64_t the maximum rounds up to 2^63 as a double, and the ">=" test catches a
    // value equal to it.
    if (std::isnan(AValue))
        return 0;
    if (AValue >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (AValue <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(AValue);
}

// The local path an output is written to through a part file: a file-protocol name whose
// path holds nothing yet or a regular file. Devices, pipes, links and other protocols are
// written directly, as named.
std::optional<std::string> PartFileTarget(const std::string& AName) {
    // A name IsUnicodeURL accepts is taken as local without asking the library for its protocol.
    // Any other name must resolve to the "file" protocol.
    if (!IsUnicodeURL(AName)) {
        const char* protocol = ff::avio_find_protocol_name(AName.c_str());
        if (!protocol || std::strcmp(protocol, "file") != 0)
            return std::nullopt;
    }
    const std::string path = LocalPath(AName);
    // An empty path or one ending in '/' names a directory, or nothing, and is written directly.
    if (path.empty() || path.back() == '/')
        return std::nullopt;
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the regular-file test and is written
    // through as named. When lstat fails, only ENOENT (nothing there yet) still allows a part
    // file; any other error, such as denied access, leaves the name to be opened directly.
    if (::lstat(path.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT)
        return std::nullopt;
    return path;
}

// The settings of a not yet opened encoder context that the set-up of a run reads.
void CopyEncoderSettings(AVCodecContext* ADest, const AVCodecContext* ASource) {
    // Only these fields are copied; join_setup relies on them to give each slot the first slot's
    // set-up. Options applied to the source after allocation and not listed here (such as matrices
    // or rc_override) do not reach the copy.
    ADest->codec_type = ASource->codec_type;
    ADest->codec_id = ASource->codec_id;
    ADest->codec_tag = ASource->codec_tag;
    ADest->flags = ASource->flags;
    ADest->flags2 = ASource->flags2;
    ADest->bit_rate = ASource->bit_rate;
    ADest->global_quality = ASource->global_quality;
    ADest->thread_count = ASource->thread_count;
    ADest->time_base = ASource->time_base;
    ADest->width = ASource->width;
    ADest->height = ASource->height;
    ADest->pix_fmt = ASource->pix_fmt;
    ADest->sample_aspect_ratio = ASource->sample_aspect_ratio;
    ADest->bits_per_raw_sample = ASource->bits_per_raw_sample;
    ADest->sample_rate = ASource->sample_rate;
    ADest->sample_fmt = ASource->sample_fmt;
    // The destination's layout is released before the copy. av_channel_layout_copy makes a deep
    // copy, so a custom layout's map is never shared by two contexts that each free it.
    ff::av_channel_layout_uninit(&ADest->ch_layout);
    ff::av_channel_layout_copy(&ADest->ch_layout, &ASource->ch_layout);
}

// Parses the rate-control overrides: entries "start,end,q" separated by "/".
std::vector<RcOverride> ParseRcOverride(const std::string& AText) {
    // Each entry is "start,end[,q]". With q > 0, qscale is q and quality_factor is 1. Otherwise
    // qscale is 0 and quality_factor is -q/100. For example, "0,100,-50/200,300,5" gives
    // {0,100,qscale 0,factor 0.5} and {200,300,qscale 5,factor 1}.
    std::vector<RcOverride> result;
    size_t pos = 0;
    // Reads one base-10 number at pos and steps past it and past the single character after it,
    // whatever that is. It fails at the end of the text, on no digits, on ERANGE, or outside the
    // int32 range, so a value over 2^31-1 is refused rather than wrapped.
    auto number = [&](int& AValue) {
        if (pos >= AText.size())
            return false;
        const char* start = AText.c_str() + pos;
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(start, &end, 10);
        if (end == start || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
            return false;
        AValue = static_cast<int>(v);
        pos += static_cast<size_t>(end - start);
        if (pos < AText.size())
            ++pos; // the separator after the number
        return true;
    };
    for (;;) {
        const size_t entry = pos;
        RcOverride o{};
        int q = 0;
        // The start and end frames are required; a missing or bad one throws, and so does empty
        // text, since the first read is already at the end.
        if (!number(o.start_frame) || !number(o.end_frame))
            throw FFmpegException("error parsing rc_override");
        if (!number(q))
            q = 0;
        if (q > 0) {
            o.qscale = q;
            o.quality_factor = 1.0f;
        } else {
            o.qscale = 0;
            // Negated as a float: the smallest int has no positive counterpart.
            o.quality_factor = -(static_cast<float>(q) / 100.0f);
        }
        result.push_back(o);
        // The next entry begins after the first '/' at or after this entry's start, however far
        // the number reader went; without a further '/', parsing ends.
        const size_t slash = AText.find('/', entry);
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }
    return result;
}

// "force_key_frames": the times in microseconds.
std::vector<int64_t> ParseForcedKeyFrames(const std::string& AText) {
    // The text is split at each comma, and each piece, empty ones included, goes to
    // parse_time_value. For example, "1,2.5" yields two times in microseconds. A piece the parser
    // refuses ends the call with its error.
    std::vector<int64_t> times;
    size_t start = 0;
    for (;;) {
        const size_t comma = AText.find(',', start);
        times.push_back(TFFmpegOptions::parse_time_value(
            "force_key_frames",
            AText.substr(start, comma == std::string::npos ? std::string::npos : comma - start), true));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return times;
}

// Reads only the streams of the program AProgramID; false when the file has no such program.
bool SelectProgram(AVFormatContext* AContext, int32_t AProgramID) {
    // First every stream is marked discarded; then every program whose id matches (there may be
    // more than one) is re-enabled with its streams. A stream shared with a non-matching program
    // stays enabled, because only the program's own discard flag is set for those.
    bool found = false;
    for (unsigned s = 0; s < AContext->nb_streams; ++s)
        AContext->streams[s]->discard = AVDISCARD_ALL;
    for (unsigned p = 0; p < AContext->nb_programs; ++p) {
        AVProgram* program = AContext->programs[p];
        if (program->id == AProgramID) {
            found = true;
            program->discard = AVDISCARD_DEFAULT;
            for (unsigned s = 0; s < program->nb_stream_indexes; ++s)
                AContext->streams[program->stream_index[s]]->discard = AVDISCARD_DEFAULT;
        } else {
            program->discard = AVDISCARD_ALL;
        }
    }
    return found;
}

// Makes a 64-entry (8×8) quantiser matrix on the library's heap with av_malloc. The codec context
// takes ownership, and freeing the context releases it with av_free.
uint16_t* CopyMatrix(const std::array<uint16_t, 64>& AMatrix) {
    auto* m = static_cast<uint16_t*>(ff::av_malloc(sizeof(uint16_t) * 64));
    CheckAllocated(m, "Could not allocate a quantiser matrix");
    std::copy(AMatrix.begin(), AMatrix.end(), m);
    return m;
}

} // namespace

// Join slots hold their first slot's context with Owner false, so the context is closed and freed
// once, by the owning slot only.
void TOutputContextFree::operator()(AVFormatContext* ACtx) const {
    if (!ACtx || !Owner)
        return;
    // Muxers flagged AVFMT_NOFILE manage their own I/O, so pb is closed here only for muxers that
    // write through it.
    if (ACtx->pb && !(ACtx->oformat->flags & AVFMT_NOFILE))
        CloseOutputIO(&ACtx->pb);
    ff::avformat_free_context(ACtx);
}

bool TCustomFFmpeg::find_codec(const std::optional<std::string>& AName, AVMediaType AKind, int AStrict,
                               bool AEncoder, AVCodecID& ACodecID) {
    // The id is reset first, so an absent or empty name returns true with AV_CODEC_ID_NONE, which
    // leaves the choice to the library. Every refusal returns false with its text in FLastErrMsg.
    ACodecID = AV_CODEC_ID_NONE;
    if (!AName || AName->empty())
        return true;
    const char* direction = AEncoder ? "encoder" : "decoder";
    const AVCodec* codec = FindCodecByName(this, *AName, AEncoder);
    if (!codec) {
        FLastErrMsg = FormatText("Unknown %s '%s'", direction, AName->c_str());
        return false;
    }
    if (codec->type != AKind) {
        FLastErrMsg = FormatText("Invalid %s type '%s'", direction, AName->c_str());
        return false;
    }
    // A strictness above FF_COMPLIANCE_EXPERIMENTAL refuses experimental codecs. The message also
    // names the library's default codec for the same id, when that one is not experimental.
    if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && AStrict > FF_COMPLIANCE_EXPERIMENTAL) {
        FLastErrMsg = FormatText("%s '%s' is experimental and might produce bad results.\r\n"
                                 "Add '-strict experimental' if you want to use it.",
                                 direction, codec->name);
        const AVCodec* usual =
            AEncoder ? ff::avcodec_find_encoder(codec->id) : ff::avcodec_find_decoder(codec->id);
        if (usual && !(usual->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            FLastErrMsg += FormatText("\r\nOr use the non experimental %s '%s'.", direction, usual->name);
        return false;
    }
    ACodecID = codec->id;
    return true;
}

TAVDict TCustomFFmpeg::input_open_options(int32_t AVideoChannel) {
    // What used to be the format parameters of the open: raw and capture demuxers take
    // them as options.
    TAVDict options;
    // Each value is passed only when it was set; a zero or empty value adds nothing, so the
    // demuxer keeps its own default.
    if (FNextFile.audio_sample_rate)
        options.Set("sample_rate", std::to_string(FNextFile.audio_sample_rate));
    if (FNextFile.audio_channels)
        options.Set("channels", std::to_string(FNextFile.audio_channels));
    if (FNextFile.frame_rate.num && FNextFile.frame_rate.den)
        options.Set("framerate", std::to_string(FNextFile.frame_rate.num) + "/" +
                                     std::to_string(FNextFile.frame_rate.den));
    if (FNextFile.frame_width && FNextFile.frame_height)
        options.Set("video_size",
                    std::to_string(FNextFile.frame_width) + "x" + std::to_string(FNextFile.frame_height));
    if (FNextVideo.pix_fmt != AV_PIX_FMT_NONE)
        if (const char* pixFmt = ff::av_get_pix_fmt_name(FNextVideo.pix_fmt))
            options.Set("pixel_format", pixFmt);
    if (AVideoChannel)
        options.Set("channel", std::to_string(AVideoChannel));
    if (Fvideo_standard)
        options.Set("standard", *Fvideo_standard);
    if (Floop_input)
        options.Set("loop", "1");
    // The generic options of the container reach the demuxer with the open: some of them
    // (probe size, analysis duration) matter while the file is being recognised.
    AVFormatContext* proto = FOptions.avformat_opts();
    // Each generic option name that was given, and that the input-format option table knows, is
    // read back from the prototype context as text and passed on. av_opt_get allocates that text,
    // so it is freed on every path, and av_free accepts null.
    for (int i = 0; i < FOptions.opt_name_count(); ++i) {
        const std::string& optName = FOptions.opt_names()[i];
        if (!ff::av_opt_find(proto, optName.c_str(), nullptr, OptFlagsInputFormat, 0))
            continue;
        uint8_t* value = nullptr;
        if (ff::av_opt_get(proto, optName.c_str(), 0, &value) >= 0 && value)
            options.Set(optName, reinterpret_cast<const char*>(value));
        ff::av_free(value);
    }
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so the whole format dictionary
    // is passed along, one entry at a time.
    for (const AVDictionaryEntry* e = nullptr;
         (e = ff::av_dict_get(FOptions.format_opts().Get(), "", e, AV_DICT_IGNORE_SUFFIX));)
        options.Set(e->key, e->value);
    return options;
}

// Builds one input stream: it picks the decoder, fills a decoder context from the stream's
// parameters, and applies the per-kind generic options and discard choices. It also records, in
// frames_in_info, whether probing gave the stream's essentials.
void TCustomFFmpeg::setup_input_stream(TAVInputStream& AIst, AVStream* AStream, int AFileIndex) {
    const AVCodecParameters* par = AStream->codecpar;
    AIst.st = AStream;
    AIst.file_index = AFileIndex;
    AIst.discard = 1;
    const std::optional<std::string>* forced = nullptr;
    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        forced = &FNextVideo.codec_name;
        // Video counts as described once it has a size, audio once it has a sample rate and
        // channels, and the other kinds once they have a codec id.
        AIst.frames_in_info = par->width > 0 && par->height > 0;
        break;
    case AVMEDIA_TYPE_AUDIO:
        forced = &FNextAudio.codec_name;
        AIst.frames_in_info = par->sample_rate > 0 && par->ch_layout.nb_channels > 0;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        forced = &FNextSubtitle.codec_name;
        AIst.frames_in_info = par->codec_id != AV_CODEC_ID_NONE;
        break;
    // Data-like streams get no decoder. With dec null, avcodec_alloc_context3 gives a generic
    // context that is still filled from the parameters.
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT:
    case AVMEDIA_TYPE_UNKNOWN:
        AIst.frames_in_info = par->codec_id != AV_CODEC_ID_NONE;
        break;
    default:
        throw FFmpegException("invalid codec_type");
    }
    // A forced decoder name was already validated by find_codec in open_input_file, so it is
    // looked up by name. Without one, the library's decoder for the stream's codec id is used.
    if (forced)
        AIst.dec = *forced ? ff::avcodec_find_decoder_by_name((*forced)->c_str())
                           : ff::avcodec_find_decoder(par->codec_id);
    AIst.dec_ctx.reset(ff::avcodec_alloc_context3(AIst.dec));
    CheckAllocated(AIst.dec_ctx.get(), "Could not allocate a decoder context");
    CheckResult(ff::avcodec_parameters_to_context(AIst.dec_ctx.get(), par),
                "Could not copy the codec parameters");
    AVCodecContext* dec = AIst.dec_ctx.get();
    // Packets arrive in the stream's time base, and the decoder needs it to time its frames.
    dec->pkt_timebase = AStream->time_base;
    dec->thread_count = Fthread_count;

    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
        FOptions.apply_generic_options(dec, FOptions.avcodec_opts(AVMEDIA_TYPE_VIDEO), AIst.dec,
                                       OptFlagsVideoDecoder);
        // Each lowres level halves both sides, so 1920x1080 at lowres 2 is decoded as 480x270.
        if (dec->lowres) {
            dec->width >>= dec->lowres;
            dec->height >>= dec->lowres;
        }
        // The frame rate the stream's timing declares against the one its frames
        // really come at.
        const AVRational codecRate = AStream->avg_frame_rate;
        const AVRational realRate = AStream->r_frame_rate;
        // The message is logged only when both rates are valid fractions and differ, for example
        // 30000/1001 against 30/1, and the run is not quiet.
        if (codecRate.num && codecRate.den && realRate.num && realRate.den &&
            av_cmp_q(codecRate, realRate) != 0 && FRunFlags.verbose >= 0)
            GetLogger().LogF(this, llInfo,
                             "Seems stream %d codec frame rate differs from container frame rate: "
                             "%2.2f (%d/%d) -> %2.2f (%d/%d)",
                             AStream->index, static_cast<double>(codecRate.num) / codecRate.den,
                             codecRate.num, codecRate.den, static_cast<double>(realRate.num) / realRate.den,
                             realRate.num, realRate.den);
        // A disabled kind discards the stream outright, before any Fvideo_discard value. Otherwise
        // a non-zero value is clamped into the AVDiscard range, so 100 becomes AVDISCARD_ALL.
        if (FNextVideo.disable)
            AStream->discard = AVDISCARD_ALL;
        else if (Fvideo_discard)
            AStream->discard =
                static_cast<AVDiscard>(std::clamp<int32_t>(Fvideo_discard, AVDISCARD_NONE, AVDISCARD_ALL));
        break;
    }
    case AVMEDIA_TYPE_AUDIO:
        FOptions.apply_generic_options(dec, FOptions.avcodec_opts(AVMEDIA_TYPE_AUDIO), AIst.dec,
                                       OptFlagsAudioDecoder);
        // Only a native-order layout has a mask, and other orders store 0. This value and the
        // sample format are read by new_audio_stream, and each audio stream overwrites them, so
        // the last one opened wins.
        Fchannel_layout =
            dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<int64_t>(dec->ch_layout.u.mask) : 0;
        Faudio_sample_fmt = dec->sample_fmt;
        if (FNextAudio.disable)
            AStream->discard = AVDISCARD_ALL;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        if (FNextSubtitle.disable)
            AStream->discard = AVDISCARD_ALL;
        break;
    default:
        break;
    }
}

// Records an opened input. It fixes its length, time offset, seek point and end state, and appends
// its streams to the shared Finput_streams. File k's streams sit at [ist_index, ist_index +
// nb_streams).
void TCustomFFmpeg::add_input_file(TInputFilePtr AContext, std::vector<TAVInputStream> AStreams,
                                   const std::string& AName, int64_t AStartTime, int64_t AStartOffset) {
    AVFormatContext* raw = AContext.get();
    // A length that the library only guessed from a bit rate would make the progress a guess too.
    if (DurationIsGuessed(raw))
        MeasureDuration(raw, AName);
    // Without a join, the expected output length is the longest input's; join_setup replaces it
    // with the sum.
    if (raw->duration != AV_NOPTS_VALUE && raw->duration > FTotalOutputDuration)
        FTotalOutputDuration = raw->duration;
    const int fileIndex = nb_input_files();
    TAVInputFile file;
    // Without an I/O context (a device or some protocols), the size is -1.
    file.probed_size = raw->pb ? ff::avio_size(raw->pb) : -1;
    // Without copy_ts, the start point becomes time zero. With a start of 10 s in a file whose
    // timestamps begin at 1.4 s, startOffset is 11.4 s and ts_offset is the asked offset minus
    // 11.4 s.
    file.ts_offset = FRunFlags.copy_ts ? Finput_ts_offset : Finput_ts_offset - AStartOffset;
    if (AStartTime != 0) {
        // Without copy_ts this equals the asked input offset; with it, it is startOffset plus that
        // offset.
        file.seek_point = AStartOffset + file.ts_offset;
        // A seek at or past the end leaves nothing to convert (the library lands on the last
        // key frame, or does not move at all).
        if (raw->duration != AV_NOPTS_VALUE && raw->duration > 0 && AStartTime >= raw->duration)
            file.eof_reached = 1;
    }
    if (fileIndex < Fnb_input_files_ts_scale())
        file.ts_scale = Finput_files_ts_scale[fileIndex];
    if (FRunFlags.verbose >= 0)
        ff::av_dump_format(raw, fileIndex, AName.c_str(), 0);
    // AStreams was built from the same context's nb_streams, so moving it into the grown tail
    // fills exactly this file's range.
    file.ist_index = static_cast<int32_t>(Finput_streams.size());
    file.nb_streams = static_cast<int32_t>(raw->nb_streams);
    file.ctx = std::move(AContext);

    grow_array(Finput_streams, static_cast<int64_t>(Finput_streams.size()) + file.nb_streams);
    std::move(AStreams.begin(), AStreams.end(), Finput_streams.end() - file.nb_streams);
    grow_array(Finput_files, static_cast<int64_t>(Finput_files.size()) + 1);
    Finput_files.back() = std::move(file);

    // The input took the options of the next file, its decoders the generic ones ("top"
    // among them), and the decoder names and the raw pixel format of the next streams.
    FNextFile = {};
    FRunFlags.top_field_first = -1;
    FNextVideo.pix_fmt = AV_PIX_FMT_NONE;
    FNextVideo.codec_name.reset();
    FNextAudio.codec_name.reset();
    FNextSubtitle.codec_name.reset();
    FOptions.reset_generic_options();
}

void TCustomFFmpeg::open_input_file(const TFileName& AFileName) {
    const std::string name = FileNameToUTF8(AFileName);

    const AVInputFormat* format = nullptr;
    // The format name is consumed even when it is unknown, so a refused name does not carry over
    // to the next file.
    if (!FNextFile.format.empty()) {
        const std::string asked = FNextFile.format;
        FNextFile.format.clear();
        format = ff::av_find_input_format(asked.c_str());
        if (!format)
            throw FFmpegException("Unknown input format: \"" + asked + "\"");
    }

    // A refused input releases the decoder names and the channel asked for it; the other
    // options wait for the next open.
    const int32_t videoChannel = std::exchange(Fvideo_channel, 0);
    bool timeoutRunning = false;
    auto fail = [&](const std::string& AMessage) {
        if (timeoutRunning)
            StopReadTimeout();
        FNextVideo.codec_name.reset();
        FNextAudio.codec_name.reset();
        FNextSubtitle.codec_name.reset();
        throw FFmpegException(AMessage);
    };
    if (nb_input_files() >= MaxFiles())
        fail("Too many input files.");

    TAVDict options = input_open_options(videoChannel);
    AVFormatContext* proto = FOptions.avformat_opts();

    // The decoder names are checked before anything is opened, so a bad name costs no network or
    // device open.
    AVCodecID videoID, audioID, subtitleID;
    if (!find_codec(FNextVideo.codec_name, AVMEDIA_TYPE_VIDEO,
                    FOptions.avcodec_opts(AVMEDIA_TYPE_VIDEO)->strict_std_compliance, false, videoID) ||
        !find_codec(FNextAudio.codec_name, AVMEDIA_TYPE_AUDIO,
                    FOptions.avcodec_opts(AVMEDIA_TYPE_AUDIO)->strict_std_compliance, false, audioID) ||
        !find_codec(FNextSubtitle.codec_name, AVMEDIA_TYPE_SUBTITLE,
                    FOptions.avcodec_opts(AVMEDIA_TYPE_SUBTITLE)->strict_std_compliance, false, subtitleID))
        fail(FLastErrMsg);

    // The read timeout guards the blocking open; it is started again before each later blocking
    // call.
    StartReadTimeout();
    timeoutRunning = true;
    AVFormatContext* raw = nullptr;
    int ret = OpenInputFile(&raw, name, format, options.Ref());
    if (ret < 0)
        fail(ErrorText(name, ret));
    // From here the smart pointer owns the context, so every later fail frees it as the exception
    // unwinds.
    TInputFilePtr ctx(raw);
    raw->flags |= AVFMT_FLAG_NONBLOCK;
    raw->video_codec_id = videoID;
    raw->audio_codec_id = audioID;
    raw->subtitle_codec_id = subtitleID;
    if (FNextVideo.codec_name)
        raw->video_codec = ff::avcodec_find_decoder_by_name(FNextVideo.codec_name->c_str());
    if (FNextAudio.codec_name)
        raw->audio_codec = ff::avcodec_find_decoder_by_name(FNextAudio.codec_name->c_str());
    if (FNextSubtitle.codec_name)
        raw->subtitle_codec = ff::avcodec_find_decoder_by_name(FNextSubtitle.codec_name->c_str());
    FOptions.apply_generic_options(raw, proto, OptFlagsInputFormat);

    // The program id is consumed; a missing program refuses the file, with all of its streams
    // already marked discarded.
    if (const int32_t programID = std::exchange(FRunFlags.opt_programid, 0);
        programID && !SelectProgram(raw, programID))
        fail("Specified program id not found");

    if (OnBeforeFindStreamInfo)
        OnBeforeFindStreamInfo(this, raw);

    StartReadTimeout();
    ret = ff::avformat_find_stream_info(raw, nullptr);
    // A normal run refuses the file. A quiet run goes on with the header's parameters and logs the
    // reason as a warning.
    if (ret < 0) {
        const std::string text = ErrorText(name + ": could not find codec parameters", ret);
        // A quiet run (verbose below 0) goes on with what the header told; the reason is
        // still written, as a warning.
        if (FRunFlags.verbose < 0)
            GetLogger().Log(this, llWarning, text);
        else {
            GetLogger().Log(this, llVerbose, text);
            fail(text);
        }
    }

    const int64_t startTime = std::exchange(FRunFlags.start_time, 0);
    int64_t startOffset = startTime;
    // The seek target is in AV_TIME_BASE units (stream index -1) and counts from the container's
    // own start time.
    if (raw->start_time != AV_NOPTS_VALUE)
        startOffset += raw->start_time;
    if (startTime != 0) {
        StartReadTimeout();
        // Any position is accepted, from INT64_MIN to INT64_MAX. A failed seek is only reported in
        // verbose runs, and the conversion then starts wherever the demuxer stands.
        if (ff::avformat_seek_file(raw, -1, INT64_MIN, startOffset, INT64_MAX, 0) < 0 &&
            FRunFlags.verbose > 0)
            GetLogger().LogF(this, llVerbose, "%s: could not seek to position %0.3f", name.c_str(),
                             startOffset / 1000000.0);
    }
    StopReadTimeout();
    timeoutRunning = false;

    const int fileIndex = nb_input_files();
    std::vector<TAVInputStream> streams(raw->nb_streams);
    for (unsigned s = 0; s < raw->nb_streams; ++s)
        setup_input_stream(streams[s], raw->streams[s], fileIndex);

    add_input_file(std::move(ctx), std::move(streams), name, startTime, startOffset);
}

// Reports which stream kinds an output may take. Unjoined, a kind counts when any input stream has
// it. Joined, a kind counts only when every input file has it, because each join slot must find
// the same kinds.
TCustomFFmpeg::TInputKinds TCustomFFmpeg::check_inputs(bool AJoin) const {
    TInputKinds kinds;
    if (!AJoin) {
        for (const TAVInputStream& ist : Finput_streams) {
            const AVMediaType kind = ist.st->codecpar->codec_type;
            kinds.Video |= kind == AVMEDIA_TYPE_VIDEO;
            kinds.Audio |= kind == AVMEDIA_TYPE_AUDIO;
            kinds.Subtitle |= kind == AVMEDIA_TYPE_SUBTITLE;
            kinds.Data |= IsDataKind(kind);
        }
        return kinds;
    }
    // Joined: a kind counts only when every input has it.
    kinds = {true, true, true, true};
    bool everyData = true, everyAttachment = true, everyUnknown = true;
    for (const TAVInputFile& file : Finput_files) {
        bool video = false, audio = false, subtitle = false, data = false, attachment = false,
             unknown = false;
        for (int s = 0; s < file.nb_streams; ++s) {
            const AVMediaType kind = Finput_streams[file.ist_index + s].st->codecpar->codec_type;
            video |= kind == AVMEDIA_TYPE_VIDEO;
            audio |= kind == AVMEDIA_TYPE_AUDIO;
            subtitle |= kind == AVMEDIA_TYPE_SUBTITLE;
            data |= kind == AVMEDIA_TYPE_DATA;
            attachment |= kind == AVMEDIA_TYPE_ATTACHMENT;
            unknown |= kind == AVMEDIA_TYPE_UNKNOWN;
        }
        kinds.Video &= video;
        kinds.Audio &= audio;
        kinds.Subtitle &= subtitle;
        everyData &= data;
        everyAttachment &= attachment;
        everyUnknown &= unknown;
    }
    // Data counts only when one of the three data-like kinds is in every file. A file with only
    // data and another with only an attachment give false.
    kinds.Data = everyData || everyAttachment || everyUnknown;
    return kinds;
}

// Returns the new number of output files on success. An FFmpegException becomes -1, with its text
// in FLastErrMsg; any other exception propagates.
int TCustomFFmpeg::open_output_file(const TFileName& AFileName, bool AJoin) {
    try {
        open_output(AFileName, AJoin);
    } catch (const FFmpegException& e) {
        FLastErrMsg = e.what();
        return -1;
    }
    return nb_output_files();
}

void TCustomFFmpeg::open_output(const TFileName& AFileName, bool AJoin) {
    // A joined output takes every input, so it can be the job's only output.
    if (FJoinMode || (AJoin && nb_input_files() > 1 && nb_output_files() > 0)) {
        throw FFmpegException("Cannot join more than one output file.");
    }
    if (nb_output_files() >= MaxFiles()) {
        throw FFmpegException("Too many output files.");
    }
    if (!Fvfilters.empty())
        FRunFlags.enable_filter = true;

    const std::string name = FileNameToUTF8(AFileName);
    const std::string asked = FNextFile.format;
    FNextFile.format.clear();
    // The feed muxer, whose stream layout was read from a live server, is gone from the
    // libraries; say so rather than failing on an unknown format.
    const std::string lowerName = LowerCase(name);
    if (asked == "ffm" ||
        (asked.empty() && lowerName.size() > 4 && lowerName.compare(lowerName.size() - 4, 4, ".ffm") == 0)) {
        throw FFmpegException(name + ": live feeds (ffm) cannot be written with the media libraries in use");
    }
    AVFormatContext* raw = nullptr;
    // With no format name, the library guesses the muxer from the file name. When it returns no
    // context, its error, or EINVAL when it gave none, is thrown.
    const int ret = ff::avformat_alloc_output_context2(&raw, nullptr, asked.empty() ? nullptr : asked.c_str(),
                                                       name.c_str());
    if (!raw)
        CheckResult(ret < 0 ? ret : AVERROR(EINVAL), name);
    TAVOutputFile file;
    file.ctx.reset(raw);
    file.file_name = name;
    // The engine's interrupt callback lets a stop request break the muxer's blocking I/O.
    raw->interrupt_callback = EngineInterruptCB();
    const int fileIndex = nb_output_files();

    // Which kinds of streams the output gets.
    const AVOutputFormat* oformat = raw->oformat;
    // A kind is wanted when it is stream-copied, when the muxer has a default codec for it, or
    // when an encoder was named. Existing inputs then narrow this to what they hold, and an
    // explicit disable removes the kind.
    bool useVideo =
        FNextVideo.stream_copy || oformat->video_codec != AV_CODEC_ID_NONE || FNextVideo.codec_name;
    bool useAudio =
        FNextAudio.stream_copy || oformat->audio_codec != AV_CODEC_ID_NONE || FNextAudio.codec_name;
    bool useSubtitle =
        FNextSubtitle.stream_copy || oformat->subtitle_codec != AV_CODEC_ID_NONE || FNextSubtitle.codec_name;
    bool useData = FNextData.codec_name || FNextData.stream_copy;
    if (nb_input_files() > 0) {
        TInputKinds kinds;
        try {
            kinds = check_inputs(AJoin);
        } catch (const std::exception& e) {
            throw FFmpegException(FormatText("check_inputs fail: %s", e.what()));
        }
        useVideo &= kinds.Video;
        useAudio &= kinds.Audio;
        useSubtitle &= kinds.Subtitle;
        useData &= kinds.Data;
    }
    useVideo &= !FNextVideo.disable;
    useAudio &= !FNextAudio.disable;
    useSubtitle &= !FNextSubtitle.disable;
    useData &= !FNextData.disable;

    struct TStep {
        bool Use;
        void (TCustomFFmpeg::*Make)(TAVOutputFile&, int);
        const char* Failure;
    };
    // Streams are made in this fixed order, so output indices run video, audio, subtitle, data. A
    // failure is rethrown with the step's name, and the unstored file then frees its context.
    for (const TStep& step :
         {TStep{useVideo, &TCustomFFmpeg::new_video_stream, "new_video_stream fail: %s"},
          TStep{useAudio, &TCustomFFmpeg::new_audio_stream, "new_audio_stream fail: %s"},
          TStep{useSubtitle, &TCustomFFmpeg::new_subtitle_stream, "new_subtitle_stream fail: %s"},
          TStep{useData, &TCustomFFmpeg::new_data_stream, "new_data_stream fail: %s"}}) {
        if (!step.Use)
            continue;
        try {
            (this->*step.Make)(file, fileIndex);
        } catch (const std::exception& e) {
            throw FFmpegException(FormatText(step.Failure, e.what()));
        }
    }

    // The container's creation time, when one was given.
    if (Frecording_timestamp != 0) {
        // The recording time is in seconds and is written as UTC with zero microseconds. When
        // gmtime_r fails, no creation_time is set.
        const std::time_t t = static_cast<std::time_t>(Frecording_timestamp);
        std::tm utc{};
        if (gmtime_r(&t, &utc)) {
            char text[40];
            std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
            ff::av_dict_set(&raw->metadata, "creation_time", text, 0);
        }
    }
    // The user metadata is copied after creation_time, and av_dict_copy with flags 0 overwrites,
    // so a given "creation_time" replaces the computed one.
    if (Fmetadata.Get())
        ff::av_dict_copy(&raw->metadata, Fmetadata.Get(), 0);
    Fmetadata.Clear();

    // Muxers that need a frame number (image sequences) refuse a name without a number pattern.
    if ((oformat->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(name.c_str()))
        CheckResult(AVERROR(EINVAL), name);

    if (!(oformat->flags & AVFMT_NOFILE)) {
        // Opening for writing empties the file: never do that to a file being read.
        std::error_code ec;
        for (const TAVInputFile& input : Finput_files) {
            // An error from equivalent, such as a path that does not exist yet, sets ec, and that
            // counts as "not the same file".
            if (std::filesystem::equivalent(LocalPath(input.ctx->url), LocalPath(name), ec) && !ec)
                throw FFmpegException(name + ": the output file is one of the input files");
        }
        int io;
        if (const std::optional<std::string> local = PartFileTarget(name)) {
            // Written under a hidden name, so that nobody sees a half-written file under the
            // output's name, and created exclusively, so that no other run writes into it.
            const size_t slash = local->rfind('/');
            // Old part files are cleared from the output's directory, or from "." when the name
            // has no '/'.
            RemoveStalePartFiles(slash == std::string::npos ? std::string(".") : local->substr(0, slash + 1));
            std::string part;
            // Each try takes a fresh number. Only EEXIST, meaning another writer holds that name,
            // retries; any other error leaves the loop and is thrown below.
            do {
                part = PartFileName(*local, NextPartFileNumber());
                io = UnicodeCreateNew(part, &raw->pb);
            } while (io == AVERROR(EEXIST));
            // The part file is recorded only once it exists. local_path and keep_existing tell
            // file_cleanup where to publish it and whether an existing file may be replaced.
            if (io >= 0)
                file.part.Reset(part);
            file.local_path = *local;
            file.keep_existing = Fkeep_existing;
        } else {
            StartReadTimeout();
            io = OpenOutputIO(&raw->pb, name, AVIO_FLAG_WRITE, nullptr);
            StopReadTimeout();
        }
        CheckResult(io, name);
        // io_open tells file_cleanup that pb is this run's to close.
        file.io_open = true;
    }
    // These per-file flags are consumed, so the next output starts without them.
    file.discard_stopped = Fdiscard_stopped;
    Fkeep_existing = false;
    Fdiscard_stopped = false;

    // The muxer's buffering: the preload of the MPEG program stream muxer, the delay of
    // every muxer; a looping output (GIF) when asked.
    raw->max_delay = ClippedValue<int>(Fmux_max_delay * 1000000.0);
    ff::av_opt_set_int(raw, "preload", ClippedValue<int64_t>(Fmux_preload * 1000000.0),
                       AV_OPT_SEARCH_CHILDREN);
    if (Floop_output >= 0)
        ff::av_opt_set_int(raw, "loop", Floop_output, AV_OPT_SEARCH_CHILDREN);
    FOptions.apply_generic_options(raw, FOptions.avformat_opts(), OptFlagsOutputFormat);

    grow_array(Foutput_files, static_cast<int64_t>(Foutput_files.size()) + 1);
    // The file, with its context, now belongs to Foutput_files; before this, any throw freed it.
    Foutput_files.back() = std::move(file);

    // Also without a video stream, the output took the forced key frames.
    FNextFile = {};
    FNextVideo.forced_key_frames.clear();
    FOptions.reset_generic_options();
    // Join mode is set only after the output was stored, so a refused open leaves no join behind.
    if (AJoin && nb_input_files() > 1)
        FJoinMode = true;
}

// A named encoder is validated by find_codec, with its errors thrown, and then fetched again by
// name, AAC fallback included. Without a name, the codec is guessed from the muxer and file name,
// and null comes back when there is no guess or no encoder for it.
const AVCodec* TCustomFFmpeg::choose_encoder(const std::optional<std::string>& AName, AVMediaType AKind,
                                             const TAVOutputFile& AFile) {
    if (AName && !AName->empty()) {
        AVCodecID id;
        if (!find_codec(AName, AKind, FOptions.avcodec_opts(AKind)->strict_std_compliance, true, id))
            throw FFmpegException(FLastErrMsg);
        return FindCodecByName(this, *AName, true);
    }
    const AVCodecID id =
        ff::av_guess_codec(AFile.ctx->oformat, nullptr, AFile.file_name.c_str(), nullptr, AKind);
    return id == AV_CODEC_ID_NONE ? nullptr : ff::avcodec_find_encoder(id);
}

// Adds one stream to the file and its TAVOutputStream, with a fresh encoder context of the given
// kind. n is the new stream's index, both in the container and in AFile.streams. The returned
// reference stays valid as more streams are added, because each one is held by unique_ptr.
TAVOutputStream& TCustomFFmpeg::new_output_stream(TAVOutputFile& AFile, int AFileIndex, AVMediaType AKind,
                                                  const AVCodec* AEncoder) {
    AVFormatContext* ctx = AFile.ctx.get();
    const int n = static_cast<int>(ctx->nb_streams);
    AVStream* st = ff::avformat_new_stream(ctx, nullptr);
    // When the container refuses a stream, the next codec name and language of that kind are
    // dropped before the error is thrown.
    if (!st) {
        switch (AKind) {
        case AVMEDIA_TYPE_VIDEO:
            FNextVideo.codec_name.reset();
            FNextVideo.language.clear();
            break;
        case AVMEDIA_TYPE_AUDIO:
            FNextAudio.codec_name.reset();
            FNextAudio.language.clear();
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            FNextSubtitle.codec_name.reset();
            FNextSubtitle.language.clear();
            break;
        default:
            FNextData.codec_name.reset();
            break;
        }
        CheckResult(AVERROR(ENOMEM), "Could not alloc stream");
    }
    // A non-zero entry at this index of the stream id map sets the container stream's id.
    if (n < static_cast<int>(Fstreamid_map.size()) && Fstreamid_map[n])
        st->id = Fstreamid_map[n];

    auto ost = std::make_unique<TAVOutputStream>();
    ost->file_index = AFileIndex;
    ost->index = n;
    ost->st = st;
    ost->kind = AKind;
    ost->enc = AEncoder;
    int64_t swsFlags = SWS_BICUBIC;
    // The scaler flags are taken only when sws_opts yields a value; otherwise the stream's own
    // default stays.
    if (ff::av_opt_get_int(FOptions.sws_opts(), "sws_flags", 0, &swsFlags) >= 0)
        ost->sws_flags = static_cast<int32_t>(swsFlags);
    ost->enc_ctx.reset(ff::avcodec_alloc_context3(AEncoder));
    CheckAllocated(ost->enc_ctx.get(), "Could not alloc output stream");
    ost->enc_ctx->codec_type = AKind;
    AFile.streams.push_back(std::move(ost));
    return *AFile.streams.back();
}

void TCustomFFmpeg::new_video_stream(TAVOutputFile& AFile, int AFileIndex) {
    const bool copy = FNextVideo.stream_copy != 0;
    const AVCodec* codec = nullptr;
    AVCodecID codecID = AV_CODEC_ID_NONE;
    std::vector<RcOverride> rcOverride;
    std::vector<int64_t> forcedKeyFrames;
    // Everything that can be refused is checked before the stream exists.
    if (FNextVideo.stream_copy != 1) {
        codec = choose_encoder(FNextVideo.codec_name, AVMEDIA_TYPE_VIDEO, AFile);
        codecID = codec ? codec->id
                        : ff::av_guess_codec(AFile.ctx->oformat, nullptr, AFile.file_name.c_str(), nullptr,
                                             AVMEDIA_TYPE_VIDEO);
    }
    if (!copy) {
        // The overrides and key-frame times are parsed before the stream exists, so a parse error
        // leaves the container unchanged.
        if (Fvideo_rc_override_string && !Fvideo_rc_override_string->empty())
            rcOverride = ParseRcOverride(*Fvideo_rc_override_string);
        if (!FNextVideo.forced_key_frames.empty())
            forcedKeyFrames = ParseForcedKeyFrames(FNextVideo.forced_key_frames);
    }

    TAVOutputStream& ost = new_output_stream(AFile, AFileIndex, AVMEDIA_TYPE_VIDEO, codec);
    AVStream* st = ost.st;
    AVCodecContext* enc = ost.enc_ctx.get();
    if (FNextVideo.stream_copy != 1) {
        // The frame aspect ratio and filter chain are consumed by this stream; a non-empty chain
        // turns filtering on.
        ost.frame_aspect_ratio = std::exchange(Fframe_aspect_ratio, 0.0f);
        ost.avfilter = std::exchange(Fvfilters, {});
        if (!ost.avfilter.empty())
            FRunFlags.enable_filter = true;
    }
    ost.bitstream_filters = std::move(FNextVideo.bitstream_filters);
    FNextVideo.bitstream_filters.clear();
    enc->thread_count = Fthread_count;
    if (Fvideo_codec_tag)
        enc->codec_tag = Fvideo_codec_tag;

    if (copy) {
        ost.stream_copy = 1;
        const double area = static_cast<double>(FNextFile.frame_width) * FNextFile.frame_height;
        // The sample aspect is the display aspect times height over width. 16/9 at 720x576 gives
        // 1.4222, which av_d2q with at most 255 turns into 64/45. Without a size, a 4:3 picture is
        // assumed, so 4/3 gives 1.
        const double sar = area != 0 ? Fframe_aspect_ratio * FNextFile.frame_height / FNextFile.frame_width
                                     : Fframe_aspect_ratio * 3.0 / 4.0;
        enc->sample_aspect_ratio = st->sample_aspect_ratio = ff::av_d2q(sar, 255);
    } else {
        if (FNextFile.frame_rate.num && FNextFile.frame_rate.den)
            ost.frame_rate = FNextFile.frame_rate;
        enc->codec_id = codecID;
        FOptions.apply_generic_options(enc, FOptions.avcodec_opts(AVMEDIA_TYPE_VIDEO), codec,
                                       OptFlagsVideoEncoder);
        enc->width = FNextFile.frame_width;
        enc->height = FNextFile.frame_height;
        enc->pix_fmt = FNextVideo.pix_fmt;
        enc->bits_per_raw_sample = FRunFlags.frame_bits_per_raw_sample;
        st->sample_aspect_ratio = enc->sample_aspect_ratio;
        if (Fintra_only)
            enc->gop_size = 0;
        // Quality is a lambda: qscale times FF_QP2LAMBDA (118), so qscale 2 gives 236.
        if (Fvideo_qscale != 0 || FRunFlags.same_quality) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = static_cast<int>(FF_QP2LAMBDA * Fvideo_qscale);
        }
        if (Fintra_matrix)
            enc->intra_matrix = CopyMatrix(*Fintra_matrix);
        if (Finter_matrix)
            enc->inter_matrix = CopyMatrix(*Finter_matrix);
        if (!rcOverride.empty()) {
            // The table is made with av_malloc because the codec context owns it from here,
            // together with its count.
            auto* table = static_cast<RcOverride*>(ff::av_malloc(sizeof(RcOverride) * rcOverride.size()));
            if (!table)
                throw FFmpegException("error parsing rc_override");
            std::copy(rcOverride.begin(), rcOverride.end(), table);
            enc->rc_override = table;
            enc->rc_override_count = static_cast<int>(rcOverride.size());
        }
        // Unless set, the buffer starts three quarters full: 1835008 bits gives 1376256. The
        // 64-bit product keeps large buffers from overflowing.
        if (enc->rc_initial_buffer_occupancy == 0)
            enc->rc_initial_buffer_occupancy = static_cast<int>(enc->rc_buffer_size * 3LL / 4);
        // The field holds bits above 8, so a precision of 10 is stored as 2.
        enc->intra_dc_precision = ClippedValue<int>(Fintra_dc_precision - 8.0);
        if (Fdo_psnr)
            enc->flags |= AV_CODEC_FLAG_PSNR;
        if (Fdo_pass == 1)
            enc->flags |= AV_CODEC_FLAG_PASS1;
        else if (Fdo_pass == 2)
            enc->flags |= AV_CODEC_FLAG_PASS2;
        // Kept in microseconds until the set-up knows the encoder's time base.
        ost.forced_kf_pts = std::move(forcedKeyFrames);
    }
    // The global-header flag is also set on the generic video options, so later uses of those
    // options carry it.
    if (AFile.ctx->oformat->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        FOptions.avcodec_opts(AVMEDIA_TYPE_VIDEO)->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (!FNextVideo.language.empty())
        ff::av_dict_set(&st->metadata, "language", FNextVideo.language.c_str(), 0);

    // Everything about the next video stream is consumed, including its codec name, pixel format,
    // language and forced key frames.
    FNextVideo = {};
}

void TCustomFFmpeg::new_audio_stream(TAVOutputFile& AFile, int AFileIndex) {
    const bool copy = FNextAudio.stream_copy != 0;
    const AVCodec* codec = nullptr;
    AVCodecID codecID = AV_CODEC_ID_NONE;
    if (FNextAudio.stream_copy != 1) {
        codec = choose_encoder(FNextAudio.codec_name, AVMEDIA_TYPE_AUDIO, AFile);
        codecID = codec ? codec->id
                        : ff::av_guess_codec(AFile.ctx->oformat, nullptr, AFile.file_name.c_str(), nullptr,
                                             AVMEDIA_TYPE_AUDIO);
    }
    TAVOutputStream& ost = new_output_stream(AFile, AFileIndex, AVMEDIA_TYPE_AUDIO, codec);
    AVCodecContext* enc = ost.enc_ctx.get();
    ost.bitstream_filters = std::move(FNextAudio.bitstream_filters);
    FNextAudio.bitstream_filters.clear();
    enc->thread_count = Fthread_count;
    if (Faudio_codec_tag)
        enc->codec_tag = Faudio_codec_tag;

    if (copy) {
        ost.stream_copy = 1;
    } else {
        enc->codec_id = codecID;
        FOptions.apply_generic_options(enc, FOptions.avcodec_opts(AVMEDIA_TYPE_AUDIO), codec,
                                       OptFlagsAudioEncoder);
        // Values above the sentinel -99999 count as given, and they become a clipped lambda as in
        // the video case.
        if (Faudio_qscale > -99999) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = ClippedValue<int>(FF_QP2LAMBDA * static_cast<double>(Faudio_qscale));
        }
        // No channel count given: the set-up takes the input's (layout and all).
        ff::av_channel_layout_uninit(&enc->ch_layout);
        if (FNextFile.audio_channels > 0) {
            AVChannelLayout layout{};
            // The input's mask is kept when it has the asked count: a stereo mask fits 2 channels.
            // For 6, the layout becomes unspecified order with 6 channels, and the failed layout
            // is released first.
            if (Fchannel_layout &&
                ff::av_channel_layout_from_mask(&layout, static_cast<uint64_t>(Fchannel_layout)) == 0 &&
                layout.nb_channels == FNextFile.audio_channels) {
                enc->ch_layout = layout;
            } else {
                ff::av_channel_layout_uninit(&layout);
                enc->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
                enc->ch_layout.nb_channels = FNextFile.audio_channels;
            }
        }
        if (FNextFile.audio_sample_rate)
            enc->sample_rate = FNextFile.audio_sample_rate;
        // The sample format comes from the last audio input opened. An encoder that does not list
        // it gets its own first listed format instead.
        enc->sample_fmt = Faudio_sample_fmt;
        if (codec && codec->sample_fmts) {
            const AVSampleFormat* p = codec->sample_fmts;
            for (; *p != AV_SAMPLE_FMT_NONE; ++p)
                if (*p == enc->sample_fmt)
                    break;
            if (*p == AV_SAMPLE_FMT_NONE) {
                const AVSampleFormat taken = codec->sample_fmts[0];
                // The warnings appear only when a format was actually set; an unset one is
                // replaced without a word.
                if (enc->sample_fmt != AV_SAMPLE_FMT_NONE) {
                    // A lossless encoder given fewer bits, or integers for floating-point
                    // samples, cannot keep the samples as they were.
                    const AVCodecDescriptor* desc = ff::avcodec_descriptor_get(codec->id);
                    const AVSampleFormat askedPacked = ff::av_get_packed_sample_fmt(enc->sample_fmt);
                    const AVSampleFormat takenPacked = ff::av_get_packed_sample_fmt(taken);
                    const bool askedFloat =
                        askedPacked == AV_SAMPLE_FMT_FLT || askedPacked == AV_SAMPLE_FMT_DBL;
                    const bool takenFloat =
                        takenPacked == AV_SAMPLE_FMT_FLT || takenPacked == AV_SAMPLE_FMT_DBL;
                    // For a lossless codec, fewer bytes per sample (32-bit samples into 16-bit) or
                    // integers in place of floating point lose data, and that is logged as an
                    // error.
                    if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS) &&
                        (ff::av_get_bytes_per_sample(taken) < ff::av_get_bytes_per_sample(enc->sample_fmt) ||
                         (askedFloat && !takenFloat)))
                        GetLogger().Log(this, llError, "Convertion will not be lossless");
                    GetLogger().LogF(this, llWarning,
                                     "Incompatible sample format \"%s\" for codec \"%s\", auto-selecting "
                                     "format \"%s\"",
                                     SampleFormatName(enc->sample_fmt), codec->name, SampleFormatName(taken));
                }
                enc->sample_fmt = taken;
            }
        }
    }
    if (AFile.ctx->oformat->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        FOptions.avcodec_opts(AVMEDIA_TYPE_AUDIO)->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (!FNextAudio.language.empty())
        ff::av_dict_set(&ost.st->metadata, "language", FNextAudio.language.c_str(), 0);

    FNextAudio = {};
}

void TCustomFFmpeg::new_subtitle_stream(TAVOutputFile& AFile, int AFileIndex) {
    const bool copy = FNextSubtitle.stream_copy != 0;
    const AVCodec* codec = nullptr;
    AVCodecID codecID = AV_CODEC_ID_NONE;
    if (FNextSubtitle.stream_copy != 1) {
        codec = choose_encoder(FNextSubtitle.codec_name, AVMEDIA_TYPE_SUBTITLE, AFile);
        codecID = codec ? codec->id
                        : ff::av_guess_codec(AFile.ctx->oformat, nullptr, AFile.file_name.c_str(), nullptr,
                                             AVMEDIA_TYPE_SUBTITLE);
    }
    TAVOutputStream& ost = new_output_stream(AFile, AFileIndex, AVMEDIA_TYPE_SUBTITLE, codec);
    AVCodecContext* enc = ost.enc_ctx.get();
    ost.bitstream_filters = std::move(FNextSubtitle.bitstream_filters);
    FNextSubtitle.bitstream_filters.clear();
    enc->thread_count = Fthread_count;
    if (Fsubtitle_codec_tag)
        enc->codec_tag = Fsubtitle_codec_tag;
    if (copy) {
        ost.stream_copy = 1;
    } else {
        enc->codec_id = codecID;
        FOptions.apply_generic_options(enc, FOptions.avcodec_opts(AVMEDIA_TYPE_SUBTITLE), codec,
                                       OptFlagsSubtitleEncoder);
    }
    // Subtitle streams follow the same pattern as video and audio: the flag is also set on the
    // generic subtitle options.
    if (AFile.ctx->oformat->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        FOptions.avcodec_opts(AVMEDIA_TYPE_SUBTITLE)->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (!FNextSubtitle.language.empty())
        ff::av_dict_set(&ost.st->metadata, "language", FNextSubtitle.language.c_str(), 0);

    FNextSubtitle = {};
}

void TCustomFFmpeg::new_data_stream(TAVOutputFile& AFile, int AFileIndex) {
    // Data streams can only be copied; any other request is logged and refused before a stream is
    // added.
    if (!FNextData.stream_copy) {
        GetLogger().Log(this, llError, "Data stream encoding not supported yet (only streamcopy)");
        throw FFmpegException("Data stream encoding not supported yet (only streamcopy)");
    }
    TAVOutputStream& ost = new_output_stream(AFile, AFileIndex, AVMEDIA_TYPE_DATA, nullptr);
    AVCodecContext* enc = ost.enc_ctx.get();
    if (Fdata_codec_tag)
        enc->codec_tag = Fdata_codec_tag;
    // Unlike the other kinds, the flag is set only on this stream's context and not on generic
    // options.
    if (AFile.ctx->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ost.stream_copy = 1;

    FNextData = {};
}

// Adds a stream of the given kind to the most recent output file. Data, attachment and unknown
// kinds all go to new_data_stream.
void TCustomFFmpeg::NewOutputStream(AVMediaType AKind) {
    if (Foutput_files.empty())
        throw FFmpegException("At least one output file must be specified");
    // The slots of a joined output are copies of the first one's streams, made by the
    // join set-up: streams are added before it.
    if (FJoinMode && Foutput_files.size() > 1)
        throw FFmpegException("Cannot add a stream to a joined output file");
    const int index = nb_output_files() - 1;
    TAVOutputFile& file = Foutput_files[index];
    switch (AKind) {
    case AVMEDIA_TYPE_VIDEO:
        new_video_stream(file, index);
        break;
    case AVMEDIA_TYPE_AUDIO:
        new_audio_stream(file, index);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        new_subtitle_stream(file, index);
        break;
    default:
        new_data_stream(file, index);
        break;
    }
}

// In join mode, makes one output slot per further input. Each slot shares the first slot's
// container and streams but has its own encoder contexts, filters and bitstream filter instances.
// It also sets the expected length to the sum of the inputs' known lengths.
void TCustomFFmpeg::join_setup() {
    if (!FJoinMode)
        return;
    int64_t total = 0;
    for (const TAVInputFile& f : Finput_files)
        if (f.ctx->duration != AV_NOPTS_VALUE)
            total += f.ctx->duration;
    // A sum of 0, when no length is known, becomes -1.
    FTotalOutputDuration = total == 0 ? -1 : total;

    // Slot k is fed by input k; every slot writes into the first slot's file.
    for (int k = 1; k < nb_input_files(); ++k) {
        grow_array(Foutput_files, static_cast<int64_t>(Foutput_files.size()) + 1);
        TAVOutputFile& previous = Foutput_files[k - 1];
        TAVOutputFile& slot = Foutput_files.back();
        slot.ctx = TOutputContextPtr(previous.ctx.get(), TOutputContextFree{false});
        slot.file_name = previous.file_name;
        for (const auto& from : previous.streams) {
            auto ost = std::make_unique<TAVOutputStream>();
            ost->file_index = k;
            ost->index = from->index;
            ost->st = from->st;
            ost->kind = from->kind;
            ost->sws_flags = from->sws_flags;
            ost->enc = from->enc;
            ost->frame_aspect_ratio = from->frame_aspect_ratio;
            ost->avfilter = from->avfilter;
            ost->frame_rate = from->frame_rate;
            ost->stream_copy = from->stream_copy;
            ost->forced_kf_pts = from->forced_kf_pts;
            // Each bitstream filter is made fresh from the same filter type, since a context
            // cannot serve two streams; options set on the original are not carried over.
            for (const TBSFContextPtr& bsf : from->bitstream_filters) {
                AVBSFContext* ctx = nullptr;
                const std::string what =
                    FormatText("Could not allocate bitstream filter %s", bsf->filter->name);
                CheckResult(ff::av_bsf_alloc(bsf->filter, &ctx), what);
                CheckAllocated(ctx, what);
                ost->bitstream_filters.emplace_back(ctx);
            }
            ost->enc_ctx.reset(ff::avcodec_alloc_context3(from->enc));
            CheckAllocated(ost->enc_ctx.get(), "Could not alloc output stream");
            CopyEncoderSettings(ost->enc_ctx.get(), from->enc_ctx.get());
            slot.streams.push_back(std::move(ost));
        }
    }
}

// The list is appended under FPublishedLock, so anyone reading it under the same lock sees whole
// entries.
void TCustomFFmpeg::Published(const std::string& AName) {
    std::lock_guard lock(FPublishedLock);
    FPublishedOutputs.push_back(AName);
}

// Closes every owned output and decides each file's fate. A run that failed, a file whose close
// failed, a discarded file, or an empty one is removed; any other is published and reported. The
// input and output lists are then cleared. Returns the first error's text, or an empty string.
std::string TCustomFFmpeg::file_cleanup() {
    // A run that failed leaves no output behind: without its trailer (or with nothing in
    // it) a file only looks like a conversion.
    const bool failed = FatalException();
    std::string errors;
    FFrameHooks.Release();
    for (TAVOutputFile& file : Foutput_files) {
        // Join slots do not own their context; their file is handled through slot 0.
        if (!file.ctx || !file.ctx.get_deleter().Owner)
            continue;
        const bool writesFile = !(file.ctx->oformat->flags & AVFMT_NOFILE);
        bool lost = false;
        if (file.io_open) {
            file.io_open = false;
            // A failed close means the file's tail may be lost, so it is treated like a failed
            // run, and only the first error text is kept.
            const int ret = CloseOutputIO(&file.ctx->pb);
            if (ret < 0) {
                lost = true;
                if (errors.empty())
                    errors = ErrorText(file.file_name, ret);
            }
        }
        std::error_code ec;
        if (!file.part.Empty()) {
            // A part file is published only when it has data. Replacing an existing file is
            // allowed unless keep_existing was asked.
            const bool keep = !failed && !lost && !file.discard &&
                              std::filesystem::file_size(file.part.Path(), ec) > 0 && !ec;
            std::string published;
            const int ret =
                keep ? PublishPartFile(file.part.Path(), file.local_path, !file.keep_existing, published) : 0;
            if (keep && ret == 0) {
                file.part.Release();
                // Reported in the form the output was named ("unicode:" and "file:" kept).
                Published(file.file_name.substr(0, file.file_name.size() - file.local_path.size()) +
                          published);
            } else {
                file.part.Remove();
                if (ret < 0 && errors.empty())
                    errors = ErrorText(file.file_name, ret);
            }
        } else if (writesFile) {
            const std::filesystem::path path(LocalPath(file.file_name));
            // A direct output is removed only when it is a regular file. A device or pipe is left
            // alone and reported unless the run failed or the close was lost.
            if (std::filesystem::is_regular_file(path, ec) &&
                (failed || lost || file.discard || (std::filesystem::file_size(path, ec) == 0 && !ec)))
                std::filesystem::remove(path, ec);
            else if (!failed && !lost)
                Published(file.file_name);
        } else if (!failed) {
            Published(file.file_name);
        }
        file.ctx.reset();
    }
    Foutput_files.clear();
    Finput_files.clear();
    Finput_streams.clear();
    FOutputVideoHook.Previewer.reset();
    return errors;
}

// True only when the header was written, the output is a regular file on disk, the file opens
// again, and its first read hits the end, meaning the muxer wrote a header but no packet. Every
// other case returns false.
bool TCustomFFmpeg::muxer_dropped_everything(const TAVOutputFile& AFile) const {
    // Only a file on disk is read back: a pipe or a device would give nothing, or block.
    std::error_code ec;
    const std::string path = AFile.part.Empty() ? LocalPath(AFile.file_name) : AFile.part.Path();
    if (!AFile.header_written || (AFile.ctx->oformat->flags & AVFMT_NOFILE) ||
        !std::filesystem::is_regular_file(path, ec))
        return false;
    AVFormatContext* raw = nullptr;
    // A file the library cannot read back is not judged.
    const std::string name = AFile.part.Empty() ? AFile.file_name : "file:" + AFile.part.Path();
    if (OpenInputFile(&raw, name, nullptr, nullptr) < 0)
        return false;
    TInputFilePtr written(raw);
    TPacketPtr packet(ff::av_packet_alloc());
    if (!packet)
        return false;
    const int ret = ff::av_read_frame(raw, packet.get());
    ff::av_packet_unref(packet.get());
    return ret == AVERROR_EOF;
}

std::vector<AVRational> TCustomFFmpeg::InputVideoFrameRates() const {
    std::vector<AVRational> rates;
    // One rate per video input stream, in the order of Finput_streams. avg_frame_rate is used when
    // it is a valid fraction, and r_frame_rate otherwise.
    for (const TAVInputStream& ist : Finput_streams)
        if (ist.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            rates.push_back(ist.st->avg_frame_rate.num && ist.st->avg_frame_rate.den ? ist.st->avg_frame_rate
                                                                                     : ist.st->r_frame_rate);
    return rates;
}

} // namespace vx
