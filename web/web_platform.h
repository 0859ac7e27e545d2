// The page's program: its display output.
#pragma once

// Registers the page's canvas as the display (call before the show starts).
void webUseCanvas();
