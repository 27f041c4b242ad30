// Reading a text file for InsertFile: a damaged UTF-8 text (Arabic, one byte in 200 overwritten)
// and a Windows-1252 text, from 1 MB to 64 MB. The time must grow linearly with the size.
#include "platform/AnsiCodePage.h"
#include "platform/TextFileDecoding.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace mendora;

namespace {

constexpr std::int64_t kSmallest = 1 << 20;
constexpr std::int64_t kLargest = 64 << 20;
// One byte in so many is damaged.
constexpr qsizetype kDamageStride = 200;

QByteArray Repeated(const QByteArray& unit, std::int64_t size) {
    QByteArray out;
    out.reserve(size);
    while (out.size() < size)
        out += unit;
    out.truncate(size);
    return out;
}

void decodeEach(benchmark::State& state, const QByteArray& bytes) {
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::DecodeTextFile(bytes));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_DamagedUtf8(benchmark::State& state) {
    QByteArray bytes =
        Repeated(QStringLiteral("تقرير الربع الأول عن استعادة المستندات التالفة. ").toUtf8(),
                 state.range(0));
    for (qsizetype p = 0; p < bytes.size(); p += kDamageStride)
        bytes[p] = '\xFF';
    decodeEach(state, bytes);
}
BENCHMARK(BM_DamagedUtf8)
    ->RangeMultiplier(4)
    ->Range(kSmallest, kLargest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_Windows1252(benchmark::State& state) {
    const QByteArray bytes = Repeated(
        platform::ToAnsi(QStringLiteral("Die Prüfung der Straße ergab größere Schäden – «Fuß». "))
            .value(),
        state.range(0));
    decodeEach(state, bytes);
}
BENCHMARK(BM_Windows1252)
    ->RangeMultiplier(4)
    ->Range(kSmallest, kLargest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
