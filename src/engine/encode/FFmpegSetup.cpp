// The set-up of a run: which input stream feeds each output stream, the codec
// parameters of every output stream (copied or derived for encoding), two-pass log
// files, opening the encoders and decoders, initial timestamps, metadata, chapters and
// headers; and the teardown that matches it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "base/FFLog.h"
#include "base/TextFormat.h"
#include "decode/DisplayRotation.h"
#include "encode/EncoderLimits.h"
#include "encode/FFmpeg.h"
#include "media/FFUtils.h"

namespace vx {

namespace {

// A rate counts only when both terms are positive, so a 0/0 "none" rate or a negative rate is
// treated as absent.
bool ValidRate(AVRational ARate) {
    return ARate.num > 0 && ARate.den > 0;
}

// Fixed lists of the JPEG encoders when the strictness allows the non-JPEG ranges.
const AVPixelFormat MjpegFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P,
                                      AV_PIX_FMT_YUV422P, AV_PIX_FMT_NONE};
// Like the library's own lists, both end in AV_PIX_FMT_NONE, so setup_encoding scans them the same
// way. The lossless list also offers 4:4:4 and BGRA.
const AVPixelFormat LjpegFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                      AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                                      AV_PIX_FMT_BGRA,     AV_PIX_FMT_NONE};

// AVI times sound by counting chunks or bytes, which holds only when every packet lasts as long
// as the next (a fixed frame size, or uncoded samples). Packets of Vorbis and Opus vary in length:
// the AVI writer pads such a stream with empty chunks and a reader times it wrongly. Throws for
// such a sound, copied (ACopy) or encoded, when AMuxer is AVI.
void RefuseUntimedAviSound(const char* AMuxer, AVCodecID ACodec, const AVStream* ASource, int ASourceFile,
                           bool ACopy) {
    // Only the muxer named exactly "avi" with a Vorbis or Opus codec is refused; anything else
    // returns without effect.
    if (std::string(AMuxer) != "avi" || (ACodec != AV_CODEC_ID_VORBIS && ACodec != AV_CODEC_ID_OPUS))
        return;
    // The error names the input stream as file:index and says whether it was being copied or
    // encoded.
    throw FFmpegException(FormatText("Stream #%d:%d (%s) cannot be %s into AVI: its packets vary in length, "
                                     "which AVI cannot time; %s",
                                     ASourceFile, ASource->index, ff::avcodec_get_name(ACodec),
                                     ACopy ? "copied" : "encoded",
                                     ACopy ? "convert the sound instead" : "choose another sound codec"));
}

// Allocates a side-data entry of ASize bytes on the stream and copies the bytes in; it serves both
// copied input side data and encoder coded side data.
void CopyStreamSideData(AVStream* AStream, AVPacketSideDataType AType, const uint8_t* AData, size_t ASize) {
    uint8_t* copy = ff::av_stream_new_side_data(AStream, AType, ASize);
    CheckAllocated(copy, "Could not copy the side data of an encoder");
    std::copy(AData, AData + ASize, copy);
}

} // namespace

// ---- Open codecs ----

void TCustomFFmpeg::close_open_codecs() {
    // Encoders are released in reverse run order. Only streams flagged opened are touched and the
    // flag is cleared, so a second call does nothing.
    for (auto it = Frun_streams.rbegin(); it != Frun_streams.rend(); ++it) {
        TAVOutputStream& ost = **it;
        if (!ost.encoder_opened)
            continue;
        ost.encoder_opened = false;
        // stats_in is detached first, so the context being freed holds no pointer into memory it
        // does not own.
        if (ost.enc_ctx)
            ost.enc_ctx->stats_in = nullptr; // points into ost.stats_in
        ost.enc_ctx.reset();
    }
    for (auto it = Finput_streams.rbegin(); it != Finput_streams.rend(); ++it) {
        if (!it->decoder_opened)
            continue;
        it->decoder_opened = false;
        // Decoders are released after all encoders, in reverse order too.
        it->dec_ctx.reset();
    }
}

// ---- transcode_setup ----

void TCustomFFmpeg::transcode_setup() {
    // Any failure in set-up cleans up the run before rethrowing the same exception, so a failed
    // set-up leaves no codec open and an empty run list.
    try {
        // With rate emulation every input stream gets the same steady-clock start, so all inputs
        // are paced from one moment.
        if (FRun->rate_emu) {
            const int64_t now = SteadyMicroseconds();
            for (TAVInputStream& ist : Finput_streams)
                ist.start = now;
        }

        // Output checks.
        Frun_streams.clear();
        // Frun_streams lists every output stream by file, then by stream within the file. Its
        // index is the run index that names the two-pass log.
        for (size_t i = 0; i < Foutput_files.size(); ++i) {
            TAVOutputFile& file = Foutput_files[i];
            // An output without streams is refused unless its format declares AVFMT_NOSTREAMS; its
            // layout is logged first.
            if (file.streams.empty() && !(file.ctx->oformat->flags & AVFMT_NOSTREAMS)) {
                ff::av_dump_format(file.ctx.get(), static_cast<int>(i), file.file_name.c_str(), 1);
                throw FFmpegException(
                    FormatText("Output file #%d does not contain any stream", static_cast<int>(i)));
            }
            for (const auto& ost : file.streams)
                Frun_streams.push_back(ost.get());
        }
        // Fslot_stream_count is the first output file's stream count. In join mode each output
        // file is a slot of that many streams, which open_encoders and reopen_encoders index by.
        Fslot_stream_count = Foutput_files.empty() ? 0 : static_cast<int>(Foutput_files[0].streams.size());
        // Given stream maps pair one to one with run streams in order, for example three output
        // streams need exactly three maps.
        if (!FRun->stream_maps.empty()) {
            if (FRun->stream_maps.size() != Frun_streams.size())
                throw FFmpegException("Number of stream maps must match number of output streams");
            for (const TAVStreamMap& map : FRun->stream_maps) {
                // Only upper bounds are checked here; a map's file index is then used directly to
                // reach the input's streams.
                if (map.file_index >= nb_input_files() ||
                    map.stream_index >= Finput_files[map.file_index].nb_streams)
                    throw FFmpegException(
                        FormatText("Could not find input stream #%d.%d", map.file_index, map.stream_index));
                if (map.sync_file_index >= nb_input_files() ||
                    map.sync_stream_index >= Finput_files[map.sync_file_index].nb_streams)
                    throw FFmpegException(FormatText("Could not find sync stream #%d.%d", map.sync_file_index,
                                                     map.sync_stream_index));
            }
        }

        // choose_input_streams sets source_index and sync_ist for every run stream; the loop below
        // indexes Finput_streams by it.
        choose_input_streams();

        // Codec parameters of every output stream.
        for (size_t i = 0; i < Frun_streams.size(); ++i) {
            TAVOutputStream& ost = *Frun_streams[i];
            TAVInputStream& ist = Finput_streams[ost.source_index];
            // DONT_OVERWRITE keeps tags already set on the output stream.
            if (FRun->metadata_streams_autocopy)
                ff::av_dict_copy(&ost.st->metadata, ist.st->metadata, AV_DICT_DONT_OVERWRITE);
            // The disposition flags are copied whole, while metadata keeps keys already set on the
            // output.
            ost.st->disposition = ist.st->disposition;
            ost.enc_ctx->bits_per_raw_sample = ist.st->codecpar->bits_per_raw_sample;
            ost.enc_ctx->chroma_sample_location = ist.st->codecpar->chroma_location;
            // The choice between copying and encoding was made by options. Copy and encode set up
            // the stream's parameters; encoding also marks its input for decoding.
            if (ost.stream_copy)
                setup_stream_copy(ost, ist);
            else
                setup_encoding(ost, ist);
            // Called for every stream; copies and streams without pass flags return at once.
            setup_two_pass(ost, static_cast<int>(i));
        }

        // Decoders first: a subtitle encoder takes its header from the opened decoder.
        open_decoders();
        open_encoders();

        // Initial timestamps: a decoder that reorders starts that many frames early.
        for (TAVInputStream& ist : Finput_streams) {
            const AVRational rate = ist.st->avg_frame_rate;
            // The delay is the opened decoder's has_b_frames, else the container's video_delay for
            // streams that are not decoded.
            const int delay = ist.dec_ctx ? ist.dec_ctx->has_b_frames : ist.st->codecpar->video_delay;
            // The stream starts as many frames before zero as its decoder's delay. For example, a
            // delay of 2 at 25/1 gives -llround(2*1000000*1/25) = -80000 microseconds. An invalid
            // rate gives 0.
            ist.pts = ValidRate(rate) ? -std::llround(delay * 1000000.0 * rate.den / rate.num) : 0;
            // next_pts stays unknown and is_start marks the stream as not yet having produced a
            // packet.
            ist.next_pts = AV_NOPTS_VALUE;
            ist.is_start = 1;
        }

        // Metadata and chapters are set before the headers, which are written from them.
        copy_metadata_and_chapters();
        write_headers();
        // The mapping is logged only after every header has been written.
        dump_mapping();
    } catch (...) {
        transcode_cleanup();
        throw;
    }
}

void TCustomFFmpeg::choose_input_streams() {
    // The tables are indexed by AVMediaType up to attachment; kinds outside that range are not
    // counted.
    constexpr int Kinds = AVMEDIA_TYPE_ATTACHMENT + 1;
    int kindStreamCount[Kinds] = {};
    // The thresholds start at 0 and are raised bit by bit in the loop below.
    int kindFrameThreshold[Kinds] = {};
    for (const TAVOutputStream* ost : Frun_streams)
        if (ost->kind >= 0 && ost->kind < Kinds)
            ++kindStreamCount[ost->kind];

    // An input stream may feed an output when it is not taken yet, the library reads
    // it, and it belongs to the selected program (if any).
    auto inProgram = [&](const TAVInputStream& AIst) {
        // Program id 0 means no program was selected, so every stream passes.
        if (FRun->opt_programid == 0)
            return true;
        const AVFormatContext* ctx = Finput_files[AIst.file_index].ctx.get();
        // The stream qualifies when any program with the selected id lists its index.
        for (unsigned p = 0; p < ctx->nb_programs; ++p) {
            const AVProgram* program = ctx->programs[p];
            if (program->id != FRun->opt_programid)
                continue;
            for (unsigned s = 0; s < program->nb_stream_indexes; ++s)
                if (static_cast<int>(program->stream_index[s]) == AIst.st->index)
                    return true;
        }
        return false;
    };
    auto eligible = [&](const TAVInputStream& AIst) {
        // discard 1 marks an input stream not yet taken, since choosing one sets it to 0. A stream
        // the library discards entirely never qualifies.
        return AIst.discard == 1 && AIst.st->discard != AVDISCARD_ALL && inProgram(AIst);
    };

    // Per kind, the largest count of frames seen in the stream information that still
    // leaves enough eligible streams: streams that showed nothing come last.
    for (int step = 1 << 30; step > 0; step >>= 1) {
        // Per kind, a binary search from bit 30 down finds the largest frame threshold that still
        // leaves as many eligible streams as outputs. Example: two video outputs, inputs with 10,
        // 4 and 0 frames: the threshold ends at 4. With too few eligible streams it stays 0.
        int found[Kinds] = {};
        for (int k = 0; k < Kinds; ++k)
            kindFrameThreshold[k] += step;
        for (const TAVInputStream& ist : Finput_streams) {
            const int kind = ist.st->codecpar->codec_type;
            if (kind >= 0 && kind < Kinds && eligible(ist) && ist.frames_in_info >= kindFrameThreshold[kind])
                ++found[kind];
        }
        for (int k = 0; k < Kinds; ++k)
            if (found[k] < kindStreamCount[k])
                kindFrameThreshold[k] -= step;
    }

    // Run streams are served in run order, so earlier outputs get the first pick of the eligible
    // input streams.
    for (size_t n = 0; n < Frun_streams.size(); ++n) {
        TAVOutputStream* ost = Frun_streams[n];
        TAVInputStream* sync = nullptr;
        if (!FRun->stream_maps.empty()) {
            const TAVStreamMap& map = FRun->stream_maps[n];
            // Finput_streams is one flat list. The file's ist_index plus the map's stream index
            // gives the position, for example 3 + 1 = 4 when file 1 starts at flat index 3.
            ost->source_index = Finput_files[map.file_index].ist_index + map.stream_index;
            sync = &Finput_streams[Finput_files[map.sync_file_index].ist_index + map.sync_stream_index];
            const TAVInputStream& ist = Finput_streams[ost->source_index];
            // A map to a stream of another kind is refused after the output's layout is logged.
            if (ist.st->codecpar->codec_type != ost->kind) {
                ff::av_dump_format(output_file_of(*ost).ctx.get(), ost->file_index,
                                   output_file_of(*ost).file_name.c_str(), 1);
                throw FFmpegException(
                    FormatText("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", map.file_index,
                               map.stream_index, MediaTypeName(ist.st->codecpar->codec_type).c_str(),
                               ost->file_index, ost->index, MediaTypeName(ost->kind).c_str()));
            }
        } else {
            // A kind outside the table uses threshold 0, so any eligible stream of that kind
            // qualifies.
            const int threshold = ost->kind >= 0 && ost->kind < Kinds ? kindFrameThreshold[ost->kind] : 0;
            int chosen = -1;
            // The first eligible stream of the kind, in flat order, whose frame count reached the
            // kind's threshold is taken; earlier run streams claim first.
            for (size_t j = 0; j < Finput_streams.size(); ++j) {
                TAVInputStream& ist = Finput_streams[j];
                if (!eligible(ist) || ist.st->codecpar->codec_type != ost->kind ||
                    ist.frames_in_info < threshold)
                    continue;
                // In join mode an output file takes only from the input file with its own number,
                // and each input stream feeds one output.
                if (FJoinMode && (ist.file_index != ost->file_index || ist.used))
                    continue;
                chosen = static_cast<int>(j);
                if (FJoinMode)
                    ist.used = 1;
                break;
            }
            // The fallback runs only without a program filter and accepts streams already taken.
            // Outside join mode it keeps looping and takes the last matching stream; in join mode
            // it takes the first unused one of the output's own file.
            if (chosen < 0 && FRun->opt_programid == 0) {
                // Nothing unused: share a stream the library reads.
                for (size_t j = 0; j < Finput_streams.size(); ++j) {
                    TAVInputStream& ist = Finput_streams[j];
                    if (ist.st->codecpar->codec_type != ost->kind || ist.st->discard == AVDISCARD_ALL)
                        continue;
                    if (FJoinMode) {
                        if (ist.file_index != ost->file_index || ist.used)
                            continue;
                        ist.used = 1;
                        chosen = static_cast<int>(j);
                        break;
                    }
                    chosen = static_cast<int>(j);
                }
            }
            // With no stream found, the output's layout is logged before throwing.
            if (chosen < 0) {
                ff::av_dump_format(output_file_of(*ost).ctx.get(), ost->file_index,
                                   output_file_of(*ost).file_name.c_str(), 1);
                throw FFmpegException(
                    FormatText("Could not find input stream matching output stream #%d.%d (%s)",
                               ost->file_index, ost->index, MediaTypeName(ost->kind).c_str()));
            }
            ost->source_index = chosen;
        }
        TAVInputStream& ist = Finput_streams[ost->source_index];
        // discard 0 marks the input stream as taken and read; eligible() then skips it for later
        // outputs.
        ist.discard = 0;
        // Without a map the stream synchronises to its own source.
        ost->sync_ist = sync ? sync : &ist;
        ost->show_fps = 1;
    }
}

void TCustomFFmpeg::setup_stream_copy(TAVOutputStream& AOst, TAVInputStream& AIst) {
    const AVCodecParameters* in = AIst.st->codecpar;
    AVCodecContext* enc = AOst.enc_ctx.get();
    // A negative extradata size, or one so large that adding the input padding would overflow an
    // int, is refused before anything is copied.
    if (in->extradata_size < 0 || in->extradata_size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        throw FFmpegException("icodec.extradata_size is invalid (too large)");

    switch (AOst.kind) {
    case AVMEDIA_TYPE_VIDEO: {
        const char* hook = nullptr;
        bool postHooks;
        {
            // The preview hooks are read under PostHookLock, and only whether either is set is
            // kept.
            std::lock_guard lock(PostHookLock());
            postHooks = FPreviewHook || FPreviewBitmapHook;
        }
        // Copying video cannot serve any hook that needs decoded frames. Only the first hook
        // found, in this order, is named in the error.
        if (OnVideoInputHook || OnVideoOutputHook)
            hook = "VideoHook";
        else if (OnFrameInputHook || OnFrameOutputHook)
            hook = "FrameHook";
        else if (FRun->using_vhook)
            hook = "-vhook";
        else if (postHooks)
            hook = "PostHooks";
        if (hook)
            throw FFmpegException(
                FormatText("-vcodec copy and %s are incompatible (frames are not decoded)", hook));
        break;
    }
    case AVMEDIA_TYPE_AUDIO:
        // A volume other than 256 (unity) needs decoded samples, which a copy never produces.
        if (FRun->audio_volume != 256)
            throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
        if (OnAudioHook)
            throw FFmpegException("-acodec copy and AudioHook are incompatible (frames are not decoded)");
        // Copied Vorbis or Opus into AVI is refused here, before any parameters are copied.
        RefuseUntimedAviSound(output_file_of(AOst).ctx->oformat->name, in->codec_id, AIst.st, AIst.file_index,
                              true);
        break;
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_SUBTITLE:
        break;
    default:
        throw FFmpegException("invalid codec_type of output stream");
    }

    // The further slots of a joined output write into the first slot's stream: its
    // parameters are the first input's, and a copy of another codec would not fit.
    if (FJoinMode && AOst.file_index > 0) {
        // The first slot's stream already carries the copied codec; a later slot of a different
        // codec is refused.
        if (AOst.st->codecpar->codec_id != in->codec_id)
            throw FFmpegException(FormatText("Cannot join input stream #%d.%d (%s) to output stream #0.%d, "
                                             "which is a copy of another codec",
                                             AIst.file_index, AIst.st->index,
                                             ff::avcodec_get_name(in->codec_id), AOst.index));
        // A joined later slot does not touch the shared stream. Only its own context takes the
        // input's parameters, with the time base the first slot set on that stream.
        CheckResult(ff::avcodec_parameters_to_context(enc, in), "Could not copy the codec parameters");
        enc->time_base = AOst.st->time_base;
        return;
    }

    AVCodecParameters* out = AOst.st->codecpar;
    // A tag asked by option lives in the encoder context; it is read before the copy so the copy
    // cannot replace it.
    uint32_t tag = enc->codec_tag; // given by an option
    // The asked aspect sits in the encoder context, which avcodec_parameters_to_context overwrites
    // at the end, so it is read now.
    const AVRational askedAspect = enc->sample_aspect_ratio;
    CheckResult(ff::avcodec_parameters_copy(out, in), "Could not copy the codec parameters");
    if (!tag) {
        // The input's tag stays when the container has no tag table of its own, or its
        // table says the same codec for that tag, or it has no tag for the codec at all.
        const AVCodecTag* const* table = output_file_of(AOst).ctx->oformat->codec_tag;
        // When no tag was asked, the input's tag is kept if the muxer has no tag table, maps that
        // tag back to the same codec, or has no tag for the codec. Otherwise the tag stays 0 and
        // the muxer picks one.
        if (!table || ff::av_codec_get_id(table, in->codec_tag) == in->codec_id ||
            ff::av_codec_get_tag(table, in->codec_id) == 0)
            tag = in->codec_tag;
    }
    out->codec_tag = tag;

    // A stream time base much finer than the frame (or sample) duration is replaced by
    // that duration, which containers with a time base per frame need.
    AVRational tb = AIst.st->time_base;
    AVRational frameDuration{0, 1};
    if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
        // r_frame_rate is preferred over avg_frame_rate; audio uses one sample, 1/sample_rate.
        if (ValidRate(AIst.st->r_frame_rate))
            frameDuration = AVRational{AIst.st->r_frame_rate.den, AIst.st->r_frame_rate.num};
        else if (ValidRate(AIst.st->avg_frame_rate))
            frameDuration = AVRational{AIst.st->avg_frame_rate.den, AIst.st->avg_frame_rate.num};
    } else if (in->codec_type == AVMEDIA_TYPE_AUDIO && in->sample_rate > 0) {
        frameDuration = AVRational{1, in->sample_rate};
    }
    // Example: an input time base of 1/90000 at 25 fps gives a frame duration of 1/25, which is
    // coarser, and 1/90000 is finer than 1/500, so the copy uses 1/25. A time base of 1/500 or
    // coarser, or copy_tb, keeps the input's.
    if (!FRun->copy_tb && frameDuration.num > 0 && av_cmp_q(frameDuration, tb) > 0 &&
        av_cmp_q(tb, AVRational{1, 500}) < 0)
        ff::av_reduce(&tb.num, &tb.den, frameDuration.num, frameDuration.den, INT_MAX);

    switch (AOst.kind) {
    case AVMEDIA_TYPE_VIDEO: {
        // The aspect is the one asked by option, else the input stream's, else its codec
        // parameters'. With none of them known, 0/1 marks it unknown.
        AVRational sar = askedAspect;
        if (!sar.num)
            sar = AIst.st->sample_aspect_ratio.num ? AIst.st->sample_aspect_ratio : in->sample_aspect_ratio;
        if (!sar.num)
            sar = AVRational{0, 1};
        out->sample_aspect_ratio = AOst.st->sample_aspect_ratio = sar;
        break;
    }
    case AVMEDIA_TYPE_AUDIO:
        // An MP3 block_align of 1 and any AC3 block_align are cleared to 0 in the output
        // parameters.
        if ((out->block_align == 1 && out->codec_id == AV_CODEC_ID_MP3) || out->codec_id == AV_CODEC_ID_AC3)
            out->block_align = 0;
        break;
    default:
        break;
    }
    AOst.st->time_base = tb;
    if (in->codec_type == AVMEDIA_TYPE_VIDEO)
        AOst.st->avg_frame_rate = AIst.st->avg_frame_rate;
    // All of the input stream's side data is copied; an allocation failure throws from
    // CopyStreamSideData.
    for (int j = 0; j < AIst.st->nb_side_data; ++j)
        CopyStreamSideData(AOst.st, AIst.st->side_data[j].type, AIst.st->side_data[j].data,
                           AIst.st->side_data[j].size);
    // The encoder context mirrors the final stream parameters and time base, which later code
    // reads from enc_ctx even for a copied stream.
    CheckResult(ff::avcodec_parameters_to_context(enc, out), "Could not copy the codec parameters");
    enc->time_base = tb;
}

void TCustomFFmpeg::setup_encoding(TAVOutputStream& AOst, TAVInputStream& AIst) {
    AVCodecContext* enc = AOst.enc_ctx.get();
    AVCodecContext* dec = AIst.dec_ctx.get();
    // An encoder already chosen by option stays; otherwise the default encoder for the asked codec
    // id is looked up. It may be null, which open_encoders reports.
    if (!AOst.enc)
        AOst.enc = ff::avcodec_find_encoder(enc->codec_id);
    const AVCodec* codec = AOst.enc;
    // The further slots of a joined output go on in the first slot's encoder: their
    // encoder parameters are the first slot's.
    const TAVOutputStream* first =
        FJoinMode && AOst.file_index > 0 ? Foutput_files[0].streams[AOst.index].get() : nullptr;

    switch (AOst.kind) {
    case AVMEDIA_TYPE_AUDIO: {
        // The sound check uses the encoder's own id when one was found, else the id asked of the
        // context.
        RefuseUntimedAviSound(output_file_of(AOst).ctx->oformat->name, codec ? codec->id : enc->codec_id,
                              AIst.st, AIst.file_index, false);
        // With no rate asked, the decoder's rate shifted right by its lowres factor is used.
        if (!enc->sample_rate)
            enc->sample_rate = dec->sample_rate >> dec->lowres;
        // The nearest supported rate wins, and ties keep the earlier entry. For example, asking
        // 44100 of a list holding 48000 and 32000 gives 48000 with a warning.
        if (codec && codec->supported_samplerates && enc->sample_rate > 0) {
            const int asked = enc->sample_rate;
            int best = codec->supported_samplerates[0];
            for (const int* r = codec->supported_samplerates; *r; ++r)
                if (std::abs(*r - asked) < std::abs(best - asked))
                    best = *r;
            if (best != asked)
                GetLogger().LogF(this, llWarning,
                                 "Requested sampling rate unsupported using closest supported (%d)", best);
            enc->sample_rate = best;
        }
        // With no channel count asked, the decoder's layout is copied.
        if (enc->ch_layout.nb_channels == 0)
            ff::av_channel_layout_copy(&enc->ch_layout, &dec->ch_layout);
        // A layout that is not in native order (unspecified or custom) is replaced by the default
        // layout for its channel count. For example, an unspecified 2-channel layout becomes
        // stereo.
        if (enc->ch_layout.order != AV_CHANNEL_ORDER_NATIVE && enc->ch_layout.nb_channels > 0) {
            const int channels = enc->ch_layout.nb_channels;
            ff::av_channel_layout_uninit(&enc->ch_layout);
            ff::av_channel_layout_default(&enc->ch_layout, channels);
        }
        if (codec && codec->ch_layouts) {
            // An encoder with a fixed set of layouts takes the one of the same channel
            // count; a count it cannot take is refused when it is opened.
            bool supported = false;
            const AVChannelLayout* sameCount = nullptr;
            for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
                if (ff::av_channel_layout_compare(l, &enc->ch_layout) == 0)
                    supported = true;
                if (!sameCount && l->nb_channels == enc->ch_layout.nb_channels)
                    sameCount = l;
            }
            // A layout the encoder does not list is replaced by the first listed layout with the
            // same channel count. A count absent from the list is left for avcodec_open2 to
            // refuse.
            if (!supported && sameCount) {
                ff::av_channel_layout_uninit(&enc->ch_layout);
                ff::av_channel_layout_copy(&enc->ch_layout, sameCount);
            }
        }
        // Without an asked sample format, the encoder's first listed format is used, else the
        // decoder's.
        if (enc->sample_fmt == AV_SAMPLE_FMT_NONE)
            enc->sample_fmt = codec && codec->sample_fmts ? codec->sample_fmts[0] : dec->sample_fmt;
        // In join mode the later slots take the first slot's rate, format and layout, overriding
        // what was derived above, because they feed that slot's encoder.
        if (first) {
            enc->sample_rate = first->enc_ctx->sample_rate;
            enc->sample_fmt = first->enc_ctx->sample_fmt;
            ff::av_channel_layout_uninit(&enc->ch_layout);
            ff::av_channel_layout_copy(&enc->ch_layout, &first->enc_ctx->ch_layout);
        }
        // The audio time base counts samples, for example 1/48000; an unknown rate gives 1/1 to
        // keep the denominator positive.
        enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : 1};
        // A resampler is needed when the rate changes or the audio sync method is above 1; the
        // decoder's format, rate and channel count are recorded as what it converts from.
        AOst.audio_resample = enc->sample_rate != dec->sample_rate || FRun->audio_sync_method > 1;
        AOst.resample_sample_fmt = dec->sample_fmt;
        AOst.resample_sample_rate = dec->sample_rate;
        AOst.resample_channels = dec->ch_layout.nb_channels;
        AOst.encoding_needed = 1;
        AIst.decoding_needed = 1;
        break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
        enc->time_base = AVRational{1, 1000};
        if (!enc->width && !enc->height) {
            enc->width = dec->width;
            enc->height = dec->height;
        }
        AOst.encoding_needed = 1;
        AIst.decoding_needed = 1;
        break;
    case AVMEDIA_TYPE_VIDEO: {
        // An asked format stays (and is checked below); otherwise the encoder's default for the
        // decoded one.
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            enc->pix_fmt = DefaultPixelFormat(codec, output_file_of(AOst).ctx->oformat, dec->pix_fmt);
        // Pictures that ask to be turned are turned by the filter graph; the output then stands
        // upright and carries no display matrix (its side data is not copied).
        AOst.rotation = DisplayRotation(AIst.st);
        // The "rotate" tag is removed from the output stream when the input asks for rotation,
        // since the picture is stored turned upright.
        if (AOst.rotation)
            ff::av_dict_set(&AOst.st->metadata, "rotate", nullptr, 0);
        const AVPixelFormat* formats = codec ? codec->pix_fmts : nullptr;
        // Below normal strictness the JPEG encoders get the fixed lists above, which add the
        // non-JPEG YUV ranges to the formats they accept.
        if (codec && enc->strict_std_compliance < FF_COMPLIANCE_NORMAL) {
            if (codec->id == AV_CODEC_ID_MJPEG)
                formats = MjpegFormats;
            else if (codec->id == AV_CODEC_ID_LJPEG)
                formats = LjpegFormats;
        }
        // An empty or absent list leaves the format as chosen.
        if (formats && formats[0] != AV_PIX_FMT_NONE) {
            const AVPixelFormat* p = formats;
            for (; *p != AV_PIX_FMT_NONE; ++p)
                if (*p == enc->pix_fmt)
                    break;
            // An asked format missing from the list is replaced by the list's first entry. The
            // warning appears only if a format had been set, so a default of NONE is replaced
            // silently.
            if (*p == AV_PIX_FMT_NONE) {
                if (enc->pix_fmt != AV_PIX_FMT_NONE)
                    GetLogger().LogF(
                        this, llWarning,
                        "Incompatible pixel format \"%s\" for codec \"%s\", auto-selecting format \"%s\"",
                        PixelFormatName(enc->pix_fmt), codec->name, PixelFormatName(formats[0]));
                enc->pix_fmt = formats[0];
            }
        }
        // Reached only when neither an asked format, a default nor the encoder's list gave a
        // format.
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
        // fit_video_size reports whether the output size had to be changed for the encoder. The
        // aspect code below then treats a source of unknown aspect as square pixels.
        const bool shapeBySar = fit_video_size(AOst, *dec);
        AVRational rate = AOst.frame_rate;
        // The rate is the asked one, else the stream's r_frame_rate, else 25/1. fit_frame_rate may
        // then change it to one the encoder accepts.
        const bool rateAsked = ValidRate(rate);
        if (!rateAsked)
            rate = ValidRate(AIst.st->r_frame_rate) ? AIst.st->r_frame_rate : AVRational{25, 1};
        rate = fit_frame_rate(AOst, rate);
        // Only a rate given by option is checked against what the encoder took; a joined later
        // slot skips the check since its rate is replaced below.
        if (rateAsked && !first)
            check_asked_frame_rate(AOst, rate);
        // In join mode the later slots feed the first slot's encoder, so size, pixel format and
        // rate are overwritten with the first slot's after all fitting.
        if (first) {
            enc->width = first->enc_ctx->width;
            enc->height = first->enc_ctx->height;
            enc->pix_fmt = first->enc_ctx->pix_fmt;
            rate = first->frame_rate;
        }
        AOst.frame_rate = rate;
        enc->framerate = rate;
        // The time base is the inverse of the rate, for example 30000/1001 gives 1001/30000, so
        // each frame advances the timestamp by one.
        enc->time_base = AVRational{rate.den, rate.num};
        // fit_picture_budget runs only for a stream that chooses its own size and rate; a joined
        // later slot has just inherited both from the first slot.
        if (!first)
            fit_picture_budget(AOst);
        // Scaling or format conversion is needed once size or pixel format differs from the
        // decoder's. Only then is bits_per_raw_sample replaced by the run's option value.
        AOst.video_resample =
            enc->width != dec->width || enc->height != dec->height || enc->pix_fmt != dec->pix_fmt;
        if (AOst.video_resample)
            enc->bits_per_raw_sample = FRun->frame_bits_per_raw_sample;
        AOst.resample_width = dec->width;
        AOst.resample_height = dec->height;
        AOst.resample_pix_fmt = dec->pix_fmt;
        AOst.encoding_needed = 1;
        AIst.decoding_needed = 1;

        const AVOutputFormat* oformat = output_file_of(AOst).ctx->oformat;
        // A time base finer than 1 ms warns when frames would be duplicated to a fixed rate: sync
        // method 1, or automatic sync on a muxer without AVFMT_VARIABLE_FPS. For example, 1001/1
        // fps warns, 1000/1 does not.
        if (av_q2d(enc->time_base) < 0.001 && FRun->video_sync_method != 0 &&
            (FRun->video_sync_method == 1 ||
             (FRun->video_sync_method < 0 && !(oformat->flags & AVFMT_VARIABLE_FPS))))
            ff::av_log(nullptr, AV_LOG_WARNING,
                       "Frame rate very high for a muxer not effciciently supporting it.\n"
                       "Please consider specifiying a lower framerate, a different muxer or -vsync 2\n");

        // Forced key frames were given in microseconds.
        for (int64_t& t : AOst.forced_kf_pts)
            t = ff::av_rescale_q(t, MicrosecondBase, enc->time_base);

        // FLastErrMsg is cleared so that any text it holds after configure_video_filters comes
        // from this call.
        FLastErrMsg.clear();
        // A filter graph is built when one was asked for or the picture must be turned. Its
        // failure text, when one was recorded, is added to the exception.
        if (FRun->enable_filter || AOst.rotation) {
            if (configure_video_filters(AIst, AOst) < 0)
                throw FFmpegException(FLastErrMsg.empty() ? std::string("Error opening filters!")
                                                          : "Error opening filters: " + FLastErrMsg);
        } else if (!enc->sample_aspect_ratio.num) {
            // Without a filter graph nothing else carries the picture's shape over: an
            // asked display aspect, else the input's, kept across the change of size.
            if (AOst.frame_aspect_ratio > 0) {
                // A display aspect becomes a pixel aspect through the encoder's size. For example,
                // 16:9 at 720x576 gives 1.7778*576/720 ≈ 1.4222, which av_d2q turns into 64/45
                // with terms at most 255.
                enc->sample_aspect_ratio =
                    ff::av_d2q(static_cast<double>(AOst.frame_aspect_ratio) * enc->height / enc->width, 255);
            } else {
                AVRational in = AIst.st->sample_aspect_ratio.num ? AIst.st->sample_aspect_ratio
                                                                 : dec->sample_aspect_ratio;
                // A source that does not say is taken as square pixels once its size had to
                // change for the encoder (rounded, or from the encoder's fixed list).
                if (in.num <= 0 && shapeBySar)
                    in = AVRational{1, 1};
                // The shape is kept across the resize. For example, a 640x480 source with 1/1
                // pixels encoded at 720x480 gives (1*640*480)/(1*480*720), reduced to 8/9. Both
                // terms are at most 255.
                if (in.num > 0 && in.den > 0 && dec->width > 0 && dec->height > 0)
                    ff::av_reduce(&enc->sample_aspect_ratio.num, &enc->sample_aspect_ratio.den,
                                  static_cast<int64_t>(in.num) * dec->width * enc->height,
                                  static_cast<int64_t>(in.den) * dec->height * enc->width, 255);
            }
        }
        // In join mode the first slot's aspect replaces whatever was derived above, so all slots
        // declare one shape.
        if (first)
            enc->sample_aspect_ratio = first->enc_ctx->sample_aspect_ratio;
        AOst.st->sample_aspect_ratio = enc->sample_aspect_ratio;
        break;
    }
    default:
        throw FFmpegException("invalid codec_type of output stream");
    }
}

void TCustomFFmpeg::setup_two_pass(TAVOutputStream& AOst, int ARunIndex) {
    AVCodecContext* enc = AOst.enc_ctx.get();
    // Two-pass files are used only by encoded streams with a pass flag set; H.264 encoders are
    // skipped here.
    if (!AOst.encoding_needed || enc->codec_id == AV_CODEC_ID_H264 ||
        !(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
        return;
    // A joined output's later slots go on in the first slot's encoder and its file.
    if (FJoinMode && AOst.file_index > 0)
        return;
    // The log is named prefix-runindex.log with "ffmpeg2pass" as the default prefix, for example
    // "ffmpeg2pass-0.log" for the first run stream, and the name is cut to 1023 characters.
    std::string name =
        (FRun->pass_logfilename_prefix.empty() ? std::string("ffmpeg2pass") : FRun->pass_logfilename_prefix) +
        "-" + std::to_string(ARunIndex) + ".log";
    if (name.size() > 1023)
        name.resize(1023);
    // Pass 1 creates the log file that encode_frame writes the encoder's stats_out into. Pass 2
    // reads the whole file back as input.
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        std::FILE* f = std::fopen(name.c_str(), "wb");
        if (!f)
            throw FFmpegException(FormatText("Cannot write log file %s for pass-1 encoding", name.c_str()));
        AOst.logfile.reset(f);
    } else {
        // A pass-2 read failure throws with a separate message when memory ran out; any other
        // negative result means the file could not be read.
        const int64_t ret = ReadWholeFile(name, AOst.stats_in);
        if (ret == AVERROR(ENOMEM))
            throw FFmpegException(FormatText(
                "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
                name.c_str()));
        if (ret < 0)
            throw FFmpegException(FormatText(
                "Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
        // The encoder reads its statistics through a raw pointer into ost.stats_in, so that buffer
        // must not be resized or freed while the encoder is open.
        enc->stats_in = AOst.stats_in.data();
    }
}

void TCustomFFmpeg::open_encoders() {
    // In join mode only the first slot's streams get encoders; reopen_encoders later moves each
    // open encoder into the next slot's stream.
    const size_t count = FJoinMode ? static_cast<size_t>(Fslot_stream_count) : Frun_streams.size();
    for (size_t i = 0; i < count; ++i) {
        TAVOutputStream& ost = *Frun_streams[i];
        if (!ost.encoding_needed)
            continue;
        AVCodecContext* enc = ost.enc_ctx.get();
        if (!ost.enc) {
            // The mapping is logged before throwing so the message can be matched to a stream.
            dump_mapping();
            const std::string text = FormatText(
                "Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                static_cast<int>(enc->codec_id), ost.file_index, ost.index, MediaTypeName(ost.kind).c_str());
            throw FFmpegException(text, llError);
        }
        const AVCodecContext* dec = Finput_streams[ost.source_index].dec_ctx.get();
        // A decoder's subtitle header is given to the encoder unless one is already set. It is
        // allocated zeroed with one extra byte, so the copy ends in a NUL.
        if (dec && dec->subtitle_header && dec->subtitle_header_size > 0 && !enc->subtitle_header) {
            enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(dec->subtitle_header_size + 1));
            if (!enc->subtitle_header)
                CheckResult(AVERROR(ENOMEM), "Copying the subtitle header", llError);
            std::copy(dec->subtitle_header, dec->subtitle_header + dec->subtitle_header_size,
                      enc->subtitle_header);
            enc->subtitle_header_size = dec->subtitle_header_size;
        }
        // codec_id records the encoder actually opened; reopen_encoders carries it to the next
        // slot.
        ost.codec_id = ost.enc->id;
        TagLogJob(enc);
        CheckResult(ff::avcodec_open2(enc, ost.enc, nullptr),
                    FormatText("Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect "
                               "parameters such as bit_rate, rate, width or height. Please check error log "
                               "message to find out more detail information.",
                               ost.file_index, ost.index, MediaTypeName(ost.kind).c_str()),
                    llError);
        ost.encoder_opened = true;
        // Fextra_size accumulates the extradata size of each encoder opened.
        Fextra_size += enc->extradata_size;
        // The stream's parameters are taken from the encoder only after it opens, since opening
        // may add extradata and other fields the muxer needs.
        CheckResult(ff::avcodec_parameters_from_context(ost.st->codecpar, enc),
                    "Could not copy the codec parameters");
        // What the encoder declares of its stream (buffer size and rates, which program
        // stream muxers size their buffers by) goes to the container.
        for (int j = 0; j < enc->nb_coded_side_data; ++j)
            CopyStreamSideData(ost.st, enc->coded_side_data[j].type, enc->coded_side_data[j].data,
                               enc->coded_side_data[j].size);
        // The container is told the encoder's time base, and video also gets its frame rate;
        // packets are rescaled from this time base when written.
        ost.st->time_base = enc->time_base;
        if (ost.kind == AVMEDIA_TYPE_VIDEO)
            ost.st->avg_frame_rate = enc->framerate;
    }
}

void TCustomFFmpeg::open_decoders() {
    // Only streams that setup_encoding marked decoding_needed are opened; copied and unused input
    // streams keep their contexts closed.
    for (TAVInputStream& ist : Finput_streams) {
        if (!ist.decoding_needed)
            continue;
        const AVCodecParameters* par = ist.st->codecpar;
        // A decoder chosen earlier for the stream stays; otherwise the default decoder for the
        // stream's codec id is used. It is stored back into ist.dec so later code sees which one
        // was opened.
        const AVCodec* codec = ist.dec ? ist.dec : ff::avcodec_find_decoder(par->codec_id);
        if (!codec) {
            const std::string text =
                FormatText("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                           static_cast<int>(par->codec_id), ist.file_index, ist.st->index,
                           MediaTypeName(par->codec_type).c_str());
            throw FFmpegException(text, llError);
        }
        ist.dec = codec;
        TagLogJob(ist.dec_ctx.get());
        // The decoder opens with no options dictionary; TagLogJob runs first so the codec's log
        // messages can be tied to this job.
        CheckResult(ff::avcodec_open2(ist.dec_ctx.get(), codec, nullptr),
                    FormatText("Error while opening decoder for input stream #%d.%d (%s)", ist.file_index,
                               ist.st->index, MediaTypeName(par->codec_type).c_str()),
                    llError);
        ist.decoder_opened = true;
    }
}

void TCustomFFmpeg::copy_metadata_and_chapters() {
    // The lambda always throws. It reports the first bad index of a map before any dictionary of
    // that map is touched.
    auto invalid = [](const char* AWhat, int AIndex) {
        throw FFmpegException(FormatText("Invalid %s index %d while processing metadata maps", AWhat, AIndex),
                              llError);
    };
    // The dictionary one end of a metadata map names.
    auto endDict = [&](const TAVMetaDataMap& AEnd, AVFormatContext* ACtx) -> AVDictionary** {
        // Any type other than 's', 'c' or 'p', including the default 'g', names the file's global
        // dictionary. The other types check the index against the file's streams, chapters or
        // programs.
        switch (AEnd.type_) {
        case 's':
            if (AEnd.index < 0 || AEnd.index >= static_cast<int>(ACtx->nb_streams))
                invalid("stream", AEnd.index);
            return &ACtx->streams[AEnd.index]->metadata;
        case 'c':
            if (AEnd.index < 0 || AEnd.index >= static_cast<int>(ACtx->nb_chapters))
                invalid("chapter", AEnd.index);
            return &ACtx->chapters[AEnd.index]->metadata;
        case 'p':
            if (AEnd.index < 0 || AEnd.index >= static_cast<int>(ACtx->nb_programs))
                invalid("program", AEnd.index);
            return &ACtx->programs[AEnd.index]->metadata;
        default:
            return &ACtx->metadata;
        }
    };
    for (const TAVMetaDataMapPair& pair : FRun->meta_data_maps) {
        const TAVMetaDataMap& out = pair[0];
        const TAVMetaDataMap& in = pair[1];
        // A negative file index on either end disables that map without an error; indices past the
        // opened files throw instead.
        if (out.file_idx < 0 || in.file_idx < 0)
            continue;
        if (out.file_idx >= nb_output_files())
            invalid("output file", out.file_idx);
        if (in.file_idx >= nb_input_files())
            invalid("input file", in.file_idx);
        AVDictionary** dst = endDict(out, Foutput_files[out.file_idx].ctx.get());
        AVDictionary** src = endDict(in, Finput_files[in.file_idx].ctx.get());
        // With DONT_OVERWRITE, a key already set in the destination stays, so among several maps
        // into one dictionary the first to set a key wins.
        ff::av_dict_copy(dst, *src, AV_DICT_DONT_OVERWRITE);
    }

    // The slots of a joined output share one file: it is copied into once.
    const int outputs = FJoinMode ? 1 : nb_output_files();
    // Global tags of the first input are added to each output's file, one file in join mode. The
    // maps ran first and DONT_OVERWRITE is used, so mapped values and earlier tags win.
    if (FRun->metadata_global_autocopy && nb_input_files() > 0)
        for (int o = 0; o < outputs; ++o)
            ff::av_dict_copy(&Foutput_files[o].ctx->metadata, Finput_files[0].ctx->metadata,
                             AV_DICT_DONT_OVERWRITE);

    for (const TAVChapterMap& map : FRun->chapter_maps) {
        if (map.in_file < 0 || map.out_file < 0)
            continue;
        // Chapter maps with a negative file index are skipped. Indices past the opened files
        // throw, checked before any chapter is copied for that map.
        if (map.in_file >= nb_input_files())
            throw FFmpegException(FormatText("Invalid input file index %d in chapter mapping.", map.in_file),
                                  llError);
        if (map.out_file >= nb_output_files())
            throw FFmpegException(
                FormatText("Invalid output file index %d in chapter mapping.", map.out_file), llError);
        copy_chapters(map.in_file, map.out_file);
    }
    // Without chapter maps, the chapters of the first input that has any go to every output (only
    // one in join mode), and later inputs' chapters are not copied.
    if (FRun->chapter_maps.empty()) {
        for (int i = 0; i < nb_input_files(); ++i) {
            if (Finput_files[i].ctx->nb_chapters == 0)
                continue;
            for (int o = 0; o < outputs; ++o)
                copy_chapters(i, o);
            break;
        }
    }
}

void TCustomFFmpeg::copy_chapters(int AInputFile, int AOutputFile) {
    const AVFormatContext* is = Finput_files[AInputFile].ctx.get();
    AVFormatContext* os = Foutput_files[AOutputFile].ctx.get();
    // The output's start within this input, in microseconds: the run's start time less the offset
    // the input's timestamps were shifted by.
    const int64_t startOffset = FRun->start_time - Finput_files[AInputFile].ts_offset;
    for (unsigned i = 0; i < is->nb_chapters; ++i) {
        const AVChapter* in = is->chapters[i];
        // The offset and the recording-time limit are rescaled from microseconds into each
        // chapter's own time base. An unlimited recording time (INT64_MAX) stays unlimited rather
        // than being rescaled.
        const int64_t offset = ff::av_rescale_q(startOffset, MicrosecondBase, in->time_base);
        const int64_t limit = FRun->recording_time == INT64_MAX
                                  ? INT64_MAX
                                  : ff::av_rescale_q(FRun->recording_time, MicrosecondBase, in->time_base);
        // A chapter that ends before the output's start is dropped entirely.
        if (in->end < offset)
            continue;
        // Chapters are taken in input order. The first chapter that starts after the recorded
        // window ends the copy, and none after it are examined.
        if (limit != INT64_MAX && in->start > offset + limit)
            break;
        auto* out = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
        CheckAllocated(out, "Copying a chapter");
        out->id = in->id;
        out->time_base = in->time_base;
        // Example with a start of 10 s and a chapter time base of 1/1000: the offset is 10000. A
        // chapter from 5000 to 20000 becomes 0 to 10000, and without a recording time the end is
        // not capped.
        out->start = std::max<int64_t>(0, in->start - offset);
        out->end = std::min(limit, in->end - offset);
        if (FRun->metadata_chapters_autocopy)
            ff::av_dict_copy(&out->metadata, in->metadata, 0);
        int count = static_cast<int>(os->nb_chapters);
        // av_dynarray_add_nofree works on an int count, hence the local copy. On failure the
        // chapter and its dictionary are freed here before the error is thrown, because the array
        // never took ownership of them.
        if (const int ret = ff::av_dynarray_add_nofree(&os->chapters, &count, out); ret < 0) {
            ff::av_dict_free(&out->metadata);
            ff::av_free(out);
            CheckResult(ret, "Copying a chapter");
        }
        // The count is written back only after the add succeeds, so nb_chapters always matches the
        // array.
        os->nb_chapters = static_cast<unsigned>(count);
    }
}

void TCustomFFmpeg::write_headers() {
    // In join mode every slot writes into the first output file, so only that file gets a header;
    // otherwise each output file gets one.
    const size_t count = FJoinMode ? std::min<size_t>(1, Foutput_files.size()) : Foutput_files.size();
    // Bitstream filters see the stream's final parameters; what the last one gives is
    // what the container declares.
    for (TAVOutputStream* ost : Frun_streams) {
        AVCodecParameters* par = ost->st->codecpar;
        // A joined output's later slots share the stream, whose parameters the first
        // slot's chain has already replaced: they start from what that chain started from.
        const TAVOutputStream* first =
            FJoinMode && ost->file_index > 0 ? Foutput_files[0].streams[ost->index].get() : nullptr;
        // For a joined later slot the chain starts from the par_in of the first slot's first
        // filter, which still holds the parameters from before that chain replaced the stream's.
        // Otherwise it starts from the stream's own parameters.
        const AVCodecParameters* previous =
            first && !first->bitstream_filters.empty() ? first->bitstream_filters[0]->par_in : par;
        AVRational tb = ost->st->time_base;
        // Filters are set up in chain order. Each one takes the parameters and time base that the
        // one before it gives, and must initialise before its output parameters can be read.
        for (TBSFContextPtr& bsf : ost->bitstream_filters) {
            CheckResult(ff::avcodec_parameters_copy(bsf->par_in, previous),
                        "Could not copy the codec parameters");
            bsf->time_base_in = tb;
            CheckResult(ff::av_bsf_init(bsf.get()),
                        FormatText("Error initializing bitstream filter: %s", bsf->filter->name));
            previous = bsf->par_out;
            tb = bsf->time_base_out;
        }
        // The stream declares what the last filter gives. In join mode a later slot shares a
        // stream whose parameters the first slot's chain has already replaced, so it is left
        // alone.
        if (previous != par && (!FJoinMode || ost->file_index == 0))
            CheckResult(ff::avcodec_parameters_copy(par, previous), "Could not copy the codec parameters");
    }
    for (size_t i = 0; i < count; ++i) {
        TAVOutputFile& file = Foutput_files[i];
        // The header is written with no muxer options; a failure logs the mapping first so the
        // error can be read against it.
        const int ret = ff::avformat_write_header(file.ctx.get(), nullptr);
        if (ret < 0) {
            dump_mapping();
            CheckResult(
                ret,
                FormatText("Could not write header for output file #%d (incorrect codec parameters ?)",
                           static_cast<int>(i)),
                llError);
        }
        // Marks the file as opened for muxing, which the end of the run needs before it writes a
        // trailer.
        file.header_written = true;
    }

    bool allRtp = !Foutput_files.empty();
    for (size_t i = 0; i < count; ++i)
        allRtp &= std::string(Foutput_files[i].ctx->oformat->name) == "rtp";
    // One session description is logged only when every output whose header was written uses the
    // "rtp" muxer; with no outputs allRtp starts false and nothing is logged. For example, two RTP
    // outputs give a single description covering both.
    if (allRtp) {
        std::vector<AVFormatContext*> contexts;
        for (size_t i = 0; i < count; ++i)
            contexts.push_back(Foutput_files[i].ctx.get());
        char sdp[2048] = {};
        ff::av_sdp_create(contexts.data(), static_cast<int>(contexts.size()), sdp, sizeof(sdp));
        // av_sdp_create writes a NUL-terminated text into the zeroed buffer of 2048 bytes, so the
        // string built from it ends inside the buffer.
        std::string text(sdp);
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
            text.pop_back();
        // Trailing white space and control characters are trimmed off the description before it is
        // logged.
        GetLogger().Log(this, llInfo, "SDP:\r\n" + text);
    }
}

// Each output's layout is logged, only the first file in join mode. The stream mapping follows
// unless verbose is below 0.
void TCustomFFmpeg::dump_mapping() {
    const size_t count = FJoinMode ? std::min<size_t>(1, Foutput_files.size()) : Foutput_files.size();
    // av_dump_format is called with is_output set to 1, since these are output contexts.
    for (size_t i = 0; i < count; ++i)
        ff::av_dump_format(Foutput_files[i].ctx.get(), static_cast<int>(i),
                           Foutput_files[i].file_name.c_str(), 1);
    if (FRun->verbose < 0)
        return;
    GetLogger().Log(this, llVerbose, "Stream mapping:");
    for (const TAVOutputStream* ost : Frun_streams) {
        // Streams with no chosen source (source_index below 0) are left out of the mapping.
        if (ost->source_index < 0)
            continue;
        const TAVInputStream& ist = Finput_streams[ost->source_index];
        std::string line =
            FormatText("  Stream #%d.%d -> #%d.%d (%s)", ist.file_index, ist.st->index,
                       FJoinMode ? 0 : ost->file_index, ost->index, MediaTypeName(ost->kind).c_str());
        // The sync stream is shown only when it differs from the source.
        if (ost->sync_ist && ost->sync_ist != &ist)
            line += FormatText(" [sync #%d.%d (%s)]", ost->sync_ist->file_index, ost->sync_ist->st->index,
                               MediaTypeName(ost->sync_ist->st->codecpar->codec_type).c_str());
        GetLogger().Log(this, llVerbose, line);
    }
}

// Called when a joined slot finishes. It moves each open encoder of that slot, with its sample
// FIFO, pass-1 log and pass-2 statistics, into the matching stream of the next slot.
void TCustomFFmpeg::reopen_encoders(int AFinished) {
    // A drained encoder of this library generation cannot take frames again, and a new
    // one would start over with its own delay (priming samples, reordered pictures),
    // which would take the joined stream's timestamps back. So the open encoder goes on
    // in the next slot, with what it still needs: the samples short of a frame, the
    // pass-1 file and the pass-2 statistics.
    const int slot = Fslot_stream_count;
    for (int s = 0; s < slot; ++s) {
        // Streams of a slot lie in order in Frun_streams. For example, with 2 streams per slot,
        // finishing slot 1 moves run streams 2 and 3 into 4 and 5; without a next slot it returns.
        const size_t from = static_cast<size_t>(AFinished) * slot + s;
        const size_t to = from + slot;
        if (to >= Frun_streams.size())
            return;
        TAVOutputStream& a = *Frun_streams[from];
        TAVOutputStream& b = *Frun_streams[to];
        if (!a.encoding_needed || !a.enc_ctx)
            continue;
        // Swapping moves the open context on and hands the next slot's unopened context back to
        // the finished stream.
        std::swap(a.enc_ctx, b.enc_ctx);
        std::swap(a.fifo, b.fifo);
        std::swap(a.logfile, b.logfile);
        std::swap(a.stats_in, b.stats_in);
        b.codec_id = a.codec_id;
        b.forced_kf_index = a.forced_kf_index;
        // The next slot's audio_pts continues from the finished slot's, so the encoder's timeline
        // has no jump.
        b.audio_pts = a.audio_pts; // the encoder's timeline goes on without a step
        // The opened flag moves with the context, so close_codecs and close_open_codecs release
        // each encoder once.
        b.encoder_opened = std::exchange(a.encoder_opened, false);
    }
}

void TCustomFFmpeg::close_codecs() {
    // Only encoders that are still opened are released; any filter graph is dropped for every
    // stream.
    for (TAVOutputStream* ost : Frun_streams) {
        if (ost->encoding_needed && ost->enc_ctx && ost->encoder_opened) {
            ost->encoder_opened = false;
            ost->enc_ctx->stats_in = nullptr;
            ost->enc_ctx.reset();
        }
        ost->graph.reset();
    }
    for (TAVInputStream& ist : Finput_streams) {
        // Decoders that were never opened, or not needed, are skipped.
        if (!ist.decoding_needed || !ist.decoder_opened)
            continue;
        ist.decoder_opened = false;
        ist.dec_ctx.reset();
    }
}

void TCustomFFmpeg::transcode_cleanup() {
    // The list of waiting inputs and its count are cleared first.
    Finput_waiting.clear();
    Fnb_input_waiting = 0;
    // Any codec still open is released before the per-stream buffers, logs and converters go.
    close_open_codecs();
    for (TAVOutputStream* ost : Frun_streams) {
        ost->logfile.reset();
        ost->fifo.reset();
        ost->resample_frame.reset();
        ost->img_resample_ctx.reset();
        ost->resample.reset();
        ost->graph.reset();
        ost->forced_kf_pts.clear();
    }
    // The run list only points at streams owned by the output files; clearing it leaves those
    // streams in place.
    Frun_streams.clear();
}

} // namespace vx
