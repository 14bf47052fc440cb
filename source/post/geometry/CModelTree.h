// The model tree: for every component of an assembly that a mate links,
// how it can move relative to the fixed parts (0 fixed, 10 turns about one
// axis, 3 otherwise, -1 not settled), built once from the mates under the
// assembly's "MateGroup" feature. Components are found by their selection
// names with every blank removed, compared without regard to case with
// the part before the first "/".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDoc;
struct IHostComponent;
struct IHostModelDoc;
struct IUnknown;

inline constexpr double kModelTreeEpsilon = 2.220446049250313e-16;

struct TComponentRecord;

struct TMateRecord {
  TComponentRecord* first = nullptr;
  TComponentRecord* second = nullptr;
  int32_t pairMotion = -1;
  int32_t mateType = 7;
  int32_t firstEntityType = 13;
  int32_t secondEntityType = 13;
  double firstParams[8] = {};
  double secondParams[8] = {};
  double axisDirection[3] = {};
  double axisPoint[3] = {};
};

struct TComponentRecord {
  std::wstring name;
  std::wstring key;
  int32_t motion = -1;
  double axisDirection[3] = {};
  double axisPoint[3] = {};
  std::vector<TMateRecord*> mates;  // used during the build only
};

// The freedom left while the mates of one pair are combined; a constraint
// made from one mate has the same form.
struct TFreedomState {
  int32_t translation = -1;  // 0 none, 1 along a line, 2 in a plane
  int32_t rotation = -1;     // 0 none, 1 about an axis, 255 about a point
  double direction[3] = {};
  double point[3] = {};
  double axis[3] = {};
};

class CModelTree {
 public:
  // Builds at once.
  explicit CModelTree(CDoc* doc);
  CModelTree(const CModelTree&) = delete;
  CModelTree& operator=(const CModelTree&) = delete;
  ~CModelTree();

  // 0 when the model has no feature or no "MateGroup" (the tree is then
  // empty), else 1.
  int Build();
  // The motion of the component of that name; -1 when none.
  int32_t FindComponentState(const std::wstring& name) const;
  // The axis of the component (the point as floats when asked); 0 when
  // name or direction is null or no record matches.
  int GetComponentData(const wchar_t* name, double direction[3], float point[3]) const;

  TComponentRecord* AddComponent(const std::wstring& selectionName, IHostComponent* component);
  IHostComponent* FindComponentByName(const std::wstring& name) const;
  static void ClassifyMate(const TMateRecord& mate, TFreedomState& state);
  static void ApplyConstraint(TFreedomState& state, const TFreedomState& constraint);
  bool PropagateMotion(std::vector<TComponentRecord*>& path);
  void Clear();

  const std::vector<std::unique_ptr<TComponentRecord>>& Components() const { return m_components; }

 private:
  const TComponentRecord* Find(const std::wstring& name) const;
  // One mate of the group (the sub-feature's specific object).
  void ReadMate(IHostModelDoc* model, IUnknown* specific);
  void ClassifyPairs();

  CDoc* m_doc;
  std::vector<std::unique_ptr<TComponentRecord>> m_components;
  std::vector<std::unique_ptr<TMateRecord>> m_mates;
};

// The geometric tests of the classification (tolerance kModelTreeEpsilon).
int IsParallel(const double a[3], const double b[3]);
int IsPerpendicular(const double a[3], const double b[3]);
int IsPointOnAxis(const double p[3], const double q[3], const double d[3]);
// A point on both planes u.x = f and w.x = g into state.point, one
// coordinate set to 0; unchanged when the planes are parallel.
void IntersectPlanes(TFreedomState& state, const double u[3], double f, const double w[3], double g);
std::wstring CutAtSlash(const std::wstring& text);
