#include "logging/U_LogFile.h"

#include <atomic>

namespace {

// Trivially destructible, so it stays readable after every static object has been destroyed.
std::atomic<bool> HostLogerGone{false};

struct THostLogerHolder {
    THostLoger Loger;
    ~THostLogerHolder() { HostLogerGone.store(true, std::memory_order_release); }
};

THostLogerHolder& Holder() {
    static THostLogerHolder holder;
    return holder;
}

std::string ExceptionText(std::string_view Context, std::string_view ClassName, std::string_view Message) {
    std::string text;
    if (!Context.empty()) {
        text.append(Context).append(": ");
    }
    return text.append("Exception ").append(ClassName).append(": ").append(Message);
}

} // namespace

HostLogDetail::THostLogInit::THostLogInit() {
    try {
        HostLogEnabled();
    } catch (...) {
        // Without a readable configuration the host log stays off.
    }
}

THostLoger* HostLoger() {
    if (HostLogerGone.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return &Holder().Loger;
}

bool HostLogEnabled() {
    THostLoger* loger = HostLoger();
    return loger != nullptr && loger->Active();
}

void HostLog(TLogSender Sender, std::string_view Msg, THostLogKind Kind, std::string_view Data) {
    try {
        THostLoger* loger = HostLoger();
        if (loger == nullptr || !loger->Active() || Kind == lkSilent) {
            return;
        }
        TTraceNames names;
        if (!Data.empty()) {
            names.emplace_back(Data);
        }
        if (Kind == lkError) {
            loger->Error(Sender, Msg, names);
        } else {
            loger->Message(Sender, Msg, names);
        }
    } catch (...) {
        // Logging never raises into the code that logs.
    }
}

void HostLogException(TLogSender Sender, std::string_view Context, const std::exception& E) {
    try {
        HostLog(Sender, ExceptionText(Context, ShortTypeName(typeid(E)), E.what()), lkError);
    } catch (...) {
        // Building the text may fail for lack of memory; there is nothing left to report it to.
    }
}

void HostLogCurrentException(TLogSender Sender, std::string_view Context) {
    const std::exception_ptr inFlight = std::current_exception();
    if (!inFlight) {
        return;
    }
    try {
        std::rethrow_exception(inFlight);
    } catch (const std::exception& e) {
        HostLogException(Sender, Context, e);
    } catch (...) {
        try {
            HostLog(Sender, ExceptionText(Context, "unknown", "not a standard exception"), lkError);
        } catch (...) {
            // As above.
        }
    }
}
