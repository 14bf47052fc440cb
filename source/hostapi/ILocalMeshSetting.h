// One local mesh setting of the model, an item of the collection of project
// slot 148. IID {19FD6969-1FD2-4D70-961A-5A52FE00B021}. The fields repeat the
// global mesh settings of the project (slots 121 to 141, 247, 249, 343 to
// 357) for a region. Booleans are 16-bit, nonzero for true. S_OK on success.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {19FD6969-1FD2-4D70-961A-5A52FE00B021}
inline constexpr IID IID_ILocalMeshSetting = {0x19FD6969, 0x1FD2, 0x4D70,
                                              {0x96, 0x1A, 0x5A, 0x52, 0xFE, 0x00, 0xB0, 0x21}};

struct IQVCollection;

struct ILocalMeshSetting : IUnknown {
  virtual HRESULT GetCaptureLevel(int32_t* level) = 0;                 // slot 32
  virtual HRESULT GetTriangulationLevel(int32_t* level) = 0;           // slot 34
  virtual HRESULT GetTriangulationCriterion(double* criterion) = 0;    // slot 36
  virtual HRESULT GetRefineAllCells(int16_t* on) = 0;                  // slot 38
  virtual HRESULT GetAllCellsLevel(int32_t* level) = 0;                // slot 40
  virtual HRESULT GetRefineFluidCells(int16_t* on) = 0;                // slot 42
  virtual HRESULT GetFluidCellsLevel(int32_t* level) = 0;              // slot 44
  virtual HRESULT GetRefinePartialCells(int16_t* on) = 0;              // slot 46
  virtual HRESULT GetPartialCellsLevel(int32_t* level) = 0;            // slot 48
  virtual HRESULT GetRefineSolidCells(int16_t* on) = 0;                // slot 50
  virtual HRESULT GetSolidCellsLevel(int32_t* level) = 0;              // slot 52
  virtual HRESULT GetChannelRefinement(int16_t* on) = 0;               // slot 54
  virtual HRESULT GetChannelCellsPerChannel(int32_t* cells) = 0;       // slot 56
  virtual HRESULT GetChannelLevel(int32_t* level) = 0;                 // slot 58
  virtual HRESULT GetChannelMinHeightOn(int16_t* on) = 0;              // slot 60
  virtual HRESULT GetChannelMinHeight(double* height) = 0;             // slot 62
  virtual HRESULT GetChannelMaxHeightOn(int16_t* on) = 0;              // slot 64
  virtual HRESULT GetChannelMaxHeight(double* height) = 0;             // slot 66
  // slot 68: the components whose volume the setting covers (IHostBody items)
  virtual HRESULT GetVolumeComponents(IQVCollection** components) = 0;
  // slot 69: the components whose surface the setting covers (IHostBody items)
  virtual HRESULT GetSurfaceComponents(IQVCollection** components) = 0;
  // slot 70: the faces the setting covers (IModelFace items)
  virtual HRESULT GetFaces(IQVCollection** faces) = 0;
  // slot 71: the points that bound the region, three coordinates each
  virtual HRESULT GetPoints(std::vector<double>* coordinates) = 0;
  virtual HRESULT GetToleranceRefLevel(int32_t* level) = 0;            // slot 72
  virtual HRESULT GetToleranceCriterion(double* criterion) = 0;        // slot 74
  virtual HRESULT GetAutomatic(int16_t* on) = 0;                       // slot 80
  virtual HRESULT GetAutoRefinementLevel(int32_t* level) = 0;          // slot 82
  virtual HRESULT GetAutoGapSize(double* size) = 0;                    // slot 84
  virtual HRESULT GetAutoWallThickness(double* thickness) = 0;         // slot 88
  virtual HRESULT GetAutoAdvancedChannelRefinement(int16_t* on) = 0;   // slot 100
};

template <>
inline constexpr const IID& qv::InterfaceId<ILocalMeshSetting> = IID_ILocalMeshSetting;
