/*
 * Converts decoded pictures between a media-library pixel format and the RGB layout of a bitmap at
 * one of five depths, keeping the bitmap as a second copy of the RGB picture. The chosen bitmap
 * format sets the bits per pixel and the library format through the Depths table, and changing it
 * calls Reset, which drops the current RGB picture. PictureToRGB comes first: it either takes the
 * caller's picture as it is or scales it into an owned buffer, describes the result in FDIB and
 * points FRGBPictureRef at it. RGBToBitmap, BitmapToRGB and RGBToPicture then work on that picture
 * and throw when there is none. Failures return false and leave a message in FLastErrMsg.
 */
#include "decode/FormatConverter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/FFApi.h"
#include "base/TextFormat.h"
#include "media/FFUtils.h"

namespace vx {

namespace {

// Pairs a bitmap format with its bits per pixel and the library pixel format whose bytes are laid
// out the same way.
struct TDepth {
    TBMPPixelFormat Format;
    int BitsPixel;
    AVPixelFormat PixFmt;
};

// Searched in order by DepthOf; pf15bit and pf16bit both take 16 bits per pixel and differ only in
// the library format.
constexpr TDepth Depths[] = {
    {pf8bit, 8, AV_PIX_FMT_BGR8},    {pf15bit, 16, AV_PIX_FMT_BGR555LE}, {pf16bit, 16, AV_PIX_FMT_BGR565LE},
    {pf24bit, 24, AV_PIX_FMT_BGR24}, {pf32bit, 32, AV_PIX_FMT_BGRA},
};

// Rows of the converter's own picture are padded to 32 bits, as a bitmap's are.
constexpr int RowAlign = 4;
// Bicubic, with accurate rounding: without it the library takes a fast path from 4:2:0 to
// RGB that leaves the last pixels of a row unwritten when the width is not a multiple of 8
// and the rows have no room beyond it (as a bitmap's have not).
constexpr int ScaleFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

// The scaler stops the process on a number that is no pixel format at all.
SwsContext* CachedContext(SwsContext* AContext, int AWidth, int AHeight, int AFrom, int ATo) {
    // The caller has released its context into this call, so the context is freed here before
    // returning null; otherwise it would be lost when the caller resets its pointer.
    if (!ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AFrom)) ||
        !ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(ATo))) {
        ff::sws_freeContext(AContext);
        return nullptr;
    }
    // The source and target sizes are the same, so only the format changes; the cached call reuses
    // AContext when nothing differs and otherwise replaces it.
    return ff::sws_getCachedContext(AContext, AWidth, AHeight, static_cast<AVPixelFormat>(AFrom), AWidth,
                                    AHeight, static_cast<AVPixelFormat>(ATo), ScaleFlags, nullptr, nullptr,
                                    nullptr);
}

// Throws invalid_argument for any format not listed in Depths.
const TDepth& DepthOf(TBMPPixelFormat AFormat) {
    for (const TDepth& d : Depths)
        if (d.Format == AFormat)
            return d;
    throw std::invalid_argument(FormatText("Invalid PixelFormat %d", static_cast<int>(AFormat)));
}

} // namespace

// (After the libraries were unloaded what is left is not freed: their entry points are gone.)
void TFormatConverter::TAVFree::operator()(uint8_t* ABuffer) const {
    if (ff::av_free)
        ff::av_free(ABuffer);
}

void TFormatConverter::TSwsFree::operator()(SwsContext* AContext) const {
    if (ff::sws_freeContext)
        ff::sws_freeContext(AContext);
}

// Derives the depth, the library format and the bitmap's format from the initial FBMPPixFmt.
TFormatConverter::TFormatConverter() {
    Reset();
}

TFormatConverter::~TFormatConverter() = default;

// Only 8, 15, 16, 24 and 32 are accepted; any other value throws before any state changes.
void TFormatConverter::SetBitsPixel(int AValue) {
    TBMPPixelFormat format;
    switch (AValue) {
    case 8:
        format = pf8bit;
        break;
    case 15:
        format = pf15bit;
        break;
    case 16:
        format = pf16bit;
        break;
    case 24:
        format = pf24bit;
        break;
    case 32:
        format = pf32bit;
        break;
    default:
        throw std::invalid_argument(FormatText("Invalid BitsPixel %d", AValue));
    }
    // 15 and 16 are both 16 bits per pixel, so the format, not the number, tells whether
    // anything changes.
    if (format == FBMPPixFmt)
        return;
    FBMPPixFmt = format;
    // Reset drops the RGB picture, so the copying methods throw until PictureToRGB runs again.
    Reset();
}

void TFormatConverter::SetBMPPixFmt(TBMPPixelFormat AValue) {
    if (AValue == FBMPPixFmt)
        return;
    // The check comes before the assignment so that a rejected format leaves the converter
    // unchanged.
    DepthOf(AValue); // throws for a format no bitmap of ours has
    FBMPPixFmt = AValue;
    Reset();
}

// Clears the pictures and the reference, but keeps FRGBBuffer and both scaler contexts so that
// later conversions can reuse them.
void TFormatConverter::Reset() {
    FDIB = TDIB();
    FRGBPicture = TPicture();
    FCallerPicture = TPicture();
    FRGBPictureRef = nullptr;
    const TDepth& depth = DepthOf(FBMPPixFmt);
    FBitsPixel = depth.BitsPixel;
    FAVPixFmt = depth.PixFmt;
    FBitmap.SetPixelFormat(FBMPPixFmt);
}

// Note that the height comes before the width. The bitmap is resized even when the conversion then
// fails.
bool TFormatConverter::PictureToRGB(const TPicture& APicture, int APixFmt, bool AToBitmap, int AHeight,
                                    int AWidth) {
    FBitmap.SetSize(AWidth, AHeight);
    // The caller's picture is used without a copy only when its format and row length already
    // match what a bitmap of this depth would hold.
    const bool asItIs = APixFmt == FAVPixFmt && AWidth % 2 == 0 && AHeight % 2 == 0 &&
                        APicture.Linesize[0] == DIBLineSize(AWidth, FBitsPixel);
    if (asItIs) {
        FCallerPicture = APicture;
        FRGBPictureRef = &FCallerPicture;
    } else {
        // Cleared first so that any failure below leaves no picture behind for the copying
        // methods.
        FRGBPictureRef = nullptr;
        // With rows aligned to 4, a BGR24 picture 101 pixels wide takes 303 bytes per row, padded
        // to 304. A negative result reports impossible sizes such as a zero width.
        const int size = ff::av_image_get_buffer_size(FAVPixFmt, AWidth, AHeight, RowAlign);
        if (size < 0) {
            FLastErrMsg = "Cannot convert a picture of " + std::to_string(AWidth) + "x" +
                          std::to_string(AHeight) + ": " + ErrorMessage(size);
            return false;
        }
        // The buffer only grows. The size is zeroed before the allocation, so a failed allocation
        // leaves no stale size behind.
        if (!FRGBBuffer || FRGBBufSize < size) {
            FRGBBuffer.reset();
            FRGBBufSize = 0;
            FRGBBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(size_t(size))));
            if (!FRGBBuffer) {
                FLastErrMsg = "Cannot allocate the RGB picture";
                return false;
            }
            FRGBBufSize = size;
        }
        ff::av_image_fill_arrays(FRGBPicture.Data, FRGBPicture.Linesize, FRGBBuffer.get(), FAVPixFmt, AWidth,
                                 AHeight, RowAlign);
        // release() passes ownership to CachedContext, which returns the context to keep or null
        // after freeing it; reset() takes ownership back either way.
        FtoRGB_convert_ctx.reset(
            CachedContext(FtoRGB_convert_ctx.release(), AWidth, AHeight, APixFmt, FAVPixFmt));
        if (!FtoRGB_convert_ctx) {
            FLastErrMsg = "Cannot initialize the toRGB conversion context";
            return false;
        }
        // The whole height is converted as one slice.
        const int ret = ff::sws_scale(FtoRGB_convert_ctx.get(), APicture.Data, APicture.Linesize, 0, AHeight,
                                      FRGBPicture.Data, FRGBPicture.Linesize);
        if (ret < 0) {
            FLastErrMsg = "Cannot convert the picture to RGB: " + ErrorMessage(ret);
            return false;
        }
        FRGBPictureRef = &FRGBPicture;
    }
    FDIB.Type = 0;
    FDIB.Width = AWidth;
    FDIB.Height = AHeight;
    // The row length and the start come from whichever picture was chosen, the caller's or the
    // converter's own.
    FDIB.BytesPerLine = FRGBPictureRef->Linesize[0];
    FDIB.Planes = 1;
    FDIB.BitsPixel = FBitsPixel;
    FDIB.Bits = FRGBPictureRef->Data[0];
    if (AToBitmap)
        RGBToBitmap();
    return true;
}

// Throws logic_error, naming AWho, when no conversion has succeeded since the last Reset or
// failure.
void TFormatConverter::CheckRGBPicture(const char* AWho) const {
    if (!FRGBPictureRef)
        throw std::logic_error(std::string(AWho) + ": no RGB picture to copy");
}

void TFormatConverter::RGBToBitmap() {
    CheckRGBPicture("RGBToBitmap");
    // Copies only the shorter of the two row lengths, for as many rows as the bitmap has;
    // BitmapToRGB does the same in the other direction.
    const int bytes = std::min(FRGBPictureRef->Linesize[0], FBitmap.LineSize());
    for (int y = 0; y < FBitmap.Height(); ++y)
        std::memcpy(FBitmap.ScanLine(y), FRGBPictureRef->Data[0] + ptrdiff_t(y) * FRGBPictureRef->Linesize[0],
                    size_t(bytes));
}

void TFormatConverter::BitmapToRGB() {
    CheckRGBPicture("BitmapToRGB");
    const int bytes = std::min(FRGBPictureRef->Linesize[0], FBitmap.LineSize());
    for (int y = 0; y < FBitmap.Height(); ++y)
        std::memcpy(FRGBPictureRef->Data[0] + ptrdiff_t(y) * FRGBPictureRef->Linesize[0], FBitmap.ScanLine(y),
                    size_t(bytes));
}

// AWidth and AHeight describe both the RGB picture and APicture, whose planes must already be
// allocated for APixFmt.
bool TFormatConverter::RGBToPicture(TPicture& APicture, int APixFmt, int AHeight, int AWidth) {
    CheckRGBPicture("RGBToPicture");
    FfromRGB_convert_ctx.reset(
        CachedContext(FfromRGB_convert_ctx.release(), AWidth, AHeight, FAVPixFmt, APixFmt));
    if (!FfromRGB_convert_ctx) {
        FLastErrMsg = "Cannot initialize the fromRGB conversion context";
        return false;
    }
    const int ret = ff::sws_scale(FfromRGB_convert_ctx.get(), FRGBPictureRef->Data, FRGBPictureRef->Linesize,
                                  0, AHeight, APicture.Data, APicture.Linesize);
    if (ret < 0) {
        FLastErrMsg = "Cannot convert the picture from RGB: " + ErrorMessage(ret);
        return false;
    }
    return true;
}

} // namespace vx
