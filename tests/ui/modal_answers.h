#pragma once
// Playing the user of a modal dialog: the test opens it (the call blocks in its modal
// loop) and a timer finds it and answers it through its real buttons and keys.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Failures show text, not the bytes of a QString.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tern::test {

// Answers the next modal dialog of type Dialog once it is up. Set the returned flag when the
// call that opens it has returned: a dialog that never opened is then reported instead of
// waited for, and one that the answer left open is closed, so a fault never hangs the run.
template <class Dialog>
std::shared_ptr<bool> WhenShown(std::function<void(Dialog*)> answer,
                                std::shared_ptr<bool> finished = std::make_shared<bool>(false),
                                int triesLeft = 300) {
    QTimer::singleShot(triesLeft == 300 ? 0 : 10, [=] {
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->isActiveWindow()) {
            if (*finished || triesLeft == 0)
                ADD_FAILURE() << "the dialog did not open";
            else
                WhenShown<Dialog>(answer, finished, triesLeft - 1);
            return;
        }
        QPointer<QDialog> guard(dialog);
        answer(dialog);
        QTimer::singleShot(3000, [guard, finished] {
            if (*finished || !guard || !guard->isVisible()) return;
            ADD_FAILURE() << "the answer left the dialog open";
            guard->reject();
        });
    });
    return finished;
}

// Runs open(), which blocks in a modal loop, while answer() plays the user.
template <class Dialog, class Open> auto RunModal(Open open, std::function<void(Dialog*)> answer) {
    auto finished = WhenShown<Dialog>(std::move(answer));
    auto result = open();
    *finished = true;
    return result;
}

template <class Widget> Widget* Find(QWidget* root, const char* name) {
    auto* widget = root->findChild<Widget*>(QLatin1String(name));
    if (!widget) ADD_FAILURE() << "no control named " << name;
    return widget;
}

} // namespace tern::test
