/*
 * Encodes an RGB picture to a JPEG file with libjpeg. It asks the caller's RowFiller for each
 * scanline in turn and reuses one row buffer, so memory stays at one row whatever the height.
 * quadrants builds a filler that paints four solid colours, split at half the width and half the
 * height.
 */
#include "PictureFixtures.h"

#include <QFile>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

bool writeJpeg(
    const QString& path, QSize size, const RowFiller& fill, int quality, int restartRows) {
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!file) return false;
  jpeg_compress_struct info {};
  jpeg_error_mgr errors {};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(size.width());
  info.image_height = static_cast<JDIMENSION>(size.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Set after jpeg_set_defaults, which resets it; libjpeg counts it in rows of MCU blocks, not
  // pixel rows.
  info.restart_in_rows = restartRows;
  jpeg_start_compress(&info, TRUE);
  // Holds width × 3 bytes: for 8000 pixels, 24000 bytes, refilled for every scanline.
  std::vector<unsigned char> row(static_cast<size_t>(size.width()) * 3);
  while (info.next_scanline < info.image_height) {
    fill(static_cast<int>(info.next_scanline), row.data());
    JSAMPROW rows[1] = { row.data() };
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

RowFiller quadrants(QSize size) {
  return [size](int y, unsigned char* rgb) {
    for (int x = 0; x < size.width(); ++x, rgb += 3) {
      // Integer halves: with width 5, columns 0–1 are left and 2–4 are right, so the right and
      // bottom halves take the odd column or row.
      const bool right = x >= size.width() / 2;
      const bool bottom = y >= size.height() / 2;
      const QRgb c = !bottom ? (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0))
                             : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255));
      rgb[0] = static_cast<unsigned char>(qRed(c));
      rgb[1] = static_cast<unsigned char>(qGreen(c));
      rgb[2] = static_cast<unsigned char>(qBlue(c));
    }
  };
}
