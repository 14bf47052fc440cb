// The library's resource texts: the string table "glossa.str" of the
// language folder, loaded by InitUserDLL3. Code that shows localised names
// switches the resource source to it, takes its strings and switches back;
// without the table the built-in names stay.
#pragma once

#include <cstdint>
#include <string>

// Loads the table from the language folder once; true when it is loaded.
bool glossa_load();
bool glossa_loaded();
// Frees the table (process detach, tests).
void glossa_unload();

// Makes the table the module's resource source: 1, or 0 when it is not
// loaded. restore_resources goes back and answers 1 when the first call
// had switched.
int32_t switch_to_resources();
int32_t restore_resources();

// The text of string `id` of the current resource source; false (text
// unchanged) when no table is switched to or it has no such string.
bool load_resource_string(int32_t id, std::wstring* text);
