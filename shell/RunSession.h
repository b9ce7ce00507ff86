#pragma once
// One run of the automation as the main window drives it. The run works on a thread of its
// own; the window starts it, asks it to stop and learns that it ended without waiting on
// its own thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/cancellation.h"

namespace zelvo::shell {

class RunSession {
 public:
  // The run's end: no value when it completed normally, else the message of its error.
  using Completed = std::function<void(std::optional<std::string> error)>;

  virtual ~RunSession() = default;  // waits for the run's threads to end

  // Starts the run with `token`. `completed` is called exactly once, on any thread, when
  // the run has ended (also when it cannot start).
  virtual void Start(const CancellationToken& token, Completed completed) = 0;
  // Asks the run to end; never waits.
  virtual void Stop() = 0;
};

using RunSessionFactory = std::function<std::shared_ptr<RunSession>()>;

// A new run of the automation state machine.
std::shared_ptr<RunSession> NewStateMachineRun();

}  // namespace zelvo::shell
