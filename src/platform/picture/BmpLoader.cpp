/*
 * Reads Windows bitmaps without Qt's image readers. readHeaderFrom checks the file and info
 * headers, fills a BmpHeader with size, row order, pixel format, masks and palette, and refuses
 * any format it cannot decode. loadBmp then feeds rows into a RowShrinker: uncompressed data goes
 * row by row through convertRow, while RLE4 and RLE8 go through a byte-by-byte run-length decoder,
 * and finishFit completes the picture. Both readers check the cancel flag every 32 rows and return
 * nothing on cancellation, damage or a short file. readBmpHeader runs the header check alone to
 * report a size.
 */
#include "picture/PictureFitting.h"
#include "picture/PictureLoader.h"
#include "picture/RowShrinker.h"
#include "system/RegularFile.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <vector>

// Windows bitmaps are read here row by row, straight into the size kept for the box: Qt's
// reader would hold the whole picture first, and falls back on its other readers when the
// file is not a bitmap.
namespace picture {
namespace {

// readHeaderFrom refuses any compression value other than these.
enum Compression : quint32 { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// After readHeaderFrom succeeds, width and height are positive and topDown records a negative
// stored height. palette has 2^bpp entries at 8 bits or fewer and is empty otherwise.
struct BmpHeader {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bitsPerPixel = 0;
  quint32 compression = kRgb;
  qint64 pixelOffset = 0;
  quint32 masks[3] = { 0, 0, 0 };
  std::vector<QRgb> palette;
};

quint16 le16(const uchar* p) {
  return qFromLittleEndian<quint16>(p);
}
quint32 le32(const uchar* p) {
  return qFromLittleEndian<quint32>(p);
}

bool readHeaderFrom(QFile& file, BmpHeader* h) {
  // One read takes the 14-byte file header, the longest info header (124 bytes), and the 12 or 16
  // mask bytes that may follow a 40-byte info header. Bytes beyond what the file holds stay zero.
  uchar bytes[14 + 124 + 16] = {};
  const qint64 got = file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  // 26 bytes is the file header plus the shortest, 12-byte, info header.
  if (got < 14 + 12 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  h->pixelOffset = le32(bytes + 10);
  const quint32 infoSize = le32(bytes + 14);
  const uchar* info = bytes + 14;
  int paletteEntrySize = 4;
  quint32 colorsUsed = 0;
  qint64 afterInfo = 14 + static_cast<qint64>(infoSize);
  // The core header has 16-bit width and height, no compression field, and 3-byte palette entries
  // instead of 4-byte ones.
  if (infoSize == 12) { // OS/2 and Windows 2 core header
    h->width = le16(info + 4);
    h->height = le16(info + 6);
    h->bitsPerPixel = le16(info + 10);
    paletteEntrySize = 3;
  } else if (infoSize >= 40 && infoSize <= 124 && got >= 14 + 40) {
    h->width = static_cast<qint32>(le32(info + 4));
    const qint32 height = static_cast<qint32>(le32(info + 8));
    // The smallest int32 cannot be negated, so it is refused before the sign is flipped.
    if (height == std::numeric_limits<qint32>::min()) return false;
    h->topDown = height < 0;
    h->height = height < 0 ? -height : height;
    h->bitsPerPixel = le16(info + 14);
    h->compression = le32(info + 16);
    colorsUsed = le32(info + 32);
    if (h->compression == kBitFields || h->compression == kAlphaBitFields) {
      // The masks follow a 40-byte header, or are part of a longer one.
      for (int i = 0; i < 3; ++i)
        h->masks[i] = le32(info + 40 + 4 * i);
      // afterInfo moves past masks stored after a 40-byte header, so the palette is read from
      // after them.
      if (infoSize == 40) afterInfo += h->compression == kBitFields ? 12 : 16;
    }
  } else {
    return false;
  }

  const int bpp = h->bitsPerPixel;
  switch (h->compression) {
  case kRgb:
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    break;
  case kRle8:
    if (bpp != 8 || h->topDown) return false;
    break;
  case kRle4:
    if (bpp != 4 || h->topDown) return false;
    break;
  case kBitFields:
  case kAlphaBitFields:
    if (bpp != 16 && bpp != 32) return false;
    break;
  default:
    return false; // embedded JPEG or PNG, CMYK and the like: not a picture we show
  }
  if (h->width <= 0 || h->height <= 0) return false;
  if (static_cast<qint64>(h->width) * h->height > kMaxPixels) return false;
  // Uncompressed 16-bit pixels are taken as 5-5-5 and 32-bit pixels as 8-8-8, with blue in the low
  // bits; a fourth byte is ignored.
  if (h->compression == kRgb && bpp == 16)
    h->masks[0] = 0x7C00, h->masks[1] = 0x03E0, h->masks[2] = 0x1F;
  if (h->compression == kRgb && bpp == 32)
    h->masks[0] = 0xFF0000, h->masks[1] = 0xFF00, h->masks[2] = 0xFF;

  if (bpp <= 8) {
    // A colorsUsed of 0 means a full palette. For example, 8 bits with colorsUsed 16 reads 16 of
    // the 256 entries.
    const quint32 count = colorsUsed ? std::min<quint32>(colorsUsed, 1u << bpp) : 1u << bpp;
    // A palette cut short by the pixels leaves the missing colours black.
    h->palette.assign(size_t(1) << bpp, qRgb(0, 0, 0));
    if (!file.seek(afterInfo)) return false;
    std::vector<uchar> entries(static_cast<size_t>(count) * paletteEntrySize);
    const qint64 read = file.read(reinterpret_cast<char*>(entries.data()), qint64(entries.size()));
    // Only entries read in full are used: 10 bytes of 4-byte entries give 2 colours. Each entry is
    // stored blue, green, red.
    for (qint64 i = 0; i < std::max<qint64>(read, 0) / paletteEntrySize; ++i) {
      const uchar* e = entries.data() + i * paletteEntrySize;
      h->palette[size_t(i)] = qRgb(e[2], e[1], e[0]);
    }
  }
  // The pixel data must start after the file header and inside the file.
  return h->pixelOffset >= 14 && h->pixelOffset < file.size();
}

// One channel out of a masked pixel, widened or narrowed to 8 bits.
struct Channel {
  // shift is the mask's count of trailing zeros and bits is its width; 0x03E0 gives shift 5 and
  // bits 5.
  explicit Channel(quint32 mask) {
    if (!mask) return;
    shift = std::countr_zero(mask);
    bits = std::popcount(mask >> shift);
    this->mask = mask;
  }
  // A value narrower than 8 bits is scaled to 0..255: a 5-bit 16 gives 16*255/31 = 131, and 31
  // gives 255. From 8 bits up, the top 8 bits are kept.
  int operator()(quint32 pixel) const {
    if (!mask) return 0;
    const quint32 v = (pixel & mask) >> shift;
    if (bits >= 8) return int(v >> (bits - 8));
    return int(v * 255 / ((1u << bits) - 1));
  }
  quint32 mask = 0;
  int shift = 0;
  int bits = 0;
};

// Converts the first count pixels of a stored row. Packed indices hold the leftmost pixel in the
// high bits: at 4 bits, x = 0 takes bits 4 to 7 of byte 0 and x = 1 takes bits 0 to 3. 24-bit
// pixels are stored blue, green, red.
void convertRow(const BmpHeader& h, const uchar* in, int count, QRgb* out) {
  const int bpp = h.bitsPerPixel;
  if (bpp <= 8) {
    const int perByte = 8 / bpp;
    const uchar mask = static_cast<uchar>((1 << bpp) - 1);
    for (int x = 0; x < count; ++x) {
      const int shift = 8 - bpp * (x % perByte + 1);
      out[x] = h.palette[(in[x / perByte] >> shift) & mask];
    }
  } else if (bpp == 24) {
    for (int x = 0; x < count; ++x, in += 3)
      out[x] = qRgb(in[2], in[1], in[0]);
  } else {
    const Channel r(h.masks[0]), g(h.masks[1]), b(h.masks[2]);
    for (int x = 0; x < count; ++x) {
      const quint32 pixel = bpp == 16 ? le16(in + 2 * x) : le32(in + 4 * x);
      out[x] = qRgb(r(pixel), g(pixel), b(pixel));
    }
  }
}

bool cancelled(const std::atomic<bool>* cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

bool readUncompressed(
    QFile& file, const BmpHeader& h, RowShrinker& sink, const std::atomic<bool>* cancel) {
  // Each row is padded to a multiple of 4 bytes: width 3 at 24 bits is 9 bytes of pixels in a
  // 12-byte stride.
  const qint64 stride = ((static_cast<qint64>(h.width) * h.bitsPerPixel + 31) / 32) * 4;
  const qint64 rowBytes = (static_cast<qint64>(h.width) * h.bitsPerPixel + 7) / 8;
  // A file cut short is damaged: it shows nothing rather than a part.
  if (h.pixelOffset + stride * (h.height - 1) + rowBytes > file.size()) return false;
  std::vector<uchar> in(static_cast<size_t>(stride));
  std::vector<QRgb> out(static_cast<size_t>(h.width));
  const int needed = sink.neededWidth();
  // When the sink needs fewer rows than the file holds, each needed row is reached by seeking.
  // Otherwise the file is read straight through, skipping the padding between rows.
  const bool seekEachRow = sink.neededHeight() < h.height;
  if (!seekEachRow && !file.seek(h.pixelOffset)) return false;
  for (int y = 0; y < sink.neededHeight(); ++y) {
    if (y % 32 == 0 && cancelled(cancel)) return false;
    // A bottom-up file stores the picture's bottom row first, so picture row y is file row
    // height-1-y.
    const qint64 fileRow = h.topDown ? y : h.height - 1 - y;
    if (seekEachRow && !file.seek(h.pixelOffset + fileRow * stride)) return false;
    if (!seekEachRow) { // rows come in file order
      const int rowY = h.topDown ? y : h.height - 1 - y;
      if (file.read(reinterpret_cast<char*>(in.data()), rowBytes) != rowBytes) return false;
      // Padding after the last row is not skipped, because it may be missing.
      if (stride > rowBytes && y + 1 < h.height) file.skip(stride - rowBytes);
      convertRow(h, in.data(), needed, out.data());
      sink.put(rowY, out.data());
      continue;
    }
    if (file.read(reinterpret_cast<char*>(in.data()), rowBytes) != rowBytes) return false;
    convertRow(h, in.data(), needed, out.data());
    sink.put(y, out.data());
  }
  return true;
}

// Reads a compressed stream byte by byte from a buffer refilled from the file.
class ByteReader {
 public:
  explicit ByteReader(QFile& file) : m_file(file) { }
  // Refills the 64 KiB buffer when it runs empty. A read error counts as the end of the data, and
  // then next returns false.
  bool next(uchar* byte) {
    if (m_pos == m_end) {
      m_end = std::max<qint64>(0, m_file.read(reinterpret_cast<char*>(m_buffer), sizeof m_buffer));
      m_pos = 0;
      if (m_end == 0) return false;
    }
    *byte = m_buffer[m_pos++];
    return true;
  }

 private:
  QFile& m_file;
  uchar m_buffer[64 * 1024];
  qint64 m_pos = 0;
  qint64 m_end = 0;
};

bool readRunLength(
    QFile& file, const BmpHeader& h, RowShrinker& sink, const std::atomic<bool>* cancel) {
  if (!file.seek(h.pixelOffset)) return false;
  // The reader lives on the heap, which keeps its 64 KiB buffer off the stack.
  auto reader = std::make_unique<ByteReader>(file);
  const bool four = h.compression == kRle4;
  std::vector<uchar> indices(static_cast<size_t>(h.width), 0);
  std::vector<QRgb> out(static_cast<size_t>(h.width));
  int x = 0;
  int fileRow = 0;
  // RLE pictures are always bottom-up here, since topDown is refused for them, so file row 0 is
  // the picture's last row. Rows the sink does not need are decoded but not handed over. Indices
  // reset to 0 after each row, so pixels the data skips show palette entry 0.
  const auto emitRow = [&] {
    const int y = h.height - 1 - fileRow;
    if (y < sink.neededHeight()) {
      for (int i = 0; i < sink.neededWidth(); ++i)
        out[size_t(i)] = h.palette[indices[size_t(i)]];
      sink.put(y, out.data());
    }
    std::fill(indices.begin(), indices.end(), 0);
    x = 0;
    ++fileRow;
  };
  // Indices past the width are dropped, but x still advances.
  const auto put = [&](uchar index) {
    if (x < h.width) indices[size_t(x)] = index;
    ++x;
  };
  while (fileRow < h.height) {
    if (fileRow % 32 == 0 && x == 0 && cancelled(cancel)) return false;
    uchar count = 0, code = 0;
    if (!reader->next(&count) || !reader->next(&code)) return false; // cut short: damaged
    if (count > 0) { // a run of one index, or of two alternating ones
      // At RLE4 a run alternates the high and low nibble: count 5 with code 0x12 gives 1, 2, 1, 2,
      // 1.
      for (int i = 0; i < count; ++i)
        put(four ? ((i % 2 == 0) ? code >> 4 : code & 0x0F) : code);
      continue;
    }
    // After a zero count the code is an escape: 0 ends the row, 1 ends the picture, 2 is a move,
    // and anything larger is a literal run of that many pixels.
    if (code == 0) {
      emitRow();
    } else if (code == 1) {
      break; // end of the picture; the rows not written stay black
    } else if (code == 2) {
      uchar dx = 0, dy = 0;
      if (!reader->next(&dx) || !reader->next(&dy)) return false;
      // The column is taken before emitRow resets x. The move emits dy rows with their gaps at
      // index 0, then continues dx pixels further along the row.
      const int column = x + dx;
      for (int i = 0; i < dy && fileRow < h.height; ++i)
        emitRow();
      x = column;
    } else { // literal indices, padded to an even number of bytes
      // For example, RLE4 with code 3 reads 2 bytes, keeps the high, low and high nibbles, and
      // drops the last nibble; no pad byte follows. RLE8 with code 3 reads 3 bytes plus one pad
      // byte.
      const int bytes = four ? (code + 1) / 2 : code;
      for (int i = 0, pixel = 0; i < bytes; ++i) {
        uchar b = 0;
        if (!reader->next(&b)) return false;
        if (four) {
          put(b >> 4);
          if (++pixel < code) put(b & 0x0F);
          ++pixel;
        } else {
          put(b);
        }
      }
      uchar pad = 0;
      if (bytes % 2 && !reader->next(&pad)) return false;
    }
  }
  // A last row with no end-of-row escape is still handed over.
  if (x > 0 && fileRow < h.height) emitRow();
  return true;
}

} // namespace

namespace {

// Only a regular file is opened: a FIFO or a device named as a picture would block the decoder.
bool openPicture(QFile& file, const QString& fileName) {
  const int fd = os::openRegularFile(fileName, kMaxPictureBytes);
  if (fd < 0) return false;
  // With AutoCloseHandle, the QFile closes the descriptor when it is closed or destroyed.
  return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

} // namespace

// An empty QSize means the file could not be opened or is not a bitmap this code reads.
QSize readBmpHeader(const QString& fileName) {
  QFile file;
  if (!openPicture(file, fileName)) return {};
  BmpHeader header;
  if (!readHeaderFrom(file, &header)) return {};
  return { header.width, header.height };
}

// Returns a null QImage on any failure or cancellation. The RowShrinker, built from the full size
// and the target, decides how many rows and columns the readers convert.
QImage loadBmp(const QString& fileName, const Target& target, const std::atomic<bool>* cancel) {
  QFile file;
  if (!openPicture(file, fileName)) return {};
  BmpHeader header;
  if (!readHeaderFrom(file, &header)) return {};
  const QSize full(header.width, header.height);
  RowShrinker sink(full, target);
  if (!sink.isValid()) return {};
  // RLE files go to the byte-by-byte decoder, and all others to the row reader.
  const bool read = header.compression == kRle8 || header.compression == kRle4
      ? readRunLength(file, header, sink, cancel)
      : readUncompressed(file, header, sink, cancel);
  if (!read) return {};
  return finishFit(sink.take(), full, target);
}

} // namespace picture
