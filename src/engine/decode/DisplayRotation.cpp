#include "decode/DisplayRotation.h"

#include <cmath>
#include <cstdint>

#include "base/FFApi.h"

namespace vx {

int DisplayRotation(const AVStream* AStream) {
    if (!AStream)
        return 0;
    for (int i = 0; i < AStream->nb_side_data; ++i) {
        const AVPacketSideData& side = AStream->side_data[i];
        if (side.type != AV_PKT_DATA_DISPLAYMATRIX || side.size < 9 * sizeof(int32_t))
            continue;
        const auto* matrix = reinterpret_cast<const int32_t*>(side.data);
        // A mirroring matrix (negative determinant of its 2x2 part) is not a turn.
        const double det = double(matrix[0]) * matrix[4] - double(matrix[1]) * matrix[3];
        if (det <= 0)
            return 0;
        // The library gives the counter-clockwise angle the matrix turns the picture by.
        const double angle = ff::av_display_rotation_get(matrix);
        if (!std::isfinite(angle))
            return 0;
        const double clockwise = -angle;
        const long quarters = std::lround(clockwise / 90);
        if (std::abs(clockwise - quarters * 90.0) > 1.0)
            return 0;
        return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
    }
    return 0;
}

} // namespace vx
