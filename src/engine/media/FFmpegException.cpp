/*
 * Turns negative library codes and null allocations into FFmpegException; a null allocation is
 * reported as AVERROR(ENOMEM) at the default level.
 */
#include "media/FFmpegException.h"

#include <cerrno>

#include "media/FFUtils.h"

namespace vx {

int CheckResult(int ACode, const std::string& AWhat, TLogLevel ALevel) {
    if (ACode < 0)
        throw FFmpegException(ErrorText(AWhat, ACode), ALevel);
    return ACode;
}

void CheckAllocated(const void* APointer, const std::string& AWhat) {
    if (!APointer)
        CheckResult(AVERROR(ENOMEM), AWhat);
}

} // namespace vx
