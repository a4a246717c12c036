#pragma once
// The 16 x 16 command images, drawn at start so that no image file has to ship.
#include <QIcon>

namespace appicons {
QIcon open();
QIcon save();
QIcon add();
QIcon edit();
QIcon remove();
QIcon play();
QIcon stop();
QIcon quit();
QIcon appIcon();
} // namespace appicons
