#include "dialogs/dir_chooser.h"

#include "dialogs/form_helpers.h"
#include "platform/ui/front_dialog.h"
#include "platform/ui/message_boxes.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace dialogs {

namespace {

// In pixels, equal to the icon size set in DirectoryRows.
constexpr int kRowHeight = 16;

// Compares text only, so both paths should be absolute and clean. The added slash makes
// "/mnt/data/x" lie under "/mnt/data" but not "/mnt/data2". "/" is tested separately because
// adding a slash to it would give "//", which no clean path starts with.
bool IsUnder(const QString& dir, const QString& root) {
    return root == QLatin1String("/") || dir == root || dir.startsWith(root + QLatin1Char('/'));
}

// Keeps the root from doubling its slash: "/" and "usr" give "/usr", while "/usr" and "lib" give
// "/usr/lib".
QString ChildPath(const QString& dir, const QString& name) {
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

} // namespace

DriveSelector::DriveSelector(QWidget* parent) : QComboBox(parent) {
    QStringList roots;
    // The volumes are read once, so one mounted while the dialog is open does not appear. "/" is
    // skipped here and put in front below.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && volume.rootPath() != QLatin1String("/"))
            roots << volume.rootPath();
    // The same mount point can be reported more than once, for example when one file system is
    // mounted over another.
    roots.removeDuplicates();
    std::sort(roots.begin(), roots.end());
    // Added whether or not it was reported as ready, so the box is not empty and ShowDriveOf finds
    // a match for any absolute path.
    roots.prepend(QStringLiteral("/"));
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const QString& root : roots)
        addItem(icon, root, root);
}

// Empty when nothing is selected.
QString DriveSelector::Drive() const {
    return currentData().toString();
}

// The longest matching mount point wins. With "/", "/mnt" and "/mnt/disk" in the box,
// "/mnt/disk/a" matches all three and selects "/mnt/disk".
void DriveSelector::ShowDriveOf(const QString& dir) {
    int best = -1;
    for (int i = 0; i < count(); ++i) {
        const QString root = itemData(i).toString();
        if (IsUnder(dir, root) && (best < 0 || root.size() > itemData(best).toString().size()))
            best = i;
    }
    // A change made by code does not emit activated, the signal TFDir listens to, so this cannot
    // start another directory change.
    setCurrentIndex(best);
}

DirectoryRows::DirectoryRows(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    // Folding is turned off, by double click too, because a collapsed row would hide the current
    // directory beneath it.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setIndentation(10);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OpenRow(item); });
}

QString DirectoryRows::PathOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// Everything that can fail comes before clear(), so a refusal leaves the rows and directory_ as
// they were.
bool DirectoryRows::SetDirectory(const QString& path) {
    // Relative paths are resolved against the working directory, and dots and trailing slashes are
    // removed: "/usr/../tmp/" becomes "/tmp".
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    const QFileInfo info(target);
    // For a directory, the execute permission is the right to enter it; read permission alone
    // would only allow listing names.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) return false;
    // Hidden directories are left out because the filter does not ask for them, though one may
    // still appear as a step on the way down.
    const QFileInfoList subdirs = QDir(target).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                             QDir::Name | QDir::IgnoreCase);

    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto makeRow = [&](QTreeWidgetItem* parent, const QString& text, const QString& rowPath,
                       const QIcon& icon) {
        auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        row->setText(0, text);
        row->setIcon(0, icon);
        // The row's text is only the last part of the path; PathOf reads the full path back from
        // here.
        row->setData(0, Qt::UserRole, rowPath);
        row->setSizeHint(0, QSize(-1, kRowHeight));
        return row;
    };

    // Painting is held back so that the half-built list does not flicker. There must be no return
    // before it is turned on again.
    setUpdatesEnabled(false);
    clear();
    QString walked = QStringLiteral("/");
    QTreeWidgetItem* current = makeRow(nullptr, walked, walked, openIcon);
    // Each part becomes a child of the row before it: "/usr/lib" gives "/", then "/usr", then
    // "/usr/lib". For "/" there are no parts, and the root row itself stays current.
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked = ChildPath(walked, part);
        current = makeRow(current, part, walked, openIcon);
    }
    for (const QFileInfo& subdir : subdirs)
        makeRow(current, subdir.fileName(), ChildPath(target, subdir.fileName()), closedIcon);
    expandAll();
    setCurrentItem(current);
    ShowCurrent();
    setUpdatesEnabled(true);

    // Stored before the callback, which reads it through Directory(). The callback also runs when
    // the target is the directory already shown.
    directory_ = target;
    if (OnChange) OnChange(this);
    return true;
}

void DirectoryRows::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {
    // Rows open by double click or Enter and never fold, so no expand arrows.
}

void DirectoryRows::ShowCurrent() {
    // The way down first, then as much below the current row as fits.
    scrollToTop();
    if (currentItem()) scrollToItem(currentItem());
}

void DirectoryRows::OpenRow(QTreeWidgetItem* item) {
    if (!item) return;
    // Copied first because a successful SetDirectory clears the list and deletes the item, which
    // must not be touched afterwards.
    const QString path = PathOf(item);
    if (!SetDirectory(path))
        platform::ui::MessageBox(window(),
                                 QStringLiteral("Cannot open the directory %1.").arg(path), {},
                                 QMessageBox::Critical);
}

void DirectoryRows::keyPressEvent(QKeyEvent* event) {
    // Enter opens the row here; passed on, it would also press the dialog's OK.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // OpenRow ignores a null item, so Enter in a list without a current row does nothing.
        OpenRow(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

PathLabel::PathLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // The full path must never widen the dialog; it is shortened instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// The whole path is kept apart from the label's text, which may be shortened; read it with Path(),
// not text().
void PathLabel::SetPath(const QString& path) {
    path_ = path;
    Elide();
}

void PathLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void PathLabel::Elide() {
    // Shortening starts from the full path each time, so a wider label gets back the parts it had
    // dropped. The width is held at zero or above.
    const int room = contentsRect().width();
    setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(room, 0)));
}

} // namespace dialogs

TFDir::TFDir(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FDir"));
    setWindowTitle(QStringLiteral("Define Directory"));
    setFont(dialogs::FormFont(QStringLiteral("MS Sans Serif"), 11));

    Panel5 = new QWidget(this);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Label16 = new dialogs::PathLabel(Panel5);
    Label16->setObjectName(QStringLiteral("Label16"));
    Bevel1 = new QFrame(Panel5);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Panel);
    Bevel1->setFrameShadow(QFrame::Sunken);
    cbDrive = new dialogs::DriveSelector(Bevel1);
    cbDrive->setObjectName(QStringLiteral("cbDrive"));
    cbDrive->setFixedWidth(213);
    lbDir = new dialogs::DirectoryRows(Panel5);
    lbDir->setObjectName(QStringLiteral("lbDir"));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(28);
    BitBtn1 = new QPushButton(QStringLiteral("Cancel"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtn1->setFixedSize(75, 24);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    bbDir = new QPushButton(QStringLiteral("OK"), Panel1);
    bbDir->setObjectName(QStringLiteral("bbDir"));
    bbDir->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    bbDir->setFixedSize(75, 24);
    bbDir->setDefault(true);
    connect(bbDir, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttonBar = new QHBoxLayout(Panel1);
    buttonBar->setContentsMargins(8, 2, 14, 2);
    buttonBar->setSpacing(3);
    buttonBar->addStretch();
    buttonBar->addWidget(BitBtn1);
    buttonBar->addWidget(bbDir);

    auto* driveBar = new QHBoxLayout(Bevel1);
    driveBar->setContentsMargins(8, 2, 2, 2);
    driveBar->addWidget(cbDrive);
    driveBar->addStretch();

    auto* body = new QVBoxLayout(Panel5);
    body->setContentsMargins(2, 0, 2, 2);
    body->setSpacing(2);
    body->addWidget(Label16);
    body->addWidget(Bevel1);
    body->addWidget(lbDir, 1);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(Panel1);
    form->addWidget(Panel5, 1);

    setTabOrder(lbDir, cbDrive);
    setTabOrder(cbDrive, BitBtn1);
    setTabOrder(BitBtn1, bbDir);

    // The chooser starts where the local pane is: the working directory.
    if (!lbDir->SetDirectory(QDir::currentPath())) lbDir->SetDirectory(QStringLiteral("/"));
    // Done by hand because OnChange is not set yet. The path line is left for ChooseDirectory to
    // fill.
    cbDrive->ShowDriveOf(lbDir->Directory());
    lbDir->OnChange = [this](dialogs::DirectoryRows*) { lbDirChange(); };
    // activated fires only for the user's own picks, so ShowDriveOf does not come back through
    // here.
    connect(cbDrive, &QComboBox::activated, this, [this](int index) { cbDriveChange(index); });

    // 323 x 259 outside, with a frame of the usual size.
    resize(315, 232);
}

void TFDir::lbDirChange() {
    // Not reset later: returning to the starting directory still counts as having moved.
    moved_ = true;
    Label16->SetPath(lbDir->Directory());
    cbDrive->ShowDriveOf(lbDir->Directory());
}

void TFDir::cbDriveChange(int index) {
    const QString root = cbDrive->itemData(index).toString();
    // On success OnChange has already updated the drive box. On failure the box still shows the
    // refused pick, so it is set back before the message appears.
    if (!lbDir->SetDirectory(root)) {
        cbDrive->ShowDriveOf(lbDir->Directory());
        platform::ui::MessageBox(this, QStringLiteral("Cannot read the drive %1.").arg(root), {},
                                 QMessageBox::Critical);
    }
}

void TFDir::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    dialogs::CenterOnScreen(this);
    // The constructor scrolled before the list had its final size, so it is done again now.
    lbDir->ShowCurrent();
    // With the focus in the list, Enter opens the current row instead of pressing OK.
    lbDir->setFocus(Qt::OtherFocusReason);
}

bool ChooseDirectory(QString& Dir, QWidget* parent) {
    TFDir form(parent);
    form.Label16->SetPath(Dir);
    if (platform::ui::ExecInFront(&form) != QDialog::Accepted) return false;
    if (form.DirectoryMoved()) Dir = form.lbDir->Directory();
    return true;
}
