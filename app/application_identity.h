#pragma once
// How the program names itself to the desktop: the application name (the title of boxes
// that have none of their own), the launcher entry and the window icon.

// Called once, after the QApplication is made. No display name is set: Qt would append it
// to every window title ("FTP - Tern 4.26 — FTP - Tern").
void SetApplicationIdentity();
