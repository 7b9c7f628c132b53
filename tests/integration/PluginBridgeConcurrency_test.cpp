/*
 * Stress tests that call the plugin host from several threads at once. Each thread builds digest
 * requests from seeded random bytes, sends them through ProcessCommand and compares the reply's
 * digest with one computed locally through OpenSSL, counting mismatches and refusals in shared
 * atomics. The first test requires every command to pass with its own correct digest. The second
 * keeps half the threads sending commands while the main thread unloads and reloads the plugin
 * twenty times; it allows refusals but no wrong digest, and then expects the plugin loaded and
 * answering.
 */
#include <nlohmann/json.hpp>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "integration/PluginTestSupport.h"

using namespace plugintest;
using nlohmann::json;

namespace {

constexpr int ThreadCount = 8;

// A digest request over bytes that differ per thread and round, with the digest it must give.
struct TDigestCase {
    std::string Request;
    std::string Digest;
};

TDigestCase MakeDigestCase(int Thread, int Round) {
    // Seeding from thread and round makes each case reproducible, e.g. thread 3, round 7 seeds
    // 3007; the byte count then lies between 100 and 5099.
    std::mt19937 random(static_cast<unsigned>(Thread * 1000 + Round));
    std::string bytes(static_cast<std::size_t>(100 + random() % 5000), '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
    }
    // An even thread+round picks SHA-512 and an odd one SHA-256, so neighbouring threads in the
    // same round ask for different algorithms.
    const bool long_digest = (Thread + Round) % 2 == 0;
    const json request{{"cmd", "digest"}, {"alg", long_digest ? "sha512" : "sha256"}, {"data", Base64(bytes)}};
    return {request.dump(), HexDigest(long_digest ? EVP_sha512() : EVP_sha256(), bytes)};
}

// True when the command went through and gave the right digest; a refused command is no error here.
bool DigestMatches(TPluginHost& Host, const TDigestCase& Case, bool& Refused) {
    std::string reply;
    Refused = !Host.ProcessCommand(Case.Request, reply);
    return Refused || json::parse(reply).at("digest") == Case.Digest;
}

TEST_F(PluginHostTest, ManyThreadsRunCommandsAtOnceAndEachGetsItsOwnReply) {
    ASSERT_TRUE(Host.LoadPlugin());
    std::atomic<int> wrong{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    threads.reserve(ThreadCount);
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                bool was_refused = false;
                if (!DigestMatches(Host, MakeDigestCase(t, round), was_refused)) {
                    ++wrong;
                }
                refused += was_refused;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(refused.load(), 0);
}

TEST_F(PluginHostTest, RestartsWhileCommandsRunNeverReleaseTheLibraryUnderThem) {
    ASSERT_TRUE(Host.LoadPlugin());
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.reserve(ThreadCount);
    for (int t = 0; t < ThreadCount / 2; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; !stop.load(); ++round) {
                bool was_refused = false;
                // Cycling through 16 cases per thread keeps the requests fixed and repeatable,
                // however long the restarts take.
                if (!DigestMatches(Host, MakeDigestCase(t, round % 16), was_refused)) {
                    ++wrong;
                }
            }
        });
    }
    for (int restart = 0; restart < 20; ++restart) {
        EXPECT_TRUE(Host.UnloadPlugin());
        EXPECT_TRUE(Host.LoadPlugin());
    }
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(Host.IsPluginLoaded());
    std::string reply;
    EXPECT_TRUE(Host.ProcessCommand(R"({"cmd":"version"})", reply));
}

} // namespace
