#include "logging/U_LogFile.h"

// Interim: no host log object exists yet, so every call writes nothing.

void HostLog(TLogSender, std::string_view, THostLogKind, std::string_view) {}

void HostLogException(TLogSender, std::string_view, const std::exception&) {}

void HostLogCurrentException(TLogSender, std::string_view) {}
