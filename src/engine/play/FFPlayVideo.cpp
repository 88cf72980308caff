// The picture side of a playback: the frame delay, the video decoder thread with its filter
// chain, the picture queue's producer with flip and hooks, and the subtitle decoder thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/CodecLoop.h"
#include "base/FFLog.h"
#include "base/SteadyClock.h"
#include "base/TextFormat.h"
#include "media/filters/VideoFilterChain.h"
#include "play/FFPlay.h"
#include "play/PlaybackState.h"
#include "play/PlayerEvents.h"
#include "play/PlayerSubtitles.h"

namespace vx {

// Sets frame_delay, the seconds per picture, in priority order: a forced rate, then the codec's
// rate, then the container's rate. When none of them is valid, frame_delay keeps its previous
// value.
void TCustomPlayer::ChooseFrameDelay(TVideoState& AIs) {
    const AVCodecContext* dec = AIs.video_dec.get();
    const int index = AIs.video_st->index;
    const int ticks = std::max(dec->ticks_per_frame, 1);
    // The decoder's tick: one picture of its own rate, split into ticks_per_frame ticks.
    AVRational tb =
        dec->framerate.num > 0 && dec->framerate.den > 0
            ? AVRational{dec->framerate.den, dec->framerate.num * ticks}
            : AVRational{AIs.video_st->avg_frame_rate.den, AIs.video_st->avg_frame_rate.num * ticks};
    const AVRational r = AIs.video_st->r_frame_rate;
    AVRational forced{0, 0};
    // A forced rate of "25" gives a delay of 0.04 s.
    if (!FForceFrameRate.empty() && ff::av_parse_video_rate(&forced, FForceFrameRate.c_str()) >= 0 &&
        forced.num > 0 && forced.den > 0) {
        GetLogger().LogF(this, llInfo, "Force stream %d frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)", index,
                         tb.num ? double(tb.den) / tb.num : 0.0, tb.den, tb.num,
                         double(forced.num) / forced.den, forced.num, forced.den);
        AIs.frame_delay = double(forced.den) / forced.num;
        return;
    }
    // ticks cancels out, so the delay is 1 divided by the codec rate. For example, with codec and
    // container both at 30000/1001, the two agree and the delay is 1001/30000, about 0.0334 s.
    const bool agree = tb.num == r.den && int64_t(r.num) * ticks == tb.den;
    if (tb.num > 0 && tb.den > 0 && (!FAutoAdjustFrameRate || agree || r.num <= 0 || r.den <= 0)) {
        AIs.frame_delay = double(tb.num) * ticks / tb.den;
        return;
    }
    // Used only when auto-adjust sees disagreement. For example, a codec rate of 50/1 against a
    // container rate of 25/1 gives 0.04 s from the container.
    if (r.num > 0 && r.den > 0) {
        GetLogger().LogF(
            this, llInfo,
            "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
            "%2.2f (%d/%d)",
            index, tb.num ? double(tb.den) / tb.num : 0.0, tb.den, tb.num, double(r.num) / r.den, r.num,
            r.den);
        AIs.frame_delay = double(r.den) / r.num;
    }
}

namespace {

// The picture's time as the player's decoder_reorder_pts asks: -1 the library's best
// estimate, 0 the decoding time, anything else the presentation time.
int64_t ChoosePts(const AVFrame* AFrame, int AReorder) {
    const int64_t pts = AReorder == -1 ? AFrame->best_effort_timestamp
                        : AReorder     ? AFrame->pts
                                       : AFrame->pkt_dts;
    // A missing time becomes 0, which QueuePicture treats as "no time" and replaces with its
    // running video clock.
    return pts == AV_NOPTS_VALUE ? 0 : pts;
}

} // namespace

void TCustomPlayer::VideoThread(TVideoState* AIsPtr) {
    TVideoState& is = *AIsPtr;
    AVCodecContext* dec = is.video_dec.get();
    const AVRational streamTb = is.video_st->time_base;
    TPacketPtr packet(ff::av_packet_alloc());
    TFramePtr decoded(ff::av_frame_alloc());
    TVideoFilterChain filters;
    TVideoGeometry built;
    bool builtDeinterlace = false;
    bool filtersFailed = false;
    int picturesWhileOpening = 0;
    bool stop = false;

    // Paused, pictures wait here one by one (one packet can give several): a step, a seek
    // or the first pictures of a playback opened paused let exactly the ones they need
    // through.
    auto mayQueue = [&] {
        // Also true once the queue is aborted, so waits end at shutdown.
        return !is.timing.paused || is.videoq.Aborted() || is.seek_paused || is.open_paused;
    };

    auto deliver = [&](TFramePtr& APicture) {
        while (!mayQueue())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (is.videoq.Aborted()) {
            stop = true;
            return;
        }
        // Times move from the filter output's base to the stream's base. For example, pts 10 at
        // 1/25 becomes 36000 at 1/90000.
        int64_t ptsInt = APicture->pts;
        const AVRational sinkTb = filters.Output().TimeBase;
        if (::av_cmp_q(sinkTb, streamTb) != 0) {
            const int64_t rescaled = ff::av_rescale_q(ptsInt, sinkTb, streamTb);
            GetLogger().LogF(this, llDebug, "video_thread(): tb:%d/%d pts:%lld -> tb:%d/%d pts:%lld",
                             sinkTb.num, sinkTb.den, static_cast<long long>(ptsInt), streamTb.num,
                             streamTb.den, static_cast<long long>(rescaled));
            ptsInt = rescaled;
        }
        // The first picture after a seek's flush ends that seek, unless a newer one is asked
        // for already: paused, the newer seek's picture must still come through.
        bool endsSeek = false;
        {
            std::lock_guard seekLock(is.seek_mutex);
            // Checked under seek_mutex, so a seek requested meanwhile keeps its own picture
            // pending.
            if (is.seek_done && is.seek_flushed && !is.seek_req) {
                is.seek_done = false;
                is.seek_paused = false;
                endsSeek = true;
            }
        }
        const double pts = ptsInt * ::av_q2d(streamTb);
        if (QueuePicture(is, APicture.get(), pts, APicture->pkt_pos) < 0) {
            stop = true;
            return;
        }
        SetSignal(&TCustomPlayer::FPictEvent, true);
        is.EventEOF = false;
        if (endsSeek) {
            std::lock_guard seekLock(is.seek_mutex);
            if (!is.seek_req)
                FSeeking = false;
        }
        // A playback opened paused shows two pictures, then clears open_paused and enters the
        // paused state.
        if (is.open_paused && ++picturesWhileOpening >= 2) {
            is.open_paused = 0;
            SetState(psPause);
        }
        if (Fstep) {
            // One picture per step: pause again.
            std::lock_guard lock(is.pictq_mutex);
            if (!is.timing.paused)
                TogglePauseClocks(is.timing, SteadyMicroseconds());
        }
    };

    // The chain for the pictures described by `built`, with or without the deinterlacer in
    // front of the filter text.
    auto buildFilters = [&](bool ADeinterlace, std::string& AError) {
        // The chain converts to YUV420P using Fsws_flags, with Fvfilters after the deinterlacer
        // when one is used.
        return filters.Build(this, built, ADeinterlace ? "yadif" : "", Fvfilters, AV_PIX_FMT_YUV420P,
                             static_cast<unsigned>(Fsws_flags), AError) >= 0;
    };
    // After the deinterlacer failed where the chain without it works: the rest of the file
    // plays without it, and the failure is told once.
    auto stopDeinterlacing = [&] {
        GetLogger().Log(this, llError, "deinterlacing failed.");
        is.deinterlace_failed = true;
        builtDeinterlace = false;
        filtersFailed = false;
    };

    auto filter = [&](AVFrame* AFrame) {
        AFrame->pts = ChoosePts(AFrame, Fdecoder_reorder_pts);
        // Pictures are skipped to catch up with the sound, never while paused or stepping:
        // there each picture is the one asked for.
        if (!is.timing.paused && !Fstep) {
            // skip_frames may be fractional. At 2 every second picture is kept: index 1 is
            // skipped, and at 2 the picture is kept and index drops back to 0. At 1 or below every
            // picture is kept.
            const float skip = is.skip_frames;
            is.skip_frames_index += 1;
            if (is.skip_frames_index < skip)
                return;
            is.skip_frames_index -= std::max(skip, 1.0f);
        }
        const bool deinterlace = FDeinterlace && !is.deinterlace_failed;
        // A chain that failed for this exact geometry is not rebuilt for every picture; only a
        // change of size, format or deinterlacing retries.
        if (filtersFailed && built.Width == AFrame->width && built.Height == AFrame->height &&
            built.PixFmt == AFrame->format && builtDeinterlace == deinterlace)
            return;
        if (built.Width != AFrame->width || built.Height != AFrame->height ||
            built.PixFmt != AFrame->format || builtDeinterlace != deinterlace) {
            // The geometry is recorded before building, so a failed build is remembered.
            built = {AFrame->width, AFrame->height, AFrame->format, AFrame->sample_aspect_ratio, streamTb};
            builtDeinterlace = deinterlace;
            std::string error;
            filtersFailed = !buildFilters(deinterlace, error);
            if (filtersFailed && deinterlace && buildFilters(false, error))
                stopDeinterlacing();
            if (filtersFailed) {
                // Pictures stop; the sound goes on.
                GetLogger().Log(this, llError, error);
                return;
            }
        }
        std::string error;
        if (filters.Send(AFrame, error) < 0) {
            // A picture the deinterlacer cannot take goes through a chain without it.
            if (!builtDeinterlace || !buildFilters(false, error) || filters.Send(AFrame, error) < 0) {
                GetLogger().Log(this, llError, error);
                return;
            }
            stopDeinterlacing();
        }
        TFramePtr out;
        // Delivers every picture the chain has ready, until it runs empty or delivery stops the
        // thread.
        while (!stop && filters.Receive(out) == 0)
            deliver(out);
    };

    while (!stop) {
        // Paused, the thread waits here before taking a packet, so packets stay queued.
        if (!mayQueue()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // A blocking get that fails only once the queue is aborted, which ends the thread.
        if (is.videoq.Get(packet.get(), true) < 0)
            break;
        // A flush marker: the decoder is reset, older pictures lose their display time, and the
        // thread waits until the display side has emptied the picture queue. The clocks and frame
        // skipping are reset, and clearing `built` forces a new chain. seek_flushed then lets the
        // next picture end the seek.
        if (IsFlushPacket(packet.get())) {
            ff::av_packet_unref(packet.get());
            ff::avcodec_flush_buffers(dec);
            {
                // Pictures of before the seek are not shown any more.
                std::unique_lock lock(is.pictq_mutex);
                for (TPictureEntry& entry : is.pictq)
                    entry.display_time = 0;
                is.pictq_cond.wait(lock, [&] { return is.pictq_size == 0 || is.videoq.Aborted(); });
                ResetVideoTiming(is.timing, SteadyMicroseconds(), 0);
            }
            is.video_current_pos = -1;
            is.skip_frames = 1;
            is.skip_frames_index = 0;
            built = {};
            is.seek_flushed = true;
            continue;
        }
        // The reader's empty end-of-input packet is sent as null, which drains the decoder.
        const bool drain = !packet->data && packet->size == 0;
        DecodePacket(dec, drain ? nullptr : packet.get(), decoded.get(), filter);
        ff::av_packet_unref(packet.get());
    }
}

int TCustomPlayer::QueuePicture(TVideoState& AIs, AVFrame* AFrame, double APts, int64_t APos) {
    double pts = APts;
    // pts 0 means unknown and takes the predicted clock. The clock then advances by frame_delay
    // times (1 + 0.5 × repeat_pict); for example, 0.04 with repeat_pict 1 gives 0.06.
    if (pts != 0)
        AIs.timing.video_clock = pts;
    else
        pts = AIs.timing.video_clock;
    AIs.timing.video_clock = AIs.timing.video_clock + AIs.frame_delay * (1 + 0.5 * AFrame->repeat_pict);

    // Sizes are rounded down to even numbers for 4:2:0 chroma; for example, 641 by 481 becomes 640
    // by 480.
    const int width = AFrame->width & ~1;
    const int height = AFrame->height & ~1;
    const int index = AIs.pictq_windex;
    TPictureEntry& vp = AIs.pictq[index];
    {
        std::unique_lock lock(AIs.pictq_mutex);
        // A full queue with no refresh pending lowers skip_frames by 5 %, but never below 0.95.
        if (AIs.pictq_size >= PictureQueueSize && !AIs.refresh)
            AIs.skip_frames = std::max(0.95f, AIs.skip_frames.load() * 0.95f);
        AIs.pictq_cond.wait(lock, [&] { return AIs.pictq_size < PictureQueueSize || AIs.videoq.Aborted(); });
        if (AIs.videoq.Aborted())
            return -1;
        // The slot's texture must match the picture size. The play thread is asked for one by the
        // slot's index, and the wait releases the lock until overlay_ready is set or the queue is
        // aborted.
        if (!vp.overlay_ready || vp.pict_width != width || vp.pict_height != height) {
            // The play thread owns the textures: ask it for one of this size.
            vp.overlay_ready = false;
            vp.pict_width = width;
            vp.pict_height = height;
            SDL_Event event{};
            event.type = SDL_USEREVENT;
            event.user.code = peAllocPicture;
            event.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(index));
            FSDLLoader.SDL_PushEvent(&event);
            AIs.pictq_cond.wait(lock, [&] { return vp.overlay_ready || AIs.videoq.Aborted(); });
            if (AIs.videoq.Aborted())
                return -1;
        }
    }

    TFramePtr picture(ff::av_frame_alloc());
    if (!picture)
        return -1;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    if (ff::av_frame_get_buffer(picture.get(), 0) < 0)
        return -1;
    uint8_t* src[4] = {AFrame->data[0], AFrame->data[1], AFrame->data[2], nullptr};
    int srcLinesize[4] = {AFrame->linesize[0], AFrame->linesize[1], AFrame->linesize[2], 0};
    // Flipping starts each plane at its last row and uses a negative stride. Chroma planes have
    // half the rows; for example, height 480 gives 240 chroma rows.
    if (FVerticalFlip) {
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? height : height / 2;
            src[plane] += static_cast<ptrdiff_t>(srcLinesize[plane]) * (rows - 1);
            srcLinesize[plane] = -srcLinesize[plane];
        }
    }
    ff::av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t**>(src), srcLinesize,
                      AV_PIX_FMT_YUV420P, width, height);
    // The hooks see the copy, and may change it, before it is queued.
    RunVideoHooks(AIs, picture.get(), pts);

    vp.frame = std::move(picture);
    vp.pts = pts;
    vp.pos = APos;
    vp.sar = AFrame->sample_aspect_ratio;
    vp.uploaded = false;
    // Only this thread moves the write index. pictq_size is raised last, under the lock, after the
    // entry and its display time are set.
    AIs.pictq_windex = (index + 1) % PictureQueueSize;
    std::lock_guard lock(AIs.pictq_mutex);
    vp.display_time = TargetDisplayTime(AIs.timing, pts, SteadyMicroseconds());
    ++AIs.pictq_size;
    return 0;
}

void TCustomPlayer::RunVideoHooks(TVideoState& AIs, AVFrame* AFrame, double APts) {
    const bool videoHook = FVideoHook && OnVideoHook;
    const bool frameHook = FFrameHook && OnFrameHook;
    if (!videoHook && !frameHook)
        return;
    // The hook time is in microseconds from the file's start. For example, pts 12.5 s with a start
    // of 1,400,000 µs gives 11,100,000.
    const int64_t apts = std::llround(APts * 1000000.0) - AIs.StartTime;
    TPicture picture;
    for (int i = 0; i < 3; ++i) {
        picture.Data[i] = AFrame->data[i];
        picture.Linesize[i] = AFrame->linesize[i];
    }
    // The picture is converted to the converter's bitmap. The host edits it under the bitmap's
    // lock and may clear `update` to stop the changes being written back; an exception also stops
    // the writeback.
    if (videoHook) {
        if (!FHookConverter.PictureToRGB(picture, AV_PIX_FMT_YUV420P, true, AFrame->height, AFrame->width)) {
            GetLogger().Log(this, llError, FHookConverter.LastErrMsg());
        } else {
            TBitmap& bitmap = FHookConverter.Bitmap();
            bool update = true;
            try {
                std::lock_guard lock(bitmap);
                OnVideoHook(this, &bitmap, apts, update);
            } catch (const std::exception& e) {
                GetLogger().Log(this, llError, std::string("Error occurs OnVideoHook: ") + e.what());
                update = false;
            }
            if (update) {
                FHookConverter.BitmapToRGB();
                if (!FHookConverter.RGBToPicture(picture, AV_PIX_FMT_YUV420P, AFrame->height, AFrame->width))
                    GetLogger().Log(this, llError, FHookConverter.LastErrMsg());
            }
        }
    }
    // The frame hook runs after the video hook, so it sees any changes written back.
    if (frameHook) {
        try {
            OnFrameHook(this, &picture, AV_PIX_FMT_YUV420P, AFrame->width, AFrame->height, apts);
        } catch (const std::exception& e) {
            GetLogger().Log(this, llError, std::string("Error occurs OnFrameHook: ") + e.what());
        }
    }
}

void TCustomPlayer::SubtitleThread(TVideoState* AIsPtr) {
    TVideoState& is = *AIsPtr;
    AVCodecContext* dec = is.subtitle_dec.get();
    TPacketPtr packet(ff::av_packet_alloc());
    while (true) {
        // Paused, the thread waits unless a seek needs its subtitles or the queue is aborted.
        if (is.timing.paused && !is.subtitleq.Aborted() && !is.seek_paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (is.subtitleq.Get(packet.get(), true) < 0)
            break;
        if (IsFlushPacket(packet.get())) {
            ff::av_packet_unref(packet.get());
            ff::avcodec_flush_buffers(dec);
            continue;
        }
        {
            std::unique_lock lock(is.subpq_mutex);
            // The wait ends when a slot is free or the queue is aborted; on abort the thread stops
            // before touching a slot.
            is.subpq_cond.wait(lock,
                               [&] { return is.subpq_size < SubtitleQueueSize || is.subtitleq.Aborted(); });
        }
        if (is.subtitleq.Aborted())
            break;
        TSubtitleEntry& sp = is.subpq[is.subpq_windex];
        const double pts =
            packet->pts != AV_NOPTS_VALUE ? packet->pts * ::av_q2d(is.subtitle_st->time_base) : 0;
        // A slot's previous subtitle is freed before it is reused.
        if (sp.used) {
            ff::avsubtitle_free(&sp.sub);
            sp.used = false;
        }
        int gotSubtitle = 0;
        if (ff::avcodec_decode_subtitle2(dec, &sp.sub, &gotSubtitle, packet.get()) >= 0 && gotSubtitle) {
            sp.used = true;
            // Only format 0 subtitles are converted and counted. Others stay in the slot,
            // uncounted, and are freed when the slot is next reused.
            if (sp.sub.format == 0) {
                sp.pts = pts;
                for (unsigned r = 0; r < sp.sub.num_rects; ++r)
                    ConvertPaletteToYUV(sp.sub.rects[r]);
                is.subpq_windex = (is.subpq_windex + 1) % SubtitleQueueSize;
                std::lock_guard lock(is.subpq_mutex);
                ++is.subpq_size;
            }
        }
        ff::av_packet_unref(packet.get());
    }
}

} // namespace vx
