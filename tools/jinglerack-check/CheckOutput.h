#pragma once
// The check's report as French text lines, or as JSON for scripts.
#include "CardCheck.h"
#include "LoudnessCheck.h"

#include <QByteArray>
#include <QString>

QString CheckReportText(
    const QString& fileName, const CheckReport& report, const ShowLoudness& loudness = {});
QByteArray CheckReportJson(
    const QString& fileName, const CheckReport& report, const ShowLoudness& loudness = {});
QByteArray CheckErrorJson(const QString& fileName, const QString& error);
