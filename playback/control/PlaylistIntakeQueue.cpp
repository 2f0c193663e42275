/*
 * Queued path lists go to a worker thread, which turns them into small items, and the owner thread
 * moves those items into the playlist in short timed steps. The two sides meet only in Shared:
 * jobs travel one way through it, results the other. Enqueue adds a job, Run emits its items, Emit
 * posts a step when none is on its way, and Step appends batches and updates the progress. The
 * worker holds Shared by a strong pointer and posted steps by a weak one, so a step that arrives
 * late finds no state or a null owner and does nothing.
 */
#include "playback/control/PlaylistIntakeQueue.h"

#include "musicdata/FileTyping.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "musicdata/playlist/PlaylistFile.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlaylistIntake.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// One queued step appends for about this long, then lets the window handle its events.
constexpr auto kStepTime = std::chrono::milliseconds(8);
// Most items moved out per hold of the lock. Step reads the clock only between batches, so it can
// overrun kStepTime by the time one batch takes.
constexpr size_t kBatch = 64;

// All kinds share one queue, so leaving CD mode, the records and the end of a hand-over reach the
// owner in the order the worker produced them.
struct Item {
    enum class Kind { LeaveCdMode, Record, End };
    Kind kind;
    TrackInfo record;
    int percent = 0; // of the hand-over, once this item is in
};

struct Job {
    std::vector<CString> paths;
    IntakeExtensions lists;
    std::shared_ptr<CPluginCtrl> host; // kept loaded while its files are opened
};

} // namespace

struct CPlaylistIntakeQueue::Shared {
    explicit Shared(COwnerPost::PostFunction p) : post(std::move(p)) {}

    const COwnerPost::PostFunction post;
    // Lock order: lock is a leaf; the post function and plug-in code run without it.
    std::mutex lock;
    std::condition_variable wake; // a job queued, a job done, or the stop
    std::deque<Job> jobs;         // guarded by lock
    std::deque<Item> results;     // guarded by lock; the worker appends, the owner takes
    bool working = false;         // guarded by lock: the worker holds a job
    bool stepQueued = false;      // guarded by lock: an owner step is on its way
    bool stopping = false;        // guarded by lock
    // Read without the lock in the middle of a job; the waits on wake test stopping instead.
    std::atomic<bool> stop{false};
    std::thread worker;                    // started and joined by the owner
    CPlaylistIntakeQueue* owner = nullptr; // owner thread only; null once stopped

    void PostStep(const std::shared_ptr<Shared>& self) {
        if (!post)
            return;
        std::weak_ptr<Shared> weak = self;
        post([weak] {
            if (std::shared_ptr<Shared> shared = weak.lock())
                if (shared->owner)
                    shared->owner->Step(false);
        });
    }

    void Emit(const std::shared_ptr<Shared>& self, Item item) {
        bool queueStep = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            results.push_back(std::move(item));
            // Only the entry that finds the flag clear posts a step: 500 records emitted before
            // the owner runs cost one post. Push and flag change under one hold of the lock, so
            // Step cannot clear the flag and miss an entry.
            queueStep = !stepQueued;
            stepQueued = true;
        }
        if (queueStep)
            PostStep(self);
    }

    // The work of AddPaths that needs the disc, in its order: collect, sort, then each file.
    static void Run(const std::shared_ptr<Shared>& self, const Job& job) {
        std::vector<CString> files;
        for (const CString& path : job.paths)
            CollectPaths(path, 0, job.lists, &files, &self->stop);
        if (self->stop)
            return;
        SortPathsNatural(&files);
        const SourceMakers makers = SourceMakersFor(job.host.get());
        const size_t count = files.size();
        std::vector<TrackInfo> records;
        for (size_t i = 0; i < count && !self->stop; ++i) {
            const CString& file = files[i];
            // With 4 files, the second one (i = 1) half read gives (1 + 0.5) * 100 / 4 = 37.5, cut
            // to 37. count cannot be 0 here, as the loop would not run.
            auto percentAt = [count, i](double share) {
                return int((double(i) + share) * 100.0 / double(count));
            };
            if (GetExtension(file).CompareNoCase(u".ppl") != 0) {
                self->Emit(self, {Item::Kind::LeaveCdMode, {}, percentAt(0)});
                ReadFileRecords(file, job.host.get(), &records);
                for (TrackInfo& record : records)
                    self->Emit(self, {Item::Kind::Record, std::move(record), percentAt(1)});
                continue;
            }
            ReadPlaylistFileEach(file, makers, [&](TrackInfo&& record, double share) {
                if (self->stop)
                    return false;
                self->Emit(self, {Item::Kind::Record, std::move(record), percentAt(share)});
                return true;
            });
        }
        // Sent even when no file was found, because only this item lowers m_unfinished. A stopped
        // job sends none; Stop resets the count itself.
        if (!self->stop)
            self->Emit(self, {Item::Kind::End, {}, 100});
    }

    static void Work(std::shared_ptr<Shared> self) {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> guard(self->lock);
                self->wake.wait(guard, [&] { return self->stopping || !self->jobs.empty(); });
                if (self->stopping)
                    return;
                job = std::move(self->jobs.front());
                self->jobs.pop_front();
                // Set in the same hold of the lock that takes the job. Otherwise Finish could see
                // no jobs and an idle worker in between, and return without this job's records.
                self->working = true;
            }
            Run(self, job);
            {
                std::lock_guard<std::mutex> guard(self->lock);
                self->working = false;
            }
            // Finish waits on this same condition variable. The job's items, End included, are
            // already in results when working turns false.
            self->wake.notify_all();
        }
    }
};

CPlaylistIntakeQueue::CPlaylistIntakeQueue(COwnerPost::PostFunction post)
    : m_shared(std::make_shared<Shared>(std::move(post))) {
    m_shared->owner = this;
}

CPlaylistIntakeQueue::~CPlaylistIntakeQueue() {
    Stop();
}

bool CPlaylistIntakeQueue::Enqueue(std::vector<CString> paths) {
    PlayerContext& context = GetPlayerContext();
    Shared& s = *m_shared;
    if (!s.owner || !context.initialised)
        return false;
    // Only the first hand-over of a busy stretch takes the mode here; while others are unfinished,
    // Step keeps the value current after each report.
    if (m_unfinished == 0)
        m_cdModeBefore = context.cdMode;
    // The lists and the host go into the job, so the worker does not read the player context for
    // them.
    Job job{std::move(paths),
            {context.audioExtensions, context.playlistExtensions},
            context.pluginHost};
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.jobs.push_back(std::move(job));
    }
    // Counting after the push is in time: End is handled by Step, which runs on this same thread.
    ++m_unfinished;
    if (!s.worker.joinable())
        s.worker = std::thread(&Shared::Work, m_shared);
    s.wake.notify_all();
    return true;
}

bool CPlaylistIntakeQueue::IsBusy() const {
    return m_unfinished > 0;
}

void CPlaylistIntakeQueue::Finish() {
    Shared& s = *m_shared;
    if (!s.owner)
        return;
    {
        std::unique_lock<std::mutex> guard(s.lock);
        s.wake.wait(guard, [&] { return s.stopping || (s.jobs.empty() && !s.working); });
    }
    Step(true);
}

void CPlaylistIntakeQueue::Stop() {
    Shared& s = *m_shared;
    if (!s.owner)
        return;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.stopping = true;
        // Both flags change under the lock, so the worker cannot test its wait condition and then
        // fall asleep just past the notification.
        s.stop = true;
        s.jobs.clear();
    }
    s.wake.notify_all();
    // The lock must be free by now, since the worker may still need it to emit an item or clear
    // working. Results are dropped only after the join, when nothing can add more.
    if (s.worker.joinable())
        s.worker.join();
    s.owner = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.results.clear();
    }
    m_unfinished = 0;
    if (m_shownPercent != -1) {
        m_shownPercent = -1;
        if (m_progress)
            m_progress(-1);
    }
}

void CPlaylistIntakeQueue::Step(bool all) {
    Shared& s = *m_shared;
    PlayerContext& context = GetPlayerContext();
    const auto until = std::chrono::steady_clock::now() + kStepTime;
    bool changed = false;
    bool more = false;
    int percent = m_shownPercent;
    for (;;) {
        std::vector<Item> batch;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            while (!s.results.empty() && batch.size() < kBatch) {
                batch.push_back(std::move(s.results.front()));
                s.results.pop_front();
            }
            more = !s.results.empty();
            // Finish's step leaves the flag set, because the step posted earlier is still on its
            // way and will clear it.
            if (!more && !all)
                s.stepQueued = false; // the worker's next entry queues the next step
        }
        for (Item& item : batch) {
            percent = item.percent;
            changed = true;
            // Counted before the check for a running player, so IsBusy still falls to false when
            // the records themselves are discarded.
            if (item.kind == Item::Kind::End) {
                if (m_unfinished > 0)
                    --m_unfinished;
                continue;
            }
            if (!context.initialised || !context.playlist)
                continue; // the player is down: nothing can take them
            if (item.kind == Item::Kind::LeaveCdMode)
                LeaveCdMode(context);
            else
                InsertIntakeRecord(item.record, context.playlist->GetImpl()->GetCount());
        }
        // The time is tested after a batch, so every step makes progress, even a late one.
        if (!more || (!all && std::chrono::steady_clock::now() >= until))
            break;
    }
    if (more && !all)
        s.PostStep(m_shared); // stepQueued is still set: this is that step
    if (changed && context.initialised) {
        ReportIntake(m_cdModeBefore);
        m_cdModeBefore = context.cdMode;
    }
    // The cap matters when one hand-over ends and another waits: percent is 100, but 99 is shown
    // until the last End arrives, and then -1.
    const int shown = m_unfinished > 0 ? std::min(percent, 99) : -1;
    if (shown != m_shownPercent) {
        m_shownPercent = shown;
        if (m_progress)
            m_progress(shown);
    }
}
