/*
 * Keeps the window's settings in an INI file or, without a path, in memory only. A null settings_
 * marks the second case and is tested before each use. The two switches are read once and then
 * answered from their fields, while the layout is read from the settings at each call.
 */
#include "app/window_settings.h"

#include "app/server_file_location.h"

#include <QString>

namespace {

constexpr const char* kShowHiddenFilesKey = "RemoteList/ShowHiddenFiles";
constexpr const char* kTransferOnBrowsingConnectionKey = "Transfers/OnBrowsingConnection";

} // namespace

WindowSettings::WindowSettings(const std::string& path) {
    // The switches keep their initial false and settings_ stays null.
    if (path.empty()) return;
    settings_ = std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
    showHiddenFiles_ = settings_->value(kShowHiddenFilesKey, false).toBool();
    transferOnBrowsingConnection_ =
        settings_->value(kTransferOnBrowsingConnectionKey, false).toBool();
}

std::string WindowSettings::DefaultPath() {
    const std::string dir = UserConfigDirectory();
    return dir.empty() ? std::string() : dir + "/ftptern.conf";
}

bool WindowSettings::ShowHiddenFiles() const {
    return showHiddenFiles_;
}

void WindowSettings::SetShowHiddenFiles(bool show) {
    showHiddenFiles_ = show;
    if (!settings_) return;
    settings_->setValue(kShowHiddenFilesKey, show);
    // Writes the change out now, so keeping it does not depend on a regular exit.
    settings_->sync();
}

bool WindowSettings::TransferOnBrowsingConnection() const {
    return transferOnBrowsingConnection_;
}

void WindowSettings::SetTransferOnBrowsingConnection(bool on) {
    transferOnBrowsingConnection_ = on;
    if (!settings_) return;
    settings_->setValue(kTransferOnBrowsingConnectionKey, on);
    settings_->sync();
}

WindowLayout WindowSettings::Layout() const {
    return settings_ ? ReadWindowLayout(*settings_) : layout_;
}

void WindowSettings::SetLayout(const WindowLayout& layout) {
    if (!settings_) {
        // layout_ is filled and read only while there is no file.
        layout_ = layout;
        return;
    }
    WriteWindowLayout(*settings_, layout);
    settings_->sync();
}
