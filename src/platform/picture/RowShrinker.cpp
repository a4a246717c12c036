/*
 * Gathers a decoder's rows and keeps only what the target needs. A crop, a whole picture, or a
 * fitted target whose kept size is more than half the full size on both sides (blocks of 1 by 1)
 * writes rows directly into a 32-bit image. Otherwise each row's pixels are summed per block of
 * blockX by blockY, and take divides the sums into one averaged pixel per block. The expected
 * order is construction, a check of isValid, put for each wanted row, then take once.
 */
#include "picture/RowShrinker.h"

#include <algorithm>

namespace picture {

RowShrinker::RowShrinker(QSize full, const Target& target) {
  const QSize kept = keptSize(full, target);
  if (kept.isEmpty()) return;
  m_neededWidth = full.width();
  m_neededHeight = full.height();
  if (target.fit == Fit::Crop) {
    m_neededWidth = kept.width();
    m_neededHeight = kept.height();
  } else if (target.fit != Fit::Whole) {
    // Integer division keeps blocks small enough that the result is never below kept: 4000x3000
    // into 266x200 gives blocks of 15x15 and 267x200 block cells, which finishFit then shrinks
    // slightly to 266x200.
    m_blockX = std::max(1, full.width() / kept.width());
    m_blockY = std::max(1, full.height() / kept.height());
    m_direct = m_blockX == 1 && m_blockY == 1;
  }
  if (m_direct) {
    m_image = QImage(m_neededWidth, m_neededHeight, QImage::Format_RGB32);
    if (m_image.isNull()) return; // allocation refused
    // Black fill, so rows the decoder never puts show black rather than uninitialised memory.
    m_image.fill(Qt::black);
  } else {
    m_blocks = QSize(
        (full.width() + m_blockX - 1) / m_blockX, (full.height() + m_blockY - 1) / m_blockY);
    m_sums.assign(static_cast<size_t>(m_blocks.width()) * m_blocks.height() * 4, 0);
  }
  m_valid = true;
}

void RowShrinker::put(int y, const QRgb* row) {
  // Rows outside the wanted range are ignored, so a decoder may pass every row it has.
  if (y < 0 || y >= m_neededHeight) return;
  if (m_direct) {
    std::copy_n(row, m_neededWidth, reinterpret_cast<QRgb*>(m_image.scanLine(y)));
    return;
  }
  // With blockY 15, row 31 adds into block row 2.
  quint64* sums = m_sums.data() + static_cast<size_t>(y / m_blockY) * m_blocks.width() * 4;
  for (int x = 0; x < m_neededWidth; ++x) {
    quint64* block = sums + static_cast<size_t>(x / m_blockX) * 4;
    const QRgb pixel = row[x];
    block[0] += qRed(pixel);
    block[1] += qGreen(pixel);
    block[2] += qBlue(pixel);
    block[3] += 1;
  }
}

QImage RowShrinker::take() {
  if (!m_valid) return {};
  if (m_direct) return std::move(m_image);
  QImage image(m_blocks, QImage::Format_RGB32);
  if (image.isNull()) return {};
  const quint64* block = m_sums.data();
  for (int y = 0; y < m_blocks.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < m_blocks.width(); ++x, block += 4) {
      // Edge blocks divide by the pixels they actually got: for a width of 4000 in blocks of 15,
      // the last column holds only 10.
      const quint64 n = std::max<quint64>(block[3], 1); // rows never written stay black
      line[x] = qRgb(int(block[0] / n), int(block[1] / n), int(block[2] / n));
    }
  }
  m_sums = {};
  return image;
}

} // namespace picture
