// Equation goals: goals computed from other goals' values (and from project
// values named in braces) by a formula. Every goal is known to the formula
// language as "{identifier}"; the names stay bound only while the goal
// records live.
#pragma once

// Binds every goal's name, collects the project values that the equations
// name, and compiles each equation; an equation that does not parse, or
// with a "{" left open, keeps no formula and is logged.
void setup_equation_goals();
// Evaluates the equations with the goals' current values in user units.
void eval_equation_goals();
// Unbinds every name and frees the formulas and project values (before
// the goal records go).
void release_equation_goals();
