/*
 * Looks at the file first and acts later: PlanRun only fills in a plan, and StartRun works from
 * that plan alone, without checking the file again.
 */
#include "app/local_launch.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

RunPlan PlanRun(const QByteArray& path, const QByteArray& workingDirectory) {
    RunPlan plan;
    plan.Program = QFile::decodeName(path);
    plan.WorkingDirectory = QFile::decodeName(workingDirectory);
    plan.Document = QUrl::fromLocalFile(plan.Program);
    struct stat info {};
    // A directory with search permission also passes X_OK, so the regular-file test keeps it a
    // document. stat follows links, so a link to a program counts as one; if stat fails, How stays
    // OpenDocument.
    if (::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(path.constData(), X_OK) == 0)
        plan.How = RunPlan::StartProgram;
    return plan;
}

bool StartRun(const RunPlan& plan) {
    if (plan.How == RunPlan::StartProgram) {
        QProcess process;
        process.setProgram(plan.Program);
        process.setArguments({});
        process.setWorkingDirectory(plan.WorkingDirectory);
        // Otherwise the program would inherit this one's standard input; here it reads end of file
        // at once.
        process.setStandardInputFile(QProcess::nullDevice());
        if (process.startDetached()) return true;
        // Every file of a FAT stick looks executable; such a document still opens.
    }
    return QDesktopServices::openUrl(plan.Document);
}
