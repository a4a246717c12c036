/*
 * Measures the loudness of every distinct resolved card sound in one batch through the service. It
 * then keeps a figure per resolved file and the median of the integrated values. A card whose
 * integrated loudness lies more than kLoudnessOutlierLu from that median gets a "loudness-outlier"
 * problem appended to the report.
 */
#include "LoudnessCheck.h"

#include "audio/analysis/LoudnessService.h"
#include "base/uRes.h"

#include <QThread>
#include <algorithm>
#include <vector>

ShowLoudness CheckLoudness(CheckReport& report, LoudnessService& service) {
  QStringList files;
  for (const CheckedCard& c : report.cards)
    if (c.audio.found()) files << c.audio.file;
  // A sound shared by several cards is measured only once.
  files.removeDuplicates();
  service.measure(files);
  // Runs with at least one worker, even if the reported thread count is zero.
  service.measureNow(std::max(1, QThread::idealThreadCount()));

  ShowLoudness show;
  std::vector<double> levels;
  for (const CheckedCard& c : report.cards) {
    if (!c.audio.found()) continue;
    const auto figure = service.find(c.audio.file);
    if (!figure) continue;
    show.figures[c.audio.file] = *figure;
    if (figure->hasLoudness()) levels.push_back(figure->integrated);
  }
  if (levels.empty()) return show;
  std::sort(levels.begin(), levels.end());
  const std::size_t half = levels.size() / 2;
  // With an odd count the middle value is taken. With an even count the two middle values are
  // averaged: {-20, -18, -14, -10} gives -16.
  show.median = levels.size() % 2 ? levels[half] : (levels[half - 1] + levels[half]) / 2;
  for (const CheckedCard& c : report.cards) {
    const auto found = show.figures.find(c.audio.file);
    if (!c.audio.found() || found == show.figures.end() || !found->second.hasLoudness()) continue;
    const double off = found->second.integrated - *show.median;
    // The limit is inclusive. With a median of -16, a card at -10 (off by 6) passes, while one at
    // -9 (off by 7) is reported.
    if (std::abs(off) <= kLoudnessOutlierLu) continue;
    report.problems.push_back({ c.position, c.name, QStringLiteral("loudness-outlier"),
        uRes::kCheckLoudnessOutlier.arg(uRes::loudnessNumber(found->second.integrated),
            uRes::loudnessNumber(off, true), uRes::loudnessNumber(*show.median)) });
  }
  return show;
}
