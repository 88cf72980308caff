/*
 * Runs each stage on its own thread, draining a deque of jobs, while the run's thread queues work,
 * keeps one ticket per result in FOrder in hand-out order, and delivers tickets from the front as
 * they become done. Every shared field is guarded by FLock. FWorkCond wakes stages when work is
 * queued or the pipeline ends; FDoneCond wakes the run's thread when a result is done, queue room
 * opens, a stage fails or a stage leaves. The first stage exception is stored in FFailure, and the
 * run's thread rethrows it at its next call. Finish drains and lets the stages leave; destruction
 * abandons queued work; both wait for FLive to reach zero, then join.
 */
#include "encode/StagePipeline.h"

#include <utility>

#include "base/PlatformBridge.h"
#include "media/FFmpegException.h"

namespace vx {

// The copy is pushed only after both calls succeed, so a throw leaves Packets unchanged and the
// caller still owns its own packet.
void TStageResult::Keep(const AVPacket* APacket) {
    TPacketPtr copy(ff::av_packet_alloc());
    CheckAllocated(copy.get(), "Could not allocate a packet");
    CheckResult(ff::av_packet_ref(copy.get(), APacket), "Could not reference a packet");
    Packets.push_back(std::move(copy));
}

std::shared_ptr<const AVFrame> ShareFrame(const AVFrame* AFrame) {
    if (!AFrame)
        return nullptr;
    AVFrame* copy = ff::av_frame_clone(AFrame);
    CheckAllocated(copy, "Could not allocate a frame");
    // The deleter casts away const only so av_frame_free can free the clone; the frame's reference
    // is dropped when the last shared_ptr copy goes.
    return std::shared_ptr<const AVFrame>(copy, [](const AVFrame* AShared) {
        AVFrame* frame = const_cast<AVFrame*>(AShared);
        ff::av_frame_free(&frame);
    });
}

TStagePipeline::TStagePipeline(int AStageCount, std::function<void()> AHold)
    : FHold(std::move(AHold)), FOnMainThread(PlatformBridge().IsMainThread()), FLogJob(CurrentLogJob()) {
    for (int i = 0; i < AStageCount; ++i)
        FStages.push_back(std::make_unique<TStage>());
    // FLive is raised before each thread starts, so a thread that leaves at once can never push
    // the count below the threads EndStages must wait for.
    try {
        for (auto& stage : FStages) {
            {
                std::lock_guard lock(FLock);
                ++FLive;
            }
            stage->Thread = std::thread([this, s = stage.get()] {
                {
                    TLogJobScope job(FLogJob);
                    StageLoop(*s);
                }
                // FLive drops only after the log scope has closed, so EndStages sees zero only
                // once a thread has nothing left to do but return.
                std::lock_guard lock(FLock);
                --FLive;
                FDoneCond.notify_all();
            });
        }
    } catch (...) {
        {
            std::lock_guard lock(FLock);
            --FLive; // the thread that could not start
        }
        // Abandons and joins the threads already started, so none of them outlives this half-built
        // object when the exception leaves.
        EndStages(true);
        throw;
    }
}

TStagePipeline::~TStagePipeline() {
    EndStages(true);
}

template <class TPredicate>
void TStagePipeline::WaitUntil(std::unique_lock<std::mutex>& ALock, TPredicate ADone) {
    if (!FOnMainThread) {
        FDoneCond.wait(ALock, ADone);
        return;
    }
    // A stage may be waiting for the main thread (a log line delivered there): deliveries go
    // on while the main thread waits.
    ALock.unlock();
    // The predicate takes FLock itself, because the lock was released for the message loop.
    WaitProcessingMessages([&] {
        std::lock_guard lock(FLock);
        return ADone();
    });
    ALock.lock();
}

void TStagePipeline::EndStages(bool AAbandon) {
    std::unique_lock lock(FLock);
    FEnding = true;
    // FAbandon only ever turns on, so a later EndStages(false) cannot bring back abandoned work.
    FAbandon = FAbandon || AAbandon;
    FWorkCond.notify_all();
    WaitUntil(lock, [&] { return FLive == 0; });
    lock.unlock();
    // By now every thread has left StageLoop, so each join is short; on a second call no thread is
    // joinable.
    for (auto& stage : FStages)
        if (stage->Thread.joinable())
            stage->Thread.join();
}

void TStagePipeline::StageLoop(TStage& AStage) {
    for (;;) {
        // FHold runs without FLock, so a paused stage blocks only itself.
        FHold();
        TJob job;
        {
            std::unique_lock lock(FLock);
            FWorkCond.wait(lock, [&] { return FAbandon || FFailure || FEnding || !AStage.Queue.empty(); });
            // FEnding alone still lets a stage drain its queue. The stage leaves once the queue is
            // empty, and at once on abandon or on any stage's failure.
            if (FAbandon || FFailure || AStage.Queue.empty())
                return;
            job = std::move(AStage.Queue.front());
            AStage.Queue.pop_front();
        }
        FDoneCond.notify_all(); // room in the queue
        TStageResult result;
        try {
            job.Work(result);
        } catch (...) {
            {
                std::lock_guard lock(FLock);
                // Only the first failure is kept. Tickets still queued never become done, so
                // Deliver stops at them and rethrows instead.
                if (!FFailure)
                    FFailure = std::current_exception();
            }
            FDoneCond.notify_all();
            FWorkCond.notify_all();
            return;
        }
        {
            std::lock_guard lock(FLock);
            job.Ticket->Result = std::move(result);
            job.Ticket->Done = true;
            // Let go of the result while still holding the lock: the run's thread delivers it
            // and frees it after writing, never this thread while the muxer may still read it.
            job.Ticket.reset();
        }
        FDoneCond.notify_all();
    }
}

void TStagePipeline::RethrowFailure() {
    if (FFailure)
        std::rethrow_exception(FFailure);
}

void TStagePipeline::Deliver(bool AWaitAll) {
    for (;;) {
        std::shared_ptr<TTicket> ticket;
        {
            std::unique_lock lock(FLock);
            // Without AWaitAll this returns at the first ticket not yet done, even when later
            // tickets are finished, which keeps delivery in hand-out order.
            if (AWaitAll)
                WaitUntil(lock, [&] { return FFailure || FOrder.empty() || FOrder.front()->Done; });
            RethrowFailure();
            if (FOrder.empty() || !FOrder.front()->Done)
                return;
            ticket = std::move(FOrder.front());
            FOrder.pop_front();
        }
        // Runs outside FLock, so stages keep working while the run's thread writes.
        ticket->Deliver(ticket->Result);
    }
}

void TStagePipeline::DeliverFinished() {
    Deliver(false);
}

void TStagePipeline::Submit(int AStage, TWork AWork, TDelivery ADeliver) {
    TStage& stage = *FStages.at(static_cast<size_t>(AStage));
    for (;;) {
        // Writes whatever is ready before possibly waiting for room.
        Deliver(false);
        std::unique_lock lock(FLock);
        // Waits for room, or for a result to deliver while there is none.
        WaitUntil(lock, [&] {
            return FFailure || stage.Queue.size() < QueueBound || (!FOrder.empty() && FOrder.front()->Done);
        });
        RethrowFailure();
        // Woken by a done result rather than by room. For example, with three jobs queued and the
        // front ticket done, this loops back so Deliver(false) writes that result, then waits
        // again.
        if (stage.Queue.size() >= QueueBound)
            continue;
        auto ticket = std::make_shared<TTicket>();
        ticket->Deliver = std::move(ADeliver);
        FOrder.push_back(ticket);
        stage.Queue.push_back({std::move(AWork), std::move(ticket)});
        break;
    }
    FWorkCond.notify_all();
}

void TStagePipeline::SubmitReady(TStageResult AResult, TDelivery ADeliver) {
    {
        std::lock_guard lock(FLock);
        // The ticket goes behind every outstanding one, so it is written only after them; if
        // nothing precedes it, the Deliver below writes it at once.
        RethrowFailure();
        auto ticket = std::make_shared<TTicket>();
        ticket->Result = std::move(AResult);
        ticket->Deliver = std::move(ADeliver);
        ticket->Done = true;
        FOrder.push_back(std::move(ticket));
    }
    Deliver(false);
}

void TStagePipeline::Finish() {
    Deliver(true);
    // Deliver(true) returns only with FOrder empty, so every queue is already drained and the
    // stages simply leave.
    EndStages(false);
    std::lock_guard lock(FLock);
    RethrowFailure();
}

} // namespace vx
