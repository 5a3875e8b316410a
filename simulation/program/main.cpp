/*
 * Hands the command line to RunProgram, whose result is the exit status.
 */
#include "simulation/program/run.h"

int main(int argc, char** argv) { return ecosim::RunProgram(argc, argv); }
