/*
 * Offers the mounted file systems and keeps the choice in step with a bound directory list.
 * SetDrive only asks the list to move; the list then calls ShowDirectory, which selects the drive
 * and remembers the directory for the next visit. Each side holds a QPointer to the other, so
 * either may be destroyed first.
 */
#include "platform/ui/drive_combo.h"

#include "platform/ui/directory_list.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>

namespace platform::ui {

namespace {

bool LiesUnder(const QString& path, const QString& root) {
    if (root == "/") return path.startsWith('/');
    // The added slash makes whole names match: "/mnt/data2" does not lie under "/mnt/data".
    return path == root || path.startsWith(root + '/');
}

} // namespace

DriveCombo::DriveCombo(QWidget* parent) : QComboBox(parent) {
    // This signal comes only from the user's choice, so setCurrentIndex in ShowDirectory does not
    // start another move.
    connect(this, &QComboBox::activated, this,
            [this](int index) { SetDrive(itemData(index).toString()); });
    Rescan();
}

DriveCombo::~DriveCombo() = default;

void DriveCombo::SetDirectoryList(DirectoryList* list) {
    // The old list is released only if no other combo has taken it since.
    if (list_ && list_->driveCombo_ == this) list_->driveCombo_ = nullptr;
    list_ = list;
    if (list_) {
        list_->driveCombo_ = this;
        ShowDirectory(list_->Directory());
    }
}

QStringList DriveCombo::Drives() const {
    QStringList roots;
    for (int i = 0; i < count(); ++i)
        roots << itemData(i).toString();
    return roots;
}

void DriveCombo::SetDrives(const QStringList& roots) {
    QStringList sorted;
    for (const QString& root : roots) {
        QString clean = QDir::cleanPath(root);
        // Cleaning drops a trailing slash, so "/mnt" and "/mnt/" count once. The root is held back
        // here and put first after the sort.
        if (clean != "/" && !sorted.contains(clean)) sorted << clean;
    }
    sorted.sort();
    sorted.prepend("/");
    clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const QString& root : sorted)
        addItem(icon, root, root);
    if (list_) ShowDirectory(list_->Directory());
}

void DriveCombo::Rescan() {
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        // Single files bind-mounted into containers are no drives.
        if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir())
            roots << volume.rootPath();
    SetDrives(roots);
}

QString DriveCombo::Drive() const {
    return currentData().toString();
}

bool DriveCombo::SetDrive(const QString& root) {
    const int index = findData(root);
    if (index < 0) return false;
    if (list_) {
        // The directory last visited there, unless it has gone since.
        QString target = lastDirectory_.value(root, root);
        if (target != root && !QFileInfo(target).isDir()) target = root;
        if (!list_->SetDirectory(target)) {
            // The box already shows the user's choice by now, though the list has not moved.
            ShowDirectory(list_->Directory()); // back to the drive the list is on
            return false;
        }
    } else {
        setCurrentIndex(index);
    }
    if (OnChange) OnChange(this);
    return true;
}

QString DriveCombo::DriveOf(const QString& path) const {
    // With "/" and "/home" offered, "/home/ann" gives "/home": a longer match replaces a shorter
    // one, and "/" remains when none fits.
    QString best = "/";
    for (const QString& root : Drives())
        if (root.size() > best.size() && LiesUnder(path, root)) best = root;
    return best;
}

void DriveCombo::ShowDirectory(const QString& directory) {
    const QString drive = DriveOf(directory);
    lastDirectory_[drive] = directory;
    setCurrentIndex(findData(drive));
}

} // namespace platform::ui
