// The module's functions over the program's inputs: files opened and read
// as the program opens and reads them, and its walk of a tree.
#pragma once

#include <Python.h>

// Adds digest_file, read_file, probe and walk to the module; false with a
// Python exception set on failure.
bool add_input_functions(PyObject* module);
