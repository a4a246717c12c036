/*
 * Paints each command image and the program's icon on a transparent 16 x 16 image through the
 * shared draw helper. The paint lambda receives an antialiased painter, and the result is wrapped
 * in a QIcon. commandIcons gathers the command images into the CommandIcons structure. stop and
 * appIcon are not in it and are fetched on their own.
 */
#include "mainwindow/AppIcons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace appicons {
namespace {

QIcon draw(const std::function<void(QPainter&)>& paint) {
  // Premultiplied ARGB is the format QPainter draws into fastest. The transparent fill keeps the
  // corners see-through.
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
  // Ends painting before the image is copied into the pixmap.
  p.end();
  return QIcon(QPixmap::fromImage(image));
}

} // namespace

QIcon open() {
  return draw([](QPainter& p) {
    p.setPen(QColor(0x80, 0x60, 0x00));
    p.setBrush(QColor(0xFF, 0xD0, 0x40));
    // Folder body, then its tab above the top-left corner.
    p.drawRect(1, 4, 13, 10);
    p.drawRect(1, 2, 6, 2);
  });
}

QIcon save() {
  return draw([](QPainter& p) {
    p.setPen(QColor(0x00, 0x00, 0x60));
    p.setBrush(QColor(0x30, 0x50, 0xC0));
    p.drawRect(1, 1, 14, 14);
    p.setBrush(Qt::white);
    // Label strip at the top and shutter at the bottom, both white on the blue body.
    p.drawRect(4, 1, 8, 5);
    p.drawRect(3, 9, 10, 6);
  });
}

QIcon add() {
  return draw([](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0xA0, 0x00));
    // Two overlapping 4-pixel bars form a plus.
    p.drawRect(6, 2, 4, 12);
    p.drawRect(2, 6, 12, 4);
  });
}

QIcon edit() {
  return draw([](QPainter& p) {
    // A thick brown diagonal with a thin black tip at the lower left.
    p.setPen(QPen(QColor(0x90, 0x50, 0x00), 3));
    p.drawLine(3, 13, 13, 3);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(1, 15, 3, 13);
  });
}

QIcon remove() {
  return draw([](QPainter& p) {
    p.setPen(QPen(QColor(0xD0, 0x00, 0x00), 3));
    // Two thick crossing diagonals.
    p.drawLine(3, 3, 13, 13);
    p.drawLine(13, 3, 3, 13);
  });
}

QIcon play() {
  return draw([](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x90, 0x00));
    QPainterPath path;
    // A triangle pointing right, from (3,2) through (14,8) to (3,14).
    path.moveTo(3, 2);
    path.lineTo(14, 8);
    path.lineTo(3, 14);
    path.closeSubpath();
    p.drawPath(path);
  });
}

QIcon stop() {
  return draw([](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC0, 0x00, 0x00));
    p.drawRect(3, 3, 10, 10);
  });
}

QIcon quit() {
  return draw([](QPainter& p) {
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
    // A grey door frame with a red arrow leaving it to the right.
    p.drawRect(2, 1, 8, 14);
    p.setPen(QPen(QColor(0xC0, 0x00, 0x00), 2));
    p.drawLine(7, 8, 15, 8);
    p.drawLine(12, 5, 15, 8);
    p.drawLine(12, 11, 15, 8);
  });
}

QIcon appIcon() {
  return draw([](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x00, 0x80));
    // Rounded dark square, with cyan shapes drawn over it.
    p.drawRoundedRect(0, 0, 16, 16, 3, 3);
    p.setBrush(QColor(0x00, 0xFF, 0xFF));
    p.drawEllipse(3, 9, 5, 5);
    p.drawRect(7, 3, 2, 9);
    p.drawRect(7, 3, 6, 2);
  });
}

CommandIcons commandIcons() {
  CommandIcons icons;
  icons.open = open();
  icons.save = save();
  icons.add = add();
  icons.edit = edit();
  icons.remove = remove();
  icons.play = play();
  icons.quit = quit();
  return icons;
}

} // namespace appicons
