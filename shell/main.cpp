/*
 * Hands the command line to Program::Main and returns its exit code.
 */
#include "shell/Program.h"

int main(int argc, char** argv) { return zelvo::shell::Program::Main(argc, argv); }
