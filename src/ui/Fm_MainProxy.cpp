// The window's side of the proxy exception monitor: the watch thread and the question it leads to.
#include <string>

#include "browser/U_RegistryMonitor.h"
#include "logging/U_LogFile.h"
#include "ui/Fm_Main.h"
#include "ui/U_UiThread.h"

void TFmMain::StartProxyMonitor() {
    if (FRegMon)
        return;
    CheckProxyOverride(false);
    auto Monitor = std::make_unique<TRegMonThread>(true);
    Monitor->Key = InternetSettingsKey;
    Monitor->OnChange = [this](TRegMonThread*) { CheckProxyOverride(true); };
    Monitor->OnSynchronize = [](const std::function<void()>& Method) { RunOnUiThread(Method); };
    Monitor->Start();
    FRegMon = std::move(Monitor);
}

void TFmMain::StopProxyMonitor() {
    if (!FRegMon)
        return;
    try {
        FRegMon->Stop();
        // A change seen just before the stop is still handed over, question and all.
        RunServingUiCalls([this] { FRegMon->WaitFor(); });
    } catch (...) {
        HostLogCurrentException(this, "Stopping registry monitor");
    }
    FRegMon.reset();
}

bool TFmMain::ProxyMonitorRunning() const { return FRegMon != nullptr; }

void TFmMain::CheckProxyOverride(bool Changed) {
    ::CheckProxyOverride(this, Changed, [this](const std::string& Question) { return AskUser(Question); });
}
