#pragma once
// Whether to log in unencrypted to a server that refused TLS.

#include <QString>

class QWidget;

// A warning box, "Connect unencrypted" and "Cancel", in front of every other window (the
// progress window stays on top) with the focus on Cancel, the default and Escape's answer.
// server ("host:port") and refusal (the server's reply) come as they are shown, control
// characters made visible. True only for "Connect unencrypted".
bool AskToConnectUnencrypted(const QString& server, const QString& refusal, QWidget* parent);
