// The pipelined sweeps over rows in chunks: the same bits as the serial
// sweeps for any pattern, whatever number of threads join.
#include "solver/core/multigrid/mg_row_wavefront.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// A sparse system: row i holds its diagonal first, then columns near it,
// one a band away and, in some rows, one far away (into any other chunk,
// either way, and not always coupled back).
struct SPattern {
  std::vector<std::vector<int32_t>> cols;
  std::vector<std::vector<double>> a;
  std::vector<double> b;
  std::vector<int32_t*> j;
  std::vector<uint16_t> len;

  SPattern(uint32_t n, uint32_t band, bool far, uint32_t seed) : cols(n), a(n), b(n) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
    const auto add = [&](uint32_t i, int64_t k) {
      if (k >= 0 && k < int64_t{n} && k != int64_t{i}) cols[i].push_back(static_cast<int32_t>(k));
    };
    for (uint32_t i = 0; i < n; ++i) {
      cols[i].push_back(static_cast<int32_t>(i));
      add(i, int64_t{i} - 1), add(i, int64_t{i} + 1), add(i, int64_t{i} - band), add(i, int64_t{i} + band);
      if (far && random() % 7 == 0) add(i, random() % n);
      double sum = 0.0;
      for (size_t k = 0; k < cols[i].size(); ++k) {
        a[i].push_back(k == 0 ? 0.0 : coefficient(random));
        sum += std::fabs(a[i].back());
      }
      a[i][0] = 1.0 + sum;
      b[i] = coefficient(random);
    }
    for (auto& c : cols) j.push_back(c.data()), len.push_back(static_cast<uint16_t>(c.size()));
  }

  // One Gauss-Seidel row: x_i from the row without its diagonal.
  void Relax(uint32_t i, std::vector<double>& x) const {
    double q = b[i];
    for (size_t k = 1; k < cols[i].size(); ++k) q -= a[i][k] * x[static_cast<size_t>(cols[i][k])];
    x[i] = q / a[i][0];
  }
};

std::vector<double> serial_sweeps(const SPattern& p, int sweeps) {
  std::vector<double> x(p.b.size(), 0.5);
  for (int s = 0; s < sweeps; ++s)
    for (uint32_t i = 0; i < x.size(); ++i) p.Relax(i, x);
  return x;
}

bool same_bits(const std::vector<double>& u, const std::vector<double>& v) {
  return u.size() == v.size() && std::memcmp(u.data(), v.data(), u.size() * sizeof(double)) == 0;
}

}  // namespace

// Banded and far couplings, chunk counts that do and do not divide the
// rows, from one thread to as many as chunks, and sweep counts that change
// from call to call, on one pipeline made again for each pattern: every
// row sees the values it sees in the serial sweeps.
TEST(RowWavefront, SweepsGiveTheSerialBitsWhateverThreadsJoin) {
  const struct {
    uint32_t rows, band;
    bool far;
    int chunks;
  } cases[] = {{4000, 40, false, 2}, {4000, 40, true, 3}, {5003, 17, true, 8}, {3000, 300, true, 8},
               {2048, 1, false, 64}, {4000, 40, false, 16}};
  CRowWavefront wave;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, band " << c.band << (c.far ? ", far" : "") << ", "
                                    << c.chunks << " chunks");
    const SPattern p(c.rows, c.band, c.far, c.rows + c.band);
    ASSERT_TRUE(wave.Build(c.rows, p.j.data(), p.len.data(), c.chunks));
    for (const int threads : {1, 2, c.chunks})
      for (const int sweeps : {5, 2, 5}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << sweeps << " sweeps");
        std::vector<double> x(c.rows, 0.5);
        wave.Run(threads, sweeps, [&](uint32_t i) {
          p.Relax(i, x);
          return true;
        });
        for (int k = 0; k < sweeps; ++k) EXPECT_TRUE(wave.SweepActive(static_cast<uint32_t>(k)));
        EXPECT_TRUE(same_bits(serial_sweeps(p, sweeps), x));
      }
  }
}

// A chunk held up for longer than a waiting chunk spins (its first row
// takes milliseconds in every sweep): the chunks after it give their cores
// away while they wait, go on when its counter moves, and the bits stay.
TEST(RowWavefront, ChunksThatWaitLongOnALateChunkGoOn) {
  const SPattern p(4096, 64, true, 11);
  CRowWavefront wave;
  ASSERT_TRUE(wave.Build(4096, p.j.data(), p.len.data(), 4));
  for (int round = 0; round < 3; ++round) {
    std::vector<double> x(4096, 0.5);
    wave.Run(4, 3, [&](uint32_t i) {
      if (i == 0 || i == wave.ChunkStart(2)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      p.Relax(i, x);
      return true;
    });
    EXPECT_TRUE(same_bits(serial_sweeps(p, 3), x));
  }
}

// Each sweep tells whether any row of it was active, in sweep order; rows
// are visited once a sweep.
TEST(RowWavefront, EachSweepTellsWhetherAnyRowWasActive) {
  const SPattern p(1024, 8, false, 3);
  CRowWavefront wave;
  ASSERT_TRUE(wave.Build(1024, p.j.data(), p.len.data(), 4));
  // Only the last row is active in sweep 0, only row 0 in sweep 2.
  std::vector<int> seen(1024, 0);
  wave.Run(4, 4, [&](uint32_t i) {
    const int visit = seen[i]++;
    return (i == 1023 && visit == 0) || (i == 0 && visit == 2);
  });
  const bool expected[] = {true, false, true, false};
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(wave.SweepActive(k), expected[k]) << "sweep " << k;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 4), 1024);
}

// What cannot be piped is refused, and the caller sweeps serially.
TEST(RowWavefront, RefusesWhatItCannotPipe) {
  SPattern p(512, 4, false, 5);
  CRowWavefront wave;
  EXPECT_FALSE(wave.Build(512, p.j.data(), p.len.data(), 1));
  EXPECT_FALSE(wave.Build(512, p.j.data(), p.len.data(), 17));  // fewer than a block a chunk
  EXPECT_FALSE(wave.Build(512, p.j.data(), p.len.data(), CRowWavefront::kMaxChunks + 1));
  p.cols[300][1] = 512;
  EXPECT_FALSE(wave.Build(512, p.j.data(), p.len.data(), 4));
  EXPECT_TRUE(wave.Empty());
  p.cols[300][1] = -1;
  EXPECT_FALSE(wave.Build(512, p.j.data(), p.len.data(), 4));
  p.cols[300][1] = 301;
  EXPECT_TRUE(wave.Build(512, p.j.data(), p.len.data(), 4));
  EXPECT_EQ(wave.Chunks(), 4);
  EXPECT_EQ(wave.ChunkStart(1) % CRowWavefront::kBlockRows, 0u);
}
