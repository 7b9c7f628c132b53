#pragma once

// Owns a file descriptor and closes it; -1 means none.
class TUniqueFd {
public:
    explicit TUniqueFd(int Fd = -1) : FFd(Fd) {}
    ~TUniqueFd();
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const { return FFd; }
    bool IsValid() const { return FFd >= 0; }
    // Gives the descriptor up without closing it.
    int Release();

private:
    int FFd;
};
