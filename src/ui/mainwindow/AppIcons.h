#pragma once
// The 16 x 16 command images and the program's icon, painted at start so that no image file has
// to ship. The commands live in the core; the window hands them these images.
#include "commands/AppActions.h"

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
// The images of the commands, as AppActions takes them.
CommandIcons commandIcons();
} // namespace appicons
