/*
 * TCustomDecoder opens a media file through the shared FFmpeg loader, checks that it holds
 * something decodable, and describes its streams and metadata. LoadFile opens the input, rejects
 * weak format guesses, lets OnBeforeFindStreamInfo see the context, analyses the streams, reads
 * one packet that ReadPacket hands out first, and measures a duration that was only guessed. Each
 * blocking library call runs between Start and Stop of a TReadTimeoutGuard, whose check is
 * registered for the calling thread. A context is either owned (opened by LoadFile, closed by
 * CloseFile) or attached through SetFileHandle, and then neither closed nor repaired here.
 * UpdateStreamInfo refreshes the cached counts and first indexes after every open, close or
 * attach, and the info methods read those caches.
 */
#include "FFDecode.h"
#include "base/TextFormat.h"

#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "DisplayRotation.h"
#include "DurationScan.h"
#include "base/FFLoad.h"
#include "base/FFLog.h"
#include "base/InterruptCB.h"
#include "base/PlatformBridge.h"
#include "base/SteadyClock.h"
#include "media/FFUtils.h"

namespace vx {
namespace {

// Scores run from 1 to AVPROBE_SCORE_MAX (100); the library itself warns of a
// possible misdetection at AVPROBE_SCORE_RETRY (25) and below.
constexpr int LowestTrustedProbeScore = AVPROBE_SCORE_RETRY / 2;

// A metadata number such as "year": 0 when it is absent or not a whole decimal number.
int MetadataInt(const AVDictionary* ADict, const char* AKey) {
    // Blanks and tabs are trimmed at both ends. For example " +2004\t" becomes "+2004", the plus
    // is skipped, and from_chars gives 2004 with ptr at end; "2004-05" stops at '-', so ptr
    // differs from end and the result is 0, as it is for a number too large for int.
    std::string text = MetadataValue(ADict, AKey);
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    // An empty or all-blank value ends here; otherwise last is a valid position too.
    if (first == std::string::npos)
        return 0;
    text = text.substr(first, last - first + 1);
    // text is non-empty here, so reading text[0] is in range; from_chars does not accept a leading
    // '+' itself.
    const char* begin = text.c_str() + (text[0] == '+' ? 1 : 0);
    const char* end = text.c_str() + text.size();
    int value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end ? value : 0;
}

// Whether the analysis found anything that can be described and decoded: a picture
// with a size, sound with a rate and channels, or subtitles. A random file that a
// demuxer claimed by mistake ends up with none.
bool HasUsableStream(const AVFormatContext* AContext) {
    // The first usable stream ends the search; a context with no streams gives false.
    for (unsigned i = 0; i < AContext->nb_streams; ++i) {
        const AVCodecParameters* par = AContext->streams[i]->codecpar;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (par->width > 0 && par->height > 0)
                return true;
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (par->sample_rate > 0 && par->ch_layout.nb_channels > 0)
                return true;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (par->codec_id != AV_CODEC_ID_NONE)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

// Keeps the decoder's read time-out registered for the calling thread while LoadFile
// runs. The clock runs only between Start and Stop.
class TCustomDecoder::TReadTimeoutGuard {
public:
    // FLastRead is INT64_MAX so ReadTimeoutCheck answers false until Start; FTimedOut is cleared
    // so Expired reflects only this load.
    explicit TReadTimeoutGuard(TCustomDecoder& ADecoder) : FDecoder(ADecoder), FThreadID(CurrentThreadID()) {
        FDecoder.FTimedOut = false;
        FDecoder.FLastRead = INT64_MAX;
        InterruptDispatcher().Add(FThreadID, &FDecoder, &TCustomDecoder::ReadTimeoutCheck);
    }
    // The clock is stopped before the check is removed from the dispatcher.
    ~TReadTimeoutGuard() {
        Stop();
        InterruptDispatcher().Remove(FThreadID, &FDecoder, &TCustomDecoder::ReadTimeoutCheck);
    }
    void Start() { FDecoder.FLastRead = SteadyMicroseconds(); }
    void Stop() { FDecoder.FLastRead = INT64_MAX; }
    bool Expired() const { return FDecoder.FTimedOut; }

private:
    TCustomDecoder& FDecoder;
    uint32_t FThreadID;
};

// Starts with every count and first index at -1, the value for no file.
TCustomDecoder::TCustomDecoder() {
    UpdateStreamInfo();
}

// The qualified call runs this class's CloseFile even if a derived class overrides it.
TCustomDecoder::~TCustomDecoder() {
    TCustomDecoder::CloseFile();
}

bool TCustomDecoder::AVLibLoaded() const {
    return FFLoader().Loaded(DecoderLibraries);
}

bool TCustomDecoder::LoadAVLib(const std::string& APath) {
    TFFLoader& loader = FFLoader();
    // The path is set on the process-wide loader, so it affects every component that loads through
    // it; the error text is copied only on failure.
    loader.SetLibraryPath(APath);
    const bool loaded = loader.Load(DecoderLibraries);
    if (!loaded)
        FLastErrMsg = loader.LastErrMsg();
    return loaded;
}

void TCustomDecoder::UnloadAVLib() {
    FFLoader().Unload(DecoderLibraries);
}

void TCustomDecoder::CheckLibraries() {
    // Checked in this order; the first missing library throws std::logic_error with its text.
    static const struct {
        TLibrary Lib;
        const char* Text;
    } Required[] = {
        {avCodec, "LibAVCodec not loaded."},
        {avFormat, "LibAVFormat not loaded."},
        {avUtil, "LibAVUtil not loaded."},
        {swScale, "LibSwScale not loaded."},
    };
    for (const auto& r : Required)
        if (!FFLoader().Loaded(r.Lib))
            throw std::logic_error(r.Text);
}

// Aborts only while the clock runs and more than FReadTimeout milliseconds have passed: with 5000,
// a read started at t is stopped once the clock passes t + 5,000,000 microseconds. A timeout of 0
// or less disables the check. FTimedOut lets the guard tell the caller that the failure was a
// time-out.
bool TCustomDecoder::ReadTimeoutCheck(void* ASender) {
    auto* self = static_cast<TCustomDecoder*>(ASender);
    const int64_t start = self->FLastRead;
    const int timeout = self->FReadTimeout;
    if (start == INT64_MAX || timeout <= 0)
        return false;
    if (SteadyMicroseconds() - start <= int64_t(timeout) * 1000)
        return false;
    self->FTimedOut = true;
    return true;
}

// The message is both logged at the mapped level and kept for LastErrMsg.
void TCustomDecoder::ReportError(int ALevel, const std::string& AText) {
    GetLogger().Log(this, AVLevelToLogLevel(ALevel), AText);
    FLastErrMsg = AText;
}

bool TCustomDecoder::LoadFile(const TFileName& AFileName, const std::string& AFormatName) {
    // Missing libraries throw before the current file is touched; after that the old file is
    // closed even if this load fails.
    CheckLibraries();
    CloseFile();

    const AVInputFormat* format = nullptr;
    if (!AFormatName.empty()) {
        format = ff::av_find_input_format(AFormatName.c_str());
        if (!format) {
            FLastErrMsg = "Unknown input format: " + AFormatName;
            return false;
        }
    }

    const std::string name = FileNameToUTF8(AFileName);
    const std::string timeoutText = name + ": connecting/reading timeout";
    // Declared before the closer, so the closer's CloseFile runs first on exit, while the check is
    // still registered but stopped.
    TReadTimeoutGuard timeout(*this);
    // Whatever ends this call early, an exception from the handler included, leaves
    // the decoder empty.
    struct TCloseUnlessLoaded {
        // Loaded is set true only at the successful end of LoadFile.
        TCustomDecoder* Decoder;
        bool Loaded = false;
        ~TCloseUnlessLoaded() {
            if (!Loaded)
                Decoder->CloseFile();
        }
    } closer{this};

    AVFormatContext* context = nullptr;
    // Only the blocking call itself is timed.
    timeout.Start();
    int ret = OpenInputFile(&context, name, format, nullptr);
    timeout.Stop();
    if (ret < 0) {
        // A time-out gives its own text, since the library error alone would not say why the read
        // stopped.
        ReportError(AV_LOG_ERROR, timeout.Expired() ? timeoutText : ErrorText(name, ret));
        return false;
    }
    // Stored before the probe check so that every later failure closes the context through the
    // closer.
    FFileHandle = context;
    FOwnHandle = true;
    // When the file is too short for the library to be sure, it takes whichever
    // demuxer scored at all, down to a file-name match or one chance sync word in
    // random bytes. Real media, even a few frames of it, score far higher.
    if (!format && context->probe_score < LowestTrustedProbeScore) {
        // A forced format skips the score test. LowestTrustedProbeScore is 25 / 2 = 12: a score of
        // 12 passes, 11 fails.
        ReportError(AV_LOG_ERROR, ErrorText(name, AVERROR_INVALIDDATA));
        return false;
    }

    // Runs between opening and stream analysis, in the main thread when FTriggerEventInMainThread
    // is set.
    if (OnBeforeFindStreamInfo) {
        // No time-out while the handler runs: it may wait for the user.
        const auto raise = [this, context] { OnBeforeFindStreamInfo(this, context); };
        if (FTriggerEventInMainThread)
            PlatformBridge().CallInMainThread(raise);
        else
            raise();
    }

    timeout.Start();
    ret = ff::avformat_find_stream_info(context, nullptr);
    timeout.Stop();
    // This failure only sets FLastErrMsg; unlike the open error it is not logged.
    if (ret < 0 || !HasUsableStream(context)) {
        FLastErrMsg = timeout.Expired() ? timeoutText : name + ": could not find codec parameters";
        return false;
    }

    // A file cut off behind its header describes streams but holds nothing to decode.
    // The packet read to find out is kept and handed out first by ReadPacket.
    FPendingPacket.reset(ff::av_packet_alloc());
    // The packet is allocated before the read so that the data read is not lost.
    if (!FPendingPacket) {
        FLastErrMsg = ErrorText(name, AVERROR(ENOMEM));
        return false;
    }
    timeout.Start();
    ret = ff::av_read_frame(context, FPendingPacket.get());
    timeout.Stop();
    if (ret < 0) {
        FLastErrMsg = timeout.Expired() ? timeoutText : name + ": no media data found";
        return false;
    }
    // A length that the library only guessed from a bit rate is measured instead; when
    // that fails the guess stays.
    if (DurationIsGuessed(context)) {
        timeout.Start();
        // The result is ignored: on failure the guessed duration stays in the context.
        MeasureDuration(context, name);
        timeout.Stop();
    }
    // Later reads must not block a caller that polls.
    context->flags |= AVFMT_FLAG_NONBLOCK;

    UpdateStreamInfo();
    FForceFormat = AFormatName;
    // From here the closer leaves the file open.
    closer.Loaded = true;
    return true;
}

void TCustomDecoder::CloseFile() {
    // The pending packet is dropped before the context goes away.
    FForceFormat.clear();
    FPendingPacket.reset();
    if (FFileHandle) {
        // An attached context is only forgotten; its owner closes it.
        if (FOwnHandle)
            CloseInputFile(&FFileHandle);
        FFileHandle = nullptr;
        FOwnHandle = false;
    }
    UpdateStreamInfo();
}

void TCustomDecoder::SetFileHandle(AVFormatContext* AContext) {
    // Attaching the current context again keeps it and its pending packet.
    if (AContext == FFileHandle)
        return;
    // Detaching touches no library, so it works (and never throws) even after the
    // libraries went away.
    if (AContext)
        CheckLibraries();
    // Clears any earlier file, owned or attached, before the new one is taken as not owned.
    CloseFile();
    FFileHandle = AContext;
    FOwnHandle = false;
    UpdateStreamInfo();
}

void TCustomDecoder::UpdateStreamInfo() {
    FFileSize = -1;
    FStreamCount = -1;
    FProgramCount = -1;
    FAudioStreamCount = -1;
    FVideoStreamCount = -1;
    FSubtitleStreamCount = -1;
    FFirstAudioStreamIndex = -1;
    FFirstVideoStreamIndex = -1;
    FFirstSubtitleStreamIndex = -1;
    if (!FFileHandle)
        return;

    // Asking the byte stream moves nothing only on our own thread: an attached context
    // may be read by its owner meanwhile, so that one is asked through the file system.
    if (FOwnHandle && FFileHandle->pb)
        FFileSize = ff::avio_size(FFileHandle->pb);
    // Falls back to the file system when the byte stream gives no size or was not asked; a null
    // url gives an empty path, and a negative answer is stored as -1.
    if (FFileSize <= 0) {
        const int64_t size = FileSizeOf(LocalPath(FFileHandle->url ? FFileHandle->url : ""));
        FFileSize = size >= 0 ? size : -1;
    }

    FStreamCount = int(FFileHandle->nb_streams);
    FProgramCount = int(FFileHandle->nb_programs);
    FAudioStreamCount = 0;
    FVideoStreamCount = 0;
    FSubtitleStreamCount = 0;
    // Each first index is the lowest stream of its kind, -1 when there is none.
    for (int i = 0; i < FStreamCount; ++i) {
        switch (FFileHandle->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            ++FVideoStreamCount;
            if (FFirstVideoStreamIndex < 0)
                FFirstVideoStreamIndex = i;
            break;
        case AVMEDIA_TYPE_AUDIO:
            ++FAudioStreamCount;
            if (FFirstAudioStreamIndex < 0)
                FFirstAudioStreamIndex = i;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            ++FSubtitleStreamCount;
            if (FFirstSubtitleStreamIndex < 0)
                FFirstSubtitleStreamIndex = i;
            break;
        default:
            break;
        }
    }
}

int TCustomDecoder::ReadPacket(AVPacket* APacket) {
    if (FPendingPacket) {
        // The held-back packet from LoadFile, or one put back, is given out before any new read.
        ff::av_packet_move_ref(APacket, FPendingPacket.get());
        FPendingPacket.reset();
        return 0;
    }
    // Without a file the call fails with EINVAL instead of touching a null context.
    if (!FFileHandle)
        return AVERROR(EINVAL);
    // Once LoadFile has set AVFMT_FLAG_NONBLOCK, this may return AVERROR(EAGAIN) when no data is
    // ready yet.
    return ff::av_read_frame(FFileHandle, APacket);
}

void TCustomDecoder::DropPendingPacket() {
    FPendingPacket.reset();
}

void TCustomDecoder::PutBackPacket(TPacketPtr APacket) {
    // Replaces any packet that is still pending.
    FPendingPacket = std::move(APacket);
}

bool TCustomDecoder::IsStreamOfKind(int AStreamIndex, AVMediaType AKind) {
    if (!FFileHandle) {
        ReportError(AV_LOG_WARNING, "file not loaded.");
        return false;
    }
    // Bounded by the cached count, which is -1 without a file.
    if (AStreamIndex < 0 || AStreamIndex >= FStreamCount) {
        ReportError(AV_LOG_ERROR, FormatText("stream index #%d is invalid.", AStreamIndex));
        return false;
    }
    return FFileHandle->streams[AStreamIndex]->codecpar->codec_type == AKind;
}

bool TCustomDecoder::IsAudioStream(int AStreamIndex) {
    return IsStreamOfKind(AStreamIndex, AVMEDIA_TYPE_AUDIO);
}

bool TCustomDecoder::IsVideoStream(int AStreamIndex) {
    return IsStreamOfKind(AStreamIndex, AVMEDIA_TYPE_VIDEO);
}

bool TCustomDecoder::IsSubtitleStream(int AStreamIndex) {
    return IsStreamOfKind(AStreamIndex, AVMEDIA_TYPE_SUBTITLE);
}

TFileName TCustomDecoder::FileName() {
    if (!FFileHandle) {
        ReportError(AV_LOG_WARNING, "file not loaded.");
        return {};
    }
    // A context without a url gives an empty name.
    return FFileHandle->url ? UTF8ToFileName(FFileHandle->url) : TFileName();
}

std::string TCustomDecoder::FormatName() {
    if (!FFileHandle) {
        ReportError(AV_LOG_WARNING, "file not loaded.");
        return {};
    }
    return FFileHandle->iformat && FFileHandle->iformat->name ? FFileHandle->iformat->name : "";
}

std::string TCustomDecoder::FormatLongName() {
    if (!FFileHandle) {
        ReportError(AV_LOG_WARNING, "file not loaded.");
        return {};
    }
    return FFileHandle->iformat && FFileHandle->iformat->long_name ? FFileHandle->iformat->long_name : "";
}

TFileStreamInfo TCustomDecoder::FileStreamInfo() {
    TFileStreamInfo info;
    if (!FFileHandle) {
        ReportError(AV_LOG_WARNING, "file not loaded.");
        return info;
    }
    const AVFormatContext* ctx = FFileHandle;
    // Unknown start and duration are reported as -1, in AV_TIME_BASE microseconds.
    info.StartTime = ctx->start_time == AV_NOPTS_VALUE ? -1 : ctx->start_time;
    info.Duration = ctx->duration == AV_NOPTS_VALUE ? -1 : ctx->duration;
    info.BitRate = ctx->bit_rate;
    info.TimeStamp = ContainerTimeStamp(ctx);
    info.Year = MetadataInt(ctx->metadata, "year");
    info.Track = MetadataInt(ctx->metadata, "track");
    info.Title = MetadataValue(ctx->metadata, "title");
    info.Author = MetadataValue(ctx->metadata, "author");
    info.Copyright = MetadataValue(ctx->metadata, "copyright");
    info.Comment = MetadataValue(ctx->metadata, "comment");
    info.Album = MetadataValue(ctx->metadata, "album");
    info.Genre = MetadataValue(ctx->metadata, "genre");
    return info;
}

int TCustomDecoder::ResolveStream(int AStreamIndex, AVMediaType AType) {
    if (!FFileHandle) {
        ReportError(AV_LOG_WARNING, "file not loaded.");
        return -1;
    }
    if (AStreamIndex < 0) {
        // A negative index picks the first stream of the kind; any type other than audio or video
        // uses the subtitle index. For example -1 with video and FFirstVideoStreamIndex 2 gives 2.
        AStreamIndex = AType == AVMEDIA_TYPE_AUDIO   ? FFirstAudioStreamIndex
                       : AType == AVMEDIA_TYPE_VIDEO ? FFirstVideoStreamIndex
                                                     : FFirstSubtitleStreamIndex;
        if (AStreamIndex < 0) {
            ReportError(AV_LOG_ERROR, FormatText("no %s stream.", LowerCase(MediaTypeName(AType)).c_str()));
            return -1;
        }
    } else if (AStreamIndex >= FStreamCount) {
        ReportError(AV_LOG_ERROR, FormatText("stream index #%d is invalid.", AStreamIndex));
        return -1;
    }
    // An explicit index must name a stream of the asked type.
    if (FFileHandle->streams[AStreamIndex]->codecpar->codec_type != AType) {
        ReportError(AV_LOG_ERROR, FormatText("stream #%d is not %s stream.", AStreamIndex,
                                             LowerCase(MediaTypeName(AType)).c_str()));
        return -1;
    }
    return AStreamIndex;
}

template <typename TInfo> void TCustomDecoder::FillTimes(TInfo& AInfo, AVStream* AStream) {
    AVRational timeBase = AStream->time_base;
    // A zero denominator becomes the numerator, or 1: {1,0} turns into {1,1}, {0,0} into {0,1}.
    if (timeBase.den == 0) {
        timeBase.den = timeBase.num ? timeBase.num : 1;
        // Our own context is repaired for whoever rescales next; an attached one
        // belongs to a component that may be reading it right now.
        if (FOwnHandle)
            AStream->time_base = timeBase;
    }
    // The raw values stay in stream units; the scaled ones are set only when the raw value is
    // known.
    AInfo.StartTime = AStream->start_time;
    if (AStream->start_time != AV_NOPTS_VALUE)
        AInfo.StartTimeScaled = ff::av_rescale_q(AStream->start_time, timeBase, AV_TIME_BASE_Q);
    AInfo.Duration = AStream->duration;
    if (AStream->duration != AV_NOPTS_VALUE)
        AInfo.DurationScaled = ff::av_rescale_q(AStream->duration, timeBase, AV_TIME_BASE_Q);
}

TAudioStreamInfo TCustomDecoder::AudioStreamInfos(int AStreamIndex) {
    TAudioStreamInfo info;
    const int index = ResolveStream(AStreamIndex, AVMEDIA_TYPE_AUDIO);
    if (index < 0)
        return info;
    AVStream* st = FFileHandle->streams[index];
    const AVCodecParameters* par = st->codecpar;
    info.Language = MetadataValue(st->metadata, "language");
    info.CodecName = CodecDescription(par, false);
    FillTimes(info, st);
    info.BitRate = par->bit_rate;
    info.Channels = par->ch_layout.nb_channels;
    info.SampleRate = par->sample_rate;
    info.SampleFormat = static_cast<AVSampleFormat>(par->format);
    return info;
}

TVideoStreamInfo TCustomDecoder::VideoStreamInfos(int AStreamIndex) {
    TVideoStreamInfo info;
    const int index = ResolveStream(AStreamIndex, AVMEDIA_TYPE_VIDEO);
    if (index < 0)
        return info;
    AVStream* st = FFileHandle->streams[index];
    const AVCodecParameters* par = st->codecpar;
    info.Language = MetadataValue(st->metadata, "language");
    info.CodecName = CodecDescription(par, false);
    FillTimes(info, st);
    info.BitRate = par->bit_rate;
    info.Height = par->height;
    info.Width = par->width;
    // Without a height there is no ratio to speak of; 0 like an unknown one.
    const AVRational sar = par->sample_aspect_ratio;
    // For example 720x576 with a sample ratio of 16/15 gives 720*16/15/576 = 1.333.
    info.AspectRatio = sar.num && sar.den && par->height
                           ? float(double(par->width) * sar.num / sar.den / par->height)
                           : 0.0f;
    info.PixFmt = static_cast<AVPixelFormat>(par->format);
    // The average rate is used when it is complete, else the real base rate.
    info.FrameRate = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
    // 0, 90, 180 or 270 degrees clockwise; width and height stay as stored.
    info.Rotation = DisplayRotation(st);
    return info;
}

TSubtitleStreamInfo TCustomDecoder::SubtitleStreamInfos(int AStreamIndex) {
    TSubtitleStreamInfo info;
    const int index = ResolveStream(AStreamIndex, AVMEDIA_TYPE_SUBTITLE);
    if (index < 0)
        return info;
    const AVStream* st = FFileHandle->streams[index];
    info.Language = MetadataValue(st->metadata, "language");
    info.CodecName = CodecDescription(st->codecpar, false);
    return info;
}

std::string TCustomDecoder::FileInfoText() {
    if (!FFileHandle) {
        ReportError(AV_LOG_WARNING, "file not loaded.");
        return {};
    }
    // The cached size is passed on, -1 when it is unknown.
    return vx::FileInfoText(FFileHandle, FFileSize);
}

} // namespace vx
