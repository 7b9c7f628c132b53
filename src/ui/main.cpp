#include <exception>
#include <iostream>

#include "BuildConfig.h"
#include "systools/OvSysTools.h"
#include "systools/SysInfo.h"

int main() {
    try {
        const std::string program = ExeFullName();
        std::cout << "Orvane Plugin Host\n"
                  << "Version: " << GetFileVersion(program) << "\n"
                  << "Path: " << program << "\n"
                  << "Ini file: " << GetIniFileName() << "\n"
                  << "OS: " << OSVersionText() << "\n"
                  << "Plugin host name: " << ORVANE_PLUGIN_HOST_NAME << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "orvane-plugin-host: " << error.what() << "\n";
        return 1;
    }
}
