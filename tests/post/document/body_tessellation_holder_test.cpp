// The body tessellation holder: records handed out by copy, none as S_FALSE.
#include <gtest/gtest.h>

#include "common/runtime/m_alloc.h"
#include "post/document/CBodyTessellation.h"

namespace {

using qv::ComPtr;

TEST(BodyTessellationHolder, RecordsAreCopiedOutAndNoneAnswersSFalse) {
  ComPtr<IBodyTessellation> holder = ComPtr<IBodyTessellation>::attach(CBodyTessellationObject::Create());
  SVertexRecord out[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
  LONG count = -1;
  EXPECT_EQ(holder->GetPoints(&count, out), S_FALSE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(out[0].x, 7.0f);  // nothing written

  auto* records = static_cast<SVertexRecord*>(m_malloc(3 * sizeof(SVertexRecord), 0));
  ASSERT_NE(records, nullptr);
  for (int i = 0; i < 3; ++i) records[i] = {float(i), float(2 * i), float(3 * i)};
  static_cast<CBodyTessellationObject*>(holder.get())->Set(3, records, m_malloc(16, 0));
  EXPECT_EQ(holder->GetPoints(&count, out), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out[2].z, 6.0f);
  out[2].z = 99.0f;  // a copy: the holder keeps its own
  SVertexRecord again[3];
  EXPECT_EQ(holder->GetPoints(&count, again), S_OK);
  EXPECT_EQ(again[2].z, 6.0f);

  EXPECT_EQ(holder->GetPoints(nullptr, out), E_POINTER);
  EXPECT_EQ(holder->GetPoints(&count, nullptr), E_POINTER);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(holder->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.out())), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(holder.get()));
}

}  // namespace
