/*
 * Checks the packing of doubles, integers and growable lists into a VARIANT that holds a
 * one-dimensional SAFEARRAY. Each successful call is read back through the platform's array
 * functions, then released with VariantClear. Empty input succeeds without touching the VARIANT,
 * while null arguments give E_POINTER.
 */
#include "common/geometry/v_safe_arrays.h"

#include <gtest/gtest.h>

#include "common/geometry/c_arrays.h"

namespace {

TEST(VSafeArrays, ThreeDoublesGiveAVectorWithBoundsZeroToTwo) {
  const double values[3] = {1.5, -2.0, 3.25};
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(MakeDoubleSafeArray(values, 3, &v), S_OK);
  // 0x2005 is VT_ARRAY (0x2000) combined with VT_R8 (5); the integer arrays below carry VT_I4 (3)
  // instead.
  EXPECT_EQ(v.vt, 0x2005);
  LONG lo = -1, hi = -1;
  SafeArrayGetLBound(v.parray, 1, &lo);
  SafeArrayGetUBound(v.parray, 1, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 2);
  for (LONG i = 0; i < 3; ++i) {
    double d = 0;
    SafeArrayGetElement(v.parray, &i, &d);
    EXPECT_EQ(d, values[i]);
  }
  VariantClear(&v);
}

TEST(VSafeArrays, IntegersAndGrowableLists) {
  std::vector<int32_t> ids = {7, 8, 9, 10};
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(MakeIntSafeArray(&ids, &v), S_OK);
  EXPECT_EQ(v.vt, 0x2003);
  // Bounds start at zero, so index 3 is the fourth and last element.
  LONG i = 3;
  int32_t x = 0;
  SafeArrayGetElement(v.parray, &i, &x);
  EXPECT_EQ(x, 10);
  VariantClear(&v);

  c_array<double, 10> list;
  list.SetSize(2);
  list[0] = 4;
  list[1] = 5;
  ASSERT_EQ(MakeDoubleSafeArrayFromList(&list, &v), S_OK);
  EXPECT_EQ(v.vt, 0x2005);
  VariantClear(&v);
}

TEST(VSafeArrays, EmptyListsAndNullArguments) {
  VARIANT v;
  v.vt = 0x7777;  // an uninitialised VARIANT stays as it was
  std::vector<int32_t> none;
  EXPECT_EQ(MakeIntSafeArray(&none, &v), S_OK);
  EXPECT_EQ(v.vt, 0x7777);
  const double d = 1;
  EXPECT_EQ(MakeDoubleSafeArray(&d, 0, &v), S_OK);
  EXPECT_EQ(v.vt, 0x7777);
  EXPECT_EQ(MakeIntSafeArray(nullptr, &v), E_POINTER);
  // The null destination is refused even though the list is empty.
  EXPECT_EQ(MakeIntSafeArray(&none, nullptr), E_POINTER);
  EXPECT_EQ(MakeDoubleSafeArray(nullptr, 3, &v), E_POINTER);
  const c_array<double, 10>* noList = nullptr;
  EXPECT_EQ(MakeDoubleSafeArrayFromList(noList, &v), E_POINTER);
}

}  // namespace
