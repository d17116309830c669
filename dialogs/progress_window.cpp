/*
 * Shows a running transfer: figures for the current file and for all files, a bar, and a picture
 * that steps across a strip. StartFile sets size and direction, UpdateProgress stores the figures
 * and arms a timer, and ShowLatest turns the stored figures into text when it fires. FileDone
 * moves the file's figures into the totals, so it belongs between one file's last update and the
 * next file's first. A show made by the program clears the totals.
 */
#include "dialogs/progress_window.h"

#include "dialogs/form_helpers.h"
#include "platform/ui/palette_colours.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <limits>

namespace {

constexpr int kClientWidth = 398;
constexpr int kClientHeight = 152;
// Sending steps the picture through frames 0 to 19, receiving from 20 down to 0.
constexpr int kFrames = 20;
// Often enough to look live, rarely enough that a fast transfer spends its time on data.
constexpr int kRefreshMs = 100;

const QColor kNavy(0, 0, 128);
const QColor kOutline(64, 64, 64);
const QColor kCase(212, 208, 200);
const QColor kScreen(0, 96, 160);
const QColor kLed(0, 192, 0);

using Wide = __int128;

// Limits a 128-bit result to low..high before narrowing it, so a value beyond 64 bits ends at the
// limit instead of wrapping.
std::int64_t Clamped(Wide value, std::int64_t low, std::int64_t high) {
    return static_cast<std::int64_t>(std::clamp<Wide>(value, low, high));
}

// The strip: all drawing goes through the form's handler, as the form's own paint code.
class ProgressStrip : public QWidget {
public:
    ProgressStrip(TProgress* form) : QWidget(form), form_(form) {}
    // True only while paintEvent runs; PaintBox1Paint tests it to tell a real paint from a call
    // made elsewhere.
    bool Painting = false;

protected:
    void paintEvent(QPaintEvent*) override {
        Painting = true;
        form_->PaintBox1Paint();
        Painting = false;
    }

private:
    TProgress* form_;
};

// A filled box with a one-pixel outline, drawn on whole pixels so it stays sharp.
void Box(QPainter& p, const QRect& r, const QColor& fill, const QColor& outline) {
    // The whole rectangle takes the outline colour, then the fill covers all but its outermost
    // pixels.
    p.fillRect(r, outline);
    p.fillRect(r.adjusted(1, 1, -1, -1), fill);
}

// Pictures drawn at the screen's pixel density, so they stay crisp on a high-density screen.
template <class Draw> QPixmap Picture(int w, int h, Draw draw) {
    // At a ratio of 2 a 32 x 32 picture gets 64 x 64 pixels, while draw keeps working in 32 x 32
    // units.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(w, h) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    draw(p);
    return pixmap;
}

QPixmap ComputerPicture() {
    return Picture(32, 32, [](QPainter& p) {
        Box(p, QRect(2, 2, 28, 21), kCase, kOutline);
        Box(p, QRect(5, 5, 22, 15), kScreen, kOutline);
        p.fillRect(QRect(7, 7, 8, 1), QColor(160, 208, 240));
        p.fillRect(QRect(7, 9, 12, 1), QColor(160, 208, 240));
        p.fillRect(QRect(13, 23, 6, 3), kOutline);
        Box(p, QRect(6, 26, 20, 4), kCase, kOutline);
    });
}

QPixmap ServerPicture() {
    return Picture(21, 19, [](QPainter& p) {
        // Units at 0, 6 and 12 fill rows 0 to 17; row 18 is left for the two feet.
        for (int top = 0; top < 18; top += 6) {
            Box(p, QRect(0, top, 21, 6), kCase, kOutline);
            p.fillRect(QRect(3, top + 2, 2, 2), kLed);
            p.fillRect(QRect(8, top + 2, 10, 1), kOutline);
            p.fillRect(QRect(8, top + 3, 10, 1), QColor(255, 255, 255));
        }
        p.fillRect(QRect(2, 18, 3, 1), kOutline);
        p.fillRect(QRect(16, 18, 3, 1), kOutline);
    });
}

QPixmap DocumentPicture() {
    return Picture(17, 22, [](QPainter& p) {
        p.setPen(kOutline);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygon({{0, 0}, {11, 0}, {16, 5}, {16, 21}, {0, 21}}));
        p.setBrush(kCase);
        p.drawPolygon(QPolygon({{11, 0}, {16, 5}, {11, 5}}));
        // The first line stands at y = 4 in navy; the others skip 3 more pixels and follow in grey
        // at 10, 13, 16 and 19.
        const int widths[] = {6, 10, 9, 10, 7};
        for (int i = 0; i < 5; ++i)
            p.fillRect(QRect(3, 4 + 3 * i + (i ? 3 : 0), widths[i], 1),
                       i ? QColor(128, 128, 128) : kNavy);
    });
}

QLabel* MakePicture(const char* name, const QRect& geometry, const QPixmap& pixmap,
                    QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setPixmap(pixmap);
    return label;
}

QLabel* MakeText(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (name) label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A group of three captioned figures; the figures start after the widest caption, so no
// fallback font can make a caption run into its figure.
QGroupBox* MakeGroup(const char* name, const QString& title, const QRect& geometry,
                     const QString (&captions)[3], QLabel* (&values)[3],
                     const char* const (&valueNames)[3], QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QLatin1String(name));
    group->setGeometry(geometry);

    constexpr int kLeft = 8, kGap = 4;
    const QFontMetrics metrics = group->fontMetrics();
    int captionWidth = 0;
    for (const QString& caption : captions)
        captionWidth = std::max(captionWidth, metrics.horizontalAdvance(caption));
    // With a widest caption of 60 pixels the figures start at 8 + 60 + 4 = 72.
    const int valueLeft = kLeft + captionWidth + kGap;
    // Rows below the title and the frame's top, however tall the style makes them.
    const QRect inside = group->contentsRect();
    // An inside height of 50 with 14-pixel text gives rows of 48 / 3 = 16, and top leaves 1 pixel
    // above them. Taller text keeps its full row height, and top then moves above the inside.
    const int row = std::max(metrics.height(), (inside.height() - 2) / 3);
    const int top = inside.top() + (inside.height() - 3 * row) / 2;
    for (int i = 0; i < 3; ++i) {
        QLabel* caption = MakeText(nullptr, captions[i], group);
        caption->setGeometry(kLeft, top + i * row, captionWidth + 1, row);
        values[i] = MakeText(valueNames[i], QString(), group);
        values[i]->setGeometry(valueLeft, top + i * row, inside.right() - valueLeft, row);
    }
    return group;
}

// Styles paint a group's title in WindowText or Text: the emphasis colour there, while the
// captions and figures keep the form's own text colour.
void ColourGroup(QGroupBox* group, const QPalette& form) {
    const QColor emphasis = platform::ui::EmphasisColour(form);
    QPalette title = form;
    title.setColor(QPalette::WindowText, emphasis);
    title.setColor(QPalette::Text, emphasis);
    group->setPalette(title);
    QPalette plain = form;
    // Setting the role to the colour it already has marks it as set; left unset, the label would
    // inherit the group's emphasis colour.
    plain.setColor(QPalette::WindowText, form.color(QPalette::WindowText));
    for (QLabel* label : group->findChildren<QLabel*>())
        label->setPalette(plain);
}

} // namespace

TProgress::TProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Progress"));
    setWindowTitle(QStringLiteral("Progress"));
    setModal(false);
    setFont(dialogs::FormFont(QStringLiteral("MS Sans Serif"), 11));

    Image1 = MakePicture("Image1", QRect(9, 9, 32, 32), ComputerPicture(), this);
    // PaintBox1Paint casts this pointer back to ProgressStrip, so no other kind of widget may
    // stand here.
    PaintBox1 = new ProgressStrip(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setGeometry(45, 2, 248, 45);
    Image2 = MakePicture("Image2", QRect(295, 14, 21, 19), ServerPicture(), this);
    BMP = MakePicture("BMP", QRect(274, 12, 17, 22), DocumentPicture(), this);
    // Never shown itself: it only holds the pixmap that PaintBox1Paint draws.
    BMP->hide();

    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(324, 4, 65, 45);
    // Neither focused nor auto-default, so a stray Space or Return in this window does not cancel
    // the transfer.
    CancelBtn->setFocusPolicy(Qt::NoFocus);
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    QLabel* fileValues[3];
    GroupBox2 = MakeGroup(
        "GroupBox2", QStringLiteral("This File"), QRect(9, 56, 190, 68),
        {QStringLiteral("Transferred:"), QStringLiteral("Time:"), QStringLiteral("Time Left:")},
        fileValues, {"TransferLbl", "TimeLbl", "TimeLeftLbl"}, this);
    // The figures come back in the order of the captions above.
    TransferLbl = fileValues[0];
    TimeLbl = fileValues[1];
    TimeLeftLbl = fileValues[2];

    QLabel* totalValues[3];
    GroupBox1 = MakeGroup(
        "GroupBox1", QStringLiteral("All Files"), QRect(207, 56, 185, 68),
        {QStringLiteral("Transferred:"), QStringLiteral("Time:"), QStringLiteral("Transfer Rate:")},
        totalValues, {"TotTransferLbl", "TotTimeLbl", "TransferRateLbl"}, this);
    TotTransferLbl = totalValues[0];
    TotTimeLbl = totalValues[1];
    TransferRateLbl = totalValues[2];

    for (QGroupBox* group : {GroupBox1, GroupBox2})
        ColourGroup(group, palette());

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(10, 130, 383, 16);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);

    // Single-shot, so a burst of blocks costs one redraw and a stalled transfer none;
    // UpdateProgress arms it again.
    refresh_.setSingleShot(true);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, [this] { ShowLatest(); });

    setFixedSize(kClientWidth, kClientHeight);
    ShowLatest();
}

void TProgress::StartFile(const QString& Name, std::int64_t Size, bool Sending) {
    FileSize = Size;
    this->Sending = Sending;
    // Without a slash lastIndexOf gives -1 and mid(0) keeps the whole name; "/pub/a.txt" becomes
    // "a.txt".
    const QString fileName = Name.mid(Name.lastIndexOf(QLatin1Char('/')) + 1);
    setWindowTitle((Sending ? QStringLiteral("Sending   %1 (%2 bytes)")
                            : QStringLiteral("Receiving %1 (%2 bytes)"))
                       .arg(fileName)
                       .arg(Size));
    ShowLatest();
    // Zeroed after ShowLatest, which sets the bar from whatever FileBytes still holds.
    ProgressBar->setValue(0);
}

void TProgress::UpdateProgress(std::int64_t Bytes, std::int64_t Ms) {
    // Both are running figures for the file so far: they replace the stored pair and are not added
    // to it.
    FileBytes = Bytes;
    FileMs = Ms;
    // Compared, not matched: after a change of direction the frame may stand on either end.
    if (Sending) {
        if (++AnimFrame >= kFrames) AnimFrame = 0;
    } else {
        if (--AnimFrame < 0) AnimFrame = kFrames;
    }
    // A running timer is left alone: restarting it with every block would put the display off for
    // as long as blocks come faster than the interval.
    if (!refresh_.isActive()) refresh_.start();
}

void TProgress::FileDone() {
    // Added, then cleared: ShowLatest sums the finished and the current figures, so a file left in
    // both would count twice.
    DoneBytes += FileBytes;
    DoneMs += FileMs;
    FileBytes = 0;
    FileMs = 0;
    ShowLatest();
    ProgressBar->setValue(0);
}

void TProgress::FormShow() {
    // Only the totals restart; the current file's own figures stay and still count in them.
    DoneBytes = 0;
    DoneMs = 0;
    ShowLatest();
}

void TProgress::ShowLatest() {
    // A direct call does the work of a pending refresh, so that one is dropped.
    refresh_.stop();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // In 128 bits the products below, such as size times seconds, cannot overflow.
    const Wide bytes = FileBytes;

    // 500 of 2000 bytes give 25; more bytes than announced stay at 100, and a size of 0 never
    // reaches the division.
    ProgressBar->setValue(FileSize > 0 ? static_cast<int>(Clamped(bytes * 100 / FileSize, 0, 100))
                                       : 0);
    TransferLbl->setText(QString::number(FileBytes));
    // Whole seconds, also for the estimate: 1000 of 4000 bytes in 5 s give 4000 * 5 / 1000 - 5 =
    // 15 s left. During the first second s is 0 and so is the estimate.
    const std::int64_t s = FileMs / 1000;
    TimeLbl->setText(TimeText(s));
    // Without a size or a first byte there is nothing to estimate from: blank, not a guess.
    TimeLeftLbl->setText(FileBytes > 0 && FileSize > 0
                             ? TimeText(Clamped(Wide(FileSize) * s / bytes - s, 0, kMax))
                             : QString());

    const Wide total = Wide(DoneBytes) + FileBytes;
    // Summed before dividing: 1500 ms and 600 ms make 2 s, where rounding each down first would
    // give 1.
    const std::int64_t t = Clamped((Wide(DoneMs) + FileMs) / 1000, 0, kMax);
    TotTransferLbl->setText(QString::number(static_cast<long long>(total)));
    TotTimeLbl->setText(TimeText(t));
    // Tenths of a K per second: 300000 bytes in 4 s give 732, shown as 73.2 K/sec. From 1 to 9
    // tenths the rate is in bytes, so 2000 bytes in 4 s show as 500 bytes/sec.
    const Wide r = t > 0 ? total * 10 / 1024 / t : 0;
    if (r >= 10)
        TransferRateLbl->setText(QStringLiteral("%1.%2 K/sec")
                                     .arg(static_cast<long long>(r / 10))
                                     .arg(static_cast<int>(r % 10)));
    else if (r >= 1)
        TransferRateLbl->setText(
            QStringLiteral("%1 bytes/sec").arg(static_cast<long long>(total / t)));
    else
        TransferRateLbl->setText(QStringLiteral("???"));

    // This only queues a paint event; the strip's paintEvent then calls PaintBox1Paint.
    PaintBox1->update();
}

QString TProgress::TimeText(std::int64_t seconds) {
    // 3725 seconds split into 1 hour, 125 / 60 = 2 minutes and 5 seconds: " 1:02:05".
    const std::int64_t n = std::max<std::int64_t>(seconds, 0);
    return QString::asprintf("%2lld:%2.2lld:%2.2lld", static_cast<long long>(n / 3600),
                             static_cast<long long>(n % 3600 / 60), static_cast<long long>(n % 60));
}

void TProgress::PaintBox1Paint() {
    if (!static_cast<ProgressStrip*>(PaintBox1)->Painting) {
        PaintBox1->update();
        return;
    }
    QPainter p(PaintBox1);
    p.fillRect(PaintBox1->rect(), palette().window());
    const int w = PaintBox1->width(), h = PaintBox1->height();
    // With h = 45 the picture stands at 11, 0, 11 and 22 in frames 0 to 3 and then repeats, a wave
    // as it crosses.
    int y;
    if (AnimFrame % 2 == 0)
        y = h / 4;
    else
        y = (AnimFrame - 1) % 4 == 0 ? 0 : h * 2 / 4;
    // Each step is 248 / 20 = 12 pixels, so frame 19 starts at x = 228.
    p.drawPixmap(AnimFrame * (w / kFrames), y, BMP->pixmap());
}

void TProgress::CancelBtnClick() {
    // Calling an empty std::function throws, so a window without a handler ignores the click.
    if (OnCancel) OnCancel(this);
}

void TProgress::reject() {}

void TProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Restoring a minimized window is no new transfer: the totals stay.
    if (event->spontaneous()) return;
    dialogs::CenterOnScreen(this);
    // A second show after a hide also comes here and starts the totals again.
    FormShow();
}

void TProgress::closeEvent(QCloseEvent* event) {
    // The window manager's close would leave the transfer running unseen.
    if (event->spontaneous())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TProgress::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The groups are null until the constructor has made them. ColourGroup sets palettes on the
    // groups and labels only, so it does not trigger this event on the form again.
    if (event->type() == QEvent::PaletteChange && GroupBox1 && GroupBox2)
        for (QGroupBox* group : {GroupBox1, GroupBox2})
            ColourGroup(group, palette());
}
