// The decoder's pictures: selecting and opening the video stream, decoding one picture at
// a time, and the picture as a bitmap.
#include "FFDecode.h"

#include <cstring>
#include <stdexcept>

#include "base/FFLoad.h"
#include "base/FFLog.h"
#include "base/TextFormat.h"
#include "media/FFUtils.h"

namespace vx {

// Deleter for FPictureBuffer, which is allocated with av_malloc.
void TFFDecoder::TAVFree::operator()(uint8_t* ABuffer) const {
    ff::av_free(ABuffer);
}

TFFDecoder::TFFDecoder() = default;

// The qualified call runs this class's cleanup and, through it, the base's.
TFFDecoder::~TFFDecoder() {
    TFFDecoder::CloseFile();
}

// Codec contexts, the resampler and the per-file state are released before the base's CloseFile.
// Deinterlacing is switched off too, so it must be enabled again for the next file.
void TFFDecoder::CloseFile() {
    FDeinterlacer.Reset();
    FCodec.reset();
    FCodecStream = -1;
    FAudioCodec.reset();
    FAudioCodecStream = -1;
    CloseResampler();
    FSeekIndex = -1;
    FDesireVideoIndex = -1;
    FDesireAudioIndex = -1;
    FFrameRate = {0, 0};
    FDeinterlace = false;
    FEOF = false;
    FEOFpkt = false;
    ResetPicture();
    FLastPTS = AV_NOPTS_VALUE;
    ResetWave();
    FFrame.reset();
    TCustomDecoder::CloseFile();
}

// Shared entry check for the decoding calls: no file gives a warning and false, and an attached
// context throws. FFrame, used by both video and audio, is allocated on the first call.
bool TFFDecoder::CheckOwnFile() {
    if (!FileHandle()) {
        ReportError(AV_LOG_WARNING, "file not loaded.");
        return false;
    }
    if (!OwnHandle()) {
        const char* text = "file cannot be seeked, handle is readonly.";
        ReportError(AV_LOG_WARNING, text);
        throw std::logic_error(text);
    }
    if (!FFrame)
        FFrame.reset(ff::av_frame_alloc());
    if (!FFrame) {
        ReportError(AV_LOG_ERROR, "Out of memory");
        return false;
    }
    return true;
}

// Microseconds per picture: 25 fps (40000 µs) when the rate is unknown. 30000/1001 gives 1000000 *
// 1001 / 30000 = 33366.
int64_t TFFDecoder::FrameDuration() const {
    if (FFrameRate.num == 0 || FFrameRate.den == 0)
        return 1000000 / 25;
    return int64_t(1000000) * FFrameRate.den / FFrameRate.num;
}

// Times count from the stream's start when it is known. For example, with time base 1/90000, start
// 3600 and time 93600, 90000 ticks give 1000000 µs. The index must be a stream of the open file.
int64_t TFFDecoder::StreamTimeToMicroseconds(int64_t ATime, int AStreamIndex) const {
    const AVStream* st = FileHandle()->streams[AStreamIndex];
    if (Known(st->start_time))
        ATime -= st->start_time;
    return ff::av_rescale_q(ATime, st->time_base, AV_TIME_BASE_Q);
}

// For a new stream, the decoder is opened before the index is remembered; on failure
// FDesireVideoIndex keeps the old stream and the next call tries again. Seeks then go by the video
// stream, through FSeekIndex.
int TFFDecoder::SelectVideoStream(int AStreamIndex) {
    if (AStreamIndex < 0 && FDesireVideoIndex >= 0)
        AStreamIndex = FDesireVideoIndex;
    const int index = ResolveStream(AStreamIndex, AVMEDIA_TYPE_VIDEO);
    if (index < 0 || index == FDesireVideoIndex)
        return index;

    ResetPicture();
    FDeinterlacer.Reset();
    // The codec's own rate is known once its decoder is open.
    if (!OpenDecoder(FCodec, FCodecStream, index, true))
        return -1;
    FFrameRate = SelectedFrameRate(index);
    FDesireVideoIndex = index;
    FSeekIndex = index;
    return index;
}

// Agreement example: codec time base 1/50 with 2 ticks per frame against r_frame_rate 25/1 gives 1
// == 1 and 50 == 2 * 25, so nothing is logged.
AVRational TFFDecoder::SelectedFrameRate(int AStreamIndex) {
    const AVStream* st = FileHandle()->streams[AStreamIndex];
    if (st->avg_frame_rate.num && st->avg_frame_rate.den)
        return st->avg_frame_rate;
    // Without an average the container's base rate serves. The codec's time base counts
    // ticks, and a picture may last several of them (two for field-coded video): only when the
    // two disagree is it worth a word.
    const AVRational base = st->r_frame_rate;
    const AVRational codec = FCodec->time_base;
    const bool agree = codec.num == base.den && codec.den == FCodec->ticks_per_frame * base.num;
    if (!agree && codec.num > 0 && codec.den > 0)
        GetLogger().Log(this, llInfo,
                        FormatText("Seems stream %d codec frame rate differs from container frame rate: "
                                   "%2.2f (%d/%d) -> %2.2f (%d/%d)",
                                   AStreamIndex, double(codec.den) / codec.num, codec.den, codec.num,
                                   base.den ? double(base.num) / base.den : 0.0, base.num, base.den));
    return base;
}

// The size check runs even when the decoder is already open. The decoder is reused only when it is
// open for this very stream. Packet timestamps are read in the stream's time base because
// pkt_timebase is set before avcodec_open2. On any failure ACodec stays empty and ACodecStream
// stays -1.
bool TFFDecoder::OpenDecoder(TCodecContextPtr& ACodec, int& ACodecStream, int AStreamIndex, bool AVideo) {
    const AVStream* st = FileHandle()->streams[AStreamIndex];
    if (AVideo && (st->codecpar->width == 0 || st->codecpar->height == 0)) {
        ReportError(AV_LOG_ERROR, "frame size of codec is invalid.");
        return false;
    }
    if (ACodec && ACodecStream == AStreamIndex)
        return true;
    ACodec.reset();
    ACodecStream = -1;
    const AVCodec* codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        ReportError(AV_LOG_ERROR, FormatText("Unsupported codec (id=%d) for input file stream #%d",
                                             int(st->codecpar->codec_id), AStreamIndex));
        return false;
    }
    TCodecContextPtr ctx(ff::avcodec_alloc_context3(codec));
    if (!ctx || ff::avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0 ||
        (ctx->pkt_timebase = st->time_base, ff::avcodec_open2(ctx.get(), codec, nullptr) < 0)) {
        ReportError(AV_LOG_ERROR,
                    FormatText("Error while opening codec for input file stream #%d", AStreamIndex));
        return false;
    }
    ACodec = std::move(ctx);
    ACodecStream = AStreamIndex;
    return true;
}

// Packets of other streams are discarded, so interleaved audio is lost while video is read, and
// the other way round. The first failure other than EAGAIN becomes the single Flush. FEOFpkt is
// shared by both media kinds, so afterwards each read failure is final.
TFFDecoder::TRead TFFDecoder::ReadStreamPacket(int AStreamIndex, AVPacket* APacket) {
    for (;;) {
        const int ret = ReadPacket(APacket);
        if (ret >= 0) {
            if (APacket->stream_index == AStreamIndex)
                return TRead::Packet;
            ff::av_packet_unref(APacket);
            continue;
        }
        if (ret == AVERROR(EAGAIN)) {
            ReportError(AV_LOG_INFO, "no data, please try again.");
            return TRead::Failed;
        }
        if (!FEOFpkt) {
            // The decoder still holds delayed frames: let it release them.
            FEOFpkt = true;
            return TRead::Flush;
        }
        if (ret == AVERROR_EOF || ret == AVERROR(EPIPE) ||
            (FileHandle()->pb && FileHandle()->pb->eof_reached)) {
            ReportError(AV_LOG_INFO, "stream eof reached.");
            FEOF = true;
        } else {
            ReportError(AV_LOG_INFO, FormatText("unknown error #%d.", ret));
        }
        return TRead::Failed;
    }
}

// The loop first asks the codec for a picture and reads only when the codec wants input (EAGAIN).
// The Flush sends a null packet. After the codec has released its held pictures, receive answers
// AVERROR_EOF, which sets FEOF.
bool TFFDecoder::Decode(int AStreamIndex) {
    if (!CheckOwnFile())
        return false;
    const int index = SelectVideoStream(AStreamIndex);
    if (index < 0)
        return false;
    // A single picture stays the picture: there is nothing after it to read.
    if (FPicture.Ready && IsStillPicture())
        return true;
    // End of input already met, with the codec drained: nothing more can come.
    if (FEOF && FEOFpkt) {
        ReportError(AV_LOG_INFO, "stream eof reached.");
        return false;
    }
    if (!OpenDecoder(FCodec, FCodecStream, index, true))
        return false;

    TPacketPtr packet(ff::av_packet_alloc());
    if (!packet) {
        ReportError(AV_LOG_ERROR, "Out of memory");
        return false;
    }
    for (;;) {
        const int received = ff::avcodec_receive_frame(FCodec.get(), FFrame.get());
        if (received >= 0)
            break;
        if (received == AVERROR_EOF) {
            FEOF = true;
            ReportError(AV_LOG_INFO, "stream eof reached.");
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            ReportError(AV_LOG_ERROR, ErrorMessage(received));
            return false;
        }
        const TRead read = ReadStreamPacket(index, packet.get());
        if (read == TRead::Failed)
            return false;
        const int sent =
            ff::avcodec_send_packet(FCodec.get(), read == TRead::Packet ? packet.get() : nullptr);
        // The packet is released once it is sent, whether or not the codec took it.
        ff::av_packet_unref(packet.get());
        // A damaged packet is skipped: the pictures after it may still decode.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
            GetLogger().Log(this, llDebug, "skipping a packet: " + ErrorMessage(sent));
    }

    const AVFrame* frame = FFrame.get();
    GetLogger().Log(this, llDebug,
                    FormatText("pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d(%s)", index,
                               (long long)frame->pkt_dts, (long long)frame->pts, frame->flags,
                               int(frame->pict_type), PictureTypeName(frame->pict_type).c_str()));
    // Deinterlacing runs before the copy, so FrameInfo holds the filtered picture. The frame is
    // unreferenced afterwards because StorePicture keeps its own copy.
    if (FDeinterlace)
        DeinterlacePicture(FFrame.get());
    StorePicture(FFrame.get());
    ff::av_frame_unref(FFrame.get());
    return true;
}

// When the filter library is not loaded, ENOSYS counts as a failure and deinterlacing is switched
// off, like any other failure.
void TFFDecoder::DeinterlacePicture(AVFrame* AFrame) {
    // The filter library is not among the ones that describing files needs.
    const int ret = FFLoader().Loaded(avFilter) ? FDeinterlacer.Run(AFrame) : AVERROR(ENOSYS);
    if (ret >= 0)
        return;
    // The picture stays as decoded, and so do the ones after it.
    GetLogger().Log(this, llError,
                    ret == AVERROR(ENOMEM) ? "deinterlace buffer malloc error." : "deinterlacing failed.");
    FDeinterlace = false;
}

// For example, "png_pipe" matches. A name that is only "_pipe" does not, because the name must be
// longer than the suffix.
bool TFFDecoder::IsStillPicture() {
    // The library reads a picture file through its image sequence demuxer, or, when the
    // contents tell the kind of picture, through that kind's own demuxer ("png_pipe" ...).
    const std::string name = FormatName();
    const std::string pipe = "_pipe";
    return name == "image2" ||
           (name.size() > pipe.size() && name.compare(name.size() - pipe.size(), pipe.size(), pipe) == 0);
}

// The last known time moves into FLastPTS so StorePicture can extrapolate. The plane pointers are
// kept because they point into FPictureBuffer, which stays allocated; Ready goes back to false.
void TFFDecoder::ResetPicture() {
    if (Known(FPicture.PTS))
        FLastPTS = FPicture.PTS;
    const TPicture picture = FPicture.Picture;
    FPicture = TFrameInfo();
    FPicture.Picture = picture;
}

// The buffer only grows, with planes aligned to 32 bytes. A failed allocation leaves it null with
// size 0, and the picture is then reported as not ready.
void TFFDecoder::StorePicture(const AVFrame* AFrame) {
    const auto format = static_cast<AVPixelFormat>(AFrame->format);
    const int size = ff::av_image_get_buffer_size(format, AFrame->width, AFrame->height, 32);
    if (size > FPictureBufferSize) {
        FPictureBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(size_t(size))));
        FPictureBufferSize = FPictureBuffer ? size : 0;
    }
    const int64_t previous = FPicture.PTS;
    FPicture.PixFmt = format;
    FPicture.Width = AFrame->width;
    FPicture.Height = AFrame->height;
    FPicture.IsKeyFrame = AFrame->key_frame == 1;
    FPicture.PictureType = AFrame->pict_type;

    // The presentation time of the packet that started the picture, as the library judges it
    // from presentation and decoding times; the decoding time of the packet that was sent
    // last belongs to a later picture whenever the decoder holds pictures back.
    int64_t time = Known(AFrame->best_effort_timestamp) ? AFrame->best_effort_timestamp
                   : Known(AFrame->pts)                 ? AFrame->pts
                                                        : AFrame->pkt_dts;
    int64_t pts = Known(time) ? StreamTimeToMicroseconds(time, FCodecStream) : AV_NOPTS_VALUE;
    // Only while the codec is being drained, an untimed picture gets the previous step added. For
    // example, previous 1000000 and FLastPTS 960000 give 1040000.
    if (!Known(pts) && FEOFpkt && Known(previous) && Known(FLastPTS))
        pts = previous + (previous - FLastPTS);
    if (Known(previous))
        FLastPTS = previous;
    FPicture.PTS = pts;
    if (Known(pts))
        GetLogger().Log(this, llDebug, FormatText("decode PTS: %0.3f", double(pts) / 1000000));
    FPicture.OriginalDTS = AFrame->pkt_dts;
    FPicture.OriginalPTS = AFrame->pts;
    FPicture.StreamIndex = FCodecStream;
    FPicture.Position = AFrame->pkt_pos;
    // The picture's description is filled in even when the buffer is missing; only Ready tells
    // whether its pixels are valid.
    if (size < 0 || !FPictureBuffer) {
        ReportError(AV_LOG_ERROR, "Out of memory");
        FPicture.Ready = false;
        return;
    }
    uint8_t* data[4] = {};
    int linesize[4] = {};
    // Lays out the four plane pointers and line sizes within the buffer, copies the frame into
    // them, and then hands both arrays to the TPicture.
    ff::av_image_fill_arrays(data, linesize, FPictureBuffer.get(), format, AFrame->width, AFrame->height, 32);
    ff::av_image_copy(data, linesize, const_cast<const uint8_t**>(AFrame->data), AFrame->linesize, format,
                      AFrame->width, AFrame->height);
    std::memcpy(FPicture.Picture.Data, data, sizeof data);
    std::memcpy(FPicture.Picture.Linesize, linesize, sizeof linesize);
    FPicture.Ready = true;
}

// The bitmap gets the converter's pixel format and size, so each row copy of LineSize bytes
// matches. On failure it still gets the picture's size, filled with the default colour.
bool TFFDecoder::CopyToBitmap(TBitmap& ABitmap) {
    if (!FPicture.Ready) {
        ReportError(AV_LOG_ERROR, "picture not ready, please decode first");
        return false;
    }
    if (!FFormatConv.PictureToRGB(FPicture.Picture, FPicture.PixFmt, true, FPicture.Height, FPicture.Width)) {
        ABitmap.SetSize(FPicture.Width, FPicture.Height);
        ABitmap.FillRect(0, 0, FPicture.Width, FPicture.Height, TRGBColor{});
        ReportError(AV_LOG_ERROR, FFormatConv.LastErrMsg());
        return false;
    }
    const TBitmap& source = FFormatConv.Bitmap();
    ABitmap.SetPixelFormat(source.PixelFormat());
    ABitmap.SetSize(source.Width(), source.Height());
    for (int row = 0; row < source.Height(); ++row)
        std::memcpy(ABitmap.ScanLine(row), source.ScanLine(row), size_t(source.LineSize()));
    return true;
}

// Same conversion as CopyToBitmap with its flag false; the answer is the converter's DIB, not a
// copy.
const TDIB* TFFDecoder::GetBitmapPtr() {
    if (!FPicture.Ready) {
        ReportError(AV_LOG_ERROR, "picture not ready, please decode first");
        return nullptr;
    }
    if (!FFormatConv.PictureToRGB(FPicture.Picture, FPicture.PixFmt, false, FPicture.Height,
                                  FPicture.Width)) {
        ReportError(AV_LOG_ERROR, FFormatConv.LastErrMsg());
        return nullptr;
    }
    return FFormatConv.DIB();
}

} // namespace vx
