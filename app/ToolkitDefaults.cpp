// What the program asks of the toolkit through the environment.
#include "ToolkitDefaults.h"

#include <cstdlib>

void SetToolkitDefaults() { setenv("GTK_OVERLAY_SCROLLING", "0", 0); }
