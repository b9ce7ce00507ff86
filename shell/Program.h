#pragma once
// The process's entry.

namespace zelvo::shell {

class Program {
 public:
  // Runs the desktop application; returns when its last window has closed. The arguments
  // go to the toolkit unchanged.
  static int Main(int argc, char** argv);
};

}  // namespace zelvo::shell
