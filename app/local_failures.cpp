/*
 * Puts errno values into words and gathers a transfer's failures into one text. For a full disk
 * the reason climbs from the failed path to a directory that exists, measures the free space there
 * and names the mount point. LocalFailures keeps its lines in the order added, and Summary chooses
 * its wording by their number and the stopped flag.
 */
#include "app/local_failures.h"

#include "platform/files/private_files.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// The nearest existing directory at or above path: where the file would have gone.
std::string ExistingDirectory(std::string path) {
    struct stat info {};
    // With only /mnt/usb there, /mnt/usb/new/sub ends at /mnt/usb. Stopping at "/" and "." ends
    // the climb even if stat fails throughout.
    while (path != "/" && path != "." &&
           (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        path = ParentDirectory(path);
    return path;
}

// The top of the file system dir is on: the name a user knows the device by.
std::string MountPointOf(std::string dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) return dir;
    // Climbs while the parent has the same device number: from /mnt/usb/a it stops at /mnt/usb
    // when /mnt is on another device.
    while (dir != "/" && dir != ".") {
        const std::string up = ParentDirectory(dir);
        struct stat above {};
        if (::stat(up.c_str(), &above) != 0 || above.st_dev != info.st_dev) break;
        dir = up;
    }
    return dir;
}

QString Shown(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

// A used-up quota (EDQUOT) counts as full too.
bool DiskIsFull(int error) {
    return error == ENOSPC || error == EDQUOT;
}

QString LocalFailureReason(int error, const std::string& path) {
    switch (error) {
    case EROFS:
        return "read-only file system";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENAMETOOLONG:
        return "name too long";
    case ENOSPC:
    case EDQUOT: {
        const std::string dir = ExistingDirectory(ParentDirectory(path));
        struct statvfs disk {};
        const QString where = Shown(MountPointOf(dir));
        if (::statvfs(dir.c_str(), &disk) != 0) return "No space left on the device " + where;
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 25 blocks of
        // 4096 make 102400 bytes. The cast widens before multiplying.
        const unsigned long long free =
            static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
        // The mount point goes in last, so a "%1" in its name is not taken for a placeholder.
        return QString("No space left on the device: %1 bytes free on %2").arg(free).arg(where);
    }
    default:
        return QString::fromLocal8Bit(std::strerror(error)).toLower();
    }
}

void LocalFailures::Add(const QString& what, const QString& reason) {
    lines_ << what + ": " + reason;
}

void LocalFailures::Clear() {
    lines_.clear();
    stopped_ = false;
}

QString LocalFailures::Summary() const {
    if (lines_.size() == 1 && !stopped_) return lines_.front();
    QString text;
    if (lines_.size() == 1) {
        text = lines_.front();
    } else {
        // With 25 lines, 20 are listed and "... and 5 more" follows.
        text = QString("%1 local files could not be transferred:\n\n").arg(lines_.size());
        text += lines_.mid(0, kShownInBox).join('\n');
        if (lines_.size() > kShownInBox)
            text += QString("\n... and %1 more (see the log)").arg(lines_.size() - kShownInBox);
    }
    if (stopped_) text += "\n\nThe transfer was stopped: nothing more can be written there.";
    return text;
}
