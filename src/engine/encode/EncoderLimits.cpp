/*
 * Gathers the limits of particular encoders and muxers and the nearest values they accept. Pixel
 * formats, frame rates and per-picture budgets are each answered by a single function, while
 * picture sizes go through a chain: EncoderSizeLimits builds a TSizeLimits, SizeFits tests a size
 * against it, and LargestFittingSize and AlignedSize search for an accepted size with SizeFits.
 * The only shared state is the constant tables of fixed sizes.
 */
#include "encode/EncoderLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/FFApi.h"

namespace vx {

namespace {

// MPEG-4 Part 2 codes the time base's resolution in 16 bits.
constexpr int Mpeg4MaxTimeBaseDen = 65535;

// A RealMedia chunk is at most 65535 bytes; a video picture's chunk and packet headers take
// at most 23 of them.
constexpr int RealMediaMaxPicture = 65535 - 23;

// H.263 without its extensions knows five picture formats; H.261 two of them.
const std::vector<TPictureSize> H263Sizes = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
const std::vector<TPictureSize> H261Sizes = {{176, 144}, {352, 288}};

// The result is never below AStep, so small values round up: 1000 with step 16 gives 992, but 10
// gives 16.
int RoundDown(int AValue, int AStep) {
    return std::max(AStep, AValue - AValue % AStep);
}

// The product is taken in 64 bits so that large sides do not overflow int.
int64_t Area(TPictureSize ASize) {
    return static_cast<int64_t>(ASize.Width) * ASize.Height;
}

// 8-bit luma, chroma halved both ways, no alpha, not a palette or RGB.
bool Is8Bit420(AVPixelFormat AFormat) {
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AFormat);
    return desc && desc->nb_components == 3 && desc->comp[0].depth == 8 && desc->log2_chroma_w == 1 &&
           desc->log2_chroma_h == 1 &&
           !(desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                            AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM));
}

// Whether the muxer's tag table names uncoded pictures of AFormat.
bool MuxerNamesRawFormat(const AVOutputFormat* AMuxer, AVPixelFormat AFormat) {
    // A tag of 0 means the format has no raw tag; otherwise the format counts as named only when
    // the muxer's table maps its tag back to rawvideo.
    const unsigned tag = ff::avcodec_pix_fmt_to_codec_tag(AFormat);
    return tag && ff::av_codec_get_id(AMuxer->codec_tag, tag) == AV_CODEC_ID_RAWVIDEO;
}

// Keeps the source when there is no muxer table, no source format, or the muxer already names the
// source; otherwise it chooses among every format the muxer names.
AVPixelFormat RawPixelFormat(const AVOutputFormat* AMuxer, AVPixelFormat ASource) {
    if (!AMuxer || !AMuxer->codec_tag || ASource == AV_PIX_FMT_NONE || MuxerNamesRawFormat(AMuxer, ASource))
        return ASource;
    std::vector<AVPixelFormat> named;
    for (const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_next(nullptr); d; d = ff::av_pix_fmt_desc_next(d))
        if (MuxerNamesRawFormat(AMuxer, ff::av_pix_fmt_desc_get_id(d)))
            named.push_back(ff::av_pix_fmt_desc_get_id(d));
    if (named.empty())
        return ASource;
    // avcodec_find_best_pix_fmt_of_list reads its list up to AV_PIX_FMT_NONE.
    named.push_back(AV_PIX_FMT_NONE);
    const AVPixFmtDescriptor* source = ff::av_pix_fmt_desc_get(ASource);
    // Tells the chooser whether losing alpha should count against a candidate.
    const int alpha = source && (source->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0;
    return ff::avcodec_find_best_pix_fmt_of_list(named.data(), ASource, alpha, nullptr);
}

} // namespace

AVPixelFormat DefaultPixelFormat(const AVCodec* ACodec, const AVOutputFormat* AMuxer, AVPixelFormat ASource) {
    const AVCodecDescriptor* desc = ACodec ? ff::avcodec_descriptor_get(ACodec->id) : nullptr;
    if (desc && desc->id == AV_CODEC_ID_RAWVIDEO)
        return RawPixelFormat(AMuxer, ASource);
    // Unknown or lossless codecs, and sources that are already 8-bit 4:2:0, keep the source
    // format.
    if (!desc || !(desc->props & AV_CODEC_PROP_LOSSY) || Is8Bit420(ASource))
        return ASource;
    const AVPixelFormat* formats = ACodec->pix_fmts;
    if (!formats || *formats == AV_PIX_FMT_NONE)
        return AV_PIX_FMT_YUV420P;
    // The first suitable format is taken in the encoder's own order.
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f)
        if (Is8Bit420(*f))
            return *f;
    return ff::avcodec_find_best_pix_fmt_of_list(formats, AV_PIX_FMT_YUV420P, 0, nullptr);
}

AVRational EncoderFrameRate(AVCodecID ACodec, AVRational ARate) {
    // The numerator of the rate is the denominator of the time base. 60000/1001 has a numerator of
    // 60000, which is at most 65535, so it comes back unchanged.
    if (ACodec != AV_CODEC_ID_MPEG4 || ARate.num <= Mpeg4MaxTimeBaseDen || ARate.den <= 0)
        return ARate;
    AVRational fit{0, 1};
    ff::av_reduce(&fit.num, &fit.den, ARate.num, ARate.den, Mpeg4MaxTimeBaseDen);
    // When av_reduce finds no positive numerator within the bound, the fallback is 1/65535.
    return fit.num > 0 ? fit : AVRational{1, Mpeg4MaxTimeBaseDen};
}

TSizeLimits EncoderSizeLimits(AVCodecID ACodec, AVPixelFormat APixFmt, int AStrict) {
    TSizeLimits l;
    switch (ACodec) {
    case AV_CODEC_ID_MPEG4:
        l.MaxWidth = l.MaxHeight = 8191;
        l.Text = "at most 8191x8191";
        break;
    case AV_CODEC_ID_H263:
        l.AlignWidth = l.AlignHeight = 4;
        l.Only = H263Sizes;
        l.Text = "only 128x96, 176x144, 352x288, 704x576 and 1408x1152";
        break;
    case AV_CODEC_ID_H263P:
        l.AlignWidth = l.AlignHeight = 4;
        l.MaxWidth = 2048;
        l.MaxHeight = 1152;
        l.Text = "at most 2048x1152, in multiples of 4";
        break;
    case AV_CODEC_ID_H261:
        l.Only = H261Sizes;
        l.Text = "only 176x144 and 352x288";
        break;
    case AV_CODEC_ID_RV10:
        l.AlignWidth = l.AlignHeight = 16;
        l.MaxMacroblocks = 4095;
        l.Text = "whole macroblocks (multiples of 16), fewer than 4096 of them";
        break;
    case AV_CODEC_ID_RV20:
        l.AlignWidth = l.AlignHeight = 4;
        l.Text = "multiples of 4";
        break;
    case AV_CODEC_ID_MPEG1VIDEO:
        l.MaxWidth = l.MaxHeight = 4095;
        l.Text = "at most 4095x4095";
        break;
    case AV_CODEC_ID_MPEG2VIDEO:
        l.MaxWidth = l.MaxHeight = 16383;
        if (AStrict >= FF_COMPLIANCE_NORMAL) {
            l.RefusedMultiple = 4096;
            l.Text = "at most 16383x16383, no side a multiple of 4096";
        } else {
            l.Text = "at most 16383x16383";
        }
        break;
    case AV_CODEC_ID_MJPEG:
        l.MaxWidth = l.MaxHeight = 65500;
        l.Text = "at most 65500x65500";
        break;
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
        l.AlignWidth = 2;
        l.Text = "an even width";
        break;
    default:
        break;
    }
    // Chroma subsampling raises the alignment. For yuv420p (log2 of 1 each way) both sides must be
    // even, so WMV1 also gets an even height.
    if (APixFmt != AV_PIX_FMT_NONE)
        if (const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(APixFmt)) {
            l.AlignWidth = std::max(l.AlignWidth, 1 << desc->log2_chroma_w);
            l.AlignHeight = std::max(l.AlignHeight, 1 << desc->log2_chroma_h);
        }
    return l;
}

bool SizeFits(const TSizeLimits& ALimits, TPictureSize ASize) {
    const auto [w, h] = ASize;
    // Alignment is checked before the fixed list, so a list size that the pixel format cannot take
    // is refused too.
    if (w <= 0 || h <= 0 || w % ALimits.AlignWidth || h % ALimits.AlignHeight)
        return false;
    if (!ALimits.Only.empty())
        return std::find(ALimits.Only.begin(), ALimits.Only.end(), ASize) != ALimits.Only.end();
    if ((ALimits.MaxWidth && w > ALimits.MaxWidth) || (ALimits.MaxHeight && h > ALimits.MaxHeight))
        return false;
    // Partial blocks count as whole ones: 352x288 gives 22 * 18 = 396.
    if (ALimits.MaxMacroblocks && int64_t((w + 15) / 16) * ((h + 15) / 16) > ALimits.MaxMacroblocks)
        return false;
    // For MPEG-2 at normal strictness, 4096x2160 is refused because its width is a multiple of
    // 4096.
    return !ALimits.RefusedMultiple || (w % ALimits.RefusedMultiple && h % ALimits.RefusedMultiple);
}

std::optional<TPictureSize> LargestFittingSize(const TSizeLimits& ALimits, TPictureSize ASource) {
    if (ASource.Width <= 0 || ASource.Height <= 0)
        return std::nullopt;
    if (!ALimits.Only.empty()) {
        std::optional<TPictureSize> within, smallest;
        for (const TPictureSize& s : ALimits.Only) {
            // Sizes that SizeFits rejects, for example because of chroma alignment, are skipped
            // before the within and smallest comparisons.
            if (!SizeFits(ALimits, s))
                continue;
            if (s.Width <= ASource.Width && s.Height <= ASource.Height &&
                (!within || Area(s) > Area(*within)))
                within = s;
            if (!smallest || Area(s) < Area(*smallest))
                smallest = s;
        }
        return within ? within : smallest;
    }
    // Rounding each side down to the encoder's multiples is the smallest change; only a
    // size the encoder still refuses is scaled down as a whole.
    const TPictureSize rounded{RoundDown(ASource.Width, ALimits.AlignWidth),
                               RoundDown(ASource.Height, ALimits.AlignHeight)};
    if (SizeFits(ALimits, rounded))
        return rounded;
    // Steps the width down one alignment step at a time and sets the height to match the source's
    // shape, capped at the rounded height. For MPEG-1 with yuv420p, 8000x4000 is too large; at
    // width 4094 the height is lround(1023.5) * 2 = 2048, so 4094x2048 is returned.
    const double shape = double(ASource.Height) / ASource.Width;
    for (int w = rounded.Width; w >= ALimits.AlignWidth; w -= ALimits.AlignWidth) {
        const int steps = std::max(1, int(std::lround(w * shape / ALimits.AlignHeight)));
        const TPictureSize candidate{w, std::min(steps * ALimits.AlignHeight, rounded.Height)};
        if (SizeFits(ALimits, candidate))
            return candidate;
    }
    // Reached when even the narrowest aligned width gives no accepted size.
    return std::nullopt;
}

// Never scales; a size that needs more than rounding, such as one above a maximum, gives none.
// Because RoundDown never goes below one step, a tiny side may be rounded up.
std::optional<TPictureSize> AlignedSize(const TSizeLimits& ALimits, TPictureSize AAsked) {
    if (SizeFits(ALimits, AAsked))
        return AAsked;
    const TPictureSize rounded{RoundDown(AAsked.Width, ALimits.AlignWidth),
                               RoundDown(AAsked.Height, ALimits.AlignHeight)};
    if (SizeFits(ALimits, rounded))
        return rounded;
    return std::nullopt;
}

TPictureBudget MuxerPictureBudget(const char* AMuxer, AVCodecID ACodec) {
    // Only the "rm" muxer with RV10 or RV20 has a budget; everything else gets all zeros, meaning
    // no limit.
    if (!AMuxer || std::strcmp(AMuxer, "rm") != 0 ||
        (ACodec != AV_CODEC_ID_RV10 && ACodec != AV_CODEC_ID_RV20))
        return {};
    // The encoder measures a picture before its last byte is padded; a few bytes spare.
    const int bits = (RealMediaMaxPicture - 256) * 8;
    // The fewest bits of an intra macroblock with no coefficient but its DCs: RealVideo 1 codes
    // six 8-bit DCs besides its block pattern, RealVideo 2 predicts them.
    const int floor = ACodec == AV_CODEC_ID_RV10 ? 53 : 6;
    // The limit is 65512 bytes, so the buffer is (65512 - 256) * 8 = 522048 bits. That allows
    // 522048 / 53 = 9849 macroblocks for RV10 and 522048 / 6 = 87008 for RV20.
    return {RealMediaMaxPicture, bits, bits / floor};
}

double EncoderMaxPictureRate(AVCodecID ACodec, int AWidth, int AHeight) {
    if (AWidth <= 0 || AHeight <= 0)
        return 0;
    switch (ACodec) {
    // At 1920x1080 there are 120 * 68 = 8160 macroblocks, so the limit is 16711680 / 8160 = 2048
    // pictures a second.
    case AV_CODEC_ID_H264: {
        // Level 6.2: at most 16 711 680 macroblocks a second.
        const int64_t macroblocks = int64_t{(AWidth + 15) / 16} * ((AHeight + 15) / 16);
        return 16711680.0 / static_cast<double>(macroblocks);
    }
    // At 1920x1080 the limit is 4278190080 / 2073600, about 2063 pictures a second.
    case AV_CODEC_ID_HEVC:
        // Level 6.2: at most 4 278 190 080 luma samples a second.
        return 4278190080.0 / (static_cast<double>(AWidth) * AHeight);
    default:
        return 0;
    }
}

// Names must match exactly; any other name, such as "mp4", gives 0.
int MuxerClockRate(const char* AMuxer) {
    if (!AMuxer)
        return 0;
    // Flash video and Matroska count in milliseconds; the MPEG systems streams in a 90 kHz clock.
    for (const char* name : {"flv", "matroska", "webm"})
        if (std::strcmp(AMuxer, name) == 0)
            return 1000;
    for (const char* name : {"mpegts", "mpeg", "vob", "dvd", "svcd", "vcd"})
        if (std::strcmp(AMuxer, name) == 0)
            return 90000;
    return 0;
}

} // namespace vx
