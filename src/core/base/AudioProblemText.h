#pragma once
// The audio layer states why a file does not play in its own words (English, with the file's
// name and figures in them); what an operator reads is French. This gives each of those reasons
// in French, the figures and names kept; a reason it does not know (a system error text) is
// given as it came.
#include <QString>

QString AudioProblemText(const QString& reason);
