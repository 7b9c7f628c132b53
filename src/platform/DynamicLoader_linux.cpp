#include "platform/DynamicLoader.h"

#include "platform/ProcessInfo.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
thread_local std::string last_loader_error;
thread_local int last_loader_errno = 0;

std::string ProgramFolder() {
    const std::string program = ExecutablePath();
    return program.substr(0, program.rfind('/') + 1);
}

void RememberLoaderResult(bool Ok) {
    last_loader_errno = Ok ? 0 : errno;
    if (Ok) {
        last_loader_error.clear();
        return;
    }
    const char* text = dlerror();
    last_loader_error = text ? text : "unknown loader error";
}
} // namespace

TModuleHandle LoadModule(const std::string& FileName) {
    dlerror();
    TModuleHandle module = dlopen(FileName.c_str(), RTLD_NOW);
    if (!module && FileName.find('/') == std::string::npos) {
        // The program's RUNPATH ($ORIGIN) counts only when the program itself is the caller of dlopen; under a
        // sanitizer the call comes from the sanitizer's interceptor, so the program's folder is tried here.
        const std::string folder = ProgramFolder();
        const std::string beside_program = folder + FileName;
        if (!folder.empty() && access(beside_program.c_str(), F_OK) == 0) {
            dlerror();
            module = dlopen(beside_program.c_str(), RTLD_NOW);
        }
    }
    RememberLoaderResult(module != nullptr);
    return module;
}

void* ModuleSymbol(TModuleHandle Module, const std::string& Name) {
    if (!Module) {
        return nullptr;
    }
    dlerror();
    void* address = dlsym(Module, Name.c_str());
    RememberLoaderResult(address != nullptr);
    return address;
}

bool UnloadModule(TModuleHandle Module) {
    dlerror();
    const bool ok = Module && dlclose(Module) == 0;
    RememberLoaderResult(ok);
    return ok;
}

bool PinModule(TModuleHandle Module) {
    const std::string path = Module ? ModulePathOfHandle(Module) : std::string();
    if (path.empty()) {
        return false;
    }
    // Reopening with RTLD_NODELETE marks the already mapped object as never to be unmapped.
    dlerror();
    TModuleHandle pinned = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    RememberLoaderResult(pinned != nullptr);
    if (!pinned) {
        return false;
    }
    dlclose(pinned);
    return true;
}

std::string LastLoaderErrorText() {
    return last_loader_error;
}

int LastLoaderErrorCode() {
    return last_loader_errno;
}

std::string SystemErrorText(int Code) {
    char buffer[256] = {};
    // GNU strerror_r may return a static text instead of filling the buffer.
    std::string text = strerror_r(Code, buffer, sizeof buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

int LastSystemError() {
    return errno;
}
