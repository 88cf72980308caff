/*
 * Routes engine messages and the media library's log output to one logger's OnLog handler, tagging
 * each line with a job id. Library output enters through LibraryLogCallback. Under LogLock() it
 * reassembles each thread's fragments into whole lines, prefixes context names and collapses
 * consecutive repeats, then delivers the lines through the current logger after the lock is
 * released. A line's job comes from the thread-local t_job set by TLogJobScope, or else from a
 * codec context tag registered by TagLogJob. An application TFFLogger replaces an auto-created one
 * made by GetLogger, and a second application logger throws.
 */
#include "FFLog.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "FFApi.h"
#include "PlatformBridge.h"
#include "TextFormat.h"

namespace vx {
namespace {

// Everything below is guarded by LogLock().
struct TLogItem {
    // Key for the per-thread pending text; items are found by linear search.
    uint32_t ThreadID;
    std::string LogMsg; // the thread's unfinished library line
};

// AutoCreated owns only an auto-created logger; an application logger is referenced by Current but
// not owned.
struct TLibraryLogState {
    std::vector<TLogItem> Items;
    std::string LastLine;
    TLogJobID LastJob = 0; // the job LastLine was logged for
    // Counts identical whole lines suppressed since LastLine was stored.
    int RepeatCount = 0;
    TFFLogger* Current = nullptr;
    std::unique_ptr<TFFLogger> AutoCreated;
    // A context's opaque value is read as a job only if it is in this set.
    std::unordered_set<TLogJobID> TaggedJobs; // the jobs codec contexts were tagged with
};

std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}

TLibraryLogState& State() {
    static TLibraryLogState state;
    return state;
}

// Mirrors the library's level so the callback can filter without taking the lock.
std::atomic<int> g_libraryLevel{AV_LOG_INFO};

std::atomic<TLogJobID> g_lastJob{0};
thread_local TLogJobID t_job = 0;

// The job a library line belongs to when its thread works for none: the tag of the codec
// context it logs for (the library's frame and slice threads log through the codec context
// or a copy of it, which keeps the tag), or of that context's parent. LogLock() held.
TLogJobID TaggedJobOf(void* AContext) {
    // Checks at most two contexts: the one given, then its parent.
    for (int depth = 0; AContext && depth < 2; ++depth) {
        // Every library logging context starts with its AVClass pointer.
        const AVClass* cls = *static_cast<AVClass**>(AContext);
        if (!cls)
            return 0;
        if (cls->class_name && std::strcmp(cls->class_name, "AVCodecContext") == 0) {
            const auto tag = reinterpret_cast<uintptr_t>(static_cast<AVCodecContext*>(AContext)->opaque);
            return State().TaggedJobs.contains(tag) ? tag : 0;
        }
        if (!cls->parent_log_context_offset)
            return 0;
        AContext =
            *reinterpret_cast<void**>(static_cast<uint8_t*>(AContext) + cls->parent_log_context_offset);
    }
    return 0;
}

const char* ItemName(const AVClass* AClass, void* AObject) {
    if (AClass->item_name)
        return AClass->item_name(AObject);
    return AClass->class_name ? AClass->class_name : "NULL";
}

// "[parent @ 0x..] [name @ 0x..]" for a context that starts a new line.
std::string ContextPrefix(void* AContext) {
    const AVClass* cls = *static_cast<AVClass**>(AContext);
    if (!cls)
        return {};
    std::string prefix;
    if (cls->parent_log_context_offset) {
        void* parent =
            *reinterpret_cast<void**>(static_cast<uint8_t*>(AContext) + cls->parent_log_context_offset);
        if (parent && *static_cast<AVClass**>(parent)) {
            const AVClass* parentClass = *static_cast<AVClass**>(parent);
            prefix = FormatText("[%s @ %p] ", ItemName(parentClass, parent), parent);
        }
    }
    prefix += FormatText("[%s @ %p]", ItemName(cls, AContext), AContext);
    return prefix;
}

} // namespace

// Pre-increment makes the first id 1, so 0 keeps meaning no job.
TLogJobID NewLogJobID() {
    return ++g_lastJob;
}

TLogJobID CurrentLogJob() {
    return t_job;
}

// Saving the outer job lets scopes nest: each destructor restores what its constructor replaced.
TLogJobScope::TLogJobScope(TLogJobID AJob) : FOuter(t_job) {
    t_job = AJob;
}

TLogJobScope::~TLogJobScope() {
    t_job = FOuter;
}

void TagLogJob(AVCodecContext* AContext) {
    const TLogJobID job = t_job;
    if (!AContext || !job)
        return;
    {
        std::lock_guard lock(LogLock());
        State().TaggedJobs.insert(job);
    }
    AContext->opaque = reinterpret_cast<void*>(static_cast<uintptr_t>(job));
}

TLogLevel AVLevelToLogLevel(int ALevel) {
    // Integer division maps each band of 8 to one level: AV_LOG_WARNING (24) gives 24/8+1 = 4
    // (llWarning), -8 gives 0 (llQuiet), and 56 clamps to llDebug.
    return static_cast<TLogLevel>(std::clamp(ALevel / 8 + 1, 0, static_cast<int>(llDebug)));
}

int LogLevelToAVLevel(TLogLevel ALevel) {
    // Inverse for exact levels: llInfo (5) gives 5*8-8 = 32.
    return static_cast<int>(ALevel) * 8 - 8;
}

TFFLogger::TFFLogger() : TFFLogger(false) {
    // Declared before the lock so it is destroyed after the lock is released; the destructor takes
    // LogLock(), which is not recursive.
    std::unique_ptr<TFFLogger> replaced; // destroyed after the lock is released
    std::lock_guard lock(LogLock());
    TLibraryLogState& state = State();
    if (state.Current && state.Current->FAutoCreated) {
        replaced = std::move(state.AutoCreated);
        state.Current = nullptr;
    } else if (state.Current) {
        throw std::logic_error("Allow creating only one instance of TFFLogger.");
    }
    state.Current = this;
}

// Registers nothing: the callers hold LogLock() and make it the current logger.
TFFLogger::TFFLogger(bool AAutoCreated)
    : FAutoCreated(AAutoCreated), FLogLevel(AVLevelToLogLevel(g_libraryLevel.load())) {}

// Caller must hold LogLock(); the auto-created logger is made lazily on first need.
TFFLogger& TFFLogger::CurrentLocked() {
    TLibraryLogState& state = State();
    if (!state.Current) {
        state.AutoCreated.reset(new TFFLogger(true));
        state.Current = state.AutoCreated.get();
    }
    return *state.Current;
}

// Clears Current only if it still points here; pending library text is kept.
TFFLogger::~TFFLogger() {
    std::lock_guard lock(LogLock());
    if (State().Current == this)
        State().Current = nullptr;
}

// The reference stays in use after the lock is released.
TFFLogger& GetLogger() {
    std::lock_guard lock(LogLock());
    return TFFLogger::CurrentLocked();
}

// The library level changes only when av_log_set_level is bound; FLogLevel changes regardless.
void TFFLogger::SetLogLevel(TLogLevel AValue) {
    if (AValue == FLogLevel)
        return;
    FLogLevel = AValue;
    if (ff::av_log_set_level) {
        g_libraryLevel = LogLevelToAVLevel(AValue);
        ff::av_log_set_level(g_libraryLevel);
    }
}

void TFFLogger::InstallAVLogCallback() {
    if (!ff::av_log_set_callback || !ff::av_log_set_level)
        throw std::logic_error("InstallAVLogCallback: the library log entry points are not bound.");
    ff::av_log_set_callback(&LibraryLogCallback);
    g_libraryLevel = LogLevelToAVLevel(FLogLevel);
    ff::av_log_set_level(g_libraryLevel);
}

// Names are matched case-insensitively; otherwise the whole string must be a decimal number, e.g.
// "24" gives llWarning while "24x" (2 of 3 characters used) throws.
void TFFLogger::OptLogLevel(const std::string& AArg) {
    static const struct {
        const char* Name;
        int Level;
    } names[] = {{"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC},     {"fatal", AV_LOG_FATAL},
                 {"error", AV_LOG_ERROR},     {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
                 {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}};
    const std::string lower = LowerCase(AArg);
    for (const auto& item : names) {
        if (lower == item.Name) {
            SetLogLevel(AVLevelToLogLevel(item.Level));
            return;
        }
    }
    size_t used = 0;
    int level = 0;
    try {
        level = std::stoi(AArg, &used, 10);
    } catch (const std::exception&) {
        // stoi throws on non-numeric or out-of-range text; resetting used turns that into
        // invalid_argument.
        used = 0;
    }
    if (used == 0 || used != AArg.size())
        throw std::invalid_argument("Invalid loglevel \"" + AArg + "\".");
    SetLogLevel(AVLevelToLogLevel(level));
}

bool TFFLogger::Passes(TLogLevel ALogLevel) const {
    // Verbose messages (the progress lines among them) pass at every level above quiet.
    const TLogLevel level = FLogLevel;
    // At llWarning, llVerbose lines pass but llDebug lines do not.
    return ALogLevel <= level || (ALogLevel == llVerbose && level != llQuiet);
}

void TFFLogger::Log(void* Sender, TLogLevel ALogLevel, const std::string& ALogMsg) {
    // OnLog is checked first so nothing is filtered or delivered without a handler.
    if (OnLog && Passes(ALogLevel))
        Deliver(t_job, Sender, CurrentThreadID(), ALogLevel, ALogMsg);
}

void TFFLogger::LogF(void* Sender, TLogLevel ALogLevel, const char* AFormat, ...) {
    if (!OnLog || !Passes(ALogLevel))
        return;
    va_list args;
    va_start(args, AFormat);
    std::string text = VFormatText(AFormat, args);
    va_end(args);
    Deliver(t_job, Sender, CurrentThreadID(), ALogLevel, text);
}

void TFFLogger::Deliver(TLogJobID AJob, void* Sender, uint32_t AThreadID, TLogLevel ALogLevel,
                        const std::string& ALogMsg) {
    if (!OnLog)
        return;
    auto raise = [&] {
        // Sets t_job on the thread that runs the handler, so CurrentLogJob() there returns the
        // line's job.
        TLogJobScope scope(AJob);
        OnLog(Sender, AThreadID, ALogLevel, ALogMsg);
    };
    if (FTriggerEventInMainThread)
        PlatformBridge().CallInMainThread(raise);
    else
        raise();
}

void DeliverLibraryLine(TFFLogger& ALogger, TLogJobID AJob, uint32_t AThreadID, TLogLevel ALevel,
                        const std::string& ALine) {
    // Library lines carry the logger itself as Sender.
    ALogger.Deliver(AJob, &ALogger, AThreadID, ALevel, ALine);
}

// TaggedJobs and the current logger are left as they are.
void ResetLibraryLogState() {
    std::lock_guard lock(LogLock());
    State().Items.clear();
    State().LastLine.clear();
    State().LastJob = 0;
    State().RepeatCount = 0;
}

void LibraryLogCallback(void* AContext, int ALevel, const char* AFormat, va_list AArgs) {
    // Filters by library level before any locking or formatting.
    if (ALevel > g_libraryLevel.load() || !AFormat)
        return;
    const uint32_t threadID = CurrentThreadID();
    std::vector<std::pair<TLogJobID, std::string>> lines;
    TFFLogger* logger = nullptr;
    TLogJobID job = t_job;
    {
        std::lock_guard lock(LogLock());
        TLibraryLogState& state = State();
        if (!job)
            job = TaggedJobOf(AContext);
        auto item = std::find_if(state.Items.begin(), state.Items.end(),
                                 [&](const TLogItem& i) { return i.ThreadID == threadID; });
        if (item == state.Items.end())
            item = state.Items.insert(state.Items.begin(), TLogItem{threadID, {}});

        std::string text;
        if (AContext && item->LogMsg.empty())
            text = ContextPrefix(AContext);
        // A "%s" with a null argument only flushes.
        bool flushOnly = false;
        if (std::strcmp(AFormat, "%s") == 0) {
            // Peeks through a copy so AArgs is still intact for VFormatText below.
            va_list peek;
            va_copy(peek, AArgs);
            flushOnly = va_arg(peek, const char*) == nullptr;
            va_end(peek);
        }
        if (!flushOnly)
            text += VFormatText(AFormat, AArgs);

        // Only a whole line counts as a repeat: a piece that ends another thread's
        // pending line must never be swallowed because it looks like the last one. Nor
        // does another job's line: each job's log keeps its own.
        if (item->LogMsg.empty() && !text.empty() && text.back() == '\n' && text == state.LastLine &&
            job == state.LastJob) {
            ++state.RepeatCount;
            return;
        }
        // With three identical lines, the first is delivered and the next two raise RepeatCount to
        // 2, so the next different line is preceded by "repeated 2 times". A single repeat is
        // dropped with no notice.
        if (state.RepeatCount > 1)
            lines.emplace_back(state.LastJob,
                               FormatText("    Last message repeated %d times", state.RepeatCount));
        state.RepeatCount = 0;
        state.LastLine = text;
        state.LastJob = job;
        item->LogMsg += text;
        size_t eol;
        // Emits each complete line without its newline; any trailing fragment stays pending for
        // this thread's next call.
        while ((eol = item->LogMsg.find('\n')) != std::string::npos) {
            lines.emplace_back(job, item->LogMsg.substr(0, eol));
            item->LogMsg.erase(0, eol + 1);
        }
        if (!lines.empty())
            logger = &TFFLogger::CurrentLocked();
    }
    const TLogLevel level = AVLevelToLogLevel(ALevel);
    // Delivery runs outside the lock, so a handler may call GetLogger or log again without
    // deadlocking.
    for (const auto& [lineJob, line] : lines)
        DeliverLibraryLine(*logger, lineJob, threadID, level, line);
}

} // namespace vx
