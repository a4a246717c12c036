#pragma once

// Whether an MPEG audio file opens with a Xing or Info frame that counts its frames: libmpg123
// then knows the exact length from it (and, with a LAME tag, the gapless one) without reading
// the file through. Reads the ID3v2 tag's size and the first frame only.
bool mp3HasLengthFrame(int fd);
