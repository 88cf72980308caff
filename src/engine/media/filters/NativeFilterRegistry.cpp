/*
 * Holds the process-wide table of native filter factories behind a mutex. The table is created on
 * first use with "rotate" already in it, and a name keeps its first factory.
 */
#include <map>
#include <mutex>

#include "media/filters/NativeFilter.h"
#include "media/filters/RotateFilter.h"

namespace vx {

namespace {

struct TRegistry {
    TRegistry() { Filters.emplace("rotate", MakeRotateFilter); }
    std::mutex Lock;
    std::map<std::string, TNativeFilterFactory> Filters;
};

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

} // namespace

void RegisterNativeFilterOnce(const std::string& AName, TNativeFilterFactory AFactory) {
    TRegistry& registry = Registry();
    std::lock_guard lock(registry.Lock);
    // emplace leaves an existing entry in place, which is what keeps the first registration.
    registry.Filters.emplace(AName, std::move(AFactory));
}

TNativeFilterFactory FindNativeFilter(const std::string& AName) {
    TRegistry& registry = Registry();
    std::lock_guard lock(registry.Lock);
    const auto it = registry.Filters.find(AName);
    // Returns a copy of the factory, so the caller can call it after the lock is released.
    return it == registry.Filters.end() ? TNativeFilterFactory() : it->second;
}

} // namespace vx
