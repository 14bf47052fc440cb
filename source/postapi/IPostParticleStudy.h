// IPostParticleStudy: the main interface of the particle study (kind 8).
// Methods 7 to 28 are level A (IQVPostPlot); the rest edit the study's
// children (injections, kind 13: every child method ignores other kinds),
// its face conditions, its settings, its parameter series, run it and
// reach the results library's study while one is attached. Methods are
// commented with their slot numbers.
//
// String arguments of the child methods (34 to 47, 58) are freed by the
// method. Getters answer E_POINTER for a null out pointer; BSTRs handed
// out are new and the caller's.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "postapi/IQVPostPlot.h"

// Gives callers one COM interface through which to set up a particle study, run it and read the
// computed trajectories back. Injections are addressed by kind and identifier, face conditions by
// position, parameter series by number, and plain settings through Get and Set pairs. Reading
// results depends on state kept between calls: attach the study, select an injection, ask for its
// trajectory count, select a particle, read its text, then release the particle and detach. Every
// method returns an HRESULT, so values come back through out pointers.
struct IPostParticleInjection;
// Forward declarations are enough here because these types appear only as pointers. Code that
// calls methods on them must include their own headers.
struct IPostParticleWallCondition;
struct IXYData;

// Declaration order is the binary contract: clients call by vtable position, so a method inserted,
// removed or moved shifts all that follow. With 8-byte pointers slot 29, the first one added here,
// lies at byte offset 29 x 8 = 232.
struct IPostParticleStudy : IQVPostPlot {
  // The flag is 16 bits wide, while the child queries below write a LONG, so the caller's variable
  // must match the width of the method it calls.
  virtual HRESULT IsDisplaySheetOpen(int16_t* open) = 0;                               // 29
  virtual HRESULT ShowDisplaySheet() = 0;                                              // 30
  virtual HRESULT ShowStudyDialog() = 0;                                               // 31
  virtual HRESULT CanHaveChildren(LONG kind, LONG* can) = 0;                           // 32
  // Slot 33 lies outside the range whose strings the method frees, so `name` does not follow the
  // rule of the identifiers below.
  virtual HRESULT AddChild(LONG kind, BSTR name) = 0;                                  // 33
  // From here to 47 a query is followed by the action it belongs to. Both free `id`, so asking 34
  // and then calling 35 takes two separately allocated BSTRs; reusing the first would pass freed
  // memory.
  virtual HRESULT HasChild(LONG kind, BSTR id, LONG* has) = 0;                         // 34
  virtual HRESULT EditChild(LONG kind, BSTR id) = 0;                                   // 35
  virtual HRESULT GetChildClearState(LONG kind, BSTR id, LONG* state) = 0;             // 36
  virtual HRESULT ClearChild(LONG kind, BSTR id) = 0;                                  // 37
  // Has the same signature as 34 and 40, and C++ cannot declare one signature twice in a class,
  // hence the numbered names for separate slots.
  virtual HRESULT HasChild2(LONG kind, BSTR id, LONG* has) = 0;                        // 38
  virtual HRESULT CopyChild(LONG kind, BSTR id) = 0;                                   // 39
  virtual HRESULT HasChild3(LONG kind, BSTR id, LONG* has) = 0;                        // 40
  virtual HRESULT DeleteChild(LONG kind, BSTR id) = 0;                                 // 41
  virtual HRESULT GetChildHideState(LONG kind, BSTR id, LONG* state) = 0;              // 42
  virtual HRESULT HideChild(LONG kind, BSTR id) = 0;                                   // 43
  virtual HRESULT GetChildShown(LONG kind, BSTR id, LONG* shown) = 0;                  // 44
  virtual HRESULT ShowChild(LONG kind, BSTR id) = 0;                                   // 45
  virtual HRESULT IsChildOfCurrent(LONG kind, BSTR id, LONG* is) = 0;                  // 46
  virtual HRESULT PreviewChild(LONG kind, BSTR id) = 0;                                // 47
  // The forms for all children, 48 to 55, take only a kind, so no string changes hands.
  virtual HRESULT GetAnyChildShown(LONG kind, LONG* shown) = 0;                        // 48
  virtual HRESULT ShowAllChildren(LONG kind) = 0;                                      // 49
  virtual HRESULT GetAnyChildHideState(LONG kind, LONG* state) = 0;                    // 50
  virtual HRESULT HideAllChildren(LONG kind) = 0;                                      // 51
  virtual HRESULT HasChildren(LONG kind, LONG* has) = 0;                               // 52
  virtual HRESULT DeleteChildren(LONG kind) = 0;                                       // 53
  virtual HRESULT GetAnyChildClearState(LONG kind, LONG* state) = 0;                   // 54
  virtual HRESULT ClearAllChildren(LONG kind) = 0;                                     // 55
  // 56: the injection identifiers (VT_BSTR items, map order) as an
  // IPostItemCollection.
  virtual HRESULT EnumChildren(IUnknown** collection) = 0;
  // Takes an injection object that already exists, whereas 33 is given just a kind and a name.
  virtual HRESULT AddChildObject(IPostParticleInjection* injection) = 0;               // 57
  // 58: S_FALSE with null for an unknown identifier.
  virtual HRESULT GetChild(BSTR id, IPostParticleInjection** injection) = 0;
  virtual HRESULT GetFaceConditionCount(LONG* count) = 0;                              // 59
  virtual HRESULT GetFaceCondition(LONG index, IPostParticleWallCondition** condition) = 0;  // 60
  virtual HRESULT NewFaceCondition(IPostParticleWallCondition** condition) = 0;        // 61
  virtual HRESULT AddFaceCondition(IPostParticleWallCondition* condition) = 0;         // 62
  // Conditions have no identifier here, so an index remembered from before a removal may name
  // another condition afterwards. Read the count again before going on.
  virtual HRESULT RemoveFaceCondition(LONG index) = 0;                                 // 63
  virtual HRESULT GetBox(VARIANT* box) = 0;                                            // 64
  // The VARIANT is passed by value, which copies the structure but not an array it points to.
  virtual HRESULT SetBox(VARIANT box) = 0;                                             // 65
  // One call fills both results, and there is no matching setter.
  virtual HRESULT GetRunData(VARIANT* conditions, VARIANT* groups) = 0;                // 66
  virtual HRESULT GetR1(double* value) = 0;                                            // 67
  virtual HRESULT SetR1(double value) = 0;                                             // 68
  virtual HRESULT GetR2(double* value) = 0;                                            // 69
  virtual HRESULT SetR2(double value) = 0;                                             // 70
  virtual HRESULT GetN1(LONG* value) = 0;                                              // 71
  virtual HRESULT SetN1(LONG value) = 0;                                               // 72
  virtual HRESULT GetN2(LONG* value) = 0;                                              // 73
  virtual HRESULT SetN2(LONG value) = 0;                                               // 74
  // The switch is separate from the vector of 77 and 78: setting components does not pass a switch
  // value, so a caller who wants both makes two calls.
  virtual HRESULT GetGravityOn(int16_t* on) = 0;                                       // 75
  virtual HRESULT SetGravityOn(int16_t on) = 0;                                        // 76
  virtual HRESULT GetGravity(double* x, double* y, double* z) = 0;                     // 77
  virtual HRESULT SetGravity(double x, double y, double z) = 0;                        // 78
  // Slots 79 and 80 must stay even for callers that do not use them: without them HasA would move
  // from 81 to 79.
  virtual HRESULT Unnamed79(LONG* out) = 0;                                            // 79
  virtual HRESULT Unnamed80(LONG value) = 0;                                           // 80
  // A and B are queried through a pointer to the string, C and D (87, 91) with the string itself.
  // The calls are therefore not interchangeable, and only C and D have a count.
  virtual HRESULT HasA(BSTR* text, int16_t* has) = 0;                                  // 81
  virtual HRESULT AddA(BSTR text) = 0;                                                 // 82
  virtual HRESULT RemoveA(BSTR text) = 0;                                              // 83
  virtual HRESULT HasB(BSTR* text, int16_t* has) = 0;                                  // 84
  virtual HRESULT AddB(BSTR text) = 0;                                                 // 85
  virtual HRESULT RemoveB(BSTR text) = 0;                                              // 86
  virtual HRESULT HasC(BSTR text, int16_t* has) = 0;                                   // 87
  virtual HRESULT AddC(BSTR text) = 0;                                                 // 88
  virtual HRESULT RemoveC(BSTR text) = 0;                                              // 89
  virtual HRESULT GetCountC(LONG* count) = 0;                                          // 90
  virtual HRESULT HasD(BSTR text, int16_t* has) = 0;                                   // 91
  virtual HRESULT AddD(BSTR text) = 0;                                                 // 92
  virtual HRESULT RemoveD(BSTR text) = 0;                                              // 93
  virtual HRESULT GetCountD(LONG* count) = 0;                                          // 94
  virtual HRESULT GetText(BSTR* text) = 0;                                             // 95
  virtual HRESULT SetText(BSTR text) = 0;                                              // 96
  virtual HRESULT GetFlagF(int16_t* flag) = 0;                                         // 97
  virtual HRESULT SetFlagF(int16_t flag) = 0;                                          // 98
  virtual HRESULT GetResultsFile(BSTR* path) = 0;                                      // 99
  virtual HRESULT SetResultsFile(BSTR path) = 0;                                       // 100
  virtual HRESULT Unnamed101(LONG* out) = 0;                                           // 101
  virtual HRESULT Unnamed102(LONG value) = 0;                                          // 102
  virtual HRESULT GetV0(int16_t* value) = 0;                                           // 103
  virtual HRESULT SetV0(int16_t value) = 0;                                            // 104
  virtual HRESULT GetV1(int16_t* value) = 0;                                           // 105
  virtual HRESULT SetV1(int16_t value) = 0;                                            // 106
  virtual HRESULT GetV2(int16_t* value) = 0;                                           // 107
  virtual HRESULT SetV2(int16_t value) = 0;                                            // 108
  // The number is 16-bit signed, so a larger integer is narrowed at the call: 40000 would arrive
  // as 40000 - 65536 = -25536.
  virtual HRESULT GetSeries(int16_t id, IXYData** series) = 0;                         // 109
  virtual HRESULT SetSeries(int16_t id, IXYData* series) = 0;                          // 110
  // Takes no arguments, so whatever the run needs from the caller has to be set beforehand.
  virtual HRESULT Run() = 0;                                                           // 111
  virtual HRESULT AttachStudy() = 0;                                                   // 112
  virtual HRESULT DetachStudy() = 0;                                                   // 113
  // 114 to 118 need an attached study (112): 114 selects the injection
  // of that identifier in it, 115 makes trajectory `index` the current
  // particle record, 116 gives the selection's trajectory count.
  virtual HRESULT SelectInjection(BSTR id) = 0;                                        // 114
  virtual HRESULT SelectParticle(LONG index) = 0;                                      // 115
  // The count belongs to the selected injection, so read it again after each 114 before choosing
  // an index for 115.
  virtual HRESULT GetParticleCount(LONG* count) = 0;                                   // 116
  virtual HRESULT ReleaseParticle() = 0;                                               // 117
  // Both pointers are required even if one text is wanted, and the caller frees both strings.
  // There is no index: the particle is the one chosen through 115.
  virtual HRESULT GetParticleText(BSTR* position, BSTR* details) = 0;                  // 118
};

// Lets templates find the IID from the interface type at compile time. It must be declared before
// any use that would instantiate InterfaceId for this type. The constant is spelled IQV where the
// struct is spelled IPost, so a search for one name misses the other.
template <>
inline constexpr const IID& qv::InterfaceId<IPostParticleStudy> = IID_IQVPostParticleStudy;
