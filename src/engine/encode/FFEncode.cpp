/*
 * Builds encoding tasks from option records or option text, keeps them in a locked list, runs them
 * one after another on the calling thread or several at a time on worker threads, and routes the
 * tasks' events to the encoder's handlers. ParseOptionText splits "name=value" lines, and the
 * TInputOptions and TOutputOptions records become ext options on a TFFmpeg before and after its
 * files are opened. Run progress is shared state under FTerminateLock: FPendingTasks counts tasks
 * not yet claimed, FCurrentTask is the next list index, FCompleteTasks counts ended tasks, and
 * FRunFinished makes the final event fire once. Termination events in threaded runs, or outside a
 * run, go through TDoTerminateThread so they reach OnTerminate in the order raised. A run is set
 * up by AddTask, AddInputFile and SetOutputFile, then Start; most of these throw while a run is
 * working.
 */
#include "encode/FFEncode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string_view>
#include <thread>

#include "base/Bitmap.h"
#include "base/FFLoad.h"
#include "base/FFLog.h"
#include "base/LocalTime.h"
#include "base/PlatformBridge.h"
#include "base/TextFormat.h"

namespace vx {

namespace {

// Compares case-insensitively by lowering both sides, so "timestart" and "TimeStart" match.
bool SameText(const std::string& A, const char* B) {
    return LowerCase(A) == LowerCase(B);
}

// A whole decimal 64-bit number, else AFallback.
int64_t ReadInt64(const std::string& AText, int64_t AFallback) {
    // strtoll would skip leading blanks, so they are refused here to keep " 5" from reading as 5.
    if (AText.empty() || std::isspace(static_cast<unsigned char>(AText.front())))
        return AFallback;
    // errno is cleared first so that ERANGE seen afterwards can only come from this call.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(AText.c_str(), &end, 10);
    // Trailing text makes the whole value invalid: "12a" gives AFallback, not 12.
    if (*end != '\0' || errno == ERANGE)
        return AFallback;
    return v;
}

// Microseconds as the seconds text that time options take ("-1.500000").
std::string SecondsText(int64_t AMicroseconds) {
    const bool negative = AMicroseconds < 0;
    // Negation is done in unsigned arithmetic so the most negative 64-bit value still converts
    // without overflow.
    const uint64_t us = negative ? uint64_t(0) - uint64_t(AMicroseconds) : uint64_t(AMicroseconds);
    char text[40];
    // Whole seconds, then exactly six digits of microseconds: 90061 gives "0.090061", 2000000
    // gives "2.000000".
    std::snprintf(text, sizeof(text), "%s%llu.%06llu", negative ? "-" : "",
                  (unsigned long long)(us / 1000000), (unsigned long long)(us % 1000000));
    return text;
}

std::string FloatText(float AValue) {
    char text[32];
    // %g keeps at most six significant digits and drops trailing zeros, so 0.7f prints as "0.7".
    std::snprintf(text, sizeof(text), "%g", double(AValue));
    return text;
}

std::string StreamName(const void* AStream, const std::string& APrivateData) {
    // The stream's address in decimal plus the caller's private data, so two streams at different
    // addresses give different names; the result is handed on as an ordinary file name.
    return "stream:" + std::to_string(reinterpret_cast<uintptr_t>(AStream)) + ":" + APrivateData;
}

// The value of an entry of the codec default list ("" when absent).
std::string DefaultValue(const TOptionLines& ADefaults, const std::string& AName) {
    // The first entry with the name wins; later duplicates are never returned.
    for (const auto& [name, value] : ADefaults)
        if (name == AName)
            return value;
    return {};
}

} // namespace

// ---- Option text ----

TOptionLines ParseOptionText(const std::string& AText) {
    // Bytes up to and including the space are trimmed from both ends before anything else, so
    // leading blank lines never produce empty entries.
    size_t first = 0;
    size_t last = AText.size();
    while (first < last && static_cast<unsigned char>(AText[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(AText[last - 1]) <= ' ')
        --last;
    std::string text;
    text.reserve(last - first);
    for (size_t i = first; i < last; ++i) {
        // A lone CR and a CR LF pair each become one newline, so Windows and old Mac line endings
        // split the same way.
        if (AText[i] == '\r') {
            if (i + 1 < last && AText[i + 1] == '\n')
                ++i;
            text += '\n';
        } else if (AText.compare(i, 6, "<CRLF>") == 0 && i + 6 <= last) {
            // The literal marker "<CRLF>" also ends a line, letting one-line text carry several
            // options; i skips the remaining five marker characters.
            text += '\n';
            i += 5;
        } else {
            text += AText[i];
        }
    }
    TOptionLines lines;
    // Empty or all-blank text gives no lines at all rather than one empty entry.
    if (text.empty())
        return lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        const std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only the first '=' splits, so "metadata=title=x" gives name "metadata" and value
        // "title=x"; a line without '=' becomes a name with an empty value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            lines.emplace_back(line, std::string());
        else
            lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// ---- TFFmpeg ----

TFFmpeg::TFFmpeg(int AMaxFiles, TCustomEncoder* AParent)
    : TCustomFFmpeg(AMaxFiles), FParent(AParent), FInputOptions(AMaxFiles), FOutputOptions(AMaxFiles) {}

// Returns null both for an index outside 0..MaxFiles()-1 and for a slot that was never filled.
const TInputOptions* TFFmpeg::InputOptions(int AIndex) const {
    return AIndex >= 0 && AIndex < MaxFiles() ? FInputOptions[AIndex].get() : nullptr;
}

const TOutputOptions* TFFmpeg::OutputOptions(int AIndex) const {
    return AIndex >= 0 && AIndex < MaxFiles() ? FOutputOptions[AIndex].get() : nullptr;
}

// Creates the record on first use; at() throws std::out_of_range for a bad index instead of
// returning null.
TInputOptions& TFFmpeg::InputOptionsSlot(int AIndex) {
    auto& slot = FInputOptions.at(AIndex);
    if (!slot)
        slot = std::make_unique<TInputOptions>();
    return *slot;
}

TOutputOptions& TFFmpeg::OutputOptionsSlot(int AIndex) {
    auto& slot = FOutputOptions.at(AIndex);
    if (!slot)
        slot = std::make_unique<TOutputOptions>();
    return *slot;
}

// A slot never filled is left null rather than allocated just to be reset.
void TFFmpeg::ResetInputOptions(int AIndex) {
    if (AIndex >= 0 && AIndex < MaxFiles() && FInputOptions[AIndex])
        FInputOptions[AIndex]->Reset();
}

void TFFmpeg::ResetOutputOptions(int AIndex) {
    if (AIndex >= 0 && AIndex < MaxFiles() && FOutputOptions[AIndex])
        FOutputOptions[AIndex]->Reset();
}

// ---- TFFmpegList ----

void TFFmpegList::CheckIndex(int AIndex) const {
    // Callers hold FLock, so the size checked here is the one the following access uses.
    if (AIndex < 0 || AIndex >= static_cast<int>(FItems.size()))
        throw std::out_of_range("List index out of bounds (" + std::to_string(AIndex) + ")");
}

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> ATask) {
    std::lock_guard lock(FLock);
    FItems.push_back(std::move(ATask));
    // The new task's index is the last position, valid until Delete or Clear shifts or empties the
    // list.
    return static_cast<int>(FItems.size()) - 1;
}

void TFFmpegList::Clear() {
    // The tasks are moved out under the lock and destroyed after it is released, because a task's
    // worker can still call back into IndexOf, which takes FLock.
    std::vector<std::unique_ptr<TFFmpeg>> gone;
    {
        std::lock_guard lock(FLock);
        gone.swap(FItems);
    }
    gone.clear(); // each task stops and waits for its worker
}

void TFFmpegList::Delete(int AIndex) {
    // As in Clear, the task is destroyed when gone leaves scope, after the lock block has ended.
    std::unique_ptr<TFFmpeg> gone;
    {
        std::lock_guard lock(FLock);
        CheckIndex(AIndex);
        gone = std::move(FItems[AIndex]);
        FItems.erase(FItems.begin() + AIndex);
    }
}

void TFFmpegList::Exchange(int AIndex1, int AIndex2) {
    std::lock_guard lock(FLock);
    CheckIndex(AIndex1);
    CheckIndex(AIndex2);
    // Only the owning pointers move, so a reference earlier returned by Item still names the same
    // task object.
    std::swap(FItems[AIndex1], FItems[AIndex2]);
}

TFFmpeg& TFFmpegList::Item(int AIndex) const {
    std::lock_guard lock(FLock);
    CheckIndex(AIndex);
    // The reference is to the list-owned task; it remains usable only while that task stays in the
    // list.
    return *FItems[AIndex];
}

// Gives -1 for a task not in the list, for example one already removed.
int TFFmpegList::IndexOf(const TCustomFFmpeg* ATask) const {
    std::lock_guard lock(FLock);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == ATask)
            return static_cast<int>(i);
    return -1;
}

int TFFmpegList::Count() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FItems.size());
}

// Raw pointers are copied under the lock so the *All methods below call into tasks without holding
// FLock.
std::vector<TFFmpeg*> TFFmpegList::Snapshot() const {
    std::lock_guard lock(FLock);
    std::vector<TFFmpeg*> tasks;
    for (const auto& t : FItems)
        tasks.push_back(t.get());
    return tasks;
}

void TFFmpegList::PauseAll() {
    for (TFFmpeg* t : Snapshot())
        t->Pause();
}

void TFFmpegList::ResumeAll() {
    for (TFFmpeg* t : Snapshot())
        t->Resume();
}

void TFFmpegList::StopAll(bool AWaitForStop) {
    for (TFFmpeg* t : Snapshot())
        t->StopOrTerminate(AWaitForStop);
}

void TFFmpegList::SetPreviewAll(bool AValue) {
    for (TFFmpeg* t : Snapshot())
        t->SetPreviewHook(AValue);
}

void TFFmpegList::SetPreviewBitmapAll(bool AValue) {
    for (TFFmpeg* t : Snapshot())
        t->SetPreviewBitmapHook(AValue);
}

// ---- Termination delivery ----

// Delivers the encoder's termination events from a thread of its own, strictly in the
// order they were raised, so the final event (-1) always comes after every task's event.
// A delivery to the main thread blocks this thread until the handler has run.
class TCustomEncoder::TDoTerminateThread {
public:
    // FThread is declared last, so the queue, lock and flags are constructed before Execute starts
    // using them.
    explicit TDoTerminateThread(TCustomEncoder* AOwner) : FOwner(AOwner), FThread([this] { Execute(); }) {}

    // Pending deliveries are dropped; waits for the thread, keeping main-thread calls
    // flowing when called on the main thread.
    ~TDoTerminateThread() {
        {
            // Raising the generation makes an item already taken by Execute fail its Current
            // check, not just the ones still queued.
            std::lock_guard lock(FLock);
            ++FGeneration;
            FQuit = true;
        }
        FCond.notify_all();
        // The delivery thread may be blocked handing a handler to the main thread, so on the main
        // thread the wait has to keep processing messages until Execute has returned, or join
        // would never finish.
        if (PlatformBridge().IsMainThread())
            WaitProcessingMessages([this] { return FExited.load(); });
        FThread.join();
    }

    void Queue(const TTerminateInfo& AInfo, TTerminateEvent AHandler, bool AInMainThread) {
        {
            std::lock_guard lock(FLock);
            // Each item records the generation it was raised in and the raiser's log job, so
            // Discard can cancel it and the handler logs under that job.
            FQueue.push_back({AInfo, std::move(AHandler), AInMainThread, FGeneration, CurrentLogJob()});
        }
        FCond.notify_all();
    }

    // Deliveries queued so far will not reach their handler.
    void Discard() {
        std::lock_guard lock(FLock);
        // Items still in the queue are dropped, and the generation bump also cancels an item
        // Execute has already popped but not yet called.
        ++FGeneration;
        FQueue.clear();
    }

    bool Idle() const {
        std::lock_guard lock(FLock);
        // Busy covers an item popped but still being delivered, so an empty queue alone does not
        // mean idle.
        return FQueue.empty() && !FBusy;
    }

private:
    struct TItem {
        TTerminateInfo Info;
        TTerminateEvent Handler;
        bool InMainThread;
        uint64_t Generation;
        TLogJobID Job; // the log job of the thread that raised the event
    };

    // True only if no Discard or destruction has happened since the item was queued.
    bool Current(const TItem& AItem) const {
        std::lock_guard lock(FLock);
        return AItem.Generation == FGeneration;
    }

    void Execute() {
        for (;;) {
            TItem item;
            {
                std::unique_lock lock(FLock);
                FCond.wait(lock, [&] { return FQuit || !FQueue.empty(); });
                // Quit wins over pending items: whatever is still queued is dropped, not
                // delivered.
                if (FQuit) {
                    FQueue.clear();
                    break;
                }
                item = std::move(FQueue.front());
                FQueue.pop_front();
                // Set under the same lock as the pop so Idle never sees an empty queue without
                // seeing the busy flag.
                FBusy = true;
            }
            // The scope makes log output from the handler belong to the job that raised the
            // termination.
            TLogJobScope job(item.Job);
            auto call = [&] {
                // Checked where the handler runs: ClearTasks on the main thread and this
                // check cannot interleave there.
                if (!Current(item))
                    return;
                // On the main thread the owner's handler is read as it runs, so an owner that
                // cleared it (one being destroyed) gets nothing that was queued before.
                const TTerminateEvent& handler = item.InMainThread ? FOwner->OnTerminate : item.Handler;
                if (handler)
                    handler(FOwner, item.Info);
            };
            try {
                if (item.InMainThread)
                    PlatformBridge().CallInMainThread([&] {
                        // FMainHandlerDepth tells Stop that a main-thread handler of this encoder
                        // is running; it is lowered on both the normal and the exceptional path so
                        // it never stays raised.
                        ++FOwner->FMainHandlerDepth;
                        try {
                            call();
                        } catch (...) {
                            --FOwner->FMainHandlerDepth;
                            throw;
                        }
                        --FOwner->FMainHandlerDepth;
                    });
                else
                    call();
            } catch (const std::exception& e) {
                // A std::exception from a handler is logged and the loop goes on with the next
                // item; the busy flag is still cleared below.
                GetLogger().LogF(FOwner, llError, "Error occurs Terminate event: %s", e.what());
            }
            {
                std::lock_guard lock(FLock);
                FBusy = false;
            }
            FCond.notify_all();
        }
        FExited = true;
    }

    // The encoder whose handlers receive the events; it owns this object through FTerminateThread.
    TCustomEncoder* FOwner;
    mutable std::mutex FLock;
    std::condition_variable FCond;
    // Items wait here in raise order; Execute takes them from the front.
    std::deque<TItem> FQueue; // FLock
    // True from the pop of an item until its handler has returned.
    bool FBusy = false;       // FLock
    bool FQuit = false;       // FLock
    // Raised by Discard and the destructor; an item whose recorded generation differs is skipped.
    uint64_t FGeneration = 0; // FLock
    // Atomic because the destructor polls it from another thread without taking FLock.
    std::atomic<bool> FExited{false};
    std::thread FThread;
};

// ---- TCustomEncoder ----

TCustomEncoder::TCustomEncoder() = default;

TCustomEncoder::~TCustomEncoder() {
    // No event may reach a half-destroyed owner. The routers check the flag; the handlers
    // themselves are cleared once no worker can read them any more.
    FDestroying = true;
    // Queued terminations are cancelled before the tasks are stopped, so none reaches a handler
    // while the encoder is being torn down.
    if (FTerminateThread)
        FTerminateThread->Discard();
    // With nothing pending, a task that terminates during Clear claims no successor.
    FPendingTasks = 0;
    FFFmpegList.Clear();
    // Joined only after the task list is cleared, because a stopping task can still queue a
    // termination.
    FTerminateThread.reset();
    OnAudioHook = nullptr;
    OnBeforeFindStreamInfo = nullptr;
    OnVideoInputHook = nullptr;
    OnVideoOutputHook = nullptr;
    OnPreviewBitmap = nullptr;
    OnProgress = nullptr;
    OnTerminate = nullptr;
    OnFrameInputHook = nullptr;
    OnFrameOutputHook = nullptr;
}

bool TCustomEncoder::AVLibLoaded() const {
    // Asks the shared loader about exactly the set of libraries this encoder needs.
    return FFLoader().Loaded(EncoderLibraries);
}

bool TCustomEncoder::LoadAVLib(const std::string& APath) {
    // The path is set before loading, so it applies to this load attempt.
    FFLoader().SetLibraryPath(APath);
    const bool ok = FFLoader().Load(EncoderLibraries);
    // Only a failed load copies the loader's message; after a success FLastErrMsg keeps its
    // earlier text.
    if (!ok)
        FLastErrMsg = FFLoader().LastErrMsg();
    return ok;
}

void TCustomEncoder::UnloadAVLib() {
    FFLoader().Unload(EncoderLibraries);
}

void TCustomEncoder::CheckNotWorking(const char* AName) const {
    // The message is built from the operation name, for example "Cannot AddTask while working."
    if (FWorking)
        throw std::logic_error(std::string("Cannot ") + AName + " while working.");
}

void TCustomEncoder::CheckLibraries() const {
    // A task object sets its option defaults through the libraries.
    static const std::pair<TLibrary, const char*> Needed[] = {{avCodec, "LibAVCodec not loaded."},
                                                              {avFormat, "LibAVFormat not loaded."},
                                                              {avUtil, "LibAVUtil not loaded."},
                                                              {swScale, "LibSwScale not loaded."}};
    // Libraries are checked in table order, so when several are missing the first one's message is
    // thrown.
    for (const auto& [lib, message] : Needed)
        if (!FFLoader().Loaded(lib))
            throw std::logic_error(message);
}

std::unique_ptr<TFFmpeg> TCustomEncoder::CreateTask(int AMaxFiles) {
    // The task is given this encoder as parent and room for AMaxFiles inputs and as many outputs.
    return std::make_unique<TFFmpeg>(AMaxFiles, this);
}

void TCustomEncoder::SetPreview(bool AValue) {
    // Applied to existing tasks and also stored, so AddTask gives later tasks the same setting.
    FFFmpegList.SetPreviewAll(AValue);
    FPreview = AValue;
}

void TCustomEncoder::SetPreviewBitmap(bool AValue) {
    FFFmpegList.SetPreviewBitmapAll(AValue);
    FPreviewBitmap = AValue;
}

// ---- Building ----

void TCustomEncoder::ApplyExtOptions(TFFmpeg& ATask, const std::string& AExtOptions, bool AInput) {
    // Names are lowercased once, so "VCodec" and "vcodec" are treated alike both in the checks and
    // when set.
    for (const auto& [name, value] : ParseOptionText(AExtOptions)) {
        const std::string lname = LowerCase(name);
        // Extra streams and filter chains are applied around the output's creation.
        if (lname == "newvideo" || lname == "newaudio" || lname == "newsubtitle" || lname == "newdata" ||
            lname == "vfilters" || lname == "vf")
            continue;
        // For an output these come from the codec default list, which takes no empty value:
        // an empty codec goes on to be refused.
        if (!AInput && !value.empty() &&
            (lname == "acodec" || lname == "vcodec" || lname == "scodec" || lname == "dcodec" ||
             lname == "s"))
            continue;
        // Example: "VCodec=libx264" on an input is set as "vcodec"; on an output it is skipped
        // here, because ApplyOutputRecord already set it from its default list.
        ATask.SetExtOption(lname, value);
    }
}

void TCustomEncoder::OpenInput(TFFmpeg& ATask, int AIndex, const TPathFileName& AFileName,
                               PInputOptions AOptions) {
    // With a record, its FileName is filled in from AFileName when empty, which also changes the
    // caller's record.
    if (AOptions) {
        if (AOptions->FileName.empty())
            AOptions->FileName = AFileName;
        // The record is copied into the slot of this input index, so the task keeps it after the
        // caller's copy is gone.
        ATask.InputOptionsSlot(AIndex) = *AOptions;
        ApplyExtOptions(ATask, AOptions->ExtOptions, true);
        if (!AOptions->ForceFormat.empty())
            ATask.SetExtOption("f", AOptions->ForceFormat);
        // TimeStart is in microseconds; 1500000 becomes "ss" with "1.500000".
        if (AOptions->TimeStart != NoPTSValue)
            ATask.SetExtOption("ss", SecondsText(AOptions->TimeStart));
        if (AOptions->ProgramID >= 0)
            ATask.SetExtOption("programid", std::to_string(AOptions->ProgramID));
    } else {
        // Without a record a slot left from an earlier use of this index is reset rather than
        // reused.
        ATask.ResetInputOptions(AIndex);
    }
    // The read timeout is applied before the file is opened, so it covers the open as well.
    ATask.SetReadTimeout(FReadTimeout);
    ATask.open_input_file(AFileName);
}

void TCustomEncoder::InstallRunCallbacks(TFFmpeg& ATask) {
    // Progress and termination are routed through the encoder's Handle methods, which add the task
    // index and the main-thread delivery.
    ATask.OnProgress = [this](TCustomFFmpeg* s, int32_t fi, int32_t fn, int32_t fps, float q, float br,
                              int64_t size, int64_t cur,
                              int64_t total) { HandleProgress(s, fi, fn, fps, q, br, size, cur, total); };
    ATask.OnTerminate = [this](TCustomFFmpeg* s) { HandleTerminate(s); };
}

int TCustomEncoder::AddTask(const TPathFileName& AFileName, PInputOptions AOptions) {
    // Checked before any task object exists, so a refused call allocates nothing.
    CheckNotWorking("AddTask");
    CheckLibraries();
    // A maximum file count outside 1..512 is the caller's error: it is not caught here.
    std::unique_ptr<TFFmpeg> task = CreateTask(FCustomMaxFiles);
    task->SetHaltOnInvalidOption(FHaltOnInvalidOption);
    try {
        task->SetVerbose(FVerbose);
        task->SetPreviewHook(FPreview);
        task->SetPreviewBitmapHook(FPreviewBitmap);
        // Set before the input is opened, because the open itself can raise this event.
        task->OnBeforeFindStreamInfo = [this](TCustomFFmpeg* s, AVFormatContext* c) {
            HandleBeforeFindStreamInfo(s, c);
        };
        task->OnPreviewBitmap = [this](TCustomFFmpeg* s, TBitmap* b, int32_t fn, int64_t pts) {
            HandlePreviewBitmap(s, b, fn, pts);
        };
        OpenInput(*task, 0, AFileName, AOptions);
    } catch (const std::exception& e) {
        // Failure is reported as -1 with the message kept in FLastErrMsg rather than thrown.
        FLastErrMsg = e.what();
        return -1;
    }
    // The run callbacks are installed only on a task that opened its input and is about to join
    // the list.
    InstallRunCallbacks(*task);
    // The returned index is the task's position, used by AddInputFile and SetOutputFile.
    return FFFmpegList.Add(std::move(task));
}

int TCustomEncoder::AddTask(const TPathFileName& AFileName, const std::string& AExtOptions) {
    TInputOptions options;
    // TimeStart is matched without regard to case and taken as whole microseconds; every other
    // line is passed on as ext option text. Example: "TimeStart=2000000<CRLF>vcodec=h264" gives
    // TimeStart 2000000 and ExtOptions "vcodec=h264\n".
    for (const auto& [name, value] : ParseOptionText(AExtOptions)) {
        if (SameText(name, "TimeStart"))
            options.TimeStart = ReadInt64(value, NoPTSValue);
        else
            options.ExtOptions += name + "=" + value + "\n";
    }
    return AddTask(AFileName, &options);
}

int TCustomEncoder::AddTask(const void* AStream, const std::string& APrivateData, PInputOptions AOptions) {
    // The stream is opened by the name StreamName builds, through the ordinary file path.
    return AddTask(UTF8ToFileName(StreamName(AStream, APrivateData)), AOptions);
}

bool TCustomEncoder::AddInputFile(int ATaskIndex, const TPathFileName& AFileName, PInputOptions AOptions) {
    CheckNotWorking("AddInputFile");
    // Item throws std::out_of_range for a bad task index, and this call is outside the try, so
    // that exception reaches the caller.
    TFFmpeg& task = FFFmpegList.Item(ATaskIndex);
    if (task.nb_input_files() >= task.MaxFiles()) {
        FLastErrMsg = "max input files " + std::to_string(task.MaxFiles()) + " reached";
        return false;
    }
    // New inputs fill the next free index, so the index equals the number of inputs already
    // opened.
    const int index = task.nb_input_files();
    try {
        task.SetHaltOnInvalidOption(FHaltOnInvalidOption);
        OpenInput(task, index, AFileName, AOptions);
        return true;
    } catch (const std::exception& e) {
        // A failed open leaves the slot reset so the next attempt at this index starts clean.
        task.ResetInputOptions(index);
        FLastErrMsg = e.what();
        return false;
    }
}

bool TCustomEncoder::AddInputFile(int ATaskIndex, const TPathFileName& AFileName,
                                  const std::string& AExtOptions) {
    TInputOptions options;
    // Same split as the text form of AddTask: only TimeStart is taken out, the rest becomes
    // ExtOptions.
    for (const auto& [name, value] : ParseOptionText(AExtOptions)) {
        if (SameText(name, "TimeStart"))
            options.TimeStart = ReadInt64(value, NoPTSValue);
        else
            options.ExtOptions += name + "=" + value + "\n";
    }
    return AddInputFile(ATaskIndex, AFileName, &options);
}

void TCustomEncoder::ApplyOutputRecord(TFFmpeg& ATask, TOutputOptions& O, TOptionLines& ADefaults) {
    // The codec default list: the record's choices, then the text's codec-like lines in
    // text order; the first non-empty value of a name becomes its default.
    ADefaults = {{"def_acodec", O.AudioCodec}, {"def_vcodec", O.VideoCodec}, {"def_scodec", O.SubtitleCodec},
                 {"def_dcodec", O.DataCodec},  {"def_fpre", O.FilePreset},   {"def_s", O.FrameSize},
                 {"def_vf", O.VideoFilters}};
    // Only non-empty codec-like lines enter the list; each one is also appended as its own entry
    // so AddExtraStreams can take it for a new stream.
    for (const auto& [name, value] : ParseOptionText(O.ExtOptions)) {
        std::string lname = LowerCase(name);
        if (value.empty() || !(lname == "acodec" || lname == "vcodec" || lname == "scodec" ||
                               lname == "dcodec" || lname == "s" || lname == "vfilters" || lname == "vf"))
            continue;
        // "vfilters" is stored as "vf" so both spellings feed the same default.
        if (lname == "vfilters")
            lname = "vf";
        for (auto& [defName, defValue] : ADefaults)
            if (defName == "def_" + lname && defValue.empty())
                defValue = value;
        ADefaults.emplace_back(lname, value);
    }

    if (O.TargetType != ttIgnore) {
        // A kind other than VCD or SVCD selects dvd, and a norm neither PAL nor NTSC becomes
        // "auto", with NormDefault choosing between pal and ntsc.
        const char* kind = O.TargetType == ttVCD ? "vcd" : O.TargetType == ttSVCD ? "svcd" : "dvd";
        const char* norm = O.NormType == ntPAL ? "pal" : O.NormType == ntNTSC ? "ntsc" : "auto";
        ATask.apply_target(kind, norm, O.NormDefault == ntPAL ? "pal" : "ntsc");
    }

    // Codecs and file preset are set before the text lines and the record's fields.
    for (const char* name : {"acodec", "vcodec", "scodec", "dcodec", "fpre"}) {
        const std::string value = DefaultValue(ADefaults, std::string("def_") + name);
        if (!value.empty())
            ATask.SetExtOption(name, value);
    }

    ApplyExtOptions(ATask, O.ExtOptions, false);

    // Options after this point come from record fields; "alang", "async", "vsync", "vlang",
    // "slang" and "isync" are set even when the field is empty or zero.
    auto set = [&](const char* AName, const std::string& AValue) { ATask.SetExtOption(AName, AValue); };
    const bool noTarget = O.TargetType == ttIgnore;
    if (O.KeepExisting)
        set("keep_existing", "1");
    if (O.DiscardStopped)
        set("discard_stopped", "1");
    if (!O.ForceFormat.empty())
        set("f", O.ForceFormat);
    if (O.PacketSize > 0)
        set("packetsize", std::to_string(O.PacketSize));
    if (O.MuxRate > 0)
        set("muxrate", std::to_string(O.MuxRate));
    if (O.MuxDelay > 0)
        set("muxdelay", FloatText(O.MuxDelay));
    if (O.MuxPreload > 0)
        set("muxpreload", FloatText(O.MuxPreload));
    if (O.DisableAudio)
        set("an", "1");
    if (O.AudioVolume >= 0)
        set("vol", std::to_string(O.AudioVolume));
    if (O.AudioChannels > 0)
        set("ac", std::to_string(O.AudioChannels));
    if (O.AudioSampleRate > 0)
        set("ar", std::to_string(O.AudioSampleRate));
    // A disc target fixes its own bit rates.
    if (O.AudioBitrate > 0 && noTarget)
        set("ab", std::to_string(O.AudioBitrate));
    if (O.AudioBitRateTolerance > 0)
        set("abt", std::to_string(O.AudioBitRateTolerance));
    set("alang", O.AudioLanguage);
    set("async", std::to_string(O.AudioSyncMethod));
    if (!O.AudioTag.empty())
        set("atag", O.AudioTag);
    if (O.DisableVideo)
        set("vn", "1");
    if (!O.FrameRate.empty())
        set("r", O.FrameRate);
    if (!O.FrameAspectRatio.empty())
        set("aspect", O.FrameAspectRatio);
    if (O.GroupPictureSize > 0)
        set("g", std::to_string(O.GroupPictureSize));
    if (O.VideoBitrate > 0 && noTarget)
        set("vb", std::to_string(O.VideoBitrate));
    if (O.VideoMaxRate > 0)
        set("maxrate", std::to_string(O.VideoMaxRate));
    if (O.VideoMinRate > 0)
        set("minrate", std::to_string(O.VideoMinRate));
    if (O.VideoBitRateTolerance > 0)
        set("bt", std::to_string(O.VideoBitRateTolerance));
    if (O.VideoBufSize > 0)
        set("bufsize", std::to_string(O.VideoBufSize));
    set("vsync", std::to_string(O.VideoSyncMethod));
    if (!O.VideoTag.empty())
        set("vtag", O.VideoTag);
    set("vlang", O.VideoLanguage);
    if (O.DisableSubtitle)
        set("sn", "1");
    set("slang", O.SubtitleLanguage);
    set("isync", O.InputSync ? "1" : "0");
    if (O.CopyTimestamp)
        set("copyts", "1");
    if (O.TimeStart != NoPTSValue)
        set("ss", SecondsText(O.TimeStart));
    if (O.TimeLength != NoPTSValue)
        set("t", SecondsText(O.TimeLength)); // also the duration that progress measures against
    // Seconds since 1970, the container's creation time: set as the number it is (the
    // "timestamp" option reads a date text, which a count of seconds is not).
    if (O.Info.TimeStamp >= 0)
        ATask.Frecording_timestamp =
            O.Info.TimeStamp == 0 ? int64_t(std::time(nullptr)) : LocalDateTimeToUnix(O.Info.TimeStamp);
    // Year and track are only passed when positive, each as a "key=value" text of the metadata
    // option.
    if (O.Info.Year > 0)
        set("metadata", "year=" + std::to_string(O.Info.Year));
    if (O.Info.Track > 0)
        set("metadata", "track=" + std::to_string(O.Info.Track));
    const std::pair<const char*, const std::string*> texts[] = {
        {"title", &O.Info.Title},     {"author", &O.Info.Author}, {"copyright", &O.Info.Copyright},
        {"comment", &O.Info.Comment}, {"album", &O.Info.Album},   {"genre", &O.Info.Genre}};
    // Only non-empty info texts are passed, each as "key=value" with the keys listed here.
    for (const auto& [key, value] : texts)
        if (!value->empty())
            set("metadata", std::string(key) + "=" + *value);

    // Frame size and video filters are set last, after the record's fields and the text's lines.
    for (const char* name : {"s", "vf"}) {
        const std::string value = DefaultValue(ADefaults, std::string("def_") + name);
        if (!value.empty())
            set(name, value);
    }

    // A hook is routed only when the record asks for it; a task without the flag never calls the
    // encoder's handler.
    if (O.AudioHook)
        ATask.OnAudioHook = [this](TCustomFFmpeg* s, int64_t pts, void* samples, int32_t size, int32_t rate,
                                   int32_t channels, int32_t fmt) {
            HandleAudioHook(s, pts, samples, size, rate, channels, fmt);
        };
    // The bits per pixel is passed whether or not a video hook is installed.
    ATask.SetVideoHookBitsPixel(O.VideoHookBitsPixel);
    if (O.VideoInputHook)
        ATask.OnVideoInputHook = [this](TCustomFFmpeg* s, TBitmap* b, int32_t fn, int64_t pts, bool& u,
                                        bool& st) { HandleInputVideoHook(s, b, fn, pts, u, st); };
    if (O.VideoOutputHook)
        ATask.OnVideoOutputHook = [this](TCustomFFmpeg* s, TBitmap* b, int32_t fn, int64_t pts, bool& u,
                                         bool& st) { HandleOutputVideoHook(s, b, fn, pts, u, st); };
    if (O.FrameInputHook)
        ATask.OnFrameInputHook = [this](TCustomFFmpeg* s, TPicture* p, int32_t pf, int32_t fn, int32_t w,
                                        int32_t h,
                                        int64_t pts) { HandleInputFrameHook(s, p, pf, fn, w, h, pts); };
    if (O.FrameOutputHook)
        ATask.OnFrameOutputHook = [this](TCustomFFmpeg* s, TPicture* p, int32_t pf, int32_t fn, int32_t w,
                                         int32_t h,
                                         int64_t pts) { HandleOutputFrameHook(s, p, pf, fn, w, h, pts); };
}

void TCustomEncoder::AddExtraStreams(TFFmpeg& ATask, const TOutputOptions& AOptions,
                                     TOptionLines& ADefaults) {
    // Each setting of a new stream takes the earliest unused entry of its name, else the
    // name's default.
    auto take = [&](const std::string& AName) {
        // The first matching entry is removed, so the next stream asking for the same name gets
        // the next entry.
        for (auto it = ADefaults.begin(); it != ADefaults.end(); ++it)
            if (it->first == AName) {
                std::string value = it->second;
                ADefaults.erase(it);
                return value;
            }
        // With no entry left, the name's default is returned but not removed, so every later
        // stream gets it too.
        return DefaultValue(ADefaults, "def_" + AName);
    };
    // Runs after the output is opened, and lines keep their text order, so new streams are added
    // in the order they are written.
    for (const auto& [name, value] : ParseOptionText(AOptions.ExtOptions)) {
        const std::string lname = LowerCase(name);
        std::vector<const char*> settings;
        if (lname == "newaudio")
            settings = {"acodec"};
        else if (lname == "newvideo")
            settings = {"vcodec", "s", "vf"};
        else if (lname == "newsubtitle")
            settings = {"scodec"};
        else if (lname == "newdata")
            settings = {"dcodec"};
        else
            continue;
        for (const char* setting : settings) {
            const std::string choice = take(setting);
            // Without a codec of its own the new stream takes the kind's default encoder (an
            // empty codec option is refused).
            if (choice.empty() && std::string_view(setting).ends_with("codec"))
                continue;
            ATask.SetExtOption(setting, choice);
        }
        // The new-stream option itself is set after its codec and settings, with the line's own
        // value.
        ATask.SetExtOption(lname, value);
    }
}

TPathFileName TCustomEncoder::OutputFileNameUsed(int ATaskIndex, int AOutputIndex) const {
    // Item throws for a bad task index; a bad output index instead gives an empty name.
    const std::vector<std::string> names = FFFmpegList.Item(ATaskIndex).PublishedOutputs();
    if (AOutputIndex < 0 || AOutputIndex >= static_cast<int>(names.size()))
        return {};
    return UTF8ToFileName(names[AOutputIndex]);
}

bool TCustomEncoder::SetOutputFile(int ATaskIndex, const TPathFileName& AFileName, POutputOptions AOptions) {
    CheckNotWorking("SetOutputFile");
    TFFmpeg& task = FFFmpegList.Item(ATaskIndex);
    if (task.nb_output_files() >= task.MaxFiles()) {
        FLastErrMsg = "max output files " + std::to_string(task.MaxFiles()) + " reached";
        return false;
    }
    task.SetHaltOnInvalidOption(FHaltOnInvalidOption);
    // Outputs fill the next free index, as inputs do in AddInputFile.
    const int index = task.nb_output_files();
    try {
        // Join comes only from a record, so a call without options never joins.
        bool join = false;
        TOptionLines defaults;
        if (!AOptions) {
            task.ResetOutputOptions(index);
        } else {
            if (AOptions->FileName.empty())
                AOptions->FileName = AFileName;
            // The record is copied into the task before the options are applied, and its FileName
            // is filled in from AFileName when empty.
            task.OutputOptionsSlot(index) = *AOptions;
            // defaults is filled here and used again after the open, so the extra streams see what
            // the main stream did not consume.
            ApplyOutputRecord(task, *AOptions, defaults);
            join = AOptions->Join;
        }
        task.SetReadTimeout(FReadTimeout);
        // A negative result means the open failed; the message comes from the task, not from an
        // exception.
        if (task.open_output_file(AFileName, join) < 0) {
            FLastErrMsg = task.LastErrMsg();
            task.ResetOutputOptions(index);
            return false;
        }
        if (AOptions) {
            AddExtraStreams(task, *AOptions, defaults);
            // Join setup runs after the extra streams are added, so it sees the output's full set
            // of streams.
            if (join)
                task.join_setup();
        }
        return true;
    } catch (const std::exception& e) {
        FLastErrMsg = e.what();
        // The slot is reset only if the output count did not grow; once the output is open the
        // slot belongs to it.
        if (task.nb_output_files() == index)
            task.ResetOutputOptions(index);
        return false;
    }
}

bool TCustomEncoder::SetOutputFile(int ATaskIndex, const TPathFileName& AFileName,
                                   const std::string& AExtOptions) {
    TOutputOptions options;
    for (const auto& [name, value] : ParseOptionText(AExtOptions)) {
        // Any value other than "0" counts as set, including an empty one, so a bare "AudioHook"
        // line turns the hook on.
        const bool flag = value != "0";
        if (SameText(name, "AudioHook"))
            options.AudioHook = flag;
        else if (SameText(name, "VideoInputHook"))
            options.VideoInputHook = flag;
        else if (SameText(name, "VideoOutputHook"))
            options.VideoOutputHook = flag;
        else if (SameText(name, "FrameInputHook"))
            options.FrameInputHook = flag;
        else if (SameText(name, "FrameOutputHook"))
            options.FrameOutputHook = flag;
        else if (SameText(name, "Join"))
            options.Join = flag;
        else if (SameText(name, "VideoHookBitsPixel"))
            options.VideoHookBitsPixel = static_cast<int32_t>(ReadInt64(value, 24));
        else if (SameText(name, "TimeStart"))
            options.TimeStart = ReadInt64(value, NoPTSValue);
        else if (SameText(name, "TimeLength"))
            options.TimeLength = ReadInt64(value, NoPTSValue);
        else
            options.ExtOptions += name + "=" + value + "\n";
    }
    return SetOutputFile(ATaskIndex, AFileName, &options);
}

bool TCustomEncoder::SetOutputStream(int ATaskIndex, const void* AStream, const std::string& APrivateData,
                                     POutputOptions AOptions) {
    // Opened by the name StreamName builds, just like an output file.
    return SetOutputFile(ATaskIndex, UTF8ToFileName(StreamName(AStream, APrivateData)), AOptions);
}

void TCustomEncoder::Exchange(int ATaskIndex1, int ATaskIndex2) {
    CheckNotWorking("Exchange");
    // Item and Exchange in the list throw for a bad index.
    FFFmpegList.Exchange(ATaskIndex1, ATaskIndex2);
}

void TCustomEncoder::RemoveTask(int ATaskIndex) {
    CheckNotWorking("RemoveTask");
    // The removed task is destroyed, and tasks after it move down one index.
    FFFmpegList.Delete(ATaskIndex);
}

void TCustomEncoder::ClearTasks() {
    // Inside a run in this thread the tasks are still on the call stack.
    if ((FWorking && !FTerminated) || FInSyncRun)
        throw std::logic_error("Cannot ClearTasks while working.");
    // Events of the old run still on their way would land in the next one.
    if (FTerminateThread)
        FTerminateThread->Discard();
    FFFmpegList.Clear();
    FLastErrMsg.clear();
    {
        std::lock_guard lock(FTerminateLock);
        FCompleteTasks = 0;
        // -1 marks that no run is in progress; Start sets it back to 0.
        FCurrentTask = -1;
        FRunFinished = false;
    }
    FPendingTasks = 0;
    FTerminated = false;
    FThreadMode = false;
    FWorking = false;
    FPaused = false;
}

int TCustomEncoder::GetTaskIndex(const TCustomFFmpeg* AFFmpeg) const {
    return FFFmpegList.IndexOf(AFFmpeg);
}

// ---- Running ----

void TCustomEncoder::Start(int AThreadCount) {
    // The message names "StartTask" rather than Start.
    CheckNotWorking("StartTask");
    const int count = FFFmpegList.Count();
    {
        std::lock_guard lock(FTerminateLock);
        FCompleteTasks = 0;
        FCurrentTask = 0;
        FRunFinished = false;
    }
    // Set after the counters, so a task claimed later always sees counters already reset.
    FPendingTasks = count;
    FThreadMode = AThreadCount > 0;
    FWorking = true;
    FPaused = false;
    // An empty list gives a finished run with no termination events at all, not even the final
    // one.
    if (count == 0) {
        // Nothing to run: the run has ended at once (without events), so that the
        // encoder can be cleared and used again.
        FTerminated = true;
        return;
    }
    FTerminated = false;
    if (FThreadMode) {
        // Made here, before any worker exists, so that workers only ever use it.
        if (!FTerminateThread)
            FTerminateThread = std::make_unique<TDoTerminateThread>(this);
        // Starts up to AThreadCount tasks; each termination then claims the next. Example: five
        // tasks and two threads start tasks 0 and 1 and leave three pending.
        while (FPendingTasks > 0 && AThreadCount > 0) {
            StartNextTask();
            --AThreadCount;
        }
        return;
    }
    // Marks the synchronous loop so ClearTasks refuses to clear the tasks it is iterating; the
    // flag is cleared on both exit paths.
    FInSyncRun = true;
    try {
        // In this mode HandleTerminate does not claim a task, so this loop alone moves the run
        // forward.
        while (FPendingTasks > 0)
            StartNextTask();
    } catch (...) {
        FInSyncRun = false;
        throw;
    }
    FInSyncRun = false;
}

void TCustomEncoder::StartNextTask() {
    TFFmpeg* task;
    {
        std::lock_guard lock(FTerminateLock);
        // The claim is made under the lock and the start after it, so StartTask can re-enter
        // HandleTerminate without deadlock.
        task = ClaimNextTaskLocked();
    }
    if (task)
        StartTask(*task);
}

TFFmpeg* TCustomEncoder::ClaimNextTaskLocked() {
    // Compare-and-swap keeps the count from going below zero when Stop sets it to zero at the same
    // time. Example: with 3 pending the count becomes 2 and the task at FCurrentTask is returned.
    int pending = FPendingTasks;
    do {
        if (pending <= 0)
            return nullptr;
    } while (!FPendingTasks.compare_exchange_weak(pending, pending - 1));
    // Counted before the start: a task that ends inside StartConvert starts the next.
    return &FFFmpegList.Item(FCurrentTask++);
}

void TCustomEncoder::StartTask(TFFmpeg& ATask) {
    // Widened to 64 bits before multiplying by 1000, so large intervals do not overflow int.
    ATask.SetReportInterval(int64_t(FProgressInterval) * 1000);
    ATask.StartConvert(FThreadMode, FThreadPriority);
}

void TCustomEncoder::HandleTerminate(TCustomFFmpeg* Sender) {
    // The next task starts after the lock is released: one that ends inside its start
    // comes back here.
    TFFmpeg* next = nullptr;
    {
        // Every termination takes this lock, so completions are counted one at a time.
        std::lock_guard lock(FTerminateLock);
        if (!FDestroying && OnTerminate) {
            FTerminateInfo = TTerminateInfo::Of(GetTaskIndex(Sender), Sender->Outcome());
            // Threaded runs and terminations outside a run are queued for ordered delivery; in a
            // synchronous run the handler is called here on the running thread.
            if (FThreadMode || !FWorking)
                QueueTermination(FTerminateInfo);
            else
                Deliver(
                    "Terminate", [&] { OnTerminate(this, FTerminateInfo); }, false);
        }
        // Counted whether or not a handler exists, so the run still finishes without one.
        ++FCompleteTasks;
        if (FPendingTasks > 0) {
            if (FThreadMode)
                next = ClaimNextTaskLocked();
        } else if (FCompleteTasks >= FFFmpegList.Count()) {
            // Reached only when nothing is pending and every listed task has ended.
            FinishRunLocked();
        }
    }
    if (next)
        StartTask(*next);
}

void TCustomEncoder::FinishRunLocked() {
    // Guards against a second final event when more than one path reaches the end.
    if (FRunFinished)
        return;
    FRunFinished = true;
    FTerminated = true;
    // The run is marked ended even when no handler will be told.
    if (FDestroying || !OnTerminate)
        return;
    TRunOutcome whole;
    whole.End = TRunEnd::Done;
    // Index -1 marks the whole run, as distinct from any task's index.
    FTerminateInfo = TTerminateInfo::Of(-1, whole);
    if (FThreadMode || !FWorking)
        QueueTermination(FTerminateInfo);
    else
        Deliver(
            "Terminate", [&] { OnTerminate(this, FTerminateInfo); }, false);
}

void TCustomEncoder::QueueTermination(const TTerminateInfo& AInfo) {
    // Created here for a termination outside a threaded run; in threaded runs Start has already
    // made it.
    if (!FTerminateThread) // a termination outside a threaded run, on the owner's thread
        FTerminateThread = std::make_unique<TDoTerminateThread>(this);
    // The current OnTerminate is passed as a copy, and the queue decides by
    // FTriggerEventInMainThread whether to use it or read OnTerminate on the main thread.
    FTerminateThread->Queue(AInfo, OnTerminate, FTriggerEventInMainThread);
}

bool TCustomEncoder::DeliveriesIdle() const {
    // With no delivery thread there is nothing pending to wait for.
    return !FTerminateThread || FTerminateThread->Idle();
}

void TCustomEncoder::Pause() {
    // Outside a run, or when already paused, nothing happens and the flag is untouched.
    if (!FWorking || FPaused)
        return;
    FFFmpegList.PauseAll();
    FPaused = true;
}

void TCustomEncoder::Resume() {
    if (!FWorking || !FPaused)
        return;
    FFFmpegList.ResumeAll();
    FPaused = false;
}

void TCustomEncoder::Stop(bool AWaitForStop) {
    // Pending tasks are dropped first, even when not working, so no termination claims another
    // task.
    FPendingTasks = 0;
    if (!FWorking)
        return;
    // Inside one of this encoder's handlers on the main thread a wait cannot end: the
    // worker or delivery that raised it is blocked until the handler returns.
    const bool mainThread = PlatformBridge().IsMainThread();
    // Example: Stop(true) called from an OnTerminate handler on the main thread stops without
    // waiting.
    const bool wait = AWaitForStop && !(mainThread && FMainHandlerDepth > 0);
    FFFmpegList.StopAll(wait);
    if (wait && mainThread)
        WaitProcessingMessages([this] { return DeliveriesIdle(); });
}

// ---- Event routing ----

void TCustomEncoder::Deliver(const char* AEventName, const std::function<void()>& AHandler,
                             bool AInMainThread) {
    // Exceptions derived from std::exception are logged with the event name and not passed on to
    // the task that raised the event.
    auto guarded = [&] {
        try {
            AHandler();
        } catch (const std::exception& e) {
            GetLogger().LogF(this, llError, "Error occurs %s event: %s", AEventName, e.what());
        }
    };
    // Off the main thread, events not asked for on the main thread run at once on the raising
    // thread.
    if (!PlatformBridge().IsMainThread() && !AInMainThread) {
        guarded();
        return;
    }
    // The log job is captured here, on the raising thread, so the handler logs under that job.
    PlatformBridge().CallInMainThread([&, job = CurrentLogJob()] {
        // Checked on the main thread, where the destructor sets it. The handler works for the
        // job that raised the event.
        if (FDestroying)
            return;
        TLogJobScope scope(job);
        // Counted as for queued terminations, so Stop knows a main-thread handler of this encoder
        // is running.
        ++FMainHandlerDepth;
        guarded();
        --FMainHandlerDepth;
    });
}

void TCustomEncoder::HandleProgress(TCustomFFmpeg* Sender, int32_t AFileIndex, int32_t AFrameNumber,
                                    int32_t AFPS, float AQuality, float ABitRate, int64_t ACurrentSize,
                                    int64_t ACurrentDuration, int64_t ATotalDuration) {
    if (FDestroying || !OnProgress)
        return;
    // FProgressInfo is a single shared record; holding the lock through delivery keeps another
    // task from overwriting it while the handler reads it.
    std::lock_guard lock(FProgressLock);
    FProgressInfo.TaskIndex = GetTaskIndex(Sender);
    FProgressInfo.FileIndex = AFileIndex;
    FProgressInfo.FrameNumber = AFrameNumber;
    FProgressInfo.FPS = AFPS;
    FProgressInfo.Quality = AQuality;
    FProgressInfo.BitRate = ABitRate;
    FProgressInfo.CurrentSize = ACurrentSize;
    FProgressInfo.CurrentDuration = ACurrentDuration;
    FProgressInfo.TotalDuration = ATotalDuration;
    Deliver(
        "Progress", [&] { OnProgress(this, FProgressInfo); }, FTriggerEventInMainThread);
}

void TCustomEncoder::HandlePreviewBitmap(TCustomFFmpeg* Sender, TBitmap* ABitmap, int32_t AFrameNumber,
                                         int64_t APTS) {
    if (FDestroying || !OnPreviewBitmap)
        return;
    // Same shared-record pattern as progress, under its own lock.
    std::lock_guard lock(FPreviewLock);
    FPreviewInfo.TaskIndex = GetTaskIndex(Sender);
    FPreviewInfo.Bitmap = ABitmap;
    FPreviewInfo.FrameNumber = AFrameNumber;
    FPreviewInfo.PTS = APTS;
    Deliver(
        "PreviewBitmap", [&] { OnPreviewBitmap(this, FPreviewInfo); }, FTriggerEventInMainThread);
}

void TCustomEncoder::HandleBeforeFindStreamInfo(TCustomFFmpeg* Sender, AVFormatContext* AContext) {
    if (FDestroying || !OnBeforeFindStreamInfo)
        return;
    std::lock_guard lock(FFindStreamLock);
    // This handler receives the raising task as sender, not the encoder, unlike the others.
    Deliver(
        "BeforeFindStreamInfo", [&] { OnBeforeFindStreamInfo(Sender, AContext); }, FTriggerEventInMainThread);
}

namespace {

// The hook's update and stop flags are copied into the info before the call and back out after, so
// the handler changes them through the info record.
void CallVideoHook(TCustomEncoder* AEncoder, const TCustomEncoder::TVideoHookEvent& AHandler,
                   THookInfo& AInfo, bool& AUpdate, bool& AStopHook) {
    AInfo.Update = AUpdate;
    AInfo.StopHook = AStopHook;
    AHandler(AEncoder, AInfo);
    AUpdate = AInfo.Update;
    AStopHook = AInfo.StopHook;
}

} // namespace

void TCustomEncoder::DeliverVideoHook(const TVideoHookEvent& AHandler, TCustomFFmpeg* Sender,
                                      TBitmap* ABitmap, int32_t AFrameNumber, int64_t APTS, bool& AUpdate,
                                      bool& AStopHook) {
    // Video hooks run on the raising thread; they never go through Deliver or the main thread.
    if (FDestroying || !AHandler)
        return;
    std::lock_guard lock(FVideoHookLock);
    FVideoHookInfo.TaskIndex = GetTaskIndex(Sender);
    FVideoHookInfo.Bitmap = ABitmap;
    FVideoHookInfo.FrameNumber = AFrameNumber;
    FVideoHookInfo.PTS = APTS;
    // The handler draws on the bitmap.
    std::lock_guard canvas(*ABitmap);
    CallVideoHook(this, AHandler, FVideoHookInfo, AUpdate, AStopHook);
}

void TCustomEncoder::HandleInputVideoHook(TCustomFFmpeg* Sender, TBitmap* ABitmap, int32_t AFrameNumber,
                                          int64_t APTS, bool& AUpdate, bool& AStopHook) {
    // Input and output video hooks share FVideoHookInfo and its lock.
    DeliverVideoHook(OnVideoInputHook, Sender, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

void TCustomEncoder::HandleOutputVideoHook(TCustomFFmpeg* Sender, TBitmap* ABitmap, int32_t AFrameNumber,
                                           int64_t APTS, bool& AUpdate, bool& AStopHook) {
    DeliverVideoHook(OnVideoOutputHook, Sender, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

void TCustomEncoder::HandleInputFrameHook(TCustomFFmpeg* Sender, TPicture* APicture, int32_t APixFmt,
                                          int32_t AFrameNumber, int32_t AWidth, int32_t AHeight,
                                          int64_t APTS) {
    if (FDestroying || !OnFrameInputHook)
        return;
    // Input and output frame hooks share FFrameHookInfo and FFrameHookLock, so their calls are
    // serialized.
    std::lock_guard lock(FFrameHookLock);
    FFrameHookInfo = {GetTaskIndex(Sender), AFrameNumber, APicture, APixFmt, AWidth, AHeight, APTS};
    // Called directly on the raising thread, without the exception logging that Deliver adds.
    OnFrameInputHook(this, FFrameHookInfo);
}

void TCustomEncoder::HandleOutputFrameHook(TCustomFFmpeg* Sender, TPicture* APicture, int32_t APixFmt,
                                           int32_t AFrameNumber, int32_t AWidth, int32_t AHeight,
                                           int64_t APTS) {
    if (FDestroying || !OnFrameOutputHook)
        return;
    std::lock_guard lock(FFrameHookLock);
    FFrameHookInfo = {GetTaskIndex(Sender), AFrameNumber, APicture, APixFmt, AWidth, AHeight, APTS};
    OnFrameOutputHook(this, FFrameHookInfo);
}

void TCustomEncoder::HandleAudioHook(TCustomFFmpeg* Sender, int64_t APTS, void* ASample, int32_t ASize,
                                     int32_t ASampleRate, int32_t AChannels, int32_t ASampleFormat) {
    // Audio hooks get their values as arguments, with no shared info record.
    if (FDestroying || !OnAudioHook)
        return;
    // Calls from concurrent tasks are serialized by this lock and run on the raising thread.
    std::lock_guard lock(FAudioHookLock);
    OnAudioHook(this, GetTaskIndex(Sender), APTS, ASample, ASize, ASampleRate, AChannels, ASampleFormat);
}

} // namespace vx
