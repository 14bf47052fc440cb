// The subdomain constructor: splits the control volumes of one medium into
// connected components by a breadth-first flood fill across a-faces (and,
// for the filtered kind, across the wall faces a filter accepts).
#pragma once

#include <cstdint>

struct CV;
struct FACE_A;
struct FACE_W;

// One constructed subdomain.
struct SSubdomCells {
  int32_t gi;       // geometry index of its first cv
  int16_t medium;   // medium code of its first cv: 1 fluid, -1 solid
  CV** cv;          // its cvs (mem__c_subdom_constructor__cv)
  int32_t count;
  int32_t removed;
};

using wall_face_filter = bool (*)(const FACE_W* face);
using a_face_filter = bool (*)(const FACE_A* face);

class CSubdomConstructor {
 public:
  CSubdomConstructor() = default;
  CSubdomConstructor(const CSubdomConstructor&) = delete;
  CSubdomConstructor& operator=(const CSubdomConstructor&) = delete;
  virtual ~CSubdomConstructor() { Free(); }

  int ConstructByMedium(int16_t medium);
  // ConstructByMedium(media[i]) on constructors[i] for each i < count, the
  // floods on threads of their own: the same subdomains and the same log
  // as one construction after the other.
  static void ConstructByMedia(CSubdomConstructor* constructors, const int16_t* media, int count);
  // Filtered construction; hands out new arrays of the subdomains' cv counts
  // (mem__c_subdom_constructor__NC_subdom) and of each one's member ids
  // (mem__c_subdom_constructor__nCell_in_SubDomn). Returns the subdomain count.
  int ConstructWithFilters(int16_t medium, wall_face_filter walls, a_face_filter a_faces,
                           int32_t** counts, int32_t*** lists);
  int32_t GetCount() const { return m_count; }
  SSubdomCells* GetSubdomain(int32_t index) const;
  void Free();

 private:
  int Construct(int16_t medium, int kind);
  void Begin(int16_t medium, int kind);
  bool AllocateArrays();
  bool FillAllCvs();
  bool CopyAllCvs(const CSubdomConstructor& filled);
  void FloodAll();
  bool Accepts(const CV* cv) const;
  void Flood(CV* seed);
  void Visit(CV* cv, int32_t* next_front, SSubdomCells* out);

  SSubdomCells* m_list = nullptr;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
  CV** m_CvAll = nullptr;
  CV** m_CvFront = nullptr;
  uint8_t* m_CvVisited = nullptr;
  int32_t m_nAll = 0;
  int32_t m_nFront = 0;
  int m_kind = 1;  // 1 by medium, 3 with face filters
  int16_t m_medium = 1;
  wall_face_filter m_walls = nullptr;
  a_face_filter m_a_faces = nullptr;
};
