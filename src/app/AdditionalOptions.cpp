/*
 * Setters of TAdditionalOptions: most store a new value and emit its changed signal only when it
 * differs, while the drop-down count is clamped and always announced. The view position and codec
 * thread count throw std::out_of_range before any comparison, so a bad value never reaches the
 * field.
 */
#include "AdditionalOptions.h"

#include <QThread>
#include <algorithm>
#include <stdexcept>
#include <string>

namespace vx {

void TAdditionalOptions::SetOverwrite(bool AValue) {
    if (AValue == FOverwrite)
        return;
    FOverwrite = AValue;
    emit OverwriteChanged(FOverwrite);
}

void TAdditionalOptions::SetRemoveStoppedOutput(bool AValue) {
    if (AValue == FRemoveStoppedOutput)
        return;
    FRemoveStoppedOutput = AValue;
    emit RemoveStoppedOutputChanged(FRemoveStoppedOutput);
}

void TAdditionalOptions::SetDropDownItems(int AValue) {
    // Clamps to 26..47: 50 becomes 47 and 10 becomes 26.
    FDropDownItems = std::clamp(AValue, MinDropDownItems, MaxDropDownItems);
    emit DropDownItemsChanged(FDropDownItems);
}

void TAdditionalOptions::SetSimpleAdvanceSettings(int APosition) {
    if (APosition != SimpleSettings && APosition != AdvanceSettings)
        throw std::out_of_range("List index out of bounds (" + std::to_string(APosition) + ")");
    if (APosition == FSimpleAdvanceSettings)
        return;
    FSimpleAdvanceSettings = APosition;
    emit SimpleAdvanceSettingsChanged(FSimpleAdvanceSettings);
}

void TAdditionalOptions::SetCodecThreads(int ACount) {
    if (ACount < 0)
        throw std::out_of_range("Invalid thread count (" + std::to_string(ACount) + ")");
    if (ACount == FCodecThreads)
        return;
    FCodecThreads = ACount;
    emit CodecThreadsChanged(FCodecThreads);
}

int TAdditionalOptions::MaxSimultaneousConversions() {
    // Keeps the upper bound at least 1, so the clamp below never gets an upper end under its lower
    // one.
    return std::max(QThread::idealThreadCount(), 1);
}

void TAdditionalOptions::SetSimultaneousConversions(int ACount) {
    // With 8 ideal threads, 0 becomes 1 and 64 becomes 8.
    const int count = std::clamp(ACount, 1, MaxSimultaneousConversions());
    if (count == FSimultaneous)
        return;
    FSimultaneous = count;
    emit SimultaneousConversionsChanged(FSimultaneous);
}

} // namespace vx
