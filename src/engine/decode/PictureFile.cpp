/*
 * Scales a decoded frame to RGB24 at a requested width, with the height following the frame's
 * shape, and encodes it as a single PNG into a byte vector. The steps are fixed: the frame is
 * checked, the encoder is found, the RGB frame is allocated and filled by the scaler, the encoder
 * is opened, the frame is sent, and the encoder is drained. Each step that fails returns false
 * with a message in AError and stops there. The frame, scaler, encoder and packet are released by
 * their smart pointers on every path.
 */
#include "PictureFile.h"

#include <cmath>
#include <memory>

#include "base/CodecLoop.h"
#include "media/FFUtils.h"

namespace vx {
namespace {

struct TSwsFree {
    void operator()(SwsContext* AContext) const { ff::sws_freeContext(AContext); }
};

// Returns false for non-negative codes; for a negative code it sets AError to the step's name and
// the library's message, so that calls can be chained in one condition.
bool Failed(int ACode, const char* AWhat, std::string& AError) {
    if (ACode >= 0)
        return false;
    AError = std::string(AWhat) + ": " + ErrorMessage(ACode);
    return true;
}

} // namespace

bool EncodePng(const TFrameInfo& AFrame, int AWidth, std::vector<uint8_t>& APng, std::string& AError) {
    APng.clear();
    if (!AFrame.Ready || AFrame.Width <= 0 || AFrame.Height <= 0) {
        AError = "picture not ready, please decode first";
        return false;
    }
    const int width = AWidth > 0 ? AWidth : AFrame.Width;
    // For a 1920x1080 frame and AWidth 640: 640 * 1080 / 1920 = 360. A very flat frame still gets
    // one row.
    const int height = std::max(1, int(std::lround(double(width) * AFrame.Height / AFrame.Width)));

    const AVCodec* codec = ff::avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) {
        AError = "the media libraries have no PNG encoder";
        return false;
    }
    TFramePtr rgb(ff::av_frame_alloc());
    if (!rgb) {
        AError = "Out of memory";
        return false;
    }
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = width;
    rgb->height = height;
    // An alignment of 0 lets the library choose the row padding.
    if (Failed(ff::av_frame_get_buffer(rgb.get(), 0), "picture buffer", AError))
        return false;
    std::unique_ptr<SwsContext, TSwsFree> scaler(
        ff::sws_getContext(AFrame.Width, AFrame.Height, AFrame.PixFmt, width, height, AV_PIX_FMT_RGB24,
                           SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) {
        AError = "cannot scale the picture to " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    ff::sws_scale(scaler.get(), AFrame.Picture.Data, AFrame.Picture.Linesize, 0, AFrame.Height, rgb->data,
                  rgb->linesize);

    TCodecContextPtr encoder(ff::avcodec_alloc_context3(codec));
    TPacketPtr packet(ff::av_packet_alloc());
    if (!encoder || !packet) {
        AError = "Out of memory";
        return false;
    }
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    // Opening a video encoder needs a positive time base; a single picture does not use its value.
    encoder->time_base = AVRational{1, 25};
    if (Failed(ff::avcodec_open2(encoder.get(), codec, nullptr), "PNG encoder", AError))
        return false;
    const auto append = [&APng](AVPacket* APacket) {
        APng.insert(APng.end(), APacket->data, APacket->data + APacket->size);
    };
    // The first call sends the frame and the second call, with no frame, drains the encoder; each
    // packet produced is appended to APng.
    if (Failed(EncodeFrame(encoder.get(), rgb.get(), packet.get(), append), "PNG encoder", AError) ||
        Failed(EncodeFrame(encoder.get(), nullptr, packet.get(), append), "PNG encoder", AError))
        return false;
    if (APng.empty()) {
        AError = "PNG encoder: no picture written";
        return false;
    }
    return true;
}

} // namespace vx
