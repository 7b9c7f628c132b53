/*
 * Closes a held descriptor on destruction; Release stores -1, so nothing is closed afterwards.
 */
#include "platform/UniqueFd.h"

#include <unistd.h>

#include <utility>

TUniqueFd::~TUniqueFd() {
    if (FFd >= 0) {
        close(FFd);
    }
}

int TUniqueFd::Release() {
    return std::exchange(FFd, -1);
}
