#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace tern::test {

// Pumps the event loop until the predicate holds or timeoutMs pass; returns the predicate.
// A repeating timer wakes the wait every few milliseconds, so a predicate that depends on
// another thread (the scripted server) is seen soon without a busy loop.
inline bool WaitFor(const std::function<bool()>& predicate, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(5);
    while (!predicate()) {
        if (deadline.hasExpired()) return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace tern::test
