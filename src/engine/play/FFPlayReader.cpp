// The reader side of a playback: starting and ending it, the reader thread that opens the
// file and fills the packet queues, seeking and flushing, and opening and closing streams.
#include <climits>
#include <cstring>

#include "base/FFLog.h"
#include "base/InterruptCB.h"
#include "base/PlatformBridge.h"
#include "base/SteadyClock.h"
#include "base/TextFormat.h"
#include "media/FFOptions.h"
#include "media/FFUtils.h"
#include "play/FFPlay.h"
#include "play/PlaybackState.h"
#include "play/PlayerEvents.h"

namespace vx {
namespace {

void SleepMs(int AMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
}

// Resets the I/O context's end-of-file and error marks so that the next read is tried again
// instead of failing at once on a stale mark. Nothing is done when the context has no I/O layer
// (pb is null).
void ClearIOMarks(AVFormatContext* AIc) {
    if (AIc->pb) {
        AIc->pb->eof_reached = 0;
        AIc->pb->error = 0;
    }
}

// The decoder's error flags for a level of error recognition: each level looks for what
// the one below does and more; from 5 on an error ends the picture instead of being
// concealed.
int ErrorRecognitionFlags(int ALevel) {
    // The levels are tested from the top down, so a level with no branch of its own takes the one
    // below it. For example, 4 gives the same flags as 3, 7 the same as 5, and 0 or a negative
    // level gives no flags.
    if (ALevel >= 5)
        return AV_EF_EXPLODE | AV_EF_COMPLIANT | AV_EF_CAREFUL;
    if (ALevel >= 3)
        return AV_EF_AGGRESSIVE | AV_EF_COMPLIANT | AV_EF_CAREFUL;
    if (ALevel == 2)
        return AV_EF_COMPLIANT | AV_EF_CAREFUL;
    return ALevel == 1 ? AV_EF_CAREFUL : 0;
}

} // namespace

// Only slots still marked used hold a decoded subtitle. The subtitle thread frees a slot and
// clears the mark before decoding into it again, so nothing is freed twice.
TVideoState::~TVideoState() {
    for (TSubtitleEntry& entry : subpq)
        if (entry.used)
            ff::avsubtitle_free(&entry.sub);
}

// Starting and ending (caller's thread; EndPlayback also on the play thread)

bool TCustomPlayer::StartPlayback(const TFileName& AFileName, bool APaused) {
    auto is = std::make_unique<TVideoState>(this);
    // open_paused lets the video thread pass pictures while paused; it clears the flag itself
    // after two pictures, so a playback opened paused still shows a first picture.
    if (APaused) {
        is->timing.paused = true;
        is->open_paused = 1;
        Fstep = false;
    }
    is->filename = AFileName;
    is->iformat = Ffile_iformat;
    is->timing.av_sync_type = static_cast<Tav_sync_type>(Fav_sync_type);
    is->audio_controls.Volume = FAudioVolume.load();
    is->audio_controls.Mute = FMute.load();
    // FOpening exposes the state while it is being opened but is not yet FVideoState; it is
    // cleared on every path out of this method.
    FOpening = is.get();
    try {
        // The thread gets a raw pointer while `is` stays owned here. On success ownership moves to
        // FVideoState; on failure the join below must finish before `is` is destroyed.
        is->read_tid = std::thread([this, state = is.get()] { ReaderThread(state); });
    } catch (const std::system_error&) {
        FOpening = nullptr;
        Report("SDL_CreateThread() failed.");
        return false;
    }
    // The reader sets Opened to 1 when open, or to -1 before its cleanup and -2 after it. This
    // wait can therefore end while the failed reader is still closing streams.
    WaitProcessingMessages([&] { return is->Opened != 0; });
    FOpening = nullptr;
    if (is->Opened > 0) {
        // FVideoState is published under the data lock, and only after a successful open, so other
        // threads never see a half-opened playback.
        auto lock = LockData();
        FVideoState = std::move(is);
        FVideoState->refresh_tid = std::thread([this, state = FVideoState.get()] { RefreshTicker(state); });
        return true;
    }
    // Failure path: the reader may still be inside ReaderClose (Opened is -1), so the join waits
    // for it before the unique_ptr frees the state it uses.
    is->read_tid.join();
    return false;
}

// Tear-down order: set the abort flag, abort all three queues, and wake the picture and subtitle
// waiters so every blocked thread sees the abort. Then join the reader, which closes the streams
// and joins the decoder threads, and the ticker, before the state is freed. The data lock is held
// throughout.
void TCustomPlayer::EndPlayback() {
    auto lock = LockData();
    if (!FVideoState)
        return;
    TVideoState& is = *FVideoState;
    FDecoder->SetFileHandle(nullptr);
    is.abort_request = true;
    is.audioq.Abort();
    is.videoq.Abort();
    is.subtitleq.Abort();
    is.pictq_cond.notify_all();
    is.subpq_cond.notify_all();
    if (is.read_tid.joinable())
        is.read_tid.join();
    if (is.refresh_tid.joinable())
        is.refresh_tid.join();
    FVideoState.reset();
    ff::av_log(nullptr, AV_LOG_QUIET, "%s", "");
}

void TCustomPlayer::RefreshTicker(TVideoState* AIs) {
    // Runs until EndPlayback sets abort_request, which it checks at least every few milliseconds.
    while (!AIs->abort_request) {
        // exchange(true) posts a refresh event only if none is pending; no further event goes out
        // until something sets refresh back to false. The period is Frdftspeed ms while audio is
        // shown as a display (audio stream open and show_mode non-zero), otherwise 5 ms.
        if (!AIs->refresh.exchange(true))
            PostEvent(peRefresh);
        const bool audioDisplay = AIs->audio_stream >= 0 && AIs->show_mode != 0;
        SleepMs(audioDisplay ? Frdftspeed : 5);
    }
}

// Interrupt checks of the reader thread

bool TCustomPlayer::ReadTimeoutCheck(void* ASender) {
    // Interrupt check used while the file opens; returning true ends the blocking library call.
    auto* is = static_cast<TVideoState*>(ASender);
    TCustomPlayer* self = is->Owner;
    if (is->abort_request)
        return true;
    // FLastRead encodes the state of the current step. 0 means the user canceled; INT64_MAX means
    // no timed step is running; any other value is the step's start in microseconds.
    const int64_t start = self->FLastRead;
    if (start == 0) {
        GetLogger().Log(self, llInfo, "connecting/reading canceled");
        return true;
    }
    const int timeout = self->FReadTimeout;
    // For example, with FReadTimeout 5000 ms and a step started at time t, the call is interrupted
    // once more than 5,000,000 µs have passed. A timeout of 0 or less disables the check.
    if (start == INT64_MAX || timeout <= 0 || SteadyMicroseconds() - start <= int64_t(timeout) * 1000)
        return false;
    GetLogger().Log(self, llInfo, "connecting/reading timeout");
    return true;
}

// While playing, only an abort interrupts blocking reads; there is no timeout.
bool TCustomPlayer::AbortCheck(void* ASender) {
    return static_cast<TVideoState*>(ASender)->abort_request;
}

// The reader thread

void TCustomPlayer::ReaderThread(TVideoState* AIs) {
    TVideoState& is = *AIs;
    const uint32_t thread = CurrentThreadID();
    // Checks are registered per thread id. The timeout check covers only the opening; the loop
    // later uses the abort check.
    InterruptDispatcher().Add(thread, AIs, &TCustomPlayer::ReadTimeoutCheck);
    // INT64_MAX means no timed step yet, so the check cannot fire before ReaderOpen stamps the
    // first step.
    FLastRead = INT64_MAX;
    bool opened = false;
    try {
        opened = ReaderOpen(is);
    } catch (const std::exception& e) {
        // A host's handler (the stream-information event, the log) failed while the file
        // opened: the file is not opened, and that failure is the reason.
        Report(e.what());
    }
    FLastRead = INT64_MAX;
    InterruptDispatcher().Remove(thread, AIs, &TCustomPlayer::ReadTimeoutCheck);
    // ReaderClose closes whatever streams did open before the failure. Opened goes to -1 first,
    // which releases the waiting StartPlayback, and to -2 once cleanup is done.
    if (!opened) {
        is.Opened = -1;
        ReaderClose(is);
        is.Opened = -2;
        return;
    }
    // The abort check is registered before Opened becomes 1, so every read of the loop can be cut
    // short by EndPlayback.
    InterruptDispatcher().Add(thread, AIs, &TCustomPlayer::AbortCheck);
    is.Opened = 1;
    ReaderLoop(is);
    // The loop can end early, for example on an I/O error with FCheckIOERR set. The thread then
    // keeps the streams and context alive until EndPlayback aborts.
    while (!is.abort_request)
        SleepMs(100);
    InterruptDispatcher().Remove(thread, AIs, &TCustomPlayer::AbortCheck);
    ReaderClose(is);
}

// Returns false on any failure and leaves whatever it opened in AIs for ReaderClose to release.
bool TCustomPlayer::ReaderOpen(TVideoState& AIs) {
    const std::string name = FileNameToUTF8(AIs.filename);
    TAVDict options;
    ff::av_dict_copy(options.Ref(), FOptions->format_opts().Get(), 0);
    // video_size and pixel_format are added only when set; for example, a frame size of 640 by 480
    // gives "640x480".
    if (Fframe_width > 0 && Fframe_height > 0)
        options.Set("video_size", std::to_string(Fframe_width) + "x" + std::to_string(Fframe_height));
    if (Fframe_pix_fmt >= 0)
        if (const char* pixFmt = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(Fframe_pix_fmt)))
            options.Set("pixel_format", pixFmt);

    // Each blocking step stamps FLastRead just before it starts, so the timeout applies to each
    // step separately rather than to the whole open.
    FLastRead = SteadyMicroseconds();
    AVFormatContext* ctx = nullptr;
    int ret = OpenInputFile(&ctx, name, AIs.iformat, options.Ref());
    if (ret < 0) {
        Report(ErrorText(name, ret));
        return false;
    }
    // From here the context belongs to AIs.ic, so later failures are cleaned up by ReaderClose.
    AIs.ic.reset(ctx);
    FOptions->apply_generic_options(ctx, FOptions->avformat_opts(), OptFlagsInputFormat);
    if (Fgenpts)
        ctx->flags |= AVFMT_FLAG_GENPTS;

    // The host's handler runs with timing off (INT64_MAX), so time spent in it, possibly while
    // waiting for the main thread, never counts as a read timeout.
    if (OnBeforeFindStreamInfo) {
        FLastRead = INT64_MAX;
        auto run = [&] { OnBeforeFindStreamInfo(this, ctx); };
        if (FTriggerEventInMainThread)
            PlatformBridge().CallInMainThread(run);
        else
            run();
    }
    FLastRead = SteadyMicroseconds();
    if (ff::avformat_find_stream_info(ctx, nullptr) < 0) {
        Report(FormatText("%s: could not find codec parameters", name.c_str()));
        return false;
    }
    // Marks left by stream probing are cleared so that the first read is not taken as an end or an
    // error.
    ClearIOMarks(ctx);
    // A negative value means "choose": seek by bytes for formats flagged with discontinuous
    // timestamps. The choice is written back to the player's field.
    if (Fseek_by_bytes < 0)
        Fseek_by_bytes = (ctx->iformat->flags & AVFMT_TS_DISCONT) ? 1 : 0;
    const char* formatName = ctx->iformat->name;
    AIs.IsImage2 = std::strcmp(formatName, "image2") == 0;
    AIs.IsDevice = std::strstr(formatName, "v4l2") || std::strcmp(formatName, "x11grab") == 0;
    // Unknown values become 0 for the start and -1 for the duration; both are in microseconds.
    AIs.StartTime = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    AIs.Duration = ctx->duration != AV_NOPTS_VALUE ? ctx->duration : -1;
    AIs.timing.StartTime = AIs.StartTime;

    const int64_t startTime = Fstart_time;
    // Fstart_time is relative to the file's own start. For example, with a file start of 1,400,000
    // µs and a start time of 10,000,000 µs, the seek target is 11,400,000. A failed seek is only
    // logged, and playback begins where the file is.
    if (startTime != AV_NOPTS_VALUE) {
        const int64_t target = startTime + (ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0);
        FLastRead = SteadyMicroseconds();
        if (ff::avformat_seek_file(ctx, -1, INT64_MIN, target, INT64_MAX, 0) < 0)
            GetLogger().LogF(this, llError, "%s: could not seek to position %0.3f", name.c_str(),
                             target / 1000000.0);
    }

    // Every stream starts discarded; StreamOpen re-enables only those it opens, so the demuxer
    // drops packets of the rest.
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        ctx->streams[i]->discard = AVDISCARD_ALL;
    // Related streams are preferred: audio is chosen near the video stream, and subtitles near the
    // audio or else the video. Subtitles are off whenever video is disabled.
    int video = -1, audio = -1, subtitle = -1;
    if (!Fvideo_disable)
        video = ff::av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, Fwanted_stream[AVMEDIA_TYPE_VIDEO], -1,
                                        nullptr, 0);
    if (!Faudio_disable)
        audio = ff::av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, Fwanted_stream[AVMEDIA_TYPE_AUDIO], video,
                                        nullptr, 0);
    if (!Fvideo_disable)
        subtitle = ff::av_find_best_stream(ctx, AVMEDIA_TYPE_SUBTITLE, Fwanted_stream[AVMEDIA_TYPE_SUBTITLE],
                                           audio >= 0 ? audio : video, nullptr, 0);
    FLastRead = INT64_MAX;
    AIs.show_mode = FShowMode.load();

    if (audio >= 0)
        StreamOpen(AIs, audio);
    const bool videoOpened = video >= 0 && StreamOpen(AIs, video) == 0;
    if (subtitle >= 0)
        StreamOpen(AIs, subtitle);
    // A negative show mode means "automatic": 0 when video opened, otherwise 2.
    if (AIs.show_mode < 0)
        AIs.show_mode = videoOpened ? 0 : 2;
    AIs.audio_controls.ShowMode = AIs.show_mode.load();
    // Audio alone or video alone is enough to play; subtitles alone are not.
    if (AIs.audio_stream < 0 && AIs.video_stream < 0) {
        Report(FormatText("%s: could not open codecs, no stream to play.", name.c_str()));
        return false;
    }
    return true;
}

// Each open stream is closed, and its threads joined, before the format context is freed.
void TCustomPlayer::ReaderClose(TVideoState& AIs) {
    if (AIs.audio_stream >= 0)
        StreamClose(AIs, AIs.audio_stream);
    if (AIs.video_stream >= 0)
        StreamClose(AIs, AIs.video_stream);
    if (AIs.subtitle_stream >= 0)
        StreamClose(AIs, AIs.subtitle_stream);
    AIs.ic.reset();
}

void TCustomPlayer::ReaderLoop(TVideoState& AIs) {
    AVFormatContext* ic = AIs.ic.get();
    const std::string name = FileNameToUTF8(AIs.filename);
    TPacketPtr packet(ff::av_packet_alloc());
    bool eof = false;
    while (!AIs.abort_request) {
        const bool paused = AIs.timing.paused;
        // av_read_pause and av_read_play are called only when the pause state changes, not on
        // every pass.
        if (paused != AIs.last_paused) {
            AIs.last_paused = paused;
            if (paused)
                AIs.timing.read_pause_return = ff::av_read_pause(ic);
            else
                ff::av_read_play(ic);
        }
        // A seek wins over a plain flush in the same pass; a successful seek flushes on its own.
        if (AIs.seek_req) {
            ExecuteSeek(AIs);
            eof = false;
        } else if (AIs.flush_req) {
            FlushQueues(AIs);
        }

        // Queues of streams that are not open are passed as null so that ReaderWantsMore ignores
        // them.
        const TPacketQueue* audioq = AIs.audio_stream >= 0 ? &AIs.audioq : nullptr;
        const TPacketQueue* videoq = AIs.video_stream >= 0 ? &AIs.videoq : nullptr;
        const TPacketQueue* subtitleq = AIs.subtitle_stream >= 0 ? &AIs.subtitleq : nullptr;
        if (!ReaderWantsMore(audioq, videoq, subtitleq)) {
            SleepMs(10);
            continue;
        }
        // After the end of input, an empty packet makes the video decoder hand over the pictures
        // it still holds. ReachEOF is set only once every queue has run empty. eof is then
        // cleared, so the next pass reads again.
        if (eof) {
            // An empty packet makes the video decoder hand over the pictures it holds.
            if (AIs.video_stream >= 0) {
                TPacketPtr drain(ff::av_packet_alloc());
                AIs.videoq.Put(drain.get());
                SetSignal(&TCustomPlayer::FPictEvent, true);
            }
            SleepMs(10);
            if (AIs.audioq.Size() == 0 && AIs.videoq.Size() == 0 && AIs.subtitleq.Size() == 0)
                AIs.ReachEOF = true;
            eof = false;
            continue;
        }

        // Reading is raised only around the blocking read, so other threads can tell when a read
        // is in progress.
        AIs.Reading = true;
        const int ret = ff::av_read_frame(ic, packet.get());
        AIs.Reading = false;
        if (AIs.abort_request)
            break;
        // Failed reads are sorted into cases. EAGAIN, at either level, clears the marks and
        // retries. AVERROR_EOF ends input. An I/O end mark ends input only with FCheckIOEOF and
        // otherwise is cleared and retried. Any other error is logged once until the next seek
        // resets IOERRLog; image2 inputs log nothing.
        if (ret < 0) {
            if (AIs.video_stream >= 0)
                SetSignal(&TCustomPlayer::FPictEvent, true);
            auto endOfFile = [&] {
                eof = true;
                if (!AIs.IsImage2 && !AIs.IOEOFLog) {
                    GetLogger().LogF(this, llInfo, "reach end of file: %s", name.c_str());
                    AIs.IOEOFLog = true;
                }
            };
            if (ret == AVERROR(EAGAIN)) {
                ClearIOMarks(ic);
            } else if (ret == AVERROR_EOF) {
                endOfFile();
            } else if (ic->pb && ic->pb->error == AVERROR(EAGAIN)) {
                ClearIOMarks(ic);
            } else if (ic->pb && ic->pb->eof_reached) {
                if (FCheckIOEOF)
                    endOfFile();
                else
                    ClearIOMarks(ic);
            } else if (!AIs.IsImage2 && !AIs.IOERRLog) {
                GetLogger().LogF(this, llError, "error #%d while reading file: %s", ret, name.c_str());
                AIs.IOERRLog = true;
            }
            if (ic->pb && ic->pb->error) {
                // Reading stops; the playback stays until it is stopped.
                if (FCheckIOERR)
                    break;
                ClearIOMarks(ic);
            }
            // The pause is 10 ms after an end of input and 100 ms after other failures.
            SleepMs(eof ? 10 : 100);
            continue;
        }
        // Each packet goes to the queue of its stream; packets of streams not playing are
        // unreferenced and dropped.
        const int index = packet->stream_index;
        if (index == AIs.audio_stream)
            AIs.audioq.Put(packet.get());
        else if (index == AIs.video_stream)
            AIs.videoq.Put(packet.get());
        else if (index == AIs.subtitle_stream)
            AIs.subtitleq.Put(packet.get());
        else
            ff::av_packet_unref(packet.get());
    }
}

// FlushAndMark empties a queue and leaves a marker that the decoder threads recognise with
// IsFlushPacket. seek_flushed stays false until the video thread meets that marker, and together
// with seek_done it lets the next delivered picture end the seek.
void TCustomPlayer::FlushQueues(TVideoState& AIs) {
    if (AIs.audio_stream >= 0)
        AIs.audioq.FlushAndMark();
    if (AIs.subtitle_stream >= 0)
        AIs.subtitleq.FlushAndMark();
    if (AIs.video_stream >= 0) {
        AIs.seek_flushed = false;
        AIs.videoq.FlushAndMark();
        SetSignal(&TCustomPlayer::FPictEvent, false);
    }
    AIs.flush_req = false;
    AIs.seek_done = true;
}

// The sign of seek_rel narrows the accepted range. For example, seeking +5 s from 10 s gives
// target 15,000,000 and rel 5,000,000, so the minimum is 10,000,002 and the maximum is INT64_MAX.
// The +2 and -2 keep the old position itself out of range.
void TCustomPlayer::ExecuteSeek(TVideoState& AIs) {
    AVFormatContext* ic = AIs.ic.get();
    const int64_t target = AIs.seek_pos;
    const int64_t rel = AIs.seek_rel;
    const int flags = AIs.seek_flags;
    const int64_t seekMin = rel > 0 ? target - rel + 2 : INT64_MIN;
    const int64_t seekMax = rel < 0 ? target - rel - 2 : INT64_MAX;
    int ret = ff::avformat_seek_file(ic, -1, seekMin, target, seekMax, flags);
    if (ret < 0) {
        // Towards the side with more room when the range gives none.
        const bool backward = flags != 0 || (long double)target - seekMin > (long double)seekMax - target;
        // If that also fails, XOR flips AVSEEK_FLAG_BACKWARD and the other direction is tried.
        ret = ff::av_seek_frame(ic, -1, target, backward ? flags | AVSEEK_FLAG_BACKWARD : flags);
        if (ret < 0)
            ret = ff::av_seek_frame(ic, -1, target,
                                    (backward ? flags | AVSEEK_FLAG_BACKWARD : flags) ^ AVSEEK_FLAG_BACKWARD);
    }
    // On failure nothing is flushed, but the picture signal wakes waiters. Either way the seek
    // state is reset and FSeekEvent is raised. Without video no picture will end the seek, so
    // FSeeking ends here.
    if (ret < 0) {
        GetLogger().LogF(this, llError, "%s: error while seeking", FileNameToUTF8(AIs.filename).c_str());
        if (AIs.video_stream >= 0)
            SetSignal(&TCustomPlayer::FPictEvent, true);
    } else {
        FlushQueues(AIs);
    }
    AIs.IOEOFLog = false;
    AIs.IOERRLog = false;
    AIs.ReachEOF = false;
    AIs.seek_done = true;
    AIs.seek_req = 0;
    SetSignal(&TCustomPlayer::FSeekEvent, true);
    if (AIs.video_stream < 0)
        FSeeking = false;
}

// Streams

int TCustomPlayer::StreamOpen(TVideoState& AIs, int AIndex) {
    AVFormatContext* ic = AIs.ic.get();
    if (AIndex < 0 || AIndex >= static_cast<int>(ic->nb_streams))
        return -1;
    AVStream* st = ic->streams[AIndex];
    const AVMediaType kind = st->codecpar->codec_type;
    const AVCodec* codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        Report("Cannot find decoder.", false);
        return -1;
    }
    TCodecContextPtr dec(ff::avcodec_alloc_context3(codec));
    if (!dec || ff::avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) {
        Report("avcodec_open() failed.", false);
        return -1;
    }
    dec->pkt_timebase = st->time_base;
    dec->workaround_bugs = Fworkaround_bugs;
    // lowres is clamped to the decoder's maximum; for example, 3 with a maximum of 2 gives 2 and a
    // warning.
    if (Flowres > codec->max_lowres) {
        GetLogger().LogF(this, llWarning, "The maximum value for lowres supported by the decoder is %d",
                         codec->max_lowres);
        dec->lowres = codec->max_lowres;
    } else {
        dec->lowres = Flowres;
    }
    dec->idct_algo = Fidct_algo;
    if (Ffast)
        dec->flags2 |= AV_CODEC_FLAG2_FAST;
    dec->skip_frame = static_cast<AVDiscard>(Fskip_frame);
    dec->skip_idct = static_cast<AVDiscard>(Fskip_idct);
    dec->skip_loop_filter = static_cast<AVDiscard>(Fskip_loop_filter);
    dec->err_recognition = ErrorRecognitionFlags(Ferror_recognition);
    dec->error_concealment = Ferror_concealment;
    // Option flags depend on the stream kind; any kind other than video or audio uses the subtitle
    // flags. Options are applied only to kinds below PrototypeKinds.
    const int optFlags = kind == AVMEDIA_TYPE_VIDEO ? OptFlagsVideoDecoder
                         : kind == AVMEDIA_TYPE_AUDIO
                             ? OptFlagsAudioDecoder
                             : AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_DECODING_PARAM;
    if (kind >= 0 && kind < PrototypeKinds)
        FOptions->apply_generic_options(dec.get(), FOptions->avcodec_opts(kind), codec, optFlags);
    if (ff::avcodec_open2(dec.get(), codec, nullptr) < 0) {
        Report("avcodec_open() failed.", false);
        return -1;
    }

    if (kind == AVMEDIA_TYPE_AUDIO) {
        // The hook captures AIs by reference and calls the host only while both FAudioHook and
        // OnAudioHook are set.
        TPlayerAudioHook hook = [this, &AIs](int64_t APTS, uint8_t* ASample, int ASize, int ARate,
                                             int AChannels) {
            if (FAudioHook && OnAudioHook)
                OnAudioHook(this, APTS, ASample, ASize, ARate, AChannels);
        };
        auto audio = std::make_unique<TPlayerAudio>(FSDLLoader, AIs.audioq, AIs.timing, AIs.audio_controls,
                                                    AIs.sample_array, std::move(hook));
        // The audio output is opened before anything is stored in AIs, so a failure leaves the
        // state unchanged.
        if (audio->Open(dec.get(), st->time_base) < 0)
            return -1;
        st->discard = AVDISCARD_DEFAULT;
        AIs.audio_st = st;
        AIs.audio_dec = std::move(dec);
        // The stream's length is converted to microseconds, or set to -1 when unknown.
        AIs.AudioDuration = st->duration != AV_NOPTS_VALUE
                                ? ff::av_rescale_q(st->duration, st->time_base, MicrosecondBase)
                                : -1;
        AIs.audioq.Start();
        AIs.timing.has_audio = true;
        AIs.audio = std::move(audio);
        // The stream index is set before output starts.
        AIs.audio_stream = AIndex;
        AIs.audio->Start();
    } else if (kind == AVMEDIA_TYPE_VIDEO) {
        st->discard = AVDISCARD_DEFAULT;
        AIs.video_st = st;
        AIs.video_dec = std::move(dec);
        // ChooseFrameDelay reads video_st and video_dec, so both must be stored first. The decoder
        // thread starts last, after its queue is started.
        ChooseFrameDelay(AIs);
        AIs.videoq.Start();
        AIs.timing.has_video = true;
        AIs.video_stream = AIndex;
        AIs.video_tid = std::thread([this, state = &AIs] { VideoThread(state); });
    } else if (kind == AVMEDIA_TYPE_SUBTITLE) {
        st->discard = AVDISCARD_DEFAULT;
        AIs.subtitle_st = st;
        AIs.subtitle_dec = std::move(dec);
        AIs.subtitleq.Start();
        AIs.subtitle_stream = AIndex;
        AIs.subtitle_tid = std::thread([this, state = &AIs] { SubtitleThread(state); });
    } else {
        // Other kinds are refused; their stream stays discarded.
        return -1;
    }
    return 0;
}

// Each kind is closed in the same order: abort its queue, wake its waiters under their mutex, join
// its thread, then flush and free. No thread is still using the decoder when it is freed.
void TCustomPlayer::StreamClose(TVideoState& AIs, int AIndex) {
    AVFormatContext* ic = AIs.ic.get();
    if (AIndex < 0 || AIndex >= static_cast<int>(ic->nb_streams))
        return;
    AVStream* st = ic->streams[AIndex];
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        AIs.videoq.Abort();
        {
            std::lock_guard lock(AIs.pictq_mutex);
            AIs.pictq_cond.notify_all();
        }
        if (AIs.video_tid.joinable())
            AIs.video_tid.join();
        AIs.videoq.Flush();
        AIs.video_stream = -1;
        AIs.video_st = nullptr;
        AIs.video_dec.reset();
        AIs.timing.has_video = false;
        break;
    case AVMEDIA_TYPE_AUDIO:
        AIs.audioq.Abort();
        if (AIs.audio)
            AIs.audio->Close();
        AIs.audio.reset();
        AIs.audioq.Flush();
        AIs.audio_stream = -1;
        AIs.audio_st = nullptr;
        AIs.audio_dec.reset();
        AIs.AudioDuration = -1;
        AIs.timing.has_audio = false;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        AIs.subtitleq.Abort();
        {
            std::lock_guard lock(AIs.subpq_mutex);
            // subtitle_stream_changed is set under subpq_mutex together with the wake-up, so
            // waiters see both at once.
            AIs.subtitle_stream_changed = true;
            AIs.subpq_cond.notify_all();
        }
        if (AIs.subtitle_tid.joinable())
            AIs.subtitle_tid.join();
        AIs.subtitleq.Flush();
        AIs.subtitle_stream = -1;
        AIs.subtitle_st = nullptr;
        AIs.subtitle_dec.reset();
        break;
    default:
        break;
    }
    // The stream is discarded again, so the demuxer stops delivering its packets.
    st->discard = AVDISCARD_ALL;
}

} // namespace vx
