#include <iostream>

#include "host/U_DesktopModule.h"
#include "host/U_HeadlessHost.h"

int main(int argc, char** argv) {
    // The core's options run before any window exists: only the desktop program needs a display.
    if (const TLaunchRequest Request = ParseLaunchRequest(argc, argv); Request.Mode != TLaunchMode::Desktop)
        return RunWithoutWindow(Request, "orvane-plugin-host", std::cout, std::cerr);
    return RunDesktopModule(argc, argv, std::cerr);
}
