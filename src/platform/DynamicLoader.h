#pragma once

#include <string>

// The system's dynamic loader: load a shared library, look up its exports, release it.
// A failing call leaves its reason for the calling thread, read back with LastLoaderErrorText.

using TModuleHandle = void*;

// Loads a library with every symbol bound at once. A name without "/" goes through the loader's own
// search (the calling program's RUNPATH first). Null on failure.
TModuleHandle LoadModule(const std::string& FileName);

// The address of an exported symbol, compared exactly; null when absent.
void* ModuleSymbol(TModuleHandle Module, const std::string& Name);

// Drops one reference to the library; false when the loader refuses.
bool UnloadModule(TModuleHandle Module);

// Keeps the library mapped for the rest of the process, whatever is released later.
bool PinModule(TModuleHandle Module);

// The loader's text for the calling thread's last call when it failed; empty when that call succeeded.
std::string LastLoaderErrorText();
// The error number the system left at that failure.
int LastLoaderErrorCode();

// The system's message text for an error number, without a trailing line break.
std::string SystemErrorText(int Code);

// The calling thread's last error number.
int LastSystemError();
