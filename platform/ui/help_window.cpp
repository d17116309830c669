/*
 * Shows the built-in help in one reused window: ShowHelp finds or creates it, loads the topic's
 * address through ShowContext and brings it to the front.
 */
#include "platform/ui/help_window.h"

#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace platform::ui {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("HelpWindow");
    setWindowTitle("FTP - Tern Help");
    resize(560, 480);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("HelpBrowser");
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
}

void HelpWindow::ShowContext(int context) {
    browser_->setSource(HelpTopicUrl(context));
}

QUrl HelpTopicUrl(int context) {
    QUrl url("qrc:/help/index.html");
    // Context 12 gives "qrc:/help/index.html#context-12".
    url.setFragment(QString("context-%1").arg(context));
    return url;
}

HelpWindow* ShowHelp(int context, QWidget* parent) {
    // The pointer clears itself when the window is destroyed, for instance with its parent, and
    // the next call creates a new one. While a window exists, the parent argument has no effect.
    static QPointer<HelpWindow> window;
    if (!window) window = new HelpWindow(parent ? parent->window() : nullptr);
    window->ShowContext(context);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace platform::ui
