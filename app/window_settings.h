#pragma once
// What the window remembers between sessions: ftptern.conf in the user's configuration
// directory, beside the server list. Without a known directory nothing is kept.

#include "app/window_layout.h"

#include <QSettings>
#include <memory>
#include <string>

class WindowSettings {
public:
    // path empty: kept for this session only.
    explicit WindowSettings(const std::string& path = DefaultPath());

    // UserConfigDirectory()/ftptern.conf; empty when no home is known.
    static std::string DefaultPath();

    // Dot files in the remote list (off at first, as the servers' plain LIST shows).
    bool ShowHiddenFiles() const;
    void SetShowHiddenFiles(bool show);

    // Transfers run one at a time on the connection the user browses on, with the busy
    // window and the progress window, instead of in the queue on connections of their own.
    bool TransferOnBrowsingConnection() const;
    void SetTransferOnBrowsingConnection(bool on);

    // How the window was left; the first start's layout where nothing (usable) is kept.
    WindowLayout Layout() const;
    void SetLayout(const WindowLayout& layout);

private:
    std::unique_ptr<QSettings> settings_;
    bool showHiddenFiles_ = false;
    bool transferOnBrowsingConnection_ = false;
    // Without a file: this session's.
    WindowLayout layout_;
};
