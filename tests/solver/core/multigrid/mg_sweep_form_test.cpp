// The choice between the serial and the pipelined sweeps by their recent
// times.
#include "solver/core/multigrid/mg_sweep_form.h"

#include <gtest/gtest.h>

// Each form once, then the faster, the slower one probed now and then; a
// change of the thread count starts again; one thread is always serial.
TEST(SweepForm, TakesTheFasterFormAndProbesTheOther) {
  CSweepForm form;
  EXPECT_FALSE(form.Pipelined(1));
  form.Record(1000, 10);
  EXPECT_EQ(form.SerialRowNs(), 0.0);  // nothing kept for one thread

  EXPECT_FALSE(form.Pipelined(8));
  form.Record(2000, 100);  // serial 20 ns a row
  EXPECT_TRUE(form.Pipelined(8));
  form.Record(1000, 100);  // pipelined 10 ns a row
  int serial = 0;
  for (uint32_t call = 3; call <= 2 * CSweepForm::kProbeEvery; ++call) {
    const bool pipelined = form.Pipelined(8);
    form.Record(pipelined ? 1000 : 2000, 100);
    serial += pipelined ? 0 : 1;
    EXPECT_EQ(pipelined, call % CSweepForm::kProbeEvery != 0) << "call " << call;
  }
  EXPECT_EQ(serial, 2);
  EXPECT_DOUBLE_EQ(form.PipelinedRowNs(), 10.0);

  // The pipeline turns slow (a busy machine): the serial form takes over
  // once the smoothed time passes it.
  int calls = 0;
  while (form.Pipelined(8) && calls < 20) form.Record(8000, 100), ++calls;
  EXPECT_GT(calls, 0);
  EXPECT_LT(calls, 5);
  EXPECT_GT(form.PipelinedRowNs(), form.SerialRowNs());

  // Another thread count: each form is timed again.
  EXPECT_FALSE(form.Pipelined(4));
  EXPECT_EQ(form.SerialRowNs(), 0.0);
  EXPECT_EQ(form.PipelinedRowNs(), 0.0);
}
