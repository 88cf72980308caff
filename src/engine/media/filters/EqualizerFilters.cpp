/*
 * Implements the two equalizer filters and the process-wide table of live values they can follow.
 * MakeLiveFilterValue stores a weak reference under a fresh key, and Parse turns a key from the
 * argument text into a shared owner, so a value lives as long as any filter holds it. Each
 * TEqualizer keeps two TSettings, parses and clamps them once, then rereads them for every picture
 * in Filter and hands them to the subclass's Apply. Apply either rewrites luma through a lookup
 * table or rotates and scales the chroma pair. RegisterEqualizerFilters puts both factories into
 * the native filter registry.
 */
#include "media/filters/EqualizerFilters.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "base/FFLog.h"
#include "media/filters/NativeFilter.h"

namespace vx {

namespace {

// Keys map to weak references, so the table never keeps a value alive. NextKey starts at 1, so no
// key is 0, which Parse treats as having no live value.
struct TLiveValues {
    std::mutex Lock;
    int64_t NextKey = 1;
    std::map<int64_t, std::weak_ptr<std::atomic<int32_t>>> Values;
};

// A function-local static, built on first use and shared by every thread; each access goes through
// Lock.
TLiveValues& LiveValues() {
    static TLiveValues values;
    return values;
}

// Null when the key was never issued or every owner of its value has let go. lock() turns the weak
// reference into a shared owner that the filter then holds.
TLiveFilterValue FindLiveValue(int64_t AKey) {
    TLiveValues& values = LiveValues();
    std::lock_guard lock(values.Lock);
    const auto it = values.Values.find(AKey);
    return it == values.Values.end() ? nullptr : it->second.lock();
}

// One adjustable value of a filter: its own, or a live one.
struct TSetting {
    const char* Name;
    int32_t Own = 0;
    TLiveFilterValue Live;
    // The last pair written to the debug log; Filter compares against it so that a change is
    // logged once, not on every picture.
    int32_t Logged = 0;

    // AValue clamped to -100..100, with an error line for ASender when it was outside.
    int32_t Clamp(void* ASender, int32_t AValue) const {
        // Example: 150 becomes 100 and -250 becomes -100, and each logs an error line.
        const int32_t clamped = std::clamp(AValue, -100, 100);
        if (clamped != AValue)
            GetLogger().LogF(ASender, llError, "Invalid %s value %d, force to %d", Name, AValue, clamped);
        return clamped;
    }
    // The value for the next picture.
    int32_t Read(void* ASender) const {
        // A live value is clamped on each read because any thread may store anything in it; Own is
        // clamped once, at the end of Parse.
        return Live ? Clamp(ASender, Live->load(std::memory_order_relaxed)) : Own;
    }
};

// Planar 8-bit YUV only: Apply reads one byte per sample, from data[0] for luma and from data[1]
// and data[2] for chroma.
const std::vector<AVPixelFormat>& EqualizerFormats() {
    static const std::vector<AVPixelFormat> formats = {
        AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,  AV_PIX_FMT_YUV410P,
        AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
        AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ440P};
    return formats;
}

// What both equalizers share: two settings read from the argument text and re-read for
// every picture.
class TEqualizer : public TNativeFilter {
public:
    TEqualizer(void* ASender, const char* AFirst, const char* ASecond) : FSender(ASender) {
        FSettings[0].Name = AFirst;
        FSettings[1].Name = ASecond;
    }

    // Reads "first:second:live first:live second"; false (logged) when a field is not a number
    // or not the key of a live value.
    bool Parse(const std::string& AArgs) {
        // Fields are split on ':' and an empty field leaves its setting as it was. Example:
        // "20::5" sets the first own value to 20, leaves the second at 0, and binds the first
        // setting to live value 5. Once start passes size(), the loop stops.
        size_t start = 0;
        for (int field = 0; field < 4 && start <= AArgs.size(); ++field) {
            size_t stop = AArgs.find(':', start);
            if (stop == std::string::npos)
                stop = AArgs.size();
            const std::string text = AArgs.substr(start, stop - start);
            start = stop + 1;
            if (text.empty())
                continue;
            errno = 0;
            char* end = nullptr;
            // The end check rejects partial numbers such as "12x", and errno catches values beyond
            // the range of long long.
            const long long value = std::strtoll(text.c_str(), &end, 10);
            if (end == text.c_str() || *end != '\0' || errno != 0) {
                GetLogger().LogF(FSender, llError, "failed to parsing parameters: %s",
                                 ("'" + text + "' is not a valid integer value").c_str());
                return false;
            }
            // field % 2 sends fields 0 and 2 to the first setting and fields 1 and 3 to the
            // second. Own values are saturated to int32 here and clamped to -100..100 after the
            // loop.
            TSetting& setting = FSettings[field % 2];
            if (field < 2) {
                setting.Own = static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
            } else if (value != 0) {
                // A key of 0 is passed over, so the setting keeps reading its own value; any other
                // key must name a live value that is still owned.
                setting.Live = FindLiveValue(value);
                if (!setting.Live) {
                    GetLogger().LogF(FSender, llError, "failed to parsing parameters: %s",
                                     ("no live value " + text).c_str());
                    return false;
                }
            }
        }
        // Logged starts at the first value read, so Filter logs only later changes.
        for (TSetting& setting : FSettings) {
            setting.Own = setting.Clamp(FSender, setting.Own);
            setting.Logged = setting.Read(FSender);
        }
        GetLogger().LogF(FSender, llDebug, "%s:%d, %s:%d", FSettings[0].Name, FSettings[0].Logged,
                         FSettings[1].Name, FSettings[1].Logged);
        // FActive stays false only when both values start at zero and neither setting is live;
        // such a filter passes every picture through untouched.
        FActive =
            FSettings[0].Logged != 0 || FSettings[1].Logged != 0 || FSettings[0].Live || FSettings[1].Live;
        return true;
    }

    const std::vector<AVPixelFormat>& PixelFormats() const override { return EqualizerFormats(); }

    // Only the chroma subsampling shifts are kept, and the geometry passes through unchanged.
    // Example: yuv420p gives 1 and 1, so a 1920x1080 picture has 960x540 chroma planes.
    TVideoGeometry Configure(const TVideoGeometry& AInput) override {
        const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AInput.PixFmt));
        FHsub = desc ? desc->log2_chroma_w : 0;
        FVsub = desc ? desc->log2_chroma_h : 0;
        return AInput;
    }

    int Filter(TFramePtr& APicture) override {
        // Both values are read once per picture, so the log check and Apply see the same pair even
        // if another thread changes a live value meanwhile.
        int32_t values[2];
        for (int i = 0; i < 2; ++i)
            values[i] = FSettings[i].Read(FSender);
        if (values[0] != FSettings[0].Logged || values[1] != FSettings[1].Logged) {
            FSettings[0].Logged = values[0];
            FSettings[1].Logged = values[1];
            GetLogger().LogF(FSender, llDebug, "%s:%d, %s:%d", FSettings[0].Name, values[0],
                             FSettings[1].Name, values[1]);
        }
        // Zero for both settings is treated as the identity, so the picture is left alone without
        // the cost of making it writable.
        if (!FActive || (values[0] == 0 && values[1] == 0))
            return 0;
        // The picture may be shared with the decoder or an earlier stage.
        const int ret = ff::av_frame_make_writable(APicture.get());
        if (ret < 0)
            return ret;
        Apply(APicture.get(), values[0], values[1]);
        return 0;
    }

protected:
    virtual void Apply(AVFrame* APicture, int32_t AFirst, int32_t ASecond) = 0;

    // Subsampling shifts set by Configure; THueSaturation uses them to size the chroma planes.
    int FHsub = 0, FVsub = 0;

private:
    void* FSender;
    TSetting FSettings[2];
    bool FActive = false;
};

class TBrightnessContrast : public TEqualizer {
public:
    explicit TBrightnessContrast(void* ASender) : TEqualizer(ASender, "brightness", "contrast") {}

protected:
    void Apply(AVFrame* APicture, int32_t ABrightness, int32_t AContrast) override {
        // k is the contrast gain in 16.16 fixed point: contrast -100 gives 0, 0 gives 65536 (1.0),
        // and 100 gives 131072 (2.0).
        const uint32_t k = static_cast<uint32_t>((AContrast + 100) * 65536) / 100;
        // Example: at contrast 0, brightness 100 gives an offset of 255, so every entry clamps to
        // 255, and brightness -100 gives -256, so every entry clamps to 0.
        const int64_t offset = int64_t(ABrightness + 100) * 511 / 200 - int64_t(k >> 9) - 128;
        // The 256-entry table is built once per picture, so each luma sample costs one lookup;
        // only plane 0 is rewritten.
        uint8_t table[256];
        for (int p = 0; p < 256; ++p)
            table[p] = static_cast<uint8_t>(std::clamp<int64_t>(offset + int64_t(k) * p / 65536, 0, 255));
        for (int y = 0; y < APicture->height; ++y) {
            uint8_t* row = APicture->data[0] + y * APicture->linesize[0];
            for (int x = 0; x < APicture->width; ++x)
                row[x] = table[row[x]];
        }
    }
};

class THueSaturation : public TEqualizer {
public:
    explicit THueSaturation(void* ASender) : TEqualizer(ASender, "hue", "saturation") {}

protected:
    void Apply(AVFrame* APicture, int32_t AHue, int32_t ASaturation) override {
        // Hue -100..100 maps to an angle of -pi..pi. f scales saturation, so 0 keeps the chroma
        // length and 100 doubles it. Example: hue 50 with saturation 0 gives s = 65536 and c near
        // 0, which turns (u, v) into (-v, u).
        const double angle = AHue * M_PI / 100;
        const int f = ASaturation + 100;
        const int64_t s = static_cast<int64_t>(std::floor(std::sin(angle) * 65536 * f / 100 + 0.5));
        const int64_t c = static_cast<int64_t>(std::floor(f * std::cos(angle) * 65536 / 100 + 0.5));
        // Chroma plane sizes are rounded up; for example, a 1919-wide yuv420p picture has 960
        // chroma columns.
        const int rows = AV_CEIL_RSHIFT(APicture->height, FVsub);
        const int cols = AV_CEIL_RSHIFT(APicture->width, FHsub);
        for (int y = 0; y < rows; ++y) {
            uint8_t* uRow = APicture->data[1] + y * APicture->linesize[1];
            uint8_t* vRow = APicture->data[2] + y * APicture->linesize[2];
            for (int x = 0; x < cols; ++x) {
                const int64_t u = uRow[x] - 128, v = vRow[x] - 128;
                // 0x808000 is 128 << 16 plus 0x8000: it re-centres the result on 128 and rounds
                // the 16.16 product to the nearest value.
                uRow[x] = static_cast<uint8_t>(std::clamp<int64_t>((c * u - s * v + 0x808000) >> 16, 0, 255));
                vRow[x] = static_cast<uint8_t>(std::clamp<int64_t>((s * u + c * v + 0x808000) >> 16, 0, 255));
            }
        }
    }
};

// Has the factory shape the registry expects; returns null when Parse rejects the text, with the
// reason already logged.
template <class TFilter>
std::unique_ptr<TNativeFilter> MakeEqualizer(void* ASender, const std::string& AArgs) {
    auto filter = std::make_unique<TFilter>(ASender);
    if (!filter->Parse(AArgs))
        return nullptr;
    return filter;
}

} // namespace

// The table keeps only a weak reference, so the returned pointer and the filters' copies of it are
// the only owners.
TLiveFilterValue MakeLiveFilterValue(int32_t AInitial, int64_t& AKey) {
    auto value = std::make_shared<std::atomic<int32_t>>(AInitial);
    TLiveValues& values = LiveValues();
    std::lock_guard lock(values.Lock);
    // Keys whose values are gone are dropped on the way.
    std::erase_if(values.Values, [](const auto& AEntry) { return AEntry.second.expired(); });
    // Keys increase with each call, so a released key is not handed out again and an old filter
    // text with that key finds nothing.
    AKey = values.NextKey++;
    values.Values.emplace(AKey, value);
    return value;
}

void RegisterEqualizerFilters() {
    RegisterNativeFilterOnce("nativeeq", MakeEqualizer<TBrightnessContrast>);
    RegisterNativeFilterOnce("nativehue", MakeEqualizer<THueSaturation>);
}

} // namespace vx
