// The batch results processing objects as automation clients see them: a
// post document's batch (IBRPBatch, one per document, also the document's
// task list of IPostDoc slot 155) and its tasks (IBRPTask). Dual
// interfaces of the post type library; slot numbers are the DISPIDs.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {70987E82-0F89-488E-8CE5-14FF0611446A}
inline constexpr IID IID_IBRPTask = {0x70987E82, 0x0F89, 0x488E, {0x8C, 0xE5, 0x14, 0xFF, 0x06, 0x11, 0x44, 0x6A}};
// {2289125B-3C83-4848-B003-B5D76E084EE6}
inline constexpr IID IID_IBatchJobSet = {0x2289125B, 0x3C83, 0x4848, {0xB0, 0x03, 0xB5, 0xD7, 0x6E, 0x08, 0x4E, 0xE6}};
// {D00B26E2-D386-4A85-B422-C3743212C01E}
inline constexpr IID IID_IBRPBatch = {0xD00B26E2, 0xD386, 0x4A85, {0xB4, 0x22, 0xC3, 0x74, 0x32, 0x12, 0xC0, 0x1E}};

// What a task makes (stored as a 32-bit value).
enum BRPTaskKind : int32_t {
  brpReport = 0,            // a report document from a report template
  brpGoalsPlot = 1,         // the workbook of a goals plot
  brpXYPlot = 2,            // the workbook of an XY plot
  brpSurfaceParams = 3,     // the table of surface parameters
  brpVolumeParams = 4,      // the table of volume parameters
  brpPointParams = 5,       // the table of point parameters
  brpExportCutPlot = 6,     // a cut plot's export file
  brpExportProfile3D = 7,   // a 3D profile's export file
  brpExportSurfPlot = 8,    // a surface plot's export file
  brpExportIsosurface = 9,  // the view's isosurfaces' export file
  brpParticleStudy = 10,    // a particle study run
};

// What a run must prepare for its tasks (bit set).
enum BRPNeeds : int32_t {
  brpNeedGoalResults = 1,  // the goals of the results (loaded as goals when nothing else is needed)
  brpNeedFullResults = 2,  // the field results
  brpNeedSpreadsheet = 4,  // a spreadsheet connection
  brpNeedReport = 8,       // the report library's session
};

struct IBRPTask : IDispatch {
  virtual HRESULT get_Kind(LONG* kind) = 0;               // 7
  virtual HRESULT put_Kind(LONG kind) = 0;                // 8
  virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;  // 9: E_INVALIDARG for a null pointer
  virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;  // 10
  virtual HRESULT get_Name(BSTR* name) = 0;               // 11: a new copy; E_INVALIDARG for a null pointer
};

struct IBRPBatch : IDispatch {
  virtual HRESULT get_Count(LONG* count) = 0;  // 7: the number of tasks
  // 8: task `index` (1 to the count) as IBRPTask; E_INVALIDARG for a null
  // out pointer or an index outside the list.
  virtual HRESULT get_Item(LONG index, IBRPTask** task) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;  // 9
  virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;  // 10
  // 11: the document's project object as its project interface.
  virtual HRESULT get_Project(IUnknown** project) = 0;
  // 12: runs every enabled task; mode 0 and 2 show progress, a mode above
  // 0 makes the document quiet meanwhile. Always S_OK.
  virtual HRESULT Run(LONG mode) = 0;
  virtual HRESULT Clone(IBRPBatch** copy) = 0;  // 13: a new batch copied from this one
  // 14: brings the task list in step with the document's features.
  virtual HRESULT Update() = 0;
};

// The task lists of a project, group by group (IPostDoc slot 154), with a
// saved copy that can be put back.
struct IBatchJobSet : IDispatch {
  // 7: the project's task-list collection with a reference; S_FALSE when
  // there is none.
  virtual HRESULT Source(IUnknown** source) = 0;
  // 8: list m of group g for index 100 x g + m (both from 1), of the saved
  // copies while they exist; E_INVALIDARG outside the groups and lists.
  virtual HRESULT Item(LONG index, IBRPBatch** list) = 0;
  // 9: runs the enabled lists of the current configuration, then those of
  // the others, each made current first.
  virtual HRESULT RunAll() = 0;
  virtual HRESULT Save() = 0;               // 11: a copy of every list
  virtual HRESULT Restore(LONG apply) = 0;  // 12: the copies put back (apply) or dropped
  virtual HRESULT get_Option(VARIANT_BOOL* option) = 0;  // 13
  virtual HRESULT put_Option(VARIANT_BOOL option) = 0;   // 14
};

template <>
inline constexpr const IID& qv::InterfaceId<IBRPTask> = IID_IBRPTask;
template <>
inline constexpr const IID& qv::InterfaceId<IBatchJobSet> = IID_IBatchJobSet;
template <>
inline constexpr const IID& qv::InterfaceId<IBRPBatch> = IID_IBRPBatch;
