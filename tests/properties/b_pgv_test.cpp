// Binding of the real-air libraries and the stand-in libraries themselves.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win/binfolder.h"
#include "properties/prop_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace proptest;

const std::string kBin = QV_TEST_BIN_DIR;
const std::string kDataRoot = kBin + "/../realair";

class BPgv : public PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    // Copied into a string at once, since a later change of the environment may invalidate the
    // pointer from getenv. Empty stands for a variable that was not set, and TearDown then unsets
    // it.
    const char* old = std::getenv("TEVLOR_BIN_DIR");
    old_bin_ = old ? old : "";
    // Both folders are made absolute; a relative data folder would be refused by Init_PGV.
    qv::set_bin_folder(fs::weakly_canonical(kBin).string());
    setenv("KW3D", fs::weakly_canonical(kDataRoot).string().c_str(), 1);
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/qv_pgv_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmp_ = tmpl;
  }
  void TearDown() override {
    // Removed whatever the test did with it, so no test inherits another's data folder.
    unsetenv("KW3D");
    if (old_bin_.empty()) unsetenv("TEVLOR_BIN_DIR");
    else setenv("TEVLOR_BIN_DIR", old_bin_.c_str(), 1);
    fs::remove_all(tmp_);
    PropTest::TearDown();
  }
  std::string old_bin_;
  std::string tmp_;
};

TEST_F(BPgv, SutherlandViscosityOfAir) {
  EXPECT_NEAR(pgv_sutherland(273.0), 1.72e-5, 0.005e-5);
  // Air at 300 K: 1.846e-5 Pa s (Incropera, Table A.4).
  EXPECT_NEAR(pgv_sutherland(300.0), 1.846e-5, 0.01 * 1.846e-5);
}

TEST_F(BPgv, DecoratedNamesAreExportedExactly) {
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are found only through
  // this handle.
  void* h = dlopen((kBin + "/libgastabdb.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  for (const char* name : {"_NDHIM@4", "_ROE_FUN@24", "_EQ_EV@44", "_EQ_PT@44", "_VISC@12"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(dlsym(h, name), nullptr);
  }
  // The suffix is part of the exported name, and a lookup without it must fail. In 32-bit stdcall
  // naming it counts the argument bytes: three 4-byte pointers make @12.
  EXPECT_EQ(dlsym(h, "_NDHIM"), nullptr);
  auto visc = reinterpret_cast<int32_t (*)(double*, double*, double*)>(dlsym(h, "_VISC@12"));
  auto ndhim = reinterpret_cast<void (*)(int32_t*)>(dlsym(h, "_NDHIM@4"));
  // Preset to a value other than 0, so that the 0 expected below proves the call wrote it.
  int32_t status = -1;
  ndhim(&status);
  EXPECT_EQ(status, 0);
  double T = 273.15, comp[13] = {}, mu = 0.0;
  EXPECT_EQ(visc(&T, comp, &mu), 1);
  EXPECT_NEAR(mu, 1.716e-5, 1e-9);
  dlclose(h);
  void* r = dlopen((kBin + "/librealgasdb.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(r, nullptr) << dlerror();
  for (const char* name : {"_eq_rhoe", "_eq_rhop", "_eq_prest"}) EXPECT_NE(dlsym(r, name), nullptr) << name;
  dlclose(r);
}

TEST_F(BPgv, EquilibriumAirStates) {
  RealAirMode = 1;
  unsetenv("KW3D");  // not needed by realgasdb
  ASSERT_EQ(Init_PGV(), 0);
  EXPECT_EQ(PgvReady, 1);
  nSpecies = 1;
  // Room for nSpecies + 7 values: the six properties start at index nSpecies + 1. With one species
  // mu is at 2, T at 3, Cp at 4 and gamma at 6.
  double species[8] = {1.0};
  double rho, c, e;
  ASSERT_EQ(Eq_PT(101325.0, 300.0, &rho, &c, species, &e), 1);
  // The ideal gas law, p * M / (R * T), about 1.18 kg/m3.
  EXPECT_NEAR(rho, 101325.0 * 0.028966 / (R_GAS * 300.0), 1e-9);
  EXPECT_NEAR(c, 347.2, 1.0);         // speed of sound in air at 300 K
  // The block after the species: mu, T, Cp, Pr, gamma, M.
  EXPECT_NEAR(species[2], 1.846e-5, 0.01e-5);
  EXPECT_EQ(species[3], 300.0);
  EXPECT_NEAR(species[4], 1006.0, 5.0);  // Cp of air at 300 K
  EXPECT_NEAR(species[6], 1.4, 0.001);
  double T, e2;
  // The way back from pressure and density must return the temperature and the energy that the
  // first call started from and gave.
  ASSERT_EQ(Eq_Prho(101325.0, rho, &T, &c, species, &e2), 1);
  EXPECT_NEAR(T, 300.0, 1e-9);
  EXPECT_NEAR(e2, e, 1e-6);
  // A negative pressure is answered with 0, not with a state.
  EXPECT_EQ(Eq_PT(-1.0, 300.0, &rho, &c, species, &e), 0);
}

TEST_F(BPgv, TabulatedAirReadsItsDataFolder) {
  RealAirMode = 2;
  ASSERT_EQ(Init_PGV(), 0);
  nSpecies = 2;
  // With two species the property block moves up by one: mu is at index 3 and Pr at 6.
  double species[9] = {0.0, 0.0};
  double rho, c, e;
  ASSERT_EQ(Eq_PT(101325.0, 300.0, &rho, &c, species, &e), 1);
  EXPECT_NEAR(rho, 101325.0 * 0.028966 / (R_GAS * 300.0), 1e-9);
  EXPECT_NEAR(species[3], pgv_sutherland(300.0), 1e-15);
  EXPECT_EQ(species[6], 0.71);
  // Temperature back from the specific enthalpy, starting at the lower bound.
  double rhoE, r2, mu, Cp, Pr, M, g, c2;
  ASSERT_EQ(Eq_PT_full(nullptr, 101325.0, 800.0, species, &rhoE, &r2, &mu, &Cp, &Pr, &M, &g, &c2), 1);
  // rhoE is energy per volume; adding the pressure gives the enthalpy per volume, and dividing by
  // the density gives it per mass.
  const double h = (rhoE + 101325.0) / r2;
  double Tout = 0.0;
  EXPECT_EQ(calc_T_from_h_realair(nullptr, species, 101325.0, h, 0.0, &Tout), 1);
  EXPECT_NEAR(Tout, 800.0, 0.2);
}

TEST_F(BPgv, MissingDataFilesAreAnErrorNotAnExit) {
  RealAirMode = 2;
  setenv("KW3D", tmp_.c_str(), 1);  // no data files there
  // Static so that the lambda can set it without a capture and still convert to a plain function
  // pointer. It keeps its value between runs, hence the assignment that follows.
  static int32_t ended = 0;
  ended = 0;
  pgv_set_end_program([](int32_t abnormal) { ended = abnormal; });
  EXPECT_EQ(Init_PGV(), 7);
  EXPECT_EQ(ended, 1);
  EXPECT_NE(log().find("NDHIM cannot access Bufferm\n"), std::string::npos);
  // After a failed start the state functions must answer 0 and log, not call through the binding.
  EXPECT_EQ(PgvReady, 0);
  double species[9] = {}, rho, c, e;
  EXPECT_EQ(Eq_PT(101325.0, 300.0, &rho, &c, species, &e), 0);
  EXPECT_NE(log().find("Lbrary realgasdb.dll is not loaded (Eq_PT())\n"), std::string::npos);
}

TEST_F(BPgv, RelativeDataFolderIsRefused) {
  RealAirMode = 2;
  // A relative KW3D would resolve against the current folder.
  setenv("KW3D", "realair", 1);
  // The result and message are the same as for a folder without data files, although the variable
  // is set.
  EXPECT_EQ(Init_PGV(), 7);
  EXPECT_NE(log().find("NDHIM cannot access Bufferm\n"), std::string::npos);
}

TEST_F(BPgv, MissingLibraryIsAnErrorNotAnExit) {
  RealAirMode = 1;
  // The temporary folder is empty, so the library is not found and the result is 1. The later call
  // must then fail by itself without ending the program.
  qv::set_bin_folder(tmp_);
  EXPECT_EQ(Init_PGV(), 1);
  EXPECT_NE(log().find("Couldn't find dll (Init_PGV())\n"), std::string::npos);
  CV cv{};
  SUBDOMAIN sd{};
  double U[16] = {};
  U[4] = 1.0;
  cv.subdomain = &sd;
  cv.U = U;
  double P, T, mu, Cp, Pr, M, g, c;
  EXPECT_EQ(Eq_RoE(&cv, nullptr, &P, &T, &mu, &Cp, &Pr, &M, &g, &c), 0);
  EXPECT_NE(log().find("Lbrary realgasdb.dll is not loaded (Eq_RoE())\n"), std::string::npos);
}

TEST_F(BPgv, MissingFunctionIsAnErrorNotAnExit) {
  RealAirMode = 1;
  // A library of that name without the expected exports.
  fs::copy_file(kBin + "/libgastabdb.so", tmp_ + "/librealgasdb.so");
  // The folder now holds a file of the right name, so loading succeeds and the lookup of the
  // functions fails: result 2, not 1.
  qv::set_bin_folder(tmp_);
  EXPECT_EQ(Init_PGV(), 2);
  EXPECT_NE(log().find("Couldn't obtain database access functions (Init_PGV())\n"), std::string::npos);
  // The binding must not stay marked as loaded when only part of the work succeeded.
  EXPECT_EQ(PgvBinding.loaded, 0);
}

}  // namespace
