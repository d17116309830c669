/*
 * Shows a directory path as indented rows and lets the user walk it, with the process's working
 * directory as the real state. A double click or Enter goes through OpenItem to SetDirectory,
 * which changes the working directory, reads it back into directory_, and has Rebuild make every
 * row anew. Only then are the drive combo and OnChange told, so both find the new rows in place.
 * quiet_ is raised while code moves the highlight, which keeps OnClick for the user's own moves.
 */
#include "platform/ui/directory_list.h"

#include "platform/ui/drive_combo.h"
#include "platform/ui/list_images.h"
#include "platform/ui/message_boxes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::ui {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kIndentPerLevel = 8;

// Each row is pushed right by its depth, so the rows read as a path going down.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem row(option);
        row.rect.setLeft(row.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, row, index);
    }
    // Widens the hint by the same indent that paint takes off the left. A row at level 3 gets 3 *
    // 8 = 24 pixels in both.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(size.width() + Indent(index));
        return size;
    }

private:
    static int Indent(const QModelIndex& index) {
        return index.data(kLevelRole).toInt() * kIndentPerLevel;
    }
};

QString ChildPath(const QString& directory, const QString& name) {
    // The root already ends in a slash: "/" and "usr" give "/usr", while "/usr" and "lib" need one
    // put between.
    return directory.endsWith('/') ? directory + name : directory + '/' + name;
}

} // namespace

DirectoryList::DirectoryList(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new IndentDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(kSmallImageSize, kSmallImageSize));
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    connect(this, &QListWidget::currentRowChanged, this, [this] {
        if (!quiet_ && OnClick) OnClick(this);
    });
    directory_ = QDir::currentPath();
    Rebuild();
}

DirectoryList::~DirectoryList() = default;

bool DirectoryList::SetDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (path.isEmpty() || ::chdir(native.constData()) != 0) {
        // An empty path never reaches chdir, so errno would be stale and ENOENT stands in.
        // Otherwise errno is read before later calls can overwrite it.
        const int error = path.isEmpty() ? ENOENT : errno;
        ReportError(QString("Cannot change to the directory %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    directory_ = QDir::currentPath();
    Rebuild();
    if (driveCombo_) driveCombo_->ShowDirectory(directory_);
    if (OnChange) OnChange(this);
    return true;
}

void DirectoryList::Update() {
    Rebuild();
    if (OnChange) OnChange(this);
}

void DirectoryList::SetItemIndex(int row) {
    quiet_ = true;
    setCurrentRow(row);
    quiet_ = false;
}

QString DirectoryList::ItemPath(int row) const {
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(kPathRole).toString() : QString();
}

bool DirectoryList::OpenItem(int row) {
    // currentRow() is -1 when nothing is highlighted, so Enter then does nothing and reports no
    // error.
    if (row < 0 || row >= count()) return false;
    return SetDirectory(ItemPath(row));
}

void DirectoryList::SetColumns(int columns) {
    columns_ = std::max(1, columns);
    ApplyColumns();
}

void DirectoryList::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // The rebuild deletes entry, so it must not be used after OpenItem.
    if (QListWidgetItem* entry = itemAt(event->position().toPoint())) OpenItem(row(entry));
}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OpenItem(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DirectoryList::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    if (columns_ > 1) ApplyColumns();
}

void DirectoryList::Rebuild() {
    const QIcon open(DrawOpenFolderImage(kSmallImageSize));
    const QIcon closed(DrawListImage(kDirectoryImage, kSmallImageSize));
    // Both clear and setCurrentRow can signal a row change, so the flag covers the whole rebuild.
    quiet_ = true;
    clear();
    auto add = [this](const QString& text, const QString& path, int level, const QIcon& icon) {
        // Passing the list as parent appends the item and gives the list ownership.
        auto* entry = new QListWidgetItem(icon, text, this);
        entry->setData(kPathRole, path);
        entry->setData(kLevelRole, level);
    };
    add("/", "/", 0, open);
    const QStringList parts = directory_.split('/', Qt::SkipEmptyParts);
    QString path;
    for (int level = 0; level < parts.size(); ++level) {
        path += '/' + parts[level];
        add(parts[level], path, level + 1, open);
    }
    // For "/usr/lib" there are two parts: rows 0 to 2 are "/", "usr" and "lib", subdirectories get
    // level 3, and row 3 - 1 = 2 is highlighted.
    const int below = static_cast<int>(parts.size()) + 1;
    // Without QDir::Hidden, directories whose names start with a dot are left out.
    const QStringList children =
        QDir(directory_)
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : children)
        add(name, ChildPath(directory_, name), below, closed);
    setCurrentRow(below - 1);
    quiet_ = false;
}

void DirectoryList::ApplyColumns() {
    if (columns_ == 1) {
        setWrapping(false);
        setGridSize(QSize());
        return;
    }
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    const int row = std::max(kSmallImageSize, fontMetrics().height()) + 2;
    // Division rounds down so the columns fit: 100 pixels in 3 columns gives 33 each. A very
    // narrow viewport still gets width 1.
    setGridSize(QSize(std::max(1, viewport()->width() / columns_), row));
}

void DirectoryList::ReportError(const QString& message) {
    if (OnError)
        OnError(this, message);
    else
        MessageBox(this, message, QApplication::applicationName(), QMessageBox::Warning);
}

} // namespace platform::ui
