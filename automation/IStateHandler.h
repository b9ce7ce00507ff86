#pragma once
// The behaviour of one state: the state loop runs one pass at a time on the run thread.

#include "automation/OcrRecognizer.h"
#include "platform/cancellation.h"

namespace zelvo {
class StateContext;
}

namespace zelvo::States {

class IStateHandler {
 public:
  virtual ~IStateHandler() = default;

  // One pass of the state's behaviour. `ocr` is the latest stored result at the start of
  // the turn, null when none has been stored yet. A pass completes, ends with
  // OperationCanceledException (its token was cancelled during a wait), or throws any other
  // error. Runs on the run thread; every wait takes `token`.
  virtual void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) = 0;

  // Releases what a pass may have left held and resets the handler's counters. Called only
  // after a pass that ended with OperationCanceledException while the run goes on.
  virtual void Cleanup(StateContext& context) = 0;
};

}  // namespace zelvo::States
