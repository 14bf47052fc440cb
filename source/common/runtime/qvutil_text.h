// File, path and text utilities shared by every deliverable: narrowing wide
// texts, files opened by wide (stored, backslash-form) paths, relative paths
// between project folders, number pairs kept in one text, name comparison,
// caption capitalisation and the removal of the package's temporary files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Low bytes of the wide text, in one static buffer of 1024 bytes shared by
// all calls; longer texts are cut so that the buffer stays terminated.
const char* NarrowString(const wchar_t* text);
inline const char* NarrowString(const std::wstring& text) { return NarrowString(text.c_str()); }

// The narrow (UTF-8) text as a wide text; none gives the empty text.
std::wstring CStringFromNarrow(const char* text);

// Removes white space at both ends.
void TrimText(std::wstring& text);
void TrimNarrowInPlace(char* text);

FILE* m_wfopen(const wchar_t* path, const char* mode);
int m_wunlink(const wchar_t* path);
int m_waccess(const wchar_t* path, int mode);

// Puts the first blank-separated word of `text` into `word` (a buffer of
// `word_size` bytes; longer words are cut) and returns the start of the next
// word, or null at the end of the text or of its line (LF or FF).
const char* NextWord(const char* text, char* word, size_t word_size);

// Copies a file; 1 on success, 0 (with a message) when either file cannot be
// opened or the copy cannot be written completely.
int CopyFileByBytes(const wchar_t* source, const wchar_t* destination);

// Relative paths between project folders: "*" stands for one folder up, with
// no separator after it ("**X\\f.txt"). Paths on another drive stay as they
// are.
std::wstring MakeRelativePath(const std::wstring& base, const std::wstring& target);
std::wstring ResolveRelativePath(const std::wstring& base, const std::wstring& relative);

// Reads "x1\\y1\\x2\\y2..." (commas act as decimal points) into two new
// tracked arrays, releasing what *first and *second held. Returns the number
// of pairs, 0 for an empty text, -1 for an odd number of items.
int ParseNumberPairs(const std::wstring& text, double** first, double** second);

// 1 when the names are equal, or one is the other extended after a "/" or
// "@" (or before it). `which` tells which one contains the other (0: a).
int NamesMatch(const std::wstring& a, const std::wstring& b, int* which);

// `out` = `in` without its trailing digits; with `strip_prefixes`, the pairs
// "SG", "VG" and "GG" at positions 0 to 3 are removed too.
void NormaliseName(int strip_prefixes, const std::wstring& in, std::wstring& out);

// Upper-cases the first letter of every word (an accelerator "&" after a
// blank does not hide a word's start); the last character is never changed.
void CapitalizeWords(std::wstring& text);

// Deletes the entries of `folder` matching `pattern` ("*" and "?"); with
// `recurse`, matching folders are emptied and removed. Symbolic links are
// removed as links, never followed. Returns 1.
int DeleteFilesByPattern(const std::wstring& folder, const std::wstring& pattern, int recurse);

// Deletes the package's leftover files ("BRX*.*", "~CPT*.*", "~SLV*.*",
// "~FIELD*.*") from this process's private temporary folder; 0 when that
// folder is unknown.
int DeleteTempFiles();
