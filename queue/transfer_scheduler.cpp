// TransferScheduler: which item runs on which connection, the limits per server, the
// overwrite answers, Stop, and downloads in pieces.

#include "queue/transfer_scheduler.h"

#include "queue/item_dates.h"
#include "queue/transfer_worker.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A part file may end in bytes that never reached the disk whole (a crash): a piece
// continues this much before its end.
constexpr std::int64_t kResumeMargin = 64 * 1024;

// No date when stat fails. A link is followed, so the date is that of the file it leads to.
std::optional<std::time_t> LocalModified(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return status.st_mtime;
}

// The link itself is looked at, so one that leads nowhere still counts as existing. A look that
// fails counts as not there.
bool LocalExists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The same name a connection's Download writes through, so that a single stream can continue what
// the pieces left and the other way round.
std::string PartOf(const std::string& local) {
    return local + ".filepart";
}

// Pieces land apart from the part file: until they are cut back to what is whole from the
// start, theirs may hold gaps, which a crash would leave for a resume to trust.
std::string PiecesOf(const std::string& local) {
    return PartOf(local) + ".pieces";
}

// Logged in to server with nothing to run: it takes the next item without a login.
bool IdleOn(const TransferWorker& worker, const std::string& server) {
    return worker.Server() == server && worker.CurrentPhase() == TransferWorker::Phase::Idle &&
           worker.LoggedIn();
}

} // namespace

TransferScheduler::TransferScheduler(TransferQueue& queue, ConnectionFactory factory)
    : queue_(queue), factory_(std::move(factory)) {
    clock_.start();
    // With an interval of 0 Schedule runs from the event loop, not inside the worker or queue
    // callback that asked for it, and several requests in a row give one run.
    scheduleTimer_.setSingleShot(true);
    scheduleTimer_.setInterval(0);
    QObject::connect(&scheduleTimer_, &QTimer::timeout, [this] { Schedule(); });
    retryTimer_.setSingleShot(true);
    QObject::connect(&retryTimer_, &QTimer::timeout, [this] { RequestSchedule(); });
    // Takes the queue's single OnWorkAdded slot. The queue is held by reference and must outlive
    // the scheduler.
    queue_.OnWorkAdded = [this] { RequestSchedule(); };
}

TransferScheduler::~TransferScheduler() {
    // The queue lives on, and its callback would point to a scheduler that is gone.
    queue_.OnWorkAdded = {};
}

// Lets a server's items start, also after Opened dropped its profile for a refused login. A
// lowered limit and a wait in retryAt_ stay as they are.
void TransferScheduler::SetProfile(const ConnectionProfile& profile) {
    profiles_[profile.ServerKey()] = profile;
    RequestSchedule();
}

bool TransferScheduler::HasProfile(const std::string& serverKey) const {
    return profiles_.count(serverKey) != 0;
}

// A server without a profile gets the minimum. The profile's number is clamped first and then held
// down by what the server was seen to take: a limit of 4 lowered to 2 gives 2.
int TransferScheduler::EffectiveLimit(const std::string& serverKey) const {
    auto profile = profiles_.find(serverKey);
    int limit = profile == profiles_.end() ? ConnectionProfile::kMinConnections
                                           : profile->second.MaxConnections;
    limit =
        std::clamp(limit, ConnectionProfile::kMinConnections, ConnectionProfile::kMaxConnections);
    auto lowered = lowered_.find(serverKey);
    return lowered == lowered_.end() ? limit : std::min(limit, lowered->second);
}

// Only Schedule looks at paused_, so items that run go on to their end, and so do the remaining
// pieces of a download in pieces.
void TransferScheduler::Pause() {
    paused_ = true;
}

void TransferScheduler::Resume() {
    paused_ = false;
    RequestSchedule();
}

void TransferScheduler::Stop() {
    paused_ = true;
    for (const auto& worker : workers_)
        if (worker->Item() != 0) {
            // emplace keeps an entry that is there: an item the user aborted just before Stop
            // still ends Skipped, not back in the queue. An item in pieces is met once per worker,
            // and each of them is told to stop.
            aborting_.emplace(worker->Item(), AbortEnd::Requeue);
            worker->Abort();
        }
}

void TransferScheduler::Abort(ItemId id) {
    for (const auto& worker : workers_)
        if (worker->Item() == id) {
            // Assigned, not emplaced: the user's Abort outweighs a Requeue from Stop or Reclaim.
            // An item that no worker has is left alone.
            aborting_[id] = AbortEnd::Skip;
            worker->Abort();
        }
}

void TransferScheduler::AnswerOverwrite(ItemId id, OverwriteAnswer answer, bool forBatch,
                                        const std::string& renamedTarget) {
    // An answer to an item that is not held, such as a second answer to the same question, changes
    // nothing.
    if (held_.erase(id) == 0) return;
    if (asking_ == id) asking_ = 0;
    const TransferItem* item = queue_.Find(id);
    // Rename is left out because a new name suits one target only, and Cancel because Apply
    // spreads it over the batch itself.
    if (item != nullptr && forBatch &&
        (answer == OverwriteAnswer::Overwrite || answer == OverwriteAnswer::Skip ||
         answer == OverwriteAnswer::Resume)) {
        const BatchId batch = item->Batch;
        batchAnswers_[batch] = answer;
        // The others of the batch that wait for the same question have their answer.
        for (auto waiting = questions_.begin(); waiting != questions_.end();) {
            const TransferItem* other = queue_.Find(*waiting);
            if (other != nullptr && other->Batch == batch) {
                held_.erase(*waiting);
                // Apply does not touch questions_, so the iterator stays good until the erase
                // below.
                Apply(*waiting, answer, {});
                waiting = questions_.erase(waiting);
            } else {
                ++waiting;
            }
        }
    }
    // AskNext took this item off questions_ when it asked, so the loop above did not reach it.
    Apply(id, answer, renamedTarget);
    RequestSchedule();
}

// The sum is spread over the whole window even when the transfer is younger: for a window of 2000
// ms, 1,000,000 bytes give 500,000 a second. Old entries are passed over here as well, since Moved
// drops them only when progress arrives, and a stalled transfer brings none.
double TransferScheduler::BytesPerSecond() const {
    const qint64 since = clock_.elapsed() - kSpeedWindowMs;
    std::int64_t bytes = 0;
    for (const auto& [time, amount] : moved_)
        if (time >= since) bytes += amount;
    return static_cast<double>(bytes) * 1000.0 / kSpeedWindowMs;
}

int TransferScheduler::RunningCount() const {
    // A set, since a download in pieces has the same item on several workers and counts once.
    std::set<ItemId> running;
    for (const auto& worker : workers_)
        if (worker->Item() != 0) running.insert(worker->Item());
    return static_cast<int>(running.size());
}

int TransferScheduler::ConnectionCount() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(), [](const auto& worker) {
        return worker->CurrentPhase() != TransferWorker::Phase::Ended;
    }));
}

void TransferScheduler::RequestSchedule() {
    if (!scheduleTimer_.isActive()) scheduleTimer_.start();
}

void TransferScheduler::Schedule() {
    // Workers retired from inside their own callbacks are destroyed here, where those callbacks
    // have returned. This comes before the paused_ test, so that it happens during a pause too.
    retired_.clear();
    if (paused_) return;
    const qint64 now = clock_.elapsed();
    for (auto waiting = retryAt_.begin(); waiting != retryAt_.end();) {
        if (waiting->second <= now) {
            waiting = retryAt_.erase(waiting);
            continue;
        }
        // A timer may come a little early: the wait goes on for what is left of it.
        const int left = static_cast<int>(waiting->second - now);
        // One timer serves all servers and is set to the nearest wait. With waits of 5 and 2
        // seconds it fires after 2, and the run that follows sets it for the 3 that are left.
        if (!retryTimer_.isActive() || retryTimer_.remainingTime() > left) retryTimer_.start(left);
        ++waiting;
    }
    const auto accepts = [this](const TransferItem& item) { return Accepts(item); };
    // Once every server is full a look through the rest of a long queue finds nothing.
    while (AnyRoom()) {
        // Each turn must change what Accepts says of the item it got, by its state, a hold or an
        // answer, or the loop would meet the same item again.
        TransferItem* item = queue_.NextQueued(accepts);
        if (item == nullptr) break;
        const ItemId id = item->Id;
        // A directory walk that was running at the Cancel can still add items to its batch
        // afterwards; they end here.
        if (cancelledBatches_.count(item->Batch) != 0) {
            queue_.SetState(id, ItemState::Skipped, "Cancelled");
            continue;
        }
        // The item is now held or skipped. Later ones go on meanwhile, so one open question does
        // not stop the queue.
        if (HeldForAnswer(*item)) continue;
        if (Segmentable(*item)) {
            StartSegmented(id);
            continue;
        }
        StartOn(item->Server, id);
    }
    // Comes last, so that everything that can start without an answer has started before the user
    // is asked.
    AskNext();
}

bool TransferScheduler::AnyRoom() const {
    return std::any_of(profiles_.begin(), profiles_.end(), [this](const auto& profile) {
        // A server that waits in retryAt_ has no room, however few of its connections run.
        return retryAt_.count(profile.first) == 0 &&
               RunningOn(profile.first) < EffectiveLimit(profile.first);
    });
}

bool TransferScheduler::Accepts(const TransferItem& item) const {
    // Asked anew for each item, so the starts of this same run count against the limit. An item
    // whose abort has not ended yet is refused until EndOfAbort clears it.
    return held_.count(item.Id) == 0 && aborting_.count(item.Id) == 0 && HasProfile(item.Server) &&
           retryAt_.count(item.Server) == 0 && RunningOn(item.Server) < EffectiveLimit(item.Server);
}

void TransferScheduler::StartOn(const std::string& server, ItemId id) {
    // Set before the worker starts: it counts the attempt and takes the item out of NextQueued's
    // reach.
    queue_.SetState(id, ItemState::Running);
    if (TransferWorker* idle = IdleWorker(server)) {
        // Forgets the count of the worker's last item, so that the first report of this one is a
        // starting point and not speed.
        lastBytes_[idle] = -1;
        idle->Run(id);
        return;
    }
    // Accepts let the item through only with a profile for its server, so at() finds one.
    NewWorker(server).Open(profiles_.at(server), id);
}

TransferWorker& TransferScheduler::NewWorker(const std::string& server) {
    auto worker = std::make_unique<TransferWorker>(nextWorkerNumber_++, server, factory_(), queue_);
    TransferWorker& made = *worker;
    made.IdleLogoutMs = idleLogoutMs_;
    // The callbacks are set before the caller opens the connection, so that no event of the login
    // is lost.
    WireWorker(made);
    // The vector takes over the pointer while the worker stays where it is, so the reference
    // returned remains good.
    workers_.push_back(std::move(worker));
    return made;
}

void TransferScheduler::WireWorker(TransferWorker& made) {
    made.OnOpened = [this](TransferWorker& w, const TransferWorker::Result& result) {
        Opened(w, w.Item(), result.Ok, result.Error, result.Text);
    };
    made.OnFinished = [this](TransferWorker& w, ItemId item, const TransferWorker::Result& result) {
        const std::string server = w.Server();
        Finished(w, item, result.Ok, result.Error, result.Text, result.Walked, result.Skipped);
        // Reclaim found the lent connection busy and left its return to this moment, the end of
        // the item.
        if (auto loan = lent_.find(server);
            loan != lent_.end() && loan->second.Worker == &w && loan->second.Reclaimed)
            GiveBackWhenFree(server);
    };
    made.OnProgress = [this](TransferWorker& w, std::int64_t bytes, std::int64_t total) {
        Progress(w, bytes, total);
    };
    made.OnEnded = [this](TransferWorker& w) {
        // LentEnded ends the loan and posts the rest for later, while Ended retires the worker and
        // settles its item at once. Owner and waiters thus hear of it when the item has its new
        // state.
        if (w.Lent()) LentEnded(w);
        Ended(w);
    };
    made.OnLog = [this](const std::string& line) { Log(line); };
    lastBytes_[&made] = -1;
}

TransferWorker* TransferScheduler::IdleWorker(const std::string& server) const {
    for (const auto& worker : workers_)
        if (IdleOn(*worker, server)) return worker.get();
    return nullptr;
}

int TransferScheduler::RunningOn(const std::string& server) const {
    // Counts connections, not items: a download in four pieces on four workers takes four places
    // of the limit.
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(), [&](const auto& w) {
        return w->Server() == server && w->Item() != 0;
    }));
}

int TransferScheduler::ConnectionsTo(const std::string& server) const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(), [&](const auto& w) {
        // The phases in which a worker has a connection or is making one. A worker that is logging
        // out is not among them, but LoginsHeld counts it.
        return w->Server() == server && (w->CurrentPhase() == TransferWorker::Phase::Opening ||
                                         w->CurrentPhase() == TransferWorker::Phase::Idle ||
                                         w->CurrentPhase() == TransferWorker::Phase::Running);
    }));
}

int TransferScheduler::LoginsHeld(const std::string& server) const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(), [&](const auto& w) {
        return w->Server() == server && w->CurrentPhase() != TransferWorker::Phase::Ended;
    }));
}

// --- overwrite questions ---

bool TransferScheduler::HeldForAnswer(TransferItem& item) {
    // Directories are not asked about. An item that resumes continues its target instead of
    // replacing it, and one in decided_ has its answer.
    if (item.Kind != ItemKind::File || item.Resume || decided_.count(item.Id) != 0) return false;
    // For a download the disk is looked at now, just before the start. For an upload the earlier
    // listing has to do.
    const bool exists = item.Direction == TransferDirection::Download ? LocalExists(item.LocalPath)
                                                                      : item.TargetExists;
    if (!exists) return false;
    if (std::optional<OverwriteAnswer> answer = AnswerWithoutAsking(item)) {
        const ItemId id = item.Id;
        Apply(id, *answer, {});
        const TransferItem* now = queue_.Find(id);
        // Overwrite and Resume leave the item Queued, and false lets Schedule start it in the same
        // turn. Skip changes its state, and true makes Schedule go on to the next.
        return now == nullptr || now->State != ItemState::Queued;
    }
    // held_ keeps Accepts from offering the item again, and questions_ keeps the order in which
    // the user is asked.
    held_.insert(item.Id);
    questions_.push_back(item.Id);
    return true;
}

std::optional<OverwriteAnswer>
TransferScheduler::AnswerWithoutAsking(const TransferItem& item) const {
    // What the user said for the batch comes before the general policy.
    auto batch = batchAnswers_.find(item.Batch);
    if (batch != batchAnswers_.end()) return batch->second;
    switch (Policy) {
    case OverwritePolicy::Ask:
        return std::nullopt;
    case OverwritePolicy::Overwrite:
        return OverwriteAnswer::Overwrite;
    case OverwritePolicy::Resume:
        return OverwriteAnswer::Resume;
    case OverwritePolicy::Skip:
        return OverwriteAnswer::Skip;
    case OverwritePolicy::OverwriteIfNewer:
        break;
    }
    const std::optional<std::time_t> source = ParseUtcDate(item.Date);
    const std::optional<std::time_t> target = item.Direction == TransferDirection::Download
                                                  ? LocalModified(item.LocalPath)
                                                  : ParseUtcDate(item.TargetDate);
    if (!source || !target) return std::nullopt; // no dates to compare: the user decides
    // Equal dates count as not newer, so running the same transfer again skips what has not
    // changed.
    return *source > *target ? OverwriteAnswer::Overwrite : OverwriteAnswer::Skip;
}

void TransferScheduler::Apply(ItemId id, OverwriteAnswer answer, const std::string& renamedTarget) {
    TransferItem* item = queue_.FindMutable(id);
    if (item == nullptr) return;
    switch (answer) {
    case OverwriteAnswer::Overwrite:
        // Without this mark HeldForAnswer would find the same target at the next start and ask
        // again.
        decided_.insert(id);
        break;
    case OverwriteAnswer::Resume:
        item->Resume = true;
        decided_.insert(id);
        break;
    case OverwriteAnswer::Skip:
        Log("Skipped " + item->Target() + ": it exists");
        queue_.SetState(id, ItemState::Skipped, "The target exists");
        break;
    case OverwriteAnswer::Rename:
        // The item is neither held nor decided now, so the next Schedule puts the question once
        // more.
        if (renamedTarget.empty()) break; // asked again
        (item->Direction == TransferDirection::Download ? item->LocalPath : item->RemotePath) =
            renamedTarget;
        // What is at the new name is not known for an upload; a download looks again.
        item->TargetExists = false;
        break;
    case OverwriteAnswer::Cancel: {
        const BatchId batch = item->Batch;
        // Remembered beyond this moment for items that join the batch later. Those already Running
        // are left to finish.
        cancelledBatches_.insert(batch);
        std::vector<ItemId> rest;
        // Gathers only Queued items. Entries of theirs still in questions_ are dropped by AskNext,
        // which finds them no longer Queued.
        for (const TransferItem& other : queue_.Items())
            if (other.Batch == batch && other.State == ItemState::Queued) rest.push_back(other.Id);
        for (ItemId other : rest) {
            held_.erase(other);
            queue_.SetState(other, ItemState::Skipped, "Cancelled");
        }
        break;
    }
    }
}

void TransferScheduler::AskNext() {
    // The item asked about was removed meanwhile: the next question may come.
    if (const TransferItem* asked = asking_ != 0 ? queue_.Find(asking_) : nullptr;
        asking_ != 0 && (asked == nullptr || asked->State != ItemState::Queued)) {
        held_.erase(asking_);
        asking_ = 0;
    }
    // One question is open at a time. Entries that were removed, cancelled or answered with their
    // batch since they were noted are thrown away on the way.
    while (asking_ == 0 && !questions_.empty()) {
        const ItemId id = questions_.front();
        questions_.pop_front();
        const TransferItem* item = queue_.Find(id);
        if (item == nullptr || item->State != ItemState::Queued || held_.count(id) == 0) {
            held_.erase(id);
            continue;
        }
        // Set before the callback: when the answer is given inside it, AnswerOverwrite puts
        // asking_ back to 0 and the loop goes on to the next question.
        asking_ = id;
        OverwriteQuestion question;
        question.Item = id;
        question.Target = item->Target();
        question.SourceSize = item->Size;
        question.SourceDate = item->Date;
        if (item->Direction == TransferDirection::Download) {
            std::error_code error;
            const auto size = fs::file_size(item->LocalPath, error);
            question.TargetSize = error ? -1 : static_cast<std::int64_t>(size);
            if (std::optional<std::time_t> modified = LocalModified(item->LocalPath))
                question.TargetDate = UtcDateText(*modified);
        } else {
            question.TargetSize = item->TargetSize;
            question.TargetDate = item->TargetDate;
        }
        if (OnOverwriteQuestion) {
            OnOverwriteQuestion(question);
        } else {
            // asking_ stays set, so this line is logged once for the item and not at every
            // Schedule. The item stays held.
            Log("Waiting: nobody to ask whether to replace " + question.Target);
        }
    }
}

// --- the ends of logins and items ---

void TransferScheduler::Opened(TransferWorker& worker, ItemId id, bool ok, ConnectionError error,
                               const std::string& text) {
    if (ok) {
        // A login for a download in pieces is tied to no piece: the worker takes the first that
        // nobody has started.
        if (segmented_.count(id) != 0) {
            NextPiece(worker, id);
        } else if (const TransferItem* item = queue_.Find(id); item != nullptr &&
                                                               item->State == ItemState::Running &&
                                                               aborting_.count(id) == 0) {
            // Reached only when the item still waits for this login. If it was removed, ended or
            // aborted meanwhile, the new session is not given it.
            lastBytes_[&worker] = -1;
            worker.Run(id);
        }
        RequestSchedule();
        return;
    }
    const std::string server = worker.Server();
    // Must come before LoginRefusedAsTooMany: LoginsHeld would otherwise count the refused login
    // itself and set the limit one too high.
    Retire(worker);
    if (error == ConnectionError::TooManyConnections) LoginRefusedAsTooMany(server, text);
    // Every further login would be refused the same way: the server's other items wait
    // for the next profile rather than try it each.
    if (error == ConnectionError::LoginRefused || error == ConnectionError::Certificate ||
        error == ConnectionError::Unencrypted) {
        profiles_.erase(server);
        Log("No further login to " + server + " until it is connected again: " + text);
    }
    if (segmented_.count(id) != 0) {
        Segmented& run = segmented_[id];
        // Too many connections is no failure of the file: the workers that did get in take over
        // the pieces. Of the other errors the first one's text is kept.
        if (error != ConnectionError::TooManyConnections && !run.Failed) {
            run.Failed = true;
            run.Text = text;
        }
        LeaveSegmented(worker, id);
    } else if (!EndOfAbort(id)) {
        if (error == ConnectionError::TooManyConnections) {
            Requeue(id); // waits: no attempt counted
        } else {
            ItemFailed(id, text);
        }
    }
    RequestSchedule();
}

void TransferScheduler::LoginRefusedAsTooMany(const std::string& server, const std::string& text) {
    // Those still logging in got in before this one was refused, and one logging out may
    // still hold its place at the server.
    const int up = LoginsHeld(server);
    auto lowered = lowered_.find(server);
    // With three other logins held when a fourth is refused, the limit becomes 3. A refusal with
    // two held lowers it to 2, and a later one with five held leaves it at 2. It stays at 1 or
    // more, so that a server is tried again.
    const int limit = std::max(1, up);
    lowered_[server] = lowered == lowered_.end() ? limit : std::min(lowered->second, limit);
    Log("The server takes no further login (" + text +
        "): " + std::to_string(EffectiveLimit(server)) + " at once from now on");
    // With no login of ours held there is no transfer whose end would bring the next try, so a
    // timer has to.
    if (up == 0) {
        retryAt_[server] = clock_.elapsed() + kRetryLaterMs;
        // This may put off a nearer wait of another server. The Schedule that Opened requests
        // afterwards sets the timer to the nearest one again.
        retryTimer_.start(kRetryLaterMs);
        if (OnNoFurtherLogin) OnNoFurtherLogin(server);
    }
}

// --- a connection lent by the window ---

void TransferScheduler::Lend(const std::string& serverKey, RemoteConnection& connection) {
    // One loan for each server; a second connection is left untouched.
    if (lent_.count(serverKey) != 0) return;
    auto worker =
        std::make_unique<TransferWorker>(nextWorkerNumber_++, serverKey, connection, queue_);
    WireWorker(*worker);
    // The loan keeps a plain pointer, while workers_ owns the worker as it does the others. Items
    // still need a profile for the server before Accepts lets them start.
    lent_[serverKey].Worker = worker.get();
    workers_.push_back(std::move(worker));
    // Its items need no login of their own: they need not wait for the next try.
    retryAt_.erase(serverKey);
    Log("The browsing connection moves this server's transfers between your commands");
    RequestSchedule();
}

void TransferScheduler::Reclaim(const std::string& serverKey, std::function<void()> whenFree,
                                bool abortRunning) {
    auto loan = lent_.find(serverKey);
    if (loan == lent_.end()) {
        // Called from the event loop here too, so that whenFree does not run inside Reclaim
        // whether or not there was a loan. Tied to context_, it is dropped when the scheduler goes
        // first.
        if (whenFree) QTimer::singleShot(0, &context_, std::move(whenFree));
        return;
    }
    if (whenFree) loan->second.WhenFree.push_back(std::move(whenFree));
    TransferWorker& worker = *loan->second.Worker;
    // Only the first call starts the return. Later ones add their whenFree to the list and wait
    // for the same moment.
    const bool first = !std::exchange(loan->second.Reclaimed, true);
    if (worker.Item() == 0) {
        if (first) GiveBackWhenFree(serverKey);
        return;
    }
    // An item whose abort is under way keeps the end chosen for it. Otherwise it goes back to the
    // queue and continues later, so taking the connection back costs no attempt.
    if (abortRunning && aborting_.count(worker.Item()) == 0) {
        aborting_.emplace(worker.Item(), AbortEnd::Requeue);
        worker.Abort();
    }
}

void TransferScheduler::GiveBackWhenFree(const std::string& server) {
    TransferWorker& worker = *lent_.at(server).Worker;
    worker.ReturnHome([this, server, &worker] {
        // Outside the connection's own events: its owner takes its events back then.
        QTimer::singleShot(0, &context_, [this, server, &worker] {
            // Looked up again, because the session may have ended in between, in which case
            // LentEnded took the loan and its waiters.
            auto loan = lent_.find(server);
            if (loan == lent_.end() || loan->second.Worker != &worker) return;
            // The waiters live in the loan and are moved out before it is erased. The loan and the
            // worker are gone when they run, so one of them may lend the connection again.
            std::vector<std::function<void()>> waiting = std::move(loan->second.WhenFree);
            lent_.erase(loan);
            Retire(worker);
            DestroyRetired(&worker);
            for (const auto& free : waiting)
                free();
            RequestSchedule();
        });
    });
}

// Before its owner takes the lent connection back: the worker lets go of its events.
void TransferScheduler::DestroyRetired(const TransferWorker* worker) {
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                  [&](const auto& w) { return w.get() == worker; }),
                   retired_.end());
}

void TransferScheduler::LentEnded(TransferWorker& worker) {
    auto loan = lent_.find(worker.Server());
    // Nothing to do when the loan was already given back or belongs to another worker.
    if (loan == lent_.end() || loan->second.Worker != &worker) return;
    std::vector<std::function<void()>> waiting = std::move(loan->second.WhenFree);
    const std::string server = loan->first;
    lent_.erase(loan);
    // By the time this runs Schedule may have destroyed the worker, so it serves only as an
    // address for DestroyRetired to compare.
    QTimer::singleShot(0, &context_, [this, server, &worker, waiting = std::move(waiting)] {
        DestroyRetired(&worker);
        if (OnLentEnded) OnLentEnded(server);
        for (const auto& free : waiting)
            free();
    });
}

// Takes the end of every item that got as far as running, whether the worker reported it or Ended
// found the session gone. Success comes first, then an abort, then one free continuation, and what
// is left is a failure.
void TransferScheduler::Finished(TransferWorker& worker, ItemId id, bool ok, ConnectionError error,
                                 const std::string& text, bool walked, bool skipped) {
    // Requested first, so that each early return below is followed by a Schedule; it runs only
    // after this method has returned.
    RequestSchedule();
    if (segmented_.count(id) != 0) {
        PieceFinished(worker, id, ok, text);
        return;
    }
    TransferItem* item = queue_.FindMutable(id);
    if (item == nullptr) return;
    if (ok) {
        // The item was through before the abort took hold, so it counts as done.
        aborting_.erase(id);
        if (skipped) {
            queue_.SetState(id, ItemState::Skipped, "Walked already in this transfer");
            return;
        }
        // A walked directory has its state from the queue's Expand, which sets Done along with
        // adding the entries.
        if (!walked) {
            // Brings the count to the full size even when the last progress report stopped short
            // of it.
            if (item->Size >= 0) queue_.SetBytesDone(id, item->Size);
            queue_.SetState(id, ItemState::Done);
        }
        if (const TransferItem* done = queue_.Find(id); done != nullptr && OnItemFinished)
            OnItemFinished(*done);
        return;
    }
    if (EndOfAbort(id)) return;
    // A session that broke off mid-transfer continues once on its own, from its part file.
    const bool sessionLost = !worker.LoggedIn() && (error == ConnectionError::Closed ||
                                                    error == ConnectionError::TimeOut ||
                                                    error == ConnectionError::Network);
    // The insert comes last in the test, so the one continuation is used up only by a file that
    // lost its session. A second loss of the same item goes on to ItemFailed.
    if (sessionLost && item->Kind == ItemKind::File && continuedOnce_.insert(id).second) {
        Log("The connection broke off; " + item->Name() + " continues on another one");
        item->Resume = item->MayResume();
        // Unlike Requeue this keeps the attempt counted, and it records why the item went back.
        // Resume is set first so that it is in place when the queue announces new work.
        queue_.SetState(id, ItemState::Queued, text);
        return;
    }
    ItemFailed(id, text);
}

void TransferScheduler::ItemFailed(ItemId id, const std::string& text) {
    TransferItem* item = queue_.FindMutable(id);
    if (item == nullptr) return;
    // A Retry continues what came.
    item->Resume = item->MayResume();
    Log("Failed: " + item->Source() + ": " + text);
    queue_.SetState(id, ItemState::Failed, text);
}

// An item that Stop or Abort ended: true when it was one.
bool TransferScheduler::EndOfAbort(ItemId id) {
    auto aborted = aborting_.find(id);
    if (aborted == aborting_.end()) return false;
    const AbortEnd end = aborted->second;
    // Must go before the item can run again, since Accepts refuses whatever is still in aborting_.
    aborting_.erase(aborted);
    if (end == AbortEnd::Requeue) {
        Requeue(id);
    } else if (TransferItem* item = queue_.FindMutable(id)) {
        item->Resume = item->MayResume();
        queue_.SetState(id, ItemState::Skipped, "Stopped");
    }
    return true;
}

// Back to Queued, continuing where it stopped; the try that was cut short is no attempt.
void TransferScheduler::Requeue(ItemId id) {
    TransferItem* item = queue_.FindMutable(id);
    if (item == nullptr) return;
    item->Resume = item->MayResume();
    // Tested before SetState changes the state: only a Running item had this try counted. From 3
    // attempts it goes to 2, and the next start makes it 3 again.
    if (item->State == ItemState::Running && item->Attempts > 0) --item->Attempts;
    queue_.SetState(id, ItemState::Queued);
}

void TransferScheduler::Ended(TransferWorker& worker) {
    auto found = std::find_if(workers_.begin(), workers_.end(),
                              [&](const auto& w) { return w.get() == &worker; });
    // A worker retired earlier has had its end handled, so its item is not ended twice.
    if (found == workers_.end()) return;
    const ItemId id = worker.Item();
    // Retired first, so that a worker without a session is not found as idle. The object lives on
    // in retired_, which lets Finished still use it.
    Retire(worker);
    // Ended without the item's own end: it broke off with the session.
    if (id != 0)
        Finished(worker, id, false, ConnectionError::Closed, "The session ended", false, false);
    RequestSchedule();
}

// Moves the worker aside instead of destroying it, because this is reached from the worker's own
// callbacks. Schedule or DestroyRetired frees it later.
void TransferScheduler::Retire(TransferWorker& worker) {
    auto found = std::find_if(workers_.begin(), workers_.end(),
                              [&](const auto& w) { return w.get() == &worker; });
    if (found == workers_.end()) return;
    lastBytes_.erase(&worker);
    retired_.push_back(std::move(*found));
    workers_.erase(found);
}

// --- downloads in pieces ---

bool TransferScheduler::Segmentable(const TransferItem& item) const {
    // Pieces pay only with two free places or more: at a limit of 4 with 3 running the file goes
    // in one stream. The test for a size above 0 keeps out unknown sizes (-1) whatever the
    // threshold is.
    return item.Kind == ItemKind::File && item.Direction == TransferDirection::Download &&
           item.Size >= segmentThreshold_ && item.Size > 0 &&
           EffectiveLimit(item.Server) - RunningOn(item.Server) >= 2;
}

void TransferScheduler::StartSegmented(ItemId id) {
    // Not tested for null: Schedule passes the id of an item NextQueued has just returned.
    TransferItem* item = queue_.FindMutable(id);
    const std::string server = item->Server;
    Segmented run;
    run.PartFile = PiecesOf(item->LocalPath);
    std::error_code error;
    fs::create_directories(fs::path(item->LocalPath).parent_path(), error);
    fs::remove(run.PartFile, error); // left by a crash: whole or not, nobody knows
    const std::string part = PartOf(item->LocalPath);
    if (item->Resume && LocalExists(part)) {
        // What a single stream left becomes the beginning of the pieces' file, so those bytes are
        // not fetched again.
        fs::rename(part, run.PartFile, error);
        const auto size = error ? 0 : static_cast<std::int64_t>(fs::file_size(run.PartFile, error));
        // A part of 1,000,000 bytes gives a start at 934,464; one of 50,000 is shorter than the
        // margin and starts at 0. Any error also means starting at 0.
        run.Start = error ? 0 : std::clamp<std::int64_t>(size - kResumeMargin, 0, item->Size);
    } else {
        fs::remove(part, error); // what a part file held is not known to be this file's
    }
    // At least 2, as Segmentable has just made sure, so the division below has no zero in it.
    const int count = EffectiveLimit(server) - RunningOn(server);
    const std::int64_t rest = item->Size - run.Start;
    // Rounded up so that the pieces cover the whole rest: 10 bytes over 4 connections give lengths
    // of 3, 3, 3 and 1. A small rest may give fewer pieces than connections.
    const std::int64_t length = (rest + count - 1) / count;
    for (std::int64_t offset = run.Start; offset < item->Size; offset += length)
        run.Pieces.push_back({offset, std::min(length, item->Size - offset)});
    Log("Downloading " + item->Name() + " in " + std::to_string(run.Pieces.size()) + " pieces" +
        (run.Start > 0 ? " from byte " + std::to_string(run.Start) : ""));
    queue_.SetState(id, ItemState::Running);
    // Must be in place before any worker starts: Opened, Finished and Progress tell a piece from a
    // whole file by finding the id here.
    segmented_[id] = std::move(run);
    if (segmented_[id].Pieces.empty()) {
        FinishSegmented(id);
        return;
    }
    // Gathered beforehand, because NewWorker below adds to workers_ and would upset a loop over
    // it.
    std::vector<TransferWorker*> idle;
    for (const auto& worker : workers_)
        if (IdleOn(*worker, server)) idle.push_back(worker.get());
    const std::size_t wanted = segmented_[id].Pieces.size();
    // There may be fewer workers than pieces. What is left over waits until a worker ends its
    // piece and comes back through NextPiece.
    for (std::size_t i = 0; i < wanted; ++i) {
        if (i < idle.size()) {
            segmented_[id].Workers.push_back(idle[i]);
            NextPiece(*idle[i], id);
        } else if (ConnectionsTo(server) < EffectiveLimit(server)) {
            TransferWorker& worker = NewWorker(server);
            // Listed before the login starts, so that LeaveSegmented finds it there if the login
            // fails.
            segmented_[id].Workers.push_back(&worker);
            worker.Open(profiles_.at(server), id);
        }
    }
}

void TransferScheduler::NextPiece(TransferWorker& worker, ItemId id) {
    Segmented& run = segmented_[id];
    auto piece = std::find_if(run.Pieces.begin(), run.Pieces.end(),
                              [](const Segmented::Piece& p) { return !p.Started; });
    // After a failure or an abort no new piece is begun, even when some are left. The worker
    // leaves the item and may serve others.
    if (run.Failed || aborting_.count(id) != 0 || piece == run.Pieces.end()) {
        LeaveSegmented(worker, id);
        return;
    }
    piece->Started = true;
    // The link by which Progress and PieceFinished find the piece a worker is on.
    piece->Worker = &worker;
    // Each piece counts from 0 again. Against the last piece's total the first reports would come
    // out negative and be lost to the speed.
    lastBytes_[&worker] = -1;
    worker.RunSegment(id, run.PartFile, piece->Offset, piece->Length);
}

void TransferScheduler::PieceFinished(TransferWorker& worker, ItemId id, bool ok,
                                      const std::string& text) {
    Segmented& run = segmented_[id];
    for (Segmented::Piece& piece : run.Pieces)
        if (piece.Worker == &worker && !piece.Finished) {
            piece.Finished = true;
            piece.Ok = ok;
            piece.Worker = nullptr;
            // A piece that failed keeps the count of its last progress report, from which
            // FinishSegmented works out how much can stay.
            if (ok) piece.Done = piece.Length;
        }
    if (!ok && !run.Failed) {
        // Set before the others are aborted, so that their ends skip this block and the first
        // reason remains as the item's error.
        run.Failed = true;
        run.Text = text;
        // The rest cannot make the file whole: they stop.
        for (const Segmented::Piece& piece : run.Pieces)
            if (piece.Worker != nullptr && !piece.Finished) piece.Worker->Abort();
    }
    if (worker.LoggedIn()) {
        // Also right after a failure: NextPiece sees it and lets the worker leave.
        NextPiece(worker, id);
    } else {
        LeaveSegmented(worker, id);
    }
}

void TransferScheduler::LeaveSegmented(TransferWorker& worker, ItemId id) {
    Segmented& run = segmented_[id];
    run.Workers.erase(std::remove(run.Workers.begin(), run.Workers.end(), &worker),
                      run.Workers.end());
    // The last worker to leave closes the download, so nobody writes to the file while it is
    // checked, cut or renamed. FinishSegmented erases the entry, and run must not be used after
    // it.
    if (run.Workers.empty()) FinishSegmented(id);
}

void TransferScheduler::FinishSegmented(ItemId id) {
    // Taken out of the map first, so that the item is no longer treated as one in pieces when it
    // is queued again.
    Segmented run = std::move(segmented_[id]);
    segmented_.erase(id);
    TransferItem* item = queue_.FindMutable(id);
    if (item == nullptr) return;
    const bool whole = std::all_of(run.Pieces.begin(), run.Pieces.end(),
                                   [](const Segmented::Piece& p) { return p.Ok; });
    std::error_code error;
    if (whole) {
        // Each piece ended well, yet the file must also have the listed size before it may replace
        // the target.
        const auto size = fs::file_size(run.PartFile, error);
        if (error || static_cast<std::int64_t>(size) != item->Size) {
            ItemFailed(id, "The pieces make " + std::to_string(error ? 0 : size) +
                               " bytes, the file has " + std::to_string(item->Size));
            return;
        }
        fs::rename(run.PartFile, item->LocalPath, error);
        if (error) {
            ItemFailed(id, "Cannot put " + run.PartFile + " in place: " + error.message());
            return;
        }
        // An abort that came after the last byte no longer counts.
        aborting_.erase(id);
        queue_.SetBytesDone(id, item->Size);
        queue_.SetState(id, ItemState::Done);
        if (const TransferItem* done = queue_.Find(id); done != nullptr && OnItemFinished)
            OnItemFinished(*done);
        return;
    }
    // What is whole from the start on stays, so that a continuation in one stream is right.
    std::int64_t prefix = run.Start;
    // With pieces of 100 bytes from 0, the first whole, the second stopped at 40 and the third
    // whole, the prefix is 140; the third one's bytes lie behind a gap and are given up. A piece
    // not started adds nothing.
    for (const Segmented::Piece& piece : run.Pieces) {
        prefix = piece.Offset + piece.Done;
        if (!piece.Ok) break;
    }
    // Only cut, not lengthened: resize_file would fill a shorter file with zeros, which a resume
    // would take for data.
    if (LocalExists(run.PartFile) &&
        static_cast<std::int64_t>(fs::file_size(run.PartFile, error)) > prefix)
        fs::resize_file(run.PartFile, static_cast<std::uintmax_t>(prefix), error);
    // Whole now: the part file a resume goes on from, in one stream or in pieces.
    if (LocalExists(run.PartFile)) fs::rename(run.PartFile, PartOf(item->LocalPath), error);
    // Comes after the rename, so that the part file is in place when the item is queued again with
    // Resume set.
    if (EndOfAbort(id)) return;
    if (!run.Failed) { // no connection took a piece: the item waits
        Requeue(id);
        return;
    }
    ItemFailed(id, run.Text);
}

// --- progress ---

void TransferScheduler::Progress(TransferWorker& worker, std::int64_t bytes, std::int64_t) {
    const ItemId id = worker.Item();
    // Goes first for whole files and pieces alike, as the speed counts bytes per worker.
    Moved(worker, bytes);
    auto run = segmented_.find(id);
    if (run == segmented_.end()) {
        queue_.SetBytesDone(id, bytes);
        return;
    }
    // A piece reports only its own bytes, while the queue wants the file's: a start at 100 with
    // pieces at 30 and 50 gives 180.
    std::int64_t done = run->second.Start;
    for (Segmented::Piece& piece : run->second.Pieces) {
        if (piece.Worker == &worker && !piece.Finished) piece.Done = bytes;
        done += piece.Done;
    }
    queue_.SetBytesDone(id, done);
}

void TransferScheduler::Moved(TransferWorker& worker, std::int64_t bytes) {
    std::int64_t& last = lastBytes_[&worker];
    // Reports are running totals, so the speed takes the difference: after -1 a report of 1000
    // counts as 0, and 1500 after it as 500. A resumed file that begins high therefore makes no
    // false peak, and a falling total counts as 0.
    const std::int64_t amount = last < 0 ? 0 : std::max<std::int64_t>(bytes - last, 0);
    last = bytes;
    const qint64 now = clock_.elapsed();
    if (amount > 0) moved_.emplace_back(now, amount);
    // Entries are added in order of time, so the old ones are all at the front.
    while (!moved_.empty() && moved_.front().first < now - kSpeedWindowMs)
        moved_.pop_front();
}

void TransferScheduler::Log(const std::string& line) const {
    if (OnLog) OnLog(line);
}
