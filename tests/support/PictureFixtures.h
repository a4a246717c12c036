#pragma once
// Pictures for tests and benchmarks, written row by row so that a 64-megapixel JPEG costs one
// row of memory to make.
#include <QRgb>
#include <QSize>
#include <QString>
#include <functional>

// fill(y, row) writes the width × 3 bytes (red, green, blue) of row y.
using RowFiller = std::function<void(int y, unsigned char* rgb)>;

// restartRows: a restart marker every so many rows of blocks, as many cameras write (0: none).
bool writeJpeg(
    const QString& path, QSize size, const RowFiller& fill, int quality = 85, int restartRows = 0);

// Four quadrants: red top left, green top right, blue bottom left, white bottom right.
RowFiller quadrants(QSize size);
