// orlimo-segment's per-file routine, called in-process: the tool's argument rules, output
// naming, reading, engine calls, writing and JSON record, without a subprocess.
#pragma once

#include <string>
#include <vector>

#include <pybind11/pybind11.h>

namespace py = pybind11;

// Sets up the image file support the routine needs; call once, at import.
void InitFileSupport();

// args as orlimo-segment takes them, for exactly one input. Returns (status, error,
// record): the tool's exit status for that input (0, 1 or 2), its error line (empty when
// done) and its --json record. Raises ValueError for arguments the tool refuses.
py::tuple SegmentFileRecord(const std::vector<std::string>& args);

// The files the tool's `-o DIR/` writes for these inputs, in order; raises ValueError, with
// the tool's message, for a method or threshold it refuses or when two inputs would write
// the same file.
std::vector<std::string> BatchOutputPaths(const std::string& method,
                                          const std::vector<std::string>& inputs,
                                          const std::string& folder, int threshold);
