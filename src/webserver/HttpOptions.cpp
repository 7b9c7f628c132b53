#include "webserver/HttpExchange.h"

const THttpOptions& DefaultHttpOptions() {
    static const THttpOptions Options;
    return Options;
}
