#pragma once

#include <mutex>

// Base of objects shared between threads: every access to shared state goes between Lock and Unlock.
// The lock is re-entrant, so a thread that holds it may take it again.
class TOvThreadSafetyClass {
public:
    TOvThreadSafetyClass() = default;
    virtual ~TOvThreadSafetyClass() = default;
    TOvThreadSafetyClass(const TOvThreadSafetyClass&) = delete;
    TOvThreadSafetyClass& operator=(const TOvThreadSafetyClass&) = delete;

    virtual void Lock();
    virtual void Unlock();

private:
    std::recursive_mutex FLock;
};

// Holds an object's lock for one scope, so Unlock runs however the scope is left.
class TOvLockGuard {
public:
    explicit TOvLockGuard(TOvThreadSafetyClass& Object) : FObject(Object) { FObject.Lock(); }
    ~TOvLockGuard() { FObject.Unlock(); }
    TOvLockGuard(const TOvLockGuard&) = delete;
    TOvLockGuard& operator=(const TOvLockGuard&) = delete;

private:
    TOvThreadSafetyClass& FObject;
};
