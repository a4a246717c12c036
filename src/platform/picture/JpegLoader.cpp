#include "ini/RegularFile.h"
#include "picture/PictureLoader.h"

#include <csetjmp>
#include <cstdio>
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

// Holds only objects without destructors, because libjpeg's errors longjmp back into it; the
// picture lives in the caller's frame and is reached through a pointer.
bool decodeJpeg(FILE* file, QImage* out, std::vector<uchar>* cmykRow) {
  jpeg_decompress_struct info {};
  ErrorManager errors {};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jumpBack;
  errors.pub.emit_message = onMessage;
  errors.pub.output_message = silence;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    *out = QImage();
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
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  *out = QImage(width, height, format);
  if (out->isNull()) { // allocation refused
    jpeg_destroy_decompress(&info);
    return false;
  }
  if (cmyk) cmykRow->resize(static_cast<size_t>(width) * 4);
  while (info.output_scanline < info.output_height) {
    uchar* line = out->scanLine(static_cast<int>(info.output_scanline));
    JSAMPROW row = cmyk ? cmykRow->data() : line;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) {
      jpeg_destroy_decompress(&info);
      *out = QImage();
      return false;
    }
    if (cmyk) cmykToRgb(cmykRow->data(), line, width, info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

} // namespace

QImage loadJpeg(const QString& fileName) {
  const int fd = ini::openRegularFile(fileName, kMaxPictureBytes);
  if (fd < 0) return {};
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return {};
  }
  QImage image;
  std::vector<uchar> cmykRow;
  const bool decoded = decodeJpeg(file, &image, &cmykRow);
  std::fclose(file);
  return decoded ? image : QImage();
}

} // namespace picture
