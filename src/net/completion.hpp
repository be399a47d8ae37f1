#pragma once
// A waiting coroutine's completion handler with its type erased, so that code which is
// not a template (a queue of transfers, a lookup thread) can hold it and resume it later.
// It keeps work counted on the handler's executor until it has resumed the handler.
#include <memory>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>

template <class Result>
struct Completion {
  virtual ~Completion() = default;
  // Hands `result` to the handler: resumes it at once when `here` and this thread runs the
  // handler's executor, posts it there otherwise.
  virtual void complete(Result result, bool here) = 0;
};

template <class Result, class Handler>
struct CompletionOf final : Completion<Result> {
  explicit CompletionOf(Handler h)
      : handler(std::move(h)),
        work(asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked)) {}

  void complete(Result result, bool here) override {
    auto resume = [h = std::move(handler), r = std::move(result)]() mutable {
      asio::get_associated_cancellation_slot(h).clear();
      std::move(h)(std::move(r));
    };
    if (here) {
      asio::dispatch(work, std::move(resume));
    } else {
      asio::post(work, std::move(resume));
    }
  }

  Handler handler;
  decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                        asio::execution::outstanding_work.tracked)) work;
};

template <class Result, class Handler>
std::unique_ptr<Completion<Result>> erase_completion(Handler handler) {
  return std::make_unique<CompletionOf<Result, Handler>>(std::move(handler));
}
