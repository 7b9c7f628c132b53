/*
 * Turns a type's runtime name into a readable class name for log senders.
 */
#include "platform/ObjectInfo.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

std::string ShortTypeName(const std::type_info& Type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : Type.name();
    const auto template_start = name.find('<');
    // Only a "::" before the first '<' counts, so template arguments keep their namespaces:
    // "std::vector<int>" gives "vector<int>".
    const auto last_scope = name.rfind("::", template_start);
    return last_scope == std::string::npos ? name : name.substr(last_scope + 2);
}

std::string TLogSender::ClassName() const { return FType ? ShortTypeName(*FType) : std::string(); }

