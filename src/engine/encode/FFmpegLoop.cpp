// The run of a job: the packet loop that reads the inputs in timestamp order, decodes
// and hands the results to the audio and video paths or copies packets unchanged, the
// join of several inputs into one output, and the progress report.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "base/CodecLoop.h"
#include "base/FFLog.h"
#include "base/PlatformBridge.h"
#include "base/TextFormat.h"
#include "encode/FFmpeg.h"
#include "media/FFUtils.h"

namespace vx {

namespace {

// Quantiser histogram of the progress line: counts of every job's reported quantisers.
std::array<std::atomic<int>, 52>& QpHistogram() {
    static std::array<std::atomic<int>, 52> histogram{};
    return histogram;
}

// Returns the length of one picture in microseconds. It tries, in turn, the frame's packet
// duration, the decoder's frame rate, the stream's average rate, the interval measured between the
// last two pictures and the stream's base rate, and gives 0 when none is usable. For example, with
// rate 30000/1001 and no repeated field, ticks is 2 and the result is 1000000*2*1001/(2*30000),
// rounded to 33367.
int64_t FrameDurationOf(const TAVInputStream& AIst, const AVFrame* AFrame) {
    const AVRational tb = AIst.st->time_base;
    if (AFrame && AFrame->pkt_duration > 0)
        return ff::av_rescale_q(AFrame->pkt_duration, tb, MicrosecondBase);
    // AFrame may be null: callers that have only a packet pass nullptr, and then only rates and
    // the measured interval count.
    AVRational rate = AIst.dec_ctx ? AIst.dec_ctx->framerate : AVRational{0, 1};
    if (rate.num <= 0 || rate.den <= 0)
        rate = AIst.st->avg_frame_rate;
    // Without a declared rate, the pictures so far tell better than the library's guess.
    if ((rate.num <= 0 || rate.den <= 0) && AIst.last_frame_interval > 0)
        return AIst.last_frame_interval;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AIst.st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    // repeat_pict counts extra half-picture fields, so the length is computed in half-picture
    // ticks: 2 for a plain picture, 3 for one stretched by a field.
    const int ticks = 2 + (AFrame ? AFrame->repeat_pict : 0);
    return ff::av_rescale(1000000LL * ticks, rate.den, 2LL * rate.num);
}

} // namespace

// Interrupt callback polled by the demuxer while the loop runs off the main thread; a true result
// makes the pending read give up. FReadingInput is set only around av_read_frame in read_packets.
bool TCustomFFmpeg::StopCheck(void* ASender) {
    auto* self = static_cast<TCustomFFmpeg*>(ASender);
    // Only a blocked read is abandoned: what was read is still written out, with the
    // trailer, so that a stopped output stays playable.
    return self->FBroken && self->FReadingInput;
}

// Seconds of output so far for one stream. For encoded streams it is the next output timestamp in
// the encoder's time base; for copied streams it is the end of the last copied packet; it is 0
// before anything exists. For example, sync_opts 250 in time base 1/25 gives 10.0.
double TCustomFFmpeg::output_time(const TAVOutputStream& AOst) const {
    if (AOst.encoding_needed) {
        if (!AOst.enc_ctx || AOst.enc_ctx->time_base.den == 0)
            return 0;
        // While the audio stage runs, sync_opts is its own.
        const int64_t opts =
            FPipeline && AOst.kind == AVMEDIA_TYPE_AUDIO ? AOst.written_opts : AOst.sync_opts;
        return static_cast<double>(opts) * av_q2d(AOst.enc_ctx->time_base);
    }
    return AOst.copy_end_time == AV_NOPTS_VALUE ? 0 : AOst.copy_end_time / 1000000.0;
}

// Decides whether encoding runs on the stage pipeline. A stage_threads of 0 turns it off, and a
// negative value means automatic, which also turns it off when only one thread is available.
bool TCustomFFmpeg::stages_wanted() const {
    if (FRun->stage_threads == 0 || (FRun->stage_threads < 0 && Fthread_count == 1))
        return false;
    // The stages lag behind the loop. Choosing among several inputs by the outputs' times,
    // the size limit and the per-picture statistics need what is encoded now; a join
    // reopens the encoders between its inputs.
    if (FJoinMode || nb_input_files() != 1 || FRun->limit_filesize != 0 || FRun->vstats_filename)
        return false;
    // Stages are worth it only if at least one audio or video stream is encoded; runs that only
    // copy, or only make subtitles, stay on the loop's thread.
    return std::any_of(Frun_streams.begin(), Frun_streams.end(), [](const TAVOutputStream* AOst) {
        return AOst->encoding_needed &&
               (AOst->kind == AVMEDIA_TYPE_AUDIO || AOst->kind == AVMEDIA_TYPE_VIDEO);
    });
}

// Runs one job in a fixed order: setup, optional stages, the read loop, draining, trailers, the
// final report, closing the codecs, the output checks and the finished flag. The two guards are
// destroyed in reverse order, so the stages are released before the cleanup, also when an
// exception leaves early.
void TCustomFFmpeg::transcode() {
    transcode_setup();
    struct TCleanup {
        TCustomFFmpeg* Self;
        ~TCleanup() { Self->transcode_cleanup(); }
    } cleanup{this};
    // The stages end before anything they use is cleaned up; after a failure their queued
    // work is abandoned.
    struct TEndStages {
        TCustomFFmpeg* Self;
        ~TEndStages() { Self->FPipeline.reset(); }
    } endStages{this};
    if (stages_wanted()) {
        // Audio times are read from written_opts while stages run, so they start from the same
        // point as sync_opts.
        for (TAVOutputStream* ost : Frun_streams)
            ost->written_opts = ost->sync_opts;
        FPipeline = std::make_unique<TStagePipeline>(StageCount, [this] { CheckPaused(); });
    }

    // The start time feeds the fps figure of every report; FLastReport paces the reports of the
    // loop.
    Ftimer_start = FLastReport = SteadyMicroseconds();
    FCurrentInput = 0;
    // One waiting flag per input, all cleared at the start.
    Finput_waiting.assign(static_cast<size_t>(nb_input_files()), 0);
    Fnb_input_waiting = 0;
    {
        // A stop abandons a blocking read of the worker.
        std::optional<TInterruptRegistration> stopCheck;
        // Registered only off the main thread. The optional ends the registration at the close of
        // this block, so draining and trailers cannot be abandoned by it.
        if (!PlatformBridge().IsMainThread())
            stopCheck.emplace(this, &StopCheck);
        read_packets();
    }

    // Decoders and stages are drained before the trailers, so the frames they still hold reach the
    // files.
    drain_inputs();
    // A join writes only the first output file, which every input feeds; min keeps an empty list
    // at zero.
    const size_t outputs = FJoinMode ? std::min<size_t>(1, Foutput_files.size()) : Foutput_files.size();
    for (size_t i = 0; i < outputs; ++i) {
        TAVOutputFile& file = Foutput_files[i];
        // A file whose header was never written gets no trailer.
        if (!file.header_written)
            continue;
        CheckResult(ff::av_write_trailer(file.ctx.get()), file.file_name);
    }
    // The final report passes -1 as file index.
    print_report(true, -1);
    close_codecs();
    check_outputs_written(outputs);
    // The job counts as finished only when it was not stopped or broken.
    SetFinished(!Broken());
}

// The main read loop, which goes on while CheckPaused allows. Each pass picks an input, reads one
// packet, filters it, repairs its timestamps and passes it on for decoding or copying.
void TCustomFFmpeg::read_packets() {
    TPacketPtr packet(ff::av_packet_alloc());
    CheckAllocated(packet.get(), "Allocating the packet of the reader");
    while (CheckPaused()) {
        // a. The input to read from.
        const int fileIndex = next_input_file();
        if (fileIndex < 0) {
            // No input can be chosen. A join, or a run where no input is merely waiting, ends
            // here. Otherwise every waiting flag is cleared, and after 10 ms each input is tried
            // again.
            if (FJoinMode || Fnb_input_waiting == 0)
                break;
            std::fill(Finput_waiting.begin(), Finput_waiting.end(), 0);
            Fnb_input_waiting = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }

        // b. The size limit of the first output.
        if (Fsize_limit_reached)
            break;

        // c. One packet.
        TAVInputFile& input = Finput_files[fileIndex];
        // A join reads its current input even when a seek past its end left nothing there.
        FReadingInput = true;
        const int ret = input.eof_reached ? AVERROR_EOF : ff::av_read_frame(input.ctx.get(), packet.get());
        FReadingInput = false;
        // EAGAIN means no data yet: the input is skipped by next_input_file until some read
        // succeeds or all flags are cleared.
        if (ret == AVERROR(EAGAIN)) {
            Finput_waiting[fileIndex] = 1;
            ++Fnb_input_waiting;
            continue;
        }
        if (ret < 0) {
            // After a stop the error comes from the abandoned read and is not checked.
            if (Broken())
                break; // the read was abandoned
            // The end is checked only the first time, so its errors are raised once.
            if (!input.eof_reached)
                check_input_end(input, ret);
            input.eof_reached = 1;
            // In a join the next input takes over; false after the last input ends the loop.
            if (FJoinMode) {
                if (!join_next_input(fileIndex))
                    break;
                continue;
            }
            // opt_shortest ends the whole run with the first input that ends. Otherwise the ended
            // input is no longer chosen and the others go on.
            if (FRun->opt_shortest)
                break;
            continue;
        }
        // A successful read clears all waits, since any other input may have data by now.
        std::fill(Finput_waiting.begin(), Finput_waiting.end(), 0);
        Fnb_input_waiting = 0;
        // A packet the file could not give whole (cut off at its end, or damaged) is
        // decoded as far as it goes; the run says so when it ends.
        if ((packet->flags & AV_PKT_FLAG_CORRUPT) && !input.damaged) {
            // The flag limits the note to once per input.
            input.damaged = true;
            SetRunNote(InputName(input) + ": the file is damaged; what could be read was converted");
        }
        // The stream index is checked against the file's streams before it is used to index them.
        if (FRun->do_pkt_dump && packet->stream_index < static_cast<int>(input.ctx->nb_streams))
            ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet.get(), FRun->do_hex_dump,
                                 input.ctx->streams[packet->stream_index]);

        // Releases the packet's payload at the end of every pass, including each continue, so the
        // same packet can take the next read.
        struct TUnref {
            AVPacket* P;
            ~TUnref() { ff::av_packet_unref(P); }
        } unref{packet.get()};
        AVPacket* pkt = packet.get();

        // d. Streams that appeared later, or that no output takes.
        if (pkt->stream_index >= input.nb_streams)
            continue;
        // The streams of one input are stored together, starting at its ist_index.
        TAVInputStream& ist = Finput_streams[input.ist_index + pkt->stream_index];
        if (ist.discard)
            continue;

        // A sound packet without data carries nothing, not even a position: its
        // timestamps are not to be trusted, nor those around it.
        if (pkt->size == 0 && ist.st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ist.saw_empty_packet = 1;
            continue;
        }

        // e. and f. Offsets, scale and the repair of jumps.
        correct_timestamps(input, ist, pkt);

        // g. The recording time.
        if (past_recording_time(ist, *pkt))
            continue;

        // h. Decoding and the outputs.
        if (const int ret = process_packet(ist, pkt); ret < 0)
            decoding_failed(ist, ret);

        // i. What the stages finished is written, then progress.
        if (FPipeline)
            FPipeline->DeliverFinished();
        // A report is made at most once per ReportInterval microseconds.
        if (SteadyMicroseconds() - FLastReport > ReportInterval())
            print_report(false, fileIndex);
    }
}

int TCustomFFmpeg::next_input_file() const {
    if (FJoinMode) {
        for (int s = 0; s < Fslot_stream_count; ++s) {
            const TAVOutputStream* ost = Frun_streams[FCurrentInput * Fslot_stream_count + s];
            // max_frames is indexed by media type, so kind is checked against its size first.
            if (ost->kind >= 0 && ost->kind < static_cast<int>(FRun->max_frames.size()) &&
                ost->frame_number >= FRun->max_frames[ost->kind])
                return -1;
        }
        return FCurrentInput;
    }
    int fileIndex = -1;
    // Starts high so any real time is smaller.
    double smallest = 1e10;
    for (const TAVOutputStream* ost : Frun_streams) {
        const TAVInputStream& ist = Finput_streams[ost->source_index];
        // Streams past their recording time or on a waiting input are skipped entirely, including
        // the frame limit check below.
        if (ist.is_past_recording_time || Finput_waiting[ist.file_index])
            continue;
        const double opts = output_time(*ost);
        const double ipts = static_cast<double>(ist.pts);
        // An ended input is never chosen, but its streams still reach the frame limit check.
        if (!Finput_files[ist.file_index].eof_reached) {
            const double key = FRun->input_sync ? ipts : opts;
            if (key < smallest) {
                smallest = key;
                fileIndex = ist.file_index;
            }
        }
        // One stream reaching its frame limit ends reading for all inputs.
        if (ost->kind >= 0 && ost->kind < static_cast<int>(FRun->max_frames.size()) &&
            ost->frame_number >= FRun->max_frames[ost->kind])
            return -1;
    }
    return fileIndex;
}

// True once the stream reaches start_time + recording_time. It compares the packet's dts, else the
// stream's current pts, else the packet's pts. For example, a start of 10 s and a recording time
// of 5 s give an end of 15000000 µs; a dts at exactly 15 s compares equal and already counts as
// past.
bool TCustomFFmpeg::past_recording_time(TAVInputStream& AIst, const AVPacket& APacket) {
    // INT64_MAX means no recording time was set.
    if (FRun->recording_time == INT64_MAX)
        return false;
    const AVRational tb = AIst.st->time_base;
    const int64_t end = FRun->recording_time + FRun->start_time;
    int cmp = 0;
    if (APacket.dts != AV_NOPTS_VALUE)
        cmp = ff::av_compare_ts(APacket.dts, tb, end, MicrosecondBase);
    else if (AIst.pts != AV_NOPTS_VALUE)
        cmp = ff::av_compare_ts(AIst.pts, MicrosecondBase, end, MicrosecondBase);
    else if (APacket.pts != AV_NOPTS_VALUE)
        cmp = ff::av_compare_ts(APacket.pts, tb, end, MicrosecondBase);
    else {
        GetLogger().Log(this, llDebug,
                        "no timestamp information to check whether recording time exhausted or not.");
        // A packet without any timestamp is let through.
        return false;
    }
    if (cmp < 0)
        return false;
    // The flag stays set, so next_input_file ignores the stream from now on.
    AIst.is_past_recording_time = 1;
    return true;
}

// Names the stream as file.stream and its media type. With exit_on_error the result goes to
// CheckResult first; the log entry follows when verbose is not negative.
void TCustomFFmpeg::decoding_failed(const TAVInputStream& AIst, int ARet) {
    const std::string what = FormatText("Error while decoding stream #%d.%d (%s)", AIst.file_index,
                                        AIst.st->index, MediaTypeName(AIst.st->codecpar->codec_type).c_str());
    if (FRun->exit_on_error)
        CheckResult(ARet, what);
    if (FRun->verbose >= 0)
        GetLogger().Log(this, llVerbose, ErrorText(what, ARet));
}

// Sends a null packet once to each decoding stream not yet drained; streams a join already drained
// are skipped through decoder_flushed. Then the stages are finished and released, before transcode
// writes the trailers.
void TCustomFFmpeg::drain_inputs() {
    for (TAVInputStream& ist : Finput_streams)
        if (ist.decoding_needed && !ist.decoder_flushed) {
            process_packet(ist, nullptr);
            ist.decoder_flushed = 1;
        }
    if (FPipeline) {
        FPipeline->Finish();
        FPipeline.reset();
    }
}

void TCustomFFmpeg::check_outputs_written(size_t AOutputs) {
    // A size limit too small for a packet of every picture and sound stream would drop a
    // stream without a word. (A subtitle stream may rightly stay empty.)
    if (Fsize_limit_reached && !Broken())
        for (const auto& ost : Foutput_files[0].streams)
            if (ost->packets_written == 0 &&
                (ost->kind == AVMEDIA_TYPE_VIDEO || ost->kind == AVMEDIA_TYPE_AUDIO))
                throw FFmpegException(FormatText(
                    "%s: the size limit of %lld bytes is reached before stream #0.%d (%s) has a packet",
                    Foutput_files[0].file_name.c_str(), static_cast<long long>(FRun->limit_filesize),
                    ost->index, MediaTypeName(ost->kind).c_str()));

    // An output without a single media packet must not pass for a conversion, whatever its
    // size; after a stop it is removed instead.
    int64_t written = 0;
    // The total over all files is what counts in a join, where every input feeds the first file.
    for (const TAVOutputFile& file : Foutput_files)
        written += file.packets_written;
    for (size_t i = 0; i < AOutputs; ++i) {
        TAVOutputFile& file = Foutput_files[i];
        // After a stop, files marked discard_stopped are removed whatever they hold.
        if (Broken() && file.discard_stopped) {
            file.discard = true;
            continue;
        }
        // A file also fails when muxer_dropped_everything reports so, even with packets counted.
        if ((FJoinMode ? written : file.packets_written) > 0 && !muxer_dropped_everything(file))
            continue;
        // After a stop an empty output is removed; otherwise the run fails.
        if (Broken())
            file.discard = true;
        else
            throw FFmpegException(file.file_name + ": nothing was written to the output file");
    }
}

// The input's url, or an empty string when there is no context or url.
std::string TCustomFFmpeg::InputName(const TAVInputFile& AInput) {
    return AInput.ctx && AInput.ctx->url ? AInput.ctx->url : std::string();
}

// Decides whether a failed read is a plain end of file. An I/O error on the byte stream other than
// EOF or EAGAIN is raised first. A non-EOF result is raised unless the byte stream reached its
// end. Last, a file now shorter than its size when probed has shrunk while being read.
void TCustomFFmpeg::check_input_end(const TAVInputFile& AInput, int ARet) {
    const AVIOContext* pb = AInput.ctx->pb;
    if (pb && pb->error < 0 && pb->error != AVERROR_EOF && pb->error != AVERROR(EAGAIN))
        CheckResult(pb->error, InputName(AInput));
    // Some demuxers tell the end of their data in words of their own; the byte stream
    // knows whether it was the end of the file.
    if (ARet != AVERROR_EOF && !(pb && pb->eof_reached))
        CheckResult(ARet, InputName(AInput));
    if (pb && AInput.probed_size > 0) {
        // avio_size gives a negative size when it is unknown, as for a stream that cannot seek;
        // that case is skipped.
        const int64_t size = ff::avio_size(const_cast<AVIOContext*>(pb));
        if (size >= 0 && size < AInput.probed_size)
            throw FFmpegException(FormatText(
                "%s: the file was cut to %lld of its %lld bytes while it was read", InputName(AInput).c_str(),
                static_cast<long long>(size), static_cast<long long>(AInput.probed_size)));
    }
}

// Ends input AFinished of a join. It drains that input's decoders and, unless it was the last
// input, empties the video graphs, pads the pictures and reopens the encoders. It carries the
// counters to the later slots and shifts the next input's ts_offset by this input's end. Output
// streams sit in slots: stream s of input i is at i*Fslot_stream_count + s.
bool TCustomFFmpeg::join_next_input(int AFinished) {
    const bool last = AFinished + 1 >= nb_input_files();
    const TAVInputFile& input = Finput_files[AFinished];
    for (int s = 0; s < input.nb_streams; ++s) {
        TAVInputStream& ist = Finput_streams[input.ist_index + s];
        if (!ist.decoding_needed)
            continue;
        // The encoders drain only at the very end: they go on with the next input.
        process_packet(ist, nullptr, last);
        // Resetting the decoder lets it take the next input's packets without state from this one.
        if (ist.dec_ctx)
            ff::avcodec_flush_buffers(ist.dec_ctx.get());
        ist.decoder_flushed = 1;
    }
    if (!last) {
        // What the filter graphs still hold and the last picture's time belong to this
        // input; the encoders go on.
        for (int s = 0; s < Fslot_stream_count; ++s) {
            TAVOutputStream& ost = *Frun_streams[static_cast<size_t>(AFinished) * Fslot_stream_count + s];
            if (ost.kind != AVMEDIA_TYPE_VIDEO || !ost.encoding_needed || !ost.encoder_opened)
                continue;
            // A null frame drains what the graph still holds for this input.
            if (ost.graph)
                process_video_frame(output_file_of(ost), ost, Finput_streams[ost.source_index], nullptr);
            fill_video_to_end(output_file_of(ost), ost);
        }
        reopen_encoders(AFinished);
    }
    const int slot = Fslot_stream_count;
    for (size_t i = static_cast<size_t>(AFinished + 1) * slot; i < Frun_streams.size(); ++i) {
        // Each later slot copies from the slot before it, so the chain carries the values all the
        // way. For example, with a slot of 2 and 6 streams after input 0, stream 2 takes stream
        // 0's values, then stream 4 takes stream 2's.
        Frun_streams[i]->sync_opts = Frun_streams[i - slot]->sync_opts;
        Frun_streams[i]->frame_number = Frun_streams[i - slot]->frame_number;
    }
    // The end is the latest output time of the finished slot, in seconds.
    double end = 0;
    for (int s = 0; s < slot; ++s)
        end = std::max(end, output_time(*Frun_streams[static_cast<size_t>(AFinished) * slot + s]));
    if (last)
        return false; // the final report still counts the last slot's pictures
    // show_fps 0 keeps print_report from taking these streams as the picture stream.
    for (int s = 0; s < slot; ++s)
        Frun_streams[static_cast<size_t>(AFinished) * slot + s]->show_fps = 0;
    // For example, an input that ended at 12.48 s adds 12480000 µs to the next input's offset, so
    // its timestamps follow on.
    Finput_files[AFinished + 1].ts_offset += std::llround(end * 1000000.0);
    FCurrentInput = AFinished + 1;
    return true;
}

// Handles one packet, or a drain when APacket is null. It moves the stream's pts and next_pts in
// microseconds, decodes and dispatches frames or moves the copy position, copies the packet to
// copied outputs, and on a drain with AFlushEncoders flushes the encoders of the stream.
int TCustomFFmpeg::process_packet(TAVInputStream& AIst, const AVPacket* APacket, bool AFlushEncoders) {
    const AVRational tb = AIst.st->time_base;
    const AVCodecParameters* par = AIst.st->codecpar;
    // The index comes from the address, so AIst must be an element of Finput_streams.
    const int istIndex = static_cast<int>(&AIst - Finput_streams.data());
    // On first use the predicted position starts at the current one.
    if (AIst.next_pts == AV_NOPTS_VALUE)
        AIst.next_pts = AIst.pts;
    int64_t packetPts = AV_NOPTS_VALUE;
    if (APacket) {
        if (APacket->dts != AV_NOPTS_VALUE)
            AIst.next_pts = AIst.pts = ff::av_rescale_q(APacket->dts, tb, MicrosecondBase);
        if (APacket->pts != AV_NOPTS_VALUE)
            packetPts = ff::av_rescale_q(APacket->pts, tb, MicrosecondBase);
    }

    // Sleeps in steps of at most 50 ms until the stream is no more than 1 ms ahead of the time
    // elapsed since AIst.start; a stop ends the wait. For example, pts 2.3 s after 2.0 s is 300000
    // µs ahead, so it sleeps 50 ms and checks again.
    auto rateEmulation = [&] {
        if (!FRun->rate_emu)
            return;
        for (;;) {
            const int64_t ahead = AIst.pts - (SteadyMicroseconds() - AIst.start);
            if (ahead <= 1000 || Broken())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(ahead / 1000, 50)));
        }
    };

    // An empty packet never reaches the decoder or the copied outputs; the function returns right
    // after moving the video position.
    if (AIst.decoding_needed && APacket && APacket->size == 0) {
        // A picture without data repeats the one before: only the stream's time moves on.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            AIst.next_pts += APacket->duration > 0 ? ff::av_rescale_q(APacket->duration, tb, MicrosecondBase)
                                                   : FrameDurationOf(AIst, nullptr);
        return 0;
    }
    if (AIst.decoding_needed) {
        AVCodecContext* dec = AIst.dec_ctx.get();
        if (!dec)
            return AVERROR_DECODER_NOT_FOUND;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
        case AVMEDIA_TYPE_VIDEO: {
            // The frame is allocated once per stream and reused for every packet.
            if (!AIst.decoded)
                AIst.decoded.reset(ff::av_frame_alloc());
            CheckAllocated(AIst.decoded.get(), "Allocating the frame of a decoder");
            int frames = 0;
            const int ret = DecodePacket(dec, APacket, AIst.decoded.get(), [&](AVFrame* AFrame) {
                // The warning comes on a packet's second frame: once at verbose above 0, or every
                // time above 1.
                if (APacket && ++frames > 1 &&
                    ((!AIst.showed_multi_packet_warning && FRun->verbose > 0) || FRun->verbose > 1)) {
                    GetLogger().LogF(this, llError, "Multiple frames in a packet from stream %d",
                                     AIst.st->index);
                    AIst.showed_multi_packet_warning = 1;
                }
                if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                    // Audio time runs on from the prediction by sample count: 1024 samples at
                    // 48000 Hz advance it by 21333 µs.
                    AIst.pts = AIst.next_pts;
                    if (AFrame->sample_rate > 0)
                        AIst.next_pts += ff::av_rescale(AFrame->nb_samples, 1000000, AFrame->sample_rate);
                    process_audio_block(AIst, AFrame);
                } else {
                    const int64_t ts = AFrame->best_effort_timestamp;
                    // Video takes the decoder's best effort timestamp, else the predicted
                    // position.
                    const int64_t at =
                        ts != AV_NOPTS_VALUE ? ff::av_rescale_q(ts, tb, MicrosecondBase) : AIst.next_pts;
                    // The interval is measured only when time moves forward; FrameDurationOf falls
                    // back on it.
                    if (AIst.last_frame_pts != AV_NOPTS_VALUE && at > AIst.last_frame_pts)
                        AIst.last_frame_interval = at - AIst.last_frame_pts;
                    AIst.last_frame_pts = at;
                    AIst.pts = AIst.next_pts = at;
                    AIst.next_pts += FrameDurationOf(AIst, AFrame);
                    AIst.quality = static_cast<float>(AFrame->quality);
                    pre_process_video_frame(AIst, AFrame);
                }
                rateEmulation();
                dispatch_frame(AIst, AFrame);
            });
            // EOF from the decoder is the normal end of a drain.
            if (ret < 0 && ret != AVERROR_EOF)
                return ret;
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE: {
            // Only decoders that hold subtitles back have something to give at the end.
            if (!APacket && !(dec->codec && (dec->codec->capabilities & AV_CODEC_CAP_DELAY)))
                break;
            TPacketPtr empty;
            if (!APacket) {
                empty.reset(ff::av_packet_alloc());
                CheckAllocated(empty.get(), "Allocating the packet that drains a subtitle decoder");
            }
            // With a packet there is one decode call; a drain repeats until the decoder gives
            // nothing more.
            for (;;) {
                AVSubtitle sub{};
                int got = 0;
                if (const int ret = ff::avcodec_decode_subtitle2(
                        dec, &sub, &got, APacket ? const_cast<AVPacket*>(APacket) : empty.get());
                    ret < 0)
                    return ret;
                if (!got)
                    break;
                struct TFreeSubtitle {
                    AVSubtitle* S;
                    ~TFreeSubtitle() { ff::avsubtitle_free(S); }
                } freeSub{&sub};
                rateEmulation();
                // Subtitles before the start time or seek point are dropped; the packet's pts is
                // preferred to the stream's position.
                if (!before_start(AIst))
                    for (TAVOutputStream* ost : Frun_streams)
                        if (ost->source_index == istIndex && ost->encoding_needed)
                            do_subtitle_out(output_file_of(*ost), *ost, AIst, &sub,
                                            packetPts != AV_NOPTS_VALUE ? packetPts : AIst.pts);
                if (APacket)
                    break;
            }
            break;
        }
        default:
            // Any other media type with decoding fails with EINVAL, which reaches decoding_failed.
            return AVERROR(EINVAL);
        }
    } else if (APacket) {
        // Copied only: the stream's position moves by the packet's length.
        int64_t duration =
            APacket->duration > 0 ? ff::av_rescale_q(APacket->duration, tb, MicrosecondBase) : 0;
        if (duration == 0) {
            if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0)
                duration = ff::av_rescale(par->frame_size, 1000000, par->sample_rate);
            else if (par->codec_type == AVMEDIA_TYPE_VIDEO)
                duration = FrameDurationOf(AIst, nullptr);
        }
        AIst.next_pts += duration;
        rateEmulation();
    }

    // Packets are copied once the stream's dts-based position reaches start_time; the seek point
    // is not checked here.
    if (APacket && (FRun->start_time == 0 || AIst.pts >= FRun->start_time))
        for (TAVOutputStream* ost : Frun_streams)
            if (ost->source_index == istIndex && !ost->encoding_needed)
                do_streamcopy(AIst, *ost, APacket);

    // Encoders are flushed only on a drain, and only when asked.
    if (!APacket && AFlushEncoders)
        for (TAVOutputStream* ost : Frun_streams) {
            if (ost->source_index != istIndex || !ost->encoding_needed || !ost->enc_ctx ||
                !ost->encoder_opened)
                continue;
            if (ost->kind == AVMEDIA_TYPE_AUDIO)
                flush_audio_out(output_file_of(*ost), *ost);
            else if (ost->kind == AVMEDIA_TYPE_VIDEO)
                flush_video_out(output_file_of(*ost), *ost);
        }
    return 0;
}

// True while the stream's position is before start_time or before the input's seek point.
bool TCustomFFmpeg::before_start(const TAVInputStream& AIst) const {
    if (FRun->start_time != 0 && AIst.pts < FRun->start_time)
        return true;
    const int64_t seekPoint = Finput_files[AIst.file_index].seek_point;
    return seekPoint != AV_NOPTS_VALUE && AIst.pts < seekPoint;
}

// Hands a decoded frame to every encoded output of the stream: audio to do_audio_out, video to
// process_video_frame; any other kind raises.
void TCustomFFmpeg::dispatch_frame(TAVInputStream& AIst, AVFrame* AFrame) {
    if (before_start(AIst))
        return;
    const int istIndex = static_cast<int>(&AIst - Finput_streams.data());
    for (TAVOutputStream* ost : Frun_streams) {
        if (ost->source_index != istIndex || !ost->encoding_needed)
            continue;
        switch (ost->kind) {
        case AVMEDIA_TYPE_AUDIO:
            do_audio_out(output_file_of(*ost), *ost, AIst, AFrame);
            break;
        case AVMEDIA_TYPE_VIDEO:
            process_video_frame(output_file_of(*ost), *ost, AIst, AFrame);
            break;
        default:
            throw FFmpegException("invalid codec_type");
        }
    }
}

// Copies one packet to an output. It counts its size, rescales the timestamps from input to output
// time base with start_time removed, writes through write_in_order and records the packet's end
// for output_time.
void TCustomFFmpeg::do_streamcopy(TAVInputStream& AIst, TAVOutputStream& AOst, const AVPacket* APacket) {
    // What comes before the first key frame cannot be decoded from the copy.
    if (AOst.frame_number == 0 && !(APacket->flags & AV_PKT_FLAG_KEY) && !FRun->copy_initial_nonkeyframes)
        return;
    if (AOst.kind == AVMEDIA_TYPE_AUDIO)
        Faudio_size += APacket->size;
    else if (AOst.kind == AVMEDIA_TYPE_VIDEO) {
        Fvideo_size += APacket->size;
        // For copied video, sync_opts counts the packets.
        ++AOst.sync_opts;
    }
    TPacketPtr out(ff::av_packet_alloc());
    CheckAllocated(out.get(), "Copying a packet");
    CheckResult(ff::av_packet_ref(out.get(), APacket), "Copying a packet");
    const AVRational itb = AIst.st->time_base;
    const AVRational otb = AOst.st->time_base;
    // For example, a start of 10 s in time base 1/90000 subtracts 900000 ticks.
    const int64_t startOffset = ff::av_rescale_q(FRun->start_time, MicrosecondBase, otb);
    out->pts = APacket->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(APacket->pts, itb, otb) - startOffset
                                              : AV_NOPTS_VALUE;
    // A missing dts is taken from the stream's current position.
    out->dts = (APacket->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(AIst.pts, MicrosecondBase, otb)
                                               : ff::av_rescale_q(APacket->dts, itb, otb)) -
               startOffset;
    out->duration = ff::av_rescale_q(APacket->duration, itb, otb);
    out->pos = -1;
    // The end is the later of dts and pts plus the duration; copy_end_time keeps it in
    // microseconds.
    const int64_t end = std::max(out->dts, out->pts == AV_NOPTS_VALUE ? out->dts : out->pts) + out->duration;
    write_in_order(output_file_of(AOst), std::move(out), AOst);
    ++AOst.frame_number;
    AOst.copy_end_time = ff::av_rescale_q(end, otb, MicrosecondBase);
}

// Encodes one subtitle into a 1 MiB buffer shared by the job and writes one packet, or two for
// DVB.
void TCustomFFmpeg::do_subtitle_out(TAVOutputFile& AFile, TAVOutputStream& AOst, TAVInputStream& AIst,
                                    AVSubtitle* ASub, int64_t APts) {
    (void)AIst;
    if (APts == AV_NOPTS_VALUE) {
        if (FRun->exit_on_error)
            throw FFmpegException("Subtitle packets must have a pts");
        GetLogger().Log(this, llError, "Subtitle packets must have a pts");
        return;
    }
    if (Fsubtitle_out.empty())
        Fsubtitle_out.resize(1 << 20);
    AVCodecContext* enc = AOst.enc_ctx.get();
    // DVB subtitles are shown by one packet and cleared by a second, empty one.
    const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    const unsigned rects = ASub->num_rects;
    for (int pass = 0; pass < (dvb ? 2 : 1); ++pass) {
        // The pts is in microseconds: the given time minus start_time plus the display start. For
        // example, APts 12 s, display 500 to 3500 ms gives pts 12.5 s and an end of 3000 ms. On
        // the second pass the start is already 0, so nothing moves.
        ASub->pts = APts - FRun->start_time + static_cast<int64_t>(ASub->start_display_time) * 1000;
        ASub->end_display_time -= ASub->start_display_time;
        ASub->start_display_time = 0;
        if (pass == 1)
            ASub->num_rects = 0;
        const int size = ff::avcodec_encode_subtitle(enc, Fsubtitle_out.data(),
                                                     static_cast<int>(Fsubtitle_out.size()), ASub);
        // The rectangle count is restored so the subtitle is freed with all its rectangles.
        ASub->num_rects = rects;
        CheckResult(size, "Subtitle encoding failed");
        TPacketPtr pkt(ff::av_packet_alloc());
        CheckAllocated(pkt.get(), "Allocating a subtitle packet");
        CheckResult(ff::av_new_packet(pkt.get(), size), "Allocating a subtitle packet");
        std::copy(Fsubtitle_out.data(), Fsubtitle_out.data() + size, pkt->data);
        const AVRational otb = AOst.st->time_base;
        pkt->pts = ff::av_rescale_q(ASub->pts, MicrosecondBase, otb);
        if (dvb) {
            // The clearing packet is placed at the end of the display time.
            if (pass == 1)
                pkt->pts += ff::av_rescale_q(ASub->end_display_time, AVRational{1, 1000}, otb);
        } else {
            // Other codecs carry the display length as the packet's duration.
            pkt->duration = ff::av_rescale_q(ASub->end_display_time, AVRational{1, 1000}, otb);
        }
        pkt->dts = pkt->pts;
        pkt->flags |= AV_PKT_FLAG_KEY;
        write_in_order(AFile, std::move(pkt), AOst);
        AOst.copy_end_time = ASub->pts;
    }
}

// Builds the progress line and the progress callback from the current slot's streams, or from all
// streams outside a join.
void TCustomFFmpeg::print_report(bool AIsLast, int AFileIndex) {
    // A paused job raises nothing until it is resumed.
    CheckPaused();
    const int64_t now = SteadyMicroseconds();
    FLastReport = now;

    // The first output's size: its byte size, or the write position when the size is unknown,
    // never below 0.
    int64_t size = 0;
    if (!Foutput_files.empty())
        if (AVIOContext* pb = Foutput_files[0].ctx->pb) {
            size = ff::avio_size(pb);
            if (size < 0)
                size = ff::avio_seek(pb, 0, SEEK_CUR);
            size = std::max<int64_t>(size, 0);
        }

    // The streams reported: in join mode the current slot's.
    size_t first = 0, last = Frun_streams.size();
    if (FJoinMode) {
        first = static_cast<size_t>(FCurrentInput) * Fslot_stream_count;
        last = std::min(last, first + Fslot_stream_count);
    }
    std::string line;
    int32_t frameNumber = -1;
    int32_t fps = -1;
    float quality = -1;
    bool video = false;
    int64_t reportTime = INT64_MAX;
    // The first video stream with show_fps supplies frame count, fps and q; later video streams
    // only add their q; reportTime takes the smallest output time.
    for (size_t i = first; i < last; ++i) {
        const TAVOutputStream& ost = *Frun_streams[i];
        const AVCodecContext* enc = ost.enc_ctx.get();
        float q = -1;
        if (ost.encoding_needed && ost.coded_quality >= 0)
            q = static_cast<float>(ost.coded_quality) / FF_QP2LAMBDA;
        if (video && ost.kind == AVMEDIA_TYPE_VIDEO)
            line += FormatText("q=%2.1f ", q);
        if (!video && ost.kind == AVMEDIA_TYPE_VIDEO && ost.show_fps == 1) {
            // This return also skips the callback and, on the last report, the summary.
            if (ost.frame_number < 1)
                return; // nothing to tell before the first picture
            frameNumber = ost.frame_number;
            const double t = (now - Ftimer_start) / 1000000.0;
            // For example, 250 pictures in 10.2 s give 24.5, rounded to 25; during the first
            // second fps is 0.
            fps = t > 1 ? static_cast<int32_t>(std::trunc(frameNumber / t + 0.5)) : 0;
            line += FormatText("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, q);
            if (AIsLast)
                line += "L";
            if (FRun->qp_hist) {
                // Each report adds the rounded q to the histogram; the line shows its first 32
                // slots as hexadecimal log2(count+1).
                const int qp = static_cast<int>(std::lround(q));
                if (qp >= 0 && qp < 52)
                    ++QpHistogram()[qp];
                for (int j = 0; j < 32; ++j)
                    line += FormatText("%X", static_cast<int>(std::lround(std::log2(QpHistogram()[j] + 1))));
            }
            if (enc && (enc->flags & AV_CODEC_FLAG_PSNR)) {
                double errorSum = 0, scaleSum = 0;
                line += "PSNR=";
                for (int j = 0; j < 3; ++j) {
                    // The last report uses the encoder's total error scaled by the picture count;
                    // the others use the last picture's error. Chroma planes are a quarter of the
                    // luma size.
                    double error = AIsLast ? static_cast<double>(enc->error[j])
                                           : static_cast<double>(ost.coded_error[j]);
                    double scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
                    if (AIsLast)
                        scale *= ost.frame_number;
                    if (j)
                        scale /= 4;
                    errorSum += error;
                    scaleSum += scale;
                    line += FormatText("%c:%2.2f ", "YUV"[j], -10.0 * std::log10(error / scale));
                }
                line += FormatText("*:%2.2f ", -10.0 * std::log10(errorSum / scaleSum));
            }
            video = true;
        }
        reportTime = std::min(reportTime, static_cast<int64_t>(std::llround(output_time(ost) * 1000000.0)));
        quality = q;
    }
    if (reportTime == INT64_MAX)
        reportTime = 0;
    // FOutputDuration takes the reported time, never negative.
    FOutputDuration = std::max<int64_t>(reportTime, 0);

    float bitRate = 0;
    if (OnProgress || FRun->verbose > 0 || AIsLast) {
        const int64_t t = std::max<int64_t>(reportTime, 0);
        // Bytes*8 over milliseconds gives kbit/s: 1000000 bytes over 8 s is 1000 kbit/s.
        bitRate = t > 0 ? static_cast<float>(size * 8.0 / (t / 1000.0)) : 0.0f;
        const int64_t secs = t / 1000000;
        // For example, t = 3723450000 µs reads 01:02:03.45.
        line += FormatText("size=%8.0fkB time=%02d:%02d:%02d.%02d bitrate=%6.1fkbits/s", size / 1024.0,
                           static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                           static_cast<int>(secs % 60), static_cast<int>(t / 10000 % 100), bitRate);
        if (Fnb_frames_dup || Fnb_frames_drop)
            line += FormatText(" dup=%d drop=%d", Fnb_frames_dup, Fnb_frames_drop);
        // FShowDupOrDrop logs one line even when a callback takes the reports.
        if (FShowDupOrDrop && FRun->verbose >= 0 && OnProgress) {
            FShowDupOrDrop = false;
            GetLogger().Log(this, llVerbose, line);
        }
        if (OnProgress)
            OnProgress(this, AIsLast ? -1 : AFileIndex, frameNumber, fps, quality, bitRate, size, reportTime,
                       FTotalOutputDuration);
        else if (FRun->verbose >= 0)
            GetLogger().Log(this, llVerbose, line);
    }

    if (AIsLast && FRun->verbose >= 0) {
        // The overhead is the file size beyond the summed stream sizes: 1050000 bytes against
        // 1000000 gives 5%.
        const double headers = static_cast<double>(Fvideo_size + Faudio_size + Fextra_size);
        GetLogger().LogF(this, llVerbose,
                         "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                         Fvideo_size / 1024.0, Faudio_size / 1024.0, Fextra_size / 1024.0,
                         headers > 0 ? (size - headers) * 100.0 / headers : 0.0);
    }
}

} // namespace vx
