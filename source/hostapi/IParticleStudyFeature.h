// The post-processor's particle-study feature as the results library reads
// it when it runs a study, with the objects the feature hands out: the
// injections, their particles, the wall conditions and the face groups
// that assign them, and the key lists the post-processor passes to a study.
// Each method is commented with its slot number (the seven of the
// dispatch interface counted); no code depends on a vtable position.
// Booleans are 16-bit, nonzero for true. Strings handed out are the
// caller's to free; an object handed out carries one reference.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// {34F404D9-17F4-4B62-86A3-C75AA24B4A38}
inline constexpr IID IID_IParticleStudyFeature = {0x34F404D9, 0x17F4, 0x4B62,
                                                  {0x86, 0xA3, 0xC7, 0x5A, 0xA2, 0x4B, 0x4A, 0x38}};
// {0741B32F-C680-4587-B687-0BB73F36519F}
inline constexpr IID IID_IParticleInjection = {0x0741B32F, 0xC680, 0x4587,
                                               {0xB6, 0x87, 0x0B, 0xB7, 0x3F, 0x36, 0x51, 0x9F}};
// {407508E4-9777-4510-B233-E71AD21387F1}
inline constexpr IID IID_IParticleWallCondition = {0x407508E4, 0x9777, 0x4510,
                                                   {0xB2, 0x33, 0xE7, 0x1A, 0xD2, 0x13, 0x87, 0xF1}};
// {C151F071-18CE-425A-AFF3-AC49FCAF9601}
inline constexpr IID IID_IParticleFaceGroup = {0xC151F071, 0x18CE, 0x425A,
                                               {0xAF, 0xF3, 0xAC, 0x49, 0xFC, 0xAF, 0x96, 0x01}};
// {F7012BF2-1D7C-4D87-BC1D-5E4A1BC5B6A4}
inline constexpr IID IID_IStringList = {0xF7012BF2, 0x1D7C, 0x4D87,
                                        {0xBC, 0x1D, 0x5E, 0x4A, 0x1B, 0xC5, 0xB6, 0xA4}};
// The particle object has no interface id of its own in the feature's
// contract; the stand-in host gives it this one.
// {9B3E2C41-6D7A-4F0E-8C25-1A4B7E9D3F60}
inline constexpr IID IID_IParticleStart = {0x9B3E2C41, 0x6D7A, 0x4F0E,
                                           {0x8C, 0x25, 0x1A, 0x4B, 0x7E, 0x9D, 0x3F, 0x60}};
// The injection list.
// {5C8A1F27-3B94-4E6D-A0F1-7D2E9B4C6A83}
inline constexpr IID IID_IParticleInjectionList = {0x5C8A1F27, 0x3B94, 0x4E6D,
                                                   {0xA0, 0xF1, 0x7D, 0x2E, 0x9B, 0x4C, 0x6A, 0x83}};

// Property numbers the run reads through slot 109 of the feature, slot 43
// of an injection and slot 41 of a wall condition.
enum : int32_t {
  PS_PROP_WALL_NORMAL_RESTITUTION = 1048,
  PS_PROP_WALL_TANGENTIAL_RESTITUTION = 1049,
  PS_PROP_PARTICLE_DENSITY = 1050,
  PS_PROP_PARTICLE_SPECIFIC_HEAT = 1051,
  PS_PROP_EROSION_DIAMETER_FUNCTION = 1081,
  PS_PROP_EROSION_ANGLE_FUNCTION = 1082,
  PS_PROP_EROSION_VELOCITY_EXPONENT = 1083,
  PS_PROP_EROSION_COEFFICIENT = 1087,
  PS_PROP_WALL_DENSITY = 1088,
};

// A list of texts (slot 9 the count, slot 10 the item of a 1-based index
// given as a 32-bit integer variant).
struct IStringList : IUnknown {
  virtual HRESULT GetCount(int32_t* count) = 0;                     // slot 9
  virtual HRESULT GetItem(const VARIANT& index, BSTR* item) = 0;    // slot 10
};

// The injections of a feature (slot 7 the item of a 1-based index given
// as a 32-bit integer variant, slot 9 the count).
struct IParticleInjectionList : IUnknown {
  virtual HRESULT GetItem(const VARIANT& index, IUnknown** injection) = 0;  // slot 7
  virtual HRESULT GetCount(int32_t* count) = 0;                             // slot 9
};

// One particle start of an injection.
struct IParticleStart : IUnknown {
  virtual HRESULT GetPosition(double position[3]) = 0;          // slot 8
  virtual HRESULT GetVelocity(double velocity[3]) = 0;          // slot 10
  virtual HRESULT GetTemperature(double* kelvin) = 0;           // slot 12
  virtual HRESULT GetDiameter(double* metres) = 0;              // slot 14
  virtual HRESULT GetTemperatureOffset(double* kelvin) = 0;     // slot 16
  virtual HRESULT GetRelativeSpeed(double* speed) = 0;          // slot 18
  virtual HRESULT GetVelocityGiven(int16_t* given) = 0;         // slot 20
  virtual HRESULT GetTemperatureGiven(int16_t* given) = 0;      // slot 22
  virtual HRESULT GetMassFlow(double* kg_per_s) = 0;            // slot 24
};

// One injection: its particles and material.
struct IParticleInjection : IUnknown {
  virtual HRESULT GetName(BSTR* name) = 0;                              // slot 8
  virtual HRESULT GetId(BSTR* id) = 0;                                  // slot 10, GUID text
  virtual HRESULT GetParticleCount(int32_t* count) = 0;                 // slot 39
  virtual HRESULT GetParticle(int32_t index, IUnknown** particle) = 0;  // slot 40, 1-based
  // slot 43: the property object (IQVDependency) of a PS_PROP_* number;
  // S_FALSE with null when the injection has none.
  virtual HRESULT GetProperty(int32_t number, IUnknown** property) = 0;
};

// One wall condition.
struct IParticleWallCondition : IUnknown {
  virtual HRESULT GetName(BSTR* name) = 0;                               // slot 8
  virtual HRESULT GetKind(int32_t* kind) = 0;                            // slot 39
  virtual HRESULT GetProperty(int32_t number, IUnknown** property) = 0;  // slot 41
};

// A group of model faces that takes wall conditions.
struct IParticleFaceGroup : IUnknown {
  // slot 17: the group's key; the project turns it into the group's model
  // faces.
  virtual HRESULT GetKey(BSTR* key) = 0;
  // The conditions the group refers to, as 0-based positions in the
  // feature's condition list (the first applies).
  virtual HRESULT GetConditionIndexes(std::vector<int32_t>* indexes) = 0;
};

struct IParticleStudyFeature : IUnknown {
  virtual HRESULT GetName(BSTR* name) = 0;                                        // slot 8
  virtual HRESULT GetGeometryWalls(int16_t* on) = 0;                              // slot 21
  virtual HRESULT GetInjections(IUnknown** list) = 0;                             // slot 56
  virtual HRESULT GetRegion(double box[6]) = 0;                                   // slot 64
  // slot 66: two variants holding arrays of objects (VT_ARRAY | VT_UNKNOWN):
  // the wall conditions and the face groups.
  virtual HRESULT GetWallConditionLists(VARIANT* conditions, VARIANT* groups) = 0;
  virtual HRESULT GetMaxLength(double* metres) = 0;                               // slot 67
  virtual HRESULT GetMaxTime(double* seconds) = 0;                                // slot 69
  virtual HRESULT GetMaxSteps(int32_t* steps) = 0;                                // slot 71
  virtual HRESULT GetGravityOn(int16_t* on) = 0;                                  // slot 75
  virtual HRESULT GetGravity(double gravity[3]) = 0;                              // slot 77
  // slot 81: whether the visualization parameter of `key` is selected.
  virtual HRESULT IsFieldSelected(BSTR key, int16_t* selected) = 0;
  // slot 84: whether the particle value of GUID text `key` is selected.
  virtual HRESULT IsParticleValueSelected(BSTR key, int16_t* selected) = 0;
  virtual HRESULT GetTrajectoryFileWanted(int16_t* wanted) = 0;                   // slot 97
  virtual HRESULT GetTrajectoryFilePath(BSTR* path) = 0;                          // slot 99
  virtual HRESULT GetAccumulationWanted(int16_t* wanted) = 0;                     // slot 105
  virtual HRESULT GetErosionWanted(int16_t* wanted) = 0;                          // slot 107
  // slot 109: the property object (IQVDependency) of a PS_PROP_* number;
  // S_FALSE with null when the feature has none.
  virtual HRESULT GetProperty(int32_t number, IUnknown** property) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IStringList> = IID_IStringList;
template <>
inline constexpr const IID& qv::InterfaceId<IParticleInjectionList> = IID_IParticleInjectionList;
template <>
inline constexpr const IID& qv::InterfaceId<IParticleStart> = IID_IParticleStart;
template <>
inline constexpr const IID& qv::InterfaceId<IParticleInjection> = IID_IParticleInjection;
template <>
inline constexpr const IID& qv::InterfaceId<IParticleWallCondition> = IID_IParticleWallCondition;
template <>
inline constexpr const IID& qv::InterfaceId<IParticleFaceGroup> = IID_IParticleFaceGroup;
template <>
inline constexpr const IID& qv::InterfaceId<IParticleStudyFeature> = IID_IParticleStudyFeature;
