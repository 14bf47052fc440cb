// The module's document map: every tracked host model document (part or
// assembly) to its record (CDocProjects), and the record of the document
// that is active in the host. Every command starts by asking the map for the
// active post document (GetActiveDoc).
//
// The application object derives from CDocMap; the first map made in the
// module (that base) is the module's map, which the exports and the event
// sinks use (CDocMap::Module()).
#pragma once

#include <vector>

#include "platform/export.h"
#include "post/core/PtrHashMap.h"

class CDoc;
class CDocProjects;
struct IHostModelDoc;
struct IHostConfiguration;
struct IPostDoc;
struct IQVProject;

class CDocMap {
 public:
  CDocMap();
  CDocMap(const CDocMap&) = delete;
  CDocMap& operator=(const CDocMap&) = delete;
  // The records are let go by RemoveAll (ExitUserDLL3), not here.
  virtual ~CDocMap();

  // The module's map (the application object's base); null before it is
  // made and after it is gone.
  static CDocMap* Module();

  // The active record's active post document; null without an active record.
  CDoc* GetActiveDoc() const;
  CDocProjects* GetActiveRecord() const { return activeRecord; }
  // Makes the record of hostDoc active; false (and nothing changes) when
  // hostDoc is not a key.
  bool SetActive(IHostModelDoc* hostDoc);
  void ClearActive() { activeRecord = nullptr; }
  // Key lookup only.
  bool Contains(IHostModelDoc* hostDoc) const;
  // False when hostDoc is already a key; the map owns the record otherwise.
  bool Insert(CDocProjects* record, IHostModelDoc* hostDoc);
  // By key; else the first record (in the map's order) whose key document
  // has the same file name, compared without regard to case.
  CDocProjects* FindRecord(IHostModelDoc* hostDoc) const;
  // Deletes the record of the key and clears the active record; false when
  // the key is absent.
  bool RemoveDoc(IHostModelDoc* hostDoc);
  // Deletes every record with its document sinks; clears the active record.
  void RemoveAll();
  // Deletes a record together with its document sink (a record that is not,
  // or no longer, in the map).
  static void DeleteRecord(CDocProjects* record);
  void GetAllRecords(std::vector<CDocProjects*>& out) const;
  std::size_t GetCount() const { return records.size(); }
  // The map's bucket table exists (it is freed when the map becomes empty).
  bool HasTable() const { return records.has_table(); }

  // Every model view of every post document drops its font display lists.
  void ReleaseAllViewFonts();
  // Every post document with a project and no results binding gets one.
  void CreateMissingFieldLinks();

 private:
  CDocProjects* activeRecord = nullptr;
  qv::post::PtrHashMap<IHostModelDoc*, CDocProjects*> records;
};

// Exports (the host's main add-in calls them by name).
// 1 when *out received the post document of the host document and
// configuration, else 0 (and *out is untouched).
QV_EXPORT int IGetPostDoc(IHostModelDoc* hostDoc, IHostConfiguration* configuration,
                          IPostDoc** out);
// Makes a post document for a tracked host document; always 0.
QV_EXPORT int CreateTemplatePostDoc(IHostModelDoc* hostDoc, IHostConfiguration* configuration,
                                    IQVProject* project, int active, IPostDoc** out);
