// The job's life: creation, the run on a worker thread, stop, pause and termination.
#include "encode/FFmpeg.h"

#include <chrono>
#include <string>
#include <system_error>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "base/FFLog.h"
#include "base/InterruptCB.h"
#include "base/PlatformBridge.h"
#include "media/FFUtils.h"

namespace vx {

namespace {

// Linux threads share the process's scheduling class; only the nice value of a thread
// can differ. Raising it above normal needs privileges, so a refusal is ignored.
void ApplyThreadPriority(TThreadPriority APriority) {
    // Indexed by TThreadPriority in declaration order, from tpIdle (19) to tpTimeCritical (-15);
    // tpLower gives 5, for example. tpNormal maps to 0, so setpriority is not called for it. The
    // value applies to the calling thread only, and setpriority's result is not checked.
    static constexpr int NiceOf[] = {19, 10, 5, 0, -5, -10, -15};
    const int nice = NiceOf[APriority];
    if (nice != 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

} // namespace

// The thread ID is taken once, at construction, so the destructor removes the same thread's entry
// even if the object is destroyed on another thread.
TInterruptRegistration::TInterruptRegistration(void* ASender, TInterruptProc AProc)
    : FThreadID(CurrentThreadID()), FSender(ASender), FProc(AProc) {
    InterruptDispatcher().Add(FThreadID, FSender, FProc);
}

TInterruptRegistration::~TInterruptRegistration() {
    InterruptDispatcher().Remove(FThreadID, FSender, FProc);
}

// A function-local static: one mutex for every job in the process, created on first use.
std::mutex& PostHookLock() {
    static std::mutex lock;
    return lock;
}

// FLogJob is fixed before the capacity check. A count such as 0 or 513 throws before the job holds
// any file.
TCustomFFmpeg::TCustomFFmpeg(int AMaxFiles)
    : FMaxFiles(AMaxFiles), FLogJob(CurrentLogJob() ? CurrentLogJob() : NewLogJobID()) {
    if (AMaxFiles < 1 || AMaxFiles > MaxFilesLimit)
        throw std::out_of_range("Maximum file count " + std::to_string(AMaxFiles) + " is outside 1.." +
                                std::to_string(MaxFilesLimit));
}

// Stop(true) sets FBroken and waits for the worker to leave. The next block waits for a
// termination thread or StartConvert's early termination. Only after both are threads joined and
// files released.
TCustomFFmpeg::~TCustomFFmpeg() {
    Stop(true);
    {
        // A never-started termination may still be delivering.
        std::unique_lock lock(FStateLock);
        FStateCond.wait(lock, [&] { return !FTerminating; });
    }
    for (std::thread* t : {&FThread, &FTermThread}) {
        if (!t->joinable())
            continue;
        // Joining the current thread would throw std::system_error, so a job destroyed inside its
        // own callback detaches instead.
        if (t->get_id() == std::this_thread::get_id())
            t->detach(); // destroyed from its own callback: the thread only returns from here
        else
            t->join();
    }
    file_cleanup();
}

bool TCustomFFmpeg::StartConvert(bool AUseThread, TThreadPriority APriority) {
    TLogJobScope job(FLogJob);
    const char* missing = nullptr;
    {
        std::lock_guard lock(FStateLock);
        // DoTerminate sets FTerminated, so a second start, a start after StopOrTerminate, or a
        // start during a pending termination is refused.
        if (FConverting || FTerminated || FTerminating)
            return false; // a job runs once
        if (Foutput_files.empty())
            missing = "At least one output file must be specified";
        else if (Finput_files.empty())
            missing = "At least one input file must be specified";
        // FTerminating makes a concurrent destructor or StopOrTerminate wait for this termination
        // instead of starting another. The output check comes first, so a job with neither input
        // nor output reports the missing output.
        if (missing) {
            FTerminating = true;
        } else {
            FConverting = true;
            FOutcome = TRunOutcome();
            FBroken = false;
            FWorkerRunning = AUseThread;
        }
    }
    // This runs outside FStateLock because OnTerminate may call accessors that take it.
    if (missing) {
        try {
            file_cleanup();
        } catch (const std::exception& e) {
            GetLogger().Log(this, llQuiet, e.what());
        }
        RecordFailure(missing);
        DoTerminate();
        std::lock_guard lock(FStateLock);
        FTerminating = false;
        FStateCond.notify_all();
        return false;
    }
    // The run reads this snapshot, so option changes made after this point do not reach it.
    FRun = std::make_unique<const TRunFlags>(FRunFlags);
    // On the caller's thread the call returns false even after a successful run; Outcome() tells
    // how the run ended.
    if (!AUseThread) {
        Run();
        return false;
    }
    std::string refusal;
    {
        // The lock is held while the thread is created, so FThread and FWorkerID are set before
        // the worker's own Stop or its final lock can look at them.
        std::lock_guard lock(FStateLock);
        try {
            FThread = NewWorkerThread([this, APriority] {
                TLogJobScope job(FLogJob);
                ApplyThreadPriority(APriority);
                Run();
                // Notified under the lock: a waiter may destroy the job as soon as it sees this.
                std::lock_guard lock(FStateLock);
                FWorkerRunning = false;
                FStateCond.notify_all();
            });
            FWorkerID = FThread.get_id();
            return true;
        } catch (const std::system_error& e) {
            // Without its worker the run ends here, failed, or whoever waits for the worker
            // to leave would wait for ever.
            FWorkerRunning = false;
            FStateCond.notify_all();
            refusal = ErrorText("Could not start the conversion thread", -e.code().value());
        }
    }
    // The refused thread's run still ends through EndRun, here on the caller's thread: codecs and
    // files are released, then the job is terminated.
    RecordFailure(refusal, llError);
    EndRun();
    return false;
}

std::thread TCustomFFmpeg::NewWorkerThread(std::function<void()> ABody) {
    return std::thread(std::move(ABody));
}

// Any exception from transcode becomes the fatal message. EndRun then runs on every path.
void TCustomFFmpeg::Run() {
    try {
        transcode();
    } catch (const std::exception& e) {
        RecordFailure(e);
    }
    EndRun();
}

// Codecs close before the files are cleaned up. CheckPaused comes before DoTerminate, so
// OnTerminate is not raised while a pause is pending.
void TCustomFFmpeg::EndRun() {
    // Each clean-up step records its own failure so that none skips the others.
    try {
        // Codecs a failed run left open.
        close_open_codecs();
    } catch (const std::exception& e) {
        RecordFailure(e);
    }
    try {
        const std::string closeError = file_cleanup();
        if (!closeError.empty())
            RecordFailure(closeError);
    } catch (const std::exception& e) {
        RecordFailure(e);
    }
    // Termination is an event too: a paused job raises it only once resumed or stopped.
    CheckPaused();
    try {
        DoTerminate();
    } catch (const std::exception& e) {
        RecordFailure(e);
    }
}

// Every message is logged. SetFatal keeps only the first as the fatal message.
void TCustomFFmpeg::RecordFailure(const std::string& AMessage, TLogLevel ALevel) {
    GetLogger().Log(this, ALevel, AMessage);
    SetFatal(AMessage);
}

void TCustomFFmpeg::RecordFailure(const std::exception& AError) {
    // Errors other than FFmpegException are logged at llQuiet.
    const auto* failure = dynamic_cast<const FFmpegException*>(&AError);
    RecordFailure(AError.what(), failure ? failure->Level() : llQuiet);
}

// Both flags change before OnTerminate, so the handler sees Converting() false and Terminated()
// true. The call is made outside the lock because the mutex is not recursive.
void TCustomFFmpeg::DoTerminate() {
    {
        std::lock_guard lock(FStateLock);
        FConverting = false;
        FTerminated = true;
    }
    if (OnTerminate)
        OnTerminate(this);
}

void TCustomFFmpeg::SetFatal(const std::string& AMessage) {
    std::lock_guard lock(FStateLock);
    // The first failure is the cause; later ones are usually its consequences.
    // A note about a damaged input gives way to the failure.
    if (!FOutcome.Failed()) {
        FOutcome.End = TRunEnd::Failed;
        FOutcome.Reason = AMessage;
    }
}

// Only the first note is kept. A later SetFatal still replaces it, because a note leaves the
// outcome not Failed.
void TCustomFFmpeg::SetRunNote(const std::string& AMessage) {
    std::lock_guard lock(FStateLock);
    if (!FOutcome.Failed() && FOutcome.Reason.empty())
        FOutcome.Reason = AMessage;
}

// A Failed outcome is never overwritten; otherwise false records Stopped and true records Done.
void TCustomFFmpeg::SetFinished(bool AValue) {
    std::lock_guard lock(FStateLock);
    if (!FOutcome.Failed())
        FOutcome.End = AValue ? TRunEnd::Done : TRunEnd::Stopped;
}

// Until FLastRead is set, InterruptCheck sees the max value and answers "go on".
void TCustomFFmpeg::StartReadTimeout() {
    InterruptDispatcher().Add(CurrentThreadID(), this, &InterruptCheck);
    FLastRead = SteadyMicroseconds();
}

void TCustomFFmpeg::StopReadTimeout() {
    FLastRead = std::numeric_limits<int64_t>::max();
    InterruptDispatcher().Remove(CurrentThreadID(), this, &InterruptCheck);
}

// The cases are checked in this order: stopped; no clock running (max); abandon now (0, set by
// Stop); inactivity past FReadTimeout. FReadTimeout is in milliseconds, so 10000 allows 10,000,000
// µs.
bool TCustomFFmpeg::InterruptCheck(void* ASender) {
    auto* self = static_cast<TCustomFFmpeg*>(ASender);
    if (self->FBroken)
        return true;
    const int64_t lastRead = self->FLastRead;
    if (lastRead == std::numeric_limits<int64_t>::max())
        return false;
    if (lastRead == 0) {
        GetLogger().Log(self, llInfo, "connecting/reading/writing canceled");
        return true;
    }
    if (self->FReadTimeout > 0 && SteadyMicroseconds() - lastRead > int64_t(self->FReadTimeout) * 1000) {
        GetLogger().Log(self, llInfo, "connecting/reading/writing timeout");
        return true;
    }
    return false;
}

// Clearing FPauseRequested and notifying wakes a worker parked in CheckPaused, which then sees
// FBroken and returns false.
void TCustomFFmpeg::Stop(bool AWaitForStop) {
    bool worker;
    bool self;
    {
        std::lock_guard lock(FStateLock);
        FBroken = true;
        FPauseRequested = false; // a parked worker must be able to end
        worker = FWorkerRunning;
        self = FWorkerID == std::this_thread::get_id();
        FStateCond.notify_all();
    }
    // This branch is also taken when the run is on the owner's thread. FLastRead 0 makes
    // InterruptCheck abandon a blocking open at once.
    if (!worker) {
        // Abandons a blocking open running on the owner's thread.
        FLastRead = 0;
        return;
    }
    // A stop from the worker itself never waits, since it would wait for its own exit.
    if (!AWaitForStop || self)
        return;
    auto workerLeft = [this] {
        std::lock_guard lock(FStateLock);
        return !FWorkerRunning;
    };
    // On the main thread, the wait keeps processing messages while it polls the predicate under
    // the lock.
    if (PlatformBridge().IsMainThread()) {
        WaitProcessingMessages(workerLeft);
    } else {
        std::unique_lock lock(FStateLock);
        FStateCond.wait(lock, [&] { return !FWorkerRunning; });
    }
}

void TCustomFFmpeg::StopOrTerminate(bool AWaitForStop) {
    {
        std::lock_guard lock(FStateLock);
        // Not converting and not terminated means the job never started. FTerminating keeps a
        // second call from starting another termination thread.
        if (!FConverting) {
            if (FTerminated)
                return;
            if (!FTerminating) {
                FTerminating = true;
                FTermThread = std::thread([this] {
                    TLogJobScope job(FLogJob);
                    try {
                        DoTerminate();
                    } catch (const std::exception& e) {
                        GetLogger().Log(this, llQuiet, e.what());
                    }
                    std::lock_guard lock(FStateLock);
                    FTerminating = false;
                    FStateCond.notify_all();
                });
            }
        }
    }
    // FConverting is read again under a fresh lock. A running job is stopped instead of terminated
    // here.
    if (Converting()) {
        Stop(AWaitForStop);
        return;
    }
    if (!AWaitForStop)
        return;
    auto terminated = [this] {
        std::lock_guard lock(FStateLock);
        return !FTerminating;
    };
    if (PlatformBridge().IsMainThread()) {
        WaitProcessingMessages(terminated);
    } else {
        std::unique_lock lock(FStateLock);
        FStateCond.wait(lock, [&] { return !FTerminating; });
    }
}

// Only a worker-thread run can be paused; in a run on the caller's thread the request is ignored.
void TCustomFFmpeg::Pause() {
    std::lock_guard lock(FStateLock);
    if (FWorkerRunning)
        FPauseRequested = true;
}

void TCustomFFmpeg::Resume() {
    std::lock_guard lock(FStateLock);
    FPauseRequested = false;
    FStateCond.notify_all();
}

// Returns false when stopped, whether or not a pause was pending.
bool TCustomFFmpeg::CheckPaused() {
    std::unique_lock lock(FStateLock);
    FStateCond.wait(lock, [&] { return !FPauseRequested || FBroken; });
    return !FBroken;
}

bool TCustomFFmpeg::Converting() const {
    std::lock_guard lock(FStateLock);
    return FConverting;
}

bool TCustomFFmpeg::Terminated() const {
    std::lock_guard lock(FStateLock);
    return FTerminated;
}

// The outcome is copied under FStateLock; durations and output names are added after the lock is
// released. Each output entry carries the run's own durations and Done flag.
TRunOutcome TCustomFFmpeg::Outcome() const {
    TRunOutcome outcome;
    {
        std::lock_guard lock(FStateLock);
        outcome = FOutcome;
    }
    outcome.WrittenDuration = OutputDuration();
    outcome.TotalDuration = TotalOutputDuration();
    for (std::string& name : PublishedOutputs())
        outcome.Outputs.push_back(
            {std::move(name), outcome.WrittenDuration, outcome.TotalDuration, outcome.Done()});
    return outcome;
}

bool TCustomFFmpeg::Finished() const {
    std::lock_guard lock(FStateLock);
    return FOutcome.Done();
}

bool TCustomFFmpeg::FatalException() const {
    std::lock_guard lock(FStateLock);
    return FOutcome.Failed();
}

std::string TCustomFFmpeg::FatalMessage() const {
    std::lock_guard lock(FStateLock);
    return FOutcome.Reason;
}

bool TCustomFFmpeg::Paused() const {
    std::lock_guard lock(FStateLock);
    return FPauseRequested;
}

// FHookChanged tells the run to re-read the hook settings before its next picture.
void TCustomFFmpeg::SetPreviewHook(bool AValue) {
    std::lock_guard lock(PostHookLock());
    FPreviewHook = AValue;
    FHookChanged = true;
}

void TCustomFFmpeg::SetPreviewBitmapHook(bool AValue) {
    std::lock_guard lock(PostHookLock());
    FPreviewBitmapHook = AValue;
    FHookChanged = true;
}

// The input converter is set first. If it throws on an invalid value, the output converter is not
// reached.
void TCustomFFmpeg::SetVideoHookBitsPixel(int AValue) {
    FInputVideoHook.SetBitsPixel(AValue);
    FOutputVideoHook.Converter.SetBitsPixel(AValue);
}

bool TCustomFFmpeg::PreviewHook() const {
    std::lock_guard lock(PostHookLock());
    return FPreviewHook;
}

bool TCustomFFmpeg::PreviewBitmapHook() const {
    std::lock_guard lock(PostHookLock());
    return FPreviewBitmapHook;
}

} // namespace vx
