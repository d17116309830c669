#include "dialogs/overwrite_prompt.h"

#include "dialogs/form_helpers.h"
#include "dialogs/query_box.h"
#include "platform/ui/front_dialog.h"
#include "platform/ui/list_model.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <algorithm>

namespace {

constexpr int kClientWidth = 415;
constexpr int kClientHeight = 115;
constexpr int kButtonTop = 84;
constexpr int kButtonWidth = 65;
constexpr int kButtonHeight = 25;
constexpr int kSidesTop = 64;
constexpr int kSideRowHeight = 16;

QLabel* SideLabel(QWidget* form, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, form);
    if (name) label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QDateTime ReadDate(const QString& text) {
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        const QDateTime date = QDateTime::fromString(text, QLatin1String(format));
        if (date.isValid()) return date;
    }
    return {};
}

// A button that carries its answer and is never the dialog's default: Return goes to the
// focused button, so the answer is always the one the user sees selected.
class AnswerButton : public QPushButton {
public:
    AnswerButton(const char* name, const QString& text, int code, int left, TFReWrite* form)
        : QPushButton(text, form), Code(code) {
        setObjectName(QLatin1String(name));
        setGeometry(left, kButtonTop, kButtonWidth, kButtonHeight);
        setAutoDefault(false);
        setDefault(false);
        connect(this, &QPushButton::clicked, form, [this, form] { form->BitBtn1Click(this); });
    }

    const int Code;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Qt clicks on Return only for default buttons. A held key is not a second answer:
        // its repeats would land in the "Save as" box and confirm it unseen.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (!event->isAutoRepeat()) click();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

} // namespace

TFReWrite::TFReWrite(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("FReWrite"));
    setWindowTitle(QStringLiteral("Warning"));
    setFont(dialogs::FormFont(QStringLiteral("MS Sans Serif"), 11));

    re1 = new QPlainTextEdit(this);
    re1->setObjectName(QStringLiteral("re1"));
    re1->setGeometry(8, 4, 399, 57);
    re1->setReadOnly(true);
    // Selectable, so the path can be copied; a long one wraps anywhere instead of widening.
    re1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    re1->setTabChangesFocus(true);
    re1->setUndoRedoEnabled(false);
    re1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    re1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Label1 = new QLabel(QStringLiteral("Rewrite the file ?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->move(168, 66);
    Label1->adjustSize();

    BitBtn6 = new AnswerButton("BitBtn6", QStringLiteral("Resume"), kResume, 10, this);
    BitBtn1 = new AnswerButton("BitBtn1", QStringLiteral("Overwrite"), kOverwrite, 76, this);
    BitBtn2 = new AnswerButton("BitBtn2", QStringLiteral("All"), kOverwriteAll, 142, this);
    BitBtn3 = new AnswerButton("BitBtn3", QStringLiteral("Skip"), kSkip, 208, this);
    BitBtn5 = new AnswerButton("BitBtn5", QStringLiteral("Save as"), kSaveAs, 274, this);
    BitBtn4 = new AnswerButton("BitBtn4", QStringLiteral("Cancel"), kCancelTransfer, 340, this);

    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    setTabOrder(BitBtn4, re1);
    setTabOrder(re1, BitBtn5);
    setTabOrder(BitBtn5, BitBtn6);

    setFixedSize(kClientWidth, kClientHeight);
}

void TFReWrite::BitBtn1Click(QObject* Sender) {
    const auto* button = dynamic_cast<const AnswerButton*>(Sender);
    if (!button || button->parentWidget() != this) return;
    Choice = button->Code;
    if (Choice == kSaveAs &&
        !QueryBox(QStringLiteral("Save as ..."), QStringLiteral("New Path"), NewPath, false, this))
        return;
    if (Choice == kCancelTransfer)
        reject();
    else
        accept();
}

void TFReWrite::reject() {
    Choice = kCancelTransfer;
    QDialog::reject();
}

void TFReWrite::ShowSides(const OverwriteSides& sides) {
    int top = kSidesTop;
    if (!sides.Server.isEmpty()) {
        SideLabel(this, "ServerLbl", "Server: " + sides.Server, 8, top);
        top += kSideRowHeight;
    }
    const QDateTime sourceDate = ReadDate(sides.SourceDate),
                    targetDate = ReadDate(sides.TargetDate);
    const bool compared = sourceDate.isValid() && targetDate.isValid() && sourceDate != targetDate;
    auto dateText = [compared](const QString& date, bool newer) {
        if (date.isEmpty()) return QStringLiteral("date not known");
        return compared && newer ? date + " (newer)" : date;
    };
    auto sizeText = [](std::int64_t size) {
        return size < 0 ? QStringLiteral("size not known") : platform::ui::ByteCountText(size);
    };
    struct Side {
        const char *Caption, *SizeName, *DateName;
        QString Size, Date;
    };
    const Side rows[] = {
        {"Source:", "SourceSizeLbl", "SourceDateLbl", sizeText(sides.SourceSize),
         dateText(sides.SourceDate, sourceDate > targetDate)},
        {"Target:", "TargetSizeLbl", "TargetDateLbl", sizeText(sides.TargetSize),
         dateText(sides.TargetDate, targetDate > sourceDate)},
    };
    // In columns, so the two sizes and the two dates read one above the other; the date
    // under its size where both do not fit on one line.
    const QFontMetrics metrics = fontMetrics();
    int captionWidth = 0, sizeWidth = 0, dateWidth = 0;
    for (const Side& row : rows) {
        captionWidth = std::max(captionWidth, metrics.horizontalAdvance(row.Caption));
        sizeWidth = std::max(sizeWidth, metrics.horizontalAdvance(row.Size));
        dateWidth = std::max(dateWidth, metrics.horizontalAdvance(row.Date));
    }
    const int sizeLeft = 8 + captionWidth + 8;
    const bool oneLine = sizeLeft + sizeWidth + 16 + dateWidth <= kClientWidth - 8;
    const int dateLeft = oneLine ? sizeLeft + sizeWidth + 16 : sizeLeft;
    for (const Side& row : rows) {
        SideLabel(this, nullptr, row.Caption, 8, top);
        SideLabel(this, row.SizeName, row.Size, sizeLeft, top);
        if (!oneLine) top += kSideRowHeight;
        SideLabel(this, row.DateName, row.Date, dateLeft, top);
        top += kSideRowHeight;
    }
    if (sides.AllForBatch) {
        SideLabel(this, "BatchLbl", QStringLiteral("All: the same for the rest of this batch"), 8,
                  top);
        top += kSideRowHeight;
    }
    const int taller = top - kSidesTop + 2;
    Label1->move(Label1->x(), Label1->y() + taller);
    for (QPushButton* button : {BitBtn6, BitBtn1, BitBtn2, BitBtn3, BitBtn5, BitBtn4})
        button->move(button->x(), button->y() + taller);
    setFixedSize(kClientWidth, kClientHeight + taller);
}

void TFReWrite::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    dialogs::CenterOnScreen(this);
    // The message line first, even when a long path fills more than the box.
    re1->verticalScrollBar()->setValue(0);
    // The focus frame shows from the start, not only after a Tab: Return answers with the
    // focused button, so the user must see which one that is.
    setAttribute(Qt::WA_KeyboardFocusChange);
    (ResumeFirst ? BitBtn6 : BitBtn1)->setFocus(Qt::OtherFocusReason);
}

int AskOverwrite(QString& Path, QWidget* parent, const std::optional<PartFileNote>& part,
                 const std::optional<OverwriteSides>& sides) {
    // Guarded: a parent that goes during the question takes the dialog with it.
    QPointer<TFReWrite> dialog = new TFReWrite(parent);
    const auto destroy = qScopeGuard([&dialog] { delete dialog; });
    const QString received =
        part ? part->Name + ", " + platform::ui::ByteCountText(part->Size) : QString();
    if (part && !part->TargetExists)
        dialog->re1->appendPlainText("Part received before: " + received);
    else
        dialog->re1->appendPlainText(QStringLiteral("File is already exist !"));
    dialog->re1->appendPlainText(Path);
    if (part && part->TargetExists) dialog->re1->appendPlainText("Resume continues " + received);
    if (sides) dialog->ShowSides(*sides);
    // Continuing what arrived is what the user most likely wants, and nothing is lost by it.
    dialog->ResumeFirst = part.has_value();
    dialog->NewPath = Path;
    platform::ui::ExecInFront(dialog);
    if (!dialog) return kCancelTransfer;
    const int result = dialog->Choice;
    if (result == kSaveAs) Path = dialog->NewPath;
    return result;
}
