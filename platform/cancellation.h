/*
 * Carries a cancel request from the source that raises it to the tokens that other code polls or
 * waits on. Copies of a token share one stop state, so a request is seen through each copy and
 * cannot be withdrawn. A linked source passes its parent's request down, but its own request does
 * not travel up.
 */
#pragma once
// Cancellation sources and tokens over std::stop_source / std::stop_token.
// A cancelled wait throws OperationCanceledException.

#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>

namespace zelvo {

class OperationCanceledException : public std::runtime_error {
 public:
  OperationCanceledException() : std::runtime_error("The operation was canceled.") {}
};

class CancellationToken {
 public:
  CancellationToken() = default;  // a token that is never cancelled
  explicit CancellationToken(std::stop_token token) : token_(std::move(token)) {}

  bool IsCancellationRequested() const { return token_.stop_requested(); }
  // False for a default token, which lets a waiter choose a plain sleep.
  bool CanBeCanceled() const { return token_.stop_possible(); }
  void ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) throw OperationCanceledException();
  }
  const std::stop_token& StopToken() const { return token_; }

  static CancellationToken None() { return CancellationToken(); }

 private:
  std::stop_token token_;
};

class CancellationTokenSource {
 public:
  CancellationTokenSource() = default;
  CancellationTokenSource(const CancellationTokenSource&) = delete;
  CancellationTokenSource& operator=(const CancellationTokenSource&) = delete;

  // A source that is also cancelled when `parent` is.
  static std::unique_ptr<CancellationTokenSource> CreateLinked(const CancellationToken& parent);

  void Cancel() { source_.request_stop(); }
  bool IsCancellationRequested() const { return source_.stop_requested(); }
  CancellationToken Token() const { return CancellationToken(source_.get_token()); }

 private:
  std::stop_source source_;
  // Declared after source_, so it is destroyed first and unregisters from the parent.
  std::unique_ptr<std::stop_callback<std::function<void()>>> link_;
};

inline std::unique_ptr<CancellationTokenSource> CancellationTokenSource::CreateLinked(
    const CancellationToken& parent) {
  auto cts = std::make_unique<CancellationTokenSource>();
  // This copy shares the stop state of cts, so the callback needs no pointer to cts itself. If the
  // parent is already cancelled, the callback runs during its construction and the returned source
  // starts out cancelled.
  std::stop_source target = cts->source_;
  cts->link_ = std::make_unique<std::stop_callback<std::function<void()>>>(
      parent.StopToken(), std::function<void()>([target]() mutable { target.request_stop(); }));
  return cts;
}

}  // namespace zelvo
