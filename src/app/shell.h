// app/shell: start-up, the frame loop and shutdown of the player.
#pragma once

// Runs the player with the process arguments; returns the exit code.
int PlayerMain(int argc, char** argv);
