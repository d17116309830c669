#pragma once
// While the handler of a question of the component runs (OnFtpNeedInfo,
// OnFtpCertificate, OnFtpUnencrypted), which may show a modal prompt and so run the
// event loop, the component waits: its watchdog stopped, its notifications held.

#include "ftp/orca_ftp.h"

// Every handler of a question may show a modal prompt, which runs the event loop.
class TOrcaFtp::QuestionScope {
public:
    explicit QuestionScope(TOrcaFtp& ftp) : ftp_(ftp), inHandler_(ftp.InReplyHandler) {
        // However long the user takes to answer, the server is not late; and nothing
        // the server sends meanwhile is read before the answer.
        ftp_.InReplyHandler = true;
        ftp_.AskingUser = true;
        ftp_.StopReplyWatchdog();
        ftp_.HoldNotifications();
    }
    ~QuestionScope() {
        ftp_.AskingUser = false;
        ftp_.InReplyHandler = inHandler_;
        ftp_.ReleaseNotifications();
    }
    QuestionScope(const QuestionScope&) = delete;
    QuestionScope& operator=(const QuestionScope&) = delete;

private:
    TOrcaFtp& ftp_;
    bool inHandler_;
};
