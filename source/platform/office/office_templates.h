// Workbook templates and their macros. A template of the installation is
// a small text file, {"template": "goals"}, whose "template" value names a
// builder registered here ("goals" and "goals.xlt" name the same one). The
// builder lays out the new workbook's sheets and its defined name "Title";
// the template's macros ("DisplayData", "Run", "Run1") are C++ routines
// registered under the builder's name and run by Application.Run.
//
// The built-in builders: "goals.xlt", "xyplot.xlt", "trajectories.xlt",
// "points.xlt", "surfparams.xlt", "particles.xlt", "cells.xlt" and
// "batch.xlt". Each makes one worksheet with "Title" at B2. The goals
// template's "DisplayData" draws one chart sheet per goals block (blocks
// in columns 1, 4, 7, ... with their label in row 2; one series per goal
// of the block: x values and goal values below the goal's header row);
// the XY plot template's "DisplayData" is the same routine.
// The table templates' "Run" and "Run1" draw one chart sheet per table
// block below the title (a block name, a header row, then rows of values):
// the first column as x values and one series per further column, or,
// for a block of one row, that row over its headers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/office/office_model.h"

namespace qv::office {

using TemplateBuilder = void (*)(CWorkbook& book);

// The three arguments Application.Run passes after the macro name (the
// callers' text, number and second text; missing ones are empty or 0).
struct SMacroArguments {
  std::wstring text;
  int32_t number = 0;
  std::wstring text2;
};
// The macro's BOOL answer.
using TemplateMacro = bool (*)(CSpreadsheetApp& app, CWorkbook& book, const SMacroArguments& args);

// A later registration under the same name replaces the earlier one.
void RegisterTemplateBuilder(const std::wstring& name, TemplateBuilder build);
void RegisterMacro(const std::wstring& templateName, const std::wstring& macroName, TemplateMacro macro);

// The builder's registered name for a template file (the path in the
// system's stored or POSIX form); throws COfficeError when the file cannot
// be read, is not a template file or names no registered builder.
std::wstring ResolveTemplate(const std::wstring& templatePath);
// Runs the builder on a new workbook.
void BuildFromTemplate(const std::wstring& builderName, CWorkbook& book);
// The macro of that template, or null.
TemplateMacro FindMacro(const std::wstring& templateName, const std::wstring& macroName);

}  // namespace qv::office
