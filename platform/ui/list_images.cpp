/*
 * Draws the pictures of the file lists and the status bar with QPainter shapes. A drawing function
 * checks its arguments, lets Canvas make a transparent pixmap and start the painter on it, draws
 * in units of a 16 by 16 grid, and ends the painter before it returns the pixmap. ImageList keeps
 * pixmaps in the order they were added, and StandardImages relies on that order to make positions
 * match the image constants.
 */
#include "platform/ui/list_images.h"

#include <QPainter>
#include <QPainterPath>

namespace platform::ui {

namespace {

const QColor kFolderFill(0xF6, 0xD2, 0x5C);
const QColor kFolderFront(0xFB, 0xE3, 0x8E);
const QColor kFolderEdge(0x9A, 0x6E, 0x0A);
const QColor kPaperEdge(0x60, 0x60, 0x60);
const QColor kScreen(0x2D, 0x6C, 0xC0);
const QColor kCase(0xD8, 0xD8, 0xD8);
// A brass lock with a steel shackle reads on light and dark bars alike.
const QColor kLockBody(0xE0, 0xA8, 0x10);
const QColor kLockEdge(0x80, 0x5A, 0x00);
const QColor kShackle(0x80, 0x80, 0x88);

// Every picture is drawn on a 16-unit grid and scaled, so both sizes match.
QPixmap Canvas(int size, QPainter& painter) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    painter.begin(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 32 the factor is 2, so the point 1.5 lands on pixel 3. The painter is still active
    // on return, and the caller has to end it.
    painter.scale(size / 16.0, size / 16.0);
    return pixmap;
}

// The pen is not cosmetic, so its width grows with the picture: one pixel at size 16, two at 32.
// Coordinates ending in .5 put such a line in the middle of a pixel at size 16, which keeps
// straight edges sharp.
QPen Edge(const QColor& colour) {
    QPen pen(colour, 1.0);
    pen.setCosmetic(false);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

void DrawClosedFolder(QPainter& p) {
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.0, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(14.5, 5.0);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setPen(Edge(kFolderEdge));
    p.setBrush(kFolderFill);
    p.drawPath(back);
    p.setBrush(kFolderFront);
    p.drawRect(QRectF(1.5, 6.5, 13.0, 7.0));
}

void DrawOpenFolder(QPainter& p) {
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.0, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(13.0, 5.0);
    back.lineTo(13.0, 7.0);
    back.lineTo(1.5, 7.0);
    back.closeSubpath();
    p.setPen(Edge(kFolderEdge));
    p.setBrush(kFolderFill);
    p.drawPath(back);
    p.drawRect(QRectF(1.5, 7.0, 1.0, 6.5));
    QPainterPath front; // the lid tipped forward
    front.moveTo(1.5, 13.5);
    front.lineTo(4.0, 7.5);
    front.lineTo(15.0, 7.5);
    front.lineTo(12.5, 13.5);
    front.closeSubpath();
    p.setBrush(kFolderFront);
    p.drawPath(front);
}

void DrawDocument(QPainter& p) {
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(12.5, 4.5);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(Edge(kPaperEdge));
    p.setBrush(Qt::white);
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(9.5, 1.5);
    fold.lineTo(9.5, 4.5);
    fold.lineTo(12.5, 4.5);
    // The path stays open: filling closes it by itself, while the pen draws just the two creases.
    // The slanted edge is already there from the page's outline.
    p.setBrush(QColor(0xE4, 0xE4, 0xE4));
    p.drawPath(fold);
}

// A document with the curved arrow file managers put on a link, in the lower left.
void DrawLink(QPainter& p) {
    DrawDocument(p);
    p.setPen(Edge(kPaperEdge));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(0.5, 8.5, 7.0, 7.0));
    QPainterPath arrow;
    arrow.moveTo(2.0, 14.0);
    arrow.quadTo(2.0, 10.5, 5.5, 10.5);
    QPen shaft(kScreen, 1.2);
    p.setPen(shaft);
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
    QPainterPath head;
    head.moveTo(6.8, 10.5);
    head.lineTo(4.8, 8.8);
    head.lineTo(4.8, 12.2);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kScreen);
    p.drawPath(head);
}

void DrawComputer(QPainter& p, double x, double y) {
    p.setPen(Edge(kPaperEdge));
    p.setBrush(kCase);
    p.drawRect(QRectF(x + 0.5, y + 0.5, 6.0, 5.0));
    p.setBrush(kScreen);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(x + 1.5, y + 1.5, 4.0, 3.0));
    p.setPen(Edge(kPaperEdge));
    p.setBrush(kCase);
    p.drawRect(QRectF(x + 1.5, y + 6.0, 4.0, 1.0));
}

void DrawServer(QPainter& p) {
    // The computers' middles come out at 3.5 and 12.5 and their feet end at 7.5, where the cables
    // below start, so moving a computer means moving its cable too.
    DrawComputer(p, 0.0, 0.5);
    DrawComputer(p, 9.0, 0.5);
    // The network: a cable from each computer down to a shared line.
    QPen cable(QColor(0x20, 0x20, 0x20), 1.0);
    p.setPen(cable);
    p.drawLine(QPointF(3.5, 7.5), QPointF(3.5, 12.5));
    p.drawLine(QPointF(12.5, 7.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(1.0, 12.5), QPointF(15.0, 12.5));
    p.setBrush(QColor(0x3C, 0xA0, 0x3C));
    p.drawRect(QRectF(6.5, 10.5, 3.0, 4.0));
}

} // namespace

QPixmap ImageList::Image(int index) const {
    // Checked before the cast, which would turn a negative index into a huge one.
    if (index < 0 || index >= Count()) return {};
    return images_[static_cast<std::size_t>(index)];
}

int ImageList::Add(const QPixmap& image) {
    images_.push_back(image);
    return Count() - 1;
}

QPixmap DrawListImage(int index, int size) {
    // The four constants run from 0 to 3 without a gap, so after this check the last branch can be
    // nothing but the link.
    if (size <= 0 || index < kDirectoryImage || index > kLinkImage) return {};
    QPainter painter;
    QPixmap pixmap = Canvas(size, painter);
    if (index == kDirectoryImage)
        DrawClosedFolder(painter);
    else if (index == kFileImage)
        DrawDocument(painter);
    else if (index == kServerImage)
        DrawServer(painter);
    else
        DrawLink(painter);
    // The painter must let go of the pixmap before it is handed to the caller.
    painter.end();
    return pixmap;
}

QPixmap DrawOpenFolderImage(int size) {
    if (size <= 0) return {};
    QPainter painter;
    QPixmap pixmap = Canvas(size, painter);
    DrawOpenFolder(painter);
    painter.end();
    return pixmap;
}

QPixmap DrawPadlockImage(int size) {
    if (size <= 0) return {};
    QPainter p;
    QPixmap pixmap = Canvas(size, p);
    QPen shackle(kShackle, 2.0);
    shackle.setCapStyle(Qt::FlatCap);
    p.setPen(shackle);
    p.setBrush(Qt::NoBrush);
    QPainterPath bow;
    bow.moveTo(4.5, 8.0);
    bow.lineTo(4.5, 5.5);
    // Starts at (4.5, 5.5), where the upright ended, and sweeps half a turn to (11.5, 5.5); the
    // negative angle makes it clockwise, over the top.
    bow.arcTo(QRectF(4.5, 1.5, 7.0, 8.0), 180.0, -180.0);
    bow.lineTo(11.5, 8.0);
    p.drawPath(bow);
    p.setPen(Edge(kLockEdge));
    p.setBrush(kLockBody);
    // Drawn after the bow, whose ends at 8 it hides, since the body starts at 7.5.
    p.drawRoundedRect(QRectF(2.5, 7.5, 11.0, 7.0), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kLockEdge);
    p.drawEllipse(QRectF(7.0, 9.5, 2.0, 2.0));
    p.drawRect(QRectF(7.5, 11.0, 1.0, 2.0));
    p.end();
    return pixmap;
}

ImageList StandardImages(int size) {
    // The loop follows the constants' values, so Add puts the directory at 0, the file at 1, the
    // server at 2 and the link at 3.
    ImageList list(size);
    for (int index : {kDirectoryImage, kFileImage, kServerImage, kLinkImage})
        list.Add(DrawListImage(index, size));
    return list;
}

} // namespace platform::ui
