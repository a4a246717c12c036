#pragma once
// The check's report as French text lines, or as JSON for scripts.
#include "CardCheck.h"

#include <QByteArray>
#include <QString>

QString CheckReportText(const QString& fileName, const CheckReport& report);
QByteArray CheckReportJson(const QString& fileName, const CheckReport& report);
QByteArray CheckErrorJson(const QString& fileName, const QString& error);
