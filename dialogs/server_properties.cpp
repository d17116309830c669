/*
 * Runs a modal form over a private copy of one bookmark and hands that copy back only on OK.
 * EditServerProperties builds the dialog, LoadBookmark fills the copy and the controls, and
 * SpeedButton2Click checks the input, has StoreControls read the controls back into the copy and
 * then accepts. Small helpers convert between UTF-8 fields and Qt text and parse the port, both
 * for the check and for the store. lastEncryption_ remembers the choice shown before, so that a
 * switch to or from implicit TLS can move the port; it must be set by hand wherever the combo's
 * signals are blocked.
 */
#include "dialogs/server_properties.h"

#include "dialogs/dir_chooser.h"
#include "dialogs/form_helpers.h"
#include "platform/ui/front_dialog.h"
#include "platform/ui/message_boxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace {

// The port that EncryptionCBChange swaps with kImplicitTlsPort. It has to equal what StandardPort
// gives for the choices other than Implicit, or a switched port and an empty one would lead to
// different places.
constexpr std::int32_t kDefaultPort = 21;

// fromStdString reads UTF-8 and toStdString in ToField writes it, so valid text passes through the
// two conversions unchanged.
QString FromField(const std::string& text) {
    return QString::fromStdString(text);
}

// At most max characters, never half of a surrogate pair.
QString Cut(const QString& text, std::size_t max) {
    const auto limit = static_cast<qsizetype>(max);
    if (text.size() <= limit) return text;
    qsizetype keep = limit;
    // With a limit of 40 and a high surrogate as the 40th unit, 39 units are kept: its partner
    // lies beyond the cut, and a lone half has no valid UTF-8 form.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
    return text.left(keep);
}

std::string ToField(const QString& text, std::size_t max) {
    return Cut(text, max).toStdString();
}

constexpr std::int32_t kMaxPort = 65535;

// Empty means the standard port of the encryption; anything but plain digits up to 65535 is
// no port, since the connection keeps only the low 16 bits (67683 would reach 2147).
std::optional<std::int32_t> PortFromText(const QString& text, EncryptionChoice encryption) {
    const QString digits = text.trimmed();
    if (digits.isEmpty()) return StandardPort(encryption);
    std::int32_t port = 0;
    for (const QChar c : digits) {
        // Compared with '0' to '9' rather than by isDigit, which also accepts digits of other
        // scripts. Signs and inner spaces end here too, so "-1" and "2 1" are no port.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        port = port * 10 + (c.unicode() - '0');
        // Checked after each digit, so port is at most 65535 before the next multiplication and
        // the result at most 655359, far from overflow however long the text is. "67683" passes as
        // 6768 and fails on its last digit.
        if (port > kMaxPort) return std::nullopt;
    }
    // A typed "0" comes back as a present value of 0, unlike empty text, which is already resolved
    // to 21 or 990 above. Callers must therefore test whether there is a value, not whether it is
    // nonzero.
    return port;
}

// One line of the encryption combo. Choice becomes the item's data, and both loading and reading
// go through that data, so neither the position nor the wording of an item affects what is stored.
struct EncryptionItem {
    EncryptionChoice Choice;
    const char* Text;
};

constexpr EncryptionItem kEncryptionItems[] = {
    {EncryptionChoice::Plain, "Plain FTP"},
    {EncryptionChoice::ExplicitIfAvailable, "Explicit TLS if available"},
    {EncryptionChoice::RequireExplicit, "Require explicit TLS"},
    {EncryptionChoice::Implicit, "Implicit TLS"},
};

QLineEdit* MakeEdit(const char* name, std::size_t maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // A maxLength of 0 leaves Qt's own limit in place. The port field uses this, as PortFromText
    // judges its text.
    if (maxLength) edit->setMaxLength(static_cast<int>(maxLength));
    return edit;
}

QLabel* MakeLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing whether a caption is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(buddy);
    return label;
}

QPushButton* MakePictureButton(const char* name, const QString& text, QStyle::StandardPixmap icon,
                               QWidget* parent) {
    auto* button = new QPushButton(parent->style()->standardIcon(icon), text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setMinimumWidth(70);
    return button;
}

QFrame* MakeLine(QFrame::Shape shape, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

TFFtpBase::TFFtpBase(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FFtpBase"));
    setWindowTitle(QStringLiteral("Server Properties"));
    setFont(dialogs::FormFont(QStringLiteral("MS Sans Serif"), 11));

    // Top bar: the two flat picture buttons at the right.
    auto* topBar = new QWidget(this);
    topBar->setFixedHeight(30);
    SpeedButton1 = MakePictureButton("SpeedButton1", QStringLiteral("Cancel"),
                                     QStyle::SP_DialogCancelButton, topBar);
    SpeedButton2 =
        MakePictureButton("SpeedButton2", QStringLiteral("OK"), QStyle::SP_DialogOkButton, topBar);
    // Enter in any one-line field confirms, as in every other dialog; Esc cancels.
    SpeedButton2->setDefault(true);
    // Passing this as the context object ends the connection together with the dialog, so the
    // lambda cannot run on a destroyed one.
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    auto* topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(4, 2, 4, 2);
    topLayout->addStretch();
    topLayout->addWidget(SpeedButton1);
    topLayout->addWidget(SpeedButton2);

    // Left group "Server".
    auto* serverGroup = new QWidget(this);
    NameEdt = MakeEdit("NameEdt", TServerBookmark::kNameMax, serverGroup);
    ServerEdt = MakeEdit("ServerEdt", TServerBookmark::kServerMax, serverGroup);
    PortEdt = MakeEdit("PortEdt", 0, serverGroup);
    PortEdt->setFixedWidth(60);
    cbPv = new QCheckBox(QStringLiteral("Passive"), serverGroup);
    cbPv->setObjectName(QStringLiteral("cbPv"));
    cbPv->setToolTip(QStringLiteral("Passive mode: the program opens the data connections, "
                                    "which works through most firewalls and NAT routers"));
    EncryptionCB = new QComboBox(serverGroup);
    EncryptionCB->setObjectName(QStringLiteral("EncryptionCB"));
    for (const EncryptionItem& item : kEncryptionItems)
        EncryptionCB->addItem(QLatin1String(item.Text), static_cast<int>(item.Choice));
    EncryptionCB->setToolTip(
        QStringLiteral("Explicit TLS: connects as plain FTP, then asks the server to switch to "
                       "TLS (AUTH TLS), usually on port 21.\n"
                       "Implicit TLS: speaks TLS from the first byte, usually on port 990."));
    // Connected only after the items are in: adding the first item to an empty combo moves its
    // index from -1 to 0, which would report a change that nobody made.
    connect(EncryptionCB, &QComboBox::currentIndexChanged, this, [this] { EncryptionCBChange(); });
    TransfersSpin = new QSpinBox(serverGroup);
    TransfersSpin->setObjectName(QStringLiteral("TransfersSpin"));
    // The spin box clamps whatever it is given to this range, so StoreControls needs no check of
    // its own for the number of transfers.
    TransfersSpin->setRange(TServerBookmark::kMinTransfers, TServerBookmark::kMaxTransfers);
    TransfersSpin->setToolTip(
        QStringLiteral("How many files move at once, each on a connection of its own beside "
                       "the one you browse on. A server that allows fewer logins gets fewer."));
    DescriptionMemo = new QPlainTextEdit(serverGroup);
    DescriptionMemo->setObjectName(QStringLiteral("DescriptionMemo"));
    // Otherwise Tab would insert a tab character and the keyboard could not leave the memo along
    // the tab order set below.
    DescriptionMemo->setTabChangesFocus(true);
    // QPlainTextEdit has no maximum length of its own, so the limit is enforced after each change,
    // including the changes LoadBookmark makes.
    connect(DescriptionMemo, &QPlainTextEdit::textChanged, this, [this] { LimitDescription(); });
    auto* serverGrid = new QGridLayout(serverGroup);
    serverGrid->setContentsMargins(0, 0, 6, 0);
    serverGrid->setVerticalSpacing(3);
    serverGrid->addWidget(dialogs::GroupHeading(QStringLiteral("Server"), serverGroup), 0, 0, 1, 2);
    serverGrid->addWidget(MakeLabel(QStringLiteral("Name"), NameEdt, serverGroup), 1, 0);
    serverGrid->addWidget(NameEdt, 1, 1);
    serverGrid->addWidget(MakeLabel(QStringLiteral("Server"), ServerEdt, serverGroup), 2, 0);
    serverGrid->addWidget(ServerEdt, 2, 1);
    serverGrid->addWidget(MakeLabel(QStringLiteral("Port"), PortEdt, serverGroup), 3, 0);
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(12);
    portRow->addWidget(PortEdt);
    portRow->addWidget(cbPv);
    portRow->addStretch();
    serverGrid->addLayout(portRow, 3, 1);
    serverGrid->addWidget(MakeLabel(QStringLiteral("Encryption"), EncryptionCB, serverGroup), 4, 0);
    serverGrid->addWidget(EncryptionCB, 4, 1);
    serverGrid->addWidget(
        MakeLabel(QStringLiteral("Simultaneous transfers"), TransfersSpin, serverGroup), 5, 0);
    auto* transfersRow = new QHBoxLayout;
    transfersRow->addWidget(TransfersSpin);
    transfersRow->addStretch();
    serverGrid->addLayout(transfersRow, 5, 1);
    serverGrid->addWidget(MakeLabel(QStringLiteral("Description"), DescriptionMemo, serverGroup), 6,
                          0, Qt::AlignTop);
    serverGrid->addWidget(DescriptionMemo, 6, 1);
    serverGrid->setRowStretch(6, 1);

    // Right group "User".
    auto* userGroup = new QWidget(this);
    UserEdt = MakeEdit("UserEdt", TServerBookmark::kUserMax, userGroup);
    PasswordEdt = MakeEdit("PasswordEdt", TServerBookmark::kPasswordMax, userGroup);
    platform::ui::SetPasswordMask(PasswordEdt, true);
    AccountEdt = MakeEdit("AccountEdt", TServerBookmark::kAccountMax, userGroup);
    EMailEdt = MakeEdit("EMailEdt", TServerBookmark::kEMailMax, userGroup);
    EMailLabel = MakeLabel(QStringLiteral("E-Mail"), EMailEdt, userGroup);
    EMailLabel->setEnabled(false);
    AnonymousCB = new QCheckBox(QStringLiteral("Anonymous Login"), userGroup);
    AnonymousCB->setObjectName(QStringLiteral("AnonymousCB"));
    SavePasswordCB = new QCheckBox(QStringLiteral("Save Password"), userGroup);
    SavePasswordCB->setObjectName(QStringLiteral("SavePasswordCB"));
    connect(AnonymousCB, &QCheckBox::toggled, this, [this] { AnonymousCBClick(); });
    connect(cbPv, &QCheckBox::toggled, this, [this] { AnonymousCBClick(); });
    auto* switches = new QHBoxLayout;
    switches->setSpacing(10);
    switches->addWidget(AnonymousCB);
    switches->addWidget(SavePasswordCB);
    switches->addStretch();
    auto* userGrid = new QGridLayout(userGroup);
    userGrid->setContentsMargins(6, 0, 0, 0);
    userGrid->setVerticalSpacing(3);
    userGrid->addWidget(dialogs::GroupHeading(QStringLiteral("User"), userGroup), 0, 0, 1, 2);
    userGrid->addWidget(MakeLabel(QStringLiteral("User ID"), UserEdt, userGroup), 1, 0);
    userGrid->addWidget(UserEdt, 1, 1);
    userGrid->addWidget(MakeLabel(QStringLiteral("Password"), PasswordEdt, userGroup), 2, 0);
    userGrid->addWidget(PasswordEdt, 2, 1);
    userGrid->addWidget(MakeLabel(QStringLiteral("Account"), AccountEdt, userGroup), 3, 0);
    userGrid->addWidget(AccountEdt, 3, 1);
    userGrid->addWidget(EMailLabel, 4, 0);
    userGrid->addWidget(EMailEdt, 4, 1);
    userGrid->addLayout(switches, 5, 0, 1, 2);
    userGrid->setRowStretch(6, 1);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(serverGroup, 1);
    middle->addWidget(MakeLine(QFrame::VLine, this));
    middle->addWidget(userGroup, 1);

    // Bottom part "Directories".
    auto* dirGroup = new QWidget(this);
    LocalDir = MakeEdit("LocalDir", TServerBookmark::kLocalDirMax, dirGroup);
    Button3 = new QPushButton(QStringLiteral("Browse"), dirGroup);
    Button3->setObjectName(QStringLiteral("Button3"));
    // A push button in a dialog is an auto-default button unless told otherwise, and would take
    // Enter over from OK while it has the focus.
    Button3->setAutoDefault(false);
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    RemoteDirEdt = MakeEdit("RemoteDirEdt", TServerBookmark::kInitialDirMax, dirGroup);
    auto* dirGrid = new QGridLayout(dirGroup);
    dirGrid->setContentsMargins(0, 0, 0, 0);
    dirGrid->setVerticalSpacing(3);
    dirGrid->addWidget(dialogs::GroupHeading(QStringLiteral("Directories"), dirGroup), 0, 0, 1, 3);
    dirGrid->addWidget(
        MakeLabel(QStringLiteral("Initial Directory on Local Machine"), LocalDir, dirGroup), 1, 0);
    dirGrid->addWidget(LocalDir, 1, 1);
    dirGrid->addWidget(Button3, 1, 2);
    dirGrid->addWidget(
        MakeLabel(QStringLiteral("Initial Directory on FTP Server"), RemoteDirEdt, dirGroup), 2, 0);
    dirGrid->addWidget(RemoteDirEdt, 2, 1, 1, 2);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(6, 0, 6, 6);
    form->setSpacing(4);
    form->addWidget(topBar);
    form->addWidget(MakeLine(QFrame::HLine, this));
    form->addLayout(middle, 1);
    form->addWidget(dirGroup);

    // Each call places its second widget right after its first, so the calls must run in chain
    // order. A new control needs both its neighbours' calls changed, or it drops out of the
    // sequence.
    setTabOrder(NameEdt, ServerEdt);
    setTabOrder(ServerEdt, PortEdt);
    setTabOrder(PortEdt, cbPv);
    setTabOrder(cbPv, EncryptionCB);
    setTabOrder(EncryptionCB, TransfersSpin);
    setTabOrder(TransfersSpin, DescriptionMemo);
    setTabOrder(DescriptionMemo, UserEdt);
    setTabOrder(UserEdt, PasswordEdt);
    setTabOrder(PasswordEdt, AccountEdt);
    setTabOrder(AccountEdt, EMailEdt);
    setTabOrder(EMailEdt, AnonymousCB);
    setTabOrder(AnonymousCB, SavePasswordCB);
    setTabOrder(SavePasswordCB, LocalDir);
    setTabOrder(LocalDir, Button3);
    setTabOrder(Button3, RemoteDirEdt);
    setTabOrder(RemoteDirEdt, SpeedButton1);
    setTabOrder(SpeedButton1, SpeedButton2);

    // The start state: a named login, e-mail unused.
    AnonymousCBClick();
    resize(473, 284);
}

// The whole record is copied first, because ModifiedDate and SealedPassword have no control here:
// they survive an edit only through this copy, which StoreControls updates field by field.
void TFFtpBase::LoadBookmark(const TServerBookmark& bookmark) {
    Bookmark = bookmark;
    NameEdt->setText(FromField(bookmark.Name));
    ServerEdt->setText(FromField(bookmark.Server));
    PortEdt->setText(QString::number(bookmark.Port));
    AnonymousCB->setChecked(bookmark.Anonymous);
    UserEdt->setText(FromField(bookmark.User));
    PasswordEdt->setText(FromField(bookmark.Password));
    // A saved password that is not shown (in the keyring, or sealed under another key):
    // an empty field must not look like no password.
    PasswordEdt->setPlaceholderText(bookmark.Password.empty() && !bookmark.SealedPassword.empty()
                                        ? QStringLiteral("saved password kept")
                                        : QString());
    AccountEdt->setText(FromField(bookmark.Account));
    RemoteDirEdt->setText(FromField(bookmark.InitialDir));
    LocalDir->setText(FromField(bookmark.LocalDir));
    EMailEdt->setText(FromField(bookmark.EMail));
    // A line break written by another system shows as one break, not two.
    QString description = FromField(bookmark.Description);
    // The pair has to go before the single CR. For "a\r\nb" this gives "a\nb"; the other order
    // would turn the CR into a second LF and show an empty line.
    description.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    description.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    DescriptionMemo->setPlainText(description);
    SavePasswordCB->setChecked(bookmark.SavePassword);
    cbPv->setChecked(bookmark.Pasv);
    // A stored value outside the range is clamped: 50 shows as 10, and 10 is what OK then stores.
    TransfersSpin->setValue(bookmark.SimultaneousTransfers);
    // Shown as it was stored: loading is no choice of the user's, so the port stays.
    const QSignalBlocker quiet(EncryptionCB);
    // Looked up by data, not by index; findData gives -1 when no item carries the number, which a
    // hand-edited or newer server file could cause.
    const int index = EncryptionCB->findData(static_cast<int>(bookmark.Encryption));
    // A value no item stands for is shown as the strictest explicit form, never as plain.
    EncryptionCB->setCurrentIndex(
        index >= 0 ? index
                   : EncryptionCB->findData(static_cast<int>(EncryptionChoice::RequireExplicit)));
    // The blocked signal kept EncryptionCBChange from running, so the remembered choice is set
    // here. Left at Plain after loading an Implicit bookmark, a switch to Plain would look like no
    // change and the port would stay at 990.
    lastEncryption_ = ShownEncryption();
}

// Reads every control, enabled or not, so a user ID typed before "Anonymous Login" was ticked is
// still stored. It validates nothing; SpeedButton2Click does that before calling it.
void TFFtpBase::StoreControls() {
    Bookmark.Name = ToField(NameEdt->text(), TServerBookmark::kNameMax);
    Bookmark.Server = ToField(ServerEdt->text(), TServerBookmark::kServerMax);
    // Must come before the port, since an empty port text resolves by this choice: 990 for
    // Implicit, 21 for the others.
    Bookmark.Encryption = ShownEncryption();
    if (const auto port = PortFromText(PortEdt->text(), Bookmark.Encryption)) Bookmark.Port = *port;
    Bookmark.Anonymous = AnonymousCB->isChecked();
    Bookmark.User = ToField(UserEdt->text(), TServerBookmark::kUserMax);
    // An empty field stores an empty password but leaves SealedPassword alone, so confirming the
    // dialog without typing one does not lose a sealed password.
    Bookmark.Password = ToField(PasswordEdt->text(), TServerBookmark::kPasswordMax);
    Bookmark.Account = ToField(AccountEdt->text(), TServerBookmark::kAccountMax);
    Bookmark.InitialDir = ToField(RemoteDirEdt->text(), TServerBookmark::kInitialDirMax);
    Bookmark.LocalDir = ToField(LocalDir->text(), TServerBookmark::kLocalDirMax);
    Bookmark.EMail = ToField(EMailEdt->text(), TServerBookmark::kEMailMax);
    Bookmark.SavePassword = SavePasswordCB->isChecked();
    Bookmark.Pasv = cbPv->isChecked();
    Bookmark.SimultaneousTransfers = TransfersSpin->value();
    Bookmark.Description =
        ToField(DescriptionMemo->toPlainText(), TServerBookmark::kDescriptionMax);
}

// Each state is read back from the widget set just before, so the order of the lines matters.
// Ticked, e-mail is enabled and user ID, password and account are disabled; unticked, the reverse.
// Only the enabled state changes: text already typed stays in the fields.
void TFFtpBase::AnonymousCBClick() {
    EMailEdt->setEnabled(AnonymousCB->isChecked());
    UserEdt->setEnabled(!EMailEdt->isEnabled());
    PasswordEdt->setEnabled(UserEdt->isEnabled());
    AccountEdt->setEnabled(UserEdt->isEnabled());
}

void TFFtpBase::Button3Click() {
    // From what the field shows, so a path typed before "Browse" is not thrown away.
    QString dir = LocalDir->text();
    if (!ChooseDirectory(dir, this)) return;
    // Written to the copy before OK, which is harmless to the caller's bookmark because
    // EditServerProperties drops the copy on Cancel. The field is then set from the cut value, so
    // that it shows exactly what was kept.
    Bookmark.LocalDir = ToField(dir, TServerBookmark::kLocalDirMax);
    LocalDir->setText(FromField(Bookmark.LocalDir));
}

// The checks run in the order name, server, port and stop at the first failure, so one message
// appears per press. Trimming serves only the test: a name typed with outer spaces is stored with
// them.
void TFFtpBase::SpeedButton2Click() {
    // A bookmark is found and shown by its name, and connects to its server: neither may be
    // left out. Whatever was typed stays, and the field in question has the focus.
    auto refuse = [this](QLineEdit* field, const QString& why) {
        platform::ui::ShowMessage(this, why);
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    };
    if (NameEdt->text().trimmed().isEmpty())
        return refuse(NameEdt, QStringLiteral("Give the server a name: the list shows each "
                                              "server by its name."));
    if (ServerEdt->text().trimmed().isEmpty())
        return refuse(ServerEdt, QStringLiteral("Enter the server's host name or address."));
    // Tests for a missing value, so empty text and "0" both pass. The encryption comes from the
    // combo because Bookmark still holds the old choice until StoreControls runs.
    if (!PortFromText(PortEdt->text(), ShownEncryption()))
        return refuse(PortEdt, QStringLiteral("The port must be a number from 1 to 65535, or 0 "
                                              "for the standard port 21."));
    // The copy must be complete before accept ends the modal run, since EditServerProperties reads
    // it right afterwards.
    StoreControls();
    accept();
}

void TFFtpBase::SpeedButton1Click() {
    reject();
}

// Reads the number stored with the item. Without a current item toInt would yield 0, which means
// Plain, so the combo must always have a selection; LoadBookmark falls back to RequireExplicit for
// that reason among others.
EncryptionChoice TFFtpBase::ShownEncryption() const {
    return static_cast<EncryptionChoice>(EncryptionCB->currentData().toInt());
}

void TFFtpBase::EncryptionCBChange() {
    const EncryptionChoice previous = lastEncryption_;
    // Updated before the early return below. Otherwise a move from Plain to RequireExplicit would
    // leave an outdated choice for the next comparison.
    lastEncryption_ = ShownEncryption();
    const bool implicit = lastEncryption_ == EncryptionChoice::Implicit;
    // Only crossing the line between implicit and the rest matters. Plain to RequireExplicit
    // compares false with false and returns; RequireExplicit to Implicit goes on and turns "21"
    // into "990".
    if (implicit == (previous == EncryptionChoice::Implicit)) return;
    const QString from = QString::number(implicit ? kDefaultPort : kImplicitTlsPort);
    // The port moves only if it still shows the standard one of the side being left. 2121 stays,
    // and so does an empty field, which PortFromText resolves by the new choice anyway.
    if (PortEdt->text().trimmed() == from)
        PortEdt->setText(QString::number(implicit ? kImplicitTlsPort : kDefaultPort));
}

void TFFtpBase::LimitDescription() {
    const auto limit = static_cast<qsizetype>(TServerBookmark::kDescriptionMax);
    const QString text = DescriptionMemo->toPlainText();
    // Also ends the recursion: both corrections below change the text, which fires textChanged and
    // calls this method once more, now with a text that fits.
    if (text.size() <= limit) return;
    // Drop what was just typed or pasted beyond the limit, as a length-limited edit does.
    const qsizetype excess = text.size() - limit;
    QTextCursor cursor = DescriptionMemo->textCursor();
    if (cursor.position() >= excess) {
        // The anchor stays where the cursor was, so the selection is the excess just before it.
        // With 195 characters and 10 pasted at the end, the size is 205, the excess 5, and
        // positions 200 to 205 are removed.
        cursor.setPosition(cursor.position() - excess, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // textCursor returned a copy; the memo's own cursor follows only when it is set back.
        DescriptionMemo->setTextCursor(cursor);
    } else {
        // Too little text stands before the cursor to hold the excess, as after setPlainText,
        // which leaves the cursor at 0. The end of the text is cut instead.
        DescriptionMemo->setPlainText(Cut(text, TServerBookmark::kDescriptionMax));
    }
}

void TFFtpBase::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // After the base class, whose showEvent may place the dialog itself and would undo the
    // centring.
    dialogs::CenterOnScreen(this);
    NameEdt->setFocus(Qt::OtherFocusReason);
}

bool EditServerProperties(TServerBookmark& bookmark, QWidget* parent) {
    TFFtpBase dialog(parent);
    dialog.LoadBookmark(bookmark);
    if (platform::ui::ExecInFront(&dialog) != QDialog::Accepted) return false;
    // Reached only on Accepted, so Cancel, Escape and closing the window leave the caller's record
    // untouched.
    bookmark = dialog.Bookmark;
    return true;
}
