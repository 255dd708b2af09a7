// The module's functions over the program's own code: files and lists
// opened and read as the program opens and reads them, its walk of a tree,
// and the texts of its lines.
#pragma once

#include <Python.h>

// Adds digest_file, read_file, probe, walk, read_list, encode, tagged_name
// and shown_on_terminal to the module; false with a Python exception set on
// failure.
bool add_input_functions(PyObject* module);
