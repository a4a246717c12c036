#pragma once

#include <cstdint>

// The length in samples (per channel) of an MPEG layer III file of constant bit rate without a
// Xing/Info frame (sox and many older encoders write none), from its size and its first frame,
// exact to one frame: the frames between an ID3v2 tag at the start and ID3v1/APE tags at the
// end, at the first frame's size. -1 when the file does not show itself constant: frames
// looked for where a constant bit rate puts them, spread over the file, are not all there (a
// variable bit rate, junk between frames), and the file must be read through.
std::int64_t mp3ConstantBitRateSamples(int fd);
