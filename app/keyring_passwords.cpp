#include "app/keyring_passwords.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <qt6keychain/keychain.h>
#include <sys/stat.h>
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

// The session bus that runs now, as libsecret would find it, less any "autolaunch:": D-Bus
// autolaunch (dbus-x11) would start a bus of its own. Empty when none is known.
QString RunningSessionBus() {
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!named.isEmpty()) {
        QStringList kept;
        for (const QString& address : named.split(';', Qt::SkipEmptyParts))
            if (!address.startsWith(QLatin1String("autolaunch:"))) kept << address;
        return kept.join(';');
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return {};
    const QByteArray socket = runtime + "/bus";
    struct stat info {};
    if (::stat(socket.constData(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    return QStringLiteral("unix:path=") + QFile::decodeName(socket);
}

// Asked without activation: a request to an activatable Secret Service would start
// gnome-keyring-daemon, whose "choose a password for the new keyring" prompt then comes
// from nowhere on a bare X session.
bool SecretServiceRunning() {
    const QString address = RunningSessionBus();
    if (address.isEmpty()) return false;
    const QString name = QStringLiteral("ftptern-secret-service-check");
    bool running = false;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        running = bus.isConnected() && bus.interface() != nullptr &&
                  bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    }
    QDBusConnection::disconnectFromBus(name);
    return running;
}

} // namespace

KeyringPasswords::KeyringPasswords(std::chrono::milliseconds timeOut) : timeOut_(timeOut) {}

bool KeyringPasswords::AnswerUnavailable(std::function<void()> unavailable) {
    if (SecretServiceRunning()) return false;
    QTimer::singleShot(0, &context_, std::move(unavailable));
    return true;
}

void KeyringPasswords::Read(const std::string& key, ReadDone done) {
    if (AnswerUnavailable([done] { done(KeyringOutcome::Unavailable, {}); })) return;
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(QString::fromStdString(key));
    Run(
        job, &context_, timeOut_,
        [done](QKeychain::Job* finished) {
            const KeyringOutcome outcome = OutcomeOf(finished->error());
            std::string password;
            if (outcome == KeyringOutcome::Done)
                password =
                    static_cast<QKeychain::ReadPasswordJob*>(finished)->textData().toStdString();
            done(outcome, password);
        },
        [done] { done(KeyringOutcome::TimedOut, {}); });
}

void KeyringPasswords::Write(const std::string& key, const std::string& password, Done done) {
    if (AnswerUnavailable([done] { done(KeyringOutcome::Unavailable); })) return;
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(QString::fromStdString(key));
    job->setTextData(QString::fromStdString(password));
    Run(
        job, &context_, timeOut_,
        [done](QKeychain::Job* finished) { done(OutcomeOf(finished->error())); },
        [done] { done(KeyringOutcome::TimedOut); });
}

void KeyringPasswords::Remove(const std::string& key, Done done) {
    if (AnswerUnavailable([done] { done(KeyringOutcome::Unavailable); })) return;
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(QString::fromStdString(key));
    Run(
        job, &context_, timeOut_,
        [done](QKeychain::Job* finished) {
            const KeyringOutcome outcome = OutcomeOf(finished->error());
            done(outcome == KeyringOutcome::Missing ? KeyringOutcome::Done : outcome);
        },
        [done] { done(KeyringOutcome::TimedOut); });
}
