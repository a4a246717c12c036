#pragma once
// The loudness of each card's sound, as the player's levelling measures it, and the cards far
// from the rest of the show: an operator evens them out (or turns levelling on) before doors
// open.
#include "CardCheck.h"
#include "audio/analysis/LoudnessMeter.h"

#include <map>
#include <optional>

class LoudnessService;

struct ShowLoudness {
  // By resolved file: the figure, when the file was measured.
  std::map<QString, LoudnessFigure> figures;
  // The median of the cards' integrated loudness, when a card has one.
  std::optional<double> median;
};

// A card this far (LU) from the show's median is a problem.
constexpr double kLoudnessOutlierLu = 6.0;

// Measures the cards' sounds (the figures cached before are used; new ones are cached for the
// program) and adds a "loudness-outlier" problem for each card too far from the median.
ShowLoudness CheckLoudness(CheckReport& report, LoudnessService& service);
