#pragma once
// TFDir and ChooseDirectory: picks a local directory (the "Browse" of the server properties).

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <QTreeWidget>
#include <functional>

class QFrame;
class QPushButton;

namespace dialogs {

// The mounted file systems by their mount points, "/" first.
class DriveSelector : public QComboBox {
public:
    explicit DriveSelector(QWidget* parent = nullptr);
    QString Drive() const;
    // Selects the file system that holds dir, without reporting a choice.
    void ShowDriveOf(const QString& dir);
};

// A directory list in the manner of the local pane's: "/", every directory on the way down,
// the current directory, then its subdirectories. A double click or Enter opens a row.
class DirectoryRows : public QTreeWidget {
public:
    explicit DirectoryRows(QWidget* parent = nullptr);
    const QString& Directory() const { return directory_; }
    // False, and nothing changes, when the directory cannot be entered and read.
    bool SetDirectory(const QString& path);
    // Opens a row as a double click does; a row that cannot be entered is reported.
    void OpenRow(QTreeWidgetItem* item);
    // Scrolls so that the current directory's row shows.
    void ShowCurrent();
    // The full path a row stands for.
    static QString PathOf(const QTreeWidgetItem* item);

    std::function<void(DirectoryRows* sender)> OnChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;

private:
    QString directory_;
};

// A one-line path that shortens itself in the middle when it does not fit.
class PathLabel : public QLabel {
public:
    explicit PathLabel(QWidget* parent = nullptr);
    void SetPath(const QString& path);
    const QString& Path() const { return path_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();
    QString path_;
};

} // namespace dialogs

class TFDir : public QDialog {
public:
    explicit TFDir(QWidget* parent = nullptr);

    // True once the user moved the directory list away from where it started.
    bool DirectoryMoved() const { return moved_; }

    QWidget* Panel5 = nullptr;
    dialogs::PathLabel* Label16 = nullptr;
    dialogs::DriveSelector* cbDrive = nullptr;
    dialogs::DirectoryRows* lbDir = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* bbDir = nullptr;   // "OK"
    QPushButton* BitBtn1 = nullptr; // "Cancel"
    QFrame* Bevel1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void lbDirChange();
    void cbDriveChange(int index);

    bool moved_ = false;
};

// Starts in the working directory with Dir in the path line. On OK: true, and Dir becomes the
// directory the list shows, or stays as it was when the user did not move the list. On
// Cancel: false and Dir unchanged.
bool ChooseDirectory(QString& Dir, QWidget* parent = nullptr);
