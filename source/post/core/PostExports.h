// Exports that the main add-in and the package's other libraries call
// directly: queries on the active post document, hand-over of display
// settings, a model's OpenGL geometry data, the results files of a folder,
// and two placeholders.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/export.h"
#include "post/plots/stored_records.h"

struct IHostModelDoc;
struct IHostConfiguration;
struct CCutTessHolder;


QV_EXPORT int IsResultLoaded();
QV_EXPORT int ActiveDocHasProject();
QV_EXPORT void SetTemplateDocFlag(int flag);
// Keeps a selected plane of the active document's model or selects its
// first reference plane (planar faces do not count): 1 when a plane is
// selected, 0 without an active document.
QV_EXPORT int SelectFirstPlane();
QV_EXPORT void UpdatePostIcons();
QV_EXPORT void UpdateViewParameters();
QV_EXPORT void PutDefaultViewSettingsToMap();
QV_EXPORT int UpdateFontFromRegistry();
QV_EXPORT void SetCompDomainProp(IHostModelDoc* hostDoc, IHostConfiguration* configuration, CCompDomainProp record);
// Fills the cut tessellation holder (postapi/qvpost_exports.h) from the post
// document of the host document and configuration: 0 when filled, 1 when
// either is missing or the work failed.
QV_EXPORT int get_ogl_data(IHostModelDoc* hostDoc, IHostConfiguration* configuration, CCutTessHolder* holder,
                           intptr_t value);
// map[results file path] = physical time of every results file of the
// folder; 1 when filled, 0 when nothing was done.
QV_EXPORT int Get_FldList(const wchar_t* folder, std::map<std::wstring, double>* map);
// The state of the main add-in binding, for the host's report: ok and the
// error code of CAddInLink. 1 when told, 0 without a link or an out pointer.
QV_EXPORT int GetAddInLinkState(int32_t* ok, int32_t* error);
QV_EXPORT int GetClosestPoint(int32_t a, int32_t b, int32_t c);
QV_EXPORT int GetFacesNumber();
