// The frame of the main window: layout, menus, the busy state, view styles,
// fonts, help, the web page and the closing rule.

#include "app/main_form.h"
#include "app/queue_pane.h"
#include "platform/ui/directory_list.h"
#include "platform/ui/drive_combo.h"
#include "platform/ui/front_dialog.h"
#include "platform/ui/help_window.h"
#include "platform/ui/list_images.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/path_combo.h"
#include "platform/ui/web_launch.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kProductCaption = "FTP - Tern 4.26";
constexpr const char* kWebAddress = "https://ftptern.invalid/";
// The tag 16 goes on the controls that BusyControls returns. That method names them by hand, so
// tagging another control does not give it the hourglass; it has to be added there too.
constexpr int kRemoteTag = 16;
constexpr int kLocalTag = 2;

// Sized in pixels, as the fixed bar heights are, so the text does not grow with the screen's
// logical DPI as a point size would.
QFont ButtonFont() {
    QFont font("Arial");
    font.setPixelSize(11);
    return font;
}

// The parent owns the button, and CommandBar may later move it into its bar. The click is not
// connected here; the pane's Build method does that once its buttons exist.
QPushButton* CommandButton(QWidget* parent, const char* name, const QString& text,
                           const QString& hint) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setFont(ButtonFont());
    button->setAutoDefault(false);
    return button;
}

// Differs from CommandButton in its font alone, bold and 12 pixels instead of 11; no colour is set
// here.
QPushButton* NavyButton(QWidget* parent, const char* name, const QString& text,
                        const QString& hint) {
    auto* button = CommandButton(parent, name, text, hint);
    QFont font = button->font();
    font.setBold(true);
    font.setPixelSize(12);
    button->setFont(font);
    return button;
}

QLabel* TitleBar(QWidget* parent, const char* name, const QString& text) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(name);
    title->setStyleSheet(
        "QLabel { background: navy; color: white; font-weight: bold; padding: 2px; }");
    return title;
}

// Takes over buttons that were built with the pane as parent: each becomes a child of the bar,
// which then owns it. Their order in the list is their order on screen, and the stretch at the end
// keeps them to the left.
QWidget* CommandBar(QWidget* parent, std::initializer_list<QWidget*> buttons) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("CommandBar");
    bar->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    for (QWidget* button : buttons) {
        button->setParent(bar);
        button->setStyleSheet("QPushButton { background: palette(button); }");
        layout->addWidget(button);
    }
    layout->addStretch();
    return bar;
}

// The icon comes from the parent's style, so the parent may not be null here.
QToolButton* IconButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                        const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    return button;
}

// The menu owns the action. The object name stays the same whatever the text says, so code can
// find the entry by it.
QAction* AddEntry(QMenu* menu, const char* name, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    return action;
}

} // namespace

// Builds the window in an order the parts depend on: the central layout before the top bar that
// joins it, the arrow buttons before the remote pane that connects them, both lists before the
// popup menus attached to them. Stored layout is applied once the widgets exist, and FormShow does
// the rest when the window first appears.
TForm1::TForm1(const std::string& applicationDir, QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form1");
    setWindowTitle(kProductCaption);
    QFont windowFont("MS Sans Serif");
    windowFont.setPixelSize(11);
    windowFont.setBold(true);
    setFont(windowFont);

    ServerFilePath = ServerFileLocation(applicationDir);
    WireSavedPasswords();

    auto* central = new QWidget(this);
    // Must exist before BuildTopBar, which fetches this layout from the widget to add its bar.
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    BuildTopBar(central);

    Splitter1 = new QSplitter(Qt::Vertical, central);
    QSplitter* body = Splitter1;
    body->setObjectName("Splitter1");
    body->setHandleWidth(3);
    auto* panes = new QWidget(body);
    auto* panesLayout = new QHBoxLayout(panes);
    panesLayout->setContentsMargins(0, 0, 0, 0);
    panesLayout->setSpacing(0);
    Splitter3 = new QSplitter(Qt::Horizontal, panes);
    Splitter3->setObjectName("Splitter3");
    Splitter3->setHandleWidth(5);

    auto* leftSide = new QWidget(Splitter3);
    auto* leftLayout = new QHBoxLayout(leftSide);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    // The pane comes back without a parent and gets one by being added here. The stretch of 1
    // gives it all the width beside the 23 pixels of the arrows.
    leftLayout->addWidget(BuildLocalPane(), 1);
    auto* arrows = new QWidget(leftSide);
    arrows->setFixedWidth(23);
    auto* arrowLayout = new QVBoxLayout(arrows);
    arrowLayout->setContentsMargins(0, 0, 0, 0);
    arrowLayout->addStretch();
    // The two arrows belong to neither pane. They are created here, but BuildRemotePane connects
    // their clicks, so they must exist before it is called.
    SpeedButton1 =
        IconButton(arrows, "SpeedButton1", QStyle::SP_ArrowRight, "Upload files to FTP - server");
    SpeedButton2 = IconButton(arrows, "SpeedButton2", QStyle::SP_ArrowLeft,
                              "Download files from FTP - server");
    arrowLayout->addWidget(SpeedButton1);
    arrowLayout->addWidget(SpeedButton2);
    arrowLayout->addStretch();
    leftLayout->addWidget(arrows);

    QWidget* remote = BuildRemotePane();
    remote->setParent(Splitter3);
    // Adding a widget the splitter already holds moves it to the end, so these two calls settle
    // the order: local side at index 0, remote at 1. The stretch factors and sizes below go by
    // those indexes.
    Splitter3->addWidget(leftSide);
    Splitter3->addWidget(remote);
    // When the window grows, the local side takes the extra width and the remote pane keeps its
    // own.
    Splitter3->setStretchFactor(0, 1);
    Splitter3->setStretchFactor(1, 0);
    // The splitter treats these as proportions when they do not add up to its real width: 600 and
    // 336 share out whatever room there is.
    Splitter3->setSizes({600, 336});
    panesLayout->addWidget(Splitter3);

    Log = new QPlainTextEdit(body);
    Log->setObjectName("Log");
    Log->setReadOnly(true);
    // A server that floods replies must not eat the machine's memory: FlushLog bounds the
    // lines, and no undo history keeps the dropped ones.
    Log->setUndoRedoEnabled(false);
    Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    body->addWidget(panes);
    // The pane is handed the log as well as the queue, so the log has to be created before it.
    QueuePanel = new QueuePane(queue_, Log, body);
    body->addWidget(QueuePanel);
    body->setStretchFactor(0, 1);
    // Tall enough for the tabs, a header and a few rows of the queue.
    body->setSizes({600, 170});
    outer->addWidget(body, 1);
    setCentralWidget(central);

    // The order matters: BuildPopupMenus reuses the Show hidden files action and extends the view
    // style lists that BuildMenus fills, and BuildMenus has to come first.
    BuildMenus();
    BuildPopupMenus();
    BuildSecurityStatus();
    BuildWindowStatus();
    WireFtp();
    SetUpQueue();
    // Qt signals this when a handle is moved, not when code calls setSizes, so PaneSizes records
    // what the user chose. The window's own size has not changed, so no resize event would refit
    // the path box; FormResize is called for that.
    connect(Splitter3, &QSplitter::splitterMoved, this, [this] {
        lastLayout_.PaneSizes = Splitter3->sizes();
        FormResize();
    });

    // The component's fixed settings in this window.
    Ftp1.FtpPort = 21;
    Ftp1.TransferMode = BinaryTransfer;
    Ftp1.ServerType = ftpstAutoDetect;
    Ftp1.TimeOutConnect = 30;
    Ftp1.TimeOutArp = 20;
    Ftp1.SetFtpServer("ftp.example.net");
    Ftp1.TransferUnit = kWindowTransferUnit;
    Ftp1.ModernListings = true;
    Ftp1.SizeBeforeRetrieve = true;
    // Read from the same setting as the check mark on Show hidden files, so the menu and the
    // listing agree from the start.
    Ftp1.ListHiddenFiles = settings_.ShowHiddenFiles();
    // The default size. RestoreLayout runs after it, so whatever that sets wins.
    resize(1000, 700);
    ApplyPaletteColours();
    RestoreLayout();

    // A single-shot timer fires once for each start, and starting it while it runs begins the wait
    // anew. The log's flush timer and the status note's timer are set up the same way.
    localRefresh_.setSingleShot(true);
    localRefresh_.setInterval(kLocalRefreshMs);
    connect(&localRefresh_, &QTimer::timeout, this, [this] { RefreshLocalFiles(); });
    connect(&localWatcher_, &QFileSystemWatcher::directoryChanged, this,
            [this] { RefreshLocalFilesSoon(); });
    logFlush_.setSingleShot(true);
    logFlush_.setInterval(kLogFlushMs);
    connect(&logFlush_, &QTimer::timeout, this, [this] { FlushLog(); });
    heldNote_.setSingleShot(true);
    heldNote_.setInterval(5000);
    connect(&heldNote_, &QTimer::timeout, this, [this] {
        // A job may have started since the note was shown; its own text must then stay until
        // ServerJobChanged takes it away.
        if (!ServerJobRunning()) status_->ShowHeld({});
    });
    LoadSecurityDecisions();
}

// The widgets and menus have Qt parents that delete them, so nothing is freed by hand.
TForm1::~TForm1() = default;

// The parent must already have a QVBoxLayout: the last line casts to it without a check and adds
// the bar there.
void TForm1::BuildTopBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("TopBar");
    bar->setFixedHeight(41);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(6, 0, 6, 0);
    auto* labels = new QVBoxLayout();
    labels->setSpacing(0);
    ProductLabel = new QLabel(kProductCaption, bar);
    ProductLabel->setObjectName("ProductLabel");
    QFont productFont("Arial");
    productFont.setPixelSize(19);
    productFont.setBold(true);
    ProductLabel->setFont(productFont);
    ProductLabel->setCursor(Qt::PointingHandCursor);
    WebLabel = new QLabel(kWebAddress, bar);
    WebLabel->setObjectName("WebLabel");
    WebLabel->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the mouse release is caught in eventFilter, which opens
    // the web page for either label.
    for (QLabel* label : {ProductLabel, WebLabel})
        label->installEventFilter(this);
    labels->addWidget(ProductLabel);
    labels->addWidget(WebLabel);
    layout->addLayout(labels);
    layout->addSpacing(16);
    ConnectBtn = NavyButton(bar, "ConnectBtn", "&Connect", "Connect to FTP-server");
    Button11 = NavyButton(bar, "Button11", "&Disconnect", "Disconnect to FTP-server");
    Button4 = NavyButton(bar, "Button4", "&Stop Transfer", "Stop file transfer");
    for (QPushButton* button : {ConnectBtn, Button11, Button4})
        layout->addWidget(button);
    layout->addStretch();
    ExplorerButton1 = new QToolButton(bar);
    ExplorerButton1->setObjectName("ExplorerButton1");
    ExplorerButton1->setText("  Exit");
    ExplorerButton1->setAutoRaise(true);
    ExplorerButton1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ExplorerButton1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(ExplorerButton1);

    connect(ConnectBtn, &QPushButton::clicked, this, [this] { ConnectBtnClick(); });
    connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(ExplorerButton1, &QToolButton::clicked, this, [this] { Exit1Click(); });
    // The bar is added while the layout is still empty, which puts it at the top, above the
    // splitter that the constructor adds later.
    static_cast<QVBoxLayout*>(parent->layout())->addWidget(bar);
}

// Returns the pane without a parent, so the caller must put it into a layout or splitter, which
// then owns it. Filling the lists is left to later code; dlbxChange is first called from FormShow.
QWidget* TForm1::BuildLocalPane() {
    auto* pane = new QWidget();
    pane->setObjectName("LocalPane");
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TitleBar(pane, "LocalTitle", "Local computer"));
    Button2 = CommandButton(pane, "Button2", "MakeDir", "Make Directory");
    Button3 = CommandButton(pane, "Button3", "Remove Dir", "Remove Directory");
    Button8 = CommandButton(pane, "Button8", "Rename", "Rename file");
    Button9 = CommandButton(pane, "Button9", "Delete", "Delete file");
    layout->addWidget(CommandBar(pane, {Button2, Button3, Button8, Button9}));

    // The member is LocalSplitter but the object name is Splitter2; a lookup by name needs the
    // latter.
    LocalSplitter = new QSplitter(Qt::Horizontal, pane);
    QSplitter* split = LocalSplitter;
    split->setObjectName("Splitter2");
    split->setHandleWidth(3);
    auto* column = new QWidget(split);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(1);
    auto* driveRow = new QHBoxLayout();
    DriveComboBox1 = new platform::ui::DriveCombo(column);
    DriveComboBox1->setObjectName("DriveComboBox1");
    DriveComboBox1->setToolTip("Select drive");
    // Long mount points must not widen the narrow directory column.
    DriveComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DriveComboBox1->setMinimumContentsLength(6);
    SpeedButton4 =
        IconButton(column, "SpeedButton4", QStyle::SP_FileDialogToParent, "Up One Level");
    // Tagged with the remote controls although it stands in the local pane, because it shows the
    // hourglass with them.
    SpeedButton4->setProperty("Tag", kRemoteTag);
    driveRow->addWidget(DriveComboBox1, 1);
    driveRow->addWidget(SpeedButton4);
    columnLayout->addLayout(driveRow);
    dlbx = new platform::ui::DirectoryList(column);
    dlbx->setObjectName("dlbx");
    dlbx->setToolTip("Directory on local computer");
    dlbx->setMinimumWidth(60);
    columnLayout->addWidget(dlbx, 1);
    // Ties the drive box to the directory list, which must exist by now.
    DriveComboBox1->SetDirectoryList(dlbx);

    auto* files = new QWidget(split);
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->setSpacing(0);
    Button6 = CommandButton(files, "Button6", "View", "View text");
    Button7 = CommandButton(files, "Button7", "Run", "Run application");
    filesLayout->addWidget(CommandBar(files, {Button6, Button7}));
    lvLoc = new platform::ui::ListView(files);
    lvLoc->setObjectName("lvLoc");
    lvLoc->setToolTip("Use the right key of the mouse for the local menu");
    lvLoc->SetColumns({{"Filename", 130, Qt::AlignLeft},
                       {"Size", 75, Qt::AlignLeft, true},
                       {"Date", 90, Qt::AlignLeft}});
    lvLoc->SetViewStyle(platform::ui::ViewStyle::SmallIcons);
    lvLoc->SetGridLines(true);
    lvLoc->SetRowSelect(true);
    lvLoc->SetMultiSelect(true);
    lvLoc->Tag = kLocalTag;
    lvLoc->SetDragSource(true);
    lvLoc->SetSmallImages(platform::ui::StandardImages(16));
    lvLoc->SetLargeImages(platform::ui::StandardImages(32));
    filesLayout->addWidget(lvLoc, 1);
    split->addWidget(column);
    split->addWidget(files);
    split->setSizes({133, 400});
    // Extra width goes to the file list; the directory column has no stretch of its own.
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
    lvLoc->OnDblClick = [this](platform::ui::ListView*) { lvLocDblClick(); };
    // Both lists share this handler, which tells them apart by the sender.
    lvLoc->OnColumnClick = [this](platform::ui::ListView* sender, int column) {
        FTPViewColumnClick(sender, column);
    };
    lvLoc->OnChange = [this](platform::ui::ListView*) { lvLocChange(); };
    lvLoc->OnEnter = [this](platform::ui::ListView*) { lvLocEnter(); };
    lvLoc->OnExit = [this](platform::ui::ListView*) { lvLocExit(); };
    // The key is passed by reference, so lvLocKeyDown can change it for its caller as well as read
    // it.
    lvLoc->OnKeyDown = [this](platform::ui::ListView* sender, int& key,
                              Qt::KeyboardModifiers modifiers) {
        lvLocKeyDown(sender, key, modifiers);
    };
    // Key presses in the directory list reach dlbxKeyDown through eventFilter, not through a
    // callback as the file list's do.
    dlbx->installEventFilter(this);
    dlbx->OnChange = [this](platform::ui::DirectoryList*) { dlbxChange(); };
    dlbx->OnClick = [this](platform::ui::DirectoryList*) { dlbxClick(); };
    // Choosing a drive is handled just as a click in the directory list is.
    DriveComboBox1->OnChange = [this](platform::ui::DriveCombo*) { dlbxClick(); };
    return pane;
}

// Like the local pane, it is returned without a parent. It also connects SpeedButton1 and
// SpeedButton2, which the constructor creates, so it cannot be called before them.
QWidget* TForm1::BuildRemotePane() {
    auto* pane = new QWidget();
    pane->setObjectName("RemotePane");
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Kept in a member, unlike the local pane's title, so that the text can be changed later.
    Panel9 = TitleBar(pane, "Panel9", "FTP - servers");
    layout->addWidget(Panel9);
    Button1 = CommandButton(pane, "Button1", "New Server", "New Server");
    Button17 = CommandButton(pane, "Button17", "&Properties", "Properties");
    MkDirFTPBtn = CommandButton(pane, "MkDirFTPBtn", "MakeDir", "Make Directory");
    RmDirFTPBtn = CommandButton(pane, "RmDirFTPBtn", "RemoveDir", "Remove Directory");
    Button12 = CommandButton(pane, "Button12", "Rename", "Rename File");
    Button13 = CommandButton(pane, "Button13", "Delete", "Delete file");
    layout->addWidget(
        CommandBar(pane, {Button1, Button17, MkDirFTPBtn, RmDirFTPBtn, Button12, Button13}));

    FTPPathPanel = new QWidget(pane);
    FTPPathPanel->setObjectName("FTPPathPanel");
    FTPPathPanel->setFixedHeight(27);
    auto* pathLayout = new QHBoxLayout(FTPPathPanel);
    pathLayout->setContentsMargins(3, 2, 3, 2);
    pathLayout->setSpacing(0);
    FTPPath = new platform::ui::PathCombo(FTPPathPanel);
    FTPPath->setObjectName("FTPPath");
    FTPPath->setProperty("Tag", kRemoteTag);
    UpButtonPanel = new QWidget(FTPPathPanel);
    UpButtonPanel->setObjectName("UpButtonPanel");
    UpButtonPanel->setFixedWidth(24);
    auto* upLayout = new QHBoxLayout(UpButtonPanel);
    upLayout->setContentsMargins(0, 0, 0, 0);
    FTPOneLevelUp =
        IconButton(UpButtonPanel, "FTPOneLevelUp", QStyle::SP_FileDialogToParent, "Up One Level");
    FTPOneLevelUp->setProperty("Tag", kRemoteTag);
    upLayout->addWidget(FTPOneLevelUp);
    // The path box and the up button sit at opposite ends with a stretch between. The box does not
    // grow by itself: FormResize sets its width.
    pathLayout->addWidget(FTPPath);
    pathLayout->addStretch();
    pathLayout->addWidget(UpButtonPanel);
    layout->addWidget(FTPPathPanel);

    FTPView = new platform::ui::ListView(pane);
    FTPView->setObjectName("FTPView");
    FTPView->setToolTip("Use the right key of the mouse for the local menu");
    FTPView->SetColumns({{"Filename", 120, Qt::AlignLeft},
                         {"Size", 75, Qt::AlignRight, true},
                         {"Date", 150, Qt::AlignLeft}});
    FTPView->SetViewStyle(platform::ui::ViewStyle::List);
    FTPView->SetGridLines(true);
    FTPView->SetMultiSelect(true);
    FTPView->Tag = kRemoteTag;
    FTPView->SetDragSource(true);
    FTPView->SetSmallImages(platform::ui::StandardImages(16));
    FTPView->SetLargeImages(platform::ui::StandardImages(32));
    layout->addWidget(FTPView, 1);

    Panel17 = new QWidget(pane);
    Panel17->setObjectName("Panel17");
    Panel17->setFixedHeight(26);
    auto* commandLayout = new QHBoxLayout(Panel17);
    commandLayout->setContentsMargins(6, 2, 2, 2);
    SpeedButton5 = new QToolButton(Panel17);
    SpeedButton5->setObjectName("SpeedButton5");
    SpeedButton5->setText("Do It");
    SpeedButton5->setFixedSize(33, 21);
    cbCmd = new QComboBox(Panel17);
    cbCmd->setObjectName("cbCmd");
    cbCmd->setEditable(true);
    // The history grows only by "Do It", never by the box's own Enter handling.
    cbCmd->setInsertPolicy(QComboBox::NoInsert);
    cbCmd->setMinimumWidth(278);
    // On the box, not its line: the box hands the line the keys it has the focus for by a
    // direct call that no filter of the line sees.
    cbCmd->installEventFilter(this);
    commandLayout->addWidget(SpeedButton5);
    commandLayout->addSpacing(8);
    commandLayout->addWidget(cbCmd, 1);
    // The command line starts hidden, in step with Custom Command, a checkable entry that starts
    // unchecked.
    Panel17->hide();
    layout->addWidget(Panel17);

    connect(Button1, &QPushButton::clicked, this, [this] { Server1Click(); });
    connect(Button17, &QPushButton::clicked, this, [this] { Button17Click(); });
    connect(MkDirFTPBtn, &QPushButton::clicked, this, [this] { MkDirFTPBtnClick(); });
    connect(RmDirFTPBtn, &QPushButton::clicked, this, [this] { RmDirFTPBtnClick(); });
    connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
    // The button shares its handler with the menus' delete entries, which serve for bookmarks and
    // for server files.
    connect(Button13, &QPushButton::clicked, this, [this] { Delete1Click(); });
    connect(FTPOneLevelUp, &QToolButton::clicked, this, [this] { FTPOneLevelUpClick(); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    FTPView->OnDblClick = [this](platform::ui::ListView*) { FTPViewDblClick(); };
    FTPView->OnColumnClick = [this](platform::ui::ListView* sender, int column) {
        FTPViewColumnClick(sender, column);
    };
    FTPView->OnChange = [this](platform::ui::ListView*) { FTPViewChange(); };
    FTPView->OnEnter = [this](platform::ui::ListView*) { FTPViewEnter(); };
    FTPView->OnExit = [this](platform::ui::ListView*) { FTPViewExit(); };
    FTPView->OnKeyDown = [this](platform::ui::ListView* sender, int& key,
                                Qt::KeyboardModifiers modifiers) {
        FTPViewKeyDown(sender, key, modifiers);
    };
    FTPPath->OnChange = [this](platform::ui::PathCombo*) { FTPPathChange(); };
    return pane;
}

// One "&View" submenu; the entries' tags are the view styles.
static std::vector<QAction*> AddViewStyleMenu(QMenu* menu, const QString& title, bool radio,
                                              const std::function<void(QAction*)>& handler) {
    QMenu* styles = menu->addMenu(title);
    std::vector<QAction*> entries;
    // The group makes the four entries exclusive, so checking one clears the others. Without it
    // the entries carry no check mark at all.
    auto* group = radio ? new QActionGroup(styles) : nullptr;
    // The tags count up in the order of the texts, from 0 for Large Icons to 3 for Details, and
    // the handlers cast them straight to ViewStyle. Reordering the texts without the enum would
    // make each entry pick the wrong style.
    int tag = 0;
    for (const char* text : {"&Large Icons", "&Small Icons", "&List", "&Details"}) {
        QAction* entry = styles->addAction(text);
        entry->setProperty("Tag", tag++);
        if (group) {
            entry->setCheckable(true);
            group->addAction(entry);
        }
        // The handler is copied into the connection, so it may come from a local lambda of the
        // caller. With the submenu as context, the connection ends when the submenu is destroyed.
        QObject::connect(entry, &QAction::triggered, styles, [handler, entry] { handler(entry); });
        entries.push_back(entry);
    }
    // Returned so that the caller can gather the entries of several menus in one list.
    return entries;
}

// The tag chooses the list whose font changes: 0 is the local list, anything else the remote one,
// as Font1Click reads it.
static QAction* AddFontEntry(QMenu* menu, const char* name, int tag,
                             const std::function<void(QAction*)>& handler) {
    QAction* entry = AddEntry(menu, name, "Font");
    entry->setProperty("Tag", tag);
    QObject::connect(entry, &QAction::triggered, menu, [handler, entry] { handler(entry); });
    return entry;
}

// Fills the menu bar and keeps in members the entries that other methods enable or check. Most
// entries call the same handler as the matching button, so a change to a handler reaches both. It
// must run before BuildPopupMenus.
void TForm1::BuildMenus() {
    auto font = [this](QAction* entry) { Font1Click(entry); };
    auto remoteStyle = [this](QAction* entry) { LargeIcons1Click(entry); };
    auto localStyle = [this](QAction* entry) { MenuItem11Click(entry); };

    // Mnemonics clear of the buttons' own (&Connect, &Disconnect, &Stop Transfer, &Properties).
    QMenu* connection = menuBar()->addMenu("C&onnection");
    Connect1 = AddEntry(connection, "Connect1", "Connect to FTP - Server");
    Disconnect1 = AddEntry(connection, "Disconnect1", "Disconnect");
    StopTransfer1 = AddEntry(connection, "StopTransfer1", "Stop Transfer");
    TransferOnBrowsingConnection1 = AddEntry(connection, "TransferOnBrowsingConnection1",
                                             "Transfer on the browsing connection");
    TransferOnBrowsingConnection1->setCheckable(true);
    // Setting the mark from code emits no triggered signal, so loading the setting does not run
    // the click handler.
    TransferOnBrowsingConnection1->setChecked(settings_.TransferOnBrowsingConnection());
    TransferOnBrowsingConnection1->setToolTip(
        "One file at a time on the connection you browse on, with the progress window, "
        "instead of the queue on connections of their own");
    connect(TransferOnBrowsingConnection1, &QAction::triggered, this,
            [this] { TransferOnBrowsingConnection1Click(); });
    connection->addSeparator();
    QAction* exit = AddEntry(connection, "Exit1", "&Exit");
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(Connect1, &QAction::triggered, this, [this] { ConnectBtnClick(); });
    connect(Disconnect1, &QAction::triggered, this, [this] { Button11Click(); });
    connect(StopTransfer1, &QAction::triggered, this, [this] { Button4Click(); });
    connect(exit, &QAction::triggered, this, [this] { Exit1Click(); });

    LocalComputerMenu = menuBar()->addMenu("&Local Computer");
    LocalComputerMenu->setObjectName("LocalComputer1");
    // The entries are recomputed just before the menu opens, so they need no update while it is
    // closed.
    connect(LocalComputerMenu, &QMenu::aboutToShow, this, [this] { pupLocPopup(); });
    MakeDirectory1 = AddEntry(LocalComputerMenu, "MakeDirectory1", "Make Directory");
    RemoveDirectory2 = AddEntry(LocalComputerMenu, "RemoveDirectory2", "Remove Directory");
    LocalComputerMenu->addSeparator();
    ViewFile2 = AddEntry(LocalComputerMenu, "ViewFile2", "View File");
    DeleteFile1 = AddEntry(LocalComputerMenu, "DeleteFile1", "Delete File");
    RenameFile2 = AddEntry(LocalComputerMenu, "RenameFile2", "Rename File");
    LocalComputerMenu->addSeparator();
    UploadSelectedFiles1 =
        AddEntry(LocalComputerMenu, "UploadSelectedFiles1", "Upload Selected Files");
    // Off until the local list gets the focus; lvLocEnter and lvLocExit switch it from then on.
    UploadSelectedFiles1->setEnabled(false);
    LocalComputerMenu->addSeparator();
    // The first four items of this list come from the menu bar; BuildPopupMenus appends the
    // popup's four behind them.
    LocalViewStyleItems = AddViewStyleMenu(LocalComputerMenu, "&View", false, localStyle);
    LocalComputerMenu->addSeparator();
    RunFile1 = AddEntry(LocalComputerMenu, "RunFile1", "Run Application");
    LocalComputerMenu->addSeparator();
    AddFontEntry(LocalComputerMenu, "Font2", 0, font);
    connect(MakeDirectory1, &QAction::triggered, this, [this] { Button2Click(); });
    connect(RemoveDirectory2, &QAction::triggered, this, [this] { Button3Click(); });
    connect(ViewFile2, &QAction::triggered, this, [this] { Button6Click(); });
    connect(DeleteFile1, &QAction::triggered, this, [this] { Button9Click(); });
    connect(RenameFile2, &QAction::triggered, this, [this] { Button8Click(); });
    connect(UploadSelectedFiles1, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    connect(RunFile1, &QAction::triggered, this, [this] { Button7Click(); });

    QMenu* server = menuBar()->addMenu("&FTP - Server");
    NewServer1 = AddEntry(server, "NewServer1", "New Server");
    ServerProperties1 = AddEntry(server, "ServerProperties1", "Server Properties");
    server->addSeparator();
    Makedirectory2 = AddEntry(server, "Makedirectory2", "Make directory");
    RemoveDirectory3 = AddEntry(server, "RemoveDirectory3", "Remove Directory");
    server->addSeparator();
    ChandDirect1 = AddEntry(server, "ChandDirect1", "Change Directory");
    CustomCommand1 = AddEntry(server, "CustomCommand1", "Custom Command");
    CustomCommand1->setCheckable(true);
    server->addSeparator();
    DeleteServerFile1 = AddEntry(server, "DeleteServerFile1", "Delete Server/File");
    RenameFile3 = AddEntry(server, "RenameFile3", "Rename File");
    server->addSeparator();
    DownloadSelectedFiles1 = AddEntry(server, "DownloadSelectedFiles1", "Download Selected Files");
    // Off until the remote list has the focus or a selection, which FTPViewEnter and
    // UpdateRemoteCommands look at.
    DownloadSelectedFiles1->setEnabled(false);
    server->addSeparator();
    RemoteViewStyleItems = AddViewStyleMenu(server, "&View Files/Servers", false, remoteStyle);
    // This one action also goes into the remote popup menu, so its check mark is the same in both
    // places.
    ShowHiddenFiles1 = AddEntry(server, "ShowHiddenFiles1", "Show hidden files");
    ShowHiddenFiles1->setCheckable(true);
    ShowHiddenFiles1->setChecked(settings_.ShowHiddenFiles());
    server->addSeparator();
    AddFontEntry(server, "Font1", 1, font);
    connect(NewServer1, &QAction::triggered, this, [this] { Server1Click(); });
    connect(ServerProperties1, &QAction::triggered, this, [this] { Button17Click(); });
    connect(Makedirectory2, &QAction::triggered, this, [this] { MkDirFTPBtnClick(); });
    connect(RemoveDirectory3, &QAction::triggered, this, [this] { RmDirFTPBtnClick(); });
    connect(ChandDirect1, &QAction::triggered, this, [this] { ChandDirect1Click(); });
    connect(CustomCommand1, &QAction::triggered, this, [this] { CustomCommand1Click(); });
    connect(DeleteServerFile1, &QAction::triggered, this, [this] { Delete1Click(); });
    connect(RenameFile3, &QAction::triggered, this, [this] { Button12Click(); });
    connect(DownloadSelectedFiles1, &QAction::triggered, this, [this] { SpeedButton2Click(); });
    connect(ShowHiddenFiles1, &QAction::triggered, this, [this] { ShowHiddenFiles1Click(); });

    QMenu* about = menuBar()->addMenu("&About");
    QAction* help = AddEntry(about, "Help1", "Help");
    // The platform's own key for help, which is F1 on most desktops.
    help->setShortcut(QKeySequence::HelpContents);
    QAction* web = AddEntry(about, "CorvidOnline1", kWebAddress);
    connect(help, &QAction::triggered, this, [this] { Help1Click(); });
    connect(web, &QAction::triggered, this, [this] { CorvidOnline1Click(); });
}

// Builds the right-click menus of the two lists. Most of their entries are separate actions with
// the same handlers as the menu bar's, which is why the enabling code sets them in pairs, such as
// RenameFile3 with RenameFile4.
void TForm1::BuildPopupMenus() {
    auto font = [this](QAction* entry) { Font1Click(entry); };
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    New1 = AddEntry(PopupMenu1, "New1", "&New Server");
    Properties1 = AddEntry(PopupMenu1, "Properties1", "Server &Properties");
    PopupMenu1->addSeparator();
    MakeDirectory3 = AddEntry(PopupMenu1, "MakeDirectory3", "Make Directory");
    RemoveDirectory4 = AddEntry(PopupMenu1, "RemoveDirectory4", "Remove Directory");
    PopupMenu1->addSeparator();
    RenameFile4 = AddEntry(PopupMenu1, "RenameFile4", "Rename File");
    Delete1 = AddEntry(PopupMenu1, "Delete1", "&Delete Server/File");
    PopupMenu1->addSeparator();
    DownloadSelectedFiles2 =
        AddEntry(PopupMenu1, "DownloadSelectedFiles2", "Download Selected Files");
    DownloadSelectedFiles2->setEnabled(false);
    PopupMenu1->addSeparator();
    auto remoteStyles =
        AddViewStyleMenu(PopupMenu1, "&View", false, [this](QAction* e) { LargeIcons1Click(e); });
    // Appended, so items 0 to 3 are the menu bar's and 4 to 7 the popup's. An item's tag therefore
    // gives its style, while its index does so only modulo 4.
    RemoteViewStyleItems.insert(RemoteViewStyleItems.end(), remoteStyles.begin(),
                                remoteStyles.end());
    // The same action as in the menu bar, not a copy; its mark, state and handler need no second
    // setup.
    PopupMenu1->addAction(ShowHiddenFiles1);
    PopupMenu1->addSeparator();
    AddFontEntry(PopupMenu1, "Font3", 1, font);
    connect(New1, &QAction::triggered, this, [this] { Server1Click(); });
    connect(Properties1, &QAction::triggered, this, [this] { Button17Click(); });
    connect(MakeDirectory3, &QAction::triggered, this, [this] { MkDirFTPBtnClick(); });
    connect(RemoveDirectory4, &QAction::triggered, this, [this] { RmDirFTPBtnClick(); });
    connect(RenameFile4, &QAction::triggered, this, [this] { Button12Click(); });
    connect(Delete1, &QAction::triggered, this, [this] { Delete1Click(); });
    connect(DownloadSelectedFiles2, &QAction::triggered, this, [this] { SpeedButton2Click(); });
    FTPView->SetPopupMenu(PopupMenu1);

    pupLoc = new QMenu(this);
    pupLoc->setObjectName("pupLoc");
    connect(pupLoc, &QMenu::aboutToShow, this, [this] { pupLocPopup(); });
    MakeDirectory4 = AddEntry(pupLoc, "MenuItem4", "Make Directory");
    MenuItem5 = AddEntry(pupLoc, "MenuItem5", "Remove Directory");
    pupLoc->addSeparator();
    ViewFile3 = AddEntry(pupLoc, "ViewFile3", "View File");
    MenuItem7 = AddEntry(pupLoc, "MenuItem7", "Rename File");
    MenuItem8 = AddEntry(pupLoc, "MenuItem8", "&Delete File");
    pupLoc->addSeparator();
    UploadSelectedFiles2 = AddEntry(pupLoc, "UploadSelectedFiles2", "Upload Selected Files");
    UploadSelectedFiles2->setEnabled(false);
    pupLoc->addSeparator();
    // The one view menu built as a radio group: its entries can show a check mark, while those of
    // the menu bar cannot.
    auto localStyles =
        AddViewStyleMenu(pupLoc, "&View", true, [this](QAction* e) { MenuItem11Click(e); });
    LocalViewStyleItems.insert(LocalViewStyleItems.end(), localStyles.begin(), localStyles.end());
    pupLoc->addSeparator();
    AddFontEntry(pupLoc, "Font4", 0, font);
    connect(MakeDirectory4, &QAction::triggered, this, [this] { Button2Click(); });
    connect(MenuItem5, &QAction::triggered, this, [this] { Button3Click(); });
    connect(ViewFile3, &QAction::triggered, this, [this] { Button6Click(); });
    connect(MenuItem7, &QAction::triggered, this, [this] { Button8Click(); });
    connect(MenuItem8, &QAction::triggered, this, [this] { Button9Click(); });
    connect(UploadSelectedFiles2, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    lvLoc->SetPopupMenu(pupLoc);
}

// The controls tagged 16, in component order: they show the hourglass while busy.
std::vector<QWidget*> TForm1::BusyControls() const {
    return {FTPView, FTPPath, FTPOneLevelUp, SpeedButton4};
}

// Marks the window busy from here until EndBusy. Drops from the desktop are refused and bookmarks
// cannot be edited meanwhile. It is a flag and not a count: after two calls, a single EndBusy
// frees the window.
void TForm1::BeginBusy() {
    WindowBusy = true;
    for (QWidget* control : BusyControls())
        control->setCursor(Qt::WaitCursor);
    // The path box is the one control disabled as well; the others change their cursor only.
    FTPPath->setEnabled(false);
}

// Has to follow each BeginBusy on failure too, because FetchForDragOut keeps processing events
// until WindowBusy is false.
void TForm1::EndBusy() {
    WindowBusy = false;
    // Drops the control's own cursor, so it shows its parent's again rather than a fixed arrow.
    for (QWidget* control : BusyControls())
        control->unsetCursor();
    FTPPath->setEnabled(true);
}

// The tag is the style's number, so the List entry, tagged 2, becomes the third value of
// ViewStyle. The number is recorded before SaveLayout runs.
void TForm1::LargeIcons1Click(QAction* sender) {
    const int style = sender->property("Tag").toInt();
    FTPView->SetViewStyle(static_cast<platform::ui::ViewStyle>(style));
    // The stored servers and a server's files each keep the style chosen for them.
    (ShowingServers ? lastLayout_.ServerListStyle : lastLayout_.RemoteFilesStyle) = style;
    SaveLayout();
}

void TForm1::MenuItem11Click(QAction* sender) {
    lvLoc->SetViewStyle(static_cast<platform::ui::ViewStyle>(sender->property("Tag").toInt()));
    SaveLayout();
}

// Serves the font entries of all the menus. The dialog starts from the list's present font, and
// cancelling it leaves that font as it was.
void TForm1::Font1Click(QAction* sender) {
    platform::ui::ListView* target = sender->property("Tag").toInt() != 0 ? FTPView : lvLoc;
    QFontDialog dialog(target->font(), this);
    dialog.setWindowTitle("Font");
    if (platform::ui::ExecInFront(&dialog) == QDialog::Accepted)
        target->setFont(dialog.selectedFont());
}

void TForm1::Help1Click() {
    platform::ui::ShowHelp(10, this);
}

// Goes through closeEvent, so leaving by the menu or the Exit button asks the same questions as
// closing the window.
void TForm1::Exit1Click() {
    close();
}

void TForm1::CorvidOnline1Click() {
    if (!platform::ui::OpenWebAddress(kWebAddress))
        platform::ui::MessageBox(this, "No internet connection..", "Error", QMessageBox::Critical);
}

// Sees the events of the command box, the directory list and the two top labels before they do.
// Returning true ends an event here; whatever is not handled goes on to QMainWindow.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cbCmd && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key and Enter the keypad's; both are passed on as 13. Swallowing the
        // press keeps the box from handling it a second time.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cbCmdKeyPress(13);
            return true;
        }
    }
    if (watched == dlbx && event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        int key = press->key();
        dlbxKeyDown(dlbx, key, press->modifiers());
        // dlbxKeyDown sets the key to 0 when it has dealt with it. Any other value lets the
        // directory list handle the press as usual.
        if (key == 0) return true;
    }
    // The product label and the address label open the maker's page.
    if ((watched == ProductLabel || watched == WebLabel) &&
        event->type() == QEvent::MouseButtonRelease) {
        CorvidOnline1Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Show events come again whenever the window is hidden and shown, but the start-up work must run
// once. The flag is set before FormShow because FormResize, called from there, fits the panes only
// when it is set.
void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

// Puts the window into its first state, listing the stored servers with no connection.
// ShowingServers must be set before the commands are computed, since UpdateRemoteCommands chooses
// between bookmarks and server files by it.
void TForm1::FormShow() {
    ShowServerList();
    ShowingServers = true;
    // Comes before the two Update calls, which then narrow by mode and selection what this
    // switches on.
    EnableConnectedCommands(false);
    RestoreShownLayout();
    dlbxChange();
    // What a change of either list would compute, so nothing starts usable for nothing.
    UpdateRemoteCommands();
    UpdateLocalCommands();
    FormResize();
    // Once the window is up, so that the question has a window to come in front of.
    QTimer::singleShot(0, this, [this] { OfferQueueFromLastTime(); });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

// Called on window resizes, on splitter moves and once from FormShow. Before the first show the
// panes are left alone, as the sizes are not final by then.
void TForm1::FormResize() {
    if (shownOnce_) FitPanes();
    // The 6 is the path panel's left and right margin of 3 each. A panel of 336 with the button's
    // 24 leaves the box 306; one narrower than 30 would give a negative width, so the floor is 0.
    if (FTPPath && FTPPathPanel && UpButtonPanel)
        FTPPath->setFixedWidth(std::max(0, FTPPathPanel->width() - UpButtonPanel->width() - 6));
}

// Returns true only when the window may close at once. Otherwise the user declined, or something
// has to end first and the window closes on a later attempt. Each attempt runs through all the
// steps again, so they have to bear repeating.
bool TForm1::FormCloseQuery() {
    // The flag keeps the question from coming back on the next attempt, should the queue still be
    // winding down after StopQueue.
    if (QueueRunning() && !queueStoppedForExit_) {
        if (!platform::ui::DestructiveQuestion(
                this, "Transfers are still running. Stop them and exit?",
                "They are kept and offered at the next start, continuing where they stopped."))
            return false;
        StopQueue();
        queueStoppedForExit_ = true;
    }
    // The pending save is cancelled and done now, after the stop, so that the stored queue does
    // not depend on a timer the window may not live to see.
    queueSave_.stop();
    SaveQueue();
    // When the browsing connection cannot be had yet, this attempt ends here; the callback closes
    // the window anew.
    if (!BrowsingFreeFor([this] { close(); }, 0)) return false;
    // The way out of the later attempts too: once the log-off has gone through, the next close
    // finds no connection and is let through.
    if (!Ftp1.Connected) return true;
    if (Ftp1.Busy) {
        // QUIT would be refused while something runs: ask, and log off once it is stopped.
        if (!platform::ui::DestructiveQuestion(this, "A transfer or command is still running. "
                                                     "Stop it and exit?"))
            return false;
        // The progress window and the remaining transfers go before the abort, so that its end
        // finds nothing queued to carry on with.
        CloseProgressWindow();
        Transfers.Forget();
        // Both flags are set before Abort, so they already hold when the end of the aborted
        // command is handled.
        QuitAfterDisconnect = true;
        quitWhenIdle_ = true;
        Ftp1.Abort();
        return false;
    }
    // An idle connection is logged off properly first. The window stays open for now, and
    // QuitAfterDisconnect records that it is to close after the disconnect.
    Ftp1.Quit();
    QuitAfterDisconnect = true;
    return false;
}

// May run several times for one exit, as FormCloseQuery refuses while a log-off or an abort is
// under way. Ignoring the event keeps the window open, and with it the event loop those need to
// finish.
void TForm1::closeEvent(QCloseEvent* event) {
    // As the user left it, also where the window only closes once logged off.
    SaveLayout();
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}
