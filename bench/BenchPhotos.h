#pragma once
// The shows of the pictures benchmarks: 12-megapixel photos and the card files that name them,
// made once in the build folder and kept for the next runs.
#include <QSize>
#include <QString>

namespace benchphotos {

constexpr int kDistinct = 1000; // photos of their own in the large show
constexpr int kBigShow = 2000; // cards of the large show
constexpr int kSmallShow = 30; // cards of the small show, all sharing one photo
inline const QSize kPhoto(4000, 3000);

// The folder of the photos (photo0000.jpg … photo1000.jpg, the last one shared), made when
// missing; its card files big.dat (kBigShow cards) and thirty.dat (kSmallShow cards). Every
// card plays tone.wav from the folder, which the caller writes when it needs sound.
struct Shows {
  QString folder;
  QString big;
  QString small;
};
Shows makeShows();

// How the photos are made and how they differ, for the benchmark's text.
QString howPhotosDiffer();

} // namespace benchphotos
