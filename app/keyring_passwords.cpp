/*
 * Reads, writes and deletes stored passwords through asynchronous keychain jobs and reports each
 * result to a callback. Each operation builds its job and hands it to Run, where the job's finish
 * races a timer and the first to arrive answers. The time-out needs a running event loop.
 */
#include "app/keyring_passwords.h"

#include <QTimer>
#include <functional>
#include <memory>
#include <qt6keychain/keychain.h>
#include <utility>

namespace {

const QString kService = QStringLiteral("ftptern");

// A locked or denied keyring is kept apart from one that can't be reached. There is no default
// label, so a compiler can warn about an error value not listed; such a value would end as
// Unavailable.
KeyringOutcome OutcomeOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return KeyringOutcome::Done;
    case QKeychain::EntryNotFound:
        return KeyringOutcome::Missing;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::CouldNotDeleteEntry:
        return KeyringOutcome::Refused;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        break;
    }
    // Without a session bus libsecret says OtherError ("Cannot autolaunch D-Bus ...").
    return KeyringOutcome::Unavailable;
}

// Runs job and gives its outcome to answer once: when it finishes or at the time-out,
// whichever comes first. The job is never deleted early: libsecret still holds it until
// its own answer, and it deletes itself then.
void Run(QKeychain::Job* job, QObject* context, std::chrono::milliseconds timeOut,
         std::function<void(QKeychain::Job*)> finished, std::function<void()> timedOut) {
    // Both callbacks outlive this call, so they share the flag on the heap. Whichever runs first
    // sets it, and the other sees true and returns.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [answered, finished](QKeychain::Job* done) {
                         if (std::exchange(*answered, true)) return;
                         finished(done);
                     });
    QTimer::singleShot(timeOut, context, [answered, timedOut] {
        if (std::exchange(*answered, true)) return;
        timedOut();
    });
    // Started only after both connections exist, so that even a quick finish is noticed.
    job->start();
}

} // namespace

KeyringPasswords::KeyringPasswords(std::chrono::milliseconds timeOut) : timeOut_(timeOut) {}

void KeyringPasswords::Read(const std::string& key, ReadDone done) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(QString::fromStdString(key));
    Run(
        job, &context_, timeOut_,
        [done](QKeychain::Job* finished) {
            const KeyringOutcome outcome = OutcomeOf(finished->error());
            // Stays empty for every outcome but Done, so the callback must look at the outcome to
            // tell a missing password from an empty one.
            std::string password;
            if (outcome == KeyringOutcome::Done)
                password =
                    static_cast<QKeychain::ReadPasswordJob*>(finished)->textData().toStdString();
            done(outcome, password);
        },
        [done] { done(KeyringOutcome::TimedOut, {}); });
}

// A time-out doesn't cancel the job: after TimedOut the password may still be stored.
void KeyringPasswords::Write(const std::string& key, const std::string& password, Done done) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(QString::fromStdString(key));
    job->setTextData(QString::fromStdString(password));
    Run(
        job, &context_, timeOut_,
        [done](QKeychain::Job* finished) { done(OutcomeOf(finished->error())); },
        [done] { done(KeyringOutcome::TimedOut); });
}

void KeyringPasswords::Remove(const std::string& key, Done done) {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(QString::fromStdString(key));
    Run(
        job, &context_, timeOut_,
        [done](QKeychain::Job* finished) {
            const KeyringOutcome outcome = OutcomeOf(finished->error());
            // An entry that was not there is as good as removed, so removing the same key twice
            // succeeds.
            done(outcome == KeyringOutcome::Missing ? KeyringOutcome::Done : outcome);
        },
        [done] { done(KeyringOutcome::TimedOut); });
}
