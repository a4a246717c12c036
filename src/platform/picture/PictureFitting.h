#pragma once
// Shared by the decoders of this folder: the last step from what a decoder produced at a
// reduced size to the exact size kept for the box.
#include "picture/PictureLoader.h"

namespace picture {

// Scales (smoothly) or copies a decoded picture to keptSize(fullSize, target), as 32-bit RGB.
// For Fit::Crop the decoded picture already holds the top left part at full scale.
QImage finishFit(QImage decoded, QSize fullSize, const Target& target);

QSize readJpegHeader(const QString& fileName);
QSize readBmpHeader(const QString& fileName);

} // namespace picture
