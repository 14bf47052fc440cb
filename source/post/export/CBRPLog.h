// CBRPLog: the log of batch results processing, "brp.log" in the project
// folder. Binding it to a document deletes the old log, so each opening of
// a document starts without one; every run then appends its banner, the
// results file, one entry per task and its closing lines. Lines end with
// CR LF.
//
// The log is written while it is open (from Open to Close). A write that
// fails is reported once on the terminal (a message box, which headless
// runs log) and the run goes on; later writes of that run keep trying.
#pragma once

#include <cstdio>
#include <string>

#include "platform/framework/archive.h"

class CDoc;

class CBRPLog {
 public:
  CBRPLog() = default;
  // Copies the file name and the document; the copy is closed.
  CBRPLog(const CBRPLog& other) : m_fileName(other.m_fileName), m_doc(other.m_doc) {}
  CBRPLog& operator=(const CBRPLog& other);
  ~CBRPLog() { Close(); }

  // Binds the log to the document: its project folder, "\" and the log's
  // own file name; an existing file of that name is deleted. Without a
  // project folder the log keeps its bare name and is never opened.
  void SetDoc(CDoc* doc);
  // Opens the file for appending (created when missing) and writes the
  // banner, the start time and the configuration's name; false when a file
  // is open already, no document is bound, the name has no folder or the
  // file cannot be opened (the log then stays closed).
  bool Open();
  // Writes the closing lines and closes the file; nothing when closed.
  void Close();
  bool IsOpen() const { return m_file != nullptr; }
  // Appends text ("\n" written as CR LF); nothing while closed.
  void Write(const std::wstring& text);

  // Stored form: the file name. Loading reads it and keeps its own (the
  // name is rebuilt when the log is bound to its document).
  void Serialize(CArchive& ar);

  const std::wstring& GetFileName() const { return m_fileName; }
  CDoc* GetDoc() const { return m_doc; }
  // Whether a write of the current or last run failed.
  bool WriteFailed() const { return m_writeFailed; }

 private:
  void WriteRaw(const std::string& bytes);
  void ReportFailure();

  std::wstring m_fileName = L"brp.log";
  CDoc* m_doc = nullptr;
  std::FILE* m_file = nullptr;
  bool m_writeFailed = false;
};
