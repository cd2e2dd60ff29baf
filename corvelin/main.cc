#include "corvelin/corvelin.h"
#include "platform/runerror.h"

int main(int argc, char** argv) { return RunMain(argc, argv, RunCorvelin); }
