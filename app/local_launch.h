#pragma once
// Run, in place of the shell's open action: an executable file is started directly, as
// one program with no arguments and no shell between, so no character of its name can
// start anything else; anything else goes to the desktop's default application.

#include <QByteArray>
#include <QString>
#include <QUrl>

struct RunPlan {
    enum Kind { StartProgram, OpenDocument };
    Kind How = OpenDocument;
    // Absolute, so that no search path can put another program of the same name in its place.
    QString Program;
    QString WorkingDirectory;
    // The same file as a document, also the fallback when it cannot be executed.
    QUrl Document;
};

// path: absolute, as the system spells it; workingDirectory: where a program starts.
RunPlan PlanRun(const QByteArray& path, const QByteArray& workingDirectory);

// Carries the plan out without waiting; true when something was started.
bool StartRun(const RunPlan& plan);
