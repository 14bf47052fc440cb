// The spreadsheet server: the stand-in for the outside spreadsheet
// program that the post-processor drives by automation. It answers the
// ProgID "Excel.Application" with an application object whose objects
// (workbooks, sheets, ranges, names, charts) are COM-lite IDispatch
// objects serving the dispatch identifiers and invoke kinds the system
// calls. Workbooks are saved as .xlsx files (office_xlsx.h); templates are
// small text files naming a builder registered in C++, and their macros
// are C++ routines (office_templates.h): no macro code is ever run.
//
// Calling conventions of every object:
// - a member answers only its own invoke kind (a get also when the caller
//   adds DISPATCH_METHOD); another kind or an unknown DISPID gives
//   DISP_E_MEMBERNOTFOUND;
// - an optional argument left out, passed as VT_ERROR holding
//   DISP_E_PARAMNOTFOUND, or missing at the end of the list means the
//   default; a required one missing gives DISP_E_PARAMNOTFOUND, one of a
//   kind that cannot be taken DISP_E_TYPEMISMATCH (the argument's position
//   in *bad_argument);
// - a property put takes its value as the one argument (named
//   DISPID_PROPERTYPUT, as callers name it, or unnamed);
// - a failure of the spreadsheet itself (a bad cell name, an unknown
//   macro, a save that could not be done) gives DISP_E_EXCEPTION with the
//   EXCEPINFO's scode 0x800A03EC and a description of what went wrong.
//
// Cells hold doubles, texts or blanks. Range.Value put takes a scalar
// (written into every cell of the range) or a one- or two-dimensional
// array (first dimension rows, element (j, i) into row j, column i of the
// range, cells beyond the array left as they are); an empty text or
// VT_EMPTY blanks a cell, and a text that reads wholly as a number is
// stored as that number, as the spreadsheet program does. Range.Value get
// gives a scalar for one cell (VT_R8, VT_BSTR, VT_EMPTY) and a 2-D array
// of VARIANTs with lower bounds 1 for more.
#pragma once

#include "platform/com/guid.h"

namespace qv::office {

// The application's class: {6A1E5C3B-2F47-4D8A-9B0C-3E5D7F19A2C4}.
inline constexpr CLSID CLSID_SpreadsheetApplication = {0x6A1E5C3B, 0x2F47, 0x4D8A,
                                                       {0x9B, 0x0C, 0x3E, 0x5D, 0x7F, 0x19, 0xA2, 0xC4}};
inline constexpr const wchar_t* kSpreadsheetProgId = L"Excel.Application";

// Registers the ProgID "Excel.Application" for the application's class,
// the class's factory (every instance created is the one application) and
// the application as the process's running object of that class. Safe to
// call again, from any module and thread: the first registration in the
// process serves.
void RegisterSpreadsheetServer();

}  // namespace qv::office
