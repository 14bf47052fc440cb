// CGoalsPlotThread: the goals workbook of a goals plot, and the workbook
// of a goals data file.
//
// As a thread (the first constructor) it writes, for every goal the plot
// lists, a block of x values and goal values from the goal history of the
// loaded results into a workbook made from the plot's template, then runs
// the template's "DisplayData". As a plain object (the second
// constructor) it reads one of the solver's goal tables of "Goals.DAT"
// and writes the chosen columns with a line chart per value column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/core/CExcelThread.h"

class CDoc;
struct GOALS_DATA;
struct GOAL_RECORD;

class CGoalsPlotThread : public CExcelThread {
 public:
  // The x axis of the goal blocks, as the goals plot stores it.
  enum EXAxis : int32_t { kCpuTime = 0, kIteration = 1, kPhysicalTime = 2, kTravels = 3 };
  // More rows than this in a block are thinned to every s-th iteration.
  static constexpr int64_t kMaxBlockRows = 65000;

  // A goals plot's job: the goals data of the loaded results (not owned),
  // the template's file name, the x-axis mode and the goal identifiers in
  // plot order.
  CGoalsPlotThread(CDoc* doc, const GOALS_DATA* goals, const std::wstring& templateName, int32_t mode,
                   const std::vector<std::wstring>& goalIds);
  // The goals data file's job (no goals data, no template, no mode).
  explicit CGoalsPlotThread(CDoc* doc);
  ~CGoalsPlotThread() override;

  // WriteGoalsWorkbook, then the workbook shown, or in quiet mode saved to
  // the save path and closed; always 0.
  int Run() override;
  // 1 when every block and the macro were written, else 0.
  int WriteGoalsWorkbook();

  // --- the goals data file ---
  void SetDataFile(const std::wstring& path);
  // 1 when the file was read with at least one data row, else 0 (the
  // column names of a header-only file are kept).
  int ReadDataFile();
  // Sheet "Plot Data" with the x column and the selected columns, and one
  // line chart per selected column; 1 when the header row and the values
  // were written, else 0.
  int WritePlotDataWorkbook();

  const std::vector<std::wstring>& ColumnNames() const { return m_columnNames; }
  int32_t ColumnCount() const { return static_cast<int32_t>(m_columnNames.size()); }
  int32_t RowCount() const { return m_rowCount; }
  // The value of a cell and whether the file set it (a short line leaves
  // the fields after its last tab unset).
  double Value(int32_t column, int32_t row) const;
  bool IsSet(int32_t column, int32_t row) const;
  void SetXColumn(int32_t column) { m_xColumn = column; }
  int32_t XColumn() const { return m_xColumn; }
  void SetSelectedColumns(std::vector<int32_t> columns) { m_selected = std::move(columns); }
  const std::vector<int32_t>& SelectedColumns() const { return m_selected; }

  // The thinning of a shared block: g goals of n stored iterations give
  // every s-th iteration, m rows.
  struct SThinning {
    int32_t step = 1;
    int32_t rows = 0;
  };
  static SThinning Thin(int32_t groupSize, int32_t iterations);

 private:
  // One listed goal as its block shows it.
  struct SGoalBlock;
  bool DescribeGoal(const std::wstring& id, SGoalBlock* block);
  bool FindProjectGoal(const std::wstring& id, SGoalBlock* block);
  std::wstring BlockLabel(const SGoalBlock& block);
  std::wstring Description(const SGoalBlock& block);
  std::wstring XLabel();
  int32_t GroupSize();
  int WriteGoal(const std::wstring& id, const std::wstring& templatePath, std::wstring* workbook,
                const std::wstring& title, int32_t step, int32_t rows, int* tables);
  int PutGoalValues(const SGoalBlock& block, int32_t step, int32_t rows);
  double XValue(int32_t iteration);
  void MakeTitle(std::wstring* title, std::wstring* folder);
  // Throw CDispatchException.
  void AddChart(int32_t column);
  std::wstring HeaderText(int32_t column);

  CDoc* m_doc;
  const GOALS_DATA* m_goals;
  std::wstring m_templateName;
  std::vector<std::wstring> m_goalIds;
  int32_t m_mode = kIteration;
  std::wstring m_dataFile;
  std::vector<std::wstring> m_columnNames;
  // Column-major: column c, row r at c * rows + r.
  std::vector<double> m_values;
  std::vector<uint8_t> m_valueSet;
  int32_t m_rowCount = 0;
  int32_t m_xColumn = 0;
  std::vector<int32_t> m_selected;
};
