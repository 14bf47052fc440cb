// CBRPTask: one task of a post document's batch: what batch results
// processing makes for a report template or for one feature of the
// document, whether it is enabled, and how it is run (the executors in
// CBRPTaskExecute.cpp). An automation object answering IBRPTask; the
// batch (CBRPBatch) owns its tasks.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/archive.h"
#include "post/plots/post_automation.h"
#include "postapi/IBRPBatch.h"

class CDoc;
class CBRPLog;

class CBRPTask : public CPostDispatch<IBRPTask>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IBRPTask, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  // A new, empty and disabled task (one reference); null when memory runs
  // out.
  static CBRPTask* Create();

  ~CBRPTask() override = default;

  // --- IBRPTask ---
  HRESULT get_Kind(LONG* kind) override;
  HRESULT put_Kind(LONG kind) override;
  HRESULT get_Enabled(VARIANT_BOOL* enabled) override;
  HRESULT put_Enabled(VARIANT_BOOL enabled) override;
  HRESULT get_Name(BSTR* name) override;

  // A new task with this one's enabled flag, document, name, kind and key
  // (the sequence number is filled by the next sort); null when memory
  // runs out.
  CBRPTask* Clone() const;
  // Copies enabled flag, document, name, kind and key.
  CBRPTask& operator=(const CBRPTask& other);
  // Enabled flags, documents and kinds equal, names equal exactly, keys
  // equal without regard to case.
  bool operator==(const CBRPTask& other) const;

  // Stored form: enabled, kind (32-bit each), name, key (strings).
  void Serialize(CArchive& ar);
  // What the task needs of a run: 0 while disabled.
  int32_t GetNeeds() const;

  // Runs the task (nothing for a disabled one) and writes its log entry;
  // the executor's flag. Errors raised by the document's operations pass
  // through to the run, which catches them per task.
  bool Execute(CBRPLog& log);
  bool ExecuteReport(CBRPLog& log);
  bool ExecuteGoalsPlot(CBRPLog& log);
  bool ExecuteXYPlot(CBRPLog& log);
  bool ExecuteParamsPlot(CBRPLog& log);
  bool ExecutePointParams(CBRPLog& log);
  bool ExecuteExport(CBRPLog& log);
  bool ExecuteParticleStudy(CBRPLog& log);

  // Fields (the reference count comes first, from CPostCounted).
  int32_t kind = brpReport;
  int32_t enabled = 0;   // new tasks start disabled
  std::wstring key;      // the feature's key in its kind's map; empty for a report
  std::wstring name;     // the feature's name, or the report template's file name
  int32_t sequence = -1;  // the feature's order within its kind; filled by sorting
  CDoc* document = nullptr;

 protected:
  CBRPTask() = default;
  CBRPTask(const CBRPTask&) = delete;
};

// The report templates of a new batch, in their order.
inline constexpr const wchar_t* kBRPReportFull = L"id_fullreport.dot";
inline constexpr const wchar_t* kBRPReportInputData = L"id_inputdata.dot";
inline constexpr const wchar_t* kBRPReportResults = L"id_results.dot";
