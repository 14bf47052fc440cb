// Project identity: the product's name and version texts, the registry
// roots of the product and of the host CAD system, the add-in registration
// texts, the stand-alone solver's identifiers and the bin folder's name.
// Every deliverable exports these; an edition differs only in this module.
//
// Texts are constant, or composed into a static buffer of 260 wide
// characters that belongs to the function; the caller never frees them.
#pragma once

#include "platform/export.h"

QV_EXPORT int PrjAliasID();  // edition: 0 for this one
QV_EXPORT int PrjDate365();
QV_EXPORT const wchar_t* SolverVersionNumber();
QV_EXPORT const wchar_t* PrjName();
QV_EXPORT const wchar_t* PrjGSEPAR();
QV_EXPORT const wchar_t* PrjSEPAR();
QV_EXPORT const wchar_t* PrjMAJOR();
QV_EXPORT const wchar_t* PrjMINOR();
QV_EXPORT const wchar_t* PrjADDI();
QV_EXPORT const wchar_t* PrjADD();
QV_EXPORT const wchar_t* PrjNameEx();
QV_EXPORT const wchar_t* PrjNameHAbout();
QV_EXPORT const wchar_t* PrjNameLM();
QV_EXPORT const wchar_t* PrjSPVer();
QV_EXPORT const wchar_t* SoftName();
QV_EXPORT const wchar_t* SOFTNAMEZQV();
QV_EXPORT const wchar_t* SoftNameBREX();
QV_EXPORT const wchar_t* SOFTNAMEOBR();
QV_EXPORT const wchar_t* SOFTNAMEOBRV5();
QV_EXPORT const wchar_t* SOFTNAMEOBRPROE();
QV_EXPORT const wchar_t* AppIDStandAloneSlv();
QV_EXPORT const wchar_t* StandAloneSlvServiceName();
QV_EXPORT const wchar_t* AddInsDesc();
QV_EXPORT const wchar_t* AddInsGuid();
QV_EXPORT const wchar_t* AddIns_TITLE();
QV_EXPORT const wchar_t* AddIns_DESC();
// Registry roots of the host CAD system: "SOFTWARE\\<host>\\AddIns" (machine
// hive), "...\\AddInsStartup" and "...\\Security" (user hive), "SOFTWARE\\<host>".
QV_EXPORT const wchar_t* lm_SW_addins();
QV_EXPORT const wchar_t* cu_SW_addins();
QV_EXPORT const wchar_t* cu_SW_security();
QV_EXPORT const wchar_t* SW_reg_root();
// The machine's "BIN" text under SOFTNAMEZQV, or "binzqv" when it is
// missing, not text, or empty. Read again at each call.
QV_EXPORT const wchar_t* GetBinFolder();
