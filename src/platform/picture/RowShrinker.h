#pragma once
// Takes a picture's rows one at a time, at full width, in any order, and keeps only what the
// target needs: the rows and columns inside the box for a crop, else the rows averaged into
// blocks no smaller than the kept size, so that the last smooth step only shrinks a little.
#include "picture/PictureLoader.h"

#include <QImage>
#include <vector>

namespace picture {

class RowShrinker {
 public:
  RowShrinker(QSize full, const Target& target);

  bool isValid() const { return m_valid; }
  // Only rows 0 … neededHeight()-1 and their first neededWidth() pixels are wanted.
  int neededWidth() const { return m_neededWidth; }
  int neededHeight() const { return m_neededHeight; }
  // Row y of the picture (0 at the top), neededWidth() pixels.
  void put(int y, const QRgb* row);
  // What was kept: the picture (Whole), its top left part (Crop), or the averaged blocks.
  QImage take();

 private:
  bool m_valid = false;
  bool m_direct = true;
  int m_neededWidth = 0;
  int m_neededHeight = 0;
  int m_blockX = 1;
  int m_blockY = 1;
  QImage m_image; // direct: rows are written here
  QSize m_blocks;
  std::vector<quint64> m_sums; // per block: red, green, blue, count
};

} // namespace picture
