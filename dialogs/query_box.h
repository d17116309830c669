#pragma once
// The one-line query box: a new remote directory, a stored server's password, a new path.

#include <QString>

class QWidget;

// The caller's caption and label, one edit pre-filled with value and selected so that typing
// replaces it, at most 255 characters, OK (default) and Cancel; with password every character
// shows as "*". True and the edited text in value on OK; false and value unchanged otherwise.
bool QueryBox(const QString& caption, const QString& label, QString& value, bool password = false,
              QWidget* parent = nullptr);
