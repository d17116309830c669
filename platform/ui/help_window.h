#pragma once
// The program's help: HTML pages built into the program, shown in a help window
// of its own, opened at the topic of a context number.

#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace platform::ui {

class HelpWindow : public QWidget {
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    void ShowContext(int context);
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};

// Where the topic of a context lives: the anchor "context-N" of the help's index.
QUrl HelpTopicUrl(int context);

// Opens the one help window (created on first use, a window of parent's) at the
// topic of context, and brings it to the front.
HelpWindow* ShowHelp(int context, QWidget* parent = nullptr);

} // namespace platform::ui
