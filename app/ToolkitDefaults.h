// What the program asks of the toolkit through the environment, before the toolkit starts.
#pragma once

// Scroll bars beside the image rather than over it: overlay scroll bars would cover the
// image's last rows and columns, which must show pixel for pixel. A user's own setting wins.
void SetToolkitDefaults();
