#include "host/U_DesktopModule.h"

#include <filesystem>
#include <ostream>
#include <string>

#include "BuildConfig.h"
#include "platform/DynamicLoader.h"
#include "systools/OvSysTools.h"

int RunDesktopModule(int Argc, char** Argv, std::ostream& Err) {
    // By its full path: a module of that name elsewhere on the loader's search path is never taken.
    const std::string FileName =
        (std::filesystem::path(ExeFullName()).parent_path() / ORVANE_DESKTOP_MODULE).string();
    const TModuleHandle Module = LoadModule(FileName);
    if (Module == nullptr) {
        Err << "The desktop program cannot be loaded: " << LastLoaderErrorText()
            << "\nWithout a window the host runs with --headless.\n";
        return 1;
    }
    // Qt's threads and exit handlers run code of the module until the process ends.
    PinModule(Module);
    const auto DesktopMain = reinterpret_cast<TDesktopMain>(ModuleSymbol(Module, DesktopMainSymbol));
    if (DesktopMain == nullptr) {
        Err << "The desktop program " << FileName << " has no entry point " << DesktopMainSymbol << '\n';
        return 1;
    }
    return DesktopMain(Argc, Argv);
}
