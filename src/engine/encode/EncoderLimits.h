// What the encoders of this library generation refuse in frame rates and picture sizes,
// and the nearest values they take. The older encoders took rates with any time base and
// cropped or coded pictures of any size; some of the present ones refuse to open, or fail
// on the first picture, instead.
#pragma once

#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vx {

// The rate closest to ARate whose time base (1 / rate) the encoder of ACodec can code; ARate
// itself when it can. MPEG-4 Part 2 codes the time base's denominator in 16 bits.
AVRational EncoderFrameRate(AVCodecID ACodec, AVRational ARate);

// The pixel format an encoder writes into a file of AMuxer when none was asked for, for
// pictures decoded in ASource. A lossy encoder writes 8-bit 4:2:0 without alpha, which every
// player takes (a deeper, finer-sampled or transparent source would otherwise give 10-bit,
// 4:2:2 or 4:4:4 profiles that hardware players, phones and browsers refuse): the source's
// format when it is one, else the first such format the encoder lists, else the listed format
// nearest to yuv420p. An encoder that keeps the pictures as they are (lossless) keeps ASource;
// uncoded pictures keep it where the container can name it (AVI has no name for 10-bit or
// transparent YUV, and a reader would take such pictures for RGB), else take the nearest
// format it can name.
AVPixelFormat DefaultPixelFormat(const AVCodec* ACodec, const AVOutputFormat* AMuxer, AVPixelFormat ASource);

struct TPictureSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TPictureSize&) const = default;
};

// The picture sizes an encoder takes.
struct TSizeLimits {
    int AlignWidth = 1, AlignHeight = 1; // width and height are multiples of these
    int MaxWidth = 0, MaxHeight = 0;     // 0: no limit
    int MaxMacroblocks = 0;              // 16x16 blocks per picture at most; 0: no limit
    int RefusedMultiple = 0;             // neither side may be a multiple of it; 0: none
    std::vector<TPictureSize> Only;      // when not empty, the only sizes taken
    std::string Text;                    // the limit in words, for messages; empty: no limit
};

// The limits of the encoder of ACodec for pictures of APixFmt (whose chroma subsampling asks
// for whole chroma samples); AStrict is the context's strictness.
TSizeLimits EncoderSizeLimits(AVCodecID ACodec, AVPixelFormat APixFmt, int AStrict);

bool SizeFits(const TSizeLimits& ALimits, TPictureSize ASize);

// For a picture taken over at the source's size: the largest size the encoder takes that is no
// larger than ASource and keeps its shape (rounded as the encoder needs); from a fixed list, the
// largest one within ASource, else the smallest. None when no size can work.
std::optional<TPictureSize> LargestFittingSize(const TSizeLimits& ALimits, TPictureSize ASource);

// For a size that was asked for: the asked size rounded down to the encoder's multiples, when
// that is all the encoder needs. None when the encoder cannot take the size.
std::optional<TPictureSize> AlignedSize(const TSizeLimits& ALimits, TPictureSize AAsked);

// The largest coded picture that a muxer writes, for an encoder that can hold every picture
// within it. The RealMedia muxer puts each picture in one chunk whose length, with its headers,
// is 16 bits (the older generation split larger pictures).
struct TPictureBudget {
    int Bytes = 0;          // the muxer's limit; 0: none
    int BufferBits = 0;     // the encoder's buffer (a little below the limit) that keeps to it
    int MaxMacroblocks = 0; // the most a picture can have and still fit when coded coarsest
};

// The budget of the muxer named AMuxer for video of ACodec.
TPictureBudget MuxerPictureBudget(const char* AMuxer, AVCodecID ACodec);

// The highest picture rate (pictures per second) that the encoder of ACodec can code at AWidth
// x AHeight: what the highest level of its standard allows; 0 when nothing is known.
double EncoderMaxPictureRate(AVCodecID ACodec, int AWidth, int AHeight);

// The ticks per second of the clock that the muxer named AMuxer stamps every packet with,
// whatever the stream's rate: it cannot tell pictures apart at a higher rate. 0: the clock
// follows the stream.
int MuxerClockRate(const char* AMuxer);

} // namespace vx
