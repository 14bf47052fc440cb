// Radiation parameters, angular tables and draws, view-factor rows, the
// radiosity of a scope and the store of ray sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"
#include "solver/core/models/radiation/v_radiation.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of its statement, so the text is on disk before the path
// is returned. A repeated name overwrites the earlier file.
std::wstring write_text(const std::string& name, const std::string& text) {
  const fs::path path = fs::path(qv::private_temp_folder()) / name;
  std::ofstream(path) << text;
  return qv::from_utf8(path.string());
}

TEST(RadiationParams, FileLinesFillEntriesInOrder) {
  RadParams p = rad_param_defaults();
  parse_rad_params(
      L"; comment: 99\n"
      L"iterations per radiation: 5\n"
      L"no colon here 7\n"
      L"azimuth: 8\n"
      L"polar: nan\n"
      L"levels: 1\n"
      L"tolerance: inf\n"
      L"limit: 2,5\n",
      p);
  // Position decides the entry, not the name before the colon. The line starting with a semicolon
  // and the line without a colon take no entry, so 5 lands in entry 0.
  EXPECT_EQ(p.a[0], 5.0);
  EXPECT_EQ(p.a[1], 8.0);
  EXPECT_EQ(p.a[2], 3.0);   // a value that is not finite keeps the default
  EXPECT_EQ(p.a[3], 1.0);   // and later lines keep their entries
  EXPECT_EQ(p.a[4], 1e-6);
  // A decimal comma is read like a point.
  EXPECT_EQ(p.a[5], 2.5);
  // The text ends after six values, so this entry keeps its default.
  EXPECT_EQ(p.a[6], 0.5);
}

TEST(RadiationParams, OptionValueAndBounds) {
  // The file's values are out of range on purpose, apart from the tolerance: entry 0 rises from 0
  // to 1, entry 3 drops from 7 to 2 and entry 5 rises from -4 to 1, whatever the option value.
  const std::wstring file = write_text("bounds.rad_par", "a: 0\nb: 1\nc: 1\nd: 7\ne: 1e-3\nf: -4\n");
  const struct {
    int32_t v;
    bool twoD;
    // In three dimensions the azimuth count is four times the polar count, so 3 gives 12 and 3.
    // The huge value must end at 400 and 100, although four times it would not fit in 32 bits. In
    // two dimensions the azimuth count is 2.
    double azimuth, polar;
  } cases[] = {{3, false, 12.0, 3.0}, {5, false, 20.0, 5.0}, {0, false, 4.0, 1.0},
               {2000000000, false, 400.0, 100.0}, {4, true, 2.0, 4.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    const RadParams p = ReadRadParams(file, c.v, c.twoD);
    EXPECT_EQ(p.a[1], c.azimuth);
    EXPECT_EQ(p.a[2], c.polar);
    EXPECT_EQ(p.a[0], 1.0);
    EXPECT_EQ(p.a[3], 2.0);
    EXPECT_EQ(p.a[4], 1e-3);
    EXPECT_EQ(p.a[5], 1.0);
  }
  // A file that cannot be opened leaves the defaults in place.
  const RadParams missing = ReadRadParams(L"/nonexistent/x.rad_par", 3, false);
  EXPECT_EQ(missing.a[8], 0.7);
  EXPECT_EQ(missing.a[14], 0.05);
}

// Bin 0 is a single ray, while each further bin holds m rays of equal weight; energy is the weight
// of one ray, not of the bin.
double weight_sum(const RadAngleTable& t) {
  double s = t.energy[0];
  for (int32_t i = 1; i < t.n; ++i) s += t.m * t.energy[i];
  return s;
}

TEST(RadiationAngles, WeightsSumToOne) {
  for (double polar : {1.0, 3.0, 5.0}) {
    RadParams p = rad_param_defaults();
    p.a[2] = polar;
    p.a[1] = 4 * polar;
    for (int32_t level = 0; level <= 2; ++level) {
      for (bool twoD : {false, true}) {
        SCOPED_TRACE(testing::Message() << polar << " " << level << " " << twoD);
        const RadAngleTable t = setup_angle_table(p, level, twoD);
        EXPECT_NEAR(weight_sum(t), 1.0, 1e-12);
        // One ray for bin 0 and m for each other bin: n = 3 with m = 12 would give 25.
        EXPECT_EQ(t.rays, (t.n - 1) * t.m + 1);
        EXPECT_NEAR(t.thetta[t.n], 0.0, 1e-15);
      }
    }
  }
  RadParams one = rad_param_defaults();
  one.a[2] = 1.0;
  // With one polar bin at level 0 the set shrinks to a single ray, which must carry the whole
  // weight.
  const RadAngleTable single = setup_angle_table(one, 0, false);
  EXPECT_EQ(single.rays, 1);
  EXPECT_DOUBLE_EQ(single.energy[0], 1.0);
}

TEST(RadiationAngles, QuasiRandomCounterWraps) {
  RadQuasiRandom r;
  // The first draw of a fresh counter is 1/pi.
  EXPECT_NEAR(r.draw(), 0.3183098861837907, 1e-16);
  // The next step would reach 100000000; the counter returns to 0 instead, and the draw made there
  // is 0.
  r.counter = 99999999;
  EXPECT_EQ(r.draw(), 0.0);
  EXPECT_EQ(r.counter, 0);
  r.counter = 7;
  const double u = r.draw();
  EXPECT_GE(u, 0.0);
  EXPECT_LT(u, 1.0);
}

// Over many sets the weighted rays carry the cosine law: the mean cosine to
// the normal is 2/3 in three dimensions, pi/4 in two; every ray leaves the
// wall (in two dimensions bin 0 goes along the normal, not into the wall).
TEST(RadiationAngles, EmittedRaysFollowTheCosineLaw) {
  // A tilted unit normal (0.36 + 0.64 = 1), so that the frame is not simply the coordinate axes.
  const double n[3] = {0.0, 0.6, 0.8};
  for (bool twoD : {false, true}) {
    SCOPED_TRACE(twoD);
    const RadAngleTable t = setup_angle_table(rad_param_defaults(), 1, twoD);
    RadQuasiRandom r;
    double t1[3], t2[3], mean = 0.0, weight = 0.0;
    for (int32_t set = 0; set < 200; ++set) {
      // The number passed grows by a whole set of rays each time, so successive sets get different
      // numbers for their frames.
      emission_frame(n, set * t.rays, t1, t2);
      EXPECT_NEAR(t1[0] * n[0] + t1[1] * n[1] + t1[2] * n[2], 0.0, 1e-12);
      EXPECT_NEAR(std::hypot(t2[0], t2[1], t2[2]), 1.0, 1e-12);
      for (int32_t i = 0; i < t.n; ++i) {
        for (int32_t j = 0; j < (i == 0 ? 1 : t.m); ++j) {
          double d[3];
          emission_direction(draw_bin_angle(t, i, r.draw(), twoD), j, t.m, t1, t2, n, twoD, d);
          const double cosine = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
          // The small negative margin admits a ray that grazes the wall after rounding.
          EXPECT_GT(cosine, -1e-12);
          if (i == 0 && twoD) {
            EXPECT_GT(cosine, 0.9);
          }
          mean += t.energy[i] * cosine;
          weight += t.energy[i];
        }
      }
    }
    // Weighting directions by the cosine gives a mean cosine of (1/3) / (1/2) = 2/3 over the
    // hemisphere and (pi/2) / 2 = pi/4 over the half circle.
    EXPECT_NEAR(mean / weight, twoD ? std::numbers::pi / 4 : 2.0 / 3.0, 0.01);
  }
}

TEST(RadiationRows, SortedInsertFindRemove) {
  SRadRow row;
  // The second 1 finds the entry already there and adds to it, giving -2. The returned position is
  // used at once, because a later insertion can shift it.
  for (int32_t c : {5, 1, 9, 1}) row.values[row.find_or_insert(c)] -= 1.0;
  EXPECT_EQ(row.columns, (std::vector<int32_t>{1, 5, 9}));
  EXPECT_EQ(row.values, (std::vector<double>{-2.0, -1.0, -1.0}));
  EXPECT_EQ(row.find(4), -1);
  row.remove(5);
  // Removing a column that is not in the row changes nothing.
  row.remove(4);
  EXPECT_EQ(row.columns, (std::vector<int32_t>{1, 9}));
  EXPECT_EQ(row.values[row.find(9)], -1.0);
}

// Two facing plates that see only each other (symmetry sides): the view
// factor is 1 each way, stored negative in the receiving row.
struct TwoPlates {
  std::vector<RadClusterValues> clusters;
  std::vector<SRadRow> rows, solar;
  explicit TwoPlates(double eps) {
    for (double T : {400.0, 300.0}) {
      RadClusterValues c;
      c.area = 2.0;
      c.reflectivity = 1.0 - eps;
      // E is the power of the whole cluster, not a flux: at 400 K with eps = 1 and area 2 it is
      // about 2902.8.
      c.E = std::pow(T, 4) * c.area * eps * 5.66961e-8;
      clusters.push_back(c);
    }
    rows.resize(2);
    rows[0].values[rows[0].find_or_insert(1)] = -1.0;
    rows[1].values[rows[1].find_or_insert(0)] = -1.0;
  }
};

TEST(RadiationRadiosity, ParallelPlates) {
  const struct {
    double eps, q;
  } cases[] = {{1.0, 992.18}, {0.5, 330.73}, {0.2, 5.66961e-8 * 1.75e10 / (2.0 / 0.2 - 1.0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eps);
    const TwoPlates plates(c.eps);
    const RadSolveResult s = solve_radiosity(plates.clusters, 2, plates.rows, plates.solar, rad_param_defaults());
    EXPECT_FALSE(s.limitReached);
    // The flux is positive for the plate that loses heat, so the cooler plate shows the same
    // amount with a minus sign.
    EXPECT_NEAR(cluster_net_flux(plates.clusters[0], 0, plates.rows, plates.solar, s.J), c.q, 1e-3 * c.q);
    EXPECT_NEAR(cluster_net_flux(plates.clusters[1], 1, plates.rows, plates.solar, s.J), -c.q, 1e-3 * c.q);
  }
  // A black surface keeps its emission as radiosity.
  const TwoPlates black(1.0);
  // With no reflectivity nothing is added to the emission, so the comparison can be exact.
  const RadSolveResult s = solve_radiosity(black.clusters, 2, black.rows, black.solar, rad_param_defaults());
  EXPECT_EQ(s.J[0], black.clusters[0].E);
  // An opening (kind 1) has no net flux of its own.
  RadClusterValues opening = black.clusters[0];
  opening.kind = 1;
  EXPECT_EQ(cluster_net_flux(opening, 0, black.rows, black.solar, s.J), 0.0);
}

std::vector<SRadRow> sample_rows(int32_t count, int32_t perRow) {
  std::vector<SRadRow> rows(count);
  for (int32_t r = 0; r < count; ++r) {
    if (r % 3 == 0) continue;  // empty rows among the full ones
    // The step of 7 shares no factor with the counts used here, 300 and 4, so a row's columns stay
    // distinct and perRow entries really result.
    for (int32_t k = 0; k < perRow; ++k) rows[r].values[rows[r].find_or_insert((r + 7 * k) % count)] = -0.001 * (k + 1);
  }
  return rows;
}

TEST(RadiationStore, MatrixRoundTripOverChunks) {
  // 300 rows of 150 entries fill several chunks of 10000.
  for (int32_t perRow : {0, 3, 150}) {
    SCOPED_TRACE(perRow);
    const auto rows = sample_rows(300, perRow);
    const std::wstring path = write_text("m.tmp", "");
    ASSERT_TRUE(write_rad_matrix(path, rows));
    std::vector<SRadRow> back;
    ASSERT_TRUE(read_rad_matrix(path, 300, back));
    ASSERT_EQ(back.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(back[r].columns, rows[r].columns);
      // Exact equality: the values must come back bit for bit, not through a rounded form.
      EXPECT_EQ(back[r].values, rows[r].values);
    }
    EXPECT_FALSE(read_rad_matrix(path, 299, back));  // another scope's size
    // The vector still held the 300 rows of the read before; a refusal must empty it.
    EXPECT_TRUE(back.empty());
  }
}

TEST(RadiationStore, DamagedFilesAreRefused) {
  const std::wstring path = write_text("bad.tmp", "");
  std::vector<SRadRow> rows(3);
  // Column 2 is the last valid one for 3 rows and lies outside a scope of 2.
  rows[1].values[rows[1].find_or_insert(2)] = -1.0;
  ASSERT_TRUE(write_rad_matrix(path, rows));
  // The intact bytes are taken now, because the writes below replace the file with half of them
  // and then with plain text.
  const auto bytes = [&] {
    std::ifstream in(qv::to_utf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::vector<SRadRow> back;
  // A column outside the scope: the file is written for 3 rows, read for 2.
  EXPECT_FALSE(read_rad_matrix(path, 2, back));
  // Truncated or garbage data.
  std::ofstream(qv::to_utf8(path), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  EXPECT_FALSE(read_rad_matrix(path, 3, back));
  std::ofstream(qv::to_utf8(path), std::ios::binary) << "not a matrix";
  EXPECT_FALSE(read_rad_matrix(path, 3, back));
  EXPECT_FALSE(read_rad_matrix(L"/nonexistent/~rd.tmp", 3, back));
}

TEST(RadiationStore, FullStoreReusesTheOldestAndFilesGoWithIt) {
  const auto rows = sample_rows(4, 2);
  std::vector<std::string> paths;
  {
    RadMatrixStore store;
    // The stamps do not rise steadily: the 13th is 39 and the 14th is 42 % 41 = 1. The oldest set
    // by stamp is therefore not the first one stored, and the store must look for it.
    for (int32_t it = 1; it <= kRadStoreLimit; ++it) ASSERT_TRUE(store.store(rows, it * 3 % 41));
    ASSERT_EQ(store.files.size(), static_cast<size_t>(kRadStoreLimit));
    for (const auto& f : store.files) {
      const std::string p = qv::to_utf8(f->path);
      EXPECT_EQ(fs::path(p).parent_path(), fs::path(qv::private_temp_folder()));
      EXPECT_EQ(fs::path(p).filename().string().substr(0, 3), "~rd");
      // The paths are copied because the store's entries are gone by the time the files are
      // checked.
      paths.push_back(p);
    }
    // The store is full, so this set takes over an existing place and the number of files stays
    // the same.
    ASSERT_TRUE(store.store(rows, 1000));
    EXPECT_EQ(store.files.size(), static_cast<size_t>(kRadStoreLimit));
    int32_t smallest = 1000;
    for (const auto& f : store.files) smallest = std::min(smallest, f->iteration);
    EXPECT_EQ(smallest, 3);  // the set of stamp 1 was replaced
  }
  for (const auto& p : paths) EXPECT_FALSE(fs::exists(p)) << p;
}

// An unreadable set (here the first) neither keeps old values nor weighs in
// the average.
TEST(RadiationStore, AverageOverTheSetsRead) {
  const TwoPlates plates(0.5);
  RadMatrixStore store;
  ASSERT_TRUE(store.store(plates.rows, 1));
  ASSERT_TRUE(store.store(plates.rows, 2));
  std::ofstream(qv::to_utf8(store.files[0]->path), std::ios::binary) << "damaged";
  const RadAverage avg = average_stored_sets(store, plates.clusters, 2, plates.solar, rad_param_defaults());
  // The average divides by the sets read, not by the sets stored: counting the damaged one as
  // zeros would halve the flux to about 165.4.
  EXPECT_EQ(avg.read, 1);
  EXPECT_NEAR(avg.q[0], 330.73, 0.1);
  EXPECT_NEAR(avg.q[1], -330.73, 0.1);
  std::ofstream(qv::to_utf8(store.files[1]->path), std::ios::binary) << "damaged";
  const RadAverage none = average_stored_sets(store, plates.clusters, 2, plates.solar, rad_param_defaults());
  EXPECT_EQ(none.read, 0);
  // With no set read the fluxes are still there, as zeros.
  EXPECT_EQ(none.q[0], 0.0);
}

}  // namespace

namespace {

TEST(RadiationClusters, TemperatureAndEmissivityOfTheFaces) {
  bool reported = false;
  // Faces are weighted by area, the temperature through its fourth power: (300^4 + 3 * 400^4) / 4
  // gives about 381.7 K. The emissivity is (0.8 + 3 * 0.4) / 4 = 0.5.
  const RadClusterState s = cluster_state(0, {{1, 1.0, 300.0, 0.8}, {2, 3.0, 400.0, 0.4}}, reported);
  EXPECT_NEAR(s.T, std::pow((std::pow(300.0, 4) + 3 * std::pow(400.0, 4)) / 4, 0.25), 1e-9);
  EXPECT_NEAR(s.emissivity, 0.5, 1e-15);
  EXPECT_NEAR(s.reflectivity, 0.5, 1e-15);
  EXPECT_FALSE(reported);
  // A broken face temperature counts as 0 and is reported once as the first.
  const RadClusterState broken = cluster_state(6, {{1, 1.0, NAN, 1.0}, {2, 1.0, 300.0, 1.0}}, reported);
  EXPECT_TRUE(reported);
  // The broken face adds no emission but its area still counts, so the fourth power is halved:
  // about 252.3 K.
  EXPECT_NEAR(broken.T, 300.0 / std::pow(2.0, 0.25), 1e-9);
  EXPECT_EQ(broken.reflectivity, 0.0);
  // Without faces there is no area to divide by; the temperature must come out as 0.
  const RadClusterState empty = cluster_state(0, {}, reported);
  EXPECT_EQ(empty.T, 0.0);
  EXPECT_NEAR(cluster_emission(400.0, 2.0, 0.5), 256e8 * 5.66961e-8, 1e-6);
  // This inverts sigma T^4: a flux of 1000 corresponds to about 364.4 K.
  EXPECT_NEAR(solar_temperature(1000.0), std::pow(1000.0 / 5.66961e-8, 0.25), 1e-6);
}

TEST(RadiationClusters, RayRecords) {
  std::vector<RadClusterValues> clusters(4);
  clusters[1].kind = 2;  // absorber
  clusters[2].kind = 1;  // opening
  clusters[3].kind = 4;  // outer
  std::vector<SRadRow> rows(4);
  // A hit goes to the row of the cluster that receives it, in the column of the source, with a
  // minus sign.
  record_ray(rows, clusters, 0, 1, 0.25, 3);   // absorber hit from a wall: (1, 0)
  record_ray(rows, clusters, 1, 0, 0.25, 3);   // from an absorber: nothing
  record_ray(rows, clusters, 0, 2, 0.25, 3);   // opening hit: nothing
  // An escaped ray is stored the other way round: the row is the source's and the column is the
  // outer cluster.
  record_ray(rows, clusters, 0, -1, 0.5, 3);   // escaped: (0, outer)
  record_ray(rows, clusters, 0, 1, -1.0, 3);   // solar ray: nothing here
  EXPECT_EQ(rows[1].columns, (std::vector<int32_t>{0}));
  // Had the solar ray's negative weight been recorded too, this entry would be 0.75.
  EXPECT_EQ(rows[1].values[0], -0.25);
  EXPECT_EQ(rows[0].columns, (std::vector<int32_t>{3}));
  EXPECT_EQ(rows[0].values[0], -0.5);
  EXPECT_TRUE(rows[2].columns.empty());
  std::vector<SRadRow> noOuter(4);
  // An outer index of -1 means the scope has no outer cluster, and the escaped ray is dropped.
  record_ray(noOuter, clusters, 0, -1, 0.5, -1);
  EXPECT_TRUE(noOuter[0].columns.empty());
}

TEST(RadiationClusters, RefinementLevelsFollowTheBrightest) {
  const std::vector<double> keys = {100.0, 30.0, 20.0, 5.0, 1.0, 0.5};
  // With no refinement allowed, even the brightest cluster stays at level 0.
  EXPECT_EQ(refinement_levels(keys, 0), (std::vector<int32_t>(6, 0)));
  // R = 2: t0 = 25, t1 = max(6.25, key 2 places down = 20) = 20.
  EXPECT_EQ(refinement_levels(keys, 2), (std::vector<int32_t>{2, 2, 0, 0, 0, 0}));
  // R = 1: only t0.
  EXPECT_EQ(refinement_levels({100.0, 26.0, 24.0}, 1), (std::vector<int32_t>{1, 1, 0}));
  // Here the second threshold is max(6.25, 8) = 8. The key 10 passes it, while 7 stays at level 0
  // although it is above 6.25.
  EXPECT_EQ(refinement_levels({100.0, 10.0, 8.0, 7.0, 6.0, 5.0, 1.0, 0.1}, 2),
            (std::vector<int32_t>{2, 1, 0, 0, 0, 0, 0, 0}));  // t1 = key 8, not exceeded by itself
}

TEST(RadiationClusters, FaceHeatBalance) {
  RadClusterValues wall;
  wall.E = 800.0, wall.area = 2.0;
  // A face emits its share of the cluster's power by area: 800 * 0.5 / 2.
  EXPECT_EQ(rad_face_emitted_power(wall, 0.5), 200.0);
  // Absorbed power is the emitted 200 less the net loss, a flux of 100 over an area of 0.5.
  EXPECT_EQ(rad_face_absorbed_power(wall, 100.0, 0.5), 150.0);
  EXPECT_NEAR(rad_face_emission_coeff(wall, 0.5, 300.0, 0.5), 2.7e7 * 0.5 * 5.66961e-8 * 0.5, 1e-12);
  RadClusterValues opening = wall;
  opening.kind = 1;
  EXPECT_EQ(rad_face_emitted_power(opening, 0.5), 0.0);
  EXPECT_EQ(rad_face_absorbed_power(opening, 100.0, 0.5), 0.0);
}

}  // namespace

namespace {

TEST(RadiationResults, BlockOfFaceValues) {
  const std::string path = qv::to_utf8(write_text("r125.fld", ""));
  const std::vector<double> out = {1.5, -2.0, 0.25}, J = {400.0, 300.0, 10.0};
  {
    CFldFile f;
    ASSERT_TRUE(f.Open(path.c_str(), "wb"));
    const int16_t code = 4;
    // The format code goes in ahead of the block, since the reader below takes it first.
    ASSERT_TRUE(f.shrt_write(&code, 1));
    ASSERT_EQ(WriteRadBlock(&f, out, J), 1);
    EXPECT_EQ(WriteRadBlock(&f, out, {1.0}), 0);  // arrays of another length are not written
    f.Close();
  }
  CFldFile f;
  ASSERT_TRUE(f.Open(path.c_str(), "rb"));
  f.ReadFormatCode();
  int32_t size = 0;
  int64_t pos = 0;
  ASSERT_TRUE(f.OpenBlockAt(125, &size, &pos));
  // The version number lies 8 bytes past the position reported for the block.
  ASSERT_TRUE(f.seek(pos + 8));
  int32_t version = 0;
  ASSERT_EQ(f.int_read(&version, 1), 1);
  EXPECT_EQ(version, 6);
  // The packed values follow the version, so this second stream is opened once the version has
  // been read and is closed before the file.
  ASSERT_NE(stream_open_read2(f.file), nullptr);
  std::vector<double> back(6);
  EXPECT_EQ(dbl_read2(back.data(), 6), 6);
  stream_close2();
  // The two arrays lie one after the other, all of out and then all of J.
  EXPECT_EQ(back, (std::vector<double>{1.5, -2.0, 0.25, 400.0, 300.0, 10.0}));
  f.Close();
}

}  // namespace

namespace {

TEST(RadiationClusters, JoiningFaces) {
  const RadParams p = rad_param_defaults();  // 4 faces, cos 0.5, tolerance 0.05
  SRadCluster c;
  c.emissivity = 0.8, c.reflectivity = 0.2;
  const double up[3] = {0.0, 0.0, 1.0}, tilted[3] = {0.0, 0.6, 0.8}, side[3] = {0.0, 1.0, 0.0};
  join_cluster(c, 0, 1.0, up, -1);
  const std::vector<const double*> members = {up};
  // Both properties differ by 0.04, within the tolerance of 0.05, and the normals have a cosine of
  // 0.8, above 0.5. Each refusal below breaks one of these conditions.
  EXPECT_TRUE(cluster_accepts(c, members, 0, 0.84, 0.16, tilted, p));
  EXPECT_FALSE(cluster_accepts(c, members, 6, 0.8, 0.2, tilted, p));   // another kind
  EXPECT_FALSE(cluster_accepts(c, members, 0, 0.9, 0.2, tilted, p));   // emissivity apart
  EXPECT_FALSE(cluster_accepts(c, members, 0, 0.8, 0.26, tilted, p));  // reflectivity apart
  EXPECT_FALSE(cluster_accepts(c, members, 0, 0.8, 0.2, side, p));     // facing elsewhere
  join_cluster(c, 1, 3.0, tilted, -1);
  EXPECT_EQ(c.area, 4.0);
  EXPECT_EQ(c.members, (std::vector<int32_t>{0, 1}));
  // The cluster normal is the area-weighted sum 1 * (0, 0, 1) + 3 * (0, 0.6, 0.8), scaled back to
  // unit length.
  const double mean[3] = {0.0, 1.8, 3.4};
  const double length = std::hypot(mean[1], mean[2]);
  EXPECT_NEAR(c.normal[1], mean[1] / length, 1e-15);
  EXPECT_NEAR(c.normal[2], mean[2] / length, 1e-15);
  SRadCluster full = c;
  // Four members is the limit, so a face with matching properties is refused for the count alone.
  full.members = {0, 1, 2, 3};
  EXPECT_FALSE(cluster_accepts(full, {}, 0, 0.8, 0.2, up, p));
  // In two dimensions the flat axis drops out of the normal.
  SRadCluster flat;
  join_cluster(flat, 0, 1.0, tilted, 2);
  EXPECT_EQ(flat.normal[2], 0.0);
  // After the third component is dropped, the remaining 0.6 is scaled to unit length.
  EXPECT_EQ(flat.normal[1], 1.0);
}

TEST(RadiationClusters, FilterAndMerge) {
  const RadParams p = rad_param_defaults();
  const struct {
    double J, A, largest;
    int32_t entries;
    bool candidate;
  } cases[] = {{10.0, 1.0, 1.0, 5, false}, {4.0, 1.0, 1.0, 5, true},  {60.0, 1.0, 1.0, 5, true},
               {10.0, 1.0, 1.0, 2, true},  {10.0, 1.0, 101.0, 5, true}, {10.0, 1.0, 99.0, 5, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(filter_candidate(c.J, c.A, 100.0, 10.0, c.largest, c.entries, p), c.candidate) << c.J << " " << c.entries;
  }
  SRadRow a, b;
  a.values[a.find_or_insert(2)] = -0.4;
  b.values[b.find_or_insert(2)] = -0.2;
  b.values[b.find_or_insert(5)] = -0.4;
  // Each column is summed over both rows and split by area, 1 to 3. Column 2 holds -0.6, so a gets
  // -0.15 and b -0.45; column 5 appears in a as well, with -0.1 of the -0.4.
  merge_cluster_rows(a, 1.0, b, 3.0);
  EXPECT_EQ(a.columns, (std::vector<int32_t>{2, 5}));
  EXPECT_NEAR(a.values[0], -0.15, 1e-15);
  EXPECT_NEAR(b.values[0], -0.45, 1e-15);
  EXPECT_NEAR(b.values[1], -0.3, 1e-15);
}

}  // namespace

namespace {

TEST(RadiationEmission, SourceFaceByArea) {
  const std::vector<double> areas = {1.0, 2.0, 1.0};
  const struct {
    double u;
    int32_t face;
  } cases[] = {{0.0, 0}, {0.24, 0}, {0.25, 1}, {0.74, 1}, {0.75, 2}, {0.999, 2}, {1.5, 2}};
  for (const auto& c : cases) EXPECT_EQ(draw_source_face(areas, 4.0, c.u), c.face) << c.u;
  EXPECT_EQ(draw_source_face({3.0}, 3.0, 0.9), 0);
}

TEST(RadiationEmission, OuterAndSolarEntries) {
  std::vector<RadClusterValues> clusters(3);
  clusters[0].area = 2.0;
  clusters[1].area = 5.0;
  clusters[1].kind = 6;  // ambient
  clusters[2].kind = 4;  // outer
  std::vector<SRadRow> rows(3);
  record_ray(rows, clusters, 0, -1, 0.25, 2);
  // Finishing scales the outer entry by the source's area: -0.25 * 2 = -0.5. It has to follow the
  // last ray of the cluster.
  finish_cluster_rays(rows, clusters, 0, 2);
  EXPECT_EQ(rows[0].values[rows[0].find(2)], -0.5);
  // No ray was recorded for the ambient cluster; finishing alone gives it its whole area, -5,
  // against the outer cluster.
  finish_cluster_rays(rows, clusters, 1, 2);
  EXPECT_EQ(rows[1].values[rows[1].find(2)], -5.0);
  std::vector<SRadRow> none(3);
  finish_cluster_rays(none, clusters, 1, -1);
  EXPECT_TRUE(none[1].columns.empty());
  std::vector<SRadRow> solar(3);
  // The solar entry is already multiplied by the area when recorded: -0.5 * 2 = -1, in the row of
  // the cluster hit and the column of the sun.
  record_solar_hit(solar, clusters, 0, 2, 0.5);
  EXPECT_EQ(solar[0].values[solar[0].find(2)], -1.0);
}

}  // namespace
