// Sample decryption by the built-in decryptor (AesDecryptor with a
// KeyStore lookup per sample, as the fragment pipeline calls it) against
// OpenSSL's own rate, measured in the same run:
//   openssl speed -evp aes-128-ctr -bytes 16384 -seconds 2
//   openssl speed -evp aes-128-cbc -bytes 16384 -seconds 2
// BM_CencWholeSample: 'cenc', 16 KiB samples encrypted whole; counter
// "x_openssl" = our bytes per second over openssl's AES-128-CTR rate.
// BM_Cbcs1to9: 'cbcs' with the 1:9 pattern, 16 KiB samples of four
// subsamples (a few clear bytes each), the constant IV; "x_openssl" = our
// sample bytes per second over openssl's AES-128-CBC rate. Target for
// both: >= 0.8.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "piffss/AesDecryptor.h"
#include "piffss/KeyStore.h"

namespace {

using namespace android;

constexpr size_t kSample = 16384;
constexpr size_t kSamples = 256;  // 4 MiB in all, beyond the caches' reach

// OpenSSL's rate for `cipher`, bytes per second (0 when it cannot run).
double opensslRate(const char* cipher) {
    const std::string command =
            std::string("openssl speed -evp ") + cipher + " -bytes 16384 -seconds 2 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return 0;
    char line[512];
    double rate = 0;
    while (fgets(line, sizeof(line), pipe.get()) != nullptr) {
        // The table line: "<name>  <thousands of bytes per second>k".
        if (strncasecmp(line, cipher, strlen(cipher)) != 0) continue;
        const char* number = line + strlen(cipher);
        rate = strtod(number, nullptr) * 1000;
    }
    return rate;
}

double ctrRate() {
    static const double rate = opensslRate("aes-128-ctr");
    return rate;
}

double cbcRate() {
    static const double rate = opensslRate("aes-128-cbc");
    return rate;
}

struct Setup {
    std::shared_ptr<KeyStore> keys = std::make_shared<KeyStore>();
    std::unique_ptr<AesDecryptor> decryptor;
    std::vector<uint8_t> data = std::vector<uint8_t>(kSample * kSamples, 0x5a);
    Setup() {
        keys->setKeyFromHex("11111111111111111111111111111111:00112233445566778899aabbccddeeff");
        decryptor = std::make_unique<AesDecryptor>(keys);
    }
};

void run(benchmark::State& state, SampleCryptoInfo info, double reference) {
    Setup setup;
    memset(info.keyID, 0x11, 16);
    size_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kSamples; ++i) {
            if (setup.decryptor->decrypt(info, setup.data.data() + i * kSample, kSample) != DecryptStatus::OK) {
                state.SkipWithError("decryption failed");
                return;
            }
        }
        bytes += kSample * kSamples;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["openssl_MBps"] = reference / 1e6;
    state.counters["ours_MBps"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["x_openssl"] =
            benchmark::Counter(reference > 0 ? static_cast<double>(bytes) / reference : 0, benchmark::Counter::kIsRate);
}

void BM_CencWholeSample(benchmark::State& state) {
    SampleCryptoInfo info;
    info.scheme = kCryptoSchemeCenc;
    info.ivSize = 8;
    memset(info.iv, 7, 8);
    run(state, info, ctrRate());
}

void BM_Cbcs1to9(benchmark::State& state) {
    // Four NAL units: a length field and header clear, the rest under the
    // pattern.
    static const CryptoSubsample subsamples[4] = {{5, 4091}, {5, 4091}, {5, 4091}, {5, 4091}};
    SampleCryptoInfo info;
    info.scheme = kCryptoSchemeCbcs;
    info.ivSize = 16;
    memset(info.iv, 9, 16);
    info.cryptByteBlock = 1;
    info.skipByteBlock = 9;
    info.subsamples = subsamples;
    info.subsampleCount = 4;
    run(state, info, cbcRate());
}

BENCHMARK(BM_CencWholeSample)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Cbcs1to9)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
