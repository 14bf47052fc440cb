// The monitor data record: geometric data that the solver's host channel
// receives for display and monitoring (point and line buffers, further
// buffers and a list of sub-items). The channel fills a temporary record
// and assigns it into its table; the records then share the buffers, which
// are released when the last sharing record is destroyed.
#pragma once

#include <cstdint>

#include "common/geometry/c_arrays.h"

// A sub-item: three buffers with two counts, and one buffer of its own.
class CMonitorL2Item {
 public:
  virtual ~CMonitorL2Item();

  int32_t count1 = 0;
  int32_t count2 = 0;
  void* buffers[3] = {nullptr, nullptr, nullptr};
  void* own = nullptr;  // released by the destructor
};

class CMonitorL2Data {
 public:
  CMonitorL2Data();
  CMonitorL2Data(const CMonitorL2Data&) = delete;
  virtual ~CMonitorL2Data();
  // Shares other's buffers; a record without a counter gets one too, so
  // that both take part in the count.
  CMonitorL2Data& operator=(const CMonitorL2Data& other);
  void ReleaseData();

  int32_t header[5] = {};
  int32_t pointCount = 0;
  float* points = nullptr;  // three float32 per point, tag mem__c_monitorl2__s_X
  void* buffers2to4[3] = {nullptr, nullptr, nullptr};
  int32_t lineCount = 0;
  void* lines = nullptr;  // 24 bytes per line, tag mem__c_monitorl2__s_L
  int32_t bufferCount = 0;
  void* buffer5 = nullptr;
  void** bufferList = nullptr;  // bufferCount buffers
  void* buffer6 = nullptr;
  c_array<CMonitorL2Item*, 10> items;
  int32_t tail[3] = {};
  // Records sharing the buffers; mutable because a source record without a
  // counter receives the one its assignment creates.
  mutable int32_t* shareCount = nullptr;

 private:
  void DropShare();
};
