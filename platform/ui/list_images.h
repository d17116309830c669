#pragma once
// The pictures both file lists show: a closed folder, a document, a server and a link, in
// the two sizes the list styles use. Drawn here so the program carries no image files.

#include <QIcon>
#include <QPixmap>
#include <vector>

namespace platform::ui {

// Image indices shared by both lists and both image lists.
constexpr int kDirectoryImage = 0;
constexpr int kFileImage = 1;
constexpr int kServerImage = 2;
constexpr int kLinkImage = 3; // a symbolic link on the server

constexpr int kSmallImageSize = 16;
constexpr int kLargeImageSize = 32;

// Pictures of one size, addressed by index.
class ImageList {
public:
    ImageList() = default;
    explicit ImageList(int size) : size_(size) {}

    int Size() const { return size_; }
    int Count() const { return static_cast<int>(images_.size()); }
    // An empty pixmap for an index outside the list.
    QPixmap Image(int index) const;
    int Add(const QPixmap& image);

private:
    int size_ = 0;
    std::vector<QPixmap> images_;
};

// The standard pictures (directory, file, server, link) at size x size pixels.
ImageList StandardImages(int size);

// One picture drawn at size x size pixels; an empty pixmap for an unknown index.
QPixmap DrawListImage(int index, int size);

// The open folder the directory list shows for the directories on the way down.
QPixmap DrawOpenFolderImage(int size);

// A closed padlock: the status bar's sign of an encrypted connection, drawn rather than
// taken from a font (many fonts have no padlock glyph and show an empty box).
QPixmap DrawPadlockImage(int size);

} // namespace platform::ui
