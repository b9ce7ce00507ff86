// The run of the automation state machine behind the window's Start and Stop.

#include <mutex>
#include <thread>

#include "automation/AutoAbyssStateMachine.h"
#include "shell/RunSession.h"
#ifdef ZELVO_SHELL_HAVE_OCR
#include "automation/OcrEngineRecognizer.h"
#endif

namespace zelvo::shell {
namespace {

class StateMachineRun : public RunSession {
 public:
  StateMachineRun() {
    StateMachineOptions options;
#ifdef ZELVO_SHELL_HAVE_OCR
    options.CreateRecognizer = CreateOcrEngineRecognizer;
#endif
    machine_ = std::make_unique<AutoAbyssStateMachine>(std::move(options));
  }

  ~StateMachineRun() override {
    Stop();
    if (waiter_.joinable()) waiter_.join();
  }

  void Start(const CancellationToken& token, Completed completed) override {
    std::shared_future<void> ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended = machine_->RunAsync(token);
    }
    // Waits for the run off the UI thread, lets the machine join its threads, then reports.
    waiter_ = std::thread([this, ended, completed = std::move(completed)] {
      std::optional<std::string> error;
      try {
        ended.get();
      } catch (const std::exception& e) {
        error = e.what();
      } catch (...) {
        error = "unknown error";
      }
      std::unique_ptr<AutoAbyssStateMachine> done;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done = std::move(machine_);
      }
      done.reset();
      completed(error);
    });
  }

  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (machine_) machine_->Stop();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<AutoAbyssStateMachine> machine_;
  std::thread waiter_;
};

}  // namespace

std::shared_ptr<RunSession> NewStateMachineRun() { return std::make_shared<StateMachineRun>(); }

}  // namespace zelvo::shell
