#pragma once

#include <exception>
#include <string_view>

#include "logging/OvPluginLogerBase.h"
#include "platform/ObjectInfo.h"

// Kinds of host log records; the numbers are fixed.
enum THostLogKind : int { lkError = 0, lkWarning = 1, lkInfo = 2, lkDebug = 3, lkSilent = 4, lkSummary = 5 };

// Writes one record to the host log; does nothing while no host log is active. Any thread.
void HostLog(TLogSender Sender, std::string_view Msg, THostLogKind Kind, std::string_view Data = {});

// Writes a caught exception as an Error record: "<Context>: Exception <class>: <message>".
void HostLogException(TLogSender Sender, std::string_view Context, const std::exception& E);

// For catch (...): logs the exception in flight, whatever its type.
void HostLogCurrentException(TLogSender Sender, std::string_view Context);

// The host log object: the plugin trace log front end as it is.
class THostLoger : public TOvPluginLogerBase {
public:
    using TOvPluginLogerBase::TOvPluginLogerBase;
};

// The program's single host log object, reading its configuration from the program's ini file;
// nullptr once it has been destroyed at exit.
THostLoger* HostLoger();

// Creates the host log object when it does not exist yet and tells whether it is active.
bool HostLogEnabled();

namespace HostLogDetail {
// Every unit that includes this header creates the host log object before its own static objects, so the
// object exists before anything logs and is destroyed after every such object is gone.
struct THostLogInit {
    THostLogInit();
};
static const THostLogInit HostLogInit;
} // namespace HostLogDetail
