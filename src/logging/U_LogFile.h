#pragma once

#include <exception>
#include <string_view>

#include "platform/ObjectInfo.h"

// Kinds of host log records; the numbers are fixed.
enum THostLogKind : int { lkError = 0, lkWarning = 1, lkInfo = 2, lkDebug = 3, lkSilent = 4, lkSummary = 5 };

// Writes one record to the host log; does nothing while no host log is active. Any thread.
void HostLog(TLogSender Sender, std::string_view Msg, THostLogKind Kind, std::string_view Data = {});

// Writes a caught exception as an Error record: "<Context>: Exception <class>: <message>".
void HostLogException(TLogSender Sender, std::string_view Context, const std::exception& E);

// For catch (...): logs the exception in flight, whatever its type.
void HostLogCurrentException(TLogSender Sender, std::string_view Context);
