#include "picture/PictureFitting.h"
#include "picture/PictureLoader.h"
#include "system/RegularFile.h"

#include <QFile>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it: keep it apart from the sorted block.
#include <jpeglib.h>

namespace picture {
namespace {

// libjpeg's default error handler ends the process. Ours jumps back into decodeJpeg, which
// then releases everything; a warning (data ended early, corrupt entropy data) counts as an
// error too, so a damaged file shows no picture rather than grey bands.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void jumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr info, int level) {
  if (level < 0) jumpBack(info); // a warning; positive levels are trace messages
}

void silence(j_common_ptr) {
}

// Adobe writes CMYK JPEGs inverted (0 = full ink); libjpeg hands the bytes over as stored.
void cmykToRgb(const uchar* cmyk, uchar* rgb, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    rgb[0] = static_cast<uchar>(c * k / 255);
    rgb[1] = static_cast<uchar>(m * k / 255);
    rgb[2] = static_cast<uchar>(y * k / 255);
  }
}

// The smallest of libjpeg's scales n/8 at which the picture still covers the kept size, so
// that the last smooth step only ever shrinks.
unsigned scaleEighths(QSize full, QSize kept) {
  for (unsigned n = 1; n < 8; ++n) {
    const qint64 w = (static_cast<qint64>(full.width()) * n + 7) / 8;
    const qint64 h = (static_cast<qint64>(full.height()) * n + 7) / 8;
    if (w >= kept.width() && h >= kept.height()) return n;
  }
  return 8;
}

enum class ScanEnd { Whole, Damaged, Unsure };

// What a marker code met before the end of the scan's data says about the picture.
ScanEnd afterMarker(int code) {
  if (code == 0xD9) return ScanEnd::Whole; // end of image
  if (code < 0xC0 && code != 0x01) return ScanEnd::Damaged; // no such marker: garbage
  return ScanEnd::Unsure; // a real marker that has no business here, left to libjpeg
}

// Walks the compressed data that libjpeg has not read yet, without decoding it: a scan cut
// short, or one with garbage in it, does not run to the end-of-image marker. Bytes after that
// marker (a phone's motion photo, a camera's trailer) are not the picture's and are not read.
// Unsure puts the file back where it was, for libjpeg to go through the rest itself.
ScanEnd walkToEnd(j_decompress_ptr info, FILE* file) {
  const int pending = info->unread_marker;
  if (pending != 0 && (pending < 0xD0 || pending > 0xD7)) // restart markers come and go
    return pending == 0xD9 ? ScanEnd::Damaged : afterMarker(pending); // rows are missing
  bool afterFF = false;
  std::optional<ScanEnd> end;
  const auto walk = [&afterFF, &end](const uchar* bytes, size_t count) {
    for (size_t i = 0; i < count && !end; ++i) {
      if (!afterFF) {
        const void* ff = std::memchr(bytes + i, 0xFF, count - i);
        if (!ff) return;
        i = static_cast<size_t>(static_cast<const uchar*>(ff) - bytes);
        afterFF = true;
        continue;
      }
      const uchar next = bytes[i];
      if (next == 0xFF) continue; // fill byte before a marker
      afterFF = false;
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) continue; // stuffed byte, restart
      end = afterMarker(next);
    }
  };
  walk(info->src->next_input_byte, info->src->bytes_in_buffer);
  const long start = std::ftell(file);
  std::vector<uchar> chunk(64 * 1024);
  while (!end) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (got == 0) return ScanEnd::Damaged; // the file ends inside the data
    walk(chunk.data(), got);
  }
  if (*end == ScanEnd::Unsure && (start < 0 || std::fseek(file, start, SEEK_SET) != 0))
    return ScanEnd::Damaged;
  return *end;
}

struct Job {
  const Target* target;
  const std::atomic<bool>* cancel;
  QImage* out;
  QSize* fullSize;
  std::vector<uchar>* row; // CMYK and cropped rows pass through here
};

bool cancelled(const Job& job) {
  return job.cancel && job.cancel->load(std::memory_order_relaxed);
}

// Holds only objects without destructors, because libjpeg's errors longjmp back into it; the
// picture lives in the caller's frame and is reached through a pointer.
bool decodeJpeg(FILE* file, const Job& job) {
  jpeg_decompress_struct info {};
  ErrorManager errors {};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jumpBack;
  errors.pub.emit_message = onMessage;
  errors.pub.output_message = silence;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    if (job.out) *job.out = QImage();
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);

  // Checked from the header, before libjpeg or we allocate anything for the pixels.
  if (info.image_width == 0 || info.image_height == 0
      || static_cast<qint64>(info.image_width) * info.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const QSize full(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
  *job.fullSize = full;
  if (!job.out) { // header only
    jpeg_destroy_decompress(&info);
    return true;
  }
  const QSize kept = keptSize(full, *job.target);
  if (kept.isEmpty()) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  QImage::Format format = QImage::Format_RGB888;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  if (info.jpeg_color_space == JCS_GRAYSCALE) {
    info.out_color_space = JCS_GRAYSCALE;
    format = QImage::Format_Grayscale8;
  } else if (cmyk) {
    info.out_color_space = JCS_CMYK;
  } else {
    info.out_color_space = JCS_RGB;
  }
  const bool crop = job.target->fit == Fit::Crop;
  if (!crop && job.target->fit != Fit::Whole) {
    info.scale_num = scaleEighths(full, kept);
    info.scale_denom = 8;
  }
  // Skipping rows decodes their data only when the upsampler needs no neighbouring rows; the
  // plain upsampler's softer colour edges do not show on a card.
  if (crop) info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&info);

  // Natural size: only the columns of the box are decoded (libjpeg widens the crop to whole
  // blocks), and only the rows of the box.
  int width = static_cast<int>(info.output_width);
  int rows = static_cast<int>(info.output_height);
  if (crop) {
    JDIMENSION xOffset = 0;
    JDIMENSION cropWidth = static_cast<JDIMENSION>(kept.width());
    jpeg_crop_scanline(&info, &xOffset, &cropWidth);
    width = kept.width();
    rows = kept.height();
  }
  *job.out = QImage(width, rows, format);
  if (job.out->isNull()) { // allocation refused
    jpeg_destroy_decompress(&info);
    return false;
  }
  const int components = info.output_components;
  const bool throughRow = cmyk || static_cast<int>(info.output_width) != width;
  if (throughRow) job.row->resize(static_cast<size_t>(info.output_width) * components);
  while (static_cast<int>(info.output_scanline) < rows) {
    if (info.output_scanline % 32 == 0 && cancelled(job)) {
      jpeg_destroy_decompress(&info);
      *job.out = QImage();
      return false;
    }
    uchar* line = job.out->scanLine(static_cast<int>(info.output_scanline));
    JSAMPROW row = throughRow ? job.row->data() : line;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) {
      jpeg_destroy_decompress(&info);
      *job.out = QImage();
      return false;
    }
    if (cmyk)
      cmykToRgb(job.row->data(), line, width, info.saw_Adobe_marker);
    else if (throughRow)
      std::copy_n(job.row->data(), static_cast<size_t>(width) * components, line);
  }
  // Natural size: the rows below the box are not decoded at all, which on a photo is most of
  // the work; a file cut short or with garbage in its data below the box still shows nothing,
  // found by walking the rest of its bytes. A picture of several scans was read whole already.
  if (crop && info.output_scanline < info.output_height && !jpeg_has_multiple_scans(&info)) {
    const ScanEnd end = walkToEnd(&info, file);
    if (end != ScanEnd::Unsure) {
      jpeg_destroy_decompress(&info);
      if (end == ScanEnd::Damaged) *job.out = QImage();
      return end == ScanEnd::Whole;
    }
  }
  // The rows below the box are skipped, not decoded to pixels; running through them still
  // finds damage further down, and a damaged picture shows nothing rather than its top.
  // libjpeg's skip to the very end decodes nothing, so the last row is read.
  if (info.output_scanline + 1 < info.output_height)
    jpeg_skip_scanlines(&info, info.output_height - info.output_scanline - 1);
  if (info.output_scanline < info.output_height) {
    job.row->resize(static_cast<size_t>(info.output_width) * components);
    JSAMPROW last = job.row->data();
    jpeg_read_scanlines(&info, &last, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool runJpeg(const QString& fileName, const Job& job) {
  // Only a regular file is opened: a FIFO or a device named as a picture would block the decoder.
  const int fd = os::openRegularFile(fileName, kMaxPictureBytes);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return false;
  }
  const bool decoded = decodeJpeg(file, job);
  std::fclose(file);
  return decoded;
}

} // namespace

QSize readJpegHeader(const QString& fileName) {
  QSize full;
  const Target whole;
  std::vector<uchar> row;
  if (!runJpeg(fileName, Job { &whole, nullptr, nullptr, &full, &row })) return {};
  return full;
}

QImage loadJpeg(const QString& fileName, const Target& target, const std::atomic<bool>* cancel) {
  QImage image;
  QSize full;
  std::vector<uchar> row;
  if (!runJpeg(fileName, Job { &target, cancel, &image, &full, &row })) return {};
  return finishFit(std::move(image), full, target);
}

} // namespace picture
