#pragma once

#include <functional>

#include "platform/ObjectInfo.h"

// Runs a window event handler; an error that ends it is logged and shown in the application's
// standard error report instead of leaving the event loop.
void GuardHandler(TLogSender Sender, const std::function<void()>& Handler);
