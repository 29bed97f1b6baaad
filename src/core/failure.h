#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vantorelle::core {

// What kept an operation from its result, as a value: why, in words a user reads after the
// front end's own prefix ("cannot use the log: " + detail). Front ends decide what it costs
// (an exit status, a dialog); the rooms below only say what happened.
struct Failure {
  std::string detail;
  // What the caller may act on without reading the words: a limit the run was given is reached
  // (the job's quantity), which ends a run cleanly rather than as a fault.
  enum class Kind { Fault, LimitReached };
  Kind kind = Kind::Fault;
};

// A value, or the failure that kept it from being made.
template <class T>
class Expected {
 public:
  Expected(T value) : v_(std::move(value)) {}            // NOLINT: a result converts implicitly
  Expected(Failure failure) : v_(std::move(failure)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const Failure& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Failure> v_;
};

}  // namespace vantorelle::core
