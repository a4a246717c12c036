#pragma once
// Runs a handler and turns every failure that escapes it into the application-wide report:
// the message is shown and the program goes on. A silent cancel (EAbort) shows nothing.
#include "base/Failures.h"

#include <QString>
#include <exception>
#include <functional>

using FailureReport = std::function<void(const QString& message)>;

template <class Handler> void RunGuarded(const FailureReport& report, Handler&& handler) {
  try {
    handler();
  } catch (const EAbort&) {
  } catch (const EJinglerack& e) {
    report(e.message());
  } catch (const std::exception& e) {
    report(QString::fromLocal8Bit(e.what()));
  }
}
