/*
 * Runs a handler and turns any exception into a log entry plus an error report. Non-standard
 * exceptions are reported as "Unknown error".
 */
#include "ui/U_HandlerGuard.h"

#include <exception>

#include "logging/U_LogFile.h"
#include "ui/U_MessageBox.h"

void GuardHandler(TLogSender Sender, const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const std::exception& E) {
        HostLogException(Sender, "Window event", E);
        ShowErrorReport(E.what());
    } catch (...) {
        HostLogCurrentException(Sender, "Window event");
        ShowErrorReport("Unknown error");
    }
}
