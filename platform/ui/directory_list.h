#pragma once
// The directory list of the local pane: the root "/", each directory on the way
// down, the current directory, then its subdirectories. Its directory is the
// process's working directory: a change goes through the system and is read back.

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <functional>

namespace platform::ui {

class DriveCombo;

class DirectoryList : public QListWidget {
public:
    explicit DirectoryList(QWidget* parent = nullptr);
    ~DirectoryList() override;

    // The full path as the system gives it back.
    const QString& Directory() const { return directory_; }
    // Changes the working directory to path (relative paths from the current one),
    // reads it back, rebuilds the rows and reports OnChange. A directory that cannot
    // be entered is reported through OnError and changes nothing.
    bool SetDirectory(const QString& path);
    // Rereads the rows from the disk and reports OnChange.
    void Update();

    // The highlighted row; after a change of directory, the current directory's row.
    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int row);
    // The full path a row stands for.
    QString ItemPath(int row) const;
    // Enters the directory of a row, as a double click or the Enter key does.
    bool OpenItem(int row);

    // Rows laid out in this many columns, filled top to bottom.
    int Columns() const { return columns_; }
    void SetColumns(int columns);

    std::function<void(DirectoryList* sender)> OnChange; // the directory changed
    std::function<void(DirectoryList* sender)> OnClick;  // the user highlighted a row
    // Without a handler the message is shown in a message box.
    std::function<void(DirectoryList* sender, const QString& message)> OnError;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class DriveCombo;

    void Rebuild();
    void ApplyColumns();
    void ReportError(const QString& message);

    QString directory_;
    int columns_ = 1;
    bool quiet_ = false; // rows change by program, not by the user
    QPointer<DriveCombo> driveCombo_;
};

} // namespace platform::ui
