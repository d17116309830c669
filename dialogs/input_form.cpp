#include "dialogs/input_form.h"

#include "dialogs/form_helpers.h"
#include "platform/ui/front_dialog.h"
#include "platform/ui/message_boxes.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

QPointer<TInputForm> InputForm;

namespace {
constexpr int kClientWidth = 170;
constexpr int kClientHeight = 96;
constexpr int kLeft = 11;
} // namespace

TInputForm::TInputForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("InputForm"));
    setFont(dialogs::FormFont(QStringLiteral("Arial"), 12));
    QPalette silver = palette();
    silver.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(silver);
    setAutoFillBackground(true);

    Prompt = new QLabel(this);
    Prompt->setObjectName(QStringLiteral("Prompt"));
    Prompt->setTextFormat(Qt::PlainText);
    Prompt->move(kLeft, 3);

    Input = new QLineEdit(this);
    Input->setObjectName(QStringLiteral("Input"));
    Input->setGeometry(kLeft, 20, 151, 23);

    Button1 = new QPushButton(QStringLiteral("&Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(9, 66, 59, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(102, 66, 59, 25);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    chbMask = new QCheckBox(QStringLiteral("Mask password"), this);
    chbMask->setObjectName(QStringLiteral("chbMask"));
    chbMask->move(10, 46);
    chbMask->adjustSize();
    chbMask->hide();
    connect(chbMask, &QCheckBox::toggled, this, [this] { chbMaskClick(); });

    // Top to bottom as the controls stand, the mask box between the edit and the buttons.
    setTabOrder(Input, chbMask);
    setTabOrder(chbMask, Button1);
    setTabOrder(Button1, Button2);

    setFixedSize(kClientWidth, kClientHeight);
}

int TInputForm::Ask(const QString& caption, const QString& prompt, const QString& input,
                    bool mask) {
    setWindowTitle(caption);
    Prompt->setText(prompt);
    Input->setText(input);
    chbMask->setChecked(mask);
    chbMask->setVisible(mask);
    return platform::ui::ExecInFront(this);
}

void TInputForm::chbMaskClick() {
    platform::ui::SetPasswordMask(Input, chbMask->isChecked());
}

void TInputForm::FitPrompt() {
    // A long prompt widens the form instead of being cut off at its edge.
    Prompt->adjustSize();
    // A 200-pixel prompt gives 11 + 200 + 8 = 219; up to 151 pixels the form stays at 170.
    const int width = std::max(kClientWidth, kLeft + Prompt->width() + 8);
    // At width 170 these give the constructor's figures, 151 for the edit and 102 for the button,
    // so a form widened for one question shrinks back for the next.
    Input->resize(width - 2 * kLeft + 3, Input->height());
    Button2->move(width - 68, Button2->y());
    setFixedSize(width, kClientHeight);
}

void TInputForm::showEvent(QShowEvent* event) {
    // Sized before it is centred, or a widened form would stand off centre.
    FitPrompt();
    QDialog::showEvent(event);
    dialogs::CenterOnScreen(this);
    Input->setFocus(Qt::OtherFocusReason);
    Input->selectAll();
}
