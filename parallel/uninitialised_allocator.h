// An allocator whose vectors leave new elements unset: arrays written whole by the threads that
// fill them have their memory first touched there and never cleared first.
#pragma once
#include <memory>
#include <new>
#include <utility>

namespace parallel {

template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace parallel
