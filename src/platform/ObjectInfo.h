#pragma once

#include <string>
#include <typeinfo>

// The object a log record is about: its address and its class, or none.
// Cheap to pass by value; the class name is only worked out when a record is written.
class TLogSender {
public:
    TLogSender() = default;
    TLogSender(std::nullptr_t) {}
    template <class T>
    TLogSender(const T* Object) : FAddress(Object), FType(Object ? &typeid(*Object) : nullptr) {}

    bool IsNone() const { return FAddress == nullptr; }
    const void* Address() const { return FAddress; }
    // The class name without namespaces, e.g. "ThttpThread"; empty for none.
    std::string ClassName() const;

private:
    const void* FAddress = nullptr;
    const std::type_info* FType = nullptr;
};

// Demangled, namespace-free name of a type, e.g. "runtime_error" for std::runtime_error.
std::string ShortTypeName(const std::type_info& Type);
