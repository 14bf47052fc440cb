// The region records of a field read from a file. The results file keeps
// for each cv the subdomain it belongs to and its count of stored values;
// the flow-parameter evaluators reach the values through the cv's region
// record. A field taken from the solver brings its own records and keeps them.
#pragma once

#include <cstdint>

struct SUBDOMAIN;

// Gives every cv without a record the record of its subdomain (zero-filled
// but for its index, medium and value counts); 0 when memory runs out.
int link_field_regions();
// Frees the records made here (the cvs are freed with the mesh).
void free_field_regions();
// True when some region of the field held (its own records, else the
// solver's) has a species slot k.
bool field_uses_species(int32_t k);
// True when the file's substances make some fluid region of the field read
// from it a gas (a real fluid runs as one).
bool field_has_gas_region();
