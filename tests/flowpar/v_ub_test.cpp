// Boundary states of the fluid-solid faces and the wall temperatures with
// their block 140.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/b_pgv.h"
#include "common/properties/v_gaspar_comp.h"
#include "flowpar/flow_fixture.h"

namespace {

using flowtest::FlowTest;

class VUb : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    make_faces(1, 0);
    list_faces();
    region(0).n_active = sd().first_species + sd().NC;
    for (int i = 0; i < sd().n_total; ++i) U()[i] = U()[i] != 0.0 ? U()[i] : 0.5 + i;
    U()[4] = 1.2;
    U()[sd().first_species] = 1.2;
    B_.assign(sd().n_total, 0.0);
    B_ptr_ = B_.data();
    FaceFlow.B = &B_ptr_;
    record_.assign(sd().n_total, -1.0);
  }
  void TearDown() override {
    unsetenv("QVTEST_UB");
    FlowTest::TearDown();
  }
  void compute(int8_t kind) {
    fw_WType[0] = kind;
    calc_Ub(face(0), record_.data());
  }
  std::vector<double> B_;
  double* B_ptr_ = nullptr;
  std::vector<double> record_;
};

// A region record laid out from the intake's counts alone, as the solver
// makes it: the derived values (temperature, specific heat, viscosity,
// Prandtl number and, for a gas whose pressure equation has a
// compressibility term, the sound speed) go to their own places and leave
// the primary values, the pressure first, as they were.
TEST_F(VUb, DerivedValuesOfALaidOutRegionLeaveThePrimaryValues) {
  for (int32_t LC : {0, 1}) {
    SCOPED_TRACE(LC);
    SUBDOMAIN laid_out{};
    laid_out.index = sd().index;
    laid_out.NC = 1;
    laid_out.n_base = 6;
    laid_out.turb_setting = 0.0;
    laid_out.species_setting = 1.0;
    laid_out.LC = LC;
    init_subdom_data(&laid_out, 0, 1);
    region(0) = laid_out;
    std::vector<double> state(static_cast<size_t>(sd().n_total), 0.0);
    state[0] = 101325.0;
    state[4] = 1.2;
    state[sd().slot_energy] = 1.2 * 1005.0 * 300.0;
    state[sd().first_species] = 1.2;
    const std::vector<double> primary(state.begin(), state.begin() + sd().n_active);
    calc_cv_secondary_params(state.data(), cell(0), nullptr, 0);
    for (int32_t i = 0; i < sd().n_active; ++i) EXPECT_EQ(state[i], primary[i]) << "slot " << i;
    for (int32_t slot : {sd().slot_T, sd().slot_Cp, sd().slot_visc, sd().slot_Pr}) {
      EXPECT_GE(slot, sd().n_active);
      EXPECT_TRUE(std::isfinite(state[slot]) && state[slot] > 0.0) << "slot " << slot;
    }
    if (LC == 0) {
      EXPECT_EQ(sd().slot_sound, 0) << "a liquid-like region stores no sound speed";
      continue;
    }
    EXPECT_GT(sd().slot_sound, sd().slot_Pr);
    EXPECT_LT(sd().slot_sound, sd().n_total);
    EXPECT_GT(state[sd().slot_sound], 250.0) << "air near room temperature";
    EXPECT_LT(state[sd().slot_sound], 450.0);
  }
}

// A real-air library stand-in: T = e / 800, p = rho R T, gamma 1.3.
int32_t stand_in_air_rhoe(double e, double rho, double* r) {
  r[0] = e / 800.0;
  r[1] = rho * 287.0 * r[0];
  r[2] = 900.0, r[3] = 1.3, r[4] = 1243.7, r[5] = 0.02897, r[6] = 8.1e-5, r[7] = 0.19;
  return 0;
}

// Hypersonic regions as the layout makes them, laminar and turbulent, with
// one or two species and with a further equation: the real-air values that
// the cell values write are read back, from the slots each reader uses,
// as the library gave them; the primary values and whatever follows the
// vector stay as they were.
TEST_F(VUb, RealAirValuesReadBackFromTheRegionsSlots) {
  struct Case {
    const char* name;
    double turbulence;
    int32_t model_mode;  // forces one or two species
    double further;
  };
  const Case cases[] = {
      {"laminar, one species", -1.0, 1, 0.0},
      {"laminar, two species", -1.0, 2, 0.0},
      {"laminar, a further equation", -1.0, 1, 1.0},
      {"turbulent, one species", 0.0, 1, 0.0},
      {"turbulent, two species", 0.0, 2, 0.0},
  };
  const SUBDOMAIN saved = region(0);
  const int32_t saved_species = nSpecies;
  RealAirMode = 1;
  PgvBinding.loaded = 1;
  PgvBinding.eq_rhoe = stand_in_air_rhoe;
  PgvReady = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SUBDOMAIN laid_out{};
    laid_out.index = saved.index;
    laid_out.n_base = 6;
    laid_out.turb_setting = c.turbulence;
    laid_out.further_setting = c.further;
    init_subdom_data(&laid_out, c.model_mode, 1);
    region(0) = laid_out;
    nSpecies = sd().NC;
    ASSERT_TRUE(has_real_air_slots(sd()));
    const double sentinel = -7.0;
    std::vector<double> state(static_cast<size_t>(sd().n_total) + 1, sentinel);
    for (int32_t i = 0; i < sd().n_active; ++i) state[i] = 0.0;
    state[4] = 2.0;
    state[sd().slot_energy] = 2.0 * 2.4e6;  // e = 2.4e6, T = 3000 K
    for (int32_t i = 0; i < sd().NC; ++i) state[sd().first_species + i] = 2.0 / sd().NC;
    const std::vector<double> primary(state.begin(), state.begin() + sd().n_active);
    calc_cv_secondary_params(state.data(), cell(0), nullptr, 0);

    double P, T, mu, Cp, Pr, M, gamma, sound;
    ASSERT_EQ(Eq_RoE(cell(0), state.data(), &P, &T, &mu, &Cp, &Pr, &M, &gamma, &sound), 1);
    const double* species = state.data() + sd().first_species;
    const double* air = real_air_block(state.data(), &sd());
    EXPECT_EQ(calc_T_comp(0.0, 0.0, species, air), T);
    EXPECT_EQ(T, 3000.0);
    EXPECT_EQ(calc_E_comp(P, 2.0, species, air), P / (gamma - 1.0));
    EXPECT_EQ(calc_P_comp(4.8e6, 2.0, species, air), 4.8e6 * (gamma - 1.0));
    EXPECT_EQ(state[sd().slot_T], T);
    EXPECT_EQ(state[sd().slot_visc], mu);
    EXPECT_EQ(state[sd().slot_Cp], Cp);
    EXPECT_EQ(state[sd().slot_Pr], Pr);
    EXPECT_EQ(state[real_air_slot(sd(), kRealAirGamma)], gamma);
    EXPECT_EQ(state[real_air_slot(sd(), kRealAirM)], M);
    for (int32_t i = 0; i < sd().n_active; ++i) EXPECT_EQ(state[i], primary[i]) << "slot " << i;
    EXPECT_EQ(state[sd().n_total], sentinel) << "written past the value vector";
  }
  region(0) = saved;
  nSpecies = saved_species;
  RealAirMode = 0;
  PgvBinding.loaded = 0;
  PgvBinding.eq_rhoe = nullptr;
  PgvReady = 0;
}

TEST_F(VUb, UnlistedKindsCopyTheCellState) {
  for (int8_t kind : {1, 2, 127}) {
    SCOPED_TRACE(kind);
    record_.assign(sd().n_total, -1.0);
    compute(kind);
    for (int i = 0; i < sd().n_total; ++i) EXPECT_EQ(record_[i], U()[i]);
  }
}

TEST_F(VUb, RealWallTakesTheWallVelocityAndTemperature) {
  FlowServices.wall_velocity = [](const FACE_W*, double out[3]) {
    out[0] = 1.0;
    out[1] = 2.0;
    out[2] = 3.0;
  };
  record(0)[BL_TW] = 330.0;
  compute(-1);
  EXPECT_DOUBLE_EQ(record_[1], 1.2);
  EXPECT_DOUBLE_EQ(record_[2], 2.4);
  EXPECT_DOUBLE_EQ(record_[3], 3.6);
  EXPECT_EQ(record_[sd().slot_T], 330.0);
  EXPECT_EQ(record_[4], U()[4]);
  record_.assign(sd().n_total, -1.0);
  compute(0);  // no imposed velocity: the cell's momentum stays
  for (int a = 1; a <= 3; ++a) EXPECT_EQ(record_[a], U()[a]);
}

TEST_F(VUb, PrescribedFlowByTheDirectionOfItsMomentum) {
  B_[0] = 7.0;
  B_[3] = 2.4;  // into the fluid along the normal +z
  B_[4] = 1.2;
  B_[sd().first_species] = 1.2;
  compute(3);
  EXPECT_EQ(record_[0], U()[0]);
  for (int i = 1; i < sd().n_active; ++i) EXPECT_EQ(record_[i], B_[i]) << i;
  B_[1] = 5.0;
  B_[3] = -2.4;  // leaving: the cell's momentum with the prescribed normal part
  set_velocity(1.0, 0.0, 3.0);
  compute(3);
  EXPECT_EQ(record_[1], U()[1]);
  EXPECT_DOUBLE_EQ(record_[3], -2.4);
  EXPECT_EQ(record_[4], U()[4]);
}

// Inflow through a total-pressure opening of a compressible liquid-form
// region: the static pressure is refined until it and the face's Mach
// number satisfy the isentropic relation with the prescribed total pressure.
TEST_F(VUb, TotalPressureOpeningRefinesTheStaticPressure) {
  region(0).compressibility = 1;
  FlowServices.face_condition = [](const FACE_W*, SFaceCondition* c) {
    c->kind = 200;
    c->has_record = 1;
    return 1;
  };
  const double cp = FSubst[0].c0;
  B_[0] = 1.2e5;
  B_[4] = 1.2;
  B_[k() - 1] = 1.2 * cp * 300.0;  // rho H of 300 K
  B_[sd().first_species] = 1.2;
  set_velocity(0.0, 0.0, 100.0);  // entering along the normal
  compute(4);
  const double P = record_[0];
  const double M = 100.0 / std::sqrt(1.4 * P / 1.2);
  EXPECT_NEAR(P * std::pow(1.0 + 0.2 * M * M, 3.5) / B_[0], 1.0, 1e-7);
  EXPECT_NEAR(record_[sd().slot_T], 300.0 - 0.5 * 100.0 * 100.0 / cp, 1e-6);  // static from total enthalpy
  EXPECT_DOUBLE_EQ(record_[3], 1.2 * 100.0);
}

TEST_F(VUb, SupersonicOutflowThroughAPressureOpeningCopiesTheCell) {
  region(0).LC = 1;
  U()[sd().slot_sound] = 100.0;
  set_velocity(0.0, 0.0, -200.0);  // leaving through the face (normal +z into the fluid)
  B_[0] = 5.0e4;
  B_[4] = 2.0;
  compute(4);
  for (int i = 0; i < sd().n_active; ++i) EXPECT_EQ(record_[i], U()[i]);
}

// A prescribed state without density cannot be imposed: the face keeps the
// cell's state instead of dividing by zero.
TEST_F(VUb, PrescribedStateWithoutDensityIsNotImposed) {
  B_[1] = 1.0;
  B_[4] = 0.0;
  for (int8_t kind : {3, 4, 5, 11, 30}) {
    SCOPED_TRACE(kind);
    compute(kind);
    for (int i = 0; i < sd().n_total; ++i) EXPECT_EQ(record_[i], U()[i]);
  }
}

TEST_F(VUb, SwitchedOffByTheEnvironment) {
  setenv("QVTEST_UB", "1", 1);
  calc_Ub_all();
  EXPECT_EQ(Ub, nullptr);
  unsetenv("QVTEST_UB");
  fw_WType[0] = 5;  // an unlisted-like path is not needed: kind 5 without a fan record
  calc_Ub_all();
  ASSERT_NE(Ub, nullptr);
  double* first = Ub[0];
  ASSERT_NE(first, nullptr);
  calc_Ub_all();
  EXPECT_EQ(Ub[0], first);  // records are allocated once
  EXPECT_EQ(get_cv_Ub(0), first);
  EXPECT_EQ(get_cv_Ub(7), nullptr);
}

TEST_F(VUb, StaleWallDataGiveTheDefaultTemperature) {
  double T = 0.0;
  EXPECT_FALSE(UbData.GetWallT(face(0), 0, &T));
  EXPECT_EQ(T, UB_DEFAULT_WALL_T);
}

TEST_F(VUb, FirstStepTakesTheWallCondition) {
  fw_WType[0] = -1;
  FlowServices.face_bc_value = [](const FACE_W*, int32_t* kind) {
    *kind = 0;
    return 310.0;
  };
  FlowServices.face_thermal_resistance = [](const FACE_W*) { return 0.0; };
  FlowServices.volume_source_value = [](const CV*, double*) { return 0; };
  ASSERT_TRUE(UbData.Update());
  EXPECT_EQ(UbData.nf, 1);
  EXPECT_EQ(UbData.ns, 0);
  EXPECT_EQ(UbData.arr_s, nullptr);
  double T = 0.0;
  EXPECT_TRUE(UbData.GetWallT(face(0), 1, &T));
  EXPECT_EQ(T, 310.0);
}

std::vector<unsigned char> read_all(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  int c;
  while (f != nullptr && (c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  if (f != nullptr) std::fclose(f);
  return bytes;
}

template <class T>
T at(const std::vector<unsigned char>& b, size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof(T));
  return v;
}

TEST_F(VUb, Block140Layout) {
  const std::string path = (std::filesystem::temp_directory_path() / "ub140_test.fld").string();
  CFldFile file;
  ASSERT_EQ(file.Open(path.c_str(), "wb"), 1);
  EXPECT_TRUE(UbData.Write(&file));  // stale: nothing written
  EXPECT_EQ(file.tell(), 0);
  UbData.stale = 0;
  UbData.nf = 1;
  UbData.ns = 1;
  ASSERT_EQ(m_alloc_array_8(2u, &UbData.arr_f, mem__v_ub__arr_f), 1);
  UbData.arr_f[0] = 301.5;
  UbData.arr_f[1] = 302.5;
  EXPECT_TRUE(UbData.Write(&file));
  file.Close();
  const auto b = read_all(path);
  std::remove(path.c_str());
  ASSERT_EQ(b.size(), 8u + 4 * 4 + 2 * 8 + 4);
  EXPECT_EQ(at<int32_t>(b, 0), 140);
  EXPECT_EQ(at<int32_t>(b, 4), static_cast<int32_t>(b.size() - 8));
  EXPECT_EQ(at<int32_t>(b, 8), 2);   // version
  EXPECT_EQ(at<int32_t>(b, 12), 1);  // nf
  EXPECT_EQ(at<int32_t>(b, 16), 1);  // ns
  EXPECT_EQ(at<int32_t>(b, 20), 2);  // arr_f count
  EXPECT_EQ(at<double>(b, 24), 301.5);
  EXPECT_EQ(at<double>(b, 32), 302.5);
  EXPECT_EQ(at<int32_t>(b, 40), 0);  // no arr_s
}

}  // namespace
