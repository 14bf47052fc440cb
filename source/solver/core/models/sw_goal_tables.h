// Goal tables in the project's "Goals.DAT" folder, the printout of the goal
// values at the end of a run, and the iteration and goal rows sent to the
// host monitor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The folder of the goal tables; the run's document path decides it.
extern std::wstring GoalTablesDocument;

inline constexpr char GOAL_TABLE_HEADER[] =
    "Iteration\tCPUTime\tPhysTime\tTravels\tValue\tAvValue\tMinValue\tMaxValue\tDelta\tCriteria\tProgress\tdGMaxMin\n";
inline constexpr char GLOBAL_TABLE_HEADER[] = "Iteration\tCPUTime\tPhysTime\tTravels\tCourFact\n";

// The project folder joined with "Goals.DAT".
std::wstring goal_table_folder();
// The table file name of a goal: its name with every path separator,
// every character a file name cannot hold, every ".." and a leading "."
// replaced by '_', and ".txt".
std::wstring goal_table_file(const std::wstring& name);
// The table files of the goals named `names`, in their order: each its
// goal_table_file, cut to what a file name holds, "goal N" (N from 1) for
// a goal without a name, and " (2)", " (3)", ... added where two would be
// one file (letter case aside) or would be the global table.
std::vector<std::wstring> goal_table_files(const std::vector<std::wstring>& names);
// The header line of a goal's table: the tables' header, followed by
// " (goal: NAME)" where the file name does not give the goal's full name.
std::string goal_table_header(const std::wstring& name, const std::wstring& file);
// Writes history row n_rows into every table (row 0 starts new files);
// only when the service-output flag is set. From row 1 on the tables stay
// open, each row flushed to its file as it is written.
void write_goal_tables();
// Closes the tables kept open; a later row opens its table again. Every
// end of a run calls it.
void close_goal_tables();
void print_goal_values();
// Fills the 80-byte monitor goal row of goal `index` for history row `row`.
void make_goal_row(uint8_t* record, int32_t index, int32_t row);
// Fills the 32-byte monitor iteration row.
void make_iteration_row(uint8_t* record, int32_t row);
// Sends the iteration row, the goal rows and the end of the update.
void send_goal_rows(int32_t row);
