/*
 * Hands the command line to RunCorvelin by way of RunMain.
 */
#include "corvelin/corvelin.h"
#include "program/runerror.h"

int main(int argc, char** argv) { return RunMain(argc, argv, RunCorvelin); }
