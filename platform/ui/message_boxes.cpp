/*
 * Builds the program's modal message, question and text input boxes from Qt's own dialogs. The
 * message and question functions all end in one helper, which creates the box on the stack, runs
 * it through ExecInFront and maps the clicked button back to a standard one; the questions reduce
 * that to a comparison with Yes. The input box runs a dialog of its own and writes to the caller's
 * string only once it was accepted.
 */
#include "platform/ui/message_boxes.h"

#include "platform/ui/front_dialog.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <algorithm>

namespace platform::ui {

namespace {

// Qt masks with the style's bullet; the program's masked edits show "*".
class StarMaskStyle : public QProxyStyle {
public:
    // Given a name, the proxy creates a base style of its own; given the application's style
    // object, it would take ownership of it.
    StarMaskStyle() : QProxyStyle(QApplication::style()->name()) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QString ApplicationTitle() {
    return QGuiApplication::applicationDisplayName();
}

namespace {

QMessageBox::StandardButton RunBox(QWidget* parent, const QString& text, const QString& caption,
                                   QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton,
                                   const QString& details) {
    QMessageBox box(icon, caption.isEmpty() ? ApplicationTitle() : caption, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty()) {
        // The informative label exists only once such a text is set, so the lookup below must
        // follow this call.
        box.setInformativeText(details);
        // The box's format reaches only its main text; the details may name what a server chose.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    ExecInFront(&box);
    // Escape on a Yes/No box counts as No, so the question functions return false for it.
    return box.standardButton(box.clickedButton());
}

} // namespace

QMessageBox::StandardButton MessageBox(QWidget* parent, const QString& text, const QString& caption,
                                       QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton) {
    return RunBox(parent, text, caption, icon, buttons, defaultButton, {});
}

void ShowMessage(QWidget* parent, const QString& text) {
    MessageBox(parent, text);
}

bool QuestionBox(QWidget* parent, const QString& text, const QString& caption) {
    return MessageBox(parent, text, caption, QMessageBox::Question,
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

bool DestructiveQuestion(QWidget* parent, const QString& text, const QString& details,
                         const QString& caption) {
    return RunBox(parent, text, caption, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::No, details) == QMessageBox::Yes;
}

bool InputQuery(QWidget* parent, const QString& caption, const QString& label, QString& value,
                bool masked) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(label);
    dialog.setTextValue(value);
    // QInputDialog has no setter for the label's format or the edit's length, so its inner widgets
    // are looked up once the calls above have created them.
    if (auto* labelWidget = dialog.findChild<QLabel*>()) labelWidget->setTextFormat(Qt::PlainText);
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        // Never shorter than what it offers: the limit would silently cut the offered text.
        edit->setMaxLength(std::max<int>(kInputBoxMaxLength, static_cast<int>(value.size())));
        // A value of 300 characters has just raised the limit to 300, one of 10 leaves it at 255.
        edit->setText(value);
        edit->selectAll();
        SetPasswordMask(edit, masked);
    }
    if (ExecInFront(&dialog) != QDialog::Accepted) return false;
    value = dialog.textValue();
    return true;
}

void SetPasswordMask(QLineEdit* edit, bool masked) {
    // Masking twice finds the style already attached and adds no second one.
    if (masked && !edit->findChild<StarMaskStyle*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A child of the edit, so it dies with it; the edit only holds a guarded pointer.
        auto* style = new StarMaskStyle;
        style->setParent(edit);
        edit->setStyle(style);
    }
    // Unmasking leaves the star style installed, since its character matters only while the echo
    // mode hides the text.
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

} // namespace platform::ui
