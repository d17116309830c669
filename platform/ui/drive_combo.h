#pragma once
// The drive selector: the mounted file systems, "/" first. Bound to a directory
// list, it shows the file system holding the list's directory, and choosing one
// moves the list to the directory last visited on it (its root at first).

#include <QComboBox>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace platform::ui {

class DirectoryList;

class DriveCombo : public QComboBox {
public:
    explicit DriveCombo(QWidget* parent = nullptr);
    ~DriveCombo() override;

    void SetDirectoryList(DirectoryList* list);
    DirectoryList* BoundDirectoryList() const { return list_; }

    // Root paths of the drives offered.
    QStringList Drives() const;
    // Offers these roots instead of the mounted file systems ("/" is always added).
    void SetDrives(const QStringList& roots);
    // Reads the mounted file systems again.
    void Rescan();

    // The root of the drive shown.
    QString Drive() const;
    // As if the user chose the drive: the bound list moves, then OnChange runs.
    // False when root is not offered or its directory cannot be entered.
    bool SetDrive(const QString& root);
    // The offered drive holding path: the longest root it lies under.
    QString DriveOf(const QString& path) const;

    std::function<void(DriveCombo* sender)> OnChange;

private:
    friend class DirectoryList;

    void ShowDirectory(const QString& directory);

    QPointer<DirectoryList> list_;
    QHash<QString, QString> lastDirectory_; // by drive root
};

} // namespace platform::ui
