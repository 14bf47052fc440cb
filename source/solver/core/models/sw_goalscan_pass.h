// The goal evaluation pass: one walk over the cells and faces of the mesh
// per iteration, in which the shared goal query list evaluates every
// requested flow parameter once per element and every goal the element
// belongs to takes the value into its accumulator; the same walk fills the
// domain statistics and the solver-warnings statistics. The goal step
// (goals_step) runs it once per iteration.
#pragma once

#include <cstdint>

class CFparQueryList;

// The goals' requests and the domain statistics' requests, rebuilt by
// assign_goal_callbacks at the set-up of the goals.
extern CFparQueryList GoalQueryList;

// Clears the query list, gives every goal with an accumulator its request
// (param_index), registers the domain statistics of the run and of the
// goals, and rebuilds the list's index.
void request_goal_params();

// One evaluation pass over the mesh; `first` is 1 for the pass before the
// first iteration, which leaves out the solver-warnings step. Returns 1.
int scan_goals(int first);

// Empties the query list and the statistics requests (end of a run, tests).
void release_goal_requests();
